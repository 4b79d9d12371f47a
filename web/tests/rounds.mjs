// SPDX-License-Identifier: MIT
// Rounds planned against the replay tool, for the browser tests: key events
// by frame that go through the opening and the menu into a mode, bite on
// good items (and then on a wrong one), and come back through the result
// screen, found by replaying each step of the plan.
import assert from 'node:assert/strict';
import * as h from './harness.mjs';

export const SEED = 7;
export const Scene = {Opening: 0, ModeSelect: 1, PlayMode1: 2, PlayMode2: 3, PlayMode3: 4, GameOver: 5, Clear: 6};
export const SceneNames = Object.fromEntries(Object.entries(Scene).map(([k, v]) => [v, k]));
const CYCLE = {[Scene.PlayMode1]: 180, [Scene.PlayMode2]: 90, [Scene.PlayMode3]: 90};
const GOOD = new Set([11, 12]);

export function tap(events, frame, key) {
  events.push({frame, key, down: true}, {frame: frame + 3, key, down: false});
}

export function script(events) {
  return [...events].sort((a, b) => a.frame - b.frame)
    .map((e) => `${e.frame} ${e.key} ${e.down ? 'down' : 'up'}\n`).join('');
}

export function firstFrame(rows, from, test) {
  const row = rows.find((r) => r.step >= from && test(r));
  return row ? row.step : -1;
}

// Z taps from `from` every 45 frames, kept until the replay leaves `scene`.
export function tapThrough(events, from, scene, frames, dir) {
  const trial = [...events];
  for (let f = from; f < from + 1500; f += 45) tap(trial, f, 'z');
  const rows = h.replay({keys: script(trial), frames, seed: SEED, dir});
  const left = firstFrame(rows, from, (r) => r.scene !== scene);
  assert.ok(left > 0, `the replay never left scene ${SceneNames[scene]}`);
  // Whole taps, up to the one that left the scene (on its own frame, from a
  // result screen), let go too.
  const taps = trial.slice(events.length);
  for (let i = 0; i < taps.length; i += 2) {
    if (taps[i].frame <= left) events.push(taps[i], taps[i + 1]);
  }
  return left;
}

// A round in `mode`: `good` bites on good items, then (unless the round is
// cleared by them) one on a wrong item; then the result screen, the menu,
// and its quit row (`end` 'quit'), or Escape on the menu ('escape'), or
// nothing more ('none'). The item of each serving depends only on the
// round's frames, so one replay without bites tells which servings are
// good. Returns the events ({frame, key, down}) and the frames to run.
export function plan(mode, good, dir, {end = 'quit'} = {}) {
  const events = [];
  const menu = tapThrough(events, 40, Scene.Opening, 1200, dir);
  // A while on the menu, the cursor moved to the mode, and Z.
  for (let i = 0; i < mode - Scene.PlayMode1; ++i) tap(events, menu + 60 + 30 * i, 'down');
  tap(events, menu + 150, 'z');
  const long = menu + 150 + 200 * CYCLE[mode];
  let rows = h.replay({keys: script(events), frames: long, seed: SEED, dir});
  const start = firstFrame(rows, menu, (r) => r.scene === mode);
  assert.ok(start > 0, `the replay never began ${SceneNames[mode]}`);
  let bitten = 0;
  let wrong = good >= {[Scene.PlayMode1]: 10, [Scene.PlayMode2]: 30, [Scene.PlayMode3]: 200}[mode];
  for (const r of rows) {
    if (r.step < start || r.frame % CYCLE[mode] !== 5 || r.bite !== 0) continue;
    if (bitten < good && GOOD.has(r.itemKind)) {
      tap(events, r.step + 1, 'z');
      ++bitten;
    } else if (bitten === good && !wrong && !GOOD.has(r.itemKind)) {
      tap(events, r.step + 1, 'z');
      wrong = true;
    }
    if (bitten === good && wrong) break;
  }
  rows = h.replay({keys: script(events), frames: long, seed: SEED, dir});
  const result = firstFrame(rows, start, (r) => r.scene === Scene.GameOver || r.scene === Scene.Clear);
  assert.ok(result > 0, 'the round never ended');
  // A round cleared before all the planned bites leaves no press for later.
  events.splice(0, events.length, ...events.filter((e) => e.frame < result));
  const back = tapThrough(events, result + 150, rows.find((r) => r.step === result).scene, result + 2000, dir);
  if (end === 'escape') tap(events, back + 40, 'escape');
  if (end !== 'quit') return {events, frames: back + 60};
  // The marker stays on the mode's row: down to the last row, quit.
  const row = mode - Scene.PlayMode1;
  for (let i = 0; i < 3 - row; ++i) tap(events, back + 30 + 30 * i, 'down');
  tap(events, back + 150, 'z');
  return {events, frames: back + 200};
}
