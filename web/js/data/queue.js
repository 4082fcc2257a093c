// The database handle: one strict chain of calls over a low-level driver,
// all-or-nothing transactions, and write notices by table.

// INSERT [OR x] INTO | REPLACE INTO | UPDATE [OR x] | DELETE FROM, then the name.
const WRITE = /\b(?:(INSERT)(?:\s+OR\s+\w+)?\s+INTO|(REPLACE)\s+INTO|(UPDATE)(?:\s+OR\s+\w+)?|(DELETE)\s+FROM)\s+(["`]?)(\w+)/gi;

const isWord = (ch) => /\w/.test(ch);

// True when the word right before `at` (across white space) is DO, as in an
// upsert's ON CONFLICT … DO UPDATE, which names no table of its own.
function afterDo(sql, at) {
  let i = at - 1;
  if (i < 0 || !/\s/.test(sql[i])) return false;
  while (i >= 0 && /\s/.test(sql[i])) i--;
  if (i < 1 || sql[i].toLowerCase() !== 'o' || sql[i - 1].toLowerCase() !== 'd') return false;
  return i < 2 || !isWord(sql[i - 2]);
}

/** The set of write tags ("insert:attempt", …) named by a statement's text. */
export function writtenTables(sql) {
  const tags = new Set();
  if (typeof sql !== 'string') return tags;
  WRITE.lastIndex = 0;
  for (let m; (m = WRITE.exec(sql)); ) {
    const [, ins, rep, upd, , quote, name] = m;
    if (upd) {
      if (afterDo(sql, m.index)) continue;
      // A trigger's event ("BEFORE UPDATE OF col ON t", "AFTER UPDATE ON t")
      // is no write of a table called "of" or "on".
      if (!quote && /^(of|on)$/i.test(name)) continue;
    }
    const op = ins || rep ? 'insert' : upd ? 'update' : 'delete';
    tags.add(`${op}:${name.toLowerCase()}`);
  }
  return tags;
}

function toParams(params) {
  if (params == null) return [];
  if (!Array.isArray(params)) throw new TypeError('statement parameters must be a list');
  return params.map((v) => (v === undefined ? null : v === true ? 1 : v === false ? 0 : v));
}

const ignore = () => {};

/** Wraps a driver ({ exec, all, run, scratch? }) into the database handle. */
export function createDb(driver) {
  return makeHandle(driver).db;
}

function makeHandle(driver) {
  let chain = Promise.resolve();
  const listeners = new Set();

  const enqueue = (task) => {
    const done = chain.then(task);
    chain = done.then(ignore, ignore);
    return done;
  };

  const notify = (tags) => {
    if (tags.size === 0 || listeners.size === 0) return;
    for (const fn of [...listeners]) {
      try {
        const r = fn(new Set(tags));
        if (r && typeof r.then === 'function') r.then(ignore, ignore);
      } catch {
        // a listener's failure never touches the write or the other listeners
      }
    }
  };

  const db = {
    exec(sql) {
      return enqueue(async () => {
        await driver.exec(sql);
        notify(writtenTables(sql));
        return null;
      });
    },
    all(sql, params) {
      return enqueue(() => driver.all(sql, toParams(params)));
    },
    get(sql, params) {
      return enqueue(async () => (await driver.all(sql, toParams(params)))[0]);
    },
    run(sql, params) {
      return enqueue(async () => {
        const result = await driver.run(sql, toParams(params));
        notify(writtenTables(sql));
        return result;
      });
    },
    transaction(fn, { quiet = false } = {}) {
      if (typeof fn !== 'function') return Promise.reject(new TypeError('transaction needs a function'));
      return enqueue(async () => {
        await driver.exec('BEGIN IMMEDIATE');
        const tags = new Set();
        let open = true;
        const guard = () => {
          if (!open) throw new Error('this transaction has already ended');
        };
        const tx = {
          async exec(sql) {
            guard();
            for (const t of writtenTables(sql)) tags.add(t);
            await driver.exec(sql);
            return null;
          },
          async all(sql, params) {
            guard();
            return driver.all(sql, toParams(params));
          },
          async get(sql, params) {
            guard();
            return (await driver.all(sql, toParams(params)))[0];
          },
          async run(sql, params) {
            guard();
            for (const t of writtenTables(sql)) tags.add(t);
            return driver.run(sql, toParams(params));
          },
          // Many statements in one message to the engine (one round trip, not one each); each
          // answers as run does. A driver without batches runs them one by one.
          async batch(statements) {
            guard();
            if (!Array.isArray(statements)) throw new TypeError('a batch is a list of [text, parameters]');
            const texts = new Set();
            const list = statements.map((item) => {
              const [sql, params] = Array.isArray(item) ? item : [];
              if (typeof sql !== 'string') throw new TypeError('a batch statement is a text and its parameters');
              texts.add(sql);
              return [sql, toParams(params)];
            });
            for (const sql of texts) for (const t of writtenTables(sql)) tags.add(t);
            if (list.length === 0) return [];
            if (typeof driver.batch === 'function') return (await driver.batch(list)).map((changes) => ({ changes }));
            const results = [];
            for (const [sql, params] of list) results.push(await driver.run(sql, params));
            return results;
          },
        };
        let result;
        try {
          result = await fn(tx);
          open = false;
          await driver.exec('COMMIT');
        } catch (e) {
          open = false;
          try {
            await driver.exec('ROLLBACK');
          } catch {
            // the rollback's own failure changes nothing for the caller
          }
          throw e;
        }
        if (!quiet) notify(tags);
        return result;
      });
    },
    onWrite(fn) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
    announce(tags) {
      const set = new Set();
      for (const t of tags ?? []) if (typeof t === 'string' && t) set.add(t);
      notify(set);
    },
    scratch: typeof driver.scratch === 'function'
      ? async () => {
        const inner = await driver.scratch();
        const scratch = makeHandle(inner);
        // Closing waits for the calls already made on the scratch handle.
        scratch.db.close = () => scratch.enqueue(async () => {
          await inner.close();
          return null;
        });
        return scratch.db;
      }
      : null,
  };
  return { db, enqueue };
}
