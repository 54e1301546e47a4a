// Writes the application icon for the page: the first icon of an icon set
// (.dvx) in the colours of a palette file, as indexed PNG files scaled by
// whole pixels, as the desktop's icons are exported.
//   node icons.js SET.dvx PALETTE.pal FOLDER SIZE...
// gives FOLDER/dorvex-SIZE.png for each SIZE, a multiple of the icon's width.
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { crc32 } = require('./zip.js');

function chunk(kind, body) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(body.length, 0);
  head.write(kind, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])), 0);
  return Buffer.concat([head, body, crc]);
}

// An indexed PNG of `pixels` (width x height indices) scaled by `scale`.
function indexedPng(pixels, width, height, palette, scale) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width * scale, 0);
  header.writeUInt32BE(height * scale, 4);
  header[8] = 8;
  header[9] = 3;
  const rows = [];
  for (let y = 0; y < height * scale; y++) {
    const row = Buffer.alloc(1 + width * scale);
    for (let x = 0; x < width * scale; x++) row[1 + x] = pixels[Math.floor(y / scale) * width + Math.floor(x / scale)];
    rows.push(row);
  }
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('PLTE', palette),
    chunk('IDAT', zlib.deflateSync(Buffer.concat(rows), { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

const [setFile, paletteFile, folder, ...sizes] = process.argv.slice(2);
const set = fs.readFileSync(setFile);
const [count, width, height] = set;
if (count < 1 || set.length < 3 + width * height) throw new Error(`${setFile}: no icon to export`);
// Palette files hold 6-bit components; the screen shows them as 8-bit ones.
const palette = Buffer.from(fs.readFileSync(paletteFile).subarray(0, 768).map(six => Math.floor(((six & 63) * 255 + 31) / 63)));
fs.mkdirSync(folder, { recursive: true });
for (const size of sizes.map(Number)) {
  if (size % width !== 0) throw new Error(`${size} is no multiple of the icon's width ${width}`);
  fs.writeFileSync(path.join(folder, `dorvex-${size}.png`), indexedPng(set.subarray(3, 3 + width * height), width, height,
    palette, size / width));
}
