// SPDX-License-Identifier: MIT
// What the window backend asks of X11 itself, beside SDL: keys held through a
// focus change, X errors about a window that another client destroyed, and
// the window's old name property.
//
// libX11 is looked up at run time, where SDL already loaded it for its X11
// driver, so that the program does not link it and runs on Wayland without
// it. On any other driver this does nothing.
//
// SDL forgets every held key when the window loses the focus, and on X11 it
// learns again only of the modifiers when the focus comes back: a key held
// through the pause would read as released. Frames run only while the window
// is active, so the keyboard is, as far as the game can tell, read at the
// last frame before the pause and the first one after it: a key down at both
// counts on. Such keys are asked of the X server itself until they are let
// go. (A key pressed and released during the pause is never seen.)
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/keyboard.h"

namespace host {

// The keys held through a loss of the focus (the pause above), which SDL
// forgets and X11 still knows.
class KeysHeldThroughPause {
 public:
  // The window got the focus back; `last` is the last sample before the
  // pause, counted in the layout whose z is typed by `zTyper` (InLayout).
  void OnFocusGained(SDL_Window* window, const platform::KeySample& last, int32_t zTyper);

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

// The window's old name property WM_NAME, as the X conventions want it:
// type STRING (Latin-1) while the caption is ASCII, else COMPOUND_TEXT.
// SDL writes the caption there in the C library's locale, UTF-8 bytes as
// often as not, labelled STRING, which every other client then reads as
// Latin-1; its _NET_WM_NAME (UTF-8) is right and stays as it is. Does
// nothing off X11. Called after each caption SDL sets.
void SetOldWindowName(SDL_Window* window, const std::string& sjis);

// The Shift_JIS caption in X's compound text: ASCII as it is, JIS X 0208
// characters and half-width katakana in the right half after their
// designations; control characters are left out, and a character of neither
// set (the extensions of code page 932, a broken sequence) becomes '?'.
// `ascii` tells whether it is plain ASCII, which is also Latin-1 (STRING).
std::string CompoundText(const std::string& sjis, bool& ascii);

// Replaces Xlib's default error handlers, which print a dump and exit with
// status 1, for the run of the window program. An error about a window or
// drawable that no longer exists (another client destroyed ours) is taken as
// a close; any other error gives one line on stderr, once, and the game
// goes on. A connection lost (the X server gone, or the game's client
// killed through it) gives one line and ends the program with status 1
// through host::EndNow, which completes its recording first.
void CatchX11Errors();

// True once an X error said that the window is gone.
bool X11WindowGone();

// SDL_DestroyWindow, then waits for the X server's answer while the handler
// above is still in place: destroying a window that another client already
// destroyed is an error that would otherwise reach Xlib's default handler
// as the program closes.
void DestroyWindow(SDL_Window* window);

}  // namespace host
