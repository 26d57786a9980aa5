// Chromium for the page's tests and measurements: headless, driven by puppeteer-core.
//
// The browser is the one the setting CHROMIUM names, else the first chromium on PATH (Debian's
// is /usr/bin/chromium). It is kept from the network it would reach out to by itself (updates,
// sync, field trials): the tests need none, and a closed machine refuses those connections at
// every start. Its sandbox stays on, except as root, where Chromium does not start with it.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, 'chromium');
    if (dir && fs.existsSync(candidate)) return candidate;
  }
  throw new Error('no chromium on PATH: install it (tools/deps.sh) or name it in CHROMIUM');
}

function launch(puppeteer, args = []) {
  const flags = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', ...args];
  if (process.getuid?.() === 0) flags.push('--no-sandbox');
  return puppeteer.launch({executablePath: findChromium(), headless: true, args: flags});
}

module.exports = {launch};
