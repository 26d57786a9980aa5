// The page's service worker: after one visit the page opens and runs without its server.
//
// It keeps every file of the site in a cache named after the site's version: the build writes
// the version (a hash of the files) and the list of files into the line below (web/stamp.js), so
// that each new version of the site is a new worker script, which the browser takes as an update.
// Installed, it fetches the whole list; activated, it drops the caches of other versions. Of the
// program's two builds (web/page.js loads one, as the page is cross-origin isolated or not) the
// list holds both; the page names its own when it registers the worker (sw.js?program=one or
// threads), and only that one is fetched at install, so that a first visit does not move the
// other's bytes too (it is kept when a page loads it, as every file is).
// The headers that make the page cross-origin isolated (web/serve.js) are kept with each file, so
// that a page opened from the cache is as isolated as the server last made it: a copy is kept
// anew when they change, as when the file does (the page that then loads the other build names
// it, and the worker is installed anew for it, but that may not be over before the server goes).
//
// Each request of the site goes to the server first, and what it sends is kept (a changed site
// is shown at the next visit, whole, and kept for the visit after it); only when the server does
// not answer (it is gone, or has said nothing for NETWORK_WAIT_MS) does the cached copy answer.
// The server's answers are its ETags' worth: mostly Not Modified, a few hundred bytes each.
const SITE = {version: 'unstamped', files: []};  // written by web/stamp.js at build time

const CACHE = `torvek-${SITE.version}`;
const NETWORK_WAIT_MS = 4000;
const scope = new URL(self.registration.scope);
const BUILDS = {one: /^torvek\.(js|wasm)$/, threads: /^(torvek-threads\.|thread\.js$)/};
const KEPT_HEADERS = ['ETag', 'Cross-Origin-Opener-Policy', 'Cross-Origin-Embedder-Policy', 'Cross-Origin-Resource-Policy'];

// The files fetched at install: the site's, less the program's build the page does not load
// (none left out when it named none).
function installed() {
  const program = new URL(self.location.href).searchParams.get('program');
  const others = Object.entries(BUILDS).filter(([name]) => program in BUILDS && name !== program).map(([, files]) => files);
  return SITE.files.filter((name) => !others.some((files) => files.test(name)));
}

// The cache's key of a request: the site's file it names (its folder's address is index.html).
function keyOf(url) {
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return null;
  const name = decodeURIComponent(url.pathname.slice(scope.pathname.length)) || 'index.html';
  return SITE.files.includes(name) ? new URL(name, scope).href : null;
}

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(installed())).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('torvek-') && n !== CACHE).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

async function answer(request, key) {
  const cache = await caches.open(CACHE);
  const fromNetwork = fetch(request).then(async (response) => {
    if (response.status === 200 && response.type === 'basic') {
      const kept = await cache.match(key);
      const same = kept && response.headers.get('ETag') &&
                   KEPT_HEADERS.every((name) => kept.headers.get(name) === response.headers.get(name));
      if (!same) await cache.put(key, response.clone());
    }
    return response;
  });
  // The server's answer, unless it fails, or keeps the page waiting while a copy is at hand.
  let timer = 0;
  const late = new Promise((resolve) => { timer = setTimeout(resolve, NETWORK_WAIT_MS); });
  try {
    const first = await Promise.race([fromNetwork, late]);
    if (first) return first;
    return (await cache.match(key)) || await fromNetwork;
  } catch (error) {
    const kept = await cache.match(key);
    if (kept) return kept;
    throw error;
  } finally {
    clearTimeout(timer);
  }
}

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  const key = keyOf(new URL(event.request.url));
  if (key) event.respondWith(answer(event.request, key));
});
