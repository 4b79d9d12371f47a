// SPDX-License-Identifier: MIT
// Keys held through a focus change, for the window backend.
//
// SDL forgets every held key when the window loses the focus, and on X11 it
// learns again only of the modifiers when the focus comes back: a key held
// through the pause would read as released. Frames run only while the window
// is active, so the keyboard is, as far as the game can tell, read at the
// last frame before the pause and the first one after it: a key down at both
// counts on. Such keys are asked of the X server itself until they are let
// go. (A key pressed and released during the pause is never seen.)
//
// libX11 is looked up at run time, where SDL already loaded it for its X11
// driver, so that the program does not link it and runs on Wayland without
// it. On any other driver this does nothing.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/keyboard.h"

namespace host {

class HeldKeys {
 public:
  // The window got the focus back; `last` is the last sample before the
  // pause.
  void OnFocusGained(SDL_Window* window, const platform::KeySample& last);

  // Marks down in `sample` the keys held since before the pause that SDL
  // does not know of, until they are let go or SDL sees them again.
  void Carry(SDL_Window* window, platform::KeySample& sample);

 private:
  // The X server's key map (32 bytes, a bit per X key code); false when
  // there is no X11 display or no libX11.
  bool QueryKeymap(SDL_Window* window, char keys[32]);

  struct Carried {
    int32_t code;  // set-1 scan code
    int keycode;   // X key code
  };
  std::vector<Carried> carried_;
};

}  // namespace host
