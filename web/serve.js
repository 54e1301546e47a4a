// Serves a built page folder on 127.0.0.1: `node serve.js FOLDER [PORT]`
// prints one line with the address. Tests start the same server in process.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
  '.pal': 'application/octet-stream',
};
const served = ['index.html', 'dorvex.js', 'dorvex.wasm', 'manifest.webmanifest',
  'service-worker.js', 'dorvex-48.png', 'dorvex-192.png', 'dorvex-512.png', 'manual.html',
  'palette-vga.pal', 'palette-ega.pal'];

// Resolves with the listening server; only the page's own files are served.
// `heard`, when given, is told the name of each file asked for.
function serve(folder, port = 0, heard = null) {
  const server = http.createServer((request, response) => {
    let name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '');
    if (name === '') name = 'index.html';
    if (heard) heard(name);
    if (!served.includes(name)) {
      response.writeHead(404, { 'Content-Type': 'text/plain' });
      response.end('not found\n');
      return;
    }
    fs.readFile(path.join(folder, name), (error, data) => {
      if (error) {
        response.writeHead(404, { 'Content-Type': 'text/plain' });
        response.end('not found\n');
        return;
      }
      response.writeHead(200, { 'Content-Type': types[path.extname(name)], 'Cache-Control': 'no-cache' });
      response.end(data);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

module.exports = { serve };

if (require.main === module) {
  const folder = process.argv[2] || path.join(__dirname, '..', 'build-web');
  const port = Number(process.argv[3] || 8080);
  serve(folder, port).then(server => {
    console.log(`dorvex: open http://127.0.0.1:${server.address().port}/ (Ctrl+C stops)`);
  }, error => {
    console.error(`dorvex: cannot serve on 127.0.0.1:${port} (${error.code || error.message})`);
    process.exit(1);
  });
}
