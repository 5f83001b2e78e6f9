// The form for a new level: a script written from its fields, and its
// pictures (eight blank frames for a missing strip) added to the project.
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
const kObjects = [
  ['start1direction', 'First door starts to the', ['right', 'left']],
  ['start2direction', 'Second door starts to the', ['right', 'left']],
  ...[1, 2, 3].flatMap((n) => [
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
  Object.assign(document.createElement('input'), {id, maxLength: 49, value: message}));
  $('new-ratings').append(row);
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
function equalBytes(a, b) {
  return a.length === b.length && a.every((v, i) => v === b[i]);
}

/// Wires the form to `project`: the new script and its pictures are added,
/// and the script chosen as the first.
export function setUpNewLevel(project) {
  $('new-level').addEventListener('submit', async (event) => {
    event.preventDefault();
    const value = (id) => $(id).value;
    // A script of the project keeps its name: the new one takes a free one.
    const wanted = value('new-script');
    const path = project.freePath(wanted);
    const lines = [`; ${path}: a PibblerZ level`, ''];
    if (value('new-name')) lines.push(`name = ${value('new-name')}`);
    const stem = path.replace(/\.[^.]*$/, '');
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
      const name = pictureName(project, file.name, bytes);
      added.push({path: name, bytes});
      lines.push(`${keyword} = ${name}`);
    }
    if (value('new-description')) lines.push(`description = ${value('new-description')}`);
    lines.push('');
    for (const [keyword] of [...kNumbers, ...kObjects]) {
      lines.push(`${keyword} = ${value('new-' + keyword)}`);
    }
    for (const [n] of kRatings) {
      const message = value(`new-ifpibin${n}-text`);
      lines.push(`ifpibin${n} = ${value(`new-ifpibin${n}`)}${message ? ', ' + message : ''}`);
    }
    const text = lines.join('\n') + '\n';
    const bytes = encoder.encode(text);
    added.push({path, bytes});
    $('new-text').textContent = text;
    $('new-text').hidden = false;
    const note = $('new-note');
    note.textContent = path === wanted ? '' : `The project already has a file named ${wanted}, ` +
      `so the new script is named ${path}.`;
    note.hidden = path === wanted;
    const link = $('new-download');
    if (link.href) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(new Blob([bytes], {type: 'text/plain'}));
    link.download = path.split('/').pop();
    link.textContent = `Download ${link.download}`;
    $('new-actions').hidden = false;
    await project.add(added);
    project.choose(path);
  });
}
