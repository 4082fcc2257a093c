// The database worker: opens the student's database file and runs the
// statements it is sent, one message at a time in arrival order. A failure
// is answered as { code, name, message } (see failureOf).

import sqlite3InitModule from '../../vendor/sqlite/entry.js';
import { openEngine, failureOf } from './engine.js';
import { prepareShellStorage } from './shell-storage.js';

let sqlite3 = null;

// When each step of opening happened (epoch ms), answered with "info" for the start-up figures.
const at = () => performance.timeOrigin + performance.now();
const times = { worker: at() };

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
  sqlite3 = await sqlite3InitModule({ print: quiet, printErr: quiet });
  times.engine = at();
  // "?fs=shell" (tests only) uses the shell's file store even where the
  // engine's own access handles work.
  const force = new URL(self.location.href).searchParams.get('fs') === 'shell';
  const shell = await prepareShellStorage({ force }).catch(() => false);
  times.storage = at();
  const engine = await openEngine(sqlite3, { directWrites: !shell });
  times.opened = at();
  return engine;
}

const ready = start();

self.addEventListener('message', async (ev) => {
  const msg = ev.data ?? {};
  let reply;
  try {
    const engine = await ready;
    const result = engine.serve(msg);
    reply = { id: msg.id, result: msg.op === 'info' ? { ...result, times } : result };
  } catch (e) {
    reply = { id: msg.id, error: failureOf(e, sqlite3?.capi) };
  }
  try {
    self.postMessage(reply);
  } catch (e) {
    self.postMessage({ id: msg.id, error: failureOf(e, sqlite3?.capi) });
  }
});
