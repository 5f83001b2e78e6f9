// The paint editor in headless Chromium against the native programs: each
// tool drawn with real mouse events gives exactly its pixels in the BMP the
// page offers (read back by ImageMagick), the hardness follows the rule with
// the painted exceptions on top, undo and redo put every pixel back, the
// native build of the painted project is the page's pack, the rule's
// hardness is pibpack hardness's, and an imported colour PNG is reduced as
// the command line reduces it; a door dragged on the look moves in the script
// as in the studio, and painting beside it still paints. Measures a stroke's
// way to the sheets, step by step, and the repaints while drawing.
//
//   node paint-editor-test.mjs SITE PIBLEV PIBPACK EXAMPLES OUTDIR
import {spawnSync} from 'node:child_process';
import {copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync}
  from 'node:fs';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';

import {Browser} from './cdp.mjs';
import {check, tally} from './checks.mjs';
import {serveSite} from './serve.mjs';

const [site, piblev, pibpack, examples, outdir] = process.argv.slice(2).map((p) => resolve(p));
mkdirSync(outdir, {recursive: true});
const work = mkdtempSync(join(tmpdir(), 'piblev-paint-editor-'));
const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

// ---- the native side ---------------------------------------------------------

// A BMP's pixels as ImageMagick reads it, as the game's shade indexes.
const kIndexOfGrey = {0: 0, 85: 8, 170: 7, 255: 15};
function decode(bytes, width, height) {
  const file = join(work, `decode-${Math.random().toString(36).slice(2)}.bmp`);
  writeFileSync(file, bytes);
  const run = spawnSync('convert', [file, '-depth', '8', 'rgb:-'], {maxBuffer: 1 << 24});
  const rgb = run.stdout;
  const pixels = new Uint8Array(width * height);
  for (let i = 0; i < pixels.length; i++) {
    const r = rgb[3 * i];
    pixels[i] = rgb[3 * i + 1] === r && rgb[3 * i + 2] === r && r in kIndexOfGrey ? kIndexOfGrey[r] : 255;
  }
  return rgb.length === 3 * width * height ? pixels : null;
}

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

// ---- the test's own picture model ----------------------------------------------

class Model {
  constructor(width, height, pixels) {
    Object.assign(this, {width, height, pixels: Uint8Array.from(pixels)});
  }
  set(x, y, v) {
    if (x >= 0 && y >= 0 && x < this.width && y < this.height) this.pixels[y * this.width + x] = v;
  }
  get(x, y) {
    return this.pixels[y * this.width + x];
  }
  box(x0, y0, x1, y1, v, filled) {
    for (let y = y0; y <= y1; y++) {
      for (let x = x0; x <= x1; x++) if (filled || y === y0 || y === y1 || x === x0 || x === x1) this.set(x, y, v);
    }
  }
  flood(x, y, v) {
    const from = this.get(x, y);
    const todo = [[x, y]];
    while (todo.length) {
      const [i, j] = todo.pop();
      if (i < 0 || j < 0 || i >= this.width || j >= this.height || this.get(i, j) !== from) continue;
      this.set(i, j, v);
      todo.push([i + 1, j], [i - 1, j], [i, j + 1], [i, j - 1]);
    }
  }
  area(x, y, w, h) {
    const out = [];
    for (let j = 0; j < h; j++) for (let i = 0; i < w; i++) out.push(this.get(x + i, y + j));
    return out;
  }
  put(x, y, w, values) {
    values.forEach((v, k) => this.set(x + (k % w), y + Math.floor(k / w), v));
  }
}

// The default rule: every shade but white is solid.
const ruleOf = (v) => (v === 15 ? 15 : 0);
const firstDiff = (a, b, width) => {
  const i = a.findIndex((v, k) => v !== b[k]);
  return i < 0 ? 'none' : `at x ${i % width}, y ${Math.floor(i / width)}: ${a[i]} against ${b[i]}`;
};

// ---- the server ------------------------------------------------------------------

const {server, origin} = await serveSite(site);

const browser = Browser.launch();
let shot = 0;
try {
  const page = await browser.newPage();
  for (const domain of ['Page', 'Runtime']) await page.send(`${domain}.enable`);
  await page.send('Emulation.setDeviceMetricsOverride',
    {width: 1100, height: 900, deviceScaleFactor: 1, mobile: false});
  const screenshot = async (name) => {
    const file = join(outdir, `paint${String(++shot).padStart(2, '0')}-${name}.png`);
    writeFileSync(file, await page.screenshot());
    console.log(`screenshot: ${file}`);
  };
  await page.navigate(origin + '/');
  await page.evaluate('window.piblev.ready');
  const exampleFiles = readdirSync(examples).filter((f) => /\.(txt|bmp)$/.test(f)).map((f) => join(examples, f));
  await page.setFiles('#files', exampleFiles);
  await page.until(`document.getElementById('paint').dataset.ready === 'true'`, 'the paint editor');

  // ---- helpers ----
  const saves = () => page.evaluate(`Number(document.getElementById('paint').dataset.saves || 0)`);
  const click = (selector) => page.evaluate(`document.querySelector('${selector}').click()`);
  const settle = () => page.evaluate(`(async () => { await window.piblev.paint.saving;
    await window.piblev.paint.refreshing; await window.piblev.project.pending; })()`);
  // The viewport point of picture pixel (x, y)'s middle on a canvas.
  async function point(id, x, y) {
    return page.evaluate(`(() => {
      const c = document.getElementById('${id}');
      c.scrollIntoView({block: 'center'});
      const b = c.getBoundingClientRect(), s = Number(c.dataset.scale);
      const left = '${id}' === 'paint-strip' ? 9 * Number(c.dataset.frame) : 0;
      return [b.left + (${x} - left + 0.5) * s, b.top + (${y} + 0.5) * s];
    })()`);
  }
  // A drag through picture pixels, pressed at the first and released at the last.
  async function drag(id, points, modifiers = 0) {
    const before = await saves();
    const at = [];
    for (const [x, y] of points) at.push(await point(id, x, y));
    const send = (type, [x, y], buttons) => page.send('Input.dispatchMouseEvent',
      {type, x, y, button: type === 'mouseMoved' ? 'none' : 'left', buttons, clickCount: 1, modifiers});
    await send('mouseMoved', at[0], 0);
    await send('mousePressed', at[0], 1);
    for (const p of at.slice(1)) await send('mouseMoved', p, 1);
    await send('mouseReleased', at.at(-1), 0);
    return before;
  }
  async function stroke(id, points, modifiers = 0) {
    const before = await drag(id, points, modifiers);
    await page.until(`Number(document.getElementById('paint').dataset.saves || 0) > ${before}`,
      `the stroke on #${id} to be saved`);
    await settle();
  }
  async function download(id) {
    const base64 = await page.evaluate(`(async () => {
      const a = document.getElementById('${id}');
      const bytes = new Uint8Array(await (await fetch(a.href)).arrayBuffer());
      let s = '';
      for (const b of bytes) s += String.fromCharCode(b);
      return btoa(s);
    })()`);
    return Buffer.from(base64, 'base64');
  }
  const pageLook = async () => decode(await download('download-look'), 256, 52);
  const pageHard = async () => decode(await download('download-hard'), 256, 52);
  const projectFiles = () => page.evaluate(`Object.fromEntries([...window.piblev.project.files]
    .map(([p, b]) => [p, btoa(String.fromCharCode(...b))]))`);

  await page.evaluate(`(() => { const z = document.getElementById('paint-zoom'); z.value = '4';
    z.dispatchEvent(new Event('change')); })()`);
  await page.until(`document.getElementById('paint-look').dataset.scale === '4'`, 'the zoom');

  const look = new Model(256, 52, await pageLook());
  const origLook = Uint8Array.from(look.pixels);
  const origHard = await pageHard();
  check(same(look.pixels, decode(readFileSync(join(examples, 'level1-look.bmp')), 256, 52)),
    'the editor shows level 1\'s look as the file has it');
  check(same(origHard, decode(readFileSync(join(examples, 'level1-hard.bmp')), 256, 52)),
    'and its hardness as the file has it');
  // The hardness the page keeps: the rule's, but where it was painted otherwise.
  const hard = new Model(256, 52, origHard);
  let exceptions = origHard.map((v, i) => (v !== ruleOf(origLook[i]) ? 1 : 0));
  check(await page.evaluate(`document.getElementById('paint').dataset.exceptions`) ===
    String(exceptions.reduce((a, b) => a + b, 0)), 'a hardness opened without a rule reads as its exceptions');
  const lookChanged = () => {
    // The marks stay as they are, even where the rule now agrees.
    for (let i = 0; i < hard.pixels.length; i++) if (!exceptions[i]) hard.pixels[i] = ruleOf(look.pixels[i]);
  };
  const hardChanged = () => {
    exceptions = hard.pixels.map((v, i) => (v !== ruleOf(look.pixels[i]) ? 1 : 0));
  };
  const startFiles = await projectFiles();
  let entries = 0;
  async function compare(what) {
    const [l, h] = [await pageLook(), await pageHard()];
    check(same(l, look.pixels), `${what}: the look's pixels`, firstDiff(l, look.pixels, 256));
    check(same(h, hard.pixels), `${what}: the hardness's pixels`, firstDiff(h, hard.pixels, 256));
  }
  const useTool = (t) => click(`[data-tool="${t}"]`);
  const useShade = (s) => click(`[data-shade="${s}"]`);

  await useTool('pencil'); await useShade('black');
  await stroke('paint-look', [[10, 10], [15, 10], [20, 10], [20, 12], [20, 15]]);
  for (let x = 10; x <= 20; x++) look.set(x, 10, 0);
  for (let y = 10; y <= 15; y++) look.set(20, y, 0);
  lookChanged(); entries++;
  await compare('pencil');

  await useTool('line'); await useShade('dark');
  await stroke('paint-look', [[30, 5], [33, 9], [40, 15]]);
  for (let i = 0; i <= 10; i++) look.set(30 + i, 5 + i, 8);
  lookChanged(); entries++;
  await compare('line');

  await useTool('rect'); await useShade('light');
  await stroke('paint-look', [[50, 5], [55, 20], [60, 12]]);
  look.box(50, 5, 60, 12, 7, false);
  lookChanged(); entries++;
  await compare('rectangle');

  await useTool('rect-fill'); await useShade('white');
  await stroke('paint-look', [[70, 5], [80, 12]]);
  look.box(70, 5, 80, 12, 15, true);
  lookChanged(); entries++;
  await useTool('rect'); await useShade('black');
  await stroke('paint-look', [[84, 5], [90, 9]], 8 /* Shift: filled */);
  look.box(84, 5, 90, 9, 0, true);
  lookChanged(); entries++;
  await compare('filled rectangles (button and Shift)');

  await useTool('fill'); await useShade('dark');
  await stroke('paint-look', [[55, 8]]);  // inside the grey outline
  look.flood(55, 8, 8);
  lookChanged(); entries++;
  await compare('fill');

  await useTool('erase');
  await stroke('paint-look', [[10, 10], [14, 10]]);
  for (let x = 10; x <= 14; x++) look.set(x, 10, 15);
  lookChanged(); entries++;
  await compare('eraser');

  await useTool('pick');
  await drag('paint-look', [[30, 5]]);
  await useTool('pencil');
  const white = look.pixels.findIndex((v, i) => v === 15 && i % 256 > 100);
  await stroke('paint-look', [[white % 256, Math.floor(white / 256)]]);
  look.pixels[white] = look.get(30, 5);
  lookChanged(); entries++;
  await compare('picker, then pencil');

  await useTool('select');
  await drag('paint-look', [[50, 5], [60, 12]]);
  await stroke('paint-look', [[55, 8], [65, 13], [75, 18]]);
  const piece = look.area(50, 5, 11, 8);
  look.box(50, 5, 60, 12, 15, true);
  look.put(70, 15, 11, piece);
  lookChanged(); entries++;
  await compare('selection moved');
  await click('#paint-mirror');
  await page.until(`Number(document.getElementById('paint').dataset.saves) >= ${entries + 1}`, 'the mirror');
  await settle();
  const moved = look.area(70, 15, 11, 8);
  for (let j = 0; j < 8; j++) for (let i = 0; i < 11; i++) look.set(70 + i, 15 + j, moved[j * 11 + (10 - i)]);
  lookChanged(); entries++;
  await compare('selection mirrored');

  // Copied from the look, pasted on the hardness where a 1-pixel selection is.
  await drag('paint-look', [[82, 3], [92, 10]]);
  await click('#paint-copy');
  await drag('paint-hard', [[150, 30]]);
  await click('#paint-paste');
  await page.until(`Number(document.getElementById('paint').dataset.saves) >= ${entries + 1}`, 'the paste');
  await settle();
  hard.put(150, 30, 11, look.area(82, 3, 11, 8).map((v) => (v === 0 ? 0 : 15)));
  hardChanged(); entries++;
  await compare('copy on the look, paste on the hardness');

  // An exception painted where the look is white, then the look changed
  // around it and under it: the painted pixel stays.
  let spot = null;
  for (let i = 0; i < look.pixels.length && !spot; i++) {
    const x = i % 256, y = Math.floor(i / 256);
    if (x > 120 && x < 250 && y < 48 && look.pixels[i] === 15 && look.pixels[i + 1] === 15 &&
      hard.pixels[i] === 15) spot = [x, y];
  }
  await useTool('pencil'); await useShade('solid');
  await stroke('paint-hard', [spot]);
  hard.set(spot[0], spot[1], 0);
  hardChanged(); entries++;
  await useShade('light');
  await stroke('paint-look', [[spot[0] - 1, spot[1] + 3], [spot[0] + 1, spot[1] + 3]]);
  for (let x = spot[0] - 1; x <= spot[0] + 1; x++) look.set(x, spot[1] + 3, 7);
  lookChanged(); entries++;
  await useShade('dark');
  await stroke('paint-look', [spot]);
  look.set(spot[0], spot[1], 8);
  lookChanged(); entries++;
  await useShade('white');
  await stroke('paint-look', [spot]);
  look.set(spot[0], spot[1], 15);
  lookChanged(); entries++;
  await compare('an exception with the look changed around and under it');
  check(hard.get(spot[0], spot[1]) === 0 && (await pageHard())[spot[1] * 256 + spot[0]] === 0,
    'the painted solid pixel stays solid on a white look');

  // The strip: the second frame, a row of black.
  const strip = new Model(72, 8, decode(await download('download-strip'), 72, 8));
  await click('#paint-frame-next');
  await page.until(`document.getElementById('paint-strip').dataset.frame === '1'`, 'frame 2');
  await useShade('black');
  await stroke('paint-strip', [[11, 2], [14, 2]]);
  for (let x = 11; x <= 14; x++) strip.set(x, 2, 0);
  entries++;
  const stripNow = decode(await download('download-strip'), 72, 8);
  check(same(stripNow, strip.pixels), 'pencil on the strip\'s second frame', firstDiff(stripNow, strip.pixels, 72));
  await screenshot('painted');

  // The native build of the painted project is the page's pack.
  const painted = await projectFiles();
  const dir = join(work, 'painted');
  mkdirSync(dir);
  for (const [path, b64] of Object.entries(painted)) writeFileSync(join(dir, path), Buffer.from(b64, 'base64'));
  const native = nativeBuild(dir, 'level1.txt');
  await page.evaluate('window.piblev.build()');
  const pagePack = await download('download');
  check(native.status === 0 && native.pack && same(pagePack, native.pack),
    'the native build of the painted pictures is the page\'s pack', native.stderr);

  // Undo to the start, every file as it was; redo to the end.
  check(await page.evaluate('window.piblev.history.done.length') === entries,
    `one history entry a stroke (${entries})`);
  for (let i = 0; i < entries; i++) await page.evaluate('window.piblev.history.undo()');
  await settle();
  const undone = await projectFiles();
  check(Object.keys(startFiles).every((p) => undone[p] === startFiles[p]) &&
    Object.keys(undone).length === Object.keys(startFiles).length, 'undo puts every file back as it was');
  await page.until(`document.getElementById('paint').dataset.ready === 'true'`, 'the editor again');
  check(same(await pageLook(), origLook) && same(await pageHard(), origHard), 'and the editor shows it so');
  for (let i = 0; i < entries; i++) await page.evaluate('window.piblev.history.redo()');
  await settle();
  const redone = await projectFiles();
  check(Object.keys(painted).every((p) => redone[p] === painted[p]), 'redo makes every pixel again');
  await page.until(`document.getElementById('paint').dataset.ready === 'true'`, 'the editor again');
  await compare('after redo');

  // The rule's hardness is pibpack hardness's, on each example look.
  for (const level of [1, 2, 3]) {
    await page.evaluate(`(() => { const s = document.getElementById('paint-level'); s.value = '${level - 1}';
      s.dispatchEvent(new Event('change')); })()`);
    await page.until(`document.getElementById('paint').dataset.level === '${level}' &&
      document.getElementById('paint').dataset.ready === 'true'`, `level ${level}`);
    const before = await saves();
    await click('#paint-rule-only');
    await page.until(`Number(document.getElementById('paint').dataset.saves || 0) > ${before} ||
      document.getElementById('paint').dataset.exceptions === '0'`, 'the rule\'s hardness');
    await settle();
    const out = join(work, `rule${level}.bmp`);
    const look = level === 1 ? join(dir, 'level1-look.bmp') : join(examples, `level${level}-look.bmp`);
    const run = spawnSync(pibpack, ['hardness', look, out], {encoding: 'latin1'});
    check(run.status === 0 && same(await download('download-hard'), readFileSync(out)),
      `level ${level}: the rule's hardness is pibpack hardness's, byte for byte`, run.stderr);
  }

  // A colour PNG brought into level 1's look is reduced as a native build reduces it.
  const png = join(work, 'colour.png');
  spawnSync('convert', ['-size', '256x52', 'gradient:#ff2000-#20a0ff', '(', '-size', '256x52',
    'pattern:checkerboard', ')', '-compose', 'multiply', '-composite', 'PNG24:' + png]);
  await page.evaluate(`(() => { const s = document.getElementById('paint-level'); s.value = '0';
    s.dispatchEvent(new Event('change')); })()`);
  await page.until(`document.getElementById('paint').dataset.level === '1' &&
    document.getElementById('paint').dataset.ready === 'true'`, 'level 1');
  await page.setFiles('#paint-import', [png]);
  await page.until(`!document.getElementById('paint-import-take').disabled`, 'the import preview');
  await screenshot('import-preview');
  const before = await saves();
  await click('#paint-import-take');
  await page.until(`Number(document.getElementById('paint').dataset.saves || 0) > ${before}`, 'the import');
  await settle();
  const nativeDir = join(work, 'colour');
  mkdirSync(nativeDir);
  for (const f of readdirSync(examples)) copyFileSync(join(examples, f), join(nativeDir, f));
  copyFileSync(png, join(nativeDir, 'colour.png'));
  const script = readFileSync(join(nativeDir, 'level1.txt'), 'latin1').replace(/^lookbmp = \S+/m, 'lookbmp = colour.png');
  writeFileSync(join(nativeDir, 'level1.txt'), script, 'latin1');
  const colourPack = nativeBuild(nativeDir, 'level1.txt');
  const extract = spawnSync(pibpack, ['extract', '-o', 'out', colourPack.pack ? 'x.86s' : 'none'],
    {cwd: nativeDir, input: '', encoding: 'latin1',
      ...(colourPack.pack ? writeFileSync(join(nativeDir, 'x.86s'), colourPack.pack) || {} : {})});
  check(colourPack.status === 0 && extract.status === 0 &&
    same(await download('download-look'), readFileSync(join(nativeDir, 'out', 'level01-look.bmp'))),
  'a colour PNG taken into the look is the look a native build makes of it', colourPack.stderr + extract.stderr);

  // ---- the doors, exits and flames over the look ----
  // Dragged on the look as in the studio: the script's values move by as much,
  // as a native build of the page's script shows; painting beside one still paints.
  const nativeShowOfProject = async () => {
    const dir = mkdtempSync(join(work, 'markers-'));
    for (const [path, base64] of Object.entries(await projectFiles())) {
      mkdirSync(join(dir, path, '..'), {recursive: true});
      writeFileSync(join(dir, path), Buffer.from(base64, 'base64'));
    }
    const built = nativeBuild(dir, 'level1.txt');
    if (!built.pack) return null;
    writeFileSync(join(dir, 'out.86s'), built.pack);
    const run = spawnSync(pibpack, ['show', '--json', 'out.86s'], {cwd: dir, encoding: 'utf8'});
    return run.status === 0 ? JSON.parse(run.stdout).levels[0] : null;
  };
  {
  const shownBefore = await nativeShowOfProject();
  await page.evaluate(`(() => { const z = document.getElementById('paint-zoom'); z.value = '3';
    z.dispatchEvent(new Event('change')); const m = document.getElementById('paint-markers');
    m.checked = true; m.dispatchEvent(new Event('change')); })()`);
  await page.until(`document.getElementById('paint-look').dataset.scale === '3' &&
    !document.getElementById('paint-markers-look').hidden &&
    document.querySelector('#paint-markers-look [data-paint-object="door1"]') &&
    document.querySelector('#paint-markers-hard [data-paint-object="door1"]')`, 'the markers on the paint pictures');
  check(await page.evaluate(`(() => { const labels = (id) => [...document.getElementById(id).children]
      .map((m) => m.querySelector('.label').textContent.replace(/[←→↑↓]/, '')).join(' ');
    return labels('paint-markers-look') === 'D1 D2 E1 E2 F1 F2 F3' && labels('paint-markers-hard') === labels('paint-markers-look') &&
      !!document.querySelector('[data-object="door1"]').closest('#markers'); })()`),
  'the look and the hardness show D1, D2, E1, E2, F1-F3, and [data-object="door1"] is still the studio\'s');
  const door = shownBefore && shownBefore.doors[0];
  // Door 1's box is x - 8 .. x + 7, y .. y + 7 on the look.
  const [doorX, doorY] = await point('paint-look', door.x, door.y + 4);
  const s = Number(await page.evaluate(`document.getElementById('paint-look').dataset.scale`));
  const mouse = (type, x, y, buttons) => page.send('Input.dispatchMouseEvent',
    {type, x, y, button: type === 'mouseMoved' ? 'none' : 'left', buttons, clickCount: 1});
  await page.evaluate(`delete document.getElementById('room').dataset.editMs`);
  await mouse('mouseMoved', doorX, doorY, 0);
  await mouse('mousePressed', doorX, doorY, 1);
  for (let i = 1; i <= 4; i++) await mouse('mouseMoved', doorX + 10 * s * i / 4, doorY + 3 * s * i / 4, 1);
  await mouse('mouseReleased', doorX + 10 * s, doorY + 3 * s, 0);
  await page.until(`document.getElementById('room').dataset.editMs !== undefined`, 'the drag\'s edit checked');
  await settle();
  await page.until(`+document.querySelector('[data-object="door1"]').dataset.x === ${door.x + 10} &&
    +document.querySelector('#paint-markers-hard [data-paint-object="door1"]').dataset.x === ${door.x + 10}`,
  'both views refreshed');
  const shownAfter = await nativeShowOfProject();
  check(shownAfter && shownAfter.doors[0].x === door.x + 10 && shownAfter.doors[0].y === door.y + 3 &&
    JSON.stringify(shownAfter.exits) === JSON.stringify(shownBefore.exits),
  'door 1 dragged on the look by (10, 3): pibpack show of the built script has it there',
  JSON.stringify(shownAfter && shownAfter.doors));
  check(await page.evaluate(`(() => { const m = document.querySelector('[data-object="door1"]');
    const p = document.querySelector('#paint-markers-look [data-paint-object="door1"]');
    return +m.dataset.x === ${door.x + 10} && +m.dataset.y === ${door.y + 3} && +p.dataset.y === ${door.y + 3}; })()`),
  'the studio\'s marker and the paint editor\'s stand at the new values');
  await screenshot('markers');
  // A pencil stroke beside the moved door's box (left of it) paints.
  await useTool('pencil'); await useShade('black');
  const bx = door.x + 10 - 8 - 2, by = door.y + 3 + 2;
  const lookNow = await pageLook();
  const want = lookNow[by * 256 + bx] === 0 ? 'white' : 'black';
  await useShade(want);
  await stroke('paint-look', [[bx, by], [bx, by + 2]]);
  const painted = await pageLook();
  const value = want === 'white' ? 15 : 0;
  check([0, 1, 2].every((d) => painted[(by + d) * 256 + bx] === value),
    'a pencil stroke beside a marker paints');
  await page.evaluate(`(() => { const m = document.getElementById('paint-markers'); m.checked = false;
    m.dispatchEvent(new Event('change')); })()`);
  }

  // ---- measures ----
  await useTool('pencil'); await useShade('black');
  const times = [];
  const kSteps = ['paint-save-sent', 'paint-save-answered', 'paint-saved', 'paint-add', 'check-sent', 'check-answered', 'sheets-shown'];
  const steps = Object.fromEntries(kSteps.map((k) => [k, []]));
  const checkMs = [];
  await page.evaluate(`window.sheetTimes = []; new MutationObserver(() => window.sheetTimes.push(performance.now()))
    .observe(document.getElementById('sheets'), {childList: true})`);
  for (let i = 0; i < 10; i++) {
    await useShade(i % 2 ? 'light' : 'dark');  // each stroke a change
    await stroke('paint-look', [[5, 2], [5, 50]]);
    await new Promise((r) => setTimeout(r, 300));  // its check done
    times.push(await page.evaluate(`(() => {
      const released = Number(document.getElementById('paint').dataset.releasedAt);
      const after = window.sheetTimes.filter((t) => t > released);
      return after.length ? after[0] - released : 1e9;
    })()`));
    // Where the time went: each step's first mark after the release.
    const marks = await page.evaluate(`(() => {
      const released = Number(document.getElementById('paint').dataset.releasedAt);
      return ${JSON.stringify(kSteps)}.map((name) => {
        const m = performance.getEntriesByName(name).find((e) => e.startTime >= released - 0.1);
        return m ? m.startTime - released : NaN;
      });
    })()`);
    kSteps.forEach((k, i) => steps[k].push(marks[i]));
    checkMs.push(Number(await page.evaluate(`document.getElementById('sheets').dataset.checkMs`)));
  }
  // The sheets shown after a stroke come from the check the worker began
  // ahead: they are the sheets a check of the project as it stands draws.
  check(await page.evaluate(`(async () => {
    const shown = [...document.querySelectorAll('#sheets canvas')].map((c) =>
      c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
    const ahead = document.getElementById('sheets').dataset.ahead === 'true';
    const {project, builder} = window.piblev;
    const fresh = await builder.check({files: project.files, first: project.first});
    return ahead && !fresh.ahead && fresh.sheets.length === shown.length && fresh.sheets.every((s, i) =>
      s.pixels.length === shown[i].length && s.pixels.every((v, k) => v === shown[i][k]));
  })()`), 'the sheets of the check begun ahead of a stroke\'s save are a fresh check\'s, pixel for pixel');
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  console.log(`measure: a stroke's way, median ms after the release: ` +
    kSteps.map((k) => `${k} ${median(steps[k]).toFixed(1)}`).join(', ') +
    `; the check in the worker ${median(checkMs).toFixed(1)}`);
  times.sort((a, b) => a - b);
  console.log(`measure: a stroke's release to the refreshed sheets: median ${times[5].toFixed(1)} ms, ` +
    `worst ${times.at(-1).toFixed(1)} ms of 10 (goal 50 ms)`);
  await page.evaluate(`(() => { const z = document.getElementById('paint-zoom'); z.value = '8';
    z.dispatchEvent(new Event('change')); })()`);
  const path = [];
  for (let i = 0; i < 200; i++) path.push([20 + Math.round(100 * i / 200), 20 + Math.round(10 * Math.sin(i / 10))]);
  const frames0 = Number(await page.evaluate(`document.getElementById('paint-look').dataset.frames`));
  const t0 = Date.now();
  await drag('paint-look', path);
  const ms = Date.now() - t0;
  await settle();
  const frames = Number(await page.evaluate(`document.getElementById('paint-look').dataset.frames`)) - frames0;
  console.log(`measure: a pencil stroke at 8x of ${path.length} pointer moves: ${frames} repaints in ` +
    `${ms} ms, ${(frames / ms * 1000).toFixed(0)} frames a second`);

  await page.send('Emulation.setDeviceMetricsOverride', {width: 390, height: 800, deviceScaleFactor: 1, mobile: true});
  await page.evaluate(`document.getElementById('paint').scrollIntoView()`);
  await screenshot('narrow');
  check(page.errors.length === 0, 'no script error on the page', page.errors.join('\n'));
} catch (e) {
  tally.failures++;
  console.log(`FAIL: ${e.stack || e}`);
} finally {
  await browser.close();
  server.close();
  rmSync(work, {recursive: true, force: true});
}
console.log(`web paint editor: ${tally.passed} passed, ${tally.failures} failed`);
process.exit(tally.failures ? 1 : 0);
