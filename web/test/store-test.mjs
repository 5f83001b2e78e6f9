// The kept project in headless Chromium, against the native piblev and
// pibpack: a reload restores it; the project's zip unzipped natively builds
// the same pack; a pack opened as a project is pibpack extract's files and
// builds itself again byte for byte; typing into the script editor shows the
// check's messages at piblev's lines and columns, and fixing the line clears
// them; the numbers written into a script are `pibpack set`'s; the share link
// opens the level in a fresh browser and builds piblev's pack; a changed
// build served later is offered as a new version.
//
//   node store-test.mjs SITE PIBLEV PIBPACK EXAMPLES OUTDIR
import {spawnSync} from 'node:child_process';
import {cpSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync}
  from 'node:fs';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';

import {Browser} from './cdp.mjs';
import {serveSite} from './serve.mjs';
import {check, tally} from './checks.mjs';

const [site, piblev, pibpack, examples, outdir] = process.argv.slice(2).map((p) => resolve(p));
mkdirSync(outdir, {recursive: true});
const work = mkdtempSync(join(tmpdir(), 'piblev-store-'));

// ---- files and the native tools ------------------------------------------------

function copyExamples(dir) {
  mkdirSync(dir, {recursive: true});
  for (const file of readdirSync(examples)) copyFileSync(join(examples, file), join(dir, file));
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

function nativeCheck(dir, first) {
  return spawnSync(piblev, ['--check', first], {cwd: dir, input: '', encoding: 'latin1'});
}

// Every file below `dir`, as [path from dir, bytes], sorted.
function tree(dir, top = '') {
  const list = [];
  for (const entry of readdirSync(dir, {withFileTypes: true})) {
    const full = join(dir, entry.name);
    const path = top ? `${top}/${entry.name}` : entry.name;
    if (entry.isDirectory()) list.push(...tree(full, path));
    else list.push([path, readFileSync(full)]);
  }
  return list.sort((a, b) => (a[0] < b[0] ? -1 : 1));
}

// ---- the servers -----------------------------------------------------------------

// A server of `root()`; its files may be kept a day by the HTTP cache (the
// offline cache's worker must fetch past it), but for the worker's script.
const serve = (root) => serveSite(root, {headers: (path) =>
  ({'Cache-Control': path.endsWith('sw.js') ? 'no-cache' : 'max-age=86400'})});

const {server, origin} = await serve(() => site);
const browsers = [];
let shot = 0;

async function openPage(browser) {
  const page = await browser.newPage();
  for (const domain of ['Page', 'Runtime', 'Network']) await page.send(`${domain}.enable`);
  await page.send('Emulation.setDeviceMetricsOverride',
    {width: 1100, height: 900, deviceScaleFactor: 1, mobile: false});
  return page;
}

try {
  const browser = Browser.launch();
  browsers.push(browser);
  const page = await openPage(browser);
  const value = (expression) => page.evaluate(expression);
  const screenshot = async (name, on = page) => {
    const file = join(outdir, `s${String(++shot).padStart(2, '0')}-${name}.png`);
    writeFileSync(file, await on.screenshot());
    console.log(`screenshot: ${file}`);
  };
  const load = async (on = page, url = origin + '/') => {
    await on.navigate(url);
    await on.until('window.piblev && window.piblev.kept', 'the page');
    await on.evaluate('window.piblev.ready.then(() => window.piblev.kept).then(() => true)');
    await on.until(`document.getElementById('sheets').dataset.status !== undefined ||
      window.piblev.project.size === 0`, 'the first check');
  };
  const bytesOf = async (expression, on = page) => Buffer.from(await on.evaluate(`(async () => {
      const b = new Uint8Array(await (${expression}));
      let s = ''; for (const c of b) s += String.fromCharCode(c); return btoa(s); })()`), 'base64');
  const linkBytes = (id, on = page) => bytesOf(`fetch(document.getElementById('${id}').href)
    .then((r) => r.arrayBuffer())`, on);
  const build = async (on = page) => {
    await on.evaluate(`delete document.getElementById('summary').dataset.status,
      document.getElementById('build').click()`);
    await on.until(`document.getElementById('summary').dataset.status`, 'the build');
    if (await on.evaluate(`document.getElementById('download').hidden`)) return null;
    return linkBytes('download', on);
  };
  const choose = async (first, on = page) => {
    await on.until(`[...document.getElementById('first').options].some((o) => o.value === '${first}')`,
      `${first} offered`);
    await on.evaluate(`(() => { const s = document.getElementById('first'); s.value = '${first}';
      s.dispatchEvent(new Event('change')); })()`);
    await on.until(`window.piblev.project.first === '${first}'`, `${first} chosen`);
  };
  const saved = (on = page) => on.until(`document.getElementById('saved-state').dataset.state === 'saved'`,
    'the project saved');
  const projectFiles = async (on = page) => JSON.parse(await on.evaluate(`JSON.stringify(
    [...window.piblev.project.files].sort((a, b) => a[0] < b[0] ? -1 : 1).map(([p, b]) => {
      let s = ''; for (const c of b) s += String.fromCharCode(c); return [p, btoa(s)]; }))`))
    .map(([p, b]) => [p, Buffer.from(b, 'base64')]);
  const sameFiles = (a, b) => a.length === b.length &&
    a.every(([p, bytes], i) => p === b[i][0] && bytes.equals(b[i][1]));
  const part = async (name, run) => {
    try {
      await run();
    } catch (e) {
      tally.failures++;
      console.log(`FAIL: ${name}: ${String(e.message || e).split('\n')[0]}`);
    }
  };

  const dir = copyExamples(join(work, 'examples'));
  // A level of its own (no next), and a CRLF copy of it.
  const solo = readFileSync(join(dir, 'level1.txt'), 'latin1').replace(/^next = .*\n/m, '');
  writeFileSync(join(dir, 'solo.txt'), solo, 'latin1');
  writeFileSync(join(dir, 'solo-crlf.txt'), solo.replace(/\n/g, '\r\n'), 'latin1');
  const native2 = nativeBuild(dir, 'level2.txt');
  const native1 = nativeBuild(dir, 'level1.txt');
  const nativeSolo = nativeBuild(dir, 'solo.txt');
  check(native1.pack && native2.pack && nativeSolo.pack, 'the native builds of the examples',
    native1.stderr + nativeSolo.stderr);

  await part('the project kept in the browser', async () => {
    await load();
    check(/^Nothing to keep/.test(await value(`document.getElementById('saved-state').textContent`)),
      'a fresh browser keeps no project');
    await page.setFiles('#files', readdirSync(dir).map((f) => join(dir, f)));
    await page.until(`window.piblev.project.size === ${readdirSync(dir).length}`, 'the files');
    await choose('level2.txt');
    const before = await build();
    check(before && before.equals(native2.pack), 'the chosen chain builds to piblev\'s pack');
    await saved();
    check(/^Saved in this browser at /.test(await value(
      `document.getElementById('saved-state').textContent`)), 'the page says the project is saved');
    const files = await projectFiles();
    await load();
    check(sameFiles(await projectFiles(), files), 'a reload restores every file, by its path');
    check(await value(`window.piblev.project.first`) === 'level2.txt' &&
      await value(`document.getElementById('first').value`) === 'level2.txt',
    'and the chosen first script');
    check(/^Restored the project/.test(await value(`document.getElementById('saved-state').textContent`)),
      'the page says it restored the project');
    const after = await build();
    check(after && after.equals(native2.pack), 'the restored project builds the same pack');
    await screenshot('restored');
    // Files opened before the kept ones are read back stay as they were opened.
    const changed = Buffer.from(readFileSync(join(dir, 'level2.txt'), 'latin1') + 'climber = 1\n', 'latin1');
    await value(`window.piblev.project.set('level2.txt',
      Uint8Array.from(atob('${changed.toString('base64')}'), (c) => c.charCodeAt(0)))`);
    await value(`window.piblev.keeper.restore()`);
    const kept = (await projectFiles()).find(([p]) => p === 'level2.txt');
    check(kept && kept[1].equals(changed) && (await projectFiles()).length === files.length &&
      await value(`window.piblev.project.first`) === 'level2.txt',
    'a file opened before the kept project is read back is not replaced by its kept copy');
    await value(`window.piblev.project.set('level2.txt',
      Uint8Array.from(atob('${readFileSync(join(dir, 'level2.txt')).toString('base64')}'), (c) => c.charCodeAt(0)))`);
  });

  await part('the project downloaded as a zip', async () => {
    await choose('level1.txt');
    const pack = await build();
    await page.until(`document.getElementById('project-download').textContent.includes('the pack')`,
      'the zip with the pack');
    const zip = await linkBytes('project-download');
    // The designer downloads it: the project is on disk.
    await value(`(() => { const link = document.getElementById('project-download');
      link.addEventListener('click', (e) => e.preventDefault(), {once: true}); link.click(); })()`);
    const unzipped = join(work, 'unzipped');
    mkdirSync(unzipped);
    writeFileSync(join(work, 'project.zip'), zip);
    const run = spawnSync('unzip', ['-q', join(work, 'project.zip'), '-d', unzipped], {encoding: 'utf8'});
    check(run.status === 0, 'unzip opens the project\'s zip', run.stderr);
    const inZip = tree(unzipped);
    const packPath = await value(`document.getElementById('download').download`);
    const projectList = await projectFiles();
    check(sameFiles(inZip.filter(([p]) => p !== packPath), projectList),
      'the zip holds every file of the project, paths kept', inZip.map(([p]) => p).join(' '));
    check(inZip.some(([p, b]) => p === packPath && b.equals(pack)), 'and the last built pack');
    rmSync(join(unzipped, packPath));
    const again = nativeBuild(unzipped, 'level1.txt');
    check(again.pack && again.pack.equals(native1.pack) && pack.equals(native1.pack),
      'the unzipped project builds to the same pack with piblev', again.stderr);
  });

  await part('a pack opened as a project', async () => {
    const packFile = join(work, 'examples.86s');
    writeFileSync(packFile, native1.pack);
    const extracted = join(work, 'extracted');
    const run = spawnSync(pibpack, ['extract', 'examples.86s', '-o', extracted],
      {cwd: work, encoding: 'latin1'});
    check(run.status === 0, 'pibpack extracts the pack', run.stderr);
    // The project was downloaded above; nothing to ask.
    await value(`window.confirmed = 0, window.confirm = () => (window.confirmed++, true)`);
    await page.setFiles('#open-pack', [packFile]);
    await page.until(`document.getElementById('open-pack-note').dataset.status !== undefined`,
      'the pack opened');
    check(await value(`document.getElementById('open-pack-note').dataset.status`) === '0',
      'the page opens the pack', await value(`document.getElementById('open-pack-note').textContent`));
    await page.until(`window.piblev.project.has('level01.txt')`, 'the opened files');
    check(sameFiles(await projectFiles(), tree(extracted)), 'its files are pibpack extract\'s',
      (await projectFiles()).map(([p]) => p).join(' ') + '\n' + tree(extracted).map(([p]) => p).join(' '));
    check(await value(`window.confirmed`) === 0, 'a project on disk is replaced without asking');
    await page.until(`window.piblev.project.first === 'level01.txt'`, 'the first level');
    const rebuilt = await build();
    check(rebuilt && rebuilt.equals(native1.pack), 'the opened pack builds itself again, byte for byte');
    await screenshot('opened-pack');
  });

  await part('the script editor', async () => {
    await value(`window.confirm = () => true`);
    await value(`document.getElementById('new-project').click()`);
    await page.until(`window.piblev.project.size === 0`, 'the new project');
    await page.setFiles('#files', readdirSync(dir).map((f) => join(dir, f)));
    await page.until(`window.piblev.project.size === ${readdirSync(dir).length}`, 'the files');
    await choose('solo-crlf.txt');
    await page.until(`document.getElementById('script-path').value === 'solo-crlf.txt' &&
      document.getElementById('sheets').dataset.status === '0'`, 'the editor on the first script');
    const shown = await value(`document.getElementById('script-text').value`);
    check(shown === solo, 'the editor shows the script\'s text');
    // A line typed before line 5, a key at a time.
    const typed = 'climber = 999';
    const lines = solo.split('\n');
    const at = lines.slice(0, 4).join('\n').length + 1;
    const entries = await value(`window.piblev.history.done.length`);
    await value(`(() => { const t = document.getElementById('script-text'); t.focus();
      t.setSelectionRange(${at}, ${at}); })()`);
    for (const c of typed + '\n') {
      await page.send('Input.insertText', {text: c});
    }
    const edited = [...lines.slice(0, 4), typed, ...lines.slice(4)].join('\r\n');
    const editedDir = join(work, 'edited');
    copyExamples(editedDir);
    writeFileSync(join(editedDir, 'solo-crlf.txt'), edited, 'latin1');
    const expected = nativeCheck(editedDir, 'solo-crlf.txt').stderr.split('\n')
      .map((l) => /^solo-crlf\.txt:(\d+):(\d+): (?:error|warning|note): /.exec(l) && l).filter(Boolean);
    check(expected.length > 0 && expected.some((l) => l.startsWith('solo-crlf.txt:5:')),
      'piblev --check finds the typed line', expected.join('\n'));
    await page.until(`document.querySelectorAll('#script-messages button').length === ${expected.length}`,
      'the messages of the typed line');
    const messages = await value(`[...document.querySelectorAll('#script-messages button')]
      .map((b) => b.textContent)`);
    check(JSON.stringify(messages) === JSON.stringify(expected),
      'the editor lists piblev\'s messages about the script, at their lines and columns',
      messages.join('\n') + '\n' + expected.join('\n'));
    const bytes = (await projectFiles()).find(([p]) => p === 'solo-crlf.txt')[1];
    check(bytes.toString('latin1') === edited, 'the project\'s bytes are the edited text, CRLF kept');
    check(await value(`window.piblev.history.done.length`) === entries + 1,
      'the typing is one entry of the history',
      `${entries} -> ${await value(`window.piblev.history.done.length`)}`);
    check(await value(`[...document.querySelectorAll('#script-lines .marked')].map((m) => m.textContent)
      .includes('5')`), 'the gutter marks line 5');
    const [, line, column] = /:(\d+):(\d+):/.exec(expected[0]);
    await value(`document.querySelector('#script-messages button').click()`);
    const caret = await value(`document.getElementById('script-text').selectionStart`);
    const want = lines.slice(0, 4).concat(typed, lines.slice(4)).slice(0, line - 1).join('\n').length +
      (line > 1 ? 1 : 0) + (column - 1);
    check(caret === want, `a message puts the caret at line ${line}, column ${column}`, `${caret} ${want}`);
    await screenshot('editor-message');
    // Fixing it: the typed line taken out again.
    await value(`(() => { const t = document.getElementById('script-text');
      t.setSelectionRange(${at}, ${at + typed.length + 1}); })()`);
    await page.key('Backspace', 'Backspace', 8);
    await page.until(`document.querySelectorAll('#script-messages button').length === 0 &&
      window.piblev.project.get('solo-crlf.txt').length === ${Buffer.byteLength(solo.replace(/\n/g, '\r\n'), 'latin1')}`,
    'the messages cleared');
    check(await value(`document.querySelectorAll('#script-lines .marked').length`) === 0 &&
      (await projectFiles()).find(([p]) => p === 'solo-crlf.txt')[1]
        .equals(readFileSync(join(dir, 'solo-crlf.txt'))),
    'fixing the line clears the message and gives the script\'s bytes back');

    // The level's numbers, shown as the script gives them, written through the rewrite.
    await page.until(`document.getElementById('script-climber').value !== ''`, 'the numbers shown');
    const climbers = /^climber\s*=\s*(\d+)/m.exec(solo)[1];
    check(await value(`document.getElementById('script-climber').value`) === climbers,
      `the numbers form shows the script's own values (climber = ${climbers})`);
    await value(`document.getElementById('script-numbers-box').open = true,
      document.getElementById('script-climber').value = '7',
      document.getElementById('script-second').value = '30',
      document.getElementById('script-numbers').requestSubmit()`);
    await page.until(`document.getElementById('script-numbers-note').dataset.status !== undefined`,
      'the rewrite');
    const rewritten = join(work, 'rewritten.txt');
    copyFileSync(join(dir, 'solo-crlf.txt'), rewritten);
    const set = spawnSync(pibpack, ['set', rewritten, 'climber=7', 'second=30'], {encoding: 'latin1'});
    check(set.status === 0, 'pibpack set rewrites the script', set.stderr);
    await page.until(`document.getElementById('script-climber').dataset.current === '7'`,
      'the numbers written');
    check((await projectFiles()).find(([p]) => p === 'solo-crlf.txt')[1].equals(readFileSync(rewritten)) &&
      await value(`document.getElementById('script-text').value`) ===
        readFileSync(rewritten, 'latin1').replace(/\r\n/g, '\n'),
    'the numbers written are pibpack set\'s script, shown in the editor');
    await value(`window.piblev.history.undo()`);
    await page.until(`window.piblev.project.get('solo-crlf.txt').length ===
      ${readFileSync(join(dir, 'solo-crlf.txt')).length}`, 'the undo');
    check(await value(`document.getElementById('script-text').value`) === solo,
      'undoing the numbers puts the text back in the editor');
    await page.send('Emulation.setDeviceMetricsOverride',
      {width: 390, height: 844, deviceScaleFactor: 1, mobile: true});
    await screenshot('editor-390');
    await page.send('Emulation.setDeviceMetricsOverride',
      {width: 1100, height: 900, deviceScaleFactor: 1, mobile: false});
  });

  await part('the share link', async () => {
    await choose('solo.txt');
    await page.until(`document.getElementById('share').href.includes('#level=') &&
      document.getElementById('share').textContent.includes('solo.txt')`, 'the link');
    const href = await value(`document.getElementById('share').href`);
    const long = href.length > 2000;
    check(await value(`document.getElementById('share-note').textContent`).then((t) =>
      long === /too long/.test(t)), `a ${href.length}-character link says ${long ? '' : 'not '}so`);
    console.log(`measure: the share link of solo.txt and its pictures: ${href.length} characters`);
    const fresh = Browser.launch();
    browsers.push(fresh);
    const other = await openPage(fresh);
    await load(other, href);
    await other.until(`window.piblev.project.first === 'solo.txt'`, 'the shared level');
    const paths = await other.evaluate(`[...window.piblev.project.files.keys()].sort().join(' ')`);
    check(paths === 'level1-anim.bmp level1-hard.bmp level1-look.bmp solo.txt',
      'the link opens the level and its three pictures', paths);
    check(!(await other.evaluate('location.hash')), 'the address is cleared of the level');
    const shared = await build(other);
    check(shared && shared.equals(nativeSolo.pack), 'the shared level builds to piblev\'s pack');
    await screenshot('shared', other);
    // A browser that keeps a project asks first; saying no keeps it.
    await load();
    const asked = page.waitFor('Page.javascriptDialogOpening');
    const kept = await value(`window.piblev.project.size`);
    await page.send('Page.navigate', {url: href});
    await asked;
    await page.send('Page.handleJavaScriptDialog', {accept: false});
    await page.until(`window.piblev && window.piblev.kept`, 'the page');
    await value(`window.piblev.kept.then(() => true)`);
    check(await value(`window.piblev.project.size`) === kept,
      'a browser keeping a project asks before the link replaces it, and keeps it on no');
  });

  await part('a new version of the page', async () => {
    const copy = join(work, 'site');
    cpSync(site, copy, {recursive: true});
    const {server: second, origin: secondOrigin} = await serve(() => copy);
    try {
      const updated = await openPage(browser);
      await load(updated, secondOrigin + '/');
      await updated.until(`navigator.serviceWorker.controller`, 'the offline cache', 10000);
      check(await updated.evaluate(`document.getElementById('update').hidden`),
        'no new version is offered at first');
      // A new build: another page and the worker that names its cache.
      const index = readFileSync(join(copy, 'index.html'), 'utf8');
      writeFileSync(join(copy, 'index.html'),
        index.replace('<head>', '<head>\n<meta name="piblev-build" content="2">'));
      const sw = readFileSync(join(copy, 'sw.js'), 'utf8');
      writeFileSync(join(copy, 'sw.js'), sw.replace(/piblev-[0-9a-f]+/, 'piblev-0000000000000002'));
      await updated.evaluate(`navigator.serviceWorker.getRegistration().then((r) => r.update())
        .then(() => true)`);
      await updated.until(`!document.getElementById('update').hidden`, 'the notice', 15000);
      check(/A new version of the page is ready/.test(await updated.evaluate(
        `document.getElementById('update').textContent`)), 'the page says a new version is ready');
      await screenshot('update', updated);
      const reloaded = updated.waitFor('Page.loadEventFired');
      await updated.evaluate(`document.getElementById('update-reload').click()`);
      await reloaded;
      await updated.until('window.piblev', 'the page again');
      check(await updated.evaluate(`!!document.querySelector('meta[name=piblev-build]')`) &&
        await updated.evaluate(`document.getElementById('update').hidden`),
      'Reload shows the new version, fetched past the HTTP cache');
    } finally {
      second.close();
    }
  });

  check(page.errors.length === 0, 'no script error on the page', page.errors.join('\n'));
} catch (e) {
  tally.failures++;
  console.log(`FAIL: ${e.stack || e}`);
} finally {
  for (const b of browsers) await b.close();
  server.close();
  rmSync(work, {recursive: true, force: true});
}
console.log(`web store: ${tally.passed} passed, ${tally.failures} failed`);
process.exit(tally.failures ? 1 : 0);
