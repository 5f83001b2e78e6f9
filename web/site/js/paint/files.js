// The editor's pictures in and out: a picture file read as the builder
// reads it and previewed before it is taken, and the selected level's
// pictures offered as the exact BMPs the project holds and as PNGs.
import {baseName} from '../project.js';
import {asHardness, rgba} from './shades.js';
import {kSizes} from './level.js';
import {PixelView} from './view.js';

const $ = (id) => document.getElementById(id);
const kLinks = {look: 'download-look', hard: 'download-hard', strip: 'download-strip'};

function link(id, bytes, name, type) {
  const a = $(id);
  if (a.href) URL.revokeObjectURL(a.href);
  if (!bytes) {
    a.removeAttribute('href');
    a.hidden = true;
    return;
  }
  a.href = URL.createObjectURL(new Blob([bytes], {type}));
  a.download = name;
  a.hidden = false;
}

function pngOf(picture) {
  const canvas = Object.assign(document.createElement('canvas'),
    {width: picture.width, height: picture.height});
  canvas.getContext('2d').putImageData(new ImageData(rgba(picture), picture.width, picture.height), 0, 0);
  return new Promise((resolve) => canvas.toBlob((blob) => resolve(blob), 'image/png'));
}

/// Points the download links at `level`'s pictures.
export async function showDownloads(level) {
  const stem = (key) => (level.paths[key] ? baseName(level.paths[key]) : `level-${key}`)
    .replace(/\.[^.]*$/, '');
  // The BMPs at once, the PNGs as they are made.
  for (const [key, id] of Object.entries(kLinks)) link(id, level.bmp[key], stem(key) + '.bmp', 'image/bmp');
  for (const [key, id] of Object.entries(kLinks)) {
    const picture = level.pictures[key];
    const png = picture ? new Uint8Array(await (await pngOf(picture)).arrayBuffer()) : null;
    link(id + '-png', png, stem(key) + '.png', 'image/png');
  }
}

/// The import: a file chosen, read by the builder for the picture chosen in
/// #paint-import-into, shown, and handed to `take(key, picture)` on #paint-import-take.
export function setUpImport(builder, take) {
  const preview = new PixelView($('paint-import-preview'), {scale: 2});
  let file = null, read = null;
  const note = $('paint-import-note');
  async function readIt() {
    read = null;
    $('paint-import-take').disabled = true;
    if (!file) return;
    const key = $('paint-import-into').value;
    const [width, height] = kSizes[key];
    const bytes = new Uint8Array(await file.arrayBuffer());
    const {pictures} = await builder.paint('paint-read',
      {pictures: [{key, name: file.name, bytes, width, height}]});
    const got = pictures[key];
    note.hidden = false;
    if (!got.shades) {
      note.textContent = `${file.name} can't be taken: ${got.error}.`;
      preview.show(null);
      $('paint-import-preview').hidden = true;
      return;
    }
    read = {key, picture: {width, height, pixels: key === 'hard' ? asHardness(got.shades) : got.shades}};
    note.textContent = `${file.name} as the builder reads it, ${width} × ${height}` +
      (got.warnings ? `: ${got.warnings.trim().replace(/\n/g, ' ')}` : '.');
    $('paint-import-preview').hidden = false;
    preview.setScale(key === 'strip' ? 6 : 2);
    preview.show(read.picture);
    $('paint-import-take').disabled = false;
  }
  $('paint-import').addEventListener('change', () => {
    file = $('paint-import').files[0] || null;
    readIt();
  });
  $('paint-import-into').addEventListener('change', readIt);
  $('paint-import-take').addEventListener('click', () => {
    if (!read) return;
    const {key, picture} = read;
    read = null;
    $('paint-import-take').disabled = true;
    take(key, picture);
  });
}
