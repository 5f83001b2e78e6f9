// The level's doors, exits and flames over the look and the hardness, as the
// studio shows them over #picture: each grabbed on its own box only (the
// canvas around it still paints), dragged as the studio drags them, a move
// an edit of the level's script. The boxes are the look's own pixels: the
// studio's screen has the look at its top left.
import {dragTo, moveEdit, settle} from '../objects.js';
import {checked, editScript, editStarts} from '../studio.js';

const kArrows = {left: '←', right: '→', up: '↑', down: '↓'};

export class PaintMarkers {
  /// `layers` [{layer, view}]: a container over each canvas and its PixelView;
  /// `where()` gives {number, script} of the level shown (null for none).
  constructor(layers, where) {
    this.layers = layers;
    this.where = where;
    this.objects = [];
    this.drag = null;  // {id, x, y, startX, startY, now: [x, y], layer}
    this.held = null;  // {id, now}: a move let go, until the check after it
    this.shown = false;
    checked.addEventListener('levels', () => this.refresh());
  }

  /// Shows or hides the markers.
  setShown(shown) {
    this.shown = shown;
    this.refresh();
  }

  /// The objects of the level shown as the last check has them.
  refresh() {
    const at = this.where();
    const level = at && checked.level(at.number);
    this.held = null;
    // Objects a script never placed stand at (0, 0) in the studio: not over the painting.
    this.objects = level ? level.objects.filter((o) => o.placed) : [];
    for (const o of this.objects) settle(o);
    this.place();
  }

  /// Puts every marker where its object is (the one being dragged where the pointer has it).
  place() {
    for (const {layer, view} of this.layers) {
      layer.hidden = !this.shown || !this.objects.length;
      const present = new Map([...layer.children].map((m) => [m.dataset.paintObject, m]));
      const a = view.shown;
      for (const object of this.objects) {
        let marker = present.get(object.id);
        present.delete(object.id);
        if (!marker) marker = this.make(object.id, layer);
        marker.object = object;
        const moving = [this.drag, this.held].find((d) => d && d.id === object.id);
        const [x, y] = moving ? moving.now : [object.x, object.y];
        const [, , width, height] = object.box;
        Object.assign(marker.style, {
          left: `${(x - object.dx - a.x) * 100 / a.w}%`, top: `${(y - object.dy - a.y) * 100 / a.h}%`,
          width: `${width * 100 / a.w}%`, height: `${height * 100 / a.h}%`});
        marker.dataset.x = x;
        marker.dataset.y = y;
        marker.querySelector('.label').textContent = object.label + (object.direction ? kArrows[object.direction] : '');
        marker.setAttribute('aria-label', `${object.name}: ${object.keys.x} ${x}, ${object.keys.y} ${y}. ` +
          'Drag to move');
      }
      for (const marker of present.values()) marker.remove();
    }
  }

  make(id, layer) {
    const marker = document.createElement('button');
    marker.type = 'button';
    marker.tabIndex = -1;
    marker.className = `marker paint-marker ${id.replace(/\d$/, '')}`;
    marker.dataset.paintObject = id;
    const label = document.createElement('span');
    label.className = 'label';
    label.setAttribute('aria-hidden', 'true');
    marker.append(label);
    marker.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      const {object} = marker;
      marker.setPointerCapture(event.pointerId);
      this.drag = {id, x: object.x, y: object.y, startX: event.clientX, startY: event.clientY,
        now: [object.x, object.y], layer};
      event.preventDefault();
      event.stopPropagation();
    });
    marker.addEventListener('pointermove', (event) => {
      const {drag} = this;
      if (!drag || drag.id !== id) return;
      const box = layer.getBoundingClientRect();
      const a = this.layers.find((l) => l.layer === layer).view.shown;
      drag.now = dragTo(marker.object, drag.x, drag.y, event.clientX - drag.startX, event.clientY - drag.startY,
        box.width / a.w, box.height / a.h, marker.object.direction || '');
      this.place();
    });
    const release = () => {
      const {drag} = this;
      if (!drag || drag.id !== id) return;
      this.drag = null;
      const [x, y] = drag.now;
      const at = this.where();
      if ((x === drag.x && y === drag.y) || !at) return;
      const {label, lines} = moveEdit(marker.object, x, y, marker.object.direction || '');
      // Where the pointer left it until the check after the edit says.
      this.held = {id, now: drag.now};
      this.place();
      editStarts();
      editScript(label, at.script, lines).then((answer) => {
        if (answer.status === 0) return;
        this.held = null;
        this.place();
      });
    };
    marker.addEventListener('pointerup', release);
    marker.addEventListener('pointercancel', release);
    layer.append(marker);
    return marker;
  }
}
