// The animation strip: one 8 x 8 frame large (its neighbours faintly, when
// the onion skin is on), the eight frames side by side, and the animation
// played at the designer's rate.
import {PixelView} from './view.js';
import {rgba} from './shades.js';
import {cut} from './raster.js';

const $ = (id) => document.getElementById(id);
export const kFrames = 8;
export const frameArea = (k) => ({x: 9 * k, y: 0, w: 8, h: 8});

export class StripPanel {
  constructor() {
    this.frame = 0;
    this.strip = null;
    this.view = new PixelView($('paint-strip'), {scale: Number($('paint-strip').dataset.scale) || 24,
      area: frameArea(0)});
    this.view.layers.push((context, view) => this.onion(context, view));
    this.frames = new PixelView($('paint-frames'), {scale: 4});
    this.frames.layers.push((context) => {
      context.strokeStyle = '#d02020';
      context.lineWidth = 2;
      context.strokeRect(9 * this.frame * 4 - 1, 1, 8 * 4 + 2, 8 * 4 - 2);
    });
    $('paint-frames').addEventListener('pointerdown', (event) => {
      const {x} = this.frames.at(event);
      this.choose(Math.min(kFrames - 1, Math.floor(x / 9)));
    });
    $('paint-frame-prev').addEventListener('click', () => this.choose((this.frame + kFrames - 1) % kFrames));
    $('paint-frame-next').addEventListener('click', () => this.choose((this.frame + 1) % kFrames));
    $('paint-onion').addEventListener('change', () => this.view.redraw());
    this.playing = 0;
    this.shownAt = 0;
    this.played = 0;
    const play = (time) => {
      this.playing = requestAnimationFrame(play);
      const rate = Math.max(1, Math.min(60, Number($('paint-rate').value) || 8));
      if (time - this.shownAt < 1000 / rate || !this.strip) return;
      this.shownAt = time;
      this.played = (this.played + 1) % kFrames;
      this.drawPreview();
    };
    this.playing = requestAnimationFrame(play);
  }

  show(strip) {
    this.strip = strip;
    this.redraw();
  }

  redraw() {
    this.view.show(this.strip);
    this.frames.show(this.strip);
  }

  choose(k) {
    this.frame = k;
    $('paint-strip').dataset.frame = k;
    $('paint-frame-number').textContent = `Frame ${k + 1} of ${kFrames}`;
    this.view.setArea(frameArea(k));
    this.frames.redraw();
  }

  // The frames before and after, faintly: red dots for the one before, blue for the one after.
  onion(context, view) {
    if (!$('paint-onion').checked || !this.strip) return;
    const s = view.scale;
    for (const [k, colour] of [[this.frame - 1, 'rgba(220, 40, 40, 0.35)'],
      [this.frame + 1, 'rgba(40, 90, 230, 0.35)']]) {
      if (k < 0 || k >= kFrames) continue;
      const piece = cut(this.strip, frameArea(k));
      context.fillStyle = colour;
      for (let j = 0; j < 8; j++) {
        for (let i = 0; i < 8; i++) {
          if (piece.pixels[j * 8 + i] !== 15) context.fillRect(i * s + s / 4, j * s + s / 4, s / 2, s / 2);
        }
      }
    }
  }

  drawPreview() {
    const canvas = $('paint-preview');
    const piece = cut(this.strip, frameArea(this.played));
    const context = canvas.getContext('2d');
    const scratch = this.scratch || (this.scratch = Object.assign(document.createElement('canvas'),
      {width: 8, height: 8}));
    scratch.getContext('2d').putImageData(new ImageData(rgba(piece), 8, 8), 0, 0);
    context.imageSmoothingEnabled = false;
    context.drawImage(scratch, 0, 0, canvas.width, canvas.height);
    canvas.dataset.frame = this.played;
  }
}
