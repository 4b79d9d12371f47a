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
// its result screen. In them the page's sound effects must start on exactly
// the frames of the replay's sound trace, the first (after the key that
// lets the page make sound) must be heard, and the screen is kept awake in
// the round only. The free round runs on the page's own scheduler in real
// time; the page logs which frame saw each key change, and the replay plays
// that log.
//
// On a difference both frames are written to build-web/tests/ and the first
// differing pixel is named.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';
import {firstFrame, plan, script, Scene, SceneNames, SEED, tap, tapThrough} from './rounds.mjs';

const out = process.env.UNIBITE_OUT ?? path.join(h.root, 'build-web/tests');
const PUPPETEER_KEYS = {z: 'z', up: 'ArrowUp', down: 'ArrowDown', escape: 'Escape'};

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

const PLAY_SCENES = new Set([Scene.PlayMode1, Scene.PlayMode2, Scene.PlayMode3]);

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

  const page = await h.open(browser, `${server.url}?test&manual&seed=${SEED}`, {before: h.hookSoundAndWake});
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
      assert.equal(await page.evaluate(() => unibiteTest.wakeLocked()), PLAY_SCENES.has(rows[stop - 1].scene),
                   `frame ${stop} (${scene}): the screen should be kept awake in a round only`);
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

  // The effects started on the replay's frames, and the first was heard.
  const started = await page.evaluate(() => window.soundStarts);
  const want = fs.readFileSync(path.join(dir, 'sounds.txt'), 'utf8');
  assert.ok(want.split('\n').length > 5, `too few sounds in the replay: ${want}`);
  assert.equal(started.map((s) => `${s.frame} ${s.name}\n`).join(''), want,
               'the page\'s sounds should start on the frames of the replay\'s sound trace');
  await page.waitForFunction(() => window.soundStarts[0].ended, {timeout: 5000});
  const wakes = await page.evaluate(() => window.wakeLocks.map((lock) => ({type: lock.type, released: lock.released})));
  assert.ok(wakes.length >= 1 && wakes.every((w) => w.type === 'screen' && w.released), JSON.stringify(wakes));
  console.log(`${name}: ${shown.length} frames equal (${JSON.stringify(perScene)}), ${started.length} ` +
              `sounds on their frames (the first started with the audio ${started[0].state}, and heard)`);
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

test('the picture fits whole in any window: whole steps where they fill 80 %, else the largest fit, smooth', async () => {
  const page = await h.open(browser, `${server.url}?test&manual`, {before: () => {
    window.orientationLocks = [];
    screen.orientation.lock = async (orientation) => void window.orientationLocks.push(orientation);
  }});
  const cases = [
    // CSS viewport and device pixel ratio -> the picture in device pixels,
    // magnified by whole steps (sharp) or not (smooth)
    {width: 800, height: 600, ratio: 1, w: 640, h: 480, whole: true, why: '80 % of the width exactly'},
    {width: 1400, height: 1000, ratio: 2, w: 2560, h: 1920, whole: true, why: 'four steps'},
    {width: 1000, height: 700, ratio: 1.5, w: 1280, h: 960, whole: true, why: 'two steps of 1500 x 1050'},
    {width: 1920, height: 1080, ratio: 1, w: 1280, h: 960, whole: true, why: 'two steps fill 89 % of the height'},
    {width: 844, height: 390, ratio: 3, w: 1280, h: 960, whole: true, why: 'a phone in landscape: 82 %'},
    {width: 1280, height: 720, ratio: 1, w: 960, h: 720, whole: false, why: 'one step would fill 67 %'},
    {width: 1366, height: 657, ratio: 1.25, w: 1095, h: 821, whole: false, why: 'a laptop'},
    {width: 390, height: 844, ratio: 3, w: 1170, h: 878, whole: false, why: 'a phone in portrait'},
    {width: 500, height: 400, ratio: 1, w: 500, h: 375, whole: false, why: 'smaller than the frame'},
    {width: 100, height: 80, ratio: 1, w: 100, h: 75, whole: false, why: 'much smaller'},
  ];
  for (const c of cases) {
    await page.setViewport({width: c.width, height: c.height, deviceScaleFactor: c.ratio});
    // CSS lengths are kept in 1/64 px: a whole number of device pixels is
    // within that of the length asked for.
    await page.waitForFunction(
      (w) => Math.abs(parseFloat(getComputedStyle(document.getElementById('screen')).width) - w) < 0.02,
      {timeout: 3000}, c.w / c.ratio);
    const box = await page.evaluate(() => {
      const style = getComputedStyle(document.getElementById('screen'));
      return {left: parseFloat(style.left), top: parseFloat(style.top), width: parseFloat(style.width),
              height: parseFloat(style.height), rendering: style.imageRendering,
              viewport: [innerWidth, innerHeight]};
    });
    const what = `${c.width} x ${c.height} at ${c.ratio} (${c.why})`;
    const near = (css, want, name) => assert.ok(Math.abs(css * c.ratio - want) < 0.05,
                                                `${what}: ${name} ${css * c.ratio} device pixels, not ${want}`);
    const W = Math.floor(c.width * c.ratio), H = Math.floor(c.height * c.ratio);
    near(box.width, c.w, 'width');
    near(box.height, c.h, 'height');
    near(box.left, Math.floor((W - c.w) / 2), 'left');
    near(box.top, Math.floor((H - c.h) / 2), 'top');
    assert.ok(box.left >= 0 && box.top >= 0 && box.left + box.width <= c.width + 0.02 &&
              box.top + box.height <= c.height + 0.02, `${what}: the picture is not whole in the window`);
    assert.equal(box.rendering, c.whole ? 'pixelated' : 'auto', what);
  }
  // Full screen asks for landscape where the browser allows it.
  await page.setViewport({width: 800, height: 600});
  await page.click('#full-screen');
  await page.waitForFunction(() => document.fullscreenElement !== null, {timeout: 3000});
  await page.waitForFunction(() => window.orientationLocks.length > 0, {timeout: 3000});
  assert.deepEqual(await page.evaluate(() => window.orientationLocks), ['landscape']);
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
  const paths = JSON.parse(fs.readFileSync(h.buildFile('pictures.json'), 'utf8'));
  assert.equal(paths.length, 22);
  for (const file of paths) {
    const got = await page.evaluate(async (p, build) => {
      const base = new URL(`${build}/`, location.href);
      const {decodePicture} = await import(new URL('pictures.js', base));
      const picture = await decodePicture(base, p);
      let text = '';
      for (let i = 0; i < picture.rgba.length; i += 0x8000) {
        text += String.fromCharCode(...picture.rgba.subarray(i, i + 0x8000));
      }
      return {width: picture.width, height: picture.height, rgba: btoa(text)};
    }, file, h.buildOf());
    const want = h.readPng(h.buildFile(file));
    assert.equal(got.width, want.width, file);
    assert.equal(got.height, want.height, file);
    const at = h.firstDifference(new Uint8Array(Buffer.from(got.rgba, 'base64')), want.rgba, want.width);
    assert.equal(at, null, `${file}: first differing pixel ${JSON.stringify(at)}`);
  }
  await page.close();
});
