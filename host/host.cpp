// SPDX-License-Identifier: MIT
// The host loop and its frame pacing (host.h).
#include "host/host.h"

#include <errno.h>
#include <signal.h>

#include <cstdio>
#include <new>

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

// Set by a termination signal, read by the loop at each pass.
volatile sig_atomic_t stopRequested = 0;
// Set once start-up is over and the loop runs.
volatile sig_atomic_t looping = 0;

// During start-up (fontconfig's set-up can take long, or never finish on a
// broken configuration) nothing would read the flag: the request then ends
// the program at once, by the signal's default action, with its status.
void OnStopSignal(int signal) {
  if (!looping) {
    ::signal(signal, SIG_DFL);
    raise(signal);
    return;
  }
  stopRequested = 1;
}

int RunLoop(Backend& backend) {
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
  looping = 1;
  while (flags.running) {
    backend.PumpEvents(flags);
    if (stopRequested) flags.running = false;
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

}  // namespace

void StopOnSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int RunHost(Backend& backend) {
  // Everything a frame needs is allocated at start-up; should memory run
  // out anywhere all the same, the program ends with one line, not an abort.
  try {
    return RunLoop(backend);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", program_invocation_short_name);
    return 1;
  }
}

}  // namespace host
