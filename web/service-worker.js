// Keeps the page's files in the browser, so that after one visit the page
// starts with no network. The build names the files and the version, a
// digest of their contents: a new build is a new worker, which on the next
// visit fetches the new files into a cache of its own and then drops the
// old one. Files come from the cache first; what it lacks from the network.
// A new worker takes the files the page has just loaded from the browser's
// HTTP cache, where their digests are this build's, and fetches only the
// rest, so that a first visit downloads each file once.
'use strict';
const version = '@VERSION@';
const files = @FILES@;
const integrity = @INTEGRITY@;
const cacheName = `dorvex-${version}`;

async function keep(cache, file) {
  const options = integrity[file] ? { integrity: integrity[file] } : {};
  let response = null;
  try {
    response = await fetch(new Request(file, { ...options, cache: 'force-cache' }));
  } catch (error) { /* not held, or held but of another build */ }
  if (!response || !response.ok) response = await fetch(new Request(file, { ...options, cache: 'reload' }));
  if (!response.ok) throw new Error(`${file}: ${response.status}`);
  // The page is kept under its own name too, from the one download.
  if (file === './' && files.includes('index.html')) await cache.put('index.html', response.clone());
  await cache.put(file, response);
}

self.addEventListener('install', event => {
  const fetched = files.includes('./') ? files.filter(file => file !== 'index.html') : files;
  event.waitUntil(caches.open(cacheName)
    .then(cache => Promise.all(fetched.map(file => keep(cache, file))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', event => {
  event.waitUntil(caches.keys()
    .then(names => Promise.all(names.filter(name => name.startsWith('dorvex-') && name !== cacheName)
      .map(name => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', event => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(caches.open(cacheName)
    .then(cache => cache.match(request, { ignoreSearch: true }))
    .then(kept => kept || fetch(request)));
});
