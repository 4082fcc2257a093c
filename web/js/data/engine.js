// The statement runner behind the database worker: opening the student's
// database file, the scratch databases and the operations on them. The worker
// (and the Node test driver) give it an initialised SQLite module.

const FILE = '/vemo.sqlite3';
const ATTEMPTS = 8;
const RETRY_MS = 500;
// A previous page's worker may still hold the file for a moment after a reload.
export const LOCK_PATTERN = /Access Handles|NoModificationAllowed|locked|in use|InvalidState/i;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const described = (e) => (e && typeof e === 'object' ? `${e.name ?? ''}: ${e.message ?? ''}` : String(e));

/** The text a failure travels as: the error's message, or the value as text. */
export function errorText(e) {
  if (e instanceof Error) return e.message;
  if (e && typeof e === 'object' && typeof e.message === 'string') return e.message;
  return String(e);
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
export function createEngine(sqlite3, main, info) {
  const scratches = new Map();
  let counter = 0;

  const pick = (target) => {
    const db = target == null ? main : scratches.get(target);
    if (!db) throw new Error('that database is closed');
    return db;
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
          pick(target).exec(sql);
          return null;
        case 'all': {
          const rows = [];
          prepared(pick(target), sql, params, (stmt) => rows.push(stmt.get({})));
          return rows;
        }
        case 'run': {
          const db = pick(target);
          prepared(db, sql, params, () => {});
          return { changes: db.changes() };
        }
        default:
          throw new Error(`unknown op ${op}`);
      }
    },
  };
}

/**
 * Opens "/vemo.sqlite3" in the pooled access-handle file system, trying a
 * locked pool again up to 8 times 500 ms apart; after that, or after any other
 * failure, an in-memory database that the page side refuses to use.
 */
export async function openEngine(sqlite3, { attempts = ATTEMPTS, retryMs = RETRY_MS, wait = sleep } = {}) {
  const version = sqlite3.version.libVersion;
  let last;
  for (let attempt = 1; attempt <= attempts; attempt++) {
    try {
      const pool = await sqlite3.installOpfsSAHPoolVfs({
        name: 'vemo',
        initialCapacity: 6,
        verbosity: 0,
        // A failed start must never delete the pool's files (the default does),
        // and a locked pool must be tried again rather than the failure cached.
        preserveOnInitFailure: true,
        forceReinitIfPreviouslyFailed: true,
      });
      const main = new pool.OpfsSAHPoolDb(FILE);
      return createEngine(sqlite3, main, { storage: 'device', sqlite: version, tries: attempt });
    } catch (e) {
      last = e;
      if (!LOCK_PATTERN.test(described(e))) break;
      await wait(retryMs);
    }
  }
  const memory = new sqlite3.oo1.DB(':memory:');
  return createEngine(sqlite3, memory, { storage: 'memory', sqlite: version, reason: errorText(last) });
}
