// SPDX-License-Identifier: MIT
// The game in headless Chromium, played with real key presses, against the
// replay tool playing the same keys with the same seed: every frame read
// back from the page's canvas must equal the replay's frame, all pixels
// (the colour of each; the canvas is opaque, as the window is). Escape,
// which ends the replay, starts the page's game again from the opening.
//
// The planned rounds step the page one frame at a time (?test&manual), so
// that a key goes down exactly before the frame the script names: a round
// in each of the three modes, through the opening, the menu, the round and
// its result screen. The free round runs on the page's own scheduler in
// real time; the page logs which frame saw each key change, and the replay
// plays that log.
//
// On a difference both frames are written to build-web/tests/ and the first
// differing pixel is named.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';

const out = process.env.UNIBITE_OUT ?? path.join(h.root, 'build-web/tests');
const SEED = 7;
const Scene = {Opening: 0, ModeSelect: 1, PlayMode1: 2, PlayMode2: 3, PlayMode3: 4, GameOver: 5, Clear: 6};
const SceneNames = Object.fromEntries(Object.entries(Scene).map(([k, v]) => [v, k]));
const PUPPETEER_KEYS = {z: 'z', up: 'ArrowUp', down: 'ArrowDown', escape: 'Escape'};
const CYCLE = {[Scene.PlayMode1]: 180, [Scene.PlayMode2]: 90, [Scene.PlayMode3]: 90};
const GOOD = new Set([11, 12]);

let server, browser;
before(async () => {
  fs.mkdirSync(out, {recursive: true});
  server = await h.serve();
  browser = await h.launch();
});
after(async () => {
  await browser?.close();
  server?.close();
});

function tap(events, frame, key) {
  events.push({frame, key, down: true}, {frame: frame + 3, key, down: false});
}

function script(events) {
  return [...events].sort((a, b) => a.frame - b.frame)
    .map((e) => `${e.frame} ${e.key} ${e.down ? 'down' : 'up'}\n`).join('');
}

function firstFrame(rows, from, test) {
  const row = rows.find((r) => r.step >= from && test(r));
  return row ? row.step : -1;
}

// Z taps from `from` every 45 frames, kept until the replay leaves `scene`.
function tapThrough(events, from, scene, frames, dir) {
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
// and its quit row. The item of each serving depends only on the round's frames,
// so one replay without bites tells which servings are good.
function plan(mode, good, dir) {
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
  // The marker stays on the mode's row: down to the last row, quit.
  const row = mode - Scene.PlayMode1;
  for (let i = 0; i < 3 - row; ++i) tap(events, back + 30 + 30 * i, 'down');
  tap(events, back + 150, 'z');
  return {events, frames: back + 200};
}

async function compare(page, frame, dir, name) {
  const read = await page.evaluate(() => unibiteTest.read());
  assert.equal(read.frame, frame, 'the page shows another frame than the one asked for');
  const want = h.shown(h.readPng(path.join(dir, `${frame}.png`)).rgba);
  if (read.hash === h.hash(want)) return;
  const again = await page.evaluate(() => unibiteTest.read(true));
  const got = new Uint8Array(Buffer.from(again.pixels, 'base64'));
  const at = h.firstDifference(got, want, 640);
  if (at === null) return;
  const gotFile = path.join(out, `${name}_${frame}_browser.png`);
  const wantFile = path.join(out, `${name}_${frame}_replay.png`);
  h.writePng(gotFile, 640, 480, got);
  h.writePng(wantFile, 640, 480, want);
  assert.fail(`${name}: frame ${frame} differs first at pixel (${at.x}, ${at.y}): ` +
              `RGBA ${at.got} in the browser, ${at.want} in the replay; see ${gotFile} and ${wantFile}`);
}

async function playPlanned(name, mode, good, wantScenes) {
  const dir = path.join(out, name);
  fs.rmSync(dir, {recursive: true, force: true});
  const {events, frames} = plan(mode, good, dir);
  // Every 6th frame, and the frames around each key change.
  const shots = new Set();
  for (let f = 6; f < frames; f += 6) shots.add(f);
  for (const e of events) for (let d = -1; d <= 2; ++d) shots.add(e.frame + d);
  // Only frames that run can be shot: the run ends on the quit row.
  const end = h.replay({keys: script(events), frames, seed: SEED, dir}).at(-1).step;
  const taken = [...shots].filter((f) => f >= 1 && f <= end);
  const rows = h.replay({keys: script(events), frames, seed: SEED, shots: taken, dir});
  const last = rows.at(-1);
  assert.notEqual(last.result, 0, 'the replay should end on the quit row');
  assert.equal(last.quitRequested, 1, 'the replay should end on the quit row');
  const shown = [...shots].filter((f) => f >= 1 && f < last.step).sort((a, b) => a - b);

  const page = await h.open(browser, `${server.url}?test&manual&seed=${SEED}`);
  const byFrame = new Map();
  for (const e of events) byFrame.set(e.frame, [...(byFrame.get(e.frame) ?? []), e]);
  const stops = [...new Set([...shown, ...[...byFrame.keys()].map((f) => f - 1)])].sort((a, b) => a - b);
  let at = 0;
  const perScene = {};
  for (const stop of stops) {
    if (stop > at) at = await page.evaluate((n) => unibiteTest.step(n), stop - at);
    if (shots.has(stop) && stop < last.step) {
      await compare(page, stop, dir, name);
      const scene = SceneNames[rows[stop - 1].scene];
      perScene[scene] = (perScene[scene] ?? 0) + 1;
    }
    for (const e of byFrame.get(stop + 1) ?? []) {
      await (e.down ? page.keyboard.down(PUPPETEER_KEYS[e.key]) : page.keyboard.up(PUPPETEER_KEYS[e.key]));
    }
  }
  await page.evaluate((n) => unibiteTest.step(n), last.step - at);
  assert.equal(await page.evaluate(() => unibiteTest.running()), false, 'the quit row should end the game');
  assert.equal(await page.evaluate(() => !document.getElementById('ended').hidden), true);
  assert.deepEqual(page.unibiteErrors, []);
  for (const scene of wantScenes) {
    assert.ok((perScene[scene] ?? 0) >= 20, `only ${perScene[scene] ?? 0} frames of ${scene} compared`);
  }
  console.log(`${name}: ${shown.length} frames equal (${JSON.stringify(perScene)})`);
  await page.close();
}

test('the slow mode, to the clear screen: every frame read back equals the replay', async () => {
  await playPlanned('slow_clear', Scene.PlayMode1, 10, ['Opening', 'ModeSelect', 'PlayMode1', 'Clear']);
});

test('the quick mode, to the game-over screen: every frame read back equals the replay', async () => {
  await playPlanned('quick_game_over', Scene.PlayMode2, 3, ['Opening', 'ModeSelect', 'PlayMode2', 'GameOver']);
});

test('the long mode, to the game-over screen: every frame read back equals the replay', async () => {
  await playPlanned('long_game_over', Scene.PlayMode3, 2, ['Opening', 'ModeSelect', 'PlayMode3', 'GameOver']);
});

test('a round on the page\'s own schedule: the frames read back equal the replay of its key log', async () => {
  const name = 'free';
  const dir = path.join(out, name);
  fs.rmSync(dir, {recursive: true, force: true});
  const page = await h.open(browser, `${server.url}?test&seed=${SEED}`);
  const reads = [];
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  // Z about every 0.7 s: through the opening, into the slow mode, bites.
  for (let i = 0; i < 24; ++i) {
    await page.keyboard.down('z');
    await sleep(80);
    await page.keyboard.up('z');
    for (let j = 0; j < 3; ++j) {
      await sleep(200);
      reads.push(await page.evaluate(() => unibiteTest.read(true)));
    }
  }
  // The key log and the frame reached, read together while the page runs on.
  const {log, frames} = await page.evaluate(() => ({log: unibiteTest.keyLog(), frames: unibiteTest.step(0)}));
  const shots = [...new Set(reads.map((r) => r.frame).filter((f) => f > 0))];
  h.replay({keys: log, frames, seed: SEED, shots, dir});
  for (const read of reads) {
    if (read.frame === 0) continue;
    const want = h.shown(h.readPng(path.join(dir, `${read.frame}.png`)).rgba);
    const got = new Uint8Array(Buffer.from(read.pixels, 'base64'));
    const at = h.firstDifference(got, want, 640);
    if (at !== null) {
      h.writePng(path.join(out, `${name}_${read.frame}_browser.png`), 640, 480, got);
      h.writePng(path.join(out, `${name}_${read.frame}_replay.png`), 640, 480, want);
      assert.fail(`frame ${read.frame} differs first at (${at.x}, ${at.y}): ${at.got} against ${at.want}`);
    }
  }
  const steps = await page.evaluate(() => unibiteTest.stepsPerFrame());
  const doubled = steps.slice(60).filter((n) => n > 1).length;
  console.log(`free: ${reads.length} frames equal, ${frames} steps; animation frames with more ` +
              `than one step after the first 60: ${doubled} of ${steps.length - 60}`);
  assert.match(log, /^\d+ 44 down$/m, 'the key log should hold the presses of Z');
  assert.deepEqual(page.unibiteErrors, []);
  await page.close();
});

// Escape in a round: the page starts the game again from the opening on the
// next frame, without loading again, and the game plays on; its frames are
// then a new run's, as the replay tool plays it from the start. The key was
// held for a few frames, as a player's tap is, and is not seen again.
test('Escape in a round goes back to the opening at once, and the game plays on', async () => {
  const name = 'escape';
  const dir = path.join(out, name);
  fs.rmSync(dir, {recursive: true, force: true});
  const events = [];
  const menu = tapThrough(events, 40, Scene.Opening, 1200, dir);
  tap(events, menu + 60, 'z');
  let rows = h.replay({keys: script(events), frames: menu + 600, seed: SEED, dir});
  const start = firstFrame(rows, menu, (r) => r.scene === Scene.PlayMode1);
  assert.ok(start > 0, 'the replay never began the slow mode');
  // Early in the round: the cloche is up over the first piece.
  const escape = start + 200;
  events.push({frame: escape, key: 'escape', down: true}, {frame: escape + 5, key: 'escape', down: false});
  rows = h.replay({keys: script(events), frames: escape + 100, seed: SEED, dir});
  assert.equal(rows.at(-1).step, escape, 'the replay should end with Escape');

  // The new run, from its own first frame: through the opening and the menu
  // again into a round, up to the round's first serving (from then on the
  // pieces depend on where rand() had got to).
  const again = [];
  const againMenu = tapThrough(again, 40, Scene.Opening, 1200, path.join(dir, 'again'));
  tap(again, againMenu + 60, 'z');
  const fresh = h.replay({keys: script(again), frames: againMenu + 400, seed: SEED, dir: path.join(dir, 'again')});
  const againStart = firstFrame(fresh, againMenu, (r) => r.scene === Scene.PlayMode1);
  assert.ok(againStart > 0, 'the new run never began the slow mode');
  const shots = [1, 2, 6, 30, 59, againMenu, againMenu + 30, againStart, againStart + 100, againStart + 170];
  h.replay({keys: script(again), frames: againStart + 170, seed: SEED, shots, dir: path.join(dir, 'again')});

  const page = await h.open(browser, `${server.url}?test&manual&seed=${SEED}`);
  await page.evaluate(() => (window.sameDocument = true));  // gone if the page loads again
  const all = [...events, ...again.map((e) => ({...e, frame: e.frame + escape}))];
  const byFrame = new Map();
  for (const e of all) byFrame.set(e.frame, [...(byFrame.get(e.frame) ?? []), e]);
  const last = escape + againStart + 170;
  let at = 0;
  for (const stop of [...new Set([...[...byFrame.keys()].map((f) => f - 1), ...shots.map((f) => escape + f), last])]
    .sort((a, b) => a - b)) {
    if (stop > at) at = await page.evaluate((n) => unibiteTest.step(n), stop - at);
    assert.equal(at, stop, 'the page should run every step');
    if (stop > escape && shots.includes(stop - escape)) {
      const read = await page.evaluate(() => unibiteTest.read(true));
      const want = h.shown(h.readPng(path.join(dir, 'again', `${stop - escape}.png`)).rgba);
      const got = new Uint8Array(Buffer.from(read.pixels, 'base64'));
      const diff = h.firstDifference(got, want, 640);
      if (diff !== null) {
        h.writePng(path.join(out, `${name}_${stop}_browser.png`), 640, 480, got);
        h.writePng(path.join(out, `${name}_${stop}_replay.png`), 640, 480, want);
        assert.fail(`frame ${stop - escape} after Escape differs first at (${diff.x}, ${diff.y}): ` +
                    `${diff.got} in the browser, ${diff.want} in a new run`);
      }
    }
    for (const e of byFrame.get(stop + 1) ?? []) {
      await (e.down ? page.keyboard.down(PUPPETEER_KEYS[e.key]) : page.keyboard.up(PUPPETEER_KEYS[e.key]));
    }
  }
  assert.equal(await page.evaluate(() => unibiteTest.running()), true, 'the game should go on');
  assert.equal(await page.evaluate(() => document.getElementById('ended').hidden), true);
  assert.equal(await page.evaluate(() => window.sameDocument), true, 'the page was loaded again');
  assert.deepEqual(page.unibiteErrors, []);
  console.log(`escape: back on the opening on the step after Escape (${escape}); ` +
              `${shots.length} frames of the new run equal, into its round`);
  await page.close();
});

test('hidden or without the focus, no step runs, and keys held meanwhile are let go', async () => {
  const page = await h.open(browser, `${server.url}?test&seed=${SEED}`);
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const frame = () => page.evaluate(() => unibiteTest.read().frame);
  await sleep(300);
  await page.keyboard.down('z');
  await sleep(300);
  const other = await browser.newPage();
  await other.bringToFront();
  await sleep(200);
  const away = await frame();
  await sleep(600);
  assert.equal(await frame(), away, 'steps ran while the page was in the background');
  await page.bringToFront();
  await sleep(400);
  assert.ok((await frame()) > away, 'steps should go on once the page is back');
  await page.keyboard.up('z');
  // Z went down, and up on the first frame after the page left, though the
  // key itself was still held; coming back does not press it again.
  const log = (await page.evaluate(() => unibiteTest.keyLog())).trim().split('\n');
  assert.equal(log.length, 2, log.join('; '));
  assert.match(log[0], /^\d+ 44 down$/);
  assert.equal(log[1], `${away + 1} 44 up`);
  await other.close();
  await page.close();
});

test('the frame is scaled by whole device pixels, sharp and centred; the full-screen button works', async () => {
  const page = await h.open(browser, `${server.url}?test&manual`);
  const cases = [
    // CSS viewport, device pixel ratio -> scale in device pixels
    {width: 800, height: 600, ratio: 1, scale: 1},
    {width: 1400, height: 1000, ratio: 2, scale: 4},
    {width: 1000, height: 700, ratio: 1.5, scale: 2},
    {width: 500, height: 400, ratio: 1, scale: 1},
  ];
  for (const c of cases) {
    await page.setViewport({width: c.width, height: c.height, deviceScaleFactor: c.ratio});
    // CSS lengths are kept in 1/64 px: a whole number of device pixels is
    // within that of the length asked for.
    await page.waitForFunction(
      (w) => Math.abs(parseFloat(getComputedStyle(document.getElementById('screen')).width) - w) < 0.02,
      {timeout: 3000}, (640 * c.scale) / c.ratio);
    const box = await page.evaluate(() => {
      const style = getComputedStyle(document.getElementById('screen'));
      return {left: parseFloat(style.left), top: parseFloat(style.top), height: parseFloat(style.height),
              rendering: style.imageRendering};
    });
    const near = (css, want, what) => assert.ok(Math.abs(css * c.ratio - want) < 0.05,
                                                `${what}: ${css * c.ratio} device pixels, not ${want}`);
    near(box.height, 480 * c.scale, 'height');
    near(box.left, Math.floor((Math.floor(c.width * c.ratio) - 640 * c.scale) / 2), 'left');
    near(box.top, Math.floor((Math.floor(c.height * c.ratio) - 480 * c.scale) / 2), 'top');
    assert.equal(box.rendering, 'pixelated');
  }
  await page.click('#full-screen');
  await page.waitForFunction(() => document.fullscreenElement !== null, {timeout: 3000});
  await page.click('#full-screen');
  await page.waitForFunction(() => document.fullscreenElement === null, {timeout: 3000});
  assert.equal(await page.title(), 'unibite うにばいと');
  await page.close();
});

test('the page\'s own actions are suppressed for the game\'s keys, and kept for the others', async () => {
  const page = await h.open(browser, `${server.url}?test&manual`);
  await page.evaluate(() => {
    window.prevented = {};
    // Registered after the page's own handler, so it sees what that did.
    window.addEventListener('keydown', (e) => (window.prevented[e.code] = e.defaultPrevented));
  });
  for (const key of ['z', 'ArrowUp', 'ArrowDown', 'Escape', 'a', 'Space', 'F5', 'Tab']) {
    await page.keyboard.down(key);
    await page.keyboard.up(key);
  }
  assert.deepEqual(await page.evaluate(() => window.prevented), {
    KeyZ: true, ArrowUp: true, ArrowDown: true, Escape: true,
    KeyA: false, Space: false, F5: false, Tab: false,
  });
  await page.close();
});

test('the browser decodes every picture to the file\'s own pixels, all four channels', async () => {
  const page = await h.open(browser, `${server.url}?test&manual`);
  const paths = JSON.parse(fs.readFileSync(path.join(h.site, 'pictures.json'), 'utf8'));
  assert.equal(paths.length, 22);
  for (const file of paths) {
    const got = await page.evaluate(async (p) => {
      const {decodePicture} = await import('./pictures.js');
      const picture = await decodePicture(location.href, p);
      let text = '';
      for (let i = 0; i < picture.rgba.length; i += 0x8000) {
        text += String.fromCharCode(...picture.rgba.subarray(i, i + 0x8000));
      }
      return {width: picture.width, height: picture.height, rgba: btoa(text)};
    }, file);
    const want = h.readPng(path.join(h.site, file));
    assert.equal(got.width, want.width, file);
    assert.equal(got.height, want.height, file);
    const at = h.firstDifference(new Uint8Array(Buffer.from(got.rgba, 'base64')), want.rgba, want.width);
    assert.equal(at, null, `${file}: first differing pixel ${JSON.stringify(at)}`);
  }
  await page.close();
});
