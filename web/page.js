// The page: an 80 x 25 terminal (xterm.js) drawn by torvek's own terminal renderer, which runs
// with the rest of the program in a worker (worker.js). The terminal's bytes go to the program
// exactly as a terminal would send them, into its key decoder; the program's bytes go to the
// terminal exactly as they would go to a terminal. The page adds only what a page needs: the
// bell as a short flash, buttons for the two keys a browser keeps for itself (Ctrl+T opens a
// tab; few keyboards have a Break key), and a new run once a run is over (a button, or Enter).
'use strict';

(() => {
  const consoleElement = document.getElementById('console');
  const statusElement = document.getElementById('status');
  const newRunButton = document.getElementById('new-run');
  const encoder = new TextEncoder();
  const now = () => performance.timeOrigin + performance.now();

  // Light grey on black: the page's palette gives colour 7 and the default foreground the
  // console's light grey, colour 0 and the default background black.
  const GREY = '#aaaaaa';
  const term = new Terminal({
    cols: 80,
    rows: 25,
    scrollback: 0,
    fontFamily: '"TorvekMono", monospace',
    fontSize: 18,
    lineHeight: 1,
    letterSpacing: 0,
    cursorStyle: 'underline',
    cursorBlink: false,
    minimumContrastRatio: 1,
    drawBoldTextInBrightColors: false,
    theme: {
      foreground: GREY, background: '#000000', cursor: GREY, cursorAccent: '#000000',
      black: '#000000', white: GREY, selectionBackground: '#555555',
    },
  });

  // What the tests and the measurements read (see tests/web/).
  const state = {
    runs: 0,
    sent: 0,          // typed bytes sent to this run
    handled: -1,      // typed bytes the program had taken or dropped when it last waited
    waiting: false,   // the program waits for a key with no bound
    writes: 0,        // writes the terminal has not finished yet
    ended: false,
    status: null,
    bells: 0,
    bannerAt: null,   // performance.now() when the banner first stood on the screen
    lastInputAt: null,  // performance.now() when the last typed bytes were sent
    endedAt: null,      // performance.now() when the program said the run was over
  };
  let worker = null;

  function send(bytes) {
    if (!worker || state.ended) return;
    state.sent += bytes.length;
    state.waiting = false;
    state.lastInputAt = performance.now();
    worker.postMessage({type: 'input', bytes, t: now()});
  }

  function written() {
    state.writes -= 1;
    if (state.bannerAt === null &&
        term.buffer.active.getLine(0).translateToString(true) === 'TO CALCULATE THE SUM OF A SERIES.') {
      state.bannerAt = performance.now();
    }
  }

  function onMessage(event) {
    const message = event.data;
    switch (message.type) {
      case 'output':
        state.writes += 1;
        term.write(message.bytes, written);
        break;
      case 'waiting':
        state.handled = message.handled;
        state.waiting = true;
        break;
      case 'ended':
        state.ended = true;
        state.endedAt = performance.now();
        state.status = message.status;
        state.waiting = false;
        statusElement.textContent = 'The run is over: Enter or New run starts another.';
        newRunButton.hidden = false;
        newRunButton.focus();
        break;
    }
  }

  function startRun() {
    if (worker) worker.terminate();
    Object.assign(state, {sent: 0, handled: -1, waiting: false, ended: false, status: null, endedAt: null});
    state.runs += 1;
    term.reset();
    newRunButton.hidden = true;
    statusElement.textContent = 'Type the answers; Enter ends each.';
    worker = new Worker('worker.js');
    worker.onmessage = onMessage;
    worker.onerror = (error) => { statusElement.textContent = 'The program failed: ' + error.message; };
    term.focus();
  }

  term.onData((data) => {
    if (state.ended) {
      if (data === '\r') startRun();  // Enter at the finished screen: the next run
      return;
    }
    send(encoder.encode(data));
  });
  term.onBell(() => {
    state.bells += 1;
    consoleElement.classList.add('flash');
    setTimeout(() => consoleElement.classList.remove('flash'), 120);
  });
  // Ctrl+Break reaches the program as a terminal marks a break (the bytes FF 00 00), which its
  // key decoder knows; function keys are kept from the browser (F5 would reload the page).
  term.attachCustomKeyEventHandler((event) => {
    if (event.type === 'keydown' && (event.key === 'Cancel' || (event.key === 'Pause' && event.ctrlKey))) {
      event.preventDefault();
      send(new Uint8Array([0xff, 0x00, 0x00]));
      return false;
    }
    if (/^F([1-9]|1[0-2])$/.test(event.key)) event.preventDefault();
    return true;
  });

  document.getElementById('key-ctrl-t').addEventListener('click', () => { send(new Uint8Array([0x14])); term.focus(); });
  document.getElementById('key-break').addEventListener('click', () => { send(new Uint8Array([0xff, 0x00, 0x00])); term.focus(); });
  newRunButton.addEventListener('click', startRun);

  window.torvek = {
    term,
    state,
    startRun,
    // The program waits for a key, has seen every byte typed, and the terminal shows all it was
    // given; or the run is over and shown.
    idle: () => state.writes === 0 && (state.ended || (state.waiting && state.handled === state.sent)),
  };

  // The cells are measured in the console's font: wait for it, so that they fit its glyphs.
  document.fonts.load('18px "TorvekMono"').finally(() => {
    term.open(consoleElement);
    startRun();
  });
})();
