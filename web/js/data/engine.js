// The statement runner behind the database worker: opening the student's
// database file, the scratch databases and the operations on them. The worker
// (and the Node test driver) give it an initialised SQLite module.

import { checkPoolFiles } from './pool-check.js';

const POOL = 'vemo';
const FILE = '/vemo.sqlite3';
const ATTEMPTS = 8;
const RETRY_MS = 500;

// A previous page's worker may still hold the file for a moment after a
// reload: the access handles then refuse by these names, SQLite with these
// result codes. The pattern is for a failure that carries neither.
const LOCK_NAMES = new Set(['NoModificationAllowedError', 'InvalidStateError']);
const LOCK_CODES = /^SQLITE_(BUSY|LOCKED)(_|$)/;
export const LOCK_PATTERN = /Access Handles|NoModificationAllowed|locked|in use|InvalidState/i;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** The text a failure travels as: the error's message, or the value as text. */
function errorText(e) {
  if (e instanceof Error) return e.message;
  if (e && typeof e === 'object' && typeof e.message === 'string') return e.message;
  return String(e);
}

/**
 * A failure as it crosses to the page: `code` is SQLite's extended result code
 * by name ("SQLITE_CONSTRAINT_UNIQUE") where the engine gave one, else the
 * error's own code or null; `name` the error's name; `message` its text.
 * `capi`: the engine's C interface, which names the codes.
 */
export function failureOf(e, capi) {
  const rc = e?.resultCode;
  let code = null;
  if (Number.isInteger(rc)) code = capi?.sqlite3_js_rc_str?.(rc) ?? String(rc);
  else if (typeof e?.code === 'string') code = e.code;
  const name = typeof e?.name === 'string' && e.name ? e.name : 'Error';
  return { code, name, message: errorText(e) };
}

/** Whether a failure (as failureOf gives it) is a file held by another worker. */
export function isLockFailure({ code, name, message }) {
  if (LOCK_NAMES.has(name)) return true;
  if (code) return LOCK_CODES.test(code);
  if (name !== 'Error') return false;
  return LOCK_PATTERN.test(message);
}

// Column types as sqlite3_column_type gives them.
const INTEGER = 1;
const FLOAT = 2;
const TEXT = 3;
const NULL = 5;

/**
 * A reader of result rows as plain objects. The wrapped `stmt.get({})` looks up every column's name
 * and converts every value through argument adapters on each row, which costs more than running
 * the statement on a result of thousands of rows; this calls the engine's exports directly and names
 * the columns once per statement. Values come out as `stmt.get` gives them: null, a number (a
 * BigInt beyond the safe integer range), a string, or a Uint8Array for a blob.
 */
function rowReader(sqlite3) {
  const x = sqlite3.wasm?.exports;
  const direct = x && ['sqlite3_column_type', 'sqlite3_column_double', 'sqlite3_column_text', 'sqlite3_column_bytes']
    .every((name) => typeof x[name] === 'function');
  if (!direct) return () => (stmt) => stmt.get({});
  const decoder = new TextDecoder();
  return (stmt) => {
    const names = stmt.getColumnNames([]);
    const n = names.length;
    const p = stmt.pointer;
    return () => {
      const row = {};
      for (let i = 0; i < n; i += 1) {
        const type = x.sqlite3_column_type(p, i);
        let v;
        if (type === NULL) v = null;
        else if (type === FLOAT) v = x.sqlite3_column_double(p, i);
        else if (type === INTEGER) {
          v = x.sqlite3_column_double(p, i);
          if (!Number.isSafeInteger(v)) v = stmt.get(i);
        } else if (type === TEXT) {
          const at = Number(x.sqlite3_column_text(p, i));
          const len = x.sqlite3_column_bytes(p, i);
          v = len === 0 ? '' : decoder.decode(sqlite3.wasm.heap8u().subarray(at, at + len));
        } else v = stmt.get(i);
        row[names[i]] = v;
      }
      return row;
    };
  };
}

function prepared(db, sql, params, each) {
  const stmt = db.prepare(sql);
  try {
    if (params && params.length) stmt.bind(params);
    while (stmt.step()) each(stmt);
  } finally {
    stmt.finalize();
  }
}

/**
 * `sqlite3`: the initialised module; `main`: the main database (or null);
 * `info`: the info record answered to "info".
 */
export function createEngine(sqlite3, main, info, { afterWrite = () => {} } = {}) {
  const scratches = new Map();
  let counter = 0;
  const reader = rowReader(sqlite3);

  const pick = (target) => {
    const db = target == null ? main : scratches.get(target);
    if (!db) throw new Error('that database is closed');
    return db;
  };

  const statement = (op, sql, params, target) => {
    const db = pick(target);
    try {
      switch (op) {
        case 'exec':
          db.exec(sql);
          return null;
        case 'all': {
          const rows = [];
          let read = null;
          prepared(db, sql, params, (stmt) => {
            read ??= reader(stmt);
            rows.push(read());
          });
          return rows;
        }
        default:
          prepared(db, sql, params, () => {});
          return { changes: db.changes() };
      }
    } finally {
      if (db === main) afterWrite();
    }
  };

  // Statements of one message, each text prepared once however often it comes; the answer is each
  // statement's count of changed rows. The first failure ends the batch and is the answer (the
  // statements before it stay done, as separate runs would).
  const batch = (items, target) => {
    if (!Array.isArray(items)) throw new TypeError('a batch is a list of statements');
    const db = pick(target);
    const stmts = new Map();
    try {
      return items.map((item) => {
        const [sql, params] = Array.isArray(item) ? item : [];
        if (typeof sql !== 'string') throw new TypeError('a batch statement is a text and its parameters');
        let stmt = stmts.get(sql);
        if (stmt) stmt.reset(true);
        else {
          stmt = db.prepare(sql);
          stmts.set(sql, stmt);
        }
        if (params && params.length) stmt.bind(params);
        while (stmt.step()) {
          // rows of a statement run for its changes are not answered
        }
        return db.changes();
      });
    } finally {
      for (const stmt of stmts.values()) stmt.finalize();
      if (db === main) afterWrite();
    }
  };

  return {
    serve({ op, sql = null, params = null, target } = {}) {
      switch (op) {
        case 'info':
          return info;
        case 'scratch-open': {
          const key = `s${++counter}`;
          scratches.set(key, new sqlite3.oo1.DB(':memory:'));
          return key;
        }
        case 'scratch-close': {
          const db = scratches.get(target);
          if (db) {
            scratches.delete(target);
            db.close();
          }
          return null;
        }
        case 'exec':
        case 'all':
        case 'run':
          return statement(op, sql, params, target);
        case 'batch':
          return batch(params, target);
        default:
          throw new Error(`unknown op ${op}`);
      }
    },
  };
}

// Opening reads every page still in the write-ahead log, so the log is kept
// short, but never at a commit's expense: a checkpoint writes the pages a
// second time, and where each write waits for the shell that doubles what the
// student waits for. So a truncating checkpoint empties the log once the
// commit has been answered: at once after a transaction that changed many
// rows, a second after a smaller write, and a moment after every opening
// (out of start-up's way). The engine's own checkpoint is only a backstop for
// a log that grows past 32 MiB without a pause (a checkpointed log stays
// readable until the next write).
const LOG_BACKSTOP_PAGES = 8192;
const MANY_ROWS = 500;
const CHECKPOINT_AFTER_WRITE_MS = 1000;
const CHECKPOINT_AFTER_OPEN_MS = 3000;

/**
 * Only this worker ever opens the file (the pool's handles are exclusive), so
 * the lock is kept for good, which lets the write-ahead log do without shared
 * memory; a commit then appends to the log instead of writing a journal and
 * the pages. Where the engine's own access handles write straight to the file,
 * a commit survives the program being killed without waiting for the disk;
 * where writes are held until a flush (the shell's store), each commit flushes.
 */
function useWriteAhead(db, { directWrites }) {
  db.exec('PRAGMA locking_mode = EXCLUSIVE');
  db.exec('PRAGMA journal_mode = WAL');
  db.exec(`PRAGMA synchronous = ${directWrites ? 'NORMAL' : 'FULL'}`);
  db.exec(`PRAGMA wal_autocheckpoint = ${LOG_BACKSTOP_PAGES}`);
  // Temporary tables (the statistics build some) stay in memory, never in a file of the pool. The
  // engine's build keeps them there already; this holds even if that build option changes.
  db.exec('PRAGMA temp_store = MEMORY');
}

function trimLog(db) {
  try {
    db.exec('PRAGMA wal_checkpoint(TRUNCATE)');
    return true;
  } catch {
    // A failed checkpoint costs only time; the log still holds every commit.
    return false;
  }
}

/** Empties the log after writes, once they are answered, and once after opening. */
function logKeeper(sqlite3, db, later) {
  const { capi } = sqlite3;
  // A database closed meanwhile is never idle: nothing is left to checkpoint.
  const idle = () => Boolean(db.pointer) && capi.sqlite3_get_autocommit(db.pointer) !== 0;
  const changes = () => capi.sqlite3_total_changes(db.pointer);
  let checkpointed = changes();
  const afterOpen = () => {
    // Never inside a transaction of the page's: wait for it to end.
    if (!db.pointer) return;
    if (!idle()) later(afterOpen, CHECKPOINT_AFTER_OPEN_MS)?.unref?.();
    else if (trimLog(db)) checkpointed = changes();
  };
  later(afterOpen, CHECKPOINT_AFTER_OPEN_MS)?.unref?.();
  // The checkpoints waiting for their turn, by delay.
  const waiting = new Set();
  const checkpoint = (ms) => () => {
    waiting.delete(ms);
    // A transaction begun meanwhile asks again when it ends.
    if (!idle()) return;
    const now = changes();
    if (now !== checkpointed && trimLog(db)) checkpointed = now;
  };
  return () => {
    if (!idle()) return;
    const changed = changes() - checkpointed;
    if (changed <= 0) return;
    const ms = changed >= MANY_ROWS ? 0 : CHECKPOINT_AFTER_WRITE_MS;
    if (waiting.has(ms)) return;
    waiting.add(ms);
    later(checkpoint(ms), ms)?.unref?.();
  };
}

const originRoot = () => globalThis.navigator?.storage?.getDirectory?.();

/**
 * Opens "/vemo.sqlite3" in the pooled access-handle file system, trying a
 * locked pool again up to 8 times 500 ms apart; after that, or after any other
 * failure, an in-memory database that the page side refuses to use. The pool's
 * files are checked first: one that the pool would empty stops the opening
 * with its files as they are.
 */
export async function openEngine(sqlite3, {
  attempts = ATTEMPTS, retryMs = RETRY_MS, wait = sleep, directWrites = false, later = setTimeout,
} = {}) {
  const version = sqlite3.version.libVersion;
  let last;
  let checked = false;
  for (let attempt = 1; attempt <= attempts; attempt++) {
    try {
      // Once is enough: a worker that still holds the pool writes only headers that it reads back.
      const root = checked ? null : await originRoot();
      // The pool keeps its files in "." and its name.
      if (root) await checkPoolFiles(root, { folder: `.${POOL}`, capi: sqlite3.capi });
      checked = true;
      const pool = await sqlite3.installOpfsSAHPoolVfs({
        name: POOL,
        initialCapacity: 6,
        verbosity: 0,
        // A failed start must never delete the pool's files (the default does),
        // and a locked pool must be tried again rather than the failure cached.
        preserveOnInitFailure: true,
        forceReinitIfPreviouslyFailed: true,
      });
      const main = new pool.OpfsSAHPoolDb(FILE);
      useWriteAhead(main, { directWrites });
      return createEngine(sqlite3, main, { storage: 'device', sqlite: version, tries: attempt }, {
        afterWrite: logKeeper(sqlite3, main, later),
      });
    } catch (e) {
      last = failureOf(e, sqlite3.capi);
      if (!isLockFailure(last)) break;
      await wait(retryMs);
    }
  }
  const memory = new sqlite3.oo1.DB(':memory:');
  const info = { storage: 'memory', sqlite: version, reason: last.message };
  if (last.code) info.code = last.code;
  return createEngine(sqlite3, memory, info);
}
