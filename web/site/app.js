// The page: the level files go into the builder's in-memory file system, the
// builder (piblev.wasm) builds them there, and the picking runs on the canvas.
// Every number the page shows comes from the builder; the page only moves
// bytes and draws what the builder drew.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  const kLevels = '/levels';  // the working directory of a build
  const kWidth = 320, kHeight = 200;
  // The picks in their order, with the parameter slots of their x and y.
  const kPicks = [
    ['first door', 8], ['first exit', 10], ['second door', 12], ['second exit', 14],
    ['first flame', 16], ['second flame', 20], ['third flame', 24],
  ];

  const opened = new Map();  // path relative to the chosen folder -> bytes
  let builder = null;        // the emscripten module, once loaded
  let waiting = null;        // wakes the paused build
  let picking = null;        // the picking under way: {script, asked}
  let busy = false;
  let drawPending = false;

  const ready = Piblev({
    webWait: () => new Promise((resolve) => {
      waiting = resolve;
      showPicture();
    }),
    webShow: (title) => startPicking(title),
    webTitle: (title) => showPickTitle(title),
    webMode: (mode) => {
      if (mode === 3 && picking) picking.done = true;
    },
  }).then((module) => {
    builder = module;
    performance.mark('piblev-ready');
    module.FS.mkdir(kLevels);
    return module;
  });

  function wake() {
    const resume = waiting;
    waiting = null;
    if (resume) resume();
  }

  // ---- files ---------------------------------------------------------------

  const decoder = new TextDecoder('latin1');
  const encoder = new TextEncoder();

  function isPicture(bytes) {
    return (bytes[0] === 0x42 && bytes[1] === 0x4d) ||  // BM
      (bytes[0] === 0x89 && bytes[1] === 0x50 && bytes[2] === 0x4e && bytes[3] === 0x47);
  }
  // A script is text: no picture, no pack, no zero byte.
  function isScript(path, bytes) {
    if (/\.(bmp|png|86s|gif|jpe?g)$/i.test(path) || isPicture(bytes)) return false;
    return !bytes.includes(0);
  }

  // A chosen folder's name is left out, so that paths are those the scripts use.
  function relative(file) {
    const path = file.webkitRelativePath || file.relativePath || file.name;
    const parts = path.split('/');
    return file.webkitRelativePath && parts.length > 1 ? parts.slice(1).join('/') : path;
  }

  async function addFiles(list) {
    for (const file of list) {
      opened.set(relative(file), new Uint8Array(await file.arrayBuffer()));
    }
    performance.mark('piblev-opened');
    listScripts();
  }

  function listScripts(choose) {
    const select = $('first');
    const before = choose || select.value;
    const scripts = [...opened.keys()].filter((p) => isScript(p, opened.get(p))).sort();
    select.replaceChildren(...scripts.map((p) => new Option(p, p)));
    if (scripts.includes(before)) select.value = before;
    const placeIn = $('place-in');
    const chosen = placeIn.value;
    placeIn.replaceChildren(...scripts.map((p) => new Option(p, p)));
    if (scripts.includes(chosen)) placeIn.value = chosen;
    $('place').disabled = scripts.length === 0;
    const pictures = [...opened.keys()].filter((p) => isPicture(opened.get(p))).length;
    const count = (n, what) => `${n} ${what}${n === 1 ? '' : 's'}`;
    $('loaded').textContent = `${count(opened.size, 'file')} opened: ` +
      `${count(scripts.length, 'script')}, ${count(pictures, 'picture')}.`;
    $('build').disabled = scripts.length === 0;
    if (scripts.length) preview();
  }

  // Entries of a dropped folder, read down to its files.
  // A dropped folder itself is left out of the paths, as a chosen one is.
  function readEntry(entry, prefix, top) {
    return new Promise((resolve) => {
      if (entry.isFile) {
        entry.file((file) => {
          file.relativePath = prefix + file.name;
          resolve([file]);
        }, () => resolve([]));
      } else if (entry.isDirectory) {
        const reader = entry.createReader();
        const all = [];
        const next = () => reader.readEntries(async (entries) => {
          if (!entries.length) return resolve(all);
          const inner = top ? '' : prefix + entry.name + '/';
          for (const e of entries) all.push(...await readEntry(e, inner, false));
          next();
        }, () => resolve(all));
        next();
      } else {
        resolve([]);
      }
    });
  }

  // ---- the in-memory file system ---------------------------------------------

  function removeTree(FS, path) {
    for (const name of FS.readdir(path)) {
      if (name === '.' || name === '..') continue;
      const full = path + '/' + name;
      if (FS.isDir(FS.stat(full).mode)) {
        removeTree(FS, full);
        FS.rmdir(full);
      } else {
        FS.unlink(full);
      }
    }
  }

  // The opened files, as they are, under kLevels; `extra` adds lines to one script.
  function writeLevels(FS, extra) {
    removeTree(FS, kLevels);
    for (const [path, bytes] of opened) {
      const parts = path.split('/');
      let dir = kLevels;
      for (const part of parts.slice(0, -1)) {
        dir += '/' + part;
        if (!FS.analyzePath(dir).exists) FS.mkdir(dir);
      }
      let data = bytes;
      if (extra && extra.path === path) {
        data = new Uint8Array(bytes.length + extra.bytes.length);
        data.set(bytes);
        data.set(extra.bytes, bytes.length);
      }
      FS.writeFile(kLevels + '/' + path, data);
    }
    FS.chdir(kLevels);
  }

  function readText(FS, path) {
    try {
      return decoder.decode(FS.readFile(path));
    } catch (e) {
      return '';
    }
  }

  // ---- building ------------------------------------------------------------

  function packName(first) {
    const base = first.split('/').pop().replace(/\.[^.]*$/, '') || 'pack';
    return base + '.86s';
  }

  // Builds the chain from the chosen script, as `piblev FIRST OUT` does; with
  // `pickIn`, that script asks for its positions to be picked.
  async function build(pickIn) {
    if (busy) return;
    busy = true;
    $('build').disabled = true;
    try {
      const module = await ready;
      const FS = module.FS;
      const first = $('first').value;
      let extra = null;
      if (pickIn) {
        const text = decoder.decode(opened.get(pickIn));
        const eol = /\r\n/.test(text) ? '\r\n' : '\n';
        const lead = text === '' || text.endsWith('\n') ? '' : eol;
        extra = {path: pickIn, bytes: encoder.encode(lead + 'generate' + eol)};
      }
      writeLevels(FS, extra);
      // One "y" for each question: the picked values are kept.
      FS.writeFile('/tmp/answer.txt', 'y\n'.repeat(100));
      const name = packName(first);
      // Beside the scripts, as on the command line, under a name none of them has.
      let output = name;
      for (let n = 2; opened.has(output); n++) output = name.replace(/\.86s$/, `-${n}.86s`);
      picking = null;
      delete $('summary').dataset.status;
      const started = performance.now();
      const status = await module.ccall('web_build', 'number', ['string', 'string'],
        [first, output], {async: true});
      const took = performance.now() - started;
      showMessages(FS, status);
      $('summary').dataset.status = status;
      const link = $('download');
      if (link.href) URL.revokeObjectURL(link.href);
      if (status === 0) {
        const pack = FS.readFile(output);
        link.href = URL.createObjectURL(new Blob([pack], {type: 'application/octet-stream'}));
        link.download = name;
        link.textContent = `Download ${name} (${pack.length} bytes)`;
        link.dataset.bytes = pack.length;
        link.dataset.buildMs = took.toFixed(1);
        link.dataset.readyAt = performance.now().toFixed(1);
        link.hidden = false;
        showSheets(module, output);
      } else {
        link.removeAttribute('href');
        link.hidden = true;
      }
      if (picking) finishPicking(FS, extra);
      return status;
    } finally {
      busy = false;
      $('build').disabled = false;
    }
  }

  const kPlace = /^(.+?):(\d+):(\d+): (error|warning|note): /;

  function showMessages(FS, status) {
    const texts = readText(FS, '/tmp/console.txt');
    const added = readText(FS, '/tmp/diagnostics.txt').split('\n').filter((l) => l !== '');
    // The builder's own summary line ends what it adds.
    const summary = added.length && /^piblev: /.test(added[added.length - 1]) ? added.pop() : null;
    $('console').textContent = texts.replace(/\r/g, '');
    const pre = $('diagnostics');
    pre.replaceChildren();
    for (const line of added) pre.append(messageLine(line), '\n');
    const levels = (texts.match(/Compressing the data\.\.\./g) || []).length;
    $('summary').textContent = summary ? summary.replace(/^piblev: /, '') : status === 0
      ? `Built ${levels} level${levels === 1 ? '' : 's'}.`
      : 'The build failed: nothing was written. The messages say why.';
  }

  // One message; one that names a script place can be chosen to show it.
  function messageLine(line) {
    const span = document.createElement('span');
    span.textContent = line;
    const place = kPlace.exec(line);
    if (place) {
      span.className = 'place ' + place[4];
      span.tabIndex = 0;
      span.setAttribute('role', 'button');
      const show = () => showLine(place[1], +place[2], +place[3]);
      span.addEventListener('click', show);
      span.addEventListener('keydown', (e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          show();
        }
      });
    } else if (/^Error|^Fatal/.test(line)) {
      span.className = 'error';
    }
    return span;
  }

  // Shows the script line a message names, with its neighbours.
  function showLine(path, line, column) {
    const bytes = opened.get(path.replace(/^\.\//, ''));
    const pre = $('source');
    pre.hidden = false;
    if (!bytes) {
      pre.textContent = `${path} is not among the opened files.`;
      return;
    }
    const lines = decoder.decode(bytes).split(/\r?\n/);
    pre.replaceChildren(`${path}, line ${line}:\n`);
    for (let n = Math.max(1, line - 2); n <= Math.min(lines.length, line + 2); n++) {
      const text = `${String(n).padStart(4)}  ${lines[n - 1]}\n`;
      if (n === line) {
        const mark = document.createElement('span');
        mark.className = 'line';
        mark.textContent = text;
        pre.append(mark, ' '.repeat(5 + column) + '^\n');
      } else {
        pre.append(text);
      }
    }
    pre.scrollIntoView({block: 'nearest'});
  }

  // ---- the levels' sheets --------------------------------------------------

  // Checks the chain from the chosen script as `piblev --check` does (no
  // picking, nothing written) and shows what it says and each level's sheet.
  async function preview() {
    const first = $('first').value;
    if (busy || !first) return;
    const module = await ready;
    if (busy) return;  // a build is under way, maybe paused for the picking
    writeLevels(module.FS, null);
    const status = module.ccall('web_check', 'number', ['string', 'string'],
      [first, '/tmp/check.86s']);
    showMessages(module.FS, status);
    showSheets(module, status === 0 ? '/tmp/check.86s' : null);
  }

  // Each level's sheet, drawn by pibpack's own code from the pack file at `path`.
  function showSheets(module, path) {
    const levels = path ? module.ccall('web_open_pack', 'number', ['string'], [path]) : 0;
    const sheets = [];
    for (let level = 1; level <= levels; level++) {
      const pixels = module._web_sheet(level, 2);
      if (!pixels) continue;
      const width = module._web_sheet_width(), height = module._web_sheet_height();
      const canvas = Object.assign(document.createElement('canvas'), {width, height});
      canvas.className = 'sheet-picture';
      canvas.getContext('2d').putImageData(new ImageData(
        new Uint8ClampedArray(module.HEAPU8.subarray(pixels, pixels + width * height * 4)),
        width, height), 0, 0);
      const figure = document.createElement('figure');
      figure.className = 'sheet';
      const caption = document.createElement('figcaption');
      caption.textContent = `Level ${level}`;
      canvas.setAttribute('role', 'img');
      canvas.setAttribute('aria-label', `The sheet of level ${level}`);
      figure.append(caption, canvas);
      sheets.push(figure);
    }
    $('sheets').replaceChildren(...sheets);
    $('levels-note').hidden = sheets.length > 0;
  }

  // ---- picking ---------------------------------------------------------------

  const canvas = $('picture');
  const context = canvas.getContext('2d');
  const scale = +canvas.dataset.scale;

  function startPicking(title) {
    picking = {title, asked: 0, done: false};
    $('picking').hidden = false;
    $('placed').hidden = true;
    showPickTitle(title);
    canvas.focus();
    canvas.scrollIntoView({block: 'nearest'});
  }

  function showPickTitle(title) {
    if (!picking) return;
    picking.title = title;
    const asked = /\((\d+) of 7\)/.exec(title);
    if (asked) picking.asked = +asked[1] - 1;
    $('pick-title').textContent = title;
  }

  // The frame buffer as the native window shows it, each pixel a square.
  function drawPicture() {
    drawPending = false;
    if (!builder) return;
    const heap = builder.HEAPU8;
    const frame = builder._web_framebuffer();
    const palette = builder._web_palette();
    const colours = new Uint32Array(256);
    const probe = new Uint8Array(new Uint32Array([0x01020304]).buffer)[0] === 4;
    for (let i = 0; i < 256; i++) {
      const [r, g, b] = heap.subarray(palette + 3 * i, palette + 3 * i + 3);
      colours[i] = probe ? (0xff000000 | b << 16 | g << 8 | r) >>> 0 : (r << 24 | g << 16 | b << 8 | 0xff) >>> 0;
    }
    const width = kWidth * scale;
    const image = context.createImageData(width, kHeight * scale);
    const pixels = new Uint32Array(image.data.buffer);
    for (let y = 0; y < kHeight; y++) {
      const row = y * scale * width;
      for (let x = 0; x < kWidth; x++) {
        const c = colours[heap[frame + y * kWidth + x]];
        for (let i = 0; i < scale; i++) pixels[row + x * scale + i] = c;
      }
      for (let j = 1; j < scale; j++) pixels.copyWithin(row + j * width, row, row + width);
    }
    context.putImageData(image, 0, 0);
    showPicks();
  }

  function showPicture() {
    if (!picking || drawPending) return;
    drawPending = true;
    requestAnimationFrame(drawPicture);
  }

  function showPicks() {
    const heap = builder.HEAPU8;
    const params = builder._web_parameters();
    const rows = kPicks.map(([name, slot], i) => {
      const tr = document.createElement('tr');
      if (picking && i === picking.asked && !picking.done) tr.className = 'asked';
      const done = picking && (i < picking.asked || picking.done);
      tr.append(...[name, done ? heap[params + slot] : '', done ? heap[params + slot + 1] : '']
        .map((v, k) => {
          const cell = document.createElement(k ? 'td' : 'th');
          if (!k) cell.scope = 'row';
          cell.textContent = v;
          return cell;
        }));
      return tr;
    });
    $('picks').tBodies[0].replaceChildren(...rows);
  }

  function pointerAt(event) {
    const box = canvas.getBoundingClientRect();
    return [Math.floor((event.clientX - box.left) * kWidth / box.width),
      Math.floor((event.clientY - box.top) * kHeight / box.height)];
  }

  function onPointer(event) {
    if (!picking || picking.done || !builder) return;
    const [x, y] = pointerAt(event);
    builder._web_pointer(x, y, event.buttons & 7);
    wake();
    event.preventDefault();
  }
  for (const type of ['pointerdown', 'pointermove', 'pointerup']) {
    canvas.addEventListener(type, onPointer);
  }
  canvas.addEventListener('pointerdown', (e) => canvas.setPointerCapture(e.pointerId));
  canvas.addEventListener('contextmenu', (e) => e.preventDefault());

  function undo() {
    if (!picking || picking.done) return;
    builder._web_undo();
    wake();
  }
  function cancel() {
    if (!picking || picking.done) return;
    builder._web_cancel();
    wake();
  }
  canvas.addEventListener('keydown', (e) => {
    if (e.key === 'Backspace') undo();
    else if (e.key === 'Escape') cancel();
    else return;
    e.preventDefault();
  });
  $('undo').addEventListener('click', undo);
  $('cancel').addEventListener('click', cancel);

  // After a build that picked: the lines the appender added, and the script
  // with them (the injected generate line left out).
  function finishPicking(FS, extra) {
    drawPicture();
    for (const [path, bytes] of opened) {
      const now = (() => {
        try {
          return FS.readFile(kLevels + '/' + path);
        } catch (e) {
          return null;
        }
      })();
      const before = bytes.length + (extra && extra.path === path ? extra.bytes.length : 0);
      if (!now || now.length <= before) continue;
      const lines = now.subarray(before);
      const updated = new Uint8Array(bytes.length + lines.length);
      updated.set(bytes);
      updated.set(lines, bytes.length);
      $('placed').hidden = false;
      $('placed-script').textContent = path;
      $('lines').textContent = decoder.decode(lines).replace(/\r/g, '').replace(/^\n/, '');
      const link = $('updated');
      if (link.href) URL.revokeObjectURL(link.href);
      link.href = URL.createObjectURL(new Blob([updated], {type: 'text/plain'}));
      link.download = path.split('/').pop();
      link.textContent = `Download the updated ${link.download}`;
      return;
    }
  }
  $('copy').addEventListener('click', () => navigator.clipboard.writeText($('lines').textContent));

  // ---- a new level -------------------------------------------------------------

  // The numbers a new script sets, with the ranges of the script reference.
  const kNumbers = [
    ['climber', 'Climbers', 0, 255, 2], ['floater', 'Floaters', 0, 255, 2],
    ['bomber', 'Bombers', 0, 255, 2], ['blocker', 'Blockers', 0, 255, 2],
    ['builder', 'Builders', 0, 255, 4], ['basher', 'Bashers', 0, 255, 2],
    ['miner', 'Miners', 0, 255, 2], ['digger', 'Diggers', 0, 255, 2],
    ['minute', 'Time: minutes', 0, 255, 5], ['second', 'Time: seconds', 0, 59, 0],
    ['totout', 'Pibblers that come out', 0, 255, 20], ['totin', 'Pibblers to save', 0, 255, 10],
    ['speed', 'Release rate (speed)', 0, 255, 50],
  ];
  const kObjects = [
    ['start1direction', 'First door starts to the', ['right', 'left']],
    ['start2direction', 'Second door starts to the', ['right', 'left']],
    ...[1, 2, 3].flatMap((n) => [
      [`flame${n}direction`, `Flame ${n} points`, ['up', 'down', 'left', 'right']],
      [`flame${n}start`, `Flame ${n} start`, 0, 63, 8 * n],
      [`flame${n}len`, `Flame ${n} length`, 0, 255, 16],
    ]),
  ];
  const kRatings = [[1, 20, 'Perfect!'], [2, 15, 'Well done.'], [3, 10, 'Just enough.']];

  function numberRow(keyword, label, low, high, value) {
    const row = document.createElement('div');
    row.className = 'row';
    const id = 'new-' + keyword;
    const input = Object.assign(document.createElement('input'),
      {type: 'number', id, min: low, max: high, value, required: true});
    const hint = Object.assign(document.createElement('span'),
      {className: 'hint', id: id + '-range', textContent: `${low} to ${high}`});
    input.setAttribute('aria-describedby', hint.id);
    row.append(Object.assign(document.createElement('label'), {htmlFor: id, textContent: label}),
      input, hint);
    return row;
  }
  function choiceRow(keyword, label, choices) {
    const row = document.createElement('div');
    row.className = 'row';
    const select = Object.assign(document.createElement('select'), {id: 'new-' + keyword});
    select.append(...choices.map((c) => new Option(c, c)));
    row.append(Object.assign(document.createElement('label'),
      {htmlFor: select.id, textContent: label}), select);
    return row;
  }
  $('new-numbers').append(...kNumbers.map((n) => numberRow(...n)));
  $('new-objects').append(...kObjects.map((o) =>
    Array.isArray(o[2]) ? choiceRow(...o) : numberRow(...o)));
  for (const [n, count, message] of kRatings) {
    const row = numberRow(`ifpibin${n}`, `Rating ${n}: pibblers saved`, 0, 255, count);
    const id = `new-ifpibin${n}-text`;
    row.append(Object.assign(document.createElement('label'),
      {htmlFor: id, textContent: 'message'}),
    Object.assign(document.createElement('input'), {id, maxLength: 49, value: message}));
    $('new-ratings').append(row);
  }

  // A picture's name as the script gives it: the file's own, moved aside
  // when the opened files hold another picture of that name.
  function pictureName(file, bytes) {
    let name = file.name;
    for (let n = 2; opened.has(name) && !equalBytes(opened.get(name), bytes); n++) {
      name = file.name.replace(/(\.[^.]*)?$/, `-${n}$1`);
    }
    return name;
  }
  function equalBytes(a, b) {
    return a.length === b.length && a.every((v, i) => v === b[i]);
  }

  $('new-level').addEventListener('submit', async (event) => {
    event.preventDefault();
    const value = (id) => $(id).value;
    const lines = [`; ${value('new-script')}: a PibblerZ level`, ''];
    if (value('new-name')) lines.push(`name = ${value('new-name')}`);
    const stem = value('new-script').replace(/\.[^.]*$/, '');
    for (const [keyword, id] of [['lookbmp', 'new-look'], ['hardbmp', 'new-hard'],
      ['animbmp', 'new-anim']]) {
      let file = $(id).files[0];
      if (!file && keyword === 'animbmp') {
        // Without a strip of its own the level gets eight blank frames.
        const module = await ready;
        if (module.ccall('web_blank_strip', 'number', ['string'], ['/tmp/strip.bmp']) !== 0) continue;
        file = new File([module.FS.readFile('/tmp/strip.bmp')], `${stem}-anim.bmp`);
      }
      if (!file) continue;
      const bytes = new Uint8Array(await file.arrayBuffer());
      const name = pictureName(file, bytes);
      opened.set(name, bytes);
      lines.push(`${keyword} = ${name}`);
    }
    if (value('new-description')) lines.push(`description = ${value('new-description')}`);
    lines.push('');
    for (const [keyword] of [...kNumbers, ...kObjects]) {
      lines.push(`${keyword} = ${value('new-' + keyword)}`);
    }
    for (const [n] of kRatings) {
      const message = value(`new-ifpibin${n}-text`);
      lines.push(`ifpibin${n} = ${value(`new-ifpibin${n}`)}${message ? ', ' + message : ''}`);
    }
    const text = lines.join('\n') + '\n';
    const bytes = encoder.encode(text);
    const path = value('new-script');
    opened.set(path, bytes);
    $('new-text').textContent = text;
    $('new-text').hidden = false;
    const link = $('new-download');
    if (link.href) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(new Blob([bytes], {type: 'text/plain'}));
    link.download = path;
    link.textContent = `Download ${path}`;
    $('new-actions').hidden = false;
    listScripts(path);
  });

  // ---- the page's controls ---------------------------------------------------

  $('files').addEventListener('change', (e) => addFiles(e.target.files));
  $('folder').addEventListener('change', (e) => addFiles(e.target.files));
  $('first').addEventListener('change', () => preview());
  $('build').addEventListener('click', () => build(null));
  $('place').addEventListener('click', async () => {
    await build($('place-in').value);
    if (!picking && $('download').dataset.readyAt) {
      $('summary').textContent += ` ${$('place-in').value} is not a level of this chain: ` +
        'there was nothing to place.';
    }
  });

  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    $('drop').classList.add('over');
  });
  document.addEventListener('dragleave', () => $('drop').classList.remove('over'));
  document.addEventListener('drop', async (e) => {
    e.preventDefault();
    $('drop').classList.remove('over');
    const found = [];
    for (const item of e.dataTransfer.items) {
      const entry = item.webkitGetAsEntry && item.webkitGetAsEntry();
      if (entry) found.push(...await readEntry(entry, '', e.dataTransfer.items.length === 1));
    }
    addFiles(found);
  });

  // For tools that drive the page.
  window.piblev = {ready, build, opened};

  if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }
})();
