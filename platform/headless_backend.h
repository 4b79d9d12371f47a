// The headless backend: no window, the keyboard from a key script, a virtual
// clock that never sleeps. It runs the same host loop, game and canvas as the
// window backend, so a replay sees exactly the frames a player would.
#pragma once

#include <functional>

#include "platform/host.h"
#include "platform/key_script.h"

namespace platform {

class HeadlessBackend : public Backend {
 public:
  using StepHook = std::function<void(int64_t step, int32_t result, const canvas::Frame&)>;

  // Runs at most `frames` StepFrame calls with the keys of `script`.
  HeadlessBackend(KeyScript script, int64_t frames, StepHook hook)
      : script_(std::move(script)), frames_(frames), hook_(std::move(hook)) {}

  // Runs `hook` right after InitializeGame (the replay tool reseeds there).
  void SetAfterInitialize(std::function<void()> hook) { afterInitialize_ = std::move(hook); }

  // Runs `hook` as StepFrame call `step` begins, right before its keyboard
  // sample (the replay tool times start-up there).
  void SetBeforeStep(std::function<void(int64_t step)> hook) { beforeStep_ = std::move(hook); }

  bool Open() override { return true; }
  void AfterInitialize() override {
    if (afterInitialize_) afterInitialize_();
  }
  void PumpEvents(HostFlags& flags) override {
    if (sampled_ >= frames_) flags.running = false;
  }
  bool RestoreDevice() override { return true; }
  bool SampleKeyboard(KeySample& sample) override {
    ++sampled_;
    if (beforeStep_) beforeStep_(sampled_);
    return script_.Sample(sampled_, sample);
  }
  bool Present(const canvas::Frame&) override { return true; }
  int64_t NowMs() override { return nowMs_; }
  void SleepUntilMs(int64_t deadlineMs) override {
    if (deadlineMs > nowMs_) nowMs_ = deadlineMs;
  }
  void AfterStep(int64_t step, int32_t result, const canvas::Frame& frame) override {
    if (hook_) hook_(step, result, frame);
  }

 private:
  KeyScript script_;
  int64_t frames_;
  StepHook hook_;
  std::function<void()> afterInitialize_;
  std::function<void(int64_t)> beforeStep_;
  int64_t sampled_ = 0;
  int64_t nowMs_ = 0;
};

}  // namespace platform
