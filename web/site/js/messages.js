// The builder's messages on the page: its added lines, each that names a
// script place a button showing that line; the summary in the page's words;
// everything it printed.
import {resolve} from './project.js';

const $ = (id) => document.getElementById(id);
const decoder = new TextDecoder('latin1');
const kPlace = /^(.+?):(\d+):(\d+): (error|warning|note): /;
// Escape in the picking is the designer's choice, not a fault.
const kStopped = /^Error : Escape was pressed before/;

const capital = (text) => text.charAt(0).toUpperCase() + text.slice(1);

/// The page's summary of a build or check, from piblev's last line: nothing
/// is saved until the pack is downloaded, so nothing "wrote" anything.
export function summaryText(result, name) {
  const line = result.summary ? result.summary.replace(/^piblev: /, '') : null;
  const check = result.kind === 'check';
  let m;
  if (!line) {
    if (result.status === 0) return check ? 'The chain checks out.' : 'The pack is built.';
    return check ? 'The check stopped: the messages say why.'
      : 'The build made no pack: the messages say why.';
  }
  if ((m = /^wrote "[^"]*"(.*)$/.exec(line))) return `Built "${name}"${m[1]}.`;
  if ((m = /^checked (.*?), nothing written: the file would be (.*)$/.exec(line))) {
    return `Checked ${m[1]}: the pack would be ${m[2]}.`;
  }
  if ((m = /^nothing written(?: to "[^"]*")?: (.*)$/.exec(line))) {
    const reason = m[1];
    if (check) return capital(reason.replace(/^the build stopped/, 'the check stopped')) + '.';
    return `The build made no pack: ${reason}.`;
  }
  return capital(line);
}

/// Shows a build's or check's messages; `folder` is the first script's, from
/// which the messages name the scripts.
export function showMessages(result, {project, folder, name}) {
  $('console').textContent = result.console;
  const pre = $('diagnostics');
  pre.replaceChildren();
  for (const line of result.diagnostics) pre.append(messageLine(line, project, folder), '\n');
  pre.dataset.kind = result.kind;
  const summary = $('summary');
  summary.textContent = summaryText(result, name);
  hideSource();
}

export function clearMessages() {
  $('diagnostics').replaceChildren();
  $('console').textContent = '';
  $('summary').textContent = '';
  hideSource();
}

function hideSource() {
  const source = $('source');
  source.hidden = true;
  source.replaceChildren();
}

// One message; one that names a script place can be chosen to show it.
function messageLine(line, project, folder) {
  const span = document.createElement('span');
  span.textContent = line;
  const place = kPlace.exec(line);
  if (place) {
    span.className = 'place ' + place[4];
    span.tabIndex = 0;
    span.setAttribute('role', 'button');
    const show = () => showLine(project, resolve(folder, place[1]) || place[1], +place[2], +place[3]);
    span.addEventListener('click', show);
    span.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        show();
      }
    });
  } else if (kStopped.test(line)) {
    span.className = 'stopped';
  } else if (/^Error|^Fatal/.test(line)) {
    span.className = 'error';
  }
  return span;
}

// Shows the script line a message names, with its neighbours.
function showLine(project, path, line, column) {
  const bytes = project.get(path);
  const pre = $('source');
  pre.hidden = false;
  if (!bytes) {
    pre.textContent = `${path} is not among the opened files.`;
    return;
  }
  const lines = decoder.decode(bytes).split(/\r?\n/);
  pre.replaceChildren(`${path}, line ${line}:\n`);
  for (let n = Math.max(1, line - 2); n <= Math.min(lines.length, line + 2); n++) {
    const text = `${String(n).padStart(4)}  ${lines[n - 1]}\n`;
    if (n === line) {
      const mark = document.createElement('span');
      mark.className = 'line';
      mark.textContent = text;
      pre.append(mark, ' '.repeat(5 + column) + '^\n');
    } else {
      pre.append(text);
    }
  }
  pre.scrollIntoView({block: 'nearest'});
}
