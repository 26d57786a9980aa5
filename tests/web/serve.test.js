// The local server (web/serve.js), spoken to as browsers and other clients speak to it.
//
// Environment (set by make web-check): TORVEK_WEB_SITE the built site.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const {spawn} = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const zlib = require('node:zlib');
const {serve} = require('../../web/serve.js');
const {SITE, get} = require('./harness.js');

let server;
let port;

test.before(async () => {
  assert.ok(SITE && fs.existsSync(path.join(SITE, 'index.html')), 'TORVEK_WEB_SITE: build the site first (make web)');
  server = await serve(SITE, 0);
  port = server.address().port;
});

test.after(() => {
  if (server) server.close();
});

test('the local server: ETags answered with Not Modified, compressed responses', async () => {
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

// Cross-origin isolation: the headers on every file of the site, its answers Not Modified too
// (a browser keeps the headers it was last sent); none when the server is told not to isolate
// the page.
test('the local server isolates the page: every file with COOP, COEP and CORP; none with --not-isolated', async () => {
  const ISOLATION = {'cross-origin-opener-policy': 'same-origin', 'cross-origin-embedder-policy': 'require-corp',
                     'cross-origin-resource-policy': 'same-origin'};
  const isolation = (headers) => Object.fromEntries(Object.keys(ISOLATION).filter((h) => h in headers).map((h) => [h, headers[h]]));
  const plain = await startServer(['--not-isolated']);
  try {
    for (const file of fs.readdirSync(SITE)) {
      const first = await get(port, '/' + file);
      assert.deepEqual(isolation(first.headers), ISOLATION, file);
      assert.deepEqual(isolation((await get(port, '/' + file, {'If-None-Match': first.headers.etag})).headers), ISOLATION,
                       `${file}, Not Modified`);
      const served = await get(plain.port, '/' + file);
      assert.equal(served.status, 200, file);
      assert.deepEqual(isolation(served.headers), {}, `${file}, not isolated`);
    }
    assert.deepEqual(isolation((await get(port, '/')).headers), ISOLATION, 'the folder\'s address');
  } finally {
    plain.stop();
  }
});

// ---------------------------------------------------------------------------------------------
// Staying up: the server as it is started by hand (node web/serve.js), spoken to in raw bytes.

// The server in a process of its own, on a free port: {port, stderr(), stop()}. `options`: the
// command line's before the folder.
async function startServer(options = []) {
  const child = spawn(process.execPath, [path.join(__dirname, '../../web/serve.js'), ...options, SITE, '0'],
                      {stdio: ['ignore', 'pipe', 'pipe']});
  let stderr = '';
  child.stderr.on('data', (data) => { stderr += data; });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (data) => {
      out += data;
      const found = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (found) resolve(Number(found[1]));
    });
    child.on('exit', (code) => reject(new Error(`serve.js exited (${code}): ${stderr}`)));
  });
  return {port, child, stderr: () => stderr, stop: () => child.kill()};
}

// The bytes of one connection's exchange: sends `data` (ending its side of the connection when
// `end`), and gives what came back once the server closed the connection, or `wait` ms passed.
function exchange(port, data, {end = false, wait = 3000} = {}) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    const chunks = [];
    let closed = false;
    const timer = setTimeout(() => socket.destroy(), wait);
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', () => {});
    socket.on('end', () => { closed = true; });
    socket.on('close', () => {
      clearTimeout(timer);
      const reply = Buffer.concat(chunks);
      const status = /^HTTP\/1\.1 (\d{3}) /.exec(reply.toString('latin1'));
      resolve({status: status ? Number(status[1]) : null, reply, closed});
    });
    socket.write(data);
    if (end) socket.end();
  });
}

const request = (target, headers = '') => `GET ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\n${headers}Connection: close\r\n\r\n`;

// The page is served, whole.
async function assertServing(port, what) {
  const index = fs.readFileSync(path.join(SITE, 'index.html'));
  const {status, reply} = await exchange(port, request('/index.html'));
  assert.equal(status, 200, `after ${what}: the next request`);
  assert.ok(reply.subarray(reply.indexOf('\r\n\r\n') + 4).equals(index), `after ${what}: the page's bytes`);
}

test('the local server stays up: each request it cannot serve gets a 4xx, and the next is served', async () => {
  const server = await startServer();
  try {
    const cases = [
      ['a NUL byte, percent-encoded', request('/%00'), 400],
      ['a NUL byte, percent-encoded, in a file name', request('/index.html%00.png'), 400],
      ['a NUL byte as it is', request('/a\0b'), 400],
      ['a percent-encoding of no UTF-8', request('/%ff%fe'), 400],
      ['a percent sign without digits', request('/%zz/index.html'), 400],
      ['a lone surrogate', request('/%ed%a0%80'), 400],
      ['an overlong path', request('/' + 'a'.repeat(5000)), 414],
      ['an overlong path of folders', request('/' + 'a/'.repeat(3000) + 'index.html'), 414],
      ['an overlong header', request('/', `X-Long: ${'a'.repeat(20000)}\r\n`), 431],
      ['a request line and nothing after it', 'GET /index.ht', 400, {end: true}],
      ['headers cut off', 'GET /index.html HTTP/1.1\r\nHost: 127.0', 400, {end: true}],
      ['a body cut off', 'POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\nabc', 405, {end: true}],
      ['bytes of another protocol', Buffer.from('16030100a5010000a10303', 'hex'), 400],
      ['a tunnel asked for', 'CONNECT 127.0.0.1:443 HTTP/1.1\r\nHost: 127.0.0.1:443\r\n\r\n', 405],
      ['a method for no file', 'DELETE /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n', 405],
      ['a path out of the folder', request('/../../../etc/passwd'), 404],
      ['a path out of the folder, percent-encoded', request('/%2e%2e/%2e%2e/etc/passwd'), 404],
      ['a dot segment percent-encoded, inside the folder', request('/..%2findex.html'), 200],
      ['a file that is not there', request('/no-such-file.js'), 404],
      ['a broken chunked body', 'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n', 400],
    ];
    for (const [what, data, expected, options] of cases) {
      const {status} = await exchange(server.port, data, options);
      assert.equal(status, expected, what);
      await assertServing(server.port, what);
    }
    // HEAD: what GET would send, without the body.
    const head = await exchange(server.port, 'HEAD /page.js HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n');
    const full = await exchange(server.port, request('/page.js'));
    const headers = (reply) => reply.toString('latin1').split('\r\n\r\n')[0].split('\r\n').filter((h) => !/^Date:/i.test(h));
    assert.equal(head.status, 200);
    assert.deepEqual(headers(head.reply), headers(full.reply));
    assert.ok(head.reply.toString('latin1').endsWith('\r\n\r\n'), 'no body after HEAD');
    // A client that stops halfway holds its connection, not the server.
    const stalled = net.connect(server.port, '127.0.0.1');
    stalled.on('error', () => {});
    stalled.write('GET /index.html HTTP/1.1\r\nHost: 12');
    await assertServing(server.port, 'a request stalled halfway');
    stalled.destroy();
    assert.equal(server.stderr(), '');
  } finally {
    server.stop();
  }
});

// A small generator of its own (mulberry32), seeded: the same requests at every run.
function randomSource(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  const pick = (list) => list[int(list.length)];
  return {int, pick, bytes: (n) => Buffer.from(Array.from({length: n}, () => int(256)))};
}

// A request made of parts a client might send, well or badly. Half of them are requests the HTTP
// parser takes, so that their targets reach the server's own code: every kind of percent-encoding,
// dot segments, long runs, queries; the other half anything: methods, raw bytes, versions, odd
// headers.
function randomRequest(random) {
  const {int, pick, bytes} = random;
  const take = (part) => (typeof part === 'function' ? part() : part);
  const wellFormed = int(2) === 0;
  const segment = () => take(pick([
    'index.html', 'page.js', 'torvek.wasm', '..', '.', '', '%2e%2e', '%2f', '%5c', '%00', '%ff', '%c3%a9', '%e2%82',
    '%', '%g', () => `%${int(16).toString(16)}`, () => 'a'.repeat(1 + int(3000)), '?x=1', '#top', ';p', '~', '%20',
    () => [...'abc%./-_~'].map(() => pick([...'abcXYZ09%./-_~+&=:@!$\'(),'])).join(''),
    ...(wellFormed ? [] : [() => bytes(1 + int(6)).toString('latin1'), '\t', ' ']),
  ]));
  let target = take(pick(['/', '/', '/', 'http://127.0.0.1/', ...(wellFormed ? [] : ['*', 'index.html', '//', ''])]));
  const segments = int(6);
  for (let i = 0; i < segments; i++) target += (target.endsWith('/') ? '' : '/') + segment();
  const method = wellFormed ? pick(['GET', 'GET', 'HEAD']) :
    take(pick(['GET', 'HEAD', 'POST', 'OPTIONS', 'CONNECT', 'get', 'G\0T', '', 'PRI', () => 'XYZ'.repeat(int(5)),
               () => bytes(1 + int(4)).toString('latin1')]));
  const version = wellFormed ? 'HTTP/1.1' :
    take(pick(['HTTP/1.1', 'HTTP/1.0', 'HTTP/2.0', 'HTTP/9', 'HTTP/', '', 'http/1.1', () => bytes(1 + int(8)).toString('latin1')]));
  let headers = wellFormed || int(4) ? 'Host: 127.0.0.1\r\n' : '';
  const extra = int(6) === 0 ? 1 + int(3) : 0;
  for (let i = 0; i < extra; i++) {
    headers += take(pick(['Accept-Encoding: br', 'Accept-Encoding: gzip;q=0, br;q=0', 'If-None-Match: *',
                          'If-None-Match: "x", W/"y"', 'Content-Length: 7', 'Expect: 100-continue',
                          'Upgrade: websocket\r\nConnection: Upgrade', () => `X: ${'v'.repeat(int(20000))}`,
                          ...(wellFormed ? [] : ['Transfer-Encoding: chunked',
                                                 () => `${bytes(1 + int(8)).toString('latin1')}: ${bytes(int(12)).toString('latin1')}`])])) + '\r\n';
  }
  return Buffer.from(`${method} ${target} ${version}\r\n${headers}Connection: close\r\n\r\n`, 'latin1');
}

test('the local server stays up through thousands of random request lines', async () => {
  const server = await startServer();
  try {
    const random = randomSource(20240229);
    const COUNT = 3000;
    const statuses = new Map();
    const unanswered = [];
    let sent = 0;
    // Eight clients at a time.
    const client = async () => {
      while (sent < COUNT) {
        const data = randomRequest(random);
        sent += 1;
        const {status} = await exchange(server.port, data, {wait: 5000});
        if (status === null) unanswered.push(JSON.stringify(data.toString('latin1').slice(0, 200)));
        else statuses.set(status, (statuses.get(status) || 0) + 1);
        if (sent % 500 === 0) await assertServing(server.port, `${sent} random requests`);
      }
    };
    await Promise.all(Array.from({length: 8}, client));
    await assertServing(server.port, 'every random request');
    const codes = [...statuses.keys()].sort();
    assert.ok(codes.every((code) => code < 500), `answers ${JSON.stringify([...statuses])}`);
    assert.deepEqual(unanswered.slice(0, 5), [], `${unanswered.length} requests without an answer`);
    assert.equal(server.stderr(), '');
    assert.equal(server.child.exitCode, null, 'the server still runs');
  } finally {
    server.stop();
  }
});
