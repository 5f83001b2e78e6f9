// The doors, exits and flames of the level shown, as markers over #picture:
// dragged with the pointer, nudged with the arrow keys (Shift: eight
// pixels), turned with R or the Turn button. Each change is an edit of the
// level's script, its statements rewritten where they stand.
//
// A marker covers the object's box, the box the builder's picking places it
// with; the stored x and y stand a fixed offset from the box's corner (a
// door's x is the middle of its box, an exit's y the row below it), so a
// moved box moves its stored values by as much.
import {editScript, editStarts} from './studio.js';

const $ = (id) => document.getElementById(id);
const kWidth = 320, kHeight = 200;
const kArrows = {left: '←', right: '→', up: '↑', down: '↓'};
const kSteps = {ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1]};

let script = null;  // the script of the level shown
let drag = null;    // {marker, startX, startY, left, top, moved}
let chosen = '';    // the id of the marker last focused, for the Turn button

// ---- one marker -------------------------------------------------------------------

// A marker's state lives on it: its object (from the builder) and where it
// is now, which may be ahead of the builder's while an edit is under way.
function place(marker, x, y, direction) {
  const object = marker.object;
  const [, , width, height] = boxOf(object, direction);
  const left = x - object.dx, top = y - object.dy;
  marker.dataset.x = x;
  marker.dataset.y = y;
  if (direction) marker.dataset.direction = direction;
  Object.assign(marker.style, {
    left: `${left * 100 / kWidth}%`, top: `${top * 100 / kHeight}%`,
    width: `${width * 100 / kWidth}%`, height: `${height * 100 / kHeight}%`,
  });
  marker.querySelector('.label').textContent =
    object.label + (direction ? kArrows[direction] : '');
  marker.setAttribute('aria-label', describe(marker) +
    (object.findings?.length ? `. Found: ${object.findings.join(' ')}` : ''));
  marker.classList.toggle('has-finding', !!object.findings?.length);
  marker.title = object.findings?.join('\n') || '';
  marker.classList.toggle('unplaced', !object.placed && x === 0 && y === 0);
}

// A flame's box stands up when it points up; turning it changes its shape.
export function boxOf(object, direction) {
  const [left, top, width, height] = object.box;
  if (!object.id.startsWith('flame') || direction === object.direction) return [left, top, width, height];
  const upright = direction === 'up';
  return [left, top, upright ? 8 : 16, upright ? 16 : 8];
}

function describe(marker) {
  const {object} = marker;
  const {x, y, direction} = marker.dataset;
  const name = object.name.replace(/^./, (c) => c.toUpperCase());
  return `${name}: ${object.keys.x} ${x}, ${object.keys.y} ${y}` +
    (direction ? `, going ${direction}` : '') +
    '. Drag or use the arrow keys to move' + (direction ? ', R to turn' : '');
}

function values(marker) {
  return {x: +marker.dataset.x, y: +marker.dataset.y, direction: marker.dataset.direction || ''};
}

// The range of the stored values: a byte each, a door's row seven bits; the
// box kept on the screen.
export function clamp(object, x, y, direction) {
  const [, , , height] = boxOf(object, direction);
  const yMost = Math.min(object.id.startsWith('door') ? 127 : 255, kHeight - height + object.dy);
  return [Math.max(0, Math.min(255, x)), Math.max(0, Math.min(yMost, y))];
}

function showValues(marker) {
  const {x, y, direction} = values(marker);
  const {object} = marker;
  $('object-values').textContent = `${object.name}: ${object.keys.x} = ${x}, ` +
    `${object.keys.y} = ${y}` + (direction ? `, ${object.keys.direction} = ${direction}` : '');
}

// ---- edits ----------------------------------------------------------------------------

/// The assignments and the label of `object` moved to (x, y).
export function moveEdit(object, x, y, direction) {
  let lines = `${object.keys.x}=${x}\n${object.keys.y}=${y}\n`;
  // A door's row byte carries its direction: left is kept however the script said it.
  if (object.id.startsWith('door') && direction === 'left') lines += `${object.keys.direction}=left\n`;
  return {label: `move ${object.name} to (${x}, ${y})`, lines};
}

/// Where a drag that took `object` at its values (x, y) has it once the
/// pointer moved by (dx, dy) screen pixels, `unitX` and `unitY` screen
/// pixels to a picture pixel: clamped as every move is.
export function dragTo(object, x, y, dx, dy, unitX, unitY, direction) {
  return clamp(object, x + Math.round(dx / unitX), y + Math.round(dy / unitY), direction);
}

/// The offsets of an object's stored values from its box's corner.
export function settle(object) {
  const [left, top] = object.box;
  object.dx = object.x - left;
  object.dy = object.y - top;
}

function commitMove(marker) {
  const {x, y, direction} = values(marker);
  const {label, lines} = moveEdit(marker.object, x, y, direction);
  return edit(label, lines);
}

function turn(marker) {
  const {object} = marker;
  if (!object.directions) return null;
  const {x, y, direction} = values(marker);
  const next = object.directions[(object.directions.indexOf(direction) + 1) % object.directions.length];
  const [cx, cy] = clamp(object, x, y, next);
  place(marker, cx, cy, next);
  showValues(marker);
  // The start byte carries the direction too: both are written as meant.
  const lines = object.id.startsWith('door')
    ? `${object.keys.y}=${cy}\n${object.keys.direction}=${next}\n`
    : `${object.keys.x}=${cx}\n${object.keys.y}=${cy}\n${object.keys.start}=${object.start}\n` +
      `${object.keys.direction}=${next}\n`;
  return edit(`turn ${object.name} ${next}`, lines);
}

function edit(label, lines) {
  if (!script) return null;
  editStarts();
  return editScript(label, script, lines);
}

// ---- the pointer and the keys ---------------------------------------------------------

function onPointerDown(event) {
  const marker = event.currentTarget;
  if (event.button !== 0) return;
  marker.setPointerCapture(event.pointerId);
  marker.focus();
  const {x, y} = values(marker);
  drag = {marker, startX: event.clientX, startY: event.clientY, x, y, moved: false};
  event.preventDefault();
}

function onPointerMove(event) {
  if (!drag || drag.marker !== event.currentTarget) return;
  const box = $('markers').getBoundingClientRect();
  const {marker} = drag;
  const [x, y] = dragTo(marker.object, drag.x, drag.y, event.clientX - drag.startX,
    event.clientY - drag.startY, box.width / kWidth, box.height / kHeight, values(marker).direction);
  if (x === values(marker).x && y === values(marker).y) return;
  drag.moved = true;
  place(marker, x, y, values(marker).direction);
  showValues(marker);
}

function onPointerUp(event) {
  if (!drag || drag.marker !== event.currentTarget) return;
  const {marker, moved, x, y} = drag;
  drag = null;
  if (moved && (values(marker).x !== x || values(marker).y !== y)) commitMove(marker);
}

function onKey(event) {
  const marker = event.currentTarget;
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  const step = kSteps[event.key];
  if (step) {
    const by = event.shiftKey ? 8 : 1;
    const {x, y, direction} = values(marker);
    const [nx, ny] = clamp(marker.object, x + step[0] * by, y + step[1] * by, direction);
    if (nx !== x || ny !== y) {
      place(marker, nx, ny, direction);
      showValues(marker);
      commitMove(marker);
    }
  } else if (event.key === 'r' || event.key === 'R') {
    turn(marker);
  } else {
    return;
  }
  event.preventDefault();
}

function makeMarker(object) {
  const marker = document.createElement('button');
  marker.type = 'button';
  marker.className = `marker ${object.id.replace(/\d$/, '')}`;
  marker.dataset.object = object.id;
  const label = document.createElement('span');
  label.className = 'label';
  label.setAttribute('aria-hidden', 'true');
  marker.append(label);
  marker.addEventListener('pointerdown', onPointerDown);
  marker.addEventListener('pointermove', onPointerMove);
  marker.addEventListener('pointerup', onPointerUp);
  marker.addEventListener('pointercancel', onPointerUp);
  marker.addEventListener('keydown', onKey);
  marker.addEventListener('focus', () => {
    chosen = object.id;
    showValues(marker);
    updateTurn();
  });
  return marker;
}

function updateTurn() {
  const marker = chosen && $('markers').querySelector(`[data-object="${chosen}"]`);
  const button = $('turn');
  button.disabled = !marker || !marker.object.directions;
  button.title = !marker ? 'Choose a door or a flame first'
    : marker.object.directions ? `Turn ${marker.object.name} (R)` : 'An exit has no direction';
}

/// Shows the objects of `level` ({objects} from the builder, or null for
/// none) of the script `path`; `shown` false hides them (as while placing).
/// A marker being dragged keeps where the pointer has it.
export function showObjects(level, path, shown) {
  const layer = $('markers');
  layer.hidden = !shown || !level;
  if (!level) return;
  script = path;
  const present = new Map([...layer.children].map((m) => [m.dataset.object, m]));
  // pibpack check's findings, on the markers of the objects they are about.
  const findings = (level.findings || []).filter((f) => f.rule !== 'text-cut');
  for (const object of level.objects) {
    const about = findings.filter((f) =>
      f.keywords.includes(object.keys.x) || f.keywords.includes(object.keys.y));
    object.findings = about.map((f) => f.message);
    settle(object);
    let marker = present.get(object.id);
    if (!marker) {
      marker = makeMarker(object);
      layer.append(marker);
    }
    marker.object = object;
    if (drag && drag.marker === marker) continue;
    place(marker, object.x, object.y, object.direction || '');
  }
  updateTurn();
}

$('turn').addEventListener('click', () => {
  const marker = chosen && $('markers').querySelector(`[data-object="${chosen}"]`);
  if (marker) turn(marker);
});
