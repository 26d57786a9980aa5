// The page: an 80 x 25 terminal (xterm.js) drawn by torvek's own terminal renderer, which runs
// with the rest of the program in a worker (worker.js). The terminal's bytes go to the program
// exactly as a terminal would send them, into its key decoder; the program's bytes go to the
// terminal exactly as they would go to a terminal. The page adds what a page needs:
// - the console's own cursor, drawn by the page: an underline, or the lower half of the cell,
//   as the program asks (DECSCUSR), shown and hidden as it asks (DECTCEM);
// - the screen as large as the window allows (the font size follows the window), or upright,
//   where that is too small to read, a view of it at a readable size that follows the cursor;
//   where a soft keyboard is likely (upright, or short and wide) the editing keys it lacks;
// - F6 from the console to the page's buttons and back (the console takes every other key);
// - buttons for the two keys a browser keeps for itself (Ctrl+T opens a tab; few keyboards have
//   a Break key), copying (a selection with Ctrl+C, Ctrl+Shift+C or the browser's menu; the
//   whole screen with a button), the bell as a short flash;
// - the status line (a live region), which says when the sum takes a while, and the console's
//   lines for screen readers, one by one as they are written (a log);
// - a new run once a run is over (a button, or Enter), with the program compiled once;
// - the sum on every core where the browser allows it, said under the status line.
'use strict';

(() => {
  const pageElement = document.getElementById('page');
  const consoleElement = document.getElementById('console');
  const statusElement = document.getElementById('status');
  const elapsedElement = document.getElementById('elapsed');
  const coresElement = document.getElementById('cores');
  const transcriptElement = document.getElementById('transcript');
  const newRunButton = document.getElementById('new-run');
  const copyButton = document.getElementById('copy-screen');
  const keyButtons = [...document.querySelectorAll('button[data-key]')];
  const encoder = new TextEncoder();
  const now = () => performance.timeOrigin + performance.now();

  const COLS = 80;
  const ROWS = 25;
  const TEXT_ROWS = 24;      // the text area, which scrolls; the last row is the function-key line
  const BUSY_AFTER_MS = 500; // a longer wait for the program is said on the status line
  const TRANSCRIPT_LINES = 200;
  // A terminal's mark of a break (the bytes FF 00 00), which the program's key decoder knows.
  const BREAK = new Uint8Array([0xff, 0x00, 0x00]);
  // What the status line says the page waits for: what the program reads keys for (an answer, or
  // one key at the end prompt), that it makes the sum, or that the run is over.
  const STATUS = {
    answer: 'Type the answer; Enter ends it.',
    key: 'Press a key to end the run.',
    busy: 'The sum is being made…',
    over: 'The run is over: Enter starts another.',
  };

  // Light grey on black: the page's palette gives colour 7 and the default foreground the
  // console's light grey, colour 0 and the default background black. The terminal's own cursor
  // is never seen (a transparent bar): the page draws the console's.
  const GREY = '#aaaaaa';
  const term = new Terminal({
    cols: COLS,
    rows: ROWS,
    scrollback: 0,
    fontFamily: '"TorvekMono", monospace',
    fontSize: 18,
    lineHeight: 1,
    letterSpacing: 0,
    cursorStyle: 'bar',
    cursorWidth: 1,
    cursorInactiveStyle: 'none',
    cursorBlink: false,
    minimumContrastRatio: 1,
    drawBoldTextInBrightColors: false,
    theme: {
      foreground: GREY, background: '#000000', cursor: 'rgba(0, 0, 0, 0)', cursorAccent: GREY,
      black: '#000000', white: GREY, selectionBackground: '#555555',
    },
  });

  // ---------------------------------------------------------------------------------------------
  // The cores. The program comes in two builds (cmake/web.cmake): one whose summation has a
  // worker on each core, as WebAssembly threads sharing one memory, and one that sums on its own
  // thread. Shared memory is given only to a cross-origin isolated page (web/serve.js sends the
  // headers that make it so), and not by every browser even then; elsewhere the page loads the
  // one-thread build, which prints the same bytes. The threads: one a core the browser reports,
  // at most MAX_THREADS (the threads' build has memory for that many), or as many as the
  // address asks for with ?threads=N (1 to MAX_THREADS, also beyond the cores: for measuring).
  const MAX_THREADS = 16;
  function coresToUse() {
    if (!window.crossOriginIsolated) return {threads: 1, why: 'not isolated'};
    try {
      if (!(new WebAssembly.Memory({initial: 1, maximum: 1, shared: true}).buffer instanceof SharedArrayBuffer)) {
        throw new Error('no shared memory');
      }
    } catch {
      return {threads: 1, why: 'no shared memory'};  // (with no SharedArrayBuffer at all, its name throws)
    }
    const asked = Number(new URLSearchParams(location.search).get('threads'));
    const threads = Number.isInteger(asked) && asked >= 1 ? asked : navigator.hardwareConcurrency || 1;
    return {threads: Math.min(threads, MAX_THREADS), why: null};
  }
  const cores = coresToUse();
  const build = cores.threads > 1
    ? {name: 'threads', wasm: 'torvek-threads.wasm', scripts: ['torvek-threads.js', 'torvek-threads.worker.js', 'thread.js']}
    : {name: 'one', wasm: 'torvek.wasm', scripts: ['torvek.js']};
  const CORES_TEXT = {
    'not isolated': 'Sums on one core: the page is not cross-origin isolated (its server sends no such headers).',
    'no shared memory': 'Sums on one core: this browser gives the page no shared memory.',
  };
  coresElement.textContent = cores.threads > 1 ? `Sums on ${cores.threads} cores.` : CORES_TEXT[cores.why] || 'Sums on one core.';

  // What the tests and the measurements read (see tests/web/).
  const state = {
    runs: 0,
    threads: cores.threads,  // the threads the program sums on
    build: build.name,       // its build: 'threads' or 'one'
    threadsStarted: 0,       // threads the run that ended last started (the summation's workers)
    sent: 0,          // typed bytes sent to this run
    handled: -1,      // typed bytes the program had taken or dropped when it last waited
    waiting: false,   // the program waits for a key with no bound
    reading: 'nothing',  // what the program reads keys for: 'nothing', 'answer' or 'key' (worker.js)
    writes: 0,        // writes the terminal has not finished yet
    ended: false,
    status: null,
    bells: 0,
    busySince: null,  // performance.now() when the program last went on after waiting; null: it waits
    bannerAt: null,   // performance.now() when the banner first stood on the screen
    lastInputAt: null,  // performance.now() when the last typed bytes were sent
    endedAt: null,      // performance.now() when the program said the run was over
  };
  let worker = null;
  // The run's threads besides the program's own (the build with threads): their workers, once
  // made (thread.js), and until then what they are to be given.
  let threads = {workers: [], ends: [], memory: null};

  // ---------------------------------------------------------------------------------------------
  // The program: fetched and compiled once, at once, and its scripts fetched once (the script of
  // the program, and in the build with threads those of its threads' workers); each run is a new
  // worker with a new instance of it, and in the build with threads a new worker for each of its
  // threads besides its own, made here from the same copies and joined to the program's worker
  // by a message channel each (thread.js says why here), once the program waits for its first
  // key: made sooner, they would take the processor from the program's start, and the banner
  // would stand later. A static host that does not give the program its type still serves it.
  const fetched = (name) => fetch(name).then((response) => {
    if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
    return response;
  });
  const program = Promise.all([
    fetched(build.wasm).then((response) => {
      if ((response.headers.get('Content-Type') || '').startsWith('application/wasm')) {
        return WebAssembly.compileStreaming(response);
      }
      return response.arrayBuffer().then((bytes) => WebAssembly.compile(bytes));
    }),
    ...build.scripts.map((name) => fetched(name).then((response) => response.blob())),
  ]).then(([module, main, threadScript, threadMaker]) =>
    ({module, main, threadScript, threadMaker: threadMaker ? URL.createObjectURL(threadMaker) : null}));

  function send(bytes) {
    if (!worker || state.ended) return;
    if (state.waiting) state.busySince = performance.now();
    state.sent += bytes.length;
    state.waiting = false;
    state.lastInputAt = performance.now();
    worker.postMessage({type: 'input', bytes, t: now()});
    showBusy();
  }

  // A key of the page's own (a button): its bytes, or at the finished screen Enter's new run.
  function pressKey(bytes) {
    if (state.ended) {
      if (bytes.length === 1 && bytes[0] === 0x0d) startRun();
      return;
    }
    send(bytes);
  }

  function written() {
    state.writes -= 1;
    if (state.bannerAt === null &&
        term.buffer.active.getLine(0).translateToString(true) === 'TO CALCULATE THE SUM OF A SERIES.') {
      state.bannerAt = performance.now();
    }
    drawCursor();
    whenIdle();
  }

  function onMessage(event) {
    const message = event.data;
    switch (message.type) {
      case 'output':
        state.writes += 1;
        term.write(message.bytes, written);
        break;
      case 'reading':
        state.reading = message.what;
        showBusy();
        keysSoon();
        break;
      case 'waiting':
        makeThreads();
        state.handled = message.handled;
        state.waiting = true;
        // Bytes still on their way wake the program again at once.
        state.busySince = message.handled === state.sent ? null : performance.now();
        showBusy();
        whenIdle();
        break;
      case 'memory':  // the program's, shared: for its threads' workers
        threads.memory = message.memory;
        break;
      case 'ended':
        state.ended = true;
        state.endedAt = performance.now();
        state.status = message.status;
        state.threadsStarted = message.threadsStarted;
        state.waiting = false;
        state.reading = 'nothing';
        state.busySince = null;
        showBusy();
        showKeys();
        newRunButton.hidden = false;
        newRunButton.focus({preventScroll: true});
        whenIdle();
        break;
    }
  }

  // The workers of the run's threads, given the program, its memory and their end of a channel
  // to the program's worker.
  function makeThreads() {
    const run = threads;
    if (!run.memory || !run.ends.length) return;
    program.then(({module, threadScript, threadMaker}) => {
      for (const end of run.ends.splice(0)) {
        const thread = new Worker(threadMaker);
        thread.onerror = worker.onerror;
        thread.postMessage({port: end, script: threadScript, module, memory: run.memory}, [end]);
        run.workers.push(thread);
      }
    });
  }

  function startRun() {
    if (worker) worker.terminate();
    for (const thread of threads.workers) thread.terminate();
    threads = {workers: [], ends: [], memory: null};
    Object.assign(state, {sent: 0, handled: -1, waiting: false, reading: 'nothing', ended: false, status: null,
                          endedAt: null, busySince: null, threadsStarted: 0});
    state.runs += 1;
    term.reset();
    cursor.visible = true;
    cursor.shape = START_SHAPE;
    resetTranscript();
    showKeys();
    newRunButton.hidden = true;
    showStatus('Starting…');
    const runWorker = new Worker('worker.js');
    worker = runWorker;
    worker.onmessage = onMessage;
    worker.onerror = (error) => showStatus('The program failed: ' + error.message);
    const runThreads = threads;
    program.then(({module, main, threadMaker}) => {
      if (runWorker !== worker) return;  // a new run began meanwhile
      const ports = [];
      for (let i = 1; threadMaker && i < cores.threads; i++) {
        const channel = new MessageChannel();
        runThreads.ends.push(channel.port2);
        ports.push(channel.port1);
      }
      runWorker.postMessage({type: 'start', module, script: main, ports, threads: cores.threads}, ports);
    }, (error) => showStatus('The program could not be loaded: ' + error.message));
    term.focus();
  }

  // ---------------------------------------------------------------------------------------------
  // The status line says what the program reads keys for, as it tells the page: an answer, or one
  // key at the end prompt. Between its questions it reads none for a moment, and the line stays
  // as it was; once that has lasted more than half a second it is making the sum: the line says
  // so once (the live region announces it), and the time so far stands beside it (a timer, which
  // is not announced at every tick).
  let statusText = '';
  let busyTimer = 0;

  function showStatus(text) {
    if (text !== statusText) statusElement.textContent = statusText = text;
  }

  function showBusy() {
    const busyFor = state.busySince === null || state.reading !== 'nothing' ? -1 : performance.now() - state.busySince;
    if (state.ended) showStatus(STATUS.over);
    else if (busyFor > BUSY_AFTER_MS) showStatus(STATUS.busy);
    else if (state.reading !== 'nothing') showStatus(STATUS[state.reading]);
    elapsedElement.textContent = !state.ended && busyFor > BUSY_AFTER_MS ? `${(busyFor / 1000).toFixed(1)} s so far` : '';
    const ticking = state.busySince !== null && !state.ended;
    if (ticking && !busyTimer) busyTimer = setInterval(showBusy, 100);
    if (!ticking && busyTimer) {
      clearInterval(busyTimer);
      busyTimer = 0;
    }
  }

  // The key buttons are offered while a key would do something: while the program reads keys
  // (the keys of the end prompt among them: every key ends it), and at the end of a run Enter,
  // which starts the next. While it makes the sum a key does nothing, so they are disabled; the
  // moment between two questions is shorter than a frame and is not shown (nor does it take the
  // focus from a button).
  function showKeys() {
    for (const button of keyButtons) {
      button.disabled = state.ended ? button.dataset.key !== 'enter' : state.reading === 'nothing';
    }
  }

  let keysFrame = 0;
  function keysSoon() {
    if (state.reading !== 'nothing') {
      showKeys();
    } else if (!keysFrame) {
      keysFrame = requestAnimationFrame(() => {
        keysFrame = 0;
        showKeys();
      });
    }
  }

  // ---------------------------------------------------------------------------------------------
  // The cursor. The program asks for its shape with DECSCUSR and shows and hides it with DECTCEM,
  // as at a terminal; the page's terminal starts with the console's underline, which DECSCUSR 0
  // (the terminal's own default) gives back. A block (1, 2) is drawn as the console's insert
  // cursor, the lower half of the cell; the console has no other shapes, so the rest are
  // underlines. It is drawn over the cell in difference, so that a glyph under it stays legible,
  // and kept in its shape, dimmed, while the console has not the focus.
  const START_SHAPE = 'underline';
  const cursor = {visible: true, shape: START_SHAPE};
  const cursorElement = document.createElement('div');
  cursorElement.id = 'cursor';
  cursorElement.setAttribute('aria-hidden', 'true');
  let screenElement = null;

  term.parser.registerCsiHandler({intermediates: ' ', final: 'q'}, (params) => {
    const p = typeof params[0] === 'number' ? params[0] : 0;
    cursor.shape = p === 0 ? START_SHAPE : p <= 2 ? 'half' : 'underline';
    drawCursor();
    return true;
  });
  const cursorMode = (visible) => (params) => {
    if (params.includes(25)) cursor.visible = visible;
    return false;  // the terminal sets the mode too
  };
  term.parser.registerCsiHandler({prefix: '?', final: 'h'}, cursorMode(true));
  term.parser.registerCsiHandler({prefix: '?', final: 'l'}, cursorMode(false));

  function drawCursor() {
    if (!screenElement) return;
    const shown = cursor.visible;
    cursorElement.classList.toggle('shown', shown);
    if (!shown) return;
    const dpr = window.devicePixelRatio || 1;
    const px = (value) => Math.round(value * dpr) / dpr;
    const box = screenElement.getBoundingClientRect();
    const cellWidth = box.width / COLS;
    const cellHeight = box.height / ROWS;
    const buffer = term.buffer.active;
    const col = Math.min(buffer.cursorX, COLS - 1);  // past the last column: shown in it
    const left = px(col * cellWidth);
    const top = px(buffer.cursorY * cellHeight);
    const bottom = px((buffer.cursorY + 1) * cellHeight);
    // The underline: scan lines 13 and 14 of the PC's 16 (the last stays dark), at least a pixel.
    const shapeTop = cursor.shape === 'half' ? px(top + cellHeight / 2) : px(top + cellHeight * 13 / 16);
    const shapeBottom = cursor.shape === 'half' ? bottom : Math.max(shapeTop + 1 / dpr, px(top + cellHeight * 15 / 16));
    panToCursor(col * cellWidth, (col + 1) * cellWidth, cellWidth);
    cursorElement.style.transform = `translate(${left}px, ${shapeTop}px)`;
    cursorElement.style.width = `${px((col + 1) * cellWidth) - left}px`;
    cursorElement.style.height = `${shapeBottom - shapeTop}px`;
    cursorElement.classList.toggle('unfocused', document.activeElement !== term.textarea);
  }

  // ---------------------------------------------------------------------------------------------
  // The size. The font size is the largest (in quarter pixels) at which the whole screen, what
  // stands beside it (the key buttons, in a short wide window) and under it, and the page's
  // margins fit the window; the cells keep the font's proportions. Each size the terminal takes
  // costs it a measuring and a drawing, so few are tried: the size the screen's size at one pixel
  // gives, then a step down while it does not fit (the cells are whole device pixels, which the
  // estimate does not know), then a step up while that fits too.
  //
  // In a window upright that size can be too small to read (a phone: 7 px); the console is then a
  // view of the screen at the least readable size (rows of READABLE_ROW pixels and more, a font of
  // READABLE_FONT and more), as wide as the window, which keeps the cursor in view (the dialogue
  // lives in the left columns; a long answer moves the view with it) and pans with a swipe. The
  // button "Whole screen" shows the whole screen at the size that fits, and back.
  const MIN_FONT = 4;
  const MAX_FONT = 96;
  const READABLE_FONT = 12;
  const READABLE_ROW = 14;
  const BAR_WIDTH = 780;  // the title, the longest status text and the four buttons side by side
  const keysElement = document.getElementById('keys');
  const wholeButton = document.getElementById('whole-screen');
  let wholeAsked = false;  // the person asked for the whole screen

  // The width the page needs: its margins, the console with its frame, and the key buttons where
  // they stand beside it (in the console's row of the grid).
  function neededWidth() {
    const style = getComputedStyle(pageElement);
    let width = parseFloat(style.paddingLeft) + parseFloat(style.paddingRight) + consoleElement.offsetWidth;
    const keys = keysElement.getBoundingClientRect();
    const screen = consoleElement.getBoundingClientRect();
    if (keys.width > 0 && keys.top < screen.bottom && keys.bottom > screen.top) {
      width += parseFloat(style.columnGap) + keysElement.offsetWidth;
    }
    return width;
  }

  function fits() {
    return neededWidth() <= document.documentElement.clientWidth &&
           pageElement.offsetHeight <= document.documentElement.clientHeight;
  }

  // What stands around a screen of this size: across it and above and below it.
  function around(screenWidth, screenHeight) {
    return {width: neededWidth() - screenWidth, height: pageElement.offsetHeight - screenHeight};
  }

  // The size at which a screen of `perPixel` (its width and height at a font size of one pixel)
  // fits the window with `room` around it.
  function sizeFor(perPixel, room) {
    const width = document.documentElement.clientWidth;
    const height = document.documentElement.clientHeight;
    const size = Math.min((width - room.width) / perPixel.width, (height - room.height) / perPixel.height);
    return Math.max(MIN_FONT, Math.min(MAX_FONT, Math.floor(size * 4) / 4));
  }

  // Before the terminal is there: the font's own advance and line height.
  function firstSize() {
    const context = document.createElement('canvas').getContext('2d');
    context.font = '100px "TorvekMono"';
    const m = context.measureText('W');
    return sizeFor({width: COLS * m.width / 100, height: ROWS * (m.fontBoundingBoxAscent + m.fontBoundingBoxDescent) / 100},
                   around(0, 0));
  }

  const screenBox = () => screenElement.getBoundingClientRect();
  const rowHeight = () => screenBox().height / ROWS;

  // The largest size at which the whole screen fits.
  function fitWhole() {
    const perPixel = () => {
      const box = screenBox();
      return {width: box.width / term.options.fontSize, height: box.height / term.options.fontSize, box};
    };
    const screen = perPixel();
    let size = sizeFor(screen, around(screen.box.width, screen.box.height));
    setFontSize(size);
    while (size > MIN_FONT && !fits()) setFontSize(size -= 0.25);
    while (size < MAX_FONT) {
      setFontSize(size + 0.25);
      if (!fits()) break;
      size += 0.25;
    }
    setFontSize(size);
    return size;
  }

  // The least size at which the screen is readable.
  function fitReadable() {
    let size = READABLE_FONT;
    setFontSize(size);
    while (rowHeight() < READABLE_ROW && size < MAX_FONT) setFontSize(size += 0.25);
  }

  function fit() {
    if (!screenElement) return;
    pageElement.style.width = '';  // across the window while measuring
    pageElement.classList.remove('panned');
    fitWhole();
    const small = term.options.fontSize < READABLE_FONT || rowHeight() < READABLE_ROW;
    const upright = matchMedia('(orientation: portrait)').matches;
    wholeButton.hidden = !(small && upright);
    wholeButton.setAttribute('aria-pressed', String(wholeAsked));
    if (small && upright && !wholeAsked) {
      pageElement.classList.add('panned');
      fitReadable();
    } else {
      // The status line as wide as the console, or as the room its text needs beside the buttons.
      const width = document.documentElement.clientWidth;
      pageElement.style.width = `${Math.min(width, Math.max(neededWidth(), BAR_WIDTH))}px`;
    }
    drawCursor();
  }

  function setFontSize(size) {
    if (term.options.fontSize !== size) term.options.fontSize = size;
  }

  let fitFrame = 0;
  function fitSoon() {
    if (!fitFrame) fitFrame = requestAnimationFrame(() => { fitFrame = 0; fit(); });
  }
  window.addEventListener('resize', fitSoon);
  if (window.visualViewport) window.visualViewport.addEventListener('resize', fitSoon);
  wholeButton.addEventListener('click', () => {
    wholeAsked = !wholeAsked;
    fit();
  });

  // As the program moves the cursor, the view shows the screen's left edge wherever the cursor
  // can be seen from there with a margin of PAN_MARGIN cells after it; further right it pans just
  // far enough to show the cursor with that margin on either side. A swipe (or a sideways wheel,
  // or the scroll bar) pans it too, until the cursor moves again. The terminal takes no wheel
  // (below): it would make a wheel over the screen arrow keys, having no lines above its screen
  // to scroll to.
  const PAN_MARGIN = 4;
  function panToCursor(left, right, cellWidth) {
    if (!pageElement.classList.contains('panned')) return;
    const view = consoleElement;
    const inside = view.clientWidth - 2 * parseFloat(getComputedStyle(view).paddingLeft);
    const margin = Math.min(PAN_MARGIN * cellWidth, (inside - cellWidth) / 2);
    const x = view.scrollLeft;
    if (right + margin <= inside) view.scrollLeft = 0;
    else if (right + margin > x + inside) view.scrollLeft = right + margin - inside;
    else if (left - margin < x) view.scrollLeft = left - margin;
  }

  // ---------------------------------------------------------------------------------------------
  // The console's lines for screen readers. Whenever the program waits for a key (or the run is
  // over), every line of the screen that changed since the last time is added to the log, from
  // the top down, blank lines left out; the rows the text area scrolled by in between (the
  // terminal's scrolls) are allowed for. The line being typed on is the exception: while the
  // cursor stays on it, its changes are the person's own typing, which a screen reader echoes
  // itself; it is added once the cursor has left it, answer and all.
  const transcript = {said: [], editRow: null, scrolls: 0};
  term.onScroll(() => { transcript.scrolls += 1; });

  function resetTranscript() {
    transcript.said = new Array(ROWS).fill('');
    transcript.editRow = null;
    transcript.scrolls = 0;
    transcriptElement.replaceChildren();
  }

  function screenLines() {
    const buffer = term.buffer.active;
    return Array.from({length: ROWS}, (_, y) => buffer.getLine(y).translateToString(true).trimEnd());
  }

  function whenIdle() {
    if (!window.torvek.idle()) return;
    const rows = screenLines();
    const k = Math.min(transcript.scrolls, TEXT_ROWS);
    transcript.scrolls = 0;
    const said = [...transcript.said.slice(k, TEXT_ROWS), ...new Array(k).fill(''), transcript.said[TEXT_ROWS]];
    const editRow = transcript.editRow === null ? null : transcript.editRow - k;
    const cursorRow = cursor.visible ? term.buffer.active.cursorY : null;
    rows.forEach((text, row) => {
      if (text === said[row] || (row === cursorRow && row === editRow)) return;
      said[row] = text;
      if (text.trim() === '') return;
      const line = document.createElement('div');
      line.textContent = text;
      transcriptElement.append(line);
    });
    while (transcriptElement.childElementCount > TRANSCRIPT_LINES) transcriptElement.firstElementChild.remove();
    transcript.said = said;
    transcript.editRow = cursorRow;
  }

  // ---------------------------------------------------------------------------------------------
  // Copying. A copy the page makes itself (a selection by key, the screen by button) goes through
  // the browser's copy command, which needs no permission; the browser's own Copy (its menu) is
  // the terminal's. Either way the selection is cleared once copied, as in a terminal program.
  let copyText = null;
  document.addEventListener('copy', (event) => {
    if (copyText !== null) {
      event.clipboardData.setData('text/plain', copyText);
      event.preventDefault();
      event.stopImmediatePropagation();
      return;
    }
    if (term.hasSelection()) setTimeout(() => term.clearSelection(), 0);  // once the terminal has copied it
  }, true);

  function copy(text) {
    copyText = text;
    let copied = false;
    try {
      copied = document.execCommand('copy');
    } finally {
      copyText = null;
    }
    if (!copied && navigator.clipboard) navigator.clipboard.writeText(text).catch(() => {});
  }

  function screenText() {
    const lines = screenLines();
    while (lines.length && lines[lines.length - 1] === '') lines.pop();
    return lines.map((line) => line + '\n').join('');
  }

  let copiedTimer = 0;
  copyButton.addEventListener('click', (event) => {
    copy(screenText());
    copyButton.textContent = 'Copied';
    clearTimeout(copiedTimer);
    copiedTimer = setTimeout(() => { copyButton.textContent = 'Copy screen'; }, 1500);
    backToConsole(event);
  });

  // A button pressed with the mouse or a finger gives the console the focus (and keeps a soft
  // keyboard up); one pressed from the keyboard (a click of no pointer: detail 0) keeps it, so
  // that Tab goes on from there.
  function backToConsole(click) {
    if (click.detail !== 0) term.focus();
  }

  // ---------------------------------------------------------------------------------------------
  // The keyboard. With a selection, Ctrl+C and Ctrl+Shift+C copy it; without one Ctrl+C is the
  // break key, as at a terminal (which sends nothing for Ctrl+Shift+C). Ctrl+Break reaches the
  // program as a terminal marks a break; function keys are kept from the browser (F5 would
  // reload the page).
  term.onData((data) => {
    if (state.ended) {
      if (data === '\r') startRun();  // Enter at the finished screen: the next run
      return;
    }
    send(encoder.encode(data));
  });
  term.attachCustomKeyEventHandler((event) => {
    if (event.type === 'keydown' && event.ctrlKey && !event.altKey && !event.metaKey && event.key.toLowerCase() === 'c') {
      if (term.hasSelection()) {
        event.preventDefault();
        copy(term.getSelection());
        term.clearSelection();
        return false;
      }
    }
    if (event.type === 'keydown' && (event.key === 'Cancel' || (event.key === 'Pause' && event.ctrlKey))) {
      event.preventDefault();
      send(BREAK);
      return false;
    }
    if (event.key === 'F6' && !event.ctrlKey && !event.altKey && !event.metaKey) {
      if (event.type === 'keydown') {
        event.preventDefault();
        focusControls();
      }
      return false;
    }
    if (/^F([1-9]|1[0-2])$/.test(event.key)) event.preventDefault();
    return true;
  });
  // A wheel over the console is the page's (it pans the console's view, or scrolls the page),
  // never keys: the terminal, with no lines above its screen, would type Up and Down for it.
  term.attachCustomWheelEventHandler(() => false);

  // F6 moves the focus out of the console to the page's buttons: inside the console every key is
  // the program's, Tab too, and the program does nothing with the function keys, so F6 takes
  // nothing from it. Tab and Shift+Tab go on through the buttons and back into the console (the
  // buttons stand after it), and F6 on a button goes back at once. The hint under the status
  // line says so, and is the console's accessible description.
  function focusControls() {
    const first = [...pageElement.querySelectorAll('button')].find((b) => !b.disabled && b.getClientRects().length > 0);
    if (first) first.focus();
  }
  document.addEventListener('keydown', (event) => {
    // (The console's own F6 has gone to the buttons already, and is marked so.)
    if (event.key === 'F6' && !event.defaultPrevented && !event.ctrlKey && !event.altKey && !event.metaKey) {
      event.preventDefault();
      term.focus();
    }
  });
  term.onBell(() => {
    state.bells += 1;
    consoleElement.classList.add('flash');
    setTimeout(() => consoleElement.classList.remove('flash'), 120);
  });

  // The page's key buttons send what a terminal sends for the key (the cursor keys in the
  // terminal's present mode); a press on one with the mouse or a finger does not take the focus
  // (nor a soft keyboard) from the console.
  const keyBytes = (normal, application = normal) =>
    () => encoder.encode(term.modes.applicationCursorKeysMode ? application : normal);
  const KEYS = {
    'escape': keyBytes('\x1b'),
    'insert': keyBytes('\x1b[2~'),
    'delete': keyBytes('\x1b[3~'),
    'home': keyBytes('\x1b[H', '\x1bOH'),
    'end': keyBytes('\x1b[F', '\x1bOF'),
    'left': keyBytes('\x1b[D', '\x1bOD'),
    'right': keyBytes('\x1b[C', '\x1bOC'),
    'up': keyBytes('\x1b[A', '\x1bOA'),
    'down': keyBytes('\x1b[B', '\x1bOB'),
    'ctrl-left': keyBytes('\x1b[1;5D'),
    'ctrl-right': keyBytes('\x1b[1;5C'),
    'ctrl-end': keyBytes('\x1b[1;5F'),
    'tab': keyBytes('\t'),
    'enter': keyBytes('\r'),
    'ctrl-t': keyBytes('\x14'),
    'break': () => BREAK,
  };
  for (const button of keyButtons) {
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', (event) => {
      pressKey(KEYS[button.dataset.key]());
      backToConsole(event);
    });
  }
  newRunButton.addEventListener('click', startRun);

  window.torvek = {
    term,
    state,
    startRun,
    cursor: () => ({...cursor}),
    transcript: () => [...transcriptElement.children].map((line) => line.textContent),
    // The program waits for a key, has seen every byte typed, and the terminal shows all it was
    // given; or the run is over and shown.
    idle: () => state.writes === 0 && (state.ended || (state.waiting && state.handled === state.sent)),
  };

  // The cells are measured in the console's font: wait for it, so that they fit its glyphs.
  document.fonts.load('18px "TorvekMono"').finally(() => {
    term.options.fontSize = firstSize();
    term.open(consoleElement);
    term.textarea.setAttribute('aria-label', 'torvek console input: type the answers here');
    term.textarea.setAttribute('aria-describedby', 'hint');
    screenElement = consoleElement.querySelector('.xterm-screen');
    screenElement.append(cursorElement);
    term.textarea.addEventListener('focus', drawCursor);
    term.textarea.addEventListener('blur', drawCursor);
    fit();
    startRun();
  });

  // Offline: the service worker (sw.js) keeps the site's files, so that after this visit the page
  // opens and runs without its server: of the program's two builds the one this page loads,
  // which it names. Registered once the page has loaded, so that it takes nothing from the first
  // start; where it cannot be (no secure context), the page goes on without it.
  if ('serviceWorker' in navigator) {
    const register = () => navigator.serviceWorker.register(`sw.js?program=${build.name}`).catch(() => {});
    if (document.readyState === 'complete') register();
    else window.addEventListener('load', register);
  }
})();
