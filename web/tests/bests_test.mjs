// SPDX-License-Identifier: MIT
// The best rounds in headless Chromium: a round played in the page becomes
// the page's best and is shown in its panel; the recording downloaded from
// the panel verifies with the native unibite-replay --verify and replays to
// the frames the page showed; a reload keeps the best; "watch" plays it in
// the page; a recording made by the desktop plays in the page; today's
// challenge in the page keeps its best under its date, in a recording that
// names it.
//
// The page is stepped one frame at a time (?test&manual), as in
// browser_test.mjs, so that each key goes down right before the frame that
// should see it. On a differing frame both pictures are written to
// build-web/tests/ and the first differing pixel is named.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';

const out = path.join(process.env.UNIBITE_OUT ?? path.join(h.root, 'build-web/tests'), 'bests');
const SEED = 7;
const DATE = '2025-03-01';
const QUICK = 3, GAME_OVER = 5;
const KEYS = {z: 'z', down: 'ArrowDown'};
const GOOD = new Set([11, 12]);

let server, browser;
before(async () => {
  fs.rmSync(out, {recursive: true, force: true});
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

// A quick round: the quickest way through the opening, a while on the menu,
// then Z on the first `good` good items and on the next wrong one. Returns
// the key events, the round's first frame and the frame it ends on.
function plan(name, good, args = []) {
  const dir = path.join(out, name);
  const events = [];
  tap(events, 29, 'z');
  tap(events, 89, 'z');
  tap(events, 150, 'down');
  tap(events, 160, 'z');
  const start = 161;
  const served = h.replay({keys: script(events), frames: start + 90 * 30, seed: SEED, dir, args})
    .filter((r) => r.scene === QUICK && r.frame > 2 && r.frame % 90 === 1);
  let bitten = 0;
  for (const r of served) {
    if (GOOD.has(r.itemKind) === bitten < good) {
      tap(events, r.step + 5, 'z');
      if (++bitten > good) break;
    }
  }
  const rows = h.replay({keys: script(events), frames: start + 90 * 30, seed: SEED, dir, args});
  const end = rows.find((r) => r.step > start && r.scene === GAME_OVER).step;
  assert.equal(rows[end - 1].score, good);
  return {events, start, end};
}

// Steps the page to each frame of `reads` (reading it) and of `events`
// (pressing the key right before it), then to `last`; returns the reads.
async function play(page, events, reads, last) {
  const byFrame = new Map();
  for (const e of events) byFrame.set(e.frame, [...(byFrame.get(e.frame) ?? []), e]);
  const stops = [...new Set([...reads, ...[...byFrame.keys()].map((f) => f - 1), last])]
    .filter((f) => f >= 0).sort((a, b) => a - b);
  const got = new Map();
  let at = 0;
  for (const stop of stops) {
    if (stop > at) at = await page.evaluate((n) => unibiteTest.step(n), stop - at);
    if (reads.includes(stop)) got.set(stop, await page.evaluate(() => unibiteTest.read(true)));
    for (const e of byFrame.get(stop + 1) ?? []) {
      await (e.down ? page.keyboard.down(KEYS[e.key]) : page.keyboard.up(KEYS[e.key]));
    }
  }
  return got;
}

// Runs the native replay tool in the desktop build (where the game's files
// are).
function native(args) {
  return spawnSync(path.join(h.nativeBuild, 'unibite-replay'), args,
                   {cwd: h.nativeBuild, encoding: 'utf8'});
}

// The frames `reads` of the page equal the native replay's of `recording`
// (run on past its end, with no key held, when a read is later).
function sameFrames(name, recording, reads) {
  const dir = path.join(out, name);
  fs.mkdirSync(dir, {recursive: true});
  const args = ['--keys', recording, '--frames', String(Math.max(...reads.keys()))];
  for (const n of reads.keys()) args.push('--shot', `${n}:${path.join(dir, `${n}.png`)}`);
  const run = native(args);
  assert.equal(run.status, 0, run.stderr);
  for (const [n, read] of reads) {
    assert.equal(read.frame, n, 'the page shows another frame than the one asked for');
    const want = h.shown(h.readPng(path.join(dir, `${n}.png`)).rgba);
    const got = new Uint8Array(Buffer.from(read.pixels, 'base64'));
    const at = h.firstDifference(got, want, 640);
    if (at === null) continue;
    h.writePng(path.join(dir, `${n}_browser.png`), 640, 480, got);
    h.writePng(path.join(dir, `${n}_replay.png`), 640, 480, want);
    assert.fail(`${name}: frame ${n} differs first at pixel (${at.x}, ${at.y}): RGBA ${at.got} in ` +
                `the browser, ${at.want} in the replay; see ${dir}`);
  }
}

function verify(recording) {
  const run = native(['--keys', recording, '--verify']);
  assert.equal(run.status, 0, run.stderr);
  assert.match(run.stdout, /^verified: \d+ frames, \d+ checksums agree\n$/);
}

const panelRow = (page, key) => page.evaluate((k) => {
  const row = document.querySelector(`#bests-rows tr[data-key="${k}"]`);
  return row && !document.getElementById('bests').hidden ?
    {score: row.querySelector('.score').textContent, mode: row.querySelector('.mode').textContent} :
    null;
}, key);

test('a round played in the page becomes its best; downloaded, it verifies natively and ' +
     'replays to the page\'s frames; a reload keeps it; watched, it plays again', async () => {
  const {events, start, end} = plan('round', 2);
  const page = await h.open(browser, `${server.url}?test&manual&seed=${SEED}`);
  // Wide enough for the panel to stand beside the picture.
  await page.setViewport({width: 1600, height: 700});
  assert.equal(await panelRow(page, 'quick'), null);
  const reads = [];
  for (let f = start - 5; f <= end + 100; f += 23) reads.push(f);
  reads.push(end);
  const shown = await play(page, events, reads, end + 120);

  const table = await page.evaluate(() => localStorage.getItem('unibite/bests.txt'));
  assert.match(table, new RegExp(`^quick 2 ${end - start + 1} \\d{4}-\\d\\d-\\d\\d ${start - 1} ` +
                                 'quick-[0-9a-f]{16}\\.rec$', 'm'));
  assert.deepEqual(await panelRow(page, 'quick'), {score: '2', mode: 'quick'});

  // The panel's download saves the recording as the page keeps it.
  const downloads = path.join(out, 'downloads');
  fs.mkdirSync(downloads, {recursive: true});
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
  await page.click('#bests-rows tr[data-key="quick"] button.download');
  const file = path.join(downloads, 'unibite-quick.rec');
  for (let i = 0; i < 100 && !fs.existsSync(file); ++i) await new Promise((r) => setTimeout(r, 50));
  const kept = await page.evaluate((t) => {
    const name = t.match(/^quick .* (\S+)$/m)[1];
    return localStorage.getItem(`unibite/${name}`);
  }, table);
  assert.equal(fs.readFileSync(file, 'utf8'), kept);
  verify(file);
  sameFrames('round', file, shown);

  await page.reload();
  await page.waitForFunction('window.unibiteTest !== undefined', {timeout: 30000});
  assert.deepEqual(await panelRow(page, 'quick'), {score: '2', mode: 'quick'});

  // "watch" plays it in the page from just before its round, and ends a
  // few seconds after it.
  await Promise.all([page.waitForNavigation(), page.click('#bests-rows tr[data-key="quick"] .watch')]);
  await page.waitForFunction('window.unibiteTest !== undefined', {timeout: 30000});
  assert.match(await page.evaluate(() => document.getElementById('run-note').textContent),
               /Watching the best round of the quick mode/);
  const watched = await play(page, [], [start + 40, end - 3, end + 100], end + 241);
  sameFrames('watched', file, watched);
  assert.equal(await page.evaluate(() => unibiteTest.running()), false);
  assert.deepEqual(page.unibiteErrors, []);
  await page.close();
});

test('after Escape starts the game again, a round of the new run is kept with a recording of ' +
     'that run, which verifies natively', async () => {
  const {events, end} = plan('again', 1);
  const page = await h.open(browser, `${server.url}?test&manual&seed=${SEED}`);
  // The tests share the page's storage: this one begins with none.
  await page.evaluate(() => localStorage.clear());
  // Into a round of the slow mode, and Escape in it.
  const first = [];
  tap(first, 29, 'z');
  tap(first, 89, 'z');
  tap(first, 130, 'z');
  const escape = 400;
  first.push({frame: escape, key: 'escape', down: true}, {frame: escape + 5, key: 'escape', down: false});
  const KEYS_WITH_ESCAPE = {...KEYS, escape: 'Escape'};
  const all = [...first, ...events.map((e) => ({...e, frame: e.frame + escape}))];
  const byFrame = new Map();
  for (const e of all) byFrame.set(e.frame, [...(byFrame.get(e.frame) ?? []), e]);
  let at = 0;
  for (const stop of [...new Set([...[...byFrame.keys()].map((f) => f - 1), escape + end + 10])]
    .sort((a, b) => a - b)) {
    if (stop > at) at = await page.evaluate((n) => unibiteTest.step(n), stop - at);
    for (const e of byFrame.get(stop + 1) ?? []) {
      const key = KEYS_WITH_ESCAPE[e.key];
      await (e.down ? page.keyboard.down(key) : page.keyboard.up(key));
    }
  }
  const table = await page.evaluate(() => localStorage.getItem('unibite/bests.txt'));
  const line = table.split('\n').find((l) => l.startsWith('quick '));
  assert.ok(line, table);
  const text = await page.evaluate((name) => localStorage.getItem(`unibite/${name}`), line.split(' ')[5]);
  assert.match(text, new RegExp(`\nseed ${SEED}\n`));
  assert.match(text, new RegExp(`\n${end} end\n$`));
  const file = path.join(out, 'again', 'kept.rec');
  fs.writeFileSync(file, text);
  verify(file);
  assert.deepEqual(page.unibiteErrors, []);
  await page.close();
});

test('a recording made on the desktop plays in the page', async () => {
  const {events, end} = plan('desktop', 1);
  const dir = path.join(out, 'desktop');
  fs.writeFileSync(path.join(dir, 'round.keys'), script(events));
  const recording = path.join(dir, 'round.rec');
  const made = native(['--keys', path.join(dir, 'round.keys'), '--seed', String(SEED),
                       '--frames', String(end + 30), '--record', recording]);
  assert.equal(made.status, 0, made.stderr);

  const page = await h.open(browser, `${server.url}?test&manual`);
  const input = await page.$('#watch-file');
  await Promise.all([page.waitForNavigation(), input.uploadFile(recording)]);
  await page.waitForFunction('window.unibiteTest !== undefined', {timeout: 30000});
  const reads = [40, 100, 170, end - 40, end - 2];
  const shown = await play(page, [], reads, end + 31);
  sameFrames('desktop', recording, shown);
  assert.equal(await page.evaluate(() => unibiteTest.running()), false, 'the recording should end');
  assert.deepEqual(page.unibiteErrors, []);
  await page.close();
});

test('today\'s challenge in the page keeps its best under its date, in a recording that names ' +
     'the date and verifies natively', async () => {
  const {events, start, end} = plan('daily', 1, ['--daily', DATE]);
  const page = await h.open(browser, `${server.url}?test&manual&seed=${SEED}&daily&today=${DATE}`);
  assert.match(await page.evaluate(() => document.getElementById('run-note').textContent),
               new RegExp(`Today's challenge, ${DATE}`));
  await play(page, events, [], end + 10);
  const table = await page.evaluate(() => localStorage.getItem('unibite/bests.txt'));
  const line = table.split('\n').find((l) => l.startsWith(`daily-${DATE}-quick `));
  assert.ok(line, table);
  assert.equal(line.split(' ')[1], '1');
  assert.equal(Number(line.split(' ')[4]), start - 1);
  const text = await page.evaluate((name) => localStorage.getItem(`unibite/${name}`), line.split(' ')[5]);
  assert.match(text, new RegExp(`\nseed ${SEED}\ndaily ${DATE}\n`));
  const file = path.join(out, 'daily', 'kept.rec');
  fs.writeFileSync(file, text);
  verify(file);
  assert.deepEqual(page.unibiteErrors, []);
  await page.close();
});
