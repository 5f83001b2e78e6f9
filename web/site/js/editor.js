// The script editor: the selected script's text (its bytes as latin1, as the
// builder reads them; CRLF files stay CRLF), a gutter of line numbers, and
// the check's messages about it at their lines and columns. Typing changes
// the project's bytes after a pause, one history entry a pause; the level's
// numbers can be written into the script's own statements (`pibpack set`'s
// rewrite, in the worker).
import {builder} from './builder-client.js';
import {kNumbers} from './newlevel.js';
import {baseName, folderOf, resolve} from './project.js';

const $ = (id) => document.getElementById(id);
const kPause = 150;  // ms of no typing that ends an edit
const kPlace = /^(.+?):(\d+):(\d+): (error|warning|note): (.*)$/;

/// The bytes as the builder reads them: one character a byte.
export function latin1Text(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return text;
}

/// Text back to bytes; a character latin1 hasn't becomes '?'.
export function latin1Bytes(text) {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    bytes[i] = c < 256 ? c : 0x3f;
  }
  return bytes;
}

const same = (a, b) => a === b || (!!a && !!b && a.length === b.length && a.every((v, i) => v === b[i]));

export class Editor {
  constructor(project, history) {
    this.project = project;
    this.history = history;
    this.path = '';
    this.byHand = false;  // a script chosen in the list rather than the first
    this.crlf = false;
    this.shownBytes = null;  // the bytes the text area shows
    this.timer = 0;
    this.messages = [];   // [{line, column, kind, text}] of the shown script
    const text = $('script-text');
    text.addEventListener('input', () => {
      clearTimeout(this.timer);
      this.timer = setTimeout(() => this.commit(), kPause);
      this.drawGutter();
    });
    text.addEventListener('blur', () => this.commit());
    text.addEventListener('scroll', () => { $('script-lines').scrollTop = text.scrollTop; });
    $('script-path').addEventListener('change', () => {
      this.commit();
      this.byHand = $('script-path').value !== project.first;
      this.show($('script-path').value);
    });
    project.addEventListener('change', () => this.refresh());
    project.addEventListener('first', () => this.refresh());
    this.setUpNumbers();
    this.refresh();
  }

  // The list of scripts and the shown one, after the project changed.
  refresh() {
    const scripts = this.project.scripts();
    const select = $('script-path');
    if (!this.byHand || !scripts.includes(this.path)) {
      this.byHand = false;
      this.path = this.project.first || scripts[0] || '';
    }
    select.replaceChildren(...scripts.map((p) => new Option(p, p)));
    select.value = this.path;
    this.show(this.path);
  }

  // Shows the script `path`, unless it shows it already as it is.
  show(path) {
    const bytes = path ? this.project.get(path) : null;
    const changedPath = path !== this.path;
    this.path = path;
    const text = $('script-text');
    text.disabled = !bytes;
    if (!changedPath && same(bytes, this.shownBytes)) return;
    // The project changed under a pending edit (an undo, a rewrite): its bytes win.
    clearTimeout(this.timer);
    this.shownBytes = bytes;
    this.crlf = !!bytes && latin1Text(bytes).includes('\r\n');
    const caret = text.selectionStart;
    text.value = bytes ? latin1Text(bytes).replace(/\r\n/g, '\n') : '';
    if (!changedPath) text.setSelectionRange(caret, caret);
    if (changedPath) this.messages = [];
    this.drawGutter();
    this.drawMessages();
    $('script-note').textContent = !path ? 'Open a level script to edit it here.'
      : `${path}${this.crlf ? ' (CRLF line ends, kept)' : ''}: changes are checked as you type ` +
        'and kept in the project.';
    $('script-path').dispatchEvent(new CustomEvent('shown', {detail: {path}}));
  }

  /// The text typed so far made the script's bytes: one history entry.
  commit() {
    clearTimeout(this.timer);
    const path = this.path;
    if (!path || !this.project.has(path)) return;
    const text = $('script-text').value;
    const bytes = latin1Bytes(this.crlf ? text.replace(/\n/g, '\r\n') : text);
    const before = this.project.get(path);
    if (same(bytes, before)) return;
    this.shownBytes = bytes;
    this.history?.record(`Edit ${baseName(path)}`, new Map([[path, before]]), new Map([[path, bytes]]));
    this.project.set(path, bytes);
  }

  /// The messages of a check or build of the chain from `first` that name
  /// the shown script.
  showResult(result, first) {
    const folder = folderOf(first);
    this.messages = [];
    for (const line of result.diagnostics || []) {
      const m = kPlace.exec(line);
      if (!m || (resolve(folder, m[1]) || m[1]) !== this.path) continue;
      this.messages.push({line: +m[2], column: +m[3], kind: m[4], text: line});
    }
    const chain = this.project.chain(first);
    this.inChain = chain.includes(this.path);
    this.drawGutter();
    this.drawMessages();
    const level = result.studio?.levels?.[chain.indexOf(this.path)];
    if (level) this.showNumbers(level.parameters);
  }

  // The numbers the level holds now, as the form's values; a field being
  // typed into keeps what the designer typed.
  showNumbers(parameters) {
    for (const input of $('script-numbers-fields').querySelectorAll('input')) {
      const value = parameters[input.dataset.keyword];
      if (value === undefined) continue;
      if (document.activeElement !== input || input.value === input.dataset.current) {
        input.value = value;
      }
      input.dataset.current = value;
    }
  }

  drawGutter() {
    const count = $('script-text').value.split('\n').length;
    const marked = new Map(this.messages.map((m) => [m.line, m.kind]));
    const gutter = $('script-lines');
    gutter.replaceChildren();
    for (let n = 1; n <= count; n++) {
      if (marked.has(n)) {
        gutter.append(Object.assign(document.createElement('span'),
          {className: 'marked ' + marked.get(n), textContent: String(n)}), '\n');
      } else {
        gutter.append(`${n}\n`);
      }
    }
    gutter.scrollTop = $('script-text').scrollTop;
  }

  drawMessages() {
    const list = $('script-messages');
    list.replaceChildren(...this.messages.map((m) => {
      const item = document.createElement('li');
      const button = Object.assign(document.createElement('button'),
        {type: 'button', className: m.kind, textContent: m.text});
      button.dataset.line = m.line;
      button.dataset.column = m.column;
      button.addEventListener('click', () => this.caretTo(m.line, m.column));
      item.append(button);
      return item;
    }));
    if (!this.messages.length && this.path && this.inChain === false) {
      list.append(Object.assign(document.createElement('li'), {className: 'hint',
        textContent: `${this.path} is not in the chain from ${this.project.first}: ` +
          'its messages show when the chain comes to it.'}));
    }
  }

  /// Puts the caret at a line and column (both from 1) of the text.
  caretTo(line, column) {
    const text = $('script-text');
    const lines = text.value.split('\n');
    let at = 0;
    for (let n = 0; n < Math.min(line - 1, lines.length); n++) at += lines[n].length + 1;
    at += Math.min(Math.max(column - 1, 0), (lines[line - 1] || '').length);
    text.focus();
    text.setSelectionRange(at, at);
    const height = text.scrollHeight / Math.max(lines.length, 1);
    text.scrollTop = Math.max(0, (line - 3) * height);
  }

  // ---- the level's numbers, written through the rewrite -------------------------

  setUpNumbers() {
    const fields = $('script-numbers-fields');
    for (const [keyword, label, low, high] of kNumbers) {
      const row = document.createElement('div');
      row.className = 'row';
      const id = 'script-' + keyword;
      const input = Object.assign(document.createElement('input'),
        {type: 'number', id, min: low, max: high, step: 1});
      input.dataset.keyword = keyword;
      const hint = Object.assign(document.createElement('span'),
        {className: 'hint', id: id + '-range', textContent: `${low} to ${high}`});
      input.setAttribute('aria-describedby', hint.id);
      row.append(Object.assign(document.createElement('label'), {htmlFor: id, textContent: label}),
        input, hint);
      fields.append(row);
    }
    $('script-numbers').addEventListener('submit', (event) => {
      event.preventDefault();
      this.writeNumbers();
    });
  }

  async writeNumbers() {
    this.commit();
    const path = this.path;
    const note = $('script-numbers-note');
    if (!path) return;
    // Only the numbers changed: the others stay as the script gives them.
    const inputs = [...$('script-numbers-fields').querySelectorAll('input')]
      .filter((i) => i.value !== '' && i.value !== i.dataset.current);
    if (!inputs.length) {
      note.textContent = 'No number is changed yet: change one, then write them.';
      return;
    }
    const assignments = inputs.map((i) => `${i.dataset.keyword}=${i.value}\n`).join('');
    const before = this.project.get(path);
    const result = await builder.job('rewrite', {path, bytes: before, assignments});
    note.dataset.status = result.status;
    if (result.status !== 0 || !result.bytes) {
      note.textContent = (result.notes.at(-1) || 'The script was not changed.').replace(/^error: /, '');
      return;
    }
    if (this.project.get(path) !== before) {
      note.textContent = 'The script changed meanwhile: write the numbers again.';
      return;
    }
    this.history?.record(`Numbers of ${baseName(path)}`, new Map([[path, before]]),
      new Map([[path, result.bytes]]));
    await this.project.set(path, result.bytes);
    for (const input of inputs) input.dataset.current = input.value;
    note.textContent = `Written into ${path}.${result.notes.length ? ' ' + result.notes.join(' ') : ''}`;
  }
}
