// "New level from nothing": a white look, the hardness its rule makes (all
// empty), eight blank frames, written as the editor's exact BMPs, and a
// script naming them with the new-level form's numbers and objects; the new
// script becomes the first, its own chain, and the paint editor opens on it.
import {formScript} from '../newlevel.js';
import {kSizes} from './level.js';
import {makePicture} from './raster.js';

const $ = (id) => document.getElementById(id);

/// Wires #new-blank; `paint` is the editor (setUpPaint's). `history` gets the new files as one entry (undo takes
/// them away again).
export function setUpBlankLevel(project, history, builder, paint) {
  $('new-blank').addEventListener('click', async () => {
    const note = $('new-note');
    const script = formScript(project);
    if (!script) {
      note.textContent = 'Nothing is written yet: the fields marked above need another value.';
      note.hidden = false;
      return;
    }
    const [look, hard, strip] = ['look', 'hard', 'strip'].map((k) => makePicture(...kSizes[k]));
    const {bmp} = await builder.paint('paint-save', {look: look.pixels, hardness: hard.pixels,
      strip: strip.pixels, exceptions: new Uint8Array(look.pixels.length), rule: $('hardness-rule').value,
      derive: 'rule'});
    const files = new Map([[script.names.look, bmp.look], [script.names.hard, bmp.hard],
      [script.names.anim, bmp.strip], [script.path, new TextEncoder().encode(script.text)]]);
    const before = new Map([...files.keys()].map((path) => [path, null]));
    history.record('New level from nothing', before, files);
    const chain = project.first;
    await project.add([...files].map(([path, bytes]) => ({path, bytes})));
    project.choose(script.path);
    note.textContent = (script.path === script.wanted ? '' : `The project already has a file named ` +
      `${script.wanted}, so the new script is named ${script.path}. `) +
      `The script ${script.path} is written with a white look ${script.names.look}, its hardness ` +
      `${script.names.hard} and eight blank frames ${script.names.anim}; it is now the first script, ` +
      'a chain of its own' + (chain ? ` (the chain of ${chain} is still among the files: choose it ` +
      'again as the first script to build it)' : '') + '. Paint it below.';
    note.hidden = false;
    $('new-text').textContent = script.text;
    $('new-text').hidden = false;
    // The editor opens on it: its look gets the focus once it is shown.
    await paint.refreshing;
    $('paint').scrollIntoView({block: 'start'});
    $('paint-look').focus({preventScroll: true});
  });
}
