// SPDX-License-Identifier: MIT
// The host loop and its frame pacing (host.h).
#include "host/host.h"

#include "game/game.h"
#include "platform/ops.h"
#include "platform/services.h"

namespace host {

int64_t Pacer::NextDeadline(int64_t nowMs) {
  if (!open_ || nowMs - windowStart_ >= 1000) {
    open_ = true;
    windowStart_ = nowMs;
    frameInWindow_ = 0;
  }
  ++frameInWindow_;
  return windowStart_ + 1000 * frameInWindow_ / 60;
}

namespace {

// How long to wait before asking again for a window surface that could not
// be made: one frame.
constexpr int64_t kRetryMs = 17;

void PacingWait(Backend& backend, Pacer& pacer) {
  const int64_t now = backend.NowMs();
  const int64_t due = pacer.NextDeadline(now);
  if (due > now) backend.SleepUntilMs(due);
}

}  // namespace

int RunHost(Backend& backend) {
  ConfigureHost();
  if (!backend.Open()) return 1;

  // InitializeGame runs inside a frame of its own; it draws nothing, and that
  // frame shows nothing of the game.
  platform::FrameComposer& composer = platform::Composer();
  ClearFrame(0xFF000000);
  InitializeGame();
  backend.AfterInitialize();
  HostFlags flags;
  if (!backend.Present(composer.Compose())) flags.surfaceLost = true;
  Pacer pacer;
  PacingWait(backend, pacer);

  int64_t step = 0;
  platform::KeySample sample;
  while (flags.running) {
    backend.PumpEvents(flags);
    if (!flags.running) break;
    if (flags.surfaceLost) {
      // A surface that cannot be made now is asked for again a frame later,
      // not at once: the loop must not spin.
      if (backend.RestoreSurface()) {
        flags.surfaceLost = false;
      } else {
        backend.SleepUntilMs(backend.NowMs() + kRetryMs);
      }
      continue;
    }
    if (!flags.active) {
      backend.SleepUntilMs(backend.NowMs() + 10);
      continue;
    }
    ++step;
    backend.BeforeStep(step);
    if (backend.SampleKeyboard(sample)) platform::Keys().Update(sample);
    const int32_t result = StepFrame();
    const platform::ComposedFrame frame = composer.Compose();
    backend.StartSounds(step, platform::TakeSounds());
    backend.AfterStep(step, result, frame);
    if (result != 0) break;
    if (!backend.Present(frame)) flags.surfaceLost = true;
    PacingWait(backend, pacer);
  }
  return 0;
}

}  // namespace host
