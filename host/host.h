// SPDX-License-Identifier: MIT
// The host: it owns the program's run. It starts the game, runs its frames
// at 60 a second, feeds it the keyboard and shows what it drew, on whichever
// backend it is given.
//
// How the layers meet. host/ (this loop, main, the window, headless and
// browser backends, key scripts, the frame log) calls the game's three entry points
// (game/game.h) and reads the platform's services (platform/services.h);
// game/ draws and reads keys only through the operations of platform/ops.h;
// platform/ knows neither. Nothing points back up.
//
// How a frame flows. The backend's pending events are dispatched (a close
// ends the run; a lost window surface is made again and no frame runs; an
// inactive window naps 10 ms and no frame runs). Then BeforeStep, one
// keyboard sample into the key counts, StepFrame (which records its drawing
// in the platform's frame composer and its sound effects in the frame's
// list), one Compose, StartSounds with the frame's effects, AfterStep with
// the composed frame, Present of that same frame, and the pacing wait. A nonzero
// StepFrame ends the loop at once, that frame unpresented.
//
// Start-up: ConfigureHost, Open the window, InitializeGame inside one frame
// of its own (a black clear, composed and presented), AfterInitialize, the
// first pacing wait, then the loop.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "platform/compose.h"
#include "platform/keyboard.h"
#include "platform/services.h"

namespace host {

// What a backend reports after dispatching its pending events.
struct HostFlags {
  bool running = true;       // cleared by a close request
  bool active = true;        // the window has the focus
  bool surfaceLost = false;  // the window's surface must be made again
};

// A backend supplies the window (or its absence), the keyboard, presenting
// and the clock; the host decides when the game's entry points run. Its
// hooks are virtual functions with empty defaults, called by the loop at the
// moments they name.
class Backend {
 public:
  virtual ~Backend() = default;

  // Creates the window with the caption and icon of platform::Window(). On
  // failure prints one line on stderr saying what failed and returns false.
  virtual bool Open() = 0;

  // Removes and dispatches every pending event, updating `flags`.
  virtual void PumpEvents(HostFlags& flags) = 0;

  // Makes a lost window surface again; true when it is usable.
  virtual bool RestoreSurface() = 0;

  // Reads the whole keyboard. False when it cannot be read in this frame
  // (every count then keeps its value).
  virtual bool SampleKeyboard(platform::KeySample& sample) = 0;

  // Shows the composed frame. False when that failed (the surface is then
  // treated as lost).
  virtual bool Present(const platform::ComposedFrame& frame) = 0;

  // Milliseconds on a monotonic clock.
  virtual int64_t NowMs() = 0;

  // Sleeps until the monotonic clock reads `deadlineMs` (absolute).
  virtual void SleepUntilMs(int64_t deadlineMs) = 0;

  // Once, right after InitializeGame returned.
  virtual void AfterInitialize() {}

  // As StepFrame call `step` (1 = first) begins, before its keyboard sample.
  virtual void BeforeStep(int64_t /*step*/) {}

  // After every StepFrame with its number and the sound effects it asked for
  // (often none), before AfterStep: the moment to start them, so that they
  // come with the frame.
  virtual void StartSounds(int64_t /*step*/, const platform::FrameSounds& /*sounds*/) {}

  // After every StepFrame with its number and result and the frame it drew,
  // before that frame is presented (or not, when the result ends the loop).
  virtual void AfterStep(int64_t /*step*/, int32_t /*result*/,
                         const platform::ComposedFrame& /*frame*/) {}
};

// Paces frames to 60 per second on a millisecond clock. A window opens at the
// first wait; the n-th frame of a window is due floor(1000 n / 60) ms after
// it opened; a window that has lasted 1000 ms or more is replaced by a new
// one at the next wait. A wait returns at once when its moment has passed,
// so late frames run back to back and no frame is skipped.
class Pacer {
 public:
  // Returns the absolute deadline of the next frame for a wait made at
  // `nowMs` (a deadline not after nowMs means: do not sleep).
  int64_t NextDeadline(int64_t nowMs);

 private:
  bool open_ = false;
  int64_t windowStart_ = 0;
  int64_t frameInWindow_ = 0;
};

// The host's run in steps, for a backend that cannot block in a loop of its
// own (the browser's, which is called once per animation frame): Start is
// the start-up, each Pass one pass of the loop. RunHost is Start and then
// Pass until it returns false.
class HostLoop {
 public:
  explicit HostLoop(Backend& backend) : backend_(backend) {}

  // ConfigureHost, Open, InitializeGame inside its own frame, AfterInitialize,
  // that frame presented, the first pacing wait. False when the window could
  // not be made (the run is over before it began).
  bool Start();

  // One pass of the loop: the pending events, then a lost surface made
  // again, a 10 ms nap while inactive, or one frame and its pacing wait.
  // False once the run has ended (a close, or a nonzero StepFrame); it must
  // not be called again after that.
  bool Pass();

  // After a Pass that ended the run by a nonzero StepFrame: the game once
  // more from its start values, on the opening, as a new run begins but
  // without the start-up (the pictures, fonts and rand() stay as they are),
  // every key count back at 0, and the loop running again. For the browser,
  // where the program has nowhere to end to.
  void Restart();

 private:
  Backend& backend_;
  HostFlags flags_;
  Pacer pacer_;
  int64_t step_ = 0;
  platform::KeySample sample_;
};

// Runs the whole program on `backend`: returns the process exit status
// (0 after a normal end, 1 when the window could not be made).
int RunHost(Backend& backend);

// Termination requests: SIGHUP (the terminal closed), SIGINT, SIGQUIT,
// SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM and SIGXCPU end the loop at
// its next pass, so that the program completes its recording and its other
// files before it ends. `closing` are those that end the program as a close
// does (the window's SIGINT and SIGTERM: status 0); after any other the
// program ends by that same signal once its files are done (EndAfterSignal),
// so that whoever sent it sees it. SIGXFSZ is ignored: a file grown past its
// limit fails as a write, with its line.
//
// During start-up, before the loop runs, a request ends the program at once
// in the same way (a library may hang there, and nothing of the run has
// been written yet); so does a second request. The cleanup set with
// SetAbruptEndCleanup runs first. Called before the window exists, so that
// SDL keeps its own handlers out.
void StopOnSignals(std::initializer_list<int> closing);

// The cleanup a termination request runs when it ends the program at once;
// it must be async-signal-safe (the replay tool removes the temporary files
// of its outputs, platform::DiscardPendingFiles).
void SetAbruptEndCleanup(void (*cleanup)());

// The termination request that stopped the run, 0 when none did.
int StopSignal();

// The program's exit status: `status`, unless a termination request that
// is not a close stopped the run; then the program ends here, by that
// signal.
int EndAfterSignal(int status);

// Ends the program where a library will not let it return to the loop (the
// display's connection lost inside Xlib): the finisher set with SetFinisher
// runs first (the window program completes its recording there), then the
// process exits with `status`.
[[noreturn]] void EndNow(int status);
void SetFinisher(std::function<void()> finish);

}  // namespace host
