// The picking on the canvas: the worker's frames drawn as the native window
// shows them, the pointer, Backspace and Escape sent back to the worker; and
// after a build that picked, the lines it added and the updated script.
import {builder} from './builder-client.js';
import {baseName} from './project.js';

const $ = (id) => document.getElementById(id);
const kWidth = 320, kHeight = 200;
// The picks in their order, with the parameter slots of their x and y.
const kPicks = [
  ['first door', 8], ['first exit', 10], ['second door', 12], ['second exit', 14],
  ['first flame', 16], ['second flame', 20], ['third flame', 24],
];
const decoder = new TextDecoder('latin1');

const canvas = $('picture');
const context = canvas.getContext('2d');
const scale = +canvas.dataset.scale;
let picking = null;  // {title, asked, done}
let latest = null;   // the last frame not drawn yet
let parameters = null;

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
  const colours = new Uint32Array(256);
  const little = new Uint8Array(new Uint32Array([0x01020304]).buffer)[0] === 4;
  for (let i = 0; i < 256; i++) {
    const [r, g, b] = frame.palette.subarray(3 * i, 3 * i + 3);
    colours[i] = little ? (0xff000000 | b << 16 | g << 8 | r) >>> 0
      : (r << 24 | g << 16 | b << 8 | 0xff) >>> 0;
  }
  const width = kWidth * scale;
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
    const done = parameters && picking && (i < picking.asked || picking.done);
    tr.append(...[name, done ? parameters[slot] : '', done ? parameters[slot + 1] : '']
      .map((v, k) => {
        const cell = document.createElement(k ? 'td' : 'th');
        if (!k) cell.scope = 'row';
        cell.textContent = v;
        return cell;
      }));
    return tr;
  });
  $('picks').tBodies[0].replaceChildren(...rows);
}

builder.addEventListener('pick-start', ({detail}) => {
  picking = {title: detail.title, asked: 0, done: false};
  parameters = null;
  $('picking').hidden = false;
  $('placed').hidden = true;
  showTitle(detail.title);
  canvas.focus();
  canvas.scrollIntoView({block: 'nearest'});
});
builder.addEventListener('pick-title', ({detail}) => showTitle(detail.title));
builder.addEventListener('pick-mode', ({detail}) => {
  if (detail.mode === 3 && picking) picking.done = true;
});
builder.addEventListener('frame', ({detail}) => {
  if (!picking) return;
  if (!latest) requestAnimationFrame(draw);
  latest = detail;
});

function pointerAt(event) {
  const box = canvas.getBoundingClientRect();
  return [Math.floor((event.clientX - box.left) * kWidth / box.width),
    Math.floor((event.clientY - box.top) * kHeight / box.height)];
}

function onPointer(event) {
  if (!picking || picking.done) return;
  const [x, y] = pointerAt(event);
  builder.pointer(x, y, event.buttons & 7);
  event.preventDefault();
}
for (const type of ['pointerdown', 'pointermove', 'pointerup']) canvas.addEventListener(type, onPointer);
canvas.addEventListener('pointerdown', (e) => canvas.setPointerCapture(e.pointerId));
canvas.addEventListener('contextmenu', (e) => e.preventDefault());

function undo() {
  if (picking && !picking.done) builder.undo();
}
function cancel() {
  if (picking && !picking.done) builder.cancel();
}
canvas.addEventListener('keydown', (e) => {
  if (e.key === 'Backspace') undo();
  else if (e.key === 'Escape') cancel();
  else return;
  e.preventDefault();
});
$('undo').addEventListener('click', undo);
$('cancel').addEventListener('click', cancel);
$('copy').addEventListener('click', () => navigator.clipboard.writeText($('lines').textContent));

/// True while a build's picking waits for the designer.
export function isPicking() {
  return !!picking && !picking.done;
}

/// Hides the picking and the placed lines of an earlier build.
export function clearPicking() {
  picking = null;
  latest = null;
  $('picking').hidden = true;
  $('placed').hidden = true;
}

/// After a build: whether it picked, and the lines it added ({path, lines,
/// updated} from the worker, or null).
export function finishPicking(picked) {
  const didPick = !!picking;
  if (latest) draw();
  picking = null;
  $('picking').hidden = true;
  if (!picked) return didPick;
  $('placed').hidden = false;
  $('placed-script').textContent = picked.path;
  $('lines').textContent = decoder.decode(picked.lines).replace(/\r/g, '').replace(/^\n/, '');
  const link = $('updated');
  if (link.href) URL.revokeObjectURL(link.href);
  link.href = URL.createObjectURL(new Blob([picked.updated], {type: 'text/plain'}));
  link.download = baseName(picked.path);
  link.textContent = `Download the updated ${link.download}`;
  return didPick;
}
