// SPDX-License-Identifier: MIT
// The page: it loads the game's module and pictures, starts the game, runs
// its steps on animation frames by the scheduler while the page is shown and
// has the focus, feeds it the keyboard, and shows each frame on its canvas,
// scaled by a whole factor and centred.
import createUnibite from './unibite.js';
import {StepScheduler} from './scheduler.js';
import {GAME_KEYS, HeldKeys, KEY_CODE_COUNT} from './keys.js';
import {decodePicture} from './pictures.js';
import {BestsPanel, address, chosenRun, storage} from './bests.js';

// The browser tests' hook (web/tests): with ?test the page keeps a log of
// the keys each frame saw and offers window.unibiteTest; &seed=N reseeds the
// game's random numbers after start-up, as the replay tool's --seed does;
// &manual leaves the stepping to the test. A player's page has none of it.
const params = new URLSearchParams(location.search);
const testing = params.has('test');
const manual = testing && params.has('manual');
const seed = testing && params.has('seed') ? Number(params.get('seed')) >>> 0 : null;

const screen = document.getElementById('screen');
const context = screen.getContext('2d', {alpha: false});
const fullScreenButton = document.getElementById('full-screen');
const ended = document.getElementById('ended');
const panel = new BestsPanel(document.getElementById('bests'), document.getElementById('bests-button'));
const run = chosenRun(params, testing);

const ROW_BYTES = 640 * 4;
const scheduler = new StepScheduler();
const keys = new HeldKeys();
let heldKeys = 0;  // where the game's table of held keys lies in its memory
let running = false;
let animationFrame = 0;
const stepsPerFrame = [];  // with ?test: the steps each animation frame ran

// The module's side of presenting, the caption and the icon
// (host/web/web_backend.cpp), and of the storage of the best rounds
// (host/web/web_rounds.cpp).
const game = {
  storage,
  onBests() {
    panel.refresh();
  },
  onPresent(rgba, top, bottom) {
    const rows = bottom - top;
    const bytes = new Uint8ClampedArray(game.HEAPU8.buffer, rgba + top * ROW_BYTES, rows * ROW_BYTES);
    context.putImageData(new ImageData(bytes, 640, rows), 0, top);
  },
  onTitle(sjis) {
    document.title = new TextDecoder('shift_jis').decode(sjis);
  },
  onIcon(argb, width, height) {
    const icon = new OffscreenCanvas(width, height);
    const pixels = new ImageData(width, height);
    for (let i = 0; i < argb.length; ++i) {
      const p = argb[i];
      pixels.data.set([(p >>> 16) & 255, (p >>> 8) & 255, p & 255, p >>> 24], i * 4);
    }
    icon.getContext('2d').putImageData(pixels, 0, 0);
    icon.convertToBlob().then((blob) => {
      const link = document.createElement('link');
      link.rel = 'icon';
      link.href = URL.createObjectURL(blob);
      document.head.append(link);
    });
  },
};

function withString(text, use) {
  const size = game.lengthBytesUTF8(text) + 1;
  const at = game._malloc(size);
  game.stringToUTF8(text, at, size);
  try {
    return use(at);
  } finally {
    game._free(at);
  }
}

function handOver(picture) {
  withString(picture.path, (path) => {
    if (picture.rgba === undefined) {
      withString(picture.why, (why) => game._unibite_picture_failed(path, why));
      return;
    }
    const at = game._malloc(picture.rgba.length);
    game.HEAPU8.set(picture.rgba, at);
    if (!game._unibite_add_picture(path, picture.width, picture.height, at)) {
      withString('image is too large', (why) => game._unibite_picture_failed(path, why));
    }
    game._free(at);
  });
}

function writeKeys() {
  if (heldKeys) game.HEAPU8.set(keys.table.subarray(0, KEY_CODE_COUNT), heldKeys);
}

function onKey(event) {
  const scan = keys.onKey(event.type, event.code, event.key);
  writeKeys();
  if (GAME_KEYS.has(scan) && !event.ctrlKey && !event.altKey && !event.metaKey) {
    event.preventDefault();
  }
}

// One step; false once the game has ended (quit from the menu; Escape goes
// back to the opening and the game goes on).
function pass() {
  if (!running) return false;
  if (game._unibite_pass()) return true;
  running = false;
  follow();
  ended.hidden = false;
  return false;
}

// The frames a watched run skips run as fast as they go, a slice of each
// animation frame at a time so that the page stays responsive.
function skipAhead() {
  const until = performance.now() + 12;
  while (game._unibite_skipping() && performance.now() < until && pass()) {}
  return game._unibite_skipping();
}

function onAnimationFrame(time) {
  animationFrame = requestAnimationFrame(onAnimationFrame);
  if (running && skipAhead()) {
    scheduler.pause();
    return;
  }
  const steps = scheduler.frame(time);
  for (let i = 0; i < steps && pass(); ++i) {}
  if (testing) stepsPerFrame.push(steps);
  if (steps > 0 && performance.getEntriesByName('unibite-playable').length === 0) {
    performance.mark('unibite-playable');
  }
}

// Steps run while the page is shown and has the focus, as the desktop runs
// frames only while its window is active.
function active() {
  return document.visibilityState === 'visible' && document.hasFocus();
}

function follow() {
  if (running && !manual && active()) {
    if (!animationFrame) animationFrame = requestAnimationFrame(onAnimationFrame);
    return;
  }
  if (animationFrame) cancelAnimationFrame(animationFrame);
  animationFrame = 0;
  scheduler.pause();
}

// A key released while the page had no focus would never be seen: all are
// let go when it goes.
function onLeave() {
  keys.releaseAll();
  writeKeys();
  follow();
}

let watchedRatio = 0;  // the device pixel ratio whose change is watched for

// The largest whole scale of the frame that fits the page in device pixels,
// centred on whole device pixels, so every frame pixel is a sharp square.
function layout() {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.floor(window.innerWidth * ratio);
  const height = Math.floor(window.innerHeight * ratio);
  const scale = Math.max(1, Math.min(Math.floor(width / 640), Math.floor(height / 480)));
  screen.style.width = `${(640 * scale) / ratio}px`;
  screen.style.height = `${(480 * scale) / ratio}px`;
  screen.style.left = `${Math.floor((width - 640 * scale) / 2) / ratio}px`;
  screen.style.top = `${Math.floor((height - 480 * scale) / 2) / ratio}px`;
  panel.dock(Math.floor((width - 640 * scale) / 2) / ratio);
  // A new ratio (the page dragged to another screen, zoomed) may leave the
  // window's size as it was: it is watched for apart, one query at a time.
  if (ratio !== watchedRatio) {
    watchedRatio = ratio;
    matchMedia(`(resolution: ${ratio}dppx)`).addEventListener('change', layout, {once: true});
  }
}

function toggleFullScreen() {
  fullScreenButton.blur();  // keys stay the game's, not the button's
  if (document.fullscreenElement) {
    document.exitFullscreen();
  } else {
    document.documentElement.requestFullscreen().catch(() => {});
  }
}

async function loadPictures() {
  const response = await fetch('pictures.json');
  const paths = response.ok ? await response.json() : [];
  return Promise.all(paths.map((path) => decodePicture(location.href, path)));
}

async function main() {
  layout();
  window.addEventListener('resize', layout);
  window.addEventListener('keydown', onKey);
  window.addEventListener('keyup', onKey);
  window.addEventListener('blur', onLeave);
  window.addEventListener('focus', follow);
  document.addEventListener('visibilitychange', () => (active() ? follow() : onLeave()));
  fullScreenButton.addEventListener('click', toggleFullScreen);
  // A watched round is over when it has been shown: the next run is the
  // player's.
  document.getElementById('again').addEventListener('click', () => {
    if (run.watch) location.assign(address({}));
    else location.reload();
  });

  const [, pictures] = await Promise.all([createUnibite(game), loadPictures()]);
  for (const picture of pictures) handOver(picture);
  const note = document.getElementById('run-note');
  if (run.daily !== null && withString(run.daily, (date) => game._unibite_play_daily(date))) {
    note.textContent = `Today's challenge, ${run.daily}`;
    note.hidden = false;
  }
  if (run.watch !== null &&
      withString(run.watch.text, (text) => game._unibite_watch(text, run.watch.from, run.watch.tail))) {
    note.textContent = `Watching ${run.watch.what}`;
    note.hidden = false;
  }
  running = game._unibite_start(seed !== null ? 1 : 0, seed ?? 0, testing ? 1 : 0) === 1;
  heldKeys = game._unibite_held_keys();
  writeKeys();
  if (testing) window.unibiteTest = testHook();
  follow();
}

function testHook() {
  return {
    // Runs n steps (with &manual); returns the frame then shown.
    step(n = 1) {
      for (let i = 0; i < n && pass(); ++i) {}
      return game._unibite_step();
    },
    // The frame the canvas shows, and a hash of its pixels (FNV-1a over the
    // R, G, B, A bytes), read together; with `withPixels`, the pixels too,
    // base64 (for a failure's pictures).
    read(withPixels = false) {
      const frame = game._unibite_step();
      const data = context.getImageData(0, 0, 640, 480).data;
      let hash = 0x811c9dc5;
      for (let i = 0; i < data.length; ++i) hash = Math.imul(hash ^ data[i], 0x01000193);
      const read = {frame, hash: hash >>> 0};
      if (withPixels) {
        let text = '';
        for (let i = 0; i < data.length; i += 0x8000) {
          text += String.fromCharCode(...data.subarray(i, i + 0x8000));
        }
        read.pixels = btoa(text);
      }
      return read;
    },
    keyLog: () => game.UTF8ToString(game._unibite_key_log()),
    running: () => running,
    active,
    stepsPerFrame: () => stepsPerFrame.slice(),
  };
}

main().catch((error) => {
  console.error('unibite: cannot start:', error);
  ended.hidden = false;
});
