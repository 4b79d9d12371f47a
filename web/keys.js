// SPDX-License-Identifier: MIT
// The keyboard as the game reads it: KeyboardEvent.code, the key's place on
// the keyboard, to the PC set-1 scan codes the game's key counts use (the
// same table as the desktop's, host/sdl_keymap.cpp), and the held keys by
// scan code.
//
// Z follows the layout: the key that types z counts as Z wherever it sits
// (on QWERTZ the key labelled Z, in Y's place, bites), and the key in Z's
// place counts as nothing when it types another Latin letter. Where the
// layout types no Latin letter (an input method composing, a Cyrillic
// layout), the key in Z's place is Z.

// KeyboardEvent.code -> scan code.
export const SCAN_CODES = new Map([
  ['Escape', 0x01], ['Digit1', 0x02], ['Digit2', 0x03], ['Digit3', 0x04], ['Digit4', 0x05],
  ['Digit5', 0x06], ['Digit6', 0x07], ['Digit7', 0x08], ['Digit8', 0x09], ['Digit9', 0x0A],
  ['Digit0', 0x0B], ['Minus', 0x0C], ['Equal', 0x0D], ['Backspace', 0x0E], ['Tab', 0x0F],
  ['KeyQ', 0x10], ['KeyW', 0x11], ['KeyE', 0x12], ['KeyR', 0x13], ['KeyT', 0x14],
  ['KeyY', 0x15], ['KeyU', 0x16], ['KeyI', 0x17], ['KeyO', 0x18], ['KeyP', 0x19],
  ['BracketLeft', 0x1A], ['BracketRight', 0x1B], ['Enter', 0x1C], ['ControlLeft', 0x1D],
  ['KeyA', 0x1E], ['KeyS', 0x1F], ['KeyD', 0x20], ['KeyF', 0x21], ['KeyG', 0x22],
  ['KeyH', 0x23], ['KeyJ', 0x24], ['KeyK', 0x25], ['KeyL', 0x26], ['Semicolon', 0x27],
  ['Quote', 0x28], ['Backquote', 0x29], ['ShiftLeft', 0x2A], ['Backslash', 0x2B],
  // The ISO key left of Enter sits where the US backslash is: same code.
  ['IntlHash', 0x2B],
  ['KeyZ', 0x2C], ['KeyX', 0x2D], ['KeyC', 0x2E], ['KeyV', 0x2F], ['KeyB', 0x30],
  ['KeyN', 0x31], ['KeyM', 0x32], ['Comma', 0x33], ['Period', 0x34], ['Slash', 0x35],
  ['ShiftRight', 0x36], ['NumpadMultiply', 0x37], ['AltLeft', 0x38], ['Space', 0x39],
  ['CapsLock', 0x3A], ['F1', 0x3B], ['F2', 0x3C], ['F3', 0x3D], ['F4', 0x3E], ['F5', 0x3F],
  ['F6', 0x40], ['F7', 0x41], ['F8', 0x42], ['F9', 0x43], ['F10', 0x44], ['NumLock', 0x45],
  ['ScrollLock', 0x46], ['Numpad7', 0x47], ['Numpad8', 0x48], ['Numpad9', 0x49],
  ['NumpadSubtract', 0x4A], ['Numpad4', 0x4B], ['Numpad5', 0x4C], ['Numpad6', 0x4D],
  ['NumpadAdd', 0x4E], ['Numpad1', 0x4F], ['Numpad2', 0x50], ['Numpad3', 0x51],
  ['Numpad0', 0x52], ['NumpadDecimal', 0x53], ['IntlBackslash', 0x56], ['F11', 0x57],
  ['F12', 0x58], ['F13', 0x64], ['F14', 0x65], ['F15', 0x66],
  // Japanese keys: Katakana/Hiragana, Ro, Henkan, Muhenkan, Yen.
  ['KanaMode', 0x70], ['IntlRo', 0x73], ['Convert', 0x79], ['NonConvert', 0x7B],
  ['IntlYen', 0x7D], ['NumpadEqual', 0x8D], ['MediaTrackPrevious', 0x90],
  ['MediaTrackNext', 0x99], ['NumpadEnter', 0x9C], ['ControlRight', 0x9D],
  ['AudioVolumeMute', 0xA0], ['LaunchApp2', 0xA1], ['MediaPlayPause', 0xA2],
  ['MediaStop', 0xA4], ['AudioVolumeDown', 0xAE], ['AudioVolumeUp', 0xB0],
  ['BrowserHome', 0xB2], ['NumpadComma', 0xB3], ['NumpadDivide', 0xB5],
  ['PrintScreen', 0xB7], ['AltRight', 0xB8], ['Pause', 0xC5], ['Home', 0xC7],
  ['ArrowUp', 0xC8], ['PageUp', 0xC9], ['ArrowLeft', 0xCB], ['ArrowRight', 0xCD],
  ['End', 0xCF], ['ArrowDown', 0xD0], ['PageDown', 0xD1], ['Insert', 0xD2], ['Delete', 0xD3],
  ['MetaLeft', 0xDB], ['MetaRight', 0xDC], ['ContextMenu', 0xDD], ['Power', 0xDE],
  ['Sleep', 0xDF], ['BrowserSearch', 0xE5], ['BrowserFavorites', 0xE6],
  ['BrowserRefresh', 0xE7], ['BrowserStop', 0xE8], ['BrowserForward', 0xE9],
  ['BrowserBack', 0xEA], ['LaunchApp1', 0xEB], ['LaunchMail', 0xEC], ['MediaSelect', 0xED],
]);

export const KEY_CODE_COUNT = 238;
export const SCAN_Z = 0x2C;

// The keys the game reads: Escape, Z, Up, Down. The page's own action for
// them (scrolling, say) is suppressed; every other key keeps the browser's.
export const GAME_KEYS = new Set([0x01, SCAN_Z, 0xC8, 0xD0]);

// The scan code a key counts under, -1 for none.
export function scanCodeOf(code, key) {
  if (typeof key === 'string' && (key === 'z' || key === 'Z')) return SCAN_Z;
  if (code === 'KeyZ' && typeof key === 'string' && /^[A-Ya-y]$/.test(key)) return -1;
  return SCAN_CODES.get(code) ?? -1;
}

// The held keys: which physical keys are down, and under which scan code
// each went down (a key goes up under the code it went down with, whatever
// it would type by then).
export class HeldKeys {
  constructor() {
    this.byPlace = new Map();  // KeyboardEvent.code -> scan code
    this.table = new Uint8Array(KEY_CODE_COUNT);  // 1 while a key of that code is down
  }

  // A keydown or keyup; returns the scan code it counts under (-1: none).
  onKey(type, code, key) {
    if (type === 'keydown') {
      if (this.byPlace.has(code)) return this.byPlace.get(code);  // repeat
      const scan = scanCodeOf(code, key);
      this.byPlace.set(code, scan);
      this.refresh();
      return scan;
    }
    if (!this.byPlace.has(code)) return scanCodeOf(code, key);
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
