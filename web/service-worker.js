// Keeps the page's files in the browser, so that after one visit the page
// starts with no network. The build names the files and the version, a
// digest of their contents: a new build is a new worker, which on the next
// visit fetches the new files into a cache of its own and then drops the
// old one. Files come from the cache first; what it lacks from the network.
'use strict';
const version = '@VERSION@';
const files = @FILES@;
const cacheName = `dorvex-${version}`;

self.addEventListener('install', event => {
  event.waitUntil(caches.open(cacheName)
    .then(cache => cache.addAll(files.map(file => new Request(file, { cache: 'reload' }))))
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
