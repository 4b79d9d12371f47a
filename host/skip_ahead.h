// SPDX-License-Identifier: MIT
// Watching a round deep inside a recording: a backend that runs the frames
// before a given one as fast as they go, unseen and unheard, and from that
// frame on passes everything to the backend beneath, at the game's pace.
//
// The frames skipped are not slept for: the clock the host's pacing reads
// runs ahead of the real one by the time they would have taken, so the
// pacing goes on smoothly from the first frame shown.
#pragma once

#include <cstdint>

#include "host/recording.h"

namespace host {

class SkipAhead : public WrappingBackend {
 public:
  // Frames before `from` (StepFrame calls, 1 = first) are skipped.
  SkipAhead(Backend& inner, int64_t from) : WrappingBackend(inner), from_(from) {}

  // True while the frames run are being skipped.
  bool skipping() const { return step_ < from_; }

  bool Present(const platform::ComposedFrame& frame) override {
    return skipping() || inner_.Present(frame);
  }
  void StartSounds(int64_t step, const platform::FrameSounds& sounds) override {
    if (!skipping()) inner_.StartSounds(step, sounds);
  }
  int64_t NowMs() override { return inner_.NowMs() + aheadMs_; }
  // Only the pacing wait after a skipped frame is skipped; the naps of an
  // inactive window (no frame ran) are slept, or the loop would spin.
  void SleepUntilMs(int64_t deadlineMs) override {
    const bool paced = stepped_;
    stepped_ = false;
    if (!skipping() || !paced) {
      inner_.SleepUntilMs(deadlineMs - aheadMs_);
      return;
    }
    const int64_t now = NowMs();
    if (deadlineMs > now) aheadMs_ += deadlineMs - now;
  }
  void BeforeStep(int64_t step) override {
    step_ = step;
    stepped_ = true;
    inner_.BeforeStep(step);
  }

 private:
  int64_t from_;
  int64_t step_ = 0;
  bool stepped_ = false;  // a frame ran since the last wait
  int64_t aheadMs_ = 0;
};

}  // namespace host
