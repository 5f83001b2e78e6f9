// The builder's worker: owns the builder (piblev.js, piblev.wasm) and its
// in-memory file system, and runs the page's jobs one after the other, so
// that the page never waits on a build. A classic worker, since emscripten's
// output is no ES module; builder-client.js is the only page module that
// talks to it. The protocol (every message an object with a `type`):
//
// Page to worker, jobs (each with an `id` the answer carries back):
//   {type: 'build', id, files: [[path, Uint8Array]...], first, pick}
//       Builds the chain from the project path `first`, as `piblev FIRST OUT`
//       does in FIRST's folder; `pick` (a project path or null) is a script
//       that is built as if it said `generate`, for the designer to pick.
//   {type: 'check', id, files, first}
//       Checks the chain as `piblev --check FIRST` does. A check still waiting
//       when a newer one comes is answered {superseded: true}: the latest wins.
//   {type: 'scan', id, files, paths}
//       Reads each of `paths` as the builder reads a level script.
//   {type: 'blank-strip', id}
//       An animation strip of eight blank frames, as BMP bytes.
//   {type: 'open-pack', id, pack, name}
//       The pack's levels as `pibpack extract` writes them: {status, files:
//       [[path, bytes]...], first, warnings, error}.
//   {type: 'rewrite', id, path, bytes, assignments}
//       The script `bytes` (of the project path `path`) with the "key=value"
//       lines of `assignments` written into its own statements, as `pibpack
//       set` does: {status, bytes, notes} (status 0 ok, 2 a value refused).
//   {type: 'paint-chain', id, files, first}
//       The pictures of each level of the chain: {levels: [{script, look,
//       hard, wave}]}, the names as the scripts give them.
//   {type: 'paint-read', id, pictures: [{key, name, bytes, width, height}]}
//       Each picture read as a build reads it: {pictures: {key: {shades,
//       error, warnings}}}, shades null when the build would refuse it.
//   {type: 'paint-save', id, look, hardness, strip, exceptions, rule, derive, check}
//     (`check` optional: {files, first, paths}, the project once the BMPs are
//     in at `paths`, checked ahead for the page's check that follows)
//       A level's pictures (shade bytes; any may be null) as exact BMPs, the
//       hardness first made by the rule ("black,dark,light"): derive 'apply'
//       keeps the exceptions on the rule, 'rule' drops them, 'find' keeps the
//       hardness and marks its exceptions afresh ('apply' keeps the marks).
//       {hardness, exceptions, count, bmp: {look, hard, strip}}.
// A check that passes also gives `studio` (see studioLevels below): each
// level's objects, findings and screen, and the room left in the pack.
// Page to worker, during a build's picking (no answer):
//   {type: 'pointer', x, y, buttons}  frame-buffer pixels, button bits 1 2 4
//   {type: 'undo'}                    Backspace: the last pick taken back
//   {type: 'cancel'}                  Escape: the picking ends
// Worker to page:
//   {type: 'ready'}                        the builder is loaded
//   {type: 'result', id, ...}              a job's answer (see the jobs below)
//   {type: 'error', id, message}           a job that failed in the worker
//   {type: 'pick-start', id, title}        the build waits for picks
//   {type: 'pick-title', id, title}        the picking's caption changed
//   {type: 'pick-mode', id, mode}          the screen mode changed (3: text, done)
//   {type: 'frame', id, frame, palette, parameters, final}
//       while the build waits for the pointer: the 320 x 200 palette indexes,
//       the 256 RGB colours and the level's 36 parameter bytes; `final` for
//       the picked level's last picture, sent as its picking ends.
'use strict';

importScripts('../piblev.js');

const kLevels = '/levels';  // the project's files, by their paths
const kConsole = '/tmp/console.txt';
const kDiagnostics = '/tmp/diagnostics.txt';
const kAnswers = '/tmp/answer.txt';
const kCheckPack = '/tmp/check.86s';
const kSheetScale = 2;
const decoder = new TextDecoder('latin1');
const encoder = new TextEncoder();

let waiting = null;  // wakes the build paused for the pointer
let builderModule = null;
let pickingLevel = false;  // between a picking's window and its end
let running = null;  // the job under way
const queue = [];

const ready = Piblev({
  locateFile: (name) => '../' + name,
  print: () => {},
  printErr: () => {},
  webWait: () => new Promise((resolve) => {
    waiting = resolve;
    postFrame();
  }),
  webShow: (title) => {
    pickingLevel = true;
    post({type: 'pick-start', id: running && running.id, title});
  },
  webTitle: (title) => post({type: 'pick-title', id: running && running.id, title}),
  webMode: (mode) => {
    // The picked level's last picture now, before the build goes on to draw
    // the next level over it.
    if (mode === 3 && pickingLevel && builderModule) {
      pickingLevel = false;
      postFrameOf(builderModule, true);
    }
    post({type: 'pick-mode', id: running && running.id, mode});
  },
}).then((module) => {
  builderModule = module;
  module.FS.mkdir(kLevels);
  post({type: 'ready'});
  return module;
});

function post(message, transfer = []) {
  self.postMessage(message, transfer);
}

function wake() {
  const resume = waiting;
  waiting = null;
  if (resume) resume();
}

async function postFrame() {
  postFrameOf(await ready, false);
}

function postFrameOf(module, final) {
  const heap = module.HEAPU8;
  const frame = heap.slice(module._web_framebuffer(), module._web_framebuffer() + 320 * 200);
  const palette = heap.slice(module._web_palette(), module._web_palette() + 768);
  const parameters = heap.slice(module._web_parameters(), module._web_parameters() + 36);
  post({type: 'frame', id: running && running.id, frame, palette, parameters, final},
    [frame.buffer, palette.buffer, parameters.buffer]);
}

// ---- paths ------------------------------------------------------------------

function folderOf(path) {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? '' : path.slice(0, slash);
}

// The builder's texts name files as its working directory (the first
// script's folder) sees them; the page's folder is no place the designer
// knows, so a name looked for there is told as a file of the project.
function projectTexts(text, folder) {
  const cwd = kLevels + (folder ? '/' + folder : '');
  const where = folder ? `the folder ${folder}/ of the opened files` : 'the opened files';
  return text
    .replace(/"([^"\n]*)" \(looked for in ([^)\n]*)\): No such file or directory/g,
      (all, name) => `"${name}": ${folder ? folder + '/' + name : 'it'} is not among the opened files`)
    .replaceAll(`(looked for in ${cwd})`, `(looked for in ${where})`)
    .replaceAll(cwd + '/', folder ? folder + '/' : '')
    .replaceAll(kLevels + '/', '');
}

// ---- the in-memory file system ------------------------------------------------

function removeTree(FS, path) {
  for (const name of FS.readdir(path)) {
    if (name === '.' || name === '..') continue;
    const full = path + '/' + name;
    if (FS.isDir(FS.stat(full).mode)) {
      removeTree(FS, full);
      FS.rmdir(full);
    } else {
      FS.unlink(full);
    }
  }
}

// The project's files under kLevels, as they are; `extra` adds bytes to one.
function writeFiles(FS, files, extra) {
  FS.chdir('/');
  removeTree(FS, kLevels);
  for (const [path, bytes] of files) {
    let dir = kLevels;
    for (const part of path.split('/').slice(0, -1)) {
      dir += '/' + part;
      if (!FS.analyzePath(dir).exists) FS.mkdir(dir);
    }
    let data = bytes;
    if (extra && extra.path === path) {
      data = new Uint8Array(bytes.length + extra.bytes.length);
      data.set(bytes);
      data.set(extra.bytes, bytes.length);
    }
    FS.writeFile(kLevels + '/' + path, data);
  }
}

function readText(FS, path) {
  try {
    return decoder.decode(FS.readFile(path));
  } catch (e) {
    return '';
  }
}

function readBytes(FS, path) {
  try {
    return FS.readFile(path);
  } catch (e) {
    return null;
  }
}

// What the builder printed: the console texts, its added lines, and its last
// line that sums the build up, apart.
function printed(FS, folder) {
  const texts = readText(FS, kConsole);
  const added = projectTexts(readText(FS, kDiagnostics), folder).split('\n')
    .filter((l) => l !== '');
  const summary = added.length && /^piblev: /.test(added[added.length - 1]) ? added.pop() : null;
  return {console: texts.replace(/\r/g, ''), diagnostics: added, summary};
}

// Each level's sheet of the pack file at `path`, drawn by pibpack's code.
function sheets(module, path) {
  const levels = module.ccall('web_open_pack', 'number', ['string'], [path]);
  const list = [];
  for (let level = 1; level <= levels; level++) {
    const at = module._web_sheet(level, kSheetScale);
    if (!at) continue;
    const width = module._web_sheet_width(), height = module._web_sheet_height();
    list.push({level, width, height, pixels: module.HEAPU8.slice(at, at + width * height * 4)});
  }
  return list;
}

// ---- the jobs -------------------------------------------------------------------

function packName(first) {
  return (first.split('/').pop().replace(/\.[^.]*$/, '') || 'pack') + '.86s';
}

async function build(module, {files, first, pick}) {
  const FS = module.FS;
  const opened = new Map(files);
  let extra = null;
  if (pick && opened.has(pick)) {
    const text = decoder.decode(opened.get(pick));
    const eol = /\r\n/.test(text) ? '\r\n' : '\n';
    const lead = text === '' || text.endsWith('\n') ? '' : eol;
    extra = {path: pick, bytes: encoder.encode(lead + 'generate' + eol)};
  }
  writeFiles(FS, files, extra);
  // One "y" for each question: the picked values are kept.
  FS.writeFile(kAnswers, 'y\n'.repeat(100));
  const folder = folderOf(first);
  const name = packName(first);
  // Beside the scripts, as on the command line, under a name none of them has.
  let output = name;
  const taken = (n) => opened.has(folder ? folder + '/' + n : n);
  for (let n = 2; taken(output); n++) output = name.replace(/\.86s$/, `-${n}.86s`);
  FS.chdir(kLevels + (folder ? '/' + folder : ''));
  const started = performance.now();
  const status = await module.ccall('web_build', 'number', ['string', 'string'],
    [first.split('/').pop(), output], {async: true});
  const ms = performance.now() - started;
  const result = {kind: 'build', status, ms, name, ...printed(FS, folder), pack: null, sheets: [],
    picked: null};
  if (status === 0) {
    result.pack = readBytes(FS, output);
    if (result.pack) result.sheets = sheets(module, output);
  }
  // Each script the build grew: the appender's lines, and the script with
  // them (the page's generate line left out).
  result.pickedAll = [];
  for (const [path, bytes] of opened) {
    const now = readBytes(FS, kLevels + '/' + path);
    const before = bytes.length + (extra && extra.path === path ? extra.bytes.length : 0);
    if (!now || now.length <= before) continue;
    const lines = now.slice(before);
    const updated = new Uint8Array(bytes.length + lines.length);
    updated.set(bytes);
    updated.set(lines, bytes.length);
    result.pickedAll.push({path, lines, updated});
    // The files stay the project's, for a rewrite that follows.
    FS.writeFile(kLevels + '/' + path, bytes);
  }
  if (extra && result.pickedAll.every((p) => p.path !== extra.path)) {
    FS.writeFile(kLevels + '/' + extra.path, opened.get(extra.path));
  }
  result.picked = result.pickedAll[0] || null;
  FS.chdir('/');
  return result;
}

function check(module, {files, first}) {
  const FS = module.FS;
  writeFiles(FS, files, null);
  const folder = folderOf(first);
  FS.chdir(kLevels + (folder ? '/' + folder : ''));
  const started = performance.now();
  const status = module.ccall('web_check', 'number', ['string', 'string'],
    [first.split('/').pop(), kCheckPack]);
  const result = {kind: 'check', status, ...printed(FS, folder),
    sheets: status === 0 ? sheets(module, kCheckPack) : []};
  result.studio = status === 0 ? studioLevels(module, kCheckPack) : null;
  result.ms = performance.now() - started;
  FS.chdir('/');
  return result;
}

function scan(module, {files, paths}) {
  const FS = module.FS;
  writeFiles(FS, files, null);
  const scripts = [];
  for (const path of paths) {
    FS.chdir(kLevels + (folderOf(path) ? '/' + folderOf(path) : ''));
    const at = module.ccall('web_read_script', 'number', ['string'], [path.split('/').pop()]);
    if (!at) continue;
    const [read, look, hard, next] = module.UTF8ToString(at).split('\t');
    scripts.push({path, read: read === '1', look, hard, next});
  }
  FS.chdir('/');
  return {kind: 'scan', scripts};
}

function blankStrip(module) {
  const status = module.ccall('web_blank_strip', 'number', ['string'], ['/tmp/strip.bmp']);
  return {kind: 'blank-strip', bytes: status === 0 ? module.FS.readFile('/tmp/strip.bmp') : null};
}

// ---- the studio: the levels' objects, and edits of a script in place ----------

// What the studio shows of the checked pack at `path`: {pack, limit, room,
// levels: [{level, parameters, objects, findings}], frames: [320 x 200
// palette indexes a level], palette (768 bytes)}; null when it can't be read.
function studioLevels(module, path) {
  const at = module.ccall('web_levels', 'number', ['string'], [path]);
  if (!at) return null;
  const studio = JSON.parse(module.UTF8ToString(at));
  studio.frames = studio.levels.map(({level}) => {
    const frame = module._web_level_frame(level);
    return module.HEAPU8.slice(frame, frame + 320 * 200);
  });
  studio.palette = module.HEAPU8.slice(module._web_palette(), module._web_palette() + 768);
  return studio;
}

// ---- the project's jobs: a pack opened as files, a script rewritten ----------------

const kOpened = '/tmp/opened';

// Every file below `dir`, as [path from dir, bytes].
function filesBelow(FS, dir, top = dir) {
  const list = [];
  for (const name of FS.readdir(dir)) {
    if (name === '.' || name === '..') continue;
    const full = dir + '/' + name;
    if (FS.isDir(FS.stat(full).mode)) list.push(...filesBelow(FS, full, top));
    else list.push([full.slice(top.length + 1), FS.readFile(full)]);
  }
  return list.sort((a, b) => (a[0] < b[0] ? -1 : 1));
}

// The scripts name the pack they came from: it is opened by its own name.
function openPack(module, {pack, name}) {
  const FS = module.FS;
  FS.chdir('/');
  for (const dir of [kOpened, kOpened + '-pack']) {
    if (!FS.analyzePath(dir).exists) continue;
    removeTree(FS, dir);
    FS.rmdir(dir);
  }
  FS.mkdir(kOpened + '-pack');
  const file = (name || 'pack.86s').replace(/[\\/]/g, '_');
  FS.writeFile(kOpened + '-pack/' + file, pack);
  FS.chdir(kOpened + '-pack');
  const first = module.ccall('paint_open_pack', 'number', ['string', 'string', 'number'],
    [file, kOpened, 1]);
  FS.chdir('/');
  const warnings = module.UTF8ToString(module._paint_warnings());
  if (!first) {
    return {kind: 'open-pack', status: 1, files: [], first: '', warnings,
      error: module.UTF8ToString(module._paint_error())};
  }
  const files = FS.analyzePath(kOpened).exists ? filesBelow(FS, kOpened) : [];
  return {kind: 'open-pack', status: 0, files, warnings, error: '',
    first: module.UTF8ToString(first).slice(kOpened.length + 1)};
}

function rewrite(module, {path, bytes, files, assignments}) {
  const FS = module.FS;
  const script = bytes || new Map(files).get(path);
  FS.chdir('/');
  const from = '/tmp/rewrite-in.txt', to = '/tmp/rewrite-out.txt';
  FS.writeFile(from, script || new Uint8Array(0));
  if (FS.analyzePath(to).exists) FS.unlink(to);
  const status = module.ccall('web_rewrite', 'number', ['string', 'string', 'string'],
    [from, assignments, to]);
  const notes = readText(FS, '/tmp/rewrite-notes.txt').split('\n').filter((l) => l !== '');
  return {kind: 'rewrite', status, bytes: status === 0 ? readBytes(FS, to) : null, notes};
}

function projectTransfers(result) {
  const list = [];
  for (const [, bytes] of result.files || []) list.push(bytes.buffer);
  if (result.kind === 'rewrite' && result.bytes) list.push(result.bytes.buffer);
  return list;
}

// ---- the paint editor's jobs -----------------------------------------------------

const kLookPixels = 256 * 52;

function paintChain(module, {files, first}) {
  const FS = module.FS;
  writeFiles(FS, files, null);
  const folder = folderOf(first);
  FS.chdir(kLevels + (folder ? '/' + folder : ''));
  const text = module.ccall('paint_chain_pictures', 'string', ['string'], [first.split('/').pop()]);
  FS.chdir('/');
  const levels = text.split('\n').filter((l) => l !== '').map((line) => {
    const [script, look, hard, wave] = line.split('\t');
    return {script, look, hard, wave};
  });
  return {kind: 'paint-chain', levels};
}

function paintRead(module, {pictures}) {
  const FS = module.FS;
  const read = {};
  for (const {key, name, bytes, width, height} of pictures) {
    // The name's ending kept: the reader may go by it.
    const path = '/tmp/paint-in-' + key + (/\.[^./]*$/.exec(name) || [''])[0];
    FS.writeFile(path, bytes);
    const at = module.ccall('paint_read_picture', 'number', ['string', 'number', 'number'],
      [path, width, height]);
    read[key] = {
      shades: at ? module.HEAPU8.slice(at, at + width * height) : null,
      // The texts name the file as the designer does, not by its place here.
      error: module.ccall('paint_error', 'string', [], []).replaceAll(path, name),
      warnings: module.ccall('paint_warnings', 'string', [], []).replaceAll(path, name),
    };
    FS.unlink(path);
  }
  return {kind: 'paint-read', pictures: read};
}

function paintBmp(module, shades, width, height) {
  const at = module._paint_buffer(3);
  module.HEAPU8.set(shades, at);
  const path = '/tmp/paint-out.bmp';
  if (module.ccall('paint_write_bmp', 'number', ['string', 'number', 'number', 'number'],
    [path, at, width, height]) !== 0) {
    throw new Error(module.ccall('paint_error', 'string', [], []));
  }
  return module.FS.readFile(path);
}

function paintSave(module, {look, hardness, strip, exceptions, rule, derive}) {
  const started = performance.now();
  const heap = () => module.HEAPU8;
  const bits = module.ccall('paint_rule', 'number', ['string'], [rule]);
  if (bits < 0) throw new Error(module.ccall('paint_error', 'string', [], []));
  const [atLook, atHard, atExceptions] = [0, 1, 2].map((n) => module._paint_buffer(n));
  const result = {kind: 'paint-save', hardness: null, exceptions: null, count: 0,
    bmp: {look: null, hard: null, strip: null}};
  if (look && hardness) {
    heap().set(look, atLook);
    heap().set(hardness, atHard);
    if (derive === 'rule') {
      module._paint_derive_hardness(atLook, kLookPixels, bits, atHard);
    } else if (derive === 'apply') {
      heap().set(exceptions, atExceptions);
      module._paint_apply_exceptions(atLook, atExceptions, kLookPixels, bits, atHard);
    }
    // A new look or rule keeps the painted pixels as they were marked, even
    // where the rule now agrees with one; painting the hardness marks afresh.
    if (derive === 'apply') {
      result.exceptions = Uint8Array.from(exceptions);
      result.count = result.exceptions.reduce((n, v) => n + (v ? 1 : 0), 0);
    } else {
      result.count = module._paint_find_exceptions(atLook, atHard, kLookPixels, bits, atExceptions);
      result.exceptions = heap().slice(atExceptions, atExceptions + kLookPixels);
    }
    result.hardness = heap().slice(atHard, atHard + kLookPixels);
  }
  if (look) result.bmp.look = paintBmp(module, look, 256, 52);
  if (result.hardness || hardness) result.bmp.hard = paintBmp(module, result.hardness || hardness, 256, 52);
  if (strip) result.bmp.strip = paintBmp(module, strip, 72, 8);
  result.ms = performance.now() - started;
  return result;
}

// ---- a check begun ahead: the chain as a paint save or a rewrite leaves it --------

// A paint save told what the project is to be once its BMPs are in
// ({files, first, paths: {look, hard, strip}}), or a rewrite told the project
// its script is in ({files, first}), checks that project right after
// answering, while the page puts the new files in; the page's check of
// exactly those files then has its answer at once.
let ahead = null;  // {files: [[path, bytes]], first, result}

// The files the job's answer leaves the project with; null when there is
// nothing to check ahead. Taken before the answer is sent, which moves its bytes.
function filesAhead(job, result) {
  const wanted = job.check;
  if (!wanted || !wanted.first) return null;
  const files = new Map(wanted.files);
  if (job.type === 'paint-save') {
    for (const [key, path] of Object.entries(wanted.paths)) {
      if (path && result.bmp[key]) files.set(path, result.bmp[key]);
    }
  } else if (job.type === 'rewrite') {
    if (result.status !== 0 || !result.bytes) return null;
    files.set(job.path, result.bytes.slice());
  } else {
    return null;
  }
  return [...files];
}

function checkAhead(module, first, files) {
  ahead = files && {files, first, result: {...check(module, {files, first}), ahead: true}};
}

function sameBytes(a, b) {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// The check begun ahead, when `job` checks the very files it did (once only).
function checkedAhead(job) {
  const done = ahead;
  ahead = null;
  if (!done || done.first !== job.first || done.files.length !== job.files.length) return null;
  const theirs = new Map(job.files);
  return done.files.every(([path, bytes]) => theirs.has(path) && sameBytes(bytes, theirs.get(path)))
    ? done.result : null;
}

const kJobs = {build, check, scan, 'blank-strip': blankStrip, 'open-pack': openPack, rewrite,
  'paint-chain': paintChain, 'paint-read': paintRead, 'paint-save': paintSave};

function transfers(result) {
  const list = [];
  if (result.pack) list.push(result.pack.buffer);
  for (const sheet of result.sheets || []) list.push(sheet.pixels.buffer);
  list.push(...projectTransfers(result));
  return list;
}

async function runJobs() {
  if (running) return;
  const module = await ready;
  while (queue.length && !running) {
    const job = queue.shift();
    // The latest check wins: one with a newer behind it is not run.
    if (job.type === 'check' && queue.some((j) => j.type === 'check')) {
      post({type: 'result', id: job.id, kind: 'check', superseded: true});
      continue;
    }
    running = job;
    try {
      const result = (job.type === 'check' && checkedAhead(job)) || await kJobs[job.type](module, job);
      const next = job.type === 'check' ? null : filesAhead(job, result);
      post({type: 'result', id: job.id, ...result}, transfers(result));
      if (next) checkAhead(module, job.check.first, next);
      else if (job.type !== 'check' && job.type !== 'scan') ahead = null;  // a scan changes nothing
    } catch (e) {
      post({type: 'error', id: job.id, message: String(e && e.stack || e)});
    } finally {
      running = null;
    }
  }
}

self.onmessage = async ({data}) => {
  const module = await ready;
  switch (data.type) {
    case 'pointer':
      if (!running) return;
      module._web_pointer(data.x, data.y, data.buttons);
      wake();
      return;
    case 'undo':
      if (!running) return;
      module._web_undo();
      wake();
      return;
    case 'cancel':
      if (!running) return;
      module._web_cancel();
      wake();
      return;
    default:
      if (!kJobs[data.type]) {
        post({type: 'error', id: data.id, message: `no job ${data.type}`});
        return;
      }
      queue.push(data);
      runJobs();
  }
};
