// SPDX-License-Identifier: MIT
// The Windows backend's key messages to set-1 scan codes (host/win32/keys.h),
// checked natively: the arithmetic needs no Windows header.
#include "host/win32/keys.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// A key message's lParam for `scan`, extended or not.
uint32_t Message(uint32_t scan, bool extended) {
  return 1u | scan << 16 | (extended ? 1u << 24 : 0u);
}

TEST(WindowsKeys, ScanCodesAreSetOneWithTheExtendedBit) {
  struct Case {
    const char* key;
    uint32_t scan;
    bool extended;
    int32_t code;
  } cases[] = {
      {"Escape", 0x01, false, 0x01},
      {"Z", 0x2C, false, 0x2C},
      {"Enter", 0x1C, false, 0x1C},
      {"numpad Enter", 0x1C, true, 0x9C},
      {"Up", 0x48, true, 0xC8},
      {"numpad 8", 0x48, false, 0x48},
      {"Down", 0x50, true, 0xD0},
      {"right Ctrl", 0x1D, true, 0x9D},
      {"right Alt", 0x38, true, 0xB8},
      {"F11", 0x57, false, 0x57},
      {"Muhenkan", 0x7B, false, 0x7B},
      // Windows reports Pause and Num Lock the other way round.
      {"Pause", 0x45, false, 0xC5},
      {"Num Lock", 0x45, true, 0x45},
      // The shifts Windows sends around some keys belong to none.
      {"made-up left shift", 0x2A, true, -1},
      {"made-up right shift", 0x36, true, -1},
      {"no scan code", 0x00, false, -1},
      {"past the counted codes", 0x7F, true, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::ScanCodeFromKeyMessage(Message(c.scan, c.extended)), c.code) << c.key;
    // MapVirtualKeyEx's form: 0xE0 before an extended key's code.
    EXPECT_EQ(host::ScanCodeFromMapped(c.scan | (c.extended ? 0xE000u : 0u)), c.code) << c.key;
  }
  // The key's repeat count and previous state change nothing.
  EXPECT_EQ(host::ScanCodeFromKeyMessage(Message(0x2C, false) | 0x4000FFFFu), 0x2C);
  EXPECT_EQ(host::ScanCodeFromMapped(0x12C), -1);  // no such prefix
}

}  // namespace
