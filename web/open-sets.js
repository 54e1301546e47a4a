// Sets that come to the page from outside it: a set shared by its link, and
// files opened from the desktop in the installed app.
//
// "Share" puts the open set as last saved (its icons, its record) and the
// palette into the link's fragment, which the browser never sends to a
// server: a small container of the three files, compressed (deflate) where
// the browser can, in base64url. The link opened elsewhere offers the set
// as a new set of that browser's folder, under a name no file there has;
// the palette goes in only when the user picks it. A fragment damaged, cut
// short or too large, or one that is not such a set, is said in one line and
// nothing is written.
(function () {
'use strict';

const page = window.dorvexPage;
const bar = document.getElementById('bar');
const shareButton = document.getElementById('share');

const fragmentStart = '#set=';
// Longer links than this are refused by some of the places a link is
// pasted into; the set is offered for download instead.
const longestFragment = 32000;
// The most a link's container may hold: the largest set with its record
// and the palette.
const recordBytes = 38, paletteBytes = 768;
const largestContainer = 6 + 3 * (5 + 12) + page.largestSetFile + recordBytes + paletteBytes;
const magic = [0x44, 0x56, 0x58, 0x53];  // "DVXS", container version 1 follows

// ---- The container ---------------------------------------------------------------

// `files`: [{ name, data }] with names of ASCII only.
function container(files) {
  const size = 6 + files.reduce((sum, file) => sum + 5 + file.name.length + file.data.length, 0);
  const bytes = new Uint8Array(size);
  bytes.set(magic);
  bytes[4] = 1;
  bytes[5] = files.length;
  let at = 6;
  for (const file of files) {
    bytes[at++] = file.name.length;
    for (const c of file.name) bytes[at++] = c.charCodeAt(0);
    new DataView(bytes.buffer).setUint32(at, file.data.length, true);
    bytes.set(file.data, at + 4);
    at += 4 + file.data.length;
  }
  return bytes;
}

// The files of a container, or a string that says what is wrong.
function unpack(bytes) {
  if (bytes.length < 6 || magic.some((byte, i) => bytes[i] !== byte)) return 'it holds no dorvex set';
  if (bytes[4] !== 1) return 'it was made by a newer dorvex';
  const files = [];
  let at = 6;
  for (let i = 0; i < bytes[5]; i++) {
    if (at >= bytes.length || at + 1 + bytes[at] + 4 > bytes.length) return 'it is cut short';
    const length = bytes[at];
    const name = String.fromCharCode(...bytes.subarray(at + 1, at + 1 + length));
    const size = new DataView(bytes.buffer, bytes.byteOffset).getUint32(at + 1 + length, true);
    at += 1 + length + 4;
    if (at + size > bytes.length) return 'it is cut short';
    files.push({ name, data: bytes.slice(at, at + size) });
    at += size;
  }
  if (at !== bytes.length) return 'it has bytes after its files';
  return files;
}

// What a shared set must be: NAME.dvx with its header's icons whole,
// NAME.cfg of one record, and a palette of 6-bit colours; the set, or a
// string that says what is wrong.
function sharedSet(files) {
  if (typeof files === 'string') return files;
  const icons = files.find(file => /\.dvx$/i.test(file.name));
  const record = files.find(file => /\.cfg$/i.test(file.name));
  const palette = files.find(file => file.name.toLowerCase() === 'dorvex.pal');
  if (files.length !== 3 || !icons || !record || !palette) return 'it is not a set with its record and palette';
  const stem = icons.name.slice(0, -4);
  if (record.name.slice(0, -4).toLowerCase() !== stem.toLowerCase() || !page.usableSetName(stem)) {
    return 'its set name is not one the editor makes';
  }
  const [count, width, height] = icons.data;
  if (icons.data.length < 3 || icons.data.length !== 3 + count * width * height) return 'its icons are not whole';
  if (record.data.length !== recordBytes) return 'its record is not whole';
  if (palette.data.length !== paletteBytes || palette.data.some(byte => byte > 63)) return 'its palette is not one the editor reads';
  return { stem, icons: icons.data, record: record.data, palette: palette.data, count, width, height };
}

// ---- base64url and compression -----------------------------------------------------

function toBase64Url(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64Url(text) {
  if (!/^[A-Za-z0-9_-]*$/.test(text)) return null;
  try {
    return Uint8Array.from(atob(text.replace(/-/g, '+').replace(/_/g, '/')), c => c.charCodeAt(0));
  } catch (error) {
    return null;
  }
}

const canCompress = typeof CompressionStream === 'function' && typeof DecompressionStream === 'function';

async function compress(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate-raw'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// The inflated bytes, read no further than `limit`: null when they are
// damaged or would be larger.
async function decompress(bytes, limit) {
  const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw')).getReader();
  const parts = [];
  let size = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.length;
      if (size > limit) {
        reader.cancel().catch(() => {});
        return null;
      }
      parts.push(value);
    }
  } catch (error) {
    return null;
  }
  const out = new Uint8Array(size);
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

// The fragment of a link: "z" and the compressed container, or "r" and the
// container as it is.
async function fragmentOf(bytes) {
  return canCompress ? `${fragmentStart}z${toBase64Url(await compress(bytes))}` : `${fragmentStart}r${toBase64Url(bytes)}`;
}

async function fromFragment(fragment) {
  const how = fragment[fragmentStart.length], bytes = fromBase64Url(fragment.slice(fragmentStart.length + 1));
  if (bytes === null || (how !== 'z' && how !== 'r')) return 'it is damaged';
  if (how === 'r') return bytes.length > largestContainer ? 'it is too large' : sharedSet(unpack(bytes));
  if (!canCompress) return 'this browser cannot unpack it';
  const inflated = await decompress(bytes, largestContainer);
  return inflated === null ? 'it is damaged or too large' : sharedSet(unpack(inflated));
}

// ---- The editor's keys ----------------------------------------------------------

// Resolves once the editor waits for the user with nothing left to do.
function whenIdle() {
  return new Promise(resolve => {
    const look = () => (window.dorvex.idle() && !Module.dorvexStarting && window.dorvex.frames() > 0
      ? resolve() : setTimeout(look, 20));
    look();
  });
}

// Types `key` to the editor as the keyboard would, and waits until it has
// done it (keys typed while a command runs are dropped).
async function typeKey(key) {
  const wakes = window.dorvex.wakes();
  window.dispatchEvent(new KeyboardEvent('keydown', { key, code: key === ' ' ? 'Space' : '', bubbles: true }));
  await new Promise(resolve => {
    const look = () => (window.dorvex.wakes() > wakes && window.dorvex.idle() ? resolve() : setTimeout(look, 20));
    look();
  });
}

// The set the page is to open once the editor runs (carried over a start
// again): F2, its name, Enter, as the user opens a set.
const pendingSet = 'dorvex-open-set';
async function openPendingSet() {
  let stem = null;
  try {
    stem = sessionStorage.getItem(pendingSet);
    sessionStorage.removeItem(pendingSet);
  } catch (error) { /* nothing carried */ }
  if (!stem || page.exited() !== null) return;
  await whenIdle();
  if (window.dorvex.keyCardShown()) await typeKey('F12');
  if (Module._dorvex_in_mode() === 1) {
    page.say(`Leave the mode, then open the set with F2, ${stem}, Enter.`);
    return;
  }
  for (const key of ['F2', ...stem, 'Enter']) await typeKey(key);
}

// Puts `files` into the folder as an upload does and opens the set `stem`.
async function bringIn(files, stem) {
  try { sessionStorage.setItem(pendingSet, stem); } catch (error) { /* opened by hand */ }
  const taken = await page.upload(files);
  // (A page that starts again opens it once the editor runs anew.)
  if (taken && page.leaving()) return;
  if (taken) await openPendingSet();
  else try { sessionStorage.removeItem(pendingSet); } catch (error) { /* none */ }
}

// ---- Share ---------------------------------------------------------------------

const findFile = name => page.listFiles().find(file => file.toLowerCase() === name.toLowerCase());

shareButton.addEventListener('click', async () => {
  page.canvas.focus();
  if (typeof Module._dorvex_open_set !== 'function') return;
  const stem = Module.UTF8ToString(Module._dorvex_open_set());
  const names = [findFile(`${stem}.dvx`), findFile(`${stem}.cfg`), findFile('dorvex.pal')];
  if (!stem || names.some(name => !name)) {
    page.say(`The set ${stem} has no saved files yet: save it with F1, then share it.`);
    return;
  }
  const files = names.map(name => ({ name, data: page.readFile(name).data }));
  const fragment = await fragmentOf(container(files));
  if (fragment.length > longestFragment) {
    page.say(`The set ${stem} is too large for a link (${Math.ceil(fragment.length / 1024)} kB); ` +
      'here are its files to send instead.');
    page.offer(`${stem}.zip`, zip(files.map(file => ({ ...file, time: new Date() }))), 'application/zip');
    return;
  }
  const link = `${location.href.split('#')[0]}${fragment}`;
  window.dorvex.sharedLink = link;
  let copied = false;
  try {
    await navigator.clipboard.writeText(link);
    copied = true;
  } catch (error) { /* shown below to copy by hand */ }
  let anchor = document.getElementById('share-link');
  if (!anchor) {
    anchor = document.createElement('a');
    anchor.id = 'share-link';
    bar.append(anchor);
  }
  anchor.href = link;
  anchor.textContent = `link to ${stem}`;
  page.say(`${copied ? 'The link is on the clipboard' : 'The link is beside this line'}: it holds ${stem} as last ` +
    'saved (F1 saves), with its palette; nothing is sent anywhere.');
});

// ---- A shared link opened -----------------------------------------------------------

// A name for the shared set that no file of the folder has: its own, or
// with a number in its place at the end.
function freeName(stem) {
  const free = name => !findFile(`${name}.dvx`) && !findFile(`${name}.cfg`) && name.toLowerCase() !== 'dorvex';
  if (free(stem)) return stem.toUpperCase();
  for (let n = 2; n < 1000; n++) {
    const name = `${stem.slice(0, 8 - String(n).length)}${n}`.toUpperCase();
    if (page.usableSetName(name) && free(name)) return name;
  }
  return null;
}

function offerShared(set) {
  const name = freeName(set.stem);
  if (name === null) {
    page.say(`A shared set ${set.stem} came with the link, but the folder has no free name for it.`);
    return;
  }
  const own = findFile('dorvex.pal');
  const samePalette = own && page.readFile(own).data.every((byte, i) => byte === set.palette[i]);
  const offer = document.createElement('span');
  offer.id = 'shared-offer';
  const what = document.createElement('span');
  what.textContent = `The link holds the set ${set.stem} (${set.count} icons of ${set.width} x ${set.height}).`;
  const button = (id, label, then) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.id = id;
    b.textContent = label;
    b.addEventListener('click', () => {
      offer.remove();
      page.canvas.focus();
      then();
    });
    return b;
  };
  const files = withPalette => [new File([set.icons], `${name}.dvx`), new File([set.record], `${name}.cfg`),
    ...(withPalette ? [new File([set.palette], 'dorvex.pal')] : [])];
  const parts = [what, ' ', button('shared-open', `Open it as ${name}`, () => bringIn(files(false), name))];
  if (!samePalette) {
    parts.push(' ', button('shared-palette', `Open it as ${name} with its palette (replaces yours)`,
      () => bringIn(files(true), name)));
  }
  parts.push(' ', button('shared-no', 'No', () => page.say('The shared set was not opened.')));
  offer.append(...parts);
  bar.append(offer);
}

async function takeFragment() {
  const fragment = location.hash;
  if (!fragment.startsWith(fragmentStart)) return;
  // The link is used once: a reload does not offer it again.
  history.replaceState(null, '', location.href.split('#')[0]);
  // (The set name is checked by the editor's own rule, once it runs.)
  await whenIdle();
  const set = await fromFragment(fragment);
  if (typeof set === 'string') page.say(`The link's set cannot be opened: ${set}.`);
  else if (page.exited() === null) offerShared(set);
}

window.addEventListener('hashchange', takeFragment);

// ---- Files opened from the desktop ------------------------------------------------

// The installed app opens .dvx, .cfg and .pal files (the manifest's
// file_handlers): they come in as uploads (a palette under the editor's
// name for it), and the editor opens the set of a .dvx among them.
if ('launchQueue' in window) {
  window.launchQueue.setConsumer(async params => {
    if (!params.files || params.files.length === 0) return;
    const files = (await Promise.all(params.files.map(handle => handle.getFile())))
      .map(file => (/\.pal$/i.test(file.name) ? new File([file], 'dorvex.pal') : file));
    await whenIdle();
    const icons = files.map(file => page.folderName(file.name)).find(name => name && /\.dvx$/i.test(name));
    if (icons) await bringIn(files, icons.slice(0, -4));
    else await page.upload(files);
  });
}

takeFragment();
openPendingSet();
})();
