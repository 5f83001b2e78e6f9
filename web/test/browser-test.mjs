// The page in headless Chromium against the native build: the example chain
// and the test levels fed through #files, the pack compared with piblev's,
// the messages with piblev's standard error, seven clicks on the canvas with
// the native picking's picture, lines and pack, a new level from the form,
// the page again without a server. A screenshot of each step is kept.
//
//   node browser-test.mjs SITE PIBLEV PIBPACK REPLAY EXAMPLES FIXTURES OUTDIR
import {spawnSync} from 'node:child_process';
import {createHash} from 'node:crypto';
import {closeSync, copyFileSync, mkdirSync, mkdtempSync, openSync, readFileSync, readdirSync, rmSync,
  statSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';
import {crc32, gzipSync} from 'node:zlib';

import {Browser} from './cdp.mjs';
import {serveSite} from './serve.mjs';
import {check, tally} from './checks.mjs';

const [site, piblev, pibpack, replay, examples, fixtures, outdir] =
  process.argv.slice(2).map((p) => resolve(p));
mkdirSync(outdir, {recursive: true});
const work = mkdtempSync(join(tmpdir(), 'piblev-web-'));
const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');

// ---- the native side -------------------------------------------------------

// A directory holding the example files, plus `extra` files.
function levelDirectory(name, extra = {}) {
  const dir = join(work, name);
  mkdirSync(dir, {recursive: true});
  for (const file of readdirSync(examples)) {
    if (/\.(txt|bmp|png)$/.test(file)) copyFileSync(join(examples, file), join(dir, file));
  }
  for (const [file, bytes] of Object.entries(extra)) writeFileSync(join(dir, file), bytes);
  return dir;
}

function nativeBuild(dir, first) {
  const run = spawnSync(piblev, [first, join(work, `${first}.native.86s`)],
    {cwd: dir, input: '', encoding: 'latin1'});
  let pack = null;
  try {
    pack = readFileSync(join(work, `${first}.native.86s`));
  } catch (e) {
    // no pack
  }
  return {status: run.status, stdout: run.stdout, stderr: run.stderr, pack};
}

// `script` (its bytes) with the "key = value" lines of `appended` set by
// pibpack set, generate dropped.
function pibpackSet(name, script, appended) {
  const dir = mkdtempSync(join(work, 'set-'));
  writeFileSync(join(dir, name), script);
  const values = appended.toString('latin1').split(/\r?\n/).map((l) => /^([a-z0-9]+) = (-?\d+)$/.exec(l))
    .filter(Boolean).map((m) => `${m[1]}=${m[2]}`);
  spawnSync(pibpack, ['set', name, ...values, '--drop-generate'], {cwd: dir});
  return readFileSync(join(dir, name));
}

// piblev's standard error as the page lists it: its summary line apart.
function messages(stderr) {
  const lines = stderr.replace(/\r/g, '').split('\n').filter((l) => l !== '');
  if (lines.length && /^piblev: /.test(lines[lines.length - 1])) lines.pop();
  return lines.map((l) => l + '\n').join('');
}
// The page names files as the project has them: a file the build looked for
// in the first script's folder is one that is not among the opened files.
function asOnPage(text, dir) {
  return text.replace(/"([^"\n]*)" \(looked for in ([^)\n]*)\): No such file or directory/g,
    (all, name, where) => where === dir ? `"${name}": it is not among the opened files` : all)
    .replaceAll(`(looked for in ${dir})`, '(looked for in the opened files)')
    .replaceAll(dir + '/', '');
}
function summaryOf(stderr) {
  const lines = stderr.replace(/\r/g, '').split('\n').filter((l) => l !== '');
  return lines.length && /^piblev: /.test(lines[lines.length - 1]) ? lines[lines.length - 1] : null;
}

// A PNG file of 256 x 52 grey pixels whose image data, about 1 MB, inflates to
// 1 GiB: one dynamic Huffman block whose codes make a literal and a 258-byte
// match two bits each.
function pngBomb() {
  const bytes = [0x78, 0x01];
  let bits = 0;
  let used = 0;
  const put = (value, n) => { // a field, its low bit first
    for (let i = 0; i < n; i++) {
      bits |= ((value >> i) & 1) << used;
      if (++used === 8) {
        bytes.push(bits);
        bits = used = 0;
      }
    }
  };
  const code = (value, n) => { // a Huffman code, its top bit first
    for (let i = n - 1; i >= 0; i--) put((value >> i) & 1, 1);
  };
  put(1, 1); put(2, 2); put(29, 5); put(1, 5); put(14, 4);
  for (const symbol of [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1]) {
    put(symbol === 18 ? 1 : symbol === 1 || symbol === 2 ? 2 : 0, 3);
  }
  const length = (symbol) => (symbol === 18 ? code(0, 1) : code(symbol === 1 ? 2 : 3, 2));
  length(2); length(18); put(127, 7); length(18); put(106, 7);
  length(2); length(18); put(17, 7); length(1); length(1); length(1);
  code(2, 2);
  // The matches: zero bits, most of them whole zero bytes; then the block's end.
  let zeroBits = Math.floor((2 ** 30 - 1) / 258) * 2;
  const fill = (8 - used) % 8;
  put(0, fill);
  zeroBits -= fill;
  const head = Buffer.from(bytes);
  bytes.length = 0;
  put(0, zeroBits % 8);
  code(3, 2);
  if (used) bytes.push(bits);
  const data = Buffer.concat([head, Buffer.alloc(zeroBits >> 3), Buffer.from(bytes), Buffer.alloc(4)]);
  const chunk = (type, body) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(body.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type), body])));
    return Buffer.concat([length, Buffer.from(type), body, crc]);
  };
  const header = Buffer.from([0, 0, 1, 0, 0, 0, 0, 52, 8, 0, 0, 0, 0]);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]),
    chunk('IHDR', header), chunk('IDAT', data), chunk('IEND', Buffer.alloc(0))]);
}

// ---- the server --------------------------------------------------------------

let offline = false;
const served = new Map();
const {server, origin} = await serveSite(site, {refuse: () => offline,
  served: (path, bytes) => served.set(path, bytes)});

const browser = Browser.launch();
let shot = 0;
try {
  const page = await browser.newPage();
  for (const domain of ['Page', 'Runtime', 'Network']) await page.send(`${domain}.enable`);
  await page.send('Emulation.setDeviceMetricsOverride',
    {width: 1100, height: 900, deviceScaleFactor: 1, mobile: false});
  const screenshot = async (name) => {
    const file = join(outdir, `${String(++shot).padStart(2, '0')}-${name}.png`);
    writeFileSync(file, await page.screenshot());
    console.log(`screenshot: ${file}`);
  };
  const text = (id) => page.evaluate(`document.getElementById('${id}').textContent`);
  // Where piblev ends with a summary, the page shows the same, its pack's name aside.
  const checkSummary = async (stderr, name) => {
    const summary = summaryOf(stderr);
    if (!summary) return;
    const shown = await text('summary');
    // Nothing is saved before the download: the page says built, not wrote.
    check(shown === summary.replace(/^piblev: wrote "[^"]*\.86s"/, `Built "${name}"`) + '.',
      'the summary is piblev\'s', `page: ${shown}\nnative: ${summary}`);
  };
  const download = async (id) => Buffer.from(await page.evaluate(`
    fetch(document.getElementById('${id}').href).then((r) => r.arrayBuffer()).then((b) => {
      let s = ''; for (const c of new Uint8Array(b)) s += String.fromCharCode(c); return btoa(s);
    })`), 'base64');
  // The files through #files; then, inside the page so that no round trip of
  // this test counts in the page's time, the first script chosen and, with
  // `andBuild`, the build started.
  const open = async (dir, first, andBuild = false) => {
    await page.evaluate(`document.getElementById('download').removeAttribute('data-ready-at'),
      delete document.getElementById('summary').dataset.status`);
    // The page keeps its last project: each opening here starts a new one.
    await page.until('window.piblev', 'the page');
    await page.evaluate(`window.piblev.kept.then(() => window.piblev.project.size &&
      (window.confirm = () => true, window.piblev.keeper.newProject())).then(() => true)`);
    await page.setFiles('#files', readdirSync(dir).map((f) => join(dir, f)));
    const sizes = JSON.stringify(readdirSync(dir).map((f) => [f, statSync(join(dir, f)).size]));
    await page.until(`${sizes}.every(([p, n]) => window.piblev.project.get(p)?.length === n)`,
      'the opened files in the project');
    await page.evaluate(`new Promise((resolve, reject) => {
      const end = Date.now() + 20000;
      const s = document.getElementById('first');
      const poll = () => {
        if ([...s.options].some((o) => o.value === '${first}')) {
          s.value = '${first}';
          s.dispatchEvent(new Event('change'));
          if (${andBuild}) document.getElementById('build').click();
          resolve();
        } else if (Date.now() > end) {
          reject(new Error('${first} is not in #first'));
        } else {
          setTimeout(poll, 1);
        }
      };
      poll(); })`);
  };
  const waitForBuild = () => page.until(`document.getElementById('summary').dataset.status`,
    'the build');
  const buildAndWait = async () => {
    await page.evaluate(`document.getElementById('download').removeAttribute('data-ready-at'),
      delete document.getElementById('summary').dataset.status,
      document.getElementById('build').click()`);
    await waitForBuild();
  };

  // ---- the example chain -----------------------------------------------------
  const exampleDir = levelDirectory('examples');
  const native = nativeBuild(exampleDir, 'level1.txt');
  check(native.status === 0 && native.pack, 'the native build of the examples');
  await page.navigate(origin + '/');
  await open(exampleDir, 'level1.txt', true);
  await waitForBuild();
  const readyAt = +await page.evaluate(`document.getElementById('download').dataset.readyAt`);
  const buildMs = +await page.evaluate(`document.getElementById('download').dataset.buildMs`);
  const pack = await download('download');
  check(sha(pack) === sha(native.pack), `the page's pack equals piblev's (${pack.length} bytes, ` +
    `sha256 ${sha(pack).slice(0, 16)}...)`, `page ${sha(pack)}\nnative ${sha(native.pack)}`);
  const marks = await page.evaluate(`Object.fromEntries(performance.getEntriesByType('mark')
    .map((m) => [m.name, Math.round(m.startTime)]))`);
  console.log(`measure: navigation to the built example pack ${readyAt.toFixed(0)} ms ` +
    `(builder ready at ${marks['piblev-ready']} ms, files read at ${marks['piblev-opened']} ms, ` +
    `the build itself ${buildMs.toFixed(0)} ms)`);
  await screenshot('built');

  // The sheets are pibpack render's, pixel for pixel.
  const renders = join(work, 'render');
  spawnSync(pibpack, ['render', join(work, 'level1.txt.native.86s'), '-o', renders, '--scale', '2']);
  const sheets = await page.evaluate(`[...document.querySelectorAll('#sheets canvas')].map((c) => {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = ''; for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
    return [c.width, c.height, btoa(s)]; })`);
  check(sheets.length === 3, 'the page shows a sheet for each of the three levels');
  sheets.forEach(([width, height, data], i) => {
    const png = join(renders, `level0${i + 1}-sheet.png`);
    const size = spawnSync('identify', ['-format', '%w %h', png], {encoding: 'latin1'}).stdout;
    const rgb = spawnSync('convert', [png, '-depth', '8', 'rgb:-']).stdout;
    check(size === `${width} ${height}` && Buffer.from(data, 'base64').equals(rgb),
      `level ${i + 1}: the sheet is pibpack render's`, `page ${width} ${height}, pibpack ${size}`);
  });
  const diagnostics = await text('diagnostics');
  check(diagnostics === messages(native.stderr), 'the messages are piblev\'s standard error',
    `page:\n${diagnostics}\nnative:\n${native.stderr}`);
  checkSummary(native.stderr, 'level1.86s');

  // Everything the page loaded, gzipped, and only from its own server.
  let total = 0;
  const sizes = [];
  // The offline cache fetches the same files once more; each counts once.
  for (const [path, bytes] of served) {
    if (path === '/index.html' && served.has('/')) continue;
    const size = gzipSync(bytes, {level: 9}).length;
    total += size;
    sizes.push(`${path} ${bytes.length} (${size} gzipped)`);
  }
  console.log(`measure: the page's files: ${sizes.join(', ')}; ${total} bytes gzipped in all`);
  check(total <= 300 * 1024, `everything the page loads is at most 300 KB gzipped (${total})`);
  const foreign = page.requests.filter((u) => !u.startsWith(origin) && !/^(blob|data):/.test(u));
  check(foreign.length === 0, 'no request beyond the page\'s own files', foreign.join('\n'));
  check(await page.evaluate(`document.getElementById('picture').width`) ===
    320 * +await page.evaluate(`document.getElementById('picture').dataset.scale`),
  'the canvas is the frame buffer times data-scale');

  // ---- every picture form the builder reads ----------------------------------
  // One level per saved form of the test pictures (the example's own
  // pictures where a form has only some), chained eight to a pack.
  const forms = new Map();
  for (const file of readdirSync(fixtures)) {
    const part = /^(.*)-(look|hard|anim)\.(bmp|png)$/.exec(file);
    if (!part) continue;
    if (!forms.has(part[1])) forms.set(part[1], {});
    forms.get(part[1])[part[2]] = file;
  }
  const formDir = levelDirectory('forms');
  for (const file of readdirSync(fixtures)) copyFileSync(join(fixtures, file), join(formDir, file));
  const names = [...forms.keys()].sort();
  const chains = [];
  names.forEach((name, i) => {
    const f = forms.get(name);
    const next = i % 8 !== 7 && i + 1 < names.length ? `next = form-${i + 1}.txt\n` : '';
    writeFileSync(join(formDir, `form-${i}.txt`), `lookbmp = ${f.look || 'level1-look.bmp'}\n` +
      `hardbmp = ${f.hard || 'level1-hard.bmp'}\nanimbmp = ${f.anim || 'level1-anim.bmp'}\n` +
      `description = ${name}\n${next}`);
    if (i % 8 === 0) chains.push(`form-${i}.txt`);
  });
  await page.navigate(origin + '/');
  let formsAlike = 0;
  for (const [n, first] of chains.entries()) {
    const wanted = nativeBuild(formDir, first);
    if (n === 0) await open(formDir, first);
    await page.evaluate(`(() => { const s = document.getElementById('first'); s.value = '${first}'; })()`);
    await buildAndWait();
    const got = wanted.status === 0 && await page.evaluate(`document.getElementById('download').hidden`) === false
      ? await download('download') : null;
    if (got && got.equals(wanted.pack)) formsAlike++;
    else console.log(`  ${first}: ${wanted.status === 0 ? 'the packs differ' : wanted.stderr}`);
  }
  check(formsAlike === chains.length, `the ${names.length} picture forms of the tests, in ` +
    `${chains.length} packs, build to piblev's bytes`);

  // ---- PNG files that readers have told apart ----------------------------------
  // Each of the PNG files written byte by byte for the tests (a gamma, 16-bit
  // samples, interlacing, transparency, damage), and a bomb of 1 MB that
  // inflates to 1 GiB, as the look of a level of its own: the page builds
  // piblev's pack, or stops with piblev's messages.
  const pngDir = levelDirectory('png', {'png-bomb.png': pngBomb()});
  const pngFiles = readdirSync(fixtures).filter((f) => /^png-.*\.png$/.test(f));
  for (const file of pngFiles) copyFileSync(join(fixtures, file), join(pngDir, file));
  pngFiles.push('png-bomb.png');
  for (const file of pngFiles) {
    writeFileSync(join(pngDir, `${file}.txt`), `lookbmp = ${file}\nhardbmp = level1-hard.bmp\n` +
      'animbmp = level1-anim.bmp\n');
  }
  await page.navigate(origin + '/');
  let pngAlike = 0;
  for (const [n, file] of pngFiles.entries()) {
    const wanted = nativeBuild(pngDir, `${file}.txt`);
    if (n === 0) await open(pngDir, `${file}.txt`);
    await page.evaluate(`(() => { const s = document.getElementById('first'); s.value = '${file}.txt'; })()`);
    await buildAndWait();
    const built = await page.evaluate(`document.getElementById('download').hidden`) === false;
    const got = built ? await download('download') : null;
    const shown = await text('diagnostics');
    const alike = wanted.status === 0 ? got !== null && got.equals(wanted.pack)
      : !built && shown === asOnPage(messages(wanted.stderr), pngDir);
    if (alike) pngAlike++;
    else console.log(`  ${file}: page ${built ? 'built' : shown}; native ${wanted.status}: ${wanted.stderr}`);
  }
  check(pngAlike === pngFiles.length, `the ${pngFiles.length} PNG files of the tests read as ` +
    'piblev reads them');

  // ---- a script with mistakes --------------------------------------------------
  const broken = 'lookbmp = level1-look.bmp\nhardbmp = level1-hard.bmp\nclimbr = 3\n' +
    'animbmp = level1-anim.bmp\nstartx1 = 300\ndescription = Broken\nnext = missing.txt\n';
  const brokenDir = levelDirectory('broken', {'broken.txt': broken});
  const nativeBroken = nativeBuild(brokenDir, 'broken.txt');
  await page.navigate(origin + '/');
  await open(brokenDir, 'broken.txt');
  // Opening checks the chain as piblev --check does.
  const nativeCheck = spawnSync(piblev, ['--check', 'broken.txt'], {cwd: brokenDir, encoding: 'latin1'});
  await page.until(`document.getElementById('diagnostics').textContent !== ''`, 'the check on opening');
  check(await text('diagnostics') === asOnPage(messages(nativeCheck.stderr), brokenDir),
    'opening a chain lists piblev --check\'s messages', `${await text('diagnostics')}\n${nativeCheck.stderr}`);
  await buildAndWait();
  const brokenMessages = await text('diagnostics');
  check(nativeBroken.status !== 0 &&
    brokenMessages === asOnPage(messages(nativeBroken.stderr), brokenDir),
    'a failed build lists piblev\'s messages', `page:\n${brokenMessages}\nnative:\n${nativeBroken.stderr}`);
  check(await page.evaluate(`document.getElementById('download').hidden`), 'a failed build offers no pack');
  const place = await page.evaluate(`(() => { const p = document.querySelector('#diagnostics .place');
    if (!p) return null; p.focus(); p.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter'}));
    return p.textContent; })()`);
  if (place) {
    const [, file, line] = /^(.+?):(\d+):/.exec(place);
    const source = await text('source');
    const wanted = readFileSync(join(brokenDir, file), 'latin1').split(/\r?\n/)[line - 1];
    check(source.includes(wanted), 'choosing a message shows its script line', source);
  }
  await screenshot('messages');

  // ---- picking -------------------------------------------------------------------
  // Door, exit, door, exit, three flames, in frame-buffer pixels.
  const clicks = [[10, 10], [40, 30], [100, 8], [130, 20], [160, 2], [190, 12], [233, 33]];
  const pickDir = levelDirectory('pick');
  const nativePick = levelDirectory('pick-native');
  const flat = (n) => clicks.slice(0, n).flat().map(String);
  // The answer "y" from a file: the first replay ends before it reads it.
  writeFileSync(join(work, 'yes'), 'y\n');
  const replayed = (args) => {
    const answer = openSync(join(work, 'yes'), 'r');
    const run = spawnSync(replay, args, {cwd: nativePick, stdio: [answer, 'ignore', 'pipe']});
    closeSync(answer);
    return run;
  };
  // The native picture after six clicks with the pointer at the seventh place.
  check(replayed(['pick-level.txt', join(work, 'six.86s'), join(work, 'six.ppm'), ...flat(7)]).status === 0,
    'the native picture after six clicks');
  // The whole picking: seven clicks, then the build ends before the eighth place.
  const pickBefore = readFileSync(join(nativePick, 'pick-level.txt'));
  replayed(['pick-level.txt', join(work, 'seven.86s'), join(work, 'unused.ppm'), ...flat(7), '0', '0']);
  const nativeScript = readFileSync(join(nativePick, 'pick-level.txt'));
  const nativePack = readFileSync(join(work, 'seven.86s'));
  check(nativeScript.length > pickBefore.length, 'the native picking appended its lines');

  await page.navigate(origin + '/');
  await open(pickDir, 'pick-level.txt');
  await page.evaluate(`document.getElementById('build').click()`);
  await page.until(`!document.getElementById('picking').hidden`, 'the picking');
  const box = await page.evaluate(`(() => { const r = document.getElementById('picture')
    .getBoundingClientRect(); return [r.left, r.top]; })()`);
  const scale = +await page.evaluate(`document.getElementById('picture').dataset.scale`);
  const at = ([x, y]) => [box[0] + x * scale + 1, box[1] + y * scale + 1];
  const click = async (p) => {
    await page.mouse('mouseMoved', ...at(p));
    await page.mouse('mousePressed', ...at(p), 'left', 1);
    await page.mouse('mouseReleased', ...at(p), 'left', 0);
  };
  for (const p of clicks.slice(0, 6)) await click(p);
  await page.mouse('mouseMoved', ...at(clicks[6]));
  // The canvas after the page has drawn the last move.
  await page.evaluate('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
  const canvas = Buffer.from(await page.evaluate(`(() => {
    const c = document.getElementById('picture'); const d = c.getContext('2d')
      .getImageData(0, 0, c.width, c.height).data;
    let s = ''; for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
    return btoa(s); })()`), 'base64');
  const ppm = readFileSync(join(work, 'six.ppm'));
  const pixels = ppm.subarray(ppm.length - 320 * 200 * 3);
  let same = canvas.length === 320 * scale * 200 * scale * 3;
  for (let y = 0; same && y < 200 * scale; y++) {
    for (let x = 0; same && x < 320 * scale; x++) {
      const a = (y * 320 * scale + x) * 3;
      const b = (Math.floor(y / scale) * 320 + Math.floor(x / scale)) * 3;
      same = canvas[a] === pixels[b] && canvas[a + 1] === pixels[b + 1] && canvas[a + 2] === pixels[b + 2];
    }
  }
  check(same, 'the canvas shows the frame buffer of the native picking, scaled');
  await screenshot('picking');
  await click(clicks[6]);
  await page.until(`!document.getElementById('placed').hidden &&
    document.getElementById('download').dataset.readyAt`, 'the picked build');
  // The page writes the picked values into the script's own statements, as
  // pibpack set does with the values the native picking appended.
  const updated = await download('updated');
  const nativeSet = pibpackSet('pick-level.txt', pickBefore, nativeScript.subarray(pickBefore.length));
  check(updated.equals(nativeSet), 'the updated script is pibpack set\'s, with the native picking\'s values',
    `page:\n${updated}\nnative:\n${nativeSet}`);
  const lines = (await text('lines')).split('\n').filter((l) => /^[a-z0-9]+ = \d+$/.test(l));
  check(lines.length === 14, 'the page shows the 14 values', lines.join('\n'));
  const pickedPack = await download('download');
  check(pickedPack.equals(nativePack), 'the picked pack equals the native picking\'s');
  await screenshot('placed');

  // ---- Place objects in a script of the chain without generate --------------
  // The native side: level2.txt with the line the page adds, picked by replay.
  const placeDir = levelDirectory('place');
  const placeNative = levelDirectory('place-native');
  const level2 = readFileSync(join(placeNative, 'level2.txt'));
  const eol = level2.includes('\r\n') ? '\r\n' : '\n';
  writeFileSync(join(placeNative, 'level2.txt'),
    Buffer.concat([level2, Buffer.from((level2.at(-1) === 10 ? '' : eol) + 'generate' + eol)]));
  const scriptsBefore = Object.fromEntries(readdirSync(placeNative).filter((f) => f.endsWith('.txt'))
    .map((f) => [f, readFileSync(join(placeNative, f))]));
  {
    const answer = openSync(join(work, 'yes'), 'r');
    spawnSync(replay, ['level1.txt', join(work, 'place.86s'), join(work, 'unused.ppm'), ...flat(7), '0', '0'],
      {cwd: placeNative, stdio: [answer, 'ignore', 'pipe']});
    closeSync(answer);
  }
  const grown = Object.keys(scriptsBefore).find((f) =>
    readFileSync(join(placeNative, f)).length > scriptsBefore[f].length);
  check(grown, 'the native picking of level 2 appended its lines');
  await page.navigate(origin + '/');
  await open(placeDir, 'level1.txt');
  await page.evaluate(`(() => { const s = document.getElementById('place-in'); s.value = 'level2.txt';
    document.getElementById('place').click(); })()`);
  await page.until(`!document.getElementById('picking').hidden`, 'the picking of level 2');
  // With the builder's titles, a misclick taken back with Backspace must leave no trace.
  const undoable = /\(1 of 7\)/.test(await text('pick-title'));
  for (const [i, p] of clicks.entries()) {
    if (undoable && i === 2) {
      await click([200, 40]);
      await page.key('Backspace', 'Backspace', 8);
    }
    await click(p);
  }
  await page.until(`!document.getElementById('placed').hidden &&
    document.getElementById('download').dataset.readyAt`, 'the build with level 2 picked');
  if (grown) {
    const original = readFileSync(join(placeDir, grown));
    const appended = readFileSync(join(placeNative, grown)).subarray(scriptsBefore[grown].length);
    check(await text('placed-script') === grown && (await download('updated'))
      .equals(pibpackSet(grown, original, appended)),
    `placing level 2 gives ${grown} the native picking's values` + (undoable ? ', a pick taken back' : ''));
  }
  check((await download('download')).equals(readFileSync(join(work, 'place.86s'))),
    'the pack with level 2 placed equals the native picking\'s');
  await screenshot('placed-level2');

  // ---- the stop button, as Escape: piblev's message for Escape -----------------
  await page.navigate(origin + '/');
  await open(pickDir, 'pick-level.txt');
  await page.evaluate(`document.getElementById('build').click()`);
  await page.until(`!document.getElementById('picking').hidden`, 'the picking to stop');
  await page.evaluate(`document.getElementById('cancel').click()`);
  await page.until(`document.getElementById('diagnostics').textContent.includes('were placed')`,
    'the stopped build');
  const stopped = await text('diagnostics');
  check(stopped.includes('Escape was pressed before the positions of') &&
    !stopped.includes('window was closed'), 'stopping the placing reads as Escape, as in the window',
  stopped);

  // ---- a new level from the form ---------------------------------------------
  await page.navigate(origin + '/');
  await page.setFiles('#new-look', [join(exampleDir, 'level2-look.bmp')]);
  await page.setFiles('#new-hard', [join(exampleDir, 'level2-hard.bmp')]);
  await page.evaluate(`(() => {
    const set = (id, v) => { document.getElementById(id).value = v; };
    set('new-script', 'fresh.txt'); set('new-name', 'Fresh'); set('new-description', 'A fresh level');
    set('new-climber', 4); set('new-minute', 3); set('new-totout', 10); set('new-totin', 5);
    set('new-flame1direction', 'down'); set('new-ifpibin1-text', 'All home');
    document.getElementById('new-level').requestSubmit(); })()`);
  await page.until(`!document.getElementById('new-text').hidden`, 'the new script');
  const script = await download('new-download');
  const freshDir = join(work, 'fresh');
  mkdirSync(freshDir);
  copyFileSync(join(exampleDir, 'level2-look.bmp'), join(freshDir, 'level2-look.bmp'));
  copyFileSync(join(exampleDir, 'level2-hard.bmp'), join(freshDir, 'level2-hard.bmp'));
  writeFileSync(join(freshDir, 'fresh.txt'), script);
  // The strip the page made for a level without one.
  check(/^animbmp = fresh-anim\.bmp$/m.test(script.toString()), 'the new script names a blank strip');
  writeFileSync(join(freshDir, 'fresh-anim.bmp'), Buffer.from(await page.evaluate(`(() => {
    let s = ''; for (const c of window.piblev.opened.get('fresh-anim.bmp')) s += String.fromCharCode(c);
    return btoa(s); })()`), 'base64'));
  const nativeFresh = nativeBuild(freshDir, 'fresh.txt');
  check(nativeFresh.status === 0 && messages(nativeFresh.stderr) === '',
    'the form\'s script builds natively without a message', nativeFresh.stderr);
  await page.until(`document.getElementById('first').value === 'fresh.txt'`, 'the new script chosen');
  await buildAndWait();
  const freshPack = await download('download');
  check(nativeFresh.pack && freshPack.equals(nativeFresh.pack), 'the new level\'s pack equals piblev\'s');
  await screenshot('new-level');

  // ---- 200 % zoom: half the width in CSS pixels, each drawn twice ------------
  await page.send('Emulation.setDeviceMetricsOverride',
    {width: 550, height: 900, deviceScaleFactor: 2, mobile: false});
  check(await page.evaluate('document.documentElement.scrollWidth <= innerWidth'),
    'at 200 % the page needs no sideways scrolling (the pictures scroll in their frames)');
  await screenshot('zoom-200');
  await page.send('Emulation.setDeviceMetricsOverride',
    {width: 1100, height: 900, deviceScaleFactor: 1, mobile: false});

  // ---- offline -------------------------------------------------------------------
  await page.until(`navigator.serviceWorker.controller`, 'the offline cache', 10000);
  offline = true;
  await page.navigate(origin + '/');
  await open(exampleDir, 'level1.txt', true);
  await waitForBuild();
  console.log('measure: again, from the offline cache: navigation to the built example pack ' +
    `${(+await page.evaluate(`document.getElementById('download').dataset.readyAt`)).toFixed(0)} ms`);
  const offlinePack = await download('download');
  check(sha(offlinePack) === sha(native.pack), 'without the server the page still builds',
    `${offlinePack.length} bytes against ${native.pack.length}`);
  check(page.errors.length === 0, 'no script error on the page', page.errors.join('\n'));
} catch (e) {
  tally.failures++;
  console.log(`FAIL: ${e.stack || e}`);
} finally {
  await browser.close();
  server.close();
  rmSync(work, {recursive: true, force: true});
}
console.log(`web: ${tally.passed} passed, ${tally.failures} failed`);
process.exit(tally.failures ? 1 : 0);
