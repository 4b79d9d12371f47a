// The host: start-up order, the frame loop, frame pacing and keyboard
// sampling, shared by every backend. A backend supplies the window (or its
// absence), the keyboard, presentation and the clock; the host decides when
// the game's entry points run.
//
// Start-up: ConfigureHost, open the window, InitializeGame inside one
// unpresented frame, the first pacing wait, then the loop. Each pass of the
// loop: pending events; a lost device is restored and no frame runs; an
// inactive window sleeps 10 ms and no frame runs; otherwise sample the
// keyboard, StepFrame, present, pacing wait. A nonzero StepFrame ends the
// loop at once, that frame unpresented.
#pragma once

#include <cstdint>

#include "platform/canvas.h"
#include "platform/keyboard.h"

namespace platform {

// What a backend reports after dispatching its pending events.
struct HostFlags {
  bool running = true;      // cleared by a close request
  bool active = true;       // window has the focus
  bool deviceLost = false;  // the presentation device must be restored
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Creates the window with the caption and icon of Window(). On failure
  // prints one line on stderr saying what failed and returns false.
  virtual bool Open() = 0;

  // Removes and dispatches every pending event, updating `flags`.
  virtual void PumpEvents(HostFlags& flags) = 0;

  // Tries to restore a lost device; true when it is usable again.
  virtual bool RestoreDevice() = 0;

  // Reads the whole keyboard. False when it cannot be read in this frame
  // (every count then keeps its value).
  virtual bool SampleKeyboard(KeySample& sample) = 0;

  // Shows the composed frame. False when presentation failed (the device is
  // then treated as lost).
  virtual bool Present(const canvas::Frame& frame) = 0;

  // Milliseconds on a monotonic clock.
  virtual int64_t NowMs() = 0;

  // Sleeps until the monotonic clock reads `deadlineMs` (absolute).
  virtual void SleepUntilMs(int64_t deadlineMs) = 0;

  // Called once, right after InitializeGame returned.
  virtual void AfterInitialize() {}

  // Called after every StepFrame with its number (1 = first call) and result,
  // before the frame is presented (or not, when the result ends the loop).
  virtual void AfterStep(int64_t /*step*/, int32_t /*result*/, const canvas::Frame& /*frame*/) {}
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

// Runs the whole program on `backend`: returns the process exit status
// (0 after a normal end, 1 when the window could not be made).
int RunHost(Backend& backend);

}  // namespace platform
