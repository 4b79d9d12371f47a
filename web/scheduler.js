// SPDX-License-Identifier: MIT
// The game's 60 steps a second on the browser's animation frames.
//
// The desktop paces by sleeping: it keeps a pacing window that opens at a
// wait, the n-th frame of a window is due 1000 n / 60 ms after it opened, a
// late frame runs at once (frames after a delay follow one another without
// sleeping, none skipped), and a window that has lasted a second or more is
// replaced by a new one at the next wait, so a delay that outlasts its
// second is forgiven. The page cannot sleep: it is called once per
// animation frame (every 16.7 ms on a 60 Hz display, 8.3 ms at 120 Hz,
// 6.9 ms at 144 Hz) and runs the steps that are due by then.
//
// Due times that fall right on animation frames would judder: the frames'
// times wobble by a fraction of a millisecond, so a step due at one would
// run now on it and now on the next, doubling and skipping steps. The
// schedule is therefore laid half a display frame off the animation frames:
// each is asked what is due half a display frame after its time, which puts
// every due time between two of them. The display's frame time is measured
// over the first animation frames before the first step, and again after a
// pause. In steady state a window ends exactly where the next begins, so a
// second of the display has exactly 60 steps.

// One step of the game, in milliseconds.
export const STEP_MS = 1000 / 60;

// Animation frames measured before the schedule starts.
const MEASURED_FRAMES = 4;

// A gap between animation frames longer than this is a stall or a pause,
// not a display frame.
const LONGEST_DISPLAY_FRAME_MS = 50;

export class StepScheduler {
  constructor() {
    this.intervals = [];  // recent display frame times, ms
    this.lastTime = null;  // the last animation frame's time
    this.windowStart = null;  // null until the schedule has started
    this.stepsInWindow = 0;
    this.phase = 0;  // half a display frame, fixed when the schedule starts
  }

  // The display's frame time: the median of the recent animation frames.
  displayFrameMs() {
    if (this.intervals.length === 0) return STEP_MS;
    const sorted = [...this.intervals].sort((a, b) => a - b);
    return sorted[sorted.length >> 1];
  }

  // The page stopped calling (hidden, or without the focus): the gap to the
  // next animation frame is not a display frame. The schedule itself stays,
  // as the desktop's pacing window does while no frames run.
  pause() {
    this.lastTime = null;
  }

  // How many steps to run on the animation frame at `time` (its timestamp,
  // ms). Each step is one frame of the game.
  frame(time) {
    if (this.lastTime !== null) {
      const gap = time - this.lastTime;
      if (gap > 0 && gap <= LONGEST_DISPLAY_FRAME_MS) {
        this.intervals.push(gap);
        if (this.intervals.length > 15) this.intervals.shift();
      }
    }
    this.lastTime = time;
    if (this.windowStart === null) {
      if (this.intervals.length < MEASURED_FRAMES) return 0;
      this.phase = this.displayFrameMs() / 2;
      // The first wait opens the window. Its due times are met by the
      // animation frames' times plus the phase: half a display frame before
      // each animation frame that runs a step.
      this.windowStart = time;
      this.stepsInWindow = 0;
      return 0;
    }
    const now = time + this.phase;
    let steps = 0;
    while (this.windowStart + (this.stepsInWindow + 1) * STEP_MS <= now) {
      ++steps;
      ++this.stepsInWindow;
      // The wait after the step.
      if (now - this.windowStart >= 1000) {
        if (this.stepsInWindow >= 60 && now - this.windowStart < 1000 + STEP_MS) {
          // On time: the next second begins where this one ends.
          this.windowStart += 1000;
        } else {
          // A delay outlasted the window: a new one opens now, and what the
          // old one still owed is not run, as on the desktop. The display's
          // frame may have changed (another screen): lay the phase anew.
          this.phase = this.displayFrameMs() / 2;
          this.windowStart = time;
        }
        this.stepsInWindow = 0;
      }
    }
    return steps;
  }
}
