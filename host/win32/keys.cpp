// SPDX-License-Identifier: MIT
// Key messages to set-1 scan codes (keys.h). Plain arithmetic, no Windows
// header: the desktop's tests check it too.
#include "host/win32/keys.h"

#include "platform/constants.h"

namespace host {

namespace {

int32_t FromScan(uint32_t scan, bool extended) {
  // Pause sends the scan code of Num Lock without the extended flag, and
  // Num Lock the same code with it: the game counts them the other way
  // round, as their keys' set-1 codes are.
  if (scan == 0x45) return extended ? 0x45 : 0xC5;
  if (scan == 0) return -1;
  const int32_t code = static_cast<int32_t>(scan | (extended ? 0x80u : 0u));
  // The shifts that Windows sends around some extended keys with Num Lock
  // or Shift held belong to no key.
  if (code == 0xAA || code == 0xB6) return -1;
  return code < kKeyCodeCount ? code : -1;
}

}  // namespace

int32_t ScanCodeFromKeyMessage(uint32_t lParam) {
  return FromScan((lParam >> 16) & 0xFFu, (lParam & (1u << 24)) != 0);
}

int32_t ScanCodeFromMapped(uint32_t mapped) {
  const uint32_t prefix = (mapped >> 8) & 0xFFu;
  if (prefix != 0 && prefix != 0xE0 && prefix != 0xE1) return -1;
  return FromScan(mapped & 0xFFu, prefix != 0);
}

}  // namespace host
