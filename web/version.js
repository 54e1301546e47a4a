// Writes the page's service worker from its source, with the files it keeps
// and their digest as its version: `node version.js SOURCE FOLDER FILE...`
// reads the FILEs in FOLDER and writes FOLDER/service-worker.js.
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const [source, folder, ...files] = process.argv.slice(2);
const digest = crypto.createHash('sha256');
// Each file's own digest, as a request's integrity: the worker takes a file
// the browser already holds only when it is this build's.
const integrity = {};
for (const file of files) {
  const bytes = fs.readFileSync(path.join(folder, file));
  digest.update(`${file}\0`);
  digest.update(bytes);
  integrity[file] = `sha256-${crypto.createHash('sha256').update(bytes).digest('base64')}`;
}
// The page itself is asked for as the folder ("./") as well as by name.
const kept = ['./', ...files];
if (integrity['index.html']) integrity['./'] = integrity['index.html'];
fs.writeFileSync(path.join(folder, 'service-worker.js'), fs.readFileSync(source, 'utf8')
  .replace('@VERSION@', digest.digest('hex').slice(0, 16))
  .replace('@FILES@', JSON.stringify(kept))
  .replace('@INTEGRITY@', JSON.stringify(integrity)));
