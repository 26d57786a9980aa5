// Serves the built site (one folder) on this machine's loopback address only.
//
//   node web/serve.js [--not-isolated] SITE_DIR [PORT [PATH]]   prints the address, serves
//                                                    until stopped
//   require('./serve.js').serve(dir, port, {base, isolated}) -> Promise of the http.Server (port
//                                                    0: any free one)
//
// The site is served under PATH (`base`, default /): a static host may put it anywhere, and the
// page names its files relative to itself. Only files inside the folder are served, with the
// types a browser needs (application/wasm lets it compile the program while it downloads). Each
// response carries an ETag (a hash of what it sends) and Cache-Control: no-cache, so a browser
// asks again every time and gets 304 Not Modified while the file is unchanged. Text and the
// program go out compressed when the browser takes it: Brotli, else gzip (node's zlib); the
// font (WOFF2 is compressed already) as it is. A file is read, and compressed, once per change.
//
// The page is cross-origin isolated (`isolated`, the default): every file goes out with
// Cross-Origin-Opener-Policy: same-origin (the page's window shares its process with no other
// site's), Cross-Origin-Embedder-Policy: require-corp (nothing the page or its workers load comes
// from another site unless that site allows it; the page's workers need it on their scripts
// too, and the service worker keeps the headers with each file), and
// Cross-Origin-Resource-Policy: same-origin (no other site embeds these files). Only such a page
// gets the shared memory of WebAssembly threads, and sums on every core (web/page.js); served
// without them (--not-isolated, as by a host that cannot set headers), it sums on one thread.
//
// It stays up whatever a client sends: a request it cannot serve gets a 4xx answer and the
// connection goes on or is closed, and the next request is served. A path that decodes to a NUL
// byte or to no text, a request line longer than MAX_URL: 400 and 414; what node's HTTP parser
// refuses (a malformed or cut-short request, headers over its 16 KiB) node answers itself, 400 or
// 431. Anything this code did not foresee is a 500 for that one request, named on stderr.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const path = require('path');
const zlib = require('zlib');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.woff2': 'font/woff2',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.webmanifest': 'application/manifest+json',
};
const COMPRESSED_ALREADY = new Set(['.woff2', '.png']);
// The longest request target served: the site's addresses are a few dozen bytes under any path a
// host gives it; browsers send targets of several KiB, servers commonly refuse past 8 KiB.
const MAX_URL = 2048;
const ENCODINGS = [
  {name: 'br', suffix: 'br', encode: (data) => zlib.brotliCompressSync(data, {
    params: {[zlib.constants.BROTLI_PARAM_QUALITY]: 9, [zlib.constants.BROTLI_PARAM_SIZE_HINT]: data.length},
  })},
  {name: 'gzip', suffix: 'gz', encode: (data) => zlib.gzipSync(data, {level: 9})},
];

// The encodings a request's Accept-Encoding allows (a q of 0 refuses one).
function accepted(header) {
  const names = new Set();
  for (const part of (header || '').split(',')) {
    const [name, ...params] = part.trim().toLowerCase().split(';');
    const q = params.map((p) => p.trim()).find((p) => p.startsWith('q='));
    if (name && !(q && Number(q.slice(2)) === 0)) names.add(name);
  }
  return names;
}

// Whether If-None-Match names this tag (weak comparison: W/ does not count).
function matches(header, tag) {
  if (!header) return false;
  if (header.trim() === '*') return true;
  return header.split(',').some((t) => t.trim().replace(/^W\//, '') === tag);
}

// The path the site is under, with a slash at each end.
const basePath = (base) => `/${base}/`.replace(/\/+/g, '/');

const ISOLATION = {
  'Cross-Origin-Opener-Policy': 'same-origin',
  'Cross-Origin-Embedder-Policy': 'require-corp',
  'Cross-Origin-Resource-Policy': 'same-origin',
};

function serve(dir, port, {base = '/', isolated = true} = {}) {
  const root = path.resolve(dir);
  const prefix = basePath(base);
  const cache = new Map();  // file -> {mtimeMs, size, data, hash, variants: Map(encoding -> bytes)}

  function load(file, callback) {
    fs.stat(file, (error, stat) => {
      if (error || !stat.isFile()) return callback(error || new Error('not a file'));
      const known = cache.get(file);
      if (known && known.mtimeMs === stat.mtimeMs && known.size === stat.size) return callback(null, known);
      fs.readFile(file, (readError, data) => {
        if (readError) return callback(readError);
        const hash = crypto.createHash('sha256').update(data).digest('base64url').slice(0, 22);
        const entry = {mtimeMs: stat.mtimeMs, size: stat.size, data, hash, variants: new Map()};
        cache.set(file, entry);
        callback(null, entry);
      });
    });
  }

  function answer(request, response) {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, {Allow: 'GET, HEAD'}).end();
      return;
    }
    if (request.url.length > MAX_URL) {
      response.writeHead(414).end();
      return;
    }
    let name;
    try {
      name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    } catch {
      response.writeHead(400).end();  // a percent-encoding that is no UTF-8
      return;
    }
    if (name.includes('\0')) {
      response.writeHead(400).end();  // no file name holds one
      return;
    }
    if (name + '/' === prefix) {
      response.writeHead(301, {Location: prefix}).end();
      return;
    }
    if (!name.startsWith(prefix)) {
      response.writeHead(404, {'Content-Type': 'text/plain'}).end('not found\n');
      return;
    }
    name = name.slice(prefix.length - 1);
    if (name.endsWith('/')) name += 'index.html';
    const file = path.join(root, path.normalize(name));
    if (!file.startsWith(root + path.sep)) {
      response.writeHead(404, {'Content-Type': 'text/plain'}).end('not found\n');
      return;
    }
    load(file, (error, entry) => {
      if (error) {
        response.writeHead(404, {'Content-Type': 'text/plain'}).end('not found\n');
        return;
      }
      const extension = path.extname(file);
      const headers = {
        'Content-Type': TYPES[extension] || 'application/octet-stream',
        'Cache-Control': 'no-cache',
        ...(isolated ? ISOLATION : {}),
      };
      let body = entry.data;
      let tag = `"${entry.hash}"`;
      if (!COMPRESSED_ALREADY.has(extension)) {
        headers.Vary = 'Accept-Encoding';
        const allowed = accepted(request.headers['accept-encoding']);
        const encoding = ENCODINGS.find((e) => allowed.has(e.name));
        if (encoding) {
          if (!entry.variants.has(encoding.name)) entry.variants.set(encoding.name, encoding.encode(entry.data));
          body = entry.variants.get(encoding.name);
          headers['Content-Encoding'] = encoding.name;
          tag = `"${entry.hash}-${encoding.suffix}"`;
        }
      }
      headers.ETag = tag;
      if (matches(request.headers['if-none-match'], tag)) {
        response.writeHead(304, headers).end();
        return;
      }
      headers['Content-Length'] = body.length;
      response.writeHead(200, headers);
      response.end(request.method === 'HEAD' ? undefined : body);
    });
  }

  // Whatever went wrong answering one request ends that request, not the server.
  function failed(response, error) {
    console.error(`serve.js: ${error.stack || error}`);
    if (!response.headersSent) response.writeHead(500).end();
    else response.destroy();
  }

  const server = http.createServer((request, response) => {
    try {
      answer(request, response);
    } catch (error) {
      failed(response, error);
    }
  });
  // A CONNECT (a proxy's tunnel) is no request for a file.
  server.on('connect', (request, socket) => {
    socket.end('HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, HEAD\r\nContent-Length: 0\r\n\r\n');
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      server.off('error', reject);
      // Once listening, an error of the listening socket (too many open files, say) is one
      // connection not taken: said, and the server goes on.
      server.on('error', (error) => console.error(`serve.js: ${error.message}`));
      resolve(server);
    });
  });
}

module.exports = {serve};

if (require.main === module) {
  const args = process.argv.slice(2);
  const isolated = !args.includes('--not-isolated');
  const [dir, port = '8080', base = '/'] = args.filter((arg) => arg !== '--not-isolated');
  if (!dir || !fs.existsSync(path.join(dir, 'index.html'))) {
    console.error('usage: node web/serve.js [--not-isolated] SITE_DIR [PORT [PATH]]  (build the site first: make web)');
    process.exit(2);
  }
  serve(dir, Number(port), {base, isolated}).then((server) => {
    console.log(`torvek in a browser: http://127.0.0.1:${server.address().port}${basePath(base)}  (Ctrl+C stops the server)`);
  }, (error) => {
    console.error(`cannot serve on port ${port}: ${error.message}`);
    process.exit(1);
  });
}
