// The project kept in the browser's IndexedDB: its files by their paths, the
// chosen first script and whether it was saved to disk since its last change.
// One record, replaced whole on each save.

const kDatabase = 'piblev';
const kStore = 'projects';
const kKey = 'current';

function database() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(kDatabase, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(kStore);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function transaction(mode, work) {
  return database().then((db) => new Promise((resolve, reject) => {
    const tx = db.transaction(kStore, mode);
    const request = work(tx.objectStore(kStore));
    tx.oncomplete = () => {
      db.close();
      resolve(request.result);
    };
    tx.onerror = tx.onabort = () => {
      db.close();
      reject(tx.error);
    };
  }));
}

/// The kept project: {files: [[path, Uint8Array]...], first, chosenByHand,
/// savedAt, onDisk} or null.
export function loadProject() {
  return transaction('readonly', (store) => store.get(kKey)).then((r) => r || null);
}

export function saveProject(record) {
  return transaction('readwrite', (store) => store.put(record, kKey));
}

export function forgetProject() {
  return transaction('readwrite', (store) => store.delete(kKey));
}
