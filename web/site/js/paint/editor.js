// The paint section: the selected level's look, hardness and strip edited
// with the tools; each finished stroke written back into the project as the
// builder's BMPs and kept as one entry of the studio's history.
import {folderOf, isPicture, resolve} from '../project.js';
import {PaintLevel} from './level.js';
import {asHardness, kBlank, kHardShades, kLookShades} from './shades.js';
import {clip, copyPicture, cut, drawLine, drawRect, flood, get, inside, mirror, paste, span}
  from './raster.js';
import {StripPanel, frameArea} from './strip.js';
import {PixelView} from './view.js';
import {setUpImport, showDownloads} from './files.js';
import {PaintMarkers} from './markers.js';

const $ = (id) => document.getElementById(id);
const kLabels = {pencil: 'Pencil', line: 'Line', rect: 'Rectangle', 'rect-fill': 'Filled rectangle',
  fill: 'Fill', erase: 'Eraser', select: 'Move the selection'};
const kNames = {look: 'look', hard: 'hardness', strip: 'strip'};

export function setUpPaint(project, history, builder) {
  const section = $('paint');
  const views = {look: new PixelView($('paint-look'), {scale: 3}),
    hard: new PixelView($('paint-hard'), {scale: 3})};
  const strip = new StripPanel();
  let level = null;         // the PaintLevel shown
  let levels = [];          // the chain's entries
  let entry = null;         // the shown level's entry
  let tool = 'pencil';
  const shade = {look: 0, hard: 0};
  let active = 'look';      // the picture last pointed at, for paste and mirror
  let selection = null;     // {kind, area}
  let clipboard = null;     // {kind, picture}
  let stroke = null;
  let saving = Promise.resolve();
  let saved = new Map();    // path -> the bytes the editor last put there

  // ---- what is drawn on ------------------------------------------------------

  // The picture a pointer on `kind` draws on, and the offset of its pixel
  // (0, 0): the strip's frame is an 8 x 8 picture of its own while drawn.
  function target(kind) {
    if (kind !== 'strip') return {picture: level.pictures[kind], dx: 0, dy: 0, done() {}};
    const area = frameArea(strip.frame);
    const picture = cut(level.pictures.strip, area);
    return {picture, dx: area.x, dy: 0, done() {
      paste(level.pictures.strip, picture, area.x, 0);
    }};
  }

  function redraw(kind) {
    if (kind === 'strip') strip.redraw();
    else views[kind].redraw();
    if (kind === 'hard') views.look.redraw();  // its overlay
    if (kind === 'look') views.hard.redraw();
  }

  function showAll() {
    views.look.show(level.pictures.look);
    views.hard.show(level.pictures.hard);
    strip.show(level.pictures.strip);
    $('paint-exceptions').textContent = `${level.exceptionCount} ` +
      `${level.exceptionCount === 1 ? 'pixel departs' : 'pixels depart'} from the rule.`;
    section.dataset.exceptions = level.exceptionCount;
  }

  // ---- layers ------------------------------------------------------------------

  views.look.layers.push((context, view) => {
    if (!$('overlay').checked || !level) return;
    context.fillStyle = 'rgba(230, 40, 40, 0.4)';
    const hard = level.pictures.hard.pixels;
    for (let i = 0; i < hard.length; i++) if (hard[i] === 0) view.mark(context, i % 256, (i / 256) | 0);
  });
  views.hard.layers.push((context, view) => {
    if (!$('paint-diff').checked || !level) return;
    context.fillStyle = 'rgba(240, 0, 200, 0.75)';
    const s = view.scale;
    for (let i = 0; i < level.exceptions.length; i++) {
      if (level.exceptions[i]) {
        const x = i % 256, y = (i / 256) | 0;
        context.fillRect(x * s + s / 4, y * s + s / 4, Math.max(1, s / 2), Math.max(1, s / 2));
      }
    }
  });
  const selectionLayer = (kind) => (context, view) => {
    if (!selection || selection.kind !== kind) return;
    const a = view.shown, s = view.scale, {x, y, w, h} = selection.area;
    context.save();
    context.setLineDash([4, 3]);
    context.strokeStyle = '#2080ff';
    context.lineWidth = 2;
    context.strokeRect((x - a.x) * s + 1, (y - a.y) * s + 1, w * s - 2, h * s - 2);
    context.restore();
  };
  views.look.layers.push(selectionLayer('look'));
  views.hard.layers.push(selectionLayer('hard'));
  strip.view.layers.push(selectionLayer('strip'));
  $('overlay').addEventListener('change', () => views.look.redraw());

  // The level's objects over the look and the hardness, moved as in the studio.
  const markers = new PaintMarkers(['look', 'hard'].map((kind) =>
    ({layer: $(`paint-markers-${kind}`), view: views[kind]})), () => entry && level &&
    {number: Number($('paint-level').value || 0) + 1, script: resolve(folderOf(project.first), entry.script)});
  $('paint-markers').addEventListener('change', () => markers.setShown($('paint-markers').checked));
  $('paint-diff').addEventListener('change', () => views.hard.redraw());

  // ---- strokes --------------------------------------------------------------------

  function shadeFor(kind, erase) {
    if (erase) return kBlank;
    return kind === 'hard' ? shade.hard : shade.look;
  }

  function position(kind, event) {
    const view = kind === 'strip' ? strip.view : views[kind];
    const {x, y} = event.at || view.at(event);
    if (kind === 'strip') {
      const area = frameArea(strip.frame);
      return {x: x - area.x, y, shown: `frame ${strip.frame + 1}: x ${x - area.x}, y ${y}`};
    }
    return {x, y, shown: `x ${x}, y ${y}`};
  }

  function begin(kind, event) {
    if (!level || event.button !== 0) return;
    active = kind;
    const at = position(kind, event);
    const into = target(kind);
    const picture = into.picture;
    if (!inside(picture, at.x, at.y)) return;
    if (tool === 'pick') {
      const value = get(picture, at.x, at.y);
      if (kind === 'hard') shade.hard = value === 0 ? 0 : 15;
      else shade.look = value;
      showShades();
      return;
    }
    if (event.pointerId !== undefined) event.target.setPointerCapture(event.pointerId);
    stroke = {kind, tool, into, start: at, last: at, before: copyPicture(picture),
      filled: tool === 'rect-fill' || event.shiftKey, value: shadeFor(kind, tool === 'erase')};
    if (tool === 'select') {
      const sel = selection && selection.kind === kind ? selection.area : null;
      const local = sel && {x: sel.x - into.dx, y: sel.y, w: sel.w, h: sel.h};
      if (local && at.x >= local.x && at.x < local.x + local.w && at.y >= local.y && at.y < local.y + local.h) {
        stroke.moving = {area: local, piece: cut(picture, local)};
      }
    }
    extend(event);
  }

  function extend(event) {
    if (!stroke) return;
    const {kind, into, start, before, value} = stroke;
    const at = position(kind, event);
    const picture = into.picture;
    switch (stroke.tool) {
      case 'pencil':
      case 'erase':
        drawLine(picture, stroke.last.x, stroke.last.y, at.x, at.y, value);
        break;
      case 'line':
        picture.pixels.set(before.pixels);
        drawLine(picture, start.x, start.y, at.x, at.y, value);
        break;
      case 'rect':
      case 'rect-fill':
        picture.pixels.set(before.pixels);
        drawRect(picture, start.x, start.y, at.x, at.y, value, stroke.filled || event.shiftKey);
        break;
      case 'fill':
        if (!stroke.flooded) flood(picture, start.x, start.y, value);
        stroke.flooded = true;
        break;
      case 'select':
        if (stroke.moving) {
          const {area, piece} = stroke.moving;
          picture.pixels.set(before.pixels);
          drawRect(picture, area.x, area.y, area.x + area.w - 1, area.y + area.h - 1, kBlank, true);
          const x = area.x + at.x - start.x, y = area.y + at.y - start.y;
          paste(picture, piece, x, y);
          selection = {kind, area: {x: x + into.dx, y, w: area.w, h: area.h}};
        } else {
          const area = clip(picture, span(start.x, start.y, at.x, at.y));
          selection = area && {kind, area: {...area, x: area.x + into.dx}};
        }
        break;
    }
    stroke.last = at;
    into.done();
    redraw(kind);
  }

  function end(event) {
    if (!stroke) return;
    extend(event);
    const done = stroke;
    stroke = null;
    const changed = done.into.picture.pixels.some((v, i) => v !== done.before.pixels[i]);
    if (changed) commit(done.kind, `${kLabels[done.tool]} on the ${kNames[done.kind]}`);
  }

  // Writes the pictures `what` changed into the project, as one history
  // entry. The pictures are taken as they are now: a save still running
  // first finishes, and this one writes what this change left, after it.
  function commit(what, label) {
    section.dataset.releasedAt = performance.now().toFixed(1);
    performance.mark('paint-release');
    const mine = level, at = entry;
    const snap = level.snapshot();
    saving = saving.then(async () => {
      if (mine !== level) return;
      const {files, moved} = await level.save(what, snap, project);
      performance.mark('paint-saved');
      if (moved.length) await pointScript(at, moved, files);
      showAll();
      // The project first, for the check to start; the downloads meanwhile.
      let added = null;
      if (files.size) {
        const before = new Map();
        for (const path of files.keys()) before.set(path, project.has(path) ? project.get(path) : null);
        history.record(label, before, files);
        for (const [path, bytes] of files) saved.set(path, bytes);
        performance.mark('paint-add');
        added = project.add([...files].map(([path, bytes]) => ({path, bytes})));
      }
      await showDownloads(level);
      if (!added) return;
      await added;
      section.dataset.saves = Number(section.dataset.saves || 0) + 1;
    }).catch((e) => note(String(e)));
    return saving;
  }

  // The pictures of `moved` were no BMP and are now written as one: the
  // script of the chain's `at` names the BMPs instead, in the same entry
  // (`files` gets the script). When the script can't be rewritten the
  // pictures stay as they were and the painting in the editor only.
  async function pointScript(at, moved, files) {
    const path = resolve(folderOf(project.first), at.script);
    const bytes = path && project.get(path);
    const assignments = moved.map((m) => `${m.keyword}=${m.name}\n`).join('');
    const answer = bytes ? await builder.rewrite({path, bytes, assignments}) : null;
    if (!answer || answer.status !== 0 || !answer.bytes) {
      for (const m of moved) {
        level.paths[m.key] = m.from;
        files.delete(m.path);
      }
      note(`${path || at.script} can't be pointed at ${moved.map((m) => m.name).join(' and ')}` +
        `${answer ? ': ' + answer.notes.join(' ') : ''}; the change stays in the editor only.`);
      return;
    }
    files.set(path, answer.bytes);
    for (const m of moved) at[{look: 'look', hard: 'hard', strip: 'wave'}[m.key]] = m.name;
    note(moved.map((m) => `${m.from} is no BMP: the change is written as ${m.path}, and ${path} ` +
      `now says ${m.keyword} = ${m.name}.`).join(' ') + ' Undo takes both back.');
  }

  for (const kind of ['look', 'hard', 'strip']) {
    const canvas = $(`paint-${kind}`);
    canvas.addEventListener('pointerdown', (event) => {
      // The keyboard's cursor goes where the pointer pressed.
      if (level && event.button === 0) {
        const {x, y} = position(kind, event);
        const max = kind === 'strip' ? [8, 8] : [256, 52];
        if (x >= 0 && y >= 0 && x < max[0] && y < max[1]) cursor[kind] = {x, y};
      }
      begin(kind, event);
    });
    canvas.addEventListener('pointermove', (event) => {
      if (level) $('paint-cursor').textContent = `${kNames[kind]}: ${position(kind, event).shown}`;
      extend(event);
    });
    canvas.addEventListener('pointerup', end);
    canvas.addEventListener('pointercancel', end);
  }

  // ---- the keyboard ------------------------------------------------------------------

  // A canvas with the focus shows a cursor box the arrows move; Space draws
  // at it as a press and release there would (the line, rectangle and
  // selection take two: the first corner, then the second).
  const cursor = {look: {x: 0, y: 0}, hard: {x: 0, y: 0}, strip: {x: 0, y: 0}};
  let anchor = null;  // {kind, at} of a two-step tool
  const kTwoStep = new Set(['line', 'rect', 'rect-fill', 'select']);
  const kToolKeys = {p: 'pencil', l: 'line', r: 'rect', f: 'fill', e: 'erase', i: 'pick', s: 'select'};
  const kShadeKeys = {look: ['black', 'dark', 'light', 'white'], strip: ['black', 'dark', 'light', 'white'],
    hard: ['solid', 'empty']};
  const cursorLayer = (kind) => (context, view) => {
    if (document.activeElement !== $(`paint-${kind}`) || !level) return;
    const a = view.shown, s = view.scale;
    const dx = kind === 'strip' ? frameArea(strip.frame).x : 0;
    context.save();
    context.lineWidth = 2;
    for (const [colour, at, dash] of [['#ff3030', cursor[kind], []],
      ['#2080ff', anchor && anchor.kind === kind ? anchor.at : null, [3, 2]]]) {
      if (!at) continue;
      context.setLineDash(dash);
      context.strokeStyle = colour;
      context.strokeRect((at.x + dx - a.x) * s - 1, (at.y - a.y) * s - 1, s + 2, s + 2);
    }
    context.restore();
  };
  views.look.layers.push(cursorLayer('look'));
  views.hard.layers.push(cursorLayer('hard'));
  strip.view.layers.push(cursorLayer('strip'));

  function showCursor(kind) {
    const {x, y} = cursor[kind];
    $('paint-cursor').textContent = `${kNames[kind]}: ` +
      (kind === 'strip' ? `frame ${strip.frame + 1}: x ${x}, y ${y}` : `x ${x}, y ${y}`);
    $(`paint-${kind}`).dataset.cursor = `${x},${y}`;
    redraw(kind);
  }

  function press(kind, at, shiftKey = false) {
    begin(kind, {button: 0, at, shiftKey});
    end({at, shiftKey});
  }

  function onKey(kind, event) {
    if (!level || event.altKey) return;
    const key = event.key.toLowerCase();
    const command = event.ctrlKey || event.metaKey;
    if (command) {
      if (key === 'c') $('paint-copy').click();
      else if (key === 'v') $('paint-paste').click();
      else return;  // Ctrl+Z and Ctrl+Y: the studio's history
      event.preventDefault();
      return;
    }
    const here = cursor[kind];
    const {width, height} = kind === 'strip' ? {width: 8, height: 8} : level.pictures[kind];
    const step = event.shiftKey ? 8 : 1;
    const moves = {arrowleft: [-step, 0], arrowright: [step, 0], arrowup: [0, -step], arrowdown: [0, step]};
    if (key in moves) {
      here.x = Math.max(0, Math.min(width - 1, here.x + moves[key][0]));
      here.y = Math.max(0, Math.min(height - 1, here.y + moves[key][1]));
      showCursor(kind);
    } else if (key === ' ') {
      active = kind;
      const at = {x: here.x, y: here.y};
      if (!kTwoStep.has(tool)) {
        press(kind, at, event.shiftKey);
      } else if (!anchor || anchor.kind !== kind) {
        anchor = {kind, at};
        redraw(kind);
      } else {
        const from = anchor.at;
        anchor = null;
        begin(kind, {button: 0, at: from, shiftKey: event.shiftKey});
        end({at, shiftKey: event.shiftKey});
      }
    } else if (key === 'escape' && anchor) {
      anchor = null;
      redraw(kind);
    } else if (key in kToolKeys) {
      section.querySelector(`[data-tool="${kToolKeys[key]}"]`).click();
    } else if (/^[1-4]$/.test(key) && kShadeKeys[kind][Number(key) - 1]) {
      section.querySelector(`[data-shade="${kShadeKeys[kind][Number(key) - 1]}"]`).click();
    } else if (key === '+' || key === '=' || key === '-') {
      const zoom = $('paint-zoom');
      const next = Math.max(1, Math.min(8, Number(zoom.value) + (key === '-' ? -1 : 1)));
      if (String(next) !== zoom.value) {
        zoom.value = String(next);
        zoom.dispatchEvent(new Event('change'));
      }
    } else {
      return;
    }
    event.preventDefault();
  }
  for (const kind of ['look', 'hard', 'strip']) {
    const canvas = $(`paint-${kind}`);
    canvas.addEventListener('keydown', (event) => onKey(kind, event));
    canvas.addEventListener('focus', () => level && showCursor(kind));
    canvas.addEventListener('blur', () => redraw(kind));
  }

  // ---- tools, shades, zoom ---------------------------------------------------------

  function showShades() {
    for (const b of section.querySelectorAll('[data-shade]')) {
      const value = b.dataset.shade in kHardShades ? kHardShades[b.dataset.shade] : kLookShades[b.dataset.shade];
      const mine = b.dataset.shade in kHardShades ? shade.hard : shade.look;
      b.setAttribute('aria-pressed', String(value === mine));
    }
  }
  for (const b of section.querySelectorAll('[data-tool]')) {
    b.addEventListener('click', () => {
      tool = b.dataset.tool;
      for (const o of section.querySelectorAll('[data-tool]')) o.setAttribute('aria-pressed', String(o === b));
      section.dataset.tool = tool;
    });
  }
  for (const b of section.querySelectorAll('[data-shade]')) {
    b.addEventListener('click', () => {
      if (b.dataset.shade in kHardShades) shade.hard = kHardShades[b.dataset.shade];
      else shade.look = kLookShades[b.dataset.shade];
      showShades();
    });
  }
  showShades();
  $('paint-zoom').addEventListener('change', () => {
    for (const view of Object.values(views)) view.setScale(Number($('paint-zoom').value));
  });

  // ---- selection, copy, paste, mirror ---------------------------------------------

  function changeWhole(kind, label, change) {
    if (!level) return null;
    const into = target(kind);
    const before = copyPicture(into.picture);
    change(into);
    into.done();
    redraw(kind);
    if (into.picture.pixels.every((v, i) => v === before.pixels[i])) return null;
    return commit(kind, label);
  }

  function localArea(kind, into) {
    if (!selection || selection.kind !== kind) return null;
    const {x, y, w, h} = selection.area;
    return clip(into.picture, {x: x - into.dx, y, w, h});
  }

  $('paint-copy').addEventListener('click', () => {
    if (!selection || !level) return;
    const into = target(selection.kind);
    clipboard = {kind: selection.kind, picture: cut(into.picture, localArea(selection.kind, into))};
  });
  $('paint-paste').addEventListener('click', () => {
    if (!clipboard || !level) return;
    const kind = active;
    let piece = clipboard.picture;
    if (kind === 'hard' && clipboard.kind !== 'hard') piece = {...piece, pixels: asHardness(piece.pixels)};
    changeWhole(kind, `Paste on the ${kNames[kind]}`, (into) => {
      const at = localArea(kind, into) || {x: 0, y: 0};
      paste(into.picture, piece, at.x, at.y);
      selection = {kind, area: {x: at.x + into.dx, y: at.y,
        w: Math.min(piece.width, into.picture.width - at.x), h: Math.min(piece.height, into.picture.height - at.y)}};
    });
  });
  $('paint-mirror').addEventListener('click', () => {
    const kind = selection ? selection.kind : active;
    changeWhole(kind, `Mirror on the ${kNames[kind]}`, (into) => {
      mirror(into.picture, localArea(kind, into) || undefined);
    });
  });
  $('paint-deselect').addEventListener('click', () => {
    selection = null;
    for (const kind of ['look', 'hard', 'strip']) redraw(kind);
  });

  // ---- the hardness rule -----------------------------------------------------------

  $('hardness-rule').addEventListener('change', () => {
    if (!level) return;
    level.rule = $('hardness-rule').value;
    commit('rule', 'Hardness rule');
  });
  $('paint-rule-only').addEventListener('click', () => {
    if (level) commit('reset', 'Hardness by the rule alone');
  });

  // ---- undo, redo ----------------------------------------------------------------------

  const showHistory = () => {
    $('paint-undo').disabled = !history.canUndo;
    $('paint-redo').disabled = !history.canRedo;
    $('paint-undo').title = history.nextUndo ? `Undo: ${history.nextUndo}` : '';
    $('paint-redo').title = history.nextRedo ? `Redo: ${history.nextRedo}` : '';
  };
  history.addEventListener('change', showHistory);
  showHistory();
  $('paint-undo').addEventListener('click', () => history.undo());
  $('paint-redo').addEventListener('click', () => history.redo());

  // ---- import, export ------------------------------------------------------------------

  setUpImport(builder, (key, picture) => {
    changeWhole(key === 'strip' ? 'strip' : key, `Import into the ${kNames[key]}`, () => {
      level.pictures[key].pixels.set(picture.pixels);
    });
  });

  // ---- the level shown ----------------------------------------------------------------

  function note(text) {
    $('paint-note').textContent = text;
    $('paint-note').hidden = text === '';
  }

  async function open(index) {
    entry = levels[index] || null;
    const opening = entry && new PaintLevel(builder);
    level = null;
    selection = null;
    section.dataset.ready = 'false';
    if (!entry) {
      note(project.first ? 'The chain\'s scripts can\'t be read.' : 'Open a level script first.');
      $('paint-editor').hidden = true;
      return;
    }
    opening.rule = $('hardness-rule').value;
    await opening.open(project, project.first, entry);
    if (entry !== levels[index]) return;
    level = opening;
    saved = new Map();
    $('paint-editor').hidden = false;
    note(level.notes.join(' '));
    showAll();
    markers.refresh();
    await showDownloads(level);
    section.dataset.ready = 'true';
    section.dataset.level = index + 1;
  }

  // The chain's levels read again after a script changed; the level shown
  // read again when its pictures changed other than by the editor.
  let refreshing = Promise.resolve();
  function refresh(paths) {
    refreshing = refreshing.then(async () => {
      const scripts = !paths || paths.some((p) => !project.has(p) || !isPicture(project.get(p)));
      if (scripts) {
        const first = project.first;
        const chain = first ? (await builder.paint('paint-chain', {files: project.files, first})).levels : [];
        const was = entry && $('paint-level').value;
        levels = chain;
        $('paint-level').replaceChildren(...chain.map((l, i) =>
          new Option(`Level ${i + 1}: ${l.script}`, String(i))));
        if (was && Number(was) < chain.length) $('paint-level').value = was;
        const index = Number($('paint-level').value || 0);
        const same = entry && chain[index] && JSON.stringify(chain[index]) === JSON.stringify(entry);
        if (!same) return open(index);
      }
      if (!level || !paths) return null;
      const foreign = paths.some((p) => level.uses(p) && project.get(p) !== saved.get(p));
      if (foreign) return open(Number($('paint-level').value || 0));
      return null;
    }).catch((e) => note(String(e)));
  }
  project.addEventListener('change', (event) => refresh(event.detail.paths));
  project.addEventListener('first', () => refresh(null));
  $('paint-level').addEventListener('change', () => {
    refreshing = refreshing.then(() => open(Number($('paint-level').value)));
  });
  refresh(null);
  return {get level() { return level; }, get saving() { return saving; }, get refreshing() { return refreshing; }};
}
