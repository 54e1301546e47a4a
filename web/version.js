// Writes the page's service worker from its source, with the files it keeps
// and their digest as its version: `node version.js SOURCE FOLDER FILE...`
// reads the FILEs in FOLDER and writes FOLDER/service-worker.js.
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const [source, folder, ...files] = process.argv.slice(2);
const digest = crypto.createHash('sha256');
for (const file of files) {
  digest.update(`${file}\0`);
  digest.update(fs.readFileSync(path.join(folder, file)));
}
// The page itself is asked for as the folder ("./") as well as by name.
const kept = ['./', ...files];
fs.writeFileSync(path.join(folder, 'service-worker.js'), fs.readFileSync(source, 'utf8')
  .replace('@VERSION@', digest.digest('hex').slice(0, 16))
  .replace('@FILES@', JSON.stringify(kept)));
