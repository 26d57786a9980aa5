// The page in a browser, typed at as a person types: headless Chromium (Debian's) driven by
// puppeteer-core. Every dialogue is also typed, as the bytes an xterm sends for the same keys,
// at the native binary in a pseudo-terminal (web_pty_screens, read through libvterm): after each
// step the page's screen, read from the terminal component's buffer, must be that screen, cell
// by cell, with the same cursor, shape and bells. What only the page does is read as a person
// meets it: the cursor from the pixels drawn, the layout from the boxes in the window, the
// clipboard, the status line, the accessibility tree Chromium builds for screen readers, the
// requests the page makes.
//
// Environment (set by make web-check): TORVEK_WEB_SITE the built site; TORVEK_PTY_SCREENS the
// reference tool; TORVEK_WEB_OUTPUT where the screenshots go (the finished typical run, and the
// page at each window size).
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const zlib = require('node:zlib');
const puppeteer = require('puppeteer-core');
const {serve} = require('../../web/serve.js');
const {launch} = require('./chromium.js');

const SITE = process.env.TORVEK_WEB_SITE;
const PTY_SCREENS = process.env.TORVEK_PTY_SCREENS;
const OUTPUT = process.env.TORVEK_WEB_OUTPUT || path.join(require('node:os').tmpdir(), 'torvek-web');
// Every file of the site: each is fetched once when the page opens.
const SITE_FILES = ['index.html', 'xterm.css', 'page.css', 'xterm.js', 'page.js', 'DejaVuSansMono-cp437.woff2',
                    'torvek.wasm', 'worker.js', 'torvek.js'];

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
  browser = await launch(puppeteer, ['--window-size=1000,640']);
  await browser.defaultBrowserContext().overridePermissions(origin, ['clipboard-read', 'clipboard-write',
                                                                      'clipboard-sanitized-write']);
});

test.after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

// A page of the site, settled. `viewport`: the window (default 1000 x 640); `context`: a
// browser context (default: the browser's own); `at`: the site's address (default this server's);
// `requests`: gets the address of every request the page makes.
async function openPage({viewport = {width: 1000, height: 640}, context = browser, at = origin + '/', requests} = {}) {
  const page = await context.newPage();
  await page.setViewport(viewport);
  const siteOrigin = new URL(at).origin;
  page.on('request', (request) => {
    const url = request.url();
    if (requests) requests.push(url);
    if (!url.startsWith(siteOrigin + '/') && !url.startsWith('data:')) foreignRequests.push(url);
  });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.errors = errors;
  await page.goto(at);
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
  await page.screenshot({path: path.join(OUTPUT, 'typical-run.png'), captureBeyondViewport: false});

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
// waits for a later input (after the last one it has no effect), as at a terminal. Once the sum
// has taken more than half a second the status line says that it is being made, with the time
// so far, and the console shows no cursor; the short steps before never show that.
test('while a long sum is made: the page stays live, the status line says so, no cursor', async () => {
  const page = await openPage();
  await page.evaluate(() => {
    window.statusTexts = [];
    const status = document.getElementById('status');
    new MutationObserver(() => window.statusTexts.push(status.textContent)).observe(status, {childList: true, characterData: true, subtree: true});
  });
  // 12 million passes: about 2.5 s at the page's 212 ns a pass (doc/performance.md), well over
  // half a second on a machine several times as fast.
  await typeAnswers(page, ['1', '12000000', '1.000001', '1']);
  await page.keyboard.type('0');
  await settle(page);
  const before = await cellPixels(page);  // the cursor after the last answer, as it was typed
  assert.equal(cursorBand(before).shape, 'underline');
  assert.deepEqual(await page.evaluate(() => window.statusTexts), [], 'no busy status for the short steps');
  await page.keyboard.press('Enter');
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

  await page.waitForFunction(() => /s so far$/.test(document.getElementById('elapsed').textContent), {timeout: 5000, polling: 20});
  const busy = await page.evaluate(() => ({
    status: document.getElementById('status').textContent,
    elapsed: document.getElementById('elapsed').textContent,
    ended: window.torvek.state.ended,
  }));
  assert.equal(busy.ended, false, 'the sum was made in less than half a second: make it longer');
  assert.equal(busy.status, 'The sum is being made…');
  assert.ok(Number(/^(\d+\.\d) s so far$/.exec(busy.elapsed)[1]) >= 0.5, busy.elapsed);
  // No cursor where the answer was typed, nor where the terminal's cursor stands.
  assert.equal(cursorBand(await cellPixels(page, before.at)).shape, 'none', 'the cursor after the answer');
  assert.equal(cursorBand(await cellPixels(page)).shape, 'none', 'the cursor at the terminal\'s position');

  await settle(page);
  const screen = await readScreen(page);
  assert.match(rowText(screen, 9), /^SUM= /);
  assert.equal(screen.exited, true);
  assert.equal(await page.$eval('#status', (e) => e.textContent), 'The run is over: Enter starts another.');
  assert.equal(await page.$eval('#elapsed', (e) => e.textContent), '');
  await page.close();
});

test('the bell flashes the console; with reduced motion asked for, only its frame', async () => {
  for (const reduce of [false, true]) {
    const page = await openPage();
    await page.emulateMediaFeatures([{name: 'prefers-reduced-motion', value: reduce ? 'reduce' : 'no-preference'}]);
    await page.evaluate(() => {
      window.flashes = [];
      const console = document.getElementById('console');
      new MutationObserver(() => {
        if (console.classList.contains('flash')) {
          window.flashes.push(getComputedStyle(console.querySelector('.xterm-screen')).filter);
        }
      }).observe(console, {attributes: true, attributeFilter: ['class']});
    });
    await page.keyboard.press('ArrowUp');
    await settle(page);
    await page.waitForFunction(() => window.flashes.length === 1, {timeout: 2000});
    assert.deepEqual(await page.evaluate(() => window.flashes), [reduce ? 'none' : 'invert(1)'], `reduced motion ${reduce}`);
    await page.waitForFunction(() => !document.getElementById('console').classList.contains('flash'), {timeout: 2000});
    await page.close();
  }
});

// ---------------------------------------------------------------------------------------------
// What the window shows.

const typeAnswers = async (page, answers) => {
  for (const a of answers) {
    await page.keyboard.type(a);
    await page.keyboard.press('Enter');
    await settle(page);
  }
};

// The window, the screen in it, and what else is in view.
function geometry(page) {
  return page.evaluate(() => {
    const root = document.documentElement;
    const box = (element) => element.getBoundingClientRect();
    const shown = (element) => box(element).width > 0;
    const inView = (element) => {
      const r = box(element);
      return r.left >= 0 && r.top >= 0 && r.right <= root.clientWidth && r.bottom <= root.clientHeight;
    };
    const screen = box(document.querySelector('.xterm-screen'));
    const buttons = [...document.querySelectorAll('button')].filter(shown);
    return {
      width: root.clientWidth, height: root.clientHeight, innerWidth: window.innerWidth, innerHeight: window.innerHeight,
      scrollWidth: root.scrollWidth, scrollHeight: root.scrollHeight, scrollX: window.scrollX, scrollY: window.scrollY,
      screen: {left: screen.left, top: screen.top, right: screen.right, bottom: screen.bottom,
               width: screen.width, height: screen.height},
      cell: {width: screen.width / 80, height: screen.height / 25},
      keys: [...document.querySelectorAll('#keys button')].filter(shown).map((b) => b.textContent),
      buttons: buttons.map((b) => ({label: b.textContent, inView: inView(b), disabled: b.disabled})),
      focus: document.activeElement.id || document.activeElement.className,
      status: document.getElementById('status-line').textContent.trim(),
      statusWhole: document.getElementById('status-line').scrollWidth <= document.getElementById('status-line').clientWidth,
    };
  });
}

const KEY_ROW = ['Esc', 'Ins', 'Del', 'Home', 'End', '←', '→', '↑', '↓', 'Ctrl+←', 'Ctrl+→', 'Ctrl+End', 'Tab', 'Enter',
                 'Ctrl+T', 'Break'];

function assertLayout(g, size, when) {
  const what = `${size.name}, ${when}`;
  assert.ok(g.screen.left >= 0 && g.screen.top >= 0 && g.screen.right <= g.width && g.screen.bottom <= g.height,
            `${what}: the screen is not wholly in view: ${JSON.stringify(g.screen)} in ${g.width}x${g.height}`);
  assert.ok(g.scrollWidth <= g.width && g.scrollHeight <= g.height, `${what}: the page scrolls: ${g.scrollWidth}x${g.scrollHeight}`);
  assert.equal(g.innerWidth, g.width, `${what}: a vertical scroll bar`);
  assert.equal(g.innerHeight, g.height, `${what}: a horizontal scroll bar`);
  assert.deepEqual([g.scrollX, g.scrollY], [0, 0], `${what}: scrolled`);
  // As large as the window allows: the screen takes most of its width or of its height.
  assert.ok(Math.max(g.screen.width / g.width, g.screen.height / g.height) > 0.8, `${what}: the screen is small: ${JSON.stringify(g.screen)}`);
  assert.deepEqual(g.keys, size.keys ? KEY_ROW : [], `${what}: the key row`);
  for (const button of g.buttons) assert.ok(button.inView, `${what}: the button ${button.label} is not in view`);
  assert.ok(g.statusWhole, `${what}: the status line "${g.status}" is cut off`);
}

const SIZES = [
  {name: '800x600', viewport: {width: 800, height: 600}},
  {name: '1920x1080', viewport: {width: 1920, height: 1080}},
  {name: '390x844 portrait', viewport: {width: 390, height: 844, isMobile: true, hasTouch: true}, keys: true},
  {name: '844x390 landscape', viewport: {width: 844, height: 390, isMobile: true, hasTouch: true}},
];

test('every window: the whole screen in view, as large as it allows, no scrolling; a key row on a phone upright', async () => {
  const cells = [];
  for (const size of SIZES) {
    const page = await openPage({viewport: size.viewport});
    const start = await geometry(page);
    assertLayout(start, size, 'at the start');
    cells.push({size: size.name, ...start.cell});
    await typeAnswers(page, ['1', '3', '2', '1', '0']);
    assert.equal(rowText(await readScreen(page), 9), 'SUM= 14', size.name);
    // The run is over: the focus on the next run, nothing scrolled, the keys that would do
    // nothing now disabled (Enter starts the next run).
    const end = await geometry(page);
    assertLayout(end, size, 'at the end');
    assert.equal(end.focus, 'new-run');
    const disabled = end.buttons.filter((b) => b.disabled).map((b) => b.label);
    assert.deepEqual(disabled, size.keys ? KEY_ROW.filter((k) => k !== 'Enter') : ['Ctrl+T', 'Ctrl+Break'], size.name);
    await page.screenshot({path: path.join(OUTPUT, `window-${size.name.replace(/ /g, '-')}.png`), captureBeyondViewport: false});
    if (size.keys) {
      // The key row types as the keys do: Enter starts the next run, and its keys are enabled again.
      await page.click('#keys [data-key="enter"]');
      await settle(page);
      assert.equal(rowText(await readScreen(page), 2), 'LOW INDEX=?');
      for (const key of ['1', '2']) await page.keyboard.type(key);
      for (const key of ['left', 'insert']) await page.click(`#keys [data-key="${key}"]`);
      await page.keyboard.type('9');
      await settle(page);
      const screen = await readScreen(page);
      assert.equal(rowText(screen, 2), 'LOW INDEX=? 192');
      assert.equal(screen.shape, 1, 'insert mode');
      assert.equal((await geometry(page)).buttons.filter((b) => b.disabled).length, 0);
    }
    await page.close();
  }
  // The cells keep the font's proportions at every size (within the rounding to whole pixels).
  const ratio = (c) => c.width / c.height;
  for (const c of cells) assert.ok(Math.abs(ratio(c) / ratio(cells[1]) - 1) < 0.08, JSON.stringify(cells));
});

// The pixels of a cell, from a screenshot: by default the one under the terminal's cursor, else
// `at` {row, col}. The luminance of each pixel, row by row from the top of the clip.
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
  // Within the window as it is: a capture beyond it resizes the window for a moment, and the page
  // fits its screen to the size it then has.
  const png = await page.screenshot({clip, encoding: 'base64', captureBeyondViewport: false});
  const luminance = await page.evaluate(async (data) => {
    const bitmap = await createImageBitmap(await (await fetch('data:image/png;base64,' + data)).blob());
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const {data: rgba, width, height} = context.getImageData(0, 0, bitmap.width, bitmap.height);
    return Array.from({length: height}, (_, y) => Array.from({length: width}, (_, x) => {
      const i = 4 * (y * width + x);
      return Math.round(0.2126 * rgba[i] + 0.7152 * rgba[i + 1] + 0.0722 * rgba[i + 2]);
    }));
  }, png);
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

test('the cursor drawn: an underline, the lower half in insert mode, kept when the console has not the focus', async () => {
  const page = await openPage();
  const shapeNow = async () => cursorBand(await cellPixels(page));
  const start = await shapeNow();
  assert.equal(start.shape, 'underline', JSON.stringify(start));
  assert.ok(start.brightness > 150, 'focused: full grey');
  await page.keyboard.press('Insert');
  await page.keyboard.type('12');
  await settle(page);
  const insert = await shapeNow();
  assert.equal(insert.shape, 'half', JSON.stringify(insert));
  // The focus elsewhere: the same shape, dimmed; no box.
  await page.focus('#copy-screen');
  const unfocused = await shapeNow();
  assert.equal(unfocused.shape, 'half', JSON.stringify(unfocused));
  assert.ok(unfocused.brightness < 120, JSON.stringify(unfocused));
  await page.click('#console');
  await page.keyboard.press('Insert');  // overwrite mode again
  await settle(page);
  assert.equal((await shapeNow()).shape, 'underline');
  await page.keyboard.press('Enter');
  await typeAnswers(page, ['3', '2', '1']);
  await page.keyboard.press('Insert');  // the run ends from insert mode ...
  await page.keyboard.type('0');
  await settle(page);
  assert.equal((await shapeNow()).shape, 'half');
  await page.keyboard.press('Enter');
  await settle(page);
  const end = await shapeNow();  // ... and gives back the shape it started with
  assert.equal(end.shape, 'underline', JSON.stringify(end));
  assert.deepEqual(await page.evaluate(() => window.torvek.cursor()), {visible: true, shape: 'underline'});
  await page.close();
});

// ---------------------------------------------------------------------------------------------
// Copying.

const clipboard = (page) => page.evaluate(() => navigator.clipboard.readText());

// Selects the banner with the mouse, as a person drags over it.
async function selectBanner(page) {
  const box = await page.evaluate(() => {
    const r = document.querySelector('.xterm-screen').getBoundingClientRect();
    return {x: r.x, y: r.y, w: r.width / 80, h: r.height / 25};
  });
  await page.mouse.move(box.x + box.w * 0.2, box.y + box.h * 0.5);
  await page.mouse.down();
  await page.mouse.move(box.x + box.w * 16, box.y + box.h * 0.5, {steps: 4});
  await page.mouse.move(box.x + box.w * 32.8, box.y + box.h * 0.5, {steps: 4});
  await page.mouse.up();
  assert.equal(await page.evaluate(() => window.torvek.term.getSelection()), 'TO CALCULATE THE SUM OF A SERIES.');
}

test('copying: a selection by Ctrl+C, Ctrl+Shift+C or the browser\'s Copy, the screen by its button; paste types', async () => {
  const page = await openPage();
  await page.keyboard.type('12');
  await settle(page);
  const ways = {
    'Ctrl+C': () => ctrl('c').run(page),
    'Ctrl+Shift+C': async () => {
      await page.keyboard.down('Control');
      await page.keyboard.down('Shift');
      await page.keyboard.press('C');
      await page.keyboard.up('Shift');
      await page.keyboard.up('Control');
    },
    // What the Copy of the browser's menu does: the copy command, at the console.
    'the browser\'s Copy': () => page.evaluate(() => document.execCommand('copy')),
  };
  for (const [way, copy] of Object.entries(ways)) {
    await page.evaluate(() => navigator.clipboard.writeText(''));
    await selectBanner(page);
    await copy();
    await settle(page);
    assert.equal(await clipboard(page), 'TO CALCULATE THE SUM OF A SERIES.', way);
    assert.equal(await page.evaluate(() => window.torvek.term.hasSelection()), false, `${way}: the selection is cleared`);
    const screen = await readScreen(page);
    assert.equal(rowText(screen, 2), 'LOW INDEX=? 12', `${way}: no break`);
    assert.equal(screen.exited, false);
  }
  // Without a selection Ctrl+Shift+C copies nothing and types nothing.
  await page.evaluate(() => navigator.clipboard.writeText('before'));
  await ways['Ctrl+Shift+C']();
  await settle(page);
  assert.equal(await clipboard(page), 'before');
  assert.equal(rowText(await readScreen(page), 2), 'LOW INDEX=? 12');
  // The browser's paste types the text.
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.setData('text/plain', '34');
    window.torvek.term.textarea.dispatchEvent(new ClipboardEvent('paste', {clipboardData: data, bubbles: true, cancelable: true}));
  });
  await settle(page);
  assert.equal(rowText(await readScreen(page), 2), 'LOW INDEX=? 1234');
  await page.click('#copy-screen');
  assert.equal(await clipboard(page), 'TO CALCULATE THE SUM OF A SERIES.\nLOW INDEX=? 1234\n');
  assert.equal(await page.evaluate(() => document.activeElement === window.torvek.term.textarea), true, 'the focus back');
  // Without a selection, Ctrl+C is the break key.
  await ctrl('c').run(page);
  await settle(page);
  assert.equal(rowText(await readScreen(page), 2), 'LOW INDEX=? 1234*Break*');
  await page.close();
});

// ---------------------------------------------------------------------------------------------
// Accessibility.

// axe-core's check of the page as it stands: no violation of any rule it runs by default.
async function assertAccessible(page, what) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) {
    await page.addScriptTag({path: require.resolve('axe-core/axe.min.js')});
  }
  const violations = await page.evaluate(async () => (await window.axe.run(document, {resultTypes: ['violations']})).violations
      .map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`));
  assert.deepEqual(violations, [], what);
}

// Chromium's accessibility tree (what a screen reader is given): the nodes with their role, name,
// live politeness, and the text of every static text below each.
async function accessibilityTree(page) {
  const session = await page.createCDPSession();
  const {nodes} = await session.send('Accessibility.getFullAXTree');
  await session.detach();
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const texts = (node) => (node.role?.value === 'StaticText' ? [node.name.value] :
                           (node.childIds || []).flatMap((id) => (byId.has(id) ? texts(byId.get(id)) : [])));
  return nodes.filter((n) => !n.ignored).map((n) => ({
    role: n.role?.value,
    name: n.name?.value,
    live: n.properties?.find((p) => p.name === 'live')?.value.value,
    level: n.properties?.find((p) => p.name === 'level')?.value.value,
    texts: texts(n),
  }));
}

test('accessible: no axe violation; the console\'s lines, the status and the heading reach a screen reader', async () => {
  const page = await openPage();
  await assertAccessible(page, 'running');
  await page.keyboard.type('12 34');  // typing on a line: nothing new for the log until it is left
  await settle(page);
  await page.keyboard.press('Escape');
  await settle(page);
  await page.keyboard.type('1');
  await page.keyboard.press('Enter');
  await settle(page);
  await typeAnswers(page, ['3', '2', '1', '0']);
  await assertAccessible(page, 'the run over');
  const tree = await accessibilityTree(page);
  const one = (role) => {
    const found = tree.filter((n) => n.role === role);
    assert.equal(found.length, 1, `one ${role}: ${JSON.stringify(found)}`);
    return found[0];
  };
  const log = one('log');
  assert.equal(log.live, 'polite');
  assert.deepEqual(log.texts, [
    'TO CALCULATE THE SUM OF A SERIES.', 'LOW INDEX=?', 'LOW INDEX=? 1', 'HIGH INDEX=?', 'HIGH INDEX=? 3',
    'FORM: A^n*B+C', 'A=?', 'A=? 2', 'B=?', 'B=? 1', 'C=?', 'C=? 0', 'SUM= 14',
  ]);
  const status = one('status');
  assert.equal(status.live, 'polite');
  assert.deepEqual(status.texts, ['The run is over: Enter starts another.']);
  const heading = one('heading');
  assert.deepEqual([heading.level, heading.name], [1, 'torvek']);
  assert.equal(one('region').name, 'torvek console, 80 columns by 25 lines');
  assert.equal(one('textbox').name, 'torvek console input: type the answers here');
  // A refusal and a scrolled screen: every new line once, in order.
  await page.keyboard.press('Enter');
  await settle(page);
  await page.click('#key-ctrl-t');
  await settle(page);
  await typeAnswers(page, Array.from({length: 9}, () => 'x'));
  const lines = await page.evaluate(() => window.torvek.transcript());
  assert.deepEqual(lines.slice(0, 3), ['TO CALCULATE THE SUM OF A SERIES.', 'LOW INDEX=?',
                                       '1       2       3       4       5       6       7       8       9       10']);
  assert.deepEqual(lines.slice(3), Array.from({length: 9}, () => ['LOW INDEX=? x', 'Redo from start', 'LOW INDEX=?']).flat());
  await page.close();
  // The key row of a phone.
  const phone = await openPage({viewport: SIZES[2].viewport});
  await assertAccessible(phone, 'a phone upright');
  const group = (await accessibilityTree(phone)).filter((n) => n.role === 'group');
  assert.deepEqual(group.map((n) => n.name), ['Editing keys']);
  await phone.close();
});

// ---------------------------------------------------------------------------------------------
// The site.

test('each file of the site is fetched once; a new run fetches the program no more', async () => {
  const context = await browser.createBrowserContext();  // a first visit: nothing cached
  const requests = [];
  const page = await openPage({context, requests});
  const count = (urls) => {
    const counts = {};
    for (const url of urls) {
      const name = new URL(url).pathname.slice(1) || 'index.html';
      if (url.startsWith(origin)) counts[name] = (counts[name] || 0) + 1;
    }
    return counts;
  };
  assert.deepEqual(count(requests), Object.fromEntries(SITE_FILES.map((f) => [f, 1])));
  requests.length = 0;
  await ctrl('c').run(page);
  await settle(page);
  await page.keyboard.type('x');
  await settle(page);
  await page.keyboard.press('Enter');
  await settle(page);
  assert.equal(rowText(await readScreen(page), 2), 'LOW INDEX=?');
  // The new worker's two scripts are asked for again (and answered Not Modified), not the program.
  assert.deepEqual(Object.keys(count(requests)).sort(), ['torvek.js', 'worker.js'], JSON.stringify(count(requests)));
  await context.close();
});

// One request to the site's server, with these headers: {status, headers, body}.
function get(port, pathname, headers = {}) {
  return new Promise((resolve, reject) => {
    http.get({host: '127.0.0.1', port, path: pathname, headers}, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks)}));
    }).on('error', reject);
  });
}

test('the local server: ETags answered with Not Modified, compressed responses', async () => {
  const port = server.address().port;
  const decode = {br: zlib.brotliDecompressSync, gzip: zlib.gunzipSync, identity: (b) => b};
  for (const file of ['page.js', 'torvek.wasm', 'index.html']) {
    const original = fs.readFileSync(path.join(SITE, file));
    const tags = new Set();
    for (const [accept, encoding] of [['gzip, deflate, br', 'br'], ['gzip', 'gzip'], ['br;q=0, gzip', 'gzip'], ['', 'identity']]) {
      const first = await get(port, '/' + file, accept ? {'Accept-Encoding': accept} : {});
      assert.equal(first.status, 200);
      assert.equal(first.headers['content-encoding'] || 'identity', encoding, `${file} for "${accept}"`);
      assert.ok(decode[encoding](first.body).equals(original), `${file}, ${encoding}: the bytes`);
      if (encoding !== 'identity') assert.ok(first.body.length < original.length * 0.6, `${file}, ${encoding}: compressed`);
      assert.equal(first.headers.vary, 'Accept-Encoding');
      const tag = first.headers.etag;
      tags.add(tag);
      const again = await get(port, '/' + file, {'Accept-Encoding': accept, 'If-None-Match': tag});
      assert.equal(again.status, 304, `${file}, ${encoding}`);
      assert.equal(again.body.length, 0);
      assert.equal(again.headers.etag, tag);
    }
    assert.equal(tags.size, 3, `${file}: a tag for each form`);
  }
  // The font is compressed already: sent as it is, with its tag.
  const font = await get(port, '/DejaVuSansMono-cp437.woff2', {'Accept-Encoding': 'br, gzip'});
  assert.equal(font.headers['content-encoding'], undefined);
  assert.equal(font.headers['content-type'], 'font/woff2');
  assert.equal((await get(port, '/DejaVuSansMono-cp437.woff2', {'If-None-Match': font.headers.etag})).status, 304);
  // A changed file gets a new tag.
  const probe = path.join(SITE, 'etag-probe.txt');
  try {
    fs.writeFileSync(probe, 'one');
    const one = await get(port, '/etag-probe.txt');
    fs.writeFileSync(probe, 'two, longer');
    const two = await get(port, '/etag-probe.txt', {'If-None-Match': one.headers.etag});
    assert.equal(two.status, 200);
    assert.equal(two.body.toString(), 'two, longer');
  } finally {
    fs.rmSync(probe, {force: true});
  }
});

test('the site works under any path of a host', async () => {
  const base = '/some/sub path/torvek/';
  const sub = await serve(SITE, 0, {base});
  try {
    const at = `http://127.0.0.1:${sub.address().port}`;
    assert.equal((await get(sub.address().port, encodeURI(base.slice(0, -1)))).headers.location, base);
    assert.equal((await get(sub.address().port, '/index.html')).status, 404, 'nothing outside the path');
    const requests = [];
    const page = await openPage({at: at + encodeURI(base), requests});
    await typeAnswers(page, ['1']);
    assert.equal(rowText(await readScreen(page), 3), 'HIGH INDEX=?');
    for (const url of requests.filter((u) => !u.startsWith('data:'))) assert.ok(url.startsWith(at + encodeURI(base)), url);
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    sub.close();
  }
});

// Every code page 437 glyph is in the page's font, all of one advance width: read from the
// font file the site serves (its cmap and hmtx tables).
test('the page\'s font has every code page 437 glyph, one cell wide', () => {
  const glyphs = JSON.parse(execFileSync(PTY_SCREENS, ['--cp437'], {encoding: 'utf8'}));
  const css = fs.readFileSync(path.join(SITE, 'page.css'), 'utf8');
  const fontFile = /src: url\("([^"]+)"\) format\("woff2"\)/.exec(css)[1];
  const {glyphOf, advanceOf, characters} = readFont(readWoff2(fs.readFileSync(path.join(SITE, fontFile))));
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
  // Cut down to those: it maps no other character.
  const shown = new Set(glyphs.map((g) => g.codePointAt(0)));
  assert.deepEqual(characters.filter((ch) => !shown.has(ch)).map((ch) => ch.toString(16)), [], 'characters beyond code page 437');
});

test('the page fetches nothing from another site', () => {
  assert.deepEqual(foreignRequests, []);
});

// The tables of a WOFF2 font (its one Brotli stream holds them one after the other, in the order
// of its table directory), as {tag: Buffer}. The glyph outlines may be stored transformed; the
// tables read here never are.
function readWoff2(font) {
  assert.equal(font.toString('latin1', 0, 4), 'wOF2');
  const count = font.readUInt16BE(12);
  const compressedSize = font.readUInt32BE(20);
  const KNOWN = {0: 'cmap', 2: 'hhea', 3: 'hmtx', 10: 'glyf', 11: 'loca'};  // the indices of WOFF2's known tags
  let at = 48;
  const base128 = () => {
    let value = 0;
    for (;;) {
      const byte = font[at++];
      value = value * 128 + (byte & 0x7f);
      if (!(byte & 0x80)) return value;
    }
  };
  const entries = [];
  for (let i = 0; i < count; i++) {
    const flags = font[at++];
    let tag = KNOWN[flags & 0x3f] || `#${flags & 0x3f}`;
    if ((flags & 0x3f) === 63) {
      tag = font.toString('latin1', at, at + 4);
      at += 4;
    }
    const version = flags >> 6;
    const length = base128();
    const transformed = tag === 'glyf' || tag === 'loca' ? version === 0 : version !== 0;
    entries.push({tag, length: transformed ? base128() : length, transformed});
  }
  const data = zlib.brotliDecompressSync(font.subarray(at, at + compressedSize));
  const tables = {};
  let offset = 0;
  for (const entry of entries) {
    if (!entry.transformed) tables[entry.tag] = data.subarray(offset, offset + entry.length);
    offset += entry.length;
  }
  assert.equal(offset, data.length, 'the tables fill the stream');
  return tables;
}

// A TrueType font's character map (format 4, the Unicode BMP): the glyph of a character, and
// every character it maps; and the glyphs' horizontal advances.
function readFont(tables) {
  for (const tag of ['cmap', 'hhea', 'hmtx']) assert.ok(tables[tag], `the font's ${tag} table`);
  const cmap = tables.cmap;
  let format4 = null;
  for (let i = 0; i < cmap.readUInt16BE(2); i++) {
    const at = 4 + 8 * i;
    const platform = cmap.readUInt16BE(at);
    const encoding = cmap.readUInt16BE(at + 2);
    const offset = cmap.readUInt32BE(at + 4);
    if ((platform === 3 && encoding === 1 || platform === 0) && cmap.readUInt16BE(offset) === 4) format4 = cmap.subarray(offset);
  }
  assert.ok(format4, 'the font has a Unicode character map');
  const segments = format4.readUInt16BE(6) / 2;
  const ends = 14;
  const starts = ends + 2 * segments + 2;
  const deltas = starts + 2 * segments;
  const ranges = deltas + 2 * segments;
  const glyphOf = (ch) => {
    for (let s = 0; s < segments; s++) {
      if (ch > format4.readUInt16BE(ends + 2 * s)) continue;
      const start = format4.readUInt16BE(starts + 2 * s);
      if (ch < start) return 0;
      const delta = format4.readInt16BE(deltas + 2 * s);
      const range = format4.readUInt16BE(ranges + 2 * s);
      if (range === 0) return (ch + delta) & 0xffff;
      const id = format4.readUInt16BE(ranges + 2 * s + range + 2 * (ch - start));
      return id === 0 ? 0 : (id + delta) & 0xffff;
    }
    return 0;
  };
  const characters = [];
  for (let s = 0; s < segments; s++) {
    for (let ch = format4.readUInt16BE(starts + 2 * s); ch <= format4.readUInt16BE(ends + 2 * s) && ch < 0xffff; ch++) {
      if (glyphOf(ch) !== 0) characters.push(ch);
    }
  }
  const metrics = tables.hhea.readUInt16BE(34);
  const advanceOf = (id) => tables.hmtx.readUInt16BE(4 * Math.min(id, metrics - 1));
  return {glyphOf, advanceOf, characters};
}
