// SPDX-License-Identifier: MIT
// The page beyond the keyboard, in headless Chromium: the sound muted by M
// and the button, gamepads through a stand-in Gamepad API held to the
// desktop's reading of the same pads, rounds played by touch alone on a
// phone in portrait and landscape, the touch hint, the page's touches kept
// from selecting, scrolling and zooming, every failure to load named on the
// page, the game offline after one visit and a new build taken whole, and
// the site's size.
//
// The rounds step the page one frame at a time (?test&manual), each input
// made just before the frame that should first see it, and the page's own
// state log is compared with the replay tool's state trace. Screenshots of
// the touch rounds stay in build-web/tests/.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';
import {plan, script, Scene, SEED} from './rounds.mjs';

const out = process.env.UNIBITE_OUT ?? path.join(h.root, 'build-web/tests');
const files = process.env.UNIBITE_SITE_FILES ?? path.join(h.root, 'build-web/files');
const PUPPETEER_KEYS = {z: 'z', up: 'ArrowUp', down: 'ArrowDown', escape: 'Escape'};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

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

// Runs `frames` frames of the page, calling `act(event)` for each event
// (sorted by frame) just before the frame it names.
async function drive(page, events, frames, act) {
  const sorted = events.filter((e) => e.frame <= frames).sort((a, b) => a.frame - b.frame);
  let at = 0;
  for (const event of sorted) {
    if (event.frame - 1 > at) {
      await page.evaluate((n) => unibiteTest.step(n), event.frame - 1 - at);
      at = event.frame - 1;
    }
    await act(event);
  }
  if (frames > at) await page.evaluate((n) => unibiteTest.step(n), frames - at);
}

// The page's state log against the replay's trace of the same run (`dir`
// holds it); names the first differing frame.
async function sameStates(page, dir, what) {
  const got = h.parseStates(await page.evaluate(() => unibiteTest.stateLog()));
  const want = h.parseStates(fs.readFileSync(path.join(dir, 'state.csv'), 'utf8'));
  for (let i = 0; i < Math.max(got.length, want.length); ++i) {
    if (JSON.stringify(got[i]) !== JSON.stringify(want[i])) {
      assert.fail(`${what}: the state after frame ${i + 1} differs: ${JSON.stringify(got[i])} in the page, ` +
                  `${JSON.stringify(want[i])} in the replay`);
    }
  }
  return want;
}

test('muted by M or the button, no effect starts; the choice is remembered; M never reaches the game', async () => {
  const dir = path.join(out, 'muted');
  const {events} = plan(Scene.PlayMode2, 1, dir);
  const frames = 700;
  h.replay({keys: script(events), frames, seed: SEED, dir});
  const heard = fs.readFileSync(path.join(dir, 'sounds.txt'), 'utf8').trim().split('\n');
  assert.ok(heard.length >= 3, `the replay's first ${frames} frames should have sounds: ${heard}`);

  const context = await browser.createBrowserContext();
  const url = `${server.url}?test&manual&seed=${SEED}`;
  let page = await h.open(context, url, {before: h.hookSoundAndWake});
  const mute = () => page.evaluate(() => ({
    pressed: document.getElementById('mute').getAttribute('aria-pressed'), stored: localStorage.getItem('unibite-muted'),
    muted: unibiteTest.sound().muted,
  }));
  await page.keyboard.press('m');
  assert.deepEqual(await mute(), {pressed: 'true', stored: '1', muted: true});
  await drive(page, events, frames, (e) => (e.down ? page.keyboard.down(PUPPETEER_KEYS[e.key]) :
                                                     page.keyboard.up(PUPPETEER_KEYS[e.key])));
  assert.deepEqual(await page.evaluate(() => window.soundStarts), [], 'muted, no effect may start');
  await sameStates(page, dir, 'muted');
  const log = await page.evaluate(() => unibiteTest.keyLog());
  assert.doesNotMatch(log, /^\d+ 50 /m, 'M (scan code 0x32) reached the game');

  // Remembered on the next load; the button turns it on again.
  await page.close();
  page = await h.open(context, url, {before: h.hookSoundAndWake});
  assert.deepEqual(await mute(), {pressed: 'true', stored: '1', muted: true});
  await page.click('#mute');
  assert.deepEqual(await mute(), {pressed: 'false', stored: '0', muted: false});
  await drive(page, events.filter((e) => e.frame < 200), 200, (e) => (e.down ? page.keyboard.down(PUPPETEER_KEYS[e.key]) :
                                                                                  page.keyboard.up(PUPPETEER_KEYS[e.key])));
  const started = await page.evaluate(() => window.soundStarts.map((s) => `${s.frame} ${s.name}`));
  assert.deepEqual(started, heard.filter((line) => Number(line.split(' ')[0]) <= 200));
  await context.close();
});

test('the effect of the key that lets the page make sound is heard, though the audio starts after its frame', async () => {
  const dir = path.join(out, 'unlock');
  const {events} = plan(Scene.PlayMode2, 1, dir);
  h.replay({keys: script(events), frames: 400, seed: SEED, dir});
  const first = fs.readFileSync(path.join(dir, 'sounds.txt'), 'utf8').split('\n')[0];
  const frame = Number(first.split(' ')[0]);
  const context = await browser.createBrowserContext();
  const page = await h.open(context, `${server.url}?test&manual&seed=${SEED}`, {before: () => {
    // The audio takes its time to start, as on a slow device.
    const resume = AudioContext.prototype.resume;
    AudioContext.prototype.resume = function() {
      return new Promise((done) => setTimeout(done, 1000)).then(() => resume.call(this));
    };
  }});
  await page.evaluate(h.hookSoundAndWake);
  assert.equal(await page.evaluate(() => unibiteTest.sound().state), 'suspended', 'no sound before a gesture');
  await drive(page, events, frame, (e) => (e.down ? page.keyboard.down(PUPPETEER_KEYS[e.key]) :
                                                    page.keyboard.up(PUPPETEER_KEYS[e.key])));
  const [start] = await page.evaluate(() => window.soundStarts);
  assert.deepEqual([`${start.frame} ${start.name}`, start.state], [first, 'suspended']);
  await page.waitForFunction(() => window.soundStarts[0].ended, {timeout: 5000});
  assert.equal(await page.evaluate(() => unibiteTest.sound().state), 'running');
  await context.close();
});

// ---- Gamepads ------------------------------------------------------------------

// Runs in the page before its scripts: navigator.getGamepads answers with
// window.fakePads, pads in the standard layout the test changes; a pad
// plugged in is told of (gamepadconnected), as Chromium tells of a real one.
function fakeGamepads() {
  window.fakePads = [null, null, null, null];
  Object.defineProperty(Navigator.prototype, 'getGamepads', {value: () => window.fakePads.slice(), configurable: true});
  window.applyPadLine = (line) => {
    const [, slot, what, index, value] = line.split(' ');
    const s = Number(slot);
    if (what === 'connect') {
      window.fakePads[s] = {
        id: `Stand-in pad ${s} (STANDARD GAMEPAD)`, index: s, connected: true, mapping: 'standard', timestamp: 0,
        buttons: Array.from({length: 17}, () => ({pressed: false, touched: false, value: 0})), axes: [0, 0, 0, 0],
      };
      window.dispatchEvent(Object.assign(new Event('gamepadconnected'), {gamepad: window.fakePads[s]}));
    } else if (what === 'disconnect') {
      window.fakePads[s] = null;
    } else if (what === 'button') {
      Object.assign(window.fakePads[s].buttons[Number(index)], {pressed: value === 'down', value: value === 'down' ? 1 : 0});
    } else {
      window.fakePads[s].axes[Number(index)] = Number(value);
    }
  };
}

// The planned key taps made on pads: Z by the south button and Start by
// turns; Up and Down by the stick (pushed, held beyond the release mark,
// let back) and the D-pad by turns; Escape by Back held for its second. A
// second pad is plugged in as the round begins and makes its first bite,
// pulled out with the button still down; the first pad is pulled out and
// plugged in again between two later bites.
function padTimeline(events, rows, mode) {
  const lines = [[1, '0 connect']];
  const start = rows.find((r) => r.scene === mode).step;
  const downs = events.filter((e) => e.down).sort((a, b) => a.frame - b.frame);
  const upOf = (e) => events.find((u) => !u.down && u.key === e.key && u.frame > e.frame).frame;
  let z = 0, moves = 0, bites = 0;
  for (const e of downs) {
    const up = upOf(e);
    if (e.key === 'z' && e.frame > start) {
      ++bites;
      if (bites === 1) {
        lines.push([start + 5, '1 connect'], [e.frame, '1 button 0 down'], [up, '1 disconnect']);
        continue;
      }
      if (bites === 3) lines.push([e.frame - 40, '0 disconnect'], [e.frame - 20, '0 connect']);
    }
    if (e.key === 'z') {
      const button = z++ % 2 === 0 ? 0 : 9;
      lines.push([e.frame, `0 button ${button} down`], [up, `0 button ${button} up`]);
    } else if (e.key === 'escape') {
      lines.push([e.frame - 59, '0 button 8 down'], [up, '0 button 8 up']);
    } else if (moves++ % 2 === 0) {
      const sign = e.key === 'up' ? -1 : 1;
      lines.push([e.frame, `0 axis 1 ${0.95 * sign}`], [e.frame + 1, `0 axis 1 ${0.35 * sign}`],
                 [up, `0 axis 1 ${0.05 * sign}`]);
    } else {
      const button = e.key === 'up' ? 12 : 13;
      lines.push([e.frame, `0 button ${button} down`], [up, `0 button ${button} up`]);
    }
  }
  assert.ok(bites >= 3, 'the plan should have three bites to play on pads');
  return lines.sort((a, b) => a[0] - b[0]).map(([frame, rest]) => `${frame} ${rest}`).join('\n') + '\n';
}

test('gamepads: a round to the clear on stand-in pads, plugged in and pulled out; states equal the desktop\'s', async () => {
  const dir = path.join(out, 'gamepad_clear');
  fs.rmSync(dir, {recursive: true, force: true});
  const {events, frames} = plan(Scene.PlayMode1, 10, dir, {end: 'escape'});
  const keyRows = h.replay({keys: script(events), frames, seed: SEED, dir});
  const timeline = padTimeline(events, keyRows, Scene.PlayMode1);
  // The desktop: the same raw inputs on SDL's virtual pads, read by the
  // window's pad code, then the replay of what its samples held.
  const desktopKeys = h.padRound(timeline, frames, dir);
  const rows = h.replay({keys: desktopKeys, frames, seed: SEED, dir});
  assert.ok(rows.some((r) => r.scene === Scene.Clear), 'the desktop\'s round on the pads should reach the clear');
  assert.equal(rows.at(-1).result, -1, 'Back held a second should be Escape');

  const context = await browser.createBrowserContext();
  const page = await h.open(context, `${server.url}?test&manual&seed=${SEED}`, {before: fakeGamepads});
  const changes = timeline.trim().split('\n').map((line) => ({frame: Number(line.split(' ')[0]), line}));
  await drive(page, changes, rows.at(-1).step, (c) => page.evaluate((line) => applyPadLine(line), c.line));
  // Escape, which ends the desktop's run, takes the page back to the opening.
  assert.equal(await page.evaluate(() => unibiteTest.running()), true);
  // The desktop's samples went on after the run's last frame; the page's end
  // with it.
  const last = rows.at(-1).step;
  const desktopUntilEnd = desktopKeys.split('\n').filter((l) => l && Number(l.split(' ')[0]) <= last)
    .map((l) => `${l}\n`).join('');
  assert.equal(await page.evaluate(() => unibiteTest.keyLog()), desktopUntilEnd,
               'the page\'s pads should hold the keys the desktop\'s pads hold');
  await sameStates(page, dir, 'gamepad');
  assert.deepEqual(page.unibiteErrors, []);
  await context.close();
});

// ---- Touch -----------------------------------------------------------------------

const PHONE = {deviceScaleFactor: 3, isMobile: true, hasTouch: true};

async function centreOf(page, selector) {
  return page.evaluate((s) => {
    const box = document.querySelector(s).getBoundingClientRect();
    return {x: box.left + box.width / 2, y: box.top + box.height / 2};
  }, selector);
}

// A planned round played by touch: Z by a finger on the picture, Up and Down
// by the ▲ and ▼ buttons; screenshots in the round and on its result screen.
async function playByTouch(name, viewport, mode, good, result) {
  const dir = path.join(out, name);
  fs.rmSync(dir, {recursive: true, force: true});
  const {events, frames} = plan(mode, good, dir, {end: 'none'});
  const rows = h.replay({keys: script(events), frames, seed: SEED, dir});
  const roundAt = rows.find((r) => r.scene === mode && r.bite > 0).step;
  const resultAt = rows.find((r) => r.scene === result).step + 30;

  const context = await browser.createBrowserContext();
  const page = await h.open(context, `${server.url}?test&manual&seed=${SEED}`, {viewport});
  const places = {
    z: await centreOf(page, '#screen'), up: await centreOf(page, '#touch-up'), down: await centreOf(page, '#touch-down'),
  };
  const shots = [[roundAt, 'round'], [resultAt, 'result']];
  const moments = [...events, ...shots.map(([frame, shot]) => ({frame, shot}))];
  await drive(page, moments, frames, async (e) => {
    if (e.shot) {
      await page.screenshot({path: path.join(out, `${name}_${e.shot}.png`)});
    } else if (e.down) {
      await page.touchscreen.touchStart(places[e.key].x, places[e.key].y);
    } else {
      await page.touchscreen.touchEnd();
    }
  });
  const states = await sameStates(page, dir, name);
  assert.ok(states.some((r) => r.scene === result), `${name}: the round should reach scene ${result}`);

  // The picture, the ▲ ▼ buttons beside it, and the touches kept to the game.
  const seen = await page.evaluate(() => {
    const canvas = document.getElementById('screen').getBoundingClientRect();
    const pad = document.getElementById('touch-pad').getBoundingClientRect();
    const menu = new MouseEvent('contextmenu', {bubbles: true, cancelable: true});
    document.getElementById('screen').dispatchEvent(menu);
    return {
      canvas: {left: canvas.left, top: canvas.top, right: canvas.right, bottom: canvas.bottom}, viewport: [innerWidth, innerHeight],
      padShown: !document.getElementById('touch-pad').hidden,
      padOverPicture: pad.left < canvas.right && pad.right > canvas.left && pad.top < canvas.bottom && pad.bottom > canvas.top,
      menuPrevented: menu.defaultPrevented, selected: getSelection().toString(), scrolled: [scrollX, scrollY],
      zoom: visualViewport.scale, touchAction: getComputedStyle(document.getElementById('screen')).touchAction,
      userSelect: getComputedStyle(document.body).userSelect,
    };
  });
  const [width, height] = seen.viewport;
  assert.ok(seen.canvas.left >= 0 && seen.canvas.top >= 0 && seen.canvas.right <= width + 0.02 &&
            seen.canvas.bottom <= height + 0.02, `${name}: the picture is not whole: ${JSON.stringify(seen)}`);
  assert.equal(seen.padShown, true);
  assert.equal(seen.padOverPicture, false, `${name}: the buttons cover the picture`);
  assert.equal(seen.menuPrevented, true, 'a long press should open no context menu');
  assert.deepEqual([seen.selected, seen.scrolled, seen.zoom, seen.touchAction, seen.userSelect],
                   ['', [0, 0], 1, 'none', 'none']);
  assert.deepEqual(page.unibiteErrors, []);
  await context.close();
  return seen;
}

test('touch: a phone in portrait plays a round to the clear with a finger alone', async () => {
  const seen = await playByTouch('touch_portrait_clear', {width: 390, height: 844, ...PHONE}, Scene.PlayMode1, 10,
                                 Scene.Clear);
  assert.ok(seen.canvas.right - seen.canvas.left >= 0.99 * 390, 'portrait: the picture should fill the width');
});

test('touch: a phone in landscape plays a round to the game over; the picture covers 80 % of the height', async () => {
  const seen = await playByTouch('touch_landscape_game_over', {width: 844, height: 390, ...PHONE}, Scene.PlayMode2, 3,
                                 Scene.GameOver);
  const covered = (seen.canvas.bottom - seen.canvas.top) / 390;
  assert.ok(covered >= 0.8, `landscape: the picture covers ${(100 * covered).toFixed(1)} % of the short side`);
});

test('the touch hint shows the first time on a touch device only, and never with a keyboard and mouse', async () => {
  const phone = await browser.createBrowserContext();
  const url = `${server.url}?test&manual`;
  let page = await h.open(phone, url, {viewport: {width: 390, height: 844, ...PHONE}});
  assert.deepEqual(await page.evaluate(() => [document.getElementById('hint').hidden,
                                              document.getElementById('touch-pad').hidden]), [false, false]);
  await page.screenshot({path: path.join(out, 'touch_hint.png')});
  await page.close();
  page = await h.open(phone, url, {viewport: {width: 390, height: 844, ...PHONE}});
  assert.deepEqual(await page.evaluate(() => [document.getElementById('hint').hidden,
                                              document.getElementById('touch-pad').hidden]), [true, false]);
  await phone.close();

  const desk = await browser.createBrowserContext();
  page = await h.open(desk, url);
  assert.deepEqual(await page.evaluate(() => [document.getElementById('hint').hidden,
                                              document.getElementById('touch-pad').hidden]), [true, true]);
  // A mouse click on the picture is no bite.
  await page.mouse.click(400, 300);
  await page.evaluate(() => unibiteTest.step(5));
  assert.equal(await page.evaluate(() => unibiteTest.keyLog()), '');
  await desk.close();
});

// ---- Failures ------------------------------------------------------------------

test('every failure to load is named on the page, never a blank or a misleading one', async () => {
  const limit = 1500;
  const cases = [
    {faults: {'r/uni.png': 404}, want: /pictures could not be loaded: r\/uni\.png \(HTTP 404/},
    {faults: {'r/cloche.png': 'hang', 'r/title.png': 'hang'},
     want: /pictures could not be loaded: r\/cloche\.png \(no answer within 1\.5 s\), r\/title\.png/, loading: true},
    {faults: {'unibite.wasm': 'truncate'}, want: /unibite\.wasm, the game's module, is damaged/},
    {faults: {'unibite.wasm': 'html'}, want: /unibite\.wasm is not the game's module: the server sent \d+ bytes of text\/html/},
    {faults: {'unibite.wasm': 404}, want: /unibite\.wasm, the game's module, could not be loaded: HTTP 404/},
    {faults: {'unibite.wasm': 'hang'}, want: /unibite\.wasm did not arrive: no answer within 1\.5 s/},
    {faults: {'unibite.js': 404}, want: /unibite\.js, the game's module script, could not be loaded: HTTP 404/},
    {faults: {'pictures.json': 'truncate'}, want: /pictures\.json, the list of pictures, is damaged/},
    {faults: {'pictures.json': 500}, want: /pictures\.json, the list of pictures, could not be loaded: HTTP 500/},
    {faults: {'main.js': 404}, want: /The game's script main\.js could not be loaded: HTTP 404/},
    {faults: {'keys.js': 404}, want: /The game's script keys\.js could not be loaded: HTTP 404/},
    {faults: {'keymap.js': 404}, want: /The game's script keymap\.js could not be loaded: HTTP 404/},
    {faults: {'main.js': 'hang'}, want: /The game's scripts did not arrive: no answer within 1\.5 s/},
    {faults: {}, before: () => delete window.WebAssembly, want: /This browser cannot run WebAssembly/},
  ];
  for (const c of cases) {
    const context = await browser.createBrowserContext();
    server.faults = c.faults;
    const page = await context.newPage();
    if (c.before) await page.evaluateOnNewDocument(c.before);
    await page.goto(`${server.url}?test&limit=${limit}`, {waitUntil: 'domcontentloaded'});
    const what = JSON.stringify(c.faults);
    if (c.loading) {
      await page.waitForFunction(() => /^Loading… \d+ of \d+ files$/.test(document.getElementById('message-text').textContent),
                                 {timeout: limit});
    }
    await page.waitForFunction(() => window.unibiteBoot?.failed, {timeout: 3 * limit + 5000}).catch(() => {});
    const shown = await page.evaluate(() => ({
      text: document.getElementById('message-text').textContent, visible: !document.getElementById('message').hidden,
      retry: !document.getElementById('retry').hidden, ended: !document.getElementById('ended').hidden,
      started: window.unibiteTest !== undefined,
    }));
    assert.match(shown.text, c.want, `${what}: the page says "${shown.text}"`);
    assert.deepEqual([shown.visible, shown.retry, shown.ended, shown.started], [true, true, false, false], what);
    await context.close();
  }
  server.faults = {};
});

test('without WebGL the game plays, and the page says why its pictures may be a shade off', async () => {
  const context = await browser.createBrowserContext();
  const page = await h.open(context, `${server.url}?test&manual`, {before: () => {
    const getContext = OffscreenCanvas.prototype.getContext;
    OffscreenCanvas.prototype.getContext = function(type, ...rest) {
      return /webgl/.test(type) ? null : getContext.call(this, type, ...rest);
    };
  }});
  const note = await page.evaluate(() => [document.getElementById('note').hidden, document.getElementById('note').textContent]);
  assert.equal(note[0], false);
  assert.match(note[1], /no WebGL/);
  assert.equal(await page.evaluate(() => unibiteTest.step(10)), 10);
  await context.close();
});

// ---- Offline, and a new build ---------------------------------------------------

// A second build of the site: the first's files with one script changed,
// laid out by the site's own tool under the new content's name.
function anotherBuild() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'unibite-build-'));
  fs.cpSync(files, path.join(dir, 'files'), {recursive: true});
  fs.appendFileSync(path.join(dir, 'files/main.js'), '// another build\n');
  const run = spawnSync('python3', [path.join(h.root, 'tools/web_site.py'), path.join(dir, 'files'),
                                    path.join(dir, 'site')], {encoding: 'utf8'});
  assert.equal(run.status, 0, run.stderr);
  return {dir, site: path.join(dir, 'site'), build: run.stdout.trim()};
}

test('offline after one visit a reload plays; a new build served is the next load\'s, entirely', async () => {
  const dir = path.join(out, 'offline');
  fs.rmSync(dir, {recursive: true, force: true});
  const {events} = plan(Scene.PlayMode2, 2, dir);
  const frames = h.replay({keys: script(events), frames: 3000, seed: SEED, dir}).find((r) => r.scene === Scene.GameOver).step;
  h.replay({keys: script(events), frames, seed: SEED, dir});
  const log = [];
  const own = await h.serve(log);
  const first = h.buildOf();
  const context = await browser.createBrowserContext();
  const url = `${own.url}?test&manual&seed=${SEED}`;
  const page = await h.open(context, url);
  const cached = () => page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    return caches.keys();
  });
  assert.deepEqual(await cached(), [`unibite-${first}`]);
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, {timeout: 10000});

  const play = async (what) => {
    await page.waitForFunction('window.unibiteTest !== undefined', {timeout: 30000});
    await drive(page, events, frames, (e) => (e.down ? page.keyboard.down(PUPPETEER_KEYS[e.key]) :
                                                       page.keyboard.up(PUPPETEER_KEYS[e.key])));
    await sameStates(page, dir, what);
  };
  await own.stop();
  await page.reload();
  await play('offline');
  assert.equal(await page.evaluate(() => unibiteTest.build), first);

  // A new deploy: the next load runs it, every file of it, and the old
  // build's cache goes.
  const next = anotherBuild();
  assert.notEqual(next.build, first);
  own.root = next.site;
  await own.start();
  log.length = 0;
  await page.reload();
  await play('new build');
  assert.equal(await page.evaluate(() => unibiteTest.build), next.build);
  const asked = log.map((f) => f.name);
  assert.ok(asked.includes(`/${next.build}/main.js`) && asked.includes(`/${next.build}/unibite.wasm`), asked.join(' '));
  const foreign = asked.filter((name) => !name.startsWith(`/${next.build}/`) &&
                                         !['/', '/index.html', '/sw.js', '/unibite.webmanifest'].includes(name));
  assert.deepEqual(foreign, [], 'the new build\'s page loaded files of another build');
  for (let tries = 0; JSON.stringify(await cached()) !== JSON.stringify([`unibite-${next.build}`]); ++tries) {
    assert.ok(tries < 100, `the caches after the new build: ${JSON.stringify(await cached())}`);
    await sleep(100);
  }
  // And offline again, the new build.
  await own.stop();
  await page.reload();
  await play('offline, new build');
  assert.equal(await page.evaluate(() => unibiteTest.build), next.build);
  await context.close();
  fs.rmSync(next.dir, {recursive: true, force: true});
});

test('the page names the game, says how to play, links its licence and credits, and is installable', async () => {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => window.unibiteBoot?.started && document.getElementById('message').hidden,
                             {timeout: 30000});
  assert.equal(await page.evaluate(() => window.unibiteTest), undefined, 'the test hook is for ?test only');
  assert.match(await page.title(), /unibite/);
  const seen = await page.evaluate(async () => {
    const credits = document.querySelector('#bar a');
    const answer = async (url) => (await fetch(url)).status;
    const icon = document.querySelector('link[rel="icon"][sizes="192x192"]');
    return {
      how: document.getElementById('how').textContent, link: credits.textContent,
      credits: await answer(credits.href), licence: await answer(new URL('LICENSE.txt', credits.href)),
      icon: await answer(icon.href),
    };
  });
  assert.match(seen.how, /Z bites while the cloche is up/);
  assert.deepEqual([seen.link, seen.credits, seen.licence, seen.icon], ['Licence and credits', 200, 200, 200]);
  const manifest = JSON.parse(fs.readFileSync(path.join(h.site, 'unibite.webmanifest'), 'utf8'));
  assert.deepEqual([manifest.name, manifest.short_name, manifest.display, manifest.orientation],
                   ['unibite', 'unibite', 'fullscreen', 'landscape']);
  for (const icon of manifest.icons) {
    const {width, height} = h.readPng(path.join(h.site, icon.src));
    assert.equal(`${width}x${height}`, icon.sizes, icon.src);
  }
  // Chromium's own check, once the service worker runs; that nothing is
  // installed from a test's private context is no fault of the page.
  await page.evaluate(() => navigator.serviceWorker.ready);
  const session = await page.createCDPSession();
  const {installabilityErrors} = await session.send('Page.getInstallabilityErrors');
  assert.deepEqual(installabilityErrors.filter((e) => e.errorId !== 'in-incognito'), []);
  await context.close();
});

test('the site, gzip-compressed as a static host sends it, stays within 3 MB', () => {
  let raw = 0, gzipped = 0;
  const walk = (folder) => {
    for (const entry of fs.readdirSync(folder, {withFileTypes: true})) {
      const file = path.join(folder, entry.name);
      if (entry.isDirectory()) {
        walk(file);
      } else {
        const bytes = fs.readFileSync(file);
        raw += bytes.length;
        gzipped += zlib.gzipSync(bytes, {level: 9}).length;
      }
    }
  };
  walk(h.site);
  console.log(`the site: ${(raw / 1024).toFixed(0)} KB, ${(gzipped / 1024).toFixed(0)} KB gzip-compressed`);
  assert.ok(gzipped <= 3 * 1024 * 1024, `${gzipped} bytes compressed`);
});
