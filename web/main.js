// SPDX-License-Identifier: MIT
// The page: it loads the game's module, pictures and sounds, starts the
// game, runs its steps on animation frames by the scheduler while the page
// is shown and has the focus, feeds it the keyboard, the gamepads and the
// touches, plays the sound effects each frame asks for, and shows each frame
// on its canvas, as large as the window allows (layout.js); the best rounds
// beside it and what a run plays are bests.js's. Whatever fails
// while loading is named on the page (load.js); the boot script in
// index.html covers what fails before this script runs.
import {StepScheduler} from './scheduler.js';
import {GAME_KEYS, HeldKeys, KEY_CODE_COUNT, SCAN_CODES, SCAN_Z} from './keys.js';
import {decodePicture, readsWithoutWebGL} from './pictures.js';
import {fetchWithin, PageError, Progress, statusOf, within} from './load.js';
import {place} from './layout.js';
import {Pads} from './pads.js';
import {Sound} from './sound.js';
import {Touch} from './touch.js';
import {BestsPanel, address, chosenRun, storage} from './bests.js';
import {BoardClient, boardSettings, settingsForm} from './board.js';

const boot = window.unibiteBoot ?? {show() {}};
boot.started = true;

// The browser tests' hook (web/tests): with ?test the page keeps a log of
// the keys each frame saw and of the game's state, and offers
// window.unibiteTest; &seed=N reseeds the game's random numbers after
// start-up, as the replay tool's --seed does; &manual leaves the stepping to
// the test. A player's page has none of it.
const params = new URLSearchParams(location.search);
const testing = params.has('test');
const manual = testing && params.has('manual');
const seed = testing && params.has('seed') ? Number(params.get('seed')) >>> 0 : null;

const screen = document.getElementById('screen');
const context = screen.getContext('2d', {alpha: false});
const fullScreenButton = document.getElementById('full-screen');
const muteButton = document.getElementById('mute');
const ended = document.getElementById('ended');
const panel = new BestsPanel(document.getElementById('bests'), document.getElementById('bests-button'));
const run = chosenRun(params, testing);

const ROW_BYTES = 640 * 4;
const SCAN_UP = SCAN_CODES.get('ArrowUp');
const SCAN_DOWN = SCAN_CODES.get('ArrowDown');
const MUTED = 'unibite-muted';
const scheduler = new StepScheduler();
const keys = new HeldKeys();
let heldKeys = 0;  // where the game's table of held keys lies in its memory
let board = null;  // the score board's client (board.js), when a board is set
let running = false;
let animationFrame = 0;
let shown = null;  // the module's frame as an ImageData (onPresent)
let shownAt = 0;  // where that frame lies in the module's memory
let playable = false;  // the first step has run (the mark unibite-playable)
const stepsPerFrame = [];  // with ?test: the steps each animation frame ran

function stored(name) {
  try {
    return localStorage.getItem(name);
  } catch (error) {
    return null;  // no storage (a private window, say)
  }
}

function store(name, value) {
  try {
    localStorage.setItem(name, value);
  } catch (error) {
    // Remembered for this page only.
  }
}

const sound = new Sound(stored(MUTED) === '1');

// The module's side of presenting, the caption, the icon and the sound
// effects (host/web/web_backend.cpp), and of the storage of the best rounds
// (host/web/web_rounds.cpp).
const game = {
  storage,
  onBests() {
    panel.refresh();
  },
  // Only the changed rows are put, from one picture of the module's whole
  // RGBA frame kept over its memory (made again when that memory grows and
  // moves, or the frame does).
  onPresent(rgba, top, bottom) {
    if (shown === null || shown.data.buffer !== game.HEAPU8.buffer || shownAt !== rgba) {
      shown = new ImageData(new Uint8ClampedArray(game.HEAPU8.buffer, rgba, 480 * ROW_BYTES), 640, 480);
      shownAt = rgba;
    }
    context.putImageData(shown, 0, 0, 0, top, 640, bottom - top);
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
      link.sizes = `${width}x${height}`;
      link.href = URL.createObjectURL(blob);
      document.head.append(link);
    });
  },
  onSound(effect) {
    sound.play(effect);
  },
};

const pads = new Pads((slot, present, buttons, stickY) => game._unibite_set_pad(slot, present, buttons, stickY),
                      () => sound.unlock(false));

const touch = new Touch({
  stage: document.getElementById('stage'), up: document.getElementById('touch-up'),
  down: document.getElementById('touch-down'), pad: document.getElementById('touch-pad'),
  hint: document.getElementById('hint'),
}, writeKeys, () => sound.unlock());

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
    const at = game._malloc(picture.rgba.length);
    game.HEAPU8.set(picture.rgba, at);
    if (!game._unibite_add_picture(path, picture.width, picture.height, at)) {
      withString('image is too large', (why) => game._unibite_picture_failed(path, why));
    }
    game._free(at);
  });
}

// The keyboard's held keys, and those a touch holds.
function writeKeys() {
  if (!heldKeys) return;
  const memory = game.HEAPU8;
  memory.set(keys.table.subarray(0, KEY_CODE_COUNT), heldKeys);
  if (touch.z) memory[heldKeys + SCAN_Z] = 1;
  if (touch.up) memory[heldKeys + SCAN_UP] = 1;
  if (touch.down) memory[heldKeys + SCAN_DOWN] = 1;
}

// M, the key that types m (or, where the layout types no Latin letter, the
// key in M's place), belongs to the page: it mutes and unmutes, and the game
// never sees it, as on the desktop.
function isMuteKey(event) {
  if (event.key === 'm' || event.key === 'M') return true;
  return event.code === 'KeyM' && !/^[\x20-\x7e]$/.test(event.key);
}

function setMuted(muted) {
  sound.setMuted(muted);
  store(MUTED, muted ? '1' : '0');
  muteButton.setAttribute('aria-pressed', String(muted));
  muteButton.textContent = muted ? 'Sound: off (M)' : 'Sound: on (M)';
}

function onKey(event) {
  // What is typed into the board's settings is not the game's.
  if (event.target instanceof HTMLInputElement) return;
  if (event.type === 'keydown') sound.unlock();
  // F11 is the browser's (full screen), as it is the window's on the
  // desktop: the game never sees it.
  if (event.code === 'F11') return;
  if (isMuteKey(event)) {
    if (event.type === 'keydown' && !event.repeat && !event.ctrlKey && !event.altKey && !event.metaKey) {
      setMuted(!sound.muted);
    }
    return;
  }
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
  pads.sample();
  if (game._unibite_pass()) {
    board?.followScene();
    return true;
  }
  running = false;
  follow();
  followRound();
  ended.hidden = false;
  return false;
}

// The frames a watched run skips run as fast as they go, a slice of each
// animation frame at a time so that the page stays responsive.
function skipAhead() {
  if (!game._unibite_skipping()) return false;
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
  if (steps > 0) followRound();
  if (testing) stepsPerFrame.push(steps);
  if (steps > 0 && !playable) {
    playable = true;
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
  touch.releaseAll();
  writeKeys();
  follow();
  followRound();
}

// The screen stays awake while a round is played and the page is shown
// (Screen Wake Lock, where the browser has it), and may sleep on the menu
// and the result screens. The browser lets the lock go when the page is
// hidden; it is asked for again when the round goes on.
const wake = {lock: null, asking: false, refusedAt: -Infinity};
const WAKE_RETRY_MS = 10000;

function followRound() {
  const want = running && document.visibilityState === 'visible' && game._unibite_in_round() === 1;
  if (want && wake.lock === null && !wake.asking && navigator.wakeLock &&
      performance.now() - wake.refusedAt > WAKE_RETRY_MS) {
    wake.asking = true;
    navigator.wakeLock.request('screen').then((lock) => {
      wake.asking = false;
      wake.lock = lock;
      lock.addEventListener('release', () => {
        if (wake.lock === lock) wake.lock = null;
      });
      followRound();
    }, () => {
      // Refused (a low battery, a policy): asked again a while later.
      wake.asking = false;
      wake.refusedAt = performance.now();
    });
  } else if (!want && wake.lock !== null) {
    const lock = wake.lock;
    wake.lock = null;
    lock.release().catch(() => {});
  }
}

let watchedRatio = 0;  // the device pixel ratio whose change is watched for

function layout() {
  const at = place(screen);
  // A new ratio (the page dragged to another screen, zoomed) may leave the
  // window's size as it was: it is watched for apart, one query at a time.
  const ratio = window.devicePixelRatio || 1;
  panel.dock(at.left / ratio);
  if (ratio !== watchedRatio) {
    watchedRatio = ratio;
    matchMedia(`(resolution: ${ratio}dppx)`).addEventListener('change', layout, {once: true});
  }
}

// Full screen, in landscape where the browser lets a page turn the screen
// (most phones' browsers do in full screen only).
function toggleFullScreen() {
  fullScreenButton.blur();  // keys stay the game's, not the button's
  if (document.fullscreenElement) {
    document.exitFullscreen().catch(() => {});
    return;
  }
  const root = document.documentElement;
  const request = root.requestFullscreen ?? root.webkitRequestFullscreen;
  if (!request) return;
  Promise.resolve(request.call(root)).then(() => window.screen.orientation?.lock?.('landscape'))
      .catch(() => {});
}

const progress = new Progress(({asked, done}) => {
  if (!running) boot.loading?.(`Loading… ${done} of ${asked} files`);
});

// The game's module: its script, then its WebAssembly, fetched and checked
// here so that a missing, damaged or wrong file is named.
async function loadModule() {
  let createUnibite;
  try {
    ({default: createUnibite} = await within(import('./unibite.js'), 'unibite.js'));
  } catch (error) {
    if (error instanceof PageError) throw error;
    const {response} = await fetchWithin(new URL('unibite.js', import.meta.url), 'unibite.js', 'text');
    throw new PageError(response.ok ? `unibite.js, the game's module script, is damaged: ${error.message}.` :
                                      `unibite.js, the game's module script, could not be loaded: ${statusOf(response)}.`);
  }
  const url = new URL('unibite.wasm', import.meta.url);
  const {response, body} = await fetchWithin(url, 'unibite.wasm', 'arrayBuffer', progress);
  if (!response.ok) throw new PageError(`unibite.wasm, the game's module, could not be loaded: ${statusOf(response)}.`);
  const magic = new Uint8Array(body, 0, Math.min(4, body.byteLength));
  if (magic.length < 4 || magic[0] !== 0 || magic[1] !== 0x61 || magic[2] !== 0x73 || magic[3] !== 0x6d) {
    const type = response.headers.get('content-type') ?? 'no type';
    throw new PageError(`unibite.wasm is not the game's module: the server sent ${body.byteLength} bytes of ${type}.`);
  }
  if (!WebAssembly.validate(body)) {
    throw new PageError(`unibite.wasm, the game's module, is damaged (${body.byteLength} bytes, not a whole module).`);
  }
  game.wasmBinary = body;
  game.onAbort = (what) => boot.show(`The game stopped: ${what}.`);
  try {
    await createUnibite(game);
  } catch (error) {
    throw new PageError(`unibite.wasm, the game's module, could not start: ${error.message}.`);
  }
}

// The pictures the game reads, decoded to their pixels (pictures.js).
async function loadPictures() {
  const {response, body} = await fetchWithin(new URL('pictures.json', import.meta.url), 'pictures.json', 'text', progress);
  if (!response.ok) throw new PageError(`pictures.json, the list of pictures, could not be loaded: ${statusOf(response)}.`);
  let paths;
  try {
    paths = JSON.parse(body);
  } catch (error) {
    throw new PageError(`pictures.json, the list of pictures, is damaged: ${error.message}.`);
  }
  if (!Array.isArray(paths) || paths.length === 0 || !paths.every((p) => typeof p === 'string' && p !== '')) {
    throw new PageError('pictures.json, the list of pictures, is damaged: it is not a list of file names.');
  }
  const fetchOne = (url, name) => fetchWithin(url, name, 'blob', progress);
  const pictures = await Promise.all(paths.map((path) => decodePicture(import.meta.url, path, fetchOne)));
  const failed = pictures.filter((picture) => picture.rgba === undefined);
  if (failed.length > 0) {
    const named = failed.slice(0, 3).map((picture) => `${picture.path} (${picture.why})`).join(', ');
    const more = failed.length > 3 ? ` and ${failed.length - 3} more` : '';
    throw new PageError(`The game's pictures could not be loaded: ${named}${more}.`);
  }
  return pictures;
}

// The sound effects the module names; one that fails is left out.
async function loadSounds() {
  const files = [];
  for (let effect = 0; effect < game._unibite_sound_count(); ++effect) {
    const path = game.UTF8ToString(game._unibite_sound_file(effect));
    files.push({name: game.UTF8ToString(game._unibite_sound_name(effect)), url: new URL(path, import.meta.url), label: path});
  }
  await sound.load(files, async (url, label) => {
    const {response, body} = await fetchWithin(url, label, 'arrayBuffer', progress);
    if (!response.ok) throw new Error(statusOf(response));
    return body;
  });
}

// Offline after one visit: the service worker (sw.js, beside the page)
// keeps this build's files. Registered once the game runs, so that its
// fetches do not slow the game's own.
function keepOffline() {
  if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
  navigator.serviceWorker.register(new URL('../sw.js', import.meta.url), {updateViaCache: 'none'})
      .catch((error) => console.warn(`unibite: this page will not work offline: ${error.message}`));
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
  muteButton.addEventListener('click', () => {
    muteButton.blur();
    sound.unlock();
    setMuted(!sound.muted);
  });
  setMuted(sound.muted);
  // A watched round is over when it has been shown: the next run is the
  // player's.
  document.getElementById('again').addEventListener('click', () => {
    if (run.watch) location.assign(address({}));
    else location.reload();
  });

  const [, pictures, settings] = await Promise.all([loadModule().then(loadSounds), loadPictures(),
    boardSettings(params, testing)]);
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
  // With a board, the player's run is recorded, with a seed chosen here (a
  // watched recording is no round of the player's).
  const recorded = settings.url !== '' && run.watch === null;
  const gameSeed = seed ?? (recorded ? crypto.getRandomValues(new Uint32Array(1))[0] : null);
  running = game._unibite_start(gameSeed !== null ? 1 : 0, gameSeed ?? 0, testing ? 1 : 0,
    recorded ? 1 : 0) === 1;
  if (!running) throw new PageError('The game could not start.');
  settingsForm(settings);
  if (recorded) board = new BoardClient(game, settings);
  heldKeys = game._unibite_held_keys();
  writeKeys();
  boot.loaded?.();
  if (readsWithoutWebGL()) {
    boot.note?.('This browser has no WebGL here: the pictures were read through a 2D canvas, ' +
                'and their soft edges may be a shade off.');
  }
  if (testing) window.unibiteTest = testHook();
  follow();
  keepOffline();
}

function testHook() {
  return {
    // Runs n steps (with &manual); returns the frame then shown.
    step(n = 1) {
      for (let i = 0; i < n && pass(); ++i) {}
      followRound();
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
    stateLog: () => game.UTF8ToString(game._unibite_state_log()),
    running: () => running,
    active,
    stepsPerFrame: () => stepsPerFrame.slice(),
    // The frame running now (during a step: the one whose sounds start).
    frameNow: () => game._unibite_step(),
    // The name of the effect an audio buffer holds, and the sound's state.
    effectOf: (buffer) => sound.nameOf(buffer),
    sound: () => ({muted: sound.muted, ...sound.latency()}),
    wakeLocked: () => wake.lock !== null,
    build: boot.build,
  };
}

function fail(error) {
  running = false;
  follow();
  console.error('unibite: cannot start:', error);
  boot.show(error instanceof PageError ? error.message : `The game could not start: ${error.message ?? error}.`);
}

if (boot.failed) {
  // The boot script has already said that the scripts came too late.
} else {
  main().catch(fail);
}
