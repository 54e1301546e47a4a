// Joined to dorvex.js after Emscripten's own code: the editor's folder in
// the browser's storage.
//
// A write that IndexedDB refuses for want of space aborts its transaction
// without an error event, so the folder's write-back would never finish and
// the save would hang. Every transaction that the write-back opens is also
// watched for its abort, which then fails the save the way a full disk does.
(function () {
  const reconcile = IDBFS.reconcile;
  IDBFS.reconcile = (src, dst, callback) => {
    let answered = false;
    const answer = (error) => {
      if (answered) return;
      answered = true;
      callback(error);
    };
    const db = src.type === 'remote' ? src.db : dst.db;
    const open = db.transaction;
    db.transaction = function (...args) {
      const transaction = open.apply(this, args);
      transaction.addEventListener('abort', () => answer(transaction.error || new Error('storage refused the write')));
      return transaction;
    };
    try {
      reconcile(src, dst, answer);
    } finally {
      delete db.transaction;
    }
  };
})();

// A closing tab gives the page no time for IndexedDB, so the editor's last
// save goes to localStorage, which writes at once: when the editor ends
// while the tab closes, its folder is kept there, and the next start puts
// those files back into the folder and writes them to IndexedDB.
(function () {
  const key = 'dorvex-left-files';
  const journalEnded = 'dorvex-journal-ended';
  // Which folder the files left are of: '' for the browser's storage, the
  // name of a folder on disk (disk-folder.js). They go back only into it.
  const leftFolder = 'dorvex-left-folder';
  const keptIn = () => (window.dorvexDisk && window.dorvexDisk.name) || '';
  const base64 = bytes => {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(binary);
  };

  const ended = Module.onExit;
  Module.onExit = status => {
    // The editor left as Esc does: its key journal is done with, though the
    // closing tab could not remove it from IndexedDB.
    if (Module.dorvexClosing && status === 0) {
      try { localStorage.setItem(journalEnded, '1'); } catch (error) { /* offered once more, refused or restored */ }
    }
    if (Module.dorvexClosing) {
      // A folder on disk is written at once too, should the tab live long
      // enough; each file is replaced whole or not at all.
      if (keptIn()) window.dorvexDisk.writeBack().catch(() => {});
      const files = {};
      for (const name of FS.readdir('/dorvex')) {
        const path = `/dorvex/${name}`;
        if (!name.startsWith('.') && FS.isFile(FS.stat(path).mode)) files[name] = base64(FS.readFile(path));
      }
      try {
        localStorage.setItem(key, JSON.stringify(files));
        localStorage.setItem(leftFolder, keptIn());
      } catch (error) {
        console.warn(`dorvex: the closing tab could not keep the folder: ${error}`);
      }
    }
    if (ended) ended(status);
  };

  const removeTree = path => {
    let names;
    try { names = FS.readdir(path); } catch (error) { return; }
    for (const name of names) {
      if (name === '.' || name === '..') continue;
      const entry = `${path}/${name}`;
      if (FS.isDir(FS.stat(entry).mode)) removeTree(entry);
      else FS.unlink(entry);
    }
    FS.rmdir(path);
  };

  Module.dorvexRestoreLeftFiles = async function (folder) {
    let files;
    try {
      files = JSON.parse(localStorage.getItem(key) || 'null');
    } catch (error) {
      files = null;
    }
    if (localStorage.getItem(journalEnded)) {
      removeTree('/state/dorvex/journal');
      const error = await new Promise(resolve => FS.syncfs(false, resolve));
      if (!error) localStorage.removeItem(journalEnded);
    }
    if (!files || (localStorage.getItem(leftFolder) || '') !== keptIn()) return;
    // (Emscripten's minifier mangles destructuring in for-of.)
    for (const name of Object.keys(files)) {
      if (name.includes('/') || name.startsWith('.')) continue;
      FS.writeFile(`${folder}/${name}`, Uint8Array.from(atob(files[name]), c => c.charCodeAt(0)));
    }
    const error = await new Promise(resolve => FS.syncfs(false, resolve));
    if (!error) {
      localStorage.removeItem(key);
      localStorage.removeItem(leftFolder);
    }
  };
})();

// The folder is read from the browser's storage, in the databases that the
// page (index.html) began to open, as soon as this script runs, while the
// WebAssembly is still being instantiated; the editor's start waits for it
// and for the folder's lock that the page asked for (Web.cpp).
//   dorvexFolderRead: 0, or 1 when the browser keeps no storage for the page.
//   dorvexFolderLock: 1 when this page holds the folder's lock (or the
//   browser has no such locks), 0 when another tab does.
//   dorvexFolderSure: 1 once the folder the editor started on is known to be
//   the one kept; 0 when it is not, and the page must start again.
// A page that has never run in this browser has an empty folder, and the
// editor starts on it without waiting for either: it draws its first frame
// meanwhile, and waits for dorvexFolderSure before it writes anything or
// takes a key. A lock another tab holds, or databases that are not empty
// after all (local storage cleared alone), start the page again the usual
// way, which reads the folder first.
(function () {
  const names = ['/dorvex', '/state'];
  const opened = name => (window.dorvexDatabases && window.dorvexDatabases[name]) || Promise.resolve(null);
  // The databases in IDBFS's hands, so that it opens none of its own.
  const adopt = databases => names.forEach((name, i) => {
    const db = databases[i];
    if (db && IDBFS.DB_VERSION === 21 && IDBFS.DB_STORE_NAME === 'FILE_DATA') IDBFS.dbs[name] = db;
    else if (db) db.close();
  });
  const mount = (type = IDBFS) => {
    try {
      FS.mkdir('/dorvex');
      FS.mount(type, {}, '/dorvex');
    } catch (error) {
      return false;
    }
    // The key journal (Journal.h), in a database of its own.
    try {
      FS.mkdir('/state');
      FS.mount(IDBFS, {}, '/state');
    } catch (error) { /* no journal: the editor says so and goes on */ }
    return true;
  };
  const empty = db => new Promise(resolve => {
    try {
      const count = db.transaction([IDBFS.DB_STORE_NAME], 'readonly').objectStore(IDBFS.DB_STORE_NAME).count();
      count.onsuccess = () => resolve(count.result === 0);
      count.onerror = () => resolve(false);
    } catch (error) {
      resolve(false);
    }
  });

  if (window.dorvexNewFolder) {
    Module.dorvexFolderLock = Promise.resolve(1);
    Module.dorvexFolderRead = Promise.resolve(mount() ? 0 : 1);
    Module.dorvexFolderSure = (async () => {
      const [lock, ...databases] = await Promise.all([window.dorvexLock || 1, ...names.map(opened)]);
      if (lock !== 1 || databases.some(db => !db || IDBFS.DB_VERSION !== 21 || IDBFS.DB_STORE_NAME !== 'FILE_DATA')) return 0;
      if (!(await Promise.all(databases.map(empty))).every(Boolean)) return 0;
      adopt(databases);
      return 1;
    })();
    return;
  }
  Module.dorvexFolderLock = window.dorvexLock || Promise.resolve(1);
  Module.dorvexFolderSure = Promise.resolve(1);
  Module.dorvexFolderRead = (async () => {
    adopt(await Promise.all(names.map(opened)));
    // A folder on the user's disk (disk-folder.js), read into memory and
    // written back to the disk by the file system it gives.
    const disk = window.dorvexDisk ? await window.dorvexDisk.chosen : null;
    if (!mount(disk ? disk.fileSystem(MEMFS) : IDBFS)) return 1;
    const error = await new Promise(resolve => FS.syncfs(true, resolve));
    if (error) return 1;
    if (disk) disk.fill('/dorvex');
    // Only the tab that holds the folder puts back what a closed one left.
    if (await Module.dorvexFolderLock) await Module.dorvexRestoreLeftFiles('/dorvex');
    return 0;
  })();
})();
