// SPDX-License-Identifier: MIT
// Measures the page as a player gets it (no test hook) and reports:
// - its size: every file the page loads, as sent and gzip-compressed (as a
//   static host compresses them), against the limit of 3 MB compressed;
// - the time from the start of loading to the first step of the game, the
//   moment it is playable (the median of 5 fresh loads), against 1 s;
// - the page's busy share in a played round: for 15 s Z is pressed about
//   every 0.7 s (through the opening and the menu into the slow mode, then
//   bites). The page's own share is the time its animation-frame callbacks
//   take (the game's steps, converting and putting the changed rows), timed
//   from outside the page, over the wall time, against 5 %. Beside it, the
//   renderer's main thread in all (Chromium's task time, with its own work
//   for each displayed frame), and the same for a bare page that only asks
//   for animation frames, measured in turns with it in the same run;
// - the sound in a played round: from the start of the animation frame
//   whose step asked for an effect to the effect's start (scheduled at
//   once, in the same call), against one frame (16.7 ms), and the audio
//   context's own figures for the way from there to the speaker,
//   baseLatency and outputLatency;
// - how evenly the steps fell on the animation frames of a played round
//   (from the test hook's count, the only figure that needs it).
// The files the service worker fetches to keep the build offline are the
// same files again and are counted once.
// Run by tools/web.sh measure, after the site is built. Exit status 1 when
// a figure is over its limit.
import zlib from 'node:zlib';
import * as h from './harness.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const BARE = '<!doctype html><canvas width=640 height=480></canvas><script>' +
  'function f() { requestAnimationFrame(f); } requestAnimationFrame(f);</script>';
const log = [];
const server = await h.serve(log, {'/_bare.html': BARE});
const browser = await h.launch();
let over = false;
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
const report = (name, value, limit, unit, digits = 0) => {
  const ok = value <= limit;
  over ||= !ok;
  console.log(`${name}: ${value.toFixed(digits)} ${unit} (limit ${limit} ${unit})` +
              `${ok ? '' : '  OVER THE LIMIT'}`);
};

// Times every animation-frame callback of the page, and every start of a
// sound from the callback's start, from outside the page; keeps the audio
// contexts it makes.
function timeCallbacks() {
  const ask = window.requestAnimationFrame.bind(window);
  window.callbackMs = 0;
  window.callbackStart = null;
  window.requestAnimationFrame = (callback) => ask((time) => {
    const start = performance.now();
    window.callbackStart = start;
    try {
      callback(time);
    } finally {
      window.callbackMs += performance.now() - start;
      window.callbackStart = null;
    }
  });
  window.soundDelaysMs = [];
  const startSound = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function(...args) {
    if (window.callbackStart !== null) window.soundDelaysMs.push(performance.now() - window.callbackStart);
    return startSound.apply(this, args);
  };
  window.audioContexts = [];
  const Context = window.AudioContext;
  window.AudioContext = class extends Context {
    constructor(...args) {
      super(...args);
      window.audioContexts.push(this);
    }
  };
}

async function busy(page, play) {
  const session = await page.createCDPSession();
  await session.send('Performance.enable');
  const task = async () => (await session.send('Performance.getMetrics')).metrics
    .find((m) => m.name === 'TaskDuration').value * 1000;
  const task0 = await task();
  const own0 = await page.evaluate(() => window.callbackMs ?? 0);
  const start = Date.now();
  while (Date.now() - start < 15000) {
    if (play) await page.keyboard.down('z');
    await sleep(80);
    if (play) await page.keyboard.up('z');
    await sleep(620);
  }
  const wall = Date.now() - start;
  const own = (await page.evaluate(() => window.callbackMs ?? 0)) - own0;
  return {task: (100 * ((await task()) - task0)) / wall, own: (100 * own) / wall};
}

try {
  const loads = [];
  const sounds = [];
  const games = [];
  const bares = [];
  for (let i = 0; i < 5; ++i) {
    log.length = 0;
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.setCacheEnabled(false);
    await page.evaluateOnNewDocument(timeCallbacks);
    await page.goto(server.url);
    await page.waitForFunction(() => performance.getEntriesByName('unibite-playable').length > 0,
                               {timeout: 30000});
    loads.push(await page.evaluate(() => performance.getEntriesByName('unibite-playable')[0].startTime));
    if (i === 0) {
      const files = [...new Map(log.map((f) => [f.name, f])).values()];
      const raw = files.reduce((n, f) => n + f.bytes.length, 0);
      const gzipped = files.reduce((n, f) => n + zlib.gzipSync(f.bytes, {level: 9}).length, 0);
      const wasm = files.find((f) => f.name.endsWith('.wasm')).bytes;
      console.log(`files loaded: ${files.length}, ${(raw / 1024).toFixed(0)} KB as sent; the module ` +
                  `${(wasm.length / 1024).toFixed(0)} KB, ` +
                  `${(zlib.gzipSync(wasm, {level: 9}).length / 1024).toFixed(0)} KB gzipped`);
      report('the page with everything it loads, gzip-compressed', gzipped / 1024, 3072, 'KB');
    }
    // Three played rounds, each followed by the bare page.
    if (i < 3) {
      games.push(await busy(page, true));
      sounds.push(await page.evaluate(() => ({
        delays: window.soundDelaysMs,
        latency: window.audioContexts.map((c) => ({base: c.baseLatency, output: c.outputLatency, state: c.state})),
      })));
      const bare = await context.newPage();
      await page.close();
      await bare.goto(`${server.url}_bare.html`);
      bares.push(await busy(bare, false));
    }
    await context.close();
  }
  console.log(`load to playable, 5 fresh loads: ${loads.map((t) => t.toFixed(0)).join(', ')} ms`);
  report('load to playable (median)', median(loads), 1000, 'ms');
  console.log(`played rounds: the page's own share ${games.map((g) => g.own.toFixed(2)).join(', ')} %; ` +
              `renderer main thread in all ${games.map((g) => g.task.toFixed(2)).join(', ')} %; ` +
              `a bare page asking for animation frames ${bares.map((b) => b.task.toFixed(2)).join(', ')} %`);
  report('busy share of the page in a played round (median)', median(games.map((g) => g.own)), 5, '%', 2);
  console.log(`renderer main thread in a played round (median): ${median(games.map((g) => g.task)).toFixed(2)} %, ` +
              `${(median(games.map((g) => g.task)) / median(bares.map((b) => b.task))).toFixed(2)} times ` +
              `a bare page's`);

  const delays = sounds.flatMap((s) => s.delays);
  const latency = sounds.flatMap((s) => s.latency);
  console.log(`sound: ${delays.length} effects in the played rounds, each started ` +
              `${Math.min(...delays).toFixed(2)}–${Math.max(...delays).toFixed(2)} ms (median ` +
              `${median(delays).toFixed(2)} ms) after its animation frame began; the audio context's ` +
              `latency: ${latency.map((l) => `base ${(1000 * l.base).toFixed(1)} ms, output ` +
                                            `${(1000 * l.output).toFixed(1)} ms (${l.state})`).join('; ')}`);
  report('from a frame to its sound\'s start, at most', Math.max(...delays), 1000 / 60, 'ms', 2);

  // Steps per animation frame in a played round.
  const page = await browser.newPage();
  await page.goto(`${server.url}?test`);
  await page.waitForFunction('window.unibiteTest !== undefined', {timeout: 30000});
  await busy(page, true);
  const steps = (await page.evaluate(() => unibiteTest.stepsPerFrame())).slice(60);
  const count = (n) => steps.filter((s) => s === n).length;
  console.log(`steps per animation frame in a played round, after its first second: ` +
              `${count(1)} with one, ${count(0)} with none, ${steps.length - count(0) - count(1)} with ` +
              `more, of ${steps.length}`);
} finally {
  await browser.close();
  server.close();
}
process.exit(over ? 1 : 0);
