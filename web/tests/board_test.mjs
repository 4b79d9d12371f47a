// SPDX-License-Identifier: MIT
// The page's score-board client in headless Chromium, against a real
// unibite-board on 127.0.0.1 (SQLite in a temporary folder): a quick round
// played in the page with real key presses, submitted after its game-over
// screen, appears in the page's top ten with the score the replay tool gives
// the same keys. Without a board set, the page shows none; the settings
// form sets one.
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, test} from 'node:test';
import * as h from './harness.mjs';

const SEED = 11;
const QUICK = 3, GAME_OVER = 5;
const CYCLE = 90;
const GOOD = new Set([11, 12]);
const KEYS = {z: 'z', down: 'ArrowDown'};

let server, browser, board, work;

// unibite-board on any free port; resolves once it says where.
function startBoard(dir) {
  const child = spawn(path.join(h.nativeBuild, 'unibite-board'),
    ['--db', path.join(dir, 'board.sqlite'), '--listen', '127.0.0.1:0', '--rate', '0'],
    {stdio: ['ignore', 'ignore', 'pipe']});
  const lines = [];
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the board did not start: ${lines.join('\n')}`)), 30000);
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (text) => {
      lines.push(...text.trim().split('\n'));
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(text);
      if (m) {
        clearTimeout(timer);
        resolve({url: m[1], lines, close: () => child.kill('SIGTERM')});
      }
    });
    child.on('exit', (code) => reject(new Error(`the board ended with ${code}: ${lines.join('\n')}`)));
  });
}

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'unibite-board-page-'));
  server = await h.serve();
  browser = await h.launch();
  board = await startBoard(work);
});
after(async () => {
  board?.close();
  await browser?.close();
  server?.close();
  fs.rmSync(work, {recursive: true, force: true});
});

function script(events) {
  return [...events].sort((a, b) => a.frame - b.frame)
    .map((e) => `${e.frame} ${e.key} ${e.down ? 'down' : 'up'}\n`).join('');
}

function tap(events, frame, key) {
  events.push({frame, key, down: true}, {frame: frame + 3, key, down: false});
}

// A quick round: two good items bitten, then a wrong one; returns the key
// events, the frame its game-over screen begins and its score, as the
// replay tool plays them.
function plan(dir) {
  const events = [];
  tap(events, 29, 'z');
  tap(events, 89, 'z');
  tap(events, 130, 'down');
  tap(events, 140, 'z');
  let rows = h.replay({keys: script(events), frames: 140 + 60 * CYCLE, seed: SEED, dir});
  // The first play frame: the one after the step that chose the mode.
  const start = rows.find((r) => r.scene === QUICK).step + 1;
  let good = 0;
  for (let k = 1; k < 60; ++k) {
    const kind = rows[start + k * CYCLE - 1].itemKind;
    if (good < 2 && GOOD.has(kind)) {
      tap(events, start + k * CYCLE + 1, 'z');
      ++good;
    } else if (good === 2 && !GOOD.has(kind)) {
      tap(events, start + k * CYCLE + 1, 'z');
      break;
    }
  }
  rows = h.replay({keys: script(events), frames: start + 60 * CYCLE, seed: SEED, dir});
  const over = rows.find((r) => r.step > start && r.scene === GAME_OVER);
  assert.ok(over, 'the planned round never ended');
  assert.equal(rows[over.step - 2].score, 2, 'the planned round scores its two bites');
  return {events, over: over.step, score: rows[over.step - 2].score};
}

test('a round played in the page, submitted, is in the page\'s top ten with the replay\'s score', async () => {
  const {events, over, score} = plan(path.join(work, 'plan'));
  const name = 'Page <b>player</b>';
  const page = await h.open(browser, `${server.url}?test&manual&seed=${SEED}` +
                                     `&board=${encodeURIComponent(board.url)}&name=${encodeURIComponent(name)}`);
  assert.equal(await page.evaluate(() => document.getElementById('board').hidden), false);
  let at = 0;
  for (const e of [...events].sort((a, b) => a.frame - b.frame)) {
    if (e.frame - 1 > at) at = await page.evaluate((n) => unibiteTest.step(n), e.frame - 1 - at);
    await (e.down ? page.keyboard.down(KEYS[e.key]) : page.keyboard.up(KEYS[e.key]));
  }
  assert.equal(await page.evaluate(() => document.getElementById('board-submit').hidden), true,
    'no submission is offered before the round ends');
  await page.evaluate((n) => unibiteTest.step(n), over + 60 - at);
  await page.waitForSelector('#board-submit:not([hidden])', {timeout: 5000});
  await page.click('#board-submit');
  const want = `${name}: ${score}`;
  await page.waitForFunction((text) => [...document.querySelectorAll('#board-top li')]
    .some((li) => li.textContent === text), {timeout: 30000}, want);
  const status = await page.evaluate(() => document.getElementById('board-status').textContent);
  assert.match(status, new RegExp(`^Verified: quick mode, score ${score} \\(entry \\d+\\)\\.$`));
  // Shown as text: the name's markup is no element of the page.
  assert.equal(await page.evaluate(() => document.querySelector('#board-top b')), null);
  const day = new Date().toISOString().slice(0, 10);
  const top = await (await fetch(`${board.url}/top?mode=quick&day=${day}`)).json();
  assert.deepEqual(top.map((e) => [e.name, e.score]), [[name, score]]);
  console.log(`page round: score ${score}, game over at frame ${over}, in the top ten as "${want}"`);

  // Escape starts the game again, and a recording of its own: a second
  // round, Z on every serving until one is wrong, submitted, is scored as
  // the replay tool plays the recording the board stored.
  at = await page.evaluate(() => unibiteTest.step(0));
  await page.keyboard.down('Escape');
  at = await page.evaluate(() => unibiteTest.step(1));
  await page.keyboard.up('Escape');
  const base = at;
  const second = [];
  tap(second, base + 29, 'z');
  tap(second, base + 89, 'z');
  tap(second, base + 130, 'down');
  tap(second, base + 140, 'z');
  for (let k = 1; k <= 40; ++k) tap(second, base + 141 + k * CYCLE + 1, 'z');
  for (const e of second.sort((a, b) => a.frame - b.frame)) {
    if (e.frame - 1 > at) at = await page.evaluate((n) => unibiteTest.step(n), e.frame - 1 - at);
    if (e.frame > base + 200 && e.down &&
        !(await page.evaluate(() => document.getElementById('board-submit').hidden))) break;
    await (e.down ? page.keyboard.down(KEYS[e.key]) : page.keyboard.up(KEYS[e.key]));
  }
  await page.keyboard.up('z');
  await page.waitForSelector('#board-submit:not([hidden])', {timeout: 5000});
  await page.click('#board-submit');
  await page.waitForFunction(() => /^Verified: /.test(document.getElementById('board-status').textContent),
    {timeout: 30000});
  const verified = await page.evaluate(() => document.getElementById('board-status').textContent);
  const [, secondScore, id] = /score (\d+) \(entry (\d+)\)/.exec(verified);
  const stored = await (await fetch(`${board.url}/rounds/${id}`)).text();
  assert.doesNotMatch(stored, new RegExp(`^seed ${SEED}$`, 'm'), 'the second run has a seed of its own');
  const file = path.join(work, 'second.rec');
  fs.writeFileSync(file, stored);
  const rows = h.replay({keys: fs.readFileSync(file, 'utf8'), frames: Number(/^(\d+) end$/m.exec(stored)[1]),
    seed: Number(/^seed (\d+)$/m.exec(stored)[1]), dir: path.join(work, 'second')});
  const last = rows.findLast((r, i) => i > 0 && r.scene === GAME_OVER && rows[i - 1].scene === QUICK);
  assert.ok(last, 'the stored recording replays to a game over');
  assert.equal(Number(secondScore), rows[last.step - 2].score);
  assert.deepEqual(page.unibiteErrors, []);
  console.log(`after Escape: a second round, score ${secondScore}, entry ${id}`);
  await page.close();
});

test('without a board the page shows none; its settings set one', async () => {
  const page = await h.open(browser, `${server.url}?test&manual`);
  assert.equal(await page.evaluate(() => document.getElementById('board').hidden), true);
  await page.click('#board-settings');
  await page.type('#board-url', board.url);
  await page.type('#board-name', 'Settings zed');
  // Typing into the form is not the game's: no key reached its log.
  assert.equal(await page.evaluate(() => unibiteTest.keyLog()), '');
  await Promise.all([page.waitForNavigation(), page.click('#board-form button[type=submit]')]);
  await page.waitForFunction('window.unibiteTest !== undefined', {timeout: 30000});
  assert.equal(await page.evaluate(() => document.getElementById('board').hidden), false);
  const saved = await page.evaluate(() => JSON.parse(localStorage.getItem('unibite.board')));
  assert.deepEqual(saved, {url: board.url, name: 'Settings zed'});
  await page.evaluate(() => localStorage.removeItem('unibite.board'));
  await page.close();
});
