// SPDX-License-Identifier: MIT
// Windows' keyboard messages to the PC set-1 scan codes the game counts keys
// by. The scan code a key message carries (bits 16 to 23 of its lParam, bit
// 24 for the extended keys) is that set-1 code already, extended keys + 0x80
// as the game counts them, but for the few keys Windows reports otherwise.
#pragma once

#include <cstdint>

namespace host {

// The set-1 code (1..237) of the key a WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN
// or WM_SYSKEYUP message names by its lParam, or -1 for none (a key Windows
// made up, such as the shift it sends around some keys).
int32_t ScanCodeFromKeyMessage(uint32_t lParam);

// The set-1 code of a scan code as MapVirtualKeyEx gives it with
// MAPVK_VK_TO_VSC_EX (0xE0 in the high byte for extended keys), or -1.
int32_t ScanCodeFromMapped(uint32_t mapped);

}  // namespace host
