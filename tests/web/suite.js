// The page in a browser engine, typed at as a person types. Every dialogue is also typed, as the
// bytes an xterm sends for the same keys, at the native binary in a pseudo-terminal: after each
// step the page's screen, read from the terminal component's buffer, must be that screen, cell by
// cell, with the same cursor, shape and bells. What only the page does is read as a person meets
// it: the cursor from the pixels drawn, the layout from the boxes in the window, the status line,
// the focus, axe-core's check.
//
// These are the tests every engine runs (chromium.test.js, firefox.test.js, webkit.test.js);
// each engine's file adds what only its driver can do.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {serve} = require('../../web/serve.js');
const {stamp} = require('../../web/stamp.js');
const {
  SITE, env, shotPath, type, press, ctrl, alt, click, answer, openPage, settle, readScreen, rowText, describe, dialogue,
  ptyScreens, assertSameScreen, typeAnswers, pageErrors, cellPixels, cursorBand, assertAccessible, get,
} = require('./harness.js');

test('the typical run, then a new run without a reload', async () => {
  const {page, screens} = await dialogue('typical run',
      [answer('1'), answer('3'), answer('2'), answer('1'), answer('0')]);
  const last = screens.at(-1);
  assert.equal(rowText(last, 1), 'TO CALCULATE THE SUM OF A SERIES.');
  assert.equal(rowText(last, 9), 'SUM= 14');
  assert.equal(last.exited, true);
  assert.equal(await page.evaluate(() => window.torvek.state.status), 0);
  await page.screenshot({path: shotPath('typical-run.png'), captureBeyondViewport: false});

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

// The status line says what the program reads keys for; the key buttons are offered while a key
// does something, Break among them (at the end prompt it is one more key).
const statusBar = (page) => page.evaluate(() => ({
  status: document.getElementById('status').textContent,
  offered: [...document.querySelectorAll('#buttons button[data-key]')].filter((b) => !b.disabled).map((b) => b.textContent),
}));
const ASKING = {status: 'Type the answer; Enter ends it.', offered: ['Ctrl+T', 'Ctrl+Break']};

test('the status line names what each wait wants: an answer, or one key at the end prompt', async () => {
  const page = await openPage();
  assert.deepEqual(await statusBar(page), ASKING, 'the first question');
  await typeAnswers(page, ['1']);
  await page.keyboard.type('23');
  await settle(page);
  assert.deepEqual(await statusBar(page), ASKING, 'the second question, half answered');
  await ctrl('c').run(page);
  await settle(page);
  assert.equal(rowText(await readScreen(page), 4), 'Hit any key to return to system');
  assert.deepEqual(await statusBar(page), {status: 'Press a key to end the run.', offered: ['Ctrl+T', 'Ctrl+Break']},
                   'the end prompt');
  await page.click('#key-break');
  await settle(page);
  assert.equal((await readScreen(page)).exited, true, 'Break is a key like any other there');
  assert.deepEqual(await statusBar(page), {status: 'The run is over: Enter starts another.', offered: []}, 'the end');
  // An error's end prompt is the same.
  await page.keyboard.press('Enter');
  await settle(page);
  await typeAnswers(page, ['128', '128', '2', '1', '0']);
  assert.match(rowText(await readScreen(page), 10), /^Overflow/);
  assert.equal((await statusBar(page)).status, 'Press a key to end the run.');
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
  // On one thread, so that the sum's length does not depend on the machine's cores.
  const page = await openPage({at: `${env.origin}/?threads=1`});
  await page.evaluate(() => {
    window.statusTexts = [];
    window.elapsedTexts = [];
    const status = document.getElementById('status');
    const elapsed = document.getElementById('elapsed');
    const changes = {childList: true, characterData: true, subtree: true};
    new MutationObserver(() => window.statusTexts.push(status.textContent)).observe(status, changes);
    new MutationObserver(() => window.elapsedTexts.push(elapsed.textContent)).observe(elapsed, changes);
  });
  // The longest run, 2^25 + 1 passes: about 2.1 s on one thread at the page's 64 ns a pass
  // (doc/performance.md), still over half a second on a machine four times as fast.
  await typeAnswers(page, ['-16777216', '16777216', '1.0000001', '1']);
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
    offered: [...document.querySelectorAll('button[data-key]')].filter((b) => !b.disabled).map((b) => b.textContent),
  }));
  assert.equal(busy.ended, false, 'the sum was made in less than half a second: make it longer');
  assert.equal(busy.status, 'The sum is being made…');
  assert.deepEqual(busy.offered, [], 'a key does nothing while the sum is made: none is offered');
  assert.ok(Number(/^(\d+\.\d) s so far$/.exec(busy.elapsed)[1]) >= 0.5, busy.elapsed);
  // The time is said from half a second on: the first shown is the first tick past it (the clock
  // ticks every 0.1 s), under a second on a busy machine too.
  const first = (await page.evaluate(() => window.elapsedTexts)).find((text) => text !== '');
  assert.ok(Number(/^(\d+\.\d) s so far$/.exec(first)[1]) < 1, `the time first said: ${first}`);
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

// Every core. Where the browser gives a cross-origin isolated page shared memory (Chromium and
// Firefox do; WebKitGTK gives none), the page sums with the summation's workers as threads;
// served without the headers that isolate it, or where the browser has no shared memory, on
// one thread. Either way each long run shows what the terminal shows, cell by cell, its last
// digit and its error report included, and the line under the status line says on how many
// cores the page sums, or why on one.
const LONG_RUNS = [
  {name: 'a long sum', steps: [answer('1'), answer('1000000'), answer('1.000001'), answer('1'), answer('0')]},
  {name: 'a negative base', steps: [answer('-1000000'), answer('1000000'), answer('-1.0000001'), answer('3'), answer('-1')]},
  {name: 'an index that stalls at 2^24', steps: [answer('16000000'), answer('17000000'), answer('1'), answer('1'), answer('0')]},
  {name: 'an overflow late in the run',
   steps: [answer('1'), answer('1000000'), answer('1.0001'), answer('1'), answer('0'), [type(' ')]]},
];

test('every core where the browser allows it, else one thread: long runs as at the terminal, the cores said', async () => {
  const plain = await serve(SITE, 0, {isolated: false});
  try {
    const shared = env.features.sharedMemory;
    const ways = [
      {name: 'isolated, 4 threads', at: `${env.origin}/?threads=4`, build: shared ? 'threads' : 'one', threads: shared ? 4 : 1,
       cores: shared ? /^Sums on 4 cores\.$/ : /^Sums on one core: this browser gives the page no shared memory\.$/},
      {name: 'not isolated', at: `http://127.0.0.1:${plain.address().port}/`, build: 'one', threads: 1,
       cores: /^Sums on one core: the page is not cross-origin isolated/},
    ];
    for (const run of LONG_RUNS) {
      const terminal = ptyScreens(run.steps);
      for (const way of ways) {
        const {page} = await dialogue(`${run.name}, ${way.name}`, run.steps, {at: way.at, terminal});
        const seen = await page.evaluate(() => ({
          build: window.torvek.state.build, threads: window.torvek.state.threads, started: window.torvek.state.threadsStarted,
          cores: document.getElementById('cores').textContent,
        }));
        assert.deepEqual([seen.build, seen.threads], [way.build, way.threads], `${run.name}, ${way.name}`);
        assert.match(seen.cores, way.cores);
        if (way.threads > 1) assert.ok(seen.started > 1, `${run.name}: several threads made the sum (${seen.started})`);
        else assert.equal(seen.started, 0, run.name);
        await page.close();
      }
    }
  } finally {
    plain.close();
  }
});

// The build with threads loads the program into its threads' workers while the banner shows,
// and a sum cannot start a thread in a worker still loading: typed keys wait until all have
// loaded. A whole long dialogue pasted the moment a new run starts (Enter at the end of a run,
// then the paste: both reach the new run before its program does), with as many threads as the
// page takes (its memory is sized for that many), is taken whole, as at the terminal.
test('a long dialogue pasted as a new run starts, on the most threads: taken whole, as at the terminal', async () => {
  const bytes = ['1', '1000000', '1.000001', '1', '0'].map((a) => a + '\r').join('');
  const terminal = ptyScreens([[{bytes}]]);
  const page = await openPage({at: `${env.origin}/?threads=1000`});
  await ctrl('c').run(page);
  await settle(page);
  await page.keyboard.type('x');
  await settle(page);
  assert.equal((await readScreen(page)).exited, true);
  // What the terminal does with Enter and a paste (a synthetic paste event carries no text in
  // every engine), one right after the other.
  await page.evaluate((text) => {
    window.torvek.term.paste('\n');
    window.torvek.term.paste(text);
  }, bytes.replace(/\r/g, '\n'));
  await settle(page);
  assertSameScreen(await readScreen(page), (await terminal)[1], 'pasted at once');
  const seen = await page.evaluate(() => window.torvek.state);
  assert.equal(seen.runs, 2);
  if (env.features.sharedMemory) {
    assert.deepEqual([seen.build, seen.threads], ['threads', 16]);
    assert.ok(seen.threadsStarted > 1, `several threads made the sum (${seen.threadsStarted})`);
  }
  assert.deepEqual(await pageErrors(page), []);
  await page.close();
});

test('the bell flashes the console; with reduced motion asked for, only its frame', async () => {
  for (const reduce of env.features.media ? [false, true] : [false]) {
    const page = await openPage();
    if (env.features.media) {
      await page.emulateMediaFeatures([{name: 'prefers-reduced-motion', value: reduce ? 'reduce' : 'no-preference'}]);
    }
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

// The window, the screen in it, and what else is in view.
function geometry(page) {
  return page.evaluate(() => {
    const root = document.documentElement;
    const box = (element) => {
      const r = element.getBoundingClientRect();
      return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height};
    };
    const shown = (element) => element.getClientRects().length > 0;
    const inView = (element) => {
      const r = box(element);
      return r.left >= 0 && r.top >= 0 && r.right <= root.clientWidth && r.bottom <= root.clientHeight;
    };
    const view = document.getElementById('console');
    const screen = box(document.querySelector('.xterm-screen'));
    const buttons = [...document.querySelectorAll('button')].filter(shown);
    const keys = [...document.querySelectorAll('#keys button')].filter(shown);
    return {
      width: root.clientWidth, height: root.clientHeight, innerWidth: window.innerWidth, innerHeight: window.innerHeight,
      scrollWidth: root.scrollWidth, scrollHeight: root.scrollHeight, scrollX: window.scrollX, scrollY: window.scrollY,
      screen, view: box(view), panned: screen.width > view.clientWidth, pan: view.scrollLeft,
      cell: {width: screen.width / 80, height: screen.height / 25},
      font: window.torvek.term.options.fontSize,
      keys: keys.map((b) => b.textContent),
      keysBox: keys.length ? box(document.getElementById('keys')) : null,
      buttons: buttons.map((b) => ({label: b.textContent, inView: inView(b), disabled: b.disabled})),
      focus: document.activeElement.id || document.activeElement.className,
      status: document.getElementById('status-line').textContent.trim(),
      statusWhole: document.getElementById('status-line').scrollWidth <= document.getElementById('status-line').clientWidth,
      cores: {...box(document.getElementById('cores')), text: document.getElementById('cores').textContent},
    };
  });
}

const KEY_ROW = ['Esc', 'Ins', 'Del', 'Home', 'End', '←', '→', '↑', '↓', 'Ctrl+←', 'Ctrl+→', 'Ctrl+End', 'Tab', 'Enter',
                 'Ctrl+T', 'Break'];

// What every window shows: nothing of the page scrolls, every button in view, the status line
// whole; and by the window's kind:
//   wide      the whole screen, as large as the window allows (most of its width or height);
//   sideways  (a phone's, short and wide) the whole screen with the editing keys beside it, its
//             rows at least 10 px;
//   upright   (a phone's) a view as wide as the window of a screen wider than it, at a readable
//             size: rows of at least 14 px, a font of at least 12 px; the editing keys under it.
function assertLayout(g, size, when) {
  const what = `${size.name}, ${when}`;
  const within = (r) => r.left >= 0 && r.top >= 0 && r.right <= g.width && r.bottom <= g.height;
  assert.ok(g.scrollWidth <= g.width && g.scrollHeight <= g.height, `${what}: the page scrolls: ${g.scrollWidth}x${g.scrollHeight}`);
  assert.equal(g.innerWidth, g.width, `${what}: a vertical scroll bar`);
  assert.equal(g.innerHeight, g.height, `${what}: a horizontal scroll bar`);
  assert.deepEqual([g.scrollX, g.scrollY], [0, 0], `${what}: scrolled`);
  for (const button of g.buttons) assert.ok(button.inView, `${what}: the button ${button.label} is not in view`);
  assert.ok(g.statusWhole, `${what}: the status line "${g.status}" is cut off`);
  assert.ok(/^Sums on /.test(g.cores.text) && within(g.cores), `${what}: the cores "${g.cores.text}" not in view`);
  assert.deepEqual(g.keys, size.kind === 'wide' ? [] : KEY_ROW, `${what}: the editing keys`);
  if (size.kind === 'upright') {
    assert.ok(within(g.view), `${what}: the console's view is not wholly in view: ${JSON.stringify(g.view)}`);
    assert.ok(g.screen.width > g.width && g.panned, `${what}: no view of a wider screen: ${JSON.stringify(g.screen)}`);
    assert.ok(g.cell.height >= 14 && g.font >= 12, `${what}: too small to read: rows ${g.cell.height} px, font ${g.font} px`);
    assert.ok(g.keysBox.top >= g.view.bottom, `${what}: the keys are not under the screen`);
  } else {
    assert.ok(within(g.screen), `${what}: the screen is not wholly in view: ${JSON.stringify(g.screen)} in ${g.width}x${g.height}`);
    assert.ok(!g.panned, `${what}: a view of the screen, not the whole screen`);
  }
  if (size.kind === 'wide') {
    assert.ok(Math.max(g.screen.width / g.width, g.screen.height / g.height) > 0.8, `${what}: the screen is small: ${JSON.stringify(g.screen)}`);
  }
  if (size.kind === 'sideways') {
    assert.ok(g.keysBox.left >= g.screen.right, `${what}: the keys are not beside the screen`);
    assert.ok(g.cell.height >= 10, `${what}: rows of ${g.cell.height} px`);
  }
}

// The windows: a desktop's, and a phone's upright and sideways, with three device pixels to the
// CSS pixel and a touch screen where the engine's driver gives them. WebKit's window is at least
// 450 wide: its phone upright is as wide as that.
function windows() {
  const phone = (width, height) => ({width, height, deviceScaleFactor: env.engine === 'webkit' ? 1 : 3,
                                     ...(env.features.touch ? {isMobile: true, hasTouch: true} : {})});
  const all = [
    {name: '800x600', kind: 'wide', viewport: {width: 800, height: 600}},
    {name: '1920x1080', kind: 'wide', viewport: {width: 1920, height: 1080}},
    {name: '390x844 upright', kind: 'upright', viewport: phone(390, 844)},
    {name: '360x640 upright', kind: 'upright', viewport: phone(360, 640)},
    {name: '450x900 upright', kind: 'upright', viewport: phone(450, 900)},
    {name: '844x390 sideways', kind: 'sideways', viewport: phone(844, 390)},
  ];
  const narrowest = env.features.minWidth;
  return all.filter((w) => w.viewport.width >= narrowest && (w.name !== '450x900 upright' || narrowest === 450));
}

test('every window: the screen whole and as large as it fits, or upright a readable view of it; the editing keys on a phone', async () => {
  const cells = [];
  for (const size of windows()) {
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
    assert.deepEqual(disabled, size.kind !== 'wide' ? KEY_ROW.filter((k) => k !== 'Enter') : ['Ctrl+T', 'Ctrl+Break'], size.name);
    await page.screenshot({path: shotPath(`window-${size.name.replace(/ /g, '-')}.png`), captureBeyondViewport: false});
    if (size.kind !== 'wide') {
      // The keys type as the keys do: Enter starts the next run, and its keys are enabled again.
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

// The cursor's cell within the console's view (the part of the screen shown).
const cursorInView = (page) => page.evaluate(() => {
  const view = document.getElementById('console');
  const v = view.getBoundingClientRect();
  const pad = parseFloat(getComputedStyle(view).paddingLeft);
  const c = document.getElementById('cursor').getBoundingClientRect();
  return {inside: c.left >= v.left + pad - 0.5 && c.right <= v.right - pad + 0.5, cursor: [c.left, c.right], view: [v.left, v.right],
          pan: view.scrollLeft};
});

test('upright: the view follows the cursor, pans by hand, and shows the whole screen at a press', async () => {
  const size = windows().find((w) => w.kind === 'upright');
  const page = await openPage({viewport: size.viewport});
  assert.deepEqual(await cursorInView(page).then((c) => [c.inside, c.pan]), [true, 0], 'the dialogue\'s left columns');
  // A long answer moves the view with it, key by key; Home and the next line take it back.
  for (let i = 0; i < 6; i++) {
    await page.keyboard.type('1234567890');
    await settle(page);
    const at = await cursorInView(page);
    assert.ok(at.inside, `after ${10 * (i + 1)} digits: ${JSON.stringify(at)}`);
  }
  const far = await cursorInView(page);
  assert.ok(far.pan > 0, 'the view moved');
  await page.keyboard.press('Home');
  await settle(page);
  assert.deepEqual(await cursorInView(page).then((c) => [c.inside, c.pan]), [true, 0], 'Home');
  await page.keyboard.press('End');
  await settle(page);
  assert.ok((await cursorInView(page)).inside, 'End');
  // Panned by hand (a swipe on a touch screen, else a sideways wheel): the view moves; the next key
  // brings the cursor back into it. A wheel types nothing (no arrow keys, no bell).
  const box = await page.$eval('#console', (e) => {
    const r = e.getBoundingClientRect();
    return {x: r.left + r.width / 2, y: r.top + r.height / 2, width: r.width};
  });
  if (env.features.touch) {
    await page.touchscreen.touchStart(box.x, box.y);
    for (let i = 1; i <= 10; i++) await page.touchscreen.touchMove(box.x + i * box.width / 20, box.y);
    await page.touchscreen.touchEnd();
  } else {
    await page.mouse.move(box.x, box.y);
    await page.mouse.wheel({deltaY: 120});
    await page.mouse.wheel({deltaX: -box.width / 2});
  }
  await page.waitForFunction((from) => document.getElementById('console').scrollLeft < from - 20, {timeout: 3000}, far.pan);
  assert.equal((await cursorInView(page)).inside, false, 'panned away from the cursor');
  assert.equal((await readScreen(page)).bells, 0, 'the wheel typed nothing');
  await page.keyboard.type('5');
  await settle(page);
  assert.ok((await cursorInView(page)).inside, 'the next key');
  assert.equal(rowText(await readScreen(page), 2), 'LOW INDEX=? ' + '1234567890'.repeat(6) + '5');
  // The whole screen at once, and back.
  const readable = await geometry(page);
  await page.click('#whole-screen');
  const whole = await geometry(page);
  assert.ok(whole.screen.left >= 0 && whole.screen.right <= whole.width, `the whole screen: ${JSON.stringify(whole.screen)}`);
  assert.ok(!whole.panned && whole.font < readable.font, JSON.stringify([whole.font, readable.font]));
  assert.equal(await page.$eval('#whole-screen', (b) => b.getAttribute('aria-pressed')), 'true');
  await page.click('#whole-screen');
  const again = await geometry(page);
  assert.deepEqual([again.font, again.panned], [readable.font, true]);
  assert.equal(await page.$eval('#whole-screen', (b) => b.getAttribute('aria-pressed')), 'false');
  assert.ok((await cursorInView(page)).inside, 'the cursor in view again');
  assert.deepEqual(await pageErrors(page), []);
  await page.close();
});

// Whether the page fits the window, as it stands or with the terminal's font at `size`: each of
// its parts in view, nothing scrolled. Measured at once, before the page can fit itself again (a
// scroll bar coming or going resizes its window).
const fitsWindow = (page, size = null) => page.evaluate((fontSize) => {
  if (fontSize !== null) window.torvek.term.options.fontSize = fontSize;
  const root = document.documentElement;
  return ['#console', '#keys', '#title', '#status-line', '#buttons', '#hint', '#cores'].every((selector) => {
    const r = document.querySelector(selector).getBoundingClientRect();
    return r.width === 0 || (r.left >= 0 && r.top >= 0 && r.right <= root.clientWidth && r.bottom <= root.clientHeight);
  }) && root.scrollHeight <= root.clientHeight;
}, size);

test('the font is the largest, in quarter pixels, at which the page fits; the same after resizes', async () => {
  const fresh = {};
  const check = async (page, name) => {
    const font = await page.evaluate(() => window.torvek.term.options.fontSize);
    assert.ok(await fitsWindow(page), `${name}: ${font} px does not fit`);
    assert.equal(await fitsWindow(page, font + 0.25), false, `${name}: ${font + 0.25} px fits too, where ${font} px was taken`);
    await page.evaluate(() => window.dispatchEvent(new Event('resize')));
    await page.waitForFunction((size) => window.torvek.term.options.fontSize === size, {timeout: 2000}, font);
    return font;
  };
  const sizes = [[1366, 768], [2560, 1440], [1000, 640], [844, 390]];
  for (const [width, height] of sizes) {
    const page = await openPage({viewport: {width, height}});
    fresh[`${width}x${height}`] = await check(page, `${width}x${height}`);
    await page.close();
  }
  // One window resized through them: each size as a fresh window has it.
  const page = await openPage({viewport: {width: 800, height: 600}});
  for (const [width, height] of [...sizes, [1280, 720], [2560, 1440], [1366, 768]]) {
    await page.setViewport({width, height});
    await page.waitForFunction((w, h) => document.documentElement.clientWidth === w && document.documentElement.clientHeight === h,
                               {timeout: 2000}, width, height);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const font = await check(page, `resized to ${width}x${height}`);
    if (fresh[`${width}x${height}`]) assert.equal(font, fresh[`${width}x${height}`], `resized to ${width}x${height}`);
  }
  await page.close();
});

// The focus: inside the console every key is the program's, Tab too; F6 leaves it for the page's
// buttons, Tab and Shift+Tab go on through them and back into the console.
const focusNow = (page) => page.evaluate(() => {
  const active = document.activeElement;
  return active === window.torvek.term.textarea ? 'console' : active.textContent || active.id || active.tagName;
});

test('the keyboard: F6 from the console to the buttons and back, Tab through them, said where it is seen and heard', async () => {
  const page = await openPage();
  await page.keyboard.type('12');
  await settle(page);
  assert.equal(await focusNow(page), 'console');
  await page.keyboard.press('Tab');  // a key of the line editor
  await settle(page);
  assert.equal(rowText(await readScreen(page), 2), 'LOW INDEX=? 12', 'Tab typed (blanks to the next stop are shown later)');
  const before = await readScreen(page);
  await page.keyboard.press('F6');
  assert.equal(await focusNow(page), 'Ctrl+T', 'F6: the first button');
  await page.keyboard.press('Tab');
  assert.equal(await focusNow(page), 'Ctrl+Break');
  await page.keyboard.press('Tab');
  assert.equal(await focusNow(page), 'Copy screen');
  for (const expected of ['Ctrl+Break', 'Ctrl+T', 'console']) {
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    assert.equal(await focusNow(page), expected, 'Shift+Tab');
  }
  const after = await readScreen(page);
  assert.deepEqual([after.rows, after.bells], [before.rows, before.bells], 'F6 and the moves of the focus typed nothing');
  // A button pressed from the keyboard, then F6 back into the console, where typing goes on.
  await page.keyboard.press('F6');
  await page.keyboard.press('Enter');  // Ctrl+T: the function-key line
  await settle(page);
  assert.match(rowText(await readScreen(page), 25), /^1 {7}2 {7}3/);
  await page.keyboard.press('F6');
  assert.equal(await focusNow(page), 'console', 'F6 on a button');
  await page.keyboard.type('3');
  await settle(page);
  assert.match(rowText(await readScreen(page), 2), /^LOW INDEX=\? 12 +3$/);
  // Said where a sighted user sees it, under the status line, and as the console's description.
  const hint = await page.evaluate(() => {
    const element = document.getElementById(window.torvek.term.textarea.getAttribute('aria-describedby'));
    const r = element.getBoundingClientRect();
    return {text: element.textContent, shown: r.width > 0 && r.bottom <= document.documentElement.clientHeight};
  });
  assert.match(hint.text, /F6/);
  assert.ok(hint.shown, 'the hint is in view');
  assert.deepEqual(await pageErrors(page), []);
  await page.close();
});

test('axe finds nothing amiss: asking, at the end prompt, at the end, on a phone upright and sideways', async () => {
  const page = await openPage();
  await assertAccessible(page, 'asking');
  await ctrl('c').run(page);
  await settle(page);
  await assertAccessible(page, 'the end prompt');
  await page.keyboard.type('x');
  await settle(page);
  await assertAccessible(page, 'the run over');
  await page.close();
  for (const size of windows().filter((w) => w.kind !== 'wide')) {
    const phone = await openPage({viewport: size.viewport});
    await assertAccessible(phone, size.name);
    await phone.close();
  }
});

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
    for (const url of requests.filter((u) => !u.startsWith('data:') && !u.startsWith(`blob:${at}/`))) {
      assert.ok(url.startsWith(at + encodeURI(base)), url);
    }
    assert.deepEqual(await pageErrors(page), []);
    await page.close();
  } finally {
    sub.close();
  }
});


// ---------------------------------------------------------------------------------------------
// Offline and installable.

// A server stopped as a server that is gone: its open connections closed too.
function stop(server) {
  server.closeAllConnections();
  return new Promise((resolve) => server.close(resolve));
}

// The site's service worker, once the page has it: its version, and the cache it keeps.
const serviceWorker = (page) => page.evaluate(async () => {
  const registration = await navigator.serviceWorker.ready;
  const source = await (await caches.match(new URL('sw.js', location.href).href) || await fetch('sw.js')).text();
  const version = /version":"([0-9a-f]+)"/.exec(source)[1];
  const names = await caches.keys();
  const kept = names.includes(`torvek-${version}`) ?
    (await (await caches.open(`torvek-${version}`)).keys()).map((request) => new URL(request.url).pathname.split('/').pop()).sort() : [];
  return {version, active: registration.active !== null, controlled: navigator.serviceWorker.controller !== null, names, kept};
});

test('offline and installable: after one visit the page opens and runs with the server gone; a new version is taken at the next visit', async () => {
  // A copy of the site on a port of its own: the worker belongs to that origin.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'torvek-offline-'));
  const context = await env.browser.createBrowserContext();  // a first visit: nothing cached
  let server = null;
  try {
    for (const name of fs.readdirSync(SITE)) fs.copyFileSync(path.join(SITE, name), path.join(dir, name));
    const first = stamp(dir);
    server = await serve(dir, 0);
    const port = server.address().port;
    const at = `http://127.0.0.1:${port}/`;
    const manifest = JSON.parse(fs.readFileSync(path.join(dir, 'manifest.webmanifest'), 'utf8'));
    const files = fs.readdirSync(dir).filter((name) => name !== 'sw.js');
    assert.ok(manifest.icons.every((icon) => files.includes(icon.src)), 'the manifest\'s icons are in the site');

    // The first visit: the worker installed, every file of the site kept but the program's build
    // the page does not load (the one with threads where it is cross-origin isolated and the
    // browser has shared memory, else the other).
    const visit = await openPage({context, at});
    await visit.waitForFunction(async () => (await navigator.serviceWorker.ready).active !== null, {timeout: 10000});
    const worker = await serviceWorker(visit);
    const build = await visit.evaluate(() => window.torvek.state.build);
    assert.equal(build, env.features.sharedMemory ? 'threads' : 'one');
    const other = build === 'threads' ? /^torvek\.(js|wasm)$/ : /^(torvek-threads\.|thread\.js$)/;
    assert.deepEqual([worker.version, worker.names, worker.kept],
                     [first, [`torvek-${first}`], files.filter((name) => !other.test(name)).sort()]);
    await visit.close();

    // The server gone: the page opens and runs as it did, as cross-origin isolated as it was (the
    // headers kept with the files), on as many threads.
    await stop(server);
    server = null;
    const offline = await openPage({context, at});
    await typeAnswers(offline, ['1', '3', '2', '1', '0']);
    const done = await readScreen(offline);
    assert.equal(rowText(done, 9), 'SUM= 14', describe(done));
    assert.equal(await offline.evaluate(() => window.torvek.state.build), build, 'the same build offline');
    assert.deepEqual(await pageErrors(offline), []);
    await offline.close();

    // A new version of the site (the page's title changed): taken at the next visit, kept for the
    // one after it, the old version's cache dropped.
    const index = path.join(dir, 'index.html');
    fs.writeFileSync(index, fs.readFileSync(index, 'utf8').replace('<title>torvek: ', '<title>torvek (new): '));
    const second = stamp(dir);
    assert.notEqual(second, first);
    server = await serve(dir, port);
    const next = await openPage({context, at});
    assert.match(await next.evaluate(() => document.title), /^torvek \(new\): /, 'the next visit');
    await next.waitForFunction(async (version) => (await caches.keys()).join() === `torvek-${version}`, {timeout: 10000}, second);
    await next.close();
    await stop(server);
    server = null;
    const after = await openPage({context, at});
    assert.match(await after.evaluate(() => document.title), /^torvek \(new\): /, 'the visit after it, offline');
    await typeAnswers(after, ['1']);
    assert.equal(rowText(await readScreen(after), 3), 'HIGH INDEX=?');
    await after.close();
  } finally {
    if (server) await stop(server);
    await context.close();
    fs.rmSync(dir, {recursive: true, force: true});
  }
});

// The service worker keeps the headers that isolate the page with each file: a site whose host
// starts sending them is isolated from the next visit on, offline too. (On one thread: the build
// the page loads stays the same, so that the worker is not installed anew, which would fetch the
// site again, headers and all.)
test('offline, as isolated as the server last made the page: a host that adds the headers', async () => {
  const context = await env.browser.createBrowserContext();
  let server = await serve(SITE, 0, {isolated: false});
  const port = server.address().port;
  const at = `http://127.0.0.1:${port}/?threads=1`;
  const isolation = (page) => page.evaluate(() => [window.crossOriginIsolated, window.torvek.state.build]);
  try {
    const before = await openPage({context, at});
    await before.waitForFunction(async () => (await navigator.serviceWorker.ready).active !== null, {timeout: 10000});
    assert.deepEqual(await isolation(before), [false, 'one'], 'served without the headers');
    await before.close();
    await stop(server);
    server = await serve(SITE, port);
    const isolated = await openPage({context, at});
    assert.deepEqual(await isolation(isolated), [true, 'one'], 'served with them');
    await isolated.close();
    await stop(server);
    server = null;
    const offline = await openPage({context, at});
    assert.deepEqual(await isolation(offline), [true, 'one'], 'offline');
    await typeAnswers(offline, ['1', '3', '2', '1', '0']);
    assert.equal(rowText(await readScreen(offline), 9), 'SUM= 14');
    assert.deepEqual(await pageErrors(offline), []);
    await offline.close();
  } finally {
    if (server) await stop(server);
    await context.close();
  }
});
