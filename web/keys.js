// SPDX-License-Identifier: MIT
// The keyboard as the game reads it: KeyboardEvent.code, the key's place on
// the keyboard, to the PC set-1 scan codes the game's key counts use (the
// generated keymap.js), the rule of the key that types z, and the held keys
// by scan code.
//
// Z follows the layout as on the desktop (host/sdl_keymap.h): the key that
// types z counts as Z wherever it sits (on QWERTZ the key labelled Z, in Y's
// place, bites), and the key in Z's place counts as the key it swapped with,
// so that no two keys share a count. The page cannot ask the layout where z
// is, so it learns it from the keys: a key that types z is where z is; a key
// in Z's place that types another Latin letter shows that z has moved, and
// until z is typed it is taken to have swapped with that letter's key (as on
// QWERTZ and AZERTY); a key where z was that types another Latin letter shows
// that the layout changed back. Where no key has shown otherwise (a layout
// that types no Latin letter, an input method composing) Z is in its place.

// KeyboardEvent.code -> scan code, written by the build from r/keys.tsv, the
// table the desktop's comes from too.
import {SCAN_CODES} from './keymap.js';

export {SCAN_CODES};

export const KEY_CODE_COUNT = 238;
export const SCAN_Z = 0x2C;

// The keys the game reads: Escape, Z, Up, Down. The page's own action for
// them (scrolling, say) is suppressed; every other key keeps the browser's.
export const GAME_KEYS = new Set([0x01, SCAN_Z, 0xC8, 0xD0]);

// The code a key in place `scan` counts under when the key that types z is
// at `zTyper` (a scan code; -1 or SCAN_Z: in Z's place): the key that types z
// counts as Z, the key in Z's place as the one it swapped with. The same rule
// as the desktop's InLayout (host/sdl_keymap.cpp); both are held to
// tests/support/key_layouts.tsv.
export function inLayout(scan, zTyper) {
  if (zTyper < 0 || zTyper === SCAN_Z) return scan;
  if (scan === zTyper) return SCAN_Z;
  if (scan === SCAN_Z) return zTyper;
  return scan;
}

// Where z is after a keydown of the key at `code` that types `key`, when it
// was at `zTyper`.
export function zTyperAfter(zTyper, code, key) {
  if (typeof key !== 'string' || !/^[A-Za-z]$/.test(key)) return zTyper;
  const scan = SCAN_CODES.get(code) ?? -1;
  if (scan < 0) return zTyper;
  if (key === 'z' || key === 'Z') return scan;
  if (scan === SCAN_Z && zTyper === SCAN_Z) {
    return SCAN_CODES.get(`Key${key.toUpperCase()}`) ?? SCAN_Z;
  }
  if (scan === zTyper) return SCAN_Z;
  return zTyper;
}

// The scan code the key at `code` that types `key` counts under, -1 for
// none, with z at `zTyper`. A key that types z is Z even where its place is
// unknown (an on-screen keyboard's).
export function scanCodeOf(code, key, zTyper = SCAN_Z) {
  if (key === 'z' || key === 'Z') return SCAN_Z;
  return inLayout(SCAN_CODES.get(code) ?? -1, zTyper);
}

// The held keys: which physical keys are down, and under which scan code
// each went down (a key goes up under the code it went down with, whatever
// it would type by then).
export class HeldKeys {
  constructor() {
    this.byPlace = new Map();  // KeyboardEvent.code -> scan code
    this.zTyper = SCAN_Z;  // the place of the key that types z, as the keys showed it
    this.table = new Uint8Array(KEY_CODE_COUNT);  // 1 while a key of that code is down
  }

  // A keydown or keyup; returns the scan code it counts under (-1: none).
  onKey(type, code, key) {
    if (type === 'keydown') {
      if (this.byPlace.has(code)) return this.byPlace.get(code);  // repeat
      this.zTyper = zTyperAfter(this.zTyper, code, key);
      const scan = scanCodeOf(code, key, this.zTyper);
      this.byPlace.set(code, scan);
      this.refresh();
      return scan;
    }
    if (!this.byPlace.has(code)) return scanCodeOf(code, key, this.zTyper);
    const scan = this.byPlace.get(code);
    this.byPlace.delete(code);
    this.refresh();
    return scan;
  }

  // Every key up: the page lost the focus, and keys released meanwhile would
  // never be seen.
  releaseAll() {
    this.byPlace.clear();
    this.refresh();
  }

  refresh() {
    this.table.fill(0);
    for (const scan of this.byPlace.values()) {
      if (scan >= 0 && scan < KEY_CODE_COUNT) this.table[scan] = 1;
    }
  }
}
