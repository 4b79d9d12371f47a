// SPDX-License-Identifier: MIT
// Gamepads through the Gamepad API: before each step every pad's raw
// buttons and left stick go to the module, whose pad logic (the desktop's,
// host/pad_logic.h) folds them into the keyboard's sample. Only pads in the
// standard layout are read, as the desktop reads only the pads SDL knows as
// game controllers: another layout's buttons could mean anything.
//
// A pad pulled out is let go at once; one plugged in again in the same place
// is a new pad, and Back's second starts again on it, as on the desktop.
// Pads are read, not told of, so nothing is missed while the page has no
// focus: when steps run again they see the pads as they are then.
//
// Until a pad has been seen, a browser that tells of pads (it has
// ongamepadconnected, and fires gamepadconnected for a pad plugged in before
// the page loaded too, on the pad's first press) is asked for its pads only
// once a second, in case it keeps still about one: asking every step is
// most of what the page spends on pads. A browser without the event is
// asked every step.

export const PAD_SLOTS = 8;

// Steps between two looks for a pad the browser did not tell of.
const UNTOLD_STEPS = 60;

export class Pads {
  // `setPad(slot, present, buttons, stickY)` is the module's
  // unibite_set_pad; `onPress()` hears of every button newly pressed.
  constructor(setPad, onPress) {
    this.setPad = setPad;
    this.onPress = onPress;
    this.present = new Array(PAD_SLOTS).fill(false);
    this.ids = new Array(PAD_SLOTS).fill(null);
    this.buttons = new Array(PAD_SLOTS).fill(0);
    this.replugged = new Set();
    // Browsers show a page no pad before one of its buttons is pressed;
    // until then nothing is read.
    this.seen = false;
    this.tells = 'ongamepadconnected' in window;
    this.untold = 0;  // steps since the last look for an untold pad
    window.addEventListener('gamepadconnected', () => (this.seen = true));
    window.addEventListener('gamepaddisconnected', (event) => this.replugged.add(event.gamepad.index));
  }

  // Reads every pad and hands it over; call before each step.
  sample() {
    if (!navigator.getGamepads) return;
    const looking = !this.seen && !this.present.includes(true);  // for a first pad
    if (looking && this.tells && ++this.untold < UNTOLD_STEPS) return;
    this.untold = 0;
    const list = navigator.getGamepads();
    if (looking) {
      let any = false;
      for (let slot = 0; slot < list.length && !any; ++slot) any = list[slot] != null;
      if (!any) return;
      this.seen = true;
    }
    for (let slot = 0; slot < PAD_SLOTS; ++slot) {
      const pad = list[slot];
      const present = pad != null && pad.connected && pad.mapping === 'standard';
      const again = this.replugged.delete(slot) || (present && this.ids[slot] !== pad.id);
      if ((!present || again) && this.present[slot]) {
        this.setPad(slot, 0, 0, 0);
        this.present[slot] = false;
        this.buttons[slot] = 0;
      }
      if (!present) continue;
      let buttons = 0;
      const count = Math.min(pad.buttons.length, 32);
      for (let i = 0; i < count; ++i) {
        if (pad.buttons[i].pressed) buttons |= 1 << i;
      }
      buttons >>>= 0;
      if ((buttons & ~this.buttons[slot]) !== 0) this.onPress();
      this.setPad(slot, 1, buttons, pad.axes.length > 1 ? pad.axes[1] : 0);
      this.present[slot] = true;
      this.ids[slot] = pad.id;
      this.buttons[slot] = buttons;
    }
  }
}
