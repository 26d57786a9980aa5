// The page's figures on this machine (make web-bench; doc/performance.md reports them):
// - the banner: time from opening the page until the banner stands in the terminal, on a first
//   visit (nothing cached) and on a reload (the site kept by its service worker), median and
//   spread of several (TORVEK_VISITS, default 11); for the page as the site's server serves it,
//   cross-origin isolated (the program's build with threads, on every core), and for the page
//   served without those headers (the build without threads);
// - the bytes a first visit moves, the same two ways: every response the server writes, to the
//   page, its workers and its service worker, headers included;
// - the size of each build's .wasm;
// - the cost of one pass of the summation in the page against one pass of the native binary on
//   the software backend, all measured here in the same run: each side sums two series of
//   different length, and the difference of the times over the difference of the passes is the
//   cost of a pass, free of start-up, typing and printing. The native binary runs on one core,
//   so that it makes its passes on its own thread, as the page without threads does (measured
//   here), and its processor time counts; the page's is the time from the last Enter to the end
//   of the run. It is built twice: with clang, the compiler emscripten uses (same compiler, same
//   optimisation: the ratio is the cost of the page alone; the bound is checked on it), and with
//   g++, the native build's compiler;
// - the longest run (-16777216..16777216, A = 1.0000001), a whole run on every core: the page
//   with threads (as many as it takes) against the native program (the x87 backend, its default
//   on this machine: the bound, 3 times, is checked on it) and the native software backend, each
//   on every core, wall time, interleaved (TORVEK_LONG_ROUNDS, default 5); with --threads, the
//   page's longest run on 1 (the build without threads), 2, 4, 8 and all its threads too.
// Environment: TORVEK_WEB_SITE the built site; TORVEK_NATIVE the native program;
// TORVEK_NATIVE_SOFT_CLANG and TORVEK_NATIVE_SOFT the native software-backend binaries (clang,
// g++). Prints the figures; exits 1 when one misses its bound (banner 1 s, wasm 1 MB, pass 3x,
// the longest run 3x). With --visits: the visits' figures alone.
'use strict';

const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const {serve} = require('../../web/serve.js');
const {launch} = require('./engines.js');

const SITE = process.env.TORVEK_WEB_SITE;
const NATIVE = process.env.TORVEK_NATIVE;
const NATIVE_CLANG = process.env.TORVEK_NATIVE_SOFT_CLANG;
const NATIVE_GCC = process.env.TORVEK_NATIVE_SOFT;
const SHORT = 500000;
const LONG = 4000000;
const ANSWERS = (high) => ['1', String(high), '1.000001', '1', '0'];
const LONGEST = ['-16777216', '16777216', '1.0000001', '1', '0'];

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The processor time (user and system) the native run took: on a busy machine its one core is
// shared, and its wall time would count the others' share too. Bash's `times` gives it for the
// children of the shell.
function nativeSeconds(binary, high) {
  const input = ANSWERS(high).map((a) => a + '\r').join('');
  const out = execFileSync('bash', ['-c', 'taskset -c 0 "$0" >/dev/null; times', binary], {input, encoding: 'utf8'});
  const children = out.trim().split('\n')[1].match(/(\d+)m([\d.]+)s/g);
  return children.map((t) => {
    const [, m, sec] = /(\d+)m([\d.]+)s/.exec(t);
    return Number(m) * 60 + Number(sec);
  }).reduce((a, b) => a + b, 0);
}

// The wall time of a whole native run of the longest sum, on every core the process may use.
function nativeLongestSeconds(binary) {
  const input = LONGEST.map((a) => a + '\r').join('');
  const start = process.hrtime.bigint();
  execFileSync(binary, [], {input, stdio: ['pipe', 'ignore', 'inherit']});
  return Number(process.hrtime.bigint() - start) / 1e9;
}

// A run in the page (at `address`, under `origin`): the time from its last Enter to its end, and
// the threads it summed on.
async function pageRun(browser, origin, answers, address = '/') {
  const page = await browser.newPage();
  await page.goto(origin + address);
  await page.waitForFunction(() => window.torvek && window.torvek.idle(), {polling: 10});
  for (const [i, a] of answers.entries()) {
    await page.keyboard.type(a);
    await page.keyboard.press('Enter');
    if (i < answers.length - 1) await page.waitForFunction(() => window.torvek.idle(), {polling: 10});
  }
  await page.waitForFunction(() => window.torvek.state.ended, {polling: 10, timeout: 120000});
  const {lastInputAt, endedAt, threads} = await page.evaluate(() => window.torvek.state);
  await page.close();
  return {seconds: (endedAt - lastInputAt) / 1000, threads};
}

const pageSeconds = async (browser, origin, high) => (await pageRun(browser, origin, ANSWERS(high))).seconds;

// The bytes the server sends (headers and bodies, every connection), and each file's responses.
function countBytes(server) {
  const sockets = new Set();
  const files = new Map();
  let closed = 0;
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => {
      closed += socket.bytesWritten;
      sockets.delete(socket);
    });
  });
  // A browser sends a connection's requests one after the other: what the socket wrote between a
  // request and the end of its response is that response.
  server.on('request', (request, response) => {
    const from = request.socket.bytesWritten;
    response.on('finish', () => {
      const name = decodeURIComponent(new URL(request.url, 'http://x').pathname.slice(1)) || 'index.html';
      files.set(name, (files.get(name) || 0) + request.socket.bytesWritten - from);
    });
  });
  return {
    total: () => closed + [...sockets].reduce((sum, socket) => sum + socket.bytesWritten, 0),
    files: () => new Map(files),
    reset: () => {
      closed = -[...sockets].reduce((sum, socket) => sum + socket.bytesWritten, 0);
      files.clear();
    },
  };
}

// Until the banner stands on the screen: its time from the navigation's start.
async function banner(page) {
  await page.waitForFunction(() => window.torvek && window.torvek.state.bannerAt !== null, {polling: 5});
  return page.evaluate(() => window.torvek.state.bannerAt);
}

// A first visit (a fresh browser context: nothing cached, no service worker), then a reload of
// the page once its service worker has kept the site: the banner's time of each, and the bytes
// the first moved (the page's requests, its workers', and the service worker's, which fetches
// the rest of the site: the manifest and its icons).
async function visit(browser, origin, bytes, seen) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  bytes.reset();
  await page.goto(origin + '/');
  seen.first.push(await banner(page));
  await page.evaluate(async () => {
    const registration = await navigator.serviceWorker.ready;
    const worker = registration.active;
    if (worker.state !== 'activated') await new Promise((resolve) => worker.addEventListener('statechange', resolve));
  });
  await new Promise((resolve) => setTimeout(resolve, 300));  // the last responses written
  seen.moved.push(bytes.total());
  seen.files = bytes.files();
  await page.reload();
  seen.reload.push(await banner(page));
  await context.close();
}

// The visits of each server's page, `rounds` of each, interleaved.
async function visits(browser, servers, origins, rounds) {
  const counters = Object.fromEntries(Object.entries(servers).map(([way, server]) => [way, countBytes(server)]));
  const seen = Object.fromEntries(Object.keys(servers).map((way) => [way, {first: [], reload: [], moved: [], files: null}]));
  for (let i = 0; i < rounds; i++) {
    for (const way of Object.keys(servers)) await visit(browser, origins[way], counters[way], seen[way]);
  }
  return seen;
}

const spread = (values, digits = 0) => `median ${median(values).toFixed(digits)}, ${Math.min(...values).toFixed(digits)} to ` +
                                       `${Math.max(...values).toFixed(digits)}`;

(async () => {
  // The site as its server serves it (cross-origin isolated: the build with threads), and
  // served without those headers (the build without threads).
  const servers = {isolated: await serve(SITE, 0), 'not isolated': await serve(SITE, 0, {isolated: false})};
  const origins = Object.fromEntries(Object.entries(servers).map(([way, server]) => [way, `http://127.0.0.1:${server.address().port}`]));
  const browser = await launch('chromium');
  let failed = false;
  const report = (text, ok) => {
    console.log(`${ok ? 'ok  ' : 'FAIL'} ${text}`);
    failed ||= !ok;
  };
  try {
    const rounds = Number(process.env.TORVEK_VISITS || 11);
    const seenBy = await visits(browser, servers, origins, rounds);
    for (const [way, seen] of Object.entries(seenBy)) {
      console.log(`     the page ${way}:`);
      report(`banner shown ${spread(seen.first)} ms after opening the page on a first visit (${rounds} visits; bound ` +
             `1000 ms)`, Math.max(...seen.first) < 1000);
      report(`banner shown ${spread(seen.reload)} ms after a reload (the site kept by its service worker)`, true);
      const files = [...seen.files].sort((a, b) => b[1] - a[1]).map(([name, n]) => `${name} ${n}`).join(', ');
      report(`a first visit moves ${spread(seen.moved.map((n) => n / 1000), 1)} KB (every response, headers included; ` +
             `by file: ${files})`, true);
    }
    if (process.argv.includes('--visits')) return;

    for (const name of ['torvek.wasm', 'torvek-threads.wasm']) {
      const size = fs.statSync(path.join(SITE, name)).size;
      report(`${name} ${(size / 1024).toFixed(0)} KiB (bound 1024 KiB)`, size < 1024 * 1024);
    }

    // Interleaved, so that a change in the machine's load falls on every side alike.
    const passes = LONG - SHORT;
    const clang = [];
    const gcc = [];
    const web = [];
    const one = origins['not isolated'];
    for (let i = 0; i < 5; i++) {
      clang.push((nativeSeconds(NATIVE_CLANG, LONG) - nativeSeconds(NATIVE_CLANG, SHORT)) / passes);
      gcc.push((nativeSeconds(NATIVE_GCC, LONG) - nativeSeconds(NATIVE_GCC, SHORT)) / passes);
      web.push((await pageSeconds(browser, one, LONG) - await pageSeconds(browser, one, SHORT)) / passes);
    }
    const webPass = median(web) * 1e9;
    const clangPass = median(clang) * 1e9;
    const gccPass = median(gcc) * 1e9;
    report(`a pass: ${webPass.toFixed(0)} ns in the page, ${clangPass.toFixed(0)} ns native built with ` +
           `clang (software backend, one core): ${(webPass / clangPass).toFixed(2)}x (bound 3x)`, webPass / clangPass <= 3);
    console.log(`     against the native build with g++ (${gccPass.toFixed(0)} ns a pass): ` +
                `${(webPass / gccPass).toFixed(2)}x`);

    // The longest run on every core, interleaved; the ratio of each round's times, and its median.
    const longRounds = Number(process.env.TORVEK_LONG_ROUNDS || 5);
    const longest = {page: [], native: [], soft: [], ratio: []};
    let threads = 0;
    for (let i = 0; i < longRounds; i++) {
      const run = await pageRun(browser, origins.isolated, LONGEST);
      threads = run.threads;
      longest.page.push(run.seconds);
      longest.native.push(nativeLongestSeconds(NATIVE));
      longest.soft.push(nativeLongestSeconds(NATIVE_GCC));
      longest.ratio.push(run.seconds / longest.native.at(-1));
    }
    const ratio = median(longest.ratio);
    report(`the longest run: ${spread(longest.page, 3)} s in the page on ${threads} threads, the native program ` +
           `${spread(longest.native, 3)} s on every core: ${ratio.toFixed(2)}x (rounds ${Math.min(...longest.ratio).toFixed(2)} ` +
           `to ${Math.max(...longest.ratio).toFixed(2)}; bound 3x)`, ratio <= 3);
    console.log(`     the native software backend (g++) ${spread(longest.soft, 3)} s: the page ` +
                `${(median(longest.page) / median(longest.soft)).toFixed(2)}x`);
    if (process.argv.includes('--threads')) {
      const counts = [1, 2, 4, 8, threads].filter((n, i, all) => n <= threads && all.indexOf(n) === i);
      const times = Object.fromEntries(counts.map((n) => [n, []]));
      for (let i = 0; i < longRounds; i++) {
        for (const n of counts) times[n].push((await pageRun(browser, origins.isolated, LONGEST, `/?threads=${n}`)).seconds);
      }
      console.log(`     the page's longest run on ${counts.map((n) => `${n} threads ${spread(times[n], 3)} s`).join('; ')}`);
    }
  } finally {
    await browser.close();
    for (const server of Object.values(servers)) server.close();
  }
  process.exit(failed ? 1 : 0);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
