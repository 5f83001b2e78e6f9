// The form for a new level: a script written from its fields, and its
// pictures (eight blank frames for a missing strip) added to the project.
// Each field is checked for what a script can hold before anything is
// written: plain ASCII, the reader's byte limits, names without blanks.
import {builder} from './builder-client.js';

const $ = (id) => document.getElementById(id);
const encoder = new TextEncoder();

// The numbers a new script sets, with the ranges of the script reference.
export const kNumbers = [
  ['climber', 'Climbers', 0, 255, 2], ['floater', 'Floaters', 0, 255, 2],
  ['bomber', 'Bombers', 0, 255, 2], ['blocker', 'Blockers', 0, 255, 2],
  ['builder', 'Builders', 0, 255, 4], ['basher', 'Bashers', 0, 255, 2],
  ['miner', 'Miners', 0, 255, 2], ['digger', 'Diggers', 0, 255, 2],
  ['minute', 'Time: minutes', 0, 255, 5], ['second', 'Time: seconds', 0, 59, 0],
  ['totout', 'Pibblers that come out', 0, 255, 20], ['totin', 'Pibblers to save', 0, 255, 10],
  ['speed', 'Release rate (speed)', 0, 255, 50],
];
// The objects start where a level usually has them on its 256 x 52 picture:
// the doors near the top left and right, the exits on the bottom rows, the
// flames spread between.
const kObjects = [
  ['startx1', 'First door: x (the middle of the hatch)', 0, 255, 24],
  ['starty1', 'First door: y (its top row)', 0, 51, 4],
  ['start1direction', 'First door starts to the', ['right', 'left']],
  ['startx2', 'Second door: x', 0, 255, 232],
  ['starty2', 'Second door: y', 0, 51, 4],
  ['start2direction', 'Second door starts to the', ['left', 'right']],
  ['endx1', 'First exit: x (the middle)', 0, 255, 40],
  ['endy1', 'First exit: y (the ground row under it)', 0, 51, 50],
  ['endx2', 'Second exit: x', 0, 255, 216],
  ['endy2', 'Second exit: y', 0, 51, 50],
  ...[1, 2, 3].flatMap((n) => [
    [`flamex${n}`, `Flame ${n}: x (its left column)`, 0, 255, 8 + 64 * n],
    [`flamey${n}`, `Flame ${n}: y (its top row)`, 0, 51, 28],
    [`flame${n}direction`, `Flame ${n} points`, ['up', 'down', 'left', 'right']],
    [`flame${n}start`, `Flame ${n} start`, 0, 63, 8 * n],
    [`flame${n}len`, `Flame ${n} length`, 0, 255, 16],
  ]),
];
const kRatings = [[1, 20, 'Perfect!'], [2, 15, 'Well done.'], [3, 10, 'Just enough.']];

function numberRow(keyword, label, low, high, value) {
  const row = document.createElement('div');
  row.className = 'row';
  const id = 'new-' + keyword;
  const input = Object.assign(document.createElement('input'),
    {type: 'number', id, min: low, max: high, value, required: true});
  const hint = Object.assign(document.createElement('span'),
    {className: 'hint', id: id + '-range', textContent: `${low} to ${high}`});
  input.setAttribute('aria-describedby', hint.id);
  row.append(Object.assign(document.createElement('label'), {htmlFor: id, textContent: label}),
    input, hint);
  return row;
}
function choiceRow(keyword, label, choices) {
  const row = document.createElement('div');
  row.className = 'row';
  const select = Object.assign(document.createElement('select'), {id: 'new-' + keyword});
  select.append(...choices.map((c) => new Option(c, c)));
  row.append(Object.assign(document.createElement('label'),
    {htmlFor: select.id, textContent: label}), select);
  return row;
}
$('new-numbers').append(...kNumbers.map((n) => numberRow(...n)));
$('new-objects').append(...kObjects.map((o) =>
  Array.isArray(o[2]) ? choiceRow(...o) : numberRow(...o)));
for (const [n, count, message] of kRatings) {
  const row = numberRow(`ifpibin${n}`, `Rating ${n}: pibblers saved`, 0, 255, count);
  const id = `new-ifpibin${n}-text`;
  row.append(Object.assign(document.createElement('label'),
    {htmlFor: id, textContent: 'message'}),
  Object.assign(document.createElement('input'), {id, value: message}));
  $('new-ratings').append(row);
}

// ---- what a script can hold --------------------------------------------------

const kPlain = /^[\x20-\x7e]*$/;            // printable ASCII
const kFileName = /^[A-Za-z0-9_][A-Za-z0-9._-]*$/;
const bytes = (text) => encoder.encode(text).length;

// Why `name` can't be a file name of the script ('' when it can).
function fileNameProblem(name, limit) {
  if (name === '') return 'Give a file name.';
  if (/[/\\]/.test(name)) return 'A file name here has no / or \\: the script\'s folder is the project\'s.';
  if (name.includes('..')) return 'A file name here has no "..".';
  if (!kPlain.test(name)) return 'Use plain ASCII letters, digits, ".", "-" and "_" only.';
  if (/\s/.test(name)) return 'A file name with a blank stops the script reader: leave the blanks out.';
  if (!kFileName.test(name)) {
    return 'Use letters, digits, ".", "-" and "_" only (the script reader stops at other ' +
      'characters such as parentheses), starting with a letter or digit.';
  }
  if (bytes(name) > limit) return `At most ${limit} bytes: this name has ${bytes(name)}.`;
  return '';
}
function textProblem(text, limit) {
  if (!kPlain.test(text)) {
    return 'Use plain ASCII only: the calculator shows no accents or other letters.';
  }
  if (bytes(text) > limit) return `At most ${limit} characters: this text has ${bytes(text)}.`;
  return '';
}
function packNameProblem(name) {
  if (name === '') return '';
  if (!kPlain.test(name) || /\s/.test(name)) {
    return 'A letter, then up to 7 letters or digits: no blanks, plain ASCII only.';
  }
  if (!/^[A-Za-z][A-Za-z0-9]*$/.test(name)) return 'A letter first, then letters or digits only.';
  if (name.length > 8) return `At most 8 characters: this name has ${name.length}.`;
  return '';
}
function numberProblem(input) {
  const value = input.value.trim();
  if (!/^\d+$/.test(value) || +value < +input.min || +value > +input.max) {
    return `A whole number from ${input.min} to ${input.max}.`;
  }
  return '';
}
function pictureProblem(id, limit, required) {
  const file = $(id).files[0];
  if (!file) return required ? 'Choose the picture file.' : '';
  const problem = fileNameProblem(file.name, limit);
  return problem && `The script names the file as it is called: ${problem} Rename the file and ` +
    'choose it again.';
}

// The field's message, for the browser (setCustomValidity) and in the page.
function mark(input, message) {
  input.setCustomValidity(message);
  const id = input.id + '-error';
  let shown = document.getElementById(id);
  if (!shown) {
    shown = Object.assign(document.createElement('span'), {id, className: 'field-error'});
    shown.setAttribute('aria-live', 'polite');
    input.after(shown);
    const described = input.getAttribute('aria-describedby');
    input.setAttribute('aria-describedby', described ? `${described} ${id}` : id);
  }
  shown.textContent = message;
  shown.hidden = message === '';
  input.setAttribute('aria-invalid', message ? 'true' : 'false');
  return message === '';
}

// Checks every field; the first that is wrong gets the focus. True when all are right.
// The script's path: a name the reader can hold, in the top folder or in a
// folder the opened files have.
function scriptPathProblem(path, project) {
  if (/\\/.test(path)) return 'A file name here has no \\: folders are given with /.';
  const parts = path.split('/');
  const name = parts.pop();
  const folder = parts.join('/');
  if (parts.some((p) => p === '' || p === '.' || p === '..') || path.includes('..')) {
    return 'A file name here has no "..", and no / at its start or end.';
  }
  if (folder && project && ![...project.files.keys()].some((p) => p.startsWith(folder + '/'))) {
    return `The opened files have no folder ${folder}/: give a name without /, or one of their folders.`;
  }
  return fileNameProblem(name, 79);
}

let theProject = null;

function checkFields(pictures = true) {
  const checks = [
    ...(pictures ? [['new-look', () => pictureProblem('new-look', 79, true)],
      ['new-hard', () => pictureProblem('new-hard', 79, true)],
      ['new-anim', () => pictureProblem('new-anim', 49, false)]] : []),
    ['new-script', () => scriptPathProblem($('new-script').value, theProject)],
    ['new-name', () => packNameProblem($('new-name').value)],
    ['new-description', () => textProblem($('new-description').value, 49)],
    ...kRatings.map(([n]) => [`new-ifpibin${n}-text`,
      () => textProblem($(`new-ifpibin${n}-text`).value, 49)]),
    ...[...kNumbers, ...kObjects].filter((o) => !Array.isArray(o[2]))
      .concat(kRatings.map(([n]) => [`ifpibin${n}`]))
      .map(([keyword]) => ['new-' + keyword, () => numberProblem($('new-' + keyword))]),
  ];
  let first = null;
  for (const [id, problem] of checks) {
    if (!mark($(id), problem()) && !first) first = $(id);
  }
  if (first) first.focus();
  return !first;
}

// A picture's name as the script gives it: the file's own, moved aside
// when the project holds another picture of that name.
function pictureName(project, name, bytes) {
  let free = name;
  for (let n = 2; project.has(free) && !equalBytes(project.get(free), bytes); n++) {
    free = name.replace(/(\.[^.]*)?$/, (ext) => `-${n}${ext}`);
  }
  return free;
}
function offer(link, path, bytes, type, text) {
  if (link.href) URL.revokeObjectURL(link.href);
  link.href = URL.createObjectURL(new Blob([bytes], {type}));
  link.download = path.split('/').pop();
  link.textContent = text;
}
function equalBytes(a, b) {
  return a.length === b.length && a.every((v, i) => v === b[i]);
}

const value = (id) => $(id).value.trim();

// The script's first lines: its name and the pack's.
function scriptHead(path) {
  const lines = [`; ${path}: a PibblerZ level`, ''];
  if (value('new-name')) lines.push(`name = ${value('new-name')}`);
  return lines;
}
// The whole script: `lines` (the head and the pictures), then the form's
// description, numbers, objects and ratings.
function scriptText(lines) {
  lines = [...lines];
  if (value('new-description')) lines.push(`description = ${value('new-description')}`);
  lines.push('');
  for (const [keyword] of [...kNumbers, ...kObjects]) {
    lines.push(`${keyword} = ${value('new-' + keyword)}`);
  }
  for (const [n] of kRatings) {
    const message = value(`new-ifpibin${n}-text`);
    lines.push(`ifpibin${n} = ${value(`new-ifpibin${n}`)}${message ? ', ' + message : ''}`);
  }
  return lines.join('\n') + '\n';
}

/// A script from the form's fields but its pictures, for a level whose
/// pictures the page makes: {path, wanted, text, names: {look, hard, anim}}
/// with free paths beside it; null (the wrong fields marked) when a field
/// needs another value.
export function formScript(project) {
  if (!checkFields(false)) return null;
  const wanted = value('new-script');
  const path = project.freePath(wanted);
  const stem = path.replace(/\.[^./]*$/, '').split('/').pop();
  const folder = path.includes('/') ? path.slice(0, path.lastIndexOf('/') + 1) : '';
  const names = {};
  const lines = scriptHead(path);
  for (const [key, keyword] of [['look', 'lookbmp'], ['hard', 'hardbmp'], ['anim', 'animbmp']]) {
    names[key] = project.freePath(`${folder}${stem}-${key}.bmp`);
    lines.push(`${keyword} = ${names[key].slice(folder.length)}`);
  }
  return {path, wanted, text: scriptText(lines), names};
}

/// Wires the form to `project`: the new script and its pictures are added,
/// and the script chosen as the first.
export function setUpNewLevel(project) {
  theProject = project;
  const form = $('new-level');
  // A field once marked is checked again as it is changed.
  form.addEventListener('input', ({target}) => {
    if (target.getAttribute('aria-invalid') === 'true') checkFields();
  });
  form.addEventListener('change', ({target}) => {
    if (target.type === 'file' || target.getAttribute('aria-invalid') === 'true') checkFields();
  });
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const note = $('new-note');
    if (!checkFields()) {
      note.textContent = 'Nothing is written yet: the fields marked above need another value.';
      note.hidden = false;
      return;
    }
    // A script of the project keeps its name: the new one takes a free one.
    const wanted = value('new-script');
    const path = project.freePath(wanted);
    const lines = scriptHead(path);
    const stem = path.replace(/\.[^./]*$/, '').split('/').pop();
    const folder = path.includes('/') ? path.slice(0, path.lastIndexOf('/') + 1) : '';
    const added = [];
    for (const [keyword, id] of [['lookbmp', 'new-look'], ['hardbmp', 'new-hard'],
      ['animbmp', 'new-anim']]) {
      let file = $(id).files[0];
      let bytes = null;
      if (file) {
        bytes = new Uint8Array(await file.arrayBuffer());
      } else if (keyword === 'animbmp') {
        // Without a strip of its own the level gets eight blank frames.
        bytes = (await builder.blankStrip()).bytes;
        file = {name: `${stem}-anim.bmp`};
      }
      if (!bytes) continue;
      // Beside the script, where its names are looked for.
      const name = pictureName(project, folder + file.name, bytes);
      added.push({path: name, bytes, made: !$(id).files[0]});
      lines.push(`${keyword} = ${name.slice(folder.length)}`);
    }
    const text = scriptText(lines);
    const scriptBytes = encoder.encode(text);
    added.push({path, bytes: scriptBytes});
    $('new-text').textContent = text;
    $('new-text').hidden = false;
    offer($('new-download'), path, scriptBytes, 'text/plain', `Download ${path}`);
    // The strip the page made is a file of the project like the others.
    const made = added.find((a) => a.made);
    const strip = $('new-strip-download');
    strip.hidden = !made;
    if (made) {
      offer(strip, made.path, made.bytes, 'image/bmp',
        `Download ${made.path} (the eight blank frames the page made)`);
    }
    $('new-actions').hidden = false;
    await project.add(added.map(({path, bytes}) => ({path, bytes})));
    project.choose(path);
    note.textContent = (path === wanted ? '' : `The project already has a file named ${wanted}, ` +
      `so the new script is named ${path}. `) + `The script ${path} is written and is now the ` +
      'first script of the opened files' + (made ? `, with the strip ${made.path}.` : '.');
    note.hidden = false;
  });
}
