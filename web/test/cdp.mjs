// A small DevTools-protocol client: the system's Chromium, headless, spoken to
// over --remote-debugging-pipe (descriptors 3 and 4), so no package is needed.
import {spawn} from 'node:child_process';
import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';

export class Browser {
  static launch(executable = '/usr/bin/chromium') {
    const profile = mkdtempSync(join(tmpdir(), 'piblev-chromium-'));
    const args = [
      '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-dev-shm-usage', `--user-data-dir=${profile}`, '--remote-debugging-pipe',
      'about:blank',
    ];
    // Chromium's sandbox refuses to start as root.
    if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
    return new Browser(spawn(executable, args, {stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe']}),
      profile);
  }

  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.next = 0;
    this.pending = new Map();
    this.listeners = new Set();
    this.log = '';
    child.stderr.on('data', (d) => { this.log = (this.log + d).slice(-4000); });
    let kept = Buffer.alloc(0);
    child.stdio[4].on('data', (chunk) => {
      kept = Buffer.concat([kept, chunk]);
      for (let end; (end = kept.indexOf(0)) >= 0; kept = kept.subarray(end + 1)) {
        this.dispatch(JSON.parse(kept.subarray(0, end).toString('utf8')));
      }
    });
    this.exited = new Promise((resolve) => child.on('exit', resolve));
    child.on('exit', () => {
      for (const {reject, method} of this.pending.values()) {
        reject(new Error(`${method}: the browser ended\n${this.log}`));
      }
      this.pending.clear();
    });
  }

  send(method, params = {}, sessionId = undefined) {
    const id = ++this.next;
    this.child.stdio[3].write(JSON.stringify({id, method, params, sessionId}) + '\0');
    return new Promise((resolve, reject) => this.pending.set(id, {resolve, reject, method}));
  }

  dispatch(message) {
    if (message.id !== undefined) {
      const waiter = this.pending.get(message.id);
      if (!waiter) return;
      this.pending.delete(message.id);
      if (message.error) waiter.reject(new Error(`${waiter.method}: ${message.error.message}`));
      else waiter.resolve(message.result);
      return;
    }
    for (const listener of this.listeners) listener(message);
  }

  on(listener) {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  async newPage() {
    const {targetId} = await this.send('Target.createTarget', {url: 'about:blank'});
    const {sessionId} = await this.send('Target.attachToTarget', {targetId, flatten: true});
    return new Page(this, sessionId);
  }

  async close() {
    try {
      await Promise.race([this.send('Browser.close'), new Promise((r) => setTimeout(r, 2000))]);
    } catch (e) {
      // it ended already
    }
    if (this.child.exitCode === null) this.child.kill();
    await this.exited;
    // Its helper processes may still be leaving files in the profile.
    for (let tries = 0; ; tries++) {
      try {
        rmSync(this.profile, {recursive: true, force: true});
        return;
      } catch (e) {
        if (tries === 20) throw e;
        await new Promise((r) => setTimeout(r, 100));
      }
    }
  }
}

export class Page {
  constructor(browser, sessionId) {
    this.browser = browser;
    this.sessionId = sessionId;
    this.errors = [];
    this.requests = [];
    browser.on((m) => {
      if (m.sessionId !== this.sessionId) return;
      if (m.method === 'Runtime.exceptionThrown') {
        this.errors.push(m.params.exceptionDetails.exception?.description ||
          m.params.exceptionDetails.text);
      }
      if (m.method === 'Network.requestWillBeSent') this.requests.push(m.params.request.url);
    });
  }

  send(method, params = {}) {
    return this.browser.send(method, params, this.sessionId);
  }

  waitFor(method, timeout = 20000) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        stop();
        reject(new Error(`no ${method} in ${timeout} ms`));
      }, timeout);
      const stop = this.browser.on((m) => {
        if (m.sessionId === this.sessionId && m.method === method) {
          clearTimeout(timer);
          stop();
          resolve(m.params);
        }
      });
    });
  }

  async navigate(url) {
    const loaded = this.waitFor('Page.loadEventFired');
    await this.send('Page.navigate', {url});
    await loaded;
  }

  /// The value of a page expression (promises awaited).
  async evaluate(expression) {
    const {result, exceptionDetails} = await this.send('Runtime.evaluate',
      {expression, awaitPromise: true, returnByValue: true});
    if (exceptionDetails) {
      throw new Error(`${expression.slice(0, 80)}: ${exceptionDetails.exception?.description ||
        exceptionDetails.text}`);
    }
    return result.value;
  }

  /// Waits until the expression is true; the time allowed is generous, no test of speed.
  async until(expression, what, timeout = 20000) {
    const end = Date.now() + timeout;
    for (;;) {
      if (await this.evaluate(`!!(${expression})`)) return;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await new Promise((r) => setTimeout(r, 20));
    }
  }

  async setFiles(selector, files) {
    const {root} = await this.send('DOM.getDocument', {depth: 0});
    const {nodeId} = await this.send('DOM.querySelector', {nodeId: root.nodeId, selector});
    await this.send('DOM.setFileInputFiles', {nodeId, files});
  }

  async mouse(type, x, y, button = 'none', buttons = 0) {
    await this.send('Input.dispatchMouseEvent', {type, x, y, button, buttons, clickCount: 1});
  }

  async key(key, code, keyCode) {
    for (const type of ['rawKeyDown', 'keyUp']) {
      await this.send('Input.dispatchKeyEvent',
        {type, key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode});
    }
  }

  async screenshot() {
    const {data} = await this.send('Page.captureScreenshot', {format: 'png', captureBeyondViewport: true});
    return Buffer.from(data, 'base64');
  }
}
