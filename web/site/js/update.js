// The offline cache's worker (sw.js) registered, and a new version of the
// page told of once its worker has fetched it all: Reload moves to it.
const $ = (id) => document.getElementById(id);

function offer(registration) {
  const waiting = registration.waiting;
  if (!waiting || !navigator.serviceWorker.controller) return;
  $('update').hidden = false;
  $('update-reload').onclick = () => {
    navigator.serviceWorker.addEventListener('controllerchange', () => location.reload(), {once: true});
    waiting.postMessage({type: 'skip-waiting'});
  };
}

export function setUpUpdates() {
  if (!('serviceWorker' in navigator) || location.protocol === 'file:') return;
  navigator.serviceWorker.register('sw.js').then((registration) => {
    offer(registration);
    registration.addEventListener('updatefound', () => {
      const installing = registration.installing;
      if (!installing) return;
      installing.addEventListener('statechange', () => {
        if (installing.state === 'installed') offer(registration);
      });
    });
  }).catch(() => {});
}
