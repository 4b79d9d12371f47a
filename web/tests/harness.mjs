// SPDX-License-Identifier: MIT
// What the browser tests and the measuring script share: a static server
// for the site on 127.0.0.1 (which can be told to fail a file), headless
// Chromium driven over a pipe, the replay tool and the desktop's reading of
// gamepads, and reading and writing the PNG frames they compare.
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

const here = path.dirname(new URL(import.meta.url).pathname);
export const root = path.resolve(here, '../..');
export const site = process.env.UNIBITE_SITE ?? path.join(root, 'build-web/site');
export const nativeBuild = process.env.UNIBITE_BUILD ?? path.join(root, 'build');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.png': 'image/png', '.json': 'application/json', '.wav': 'audio/wav',
  '.webmanifest': 'application/manifest+json', '.txt': 'text/plain; charset=utf-8',
};

// The build's folder in a site (tools/web_site.py): its name, the build's
// hash.
export function buildOf(root = site) {
  const names = fs.readdirSync(root).filter((n) => /^[0-9a-f]{12}$/.test(n));
  if (names.length !== 1) throw new Error(`${root}: not one build folder but ${names.length}`);
  return names[0];
}

// A file of the site's build, by its name as the page sees it (r/uni.png).
export function buildFile(name, root = site) {
  return path.join(root, buildOf(root), name);
}

// Serves a site's files as a static host would. `log` (when given) gets
// every file sent; `extra` maps further paths to pages served beside the
// site's (for measuring). The server's `root` may be changed (a new
// deploy), and `faults` maps a file's name in the build (r/uni.png) to what
// to do instead: 'hang' (never answer), a status to answer (404, 500), 'html'
// (an HTML error page with status 200), 'truncate' (half the file). `stop()`
// ends it and every open connection; `start()` serves again on the same port.
export function serve(log, extra = {}) {
  if (!fs.existsSync(path.join(site, 'index.html'))) {
    throw new Error(`no site in ${site}: build it with tools/web.sh`);
  }
  const sockets = new Set();
  const hung = new Set();
  const handle = (request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    if (extra[name] !== undefined) {
      response.writeHead(200, {'content-type': TYPES['.html']}).end(extra[name]);
      return;
    }
    const root = served.root;
    const inBuild = name.replace(/^\/[0-9a-f]{12}\//, '');
    const fault = inBuild !== name ? served.faults[inBuild] : served.faults[name.slice(1)];
    if (fault === 'hang') {
      hung.add(response);
      return;
    }
    if (typeof fault === 'number') {
      response.writeHead(fault, {'content-type': TYPES['.html']}).end(`<h1>${fault}</h1>`);
      return;
    }
    if (fault === 'html') {
      response.writeHead(200, {'content-type': TYPES['.html']}).end('<!doctype html><h1>Server error</h1>');
      return;
    }
    const file = path.join(root, name.endsWith('/') ? name + 'index.html' : name);
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    let body = fs.readFileSync(file);
    if (fault === 'truncate') body = body.subarray(0, body.length >> 1);
    if (log) log.push({name, bytes: body});
    response.writeHead(200, {'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream'});
    response.end(body);
  };
  let server = null;
  const served = {
    root: site, faults: {}, url: null,
    start() {
      server = http.createServer(handle);
      server.on('connection', (socket) => {
        sockets.add(socket);
        socket.on('close', () => sockets.delete(socket));
      });
      const port = served.url ? Number(new URL(served.url).port) : 0;
      return new Promise((resolve) => server.listen(port, '127.0.0.1', () => {
        served.url = `http://127.0.0.1:${server.address().port}/`;
        resolve(served);
      }));
    },
    stop() {
      for (const response of hung) response.destroy();
      hung.clear();
      for (const socket of sockets) socket.destroy();
      return new Promise((resolve) => server.close(() => resolve()));
    },
    close() {
      served.stop();
    },
  };
  return served.start();
}

// Debian's Chromium, headless, over a pipe. The sandbox cannot run as root.
export function launch(extraArgs = []) {
  const args = ['--enable-unsafe-swiftshader', '--window-size=800,600', ...extraArgs];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: process.env.UNIBITE_CHROMIUM ?? '/usr/bin/chromium',
    pipe: true, headless: true, args,
  });
}

// Opens the page (in `browser`, or a context of one) and waits until the
// game has started. `before` (a function) runs in the page before its own
// scripts, on every load.
export async function open(browser, url, {before, viewport = {width: 800, height: 600}} = {}) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  if (before) await page.evaluateOnNewDocument(before);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(url);
  await page.waitForFunction('window.unibiteTest !== undefined', {timeout: 30000});
  page.unibiteErrors = errors;
  return page;
}

// Runs in the page before its scripts: every start of a sound is noted with
// the frame then running and the effect, and whether it was heard to its
// end; the screen's wake lock is a stand-in that notes what was asked.
export function hookSoundAndWake() {
  window.soundStarts = [];
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function(...args) {
    const entry = {frame: window.unibiteTest?.frameNow() ?? -1, name: window.unibiteTest?.effectOf(this.buffer),
                   state: this.context.state, ended: false};
    this.addEventListener('ended', () => (entry.ended = true));
    window.soundStarts.push(entry);
    return start.apply(this, args);
  };
  window.wakeLocks = [];
  const wakeLock = {
    async request(type) {
      const lock = new EventTarget();
      Object.assign(lock, {type, released: false});
      lock.release = async () => {
        lock.released = true;
        lock.dispatchEvent(new Event('release'));
      };
      window.wakeLocks.push(lock);
      return lock;
    },
  };
  Object.defineProperty(Navigator.prototype, 'wakeLock', {get: () => wakeLock, configurable: true});
}

// The rows of a state trace (CSV with a header), as objects by field name.
export function parseStates(text) {
  const [header, ...lines] = text.trim().split('\n');
  const names = header.split(',');
  return lines.map((line) => {
    const values = line.split(',').map(Number);
    return Object.fromEntries(names.map((name, i) => [name, values[i]]));
  });
}

// Runs the replay tool in the desktop build's directory (where the game's
// files are) with a key script; returns the state rows (by field name) and
// writes shots of the frames asked for. The state trace stays in
// DIR/state.csv, the sound trace (a line "FRAME EFFECT" each) in
// DIR/sounds.txt.
export function replay({keys, frames, seed, shots = [], dir}) {
  fs.mkdirSync(dir, {recursive: true});
  const script = path.join(dir, 'keys.txt');
  fs.writeFileSync(script, keys);
  const state = path.join(dir, 'state.csv');
  const args = ['--keys', script, '--frames', String(frames), '--seed', String(seed), '--state', state,
                '--sounds', path.join(dir, 'sounds.txt')];
  for (const n of shots) args.push('--shot', `${n}:${path.join(dir, `${n}.png`)}`);
  const run = spawnSync(path.join(nativeBuild, 'unibite-replay'), args, {cwd: nativeBuild, encoding: 'utf8'});
  if (run.status !== 0) throw new Error(`unibite-replay failed: ${run.stderr}`);
  return parseStates(fs.readFileSync(state, 'utf8'));
}

// The desktop's reading of a timeline of raw gamepad inputs (see
// tests/desktop/pad_round.cpp for its lines) over `frames` frames: the key
// script of what its samples held.
export function padRound(timeline, frames, dir) {
  fs.mkdirSync(dir, {recursive: true});
  const input = path.join(dir, 'pads.txt');
  const output = path.join(dir, 'pad_keys.txt');
  fs.writeFileSync(input, timeline);
  const run = spawnSync(path.join(nativeBuild, 'tests/desktop/pad_round'), [input, String(frames), output],
                        {encoding: 'utf8'});
  if (run.status !== 0) throw new Error(`pad_round failed: ${run.stderr}`);
  return fs.readFileSync(output, 'utf8');
}

// Reads an 8-bit RGBA or RGB PNG (not interlaced), as the replay tool and
// the art build write them, to RGBA (opaque where the file has no alpha).
export function readPng(file) {
  const data = fs.readFileSync(file);
  let offset = 8;
  let width = 0, height = 0, channels = 4;
  const idat = [];
  while (offset < data.length) {
    const length = data.readUInt32BE(offset);
    const type = data.toString('latin1', offset + 4, offset + 8);
    const body = data.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || (body[9] !== 6 && body[9] !== 2) || body[12] !== 0) {
        throw new Error(`${file}: not 8-bit RGBA or RGB`);
      }
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const lines = new Uint8Array(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? lines[y * stride + x - channels] : 0;
      const b = y > 0 ? lines[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? lines[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      lines[y * stride + x] = v & 255;
    }
  }
  if (channels === 4) return {width, height, rgba: lines};
  const out = new Uint8Array(width * height * 4);
  for (let i = 0, j = 0; i < lines.length; i += 3, j += 4) {
    out.set(lines.subarray(i, i + 3), j);
    out[j + 3] = 255;
  }
  return {width, height, rgba: out};
}

// CRC-32 of PNG chunks (node's zlib has none before node 20).
const CRC_TABLE = Array.from({length: 256}, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// Writes 8-bit RGBA pixels as a PNG.
export function writePng(file, width, height, rgba) {
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; ++y) {
    Buffer.from(rgba.buffer, rgba.byteOffset + y * width * 4, width * 4).copy(raw, y * (width * 4 + 1) + 1);
  }
  const chunk = (type, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])), 0);
    return Buffer.concat([head, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  fs.writeFileSync(file, Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]));
}

// The frame as the canvas shows it: the colour of each pixel, opaque (the
// frame's alpha is not shown by any backend).
export function shown(rgba) {
  const out = new Uint8Array(rgba);
  for (let i = 3; i < out.length; i += 4) out[i] = 255;
  return out;
}

// FNV-1a over the bytes, as the page's read() hashes its canvas.
export function hash(bytes) {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; ++i) h = Math.imul(h ^ bytes[i], 0x01000193);
  return h >>> 0;
}

// The first pixel at which two frames differ, or null.
export function firstDifference(got, want, width) {
  for (let i = 0; i < want.length; i += 4) {
    if (got[i] !== want[i] || got[i + 1] !== want[i + 1] || got[i + 2] !== want[i + 2] ||
        got[i + 3] !== want[i + 3]) {
      const hex = (b, j) => [...b.subarray(j, j + 4)].map((v) => v.toString(16).padStart(2, '0')).join('');
      return {x: (i / 4) % width, y: Math.floor(i / 4 / width), got: hex(got, i), want: hex(want, i)};
    }
  }
  return null;
}
