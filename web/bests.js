// SPDX-License-Identifier: MIT
// The page's best rounds and what a run plays.
//
// The game's module keeps its texts in the page's storage, localStorage,
// one entry per text under "unibite/" + its name: the table "bests.txt" and
// the recordings beside it, the same texts as the desktop keeps in its
// files (host/best_rounds.h), so a recording downloaded here plays and
// verifies there. The panel shows the table beside the picture (or, where
// the page leaves no room beside it, behind a button), with "watch" (the
// round again, in this page) and "download" (its recording, a file).
//
// What a run plays is in the page's address: nothing for a round of the
// player's own, ?daily for today's challenge (UTC), ?watch=KEY for a best
// round, ?watch=file for a recording opened from a file.

const PREFIX = 'unibite/';

// The module's storage (host/web/web_rounds.cpp): false from save when the
// storage is full or not allowed.
export const storage = {
  load(name) {
    try {
      return localStorage.getItem(PREFIX + name);
    } catch {
      return null;
    }
  },
  save(name, text) {
    try {
      localStorage.setItem(PREFIX + name, text);
      return true;
    } catch {
      return false;
    }
  },
  remove(name) {
    try {
      localStorage.removeItem(PREFIX + name);
    } catch {
      // Nothing to remove where nothing can be kept.
    }
  },
};

// A recording opened from a file waits here while the page loads again to
// show it.
const OPENED = PREFIX + 'opened.rec';

const MODES = {slow: 'slow', quick: 'quick', long: 'long quick'};
// A best round is shown from a second before the menu's choice began it,
// and four seconds after it ended (as unibite --play best:MODE shows it).
const LEAD_IN = 60;
const TAIL = 240;

// The table's good lines: {key, mode, daily, score, frames, date, start,
// recording}. The module reads and writes the table; the page only shows it.
export function readBests(text) {
  const lines = (text ?? '').split('\n').map((l) => l.replace(/#.*/, '').trim()).filter(Boolean);
  if (lines[0] !== 'unibite-bests 1') return [];
  const entries = [];
  for (const line of lines.slice(1)) {
    const [key, score, frames, date, start, recording, extra] = line.split(/\s+/);
    const match = /^(?:daily-(\d{4}-\d{2}-\d{2})-)?(slow|quick|long)$/.exec(key ?? '');
    if (!match || extra !== undefined || recording === undefined) continue;
    entries.push({key, daily: match[1] ?? null, mode: match[2], score: Number(score),
                  frames: Number(frames), date, start: Number(start), recording});
  }
  return entries;
}

export function bests() {
  return readBests(storage.load('bests.txt'));
}

// Today's date in UTC, as the desktop takes it.
export function todayUtc(now = new Date()) {
  return now.toISOString().slice(0, 10);
}

function length(frames) {
  const seconds = Math.floor(frames / 60);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

// What this page's run plays: {daily: DATE or null, watch: {text, from,
// tail, what} or null}. With ?test, &today=DATE names the day.
export function chosenRun(params, testing) {
  const run = {daily: null, watch: null};
  const watch = params.get('watch');
  if (watch === 'file') {
    const text = sessionStorage.getItem(OPENED);
    if (text !== null) run.watch = {text, from: 1, tail: 0, what: 'a recording'};
  } else if (watch !== null) {
    const entry = bests().find((e) => e.key === watch);
    const text = entry ? storage.load(entry.recording) : null;
    if (text !== null) {
      run.watch = {text, from: Math.max(1, entry.start - LEAD_IN), tail: TAIL,
                   what: `the best round of ${describe(entry)}`};
    }
  } else if (params.has('daily')) {
    const given = testing ? params.get('today') : null;
    run.daily = given && /^\d{4}-\d{2}-\d{2}$/.test(given) ? given : todayUtc();
  }
  return run;
}

function describe(entry) {
  const mode = `the ${MODES[entry.mode]} mode`;
  return entry.daily ? `today's challenge of ${entry.daily} (${mode})` : mode;
}

// The address of the page with `change` made to its query (test's keys kept).
export function address(change) {
  const params = new URLSearchParams(location.search);
  for (const name of ['daily', 'watch', 'today']) {
    if (name !== 'today' || !params.has('test')) params.delete(name);
  }
  for (const [name, value] of Object.entries(change)) params.set(name, value);
  const query = params.toString().replace(/=(?=&|$)/g, '');
  return location.pathname + (query ? `?${query}` : '');
}

function download(entry) {
  const text = storage.load(entry.recording);
  if (text === null) return;
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], {type: 'text/plain'}));
  link.download = `unibite-${entry.key}.rec`;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// The panel: `panel` holds the table's rows (#bests-rows) and the empty
// note (#bests-empty); `button` opens and closes it where it is not docked.
export class BestsPanel {
  constructor(panel, button) {
    this.panel = panel;
    this.button = button;
    this.docked = false;
    this.open = false;
    button.addEventListener('click', () => {
      button.blur();  // keys stay the game's
      this.open = !this.open;
      this.show();
    });
    panel.querySelector('#watch-file').addEventListener('change', (event) => {
      const file = event.target.files[0];
      if (!file) return;
      file.text().then((text) => {
        sessionStorage.setItem(OPENED, text);
        location.assign(address({watch: 'file'}));
      });
    });
    for (const [id, change] of [['daily', {daily: ''}], ['normal', {}]]) {
      panel.querySelector(`#${id}`).addEventListener('click', () => location.assign(address(change)));
    }
    this.refresh();
  }

  // Beside the picture when the bar to its left is `room` CSS pixels wide
  // enough for it; behind its button otherwise.
  dock(room) {
    this.docked = room >= 240;
    this.panel.style.width = this.docked ? `${Math.min(room - 40, 300)}px` : '';
    this.show();
  }

  show() {
    this.panel.classList.toggle('docked', this.docked);
    this.panel.hidden = !(this.docked || this.open);
    this.button.hidden = this.docked;
  }

  refresh() {
    const rows = this.panel.querySelector('#bests-rows');
    rows.replaceChildren();
    // The modes first, then today's challenge by date, the newest first.
    const rank = (e) => Object.keys(MODES).indexOf(e.mode);
    const entries = bests().sort((a, b) => {
      if ((a.daily === null) !== (b.daily === null)) return a.daily === null ? -1 : 1;
      if (a.daily !== b.daily) return a.daily < b.daily ? 1 : -1;
      return rank(a) - rank(b);
    });
    for (const entry of entries) {
      const row = document.createElement('tr');
      row.dataset.key = entry.key;
      const cell = (text, name) => {
        const td = document.createElement('td');
        td.textContent = text;
        td.className = name;
        row.append(td);
        return td;
      };
      // The date is not broken over two lines.
      const day = (entry.daily ?? '').replaceAll('-', '\u2011');
      cell(entry.daily ? `${MODES[entry.mode]}, challenge of\u00a0${day}` : MODES[entry.mode], 'mode');
      cell(String(entry.score), 'score');
      cell(length(entry.frames), 'length');
      const actions = cell('', 'actions');
      for (const [label, act] of [['watch', () => location.assign(address({watch: entry.key}))],
                                  ['download', () => download(entry)]]) {
        const button = document.createElement('button');
        button.type = 'button';
        button.textContent = label;
        button.className = label;
        button.title = `${label} the best round of ${describe(entry)}, played ${entry.date}`;
        button.addEventListener('click', () => {
          button.blur();
          act();
        });
        actions.append(button);
      }
      rows.append(row);
    }
    this.panel.querySelector('#bests-empty').hidden = entries.length > 0;
  }
}
