// Keeps the page's own files, so that after the first visit it works offline.
// scripts/build-web puts the files' hash into the cache's name: a new build
// makes a new cache, fetched past the HTTP cache; it takes over when the page
// says so (its Reload), or at once when no page is open on the old one.
const kCache = 'piblev-@HASH@';
const kFiles = ['./', '@FILES@'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => Promise.all(kFiles.map((url) =>
    fetch(url, {cache: 'reload'}).then((response) => {
      if (!response.ok) throw new Error(`${url}: ${response.status}`);
      return cache.put(url, response);
    })))));
});

self.addEventListener('message', (event) => {
  if (event.data && event.data.type === 'skip-waiting') self.skipWaiting();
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
