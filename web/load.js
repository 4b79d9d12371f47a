// SPDX-License-Identifier: MIT
// Fetching the game's files with a time limit, counting them for the loading
// indication, and the failures named for the player.
//
// Every file the page fetches itself (the module, the lists, the pictures,
// the sounds) must answer, body and all, within the limit, or the page says
// which one did not: a server that never answers would otherwise leave a
// black page forever. The limit is long beside a slow network (a file of
// the site takes a few seconds at worst on a poor mobile connection) and
// short beside a player's patience.

// Milliseconds a file may take; the boot script in index.html sets it (the
// browser tests shorten it).
export const LIMIT_MS = window.unibiteBoot?.limitMs ?? 20000;

// A failure the page shows as it stands: it names what failed and how;
// `reason` is how, without the name.
export class PageError extends Error {
  constructor(message, reason = message) {
    super(message);
    this.reason = reason;
  }
}

// How many files are asked for and how many have come; `onChange` hears of
// every change.
export class Progress {
  constructor(onChange) {
    this.asked = 0;
    this.done = 0;
    this.onChange = onChange;
  }
  ask() {
    ++this.asked;
    this.onChange(this);
  }
  finish() {
    ++this.done;
    this.onChange(this);
  }
}

// Fetches `url` and reads its body with `read` ('arrayBuffer', 'blob' or
// 'text'), all within the limit. Resolves to {response, body}; a response
// that is not OK resolves too (the caller names its status). Rejects with a
// PageError naming the file when the request fails or does not answer in
// time.
export async function fetchWithin(url, name, read, progress) {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), LIMIT_MS);
  progress?.ask();
  try {
    const response = await fetch(url, {signal: abort.signal});
    const body = response.ok ? await response[read]() : null;
    return {response, body};
  } catch (error) {
    if (abort.signal.aborted) {
      const late = `no answer within ${LIMIT_MS / 1000} s`;
      throw new PageError(`${name} did not arrive: ${late} from the server.`, late);
    }
    const failed = error.message || 'the network failed';
    throw new PageError(`${name} could not be fetched: ${failed}.`, failed);
  } finally {
    clearTimeout(timer);
    progress?.finish();
  }
}

// "HTTP 404 (Not Found)" for a response that is not OK.
export function statusOf(response) {
  return `HTTP ${response.status}${response.statusText ? ` (${response.statusText})` : ''}`;
}

// A promise that rejects with a PageError naming `name` when `promise` has
// not settled within the limit (for what the browser loads itself, such as
// a module script).
export function within(promise, name) {
  let timer;
  const late = new Promise((_, reject) => {
    const why = `no answer within ${LIMIT_MS / 1000} s`;
    timer = setTimeout(() => reject(new PageError(`${name} did not arrive: ${why} from the server.`, why)),
                       LIMIT_MS);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}
