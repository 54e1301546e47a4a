// The web page in Chromium, against the headless program: the same key
// scripts leave the same files and the same frames, pixel for pixel at every
// whole scale; a reload keeps the work; DOM key events give the console's
// bytes; an idle page sleeps; a save the browser's storage refuses stops the
// editor with its own message and loses nothing already saved.
//
// Needs build-web/ (scripts/web --build-only), build/dorvex-replay and
// build/artist.fon, chromium on PATH (or CHROMIUM), and playwright-core in
// tests/web/node_modules (scripts/deps --web).
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { launch, launchProfile } = require('./browser.js');
const { serve } = require('../../web/serve.js');
const { decodePng } = require('./png.js');

const root = path.resolve(__dirname, '..', '..');
const replay = process.env.DORVEX_REPLAY || path.join(root, 'build', 'dorvex-replay');
const font = path.join(root, 'build', 'artist.fon');

let server, browser, address;

before(async () => {
  server = await serve(path.join(root, 'build-web'));
  address = `http://127.0.0.1:${server.address().port}/`;
  browser = await launch({ args: ['--force-color-profile=srgb'] });
});

after(async () => {
  await browser?.close();
  server?.close();
});

// ---- The headless side --------------------------------------------------------

function temporaryFolder() { return fs.mkdtempSync(path.join(os.tmpdir(), 'dorvex-web-')); }

// Runs dorvex-replay on `script` in `folder` (a new one by default) with the
// shipped font; gives its folder, its frames folder and its status.
function runReplay(script, folder = temporaryFolder()) {
  if (!fs.existsSync(path.join(folder, 'artist.fon'))) fs.copyFileSync(font, path.join(folder, 'artist.fon'));
  const frames = temporaryFolder();
  const scriptFile = path.join(frames, 'script.txt');
  fs.writeFileSync(scriptFile, script);
  const run = spawnSync(replay, [scriptFile, '--frames', frames], { cwd: folder, timeout: 60000 });
  return { folder, frames, status: run.status };
}

function folderFiles(folder) {
  const files = {};
  for (const name of fs.readdirSync(folder).sort()) {
    if (name === 'artist.fon' || name.startsWith('.')) continue;
    files[name] = fs.readFileSync(path.join(folder, name)).toString('base64');
  }
  return files;
}

// ---- The browser side ---------------------------------------------------------

// A new page on a new folder, its first start's key card closed unless
// `keepCard`.
async function openPage({ width = 1000, height = 700, scale = 1, context = null, keepCard = false } = {}) {
  const owner = context || await browser.newContext({ viewport: { width, height }, deviceScaleFactor: scale });
  const page = await owner.newPage();
  const problems = [];
  page.on('pageerror', error => problems.push(error.message));
  await page.goto(address);
  await settle(page);
  if (!keepCard) await closeFirstCard(page);
  return { page, context: owner, problems };
}

// Waits until the editor waits for the user (or has ended).
async function settle(page) {
  await page.waitForFunction(() => window.dorvex && (dorvex.idle() || dorvex.exited() !== null), null,
    { timeout: 20000 });
}

// A first start in a new folder shows the key card; F12 closes it and goes
// no further, as any key would.
async function closeFirstCard(page) {
  assert.strictEqual(await page.evaluate(() => dorvex.keyCardShown()), true, 'a new folder opens with the key card');
  await page.keyboard.press('F12');
  await settle(page);
  assert.strictEqual(await page.evaluate(() => dorvex.keyCardShown()), false, 'F12 closed the key card');
}

const namedKeys = {
  Esc: 'Escape', Enter: 'Enter', Tab: 'Tab', Backspace: 'Backspace', Space: 'Space',
  Home: 'Home', Up: 'ArrowUp', PgUp: 'PageUp', Left: 'ArrowLeft', Right: 'ArrowRight',
  End: 'End', Down: 'ArrowDown', PgDn: 'PageDown', Ins: 'Insert', Del: 'Delete',
};
for (let n = 1; n <= 10; n++) namedKeys[`F${n}`] = `F${n}`;
const heldKeys = { lshift: 'ShiftLeft', rshift: 'ShiftRight', ctrl: 'ControlLeft' };

// Types a script of the headless program's language (keys, quoted text,
// down:/up:, scrolllock, frame:NAME) into the page; `onFrame(name)` runs at
// each frame: word. Each key waits for the editor to settle, as keys typed
// while a command runs (a save, say) are dropped.
async function typeScript(page, script, onFrame = async () => {}) {
  const words = script.match(/"(?:[^"\\]|\\.)*"|\S+/g) || [];
  for (const word of words) {
    if (word.startsWith('"')) {
      for (const c of word.slice(1, -1).replace(/\\(.)/g, '$1')) {
        await page.keyboard.press(c === ' ' ? 'Space' : c);
        await settle(page);
      }
    } else if (namedKeys[word]) {
      await page.keyboard.press(namedKeys[word]);
      await settle(page);
    } else if (/^(down|up):/.test(word)) {
      const [how, which] = word.split(':');
      await page.keyboard[how](heldKeys[which]);
    } else if (word === 'scrolllock') {
      await page.keyboard.press('ScrollLock');
    } else if (word.startsWith('frame:')) {
      await settle(page);
      await onFrame(word.slice(6));
    } else {
      throw new Error(`word not typed by these tests: ${word}`);
    }
  }
  await settle(page);
}

// The canvas as the screen shows it, against the headless frame scaled by
// the page's whole-number scale; names the first differing pixel.
async function assertFrame(page, expectedFile, label) {
  const expected = decodePng(fs.readFileSync(expectedFile));
  const scale = await page.evaluate(() => dorvex.scale());
  const shot = decodePng(await page.locator('#screen').screenshot());
  assert.deepStrictEqual([shot.width, shot.height], [320 * scale, 200 * scale], `${label}: size at scale ${scale}`);
  for (let y = 0; y < shot.height; y++) {
    for (let x = 0; x < shot.width; x++) {
      const a = 3 * (y * shot.width + x), b = 3 * (Math.floor(y / scale) * 320 + Math.floor(x / scale));
      if (shot.rgb[a] !== expected.rgb[b] || shot.rgb[a + 1] !== expected.rgb[b + 1] || shot.rgb[a + 2] !== expected.rgb[b + 2]) {
        assert.fail(`${label} at scale ${scale}: screen pixel (${x}, ${y}) is ${[...shot.rgb.subarray(a, a + 3)]}, ` +
          `the headless frame's (${Math.floor(x / scale)}, ${Math.floor(y / scale)}) is ${[...expected.rgb.subarray(b, b + 3)]}`);
      }
    }
  }
}

// Types `script` into a new page and into dorvex-replay; the frames and the
// folder's files must be the same.
async function assertSameAsReplay(script, pageOptions) {
  const headless = runReplay(script);
  const { page, context, problems } = await openPage(pageOptions);
  let frames = 0;
  await typeScript(page, script, async name => {
    await assertFrame(page, path.join(headless.frames, `${name}.png`), name);
    frames++;
  });
  assert.ok(frames > 0);
  assert.deepStrictEqual(await page.evaluate(() => dorvex.files()), folderFiles(headless.folder));
  assert.deepStrictEqual(problems, []);
  await context.close();
  return headless;
}

// ---- Scripts ------------------------------------------------------------------

const drawing = `Space Right Space Right Space down:lshift Down Down Left up:lshift "-" Down "[" frame:drawn
  Enter PgUp "6" F5 Backspace Up "\`" frame:pasted Esc`;
const palette = `"RRRGGb" End End "rr" Del "B" Space Tab Right Space frame:colours
  scrolllock Right Right Down scrolllock F1 "Cc" frame:cleared Esc`;
const sets = `Space F2 "second" Enter Space Down Space frame:second
  F10 Down Down Right "D" frame:resized F8 Right Right Down "B" F9 Up "C" frame:moved
  F2 "dorvex" Enter frame:back Esc`;

test('the same keys as the headless program leave the same files and frames, at scale 1', async () => {
  await assertSameAsReplay(drawing, { width: 400, height: 256 });
});

test('frames are the headless frames scaled by whole pixels, also at a device pixel ratio of 2', async () => {
  await assertSameAsReplay(drawing, { width: 1000, height: 700 });
  await assertSameAsReplay(drawing, { width: 700, height: 500, scale: 2 });
});

test('the picture follows the window: the largest whole scale that fits, centred on a whole pixel', async () => {
  const { page, context } = await openPage({ width: 400, height: 232 });
  for (const [width, height] of [[400, 232], [1000, 700], [1283, 641], [660, 1000], [200, 150], [360, 640]]) {
    await page.setViewportSize({ width, height });
    await page.waitForFunction(([w, h]) => innerWidth === w && innerHeight === h, [width, height]);
    // A whole frame after the resize: laid out, and the canvas fitted.
    await page.evaluate(() => new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    // The bar wraps onto as many lines as the width needs.
    const bar = await page.evaluate(() => document.getElementById('bar').offsetHeight);
    const stage = [width, height - bar];
    const scale = Math.max(1, Math.floor(Math.min(stage[0] / 320, stage[1] / 200)));
    await page.waitForFunction(s => dorvex.scale() === s, scale);
    const box = await page.locator('#screen').boundingBox();
    assert.deepStrictEqual([await page.evaluate(() => dorvex.scale()), box.width, box.height,
      box.x, box.y - bar], [scale, 320 * scale, 200 * scale, Math.max(0, Math.floor((stage[0] - 320 * scale) / 2)),
      Math.max(0, Math.floor((stage[1] - 200 * scale) / 2))], `${width} x ${height}`);
  }
  await context.close();
});

test('palette changes, pen-down moves and saving give the same files and frames', async () => {
  await assertSameAsReplay(palette, { width: 700, height: 460 });
});

test('switching sets and the three adjustment modes give the same files and frames', async () => {
  await assertSameAsReplay(sets, { width: 700, height: 460 });
});

test('a reload keeps the saved files and the editor continues where it was left', async () => {
  const work = `Space Right Space PgUp "6" Space F1`;
  const headless = runReplay(work);
  assert.strictEqual(headless.status, 3);
  const { page, context } = await openPage({ width: 700, height: 460 });
  await typeScript(page, work);
  await page.reload();
  await settle(page);
  assert.deepStrictEqual(await page.evaluate(() => dorvex.files()), folderFiles(headless.folder));
  // The headless program started again in its folder shows what the page
  // shows after the reload.
  const again = runReplay('frame:start', headless.folder);
  await assertFrame(page, path.join(again.frames, 'start.png'), 'after the reload');
  await context.close();
});

test('closing the tab saves as Esc does', async () => {
  const work = `Space Right Space Down "RR"`;
  const headless = runReplay(`${work} Esc`);
  assert.strictEqual(headless.status, 0);
  const { page, context } = await openPage({ width: 700, height: 460 });
  await typeScript(page, work);
  await page.reload();
  await settle(page);
  assert.deepStrictEqual(await page.evaluate(() => dorvex.files()), folderFiles(headless.folder));
  await context.close();
});

// A tab lost without closing (a crash, a killed browser) leaves its key
// journal in the browser's storage; the next start offers it, and restored,
// the editor goes on with everything only its memory held (here the
// clipboard of an Enter) and saves. The journal goes on, so a second loss
// is restored as well; declined, it is offered again.
test('keys a lost tab journaled are offered at the next start and restored as the run went on', async () => {
  const lost = `Space Right Space Enter "c" Right Space`, more = 'frame:restored F5 Down Space';
  const last = 'frame:again Left Space Esc';
  const headless = runReplay(`${lost} ${more} ${last}`);
  assert.strictEqual(headless.status, 0);
  const { page, context, problems } = await openPage({ width: 700, height: 460 });
  await typeScript(page, lost);
  // The journal is durable at most 100 ms after the last key.
  await page.waitForTimeout(500);
  await page.close();
  const lose = async (next, keys) => {
    const tab = await context.newPage();
    tab.on('pageerror', error => problems.push(error.message));
    await tab.goto(address);
    await tab.waitForSelector('#restore');
    assert.match(await tab.textContent('#restore-offer'), new RegExp(`^${keys} keys since the last save \\(\\d\\d:\\d\\d\\) can be restored\\.`));
    await tab.click(next);
    await settle(tab);
    return tab;
  };
  // Declined: the editor starts on the files as they are, and the keys are
  // offered again at the next start.
  const declined = await lose('#start-without', 7);
  assert.strictEqual(await declined.evaluate(() => dorvex.exited()), null);
  await declined.close();
  const restored = await lose('#restore', 7);
  await typeScript(restored, more, name => assertFrame(restored, path.join(headless.frames, `${name}.png`), name));
  await restored.waitForTimeout(500);
  await restored.close();
  const again = await lose('#restore', 3);
  await typeScript(again, last, name => assertFrame(again, path.join(headless.frames, `${name}.png`), name));
  await again.waitForFunction(() => dorvex.exited() !== null);
  assert.deepStrictEqual(await again.evaluate(() => dorvex.files()), folderFiles(headless.folder));
  assert.deepStrictEqual(problems, []);
  await context.close();
});

// Files that came into the folder after the journal began (here an upload
// of another set) are no state of its run: nothing is restored, the page
// says which file, and the keys stay on offer.
test('a restore onto files changed since the journal began refuses and keeps the keys', async () => {
  const made = runReplay(`F2 "my set" Enter Space F1 Esc`).folder;
  const files = { 'MY SET.dvx': fs.readFileSync(path.join(made, 'MY SET.dvx')),
    'MY SET.cfg': fs.readFileSync(path.join(made, 'MY SET.cfg')) };
  const { page, context } = await openPage({ width: 700, height: 460 });
  await typeScript(page, 'Space Right Space');
  await pickFiles(page, files);
  await page.waitForFunction(() => /^Uploaded/.test(document.getElementById('message').textContent));
  await page.waitForTimeout(500);
  const kept = await page.evaluate(() => dorvex.files());
  await page.close();
  for (let start = 0; start < 2; start++) {
    const tab = await context.newPage();
    await tab.goto(address);
    await tab.click('#restore');
    await tab.waitForFunction(() => dorvex.exited() !== null);
    assert.strictEqual(await tab.evaluate(() => dorvex.exited()), 1);
    assert.match(await tab.textContent('#message'),
      /^dorvex: MY SET\.cfg was changed since the journal began; nothing recovered, the journal is kept /);
    assert.deepStrictEqual(await tab.evaluate(() => dorvex.files()), kept);
    await tab.close();
  }
  await context.close();
});

test('DOM key events give the bytes of the DOS console for every key the editor uses', async () => {
  const { page, context } = await openPage({ width: 700, height: 460 });
  await page.evaluate(() => dorvex.keepKeyLog());
  const pressed = [
    ['Backspace', [8]], ['Tab', [9]], ['Enter', [13]], ['NumpadEnter', [13]], ['Space', [32]],
    ['F1', [0, 59]], ['F2', [0, 60]], ['F3', [0, 61]], ['F4', [0, 62]], ['F5', [0, 63]], ['F6', [0, 64]],
    ['F7', [0, 65]], ['F8', [0, 66]], ['F9', [0, 67]], ['F10', [0, 68]], ['Home', [0, 71]], ['ArrowUp', [0, 72]],
    ['PageUp', [0, 73]], ['ArrowLeft', [0, 75]], ['ArrowRight', [0, 77]], ['End', [0, 79]], ['ArrowDown', [0, 80]],
    ['PageDown', [0, 81]], ['Insert', [0, 82]], ['Delete', [0, 83]],
    ['Control+KeyA', [1]], ['Control+KeyM', [13]], ['Control+Shift+KeyZ', [26]], ['Alt+KeyR', null],
    ['NumpadSubtract', [45]], ['NumpadMultiply', [42]], ['NumpadAdd', [43]], ['NumpadDivide', [47]],
  ];
  // Every printable character but the quitting q and Q, which come last.
  for (let c = 32; c < 127; c++) {
    const character = String.fromCharCode(c);
    if (character !== 'q' && character !== 'Q') pressed.push([c === 32 ? 'Space' : character, [c]]);
  }
  const expected = [];
  for (const [key, bytes] of pressed) {
    await page.keyboard.press(key);
    if (bytes) expected.push([key, bytes]);
  }
  const logged = await page.evaluate(() => dorvex.keyLog().filter(bytes => bytes.length > 0));
  assert.deepStrictEqual(logged.map((bytes, i) => [expected[i]?.[0], bytes]), expected);

  // Events as other layouts and a keypad with Num Lock off report them.
  const dispatched = await page.evaluate(() => {
    const cases = [
      [{ key: 'Home', code: 'Numpad7' }, [0, 71]], [{ key: 'ArrowUp', code: 'Numpad8' }, [0, 72]],
      [{ key: 'PageUp', code: 'Numpad9' }, [0, 73]], [{ key: 'ArrowLeft', code: 'Numpad4' }, [0, 75]],
      [{ key: 'ArrowRight', code: 'Numpad6' }, [0, 77]], [{ key: 'End', code: 'Numpad1' }, [0, 79]],
      [{ key: 'ArrowDown', code: 'Numpad2' }, [0, 80]], [{ key: 'PageDown', code: 'Numpad3' }, [0, 81]],
      [{ key: 'Insert', code: 'Numpad0' }, [0, 82]], [{ key: 'Delete', code: 'NumpadDecimal' }, [0, 83]],
      [{ key: 'Clear', code: 'Numpad5' }, []], [{ key: '7', code: 'Numpad7' }, [55]],
      [{ key: '.', code: 'NumpadDecimal' }, [46]], [{ key: 'Enter', code: 'NumpadEnter' }, [13]],
      [{ key: 'a', code: 'KeyQ' }, [97]], [{ key: 'a', code: 'KeyQ', ctrlKey: true }, [1]],
      [{ key: 'ф', code: 'KeyA' }, []], [{ key: 'ф', code: 'KeyA', ctrlKey: true }, [1]],
      [{ key: 'é', code: 'Digit2' }, []], [{ key: 'Dead', code: 'BracketLeft' }, []],
      [{ key: 'x', code: 'KeyX', metaKey: true }, []], [{ key: 'Unidentified', code: '' }, []],
      // AltGr as Chromium on Windows reports it: Ctrl and Alt with the character.
      [{ key: '[', code: 'Digit8', ctrlKey: true, altKey: true }, [91]],
      [{ key: '{', code: 'Digit7', ctrlKey: true, altKey: true }, [123]],
      [{ key: '@', code: 'KeyQ', ctrlKey: true, altKey: true }, [64]],
      [{ key: '[', code: 'BracketLeft', altKey: true }, []],
      // The browser's own uses of these keys must not take them from the editor.
      [{ key: 'F1', code: 'F1' }, [0, 59]], [{ key: 'F5', code: 'F5' }, [0, 63]],
      [{ key: 'Tab', code: 'Tab' }, [9]], [{ key: 'Backspace', code: 'Backspace' }, [8]],
      [{ key: 'r', code: 'KeyR', ctrlKey: true }, [18]], [{ key: ' ', code: 'Space' }, [32]],
    ];
    const results = [];
    for (const [init, bytes] of cases) {
      dorvex.keepKeyLog();
      const event = new KeyboardEvent('keydown', { ...init, cancelable: true });
      window.dispatchEvent(event);
      window.dispatchEvent(new KeyboardEvent('keyup', init));
      results.push([init, dorvex.keyLog().flat(), bytes, event.defaultPrevented, bytes.length > 0]);
    }
    return results;
  });
  for (const [init, got, bytes, prevented, shouldPrevent] of dispatched) {
    assert.deepStrictEqual(got, bytes, JSON.stringify(init));
    assert.strictEqual(prevented, shouldPrevent, `browser's default for ${JSON.stringify(init)}`);
  }

  // The shift keys are state, not bytes; Alt+Enter switches full screen.
  await page.evaluate(() => dorvex.keepKeyLog());
  for (const key of ['ShiftLeft', 'ShiftRight', 'ControlLeft', 'ScrollLock', 'ScrollLock']) {
    await page.keyboard.press(key);
  }
  await page.keyboard.press('Alt+Enter');
  await page.waitForFunction(() => document.fullscreenElement?.id === 'stage');
  await page.keyboard.press('Alt+Enter');
  await page.waitForFunction(() => document.fullscreenElement === null);
  assert.deepStrictEqual(await page.evaluate(() => dorvex.keyLog().flat()), []);
  await page.keyboard.press('q');
  await settle(page);
  assert.strictEqual(await page.evaluate(() => dorvex.exited()), 0);
  await context.close();
});

test('an idle page sleeps, and a held right Shift wakes it only at the mirror\'s pace', async () => {
  const { page, context } = await openPage({ width: 700, height: 460 });
  const session = await context.newCDPSession(page);
  await session.send('Performance.enable');
  const taskSeconds = async () => (await session.send('Performance.getMetrics')).metrics
    .find(metric => metric.name === 'TaskDuration').value;
  const wakes0 = await page.evaluate(() => dorvex.wakes());
  const busy0 = await taskSeconds();
  await page.waitForTimeout(5000);
  const idleWakes = await page.evaluate(() => dorvex.wakes()) - wakes0;
  const idleBusy = await taskSeconds() - busy0;
  assert.ok(idleWakes <= 7, `${idleWakes} wake-ups in 5 idle seconds`);
  assert.ok(idleBusy < 0.25, `${idleBusy.toFixed(3)} s of the page's main thread busy in 5 idle seconds`);

  const frames0 = await page.evaluate(() => dorvex.frames());
  const wakes1 = await page.evaluate(() => dorvex.wakes());
  await page.keyboard.down('ShiftRight');
  await page.waitForTimeout(2000);
  await page.keyboard.up('ShiftRight');
  const flips = await page.evaluate(() => dorvex.frames()) - frames0;
  const heldWakes = await page.evaluate(() => dorvex.wakes()) - wakes1;
  assert.ok(flips >= 5 && flips <= 12, `${flips} mirrored frames in 2 s`);
  assert.ok(heldWakes <= flips + 4, `${heldWakes} wake-ups for ${flips} flips`);
  await context.close();
});

test('a save the browser\'s storage refuses stops the editor with its message and keeps the last save', async () => {
  const saved = `Space Right Space F1`;
  const headless = runReplay(saved);
  const context = await browser.newContext({ viewport: { width: 700, height: 460 } });
  await context.addInitScript(() => {
    const put = IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.put = function (...args) {
      if (window.refuseStorage) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      return put.apply(this, args);
    };
  });
  const { page } = await openPage({ context });
  await typeScript(page, saved);
  // The key journal emptied by the save is in the storage before it refuses,
  // so that the next start has no keys to offer.
  await page.waitForFunction(() => dorvex.journalDurable());
  await page.evaluate(() => { window.refuseStorage = true; });
  await typeScript(page, `Down Space F1`);
  assert.strictEqual(await page.evaluate(() => dorvex.exited()), 1);
  // The settings file is the first that a save writes; the unsaved work is
  // in a rescue copy that the page offers for download.
  const rescue = await page.evaluate(() => dorvex.rescue());
  assert.match(rescue, /^\/rescue\/dorvex\/rescue\/\d{8}-\d{6}$/);
  assert.strictEqual(await page.evaluate(() => dorvex.output()),
    `The file dorvex.cfg was not written correctly! No space left on device. The unsaved work is in ${rescue}\n`);
  const unsaved = runReplay(`${saved} Down Space Esc`);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-rescue')]);
  const rescued = readZip(fs.readFileSync(await download.path()));
  for (const name of Object.keys(rescued)) assert.strictEqual(rescued[name], folderFiles(unsaved.folder)[name], name);
  assert.deepStrictEqual(Object.keys(rescued).sort(), ['dorvex.cfg', 'dorvex.dvx', 'dorvex.pal']);
  await page.reload();
  await settle(page);
  assert.deepStrictEqual(await page.evaluate(() => dorvex.files()), folderFiles(headless.folder));
  await context.close();
});

test('the files a new folder gets go to the storage behind the first frame; a refusal is said, and the next save fails', async () => {
  const context = await browser.newContext({ viewport: { width: 700, height: 460 } });
  await context.addInitScript(() => {
    IDBObjectStore.prototype.put = () => { throw new DOMException('The quota has been exceeded.', 'QuotaExceededError'); };
  });
  const { page } = await openPage({ context });
  assert.ok(await page.evaluate(() => dorvex.frames()) > 0);
  await page.waitForFunction(() => /refused the files the editor made at start/.test(document.getElementById('message').textContent));
  assert.strictEqual(await page.evaluate(() => dorvex.exited()), null);
  await typeScript(page, `Space F1`);
  assert.strictEqual(await page.evaluate(() => dorvex.exited()), 1);
  assert.match(await page.evaluate(() => dorvex.output()), /^The file dorvex\.cfg was not written correctly! No space left on device\. The unsaved work is in /);
  await context.close();
});

// ---- A first visit -----------------------------------------------------------

// A page that has never run in the browser draws a new folder at once and
// makes sure of the lock and the storage behind it: keys typed meanwhile
// wait, in order, and nothing is written until the lock is granted.
test('a first visit draws before the folder\'s lock is granted, and holds keys and writes until it is', async () => {
  const script = 'Space Right Space down:lshift Down Down up:lshift F1 frame:held';
  const headless = runReplay(script);
  const context = await browser.newContext({ viewport: { width: 700, height: 460 } });
  await context.addInitScript(() => {
    const request = navigator.locks.request.bind(navigator.locks);
    navigator.locks.request = (...args) => new Promise(resolve => { window.grantLock = () => resolve(request(...args)); });
    const put = IDBObjectStore.prototype.put;
    window.writes = 0;
    IDBObjectStore.prototype.put = function (...args) {
      window.writes++;
      return put.apply(this, args);
    };
  });
  const page = await context.newPage();
  await page.goto(address);
  await page.waitForFunction(() => window.dorvex && dorvex.firstFrameShown() !== null && dorvex.keyCardShown());
  // F12 closes the first start's card, in its turn; the rest are the
  // editor's keys, the pen put down with a held left Shift.
  for (const key of ['F12', 'Space', 'ArrowRight', 'Space']) await page.keyboard.press(key);
  await page.keyboard.down('ShiftLeft');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.up('ShiftLeft');
  await page.keyboard.press('F1');
  await page.waitForTimeout(300);
  assert.deepStrictEqual(await page.evaluate(() => [dorvex.frames(), window.writes, dorvex.idle(), dorvex.keyCardShown()]),
    [1, 0, false, true]);
  await page.evaluate(() => window.grantLock());
  await settle(page);
  assert.strictEqual(await page.evaluate(() => dorvex.keyCardShown()), false);
  await assertFrame(page, path.join(headless.frames, 'held.png'), 'the held keys');
  assert.deepStrictEqual(await page.evaluate(() => dorvex.files()), folderFiles(headless.folder));
  assert.ok(await page.evaluate(() => window.writes) > 0);
  await context.close();
});

// A first visit can be wrong: another tab may have taken the lock, or the
// browser may keep a folder whose mark in local storage was cleared alone.
// The page then starts again, reading the folder first, as any later visit.
test('a first visit that finds the lock taken or a folder kept starts again the usual way, and loses nothing', async () => {
  const work = `Space Right Space PgUp "6" Space F1`;
  const headless = runReplay(work);
  const other = `${address}manifest.webmanifest`;
  const startedAgain = page => page.evaluate(() => performance.getEntriesByType('navigation')[0].type === 'reload');

  // The lock held by another page of the site.
  let context = await browser.newContext({ viewport: { width: 700, height: 460 } });
  const holder = await context.newPage();
  await holder.goto(other);
  await holder.evaluate(() => new Promise(resolve => navigator.locks.request('dorvex-folder', () => {
    resolve();
    return new Promise(() => {});
  })));
  let page = await context.newPage();
  await page.goto(address);
  await page.waitForFunction(() => window.dorvex && dorvex.exited() !== null && performance.getEntriesByType('navigation')[0].type === 'reload');
  assert.strictEqual(await page.evaluate(() => dorvex.exited()), 1);
  assert.strictEqual(await page.evaluate(() => dorvex.output()), 'Another dorvex is already editing the files of this folder!\n');
  assert.deepStrictEqual(await page.evaluate(() => dorvex.files()), {});
  await context.close();

  // A saved folder, its mark cleared from local storage.
  ({ page, context } = await openPage({ width: 700, height: 460 }));
  await typeScript(page, work);
  // Local storage cleared alone takes with it the mark that the closing
  // tab's key journal is done with, so the journal must have reached the
  // storage as it stands after the save; else the start again would offer
  // the saved keys back and wait for an answer.
  await page.waitForFunction(() => dorvex.idle() && dorvex.journalDurable());
  await page.goto(other);
  await page.evaluate(() => localStorage.clear());
  await page.goto(address);
  await page.waitForFunction(() => window.dorvex && dorvex.idle() && performance.getEntriesByType('navigation')[0].type === 'reload');
  assert.ok(await startedAgain(page));
  assert.deepStrictEqual(await page.evaluate(() => dorvex.files()), folderFiles(headless.folder));
  const again = runReplay('frame:start', headless.folder);
  await assertFrame(page, path.join(again.frames, 'start.png'), 'the kept folder');
  await context.close();
});

// The entries of a zip archive of stored files: { name: bytes }.
function readZip(buffer) {
  const files = {};
  let offset = 0;
  while (buffer.readUInt32LE(offset) === 0x04034b50) {
    const size = buffer.readUInt32LE(offset + 18), nameLength = buffer.readUInt16LE(offset + 26);
    const extra = buffer.readUInt16LE(offset + 28);
    const name = buffer.toString('utf8', offset + 30, offset + 30 + nameLength);
    const start = offset + 30 + nameLength + extra;
    files[name] = buffer.subarray(start, start + size).toString('base64');
    offset = start + size;
  }
  return files;
}

test('uploads take DOS names into the folder, and the folder downloads as one archive', async () => {
  const made = runReplay(`Space Right Space F2 "pics" Enter Space F1`);
  const pics = fs.readFileSync(path.join(made.folder, 'PICS.dvx'));
  const upload = temporaryFolder();
  fs.copyFileSync(path.join(made.folder, 'PICS.dvx'), path.join(upload, 'pics.DVX'));
  fs.copyFileSync(path.join(made.folder, 'PICS.cfg'), path.join(upload, 'Pics.cfg'));
  fs.copyFileSync(path.join(made.folder, 'dorvex.pal'), path.join(upload, 'DORVEX.PAL'));
  fs.writeFileSync(path.join(upload, 'much too long.dvx'), 'x');
  fs.writeFileSync(path.join(upload, 'notes.txt'), 'x');
  const { page, context } = await openPage({ width: 900, height: 500 });
  // The running editor saves dorvex.pal: it closes, the files go in, and it
  // starts again.
  const restarted = page.waitForEvent('load');
  await page.setInputFiles('#upload', ['pics.DVX', 'Pics.cfg', 'DORVEX.PAL', 'much too long.dvx', 'notes.txt'].map(n => path.join(upload, n)));
  await restarted;
  await settle(page);
  const message = await page.textContent('#message');
  assert.match(message, /Uploaded PICS\.dvx, PICS\.cfg, dorvex\.pal/);
  assert.match(message, /Not a name the editor uses: much too long\.dvx, notes\.txt/);
  const files = await page.evaluate(() => dorvex.files());
  assert.strictEqual(files['PICS.dvx'], pics.toString('base64'));
  assert.strictEqual(files['dorvex.pal'], fs.readFileSync(path.join(made.folder, 'dorvex.pal')).toString('base64'));
  assert.ok(!('much too long.dvx' in files) && !('notes.txt' in files));

  // The editor opens the uploaded set as the headless program does.
  await typeScript(page, `F2 "pics" Enter frame:pics`, async () => {
    const shown = runReplay(`F2 "pics" Enter frame:pics`, made.folder);
    await assertFrame(page, path.join(shown.frames, 'pics.png'), 'the uploaded set');
  });

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-all')]);
  assert.strictEqual(download.suggestedFilename(), 'dorvex.zip');
  const archive = readZip(fs.readFileSync(await download.path()));
  assert.deepStrictEqual(archive, await page.evaluate(() => dorvex.files()));
  await context.close();
});

test('a second tab on the same folder stops with the editor\'s message until the first is closed', async () => {
  const { page, context } = await openPage({ width: 700, height: 460 });
  const second = await context.newPage();
  await second.goto(address);
  await settle(second);
  assert.strictEqual(await second.evaluate(() => dorvex.exited()), 1);
  assert.strictEqual(await second.evaluate(() => dorvex.output()),
    'Another dorvex is already editing the files of this folder!\n');
  // Nor does the second tab write the folder by an upload.
  await pickFiles(second, { 'dorvex.pal': changedPalette() });
  await second.waitForFunction(() => /^Another tab is editing this folder/.test(document.getElementById('message').textContent));
  assert.deepStrictEqual(await second.evaluate(() => dorvex.files()), await page.evaluate(() => dorvex.files()));
  await page.close();
  await second.reload();
  await settle(second);
  assert.strictEqual(await second.evaluate(() => dorvex.exited()), null);
  await context.close();
});

// ---- Uploads --------------------------------------------------------------------

// Puts `files` ({ name: bytes }) into the page's upload as a user picks them.
async function pickFiles(page, files) {
  const folder = temporaryFolder();
  const paths = Object.entries(files).map(([name, data]) => {
    fs.writeFileSync(path.join(folder, name), data);
    return path.join(folder, name);
  });
  await page.setInputFiles('#upload', paths);
}

// Copies `files` ({ name: bytes }) into a headless folder.
function putInto(folder, files) {
  for (const [name, data] of Object.entries(files)) fs.writeFileSync(path.join(folder, name), data);
}

// The default palette with colour 1 made 5, 6, 7.
function changedPalette() {
  const palette = Buffer.from(fs.readFileSync(path.join(runReplay('Esc').folder, 'dorvex.pal')));
  palette.set([5, 6, 7], 3);
  return palette;
}

test('an upload the editor would save over: it closes as Esc does, the files go in, and it starts again on them', async () => {
  const other = runReplay(`F10 Right Right Down "D" Space Right Space F1 Esc`).folder;
  const cases = [
    { what: 'the palette', typed: `Space Right Space Down "RR"`, files: () => ({ 'dorvex.pal': changedPalette() }) },
    { what: 'the open set and its settings, with Esc\'s save of them first', typed: `Space Right Space Down Space`,
      files: () => ({ 'DORVEX.DVX': fs.readFileSync(path.join(other, 'dorvex.dvx')),
        'dorvex.cfg': fs.readFileSync(path.join(other, 'dorvex.cfg')) }) },
    { what: 'the palette after the editor was left with q', typed: `Space Right Space "q"`, ended: true,
      files: () => ({ 'Dorvex.pal': changedPalette() }) },
  ];
  for (const c of cases) {
    const files = c.files();
    // The headless program closes as the page closes the editor, gets the
    // files, and starts again on them.
    const headless = runReplay(`${c.typed}${c.ended ? '' : ' Esc'}`);
    const stored = Object.fromEntries(Object.entries(files).map(([name, data]) => [name.toLowerCase(), data]));
    putInto(headless.folder, stored);
    const again = runReplay('frame:start', headless.folder);
    const { page, context, problems } = await openPage({ width: 700, height: 460 });
    await typeScript(page, c.typed);
    const restarted = page.waitForEvent('load');
    await pickFiles(page, files);
    await restarted;
    await settle(page);
    assert.strictEqual(await page.evaluate(() => dorvex.exited()), null, c.what);
    assert.match(await page.textContent('#message'), c.ended ? /^Uploaded .*; the editor started again with them\.$/
      : /^Uploaded .*: the editor saved its work, closed and started again with them\.$/, c.what);
    await assertFrame(page, path.join(again.frames, 'start.png'), `${c.what}, after the upload`);
    assert.deepStrictEqual(await page.evaluate(() => dorvex.files()), folderFiles(headless.folder), c.what);
    assert.deepStrictEqual(problems, [], c.what);
    await context.close();
  }
});

test('an upload of another set goes in at once; the open set\'s work goes on unsaved until Esc', async () => {
  const made = runReplay(`F2 "my set" Enter Space Down Space F1 Esc`).folder;
  const files = { 'MY SET.dvx': fs.readFileSync(path.join(made, 'MY SET.dvx')),
    'MY SET.cfg': fs.readFileSync(path.join(made, 'MY SET.cfg')) };
  const before = `Space Right Space`, after = `F2 "my set" Enter frame:mine Right Space Esc`;
  const folder = temporaryFolder();
  putInto(folder, files);
  const headless = runReplay(`${before} ${after}`, folder);
  const { page, context } = await openPage({ width: 700, height: 460 });
  await typeScript(page, before);
  await page.evaluate(() => { window.sameDocument = true; });
  await pickFiles(page, files);
  await page.waitForFunction(() => /^Uploaded/.test(document.getElementById('message').textContent));
  assert.strictEqual(await page.textContent('#message'),
    'Uploaded MY SET.dvx, MY SET.cfg; the editor reads them when it next opens them.');
  assert.strictEqual(await page.evaluate(() => window.sameDocument), true);
  await typeScript(page, after, name => assertFrame(page, path.join(headless.frames, `${name}.png`), name));
  assert.deepStrictEqual(await page.evaluate(() => dorvex.files()), folderFiles(headless.folder));
  await context.close();
});

test('uploads take the set names the editor makes, with capitals for a new set, and no others', async () => {
  const { page, context } = await openPage({ width: 900, height: 500 });
  const names = {
    'my set.dvx': 'MY SET.dvx', 'My Set.cfg': 'MY SET.cfg', 'a1.DVX': 'A1.dvx', '12345678.cfg': '12345678.cfg',
    'x y z.dvx': 'X Y Z.dvx', 'a-b.dvx': null, '123456789.cfg': null, '.dvx': null, 'set.dvx.txt': null,
    'naïve.dvx': null, 'a_b.cfg': null, 'notes.txt': null, 'dorvex.fon': null,
  };
  await pickFiles(page, Object.fromEntries(Object.keys(names).map(name => [name, 'x'])));
  await page.waitForFunction(() => /^Uploaded/.test(document.getElementById('message').textContent));
  const files = await page.evaluate(() => dorvex.files());
  for (const [name, stored] of Object.entries(names)) {
    if (stored) assert.ok(stored in files, `${name} is kept as ${stored}`);
  }
  const refused = Object.keys(names).filter(name => names[name] === null);
  assert.match(await page.textContent('#message'), new RegExp(`Not a name the editor uses: ${refused.join(', ').replace(/\./g, '\\.')} `));
  assert.deepStrictEqual(Object.keys(files).filter(name => !/^dorvex\./.test(name)).sort(),
    Object.values(names).filter(Boolean).sort());
  await context.close();
});

test('an upload whose close cannot save keeps the open set\'s work in the rescue copy and puts nothing in', async () => {
  const context = await browser.newContext({ viewport: { width: 700, height: 460 } });
  await context.addInitScript(() => {
    const put = IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.put = function (...args) {
      if (window.refuseStorage) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      return put.apply(this, args);
    };
  });
  const { page } = await openPage({ context });
  await typeScript(page, `Space Right Space F1 Down Space`);
  const saved = await page.evaluate(() => dorvex.files());
  await page.evaluate(() => { window.refuseStorage = true; });
  await pickFiles(page, { 'dorvex.pal': changedPalette() });
  await settle(page);
  await page.waitForFunction(() => /Not uploaded/.test(document.getElementById('message').textContent));
  assert.strictEqual(await page.evaluate(() => dorvex.exited()), 1);
  assert.match(await page.textContent('#message'), /^The file dorvex\.cfg was not written correctly! No space left on device\. The unsaved work is in .* The editor has ended .* Not uploaded: dorvex\.pal; /);
  assert.match(await page.evaluate(() => dorvex.rescue()), /^\/rescue\/dorvex\/rescue\//);
  assert.strictEqual(await page.isVisible('#download-rescue'), true);
  assert.deepStrictEqual(await page.evaluate(() => dorvex.files()), saved);
  await context.close();
});

// ---- The page as an app -----------------------------------------------------------

test('at 360 x 640 and 400 px wide the bar wraps and every control and message stays in view', async () => {
  for (const [width, height] of [[360, 640], [400, 300], [400, 232]]) {
    const { page, context } = await openPage({ width, height });
    // A long message: names the editor does not use.
    await pickFiles(page, { 'a very long name of a file.txt': 'x', 'another one.png': 'x' });
    await page.waitForFunction(() => /^Not a name/.test(document.getElementById('message').textContent));
    await page.evaluate(() => { document.getElementById('download-rescue').hidden = false; });
    const inView = () => page.evaluate(() => [...document.querySelectorAll('#bar > *')]
      .filter(element => !element.hidden).map(element => {
        const box = element.getBoundingClientRect();
        return { id: element.id || element.textContent.trim().split('\n')[0], box: [box.left, box.top, box.right, box.bottom],
          whole: element.scrollWidth <= element.clientWidth + 1 || element.tagName !== 'SPAN' };
      }));
    const check = async label => {
      for (const { id, box, whole } of await inView()) {
        assert.ok(box[0] >= 0 && box[1] >= 0 && box[2] <= width && box[3] <= height && box[2] > box[0],
          `${label} at ${width} x ${height}: ${id} at ${box}`);
        assert.ok(whole, `${label} at ${width} x ${height}: ${id} is cut`);
      }
    };
    await check('running');
    const scale = await page.evaluate(() => dorvex.scale());
    const canvas = await page.locator('#screen').boundingBox();
    const bar = await page.evaluate(() => document.getElementById('bar').getBoundingClientRect().bottom);
    assert.ok(Number.isInteger(scale) && scale >= 1 && canvas.y >= bar && canvas.x >= 0 &&
      canvas.x + canvas.width <= width && canvas.width === 320 * scale, `canvas at ${width} x ${height}`);
    if (width === 360) fs.writeFileSync(path.join(root, 'build-web', 'page-360x640.png'), await page.screenshot());
    await page.keyboard.press('q');
    await page.waitForFunction(() => /has ended/.test(document.getElementById('message').textContent));
    await check('ended');
    await context.close();
  }
});

// The page's files as a build leaves them, in a folder of their own that a
// test may change as a new build would.
function pageCopy() {
  const folder = temporaryFolder();
  for (const name of fs.readdirSync(path.join(root, 'build-web'))) {
    const from = path.join(root, 'build-web', name);
    if (fs.statSync(from).isFile()) fs.copyFileSync(from, path.join(folder, name));
  }
  return folder;
}

// What the service worker keeps, as the build named it.
function keptFiles(folder) {
  const source = fs.readFileSync(path.join(folder, 'service-worker.js'), 'utf8');
  return JSON.parse(/const files = (\[.*\]);/.exec(source)[1]).filter(name => name !== './');
}

test('after one visit the page starts with no network and keeps its folder; Chromium can install it', async () => {
  const folder = pageCopy();
  const own = await serve(folder);
  const url = `http://127.0.0.1:${own.address().port}/`;
  const context = await launchProfile(temporaryFolder(), { viewport: { width: 700, height: 460 }, args: ['--force-color-profile=srgb'] });
  try {
    const page = context.pages()[0] || await context.newPage();
    await page.goto(url);
    await settle(page);
    await closeFirstCard(page);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);

    const session = await context.newCDPSession(page);
    assert.deepStrictEqual((await session.send('Page.getInstallabilityErrors')).installabilityErrors, []);
    const { errors, data } = await session.send('Page.getAppManifest');
    assert.deepStrictEqual(errors, []);
    const manifest = JSON.parse(data);
    assert.strictEqual(manifest.display, 'standalone');
    assert.ok(manifest.theme_color && manifest.background_color && manifest.name === 'dorvex');
    // The icons are the application icon, scaled by whole pixels.
    const icon = decodePng(fs.readFileSync(path.join(root, 'build', 'icons', 'hicolor', '16x16', 'apps', 'dorvex.png')));
    for (const { src, sizes } of manifest.icons) {
      const size = Number(sizes.split('x')[0]);
      const shown = decodePng(fs.readFileSync(path.join(folder, src)));
      assert.deepStrictEqual([shown.width, shown.height], [size, size], src);
      for (let i = 0; i < size * size; i++) {
        const x = Math.floor((i % size) * 16 / size), y = Math.floor(Math.floor(i / size) * 16 / size);
        if (shown.rgb.compare(icon.rgb, 3 * (y * 16 + x), 3 * (y * 16 + x) + 3, 3 * i, 3 * i + 3) !== 0) {
          assert.fail(`${src}: pixel ${i % size}, ${Math.floor(i / size)} is not the icon's ${x}, ${y}`);
        }
      }
    }

    const work = `Space Right Space PgUp "6" Space F1`;
    const headless = runReplay(work);
    await typeScript(page, work);
    // No network at all: the server is gone too.
    await context.setOffline(true);
    own.close();
    own.closeAllConnections?.();
    await page.reload();
    await settle(page);
    assert.strictEqual(await page.evaluate(() => dorvex.exited()), null);
    assert.deepStrictEqual(await page.evaluate(() => dorvex.files()), folderFiles(headless.folder));
    const again = runReplay('frame:start', headless.folder);
    await assertFrame(page, path.join(again.frames, 'start.png'), 'offline, after the reload');
  } finally {
    await context.close();
    own.close();
  }
});

// The worker takes what the page loaded from the browser's HTTP cache, by
// digest, and fetches only what the page did not load.
test('a first visit asks the server for each file once, the worker\'s included', async () => {
  const folder = pageCopy();
  const asked = {};
  const own = await serve(folder, 0, name => { asked[name] = (asked[name] || 0) + 1; });
  const url = `http://127.0.0.1:${own.address().port}/`;
  const context = await launchProfile(temporaryFolder(), { viewport: { width: 700, height: 460 } });
  try {
    const page = context.pages()[0] || await context.newPage();
    await page.goto(url);
    await settle(page);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
    const kept = keptFiles(folder);
    for (let tries = 0; ; tries++) {
      const held = await page.evaluate(async names => {
        const cache = await caches.open((await caches.keys())[0]);
        return (await Promise.all(names.map(name => cache.match(name)))).filter(Boolean).length;
      }, kept);
      if (held === kept.length) break;
      assert.ok(tries < 200, `the worker keeps ${held} of ${kept.length} files`);
      await page.waitForTimeout(50);
    }
    for (const name of ['index.html', 'dorvex.js', 'dorvex.wasm']) assert.strictEqual(asked[name], 1, `${name}: ${JSON.stringify(asked)}`);
    for (const name of kept) assert.ok((asked[name] || 0) <= 1, `${name} asked for ${asked[name]} times: ${JSON.stringify(asked)}`);
  } finally {
    await context.close();
    own.close();
  }
});

test('a new build replaces the kept files on the next visit', async () => {
  const folder = pageCopy();
  const own = await serve(folder);
  const url = `http://127.0.0.1:${own.address().port}/`;
  const context = await launchProfile(temporaryFolder(), { viewport: { width: 700, height: 460 } });
  try {
    const page = context.pages()[0] || await context.newPage();
    await page.goto(url);
    await settle(page);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
    const first = await page.evaluate(() => caches.keys());
    assert.strictEqual(first.length, 1);
    // A new build: another style, so another worker.
    const index = path.join(folder, 'index.html');
    fs.writeFileSync(index, fs.readFileSync(index, 'utf8').replace('</head>', '<style>#bar { outline: 1px solid #123456; }</style>\n</head>'));
    const versioned = spawnSync(process.execPath, [path.join(root, 'web', 'version.js'),
      path.join(root, 'web', 'service-worker.js'), folder, ...keptFiles(folder)]);
    assert.strictEqual(versioned.status, 0, versioned.stderr.toString());
    await page.reload();
    await settle(page);
    // The new worker fetches the new files beside the old ones, then drops those.
    for (let tries = 0; ; tries++) {
      const names = await page.evaluate(() => caches.keys());
      if (names.length === 1 && names[0] !== first[0]) break;
      assert.ok(tries < 200, `the kept files are still ${names}`);
      await page.waitForTimeout(50);
    }
    await page.reload();
    await settle(page);
    assert.strictEqual(await page.evaluate(() => getComputedStyle(document.getElementById('bar')).outlineColor), 'rgb(18, 52, 86)');
  } finally {
    await context.close();
    own.close();
  }
});

test('F12 and the Keys button show the key card, whose closing key reaches nothing; the title and the manual', async () => {
  const { page, context, problems } = await openPage({ width: 900, height: 600 });
  const title = () => page.evaluate(() => document.title);
  assert.match(await title(), /^set dorvex · 24×24 · icon 1 of 1 · colour 1 \(\d+, \d+, \d+\) · .* · F12 keys · dorvex$/);
  // F12, then Space: the card shows and goes, and Space draws nothing.
  await page.keyboard.press('F12');
  await settle(page);
  assert.strictEqual(await page.evaluate(() => dorvex.keyCardShown()), true);
  const card = await page.textContent('#keycard');
  for (const words of ['Space', 'draw', 'F12', 'Alt+Enter', 'end the grid mode', 'Typing a set name (F2)']) {
    assert.ok(card.includes(words), `the card lacks ${words}`);
  }
  await page.keyboard.press('Space');
  await settle(page);
  assert.strictEqual(await page.evaluate(() => dorvex.keyCardShown()), false);
  // The button shows the same card; F8 closes it and starts no mode.
  await page.click('#keys');
  await settle(page);
  assert.strictEqual(await page.evaluate(() => dorvex.keyCardShown()), true);
  await typeScript(page, 'F8');
  assert.strictEqual(await page.evaluate(() => dorvex.keyCardShown()), false);
  await typeScript(page, 'PgUp "6" F10');
  assert.match(await title(), /^set dorvex · 24×24 · icon 2 of 2 · colour 1 \(.*\) · icon size: F10 or D ends it · /);
  await typeScript(page, 'F10 F1');
  assert.match(await title(), /^set dorvex · 24×24 · icon 2 of 2 · colour 1 \(.*\) · saved \d\d:\d\d:\d\d · /);
  // The same keys without the card leave the same files.
  const headless = runReplay('PgUp "6" F10 F10 F1');
  assert.deepStrictEqual(await page.evaluate(() => dorvex.files()), folderFiles(headless.folder));
  // The manual, served beside the page as a page of its own.
  const manual = await page.evaluate(async () => {
    const response = await fetch('manual.html');
    return { status: response.status, type: response.headers.get('content-type'), text: await response.text() };
  });
  assert.strictEqual(manual.status, 200);
  assert.match(manual.type, /^text\/html/);
  assert.ok(manual.text.includes('1. STARTING DORVEX'));
  assert.strictEqual(await page.evaluate(() => document.getElementById('manual').getAttribute('href')), 'manual.html');
  assert.deepStrictEqual(problems, []);
  await context.close();
});

// The palette view at scale 1: where swatch `index` lies on the 320 x 200
// canvas (as PaletteView.cpp places it there), a pixel off its middle.
function swatchPixel(index) {
  const cell = 9, gridLeft = 88, gridTop = 9;
  return [gridLeft + (index % 16) * cell + 3, gridTop + Math.floor(index / 16) * cell + 5];
}

test('F11 and the Palette button show the palette; Enter takes a colour as End presses, other keys close it', async () => {
  const moves = 'Right Right Right Right Right Right Right Down Down';  // from colour 1 to 40
  const headless = runReplay(`${Array(39).fill('End').join(' ')} Space frame:drawn Esc`);
  const { page, context, problems } = await openPage({ width: 400, height: 300 });
  const shot = async () => decodePng(await page.locator('#screen').screenshot());
  const pixel = (image, [x, y]) => [...image.rgb.subarray(3 * (y * image.width + x), 3 * (y * image.width + x) + 3)];
  const frame = await shot();
  await page.keyboard.press('F11');
  await settle(page);
  const view = await shot();
  const registers = Buffer.from((await page.evaluate(() => dorvex.files()))['dorvex.pal'], 'base64');
  for (const index of [0, 1, 40, 100, 200, 253]) {
    const six = [...registers.subarray(3 * index, 3 * index + 3)];
    assert.deepStrictEqual(pixel(view, swatchPixel(index)), six.map(v => Math.floor((v * 255 + 31) / 63)), `swatch ${index}`);
  }
  // A key of its own closes it and goes no further: the frame comes back.
  await page.keyboard.press('KeyC');
  await settle(page);
  assert.deepStrictEqual((await shot()).rgb, frame.rgb, 'the frame came back, and C cleared nothing');
  await page.click('#palette');
  await settle(page);
  assert.notDeepStrictEqual((await shot()).rgb, frame.rgb, 'the button shows the view');
  for (const key of moves.split(' ')) await page.keyboard.press(`Arrow${key}`);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => / · colour 40 \(/.test(document.getElementById('status-line').textContent));
  await typeScript(page, 'Space');
  // The live region says what the title says, after each key.
  assert.match(await page.textContent('#status-line'), /^set dorvex · 24×24 · icon 1 of 1 · colour 40 \(\d+, \d+, \d+\) · row 1, column 1 · status: /);
  assert.strictEqual(await page.getAttribute('#status-line', 'aria-live'), 'polite');
  // The cursor's place follows each key, and Chromium's accessibility tree
  // holds it in a status of its own, beside the canvas's name.
  await typeScript(page, 'Down Right Right');
  await page.waitForFunction(() => / · row 2, column 3 · /.test(document.getElementById('status-line').textContent));
  const session = await context.newCDPSession(page);
  const { nodes } = await session.send('Accessibility.getFullAXTree');
  const named = role => nodes.filter(node => node.role?.value === role).map(node => node.name?.value || '');
  assert.ok(named('status').some(name => / · row 2, column 3 · /.test(name)) ||
    nodes.some(node => node.role?.value === 'status' && node.childIds?.length), JSON.stringify(named('status')));
  assert.ok(nodes.some(node => node.name?.value === "the editor's screen"), 'the canvas has its name');
  await typeScript(page, 'Left Left Up');
  await assertFrame(page, path.join(headless.frames, 'drawn.png'), 'drawn in colour 40');
  await typeScript(page, 'Esc');
  assert.deepStrictEqual(await page.evaluate(() => dorvex.files()), folderFiles(headless.folder));
  assert.deepStrictEqual(problems, []);
  await context.close();
});

// What `dvxtool palette NAME -o dorvex.pal` makes in a new folder, as base64.
function shippedPalette(name) {
  const folder = temporaryFolder();
  const tool = process.env.DORVEX_TOOL || path.join(path.dirname(replay), 'dvxtool');
  const run = spawnSync(tool, ['palette', name, '-o', 'dorvex.pal'], { cwd: folder, timeout: 60000 });
  assert.strictEqual(run.status, 0, `dvxtool palette ${name}`);
  return fs.readFileSync(path.join(folder, 'dorvex.pal')).toString('base64');
}

test('the first start\'s card offers the VGA palette on V, and the bar offers each shipped palette', async () => {
  const { page, context, problems } = await openPage({ width: 1000, height: 700, keepCard: true });
  assert.strictEqual(await page.evaluate(() => dorvex.keyCardShown()), true);
  assert.ok((await page.textContent('#keycard')).includes('V'));
  assert.ok((await page.textContent('#keycard')).includes('start with the VGA palette'));
  const palette = () => page.evaluate(() => dorvex.files()['dorvex.pal']);
  await page.keyboard.press('KeyV');
  const vga = shippedPalette('vga');
  await page.waitForFunction(bytes => dorvex.files()['dorvex.pal'] === bytes, vga, { timeout: 20000 });
  await page.waitForFunction(() => / · colour 1 \(0, 0, 42\) · /.test(document.getElementById('status-line').textContent));
  assert.strictEqual(await palette(), vga);
  // The card that F12 brings up later offers nothing.
  await page.keyboard.press('F12');
  await settle(page);
  assert.ok(!(await page.textContent('#keycard')).includes('start with the VGA palette'));
  await page.keyboard.press('KeyV');
  await settle(page);
  assert.strictEqual(await palette(), vga);
  await page.selectOption('#shipped-palettes', 'ega');
  const ega = shippedPalette('ega');
  await page.waitForFunction(bytes => dorvex.files()['dorvex.pal'] === bytes, ega, { timeout: 20000 });
  assert.deepStrictEqual(problems, []);
  await context.close();
});

test('at 360 px the key card scrolls with the cursor keys, and another key closes it', async () => {
  const { page, context, problems } = await openPage({ width: 360, height: 640 });
  await page.keyboard.press('F12');
  await settle(page);
  const card = () => page.evaluate(() => {
    const c = document.getElementById('keycard');
    return { shown: !c.hidden, top: c.scrollTop, overflows: c.scrollHeight > c.clientHeight };
  });
  assert.deepStrictEqual((await card()).overflows, true, 'the card is taller than the page');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('PageDown');
  await settle(page);
  const scrolled = await card();
  assert.strictEqual(scrolled.shown, true, 'ArrowDown scrolls and leaves the card up');
  assert.ok(scrolled.top > 0, 'the card scrolled');
  await page.keyboard.press('ArrowUp');
  await settle(page);
  assert.ok((await card()).top < scrolled.top);
  await page.keyboard.press('KeyX');
  await settle(page);
  assert.strictEqual((await card()).shown, false);
  assert.deepStrictEqual(problems, []);
  await context.close();
});

test('a first start shows the key card over its first frame, F12 held shows or hides it once, a second start opens on the frame', async () => {
  const headless = runReplay('frame:start Right Space frame:drawn Esc');
  const start = path.join(headless.frames, 'start.png');
  const { page, context, problems } = await openPage({ width: 700, height: 460, keepCard: true });
  const shown = () => page.evaluate(() => dorvex.keyCardShown());
  assert.strictEqual(await shown(), true, 'a new folder opens with the key card');
  assert.strictEqual(await page.isVisible('#keycard'), true);
  await assert.rejects(assertFrame(page, start, 'under the card'), /screen pixel/, 'the card lies over the picture');
  // F12 held: its first press closes the card, its repeats (and its release)
  // neither open it again nor reach the editor; held again, it opens it once.
  await page.evaluate(() => dorvex.keepKeyLog());
  for (const [what, after] of [['closed', false], ['shown', true]]) {
    for (let press = 0; press < 4; press++) await page.keyboard.down('F12');
    await page.keyboard.up('F12');
    await settle(page);
    assert.strictEqual(await shown(), after, `F12 held: the card ${what}`);
    if (!after) await assertFrame(page, start, 'the first frame, back');
  }
  // The key that closes it goes no further: Space draws nothing.
  await typeScript(page, 'Space');
  assert.strictEqual(await shown(), false);
  assert.deepStrictEqual(await page.evaluate(() => dorvex.keyLog().flat()), [], 'neither F12 nor the closing key gave bytes');
  await assertFrame(page, start, 'the first frame, back again');
  await typeScript(page, 'Right Space frame:drawn', name => assertFrame(page, path.join(headless.frames, `${name}.png`), name));
  // A second start, in the folder the first one made: the frame, and the
  // first key is the editor's.
  await page.reload();
  await settle(page);
  assert.strictEqual(await shown(), false, 'a folder that has its dorvex.cfg opens on the frame');
  assert.deepStrictEqual(await page.evaluate(() => dorvex.files()), folderFiles(headless.folder));
  const again = runReplay('frame:start Down Space frame:second', headless.folder);
  await assertFrame(page, path.join(again.frames, 'start.png'), 'the second start');
  await typeScript(page, 'Down Space frame:second', name => assertFrame(page, path.join(again.frames, `${name}.png`), name));
  assert.deepStrictEqual(problems, []);
  await context.close();
});

// ---- A folder on disk -----------------------------------------------------------

// Stands in for the folder a user picks with "Open folder…": the picker
// gives a folder of the origin-private file system, which has the same
// interface as a folder of the disk, here "picked" with the files `files`
// ({ path: base64 }, a path with a slash in a subfolder) in it first.
async function diskContext({ width = 900, height = 500, files = {} } = {}) {
  const context = await browser.newContext({ viewport: { width, height } });
  await context.addInitScript(({ files }) => {
    window.pickedFolder = async () => {
      const root = await navigator.storage.getDirectory();
      return root.getDirectoryHandle('picked', { create: true });
    };
    window.showDirectoryPicker = async () => {
      const folder = await window.pickedFolder();
      for (const [name, data] of Object.entries(files)) {
        const parts = name.split('/');
        let into = folder;
        for (const part of parts.slice(0, -1)) into = await into.getDirectoryHandle(part, { create: true });
        const writable = await (await into.getFileHandle(parts.at(-1), { create: true })).createWritable();
        await writable.write(Uint8Array.from(atob(data), c => c.charCodeAt(0)));
        await writable.close();
      }
      return folder;
    };
  }, { files });
  return context;
}

// The picked folder's files, { path: base64 }, with those of its subfolders.
function pickedFiles(page) {
  return page.evaluate(async () => {
    const files = {};
    const walk = async (folder, prefix) => {
      for await (const entry of folder.values()) {
        if (entry.kind === 'directory') await walk(entry, `${prefix}${entry.name}/`);
        else files[`${prefix}${entry.name}`] = btoa(String.fromCharCode(...new Uint8Array(await (await entry.getFile()).arrayBuffer())));
      }
    };
    await walk(await window.pickedFolder(), '');
    return Object.fromEntries(Object.entries(files).sort());
  });
}

// Clicks "Open folder…" on a running editor, which closes it and starts
// the page again on the picked folder, new to the editor.
async function openPicked(page) {
  const restarted = page.waitForEvent('load');
  await page.click('#open-folder');
  await restarted;
  await settle(page);
}

test('a folder on disk: its files are read at start and written back at every save, as the headless program writes them', async () => {
  const notes = Buffer.from('not the editor\'s').toString('base64');
  const palette = changedPalette().toString('base64');
  const context = await diskContext({ files: { 'notes.txt': notes, 'sub/dorvex.pal': palette } });
  const { page } = await openPage({ context });
  assert.strictEqual(await page.textContent('#folder-name'), "Folder: the browser's storage");
  await openPicked(page);
  assert.strictEqual(await page.textContent('#folder-name'), 'Folder: picked (on disk)');
  assert.strictEqual(await page.textContent('#message'), 'The editor edits the folder picked on disk.');
  await closeFirstCard(page);
  const later = sets.replace(/ Esc$/, ' F1');
  const headless = runReplay(later, runReplay(drawing).folder);
  await typeScript(page, drawing);
  // A page closed with Esc has ended; the reload starts it on the same folder.
  await page.reload();
  await settle(page);
  assert.strictEqual(await page.textContent('#folder-name'), 'Folder: picked (on disk)');
  await typeScript(page, later);
  const expected = { ...folderFiles(headless.folder), 'notes.txt': notes, 'sub/dorvex.pal': palette };
  assert.deepStrictEqual(await pickedFiles(page), Object.fromEntries(Object.entries(expected).sort()));
  // The browser's storage got none of it.
  const browserFiles = await page.evaluate(() => new Promise(resolve => {
    const request = indexedDB.open('/dorvex');
    request.onsuccess = () => {
      const keys = request.result.transaction('FILE_DATA').objectStore('FILE_DATA').getAllKeys();
      keys.onsuccess = () => resolve(keys.result.filter(key => /\.dvx$/i.test(key)));
    };
  }));
  assert.ok(!browserFiles.some(key => /SECOND/.test(key)), browserFiles.join(', '));
  // Back to the browser's storage, which has the first folder's work.
  const restarted = page.waitForEvent('load');
  await page.click('#browser-folder');
  await restarted;
  await settle(page);
  assert.strictEqual(await page.textContent('#folder-name'), "Folder: the browser's storage");
  assert.ok(!('SECOND.dvx' in await page.evaluate(() => dorvex.files())));
  await context.close();
});

test('a folder on disk whose write is refused stops the editor with its message and rescue copy, the old file kept', async () => {
  const context = await diskContext();
  const { page } = await openPage({ context });
  await openPicked(page);
  await closeFirstCard(page);
  await typeScript(page, 'Space Right Space F1');
  const saved = await pickedFiles(page);
  assert.deepStrictEqual(saved, folderFiles(runReplay('Space Right Space F1').folder));
  await page.evaluate(() => {
    FileSystemFileHandle.prototype.createWritable = async () => { throw new DOMException('revoked', 'NotAllowedError'); };
  });
  await typeScript(page, 'Down Space F1');
  assert.strictEqual(await page.evaluate(() => dorvex.exited()), 1);
  const rescue = await page.evaluate(() => dorvex.rescue());
  // The settings file is unchanged and goes unwritten; the icons are the
  // first file the disk refuses.
  assert.strictEqual(await page.evaluate(() => dorvex.output()),
    `Error writing graphic to file (sa03): dorvex.dvx: I/O error. The unsaved work is in ${rescue}\n`);
  assert.strictEqual(await page.isVisible('#download-rescue'), true);
  assert.deepStrictEqual(await pickedFiles(page), saved);
  await context.close();
});

test('a tab on a folder on disk that closes saves as Esc does, into that folder', async () => {
  const work = `Space Right Space Down "RR"`;
  const headless = runReplay(`${work} Esc`);
  const context = await diskContext();
  const { page } = await openPage({ context });
  await openPicked(page);
  await closeFirstCard(page);
  await typeScript(page, work);
  await page.reload();
  await settle(page);
  assert.deepStrictEqual(await pickedFiles(page), folderFiles(headless.folder));
  assert.deepStrictEqual(await page.evaluate(() => dorvex.files()), folderFiles(headless.folder));
  await context.close();
});

test('a second tab on a folder on disk stops with the editor\'s message and writes nothing to it', async () => {
  const context = await diskContext();
  const { page } = await openPage({ context });
  await openPicked(page);
  await closeFirstCard(page);
  await typeScript(page, 'Space Right Space F1 Down Space');
  const saved = await pickedFiles(page);
  const second = await context.newPage();
  await second.goto(address);
  await settle(second);
  assert.strictEqual(await second.evaluate(() => dorvex.exited()), 1);
  assert.strictEqual(await second.evaluate(() => dorvex.output()),
    'Another dorvex is already editing the files of this folder!\n');
  assert.strictEqual(await second.textContent('#folder-name'), 'Folder: picked (on disk)');
  assert.deepStrictEqual(await pickedFiles(second), saved);
  await context.close();
});

test('a folder on disk remembered: permission asked again on the next visit; refused, the browser\'s storage with one line', async () => {
  const cases = [
    { answer: 'granted', folder: 'Folder: picked (on disk)', line: '' },
    { answer: 'denied', folder: "Folder: the browser's storage",
      line: "The folder picked on disk was not allowed; the editor edits the browser's storage." },
  ];
  for (const c of cases) {
    const context = await diskContext();
    const { page } = await openPage({ context });
    await openPicked(page);
    await closeFirstCard(page);
    await typeScript(page, 'Space F1');
    // The next visit finds the permission to be asked for again.
    await context.addInitScript(answer => {
      FileSystemHandle.prototype.queryPermission = async () => (window.asked ? answer : 'prompt');
      FileSystemHandle.prototype.requestPermission = async () => { window.asked = true; return answer; };
    }, c.answer);
    await page.reload();
    await page.waitForSelector('#folder-again');
    assert.strictEqual(await page.evaluate(() => dorvex.frames()), 0, 'the editor waits for the answer');
    await page.click('#folder-again');
    await settle(page);
    assert.strictEqual(await page.textContent('#folder-name'), c.folder, c.answer);
    assert.strictEqual(await page.textContent('#message'), c.line, c.answer);
    await context.close();
  }
});

// ---- Storage the browser keeps, drops, files opened from the desktop ---------------

test('the first save asks the browser to keep its storage, and the page says when it does not', async () => {
  for (const granted of [false, true]) {
    const context = await browser.newContext({ viewport: { width: 900, height: 500 } });
    await context.addInitScript(granted => {
      window.persistAsked = 0;
      navigator.storage.persisted = async () => false;
      navigator.storage.persist = async () => { window.persistAsked++; return granted; };
    }, granted);
    const { page } = await openPage({ context });
    await typeScript(page, 'Space Right');
    assert.strictEqual(await page.evaluate(() => window.persistAsked), 0, 'not before a save');
    await typeScript(page, 'Space F1 Space F1');
    await page.waitForFunction(() => dorvex.storageKept !== undefined);
    assert.strictEqual(await page.evaluate(() => window.persistAsked), 1, `asked once (granted ${granted})`);
    assert.strictEqual(await page.isVisible('#not-kept'), !granted, `granted ${granted}`);
    await context.close();
  }
});

// Drops `files` ({ name: bytes }) on `selector` as the user drops files
// from the desktop; gives whether the page took the drop for itself.
async function dropFiles(page, selector, files) {
  const transfer = await page.evaluateHandle(files => {
    const transfer = new DataTransfer();
    for (const [name, data] of Object.entries(files)) {
      transfer.items.add(new File([Uint8Array.from(atob(data), c => c.charCodeAt(0))], name));
    }
    return transfer;
  }, Object.fromEntries(Object.entries(files).map(([name, data]) => [name, Buffer.from(data).toString('base64')])));
  return page.evaluate(({ selector, transfer }) => {
    const target = document.querySelector(selector);
    const over = new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true });
    target.dispatchEvent(over);
    const drop = new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true });
    target.dispatchEvent(drop);
    return over.defaultPrevented && drop.defaultPrevented;
  }, { selector, transfer });
}

test('files dropped on the page are uploads, and the page stays', async () => {
  const made = runReplay(`F2 "pics" Enter Space Down Space F1 Esc`).folder;
  const files = { 'pics.dvx': fs.readFileSync(path.join(made, 'PICS.dvx')), 'pics.cfg': fs.readFileSync(path.join(made, 'PICS.cfg')),
    'notes.txt': Buffer.from('x') };
  const { page, context } = await openPage({ width: 700, height: 460 });
  await page.evaluate(() => { window.sameDocument = true; });
  for (const target of ['#screen', '#bar']) assert.strictEqual(await dropFiles(page, target, {}), true, target);
  assert.strictEqual(await dropFiles(page, '#stage', files), true);
  await page.waitForFunction(() => /^Uploaded/.test(document.getElementById('message').textContent));
  assert.match(await page.textContent('#message'), /^Uploaded PICS\.dvx, PICS\.cfg; .*Not a name the editor uses: notes\.txt/);
  assert.strictEqual(await page.evaluate(() => window.sameDocument), true);
  const inFolder = await page.evaluate(() => dorvex.files());
  assert.strictEqual(inFolder['PICS.dvx'], files['pics.dvx'].toString('base64'));
  await context.close();
});

test('the installed app opens .dvx, .cfg and .pal files: a set opened so comes in and the editor opens it', async () => {
  const manifest = JSON.parse(fs.readFileSync(path.join(root, 'build-web', 'manifest.webmanifest'), 'utf8'));
  const accepted = manifest.file_handlers.flatMap(handler => Object.values(handler.accept).flat()).sort();
  assert.deepStrictEqual(accepted, ['.cfg', '.dvx', '.pal']);
  const made = runReplay(`F2 "pics" Enter Space Down Space F1 Esc`).folder;
  const launched = { 'Pics.dvx': fs.readFileSync(path.join(made, 'PICS.dvx')), 'Pics.cfg': fs.readFileSync(path.join(made, 'PICS.cfg')) };
  const context = await browser.newContext({ viewport: { width: 900, height: 500 } });
  // Stands in for the browser's launch of the app with files: the page's
  // consumer gets their handles.
  await context.addInitScript(() => {
    Object.defineProperty(window, 'launchQueue', { configurable: true,
      value: { setConsumer(consumer) { window.launchConsumer = consumer; } } });
  });
  const { page } = await openPage({ context });
  await page.evaluate(files => window.launchConsumer({
    files: Object.entries(files).map(([name, data]) => ({
      kind: 'file', name, getFile: async () => new File([Uint8Array.from(atob(data), c => c.charCodeAt(0))], name),
    })),
  }), Object.fromEntries(Object.entries(launched).map(([name, data]) => [name, data.toString('base64')])));
  await page.waitForFunction(() => Module.UTF8ToString(Module._dorvex_open_set()).toUpperCase() === 'PICS');
  await settle(page);
  const headless = runReplay('F2 "PICS" Enter frame:pics', made);
  await assertFrame(page, path.join(headless.frames, 'pics.png'), 'the launched set');
  const files = await page.evaluate(() => dorvex.files());
  assert.strictEqual(files['PICS.dvx'], launched['Pics.dvx'].toString('base64'));
  await context.close();
});

// ---- A set shared by its link ------------------------------------------------------

// A link's container as the page makes it: "DVXS", version 1, the count,
// then each file's name and size (4 bytes, little-endian) and bytes.
function linkContainer(files) {
  const parts = [Buffer.from([0x44, 0x56, 0x58, 0x53, 1, Object.keys(files).length])];
  for (const [name, data] of Object.entries(files)) {
    const size = Buffer.alloc(4);
    size.writeUInt32LE(data.length);
    parts.push(Buffer.from([name.length]), Buffer.from(name, 'latin1'), size, data);
  }
  return Buffer.concat(parts);
}

test('a set shared by its link opens in a fresh browser as a new set, under a name the folder does not have', async () => {
  const made = `Space Right Space "RR" Down Space F1`;
  const headless = runReplay(made);
  const { page, context } = await openPage({ width: 900, height: 500 });
  await typeScript(page, made);
  await page.click('#share');
  await page.waitForFunction(() => typeof dorvex.sharedLink === 'string');
  const link = await page.evaluate(() => dorvex.sharedLink);
  assert.match(link, /#set=z[A-Za-z0-9_-]+$/);
  await context.close();

  // The link opened in a fresh browser, whose new folder has a set of that
  // name already (its own dorvex): the shared one comes in beside it, and
  // with its palette only on the user's word.
  const other = { context: await browser.newContext({ viewport: { width: 900, height: 500 } }) };
  other.page = await other.context.newPage();
  await other.page.goto(link);
  await settle(other.page);
  await other.page.waitForSelector('#shared-offer');
  assert.strictEqual(await other.page.textContent('#shared-open'), 'Open it as DORVEX2');
  const startedAgain = other.page.waitForEvent('load');
  await other.page.click('#shared-palette');
  await startedAgain;
  await other.page.waitForFunction(() => window.Module?._dorvex_open_set && Module.UTF8ToString(Module._dorvex_open_set()) === 'DORVEX2');
  await settle(other.page);
  const files = await other.page.evaluate(() => dorvex.files());
  const source = folderFiles(headless.folder), before = folderFiles(runReplay('Esc').folder);
  assert.strictEqual(files['DORVEX2.dvx'], source['dorvex.dvx']);
  assert.strictEqual(files['DORVEX2.cfg'], source['dorvex.cfg']);
  assert.strictEqual(files['dorvex.pal'], source['dorvex.pal']);
  assert.strictEqual(files['dorvex.dvx'], before['dorvex.dvx'], 'the set of the same name is as it was');
  assert.strictEqual(other.page.url().includes('#'), false, 'the link is used once');
  await other.context.close();
});

test('a link damaged, cut short, oversized or not a set says so in one line and writes nothing', async () => {
  const zlib = require('zlib');
  const set = folderFiles(runReplay('Space F1').folder);
  const three = { 'PICS.dvx': Buffer.from(set['dorvex.dvx'], 'base64'), 'PICS.cfg': Buffer.from(set['dorvex.cfg'], 'base64'),
    'dorvex.pal': Buffer.from(set['dorvex.pal'], 'base64') };
  const url = bytes => bytes.toString('base64url');
  const whole = linkContainer(three);
  const cases = [
    ['not base64url', 'z%%%%', 'it is damaged'],
    ['damaged deflate', `z${url(Buffer.from('not deflate at all'))}`, 'it is damaged or too large'],
    ['cut short', `r${url(whole.subarray(0, whole.length - 10))}`, 'it is cut short'],
    ['too large when inflated', `z${url(zlib.deflateRawSync(Buffer.alloc(40 * 1024 * 1024)))}`, 'it is damaged or too large'],
    ['another program\'s data', `r${url(Buffer.from('hello there, not a set'))}`, 'it holds no dorvex set'],
    ['a name outside the folder', `r${url(linkContainer({ 'PICS.dvx': three['PICS.dvx'], '../x.cfg': three['PICS.cfg'],
      'dorvex.pal': three['dorvex.pal'] }))}`, 'its set name is not one the editor makes'],
    ['icons cut short', `r${url(linkContainer({ ...three, 'PICS.dvx': three['PICS.dvx'].subarray(0, 50) }))}`, 'its icons are not whole'],
  ];
  const { page, context } = await openPage({ width: 900, height: 500 });
  const before = await page.evaluate(() => dorvex.files());
  for (const [what, fragment, said] of cases) {
    await page.evaluate(fragment => { location.hash = `set=${fragment}`; }, fragment);
    await page.waitForFunction(said => document.getElementById('message').textContent.includes(said), said, { timeout: 10000 })
      .catch(async () => assert.fail(`${what}: ${await page.textContent('#message')}`));
    assert.strictEqual(await page.textContent('#message'), `The link's set cannot be opened: ${said}.`, what);
    assert.strictEqual(await page.$('#shared-offer'), null, what);
    await page.evaluate(() => { document.getElementById('message').textContent = ''; });
  }
  assert.deepStrictEqual(await page.evaluate(() => dorvex.files()), before);
  await context.close();
});

test('a set too large for a link says so and offers its files for download', async () => {
  // 40 icons of 32 x 32 noise: no compression brings them under a link's size.
  const icons = Buffer.alloc(3 + 40 * 32 * 32);
  icons.set([40, 32, 32]);
  let seed = 7;
  for (let i = 3; i < icons.length; i++) icons[i] = (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 24;
  const { page, context } = await openPage({ width: 900, height: 500 });
  await pickFiles(page, { 'NOISE.dvx': icons });
  await page.waitForFunction(() => /^Uploaded/.test(document.getElementById('message').textContent));
  await typeScript(page, 'F2 "noise" Enter F1');
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 10000 }), page.click('#share')])
    .catch(async error => assert.fail(`${error.message}: ${await page.textContent('#message')}`));
  assert.strictEqual(download.suggestedFilename(), 'NOISE.zip');
  assert.match(await page.textContent('#message'), /^The set NOISE is too large for a link \(\d+ kB\); here are its files to send instead\.$/);
  const archive = readZip(fs.readFileSync(await download.path()));
  assert.deepStrictEqual(Object.keys(archive).sort(), ['NOISE.cfg', 'NOISE.dvx', 'dorvex.pal']);
  assert.strictEqual(archive['NOISE.dvx'], icons.toString('base64'));
  await context.close();
});

// ---- A touch screen -------------------------------------------------------------

test('on a touch screen at 360 x 640 the editor\'s keys are buttons below the picture, and each reaches the editor as its key', async () => {
  const context = await browser.newContext({ viewport: { width: 360, height: 640 }, hasTouch: true, isMobile: true });
  const { page } = await openPage({ context, keepCard: true });
  await page.waitForSelector('#touch-keys button');
  const tap = async key => {
    await page.tap(`#touch-keys button[data-key="${key}"]`);
    await settle(page);
  };
  await tap('F12');
  assert.strictEqual(await page.evaluate(() => dorvex.keyCardShown()), false, 'the F12 button closed the key card');
  await page.screenshot({ path: path.join(root, 'build-web', 'page-360x640-touch.png') });
  const boxes = await page.evaluate(() => ({
    canvas: document.getElementById('screen').getBoundingClientRect().toJSON(),
    pad: document.getElementById('touch-keys').getBoundingClientRect().toJSON(),
    buttons: [...document.querySelectorAll('#touch-keys button')].map(b => ({ key: b.dataset.key || b.id, ...b.getBoundingClientRect().toJSON() })),
    scrolls: document.documentElement.scrollHeight > innerHeight || document.documentElement.scrollWidth > innerWidth,
  }));
  assert.strictEqual(boxes.scrolls, false, 'nothing to scroll');
  assert.ok(boxes.canvas.top >= 0 && boxes.canvas.bottom <= boxes.pad.top, `the picture above the buttons: ${JSON.stringify(boxes.canvas)}`);
  for (const b of boxes.buttons) {
    assert.ok(b.left >= 0 && b.right <= 360 && b.top >= boxes.pad.top && b.bottom <= 640, `${b.key} in view`);
    assert.ok(b.width >= 34 && b.height >= 40, `${b.key} big enough for a finger: ${b.width} x ${b.height}`);
  }

  // The pen holds the left Shift down, as the headless program's down:lshift.
  await page.tap('#touch-pen');
  await tap('ArrowRight');
  await tap('ArrowRight');
  await page.tap('#touch-pen');
  await tap('F1');
  assert.deepStrictEqual(await page.evaluate(() => dorvex.files()),
    folderFiles(runReplay('down:lshift Right Right up:lshift F1').folder));

  // Every other button, as the keyboard's key gives it: Q and Esc inside
  // the set-name prompt, which Esc leaves, so that the editor stays.
  const bytes = { Backspace: [8], Tab: [9], Enter: [13], ' ': [32], Escape: [27], F1: [0, 59], F2: [0, 60], F5: [0, 63],
    F8: [0, 66], F9: [0, 67], F10: [0, 68], ArrowUp: [0, 72], PageUp: [0, 73], ArrowLeft: [0, 75], ArrowRight: [0, 77],
    End: [0, 79], ArrowDown: [0, 80], Delete: [0, 83] };
  const keys = boxes.buttons.map(b => b.key).filter(key => !['touch-pen', 'F12', 'Q', 'Escape', 'F2'].includes(key));
  const order = ['F2', 'Q', 'Escape', ...keys];
  await page.evaluate(() => dorvex.keepKeyLog());
  for (const key of order) await tap(key);
  assert.strictEqual(await page.evaluate(() => dorvex.exited()), null);
  assert.deepStrictEqual(await page.evaluate(() => dorvex.keyLog()), order.map(key => bytes[key] || [key.charCodeAt(0)]));
  // A key of a real keyboard: the buttons go.
  await page.keyboard.press('ArrowLeft');
  assert.strictEqual(await page.isVisible('#touch-keys'), false);
  await context.close();
});
