// SPDX-License-Identifier: MIT
// A gamepad read as the game's keys, the same on every backend: each backend
// reads its pads' raw buttons and left stick in its once-per-frame sample
// (SDL's game controllers on the desktop, the Gamepad API in the page) and
// hands them to a PadReader, which folds them into the keyboard's sample, so
// that the game sees only its own keys and never learns of a pad.
//
// The south face button (A on an Xbox layout, Cross on a PlayStation one)
// and Start hold Z; the D-pad and the left stick hold Up and Down; Back held
// for a full second holds Escape, so that a stray press never quits. A pad is
// ORed into the sample: a key is down while the key or any pad input for it
// is down, and the key counts do the rest (a press on the pad while the key
// is held is no new press, and the other way round).
//
// Everything that takes time is counted in samples, not on a clock: samples
// stop while the game is paused (no focus, the page hidden), and so does the
// count of Back.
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

// One pad as a backend read it in one sample.
struct PadInput {
  bool south = false;  // A, Cross
  bool start = false;
  bool back = false;  // Back, Select, Share, View
  bool dpadUp = false;
  bool dpadDown = false;
  int32_t stickY = 0;  // the left stick's Y, -32768..32767, up negative
};

// What one pad remembers from one sample to the next: where its stick
// counts, and how long Back has been held.
class PadReader {
 public:
  // Folds one sample of the pad into `sample`, leaving the keys already
  // marked down. Call once per sampled frame for every pad that is plugged
  // in.
  void Sample(const PadInput& input, platform::KeySample& sample);

  // The pad was pulled out: it holds nothing, and a pad plugged in after it
  // starts afresh (Back's second from the beginning).
  void Reset();

 private:
  enum class Stick { Rest, Up, Down };

  Stick stick_ = Stick::Rest;
  int32_t backSamples_ = 0;  // samples Back has been held, up to kBackHoldSamples
};

// An axis given from -1 to 1 (the Gamepad API's scale) on PadInput's scale:
// -1 is -32768, 1 is 32767, and half the travel is exactly 16384, so that
// the marks above fall where they do for SDL's axes. Values beyond the ends
// are taken as the ends, and a value that is not a number as the middle.
int32_t StickFromUnit(double value);

}  // namespace host
