// SPDX-License-Identifier: MIT
// SDL's scancodes (USB HID usages) to the PC set-1 scan codes the game counts
// keys by (extended keys + 0x80: Up 0xC8, numpad Enter 0x9C, right Ctrl 0x9D).
#pragma once

#include <cstdint>

namespace host {

// The set-1 scan code (1..237) of an SDL scancode, or -1 for a key that has
// no counterpart on a PC keyboard's set 1.
int32_t ScanCodeFromSdl(int sdlScancode);

// The set-1 scan code of a Linux input-event key code (X11 key codes are
// these plus 8 on every current X server), or -1; for reading the keyboard
// straight from the X server.
int32_t ScanCodeFromEvdev(int evdevCode);

// Keys are counted by their place on the keyboard, all but one: Z counts the
// key that types z in the active layout, which is the one the player reads
// Z on (on a German keyboard, the key in the place of Y). The key in Z's
// place then counts as the key it swapped with, so no two keys share a
// count. `zTyper` is the place code (as ScanCodeFromSdl gives) of the key
// that types z; returns `code` with that swap applied. The page applies the
// same rule (inLayout in web/keys.js); tests/support/key_layouts.tsv holds
// both to the same keys.
int32_t InLayout(int32_t code, int32_t zTyper);

// The place code of the key that types z in SDL's current keyboard layout.
int32_t ZTyper();

}  // namespace host
