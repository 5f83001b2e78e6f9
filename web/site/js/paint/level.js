// One level's three pictures as the editor holds them: read from the
// project's files by the builder's own reading, the hardness kept as the
// rule's plus painted exceptions (the rule's code in the worker), and
// written back as the builder's exact BMPs.
import {baseName, folderOf, resolve} from '../project.js';
import {asHardness} from './shades.js';
import {makePicture} from './raster.js';

export const kSizes = {look: [256, 52], hard: [256, 52], strip: [72, 8]};
export const kDefaultRule = 'black,dark,light';

// Only a BMP is written back under its own name; a PNG changed is written
// as a BMP beside it, and the script pointed at that.
export const writable = (path) => /\.bmp$/i.test(path);
const kKeywords = {look: 'lookbmp', hard: 'hardbmp', strip: 'animbmp'};

export class PaintLevel {
  constructor(builder) {
    this.builder = builder;
    this.rule = kDefaultRule;
    this.paths = {look: null, hard: null, strip: null};
    this.names = {look: null, hard: null, strip: null};  // as the script gives them
    this.pictures = {look: null, hard: null, strip: null};
    this.exceptions = new Uint8Array(256 * 52);
    this.exceptionCount = 0;
    this.bmp = {look: null, hard: null, strip: null};
    this.notes = [];
  }

  /// Reads the level the chain's `entry` ({script, look, hard, wave}) names,
  /// from the files of `project`; a picture that is missing or refused
  /// starts blank, with a note.
  async open(project, first, entry) {
    const folder = folderOf(first);
    const names = {look: entry.look, hard: entry.hard, strip: entry.wave};
    this.notes = [];
    const wanted = [];
    for (const key of Object.keys(kSizes)) {
      const path = names[key] ? resolve(folder, names[key]) : null;
      this.paths[key] = path;
      this.names[key] = names[key] || null;
      const bytes = path && project.get(path);
      if (bytes) wanted.push({key, name: path, bytes, width: kSizes[key][0], height: kSizes[key][1]});
      else if (names[key]) this.notes.push(`${path || names[key]} is not among the opened files: it starts blank.`);
    }
    const {pictures} = await this.builder.paint('paint-read', {pictures: wanted});
    for (const key of Object.keys(kSizes)) {
      const [width, height] = kSizes[key];
      const read = pictures[key];
      if (read && read.error) this.notes.push(`${this.paths[key]}: ${read.error}; it starts blank.`);
      for (const line of (read && read.warnings || '').split('\n')) {
        if (line) this.notes.push(`${this.paths[key]}: ${line}`);
      }
      const picture = makePicture(width, height);
      if (read && read.shades) picture.pixels.set(key === 'hard' ? asHardness(read.shades) : read.shades);
      this.pictures[key] = picture;
    }
    for (const key of Object.keys(kSizes)) {
      if (this.paths[key] && !writable(this.paths[key])) {
        this.notes.push(`${this.paths[key]} is no BMP: the first change to it is written as an exact ` +
          'BMP of the same name beside it, and the script names that one from then on (one undo ' +
          'takes both back).');
      }
    }
    // Missing hardness: the rule's.
    await this.update(pictures.hard && pictures.hard.shades ? 'find' : 'rule', this.snapshot());
  }

  /// The pictures as they are now, for a save that runs later.
  snapshot() {
    const {look, hard, strip} = this.pictures;
    return {look: look.pixels.slice(), hard: hard.pixels.slice(), strip: strip.pixels.slice()};
  }

  /// After a change of `what` ('look', 'hard', 'strip', 'rule', 'reset')
  /// that left the pictures as `snap` (a snapshot): the hardness made again
  /// from it (exceptions kept on a new look or rule; none after 'reset'), the
  /// BMPs written. Pixels painted since the snapshot stay as they are.
  /// Resolves to {files, moved}: the files to put into the project (a Map
  /// path -> bytes) and the pictures that were no BMP and are now written as
  /// one beside them ([{key, keyword, from, path, name}], `name` as the
  /// script is to give it, `project` giving the free paths).
  async save(what, snap, project) {
    const derive = {look: 'apply', rule: 'apply', reset: 'rule', hard: 'find'}[what] || 'find';
    const strip = what === 'strip';
    const keys = strip ? ['strip'] : what === 'look' ? ['look', 'hard'] : ['hard'];
    // The BMPs go in under their own names: the worker checks that project ahead.
    const inPlace = keys.every((key) => !this.paths[key] || writable(this.paths[key]));
    const paths = Object.fromEntries(keys.map((key) => [key, this.paths[key]]));
    const check = inPlace && project.first ? {files: [...project.files], first: project.first, paths} : null;
    await this.update(derive, strip ? {strip: snap.strip} : {look: snap.look, hard: snap.hard}, check);
    const files = new Map(), moved = [];
    for (const key of keys) {
      const path = this.paths[key];
      if (!path || !this.bmp[key]) continue;
      if (!writable(path)) {
        const bmp = project.freePath(path.replace(/\.[^./]*$/, '') + '.bmp');
        const name = this.names[key].replace(/[^/\\]*$/, baseName(bmp));
        moved.push({key, keyword: kKeywords[key], from: path, path: bmp, name});
        this.paths[key] = bmp;
      }
      files.set(this.paths[key], this.bmp[key]);
    }
    return {files, moved};
  }

  /// The worker's derivation on `from` ({look, hard} and/or {strip}, shade
  /// bytes); the hardness it makes goes into the editor's where that is
  /// still as `from` had it; `check` as the paint-save job takes it (worker.js).
  async update(derive, from, check = null) {
    performance.mark('paint-save-sent');
    const result = await this.builder.paint('paint-save', {
      look: from.look || null, hardness: from.hard || null, strip: from.strip || null,
      exceptions: this.exceptions, rule: this.rule, derive, check});
    performance.mark('paint-save-answered');
    if (result.hardness) {
      const live = this.pictures.hard.pixels;
      for (let i = 0; i < live.length; i++) {
        if (live[i] === from.hard[i]) live[i] = result.hardness[i];
      }
      this.exceptions = result.exceptions;
      this.exceptionCount = result.count;
    }
    for (const key of Object.keys(this.bmp)) if (result.bmp[key]) this.bmp[key] = result.bmp[key];
  }

  /// True when `path` is one of this level's pictures.
  uses(path) {
    return Object.values(this.paths).includes(path);
  }
}
