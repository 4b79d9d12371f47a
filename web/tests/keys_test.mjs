// SPDX-License-Identifier: MIT
// The page's keyboard (web/keys.js): places to scan codes, Z by the key that
// types z, and the held keys.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {test} from 'node:test';
import {fileURLToPath, pathToFileURL} from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.join(here, '..', '..');

// keys.js imports the map the build writes from r/keys.tsv (keymap.js, in
// the build's generated/web/, named by UNIBITE_KEYMAP): the two are put
// side by side in a temporary folder, as the site has them.
const keymap = process.env.UNIBITE_KEYMAP ??
  path.join(root, 'build', 'generated', 'web', 'keymap.js');
const scripts = fs.mkdtempSync(path.join(os.tmpdir(), 'unibite-keys-'));
fs.copyFileSync(path.join(here, '..', 'keys.js'), path.join(scripts, 'keys.js'));
fs.copyFileSync(keymap, path.join(scripts, 'keymap.js'));
const {HeldKeys, SCAN_CODES, SCAN_Z} = await import(pathToFileURL(path.join(scripts, 'keys.js')));
fs.rmSync(scripts, {recursive: true});

// The rows of tests/support/key_layouts.tsv, which the desktop's test plays too.
function layoutRows() {
  const file = path.join(root, 'tests', 'support', 'key_layouts.tsv');
  const rows = [];
  let header = false;
  fs.readFileSync(file, 'utf8').split('\n').forEach((text, i) => {
    if (text === '' || text.startsWith('#')) return;
    const fields = text.split('\t');
    if (!header) {
      assert.equal(text, 'layout\tevent\tkey\tcounts\tnote', `key_layouts.tsv:${i + 1}`);
      header = true;
      return;
    }
    assert.equal(fields.length, 5, `key_layouts.tsv:${i + 1}`);
    const [layout, event, key, counts, note] = fields;
    rows.push({line: i + 1, layout, event, key, counts: Number(counts), note});
  });
  return rows;
}

test('keys count as on the desktop, in each layout of key_layouts.tsv', () => {
  const rows = layoutRows();
  assert.ok(rows.length >= 10);
  let keys = null;
  let layout = null;
  for (const row of rows) {
    if (row.layout !== layout) [keys, layout] = [new HeldKeys(), row.layout];  // a fresh page
    const counted = keys.onKey('keydown', row.event, row.key);
    keys.onKey('keyup', row.event, row.key);
    assert.equal(counted, row.counts,
      `key_layouts.tsv:${row.line}: ${row.layout}, ${row.event} typing ${row.key} (${row.note})`);
  }
  for (const scan of SCAN_CODES.values()) assert.ok(scan > 0 && scan < 238);
});

test('a key that types z is Z where its place is unknown; a layout switched back is seen', () => {
  const keys = new HeldKeys();
  assert.equal(keys.onKey('keydown', '', 'z'), SCAN_Z, 'an on-screen keyboard\'s z');
  keys.onKey('keyup', '', 'z');
  assert.equal(keys.onKey('keydown', 'KeyY', 'z'), SCAN_Z, 'QWERTZ');
  keys.onKey('keyup', 'KeyY', 'z');
  // Switched to QWERTY: the key that typed z types y now, and Z's place is Z.
  assert.equal(keys.onKey('keydown', 'KeyY', 'y'), 0x15);
  keys.onKey('keyup', 'KeyY', 'y');
  assert.equal(keys.onKey('keydown', 'KeyZ', 'Process'), SCAN_Z);
});

test('a key goes up under the code it went down with; repeats and a second key change nothing', () => {
  const keys = new HeldKeys();
  keys.onKey('keydown', 'KeyY', 'z');  // QWERTZ's Z
  assert.equal(keys.table[0x2C], 1);
  keys.onKey('keydown', 'KeyY', 'z');  // auto-repeat
  keys.onKey('keydown', 'KeyZ', 'z');  // switched to QWERTY meanwhile: another key that counts as Z
  keys.onKey('keyup', 'KeyY', 'y');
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
