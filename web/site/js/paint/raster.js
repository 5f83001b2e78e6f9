// Drawing on a picture of shade bytes ({width, height, pixels}, one byte a
// pixel, top row first): the tools' pixels, nothing on screen.

export function makePicture(width, height, fill = 15) {
  return {width, height, pixels: new Uint8Array(width * height).fill(fill)};
}

export function copyPicture({width, height, pixels}) {
  return {width, height, pixels: pixels.slice()};
}

export function inside(picture, x, y) {
  return x >= 0 && y >= 0 && x < picture.width && y < picture.height;
}

export function get(picture, x, y) {
  return inside(picture, x, y) ? picture.pixels[y * picture.width + x] : -1;
}

export function put(picture, x, y, shade) {
  if (inside(picture, x, y)) picture.pixels[y * picture.width + x] = shade;
}

/// The pixels of the straight line from (x0, y0) to (x1, y1), both ends
/// included (Bresenham's steps).
export function linePoints(x0, y0, x1, y1) {
  const points = [];
  const dx = Math.abs(x1 - x0), dy = -Math.abs(y1 - y0);
  const sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  for (let error = dx + dy; ;) {
    points.push([x0, y0]);
    if (x0 === x1 && y0 === y1) return points;
    const twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x0 += sx;
    }
    if (twice <= dx) {
      error += dx;
      y0 += sy;
    }
  }
}

export function drawLine(picture, x0, y0, x1, y1, shade) {
  for (const [x, y] of linePoints(x0, y0, x1, y1)) put(picture, x, y, shade);
}

/// The rectangle between two corners, as {x, y, w, h}.
export function span(x0, y0, x1, y1) {
  return {x: Math.min(x0, x1), y: Math.min(y0, y1), w: Math.abs(x1 - x0) + 1,
    h: Math.abs(y1 - y0) + 1};
}

export function drawRect(picture, x0, y0, x1, y1, shade, filled) {
  const {x, y, w, h} = span(x0, y0, x1, y1);
  for (let j = y; j < y + h; j++) {
    for (let i = x; i < x + w; i++) {
      if (filled || j === y || j === y + h - 1 || i === x || i === x + w - 1) put(picture, i, j, shade);
    }
  }
}

/// Floods the 4-connected area of (x, y)'s shade with `shade`; the pixels changed.
export function flood(picture, x, y, shade) {
  const from = get(picture, x, y);
  if (from < 0 || from === shade) return 0;
  const {width, height, pixels} = picture;
  const stack = [y * width + x];
  let count = 0;
  while (stack.length) {
    const at = stack.pop();
    if (pixels[at] !== from) continue;
    pixels[at] = shade;
    count++;
    const i = at % width, j = (at - i) / width;
    if (i > 0) stack.push(at - 1);
    if (i < width - 1) stack.push(at + 1);
    if (j > 0) stack.push(at - width);
    if (j < height - 1) stack.push(at + width);
  }
  return count;
}

/// The rectangle `area` cut to the picture; null when nothing of it is inside.
export function clip(picture, {x, y, w, h}) {
  const x0 = Math.max(0, x), y0 = Math.max(0, y);
  const x1 = Math.min(picture.width, x + w), y1 = Math.min(picture.height, y + h);
  return x1 > x0 && y1 > y0 ? {x: x0, y: y0, w: x1 - x0, h: y1 - y0} : null;
}

/// The pixels of `area` as a picture of their own.
export function cut(picture, area) {
  const out = makePicture(area.w, area.h);
  for (let j = 0; j < area.h; j++) {
    for (let i = 0; i < area.w; i++) out.pixels[j * area.w + i] = get(picture, area.x + i, area.y + j);
  }
  return out;
}

/// Puts `piece` with its top-left at (x, y); what falls outside is dropped.
export function paste(picture, piece, x, y) {
  for (let j = 0; j < piece.height; j++) {
    for (let i = 0; i < piece.width; i++) put(picture, x + i, y + j, piece.pixels[j * piece.width + i]);
  }
}

/// Mirrors `area` (the whole picture without one) left to right.
export function mirror(picture, area = {x: 0, y: 0, w: picture.width, h: picture.height}) {
  const piece = cut(picture, area);
  for (let j = 0; j < area.h; j++) {
    for (let i = 0; i < area.w; i++) {
      put(picture, area.x + i, area.y + j, piece.pixels[j * area.w + (area.w - 1 - i)]);
    }
  }
}
