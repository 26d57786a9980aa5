// The page in Firefox (Gecko): Debian's Firefox ESR, headless, driven by puppeteer-core over
// WebDriver BiDi. The tests every engine runs (suite.js).
'use strict';

const {setUp} = require('./harness.js');

setUp('firefox');
require('./suite.js');
