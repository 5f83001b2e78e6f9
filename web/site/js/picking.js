// The picking on the canvas: the worker's frames drawn as the native window
// shows them; the pointer (mouse, pen, or a finger in Place mode), the arrow
// keys, Enter, Space, Backspace and Escape sent back to the worker. After a
// build that picked, each picked script has the positions written into its
// own statements (the project's copy updated), and is offered for download.
import {builder} from './builder-client.js';
import {baseName} from './project.js';

const $ = (id) => document.getElementById(id);
const kWidth = 320, kHeight = 200;
// The picks in their order, with the parameter slots of their x and y.
const kPicks = [
  ['first door', 8], ['first exit', 10], ['second door', 12], ['second exit', 14],
  ['first flame', 16], ['second flame', 20], ['third flame', 24],
];
// A door's y keeps the direction it starts in in its top bit.
const kDoorRows = new Set([9, 13]);
const kStep = 1, kShiftStep = 8;
const decoder = new TextDecoder('latin1');

let project = null;
let history = null;  // the studio's one history, for the scripts the picking updates
let picking = null;  // {title, asked, done}
let latest = null;   // the last frame not drawn yet
let parameters = null;
let cursor = [128, 26];  // the pointer as the page last sent it, in frame pixels
let touchStart = null;   // a finger's pointer id while it places

const canvas = () => $('picture');
const touchMode = () => ($('touch-place').checked ? 'place' : 'move');

function showTitle(title) {
  if (!picking) return;
  picking.title = title;
  const asked = /\((\d+) of 7\)/.exec(title);
  if (asked) picking.asked = +asked[1] - 1;
  $('pick-title').textContent = title;
}

// The frame buffer, each pixel a square of data-scale pixels.
function draw() {
  const frame = latest;
  latest = null;
  if (!frame) return;
  const picture = canvas();
  const scale = +picture.dataset.scale;
  const colours = new Uint32Array(256);
  const little = new Uint8Array(new Uint32Array([0x01020304]).buffer)[0] === 4;
  for (let i = 0; i < 256; i++) {
    const [r, g, b] = frame.palette.subarray(3 * i, 3 * i + 3);
    colours[i] = little ? (0xff000000 | b << 16 | g << 8 | r) >>> 0
      : (r << 24 | g << 16 | b << 8 | 0xff) >>> 0;
  }
  const width = kWidth * scale;
  const context = picture.getContext('2d');
  const image = context.createImageData(width, kHeight * scale);
  const pixels = new Uint32Array(image.data.buffer);
  for (let y = 0; y < kHeight; y++) {
    const row = y * scale * width;
    for (let x = 0; x < kWidth; x++) {
      const c = colours[frame.frame[y * kWidth + x]];
      for (let i = 0; i < scale; i++) pixels[row + x * scale + i] = c;
    }
    for (let j = 1; j < scale; j++) pixels.copyWithin(row + j * width, row, row + width);
  }
  context.putImageData(image, 0, 0);
  parameters = frame.parameters;
  showPicks();
}

function showPicks() {
  const rows = kPicks.map(([name, slot], i) => {
    const tr = document.createElement('tr');
    if (picking && i === picking.asked && !picking.done) tr.className = 'asked';
    const done = parameters && picking &&
      (i < picking.asked || (picking.done && !picking.cancelled));
    const y = done ? parameters[slot + 1] & (kDoorRows.has(slot + 1) ? 0x7f : 0xff) : '';
    tr.append(...[name, done ? parameters[slot] : '', y].map((v, k) => {
      const cell = document.createElement(k ? 'td' : 'th');
      if (!k) cell.scope = 'row';
      cell.textContent = v;
      return cell;
    }));
    return tr;
  });
  $('picks').tBodies[0].replaceChildren(...rows);
}

// ---- the pointer, the keys and a finger, while a picking runs -------------

function pointerAt(event) {
  const box = canvas().getBoundingClientRect();
  return [Math.min(kWidth - 1, Math.max(0, Math.floor((event.clientX - box.left) * kWidth / box.width))),
    Math.min(kHeight - 1, Math.max(0, Math.floor((event.clientY - box.top) * kHeight / box.height)))];
}

function send(x, y, buttons) {
  cursor = [x, y];
  builder.pointer(x, y, buttons);
}

function onPointer(event) {
  if (!isPicking()) return;
  const picture = canvas();
  if (event.pointerType === 'touch') {
    // In Move mode a finger scrolls the page, as everywhere else.
    if (touchMode() !== 'place') return;
    event.preventDefault();
    const [x, y] = pointerAt(event);
    if (event.type === 'pointerdown') touchStart = event.pointerId;
    if (event.pointerId !== touchStart) return;
    if (event.type === 'pointerup') {
      touchStart = null;
      send(x, y, 1);
      send(x, y, 0);
    } else {
      send(x, y, 0);
    }
    return;
  }
  if (event.type === 'pointerdown') {
    picture.setPointerCapture(event.pointerId);
    picture.focus({preventScroll: true});
  }
  const [x, y] = pointerAt(event);
  send(x, y, event.buttons & 7);
  event.preventDefault();
}
function onTouchCancel(event) {
  if (event.pointerId === touchStart) touchStart = null;
}
function noMenu(event) {
  if (isPicking()) event.preventDefault();
}

function undo() {
  if (isPicking()) builder.undo();
}
function cancel() {
  if (!isPicking()) return;
  picking.cancelled = true;
  builder.cancel();
}

// Backspace and Escape wherever the focus is in the picking; the arrows,
// Enter and Space on the picture itself.
function onKey(event) {
  // The picture's keys bubble to the picking section it may stand in.
  if (event.defaultPrevented) return;
  if (!isPicking() || event.altKey || event.ctrlKey || event.metaKey) return;
  const onPicture = event.target === canvas();
  const step = event.shiftKey ? kShiftStep : kStep;
  const moves = {ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step],
    ArrowDown: [0, step]};
  if (event.key === 'Backspace') {
    undo();
  } else if (event.key === 'Escape') {
    cancel();
  } else if (onPicture && moves[event.key]) {
    const [dx, dy] = moves[event.key];
    send(Math.min(kWidth - 1, Math.max(0, cursor[0] + dx)),
      Math.min(kHeight - 1, Math.max(0, cursor[1] + dy)), 0);
  } else if (onPicture && (event.key === 'Enter' || event.key === ' ')) {
    if (event.repeat) return;
    send(cursor[0], cursor[1], 1);
    send(cursor[0], cursor[1], 0);
  } else {
    return;
  }
  event.preventDefault();
}

const kPointerTypes = ['pointerdown', 'pointermove', 'pointerup'];
let listening = false;

// The canvas is the picking's only while it runs: otherwise its pointer is
// free for other uses of the picture.
function listen(on) {
  if (on === listening) return;
  listening = on;
  const picture = canvas();
  const method = on ? 'addEventListener' : 'removeEventListener';
  for (const type of kPointerTypes) picture[method](type, onPointer);
  picture[method]('pointercancel', onTouchCancel);
  picture[method]('contextmenu', noMenu);
  picture[method]('keydown', onKey);
  $('picking')[method]('keydown', onKey);
  picture.classList.toggle('picking', on);
  showTouchMode();
}

function showTouchMode() {
  const picture = canvas();
  picture.classList.toggle('touch-place', listening && touchMode() === 'place');
  picture.classList.toggle('touch-move', listening && touchMode() === 'move');
}

// The picking is over: the picture and table keep the level's last state,
// the controls that act on a picking go.
function endPicking() {
  if (picking) picking.done = true;
  touchStart = null;
  listen(false);
  $('pick-buttons').hidden = true;
  $('touch-mode').hidden = true;
  $('keep-generate').disabled = true;
}

builder.addEventListener('pick-start', ({detail}) => {
  picking = {title: detail.title, asked: 0, done: false};
  parameters = null;
  latest = null;
  cursor = [128, 26];
  $('picking').hidden = false;
  $('placed').hidden = true;
  $('pick-buttons').hidden = false;
  $('touch-mode').hidden = false;
  $('keep-generate').disabled = false;
  showTitle(detail.title);
  showPicks();
  listen(true);
  canvas().focus({preventScroll: true});
  canvas().scrollIntoView({block: 'nearest'});
});
builder.addEventListener('pick-title', ({detail}) => showTitle(detail.title));
builder.addEventListener('pick-mode', ({detail}) => {
  if (detail.mode === 3 && picking) endPicking();
});
builder.addEventListener('frame', ({detail}) => {
  if (!picking) return;
  if (detail.final) {
    // The level as its picking left it, whatever the build draws after.
    latest = detail;
    endPicking();
    draw();
    return;
  }
  if (picking.done) return;
  if (!latest) requestAnimationFrame(draw);
  latest = detail;
});

for (const [id, act] of [['undo', undo], ['cancel', cancel]]) {
  $(id).addEventListener('click', () => {
    act();
    // The keys go on working after a click on a button.
    canvas().focus({preventScroll: true});
  });
}
for (const id of ['touch-move', 'touch-place']) $(id).addEventListener('change', showTouchMode);

// ---- after the build: the positions written into the scripts --------------

/// Wires the picking to `project`, whose scripts it updates, each update an
/// edit in `theHistory`.
export function setUpPicking(theProject, theHistory) {
  project = theProject;
  history = theHistory;
}

/// True while a build's picking waits for the designer.
export function isPicking() {
  return !!picking && !picking.done;
}

/// Hides the picking and the placed lines of an earlier build.
export function clearPicking() {
  picking = null;
  latest = null;
  listen(false);
  $('picking').hidden = true;
  $('placed').hidden = true;
}

// "key = value" lines of the appender, as assignments for web_rewrite.
function assignmentsOf(lines) {
  const list = [];
  for (const line of lines.split('\n')) {
    const statement = /^\s*([a-z0-9]+)\s*=\s*(-?\d+)\s*$/i.exec(line);
    if (statement) list.push([statement[1].toLowerCase(), statement[2]]);
  }
  return list;
}

let links = [];

async function placeInScript(picked, keepGenerate) {
  const lines = decoder.decode(picked.lines).replace(/\r/g, '');
  const values = assignmentsOf(lines);
  const assignments = values.map(([k, v]) => `${k}=${v}\n`).join('') +
    (keepGenerate ? '' : 'generate=off\n');
  let rewritten = null;
  try {
    rewritten = values.length
      ? await builder.rewrite({path: picked.path, bytes: project.get(picked.path), assignments})
      : null;
  } catch (e) {
    rewritten = {status: 1, notes: [`error: ${e.message}`]};
  }
  const ok = rewritten && rewritten.status === 0 && rewritten.bytes;
  if (ok && project) {
    const before = project.get(picked.path);
    history?.record(`place the objects of ${picked.path}`, new Map([[picked.path, before]]),
      new Map([[picked.path, rewritten.bytes]]));
    await project.set(picked.path, rewritten.bytes);
  }
  return {path: picked.path, values, notes: rewritten ? rewritten.notes : [],
    bytes: ok ? rewritten.bytes : picked.updated, written: !!ok};
}

function showPlaced(block, placed) {
  const find = (cls) => block.querySelector('.' + cls);
  find('placed-script-name').textContent = placed.path;
  find('placed-what').textContent = placed.written ? 'The positions are now written into '
    : 'The page could not write the positions into ';
  find('placed-how').textContent = placed.written
    ? `, the page's copy of it${placed.keptGenerate ? ' (generate kept)' : ''}: the next ` +
      'build uses them. Download the script to keep it.'
    : ': copy these lines into the script in place of its old position lines (and take out ' +
      'generate), since two values for one keyword add up.';
  find('placed-lines').textContent = placed.values.map(([k, v]) => `${k} = ${v}\n`).join('');
  const notes = placed.notes.map((n) => n.replace(/^error: /, ''));
  const noteText = find('placed-notes');
  noteText.textContent = notes.length ? notes.map((n) => n.charAt(0).toUpperCase() + n.slice(1) +
    (/[.!?]$/.test(n) ? '' : '.')).join(' ') : '';
  noteText.hidden = notes.length === 0;
  const link = find('updated');
  link.href = URL.createObjectURL(new Blob([placed.bytes], {type: 'text/plain'}));
  links.push(link.href);
  link.download = baseName(placed.path);
  link.textContent = placed.written ? `Download the updated ${link.download}`
    : `Download ${link.download} with the lines added at its end`;
  const copied = find('copied');
  copied.textContent = '';
  find('copy').onclick = () => navigator.clipboard.writeText(find('placed-lines').textContent)
    .then(() => { copied.textContent = 'The lines are copied.'; },
      () => { copied.textContent = 'The lines could not be copied: select them and copy them.'; });
}

/// After a build: whether it picked. Each script it picked in gets the
/// positions in its own statements (`generate` dropped unless kept), in the
/// project and for download. Resolves once the project holds them.
export async function finishPicking(result) {
  const didPick = !!picking;
  if (latest) draw();
  if (picking) picking.done = true;
  endPicking();
  const all = result.pickedAll || (result.picked ? [result.picked] : []);
  if (!all.length) {
    picking = null;
    $('picking').hidden = true;
    return didPick;
  }
  // The chain's order, as the levels were picked.
  const order = project && project.first ? project.chain(project.first) : [];
  const rank = (p) => (order.includes(p) ? order.indexOf(p) : order.length);
  all.sort((a, b) => rank(a.path) - rank(b.path));
  const keepGenerate = $('keep-generate').checked;
  const placed = [];
  for (const picked of all) {
    placed.push({...await placeInScript(picked, keepGenerate), keptGenerate: keepGenerate});
  }
  for (const href of links) URL.revokeObjectURL(href);
  links = [];
  const first = $('placed-first');
  showPlaced(first, placed[0]);
  $('placed-more').replaceChildren(...placed.slice(1).map((p, i) => {
    const block = first.cloneNode(true);
    for (const element of [block, ...block.querySelectorAll('[id]')]) element.id += `-${i + 2}`;
    showPlaced(block, p);
    return block;
  }));
  $('placed-heading').textContent = placed.length === 1 ? 'The placed positions'
    : `The placed positions, in ${placed.length} scripts`;
  $('placed').hidden = false;
  picking = null;
  return didPick;
}
