// The site's version, written into its service worker (make web, after the site is put together):
//
//   node web/stamp.js SITE_DIR        writes SITE_DIR/sw.js from web/sw.js, prints the version
//   require('./stamp.js').stamp(dir)  the same; returns the version
//
// The version is a hash of every file of the site but the worker (names and bytes), so that a
// change of any file is a new worker, which browsers take as the site's update; the worker keeps
// the list of those files.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const PLACE = "const SITE = {version: 'unstamped', files: []};";

function stamp(dir) {
  const files = fs.readdirSync(dir).filter((name) => name !== 'sw.js' && fs.statSync(path.join(dir, name)).isFile()).sort();
  const hash = crypto.createHash('sha256');
  for (const name of files) hash.update(`${name}\0`).update(fs.readFileSync(path.join(dir, name)));
  const version = hash.digest('hex').slice(0, 16);
  const source = fs.readFileSync(path.join(__dirname, 'sw.js'), 'utf8');
  if (!source.includes(PLACE)) throw new Error('stamp.js: web/sw.js has no line for the version');
  fs.writeFileSync(path.join(dir, 'sw.js'), source.replace(PLACE, `const SITE = ${JSON.stringify({version, files})};`));
  return version;
}

module.exports = {stamp};

if (require.main === module) {
  const [dir] = process.argv.slice(2);
  if (!dir) {
    console.error('usage: node web/stamp.js SITE_DIR');
    process.exit(2);
  }
  console.log(`web: version ${stamp(dir)}`);
}
