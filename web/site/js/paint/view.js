// A picture on a canvas at a zoom: the pixels (or an area of them), a grid
// from 4x on, whatever a layer adds on top, redrawn once a display frame
// however often it is asked for; and the pointer's pixel.
import {rgba} from './shades.js';

export const kGridFrom = 4;

export class PixelView {
  /// `area` ({x, y, w, h}) is the part of the picture shown; all of it without.
  constructor(canvas, {scale = 2, area = null} = {}) {
    this.canvas = canvas;
    this.scale = scale;
    this.area = area;
    this.picture = null;
    this.layers = [];   // (context, view) => void, drawn after the pixels
    this.pending = 0;
    this.frames = 0;    // repaints so far, for the page's benchmark
    this.scratch = document.createElement('canvas');
  }

  show(picture) {
    this.picture = picture;
    this.redraw();
  }

  get shown() {
    const p = this.picture;
    return this.area || {x: 0, y: 0, w: p ? p.width : 0, h: p ? p.height : 0};
  }

  setScale(scale) {
    this.scale = scale;
    this.redraw();
  }

  setArea(area) {
    this.area = area;
    this.redraw();
  }

  /// Asks for a repaint at the next display frame; asking again before it is one repaint.
  redraw() {
    if (this.pending) return;
    this.pending = requestAnimationFrame(() => {
      this.pending = 0;
      this.paint();
    });
  }

  paint() {
    const {canvas, scale} = this;
    const p = this.picture;
    if (!p) return;
    const {x, y, w, h} = this.shown;
    if (canvas.width !== w * scale || canvas.height !== h * scale) {
      canvas.width = w * scale;
      canvas.height = h * scale;
    }
    canvas.dataset.scale = scale;
    if (this.scratch.width !== p.width || this.scratch.height !== p.height) {
      this.scratch.width = p.width;
      this.scratch.height = p.height;
    }
    this.scratch.getContext('2d').putImageData(new ImageData(rgba(p), p.width, p.height), 0, 0);
    const context = canvas.getContext('2d');
    context.imageSmoothingEnabled = false;
    context.drawImage(this.scratch, x, y, w, h, 0, 0, w * scale, h * scale);
    for (const layer of this.layers) layer(context, this);
    if (scale >= kGridFrom) {
      context.strokeStyle = 'rgba(128, 128, 128, 0.45)';
      context.lineWidth = 1;
      context.beginPath();
      for (let i = 1; i < w; i++) {
        context.moveTo(i * scale + 0.5, 0);
        context.lineTo(i * scale + 0.5, h * scale);
      }
      for (let j = 1; j < h; j++) {
        context.moveTo(0, j * scale + 0.5);
        context.lineTo(w * scale, j * scale + 0.5);
      }
      context.stroke();
    }
    this.frames++;
    canvas.dataset.frames = this.frames;
  }

  /// The picture pixel under a pointer event (may lie outside the area).
  at(event) {
    const box = this.canvas.getBoundingClientRect();
    const {x, y} = this.shown;
    const sx = box.width / this.canvas.width * this.scale;
    const sy = box.height / this.canvas.height * this.scale;
    return {x: x + Math.floor((event.clientX - box.left) / sx),
      y: y + Math.floor((event.clientY - box.top) / sy)};
  }

  /// Fills picture pixel (x, y) of the shown area on the canvas.
  mark(context, x, y) {
    const a = this.shown;
    context.fillRect((x - a.x) * this.scale, (y - a.y) * this.scale, this.scale, this.scale);
  }
}
