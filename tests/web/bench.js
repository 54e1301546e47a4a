// The web page's figures for scripts/bench: what a browser downloads
// (dorvex.wasm and dorvex.js, compressed) beside the native program, and the
// time from navigation to the first frame in headless Chromium beside a bare
// page that draws one 320 x 200 frame on a canvas, measured in the same run.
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

const barePage = `<!doctype html><meta charset="utf-8"><title>bare</title>
<canvas width="320" height="200" style="width:960px;height:600px;image-rendering:pixelated"></canvas>
<script>
const context = document.querySelector('canvas').getContext('2d', { alpha: false });
const frame = new ImageData(320, 200);
for (let i = 0; i < frame.data.length; i += 4) frame.data[i + 3] = 255;
context.putImageData(frame, 0, 0);
window.firstFrame = performance.now();
</script>`;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// The time from navigation to the first frame of `address` in a fresh
// profile, as `read` gives it.
async function firstFrame(browser, address, read) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
  const page = await context.newPage();
  await page.goto(address);
  await page.waitForFunction(read, null, { timeout: 20000 });
  const time = await page.evaluate(read);
  await context.close();
  return time;
}

(async () => {
  const page = gzip(path.join(folder, 'dorvex.wasm')) + gzip(path.join(folder, 'dorvex.js'));
  const around = ['index.html', 'service-worker.js'].reduce((sum, name) => sum + gzip(path.join(folder, name)), 0);
  const program = gzip(native);

  const server = await serve(folder);
  const bare = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(barePage);
  });
  await new Promise(resolve => bare.listen(0, '127.0.0.1', resolve));
  const browser = await launch();
  // The rounds alternate, so that a machine busy for a while weighs on both.
  const dorvexTimes = [], bareTimes = [];
  for (let i = 0; i < runs; i++) {
    dorvexTimes.push(await firstFrame(browser, `http://127.0.0.1:${server.address().port}/`, () => dorvex.firstFrame()));
    bareTimes.push(await firstFrame(browser, `http://127.0.0.1:${bare.address().port}/`, () => window.firstFrame));
  }
  const dorvexMs = median(dorvexTimes), bareMs = median(bareTimes);
  await browser.close();
  server.close();
  bare.close();

  const kB = bytes => (bytes / 1024).toFixed(1);
  const row = (name, a = '', b = '', ratio = '', budget = '', verdict = '') =>
    console.log(`${name.padEnd(30)} ${a.padStart(12)} ${b.padStart(12)} ${ratio.padStart(8)} ${budget.padStart(10)} ${verdict.padStart(5)}`.trimEnd());
  // A ratio against its budget: the row's figures and its verdict.
  const judged = (ratio, budget) => [ratio.toFixed(2), `${budget} x`, ratio <= budget ? 'ok' : 'OVER'];
  console.log();
  row('web figure', 'page', 'baseline', 'ratio', 'budget');
  row('wasm + js, gzip -9', `${kB(page)} kB`, `${kB(program)} kB`, ...judged(page / program, 1.5));
  row('  (baseline: the native dorvex, gzip -9)');
  row('index.html, service worker', `${kB(around)} kB`);
  row(`navigation to first frame`, `${dorvexMs.toFixed(0)} ms`, `${bareMs.toFixed(0)} ms`,
    ...judged(dorvexMs / Math.max(bareMs, 1), 3));
  row(`  (median of ${runs}; baseline: a bare canvas page)`);
})().catch(error => {
  console.error(`web figures: ${error.message}`);
  process.exit(1);
});
