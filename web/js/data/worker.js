// The database worker: opens the student's database file and runs the
// statements it is sent, one message at a time in arrival order.

import sqlite3InitModule from '../../vendor/sqlite/entry.js';
import { openEngine, errorText } from './engine.js';
import { prepareShellStorage } from './shell-storage.js';

async function start() {
  const quiet = () => {};
  globalThis.sqlite3ApiConfig = {
    log: quiet,
    warn: quiet,
    error: quiet,
    debug: quiet,
    // Only the pooled access-handle file system is used.
    disable: { vfs: { opfs: true, 'opfs-vfs': true, 'opfs-wl': true } },
  };
  const sqlite3 = await sqlite3InitModule({ print: quiet, printErr: quiet });
  // "?fs=shell" (tests only) uses the shell's file store even where the
  // engine's own access handles work.
  const force = new URL(self.location.href).searchParams.get('fs') === 'shell';
  const shell = await prepareShellStorage({ force }).catch(() => false);
  return openEngine(sqlite3, { directWrites: !shell });
}

const ready = start();

self.addEventListener('message', async (ev) => {
  const msg = ev.data ?? {};
  let reply;
  try {
    const engine = await ready;
    reply = { id: msg.id, result: engine.serve(msg) };
  } catch (e) {
    reply = { id: msg.id, error: errorText(e) };
  }
  try {
    self.postMessage(reply);
  } catch (e) {
    self.postMessage({ id: msg.id, error: errorText(e) });
  }
});
