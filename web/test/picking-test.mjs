// The picking, touch and small screens and the new-level form, in headless
// Chromium with real mouse, keyboard and touch events: the picked level's
// final state shown, every picked level of a chain offered, the script
// rewritten in place (built natively it gives the page's pack), focus and
// keyboard placing, the touch modes and the page at 390 px and 200 %, the
// form's checks and the strip it makes. Screenshots go to OUTDIR.
//
//   node picking-test.mjs SITE PIBLEV EXAMPLES OUTDIR
import {spawnSync} from 'node:child_process';
import {copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync,
  writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';

import {Browser} from './cdp.mjs';
import {serveSite} from './serve.mjs';
import {check, tally} from './checks.mjs';

const [site, piblev, examples, outdir] = process.argv.slice(2).map((p) => resolve(p));
mkdirSync(outdir, {recursive: true});
const work = mkdtempSync(join(tmpdir(), 'piblev-picking-'));

// A directory holding the example files, with `extra` files added or replaced.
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
  const out = join(work, `${first}-${Math.random().toString(36).slice(2)}.86s`);
  const run = spawnSync(piblev, [first, out], {cwd: dir, input: '', encoding: 'latin1'});
  let pack = null;
  try {
    pack = readFileSync(out);
  } catch (e) {
    // no pack
  }
  return {status: run.status, stderr: run.stderr, pack};
}

const {server, origin} = await serveSite(site);

// Door, exit, door, exit, three flames, in frame-buffer pixels.
const clicks = [[10, 10], [40, 30], [100, 8], [130, 20], [160, 2], [190, 12], [233, 33]];

const browser = Browser.launch();
const consoleErrors = [];
let shot = 0;
try {
  const page = await browser.newPage();
  for (const domain of ['Page', 'Runtime', 'Log']) await page.send(`${domain}.enable`);
  browser.on((m) => {
    if (m.sessionId !== page.sessionId) return;
    if (m.method === 'Runtime.consoleAPICalled' && m.params.type === 'error') {
      consoleErrors.push(m.params.args.map((a) => a.value ?? a.description).join(' '));
    }
    if (m.method === 'Log.entryAdded' && m.params.entry.level === 'error' &&
      !/favicon|Failed to load resource/.test(m.params.entry.text)) {
      consoleErrors.push(m.params.entry.text);
    }
  });
  const metrics = (width, height = 900, deviceScaleFactor = 1, mobile = false) =>
    page.send('Emulation.setDeviceMetricsOverride', {width, height, deviceScaleFactor, mobile});
  await metrics(1100);
  // The whole page, or on a small screen what it shows (the whole of a long
  // page at three device pixels a pixel is too big to keep).
  const screenshot = async (name, whole = true) => {
    const file = join(outdir, `picking-${String(++shot).padStart(2, '0')}-${name}.png`);
    writeFileSync(file, whole ? await page.screenshot()
      : Buffer.from((await page.send('Page.captureScreenshot', {format: 'png'})).data, 'base64'));
    console.log(`screenshot: ${file}`);
  };
  const evaluate = (e) => page.evaluate(e);
  const text = (id) => evaluate(`document.getElementById('${id}').textContent`);
  const download = async (id) => Buffer.from(await evaluate(`
    fetch(document.getElementById('${id}').href).then((r) => r.arrayBuffer()).then((b) => {
      let s = ''; for (const c of new Uint8Array(b)) s += String.fromCharCode(c); return btoa(s);
    })`), 'base64');
  const projectFile = async (path) => Buffer.from(await evaluate(`(() => {
    const b = window.piblev.project.files.get(${JSON.stringify(path)}); if (!b) return '';
    let s = ''; for (const c of b) s += String.fromCharCode(c); return btoa(s); })()`), 'base64');
  const frames = () => evaluate('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
  const open = async (dir, first) => {
    await page.navigate(origin + '/');
    await page.until('window.piblev', 'the page');
    // The page keeps its last project: each opening here starts a new one.
    await evaluate(`window.piblev.kept.then(() => window.piblev.project.size &&
      (window.confirm = () => true, window.piblev.keeper.newProject())).then(() => true)`);
    await page.setFiles('#files', readdirSync(dir).map((f) => join(dir, f)));
    await page.until(`[...document.getElementById('first').options].some((o) => o.value === '${first}')`,
      `${first} offered`);
    await evaluate(`(() => { const s = document.getElementById('first'); s.value = '${first}';
      s.dispatchEvent(new Event('change')); })()`);
  };
  const waitForBuild = () => page.until(`document.getElementById('summary').dataset.status`, 'the build');
  const startPlacing = async (script) => {
    await evaluate(`(() => { delete document.getElementById('summary').dataset.status;
      const s = document.getElementById('place-in'); s.value = '${script}';
      document.getElementById('place').click(); })()`);
    await page.until(`!document.getElementById('picking').hidden`, `the picking of ${script}`);
  };
  const startBuild = async () => {
    await evaluate(`delete document.getElementById('summary').dataset.status,
      document.getElementById('build').click()`);
  };
  // A frame-buffer pixel's middle, in CSS pixels of the viewport, the canvas in view.
  const at = async ([x, y]) => {
    const [left, top, width, height] = await evaluate(`(() => {
      const c = document.getElementById('picture'); c.scrollIntoView({block: 'nearest', inline: 'nearest'});
      const r = c.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()`);
    return [left + (x + 0.5) * width / 320, top + (y + 0.5) * height / 200];
  };
  const click = async (p) => {
    const [x, y] = await at(p);
    await page.mouse('mouseMoved', x, y);
    await page.mouse('mousePressed', x, y, 'left', 1);
    await page.mouse('mouseReleased', x, y, 'left', 0);
  };
  const canvasPixels = async () => Buffer.from(await evaluate(`(() => {
    const c = document.getElementById('picture'); const d = c.getContext('2d')
      .getImageData(0, 0, c.width, c.height).data;
    let s = ''; for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
    return btoa(s); })()`), 'base64');
  const scale = 3;
  // The picks table's rows: [name, x, y].
  const pickRows = () => evaluate(`[...document.querySelectorAll('#picks tbody tr')]
    .map((tr) => [...tr.cells].map((c) => c.textContent))`);

  const visible = (id) => evaluate(`(() => { const e = document.getElementById('${id}');
    return !!e && !e.disabled && e.getClientRects().length > 0; })()`);
  const title = () => text('pick-title');
  // The "key = value" lines the page shows for the first placed script.
  const shownValues = async (id = 'lines') => Object.fromEntries((await text(id)).split('\n')
    .map((l) => /^([a-z0-9]+) = (\d+)$/.exec(l)).filter(Boolean).map((m) => [m[1], +m[2]]));
  const kKeys = ['startx1', 'starty1', 'endx1', 'endy1', 'startx2', 'starty2', 'endx2', 'endy2',
    'flamex1', 'flamey1', 'flamex2', 'flamey2', 'flamex3', 'flamey3'];
  // The page is no wider than the screen: a phone's browser widens the
  // layout to what is wider, so the width is compared with the screen's.
  let screenWidth = 1100;
  const fits = () => evaluate(`document.documentElement.scrollWidth <= innerWidth &&
    innerWidth <= ${screenWidth}`);
  const widths = () => evaluate('`scrollWidth ${document.documentElement.scrollWidth}, innerWidth ${innerWidth}`');
  // A frame-buffer pixel in the visual viewport's pixels, where touches land.
  const touchAt = async (p) => {
    const [x, y] = await at(p);
    return evaluate(`[(${x} - visualViewport.offsetLeft) * visualViewport.scale,
      (${y} - visualViewport.offsetTop) * visualViewport.scale]`);
  };

  // ---- 1. the picked level's final state -----------------------------------
  const finalDir = levelDirectory('final');
  await open(finalDir, 'level1.txt');
  await startPlacing('level1.txt');
  for (const p of clicks.slice(0, 6)) await click(p);
  await page.mouse('mouseMoved', ...await at(clicks[6]));
  await frames();
  const six = await canvasPixels();
  await click(clicks[6]);
  await waitForBuild();
  await page.until(`!document.getElementById('placed').hidden`, 'the placed positions');
  await frames();
  const after = await canvasPixels();
  let outside = 0;  // pixels changed away from the seventh pick's box and the caption
  for (let y = 0; y < 200 * scale; y++) {
    for (let x = 0; x < 320 * scale; x++) {
      const fx = Math.floor(x / scale), fy = Math.floor(y / scale);
      if (Math.abs(fx - clicks[6][0]) < 24 && Math.abs(fy - clicks[6][1]) < 24) continue;
      const i = (y * 320 * scale + x) * 3;
      if (six[i] !== after[i] || six[i + 1] !== after[i + 1] || six[i + 2] !== after[i + 2]) outside++;
    }
  }
  check(await visible('picture') && outside < 320 * scale * 8 * scale,
    'after the last pick the picture still shows the picked level, the seventh box added',
    `${outside} pixels changed elsewhere`);
  const values = await shownValues();
  const rows = await pickRows();
  const table = Object.fromEntries(rows.flatMap(([, x, y], i) =>
    [[kKeys[2 * i], +x], [kKeys[2 * i + 1], +y]]));
  check(Object.keys(values).length === 14 && rows.every(([, x, y]) => x !== '' && y !== '') &&
    kKeys.every((k) => table[k] === values[k]),
  'the picks table holds the seven picks the placed lines give',
  `table ${JSON.stringify(rows)}\nlines ${JSON.stringify(values)}`);
  // #undo stays as the studio's Undo; the take-back is gone with the picking.
  const undoText = await evaluate(`document.getElementById('undo').textContent`);
  check(!/take back/i.test(undoText) && !await visible('cancel'),
    'the take-back and stop buttons are gone once the picking ended', undoText);
  await screenshot('final-state');

  // ---- 3. the positions written into the script's own statements -----------
  const pagePack = await download('download');
  const updated = await download('updated');
  const rewrittenDir = levelDirectory('final-native', {'level1.txt': updated});
  const rebuilt = nativeBuild(rewrittenDir, 'level1.txt');
  check(rebuilt.status === 0 && rebuilt.pack && rebuilt.pack.equals(pagePack),
    'the downloaded script, built natively, gives the page\'s pack', rebuilt.stderr);
  check(rebuilt.status === 0 && !/warning:/i.test(rebuilt.stderr),
    'the downloaded script builds natively without a warning', rebuilt.stderr);
  const statements = (k) => [...updated.toString('latin1').matchAll(
    new RegExp(`^\\s*${k}\\s*=\\s*(\\d+)`, 'gm'))].map((m) => +m[1]);
  check(!/^\s*generate\b/m.test(updated.toString('latin1')) &&
    kKeys.every((k) => statements(k).length === 1 && statements(k)[0] === values[k]),
  'the script sets each picked value in one statement and has no generate');
  check((await projectFile('level1.txt')).equals(updated), 'the project\'s copy is the updated script');
  await startBuild();
  await waitForBuild();
  check((await download('download')).equals(pagePack), 'the next build uses the placed positions');

  // ---- 2. two levels of one chain that say generate -------------------------
  const withGenerate = (file) => Buffer.concat([readFileSync(join(examples, file)),
    Buffer.from('generate\n')]);
  const twoDir = levelDirectory('two', {'level1.txt': withGenerate('level1.txt'),
    'level2.txt': withGenerate('level2.txt')});
  await open(twoDir, 'level1.txt');
  await startBuild();
  await page.until(`!document.getElementById('picking').hidden`, 'the first picking');
  const firstTitle = await title();
  for (const p of clicks) await click(p);
  await page.until(`document.getElementById('pick-title').textContent !== ${JSON.stringify(firstTitle)} &&
    /\\(1 of 7\\)/.test(document.getElementById('pick-title').textContent)`, 'the second picking');
  const second = clicks.map(([x, y]) => [x + 4, y + 2]);
  for (const p of second) await click(p);
  await waitForBuild();
  const scriptsShown = await evaluate(`[...document.querySelectorAll('#placed .placed-script-name')]
    .map((e) => e.textContent)`);
  check(JSON.stringify(scriptsShown) === JSON.stringify(['level1.txt', 'level2.txt']),
    'both picked levels are shown', JSON.stringify(scriptsShown));
  const secondValues = await shownValues('lines-2').catch(() => ({}));
  check(Object.keys(values).length === 14 && Object.keys(secondValues).length === 14 &&
    kKeys.some((k) => values[k] !== secondValues[k]), 'each level offers its own placed lines');
  const twoPack = await download('download');
  const nativeTwo = levelDirectory('two-native', {'level1.txt': await projectFile('level1.txt'),
    'level2.txt': await projectFile('level2.txt')});
  const twoBuilt = nativeBuild(nativeTwo, 'level1.txt');
  check(twoBuilt.status === 0 && twoBuilt.pack && twoBuilt.pack.equals(twoPack) &&
    !/warning:/i.test(twoBuilt.stderr), 'both updated scripts build natively to the page\'s pack',
  twoBuilt.stderr);
  const secondLink = await evaluate(`document.getElementById('updated-2')?.download || ''`);
  check(secondLink === 'level2.txt' && (await download('updated-2')).equals(await projectFile('level2.txt')),
    'the second script is offered for download as the project holds it');
  await screenshot('two-levels');


  // ---- 4. focus and keyboard placing ----------------------------------------
  const key = async (name, code, keyCode, modifiers = 0) => {
    const text = name === 'Enter' ? '\r' : name === ' ' ? ' ' : undefined;
    await page.send('Input.dispatchKeyEvent', {type: text ? 'keyDown' : 'rawKeyDown', key: name, code,
      windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode, modifiers, text});
    await page.send('Input.dispatchKeyEvent', {type: 'keyUp', key: name, code,
      windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode, modifiers});
  };
  const kArrows = {ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39, ArrowDown: 40};
  const moveBy = async (dx, dy) => {
    for (const [d, plus, minus] of [[dx, 'ArrowRight', 'ArrowLeft'], [dy, 'ArrowDown', 'ArrowUp']]) {
      const name = d > 0 ? plus : minus;
      for (let i = 0; i < Math.floor(Math.abs(d) / 8); i++) await key(name, name, kArrows[name], 8);
      for (let i = 0; i < Math.abs(d) % 8; i++) await key(name, name, kArrows[name]);
    }
  };
  const keyDir = levelDirectory('keys');
  await open(keyDir, 'level1.txt');
  await startPlacing('level1.txt');
  await click(clicks[0]);
  await click(clicks[1]);
  await page.until(`/\\(3 of 7\\)/.test(document.getElementById('pick-title').textContent)`, 'two picks');
  const undoBox = await evaluate(`(() => { const b = document.getElementById('undo');
    b.scrollIntoView({block: 'center'}); const r = b.getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2]; })()`);
  await page.mouse('mouseMoved', ...undoBox);
  await page.mouse('mousePressed', ...undoBox, 'left', 1);
  await page.mouse('mouseReleased', ...undoBox, 'left', 0);
  await page.until(`/\\(2 of 7\\)/.test(document.getElementById('pick-title').textContent)`, 'the button\'s take-back');
  await key('Backspace', 'Backspace', 8);
  let backspaced = true;
  await page.until(`/\\(1 of 7\\)/.test(document.getElementById('pick-title').textContent)`, 'Backspace', 3000)
    .catch(() => { backspaced = false; });
  check(backspaced, 'after the take-back button, Backspace takes back the pick before');
  // The pointer to the first place, then every pick from the keyboard.
  await page.mouse('mouseMoved', ...await at(clicks[0]));
  await frames();
  for (const [i, p] of clicks.entries()) {
    if (i) await moveBy(p[0] - clicks[i - 1][0], p[1] - clicks[i - 1][1]);
    if (i % 2) await key(' ', 'Space', 32);
    else await key('Enter', 'Enter', 13);
    if (i === 6) break;
    const placed = await page.until(`/\\(${i + 2} of 7\\)/.test(document.getElementById('pick-title').textContent)`,
      `pick ${i + 1} from the keyboard`, 3000).then(() => true, () => false);
    if (!placed) break;
  }
  const keyed = await page.until(`document.getElementById('summary').dataset.status`, 'the keyboard picking', 5000)
    .then(() => true, () => false);
  const keyValues = keyed ? await shownValues() : {};
  check(keyed && kKeys.every((k) => keyValues[k] === values[k]),
    'the arrow keys (Shift: eight pixels) and Enter or Space place what the mouse places',
    `${JSON.stringify(keyValues)}\n${JSON.stringify(values)}`);
  if (!keyed) {
    await evaluate(`document.getElementById('cancel').click()`);
    await waitForBuild();
  }

  // ---- 5. a phone: touch, 390 px, and the page at 200 % ----------------------
  screenWidth = 390;
  await metrics(390, 844, 3, true);
  await page.send('Emulation.setTouchEmulationEnabled', {enabled: true, maxTouchPoints: 5});
  const phoneDir = levelDirectory('phone');
  await open(phoneDir, 'level1.txt');
  await startBuild();
  await waitForBuild();
  await page.until(`document.querySelectorAll('#sheets canvas').length === 3`, 'the sheets');
  check(await fits(), 'at 390 px the built page needs no sideways scrolling', await widths());
  await screenshot('phone-built', false);
  await startPlacing('level1.txt');
  check(await fits(), 'at 390 px the picking needs no sideways scrolling', await widths());
  check(await visible('touch-move') && await visible('touch-place') &&
    await evaluate(`document.getElementById('touch-move').checked`),
  'the touch modes are offered, Move the view first');
  const [sx, sy] = await touchAt([200, 26]);
  const touch = (type, points) => page.send('Input.dispatchTouchEvent', {type, touchPoints: points});
  await touch('touchStart', [{x: sx, y: sy}]);
  for (let i = 1; i <= 10; i++) await touch('touchMove', [{x: sx - 15 * i, y: sy - 2 * i}]);
  await touch('touchEnd', []);
  await new Promise((r) => setTimeout(r, 400));
  const rowsAfterSwipe = await pickRows();
  check(/\(1 of 7\)/.test(await title()) && rowsAfterSwipe.every(([, x]) => x === ''),
    'a swipe over the picture in Move mode places nothing', await title());
  const [mx, my] = await touchAt(clicks[0]);
  await touch('touchStart', [{x: mx, y: my}]);
  await touch('touchEnd', []);
  await new Promise((r) => setTimeout(r, 400));
  check(/\(1 of 7\)/.test(await title()), 'a tap in Move mode places nothing either', await title());
  await evaluate(`document.getElementById('pick-title').scrollIntoView()`);
  await screenshot('phone-picking', false);
  await evaluate(`document.getElementById('touch-place')?.click()`);
  const [tx, ty] = await touchAt(clicks[0]);
  await touch('touchStart', [{x: tx, y: ty}]);
  await touch('touchEnd', []);
  const tapped = await page.until(`/\\(2 of 7\\)/.test(document.getElementById('pick-title').textContent)`,
    'a tap in Place mode', 3000).then(() => true, () => false);
  check(tapped, 'a tap in Place mode places the first door');
  await page.send('Emulation.setTouchEmulationEnabled', {enabled: false});
  // 200 % of a window 1280 pixels wide.
  screenWidth = 640;
  await metrics(640, 900, 2, false);
  check(await fits(), 'at 200 % the picking needs no sideways scrolling', await widths());
  await screenshot('zoom-200-picking', false);
  await evaluate(`document.getElementById('cancel').click()`);
  await waitForBuild();
  check(await fits(), 'at 200 % the page with its sheets needs no sideways scrolling', await widths());
  await metrics(1100);

  // ---- 6. a new level: its strip a file of the project, sensible positions ---
  await page.navigate(origin + '/');
  await page.until('window.piblev', 'the page');
  const newDir = join(work, 'new');
  mkdirSync(newDir);
  for (const f of ['level2-look.bmp', 'level2-hard.bmp']) copyFileSync(join(examples, f), join(newDir, f));
  await page.setFiles('#new-look', [join(newDir, 'level2-look.bmp')]);
  await page.setFiles('#new-hard', [join(newDir, 'level2-hard.bmp')]);
  await evaluate(`document.getElementById('new-level').requestSubmit()`);
  await page.until(`!document.getElementById('new-text').hidden`, 'the new script');
  const newScript = await download('new-download');
  writeFileSync(join(newDir, 'newlevel.txt'), newScript);
  const stripName = /^animbmp = (\S+)$/m.exec(newScript.toString())?.[1];
  const stripLink = await evaluate(`(() => { const a = document.getElementById('new-strip-download');
    return a && !a.hidden && a.href ? a.download : ''; })()`);
  check(stripName && stripLink === stripName, 'the strip the page made can be downloaded', stripLink);
  if (stripLink) {
    const strip = await download('new-strip-download');
    check(strip.equals(await projectFile(stripName)), 'the downloaded strip is the project\'s file');
    writeFileSync(join(newDir, stripName), strip);
  }
  const number = (k) => +(new RegExp(`^${k} = (\\d+)$`, 'm').exec(newScript.toString())?.[1] ?? 0);
  check(number('startx1') > 0 && number('startx1') < 128 && number('startx2') >= 128 &&
    number('starty1') < 26 && number('starty2') < 26 && number('endy1') >= 26 && number('endy2') >= 26 &&
    new Set([1, 2, 3].map((n) => number(`flamex${n}`))).size === 3,
  'the new level\'s doors start near the top left and right, its exits at the bottom, its ' +
    'flames apart', newScript.toString());
  const newBuilt = nativeBuild(newDir, 'newlevel.txt');
  check(newBuilt.status === 0 && newBuilt.stderr.replace(/^piblev: .*\n?$/m, '').trim() === '',
    'the new level builds natively without a message', newBuilt.stderr);
  // The note comes once the new files are in the project.
  await page.until(`!document.getElementById('new-note').hidden`, 'the new level\'s note');
  const note = await text('new-note');
  check(/^[A-Z].*written/.test(note), 'writing the new level says it worked', note);
  await screenshot('new-level');

  // ---- 7. the form refuses what a script can't hold ---------------------------
  const badDir = join(work, 'bad');
  mkdirSync(badDir);
  for (const name of ['my look.bmp', 'look(1).bmp', 'good-look.bmp']) {
    copyFileSync(join(examples, 'level2-look.bmp'), join(badDir, name));
  }
  const kCases = [
    ['new-name', 'My Pack', false], ['new-name', 'Pïbbles', false], ['new-name', '1abc', false],
    ['new-name', 'Pibs86', true],
    ['new-description', 'é'.repeat(30), false], ['new-description', 'x'.repeat(50), false],
    ['new-description', 'x'.repeat(49), true], ['new-ifpibin1-text', 'Très bien', false],
    ['new-script', '../../up.txt', false], ['new-script', 'sub/level.txt', false],
    ['new-script', 'my level.txt', false], ['new-script', 'level(1).txt', false],
    ['new-script', 'level-1.txt', true],
    ['new-look', 'my look.bmp', false], ['new-look', 'look(1).bmp', false],
    ['new-look', 'good-look.bmp', true],
  ];
  const errorsBefore = consoleErrors.length;
  for (const [id, value, good] of kCases) {
    await page.navigate(origin + '/');
    await page.until('window.piblev', 'the page');
    await page.setFiles('#new-look', [join(newDir, 'level2-look.bmp')]);
    await page.setFiles('#new-hard', [join(newDir, 'level2-hard.bmp')]);
    if (id === 'new-look') await page.setFiles('#new-look', [join(badDir, value)]);
    else await evaluate(`document.getElementById('${id}').value = ${JSON.stringify(value)}`);
    await evaluate(`document.getElementById('new-level').requestSubmit()`);
    await new Promise((r) => setTimeout(r, 300));
    const state = await evaluate(`(() => { const e = document.getElementById('${id}');
      const shown = document.getElementById('${id}-error');
      return {custom: e.validity.customError, message: e.validationMessage,
        shown: shown && !shown.hidden ? shown.textContent : '',
        written: !document.getElementById('new-text').hidden}; })()`);
    const ok = good ? !state.custom && state.written
      : state.custom && /^[A-Z]/.test(state.shown) && state.shown === state.message && !state.written;
    check(ok, `the form ${good ? 'takes' : 'refuses'} ${id} = ${JSON.stringify(value)}`,
      JSON.stringify(state));
  }
  check(consoleErrors.length === errorsBefore, 'the form\'s checks log no console error',
    consoleErrors.slice(errorsBefore).join('\n'));
  await screenshot('form-refused');
  check(page.errors.length === 0, 'no script error on the page', page.errors.join('\n'));
} catch (e) {
  tally.failures++;
  console.log(`FAIL: ${e.stack || e}`);
} finally {
  await browser.close();
  server.close();
  rmSync(work, {recursive: true, force: true});
}
console.log(`web picking: ${tally.passed} passed, ${tally.failures} failed`);
process.exit(tally.failures ? 1 : 0);
