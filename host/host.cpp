// SPDX-License-Identifier: MIT
// The host loop and its frame pacing (host.h).
#include "host/host.h"

#include <csignal>
#include <cstdio>
#include <new>
#include <utility>

#include "game/game.h"
#include "game/state.h"
#include "host/process.h"
#include "platform/ops.h"
#include "platform/services.h"
#include "platform/text.h"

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

// The termination request that stopped the run, read by the loop at each
// pass; 0 while none came.
volatile sig_atomic_t stopSignal = 0;
// Set once start-up is over and the loop runs.
volatile sig_atomic_t looping = 0;
// The requests that end the program as a close does, a bit per signal;
// written before the handlers are set.
uint64_t closingSignals = 0;
void (*abruptEndCleanup)() = nullptr;  // run when a request ends the program at once

std::function<void()>& Finisher() {
  static std::function<void()>* finish = new std::function<void()>;  // never freed
  return *finish;
}

bool Closes(int signal) {
  return signal > 0 && signal < 64 && ((closingSignals >> signal) & 1) != 0;
}

// Ends the process as request `signal` asks, now: status 0 for a close,
// else by the request itself (process.h). Async-signal-safe.
[[noreturn]] void EndBy(int signal) {
  if (Closes(signal)) ExitNow(0);
  EndByRequest(signal);
}

// During start-up (fontconfig's set-up can take long, or never finish on a
// broken configuration) nothing would read the flag: the request then ends
// the program at once. So does a second request that comes before the loop
// took the first.
void OnStopSignal(int signal) {
  if (!looping || stopSignal != 0) {
    if (abruptEndCleanup != nullptr) abruptEndCleanup();
    EndBy(signal);
  }
  stopSignal = signal;
}

}  // namespace

bool HostLoop::Start() {
  // The font configuration is read while the backend opens and the
  // pictures are decoded.
  platform::text::StartFaceSearch();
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
  if (stopSignal != 0) flags_.running = false;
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

void StopOnSignals(std::initializer_list<int> closing) {
  closingSignals = 0;
  for (int signal : closing) {
    if (signal > 0 && signal < 64) closingSignals |= uint64_t{1} << signal;
  }
  CatchStopRequests(OnStopSignal);
}

void SetAbruptEndCleanup(void (*cleanup)()) { abruptEndCleanup = cleanup; }

int StopSignal() { return stopSignal; }

int EndAfterSignal(int status) {
  const int signal = stopSignal;
  if (signal != 0 && !Closes(signal)) EndBy(signal);
  return status;
}

void SetFinisher(std::function<void()> finish) { Finisher() = std::move(finish); }

void EndNow(int status) {
  std::function<void()> finish;
  std::swap(finish, Finisher());  // once, even if finishing ends here again
  if (finish) finish();
  std::fflush(nullptr);
  ExitNow(status);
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
    std::fprintf(stderr, "%s: out of memory\n", ProgramName());
    return 1;
  }
}

}  // namespace host
