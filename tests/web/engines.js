// The browser engines the page's tests and measurements run in, each found on PATH or named in a
// setting, and each kept from the network it would reach out to by itself (updates, sync, field
// trials, telemetry): the tests need none, and a closed machine refuses those connections.
//
//   chromium  Blink: Debian's Chromium (CHROMIUM), headless, driven by puppeteer-core over the
//             DevTools protocol. Its sandbox stays on, except as root, where Chromium does not
//             start with it.
//   firefox   Gecko: Debian's Firefox ESR (FIREFOX), headless, driven by puppeteer-core over
//             WebDriver BiDi.
//   webkit    WebKit, Safari's engine: WebKitGTK's MiniBrowser (MINIBROWSER) under Xvfb, driven
//             by WebKitWebDriver (WEBKIT_WEBDRIVER) with W3C WebDriver requests (webdriver.js).
//             WebKitGTK gives a page no SharedArrayBuffer, even a cross-origin isolated one.
//
// launch(name, {args}) gives an object with puppeteer's Browser methods the tests use (newPage,
// createBrowserContext, close); `features` says what else the engine's driver can do.
'use strict';

const fs = require('node:fs');
const puppeteer = require('puppeteer-core');
const {WebDriverBrowser, which} = require('./webdriver.js');

const ENGINES = ['chromium', 'firefox', 'webkit'];

function find(setting, names) {
  if (process.env[setting]) return process.env[setting];
  for (const name of names) {
    const found = name.startsWith('/') ? (fs.existsSync(name) ? name : null) : which(name);
    if (found) return found;
  }
  throw new Error(`no ${names.at(-1)} found: install it (tools/deps.sh web-test) or name it in ${setting}`);
}

// What each engine's driver offers beyond keys, pointer, scripts and screenshots:
//   cdp        the DevTools protocol (the accessibility tree, installability, touch gestures)
//   touch      a touch screen and a phone's pixels emulated (isMobile, hasTouch, deviceScaleFactor)
//   requests   every request the page and its workers make, as events
//   media      media features emulated (prefers-reduced-motion)
//   clipboard  clipboard permissions granted to the page
//   minWidth   the narrowest viewport the engine's window can have
// and what the engine gives a page:
//   sharedMemory  WebAssembly threads' shared memory, to a cross-origin isolated page
const FEATURES = {
  chromium: {cdp: true, touch: true, requests: true, media: true, clipboard: true, minWidth: 0, sharedMemory: true},
  firefox: {cdp: false, touch: false, requests: false, media: false, clipboard: false, minWidth: 0, sharedMemory: true},
  webkit: {cdp: false, touch: false, requests: false, media: false, clipboard: false, minWidth: 450, sharedMemory: false},
};

// Debian installs WebKitGTK's MiniBrowser beside its other programs, in the library folder of the
// machine's architecture.
function miniBrowsers() {
  const found = [];
  for (const arch of fs.existsSync('/usr/lib') ? fs.readdirSync('/usr/lib') : []) {
    for (const api of ['webkit2gtk-4.1', 'webkit2gtk-4.0', 'webkitgtk-6.0']) {
      const candidate = `/usr/lib/${arch}/${api}/MiniBrowser`;
      if (fs.existsSync(candidate)) found.push(candidate);
    }
  }
  return found;
}

async function launch(name, {args = []} = {}) {
  let browser;
  switch (name) {
    case 'chromium': {
      const flags = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                     '--disable-component-update', '--disable-sync', ...args];
      if (process.getuid?.() === 0) flags.push('--no-sandbox');
      browser = await puppeteer.launch({executablePath: find('CHROMIUM', ['chromium']), headless: true, args: flags});
      break;
    }
    case 'firefox':
      // puppeteer's profile for Firefox turns off its updates, telemetry and the like.
      browser = await puppeteer.launch({browser: 'firefox', executablePath: find('FIREFOX', ['firefox-esr', 'firefox']),
                                        headless: true, args});
      break;
    case 'webkit':
      browser = await WebDriverBrowser.launch({
        driver: find('WEBKIT_WEBDRIVER', ['WebKitWebDriver']),
        browser: find('MINIBROWSER', [...miniBrowsers(), 'MiniBrowser']),
      });
      break;
    default:
      throw new Error(`no engine "${name}": one of ${ENGINES.join(', ')}`);
  }
  browser.engine = name;
  browser.features = FEATURES[name];
  return browser;
}

module.exports = {ENGINES, launch};
