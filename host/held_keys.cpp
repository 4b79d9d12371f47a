// SPDX-License-Identifier: MIT
// Keys held through a focus change (held_keys.h).
#include "host/held_keys.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

#include <algorithm>

#include "host/sdl_keymap.h"

namespace host {

namespace {

using QueryKeymapFn = int (*)(void* display, char keys[32]);

// Looked up on the first call and kept, a null result included, so a failed search is not
// repeated. The library is never closed, which keeps the pointer valid.
QueryKeymapFn XQueryKeymapFn() {
  static const QueryKeymapFn fn = [] {
    // SDL's X11 driver has loaded libX11 already; take that one.
    void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (lib == nullptr) lib = dlopen("libX11.so.6", RTLD_LAZY);
    if (lib == nullptr) return QueryKeymapFn{nullptr};
    return reinterpret_cast<QueryKeymapFn>(dlsym(lib, "XQueryKeymap"));
  }();
  return fn;
}

// Key code 38, for example, is bit 6 of byte 4.
bool KeyBit(const char keys[32], int keycode) {
  return (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
}

}  // namespace

bool HeldKeys::QueryKeymap(SDL_Window* window, char keys[32]) {
  SDL_SysWMinfo info;
  // SDL reads the version from the struct to know its layout, so it must be filled in before the
  // query.
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return false;
  }
  const QueryKeymapFn query = XQueryKeymapFn();
  if (query == nullptr) return false;
  query(info.info.x11.display, keys);
  return true;
}

void HeldKeys::OnFocusGained(SDL_Window* window, const platform::KeySample& last) {
  // Cleared before the query, so that a failed one leaves no keys from an earlier pause.
  carried_.clear();
  char keys[32];
  if (!QueryKeymap(window, keys)) return;
  // X key codes start at 8 and lie 8 above the evdev codes: 38 becomes 30.
  for (int keycode = 8; keycode < 256; ++keycode) {
    if (!KeyBit(keys, keycode)) continue;
    const int32_t code = ScanCodeFromEvdev(keycode - 8);
    if (code >= 0 && code < kKeyCodeCount && last.down[code]) carried_.push_back({code, keycode});
  }
}

void HeldKeys::Carry(SDL_Window* window, platform::KeySample& sample) {
  if (carried_.empty()) return;
  char keys[32];
  // The carried keys stay listed when the query fails, but go unmarked in this sample.
  if (!QueryKeymap(window, keys)) return;
  std::erase_if(carried_, [&](const Carried& key) {
    // Let go, or pressed again where SDL sees it: SDL takes over.
    if (!KeyBit(keys, key.keycode)) return true;
    // Must come before the mark below, and `sample` must arrive without marks from an earlier
    // Carry: either would pass for SDL's own and drop the key.
    if (sample.down[key.code]) return true;
    sample.down[key.code] = true;
    return false;
  });
}

}  // namespace host
