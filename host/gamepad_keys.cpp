// SPDX-License-Identifier: MIT
// A gamepad's keys (gamepad_keys.h).
#include "host/gamepad_keys.h"

#include <algorithm>

namespace host {

void PadKeys::Fold(const PadReading& pad, platform::KeySample& sample) {
  const int32_t y = pad.leftY;
  if ((stick_ == Stick::Up && y > -kStickReleaseWithin) ||
      (stick_ == Stick::Down && y < kStickReleaseWithin)) {
    stick_ = Stick::Rest;
  }
  // Straight from one end to the other in one sample: let go, then pushed.
  if (stick_ == Stick::Rest) {
    if (y < -kStickPressBeyond) stick_ = Stick::Up;
    if (y > kStickPressBeyond) stick_ = Stick::Down;
  }
  backSamples_ = pad.back ? std::min(backSamples_ + 1, kBackHoldSamples) : 0;

  bool& z = sample.down[kKeyZ];
  bool& up = sample.down[kKeyUp];
  bool& down = sample.down[kKeyDown];
  bool& escape = sample.down[kKeyEscape];
  z = z || pad.south || pad.start;
  up = up || pad.dpadUp || stick_ == Stick::Up;
  down = down || pad.dpadDown || stick_ == Stick::Down;
  escape = escape || backSamples_ >= kBackHoldSamples;
}

}  // namespace host
