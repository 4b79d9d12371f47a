// SPDX-License-Identifier: MIT
// Gamepads on Windows: XInput's four controller slots, read in the same
// once-per-frame sample as the keyboard and folded into it with the mapping
// every backend shares (host/pad_logic.h). A pad is found when it is
// plugged in while the game runs and let go when it is pulled out.
#pragma once

#include <string>

#include "host/pad_logic.h"
#include "platform/keyboard.h"

namespace host {

class XInputPads {
 public:
  XInputPads() = default;
  ~XInputPads();
  XInputPads(const XInputPads&) = delete;
  XInputPads& operator=(const XInputPads&) = delete;

  // Loads XInput (xinput1_4.dll, else xinput9_1_0.dll). False, with `why`,
  // when Windows has neither; the game then plays with the keyboard alone.
  bool Open(std::string& why);

  // Marks in `sample` the keys the pads hold. An empty slot is looked at
  // again every second (asking one costs time on some systems) and at once
  // after Rescan.
  void Sample(platform::KeySample& sample);

  // A device came or went (WM_DEVICECHANGE): the empty slots are looked at
  // in the next sample.
  void Rescan() { untilScan_ = 0; }

  // The pads plugged in at the last sample.
  int Count() const;

 private:
  static constexpr int kSlots = 4;
  void* library_ = nullptr;   // the XInput DLL
  void* getState_ = nullptr;  // its XInputGetState
  bool connected_[kSlots] = {};
  PadReader readers_[kSlots];
  int untilScan_ = 0;  // samples before the empty slots are looked at again
};

}  // namespace host
