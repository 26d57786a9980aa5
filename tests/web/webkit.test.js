// The page in WebKit, Safari's engine: WebKitGTK's MiniBrowser under Xvfb, driven by
// WebKitWebDriver (webdriver.js). The tests every engine runs (suite.js).
'use strict';

const {setUp} = require('./harness.js');

setUp('webkit');
require('./suite.js');
