/*
 * Drives a backend through start-up and the frame loop, while Pacer turns clock readings into
 * frame deadlines. RunHost keeps the loop's state in locals that the backend reports into through
 * the flags. A pass that cannot run a step goes back to pumping events.
 */
#include "platform/host.h"

#include "game/game.h"
#include "platform/runtime.h"

namespace platform {

int64_t Pacer::NextDeadline(int64_t nowMs) {
  if (!open_ || nowMs - windowStart_ >= 1000) {
    open_ = true;
    windowStart_ = nowMs;
    frameInWindow_ = 0;
  }
  ++frameInWindow_;
  // Multiplying before dividing keeps the rounding from adding up: frames 1, 2 and 3 are due 16,
  // 33 and 50 ms into the window, frame 60 at exactly 1000.
  return windowStart_ + 1000 * frameInWindow_ / 60;
}

namespace {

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
  ClearFrame(0xFF000000);
  InitializeGame();
  backend.AfterInitialize();
  HostFlags flags;
  if (!backend.Present(CurrentFrame())) flags.deviceLost = true;
  Pacer pacer;
  PacingWait(backend, pacer);

  int64_t step = 0;
  KeySample sample;
  while (flags.running) {
    backend.PumpEvents(flags);
    if (!flags.running) break;
    if (flags.deviceLost) {
      if (backend.RestoreDevice()) flags.deviceLost = false;
      continue;
    }
    if (!flags.active) {
      backend.SleepUntilMs(backend.NowMs() + 10);
      continue;
    }
    // A failed sample skips only the key update; the step still runs.
    if (backend.SampleKeyboard(sample)) Keys().Update(sample);
    const int32_t result = StepFrame();
    ++step;
    backend.AfterStep(step, result, CurrentFrame());
    if (result != 0) break;
    if (!backend.Present(CurrentFrame())) flags.deviceLost = true;
    PacingWait(backend, pacer);
  }
  return 0;
}

}  // namespace platform
