// The page's project in headless Chromium: what opening files, folders and
// drops gives, which files are offered as scripts and which script the
// chain starts with, files of one name in two folders, a folder holding
// examples/, old results cleared, the page's wording, the dark scheme's
// contrast; and how long a change takes to reach the sheets.
//
//   node project-test.mjs SITE PIBLEV EXAMPLES OUTDIR
import {spawnSync} from 'node:child_process';
import {copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync}
  from 'node:fs';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';

import {Browser} from './cdp.mjs';
import {serveSite} from './serve.mjs';
import {check, tally} from './checks.mjs';

const [site, piblev, examples, outdir] = process.argv.slice(2).map((p) => resolve(p));
mkdirSync(outdir, {recursive: true});
const work = mkdtempSync(join(tmpdir(), 'piblev-project-'));

// ---- files -------------------------------------------------------------------

// The examples folder as the repository has it, with the files that are no
// level scripts beside them.
function examplesFolder(dir) {
  mkdirSync(dir, {recursive: true});
  for (const file of readdirSync(examples)) copyFileSync(join(examples, file), join(dir, file));
  writeFileSync(join(dir, '.gitignore'), '*.86s\nbuild/\n');
  writeFileSync(join(dir, 'notes.txt'), 'Ideas for level 4: a second pit, fewer builders.\n');
  return dir;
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

// Every file below `dir`, as [path from dir's parent (dir's name first), bytes].
function tree(dir, top = dir.split('/').pop()) {
  const list = [];
  for (const entry of readdirSync(dir, {withFileTypes: true})) {
    const full = join(dir, entry.name);
    if (entry.isDirectory()) list.push(...tree(full, `${top}/${entry.name}`));
    else list.push([`${top}/${entry.name}`, readFileSync(full)]);
  }
  return list;
}

// ---- the server ----------------------------------------------------------------

const missing = [];
const {server, origin} = await serveSite(site, {missing: (path) => missing.push(path)});

// A drop as the browser delivers it: each item's entry, a folder's read in
// batches; the list of items is emptied once the handler gives the event
// loop back, as Chromium does.
const kDropHelpers = `
  window.testDrop = (files) => {
    const root = {dirs: new Map(), files: new Map()};
    for (const [path, base64] of files) {
      const parts = path.split('/');
      let dir = root;
      for (const part of parts.slice(0, -1)) {
        if (!dir.dirs.has(part)) dir.dirs.set(part, {dirs: new Map(), files: new Map()});
        dir = dir.dirs.get(part);
      }
      dir.files.set(parts.at(-1), Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
    }
    const fileEntry = (name, bytes, at) => ({isFile: true, isDirectory: false, name,
      fullPath: at + name, file: (ok) => setTimeout(() => ok(new File([bytes], name)), 1)});
    const dirEntry = (name, dir, at) => {
      const full = at + name + '/';
      const all = [...[...dir.dirs].map(([n, d]) => dirEntry(n, d, full)),
        ...[...dir.files].map(([n, b]) => fileEntry(n, b, full))];
      return {isFile: false, isDirectory: true, name, fullPath: at + name,
        createReader: () => {
          let given = 0;
          return {readEntries: (ok) => setTimeout(() => {
            const batch = all.slice(given, given + 2);
            given += batch.length;
            ok(batch);
          }, 1)};
        }};
    };
    const top = [...[...root.dirs].map(([n, d]) => dirEntry(n, d, '/')),
      ...[...root.files].map(([n, b]) => fileEntry(n, b, '/'))];
    let live = top.map((entry) => ({kind: 'file', webkitGetAsEntry: () => entry,
      getAsFile: () => null}));
    const items = {get length() { return live.length; }, [Symbol.iterator]: () => live[Symbol.iterator]()};
    const event = new Event('drop', {bubbles: true, cancelable: true});
    Object.defineProperty(event, 'dataTransfer', {value: {items, files: []}});
    document.dispatchEvent(event);
    live.length = 0;
  };`;

const browser = Browser.launch();
let shot = 0;
try {
  const page = await browser.newPage();
  for (const domain of ['Page', 'Runtime', 'Network']) await page.send(`${domain}.enable`);
  await page.send('Emulation.setDeviceMetricsOverride',
    {width: 1100, height: 900, deviceScaleFactor: 1, mobile: false});
  const screenshot = async (name) => {
    const file = join(outdir, `p${String(++shot).padStart(2, '0')}-${name}.png`);
    writeFileSync(file, await page.screenshot());
    console.log(`screenshot: ${file}`);
  };
  const value = (expression) => page.evaluate(expression);
  const text = (id) => value(`document.getElementById('${id}').textContent`);
  const options = () => value(`[...document.getElementById('first').options].map((o) => o.value)`);
  const fresh = async () => {
    await page.navigate(origin + '/');
    await value(kDropHelpers);
    await page.until('window.piblev', 'the page');
    await value('window.piblev.ready.then(() => true)');
    // The page keeps the last project: each part starts with a new one.
    await value(`window.piblev.kept.then(() => window.piblev.project.size &&
      (window.confirm = () => true, window.piblev.keeper.newProject())).then(() => true)`);
  };
  const drop = async (files, count) => {
    await value(`testDrop(${JSON.stringify(files.map(([p, b]) => [p, b.toString('base64')]))})`);
    await page.until(`window.piblev.opened.size === ${count}`, `${count} files in the project`, 5000)
      .catch(() => {});
  };
  // Settled: the project's change handled and the check's answer shown.
  const settled = () => page.until(`document.getElementById('sheets').dataset.status !== undefined`,
    'the check');
  const buildAndWait = async () => {
    await value(`delete document.getElementById('summary').dataset.status,
      document.getElementById('build').click()`);
    await page.until(`document.getElementById('summary').dataset.status`, 'the build');
  };
  // A part that throws is one failure; the parts after it still run.
  const part = async (name, run) => {
    try {
      await run();
    } catch (e) {
      tally.failures++;
      console.log(`FAIL: ${name}: ${String(e.message || e).split('\n')[0]}`);
    }
  };
  const download = async () => Buffer.from(await value(`
    fetch(document.getElementById('download').href).then((r) => r.arrayBuffer()).then((b) => {
      let s = ''; for (const c of new Uint8Array(b)) s += String.fromCharCode(c); return btoa(s);
    })`), 'base64');

  await part('opening and the scripts offered', async () => {
    // ---- a drop of two folders and files -------------------------------------
    await fresh();
    check(await value(`document.getElementById('build').disabled`) &&
      /^Open a level script first/.test(await value(`document.getElementById(
        document.getElementById('build').getAttribute('aria-describedby')).textContent`)),
    'the disabled Build says why');
    const a = examplesFolder(join(work, 'drop', 'a'));
    const b = join(work, 'drop', 'b');
    mkdirSync(join(b, 'inner'), {recursive: true});
    writeFileSync(join(b, 'level1.txt'), readFileSync(join(a, 'level3.txt')));
    writeFileSync(join(b, 'inner', 'level1.txt'), readFileSync(join(a, 'level2.txt')));
    const loose = [['loose.txt', Buffer.from('lookbmp = a/level1-look.bmp\nhardbmp = a/level1-hard.bmp\n')],
      ['extra.bmp', readFileSync(join(a, 'level1-look.bmp'))]];
    const dropped = [...tree(a), ...tree(b), ...loose];
    await drop(dropped, dropped.length);
    const paths = await value(`[...window.piblev.opened.keys()].sort()`);
    check(JSON.stringify(paths) === JSON.stringify(dropped.map(([p]) => p).sort()),
      'a drop of two folders and two files opens every file, by its path', paths.join('\n'));
    check(['a/level1.txt', 'b/level1.txt', 'b/inner/level1.txt'].every((p) => paths.includes(p)) &&
      await value(`window.piblev.opened.get('b/inner/level1.txt')?.length`) ===
        readFileSync(join(a, 'level2.txt')).length,
    'same-named files of different folders stay apart');
    await settled();

    // ---- which files are scripts, and the chain's head -------------------------
    const offered = await options();
    check(!offered.some((p) => /README\.md|notes\.txt|\.gitignore/.test(p)) &&
      offered.includes('a/level1.txt') && offered.includes('a/pick-level.txt'),
    'README.md, notes and .gitignore are not offered as scripts', offered.join('\n'));
    check(await value(`document.getElementById('first').value`) === 'a/level1.txt',
      'the head of the longest chain is chosen by itself',
      await value(`document.getElementById('first').value`));
    await screenshot('dropped');

    // ---- the remove buttons ---------------------------------------------------------
    const before = +await value(`document.getElementById('loaded').dataset.count`);
    await value(`document.querySelector('#file-list li[data-path="a/notes.txt"] button.remove').click()`);
    await page.until(`+document.getElementById('loaded').dataset.count === ${before - 1}`, 'the removal');
    check(!await value(`window.piblev.project.has('a/notes.txt')`) &&
      !await value(`!!document.querySelector('#file-list li[data-path="a/notes.txt"]')`),
    'a file removed from the list leaves the project');
  });

  await part('a folder holding examples/, old state, a new level', async () => {
    // ---- a folder holding examples/: the build in the first script's folder ----------
    await fresh();
    const top = join(work, 'top');
    examplesFolder(join(top, 'examples'));
    const nativeExamples = nativeBuild(join(top, 'examples'), 'level1.txt');
    const topFiles = tree(top).map(([p, bytes]) => [p.replace(/^top\//, ''), bytes]);
    await drop(topFiles, topFiles.length);
    await settled();
    check(await value(`document.getElementById('first').value`) === 'examples/level1.txt',
      'a folder holding examples/ starts the chain with examples/level1.txt');
    await buildAndWait();
    check(await value(`document.getElementById('download').hidden`) === false &&
      (await download()).equals(nativeExamples.pack),
    'examples/level1.txt builds to piblev\'s pack from its own folder', await text('diagnostics'));

    // ---- old state cleared -------------------------------------------------------------
    // A chain that stops now: level 2's picture is gone.
    await value(`window.piblev.project.remove('examples/level2-look.bmp')`);
    await page.until(`document.getElementById('sheets').dataset.status !== '0'`, 'the failing check');
    check(await value(`document.getElementById('download').hidden`) &&
      !await value(`document.getElementById('download').hasAttribute('href')`),
    'no old pack is offered beside a chain that fails');
    const missingText = await text('diagnostics');
    check(/"level2-look\.bmp": examples\/level2-look\.bmp is not among the opened files/.test(missingText) &&
      !/looked for in \/|\/levels/.test(missingText),
    'a missing picture is named as not among the opened files, no page folder', missingText);
    const summary = await text('summary');
    check(!/nothing written: the build stopped|wrote/.test(summary) && /^[A-Z]/.test(summary),
      'the check\'s summary neither says "nothing written: the build stopped" nor "wrote"', summary);
    await value(`document.querySelector('#diagnostics .place').click()`);
    check(!await value(`document.getElementById('source').hidden`), 'a message shows its line');
    await buildAndWait();
    check(await value(`document.getElementById('source').hidden`) &&
      await text('source') === '', 'a later build clears the old excerpt');
    const buildSummary = await text('summary');
    check(/^The build made no pack: /.test(buildSummary) && !/wrote/.test(buildSummary),
      'a failed build says it made no pack', buildSummary);
    await screenshot('failing');

    // ---- a new level named like an open script ------------------------------------------
    const oldLevel1 = await value(`window.piblev.project.get('examples/level1.txt').length`);
    await page.setFiles('#new-look', [join(top, 'examples', 'level2-hard.bmp')]);
    await page.setFiles('#new-hard', [join(top, 'examples', 'level2-hard.bmp')]);
    await value(`document.getElementById('new-script').value = 'examples/level1.txt',
      document.getElementById('new-level').requestSubmit()`);
    await page.until(`!document.getElementById('new-text').hidden`, 'the new script');
    await page.until(`window.piblev.project.first === 'examples/level1-2.txt'`, 'the new script chosen');
    check(await value(`window.piblev.project.get('examples/level1.txt').length`) === oldLevel1 &&
      /examples\/level1-2\.txt/.test(await text('new-note')),
    'a new level named like an open script takes a free name and says so', await text('new-note'));
  });

  await part('a script with a zero byte, the picking', async () => {
    // ---- a script holding a NUL byte that piblev builds ---------------------------------
    await fresh();
    const nul = examplesFolder(join(work, 'nul'));
    writeFileSync(join(nul, 'nul.txt'), Buffer.concat([Buffer.from('; a comment with a zero byte: '),
      Buffer.from([0]), Buffer.from('\nlookbmp = level1-look.bmp\nhardbmp = level1-hard.bmp\n' +
        'animbmp = level1-anim.bmp\n')]));
    const nativeNul = nativeBuild(nul, 'nul.txt');
    check(nativeNul.status === 0, 'piblev builds the script with a zero byte', nativeNul.stderr);
    const nulFiles = tree(nul);
    await drop(nulFiles, nulFiles.length);
    await settled();
    check((await options()).includes('nul/nul.txt'), 'a script with a zero byte is offered');
    await value(`(() => { const s = document.getElementById('first'); s.value = 'nul/nul.txt';
      s.dispatchEvent(new Event('change')); })()`);
    await buildAndWait();
    check(!await value(`document.getElementById('download').hidden`) &&
      (await download()).equals(nativeNul.pack), 'and builds to piblev\'s pack');

    // ---- Escape in the picking, the panel after, the latest check ---------------------
    await value(`(() => { const s = document.getElementById('first'); s.value = 'nul/pick-level.txt';
      s.dispatchEvent(new Event('change')); })()`);
    await value(`document.getElementById('build').click()`);
    await page.until(`!document.getElementById('picking').hidden`, 'the picking');
    check(/^Place the objects/.test(await text('build-hint')) &&
      await value(`document.getElementById('build').disabled`), 'during the picking Build says why');
    // Checks sent while the worker's build waits for the picks: only the last is run.
    await value(`window.checks = [1, 2, 3].map(() => window.piblev.builder.check(
      {files: window.piblev.project.files, first: 'nul/level1.txt'}))`);
    await page.key('Escape', 'Escape', 27);
    const answers = await value(`Promise.all(window.checks).then((r) => r.map((c) =>
      c.superseded ? 'superseded' : c.status))`);
    check(JSON.stringify(answers) === '["superseded","superseded",0]',
      'checks waiting behind a build: the latest wins', JSON.stringify(answers));
    await page.until(`document.getElementById('summary').dataset.status`, 'the stopped build');
    const stopped = await value(`[...document.querySelectorAll('#diagnostics span')].find((s) =>
      s.textContent.includes('Escape was pressed'))?.className`);
    check(stopped !== undefined && !/error/.test(stopped), 'Escape in the picking is no red error',
      String(stopped));
    check(await value(`document.getElementById('picking').hidden`), 'the picking panel goes with its build');
  });

  await part('the dark scheme', async () => {
    // ---- the dark scheme -------------------------------------------------------------------
    await page.send('Emulation.setEmulatedMedia',
      {features: [{name: 'prefers-color-scheme', value: 'dark'}]});
    await value(`(() => { const s = document.getElementById('first'); s.value = 'nul/level1.txt';
      s.dispatchEvent(new Event('change')); })()`);
    await value(`window.piblev.project.remove('nul/level2-hard.bmp')`);
    await page.until(`document.querySelector('#diagnostics .error')`, 'an error message');
    // A warning and an error line of the page's own, coloured as the messages are.
    const ratios = await value(`(() => {
      const parse = (c) => c.match(/[\\d.]+/g).map(Number);
      // The colour behind an element: its ancestors' backgrounds laid over each other.
      const behind = (el) => {
        const layers = [];
        for (let e = el; e; e = e.parentElement) layers.push(parse(getComputedStyle(e).backgroundColor));
        let [r, g, b] = [0, 0, 0];
        for (const [lr, lg, lb, la = 1] of layers.reverse()) {
          r = lr * la + r * (1 - la); g = lg * la + g * (1 - la); b = lb * la + b * (1 - la);
        }
        return [r, g, b];
      };
      const lum = ([r, g, b]) => [r, g, b].map((v) => v / 255)
        .map((v) => v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4)
        .reduce((s, v, i) => s + v * [0.2126, 0.7152, 0.0722][i], 0);
      const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
        return (x + 0.05) / (y + 0.05); };
      const pre = document.getElementById('diagnostics');
      const probe = (kind) => { const s = document.createElement('span'); s.className = 'place ' + kind;
        s.textContent = 'x'; pre.append(s); const c = parse(getComputedStyle(s).color);
        const r = ratio(c, behind(pre)); s.remove(); return r; };
      const button = document.getElementById('build');
      button.disabled = false;
      button.focus();
      // The ring is drawn around the button, on what is behind it.
      const outline = ratio(parse(getComputedStyle(button).outlineColor), behind(button.parentElement));
      return {error: probe('error'), warning: probe('warning'), outline,
        dark: matchMedia('(prefers-color-scheme: dark)').matches};
    })()`);
    check(ratios.dark && ratios.error >= 4.5 && ratios.warning >= 4.5,
      `dark scheme: error text ${ratios.error.toFixed(2)}:1, warning text ${ratios.warning.toFixed(2)}:1`);
    check(ratios.outline >= 3, `dark scheme: the focus outline ${ratios.outline.toFixed(2)}:1`);
    await screenshot('dark');
    await page.send('Emulation.setEmulatedMedia', {features: []});
  });

  await part('the focus ring and the favicon', async () => {
    // ---- the canvas's focus ring and the favicon ---------------------------------------------
    const ring = await value(`(() => {
      const section = document.getElementById('picking'); section.hidden = false;
      const c = document.getElementById('picture'); c.focus();
      const s = getComputedStyle(c), frame = getComputedStyle(c.parentElement);
      const room = Math.min(...['Top', 'Left'].map((side) => parseFloat(frame['padding' + side])));
      const need = parseFloat(s.outlineWidth) + parseFloat(s.outlineOffset);
      section.hidden = true;
      return {room, need, style: s.outlineStyle}; })()`);
    check(ring.style !== 'none' && ring.need > 0 && ring.room >= ring.need,
      `the canvas's focus ring (${ring.need}px) fits in its frame's padding (${ring.room}px)`);
    check(missing.length === 0, 'every file the page asks for is there (no favicon 404)', missing.join('\n'));
  });

  await part('a change to the sheets', async () => {
    // ---- a change to the sheets --------------------------------------------------------------
    // From a changed script to the sheets drawn again, and the main thread's
    // longest task meanwhile; measured, not a limit.
    await fresh();
    const timing = examplesFolder(join(work, 'timing'));
    const timingFiles = tree(timing);
    await drop(timingFiles, timingFiles.length);
    await settled();
    const times = await value(`(async () => {
      const runs = [];
      let longest = 0;
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) longest = Math.max(longest, e.duration);
      }).observe({entryTypes: ['longtask']});
      const sheets = document.getElementById('sheets');
      const project = window.piblev.project;
      const original = project.get('timing/level2.txt');
      for (let i = 0; i < 10; i++) {
        const changed = new Uint8Array([...original, ...new TextEncoder().encode('minute = ' + i + '\\n')]);
        const drawn = new Promise((r) => { const o = new MutationObserver(() => { o.disconnect(); r(); });
          o.observe(sheets, {childList: true}); });
        const start = performance.now();
        project.set('timing/level2.txt', changed);
        await drawn;
        runs.push(performance.now() - start);
      }
      runs.sort((x, y) => x - y);
      return {median: runs[5], worst: runs[9], check: +sheets.dataset.checkMs, longest,
        levels: sheets.children.length};
    })()`);
    check(times.levels === 3, 'a changed script redraws the three sheets');
    console.log(`measure: a change to refreshed sheets: median ${times.median.toFixed(1)} ms, ` +
      `worst ${times.worst.toFixed(1)} ms of 10 (the check in the worker ${times.check} ms); ` +
      `the page's longest task meanwhile ${times.longest ? times.longest.toFixed(0) + ' ms' : 'none over 50 ms'}`);
  });

  check(page.errors.length === 0, 'no script error on the page', page.errors.join('\n'));
} catch (e) {
  tally.failures++;
  console.log(`FAIL: ${e.stack || e}`);
} finally {
  await browser.close();
  server.close();
  rmSync(work, {recursive: true, force: true});
}
console.log(`web project: ${tally.passed} passed, ${tally.failures} failed`);
process.exit(tally.failures ? 1 : 0);
