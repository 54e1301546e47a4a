// Writes the page's index.html with its style sheet and scripts inside, so
// that the browser needs nothing more than the one file to lay the page out
// and to start fetching and compiling the editor:
//   node inline.js SOURCE-FOLDER OUT-FILE
'use strict';
const fs = require('fs');
const path = require('path');

const [folder, out] = process.argv.slice(2);
const read = name => fs.readFileSync(path.join(folder, name), 'utf8');
const scripts = ['zip.js', 'page.js', 'disk-folder.js', 'open-sets.js', 'touch-keys.js', 'palette-view.js',
  'status-line.js', 'card-scroll.js', 'shipped-palettes.js'];
let html = read('index.html')
  .replace('<link rel="stylesheet" href="page.css">', () => `<style>\n${read('page.css')}</style>`);
for (const script of scripts) html = html.replace(`<script src="${script}"></script>`, () => `<script>\n${read(script)}</script>`);
if (/href="page\.css"/.test(html) || scripts.some(script => html.includes(`src="${script}"`))) {
  throw new Error(`index.html: page.css or one of ${scripts.join(', ')} not found to put inside`);
}
fs.writeFileSync(out, html);
