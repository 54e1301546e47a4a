// The web page's figures for scripts/bench: what a browser downloads
// (dorvex.wasm and dorvex.js, compressed) beside the native program, and the
// time from navigation to the first frame in headless Chromium beside a bare
// page that draws the same 320 x 200 frame on a canvas, measured in the same
// run. Both pages take two times the same way: when the frame is put on the
// canvas, and when the browser has drawn the page with it (the end of the
// rendering step that follows: a message posted from the next animation
// frame callback); the second is the one judged.
//   node tests/web/bench.js BUILD-WEB NATIVE-PROGRAM
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const zlib = require('zlib');
const { launch } = require('./browser.js');
const { serve } = require('../../web/serve.js');

const [folder, native] = process.argv.slice(2);
const runs = 5;
const gzip = file => zlib.gzipSync(fs.readFileSync(file), { level: 9 }).length;

// A page with nothing but a canvas that shows `frame` (320 x 200 RGBA
// bytes), carried in the page as runs of one colour, which it fills.
function barePage(frame) {
  const runs = [];
  for (let i = 0; i < 320 * 200; i++) {
    const rgba = frame.readUInt32LE(4 * i);
    if (runs.length && runs[runs.length - 2] === rgba) runs[runs.length - 1]++;
    else runs.push(rgba, 1);
  }
  return `<!doctype html><meta charset="utf-8"><title>bare</title>
<canvas width="320" height="200" style="width:960px;height:600px;image-rendering:pixelated"></canvas>
<script>
const context = document.querySelector('canvas').getContext('2d', { alpha: false });
const runs = [${runs.join(',')}];
const frame = new ImageData(320, 200);
const pixels = new Uint32Array(frame.data.buffer);
for (let i = 0, at = 0; i < runs.length; at += runs[i + 1], i += 2) pixels.fill(runs[i], at, at + runs[i + 1]);
context.putImageData(frame, 0, 0);
window.firstFrame = performance.now();
requestAnimationFrame(() => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => { window.firstFrameShown = performance.now(); };
  channel.port2.postMessage(0);
});
</script>`;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// A page opened in a fresh profile, once its first frame is there as `read`
// tells; each visit() reloads it and gives the times of its next first
// frame. The editor's page then reads the folder its last visit kept
// before it draws, as a returning user's does.
async function returningPage(browser, address, read) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
  const page = await context.newPage();
  await page.goto(address);
  await page.waitForFunction(read, null, { timeout: 20000 });
  return {
    async visit() {
      await page.reload();
      await page.waitForFunction(read, null, { timeout: 20000 });
      return page.evaluate(read);
    },
    page,
    close: () => context.close(),
  };
}

// The times from navigation to the first frame of `address` in a fresh
// profile, put and shown, as `read` gives them; `keep` sees the page then.
async function firstFrame(browser, address, read, keep = null) {
  const opened = await returningPage(browser, address, read);
  const times = await opened.page.evaluate(read);
  if (keep) await keep(opened.page);
  await opened.close();
  return times;
}

// The editor's first frame, as its page shows it.
async function shownFrame(page) {
  await page.waitForFunction(() => dorvex.idle());
  const { frames, bytes } = await page.evaluate(() => ({
    frames: dorvex.frames(),
    bytes: Array.from(document.getElementById('screen').getContext('2d').getImageData(0, 0, 320, 200).data),
  }));
  if (frames !== 1) throw new Error(`the editor drew ${frames} frames where one was expected`);
  return Buffer.from(bytes);
}

(async () => {
  const page = gzip(path.join(folder, 'dorvex.wasm')) + gzip(path.join(folder, 'dorvex.js'));
  const around = ['index.html', 'service-worker.js'].reduce((sum, name) => sum + gzip(path.join(folder, name)), 0);
  const program = gzip(native);

  const server = await serve(folder);
  let bareHtml = null;
  const bare = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(bareHtml);
  });
  await new Promise(resolve => bare.listen(0, '127.0.0.1', resolve));
  const browser = await launch();
  const editorAddress = `http://127.0.0.1:${server.address().port}/`;
  const readEditor = () => dorvex.firstFrameShown() !== null && [dorvex.firstFrame(), dorvex.firstFrameShown()];
  const readBare = () => window.firstFrameShown !== undefined && [window.firstFrame, window.firstFrameShown];
  // The frame the bare page shows comes from a first start of the editor.
  await firstFrame(browser, editorAddress, readEditor, async editor => { bareHtml = barePage(await shownFrame(editor)); });
  // The rounds alternate, so that a machine busy for a while weighs on both.
  const dorvexTimes = [], bareTimes = [];
  const bareAddress = `http://127.0.0.1:${bare.address().port}/`;
  for (let i = 0; i < runs; i++) {
    dorvexTimes.push(await firstFrame(browser, editorAddress, readEditor));
    bareTimes.push(await firstFrame(browser, bareAddress, readBare));
  }
  // Return visits: the editor has saved its folder (a reload closes it as
  // Esc does) and reads it back before its first frame.
  const editorAgain = await returningPage(browser, editorAddress, readEditor);
  const bareAgain = await returningPage(browser, bareAddress, readBare);
  const dorvexAgain = [], bareAgainTimes = [];
  for (let i = 0; i < runs; i++) {
    await editorAgain.page.waitForFunction(() => dorvex.idle());
    dorvexAgain.push(await editorAgain.visit());
    bareAgainTimes.push(await bareAgain.visit());
  }
  // The same on a folder on disk: a folder of the origin-private file
  // system stands in for the one the picker gives, which has the same
  // interface; the page reads it before its first frame. And a first visit
  // that opens a shared link.
  const diskAgain = [];
  const onDisk = await returningPage(browser, editorAddress, readEditor);
  await onDisk.page.evaluate(() => {
    window.showDirectoryPicker = async () => (await navigator.storage.getDirectory()).getDirectoryHandle('picked', { create: true });
  });
  await onDisk.page.waitForFunction(() => dorvex.idle());
  await Promise.all([onDisk.page.waitForEvent('load'), onDisk.page.click('#open-folder')]);
  await onDisk.page.waitForFunction(readEditor, null, { timeout: 20000 });
  await onDisk.page.waitForFunction(() => document.getElementById('folder-name').textContent.includes('on disk'));
  for (let i = 0; i < runs; i++) {
    await onDisk.page.waitForFunction(() => dorvex.idle());
    diskAgain.push(await onDisk.visit());
  }
  await onDisk.page.keyboard.press('F12');
  await onDisk.page.waitForFunction(() => dorvex.idle());
  await onDisk.page.click('#share');
  const link = await onDisk.page.waitForFunction(() => window.dorvex.sharedLink).then(handle => handle.jsonValue());
  await onDisk.close();
  const linkTimes = [];
  for (let i = 0; i < runs; i++) linkTimes.push(await firstFrame(browser, link, readEditor));
  await editorAgain.close();
  await bareAgain.close();
  await browser.close();
  server.close();
  bare.close();

  const kB = bytes => (bytes / 1024).toFixed(1);
  const row = (name, a = '', b = '', ratio = '', budget = '', verdict = '') =>
    console.log(`${name.padEnd(30)} ${a.padStart(12)} ${b.padStart(12)} ${ratio.padStart(8)} ${budget.padStart(10)} ${verdict.padStart(5)}`.trimEnd());
  // A ratio against its budget: the row's figures and its verdict.
  const judged = (ratio, budget) => [ratio.toFixed(2), `${budget} x`, ratio <= budget ? 'ok' : 'OVER'];
  const times = (which, kind) => median(which.map(time => time[kind]));
  console.log();
  row('web figure', 'page', 'baseline', 'ratio', 'budget');
  row('wasm + js, gzip -9', `${kB(page)} kB`, `${kB(program)} kB`, ...judged(page / program, 1.5));
  row('  (baseline: the native dorvex, gzip -9)');
  row('index.html, service worker', `${kB(around)} kB`);
  const put = [times(dorvexTimes, 0), times(bareTimes, 0)], shown = [times(dorvexTimes, 1), times(bareTimes, 1)];
  row('navigation to first frame', `${shown[0].toFixed(0)} ms`, `${shown[1].toFixed(0)} ms`,
    ...judged(shown[0] / Math.max(shown[1], 1), 3));
  row('  put on the canvas', `${put[0].toFixed(0)} ms`, `${put[1].toFixed(0)} ms`, (put[0] / Math.max(put[1], 1)).toFixed(2));
  row(`  (medians of ${runs}, fresh profiles; baseline: a bare`);
  row('  canvas page showing the same frame)');
  const again = [times(dorvexAgain, 1), times(bareAgainTimes, 1)];
  row('return visit, first frame', `${again[0].toFixed(0)} ms`, `${again[1].toFixed(0)} ms`,
    ...judged(again[0] / Math.max(again[1], 1), 3));
  row(`  (medians of ${runs} reloads of one profile, the folder kept)`);
  const disk = times(diskAgain, 1);
  row('  on a folder on disk', `${disk.toFixed(0)} ms`, `${again[1].toFixed(0)} ms`, ...judged(disk / Math.max(again[1], 1), 3));
  const linked = times(linkTimes, 1);
  row('first visit with a shared link', `${linked.toFixed(0)} ms`, `${shown[1].toFixed(0)} ms`,
    ...judged(linked / Math.max(shown[1], 1), 3));
})().catch(error => {
  console.error(`web figures: ${error.message}`);
  process.exit(1);
});
