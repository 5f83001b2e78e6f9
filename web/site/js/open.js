// Opening files into the project: the file inputs, a chosen folder, files
// and folders dropped on the page; and the list of the project's files, each
// with a button that removes it.
import {isPicture} from './project.js';

const $ = (id) => document.getElementById(id);

async function read(file, path) {
  return {path, bytes: new Uint8Array(await file.arrayBuffer())};
}

// A chosen folder keeps its name in the paths, so that two folders' files of
// one name stay apart; the builds run in the first script's own folder.
function inputEntries(list) {
  return Promise.all([...list].map((file) => read(file, file.webkitRelativePath || file.name)));
}

// The files below a dropped entry, with their paths from the drop.
function entryFiles(entry) {
  return new Promise((resolve) => {
    if (entry.isFile) {
      entry.file((file) => read(file, entry.fullPath.replace(/^\/+/, '')).then((f) => resolve([f])),
        () => resolve([]));
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      const found = [];
      // readEntries gives a batch at a time until it gives none.
      const next = () => reader.readEntries((entries) => {
        if (!entries.length) {
          Promise.all(found).then((lists) => resolve(lists.flat()));
          return;
        }
        for (const e of entries) found.push(entryFiles(e));
        next();
      }, () => Promise.all(found).then((lists) => resolve(lists.flat())));
      next();
    } else {
      resolve([]);
    }
  });
}

/// The entries of a drop. They are taken from dataTransfer.items at once:
/// the list is emptied when the drop's handler gives the event loop back.
export function droppedEntries(dataTransfer) {
  const entries = [];
  const files = [];
  for (const item of [...dataTransfer.items]) {
    if (item.kind !== 'file') continue;
    const entry = item.webkitGetAsEntry && item.webkitGetAsEntry();
    if (entry) entries.push(entry);
    else if (item.getAsFile()) files.push(item.getAsFile());
  }
  return Promise.all([...entries.map(entryFiles), inputEntries(files)]).then((l) => l.flat());
}

const count = (n, what) => `${n} ${what}${n === 1 ? '' : 's'}`;

/// Shows the project's files, with their kinds and a remove button each.
export function showFiles(project, note = '') {
  const scripts = project.scripts();
  const pictures = project.pictures();
  const loaded = $('loaded');
  loaded.dataset.count = project.size;
  loaded.textContent = project.size === 0 ? 'No files are open yet.'
    : `${count(project.size, 'file')} open: ${count(scripts.length, 'level script')}, ` +
      `${count(pictures.length, 'picture')}.${note ? ' ' + note : ''}`;
  const list = $('file-list');
  list.replaceChildren(...[...project.files.keys()].sort().map((path) => {
    const item = document.createElement('li');
    item.dataset.path = path;
    const kind = project.isScript(path) ? 'level script'
      : isPicture(project.get(path)) ? 'picture' : 'other file';
    const name = Object.assign(document.createElement('span'), {className: 'path', textContent: path});
    const what = Object.assign(document.createElement('span'), {className: 'kind hint',
      textContent: ` (${kind})`});
    const remove = Object.assign(document.createElement('button'), {type: 'button',
      className: 'remove', textContent: 'Remove'});
    remove.setAttribute('aria-label', `Remove ${path}`);
    remove.addEventListener('click', () => project.remove(path));
    item.append(name, what, ' ', remove);
    return item;
  }));
  $('file-list-heading').hidden = project.size === 0;
}

/// Wires the inputs and the drop to `open(entries)`, which adds them.
export function setUpOpening(open) {
  $('files').addEventListener('change', async (e) => {
    await open(await inputEntries(e.target.files));
    e.target.value = '';
  });
  $('folder').addEventListener('change', async (e) => {
    await open(await inputEntries(e.target.files));
    e.target.value = '';
  });
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    $('drop').classList.add('over');
  });
  document.addEventListener('dragleave', () => $('drop').classList.remove('over'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    $('drop').classList.remove('over');
    // Every entry now, before anything waits.
    droppedEntries(e.dataTransfer).then((entries) => open(entries));
  });
}
