// The page's painting and project calls (web/paint-web.cpp) under node,
// against the native pibpack on the example levels: the pictures read, the
// hardness a rule derives, its BMP byte for byte, the agreement with the
// hand-made hardness, the exceptions, a refusal's text, and a pack opened as
// a project that builds the same pack again.
//
//   node paint-test.mjs SITE PIBLEV PIBPACK EXAMPLES
import {spawnSync} from 'node:child_process';
import {mkdtempSync, readFileSync, readdirSync, rmSync} from 'node:fs';
import {createRequire} from 'node:module';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';

const [site, piblev, pibpack, examples] = process.argv.slice(2).map((p) => resolve(p));
const work = mkdtempSync(join(tmpdir(), 'piblev-paint-'));
let failures = 0;
let passed = 0;
function check(ok, what, detail = '') {
  if (ok) {
    passed++;
  } else {
    failures++;
    console.log(`FAIL: ${what}${detail ? '\n' + detail : ''}`);
  }
}
const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

const Piblev = createRequire(import.meta.url)(join(site, 'piblev.js'));
// The module's bytes handed in: node's fetch takes no file names.
const m = await Piblev({
  wasmBinary: readFileSync(join(site, 'piblev.wasm')),
  webWait: () => Promise.resolve(),
  webShow: () => {},
  webTitle: () => {},
  webMode: () => {},
  print: () => {},
  printErr: () => {},
});
const call = (name, ret, types, args) => m.ccall(name, ret, types, args);
const text = (name) => call(name, 'string', [], []);
const PIXELS = 256 * 52;
const buffer = (n) => call('paint_buffer', 'number', ['number'], [n]);
const bytes = (at, count) => m.HEAPU8.slice(at, at + count);

// The examples in the module's file system, under the names they have natively.
m.FS.mkdir('/ex');
for (const file of readdirSync(examples)) m.FS.writeFile(`/ex/${file}`, readFileSync(join(examples, file)));
m.FS.chdir('/ex');

function readPicture(name, width = 256, height = 52) {
  const at = call('paint_read_picture', 'number', ['string', 'number', 'number'], [name, width, height]);
  return at ? bytes(at, width * height) : null;
}

const rule = call('paint_rule', 'number', ['string'], ['black,dark,light']);
check(rule === 7, 'the default rule is black, dark and light', `got ${rule}`);
check(call('paint_rule', 'number', ['string'], ['black,grey']) === -1 &&
  text('paint_error').includes('"grey"'), 'a rule with a word that is no shade is refused');

for (const level of [1, 2, 3]) {
  const look = `level${level}-look.bmp`;
  const hard = `level${level}-hard.bmp`;
  const native = spawnSync(pibpack, ['hardness', look, '--compare', hard, join(work, `h${level}.bmp`)],
    {cwd: examples, encoding: 'latin1'});
  check(native.status === 0, `pibpack hardness on ${look}`, native.stderr);
  const lookShades = readPicture(look);
  check(lookShades !== null && call('paint_width', 'number', [], []) === 256 &&
    call('paint_height', 'number', [], []) === 52, `${look} is read`, text('paint_error'));
  m.HEAPU8.set(lookShades, buffer(0));
  call('paint_derive_hardness', null, ['number', 'number', 'number', 'number'],
    [buffer(0), PIXELS, rule, buffer(1)]);
  const written = call('paint_write_bmp', 'number', ['string', 'number', 'number', 'number'],
    [`/tmp/h${level}.bmp`, buffer(1), 256, 52]);
  check(written === 0, `the hardness of ${look} is written`, text('paint_error'));
  check(same(m.FS.readFile(`/tmp/h${level}.bmp`), readFileSync(join(work, `h${level}.bmp`))),
    `the hardness BMP of ${look} is pibpack's, byte for byte`);

  m.HEAPU8.set(readPicture(hard), buffer(2));
  const agree = call('paint_agreement', 'number', ['number', 'number', 'number'],
    [buffer(1), buffer(2), PIXELS]);
  const told = /on (\d+) of 13312 pixels/.exec(native.stderr);
  check(told && Number(told[1]) === agree, `the agreement with ${hard} is pibpack's`,
    `${agree} against ${native.stderr}`);

  // The exceptions of the hand-made hardness give it back on the same look.
  const exceptions = call('paint_find_exceptions', 'number',
    ['number', 'number', 'number', 'number', 'number'], [buffer(0), buffer(2), PIXELS, rule, buffer(3)]);
  check(exceptions === PIXELS - agree, `the exceptions of ${hard} are the pixels that disagree`,
    `${exceptions}`);
  const painted = bytes(buffer(2), PIXELS);
  call('paint_apply_exceptions', null, ['number', 'number', 'number', 'number', 'number'],
    [buffer(0), buffer(3), PIXELS, rule, buffer(2)]);
  const again = bytes(buffer(2), PIXELS);
  check(again.every((v, i) => (v === 0) === (painted[i] === 0)),
    `the exceptions on the rule give ${hard} back`);
}

// A refusal says what the native command says, without the program's name.
for (const [name, width, height] of [['level1.txt', 256, 52], ['level1-anim.bmp', 256, 52],
  ['missing.png', 256, 52]]) {
  const native = spawnSync(pibpack, ['hardness', name, join(work, 'refused.bmp')],
    {cwd: examples, encoding: 'latin1'});
  const shades = readPicture(name, width, height);
  check(shades === null && native.status === 1 &&
    `pibpack: ${text('paint_error')}\n` === native.stderr, `${name} is refused as natively`,
    `page: ${text('paint_error')}\nnative: ${native.stderr}`);
}
check(readPicture('level1-anim.bmp', 72, 8) !== null, 'a strip is read at 72 x 8');

// The example pack opened as a project: pibpack extract's files, and the
// build of them in the module the same pack again.
const packPath = join(work, 'examples.86s');
const built = spawnSync(piblev, ['level1.txt', packPath], {cwd: examples, encoding: 'latin1'});
check(built.status === 0, 'piblev builds the example pack', built.stderr);
const extracted = spawnSync(pibpack, ['extract', '-o', 'native', 'examples.86s'], {cwd: work});
check(extracted.status === 0, 'pibpack extracts the example pack');
m.FS.mkdir('/work');
m.FS.chdir('/work');
m.FS.writeFile('examples.86s', readFileSync(packPath));
// A null pointer when refused: 'string' would make it "".
const openPack = (pack, dir) => {
  const at = call('paint_open_pack', 'number', ['string', 'string', 'number'], [pack, dir, 0]);
  return at ? m.UTF8ToString(at) : null;
};
const first = openPack('examples.86s', 'project');
check(first === 'project/level01.txt', 'the pack opens as a project', `${first} ${text('paint_error')}`);
for (const file of readdirSync(join(work, 'native'))) {
  check(same(m.FS.readFile(`project/${file}`), readFileSync(join(work, 'native', file))),
    `project/${file} is what pibpack extract writes`);
}
m.FS.chdir('/work/project');
const status = call('web_build', 'number', ['string', 'string'], ['level01.txt', '/work/again.86s']);
check(status === 0 && same(m.FS.readFile('/work/again.86s'), readFileSync(packPath)),
  'the project builds the same pack again, byte for byte');
m.FS.chdir('/work');
check(openPack('missing.86s', 'other') === null && text('paint_error').includes('missing.86s'),
  'a pack that is not there is refused', text('paint_error'));

rmSync(work, {recursive: true, force: true});
console.log(`web: the painting calls: ${passed} checks, ${failures} failed`);
process.exit(failures ? 1 : 0);
