// SPDX-License-Identifier: MIT
// Asking X11 itself (x11.h).
#include "host/sdl/x11.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>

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

bool KeyBit(const char keys[32], int keycode) {
  return (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
}

}  // namespace

void CatchX11Errors() {
  using SetErrorHandlerFn = XErrorHandler (*)(XErrorHandler);
  const auto set = reinterpret_cast<SetErrorHandlerFn>(X11Symbol("XSetErrorHandler"));
  if (set != nullptr) set(&OnX11Error);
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
