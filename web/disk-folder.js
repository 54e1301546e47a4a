// Where the editor's folder is kept, and whether the browser keeps it.
//
// Where the browser lets a page edit a folder of the user's disk (the File
// System Access API), "Open folder…" makes one the editor's folder: its
// files are read into the editor's folder at start (storage.js mounts it
// with the file system below), and every write-back that a save asks for
// writes the files whose bytes changed to the disk, each one whole through
// its writable stream, which replaces the file only when it is closed: a
// tab that dies mid-save leaves the old file. The folder's handle is kept
// in IndexedDB; on a later visit the page asks again for permission when
// the browser wants it, and a folder refused or gone leaves the editor on
// the browser's storage, with one line that says so.
//
// Only files the editor may use are read (a set's NAME.dvx and NAME.cfg,
// the palette, the font), only plain files, and nothing but the folder's own
// entries is ever opened or written: a name with a path in it cannot reach
// past the folder through this API.
(function () {
'use strict';

const page = window.dorvexPage;
const bar = document.getElementById('bar');
const openButton = document.getElementById('open-folder');
const browserButton = document.getElementById('browser-folder');
const folderLabel = document.getElementById('folder-name');
const keptLine = document.getElementById('not-kept');
const hasApi = typeof window.showDirectoryPicker === 'function';

// A file the editor may open: a set's or its own (which set names it makes,
// it decides when it opens them), no larger than a set file can be.
const editorsFile = (name, size) => (page.setFile.test(name) || page.ownFiles.includes(name.toLowerCase())) &&
  size <= page.largestSetFile;

// ---- The handle, kept in IndexedDB ---------------------------------------------

function handles() {
  return new Promise(resolve => {
    let request;
    try {
      request = indexedDB.open('dorvex-disk', 1);
    } catch (error) {
      resolve(null);
      return;
    }
    request.onupgradeneeded = () => request.result.createObjectStore('handles');
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => resolve(null);
    request.onblocked = () => resolve(null);
  });
}

// Runs `use(store)` in a transaction on the store of handles; resolves to
// the request's result, or null when IndexedDB refuses.
async function withStore(mode, use) {
  const db = await handles();
  if (!db) return null;
  return new Promise(resolve => {
    try {
      const transaction = db.transaction('handles', mode);
      const request = use(transaction.objectStore('handles'));
      transaction.oncomplete = () => { db.close(); resolve(request.result ?? null); };
      transaction.onabort = transaction.onerror = () => { db.close(); resolve(null); };
    } catch (error) {
      db.close();
      resolve(null);
    }
  });
}

const remembered = () => withStore('readonly', store => store.get('folder'));
const remember = handle => withStore('readwrite', store => store.put(handle, 'folder'));
const forget = () => withStore('readwrite', store => store.delete('folder'));

// ---- The folder on disk --------------------------------------------------------

// The folder's files as last read from or written to the disk, name -> bytes.
const onDisk = new Map();

async function readFolder(handle) {
  const files = new Map();
  for await (const entry of handle.values()) {
    if (entry.kind !== 'file' || entry.name.startsWith('.')) continue;
    const file = await entry.getFile();
    if (!editorsFile(entry.name, file.size)) continue;
    files.set(entry.name, new Uint8Array(await file.arrayBuffer()));
  }
  return files;
}

const sameBytes = (a, b) => a !== undefined && a.length === b.length && a.every((byte, i) => byte === b[i]);

// Writes each file of the editor's folder that differs from the disk's
// copy (never a temporary one, whose names begin with a dot), one at a time.
async function writeChanged() {
  for (const name of FS.readdir(page.folder)) {
    const path = `${page.folder}/${name}`;
    if (name.startsWith('.') || !FS.isFile(FS.stat(path).mode)) continue;
    const data = FS.readFile(path);
    if (sameBytes(onDisk.get(name), data)) continue;
    const entry = await disk.handle.getFileHandle(name, { create: true });
    const writable = await entry.createWritable();
    try {
      await writable.write(data);
      await writable.close();
    } catch (error) {
      await writable.abort().catch(() => {});
      throw error;
    }
    onDisk.set(name, data);
  }
}

let writing = Promise.resolve();

// What storage.js and the page use: `chosen` resolves to this object when
// the editor's folder is on disk, or to null for the browser's storage.
const disk = window.dorvexDisk = {
  name: null,
  handle: null,
  chosen: null,
  // The file system for the editor's folder: Emscripten's in-memory one,
  // whose write-back goes to the disk.
  fileSystem(memory) {
    return Object.assign({}, memory, {
      syncfs(mount, populate, done) {
        if (populate) {
          done(null);
          return;
        }
        disk.writeBack().then(() => done(null), done);
      },
    });
  },
  // Puts the files read from the disk into the editor's folder.
  fill(folder) {
    for (const [name, data] of onDisk) FS.writeFile(`${folder}/${name}`, data);
  },
  writeBack() {
    writing = writing.catch(() => {}).then(writeChanged);
    return writing;
  },
};

// The folder edited: said in the bar when it is on disk, and in the title
// of "Open folder…" always (the bar stays short in a narrow window).
function showFolder() {
  folderLabel.textContent = disk.name ? `Folder: ${disk.name} (on disk)` : "Folder: the browser's storage";
  folderLabel.hidden = !disk.name;
  openButton.title = `${folderLabel.textContent}. Open a folder of your disk to edit it in place.`;
  browserButton.hidden = !disk.name;
  openButton.hidden = !hasApi;
}

// Asks for the permission the browser wants again, which needs the user's
// click: resolves to the browser's answer, or 'denied' for the browser's
// storage.
function askAgain(handle) {
  return new Promise(resolve => {
    const offer = document.createElement('span');
    offer.id = 'folder-offer';
    const what = document.createElement('span');
    what.textContent = `Edit the folder ${handle.name} on disk again?`;
    const again = document.createElement('button'), browser = document.createElement('button');
    again.type = browser.type = 'button';
    again.id = 'folder-again';
    again.textContent = `Edit ${handle.name}`;
    browser.id = 'folder-browser';
    browser.textContent = "Use the browser's storage";
    again.addEventListener('click', () => {
      handle.requestPermission({ mode: 'readwrite' }).catch(() => 'denied').then(answer => {
        offer.remove();
        resolve(answer);
      });
    });
    browser.addEventListener('click', () => {
      offer.remove();
      resolve('denied');
    });
    offer.append(what, ' ', again, ' ', browser);
    bar.append(offer);
    again.focus();
  });
}

async function fallBack(reason) {
  await forget();
  page.say(`${reason}; the editor edits the browser's storage.`);
  return null;
}

disk.chosen = (async () => {
  if (!hasApi) return null;
  const handle = await remembered();
  if (!handle) return null;
  let permission = await handle.queryPermission({ mode: 'readwrite' }).catch(() => 'denied');
  if (permission === 'prompt') permission = await askAgain(handle);
  if (permission !== 'granted') return fallBack(`The folder ${handle.name} on disk was not allowed`);
  let files;
  try {
    files = await readFolder(handle);
  } catch (error) {
    return fallBack(`The folder ${handle.name} on disk could not be read (${error.message})`);
  }
  for (const [name, data] of files) onDisk.set(name, data);
  disk.name = handle.name;
  disk.handle = handle;
  return disk;
})();
disk.chosen.then(showFolder);
showFolder();

// "Open folder…": the editor closes as Esc does, its work saved where it
// was, and the page starts again on the folder picked.
openButton.addEventListener('click', async () => {
  const busy = await page.notNow('open a folder');
  if (busy) {
    page.say(busy);
    return;
  }
  let handle;
  try {
    handle = await window.showDirectoryPicker({ id: 'dorvex', mode: 'readwrite' });
  } catch (error) {
    if (error.name !== 'AbortError') page.say(`The browser did not open a folder: ${error.message}`);
    page.canvas.focus();
    return;
  }
  if ((await handle.requestPermission({ mode: 'readwrite' }).catch(() => 'denied')) !== 'granted') {
    page.say(`The browser did not allow the folder ${handle.name} to be written.`);
    return;
  }
  const line = `The editor edits the folder ${handle.name} on disk.`;
  await page.closeThen(`Closing the editor to open the folder ${handle.name}...`,
    async () => (await remember(handle)) !== null || (page.say("The browser's storage refused the folder's handle."), false),
    line, line, `Download the rescue copy, then reload the page to edit the folder ${handle.name}.`,
    ` The folder ${handle.name} was not opened.`);
});

// Back to the browser's storage from a folder on disk.
browserButton.addEventListener('click', async () => {
  const busy = await page.notNow('change the folder');
  if (busy) {
    page.say(busy);
    return;
  }
  const line = "The editor edits the browser's storage.";
  await page.closeThen('Closing the editor to go back to the browser\'s storage...', async () => (await forget(), true),
    line, line, "Download the rescue copy, then reload the page to edit the browser's storage.",
    ' The folder was not changed.');
});

// ---- Storage the browser keeps -------------------------------------------------

// At the first save the page asks the browser to keep its storage (it may
// otherwise clear it when space runs low) and says when it does not, with
// the download as the way to keep the work. A folder on disk is the user's.
let askedToKeep = false;
Module.dorvexSaving = () => {
  if (askedToKeep || disk.name) return;
  askedToKeep = true;
  const persisted = navigator.storage?.persisted ? navigator.storage.persisted() : Promise.resolve(false);
  persisted.then(kept => kept || (navigator.storage?.persist ? navigator.storage.persist() : false))
    .catch(() => false)
    .then(kept => {
      keptLine.hidden = kept === true;
      window.dorvex.storageKept = kept === true;
    });
};
})();
