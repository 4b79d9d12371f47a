// SPDX-License-Identifier: MIT
// The page's keyboard (web/keys.js): places to scan codes, Z by the key that
// types z, and the held keys.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {HeldKeys, SCAN_CODES, scanCodeOf} from '../keys.js';

test('keys count under the scan codes of their places; Z under the key that types z', () => {
  const cases = [
    ['KeyZ', 'z', 0x2C, 'US and most layouts'],
    ['KeyZ', 'Z', 0x2C, 'with Shift or Caps Lock'],
    ['KeyY', 'z', 0x2C, 'QWERTZ: the key labelled Z, in Y\'s place'],
    ['KeyZ', 'y', -1, 'QWERTZ: the key in Z\'s place types y'],
    ['KeyW', 'z', 0x2C, 'AZERTY'],
    ['KeyZ', 'w', -1, 'AZERTY'],
    ['KeyZ', 'Process', 0x2C, 'an input method composing'],
    ['KeyZ', 'я', 0x2C, 'a Cyrillic layout types no Latin letter'],
    ['KeyZ', 'Dead', 0x2C, 'a dead key'],
    ['KeyY', 'y', 0x15, 'US'],
    ['ArrowUp', 'ArrowUp', 0xC8, ''],
    ['ArrowDown', 'ArrowDown', 0xD0, ''],
    ['Escape', 'Escape', 0x01, ''],
    ['IntlHash', '#', 0x2B, 'the ISO key shares the backslash\'s code'],
    ['NumpadEnter', 'Enter', 0x9C, ''],
    ['Fn', 'Fn', -1, 'no scan code'],
  ];
  for (const [code, key, want, why] of cases) {
    assert.equal(scanCodeOf(code, key), want, `${code} typing ${key} (${why})`);
  }
  for (const scan of SCAN_CODES.values()) assert.ok(scan > 0 && scan < 238);
});

test('a key goes up under the code it went down with; repeats and a second key change nothing', () => {
  const keys = new HeldKeys();
  keys.onKey('keydown', 'KeyY', 'z');  // QWERTZ's Z
  assert.equal(keys.table[0x2C], 1);
  keys.onKey('keydown', 'KeyY', 'z');  // auto-repeat
  keys.onKey('keydown', 'KeyZ', 'Process');  // another key that counts as Z
  keys.onKey('keyup', 'KeyY', 'y');  // the layout switched meanwhile
  assert.equal(keys.table[0x2C], 1, 'the other key still holds Z');
  assert.equal(keys.table[0x15], 0);
  keys.onKey('keyup', 'KeyZ', 'z');
  assert.equal(keys.table[0x2C], 0);
  keys.onKey('keyup', 'KeyQ', 'q');  // up without a down: nothing
  assert.ok(keys.table.every((v) => v === 0));
});

test('every key is let go at once when the page loses the focus', () => {
  const keys = new HeldKeys();
  for (const code of ['KeyZ', 'ArrowUp', 'ShiftLeft']) keys.onKey('keydown', code, '');
  assert.equal(keys.table.reduce((n, v) => n + v, 0), 3);
  keys.releaseAll();
  assert.ok(keys.table.every((v) => v === 0));
});
