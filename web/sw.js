// SPDX-License-Identifier: MIT
// The service worker: the game offline after one visit. The site's build
// (tools/web_site.py) writes into it the name of the build's folder, the
// hash of the build's content, and the list of the site's files.
//
// Every file of a build but the page itself lies in that build's folder, so
// the files of two builds never share a name: a page of one build can only
// ever load that build's files, and a new deploy cannot be mixed with an old
// one. The page is asked of the network first (within a few seconds), so
// the next load after a deploy is the new build, from the network, entirely;
// the cache answers for it when the network does not. The files in build
// folders never change and come from the cache first. Installed, this worker
// keeps every file of its build in a cache named after it; once it takes
// over, it deletes the caches of other builds.
const BUILD = '@BUILD@';
const FILES = @FILES@;
const CACHE = `unibite-${BUILD}`;
// How long the network may take with the page before the cached one is
// shown: a network that never answers must not keep the game away.
const PAGE_LIMIT_MS = 4000;

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    await cache.addAll(FILES.map((file) => new Request(file, {cache: 'no-cache'})));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith('unibite-') && name !== CACHE) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin) return;
  const inBuild = /^[0-9a-f]{12}\//.test(url.pathname.slice(new URL(self.registration.scope).pathname.length));
  event.respondWith(inBuild ? fromCache(request) : fromNetwork(request));
});

async function fromCache(request) {
  return (await caches.match(request)) ?? fetch(request);
}

// The page (and the manifest beside it): the network's, unless it fails or
// is late; a page asked for with a query (?test…) is the same page.
async function fromNetwork(request) {
  const cached = () => caches.match(request.mode === 'navigate' ? new URL('./', self.registration.scope) : request,
                                    {ignoreSearch: true});
  let timer;
  const late = new Promise((resolve) => (timer = setTimeout(resolve, PAGE_LIMIT_MS, null)));
  try {
    const response = await Promise.race([fetch(request.url, {cache: 'no-cache'}), late]);
    if (response !== null && (response.ok || !(await cached()))) return response;
  } catch (error) {
    // Offline, or the server is gone: the cached page.
  } finally {
    clearTimeout(timer);
  }
  return (await cached()) ?? Response.error();
}
