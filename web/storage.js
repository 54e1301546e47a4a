// Joined to dorvex.js after Emscripten's own code.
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
