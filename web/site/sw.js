// Keeps the page's own files, so that after the first visit it works offline.
// scripts/build-web puts the files' hash into the cache's name: a new build
// replaces the cache, and until then the kept files answer first. It also
// lists every file of the page here.
const kCache = 'piblev-@HASH@';
const kFiles = ['./', '@FILES@'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kFiles)));
  self.skipWaiting();
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n !== kCache).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(caches.match(event.request, {ignoreSearch: true})
    .then((kept) => kept || fetch(event.request)));
});
