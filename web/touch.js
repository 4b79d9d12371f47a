// SPDX-License-Identifier: MIT
// Playing with a finger. A touch anywhere on the stage (the picture and the
// black around it) holds Z for as long as the finger is down: a tap goes on
// from the opening, chooses in the menu, bites in a round. The menu's rows
// are chosen with two buttons beside the picture, ▲ and ▼, each holding Up
// or Down while touched. Buttons rather than swipes or touching a row: a
// touch on the picture is already Z, which would choose the row the cursor
// is on before a swipe could move it, and the buttons work the same in every
// scene and for every finger.
//
// The game's touches never select, scroll, zoom or open a context menu (the
// page's style turns those off for the stage and the buttons, and the
// events' defaults are prevented). On a touch device the buttons are shown,
// and a short hint the first time (remembered in local storage).

const HINT_SEEN = 'unibite-touch-hint-seen';
const HINT_MIN_MS = 1000;
const HINT_MS = 8000;

// Whether this is a touch device: one with a touch screen, or whose main
// pointer is a finger.
export function touchDevice() {
  return navigator.maxTouchPoints > 0 || matchMedia('(any-pointer: coarse)').matches;
}

export class Touch {
  // `stage` is held as Z, `up` and `down` as Up and Down; `onChange()` hears
  // of every change of what is held, `onGesture()` of every touch (which
  // unlocks the sound).
  constructor({stage, up, down, pad, hint}, onChange, onGesture) {
    this.held = {z: new Set(), up: new Set(), down: new Set()};
    this.onChange = onChange;
    this.pad = pad;
    this.hint = hint;
    this.hold(stage, 'z', (event) => event.pointerType !== 'mouse');
    this.hold(up, 'up', () => true);
    this.hold(down, 'down', () => true);
    for (const element of [stage, pad]) {
      element.addEventListener('contextmenu', (event) => event.preventDefault());
      element.addEventListener('selectstart', (event) => event.preventDefault());
      // Safari's pinch and double-tap zoom come as touch events.
      element.addEventListener('touchstart', (event) => event.preventDefault(), {passive: false});
      element.addEventListener('touchmove', (event) => event.preventDefault(), {passive: false});
      element.addEventListener('dblclick', (event) => event.preventDefault());
    }
    for (const type of ['pointerdown', 'pointerup']) {
      window.addEventListener(type, (event) => {
        if (event.pointerType !== 'mouse') onGesture();
      }, true);
    }
    window.addEventListener('pointerdown', (event) => {
      if (event.pointerType === 'touch') this.show();
    }, true);
    if (touchDevice()) this.show();
  }

  // Holds `key` while a pointer that `counts` is down on `element`.
  hold(element, key, counts) {
    const held = this.held[key];
    element.addEventListener('pointerdown', (event) => {
      if (!counts(event) || event.button > 0) return;
      event.preventDefault();
      element.setPointerCapture?.(event.pointerId);
      held.add(event.pointerId);
      this.onChange();
    });
    const end = (event) => {
      if (held.delete(event.pointerId)) this.onChange();
    };
    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
      element.addEventListener(type, end);
    }
  }

  // The buttons, and the hint once.
  show() {
    if (!this.pad.hidden) return;
    this.pad.hidden = false;
    document.documentElement.dataset.touch = '';
    let seen = true;
    try {
      seen = localStorage.getItem(HINT_SEEN) === '1';
      localStorage.setItem(HINT_SEEN, '1');
    } catch (error) {
      // No storage (a private window, say): the hint every time.
      seen = false;
    }
    if (seen) return;
    // Until the player's next tap, or for a few seconds; not the tap that
    // may have shown it.
    this.hint.hidden = false;
    const away = () => {
      this.hint.hidden = true;
      window.removeEventListener('pointerup', away, true);
    };
    setTimeout(() => window.addEventListener('pointerup', away, true), HINT_MIN_MS);
    setTimeout(away, HINT_MS);
  }

  // Whether Z, Up and Down are held by a touch.
  get z() { return this.held.z.size > 0; }
  get up() { return this.held.up.size > 0; }
  get down() { return this.held.down.size > 0; }

  // Every touch let go (the page lost the focus).
  releaseAll() {
    for (const held of Object.values(this.held)) held.clear();
  }
}
