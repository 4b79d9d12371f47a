// SPDX-License-Identifier: MIT
// A gamepad read as the game's keys (pad_logic.h).
#include "host/pad_logic.h"

#include <algorithm>
#include <cmath>

namespace host {

void PadReader::Sample(const PadInput& input, platform::KeySample& sample) {
  const int32_t y = input.stickY;
  if ((stick_ == Stick::Up && y > -kStickReleaseWithin) ||
      (stick_ == Stick::Down && y < kStickReleaseWithin)) {
    stick_ = Stick::Rest;
  }
  // Straight from one end to the other in one sample: let go, then pushed.
  if (stick_ == Stick::Rest) {
    if (y < -kStickPressBeyond) stick_ = Stick::Up;
    if (y > kStickPressBeyond) stick_ = Stick::Down;
  }

  backSamples_ = input.back ? std::min(backSamples_ + 1, kBackHoldSamples) : 0;

  bool& z = sample.down[kKeyZ];
  bool& up = sample.down[kKeyUp];
  bool& down = sample.down[kKeyDown];
  bool& escape = sample.down[kKeyEscape];
  z = z || input.south || input.start;
  up = up || input.dpadUp || stick_ == Stick::Up;
  down = down || input.dpadDown || stick_ == Stick::Down;
  escape = escape || backSamples_ >= kBackHoldSamples;
}

void PadReader::Reset() {
  stick_ = Stick::Rest;
  backSamples_ = 0;
}

int32_t StickFromUnit(double value) {
  if (std::isnan(value)) return 0;
  const double scaled = std::round(std::clamp(value, -1.0, 1.0) * 32768.0);
  return static_cast<int32_t>(std::min(scaled, 32767.0));
}

}  // namespace host
