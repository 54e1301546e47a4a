// Starts Debian's Chromium (chromium on PATH, or CHROMIUM) through
// playwright-core for the page's tests and figures. Chromium's sandbox
// refuses to run as root, so then the browser runs without it; as another
// user only where the machine offers no sandbox at all (a container without
// user namespaces), and a line says so. It only ever loads the project's
// own page from 127.0.0.1.
'use strict';
const { execFileSync } = require('child_process');
const { chromium } = require('playwright-core');

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch (error) { /* next */ }
  }
  throw new Error('no chromium on PATH (set CHROMIUM)');
}

const flags = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--disable-background-timer-throttling',
  '--disable-backgrounding-occluded-windows', '--disable-renderer-backgrounding'];

let sandbox = process.getuid?.() !== 0;

async function start(how) {
  try {
    return await how({ executablePath: findChromium(), chromiumSandbox: sandbox });
  } catch (error) {
    if (!sandbox || !/sandbox/i.test(error.message)) throw error;
    process.stderr.write('chromium: no usable sandbox on this machine; the test browser runs without it\n');
    sandbox = false;
    return how({ executablePath: findChromium(), chromiumSandbox: false });
  }
}

// A browser whose contexts are fresh profiles of their own.
function launch({ args = [] } = {}) {
  return start(options => chromium.launch({ ...options, args: [...flags, ...args] }));
}

// One context on a profile kept in `folder`, as a browser a user runs; its
// pages may be installed as apps (a fresh context counts as incognito).
function launchProfile(folder, { args = [], ...contextOptions } = {}) {
  return start(options => chromium.launchPersistentContext(folder, { ...options, args: [...flags, ...args], ...contextOptions }));
}

module.exports = { launch, launchProfile, findChromium };
