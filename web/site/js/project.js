// The project: the opened files by their paths (folders kept, so that
// same-named files of two folders stay apart), which of them read as level
// scripts, the chains they make and the chain's head to build from.
//
// A path is relative, '/'-separated, without '.' or '..' parts. The files'
// kinds come from the builder's own reader (a `scan` through the worker), so
// the page offers as scripts exactly the files piblev reads as levels.
// Events: 'change' (detail: {paths}) after files were added, replaced or
// removed and the scripts scanned; 'first' when the chosen head changed.

export function folderOf(path) {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? '' : path.slice(0, slash);
}

export function baseName(path) {
  return path.slice(path.lastIndexOf('/') + 1);
}

/// `name` as a script in `folder` names it, made a project path (null when
/// it leaves the project's top).
export function resolve(folder, name) {
  const parts = folder ? folder.split('/') : [];
  for (const part of name.replace(/\\/g, '/').split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') {
      if (!parts.length) return null;
      parts.pop();
    } else {
      parts.push(part);
    }
  }
  return parts.join('/');
}

/// A path cleaned of empty, '.' and leading parts.
export function cleanPath(path) {
  return resolve('', path) || baseName(path);
}

export function isPicture(bytes) {
  return (bytes[0] === 0x42 && bytes[1] === 0x4d) ||  // BM
    (bytes[0] === 0x89 && bytes[1] === 0x50 && bytes[2] === 0x4e && bytes[3] === 0x47);
}

// Files that can't be scripts are not read as one: pictures, packs, archives
// and anything as large as no script is.
const kNotScript = /\.(bmp|png|86s|gif|jpe?g|zip|gz|wasm|pdf)$/i;
const kScriptLimit = 1 << 20;
function mayBeScript(path, bytes) {
  return !kNotScript.test(path) && !isPicture(bytes) && bytes.length <= kScriptLimit;
}

export class Project extends EventTarget {
  /// `scan(files, paths)` reads the paths as scripts: a promise of
  /// [{path, read, look, hard, next}].
  constructor(scan) {
    super();
    this.scanScripts = scan;
    this.files = new Map();    // path -> bytes
    this.readings = new Map(); // path -> what the reader made of it (candidates only)
    this.first = '';           // the chosen first script
    this.chosenByHand = false;
    this.pending = Promise.resolve();
  }

  has(path) {
    return this.files.has(path);
  }
  get(path) {
    return this.files.get(path);
  }
  get size() {
    return this.files.size;
  }

  /// The files that read as level scripts: they name a look or hardness
  /// picture (a level needs both; without either it is no level script).
  scripts() {
    return [...this.readings].filter(([, r]) => r.look || r.hard).map(([p]) => p).sort();
  }
  isScript(path) {
    const r = this.readings.get(path);
    return !!r && !!(r.look || r.hard);
  }
  pictures() {
    return [...this.files.keys()].filter((p) => isPicture(this.files.get(p))).sort();
  }

  /// The scripts of the chain that starts with `first`, in order, as far as
  /// they are among the files; the names resolved from `first`'s folder, as
  /// the build resolves them.
  chain(first) {
    const list = [];
    const folder = folderOf(first);
    for (let path = first; path && this.isScript(path) && !list.includes(path);) {
      list.push(path);
      const next = this.readings.get(path).next;
      path = next ? resolve(folder, next) : null;
    }
    return list;
  }

  /// Scripts no other script's chain comes to, the longest chain first.
  heads() {
    const scripts = this.scripts();
    const reached = new Set();
    for (const s of scripts) for (const p of this.chain(s).slice(1)) reached.add(p);
    const heads = scripts.filter((s) => !reached.has(s));
    return heads.sort((a, b) => this.chain(b).length - this.chain(a).length || (a < b ? -1 : 1));
  }

  /// A path like `path` that no file has: name-2.ext, name-3.ext, ...
  freePath(path) {
    let free = path;
    for (let n = 2; this.files.has(free); n++) {
      free = path.replace(/(\.[^./]*)?$/, (ext) => `-${n}${ext}`);
    }
    return free;
  }

  /// Adds files ([{path, bytes}]); a file of a path the project has replaces
  /// it. Resolves to {added, replaced} (paths).
  add(entries) {
    const added = [], replaced = [];
    for (const {path, bytes} of entries) {
      const clean = cleanPath(path);
      (this.files.has(clean) ? replaced : added).push(clean);
      this.files.set(clean, bytes);
      this.readings.delete(clean);
    }
    return this.changed([...added, ...replaced]).then(() => ({added, replaced}));
  }

  set(path, bytes) {
    return this.add([{path, bytes}]);
  }

  remove(path) {
    this.files.delete(path);
    this.readings.delete(path);
    return this.changed([path]);
  }

  clear() {
    const paths = [...this.files.keys()];
    this.files.clear();
    this.readings.clear();
    return this.changed(paths);
  }

  /// Chooses the first script by hand (it stays chosen while it is a script).
  choose(path) {
    this.chosenByHand = true;
    this.setFirst(path);
  }

  setFirst(path) {
    if (path === this.first) return;
    this.first = path;
    this.dispatchEvent(new CustomEvent('first', {detail: {first: path}}));
  }

  // Scans the new candidates, then picks the head when none was chosen by
  // hand (or the chosen one is gone), and tells of the change. Changes are
  // handled one after the other.
  changed(paths) {
    this.pending = this.pending.catch(() => {}).then(async () => {
      const candidates = [...this.files.keys()].filter((p) =>
        !this.readings.has(p) && mayBeScript(p, this.files.get(p)));
      if (candidates.length) {
        const {scripts} = await this.scanScripts(this.files, candidates);
        for (const r of scripts) if (this.files.has(r.path)) this.readings.set(r.path, r);
      }
      if (!this.isScript(this.first) || !this.chosenByHand) {
        if (!this.isScript(this.first)) this.chosenByHand = false;
        this.setFirst(this.heads()[0] || '');
      }
      this.dispatchEvent(new CustomEvent('change', {detail: {paths}}));
    });
    return this.pending;
  }
}
