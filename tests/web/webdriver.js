// WebKit, Safari's engine, for the page's tests: WebKitGTK's MiniBrowser, driven by WebKitWebDriver
// with plain W3C WebDriver requests (https://www.w3.org/TR/webdriver2/), behind the part of
// puppeteer's Browser and Page that the tests use, so that a test reads the same in every engine.
//
// MiniBrowser has no headless mode: the driver runs under Xvfb (xvfb-run). Each browser context is
// a session of its own, a new MiniBrowser with nothing stored; each page a window of it. A
// session's commands go to its current window, so a page makes its window current before each.
//
// The client is this small set of requests over node's fetch rather than a WebDriver library: the
// tests need a dozen commands, and the one maintained JavaScript client (selenium-webdriver) brings
// 17 MB of prebuilt driver-manager programs for other systems, which a closed machine never runs.
'use strict';

const {spawn} = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// W3C WebDriver's code points for the keys puppeteer names (the rest are the characters).
const KEYS = {
  Cancel: '\ue001', Backspace: '\ue003', Tab: '\ue004', Enter: '\ue007', Shift: '\ue008', Control: '\ue009',
  Alt: '\ue00a', Pause: '\ue00b', Escape: '\ue00c', PageUp: '\ue00e', PageDown: '\ue00f', End: '\ue010',
  Home: '\ue011', ArrowLeft: '\ue012', ArrowUp: '\ue013', ArrowRight: '\ue014', ArrowDown: '\ue015',
  Insert: '\ue016', Delete: '\ue017', Meta: '\ue03d',
};
for (let n = 1; n <= 12; n++) KEYS[`F${n}`] = String.fromCharCode(0xe030 + n);
const keyValue = (key) => {
  if (KEYS[key]) return KEYS[key];
  if ([...key].length === 1) return key;
  throw new Error(`webdriver: no key "${key}"`);
};

function which(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, name);
    if (dir && fs.existsSync(candidate)) return candidate;
  }
  return null;
}

// A port no one listens on now.
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const {port} = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

class Session {
  constructor(driver, id, anchor) {
    this.driver = driver;
    this.id = id;
    this.anchor = anchor;    // the session's first window, kept open (a session ends with its last)
    this.current = anchor;   // the window commands go to
  }

  command(method, route, body) {
    return this.driver.request(method, `/session/${this.id}${route}`, body);
  }

  async use(handle) {
    if (this.current === handle) return;
    await this.command('POST', '/window', {handle});
    this.current = handle;
  }

  async newPage() {
    await this.use(this.anchor);  // a new window is opened from an open one
    const {handle} = await this.command('POST', '/window/new', {type: 'window'});
    return new WebDriverPage(this, handle);
  }

  close() {
    return this.command('DELETE', '');
  }
}

// A window of a session, with puppeteer's Page methods that the tests use.
class WebDriverPage {
  constructor(session, handle) {
    this.session = session;
    this.handle = handle;
    this.pressed = new Set();  // the keys held down
    this.pointer = {x: 0, y: 0};
    this.keyboard = {
      type: (text) => this.keys([...text].flatMap((c) => [{type: 'keyDown', value: c}, {type: 'keyUp', value: c}])),
      press: (key) => this.keys([{type: 'keyDown', value: keyValue(key)}, {type: 'keyUp', value: keyValue(key)}]),
      down: (key) => this.keys([{type: 'keyDown', value: keyValue(key)}]),
      up: (key) => this.keys([{type: 'keyUp', value: keyValue(key)}]),
    };
    this.mouse = {
      move: (x, y, {steps = 1} = {}) => {
        const from = this.pointer;
        this.pointer = {x, y};
        return this.pointerActions(Array.from({length: steps}, (_, i) => ({
          type: 'pointerMove', origin: 'viewport', duration: 0,
          x: Math.round(from.x + (x - from.x) * (i + 1) / steps), y: Math.round(from.y + (y - from.y) * (i + 1) / steps),
        })));
      },
      down: () => this.pointerActions([{type: 'pointerDown', button: 0}]),
      up: () => this.pointerActions([{type: 'pointerUp', button: 0}]),
      click: async (x, y) => {
        await this.mouse.move(x, y);
        await this.pointerActions([{type: 'pointerDown', button: 0}, {type: 'pointerUp', button: 0}]);
      },
      wheel: ({deltaX = 0, deltaY = 0} = {}) => this.actions([{
        type: 'wheel', id: 'wheel', actions: [{type: 'scroll', origin: 'viewport', x: Math.round(this.pointer.x),
                                                y: Math.round(this.pointer.y), deltaX, deltaY}],
      }]),
    };
  }

  async command(method, route, body) {
    await this.session.use(this.handle);
    return this.session.command(method, route, body);
  }

  actions(actions) {
    return this.command('POST', '/actions', {actions});
  }

  keys(actions) {
    return this.actions([{type: 'key', id: 'keyboard', actions}]);
  }

  pointerActions(actions) {
    return this.actions([{type: 'pointer', id: 'mouse', parameters: {pointerType: 'mouse'}, actions}]);
  }

  // The window sized so that its viewport is width x height (MiniBrowser's window has a tool bar
  // above it, and a least width of its own: a narrower viewport is refused).
  // A new window's viewport can lag behind its size for a moment (on a busy machine): it is read
  // until two readings agree.
  async setViewport({width, height}) {
    const inner = async () => {
      let last = null;
      for (let reads = 0; reads < 50; reads++) {
        const now = await this.evaluate(() => [window.innerWidth, window.innerHeight]);
        if (last && now[0] === last[0] && now[1] === last[1]) return now;
        last = now;
        await sleep(20);
      }
      return last;
    };
    let rect = {width, height};
    let got;
    for (let tries = 0; tries < 6; tries++) {
      await this.command('POST', '/window/rect', rect);
      got = await inner();
      if (got[0] === width && got[1] === height) return;
      rect = {width: Math.max(width, rect.width + width - got[0]), height: Math.max(height, rect.height + height - got[1])};
    }
    throw new Error(`webdriver: a viewport of ${width}x${height} asked, ${got[0]}x${got[1]} given`);
  }

  goto(url) {
    return this.command('POST', '/url', {url});
  }

  reload() {
    return this.command('POST', '/refresh', {});
  }

  // A function is sent as its source and called with the arguments; a promise it returns is
  // waited for (W3C Execute Script).
  evaluate(fn, ...args) {
    const script = typeof fn === 'function' ? `return (${fn}).apply(null, arguments);` : `return (${fn});`;
    return this.command('POST', '/execute/sync', {script, args});
  }

  $eval(selector, fn, ...args) {
    const script = `const element = document.querySelector(arguments[0]);
                    if (!element) throw new Error('no element ' + arguments[0]);
                    return (${fn}).apply(null, [element, ...Array.prototype.slice.call(arguments, 1)]);`;
    return this.command('POST', '/execute/sync', {script, args: [selector, ...args]});
  }

  async waitForFunction(fn, {timeout = 30000, polling = 10} = {}, ...args) {
    const end = Date.now() + timeout;
    for (;;) {
      const value = await this.evaluate(fn, ...args);
      if (value) return value;
      if (Date.now() > end) throw new Error(`webdriver: waiting for ${String(fn).slice(0, 120)}: timed out after ${timeout} ms`);
      await sleep(polling);
    }
  }

  async click(selector) {
    const box = await this.$eval(selector, (e) => {
      const r = e.getBoundingClientRect();
      return {x: r.left + r.width / 2, y: r.top + r.height / 2};
    });
    await this.mouse.click(box.x, box.y);
  }

  focus(selector) {
    return this.$eval(selector, (e) => e.focus());
  }

  // The viewport as PNG (no clip: the tests cut out what they look at). A screenshot of
  // MiniBrowser's window can show the frame painted before the page's last change (a cursor just
  // drawn was missing from it, however long after); the second of two shows the page as it is.
  async screenshot({path: file, encoding, clip} = {}) {
    if (clip) throw new Error('webdriver: no clipped screenshots');
    await this.command('GET', '/screenshot');
    const data = await this.command('GET', '/screenshot');
    if (file) fs.writeFileSync(file, Buffer.from(data, 'base64'));
    return encoding === 'base64' ? data : Buffer.from(data, 'base64');
  }

  // What puppeteer's events would give is not to be had here; see engines.js for page errors.
  on() {}

  async close() {
    await this.command('DELETE', '/window');
    this.session.current = null;
  }
}

// WebKitWebDriver under Xvfb, and the sessions made through it.
class WebDriverBrowser {
  static async launch({driver, browser}) {
    const self = new WebDriverBrowser(driver, browser);
    await self.start();
    self.session = await self.newSession();
    return self;
  }

  // xvfb-run, Xvfb and the driver, in a process group of their own (its browsers too), ended as one.
  async start() {
    const port = await freePort();
    this.child = spawn('xvfb-run', ['-a', '-s', '-screen 0 2560x1600x24', this.driver, `--port=${port}`],
                       {stdio: ['ignore', 'ignore', 'inherit'], detached: true});
    this.base = `http://127.0.0.1:${port}`;
    const end = Date.now() + 20000;
    for (;;) {
      try {
        if ((await this.request('GET', '/status')).ready) return;
      } catch {
        // not listening yet
      }
      if (this.child.exitCode !== null || Date.now() > end) {
        this.kill();
        throw new Error(`WebKitWebDriver did not start (${this.driver})`);
      }
      await sleep(50);
    }
  }

  constructor(driver, browser) {
    this.driver = driver;
    this.browser = browser;
    this.sessions = new Set();
  }

  // Every command answers within `ms` or fails: a browser that never came up must not hold a test
  // for good.
  async request(method, route, body, ms = 60000) {
    const response = await fetch(this.base + route, {
      method,
      headers: body === undefined ? {} : {'Content-Type': 'application/json'},
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(ms),
    });
    const reply = await response.json();
    if (!response.ok || (reply.value && reply.value.error)) {
      throw new Error(`webdriver ${method} ${route}: ${reply.value.error}: ${reply.value.message}`);
    }
    return reply.value;
  }

  // A new MiniBrowser. On a busy machine one now and then cannot open Xvfb's display ("cannot open
  // display: :99", though the server is up) and the driver then waits for it for good: after 30 s
  // without a session the driver and its display are started again, once.
  async newSession() {
    const capabilities = {capabilities: {alwaysMatch: {
      'webkitgtk:browserOptions': {binary: this.browser, args: ['--automation']},
    }}};
    let made;
    try {
      made = await this.request('POST', '/session', capabilities, 30000);
    } catch (error) {
      if (this.sessions.size > 0) throw error;  // others live in this driver: not ours to end
      this.kill();
      await this.start();
      made = await this.request('POST', '/session', capabilities, 30000);
    }
    const {sessionId} = made;
    const session = new Session(this, sessionId, await this.request('GET', `/session/${sessionId}/window`));
    this.sessions.add(session);
    return session;
  }

  newPage() {
    return this.session.newPage();
  }

  // A browser of its own: nothing cached, nothing stored. WebKitWebDriver drives one session at a
  // time: the browser's own session ends while the context lives, and a new one starts after it
  // (no page of the browser's own is open meanwhile).
  async createBrowserContext() {
    this.sessions.delete(this.session);
    await this.session.close();
    const session = await this.newSession();
    return {
      newPage: () => session.newPage(),
      close: async () => {
        this.sessions.delete(session);
        await session.close();
        this.session = await this.newSession();
      },
    };
  }

  kill() {
    try {
      process.kill(-this.child.pid, 'SIGTERM');
    } catch {
      // gone already
    }
  }

  async close() {
    for (const session of this.sessions) await session.close().catch(() => {});
    this.sessions.clear();
    this.kill();
  }
}

module.exports = {WebDriverBrowser, which};
