// SPDX-License-Identifier: MIT
// What the browser tests and the measuring script share: a static server
// for the site on 127.0.0.1, headless Chromium driven over a pipe, the
// replay tool, and reading and writing the PNG frames they compare.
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
  '.png': 'image/png', '.json': 'application/json',
};

// Serves the site's files as a static host would; `log` (when given) gets
// every file sent, and `extra` maps further paths to pages served beside
// the site's (for measuring). Resolves to {url, close()}.
export function serve(log, extra = {}) {
  if (!fs.existsSync(path.join(site, 'index.html'))) {
    throw new Error(`no site in ${site}: build it with tools/web.sh`);
  }
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    if (extra[name] !== undefined) {
      response.writeHead(200, {'content-type': TYPES['.html']}).end(extra[name]);
      return;
    }
    const file = path.join(site, name.endsWith('/') ? name + 'index.html' : name);
    if (!file.startsWith(site + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    const body = fs.readFileSync(file);
    if (log) log.push({name, bytes: body});
    response.writeHead(200, {'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream'});
    response.end(body);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close()});
    });
  });
}

// Debian's Chromium, headless, over a pipe. The sandbox cannot run as root.
export function launch() {
  const args = ['--enable-unsafe-swiftshader', '--window-size=800,600'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: process.env.UNIBITE_CHROMIUM ?? '/usr/bin/chromium',
    pipe: true, headless: true, args,
  });
}

// Opens the page and waits until the game has started.
export async function open(browser, url) {
  const page = await browser.newPage();
  await page.setViewport({width: 800, height: 600});
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(url);
  await page.waitForFunction('window.unibiteTest !== undefined', {timeout: 30000});
  page.unibiteErrors = errors;
  return page;
}

// Runs the replay tool in the desktop build's directory (where the game's
// files are) with a key script; returns the state rows (arrays of numbers,
// by field name in `fields`) and writes shots of the frames asked for;
// `args` go to the tool as well.
export function replay({keys, frames, seed, shots = [], dir, args: extra = []}) {
  fs.mkdirSync(dir, {recursive: true});
  const script = path.join(dir, 'keys.txt');
  fs.writeFileSync(script, keys);
  const state = path.join(dir, 'state.csv');
  const args = ['--keys', script, '--frames', String(frames), '--seed', String(seed), '--state', state];
  for (const n of shots) args.push('--shot', `${n}:${path.join(dir, `${n}.png`)}`);
  args.push(...extra);
  const run = spawnSync(path.join(nativeBuild, 'unibite-replay'), args, {cwd: nativeBuild, encoding: 'utf8'});
  if (run.status !== 0) throw new Error(`unibite-replay failed: ${run.stderr}`);
  const [header, ...lines] = fs.readFileSync(state, 'utf8').trim().split('\n');
  const names = header.split(',');
  return lines.map((line) => {
    const values = line.split(',').map(Number);
    return Object.fromEntries(names.map((name, i) => [name, values[i]]));
  });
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
