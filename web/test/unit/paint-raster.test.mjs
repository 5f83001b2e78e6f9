// The paint tools' pixels, without a browser: lines, rectangles, the flood,
// cutting, pasting and mirroring, each against pixels written out by hand.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {clip, cut, drawRect, flood, linePoints, makePicture, mirror, paste}
  from '../../site/js/paint/raster.js';

const rows = (p) => Array.from({length: p.height}, (_, y) =>
  [...p.pixels.slice(y * p.width, (y + 1) * p.width)].map((v) => (v === 15 ? '.' : v === 0 ? '#' : 'o')).join(''));

test('lines: both ends, one pixel a step, any direction', () => {
  for (const [from, to, want] of [
    [[0, 0], [3, 0], [[0, 0], [1, 0], [2, 0], [3, 0]]],
    [[2, 2], [0, 0], [[2, 2], [1, 1], [0, 0]]],
    [[0, 0], [1, 3], [[0, 0], [0, 1], [1, 2], [1, 3]]],
    [[5, 5], [5, 5], [[5, 5]]],
  ]) assert.deepEqual(linePoints(...from, ...to), want, `${from} to ${to}`);
});

test('rectangles outlined and filled, corners in any order, cut at the edge', () => {
  const p = makePicture(5, 4);
  drawRect(p, 3, 2, 1, 0, 0, false);
  assert.deepEqual(rows(p), ['.###.', '.#.#.', '.###.', '.....']);
  drawRect(p, 3, 2, 6, 6, 8, true);
  assert.deepEqual(rows(p), ['.###.', '.#.#.', '.##oo', '...oo']);
});

test('the flood fills the four-connected area only', () => {
  const p = makePicture(4, 3);
  drawRect(p, 0, 0, 2, 2, 0, false);
  assert.equal(flood(p, 1, 1, 8), 1);
  assert.deepEqual(rows(p), ['###.', '#o#.', '###.']);
  assert.equal(flood(p, 3, 0, 0), 3);
  assert.equal(flood(p, 0, 0, 0), 0, 'the same shade changes nothing');
});

test('cut, paste and mirror', () => {
  const p = makePicture(4, 2);
  p.pixels.set([0, 8, 7, 15, 15, 0, 0, 8]);
  const piece = cut(p, {x: 0, y: 0, w: 2, h: 2});
  assert.deepEqual([...piece.pixels], [0, 8, 15, 0]);
  paste(p, piece, 3, 1);
  assert.deepEqual([...p.pixels], [0, 8, 7, 15, 15, 0, 0, 0]);
  mirror(p, {x: 0, y: 0, w: 3, h: 1});
  assert.deepEqual([...p.pixels.slice(0, 4)], [7, 8, 0, 15]);
  mirror(p);
  assert.deepEqual([...p.pixels], [15, 0, 8, 7, 0, 0, 0, 15]);
  assert.equal(clip(p, {x: 5, y: 0, w: 2, h: 2}), null);
  assert.deepEqual(clip(p, {x: -1, y: 1, w: 3, h: 5}), {x: 0, y: 1, w: 2, h: 1});
});
