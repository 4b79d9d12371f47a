// SPDX-License-Identifier: MIT
// Asking X11 itself (x11.h).
#include "host/sdl/x11.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>

#include "host/host.h"
#include "host/sdl/sdl_keymap.h"

namespace host {

namespace {

// A function of libX11, or null.
void* X11Symbol(const char* name) {
  static void* const lib = [] {
    // SDL's X11 driver has loaded libX11 already; take that one.
    void* l = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    return l != nullptr ? l : dlopen("libX11.so.6", RTLD_LAZY);
  }();
  return lib == nullptr ? nullptr : dlsym(lib, name);
}

using QueryKeymapFn = int (*)(void* display, char keys[32]);

QueryKeymapFn XQueryKeymapFn() {
  static const auto fn = reinterpret_cast<QueryKeymapFn>(X11Symbol("XQueryKeymap"));
  return fn;
}

bool gWindowGone = false;
bool gErrorSaid = false;

int OnX11Error(Display* /*display*/, XErrorEvent* error) {
  // BadWindow and BadDrawable: our window was destroyed under us.
  if (error->error_code == BadWindow || error->error_code == BadDrawable) {
    gWindowGone = true;
  } else if (!gErrorSaid) {
    gErrorSaid = true;
    std::fprintf(stderr, "unibite: X error %d (request %d.%d)\n", error->error_code,
                 error->request_code, error->minor_code);
  }
  return 0;
}

// The connection to the X server is gone (the server ended, or another
// client had ours killed). Xlib would print its own lines and exit; the
// program's files are completed first, and it ends with one line.
int OnX11IoError(Display* /*display*/) {
  std::fprintf(stderr, "unibite: the connection to the display is lost\n");
  EndNow(1);
}

bool KeyBit(const char keys[32], int keycode) {
  return (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
}

}  // namespace

void CatchX11Errors() {
  using SetErrorHandlerFn = XErrorHandler (*)(XErrorHandler);
  const auto set = reinterpret_cast<SetErrorHandlerFn>(X11Symbol("XSetErrorHandler"));
  if (set != nullptr) set(&OnX11Error);
  using SetIoErrorHandlerFn = XIOErrorHandler (*)(XIOErrorHandler);
  const auto setIo = reinterpret_cast<SetIoErrorHandlerFn>(X11Symbol("XSetIOErrorHandler"));
  if (setIo != nullptr) setIo(&OnX11IoError);
}

bool X11WindowGone() { return gWindowGone; }

void DestroyWindow(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  Display* display = nullptr;
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    display = info.info.x11.display;
  }
  SDL_DestroyWindow(window);
  using SyncFn = int (*)(Display*, int);
  const auto sync = reinterpret_cast<SyncFn>(X11Symbol("XSync"));
  if (display != nullptr && sync != nullptr) sync(display, 0);
}

std::string CompoundText(const std::string& sjis, bool& ascii) {
  // The right half (G1) holds ISO 8859-1 at the start; each change of set
  // is designated once.
  static constexpr char kJisX0208[] = "\x1b$)B";
  static constexpr char kJisX0201Kana[] = "\x1b)I";
  std::string out;
  const char* g1 = nullptr;
  auto designate = [&](const char* set) {
    if (g1 != set) out += set;
    g1 = set;
  };
  ascii = true;
  for (size_t i = 0; i < sjis.size(); ++i) {
    const auto b = static_cast<unsigned char>(sjis[i]);
    if (b < 0x20 || b == 0x7F) continue;
    if (b < 0x80) {
      out += static_cast<char>(b);
      continue;
    }
    ascii = false;
    if (b >= 0xA1 && b <= 0xDF) {
      designate(kJisX0201Kana);
      out += static_cast<char>(b);
      continue;
    }
    const auto t = i + 1 < sjis.size() ? static_cast<unsigned char>(sjis[i + 1]) : 0;
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    const bool trail = t >= 0x40 && t <= 0xFC && t != 0x7F;
    if (!lead || !trail || b >= 0xF0) {
      // From 0xF0 on: user-defined characters and IBM's, in neither JIS set.
      out += '?';
      if (lead && trail) ++i;
      continue;
    }
    // Two JIS rows share each lead byte; the trail byte says which.
    const int row = ((b <= 0x9F ? b - 0x70 : b - 0xB0) << 1) - (t < 0x9F ? 1 : 0);
    const int cell = t < 0x9F ? t - (t >= 0x80 ? 0x20 : 0x1F) : t - 0x7E;
    designate(kJisX0208);
    out += static_cast<char>(row | 0x80);
    out += static_cast<char>(cell | 0x80);
    ++i;
  }
  return out;
}

void SetOldWindowName(SDL_Window* window, const std::string& sjis) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return;
  }
  using InternAtomFn = Atom (*)(Display*, const char*, Bool);
  using ChangePropertyFn =
      int (*)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int);
  using FlushFn = int (*)(Display*);
  const auto intern = reinterpret_cast<InternAtomFn>(X11Symbol("XInternAtom"));
  const auto change = reinterpret_cast<ChangePropertyFn>(X11Symbol("XChangeProperty"));
  const auto flush = reinterpret_cast<FlushFn>(X11Symbol("XFlush"));
  if (intern == nullptr || change == nullptr || flush == nullptr) return;
  Display* display = info.info.x11.display;
  bool ascii = true;
  const std::string text = CompoundText(sjis, ascii);
  const Atom type = ascii ? XA_STRING : intern(display, "COMPOUND_TEXT", False);
  change(display, info.info.x11.window, XA_WM_NAME, type, 8, PropModeReplace,
         reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  flush(display);
}

bool KeysHeldThroughPause::QueryKeymap(SDL_Window* window, char keys[32]) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return false;
  }
  const QueryKeymapFn query = XQueryKeymapFn();
  if (query == nullptr) return false;
  query(info.info.x11.display, keys);
  return true;
}

void KeysHeldThroughPause::OnFocusGained(SDL_Window* window, const platform::KeySample& last,
                                         int32_t zTyper) {
  carried_.clear();
  char keys[32];
  if (!QueryKeymap(window, keys)) return;
  for (int keycode = 8; keycode < 256; ++keycode) {
    if (!KeyBit(keys, keycode)) continue;
    const int32_t code = InLayout(ScanCodeFromEvdev(keycode - 8), zTyper);
    if (code >= 0 && code < kKeyCodeCount && last.down[code]) carried_.push_back({code, keycode});
  }
}

void KeysHeldThroughPause::Carry(SDL_Window* window, platform::KeySample& sample) {
  if (carried_.empty()) return;
  char keys[32];
  if (!QueryKeymap(window, keys)) return;
  std::erase_if(carried_, [&](const Carried& key) {
    // Let go, or pressed again where SDL sees it: SDL takes over.
    if (!KeyBit(keys, key.keycode)) return true;
    if (sample.down[key.code]) return true;
    sample.down[key.code] = true;
    return false;
  });
}

}  // namespace host
