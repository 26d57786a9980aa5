// The local server (web/serve.js), spoken to as browsers and other clients speak to it.
//
// Environment (set by make web-check): TORVEK_WEB_SITE the built site.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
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
