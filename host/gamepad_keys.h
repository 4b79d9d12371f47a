// SPDX-License-Identifier: MIT
// What a gamepad holds of the game's keys, for every window backend (SDL's
// game controllers, XInput): one pad's buttons and stick, read once a frame
// with the keyboard, folded into the keyboard's sample, so that the game
// sees only its own keys and never learns of a pad.
//
// The south face button (A on an Xbox layout, Cross on a PlayStation one)
// and Start hold Z; the D-pad and the left stick hold Up and Down; Back held
// for a full second holds Escape, so that a stray press never quits. The
// pads are ORed into the keyboard's sample: a key is down while the key or
// any pad input for it is down, and the key counts do the rest (a press on
// the pad while the key is held is no new press, and the other way round).
//
// Everything that takes time is counted in samples, not on a clock: samples
// stop while the window has no focus, and so does the count of Back.
#pragma once

#include <cstdint>

#include "platform/keyboard.h"

namespace host {

// The left stick's Y axis (-32768..32767, up negative) holds Up or Down once
// it leaves the middle by more than half its travel, and lets go only once
// it is back within 0.3 of it: a resting stick never counts, and one that
// wobbles around either mark counts once.
constexpr int32_t kStickPressBeyond = 16384;
constexpr int32_t kStickReleaseWithin = 9830;

// Samples that Back must be held before it holds Escape: a second of frames.
constexpr int32_t kBackHoldSamples = 60;

// One pad as it is read in one sample.
struct PadReading {
  bool south = false, start = false, back = false;
  bool dpadUp = false, dpadDown = false;
  int32_t leftY = 0;  // -32768 (up) .. 32767 (down)
};

// The keys one pad holds, sample after sample: the stick's hysteresis and
// how long Back has been held.
class PadKeys {
 public:
  // Marks in `sample` the keys `pad` holds now, leaving the keys already
  // marked down.
  void Fold(const PadReading& pad, platform::KeySample& sample);

  // The pad is gone (pulled out): it holds nothing, and starts afresh.
  void Reset() { *this = PadKeys(); }

 private:
  enum class Stick { Rest, Up, Down };
  Stick stick_ = Stick::Rest;
  int32_t backSamples_ = 0;  // samples Back has been held, up to kBackHoldSamples
};

}  // namespace host
