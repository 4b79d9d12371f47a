// SPDX-License-Identifier: MIT
// The headless backend: no window, the keyboard from a key source (a key
// script, or random keys for soaks), a virtual clock that never sleeps. It
// runs the same host loop, game and canvas as the window backend, so a
// replay sees exactly the frames a player would.
#pragma once

#include "host/host.h"
#include "host/key_script.h"

namespace host {

class HeadlessBackend : public Backend {
 public:
  // Runs at most `frames` StepFrame calls with the keys of `keys`, which
  // must outlive the backend.
  HeadlessBackend(KeySource& keys, int64_t frames) : keys_(keys), frames_(frames) {}

  bool Open() override { return true; }
  void PumpEvents(HostFlags& flags) override {
    if (sampled_ >= frames_) flags.running = false;
  }
  bool RestoreSurface() override { return true; }
  bool SampleKeyboard(platform::KeySample& sample) override {
    return keys_.Sample(++sampled_, sample);
  }
  bool Present(const platform::ComposedFrame&) override { return true; }
  int64_t NowMs() override { return nowMs_; }
  void SleepUntilMs(int64_t deadlineMs) override {
    if (deadlineMs > nowMs_) nowMs_ = deadlineMs;
  }

 private:
  KeySource& keys_;
  int64_t frames_;
  int64_t sampled_ = 0;
  int64_t nowMs_ = 0;
};

}  // namespace host
