// The studio's history, run under node: edits across files undone and redone
// in order, unchanged files left out, a new edit dropping what was undone.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {History} from '../../site/js/history.js';

const bytes = (text) => new TextEncoder().encode(text);
const text = (b) => (b === null ? null : new TextDecoder().decode(b));

function project(files) {
  const state = new Map(Object.entries(files).map(([p, t]) => [p, bytes(t)]));
  const history = new History((set) => {
    for (const [path, b] of set) b === null ? state.delete(path) : state.set(path, b);
  });
  const edit = (label, changes) => {
    const before = new Map([...Object.keys(changes)].map((p) => [p, state.get(p) ?? null]));
    const after = new Map(Object.entries(changes).map(([p, t]) => [p, t === null ? null : bytes(t)]));
    for (const [p, b] of after) b === null ? state.delete(p) : state.set(p, b);
    return history.record(label, before, after);
  };
  const read = () => Object.fromEntries([...state].map(([p, b]) => [p, text(b)]));
  return {history, edit, read};
}

test('undo and redo walk edits across files in order', () => {
  const {history, edit, read} = project({'a.txt': 'startx1 = 1\n', 'b.txt': 'x\n'});
  edit('move the first door', {'a.txt': 'startx1 = 9\n'});
  edit('new picture and script', {'b.txt': 'y\n', 'c.bmp': 'BM'});
  assert.deepEqual(read(), {'a.txt': 'startx1 = 9\n', 'b.txt': 'y\n', 'c.bmp': 'BM'});
  assert.equal(history.undo(), 'new picture and script');
  assert.deepEqual(read(), {'a.txt': 'startx1 = 9\n', 'b.txt': 'x\n'});
  assert.equal(history.undo(), 'move the first door');
  assert.deepEqual(read(), {'a.txt': 'startx1 = 1\n', 'b.txt': 'x\n'});
  assert.equal(history.undo(), null);
  assert.equal(history.redo(), 'move the first door');
  assert.equal(history.redo(), 'new picture and script');
  assert.deepEqual(read(), {'a.txt': 'startx1 = 9\n', 'b.txt': 'y\n', 'c.bmp': 'BM'});
  assert.equal(history.redo(), null);
});

test('an edit that changes nothing is not kept, and a new edit drops the undone ones', () => {
  const {history, edit, read} = project({'a.txt': 'one'});
  assert.equal(edit('nothing', {'a.txt': 'one'}), false);
  assert.equal(history.canUndo, false);
  edit('two', {'a.txt': 'two'});
  edit('three', {'a.txt': 'three'});
  history.undo();
  assert.equal(history.nextRedo, 'three');
  edit('four', {'a.txt': 'four'});
  assert.equal(history.canRedo, false);
  history.undo();
  assert.deepEqual(read(), {'a.txt': 'two'});
});

test('the oldest entries go past the limit', () => {
  const {history, edit} = project({'a.txt': '0'});
  history.limit = 3;
  for (let i = 1; i <= 5; i++) edit(`set ${i}`, {'a.txt': String(i)});
  const labels = [];
  for (let label; (label = history.undo());) labels.push(label);
  assert.deepEqual(labels, ['set 5', 'set 4', 'set 3']);
});
