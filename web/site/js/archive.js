// The project as files for elsewhere: one zip to download (the scripts, the
// pictures and the last built pack, paths kept), a pack opened as an editable
// project, and a link that holds one level, compressed after its `#`.
import {deflateSync, inflateSync, zipSync} from '../vendor/fflate.js';
import {builder} from './builder-client.js';
import {baseName, folderOf, resolve} from './project.js';

const $ = (id) => document.getElementById(id);
const kShare = '#level=';
const kLongLink = 2000;  // longer links are cut short by some mail and chat programs

// ---- the zip -------------------------------------------------------------------

let pack = null;  // {path, bytes}: the last pack built from the project as it is

/// Remembers the pack just built from `first`, for the zip.
export function keepPack(first, name, bytes) {
  const folder = folderOf(first);
  pack = bytes ? {path: folder ? `${folder}/${name}` : name, bytes} : null;
}

export function forgetPack() {
  pack = null;
}

/// The project's files and the last pack, as zip bytes.
export function projectZip(project) {
  const files = {};
  for (const [path, bytes] of project.files) files[path] = [bytes, {mtime: kTime}];
  if (pack) files[pack.path] = [pack.bytes, {mtime: kTime, level: 0}];
  return zipSync(files, {level: 9});
}
// A fixed time for every entry, so that one project gives one zip.
const kTime = new Date(2000, 0, 1);

function zipName(project) {
  return (baseName(project.first || 'project').replace(/\.[^.]*$/, '') || 'project') + '.zip';
}

/// Points #project-download at a zip of the project as it is now.
export function refreshDownload(project) {
  const link = $('project-download');
  if (link.href) URL.revokeObjectURL(link.href);
  if (!project.size) {
    link.removeAttribute('href');
    link.hidden = true;
    return;
  }
  const zip = projectZip(project);
  link.href = URL.createObjectURL(new Blob([zip], {type: 'application/zip'}));
  link.download = zipName(project);
  link.dataset.bytes = zip.length;
  link.textContent = `Download the project (${link.download}, ${project.size} files` +
    `${pack ? ' and the pack' : ''})`;
  link.hidden = false;
}

// ---- a pack opened as a project ----------------------------------------------------

/// The files `pibpack extract` makes of the pack's bytes: {status, files, first, warnings, error}.
export function openPack(bytes, name) {
  return builder.job('open-pack', {pack: bytes, name});
}

// ---- the share link ------------------------------------------------------------------

const latin1 = (bytes) => String.fromCharCode(...bytes);

// The pictures a script names: its look and hardness as the builder read
// them, and its animation strip.
function picturesOf(project, path) {
  const reading = project.readings.get(path) || {};
  const names = [reading.look, reading.hard];
  const text = project.get(path) ? [...project.get(path)].map((b) => String.fromCharCode(b)).join('') : '';
  const anim = /^[ \t]*animbmp[ \t]*=[ \t]*([^;\r\n]*?)[ \t]*(?:;|\r?$)/im.exec(text);
  if (anim) names.push(anim[1]);
  const folder = folderOf(path);
  return names.filter(Boolean).map((n) => resolve(folder, n)).filter((p) => p && project.has(p));
}

/// One level as link text: the script and its pictures, paths from the
/// script's folder, deflated and in base64url.
export function encodeLevel(project, path) {
  const folder = folderOf(path);
  const paths = [path, ...new Set(picturesOf(project, path))];
  const files = paths.map((p) => [folder ? p.slice(folder.length + 1) : p, project.get(p)]);
  const head = new TextEncoder().encode(JSON.stringify({
    first: baseName(path), files: files.map(([p, b]) => [p, b.length])}) + '\n');
  const whole = new Uint8Array(head.length + files.reduce((n, [, b]) => n + b.length, 0));
  whole.set(head);
  let at = head.length;
  for (const [, bytes] of files) {
    whole.set(bytes, at);
    at += bytes.length;
  }
  const packed = deflateSync(whole, {level: 9});
  let text = '';
  for (let i = 0; i < packed.length; i += 0x8000) text += latin1(packed.subarray(i, i + 0x8000));
  return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/// The level of a link's text: {first, files: [{path, bytes}]}, or null.
export function decodeLevel(text) {
  try {
    const base64 = text.replace(/-/g, '+').replace(/_/g, '/');
    const packed = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const whole = inflateSync(packed);
    const end = whole.indexOf(10);
    const head = JSON.parse(new TextDecoder().decode(whole.subarray(0, end)));
    let at = end + 1;
    const files = head.files.map(([path, length]) => {
      const bytes = whole.slice(at, at + length);
      at += length;
      return {path, bytes};
    });
    if (at !== whole.length || !files.some((f) => f.path === head.first)) return null;
    return {first: head.first, files};
  } catch (e) {
    return null;
  }
}

/// The level the page's address holds after '#level=', or null.
export function sharedLevel() {
  return location.hash.startsWith(kShare) ? decodeLevel(location.hash.slice(kShare.length)) : null;
}

/// Points #share at a link holding the level of the script `path`.
export function refreshShare(project, path) {
  const link = $('share'), note = $('share-note');
  if (!path || !project.isScript(path)) {
    link.removeAttribute('href');
    link.hidden = note.hidden = true;
    return;
  }
  const href = location.origin + location.pathname + kShare + encodeLevel(project, path);
  link.href = href;
  link.dataset.length = href.length;
  link.textContent = `Link to the level ${baseName(path)}`;
  link.hidden = false;
  const long = href.length > kLongLink;
  note.textContent = long ? `This link is ${href.length} characters long, too long for some mail ` +
    'and chat programs: send the project\'s zip instead (Download the project, above).' :
    'The level travels in the link itself: nothing is sent anywhere.';
  note.hidden = false;
  link.dataset.long = long;
}
