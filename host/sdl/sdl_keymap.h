// SPDX-License-Identifier: MIT
// SDL's scancodes (USB HID usages) to the PC set-1 scan codes the game counts
// keys by (extended keys + 0x80: Up 0xC8, numpad Enter 0x9C, right Ctrl 0x9D).
#pragma once

#include <cstdint>

#include "host/key_places.h"

namespace host {

// The set-1 scan code (1..237) of an SDL scancode, or -1 for a key that has
// no counterpart on a PC keyboard's set 1.
int32_t ScanCodeFromSdl(int sdlScancode);

// The set-1 scan code of a Linux input-event key code (X11 key codes are
// these plus 8 on every current X server), or -1; for reading the keyboard
// straight from the X server.
int32_t ScanCodeFromEvdev(int evdevCode);

// The place code of the key that types z in SDL's current keyboard layout.
int32_t ZTyper();

}  // namespace host
