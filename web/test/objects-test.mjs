// The studio's objects in headless Chromium, against the native programs:
// a door dragged with real mouse events, the script the page then offers
// built by piblev into the page's pack byte for byte; nudges with the arrow
// keys and Shift, turns with R and the Turn button, each read back from the
// native `pibpack show --json` of the built script; undo and redo giving the
// script's bytes back exactly; a value given twice merged, not summed; the
// room and the findings as the native programs give them. And how long a
// drag's release takes to the refreshed sheet and room (reported only).
//
//   node objects-test.mjs SITE PIBLEV PIBPACK EXAMPLES OUTDIR
import {spawnSync} from 'node:child_process';
import {copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync}
  from 'node:fs';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';

import {Browser} from './cdp.mjs';
import {serveSite} from './serve.mjs';
import {check, tally} from './checks.mjs';

const [site, piblev, pibpack, examples, outdir] = process.argv.slice(2).map((p) => resolve(p));
mkdirSync(outdir, {recursive: true});
const work = mkdtempSync(join(tmpdir(), 'piblev-objects-'));

// ---- the native programs ---------------------------------------------------------

// The examples in a folder of their own, level1.txt replaced by `script`.
function examplesWith(script) {
  const dir = mkdtempSync(join(work, 'native-'));
  for (const file of readdirSync(examples)) copyFileSync(join(examples, file), join(dir, file));
  if (script) writeFileSync(join(dir, 'level1.txt'), script);
  return dir;
}

function nativeBuild(script) {
  const dir = examplesWith(script);
  const run = spawnSync(piblev, ['level1.txt', 'out.86s'], {cwd: dir, input: '', encoding: 'latin1'});
  let pack = null;
  try {
    pack = readFileSync(join(dir, 'out.86s'));
  } catch (e) {
    // no pack
  }
  return {status: run.status, stderr: run.stderr, pack, dir};
}

// Level 1 of the native show of a built pack.
function nativeShow(built) {
  const run = spawnSync(pibpack, ['show', '--json', 'out.86s'], {cwd: built.dir, encoding: 'utf8'});
  return run.status === 0 ? JSON.parse(run.stdout).levels[0] : null;
}

// ---- the server -------------------------------------------------------------------

const {server, origin} = await serveSite(site);

const browser = Browser.launch();
let shot = 0;
try {
  const page = await browser.newPage();
  for (const domain of ['Page', 'Runtime']) await page.send(`${domain}.enable`);
  await page.send('Emulation.setDeviceMetricsOverride',
    {width: 1100, height: 1000, deviceScaleFactor: 1, mobile: false});
  const screenshot = async (name) => {
    const file = join(outdir, `o${String(++shot).padStart(2, '0')}-${name}.png`);
    writeFileSync(file, await page.screenshot());
    console.log(`screenshot: ${file}`);
  };
  const value = (expression) => page.evaluate(expression);
  const marker = (id) => value(`(() => { const m = document.querySelector('[data-object="${id}"]');
    return m && {x: +m.dataset.x, y: +m.dataset.y, direction: m.dataset.direction || '',
      name: m.getAttribute('aria-label'), tag: m.tagName}; })()`);
  const fetchBytes = async (id) => Buffer.from(await value(`
    fetch(document.getElementById('${id}').href).then((r) => r.arrayBuffer()).then((b) => {
      let s = ''; for (const c of new Uint8Array(b)) s += String.fromCharCode(c); return btoa(s);
    })`), 'base64');
  const script = () => fetchBytes('script-download');
  // An edit's action, then the check after it shown: the sheet and the room.
  const edited = async (action, what) => {
    await value(`delete document.getElementById('room').dataset.editMs`);
    await action();
    await page.until(`document.getElementById('room').dataset.editMs !== undefined`, what);
    return +await value(`document.getElementById('room').dataset.editMs`);
  };
  const key = async (key, code, keyCode, modifiers = 0) => {
    for (const type of ['rawKeyDown', 'keyUp']) {
      await page.send('Input.dispatchKeyEvent',
        {type, key, code, modifiers, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode});
    }
  };
  const focus = (id) => value(`document.querySelector('[data-object="${id}"]').focus()`);
  // The middle of a marker, in the viewport's pixels.
  const middle = (id) => value(`(() => {
    const m = document.querySelector('[data-object="${id}"]');
    m.scrollIntoView({block: 'center'});
    const r = m.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()`);
  const scale = async () => value(`(() => { const c = document.getElementById('picture');
    return c.getBoundingClientRect().width / 320; })()`);
  // A drag of `id` by (dx, dy) level pixels, in steps, with the left button.
  const dragBy = async (id, dx, dy, during = null) => {
    const [x, y] = await middle(id);
    const s = await scale();
    await page.mouse('mouseMoved', x, y);
    await page.mouse('mousePressed', x, y, 'left', 1);
    for (let i = 1; i <= 4; i++) await page.mouse('mouseMoved', x + dx * s * i / 4, y + dy * s * i / 4, 'left', 1);
    if (during) await during();
    await page.mouse('mouseReleased', x + dx * s, y + dy * s, 'left', 0);
  };

  await page.navigate(origin + '/');
  await page.until('window.piblev', 'the page');
  await value('window.piblev.ready.then(() => true)');
  const opened = examplesWith(null);
  await value(`delete document.getElementById('room').dataset.bytes`);
  await page.setFiles('#files', readdirSync(opened).map((f) => join(opened, f)));
  await page.until(`document.getElementById('room').dataset.bytes !== undefined &&
    document.querySelector('[data-object="door1"]')`, 'the studio');
  check(!await value(`document.getElementById('studio').hidden`), 'the studio shows once there is a chain');

  // ---- what the builder says of the example chain ---------------------------------------
  const original = nativeBuild(null);
  const nativeLevel = nativeShow(original);
  const ids = ['door1', 'door2', 'exit1', 'exit2', 'flame1', 'flame2', 'flame3'];
  const expected = {
    door1: nativeLevel.doors[0], door2: nativeLevel.doors[1], exit1: nativeLevel.exits[0],
    exit2: nativeLevel.exits[1], flame1: nativeLevel.flames[0], flame2: nativeLevel.flames[1],
    flame3: nativeLevel.flames[2]};
  const markers = {};
  for (const id of ids) markers[id] = await marker(id);
  check(ids.every((id) => markers[id] && markers[id].x === expected[id].x &&
    markers[id].y === expected[id].y && markers[id].direction === (expected[id].direction || '')),
  'the seven markers stand at the values pibpack show gives, with their directions',
  JSON.stringify({markers, expected}));
  check(ids.every((id) => markers[id].tag === 'BUTTON' && /: (startx|endx|flamex)\d \d+/.test(markers[id].name)),
    'the markers are buttons whose names say what they are and their values', markers.door1.name);
  const checked = spawnSync(piblev, ['--check', 'level1.txt'], {cwd: original.dir, encoding: 'latin1'});
  const room = +(/room for (\d+) more bytes/.exec(checked.stderr) || [])[1];
  check(room > 0 && +await value(`document.getElementById('room').dataset.bytes`) === room,
    `the room left in the pack is piblev --check's (${room} bytes)`);
  const findings = (text) => JSON.parse(spawnSync(pibpack, ['check', '--json', 'level1.txt'],
    {cwd: examplesWith(text), encoding: 'utf8'}).stdout).findings;
  check(+await value(`document.getElementById('findings').dataset.count`) === findings(null).length,
    'the findings are pibpack check\'s');
  await screenshot('studio');

  // ---- a drag with the mouse ---------------------------------------------------------------
  const before = await script();
  let live = null;
  const dragMs = await edited(() => dragBy('door1', 10, 3, async () => {
    live = {door: await marker('door1'), text: await value(`document.getElementById('object-values').textContent`)};
  }), 'the drag\'s edit');
  check(live.door.x === expected.door1.x + 10 && live.door.y === expected.door1.y + 3 &&
    live.text.includes(`startx1 = ${live.door.x}`), 'while dragging, the stored values show live',
  JSON.stringify(live));
  let door = await marker('door1');
  check(door.x === expected.door1.x + 10 && door.y === expected.door1.y + 3,
    `after the drag the builder has door 1 at (${door.x}, ${door.y})`);
  check(await value(`document.getElementById('sheets').dataset.ahead`) === 'true',
    'the sheets after the drag come from the check the rewrite began ahead');
  let text = (await script()).toString('latin1');
  check(new RegExp(`^startx1 = ${door.x} `, 'm').test(text) && new RegExp(`^starty1 = ${door.y}$`, 'm').test(text) &&
    text.split('\n').length === before.toString('latin1').split('\n').length,
  'the script is rewritten in place: its statements changed where they stand, no line added');
  const dragged = nativeBuild(await script());
  await value(`delete document.getElementById('summary').dataset.status, document.getElementById('build').click()`);
  await page.until(`document.getElementById('summary').dataset.status`, 'the build');
  const pagePack = await fetchBytes('download');
  check(dragged.status === 0 && dragged.pack && pagePack.equals(dragged.pack),
    'piblev builds the page\'s script into the page\'s pack byte for byte', dragged.stderr);
  await screenshot('dragged');

  // ---- nudges -------------------------------------------------------------------------------
  await focus('door1');
  await edited(() => key('ArrowRight', 'ArrowRight', 39), 'a nudge');
  await edited(() => key('ArrowDown', 'ArrowDown', 40, 8), 'a Shift nudge');
  await edited(() => key('ArrowLeft', 'ArrowLeft', 37, 8), 'a Shift nudge left');
  door = await marker('door1');
  const nudged = {x: expected.door1.x + 10 + 1 - 8, y: expected.door1.y + 3 + 8};
  check(door.x === nudged.x && door.y === nudged.y,
    `an arrow key moves one pixel, with Shift eight (${door.x}, ${door.y})`);
  let shown = nativeShow(nativeBuild(await script()));
  check(shown && shown.doors[0].x === door.x && shown.doors[0].y === door.y,
    'pibpack show of the built script has door 1 where the marker says');

  // ---- turns ---------------------------------------------------------------------------------
  await focus('flame1');
  await edited(() => key('r', 'KeyR', 82), 'R on flame 1');
  const flame = await marker('flame1');
  await focus('door2');
  await edited(() => value(`document.getElementById('turn').click()`), 'Turn on door 2');
  const door2 = await marker('door2');
  shown = nativeShow(nativeBuild(await script()));
  check(flame.direction === 'right' && shown.flames[0].direction === 'right' &&
    shown.flames[0].start === expected.flame1.start && shown.flames[0].x === expected.flame1.x,
  `R turns flame 1 from ${expected.flame1.direction} to ${flame.direction}, its start kept`);
  check(door2.direction === 'left' && shown.doors[1].direction === 'left' &&
    shown.doors[1].y === expected.door2.y, 'the Turn button turns door 2 to the left, its row kept');
  check(shown.doors[0].x === door.x && shown.doors[0].y === door.y, 'the turns leave door 1 alone');

  // ---- undo and redo ------------------------------------------------------------------------
  // Every edit's script, the first before any.
  const states = [before];
  const history = await value(`window.piblev.history.done.length`);
  check(history === 6, `six edits in the history (${history})`);
  const afterAll = await script();
  const steps = [];
  for (let i = 0; i < 6; i++) {
    await edited(() => (i % 2 ? value(`document.getElementById('undo').click()`)
      : key('z', 'KeyZ', 90, 2)), 'an undo');
    steps.push(await script());
  }
  check(steps[5].equals(before), 'six undos give the script back byte for byte');
  check(await value(`document.getElementById('undo').disabled`) &&
    await value(`document.getElementById('undo').title`) === 'Nothing to undo',
  'with nothing to undo, Undo is disabled and says so');
  door = await marker('door1');
  check(door.x === expected.door1.x && door.y === expected.door1.y, 'and door 1 is back where it was');
  for (let i = 0; i < 6; i++) {
    await edited(() => (i % 3 === 0 ? key('Z', 'KeyZ', 90, 2 | 8) : i % 3 === 1 ? key('y', 'KeyY', 89, 2)
      : value(`document.getElementById('redo').click()`)), 'a redo');
    states.push(await script());
  }
  check(states[6].equals(afterAll) && states[5].equals(steps[0]) && states[1].equals(steps[4]),
    'Ctrl+Shift+Z, Ctrl+Y and Redo make each edit again, byte for byte');
  check(await value(`document.getElementById('redo').disabled`) &&
    await value(`document.getElementById('redo').title`) === 'Nothing to redo',
  'with nothing to redo, Redo is disabled and says so');

  // ---- a value given twice -------------------------------------------------------------------
  const twice = Buffer.concat([before, Buffer.from('startx1 = 4\n')]);
  await value(`window.piblev.project.set('level1.txt',
    Uint8Array.from(atob('${twice.toString('base64')}'), (c) => c.charCodeAt(0)))`);
  await page.until(`+document.querySelector('[data-object="door1"]').dataset.x === ${expected.door1.x + 4}`,
    'the sum of the two startx1');
  await focus('door1');
  await edited(() => key('ArrowRight', 'ArrowRight', 39), 'a nudge of the summed door');
  text = (await script()).toString('latin1');
  const merged = expected.door1.x + 4 + 1;
  const notes = await value(`document.getElementById('rewrite-notes').textContent`);
  check((text.match(/^startx1\b/gm) || []).length === 1 && new RegExp(`^startx1 = ${merged}\\b`, 'm').test(text),
    `two startx1 statements are merged into one holding ${merged}, not summed`, text);
  check(/merged/.test(notes), 'the rewriter\'s note on the merge is shown', notes);
  shown = nativeShow(nativeBuild(await script()));
  check(shown && shown.doors[0].x === merged, 'and piblev builds door 1 at the merged value');
  await screenshot('merged');

  // ---- the time from a drag's release to the refreshed sheet and room -------------------------
  const runs = [dragMs];
  for (let i = 0; i < 9; i++) runs.push(await edited(() => dragBy('exit1', i % 2 ? -6 : 6, 0), 'a drag'));
  runs.sort((a, b) => a - b);
  console.log(`measure: a drag's release to the refreshed sheet and room on the example chain: ` +
    `median ${runs[5].toFixed(1)} ms, worst ${runs[9].toFixed(1)} ms of 10 (goal under 50 ms)`);

  // ---- a finding on the picture ---------------------------------------------------------------
  await focus('exit2');
  // Shift nudges up to x 255, the rightmost value, where the box crosses the edge.
  while ((await marker('exit2')).x < 255) {
    await edited(() => key('ArrowRight', 'ArrowRight', 39, 8), 'a nudge to the edge');
  }
  const edge = findings(await script());
  const ringed = await value(`document.querySelector('[data-object="exit2"]').classList.contains('has-finding')`);
  const exitName = await value(`document.querySelector('[data-object="exit2"]').getAttribute('aria-label')`);
  check(edge.some((f) => f.object === 'exit 2') && ringed && /Found: /.test(exitName) &&
    +await value(`document.getElementById('findings').dataset.count`) === edge.length,
  'an exit pushed over the edge is ringed on the picture and named with pibpack check\'s findings',
  JSON.stringify(edge) + '\n' + exitName);
  check(!await value(`document.querySelector('[data-object="door1"]').classList.contains('has-finding')`),
    'a door nothing is found about is not ringed');
  await screenshot('finding');

  // ---- a phone's width -------------------------------------------------------------------------
  await page.send('Emulation.setDeviceMetricsOverride',
    {width: 390, height: 844, deviceScaleFactor: 2, mobile: true});
  await value(`document.getElementById('studio').scrollIntoView()`);
  check(await value('document.documentElement.scrollWidth <= innerWidth'),
    'at 390 px the page needs no sideways scrolling (the picture scrolls in its frame)');
  await screenshot('studio-390');
  check(page.errors.length === 0, 'no script error on the page', page.errors.join('\n'));
} catch (e) {
  tally.failures++;
  console.log(`FAIL: ${e.stack || e}`);
} finally {
  await browser.close();
  server.close();
  rmSync(work, {recursive: true, force: true});
}
console.log(`web objects: ${tally.passed} passed, ${tally.failures} failed`);
process.exit(tally.failures ? 1 : 0);
