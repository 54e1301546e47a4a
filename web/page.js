// The page around the editor: the canvas scaled by whole device pixels, the
// full-screen switch, and the folder's files going in and out. The editor
// itself (dorvex.js) draws through Module.dorvexDraw and tells the page its
// state through the other Module.dorvex* members.
(function () {
'use strict';

const folder = '/dorvex';
const stage = document.getElementById('stage');
const canvas = document.getElementById('screen');
const text = document.getElementById('text');
const message = document.getElementById('message');
const fileList = document.getElementById('files');
const context = canvas.getContext('2d', { alpha: false });
let output = '';

// ---- The screen -----------------------------------------------------------------

// The largest whole number of device pixels per frame pixel that fits the
// stage, at least 1. The canvas is centred on a whole device pixel, so no
// frame pixel is split between two screen pixels.
function fit() {
  const ratio = window.devicePixelRatio || 1;
  const width = stage.clientWidth * ratio, height = stage.clientHeight * ratio;
  const scale = Math.max(1, Math.floor(Math.min(width / 320, height / 200)));
  canvas.style.width = `${320 * scale / ratio}px`;
  canvas.style.height = `${200 * scale / ratio}px`;
  canvas.style.left = `${Math.max(0, Math.floor((width - 320 * scale) / 2)) / ratio}px`;
  canvas.style.top = `${Math.max(0, Math.floor((height - 200 * scale) / 2)) / ratio}px`;
  canvas.dataset.scale = String(scale);
  // The status line takes the room under the picture (status-line.js).
  if (window.dorvexPlaceStatus) window.dorvexPlaceStatus((height - Math.max(0, Math.floor((height - 200 * scale) / 2)) - 200 * scale) / ratio);
}

// A change of the device pixel ratio (page zoom, another monitor) comes as a
// media query change, not always as a resize.
function watchRatio() {
  const query = matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
  query.addEventListener('change', () => { fit(); watchRatio(); }, { once: true });
}

// The observer fits the canvas before the page is first drawn, without a
// layout of its own while the page still loads.
new ResizeObserver(fit).observe(stage);
window.addEventListener('resize', fit);
watchRatio();

function toggleFullScreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else stage.requestFullscreen().catch(() => say('The browser refused full screen.'));
  canvas.focus();
}

function say(text) { message.textContent = text; }

// ---- The folder's files ---------------------------------------------------------

// The names the editor opens: a set's "NAME.dvx" and "NAME.cfg" with a set
// name the editor makes files of (its own rule, asked of dorvex.wasm), the
// palette and the font. A file replaces the one whose name differs only in
// case; a new set file takes the name the editor gives it (the set name in
// capitals, as it is typed), the program's own files their lower-case names.
const setFile = /^(.*)\.(dvx|cfg)$/i;
const ownFiles = ['dorvex.pal', 'artist.fon', 'dorvex.cfg', 'dorvex.dvx'];
// The largest set file a header can promise: 255 icons of 255 x 255 pixels.
const largestSetFile = 3 + 255 * 255 * 255;

// Asks the editor a question about `text` through one of its functions for
// the page (Web.cpp); a text too long for its buffer gets no.
function askEditor(question, text) {
  if (Module.lengthBytesUTF8(text) > 63) return false;
  const buffer = Module._dorvex_text_buffer();
  Module.stringToUTF8(text, buffer, 64);
  return Module[`_dorvex_${question}`](buffer) === 1;
}

const usableSetName = stem => askEditor('usable_set_name', stem);

function folderName(name) {
  const lower = name.toLowerCase();
  const own = ownFiles.includes(lower);
  const parts = setFile.exec(name);
  if (!own && !(parts && usableSetName(parts[1]))) return null;
  const existing = listFiles().find(file => file.toLowerCase() === lower);
  if (existing) return existing;
  return own ? lower : `${parts[1].toUpperCase()}.${parts[2].toLowerCase()}`;
}

function listFiles() {
  if (typeof FS === 'undefined') return [];
  let names;
  try { names = FS.readdir(folder); } catch (error) { return []; }
  return names.filter(name => !name.startsWith('.') && FS.isFile(FS.stat(`${folder}/${name}`).mode)).sort();
}

function refreshList() {
  const chosen = fileList.value;
  fileList.replaceChildren(...listFiles().map(name => new Option(name, name, false, name === chosen)));
}

// Writes the folder back to where it is kept (the browser's storage, or a
// folder on disk: disk-folder.js).
function persist() {
  return new Promise((resolve, reject) => FS.syncfs(false, error => (error ? reject(error) : resolve())));
}

// Puts `files` (name -> bytes) into the folder and writes it back; false,
// with the reason said, when the browser's storage refuses them.
async function putFiles(files) {
  for (const [name, data] of files) FS.writeFile(`${folder}/${name}`, data);
  try {
    await persist();
  } catch (error) {
    say(`${window.dorvexDisk?.name ? `The folder ${window.dorvexDisk.name}` : "The browser's storage"} refused ${[...files.keys()].join(', ')}: ${error}`);
    return false;
  }
  refreshList();
  return true;
}

// A line that the page says again once it has started anew.
const carriedLine = 'dorvex-said';
let leaving = false;
function startAgain(line) {
  leaving = true;
  try { sessionStorage.setItem(carriedLine, line); } catch (error) { /* the line is only lost */ }
  location.reload();
}

// An upload that the running editor would save over (its palette, its
// settings, the open set's files) or reads only at start (the font): the
// editor first closes as Esc does, its work saved, then the files go in and
// the editor starts again on the folder. Other files go in at once.
let restarting = false;
let afterExit = null;

// Why the page cannot put files into the folder now, or null when it can:
// `what` is the user's act ("upload", "open the folder").
async function notNow(what) {
  if (typeof FS === 'undefined' || !Module.calledRun || (exited === null && (frames === 0 || Module.dorvexStarting))) {
    return `The editor is still starting; ${what} again in a moment.`;
  }
  if (restarting) return `The editor is starting again with the last upload; ${what} again in a moment.`;
  // The tab that holds the folder's lock is the only one that writes it.
  if (await (window.dorvexLock || 1) === 0) {
    return `Another tab is editing this folder: ${what} there, or close it and reload this one.`;
  }
  return null;
}

// Puts `files` (File objects) into the folder under the names the editor
// uses; resolves to the map of names taken (name -> bytes) once they are in,
// or to nothing when none went in.
async function upload(files) {
  const busy = await notNow('upload');
  if (busy) {
    say(busy);
    return null;
  }
  const taken = new Map(), refused = [];
  for (const file of files) {
    const name = folderName(file.name);
    if (name === null) refused.push(file.name);
    else taken.set(name, new Uint8Array(await file.arrayBuffer()));
  }
  const refusal = refused.length ? `Not a name the editor uses: ${refused.join(', ')} (NAME.dvx, NAME.cfg with ` +
    'a set name of 1 to 8 letters, digits or spaces, dorvex.pal, artist.fon).' : '';
  if (taken.size === 0) {
    say(refusal);
    return null;
  }
  const names = [...taken.keys()].join(', ');
  const restartFor = name => name.toLowerCase() === 'artist.fon' ||
    askEditor('saved_over', name);
  if (exited === null && ![...taken.keys()].some(restartFor)) {
    if (await putFiles(taken)) say(`Uploaded ${names}; the editor reads them when it next opens them. ${refusal}`.trim());
    return taken;
  }
  const put = await closeThen(`Closing the editor to take in ${names}...`, () => putFiles(taken),
    `Uploaded ${names}: the editor saved its work, closed and started again with them. ${refusal}`.trim(),
    `Uploaded ${names}; the editor started again with them. ${refusal}`.trim(),
    `Uploaded ${names}; download the rescue copy, then reload the page to start the editor with them.`,
    ` Not uploaded: ${names}; upload again after the reload.`);
  return put ? taken : null;
}

// Closes the editor as Esc does, its work saved, then runs `work` (true
// when done) and starts the page again, which then says `line`. An editor
// that has ended already is started again with `endedLine`, or, with a
// rescue copy on offer (which lives only until the page reloads), left for
// the user to reload after `rescueLine`. A close that cannot save (the
// editor said why) runs no `work` and adds `refusedLine` to its message.
// Resolves to whether `work` ran and succeeded (the page reloads then).
async function closeThen(closing, work, line, endedLine, rescueLine, refusedLine) {
  if (exited !== null) {
    if (!(await work())) return false;
    if (newestRescue()) say(rescueLine);
    else startAgain(endedLine);
    return true;
  }
  restarting = true;
  say(closing);
  return new Promise(resolve => {
    afterExit = async status => {
      if (status !== 0) {
        restarting = false;
        resolve(false);
        return refusedLine;
      }
      const done = await work();
      if (done) startAgain(line);
      else restarting = false;
      resolve(done);
      return null;
    };
    Module._dorvex_close();
  });
}

function offer(name, bytes, type) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], { type }));
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

function readFile(name, from = folder) {
  const path = `${from}/${name}`;
  return { name, data: FS.readFile(path), time: new Date(FS.stat(path).mtime) };
}

// The newest rescue copy that a failed save left (Web.cpp puts them under
// /rescue), or null.
const rescueFolders = '/rescue/dorvex/rescue';
function newestRescue() {
  let names;
  try { names = FS.readdir(rescueFolders).filter(name => !name.startsWith('.')).sort(); } catch (error) { return null; }
  return names.length ? `${rescueFolders}/${names[names.length - 1]}` : null;
}

function rescueFiles(path) {
  return FS.readdir(path).filter(name => FS.isFile(FS.stat(`${path}/${name}`).mode)).sort()
    .map(name => readFile(name, path));
}

function toBase64(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

// ---- Buttons ----------------------------------------------------------------------

document.getElementById('fullscreen').addEventListener('click', toggleFullScreen);
document.getElementById('upload').addEventListener('change', event => {
  upload([...event.target.files]).finally(() => { event.target.value = ''; canvas.focus(); });
});
fileList.addEventListener('focus', refreshList);
fileList.addEventListener('mousedown', refreshList);
document.getElementById('download').addEventListener('click', () => {
  refreshList();
  if (fileList.value) offer(fileList.value, readFile(fileList.value).data, 'application/octet-stream');
  canvas.focus();
});
document.getElementById('download-all').addEventListener('click', () => {
  offer('dorvex.zip', zip(listFiles().map(name => readFile(name))), 'application/zip');
  canvas.focus();
});
const rescueButton = document.getElementById('download-rescue');
rescueButton.addEventListener('click', () => {
  const path = newestRescue();
  if (path) offer(`dorvex-rescue-${path.split('/').pop()}.zip`, zip(rescueFiles(path)), 'application/zip');
});
// Files dropped anywhere on the page are uploads; the browser's own drop,
// which would open the file in place of the editor, never happens.
window.addEventListener('dragover', event => {
  event.preventDefault();
  if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
});
window.addEventListener('drop', event => {
  event.preventDefault();
  const files = [...(event.dataTransfer?.files || [])];
  if (files.length) upload(files).finally(() => canvas.focus());
});
// Clicks anywhere but on the bar's controls give the keys back to the editor.
stage.addEventListener('mousedown', () => setTimeout(() => canvas.focus()));

// The editor ends the way a program does, by unwinding out of its run with
// Emscripten's ExitStatus; that is no error of the page.
const isExit = error => error && error.name === 'ExitStatus';
window.addEventListener('error', event => { if (isExit(event.error)) event.preventDefault(); });
window.addEventListener('unhandledrejection', event => { if (isExit(event.reason)) event.preventDefault(); });

// ---- The editor's side ------------------------------------------------------------

// The WebAssembly is fetched (index.html preloads it) and compiled while
// dorvex.js still loads, and instantiated the moment dorvex.js asks. A server
// that does not give it as application/wasm costs only the streaming.
function compileEditor() {
  const fetched = () => fetch('dorvex.wasm', { credentials: 'same-origin' });
  const whole = () => fetched().then(response => response.arrayBuffer()).then(bytes => WebAssembly.compile(bytes));
  if (!WebAssembly.compileStreaming) return whole();
  return WebAssembly.compileStreaming(fetched()).catch(whole);
}
const compiled = compileEditor();

let frames = 0;
// When the first frame was put on the canvas, and when the browser had
// drawn the page with it: the end of the rendering step that followed (the
// next animation frame, and its paint; a message posted in the animation
// frame callback runs after them).
let firstFrame = null;
let firstFrameShown = null;
const afterFirstFrame = [];
function firstFrameDrawn() {
  requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      firstFrameShown = performance.now();
      for (const then of afterFirstFrame.splice(0)) then();
    };
    channel.port2.postMessage(0);
  });
}
// Runs `then` once the first frame is on the screen.
const onceShown = then => (firstFrameShown === null ? afterFirstFrame.push(then) : then());
let exited = null;
let fatal = null;

window.Module = {
  instantiateWasm(imports, receive) {
    compiled.then(module => WebAssembly.instantiate(module, imports).then(instance => receive(instance, module)))
      .catch(error => say(`The browser could not start the editor: ${error}`));
    return {};
  },
  print(line) {
    output += `${line}\n`;
    text.textContent = output;
  },
  printErr(line) { console.warn(line); },
  async onExit(status) {
    exited = status;
    loaded.then(keepFiles);
    Module.dorvexMode(false);
    refreshList();
    const rescue = newestRescue();
    rescueButton.hidden = rescue === null;
    let after = '';
    if (afterExit) {
      const next = afterExit;
      afterExit = null;
      after = await next(status);
      if (after === null) return;
    }
    say(`${fatal ? `${fatal} ` : ''}The editor has ended${status === 0 ? '' : ` (status ${status})`}; ` +
      `${rescue ? 'download the rescue copy before you ' : ''}reload the page to start it again.${after}`);
  },
  dorvexDraw(pixels, width, height) {
    context.putImageData(new ImageData(new Uint8ClampedArray(pixels), width, height), 0, 0);
    if (frames++ === 0) {
      firstFrame = performance.now();
      firstFrameDrawn();
      loaded.then(() => setTimeout(keepFiles, 0));
    }
  },
  dorvexMode(graphics) {
    canvas.hidden = !graphics;
    text.hidden = graphics;
    // After the frame in hand is drawn: focus lays the page out at once.
    if (graphics) requestAnimationFrame(() => canvas.focus());
  },
  dorvexToggleFullScreen: toggleFullScreen,
  dorvexFatal(text) { fatal = text; },
  dorvexStorageRefused(error) {
    say(`The browser's storage refused the files the editor made at start (${error}); the next save says whether it still does.`);
  },
};

// Keys a lost tab journaled: the editor waits at start until the user
// restores them or starts without them (which keeps them for a later start).
Module.dorvexAskRestore = offer => new Promise(resolve => {
  const bar = document.createElement('span');
  bar.id = 'restore-offer';
  const what = document.createElement('span');
  what.textContent = `${offer.replace(/^dorvex: /, '').replace(/: dorvex --recover$/, '')}.`;
  const restore = document.createElement('button'), skip = document.createElement('button');
  restore.type = skip.type = 'button';
  restore.id = 'restore';
  restore.textContent = 'Restore them';
  skip.id = 'start-without';
  skip.textContent = 'Start without them';
  const choose = answer => () => {
    bar.remove();
    resolve(answer);
    canvas.focus();
  };
  restore.addEventListener('click', choose(true));
  skip.addEventListener('click', choose(false));
  bar.append(what, ' ', restore, ' ', skip);
  document.getElementById('bar').append(bar);
  restore.focus();
});

// What tests and measurements read of the page.
window.dorvex = {
  // (Once the editor has drawn, also its first frame on the screen, and
  // with it the key card it asked for.)
  idle: () => Module.dorvexIdle === true && (frames === 0 || firstFrameShown !== null),
  wakes: () => Module.dorvexWakes || 0,
  journalDurable: () => Module.dorvexJournalDurable !== false,
  keepKeyLog: () => { Module.dorvexKeyLog = []; },
  keyLog: () => Module.dorvexKeyLog,
  frames: () => frames,
  firstFrame: () => firstFrame,
  firstFrameShown: () => firstFrameShown,
  exited: () => exited,
  output: () => output,
  scale: () => Number(canvas.dataset.scale),
  files: () => Object.fromEntries(listFiles().map(name => [name, toBase64(FS.readFile(`${folder}/${name}`))])),
  rescue: () => newestRescue(),
};

// What the page's other scripts (disk-folder.js, open-sets.js,
// touch-keys.js, shipped-palettes.js, status-line.js) use of it.
window.dorvexPage = {
  say, upload, notNow, closeThen, startAgain, offer, listFiles, readFile, folderName, usableSetName,
  askEditor, onceShown, canvas, exited: () => exited, folder, setFile, ownFiles, largestSetFile,
  // The page is starting again (it reloads).
  leaving: () => leaving,
};

// ---- The key card and the title -------------------------------------------------

// The card the editor describes (every key and what it does), shown over the
// picture on F12 or the Keys button; the editor's side closes it on the next
// key, which goes no further. The card is made from the editor's lines when
// it is first shown, and never before the first frame is on the screen: the
// editor's picture comes first, the card over it in the next frame.
const keycard = document.getElementById('keycard');
let cardLines = null, cardMade = false, cardWanted = false;
function makeCard() {
  if (cardLines === null) Module._dorvex_card_lines();
  keycard.replaceChildren();
  let list = null;
  for (const line of cardLines) {
    if (line.heading) {
      const section = document.createElement('section');
      const title = document.createElement('h2');
      title.textContent = line.what;
      list = document.createElement('dl');
      section.append(title, list);
      keycard.append(section);
    } else if (list) {
      const keys = document.createElement('dt'), what = document.createElement('dd');
      keys.textContent = line.keys;
      what.textContent = line.what;
      list.append(keys, what);
    }
  }
  cardMade = true;
}
Module.dorvexCardLines = lines => {
  cardLines = lines;
  cardMade = false;
};
Module.dorvexCard = (shown, offer) => {
  cardWanted = shown;
  onceShown(() => {
    if (cardWanted && !cardMade) makeCard();
    // The first start's card offers the VGA palette (shipped-palettes.js).
    if (window.dorvexCardOffer) window.dorvexCardOffer(keycard, cardWanted && offer);
    keycard.hidden = !cardWanted;
    canvas.focus();
  });
};
document.getElementById('keys').addEventListener('click', () => {
  if (typeof Module._dorvex_show_card === 'function') Module._dorvex_show_card();
  canvas.focus();
});

// The title says where the editor is; after a full save it says when, for a
// few seconds.
let titleTimer = null;
Module.dorvexTitle = (title, savedTitle) => {
  clearTimeout(titleTimer);
  document.title = savedTitle || title;
  if (savedTitle) titleTimer = setTimeout(() => { document.title = title; }, 4000);
};
// What the frame shows, in words: the live region under the picture.
Module.dorvexSpoken = spoken => {
  if (window.dorvexStatus) window.dorvexStatus(spoken);
};
window.dorvex.keyCardShown = () => !keycard.hidden;
// What shipped-palettes.js and status-line.js use besides.
window.dorvexPage.fit = fit;

// The page's files kept for visits without network (service-worker.js),
// registered once the page has loaded and the editor has drawn its first
// frame, so that their download does not slow the start.
function keepFiles() {
  if (!('serviceWorker' in navigator) || keepFiles.done) return;
  keepFiles.done = true;
  navigator.serviceWorker.register('service-worker.js').catch(error => console.warn(`dorvex: no offline copy: ${error}`));
}
const loaded = new Promise(resolve => window.addEventListener('load', resolve, { once: true }));

// What the page said before it started the editor again, which it did by
// reloading.
if (performance.getEntriesByType('navigation')[0]?.type === 'reload') {
  try {
    const line = sessionStorage.getItem(carriedLine);
    sessionStorage.removeItem(carriedLine);
    if (line) say(line);
  } catch (error) { /* no session storage: nothing carried */ }
}

// (The canvas takes the focus when the editor enters its graphics mode.)
})();
