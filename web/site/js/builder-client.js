// The page's side of the builder's worker (worker.js, whose opening comment
// gives the message protocol): the only module that talks to it. Jobs are
// promises; the picking's frames and titles are events of `builder`.
//
//   await builder.build({files, first, pick})  -> {status, diagnostics, summary,
//       console, pack, name, sheets, picked, pickedAll, ms}
//   await builder.check({files, first})        -> {status, diagnostics, summary,
//       console, sheets, ms} or {superseded: true} when a newer check came
//   await builder.scan({files, paths})         -> {scripts: [{path, read, look, hard, next}]}
//   await builder.blankStrip()                 -> {bytes}
//   await builder.rewrite({path, bytes, assignments}) -> {status, bytes, notes}
//   await builder.paint('paint-...', fields)   -> the paint editor's jobs
//   builder.pointer(x, y, buttons), builder.undo(), builder.cancel()
// `files` is a Map or a list of [path, bytes]. Events (CustomEvent, the
// message in `detail`): 'pick-start', 'pick-title', 'pick-mode', 'frame'.

class BuilderClient extends EventTarget {
  constructor(url) {
    super();
    this.worker = new Worker(url);
    this.next = 0;
    this.pending = new Map();
    this.ready = new Promise((resolve) => { this.readied = resolve; });
    this.worker.onmessage = ({data}) => this.receive(data);
    this.worker.onerror = (event) => {
      for (const {reject} of this.pending.values()) reject(new Error(event.message));
      this.pending.clear();
    };
  }

  receive(data) {
    if (data.type === 'ready') {
      this.readied();
      return;
    }
    if (data.type === 'result' || data.type === 'error') {
      const waiter = this.pending.get(data.id);
      if (!waiter) return;
      this.pending.delete(data.id);
      if (data.type === 'error') waiter.reject(new Error(data.message));
      else waiter.resolve(data);
      return;
    }
    this.dispatchEvent(new CustomEvent(data.type, {detail: data}));
  }

  job(type, fields) {
    const id = ++this.next;
    const message = {type, id, ...fields};
    if (message.files) message.files = [...message.files];
    return new Promise((resolve, reject) => {
      this.pending.set(id, {resolve, reject});
      this.worker.postMessage(message);
    });
  }

  build({files, first, pick = null}) {
    return this.job('build', {files, first, pick});
  }
  check({files, first}) {
    return this.job('check', {files, first});
  }
  scan({files, paths}) {
    return this.job('scan', {files, paths});
  }
  blankStrip() {
    return this.job('blank-strip', {});
  }
  /// Sets "key=value" lines in a script where its statements stand.
  /// With `check` ({files, first}), the chain with the new script in it is
  /// checked ahead, for the check the page makes once it has put it in.
  rewrite({path, bytes, assignments, check}) {
    if (check) check = {files: [...check.files], first: check.first};
    return this.job('rewrite', {path, bytes, assignments, check});
  }

  /// The paint editor's jobs ('paint-chain', 'paint-read', 'paint-save'; worker.js).
  paint(type, fields) {
    return this.job(type, fields);
  }

  pointer(x, y, buttons) {
    this.worker.postMessage({type: 'pointer', x, y, buttons});
  }
  undo() {
    this.worker.postMessage({type: 'undo'});
  }
  cancel() {
    this.worker.postMessage({type: 'cancel'});
  }
}

export const builder = new BuilderClient(new URL('worker.js', import.meta.url));
