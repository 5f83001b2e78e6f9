// The studio's one history of edits, across scripts and pictures: each entry
// holds the files it changed as they were before and after, so undoing any
// edit (a drag, a form field, a paint stroke) is putting files back.

/** @typedef {Map<string, Uint8Array | null>} FileSet  path -> bytes; null: no such file */

export class History extends EventTarget {
  /**
   * @param {(files: FileSet, label: string) => void} apply  puts files into the project
   * @param {number} limit  the oldest entries go past this many
   */
  constructor(apply, limit = 500) {
    super();
    this.apply = apply;
    this.limit = limit;
    this.done = [];
    this.undone = [];
  }

  /** Records an edit already made. Unchanged files are left out; an edit that changed nothing is not kept. */
  record(label, before, after) {
    const was = new Map(), now = new Map();
    for (const [path, bytes] of after) {
      const old = before.has(path) ? before.get(path) : null;
      if (sameBytes(old, bytes)) continue;
      was.set(path, old);
      now.set(path, bytes);
    }
    if (now.size === 0) return false;
    this.done.push({label, before: was, after: now});
    if (this.done.length > this.limit) this.done.shift();
    this.undone = [];
    this.changed();
    return true;
  }

  /** Takes the last edit back; its label, or null when there is none. */
  undo() {
    return this.step(this.done, this.undone, 'before');
  }

  /** Makes the last undone edit again; its label, or null. */
  redo() {
    return this.step(this.undone, this.done, 'after');
  }

  get canUndo() {
    return this.done.length > 0;
  }
  get canRedo() {
    return this.undone.length > 0;
  }
  /** What Undo and Redo would do, for their buttons' titles. */
  get nextUndo() {
    return this.done.at(-1)?.label ?? null;
  }
  get nextRedo() {
    return this.undone.at(-1)?.label ?? null;
  }

  /** Forgets everything, as when another project is opened. */
  clear() {
    this.done = [];
    this.undone = [];
    this.changed();
  }

  step(from, to, side) {
    const entry = from.pop();
    if (!entry) return null;
    to.push(entry);
    this.apply(entry[side], entry.label);
    this.changed();
    return entry.label;
  }

  changed() {
    this.dispatchEvent(new Event('change'));
  }
}

function sameBytes(a, b) {
  if (a === b) return true;
  if (!a || !b || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}
