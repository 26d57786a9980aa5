// The page in a browser, typed at as a person types: headless Chromium (Debian's) driven by
// puppeteer-core. Every dialogue is also typed, as the bytes an xterm sends for the same keys,
// at the native binary in a pseudo-terminal (web_pty_screens, read through libvterm): after each
// step the page's screen, read from the terminal component's buffer, must be that screen, cell
// by cell, with the same cursor, shape and bells.
//
// Environment (set by make web-check): TORVEK_WEB_SITE the built site; TORVEK_PTY_SCREENS the
// reference tool; TORVEK_WEB_OUTPUT where the screenshot of the finished typical run goes.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const {serve} = require('../../web/serve.js');

const SITE = process.env.TORVEK_WEB_SITE;
const PTY_SCREENS = process.env.TORVEK_PTY_SCREENS;
const OUTPUT = process.env.TORVEK_WEB_OUTPUT || path.join(require('node:os').tmpdir(), 'torvek-web');
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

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
// The browser, the server and the page.

let browser;
let server;
let origin;
const foreignRequests = [];

test.before(async () => {
  assert.ok(SITE && fs.existsSync(path.join(SITE, 'index.html')), 'TORVEK_WEB_SITE: build the site first (make web)');
  assert.ok(PTY_SCREENS && fs.existsSync(PTY_SCREENS), 'TORVEK_PTY_SCREENS: the reference tool');
  fs.mkdirSync(OUTPUT, {recursive: true});
  server = await serve(SITE, 0);
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--window-size=1000,640'],
  });
});

test.after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

async function openPage() {
  const page = await browser.newPage();
  await page.setViewport({width: 1000, height: 640});
  page.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith(origin + '/') && !url.startsWith('data:')) foreignRequests.push(url);
  });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.errors = errors;
  await page.goto(origin + '/');
  await settle(page);
  return page;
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
    const shapes = {block: 1, underline: 2, bar: 3};
    return {
      rows, grey,
      row: buffer.cursorY + 1, col: buffer.cursorX + 1,
      visible: !term._core.coreService.isCursorHidden,
      shape: shapes[term.options.cursorStyle],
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

function ptyScreens(steps) {
  const args = steps.map((step) => Buffer.from(step.map((action) => action.bytes).join(''), 'latin1').toString('hex'));
  return JSON.parse(execFileSync(PTY_SCREENS, args, {encoding: 'utf8', timeout: 60000}));
}

// Types the steps in the page and at the terminal; compares the screens after the start and
// after each step. Returns the page and its screens.
async function dialogue(name, steps) {
  const reference = ptyScreens(steps);
  const page = await openPage();
  const screens = [await readScreen(page)];
  assertSameScreen(screens[0], reference[0], `${name}, at the start`);
  for (let i = 0; i < steps.length; i++) {
    for (const action of steps[i]) await action.run(page);
    await settle(page);
    screens.push(await readScreen(page));
    assertSameScreen(screens[i + 1], reference[i + 1], `${name}, step ${i + 1}`);
  }
  assert.deepEqual(page.errors, []);
  return {page, screens};
}

// ---------------------------------------------------------------------------------------------

test('the typical run, then a new run without a reload', async () => {
  const {page, screens} = await dialogue('typical run',
      [answer('1'), answer('3'), answer('2'), answer('1'), answer('0')]);
  const last = screens.at(-1);
  assert.equal(rowText(last, 1), 'TO CALCULATE THE SUM OF A SERIES.');
  assert.equal(rowText(last, 9), 'SUM= 14');
  assert.equal(last.exited, true);
  assert.equal(await page.evaluate(() => window.torvek.state.status), 0);
  await page.screenshot({path: path.join(OUTPUT, 'typical-run.png')});

  // The page offers the next run; Enter starts it in the same document, on a fresh screen.
  await page.evaluate(() => { window.sameDocument = true; });
  assert.equal(await page.$eval('#new-run', (button) => button.hidden), false);
  await page.click('#console');  // wherever the focus is
  await page.keyboard.press('Enter');
  await settle(page);
  const fresh = await readScreen(page);
  assert.equal(await page.evaluate(() => window.sameDocument), true);
  assert.equal(rowText(fresh, 1), 'TO CALCULATE THE SUM OF A SERIES.');
  assert.equal(rowText(fresh, 2), 'LOW INDEX=?');
  for (let r = 3; r <= 25; r++) assert.equal(rowText(fresh, r), '', `row ${r}`);
  assert.equal(await page.$eval('#new-run', (button) => button.hidden), true);
  await page.keyboard.type('5');
  await page.keyboard.press('Enter');
  await settle(page);
  assert.equal(rowText(await readScreen(page), 2), 'LOW INDEX=? 5');
  await page.close();
});

test('editing: insert mode, Home, Ctrl+Right, the bell, the function-key line, Escape', async () => {
  const {page, screens} = await dialogue('editing', [
    [type('12 34')],
    [press('Insert'), type('9')],                    // 12 349, the lower-half (block) cursor
    [press('Home'), ctrl('ArrowRight')],             // insert mode off; the cursor on the 3
    [type('5')],                                     // overwrites the 3
    [press('ArrowUp'), press('F1')],                 // the bell; nothing
    [click('#key-ctrl-t', '\x14')],                  // the function-key line
    [press('Escape')],                               // the answer blanked, once the wait is over
    [type('7'), press('Backspace'), type('8')],      // a plain 8: the Escape was no Alt prefix
    [click('#key-ctrl-t', '\x14'), press('Enter')],
  ]);
  assert.equal(rowText(screens[2], 2), 'LOW INDEX=? 12 349');
  assert.equal(screens[2].shape, 1);
  assert.equal(rowText(screens[4], 2), 'LOW INDEX=? 12 549');
  assert.equal(screens[4].col, 17);
  assert.equal(screens[5].bells, 1);
  assert.match(rowText(screens[6], 25), /^1 {7}2 {7}3/);
  assert.equal(rowText(screens[8], 2), 'LOW INDEX=? 8');
  assert.equal(rowText(screens[9], 25), '');
  assert.equal(rowText(screens[9], 3), 'HIGH INDEX=?');
  await page.close();
});

test('the other editing keys', async () => {
  const {screens} = await dialogue('more keys', [
    [type('AB CD'), ctrl('ArrowLeft'), press('Backspace')],   // ABCD, on the C
    [press('End'), press('ArrowRight'), type('E'), press('Tab'), type('F')],  // ABCD E  F
    [press('Home'), press('Delete'), ctrl('ArrowRight'), ctrl('End')],        // BCD
    [press('PageUp'), alt('a'), press('F2')],                 // two bells, nothing else
  ]);
  assert.equal(rowText(screens[1], 2), 'LOW INDEX=? ABCD');
  assert.equal(rowText(screens[2], 2), 'LOW INDEX=? ABCD E  F');
  assert.equal(rowText(screens[3], 2), 'LOW INDEX=? BCD');
  assert.equal(screens[4].bells, 2);
});

test('a refused answer is asked for again', async () => {
  const {screens} = await dialogue('redo', [answer('1x'), answer('2')]);
  assert.equal(rowText(screens[1], 3), '');
  assert.equal(rowText(screens[1], 4), 'Redo from start');
  assert.equal(rowText(screens[1], 5), 'LOW INDEX=?');
  assert.equal(rowText(screens[2], 5), 'LOW INDEX=? 2');
});

test('the text area scrolls inside its region; the function-key line stays', async () => {
  const refusals = Array.from({length: 8}, () => answer('x'));
  const {page, screens} = await dialogue('scrolling', [[click('#key-ctrl-t', '\x14')], ...refusals]);
  const last = screens.at(-1);
  assert.equal(rowText(last, 1), '', describe(last));  // the banner scrolled away
  assert.equal(rowText(last, 2), 'Redo from start');
  assert.equal(rowText(last, 23), 'Redo from start');
  assert.equal(rowText(last, 24), 'LOW INDEX=?');
  assert.match(rowText(last, 25), /^1 {7}2 {7}3/);
  await page.close();
});

test('Ctrl+C breaks the run: *Break*, the end prompt, one key', async () => {
  const {page, screens} = await dialogue('break', [[type('12345'), press('ArrowLeft'), press('ArrowLeft'), press('ArrowLeft')],
                                                   [ctrl('c')], [type('x')]]);
  assert.equal(rowText(screens[2], 2), 'LOW INDEX=? 12*Break*');
  assert.equal(rowText(screens[2], 3), 'Hit any key to return to system');
  assert.equal(screens[2].exited, false);
  assert.equal(screens[3].exited, true);
  await page.click('#new-run');
  await settle(page);
  const next = await readScreen(page);
  assert.equal(rowText(next, 1), 'TO CALCULATE THE SUM OF A SERIES.');
  assert.equal(rowText(next, 3), '');
  await page.close();
});

test('Ctrl+Break, from the page\'s button or the keyboard, is the break key', async () => {
  const {page} = await dialogue('Ctrl+Break button', [[type('12')], [click('#key-break', '\x03')]]);
  assert.equal(rowText(await readScreen(page), 2), 'LOW INDEX=? 12*Break*');
  await page.close();
  const keyboard = await openPage();
  await keyboard.keyboard.type('34');
  await ctrl('Pause').run(keyboard);
  await settle(keyboard);
  const screen = await readScreen(keyboard);
  assert.equal(rowText(screen, 2), 'LOW INDEX=? 34*Break*');
  assert.equal(rowText(screen, 3), 'Hit any key to return to system');
  await keyboard.close();
});

test('an overflow is reported, then the end prompt', async () => {
  const {page, screens} = await dialogue('overflow',
      [answer('128'), answer('128'), answer('2'), answer('1'), answer('0'), [type(' ')]]);
  const report = screens[5];
  assert.match(rowText(report, 10), /^Overflow in line 0 of module TORVEK {3}at address [0-9A-F]{4}:[0-9A-F]{4}$/);
  assert.equal(rowText(report, 11), '');
  assert.equal(rowText(report, 12), 'Hit any key to return to system');
  assert.equal(screens[6].exited, true);
  await page.close();
});

test('keys typed during the end prompt\'s pause do not answer it', async () => {
  const page = await openPage();
  await page.keyboard.type('1');
  await ctrl('c').run(page);
  await page.keyboard.type('x');  // at once, inside the pause
  await settle(page);
  const screen = await readScreen(page);
  assert.equal(rowText(screen, 3), 'Hit any key to return to system');
  assert.equal(screen.exited, false, describe(screen));
  await page.keyboard.type('q');
  await settle(page);
  assert.equal((await readScreen(page)).exited, true);
  await page.close();
});

// The program computes in its worker: the page answers at once meanwhile, and Ctrl+C typed then
// waits for a later input (after the last one it has no effect), as at a terminal.
test('the page stays live while a long sum is made', async () => {
  const page = await openPage();
  for (const a of ['1', '4000000', '1.000001', '1', '0']) {
    await page.keyboard.type(a);
    await page.keyboard.press('Enter');
    if (a !== '0') await settle(page);
  }
  await ctrl('c').run(page);
  const answers = await page.evaluate(async () => {
    const delays = [];
    for (let i = 0; i < 5; i++) {
      const start = performance.now();
      await new Promise((resolve) => setTimeout(resolve, 0));
      delays.push({delay: performance.now() - start, computing: !window.torvek.state.ended});
    }
    return delays;
  });
  assert.ok(answers.every((a) => a.computing), 'the sum was still being made');
  assert.ok(answers.every((a) => a.delay < 250), JSON.stringify(answers));
  await settle(page);
  const screen = await readScreen(page);
  assert.match(rowText(screen, 9), /^SUM= /);
  assert.equal(screen.exited, true);
  await page.close();
});

test('the bell flashes the console', async () => {
  const page = await openPage();
  await page.evaluate(() => {
    window.flashes = 0;
    new MutationObserver(() => {
      if (document.getElementById('console').classList.contains('flash')) window.flashes += 1;
    }).observe(document.getElementById('console'), {attributes: true, attributeFilter: ['class']});
  });
  await page.keyboard.press('ArrowUp');
  await settle(page);
  await page.waitForFunction(() => window.flashes === 1, {timeout: 2000});
  await page.waitForFunction(() => !document.getElementById('console').classList.contains('flash'), {timeout: 2000});
  await page.close();
});

// Every code page 437 glyph is in the page's font, all of one advance width: read from the
// font file the site serves (its cmap and hmtx tables).
test('the page\'s font has every code page 437 glyph, one cell wide', () => {
  const glyphs = JSON.parse(execFileSync(PTY_SCREENS, ['--cp437'], {encoding: 'utf8'}));
  const css = fs.readFileSync(path.join(SITE, 'page.css'), 'utf8');
  const fontFile = /src: url\("([^"]+)"\)/.exec(css)[1];
  const font = fs.readFileSync(path.join(SITE, fontFile));
  const {glyphOf, advanceOf} = readFont(font);
  const cell = advanceOf(glyphOf('M'.codePointAt(0)));
  const missing = [];
  const wide = [];
  glyphs.forEach((glyph, code) => {
    if (code === 0 || code === 32 || code === 255) return;  // blanks
    const id = glyphOf(glyph.codePointAt(0));
    if (id === 0) missing.push(`${code} ${glyph}`);
    else if (advanceOf(id) !== cell) wide.push(`${code} ${glyph}`);
  });
  assert.deepEqual(missing, [], 'codes without a glyph');
  assert.deepEqual(wide, [], 'codes of another width');
});

test('the page fetches nothing from another site', () => {
  assert.deepEqual(foreignRequests, []);
});

// A TrueType font's character map (format 4, the Unicode BMP) and horizontal advances.
function readFont(font) {
  const tables = {};
  const count = font.readUInt16BE(4);
  for (let i = 0; i < count; i++) {
    const at = 12 + 16 * i;
    tables[font.toString('latin1', at, at + 4)] = font.readUInt32BE(at + 8);
  }
  const cmap = tables.cmap;
  let format4 = -1;
  for (let i = 0; i < font.readUInt16BE(cmap + 2); i++) {
    const at = cmap + 4 + 8 * i;
    const platform = font.readUInt16BE(at);
    const encoding = font.readUInt16BE(at + 2);
    const offset = cmap + font.readUInt32BE(at + 4);
    if ((platform === 3 && encoding === 1 || platform === 0) && font.readUInt16BE(offset) === 4) format4 = offset;
  }
  assert.ok(format4 >= 0, 'the font has a Unicode character map');
  const segments = font.readUInt16BE(format4 + 6) / 2;
  const ends = format4 + 14;
  const starts = ends + 2 * segments + 2;
  const deltas = starts + 2 * segments;
  const ranges = deltas + 2 * segments;
  const glyphOf = (ch) => {
    for (let s = 0; s < segments; s++) {
      if (ch > font.readUInt16BE(ends + 2 * s)) continue;
      const start = font.readUInt16BE(starts + 2 * s);
      if (ch < start) return 0;
      const delta = font.readInt16BE(deltas + 2 * s);
      const range = font.readUInt16BE(ranges + 2 * s);
      if (range === 0) return (ch + delta) & 0xffff;
      const id = font.readUInt16BE(ranges + 2 * s + range + 2 * (ch - start));
      return id === 0 ? 0 : (id + delta) & 0xffff;
    }
    return 0;
  };
  const metrics = font.readUInt16BE(tables.hhea + 34);
  const advanceOf = (id) => font.readUInt16BE(tables.hmtx + 4 * Math.min(id, metrics - 1));
  return {glyphOf, advanceOf};
}
