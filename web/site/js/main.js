// The page's wiring: the project, the builder's worker and the page's parts.
// Every number the page shows comes from the builder; the page only moves
// bytes and draws what the builder drew.
import {builder} from './builder-client.js';
import {clearMessages, showMessages} from './messages.js';
import {setUpNewLevel} from './newlevel.js';
import {setUpOpening, showFiles} from './open.js';
import {clearPicking, finishPicking, isPicking, setUpPicking} from './picking.js';
import {setUpPaint} from './paint/editor.js';
import {setUpBlankLevel} from './paint/blank.js';
import {Project, folderOf} from './project.js';
import {showSheets} from './sheets.js';
import {history, refreshStudio, setUpStudio, showStudio} from './studio.js';
import {forgetPack, keepPack, openPack, refreshDownload, refreshShare, sharedLevel} from './archive.js';
import {Editor} from './editor.js';
import {Keeper} from './keeping.js';
import {setUpUpdates} from './update.js';

const $ = (id) => document.getElementById(id);

builder.ready.then(() => performance.mark('piblev-ready'));
const project = new Project((files, paths) => builder.scan({files, paths}));

// ---- the kept project and the script editor, on the studio's one history -------
const keeper = new Keeper(project, history);
const editor = new Editor(project, history);

let building = false;
let serial = 0;       // of the latest job whose result the page wants
let shown = 0;        // of the job whose result the page shows
let openNote = '';    // what the last opening did, for #loaded

// ---- the controls' state -------------------------------------------------

function updateControls() {
  const scripts = project.scripts();
  const why = building ? (isPicking() ? 'Place the objects or stop placing first.'
    : 'A build is under way.')
    : scripts.length === 0 ? 'Open a level script first.' : '';
  for (const id of ['build', 'place']) $(id).disabled = why !== '';
  const hint = $('build-hint');
  hint.textContent = why;
  hint.hidden = why === '';
}

function fill(select, paths, value) {
  select.replaceChildren(...paths.map((p) => new Option(p, p)));
  if (paths.includes(value)) select.value = value;
}

function listScripts() {
  const scripts = project.scripts();
  fill($('first'), scripts, project.first);
  fill($('place-in'), scripts, $('place-in').value);
  showFiles(project, openNote);
  updateControls();
}

// A pack shown beside a project that changed since is not that project's.
function dropPack() {
  const link = $('download');
  if (link.href) URL.revokeObjectURL(link.href);
  link.removeAttribute('href');
  link.hidden = true;
}

// ---- checking --------------------------------------------------------------

// Checks the chain from the first script as `piblev --check` does (no
// picking, nothing written) and shows what it says and each level's sheet.
async function check() {
  const first = project.first;
  const mine = ++serial;
  if (!first) {
    shown = mine;
    clearMessages();
    showSheets([]);
    showStudio(null);
    return;
  }
  performance.mark('check-sent');
  const result = await builder.check({files: project.files, first});
  performance.mark('check-answered');
  if (result.superseded || mine !== serial || mine < shown) return;
  shown = mine;
  showMessages(result, {project, folder: folderOf(first), name: ''});
  editor.showResult(result, first);
  showSheets(result.sheets);
  performance.mark('sheets-shown');
  showStudio(result);
  if (result.status !== 0) dropPack();
  const sheets = $('sheets');
  sheets.dataset.status = result.status;
  sheets.dataset.checkMs = result.ms.toFixed(1);
  sheets.dataset.ahead = String(!!result.ahead);
}

// ---- building ----------------------------------------------------------------

// Builds the chain from the first script, as `piblev FIRST OUT` does; with
// `pick`, that script is built as if it said `generate`.
async function build(pick = null) {
  if (building) return null;
  // A tool may have set the list without telling.
  if ($('first').value && $('first').value !== project.first) project.choose($('first').value);
  const first = project.first;
  if (!first) return null;
  building = true;
  updateControls();
  clearPicking();
  dropPack();
  delete $('summary').dataset.status;
  const mine = ++serial;
  try {
    const result = await builder.build({files: project.files, first, pick});
    shown = Math.max(shown, mine);
    showMessages(result, {project, folder: folderOf(first), name: result.name});
    // The picked positions go into the scripts (the project changes, the
    // pack is the one the changed scripts build): the check that change
    // starts does not replace this build's messages.
    const picked = await finishPicking(result);
    if (result.pickedAll && result.pickedAll.length) shown = ++serial;
    editor.showResult(result, first);
    keepPack(first, result.name, result.status === 0 ? result.pack : null);
    refreshDownload(project);
    const link = $('download');
    if (result.status === 0 && result.pack) {
      link.href = URL.createObjectURL(new Blob([result.pack], {type: 'application/octet-stream'}));
      link.download = result.name;
      link.textContent = `Download ${result.name} (${result.pack.length} bytes)`;
      link.dataset.bytes = result.pack.length;
      link.dataset.buildMs = result.ms.toFixed(1);
      link.dataset.readyAt = performance.now().toFixed(1);
      link.hidden = false;
    }
    showSheets(result.sheets);
    refreshStudio();
    $('summary').dataset.status = result.status;
    return {status: result.status, picked};
  } finally {
    building = false;
    updateControls();
  }
}

// ---- wiring ----------------------------------------------------------------------

project.addEventListener('change', () => {
  dropPack();
  listScripts();
  check();
});
project.addEventListener('first', () => {
  dropPack();
  listScripts();
});

async function open(entries) {
  // The kept project comes back first: what is opened goes over it, not under.
  await kept.catch(() => false);
  const {added, replaced} = await project.add(entries);
  performance.mark('piblev-opened');
  const parts = [];
  if (replaced.length) {
    parts.push(`${replaced.length === 1 ? replaced[0] : replaced.length + ' files'} ` +
      `replaced by the newly opened ${replaced.length === 1 ? 'one' : 'ones'}.`);
  }
  if (added.length + replaced.length && project.first) {
    parts.push(`The chain starts with ${project.first}.`);
  }
  openNote = parts.join(' ');
  listScripts();
}

builder.addEventListener('pick-start', updateControls);
builder.addEventListener('pick-mode', updateControls);
setUpOpening(open);
setUpNewLevel(project);
setUpStudio(project);
setUpPicking(project, history);
$('first').addEventListener('change', () => {
  project.choose($('first').value);
  check();
});
$('build').addEventListener('click', () => build(null));
$('place').addEventListener('click', async () => {
  const script = $('place-in').value;
  const done = await build(script);
  if (done && done.status === 0 && !done.picked) {
    $('summary').textContent += ` ${script} is not a level of this chain: there was nothing to place.`;
  }
});
listScripts();

// ---- the paint editor, on the studio's one history ---------------------------------

const paint = setUpPaint(project, history, builder);
setUpBlankLevel(project, history, builder, paint);

// For tools that drive the page.
window.piblev = {ready: builder.ready, builder, project, build, check, opened: project.files,
  history, paint};

// ---- the kept project: zip, pack opened, share link, restored on load ----------
let refreshing = 0;
function refreshLinks() {
  clearTimeout(refreshing);
  refreshing = setTimeout(() => {
    refreshDownload(project);
    refreshShare(project, editor.path);
  }, 100);
}
project.addEventListener('change', () => {
  forgetPack();
  refreshLinks();
});
project.addEventListener('first', refreshLinks);
$('script-path').addEventListener('shown', refreshLinks);
$('project-download').addEventListener('click', () => keeper.markOnDisk());
$('open-pack').addEventListener('change', async (event) => {
  const file = event.target.files[0];
  event.target.value = '';
  if (!file || !keeper.mayReplace(`Opening ${file.name}`)) return;
  const note = $('open-pack-note');
  const opened = await openPack(new Uint8Array(await file.arrayBuffer()), file.name);
  note.hidden = false;
  note.dataset.status = opened.status;
  if (opened.status !== 0) {
    note.textContent = `${file.name} was not opened: ${opened.error}`;
    return;
  }
  openNote = '';
  await keeper.replace(opened.files, opened.first);
  note.textContent = `Opened ${file.name} as a project of ${opened.files.length} files; ` +
    `the chain starts with ${opened.first}.`;
});

// A link's level, on opening the page or pasted into its address later.
async function openShared() {
  const level = sharedLevel();
  if (!level) return;
  const replace = !project.size || window.confirm('The link holds the level ' +
    `${level.first}. Open it in place of the project kept in this browser?`);
  window.history.replaceState(null, '', location.pathname + location.search);
  if (replace) await keeper.replace(level.files.map(({path, bytes}) => [path, bytes]), level.first);
}
const kept = keeper.restore().then(openShared);
window.addEventListener('hashchange', openShared);
Object.assign(window.piblev, {history, keeper, editor, kept});
setUpUpdates();
