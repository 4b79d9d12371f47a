// SPDX-License-Identifier: MIT
// The page's scheduler (web/scheduler.js) on simulated animation frames of
// 60, 120 and 144 Hz displays, with their timestamps wobbling as real ones
// do: 60 steps a second, never two on one animation frame in steady state,
// and after a stall the desktop's behaviour: the steps owed run back to back,
// none skipped, unless the stall outlasted its second.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {StepScheduler} from '../scheduler.js';

// Animation frames of a `hz` display for `seconds`, each stamped up to
// `wobble` ms off its vsync; `stall` holds every frame from `at` ms back by
// `ms` (the page was busy). Returns [{time, steps}].
function simulate(hz, seconds, {wobble = 0.3, stall = null} = {}) {
  const scheduler = new StepScheduler();
  let seed = 12345;
  const random = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
  const frames = [];
  const period = 1000 / hz;
  for (let i = 0; i * period < seconds * 1000; ++i) {
    let time = 1000 + i * period + (random() * 2 - 1) * wobble;
    if (stall && time >= stall.at && time < stall.at + stall.ms) continue;  // no frame meanwhile
    frames.push({time, steps: scheduler.frame(time)});
  }
  return frames;
}

function stepsBetween(frames, from, to) {
  return frames.filter((f) => f.time >= from && f.time < to).reduce((n, f) => n + f.steps, 0);
}

for (const hz of [60, 120, 144]) {
  test(`${hz} Hz: 60 steps every second, one at most per animation frame`, () => {
    const frames = simulate(hz, 62);
    // After the first animation frames measured the display, each second
    // has its 60 steps (one may fall on either side of its edge), and a
    // minute has 3600: the schedule does not drift.
    for (let second = 2; second < 62; ++second) {
      const n = stepsBetween(frames, 1000 * second, 1000 * (second + 1));
      assert.ok(n >= 59 && n <= 61, `second ${second}: ${n} steps`);
    }
    const minute = stepsBetween(frames, 2000, 62000);
    assert.ok(minute >= 3599 && minute <= 3601, `${minute} steps in a minute`);
    const steady = frames.filter((f) => f.time >= 1100);
    assert.equal(steady.filter((f) => f.steps > 1).length, 0, 'a doubled step');
    // The gaps between steps are as even as the display allows.
    const gaps = new Set();
    let last = null;
    steady.forEach((f, i) => {
      if (f.steps === 0) return;
      if (last !== null) gaps.add(i - last);
      last = i;
    });
    const want = {60: [1], 120: [2], 144: [2, 3]}[hz];
    assert.deepEqual([...gaps].sort(), want, `animation frames between steps: ${[...gaps]}`);
  });
}

test('the first step waits for a few animation frames that measure the display', () => {
  const frames = simulate(60, 1);
  const first = frames.findIndex((f) => f.steps > 0);
  assert.ok(first >= 4 && first <= 7, `first step on animation frame ${first}`);
});

test('after a stall of 200 ms the steps owed run back to back, none skipped', () => {
  for (const hz of [60, 144]) {
    const plain = simulate(hz, 6);
    const stalled = simulate(hz, 6, {stall: {at: 3300, ms: 200}});
    // The animation frame after the stall runs the steps of the frames that
    // did not come and its own.
    const after = stalled.find((f) => f.time >= 3500);
    const owed = stepsBetween(plain, 3300, after.time + 0.001);
    assert.ok(owed >= 12, `${hz} Hz: ${owed} steps owed`);
    assert.equal(after.steps, owed, `${hz} Hz: ${after.steps} steps after the stall`);
    // By the end of the second no step is missing, and it is steady again.
    const end = 4100;
    assert.equal(stepsBetween(stalled, 0, end), stepsBetween(plain, 0, end));
    assert.equal(stalled.filter((f) => f.time > 3600 && f.steps > 1).length, 0);
  }
});

test('a stall that outlasts its second is forgiven, as the desktop forgives it', () => {
  const plain = simulate(60, 8);
  const stalled = simulate(60, 8, {stall: {at: 3000, ms: 1500}});
  const after = stalled.find((f) => f.time >= 4500);
  assert.equal(after.steps, 1, 'one step, then a new second begins');
  assert.equal(stalled.filter((f) => f.time > 4600 && f.steps > 1).length, 0);
  // The steps of the stall are not made up, but the rest of the run has
  // its 60 a second.
  const lost = stepsBetween(plain, 0, 8000) - stepsBetween(stalled, 0, 8000);
  assert.ok(lost >= 80 && lost <= 95, `${lost} steps not run`);
  for (let second = 5; second < 8; ++second) {
    const n = stepsBetween(stalled, 1000 * second + 500, 1000 * second + 1500);
    assert.ok(n >= 59 && n <= 61, `${n} steps`);
  }
});

test('a pause (hidden, or without the focus) is not taken for a display frame', () => {
  const scheduler = new StepScheduler();
  let time = 0;
  for (; time < 2000; time += 1000 / 60) scheduler.frame(time);
  const measured = scheduler.displayFrameMs();
  scheduler.pause();
  scheduler.frame(time + 5000);
  assert.equal(scheduler.displayFrameMs(), measured);
});
