// The page in Chromium (Blink), Debian's, headless, driven by puppeteer-core: the tests every
// engine runs (suite.js), and those only the DevTools protocol allows: the clipboard, the
// accessibility tree Chromium builds for screen readers, every request the page and its workers
// make, a phone's touch screen and pixels.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const {
  SITE, PTY_SCREENS, env, setUp, ctrl, openPage, settle, readScreen, rowText, typeAnswers, assertAccessible,
} = require('./harness.js');

// The files the page fetches when it opens, each once (the service worker then fetches the rest
// of the site: the manifest's icons, for one; suite.js tests it): the program's build with
// threads, the page being cross-origin isolated, its threads' workers made from the one copy of
// their scripts.
const SITE_FILES = ['index.html', 'xterm.css', 'page.css', 'xterm.js', 'page.js', 'DejaVuSansMono-cp437.woff2',
                    'torvek-threads.wasm', 'torvek-threads.js', 'torvek-threads.worker.js', 'thread.js', 'worker.js',
                    'icon.svg'];

setUp('chromium', {args: ['--window-size=1000,640']});
require('./suite.js');

const PHONE = {width: 390, height: 844, isMobile: true, hasTouch: true};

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
    description: n.description?.value,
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
  assert.match(one('textbox').description, /^F6: from the console to the buttons/, 'the way out of the console');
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
  const phone = await openPage({viewport: PHONE});
  await assertAccessible(phone, 'a phone upright');
  const group = (await accessibilityTree(phone)).filter((n) => n.role === 'group');
  assert.deepEqual(group.map((n) => n.name), ['Editing keys']);
  await phone.close();
});

// ---------------------------------------------------------------------------------------------
// A touch screen.

test('a phone: a key tapped types and is not left lit (no hover on a touch screen)', async () => {
  const page = await openPage({viewport: {...PHONE, deviceScaleFactor: 3}});
  const look = (key) => page.$eval(`#keys [data-key="${key}"]`, (b) => {
    const style = getComputedStyle(b);
    return [style.color, style.borderColor];
  });
  const untouched = await look('home');
  await page.keyboard.type('12');
  await page.tap('#keys [data-key="left"]');
  await page.tap('#keys [data-key="delete"]');
  await settle(page);
  const screen = await readScreen(page);
  assert.equal(rowText(screen, 2), 'LOW INDEX=? 1');
  assert.deepEqual(await look('delete'), untouched, 'the last key tapped');
  assert.equal(await page.evaluate(() => document.activeElement === window.torvek.term.textarea), true, 'the focus stays in the console');
  await page.close();
});

// ---------------------------------------------------------------------------------------------
// The site.

test('each file of the site is fetched once, of one build of the program; a new run fetches the program no more', async () => {
  const context = await env.browser.createBrowserContext();  // a first visit: nothing cached
  const requests = [];
  const page = await openPage({context, requests});
  const count = (urls) => {
    const counts = {};
    for (const url of urls) {
      const name = new URL(url).pathname.slice(1) || 'index.html';
      if (url.startsWith(env.origin)) counts[name] = (counts[name] || 0) + 1;
    }
    return counts;
  };
  await page.evaluate(() => navigator.serviceWorker.ready);
  const {'sw.js': worker, ...files} = count(requests);
  assert.deepEqual(files, Object.fromEntries(SITE_FILES.map((f) => [f, 1])));
  assert.ok(!worker || worker === 1, 'the service worker fetched once');
  requests.length = 0;
  await ctrl('c').run(page);
  await settle(page);
  await page.keyboard.type('x');
  await settle(page);
  await page.keyboard.press('Enter');
  await settle(page);
  assert.equal(rowText(await readScreen(page), 2), 'LOW INDEX=?');
  // The new worker's script is asked for again (and answered Not Modified), not the program's.
  assert.deepEqual(Object.keys(count(requests)), ['worker.js'], JSON.stringify(count(requests)));
  await context.close();
});

// One request to the site's server, with these headers: {status, headers, body}.

// What Chromium checks before it offers to install the page as an app: a manifest with a name,
// a start address and icons it can load, a page served from a secure context.
test('installable: Chromium finds the manifest and its icons, and no reason not to install the page', async () => {
  const page = await openPage();
  await page.evaluate(() => navigator.serviceWorker.ready);
  const session = await page.createCDPSession();
  const {url, errors, data} = await session.send('Page.getAppManifest');
  assert.equal(url, `${env.origin}/manifest.webmanifest`);
  assert.deepEqual(errors, []);
  assert.equal(JSON.parse(data).short_name, 'torvek');
  const {installabilityErrors} = await session.send('Page.getInstallabilityErrors');
  assert.deepEqual(installabilityErrors, []);
  await session.detach();
  await page.close();
});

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
  assert.deepEqual(env.foreignRequests, []);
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