// SPDX-License-Identifier: MIT
// The frame's size and the keyboard's scan codes: the few numbers that the
// operations the game calls (ops.h) and the services beneath them (canvas,
// key counts) share.
#pragma once

#include <cstdint>

// The frame every drawing lands on.
constexpr int32_t kFrameWidth = 640;
constexpr int32_t kFrameHeight = 480;

// Keyboard scan codes (the classic PC set-1 codes, extended keys + 0x80).
enum : int32_t {
  kKeyEscape = 0x01,
  kKeyZ = 0x2C,
  kKeyUp = 0xC8,
  kKeyDown = 0xD0,
};

// Number of scan codes that have a count: 0 to 237.
constexpr int32_t kKeyCodeCount = 238;
