// A small driver for the browser tests: starts Debian's Chromium and speaks
// the Chrome DevTools Protocol to it over a pipe (file descriptors 3 and 4,
// JSON messages each ended by a NUL byte), with just the browser, context
// and page calls the tests and the benchmark use. Keys are sent as a US
// keyboard sends them, name by name (KeyA, Digit1, ShiftRight, F5...) or
// character by character, with combinations such as Control+Shift+KeyZ.
'use strict';
const { spawn, execFileSync } = require('child_process');
const { EventEmitter } = require('events');
const fs = require('fs');
const os = require('os');
const path = require('path');

const defaultTimeout = 30000;

// Chromium on PATH (or CHROMIUM).
function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch (error) { /* next */ }
  }
  throw new Error('no chromium on PATH (set CHROMIUM)');
}

function timeoutError(what, ms) { return new Error(`${what}: timed out after ${ms} ms`); }

// Resolves with `promise`, or rejects after `ms` milliseconds.
function within(promise, ms, what) {
  let timer;
  return Promise.race([promise, new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(timeoutError(what, ms)), ms);
  })]).finally(() => clearTimeout(timer));
}

// ---- The protocol ---------------------------------------------------------------

// One pipe to the browser; events without a session go to the connection
// itself, the others to their session.
class Connection extends EventEmitter {
  constructor(input, output) {
    super();
    this.input = input;
    this.nextId = 1;
    this.waiting = new Map();
    this.sessions = new Map();
    this.closed = null;
    let pending = [];
    output.on('data', chunk => {
      let start = 0;
      for (let end = chunk.indexOf(0); end >= 0; end = chunk.indexOf(0, start)) {
        pending.push(chunk.subarray(start, end));
        this.dispatch(JSON.parse(Buffer.concat(pending).toString('utf8')));
        pending = [];
        start = end + 1;
      }
      if (start < chunk.length) pending.push(chunk.subarray(start));
    });
    output.on('close', () => this.close(new Error('the browser closed its pipe')));
    input.on('error', () => {});
  }

  send(method, params = {}, sessionId = undefined) {
    if (this.closed) return Promise.reject(new Error(`${method}: ${this.closed.message}`));
    const id = this.nextId++;
    this.input.write(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }) + '\0');
    return new Promise((resolve, reject) => this.waiting.set(id, { resolve, reject, method }));
  }

  dispatch(message) {
    if (message.id !== undefined) {
      const call = this.waiting.get(message.id);
      if (!call) return;
      this.waiting.delete(message.id);
      if (message.error) {
        const error = new Error(`${call.method}: ${message.error.message}`);
        error.protocol = true;
        call.reject(error);
      } else {
        call.resolve(message.result);
      }
    } else if (message.sessionId) {
      this.sessions.get(message.sessionId)?.emit(message.method, message.params);
    } else {
      this.emit(message.method, message.params);
    }
  }

  close(reason) {
    if (this.closed) return;
    this.closed = reason;
    for (const call of this.waiting.values()) call.reject(new Error(`${call.method}: ${reason.message}`));
    this.waiting.clear();
    this.emit('closed');
  }
}

// A session attached to one page: send(method, params) and its events.
class Session extends EventEmitter {
  constructor(connection, sessionId) {
    super();
    this.connection = connection;
    this.sessionId = sessionId;
    connection.sessions.set(sessionId, this);
  }

  send(method, params = {}) { return this.connection.send(method, params, this.sessionId); }

  // Resolves with the params of the next `method` event that `accept` takes.
  next(method, accept = () => true, timeout = defaultTimeout) {
    let handler;
    return within(new Promise(resolve => {
      handler = params => { if (accept(params)) resolve(params); };
      this.on(method, handler);
    }), timeout, `waiting for ${method}`).finally(() => this.off(method, handler));
  }

  async detach() {
    await this.connection.send('Target.detachFromTarget', { sessionId: this.sessionId }).catch(() => {});
    this.connection.sessions.delete(this.sessionId);
  }
}

// ---- Keys -----------------------------------------------------------------------

// The US layout: code -> [key, Windows key code, shifted key, location].
const layout = {
  Escape: ['Escape', 27], F1: ['F1', 112], F2: ['F2', 113], F3: ['F3', 114], F4: ['F4', 115],
  F5: ['F5', 116], F6: ['F6', 117], F7: ['F7', 118], F8: ['F8', 119], F9: ['F9', 120], F10: ['F10', 121],
  F11: ['F11', 122], F12: ['F12', 123], ScrollLock: ['ScrollLock', 145], Pause: ['Pause', 19],
  Backquote: ['`', 192, '~'], Minus: ['-', 189, '_'], Equal: ['=', 187, '+'], Backspace: ['Backspace', 8],
  Tab: ['Tab', 9], BracketLeft: ['[', 219, '{'], BracketRight: [']', 221, '}'], Backslash: ['\\', 220, '|'],
  CapsLock: ['CapsLock', 20], Semicolon: [';', 186, ':'], Quote: ["'", 222, '"'], Enter: ['Enter', 13],
  Comma: [',', 188, '<'], Period: ['.', 190, '>'], Slash: ['/', 191, '?'], Space: [' ', 32],
  ShiftLeft: ['Shift', 16, undefined, 1], ShiftRight: ['Shift', 16, undefined, 2],
  ControlLeft: ['Control', 17, undefined, 1], ControlRight: ['Control', 17, undefined, 2],
  AltLeft: ['Alt', 18, undefined, 1], AltRight: ['Alt', 18, undefined, 2],
  MetaLeft: ['Meta', 91, undefined, 1], MetaRight: ['Meta', 92, undefined, 2],
  Insert: ['Insert', 45], Home: ['Home', 36], PageUp: ['PageUp', 33], Delete: ['Delete', 46],
  End: ['End', 35], PageDown: ['PageDown', 34], ArrowUp: ['ArrowUp', 38], ArrowLeft: ['ArrowLeft', 37],
  ArrowDown: ['ArrowDown', 40], ArrowRight: ['ArrowRight', 39], NumLock: ['NumLock', 144],
  NumpadDivide: ['/', 111, undefined, 3], NumpadMultiply: ['*', 106, undefined, 3],
  NumpadSubtract: ['-', 109, undefined, 3], NumpadAdd: ['+', 107, undefined, 3],
  NumpadEnter: ['Enter', 13, undefined, 3], NumpadDecimal: ['Delete', 46, '.', 3],
};
')!@#$%^&*('.split('').forEach((shifted, n) => { layout[`Digit${n}`] = [`${n}`, 48 + n, shifted]; });
for (let c = 65; c <= 90; c++) {
  const letter = String.fromCharCode(c);
  layout[`Key${letter}`] = [letter.toLowerCase(), c, letter];
}
const numpadDigits = ['Insert', 'End', 'ArrowDown', 'PageDown', 'ArrowLeft', 'Clear', 'ArrowRight', 'Home', 'ArrowUp', 'PageUp'];
const numpadCodes = [45, 35, 40, 34, 37, 12, 39, 36, 38, 33];
numpadDigits.forEach((key, n) => { layout[`Numpad${n}`] = [key, numpadCodes[n], `${n}`, 3]; });

// Name -> { key, code, keyCode, text, location, shifted }: by code, by the
// aliases Shift, Control, Alt and Meta, and by the character a key types
// (the main block's key, unshifted or shifted, not the keypad's).
const keys = new Map();
for (const [code, [key, keyCode, shiftKey, location = 0]] of Object.entries(layout)) {
  const text = key.length === 1 ? key : key === 'Enter' ? '\r' : '';
  const plain = { key, code, keyCode, text, location };
  const shifted = shiftKey ? { ...plain, key: shiftKey, text: shiftKey } : undefined;
  keys.set(code, { ...plain, shifted });
  if (location) {
    if (location === 1) keys.set(key, plain);
    continue;
  }
  if (key.length === 1) keys.set(key, plain);
  if (shifted) keys.set(shiftKey, shifted);
}
keys.set('\r', keys.get('Enter'));
keys.set('\n', keys.get('Enter'));
const modifierBits = { Alt: 1, Control: 2, Meta: 4, Shift: 8 };

class Keyboard {
  constructor(session) {
    this.session = session;
    this.modifiers = new Set();
    this.pressed = new Set();
  }

  describe(name) {
    let description = keys.get(name);
    if (!description) throw new Error(`unknown key: "${name}"`);
    if (this.modifiers.has('Shift') && description.shifted) description = description.shifted;
    // Any modifier but Shift types no text.
    if ([...this.modifiers].some(modifier => modifier !== 'Shift')) description = { ...description, text: '' };
    return description;
  }

  mask() { return [...this.modifiers].reduce((bits, modifier) => bits | modifierBits[modifier], 0); }

  async down(name) {
    const { key, code, keyCode, text, location } = this.describe(name);
    const autoRepeat = this.pressed.has(code);
    this.pressed.add(code);
    if (key in modifierBits) this.modifiers.add(key);
    await this.session.send('Input.dispatchKeyEvent', {
      type: text ? 'keyDown' : 'rawKeyDown', modifiers: this.mask(), windowsVirtualKeyCode: keyCode,
      code, key, text, unmodifiedText: text, autoRepeat, location, isKeypad: location === 3,
    });
  }

  async up(name) {
    const { key, code, keyCode, location } = this.describe(name);
    if (key in modifierBits) this.modifiers.delete(key);
    this.pressed.delete(code);
    await this.session.send('Input.dispatchKeyEvent', {
      type: 'keyUp', modifiers: this.mask(), key, windowsVirtualKeyCode: keyCode, code, location,
    });
  }

  // "Control+Shift+KeyZ": the modifiers down in order, the key down and up,
  // the modifiers up in reverse. A lone "+" is the key itself.
  async press(combination) {
    const names = [];
    let building = '';
    for (const c of combination) {
      if (c === '+' && building) {
        names.push(building);
        building = '';
      } else {
        building += c;
      }
    }
    names.push(building);
    for (const name of names) await this.down(name);
    for (const name of names.reverse()) await this.up(name);
  }
}

// ---- Pages ----------------------------------------------------------------------

// The source of a call of the function `fn` on `arg`; a string is an
// expression of its own.
function callSource(fn, arg) {
  if (typeof fn === 'string') return fn;
  return `(${fn})(${arg === undefined ? '' : JSON.stringify(arg)})`;
}

class Page extends EventEmitter {
  constructor(context, targetId, session) {
    super();
    this.context = context;
    this.targetId = targetId;
    this.session = session;
    this.keyboard = new Keyboard(session);
    this.closed = false;
    session.on('Runtime.exceptionThrown', ({ exceptionDetails }) => {
      const description = exceptionDetails.exception?.description || exceptionDetails.text;
      this.emit('pageerror', new Error(description.split('\n')[0].replace(/^\w*Error: /, '')));
    });
  }

  async start() {
    const { viewport, deviceScaleFactor } = this.context.options;
    await Promise.all([
      this.session.send('Page.enable'),
      this.session.send('Page.setLifecycleEventsEnabled', { enabled: true }),
      this.session.send('Runtime.enable'),
      // Headless pages count as focused, so key events reach them.
      this.session.send('Emulation.setFocusEmulationEnabled', { enabled: true }),
      viewport && this.metrics(viewport, deviceScaleFactor),
      ...this.context.initScripts.map(source => this.addScript(source)),
    ]);
  }

  metrics({ width, height }, deviceScaleFactor = 1) {
    this.viewport = { width, height };
    return this.session.send('Emulation.setDeviceMetricsOverride',
      { width, height, deviceScaleFactor, mobile: false, screenWidth: width, screenHeight: height });
  }

  addScript(source) { return this.session.send('Page.addScriptToEvaluateOnNewDocument', { source }); }

  // Navigates and resolves once the new document has loaded.
  async goto(url, { timeout = defaultTimeout } = {}) {
    const loaded = new Set();
    const onLifecycle = ({ name, loaderId }) => { if (name === 'load') loaded.add(loaderId); };
    this.session.on('Page.lifecycleEvent', onLifecycle);
    try {
      const result = await this.session.send('Page.navigate', { url });
      if (result.errorText) throw new Error(`navigating to ${url}: ${result.errorText}`);
      if (!loaded.has(result.loaderId)) {
        await this.session.next('Page.lifecycleEvent', e => e.name === 'load' && e.loaderId === result.loaderId, timeout);
      }
    } finally {
      this.session.off('Page.lifecycleEvent', onLifecycle);
    }
  }

  async reload({ timeout = defaultTimeout } = {}) {
    const loaded = this.session.next('Page.loadEventFired', () => true, timeout);
    await this.session.send('Page.reload');
    await loaded;
  }

  // Closes the tab as the user does: the page's unload handlers run and its
  // locks are let go before this resolves.
  async close() {
    if (this.closed) return;
    const connection = this.session.connection;
    const gone = new Promise(resolve => {
      const handler = ({ sessionId }) => {
        if (sessionId !== this.session.sessionId) return;
        connection.off('Target.detachedFromTarget', handler);
        resolve();
      };
      connection.on('Target.detachedFromTarget', handler);
    });
    await connection.send('Target.closeTarget', { targetId: this.targetId });
    await within(gone, defaultTimeout, 'closing the page');
    this.closed = true;
    connection.sessions.delete(this.session.sessionId);
  }

  // Calls `fn` (with `arg`) in the page and gives its result, awaited and
  // copied as JSON.
  async evaluate(fn, arg) {
    const { result, exceptionDetails } = await this.session.send('Runtime.evaluate', {
      expression: callSource(fn, arg), awaitPromise: true, returnByValue: true, userGesture: true,
    });
    if (exceptionDetails) {
      throw new Error(`evaluate: ${exceptionDetails.exception?.description || exceptionDetails.text}`);
    }
    return result.value;
  }

  // Resolves with the first true value of `fn(arg)`, tried at every frame
  // (after its resize events and layout, before it is drawn); keeps trying
  // across navigations.
  async waitForFunction(fn, arg, { timeout = defaultTimeout } = {}) {
    const until = Date.now() + timeout;
    const poll = `(async () => {
      const until = performance.now() + %REMAINING%;
      for (;;) {
        await new Promise(resolve => {
          const timer = setTimeout(resolve, 100);
          requestAnimationFrame(() => { clearTimeout(timer); resolve(); });
        });
        const value = await (${callSource(fn, arg)});
        if (value) return { value };
        if (performance.now() > until) return null;
      }
    })()`;
    for (;;) {
      const remaining = until - Date.now();
      if (remaining <= 0) throw timeoutError(`waitForFunction ${fn}`, timeout);
      try {
        const found = await this.evaluate(poll.replace('%REMAINING%', String(remaining)));
        if (found) return found.value;
      } catch (error) {
        // The document went away while the page was polled: try again in the next one.
        if (!error.protocol && !/context was destroyed|Inspected target navigated/.test(error.message)) throw error;
        await new Promise(resolve => setTimeout(resolve, 50));
      }
    }
  }

  waitForTimeout(ms) { return new Promise(resolve => setTimeout(resolve, ms)); }

  setViewportSize(size) { return this.metrics(size, this.context.options.deviceScaleFactor); }

  textContent(selector) {
    return this.evaluate(s => document.querySelector(s)?.textContent ?? null, selector);
  }

  locator(selector) { return new Locator(this, selector); }

  click(selector) { return this.locator(selector).click(); }

  async setInputFiles(selector, files) {
    const { result } = await this.session.send('Runtime.evaluate', { expression: `document.querySelector(${JSON.stringify(selector)})` });
    if (!result.objectId) throw new Error(`setInputFiles: no element ${selector}`);
    await this.session.send('DOM.setFileInputFiles', { files: [].concat(files).map(f => path.resolve(f)), objectId: result.objectId });
  }

  // 'download': resolves with the next download this page starts.
  waitForEvent(event, { timeout = defaultTimeout } = {}) {
    if (event !== 'download') throw new Error(`waitForEvent: only 'download' here, not '${event}'`);
    return within(new Promise(resolve => this.context.browser.downloads.push({ frameId: this.targetId, resolve })),
      timeout, 'waiting for a download');
  }
}

class Locator {
  constructor(page, selector) {
    this.page = page;
    this.selector = selector;
  }

  // The element's box in CSS pixels of the viewport, once it is shown.
  async box() {
    return this.page.waitForFunction(selector => {
      const element = document.querySelector(selector);
      if (!element) return null;
      element.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      const { x, y, width, height } = element.getBoundingClientRect();
      return width > 0 && height > 0 && getComputedStyle(element).visibility !== 'hidden' && { x, y, width, height };
    }, this.selector);
  }

  boundingBox() { return this.box(); }

  async click() {
    const { x, y, width, height } = await this.box();
    const at = { x: x + width / 2, y: y + height / 2 };
    const send = params => this.page.session.send('Input.dispatchMouseEvent', { ...at, ...params });
    await send({ type: 'mouseMoved' });
    await send({ type: 'mousePressed', button: 'left', buttons: 1, clickCount: 1 });
    await send({ type: 'mouseReleased', button: 'left', buttons: 0, clickCount: 1 });
  }

  // A PNG of the element in device pixels.
  async screenshot() {
    const box = await this.box();
    const scroll = await this.page.evaluate(() => [scrollX, scrollY]);
    const { data } = await this.page.session.send('Page.captureScreenshot', {
      format: 'png', captureBeyondViewport: false,
      clip: { x: box.x + scroll[0], y: box.y + scroll[1], width: box.width, height: box.height, scale: 1 },
    });
    return Buffer.from(data, 'base64');
  }
}

// A finished or coming download: its name and the file it was saved to.
class Download {
  constructor(browser, { guid, suggestedFilename }) {
    this.name = suggestedFilename;
    this.file = path.join(browser.downloadFolder, guid);
    this.done = new Promise((resolve, reject) => {
      const handler = progress => {
        if (progress.guid !== guid || progress.state === 'inProgress') return;
        browser.connection.off('Browser.downloadProgress', handler);
        if (progress.state === 'completed') resolve(this.file);
        else reject(new Error(`the download of ${suggestedFilename} was ${progress.state}`));
      };
      browser.connection.on('Browser.downloadProgress', handler);
    });
    this.done.catch(() => {});
  }

  suggestedFilename() { return this.name; }

  path() { return within(this.done, defaultTimeout, `downloading ${this.name}`); }
}

// ---- Contexts and the browser -----------------------------------------------

// A browser context: its own storage, cookies and pages, as a new profile.
class Context {
  constructor(browser, id, options) {
    this.browser = browser;
    this.id = id;
    this.options = options;
    this.initScripts = [];
    this.pages = [];
  }

  async newPage() {
    const connection = this.browser.connection;
    const { targetId } = await connection.send('Target.createTarget', { url: 'about:blank', browserContextId: this.id });
    const { sessionId } = await connection.send('Target.attachToTarget', { targetId, flatten: true });
    const page = new Page(this, targetId, new Session(connection, sessionId));
    await page.start();
    this.pages.push(page);
    return page;
  }

  // Runs `fn` in every document the context's pages load, before their own scripts.
  async addInitScript(fn) {
    const source = typeof fn === 'function' ? `(${fn})()` : String(fn);
    this.initScripts.push(source);
    await Promise.all(this.pages.filter(page => !page.closed).map(page => page.addScript(source)));
  }

  // A raw protocol session on `page`: send(method, params) and on(event).
  async newCDPSession(page) {
    const connection = this.browser.connection;
    const { sessionId } = await connection.send('Target.attachToTarget', { targetId: page.targetId, flatten: true });
    return new Session(connection, sessionId);
  }

  async close() {
    await this.browser.connection.send('Target.disposeBrowserContext', { browserContextId: this.id });
    for (const page of this.pages) {
      page.closed = true;
      this.browser.connection.sessions.delete(page.session.sessionId);
    }
  }
}

class Browser {
  constructor(child, connection, folder) {
    this.child = child;
    this.connection = connection;
    this.folder = folder;
    this.downloadFolder = path.join(folder, 'downloads');
    this.downloads = [];
    connection.on('Browser.downloadWillBegin', params => {
      const i = this.downloads.findIndex(waiting => waiting.frameId === params.frameId);
      const [waiting] = i >= 0 ? this.downloads.splice(i, 1) : this.downloads.splice(0, 1);
      const download = new Download(this, params);
      waiting?.resolve(download);
    });
  }

  // newContext({ viewport: { width, height }, deviceScaleFactor })
  async newContext(options = {}) {
    const { browserContextId } = await this.connection.send('Target.createBrowserContext', { disposeOnDetach: true });
    await this.connection.send('Browser.setDownloadBehavior', {
      behavior: 'allowAndName', browserContextId, downloadPath: this.downloadFolder, eventsEnabled: true,
    });
    return new Context(this, browserContextId, { deviceScaleFactor: 1, ...options });
  }

  async close() {
    const exited = new Promise(resolve => {
      if (this.child.exitCode !== null || this.child.signalCode !== null) resolve();
      else this.child.once('exit', resolve);
    });
    await this.connection.send('Browser.close').catch(() => {});
    await within(exited, 10000, 'closing the browser').catch(() => {
      this.child.kill('SIGKILL');
      return exited;
    });
    fs.rmSync(this.folder, { recursive: true, force: true });
  }
}

// Starts Chromium headless with a profile of its own in a temporary folder.
// `args` come after the driver's own flags. Where the machine offers
// Chromium no sandbox (a container without user namespaces and without the
// setuid helper), the browser, which only ever loads the project's own page
// from 127.0.0.1 here, runs without it, and a line says so.
async function launch({ executablePath = findChromium(), args = [], timeout = defaultTimeout } = {}) {
  try {
    return await start(executablePath, args, timeout, process.getuid?.() === 0);
  } catch (error) {
    if (!/No usable sandbox/.test(error.message)) throw error;
    if (!warnedAboutSandbox) {
      process.stderr.write('chromium: no usable sandbox on this machine; the test browser runs without it\n');
      warnedAboutSandbox = true;
    }
    return start(executablePath, args, timeout, true);
  }
}

let warnedAboutSandbox = false;

async function start(executablePath, args, timeout, withoutSandbox) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'dorvex-chromium-'));
  const flags = [
    '--headless', '--remote-debugging-pipe', `--user-data-dir=${path.join(folder, 'profile')}`,
    '--no-startup-window', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-quic', '--hide-scrollbars', '--mute-audio',
    '--disable-background-timer-throttling', '--disable-backgrounding-occluded-windows',
    '--disable-renderer-backgrounding', '--disable-default-apps', '--password-store=basic',
    // Chromium's sandbox refuses to start as root.
    ...(withoutSandbox ? ['--no-sandbox'] : []),
    ...args,
  ];
  const child = spawn(executablePath, flags, { stdio: ['ignore', 'pipe', 'pipe', 'pipe', 'pipe'] });
  let said = '';
  const listen = chunk => { said = (said + chunk.toString()).slice(-4000); };
  child.stdout.on('data', listen);
  child.stderr.on('data', listen);
  const connection = new Connection(child.stdio[3], child.stdio[4]);
  // Resolves with how the browser ended, if it does.
  const exited = new Promise(resolve => {
    child.once('error', error => resolve(error.message));
    child.once('exit', (code, signal) => {
      connection.close(new Error(`the browser exited (${signal || code})`));
      resolve(signal || code);
    });
  });
  try {
    await within(connection.send('Browser.getVersion'), timeout, `starting ${executablePath}`);
  } catch (error) {
    const how = await within(exited, 2000, 'the browser ending').catch(() => null);
    child.kill('SIGKILL');
    fs.rmSync(folder, { recursive: true, force: true });
    if (how === null) throw error;
    throw new Error(`${executablePath} ended on start (${how})${said.trim() ? `:\n${said.trim()}` : ''}`);
  }
  return new Browser(child, connection, folder);
}

module.exports = { launch, findChromium, chromium: { launch } };
