// SPDX-License-Identifier: MIT
// The host loop and its frame pacing (host.h).
#include "host/host.h"

#include <errno.h>
#include <signal.h>

#include <cstdio>
#include <new>

#include "game/game.h"
#include "game/state.h"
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

}  // namespace

bool HostLoop::Start() {
  ConfigureHost();
  if (!backend_.Open()) return false;

  // InitializeGame runs inside a frame of its own; it draws nothing, and that
  // frame shows nothing of the game.
  platform::FrameComposer& composer = platform::Composer();
  ClearFrame(0xFF000000);
  InitializeGame();
  backend_.AfterInitialize();
  if (!backend_.Present(composer.Compose())) flags_.surfaceLost = true;
  PacingWait(backend_, pacer_);
  looping = 1;  // from here on a termination request ends the loop cleanly
  return true;
}

bool HostLoop::Pass() {
  if (!flags_.running) return false;
  backend_.PumpEvents(flags_);
  if (stopRequested) flags_.running = false;
  if (!flags_.running) return false;
  if (flags_.surfaceLost) {
    // A surface that cannot be made now is asked for again a frame later,
    // not at once: the loop must not spin.
    if (backend_.RestoreSurface()) {
      flags_.surfaceLost = false;
    } else {
      backend_.SleepUntilMs(backend_.NowMs() + kRetryMs);
    }
    return true;
  }
  if (!flags_.active) {
    backend_.SleepUntilMs(backend_.NowMs() + 10);
    return true;
  }
  ++step_;
  backend_.BeforeStep(step_);
  if (backend_.SampleKeyboard(sample_)) platform::Keys().Update(sample_);
  const int32_t result = StepFrame();
  const platform::ComposedFrame frame = platform::Composer().Compose();
  backend_.StartSounds(step_, platform::TakeSounds());
  backend_.AfterStep(step_, result, frame);
  if (result != 0) {
    flags_.running = false;
    return false;
  }
  if (!backend_.Present(frame)) flags_.surfaceLost = true;
  PacingWait(backend_, pacer_);
  return true;
}

void HostLoop::Restart() {
  SetStartValues();
  platform::Keys() = platform::KeyCounts();
  sample_ = platform::KeySample();
  flags_.running = true;
}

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
    HostLoop loop(backend);
    if (!loop.Start()) return 1;
    while (loop.Pass()) {
    }
    return 0;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", program_invocation_short_name);
    return 1;
  }
}

}  // namespace host
