// Starts Debian's Chromium (chromium on PATH, or CHROMIUM) through
// playwright-core for the page's tests and figures. Chromium's sandbox
// refuses to run as root, so only then does the browser run without it.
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

function options(args) {
  return { executablePath: findChromium(), chromiumSandbox: process.getuid?.() !== 0, args: [...flags, ...args] };
}

// A browser whose contexts are fresh profiles of their own.
function launch({ args = [] } = {}) {
  return chromium.launch(options(args));
}

// One context on a profile kept in `folder`, as a browser a user runs; its
// pages may be installed as apps (a fresh context counts as incognito).
function launchProfile(folder, { args = [], ...contextOptions } = {}) {
  return chromium.launchPersistentContext(folder, { ...options(args), ...contextOptions });
}

module.exports = { launch, launchProfile, findChromium };
