// SPDX-License-Identifier: MIT
// The page's client of a score board (unibite-board), opt-in: it does
// nothing until the page knows a board's address, from the site's
// board.json (written at build time, tools/web.sh with UNIBITE_BOARD_URL) or
// from the player's settings (the Board button; kept in this browser).
// Then the game is started with a seed the page chooses and kept as a
// recording (host/web/web_backend.cpp), so that it can be sent; after a
// round ends
// the player may press "Submit to the board"; and the board's top ten of
// today (UTC) for the mode last played is shown beside the game. The board
// replays the recording and takes the score from its replay; the last round
// the recording finishes is the one it takes.
//
// Text from the board is only ever put in as text (textContent), never as
// markup.

const SETTINGS = 'unibite.board';
const Scene = {Opening: 0, PlayMode1: 2, PlayMode2: 3, PlayMode3: 4, GameOver: 5, Clear: 6};
const MODES = {[Scene.PlayMode1]: 'slow', [Scene.PlayMode2]: 'quick', [Scene.PlayMode3]: 'long'};

// The board's address and the player's name: the test's query (with
// ?test), the player's settings, or the site's board.json; none, off.
export async function boardSettings(params, testing) {
  if (testing && params.has('board')) {
    return {url: params.get('board'), name: params.get('name') ?? 'tester', saved: false};
  }
  try {
    const saved = JSON.parse(localStorage.getItem(SETTINGS) ?? 'null');
    if (saved && typeof saved.url === 'string') return {...saved, saved: true};
  } catch {
    // Settings that cannot be read are no settings.
  }
  try {
    const response = await fetch(new URL('board.json', import.meta.url));
    if (response.ok) {
      const site = await response.json();
      if (typeof site.url === 'string' && site.url !== '') return {url: site.url, name: '', saved: false};
    }
  } catch {
    // A site without a board.
  }
  return {url: '', name: '', saved: false};
}

function today() {
  return new Date().toISOString().slice(0, 10);
}

export class BoardClient {
  // `game` is the module, started to record; `settings` from
  // boardSettings.
  constructor(game, settings) {
    this.game = game;
    this.url = settings.url.replace(/\/+$/, '');
    this.name = settings.name;
    this.scene = -1;
    this.mode = 'quick';
    this.panel = document.getElementById('board');
    this.submit = document.getElementById('board-submit');
    this.status = document.getElementById('board-status');
    this.title = document.getElementById('board-title');
    this.list = document.getElementById('board-top');
    this.submit.addEventListener('click', () => {
      this.submit.blur();
      this.send();
    });
    this.panel.hidden = this.url === '';
    if (this.url !== '') this.showTop();
  }

  get enabled() {
    return this.url !== '';
  }

  // After each step: a round that ends offers itself; a new one, or the
  // game begun again, takes the offer away.
  followScene() {
    if (!this.enabled) return;
    const scene = this.game._unibite_scene();
    if (scene === this.scene) return;
    if (MODES[scene] !== undefined || scene === Scene.Opening) {
      if (MODES[scene] !== undefined) this.mode = MODES[scene];
      this.submit.hidden = true;
    } else if ((scene === Scene.GameOver || scene === Scene.Clear) && MODES[this.scene] !== undefined) {
      this.submit.hidden = false;
      this.status.textContent = '';
    }
    this.scene = scene;
  }

  // The run as a recording: since the page started or since the last
  // Escape, which starts the game again (and a recording of its own).
  recording() {
    return this.game.UTF8ToString(this.game._unibite_recording());
  }

  async send() {
    this.submit.hidden = true;
    this.status.textContent = 'Sending the round…';
    try {
      const response = await fetch(`${this.url}/rounds?name=${encodeURIComponent(this.name || 'anonymous')}`, {
        method: 'POST', headers: {'Content-Type': 'text/plain'}, body: this.recording(),
      });
      const answer = await response.json();
      if (response.ok) {
        this.status.textContent = `Verified: ${answer.mode} mode, score ${answer.score} (entry ${answer.id}).`;
        this.mode = answer.mode;
      } else {
        this.status.textContent = `The board refused it: ${answer.error ?? response.status}`;
        this.submit.hidden = response.status !== 503 && response.status !== 429;
      }
    } catch (error) {
      this.status.textContent = `The board cannot be reached (${error.message}).`;
      this.submit.hidden = false;
    }
    await this.showTop();
  }

  async showTop() {
    this.title.textContent = `Today's top ten, ${this.mode} mode`;
    try {
      const response = await fetch(`${this.url}/top?mode=${this.mode}&day=${today()}&n=10`);
      const entries = response.ok ? await response.json() : [];
      this.list.replaceChildren(...entries.map((entry) => {
        const item = document.createElement('li');
        item.textContent = `${entry.name}: ${entry.score}`;
        return item;
      }));
    } catch {
      this.list.replaceChildren();
    }
  }
}

// The settings form: the board's address (empty: no board) and the name to
// submit under, kept in this browser. A change starts the game again, so
// that the new session is recorded from its start.
export function settingsForm(settings) {
  const button = document.getElementById('board-settings');
  const form = document.getElementById('board-form');
  const url = document.getElementById('board-url');
  const name = document.getElementById('board-name');
  button.addEventListener('click', () => {
    button.blur();
    url.value = settings.url;
    name.value = settings.name;
    form.hidden = !form.hidden;
  });
  document.getElementById('board-cancel').addEventListener('click', () => (form.hidden = true));
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    const address = url.value.trim();
    if (address === '') {
      localStorage.removeItem(SETTINGS);
    } else {
      localStorage.setItem(SETTINGS, JSON.stringify({url: address, name: name.value.trim()}));
    }
    location.reload();
  });
}
