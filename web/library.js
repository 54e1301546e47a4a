// Functions of the page's own that replace Emscripten's, linked with
// --js-library.
mergeInto(LibraryManager.library, {
  // fsync writes the folder back to the browser's storage and waits for it.
  // Emscripten's own version reports a refused write as success; this one
  // gives ENOSPC (storage full) or EIO, so the save that asked fails instead
  // of losing the file.
  // While the tab closes there is no time to wait: the save runs through,
  // and the page keeps the folder as the editor leaves it (storage.js).
  // While the editor starts, the write-back waits for its first frame.
  fd_sync__sig: 'ii',
  fd_sync__deps: ['$SYSCALLS', '$Asyncify'],
  fd_sync: function (fd) {
    var stream;
    try {
      stream = SYSCALLS.getStreamFromFD(fd);
    } catch (error) {
      return error.errno || {{{ cDefine('EBADF') }}};
    }
    if (Module.dorvexClosing) return 0;
    // The files the editor writes while it starts (those a new folder gets)
    // go to the storage together once its first frame is up (Web.cpp).
    if (Module.dorvexStarting) {
      Module.dorvexStartUnsynced = true;
      return 0;
    }
    // (The page asks the browser to keep its storage at the first save of
    // the editor's folder; the key journal's syncs are no saves.)
    if (Module.dorvexSaving && stream.path && stream.path.indexOf('/dorvex') === 0) Module.dorvexSaving();
    return Asyncify.handleSleep(function (wakeUp) {
      var mount = stream.node.mount;
      if (!mount.type.syncfs) {
        wakeUp(0);
        return;
      }
      // Storage that is full fails the save as a full disk does.
      mount.type.syncfs(mount, false, function (error) {
        if (!error) wakeUp(0);
        else if (error.name === 'QuotaExceededError' || error.message === 'storage refused the write') wakeUp({{{ cDefine('ENOSPC') }}});
        else wakeUp({{{ cDefine('EIO') }}});
      });
    });
  },
});
