// The levels' sheets: the RGBA pixels pibpack's drawing made in the worker,
// one canvas a level.
const $ = (id) => document.getElementById(id);

/// Shows `sheets` ([{level, width, height, pixels}]); none clears them.
export function showSheets(sheets) {
  const figures = sheets.map(({level, width, height, pixels}) => {
    const canvas = Object.assign(document.createElement('canvas'), {width, height});
    canvas.className = 'sheet-picture';
    canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(pixels.buffer,
      pixels.byteOffset, pixels.length), width, height), 0, 0);
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', `The sheet of level ${level}`);
    const figure = document.createElement('figure');
    figure.className = 'sheet';
    const caption = document.createElement('figcaption');
    caption.textContent = `Level ${level}`;
    figure.append(caption, canvas);
    return figure;
  });
  $('sheets').replaceChildren(...figures);
  $('levels-note').hidden = figures.length > 0;
}
