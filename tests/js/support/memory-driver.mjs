// Node test driver: the same SQLite WebAssembly engine as shipped, on an
// in-memory database, served by the worker's own statement runner. Values
// cross a structured clone both ways, as they do between page and worker.
//
//   const { db, driver } = await openMemoryDb();          // migrated to the newest version
//   const { db } = await openMemoryDb({ to: 4 });         // stopped at version 4
//   const { db } = await openMemoryDb({ migrate: false }); // empty, version 0
//
// `db` is the handle of createDb; `driver` is the raw driver (exec, all, run,
// info, scratch) with `close()` and `sqlite3` / `raw` (the engine's module and
// the oo1 database) for tests that need to look underneath.

import sqlite3InitModule from '@sqlite.org/sqlite-wasm';
import { createEngine, failureOf } from '../../../web/js/data/engine.js';
import { engineError } from '../../../web/js/data/errors.js';
import { createDb } from '../../../web/js/data/queue.js';
import { migrate } from '../../../web/js/data/schema.js';

let modulePromise = null;

/** The engine's module, initialised once per test process. */
export function loadSqlite() {
  if (!modulePromise) {
    const quiet = () => {};
    globalThis.sqlite3ApiConfig = { log: quiet, warn: quiet, error: quiet, debug: quiet };
    modulePromise = sqlite3InitModule({ print: quiet, printErr: quiet });
  }
  return modulePromise;
}

function asDriver(engine, target, capi) {
  const call = (op, sql, params) => new Promise((resolve, reject) => {
    // Answer on a later turn, as a worker would.
    setImmediate(() => {
      try {
        const msg = structuredClone({ op, sql: sql ?? null, params: params ?? null, target });
        resolve(structuredClone(engine.serve(msg)));
      } catch (e) {
        reject(engineError(structuredClone(failureOf(e, capi))));
      }
    });
  });
  return {
    exec: (sql) => call('exec', sql, null),
    all: (sql, params) => call('all', sql, params),
    run: (sql, params) => call('run', sql, params),
    batch: (statements) => call('batch', null, statements),
    call,
  };
}

/** A fresh raw driver over an empty in-memory database. */
export async function createMemoryDriver() {
  const sqlite3 = await loadSqlite();
  const raw = new sqlite3.oo1.DB(':memory:');
  const info = { storage: 'memory', sqlite: sqlite3.version.libVersion };
  const engine = createEngine(sqlite3, raw, info);
  const main = asDriver(engine, undefined, sqlite3.capi);
  return {
    exec: main.exec,
    all: main.all,
    run: main.run,
    batch: main.batch,
    info: () => main.call('info'),
    async scratch() {
      const key = await main.call('scratch-open');
      const s = asDriver(engine, key, sqlite3.capi);
      return { exec: s.exec, all: s.all, run: s.run, close: () => s.call('scratch-close') };
    },
    close() {
      raw.close();
    },
    sqlite3,
    raw,
  };
}

/**
 * A fresh database handle over a new in-memory database, brought to the newest
 * schema version (or to `to`; nothing when `migrate` is false).
 */
export async function openMemoryDb({ migrate: doMigrate = true, to } = {}) {
  const driver = await createMemoryDriver();
  const db = createDb(driver);
  if (doMigrate) await migrate(db, to === undefined ? {} : { to });
  return { db, driver };
}
