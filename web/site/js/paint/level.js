// One level's three pictures as the editor holds them: read from the
// project's files by the builder's own reading, the hardness kept as the
// rule's plus painted exceptions (the rule's code in the worker), and
// written back as the builder's exact BMPs.
import {folderOf, resolve} from '../project.js';
import {asHardness} from './shades.js';
import {makePicture} from './raster.js';

export const kSizes = {look: [256, 52], hard: [256, 52], strip: [72, 8]};
export const kDefaultRule = 'black,dark,light';

// Only a BMP is written back under its own name; a PNG stays as it is.
export const writable = (path) => /\.bmp$/i.test(path);

export class PaintLevel {
  constructor(builder) {
    this.builder = builder;
    this.rule = kDefaultRule;
    this.paths = {look: null, hard: null, strip: null};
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
        this.notes.push(`${this.paths[key]} is no BMP: the editor shows it but keeps it as it is ` +
          '(import it into a BMP picture to change it).');
      }
    }
    // Missing hardness: the rule's.
    await this.update(pictures.hard && pictures.hard.shades ? 'find' : 'rule', true);
  }

  /// After a change of `what` ('look', 'hard', 'strip', 'rule', 'reset'):
  /// the hardness made again (exceptions kept on a new look or rule; none
  /// after 'reset'), the BMPs written. Resolves to the files to put into the
  /// project, a Map path -> bytes.
  async save(what) {
    const derive = {look: 'apply', rule: 'apply', reset: 'rule', hard: 'find'}[what] || 'find';
    await this.update(derive, what === 'strip' ? false : true, what === 'strip');
    const keys = what === 'strip' ? ['strip'] : what === 'look' ? ['look', 'hard'] : ['hard'];
    const files = new Map();
    for (const key of keys) {
      const path = this.paths[key];
      if (path && writable(path) && this.bmp[key]) files.set(path, this.bmp[key]);
    }
    return files;
  }

  async update(derive, pictures = true, strip = true) {
    const {look, hard} = this.pictures;
    const result = await this.builder.paint('paint-save', {
      look: pictures ? look.pixels : null, hardness: pictures ? hard.pixels : null,
      strip: strip ? this.pictures.strip.pixels : null,
      exceptions: this.exceptions, rule: this.rule, derive});
    if (result.hardness) {
      hard.pixels.set(result.hardness);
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
