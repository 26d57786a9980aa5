// What the page's browser tests share: the site's server, one browser engine per test file
// (engines.js), the keys a person presses and the bytes an xterm sends for them, the page's
// screen read from the terminal component's buffer, and the same dialogue typed at the native
// binary in a pseudo-terminal (web_pty_screens, read through libvterm) to compare it with, cell
// by cell, after each step.
//
// Environment (set by make web-check): TORVEK_WEB_SITE the built site; TORVEK_PTY_SCREENS the
// reference tool; TORVEK_WEB_OUTPUT where the screenshots go.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const {execFile} = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const {serve} = require('../../web/serve.js');
const {launch} = require('./engines.js');

const SITE = process.env.TORVEK_WEB_SITE;
const PTY_SCREENS = process.env.TORVEK_PTY_SCREENS;
const OUTPUT = process.env.TORVEK_WEB_OUTPUT || path.join(require('node:os').tmpdir(), 'torvek-web');

// The engine of this test file, its browser, and the site's server (set up by setUp).
const env = {engine: null, browser: null, features: null, server: null, origin: null, foreignRequests: []};

// One engine for the tests of a file: the site served, the browser started before them, both
// stopped after them.
function setUp(engine, {args = []} = {}) {
  test.before(async () => {
    assert.ok(SITE && fs.existsSync(path.join(SITE, 'index.html')), 'TORVEK_WEB_SITE: build the site first (make web)');
    assert.ok(PTY_SCREENS && fs.existsSync(PTY_SCREENS), 'TORVEK_PTY_SCREENS: the reference tool');
    fs.mkdirSync(OUTPUT, {recursive: true});
    env.engine = engine;
    env.server = await serve(SITE, 0);
    env.origin = `http://127.0.0.1:${env.server.address().port}`;
    env.browser = await launch(engine, {args});
    env.features = env.browser.features;
    if (env.features.clipboard) {
      await env.browser.defaultBrowserContext().overridePermissions(env.origin, ['clipboard-read', 'clipboard-write',
                                                                                  'clipboard-sanitized-write']);
    }
  });
  test.after(async () => {
    if (env.browser) await env.browser.close();
    if (env.server) env.server.close();
  });
  return env;
}

// A screenshot's file: Chromium's under its own name, the other engines' named after them.
const shotPath = (name) => path.join(OUTPUT, env.engine === 'chromium' ? name : `${env.engine}-${name}`);

// ---------------------------------------------------------------------------------------------
// Keys: what the person does in the page, and the bytes an xterm sends for it.

const XTERM_KEYS = {
  Enter: '\r', Escape: '\x1b', Backspace: '\x7f', Tab: '\t', Home: '\x1b[H', End: '\x1b[F',
  Insert: '\x1b[2~', Delete: '\x1b[3~', ArrowUp: '\x1b[A', ArrowDown: '\x1b[B', ArrowRight: '\x1b[C',
  ArrowLeft: '\x1b[D', PageUp: '\x1b[5~', F1: '\x1bOP', F2: '\x1bOQ',
};
const XTERM_CTRL_KEYS = {ArrowRight: '\x1b[1;5C', ArrowLeft: '\x1b[1;5D', End: '\x1b[1;5F', c: '\x03'};
const XTERM_ALT_KEYS = {a: '\x1ba'};

const type = (text) => ({bytes: text, run: (page) => page.keyboard.type(text)});
const press = (key) => ({bytes: XTERM_KEYS[key], run: (page) => page.keyboard.press(key)});
const ctrl = (key) => ({
  bytes: XTERM_CTRL_KEYS[key],
  run: async (page) => {
    await page.keyboard.down('Control');
    await page.keyboard.press(key);
    await page.keyboard.up('Control');
  },
});
const alt = (key) => ({
  bytes: XTERM_ALT_KEYS[key],
  run: async (page) => {
    await page.keyboard.down('Alt');
    await page.keyboard.press(key);
    await page.keyboard.up('Alt');
  },
});
// A button of the page for a key the browser keeps, and the key's bytes on a terminal.
const click = (selector, bytes) => ({bytes, run: (page) => page.click(selector)});
const answer = (text) => [type(text), press('Enter')];

// ---------------------------------------------------------------------------------------------
// The page.

// A page of the site, settled. `viewport`: the window (default 1000 x 640); `context`: a
// browser context (default: the browser's own); `at`: the site's address (default this server's);
// `requests`: gets the address of every request the page makes (where the engine tells them).
async function openPage({viewport = {width: 1000, height: 640}, context = env.browser, at = env.origin + '/', requests,
                         wait = settle} = {}) {
  const page = await context.newPage();
  await page.setViewport(viewport);
  const siteOrigin = new URL(at).origin;
  // A blob: address of the site's origin is a copy the page made of what it fetched (the
  // program's scripts, for its workers).
  page.on('request', (request) => {
    const url = request.url();
    if (requests) requests.push(url);
    if (!url.startsWith(siteOrigin + '/') && !url.startsWith('data:') && !url.startsWith(`blob:${siteOrigin}/`)) {
      env.foreignRequests.push(url);
    }
  });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.errors = errors;
  await page.goto(at);
  await watchErrors(page);
  await wait(page);
  return page;
}

// Where the driver reports no page errors (WebDriver), the page collects them itself from the
// moment it has loaded.
async function watchErrors(page) {
  if (env.engine !== 'webkit') return;
  await page.evaluate(() => {
    window.pageErrors = [];
    window.addEventListener('error', (event) => window.pageErrors.push(event.message));
    window.addEventListener('unhandledrejection', (event) => window.pageErrors.push(String(event.reason)));
  });
}

async function pageErrors(page) {
  if (env.engine !== 'webkit') return page.errors;
  return page.evaluate(() => window.pageErrors || []);
}

// Until the program waits for a key having taken every byte typed (or the run is over), and the
// terminal shows everything it was sent.
async function settle(page) {
  await page.waitForFunction(() => window.torvek && window.torvek.idle(), {timeout: 10000, polling: 10});
}

// The page's screen, read from the terminal component: the same shape as web_pty_screens gives.
function readScreen(page) {
  return page.evaluate(() => {
    const term = window.torvek.term;
    const buffer = term.buffer.active;
    const rows = [];
    const grey = [];
    for (let y = 0; y < term.rows; y++) {
      const line = buffer.getLine(y);
      const cells = [];
      let flags = '';
      for (let x = 0; x < term.cols; x++) {
        const cell = line.getCell(x);
        cells.push(cell.getChars() || ' ');
        // The page's palette draws the default colours as colour 7 and colour 0 are drawn.
        const fg = cell.isFgDefault() ? 7 : cell.isFgPalette() ? cell.getFgColor() : -1;
        const bg = cell.isBgDefault() ? 0 : cell.isBgPalette() ? cell.getBgColor() : -1;
        flags += fg === 7 && bg === 0 && !cell.isBold() && !cell.isInverse() ? '1' : '0';
      }
      rows.push(cells);
      grey.push(flags);
    }
    // The page's own cursor: the lower half of the cell where a terminal shows a block.
    const cursor = window.torvek.cursor();
    const shapes = {half: 1, underline: 2};
    return {
      rows, grey,
      row: buffer.cursorY + 1, col: buffer.cursorX + 1,
      visible: cursor.visible,
      shape: shapes[cursor.shape],
      bells: window.torvek.state.bells,
      exited: window.torvek.state.ended,
    };
  });
}

const rowText = (screen, row) => screen.rows[row - 1].join('').trimEnd();

function describe(screen) {
  return screen.rows.map((cells, i) => `${String(i + 1).padStart(2)}: ${cells.join('').trimEnd()}`).join('\n') +
         `\ncursor ${screen.row},${screen.col} ${screen.visible ? 'shown' : 'hidden'} shape ${screen.shape}` +
         ` bells ${screen.bells}${screen.exited ? ' ended' : ''}`;
}

// The page's screen against the terminal's, cell by cell.
function assertSameScreen(web, pty, what) {
  const differences = [];
  for (let r = 0; r < pty.rows.length; r++) {
    for (let c = 0; c < pty.rows[r].length; c++) {
      if (web.rows[r][c] !== pty.rows[r][c]) differences.push(`${r + 1},${c + 1}: "${web.rows[r][c]}" not "${pty.rows[r][c]}"`);
      else if (web.grey[r][c] !== pty.grey[r][c]) differences.push(`${r + 1},${c + 1}: colours`);
    }
  }
  for (const key of ['row', 'col', 'exited', 'bells']) {
    if (web[key] !== pty[key]) differences.push(`${key}: ${web[key]} not ${pty[key]}`);
  }
  if (!pty.exited) {
    if (web.visible !== pty.visible) differences.push(`cursor shown: ${web.visible} not ${pty.visible}`);
    if (pty.visible && pty.shape !== 0 && web.shape !== pty.shape) differences.push(`shape: ${web.shape} not ${pty.shape}`);
  }
  if (differences.length) {
    assert.fail(`${what}: the page differs from the terminal\n  ${differences.slice(0, 12).join('\n  ')}\n` +
                `page:\n${describe(web)}\nterminal:\n${describe(pty)}`);
  }
}

// The terminal's screens for the steps, made while the page opens.
function ptyScreens(steps) {
  const args = steps.map((step) => Buffer.from(step.map((action) => action.bytes).join(''), 'latin1').toString('hex'));
  return new Promise((resolve, reject) => {
    execFile(PTY_SCREENS, args, {encoding: 'utf8', timeout: 60000}, (error, stdout) => {
      if (error) reject(error);
      else resolve(JSON.parse(stdout));
    });
  });
}

// Types the steps in the page and at the terminal; compares the screens after the start and
// after each step. Returns the page and its screens. `at`: the page's address (openPage's);
// `terminal`: the terminal's screens for these steps, where made already (ptyScreens).
async function dialogue(name, steps, {viewport, at, terminal = ptyScreens(steps)} = {}) {
  const page = await openPage({viewport, at});
  const reference = await terminal;
  const screens = [await readScreen(page)];
  assertSameScreen(screens[0], reference[0], `${name}, at the start`);
  for (let i = 0; i < steps.length; i++) {
    for (const action of steps[i]) await action.run(page);
    await settle(page);
    screens.push(await readScreen(page));
    assertSameScreen(screens[i + 1], reference[i + 1], `${name}, step ${i + 1}`);
  }
  assert.deepEqual(await pageErrors(page), []);
  return {page, screens};
}

const typeAnswers = async (page, answers) => {
  for (const a of answers) {
    await page.keyboard.type(a);
    await page.keyboard.press('Enter');
    await settle(page);
  }
};

// ---------------------------------------------------------------------------------------------
// Pixels.

// The pixels of a cell, from a screenshot of the window: by default the one under the terminal's
// cursor, else `at` {row, col}. The luminance of each pixel, row by row from the top of the clip.
async function cellPixels(page, at = null) {
  const cell = await page.evaluate((where) => {
    const buffer = window.torvek.term.buffer.active;
    const box = document.querySelector('.xterm-screen').getBoundingClientRect();
    const row = where ? where.row : buffer.cursorY + 1;
    const col = where ? where.col : Math.min(buffer.cursorX, 79) + 1;
    const width = box.width / 80;
    const height = box.height / 25;
    return {row, col, left: box.left + (col - 1) * width, top: box.top + (row - 1) * height, width, height};
  }, at);
  const clip = {x: Math.floor(cell.left), y: Math.floor(cell.top)};
  clip.width = Math.ceil(cell.left + cell.width) - clip.x;
  clip.height = Math.ceil(cell.top + cell.height) - clip.y;
  // The window as it is (a capture beyond it would resize the window for a moment, and the page
  // fits its screen to the size it then has), cut down to the cell in the page.
  const png = await page.screenshot({encoding: 'base64', captureBeyondViewport: false});
  const luminance = await page.evaluate(async (data, c) => {
    const bitmap = await createImageBitmap(await (await fetch('data:image/png;base64,' + data)).blob());
    const canvas = new OffscreenCanvas(c.width, c.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, -c.x, -c.y);
    const {data: rgba, width, height} = context.getImageData(0, 0, c.width, c.height);
    return Array.from({length: height}, (_, y) => Array.from({length: width}, (_, x) => {
      const i = 4 * (y * width + x);
      return Math.round(0.2126 * rgba[i] + 0.7152 * rgba[i + 1] + 0.0722 * rgba[i + 2]);
    }));
  }, png, clip);
  return {at: {row: cell.row, col: cell.col}, cell, clip, luminance};
}

// What is drawn in an empty cell: nothing, an underline (a band low in the cell, at most a quarter
// of it), the lower half of the cell, or something else (a box, a full block, a stray mark).
// A lit pixel is brighter than 40 (the cursor's grey is 170, dimmed 85; the screen is black).
function cursorBand({cell, clip, luminance}) {
  const first = Math.ceil(cell.left) - clip.x;              // the pixel columns wholly inside the cell
  const last = Math.floor(cell.left + cell.width) - clip.x;
  const rows = luminance.map((line) => line.slice(first, last));
  const lit = rows.map((line) => line.filter((v) => v > 40).length / line.length);
  const litRows = lit.map((f, y) => (f >= 0.6 ? y : -1)).filter((y) => y >= 0);
  const stray = lit.some((f, y) => f > 0 && !litRows.includes(y));
  if (!litRows.length) return {shape: stray ? 'something else' : 'none'};
  const top = clip.y + litRows[0] - cell.top;
  const bottom = clip.y + litRows.at(-1) + 1 - cell.top;
  const brightness = Math.max(...litRows.flatMap((y) => rows[y]));
  const band = {top: top.toFixed(1), bottom: bottom.toFixed(1), cell: cell.height.toFixed(1), brightness};
  if (stray || litRows.length !== litRows.at(-1) - litRows[0] + 1) return {shape: 'something else', ...band};
  const near = (a, b) => Math.abs(a - b) <= 1;
  if (near(top, cell.height / 2) && near(bottom, cell.height)) return {shape: 'half', ...band};
  if (top >= 0.7 * cell.height && bottom <= cell.height + 0.5 && bottom - top <= cell.height / 4) return {shape: 'underline', ...band};
  return {shape: 'something else', ...band};
}

// ---------------------------------------------------------------------------------------------
// Accessibility and the server.

// axe-core's check of the page as it stands: no violation of any rule it runs by default; and the
// names of controls hold what they show (label-content-name-mismatch, a rule axe runs only when
// asked, and whose doubts, its "incomplete" results, count here too).
async function assertAccessible(page, what) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) {
    const source = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
    await page.evaluate((code) => { (0, eval)(code); }, source);
  }
  const found = await page.evaluate(async () => {
    const results = await window.axe.run(document, {
      resultTypes: ['violations', 'incomplete'],
      rules: {'label-content-name-mismatch': {enabled: true}},
    });
    const named = (v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`;
    return [...results.violations.map(named),
            ...results.incomplete.filter((v) => v.id === 'label-content-name-mismatch').map((v) => `in doubt: ${named(v)}`)];
  });
  assert.deepEqual(found, [], what);
}

// One request to a server on this machine, with these headers: {status, headers, body}.
function get(port, pathname, headers = {}, method = 'GET') {
  return new Promise((resolve, reject) => {
    http.request({host: '127.0.0.1', port, path: pathname, headers, method}, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks)}));
    }).on('error', reject).end();
  });
}

module.exports = {
  SITE, PTY_SCREENS, OUTPUT, env, setUp, shotPath,
  type, press, ctrl, alt, click, answer,
  openPage, settle, readScreen, rowText, describe, assertSameScreen, ptyScreens, dialogue, typeAnswers, pageErrors,
  cellPixels, cursorBand, assertAccessible, get,
};
