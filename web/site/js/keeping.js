// Keeping the project: saved in this browser after every change and put
// back on the next visit, the saved state shown; a new project in place of
// the kept one (asked first when it wasn't saved to disk since it changed);
// the changed files written back to a folder where the browser allows it.
import {forgetProject, loadProject, saveProject} from './store.js';

const $ = (id) => document.getElementById(id);
const kSaveDelay = 100;  // ms: one save for a burst of changes

const clock = (date) => date.toLocaleTimeString([], {hour: '2-digit', minute: '2-digit', second: '2-digit'});

export class Keeper extends EventTarget {
  constructor(project, history) {
    super();
    this.project = project;
    this.history = history;
    this.onDisk = true;     // nothing changed since the zip or the folder was saved
    this.restoring = false;
    this.timer = 0;
    this.saving = Promise.resolve();
    this.folder = null;     // the folder chosen for Save to folder
    this.written = new Map();  // path -> bytes last written there
    project.addEventListener('change', () => this.changed(true));
    project.addEventListener('first', () => this.changed(false));
    $('new-project').addEventListener('click', () => this.newProject());
    if ('showDirectoryPicker' in window) {
      $('save-folder').hidden = false;
      $('save-folder').addEventListener('click', () => this.saveToFolder());
    }
  }

  state(kind, text) {
    const line = $('saved-state');
    line.dataset.state = kind;
    line.textContent = text;
  }

  changed(files) {
    if (this.restoring) return;
    if (files) this.onDisk = false;
    clearTimeout(this.timer);
    this.state('saving', `Saving… (changed at ${clock(new Date())})`);
    this.timer = setTimeout(() => this.save(), kSaveDelay);
  }

  save() {
    const project = this.project;
    this.saving = this.saving.catch(() => {}).then(async () => {
      try {
        if (!project.size) {
          await forgetProject();
          this.state('empty', 'Nothing to keep yet.');
          return;
        }
        const savedAt = new Date();
        await saveProject({files: [...project.files], first: project.first,
          chosenByHand: project.chosenByHand, savedAt, onDisk: this.onDisk});
        this.state('saved', `Saved in this browser at ${clock(savedAt)}.`);
      } catch (e) {
        this.state('failed', `Not saved in this browser (${e.message || e}): download the ` +
          'project to keep it.');
      }
    });
    return this.saving;
  }

  /// Puts the kept project back; true when there was one.
  async restore() {
    let record = null;
    try {
      record = await loadProject();
    } catch (e) {
      this.state('failed', `The browser's storage can't be read (${e.message || e}).`);
      return false;
    }
    if (!record || !record.files.length) {
      this.state('empty', 'Nothing to keep yet.');
      return false;
    }
    // Files opened while the kept ones were read go over them: the
    // designer's newer files are never replaced by the kept copies.
    const project = this.project;
    const opened = [...project.files].map(([path, bytes]) => ({path, bytes}));
    const openedFirst = project.first;
    await this.put(record.files, record.first, record.chosenByHand);
    this.onDisk = record.onDisk;
    if (opened.length) {
      await project.add(opened);
      if (openedFirst) project.choose(openedFirst);
      this.onDisk = false;
    }
    this.state('saved', `Restored the project saved in this browser at ${clock(record.savedAt)}` +
      (opened.length ? `, with the ${opened.length} files opened meanwhile over it.` : '.'));
    return true;
  }

  // The project's files made `files` ([[path, bytes]]), the chain from `first`.
  async put(files, first, chosenByHand) {
    const project = this.project;
    this.restoring = true;
    try {
      project.files.clear();
      project.readings.clear();
      // Chosen before the scan, so that the first check is that chain's.
      project.first = first;
      project.chosenByHand = true;
      await project.add(files.map(([path, bytes]) => ({path, bytes})));
      project.chosenByHand = !!chosenByHand;
    } finally {
      this.restoring = false;
    }
    this.history?.clear();
  }

  /// Whether the project may be replaced: yes when it is empty or on disk, or
  /// when the designer says so.
  mayReplace(what) {
    if (!this.project.size || this.onDisk) return true;
    return window.confirm(`${what} replaces the project kept in this browser, which has changes ` +
      'not downloaded or saved to a folder. Replace it?');
  }

  /// The project replaced by `files`, as a new one (not on disk yet).
  async replace(files, first) {
    await this.put(files, first, true);
    this.onDisk = false;
    clearTimeout(this.timer);
    await this.save();
  }

  async newProject() {
    if (!this.mayReplace('A new project')) return;
    this.folder = null;
    this.written.clear();
    await this.put([], '', false);
    this.onDisk = true;
    clearTimeout(this.timer);
    await this.save();
    this.dispatchEvent(new Event('new'));
  }

  /// The zip was downloaded or the folder written: the project is on disk.
  markOnDisk() {
    this.onDisk = true;
    this.save();
  }

  // Writes the files changed since the last save to the chosen folder.
  async saveToFolder() {
    try {
      if (!this.folder) {
        this.folder = await window.showDirectoryPicker({mode: 'readwrite'});
        this.written.clear();
      }
      let count = 0;
      for (const [path, bytes] of this.project.files) {
        if (this.written.get(path) === bytes) continue;
        let dir = this.folder;
        const parts = path.split('/');
        for (const part of parts.slice(0, -1)) dir = await dir.getDirectoryHandle(part, {create: true});
        const file = await dir.getFileHandle(parts.at(-1), {create: true});
        const writable = await file.createWritable();
        await writable.write(bytes);
        await writable.close();
        this.written.set(path, bytes);
        count++;
      }
      this.markOnDisk();
      this.state('saved', `Saved ${count} changed file${count === 1 ? '' : 's'} to the folder ` +
        `${this.folder.name} at ${clock(new Date())}.`);
    } catch (e) {
      if (e.name === 'AbortError') return;
      this.state('failed', `Not saved to the folder: ${e.message || e}`);
    }
  }
}
