// The paint editor's new level from nothing, a PNG picture painted on, the
// keyboard and strokes let go while another is being saved, in headless
// Chromium against the native piblev: each painted project, downloaded from
// the page, builds natively to the page's pack without a warning.
//
//   node paint-new-test.mjs SITE PIBLEV EXAMPLES OUTDIR
import {spawnSync} from 'node:child_process';
import {copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync}
  from 'node:fs';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';

import {Browser} from './cdp.mjs';
import {check, tally} from './checks.mjs';
import {serveSite} from './serve.mjs';

const [site, piblev, examples, outdir] = process.argv.slice(2).map((p) => resolve(p));
mkdirSync(outdir, {recursive: true});
const work = mkdtempSync(join(tmpdir(), 'piblev-paint-new-'));
const same = (a, b) => !!a && !!b && a.length === b.length && a.every((v, i) => v === b[i]);

// A BMP's or PNG's pixels as ImageMagick reads them, as the game's shade indexes.
const kIndexOfGrey = {0: 0, 85: 8, 170: 7, 255: 15};
function decode(bytes, width, height) {
  const file = join(work, `decode-${Math.random().toString(36).slice(2)}`);
  writeFileSync(file, bytes);
  const rgb = spawnSync('convert', [file, '-depth', '8', 'rgb:-'], {maxBuffer: 1 << 24}).stdout;
  const pixels = new Uint8Array(width * height);
  for (let i = 0; i < pixels.length; i++) {
    const r = rgb[3 * i];
    pixels[i] = rgb[3 * i + 1] === r && rgb[3 * i + 2] === r && r in kIndexOfGrey ? kIndexOfGrey[r] : 255;
  }
  return rgb.length === 3 * width * height ? pixels : null;
}
// piblev's summary on standard error, and nothing more: no warning.
const quiet = (stderr) => /^piblev: wrote .* 0 warnings\n$/.test(stderr);
const at = (pixels, x, y, width = 256) => pixels[y * width + x];

function nativeBuild(dir, first) {
  const out = join(work, `native-${Math.random().toString(36).slice(2)}.86s`);
  const run = spawnSync(piblev, [first, out], {cwd: dir, input: '', encoding: 'latin1'});
  let pack = null;
  try {
    pack = readFileSync(out);
  } catch (e) {
    // no pack
  }
  return {status: run.status, stderr: run.stderr, pack};
}

// ---- the server ------------------------------------------------------------------

const {server, origin} = await serveSite(site);

const browser = Browser.launch();
let shot = 0;
try {
  async function openPage() {
    const page = await browser.newPage();
    for (const domain of ['Page', 'Runtime']) await page.send(`${domain}.enable`);
    await page.send('Emulation.setDeviceMetricsOverride',
      {width: 1100, height: 900, deviceScaleFactor: 1, mobile: false});
    await page.navigate(origin + '/');
    await page.evaluate('window.piblev.ready');
    return page;
  }
  // ---- helpers on a page ----
  function helpers(page) {
    const h = {};
    h.screenshot = async (name) => {
      const file = join(outdir, `paint-new${String(++shot).padStart(2, '0')}-${name}.png`);
      writeFileSync(file, await page.screenshot());
      console.log(`screenshot: ${file}`);
    };
    h.saves = () => page.evaluate(`Number(document.getElementById('paint').dataset.saves || 0)`);
    h.click = (selector) => page.evaluate(`document.querySelector('${selector}').click()`);
    // The saves, the project's change and the editor's refresh after it, twice over.
    h.settle = () => page.evaluate(`(async () => { for (let i = 0; i < 2; i++) {
      await window.piblev.paint.saving; await window.piblev.project.pending;
      await window.piblev.paint.refreshing; } })()`);
    h.point = (id, x, y) => page.evaluate(`(() => {
      const c = document.getElementById('${id}');
      c.scrollIntoView({block: 'center'});
      const b = c.getBoundingClientRect(), s = Number(c.dataset.scale);
      const left = '${id}' === 'paint-strip' ? 9 * Number(c.dataset.frame) : 0;
      return [b.left + (${x} - left + 0.5) * s, b.top + (${y} + 0.5) * s];
    })()`);
    h.drag = async (id, points) => {
      const spots = [];
      for (const [x, y] of points) spots.push(await h.point(id, x, y));
      const send = (type, [x, y], buttons) => page.send('Input.dispatchMouseEvent',
        {type, x, y, button: type === 'mouseMoved' ? 'none' : 'left', buttons, clickCount: 1});
      await send('mouseMoved', spots[0], 0);
      await send('mousePressed', spots[0], 1);
      for (const p of spots.slice(1)) await send('mouseMoved', p, 1);
      await send('mouseReleased', spots.at(-1), 0);
    };
    h.waitSaves = async (count, what) => {
      await page.until(`Number(document.getElementById('paint').dataset.saves || 0) >= ${count}`, what);
      await h.settle();
    };
    h.stroke = async (id, points) => {
      const before = await h.saves();
      await h.drag(id, points);
      await h.waitSaves(before + 1, `the stroke on #${id} to be saved`);
    };
    h.key = (key, code, keyCode, modifiers = 0) => page.send('Input.dispatchKeyEvent',
      {type: 'keyDown', key, code, windowsVirtualKeyCode: keyCode, modifiers,
        text: key.length === 1 && !modifiers ? key : undefined})
      .then(() => page.send('Input.dispatchKeyEvent', {type: 'keyUp', key, code, windowsVirtualKeyCode: keyCode, modifiers}));
    h.letter = (c) => h.key(c, `Key${c.toUpperCase()}`, c.toUpperCase().charCodeAt(0));
    h.arrow = async (direction, times = 1) => {
      const codes = {Left: 37, Up: 38, Right: 39, Down: 40};
      for (let i = 0; i < times; i++) await h.key(`Arrow${direction}`, `Arrow${direction}`, codes[direction]);
    };
    h.space = () => h.key(' ', 'Space', 32);
    h.download = async (id) => Buffer.from(await page.evaluate(`(async () => {
      const a = document.getElementById('${id}');
      const bytes = new Uint8Array(await (await fetch(a.href)).arrayBuffer());
      let s = '';
      for (const b of bytes) s += String.fromCharCode(b);
      return btoa(s);
    })()`), 'base64');
    h.files = async () => Object.fromEntries(Object.entries(await page.evaluate(`Object.fromEntries(
      [...window.piblev.project.files].map(([p, b]) => { let s = ''; for (const c of b) s += String.fromCharCode(c);
        return [p, btoa(s)]; }))`)).map(([p, b]) => [p, Buffer.from(b, 'base64')]));
    // The page's files written to a folder, built natively, against the page's own build.
    h.buildBoth = async (name, first) => {
      const dir = join(work, name);
      mkdirSync(dir);
      for (const [path, bytes] of Object.entries(await h.files())) {
        mkdirSync(join(dir, path, '..'), {recursive: true});
        writeFileSync(join(dir, path), bytes);
      }
      const native = nativeBuild(dir, first);
      const built = await page.evaluate('window.piblev.build().then((r) => r && r.status)');
      const pagePack = built === 0 ? await h.download('download') : null;
      return {native, pagePack, dir};
    };
    h.look = async () => decode(await h.download('download-look'), 256, 52);
    h.hard = async () => decode(await h.download('download-hard'), 256, 52);
    return h;
  }

  // ---- a new level from nothing, in a fresh page ----
  const page = await openPage();
  const h = helpers(page);
  await h.click('#new-blank');
  await page.until(`window.piblev.project.first === 'newlevel.txt' &&
    document.getElementById('paint').dataset.ready === 'true' &&
    document.activeElement === document.getElementById('paint-look')`, 'the new level in the editor');
  await h.settle();
  let files = await h.files();
  check(['newlevel.txt', 'newlevel-look.bmp', 'newlevel-hard.bmp', 'newlevel-anim.bmp']
    .every((p) => p in files) && Object.keys(files).length === 4,
  'the new level is a script and its three pictures', Object.keys(files).join(' '));
  const white = (p) => p && p.every((v) => v === 15);
  check(white(decode(files['newlevel-look.bmp'], 256, 52)) && white(decode(files['newlevel-hard.bmp'], 256, 52)),
    'its look is white and its hardness empty');
  const blankStrip = Buffer.from(await page.evaluate(`window.piblev.builder.blankStrip().then((r) =>
    btoa(String.fromCharCode(...r.bytes)))`), 'base64');
  check(same(files['newlevel-anim.bmp'], blankStrip), 'its strip is the builder\'s eight blank frames');
  const script = files['newlevel.txt'].toString('latin1');
  check(/^lookbmp = newlevel-look\.bmp$/m.test(script) && /^startx1 = 24$/m.test(script) &&
    /^endy2 = 50$/m.test(script) && /^totout = 20$/m.test(script),
  'the script names them, with the form\'s objects and numbers', script);
  check(await page.evaluate(`document.getElementById('paint').dataset.level`) === '1',
    'the paint editor shows it');
  await h.screenshot('new-level');
  const native0 = await h.buildBoth('blank', 'newlevel.txt');
  check(native0.native.status === 0 && quiet(native0.native.stderr) && same(native0.pagePack, native0.native.pack),
    'the blank level builds natively, without a word on standard error, to the page\'s pack', native0.native.stderr);

  // Painted with the mouse: a black line.
  await h.click('[data-tool="pencil"]');
  await h.click('[data-shade="black"]');
  await h.stroke('paint-look', [[100, 30], [110, 30]]);
  // And with the keyboard: the cursor box from where the mouse let go.
  await page.evaluate(`document.getElementById('paint-look').focus()`);
  const savedBefore = await h.saves();
  await h.letter('2');        // dark grey
  await h.arrow('Down', 3);   // (100, 33): the pointer pressed at (100, 30)
  await h.space();
  await h.waitSaves(savedBefore + 1, 'the pixel Space drew');
  check(await page.evaluate(`document.getElementById('paint-look').dataset.cursor`) === '100,33',
    'the arrows move the cursor box');
  await h.letter('l');        // a line by keyboard: two corners
  check(await page.evaluate(`document.getElementById('paint').dataset.tool`) === 'line', 'L takes the line');
  await h.letter('3');        // light grey
  await h.arrow('Right', 1);
  await h.space();
  await h.arrow('Right', 5);
  await h.space();
  await h.waitSaves(savedBefore + 2, 'the line by keyboard');
  let look = await h.look();
  let expected = new Uint8Array(256 * 52).fill(15);
  for (let x = 100; x <= 110; x++) expected[30 * 256 + x] = 0;
  expected[33 * 256 + 100] = 8;
  for (let x = 101; x <= 106; x++) expected[33 * 256 + x] = 7;
  check(same(look, expected), 'the mouse\'s and the keyboard\'s pixels are in the look\'s BMP');
  check(at(await h.hard(), 100, 33) === 0 && at(await h.hard(), 99, 33) === 15, 'and the rule makes them solid');
  // Ctrl+Z with the canvas focused: the studio's undo.
  const entries = await page.evaluate('window.piblev.history.done.length');
  await h.key('z', 'KeyZ', 90, 2);
  await page.until(`window.piblev.history.done.length === ${entries - 1}`, 'Ctrl+Z');
  await h.settle();
  await page.until(`document.getElementById('paint').dataset.ready === 'true'`, 'the editor again');
  check(at(await h.look(), 103, 33) === 15 && at(await h.look(), 100, 33) === 8,
    'Ctrl+Z on the focused canvas takes the line back, and only it');
  await h.key('y', 'KeyY', 89, 2);
  await page.until(`window.piblev.history.done.length === ${entries}`, 'Ctrl+Y');
  await h.settle();
  await page.until(`document.getElementById('paint').dataset.ready === 'true'`, 'the editor again');
  check(same(await h.look(), expected), 'Ctrl+Y puts it back');
  const zoom = await page.evaluate(`document.getElementById('paint-zoom').value`);
  await page.evaluate(`document.getElementById('paint-look').focus()`);
  await h.key('+', 'Equal', 187);
  await page.until(`document.getElementById('paint-look').dataset.scale === '${Number(zoom) + 1}'`, '+ to zoom in');
  check(true, '+ zooms in');
  await h.key('-', 'Minus', 189);
  await h.screenshot('keyboard');
  const native1 = await h.buildBoth('painted', 'newlevel.txt');
  check(native1.native.status === 0 && quiet(native1.native.stderr) && same(native1.pagePack, native1.native.pack),
    'the painted new level builds natively to the page\'s pack, without a warning', native1.native.stderr);
  check(same(readFileSync(join(native1.dir, 'newlevel-look.bmp')), await h.download('download-look')),
    'the look the editor offers is the project\'s file');

  // ---- strokes let go while the one before is still being saved ----
  await page.evaluate(`(() => { const b = window.piblev.builder; const paint = b.paint;
    b.paint = async function (type, fields) {
      if (type === 'paint-save') await new Promise((r) => setTimeout(r, 200));
      return paint.call(this, type, fields);
    }; window.restorePaint = () => { b.paint = paint; }; })()`);
  const quick = await h.saves();
  const done = await page.evaluate('window.piblev.history.done.length');
  await h.click('[data-tool="pencil"]');
  await h.click('[data-shade="black"]');
  await h.drag('paint-look', [[20, 10], [24, 10]]);
  await h.click('[data-shade="solid"]');
  await h.drag('paint-hard', [[60, 40], [62, 40]]);
  await h.click('[data-shade="dark"]');
  await h.drag('paint-look', [[30, 12], [30, 14]]);
  const lostNone = await page.evaluate(`Number(document.getElementById('paint').dataset.saves || 0) < ${quick + 3}`);
  await h.waitSaves(quick + 3, 'the three quick strokes');
  await page.evaluate('window.restorePaint()');
  check(lostNone, 'the strokes were let go while the first was being saved');
  for (let x = 20; x <= 24; x++) expected[10 * 256 + x] = 0;
  for (let y = 12; y <= 14; y++) expected[y * 256 + 30] = 8;
  const solid = (pixels, list) => list.every(([x, y]) => at(pixels, x, y) === 0);
  const hardQuick = [[60, 40], [61, 40], [62, 40]];
  check(same(await h.look(), expected) && solid(await h.hard(), hardQuick),
    'none of the quick strokes is lost');
  check(await page.evaluate('window.piblev.history.done.length') === done + 3, 'each is its own history entry');
  await page.evaluate('window.piblev.history.undo()');
  await h.settle();
  await page.until(`document.getElementById('paint').dataset.ready === 'true'`, 'the editor again');
  const lookUndone = await h.look();
  check(at(lookUndone, 30, 13) === 15 && at(lookUndone, 22, 10) === 0 && solid(await h.hard(), hardQuick),
    'one undo takes back the last stroke only');
  await page.evaluate('window.piblev.history.undo()');
  await h.settle();
  await page.until(`document.getElementById('paint').dataset.ready === 'true'`, 'the editor again');
  check(at(await h.hard(), 61, 40) === 15 && at(await h.look(), 22, 10) === 0,
    'the next takes back the hardness stroke, the first stroke stays');
  await page.evaluate('window.piblev.history.redo(); window.piblev.history.redo()');
  await h.settle();

  // ---- a second new level: free names, its own chain ----
  await h.click('#new-blank');
  await page.until(`window.piblev.project.first === 'newlevel-2.txt' &&
    document.getElementById('paint').dataset.ready === 'true'`, 'the second new level');
  await h.settle();
  files = await h.files();
  check(['newlevel-2.txt', 'newlevel-2-look.bmp', 'newlevel-2-hard.bmp', 'newlevel-2-anim.bmp']
    .every((p) => p in files) && same(files['newlevel.txt'], readFileSync(join(native1.dir, 'newlevel.txt'))),
  'a second one takes free names and leaves the first as it was');
  check(/newlevel\.txt is still among the files/.test(await page.evaluate(`document.getElementById('new-note').textContent`)),
    'its note says the chain open before is still there');
  await page.evaluate('window.piblev.history.undo()');
  await h.settle();
  check(!(await page.evaluate(`window.piblev.project.has('newlevel-2.txt') ||
    window.piblev.project.has('newlevel-2-look.bmp')`)), 'undo takes the new level away');
  check(page.errors.length === 0, 'no script error on the page', page.errors.join('\n'));

  // ---- a look the script names as PNG ----
  const pngDir = join(work, 'png');
  mkdirSync(pngDir);
  for (const f of readdirSync(examples)) if (/\.(txt|bmp)$/.test(f)) copyFileSync(join(examples, f), join(pngDir, f));
  spawnSync('convert', [join(examples, 'level1-look.bmp'), join(pngDir, 'level1-look.png')]);
  const original = readFileSync(join(examples, 'level1.txt'), 'latin1');
  writeFileSync(join(pngDir, 'level1.txt'), original.replace(/^lookbmp = level1-look\.bmp/m, 'lookbmp = level1-look.png'), 'latin1');
  const second = await openPage();
  const p = helpers(second);
  // The project the first page kept is put away first: only the PNG level's files.
  await second.evaluate('window.piblev.project.clear()');
  await second.setFiles('#files', readdirSync(pngDir).map((f) => join(pngDir, f)));
  await second.until(`document.getElementById('paint').dataset.ready === 'true' && window.piblev.paint.level &&
    window.piblev.paint.level.paths.look === 'level1-look.png'`, 'the paint editor on the PNG look');
  await p.settle();
  const pngNote = await second.evaluate(`document.getElementById('paint-note').textContent`);
  check(/level1-look\.png is no BMP/.test(pngNote), 'the editor says what becomes of the PNG', pngNote);
  const pngLook = decode(readFileSync(join(pngDir, 'level1-look.png')), 256, 52);
  check(same(await p.look(), pngLook), 'the editor shows the PNG as it is');
  const scriptBefore = await second.evaluate(`btoa(String.fromCharCode(...window.piblev.project.get('level1.txt')))`);
  const historyBefore = await second.evaluate('window.piblev.history.done.length');
  await p.click('[data-shade="black"]');
  await p.stroke('paint-look', [[5, 3], [9, 3]]);
  const pngFiles = await p.files();
  const rewritten = pngFiles['level1.txt'].toString('latin1');
  // The examples have a level1-look.bmp already: the new one takes a free name.
  check(/^lookbmp = level1-look-2\.bmp/m.test(rewritten) && 'level1-look-2.bmp' in pngFiles &&
    same(pngFiles['level1-look.bmp'], readFileSync(join(examples, 'level1-look.bmp'))) &&
    same(pngFiles['level1-look.png'], readFileSync(join(pngDir, 'level1-look.png'))),
  'one stroke writes the BMP beside the PNG under a free name and the script names it', rewritten.slice(0, 800));
  for (let x = 5; x <= 9; x++) pngLook[3 * 256 + x] = 0;
  check(same(decode(pngFiles['level1-look-2.bmp'], 256, 52), pngLook), 'the BMP is the PNG with the stroke');
  check(await second.evaluate('window.piblev.history.done.length') === historyBefore + 1,
    'the pixels and the script are one history entry');
  const pngBuilt = await p.buildBoth('png-built', 'level1.txt');
  check(pngBuilt.native.status === 0 && same(pngBuilt.pagePack, pngBuilt.native.pack),
    'the native build of the page\'s files is the page\'s pack', pngBuilt.native.stderr);
  await p.screenshot('png-painted');
  await second.evaluate('window.piblev.history.undo()');
  await p.settle();
  await second.until(`document.getElementById('paint').dataset.ready === 'true'`, 'the editor again');
  check(await second.evaluate(`btoa(String.fromCharCode(...window.piblev.project.get('level1.txt')))`) === scriptBefore &&
    !(await second.evaluate(`window.piblev.project.has('level1-look-2.bmp')`)),
  'one undo takes back the script and the BMP');
  check(same(await p.look(), decode(readFileSync(join(pngDir, 'level1-look.png')), 256, 52)),
    'and the editor shows the PNG again');
  await second.send('Emulation.setDeviceMetricsOverride', {width: 390, height: 800, deviceScaleFactor: 1, mobile: true});
  await second.evaluate(`document.getElementById('paint').scrollIntoView()`);
  await p.screenshot('narrow');
  check(second.errors.length === 0, 'no script error on the second page', second.errors.join('\n'));
} catch (e) {
  tally.failures++;
  console.log(`FAIL: ${e.stack || e}`);
} finally {
  await browser.close();
  server.close();
  rmSync(work, {recursive: true, force: true});
}
console.log(`web paint, new level and keyboard: ${tally.passed} passed, ${tally.failures} failed`);
process.exit(tally.failures ? 1 : 0);
