// The studio: the one history of edits (every part of the page that changes
// files records its edits in `history`), Undo and Redo, the level shown on
// #picture with its objects, the selected script as it stands, the room left
// in the pack and the findings of the chain.
import {builder} from './builder-client.js';
import {History} from './history.js';
import {showObjects} from './objects.js';
import {isPicking} from './picking.js';
import {baseName} from './project.js';

const $ = (id) => document.getElementById(id);
const kWidth = 320, kHeight = 200;

let project = null;
let studio = null;     // the last check's levels, frames and room
let shownLevel = 0;    // index into the chain
let pending = 0;       // edits under way: a check of files they will change is not shown
let editStarted = 0;   // when the last edit was let go, for #room's data-edit-ms

/// Puts files back into the project: bytes, or null for a file that was not there.
function putBack(files) {
  const entries = [];
  for (const [path, bytes] of files) {
    if (bytes) entries.push({path, bytes});
    else if (project.has(path)) project.remove(path);
  }
  if (entries.length) project.add(entries);
}

/// The studio's one history, for every edit of the page's files.
export const history = new History((files) => putBack(files));

// ---- edits ------------------------------------------------------------------------

let edits = Promise.resolve();

/// Sets `assignments` ("key=value" lines) in the script `path` where its
/// statements stand, as one edit called `label`. Resolves to the rewriter's
/// answer ({status, bytes, notes}). Edits run one after the other, each on
/// the script as the one before left it.
export function editScript(label, path, assignments) {
  pending++;
  const run = edits.then(async () => {
    const before = project.get(path);
    if (!before) return {status: 1, bytes: null, notes: [`error: ${path} is not among the files`]};
    const answer = await builder.rewrite({path, bytes: before, assignments,
      check: project.first ? {files: project.files, first: project.first} : null});
    showNotes(path, answer);
    if (answer.status === 0 && answer.bytes) {
      history.record(label, new Map([[path, before]]), new Map([[path, answer.bytes]]));
      await project.set(path, answer.bytes);
    }
    return answer;
  });
  edits = run.catch(() => null).then((answer) => {
    pending--;
    // Nothing changed: the markers go back to what the builder last said.
    if (!answer || answer.status !== 0) {
      editStarted = 0;
      if (!pending) showView();
    }
  });
  return run;
}

/// Marks the moment an edit was let go, for the time to the refreshed sheet.
export function editStarts() {
  editStarted = performance.now();
}

function showNotes(path, {status, notes}) {
  const box = $('rewrite-notes');
  box.textContent = notes.length ? `${path}: ${notes.join('\n')}` : '';
  box.hidden = notes.length === 0;
  box.classList.toggle('error', status !== 0);
}

// ---- undo and redo ----------------------------------------------------------------

// Undo and Redo are edits as well: their time to the refreshed sheet counts.
function undo() {
  if (isPicking() || !history.canUndo) return;  // the picking's own take-back
  editStarts();
  history.undo();
}
function redo() {
  if (isPicking() || !history.canRedo) return;
  editStarts();
  history.redo();
}

function updateHistoryButtons() {
  const picking = isPicking();
  const undoButton = $('undo'), redoButton = $('redo');
  undoButton.textContent = picking ? 'Take back the last pick (Backspace)' : 'Undo';
  undoButton.disabled = !picking && !history.canUndo;
  undoButton.title = picking ? 'Takes the last pick back'
    : history.canUndo ? `Undo ${history.nextUndo} (Ctrl+Z)` : 'Nothing to undo';
  redoButton.disabled = picking || !history.canRedo;
  redoButton.title = picking ? 'Not while placing' : history.canRedo
    ? `Redo ${history.nextRedo} (Ctrl+Shift+Z or Ctrl+Y)` : 'Nothing to redo';
}

function typing(target) {
  return target instanceof HTMLElement &&
    (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));
}

function onKey(event) {
  if (!(event.ctrlKey || event.metaKey) || event.altKey || typing(event.target)) return;
  const key = event.key.toLowerCase();
  if (key === 'z' && !event.shiftKey) undo();
  else if ((key === 'z' && event.shiftKey) || key === 'y') redo();
  else return;
  event.preventDefault();
}

// ---- the view -----------------------------------------------------------------------

function chain() {
  return project && project.first ? project.chain(project.first) : [];
}

function drawLevel() {
  if (isPicking() || !studio) return;
  const frame = studio.frames[shownLevel];
  if (!frame) return;
  const canvas = $('picture');
  const scale = +canvas.dataset.scale;
  const colours = new Uint32Array(16);
  const little = new Uint8Array(new Uint32Array([0x01020304]).buffer)[0] === 4;
  for (let i = 0; i < 16; i++) {
    const [r, g, b] = studio.palette.subarray(3 * i, 3 * i + 3);
    colours[i] = little ? (0xff000000 | b << 16 | g << 8 | r) >>> 0
      : (r << 24 | g << 16 | b << 8 | 0xff) >>> 0;
  }
  const width = kWidth * scale;
  const image = new ImageData(width, kHeight * scale);
  const pixels = new Uint32Array(image.data.buffer);
  for (let y = 0; y < kHeight; y++) {
    const row = y * scale * width;
    for (let x = 0; x < kWidth; x++) pixels.fill(colours[frame[y * kWidth + x] & 15], row + x * scale, row + (x + 1) * scale);
    for (let j = 1; j < scale; j++) pixels.copyWithin(row + j * width, row, row + width);
  }
  canvas.getContext('2d').putImageData(image, 0, 0);
}

function fillLevels() {
  const scripts = chain();
  const count = studio ? studio.levels.length : 0;
  const select = $('studio-level');
  const options = [];
  for (let i = 0; i < Math.max(count, 1) && i < Math.max(scripts.length, count); i++) {
    options.push(new Option(`Level ${i + 1}${scripts[i] ? ': ' + scripts[i] : ''}`, String(i)));
  }
  select.replaceChildren(...options);
  if (shownLevel >= options.length) shownLevel = 0;
  select.value = String(shownLevel);
  select.disabled = options.length < 2;
}

function showScriptLink() {
  const link = $('script-download');
  if (link.href) URL.revokeObjectURL(link.href);
  const path = chain()[shownLevel];
  const bytes = path && project.get(path);
  if (!bytes) {
    link.removeAttribute('href');
    link.hidden = true;
    return;
  }
  link.href = URL.createObjectURL(new Blob([bytes], {type: 'text/plain'}));
  link.download = baseName(path);
  link.dataset.path = path;
  link.dataset.bytes = bytes.length;
  link.textContent = `Download ${baseName(path)} as it stands (${bytes.length} bytes)`;
  link.hidden = false;
}

function showRoom() {
  const room = $('room');
  if (!studio) {
    room.textContent = 'The room left in the pack is known once the chain checks.';
    delete room.dataset.bytes;
    return;
  }
  room.dataset.bytes = studio.room;
  room.dataset.pack = studio.pack;
  room.dataset.limit = studio.limit;
  room.textContent = `Room left in the pack: ${studio.room} bytes (the levels take ` +
    `${studio.pack} of the ${studio.limit} bytes a pack may have).`;
  const meter = $('room-meter');
  meter.max = studio.limit;
  meter.value = studio.pack;
}

function showFindings() {
  const list = $('findings');
  const scripts = chain();
  const items = [];
  for (const level of studio ? studio.levels : []) {
    // As pibpack check of a script: a cut text is the reader's warning already.
    for (const finding of level.findings.filter((f) => f.rule !== 'text-cut')) {
      const li = document.createElement('li');
      const script = scripts[level.level - 1];
      li.textContent = `Level ${level.level}${script ? ` (${script})` : ''}: ${finding.message} ` +
        `[${finding.rule}]`;
      li.dataset.rule = finding.rule;
      li.dataset.level = level.level;
      items.push(li);
    }
  }
  list.replaceChildren(...items);
  list.dataset.count = items.length;
  $('findings-note').textContent = !studio ? 'The findings are known once the chain checks.'
    : items.length ? '' : 'Nothing found: every door, exit and flame sits where the game can use it.';
}

function showView() {
  fillLevels();
  showScriptLink();
  if (pending) return;
  drawLevel();
  const level = studio && studio.levels[shownLevel];
  showObjects(level || null, chain()[shownLevel] || null, !isPicking());
}

// The studio is there once the project has a chain, and while it is placed.
function showSection() {
  $('studio').hidden = !isPicking() && (!project || !project.first);
}

/// The last check's levels for the other views of them: a 'levels' event
/// each time a check is shown; `level(number)` the level (from 1) or null.
export const checked = Object.assign(new EventTarget(), {
  level: (number) => (studio && studio.levels.find((l) => l.level === number)) || null,
});

/// A check's result (or null when there is no chain): the levels, the room
/// and the findings shown again.
export function showStudio(result) {
  showSection();
  if (pending) return;  // an edit is under way: the check after it comes
  studio = result && result.status === 0 && result.studio ? result.studio : null;
  checked.dispatchEvent(new Event('levels'));
  showRoom();
  showFindings();
  showView();
  if (editStarted) {
    $('room').dataset.editMs = (performance.now() - editStarted).toFixed(1);
    editStarted = 0;
  }
  $('room').dataset.serial = (+$('room').dataset.serial || 0) + 1;
}

/// After a build: the picking's frame gives way to the level again.
export function refreshStudio() {
  updateHistoryButtons();
  showView();
}

/// Wires the studio to the project.
export function setUpStudio(theProject) {
  project = theProject;
  $('undo').addEventListener('click', undo);
  $('redo').addEventListener('click', redo);
  document.addEventListener('keydown', onKey);
  history.addEventListener('change', updateHistoryButtons);
  // The picking draws on #picture: the markers step aside meanwhile. (Checks
  // and builds change the screen mode too, without a picking.)
  builder.addEventListener('pick-start', () => {
    if ($('studio').hidden) {
      $('studio').hidden = false;
      $('picture').focus();  // Backspace and Escape go to the picking
    }
    updateHistoryButtons();
    showObjects(null, null, false);
  });
  builder.addEventListener('pick-mode', updateHistoryButtons);
  $('studio-level').addEventListener('change', () => {
    shownLevel = +$('studio-level').value;
    showView();
  });
  project.addEventListener('change', () => {
    showSection();
    showScriptLink();
  });
  project.addEventListener('first', showSection);
  updateHistoryButtons();
}
