import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createEngine, failureOf, isLockFailure, openEngine, LOCK_PATTERN } from '../../../web/js/data/engine.js';
import { ruleError, ValidationError } from '../../../web/js/data/errors.js';
import { createMemoryDriver, loadSqlite } from '../support/memory-driver.mjs';

test('the worker operations: exec, all, run, info and scratch databases', async () => {
  const d = await createMemoryDriver();
  assert.equal(await d.exec('CREATE TABLE t (a, b); INSERT INTO t VALUES (1, 2)'), null);
  assert.deepEqual(await d.all('SELECT a, b FROM t WHERE a = ?', [1]), [{ a: 1, b: 2 }]);
  assert.deepEqual(await d.run('UPDATE t SET b = ? WHERE a = ?', [3, 1]), { changes: 1 });
  assert.deepEqual(await d.run('INSERT INTO t VALUES (?, ?), (?, ?)', [4, 5, 6, 7]), { changes: 2 });
  assert.deepEqual(await d.all('SELECT count(*) AS n FROM t'), [{ n: 3 }]);
  const bytes = new Uint8Array([0, 255, 7]);
  await d.run('INSERT INTO t VALUES (?, ?)', [bytes, null]);
  assert.deepEqual((await d.all('SELECT a FROM t WHERE b IS NULL'))[0].a, bytes);
  const info = await d.info();
  assert.equal(info.sqlite, '3.54.1');
  const s1 = await d.scratch();
  const s2 = await d.scratch();
  await s1.exec('CREATE TABLE only_s1 (x)');
  await assert.rejects(s2.all('SELECT * FROM only_s1'), /no such table/);
  await s1.close();
  await assert.rejects(s1.exec('SELECT 1'), /^Error: that database is closed$/);
  await assert.rejects(s1.all('SELECT 1'), /that database is closed/);
  await assert.rejects(s1.run('SELECT 1'), /that database is closed/);
  await s1.close(); // twice: no error
  await assert.rejects(d.run('INSERT INTO nowhere VALUES (1)'), /no such table: nowhere/);
});

test('scratch keys count up and are never reused', async () => {
  const sqlite3 = await loadSqlite();
  const engine = createEngine(sqlite3, new sqlite3.oo1.DB(':memory:'), {});
  const keys = [];
  for (let i = 0; i < 3; i++) {
    keys.push(engine.serve({ op: 'scratch-open' }));
    engine.serve({ op: 'scratch-close', target: keys.at(-1) });
  }
  assert.deepEqual(keys, ['s1', 's2', 's3']);
  assert.throws(() => engine.serve({ op: 'vacuum-all' }), /^Error: unknown op vacuum-all$/);
  assert.throws(() => engine.serve({ op: 'exec', sql: 'SELECT 1', target: 's9' }), /that database is closed/);
});

// A stand-in engine module whose pool fails as told, to follow the attempts.
function fakeSqlite(failures) {
  let calls = 0;
  const real = { version: { libVersion: '3.54.1' }, capi: { sqlite3_total_changes: () => 0, sqlite3_get_autocommit: () => 1 }, oo1: { DB: class { constructor(name) { this.name = name; } } } };
  real.installOpfsSAHPoolVfs = async (opts) => {
    calls++;
    assert.equal(opts.name, 'vemo');
    assert.equal(opts.initialCapacity, 6);
    assert.equal(opts.preserveOnInitFailure, true);
    const f = failures[calls - 1];
    if (f) throw f;
    return { OpfsSAHPoolDb: class { constructor(file) { this.file = file; } exec() {} } };
  };
  return { sqlite3: real, calls: () => calls };
}

const lockError = () => Object.assign(new Error("Access Handles cannot be created if there is another open Access Handle"), { name: 'NoModificationAllowedError' });

test('a pool locked twice opens on the third attempt after two waits of 500 ms', async () => {
  const waits = [];
  const { sqlite3, calls } = fakeSqlite([lockError(), lockError()]);
  const engine = await openEngine(sqlite3, { wait: async (ms) => waits.push(ms) });
  assert.deepEqual(engine.serve({ op: 'info' }), { storage: 'device', sqlite: '3.54.1', tries: 3 });
  assert.deepEqual(waits, [500, 500]);
  assert.equal(calls(), 3);
});

test('a pool that stays locked falls back to memory after 8 attempts and 8 waits', async () => {
  const waits = [];
  const { sqlite3, calls } = fakeSqlite(Array.from({ length: 8 }, lockError));
  const engine = await openEngine(sqlite3, { wait: async (ms) => waits.push(ms) });
  const info = engine.serve({ op: 'info' });
  assert.equal(info.storage, 'memory');
  assert.match(info.reason, /Access Handles/);
  assert.equal(calls(), 8);
  assert.equal(waits.length, 8);
});

test('an error that is not a lock goes to memory at once', async () => {
  const waits = [];
  const { sqlite3, calls } = fakeSqlite([new Error('Missing required OPFS APIs.')]);
  const engine = await openEngine(sqlite3, { wait: async (ms) => waits.push(ms) });
  assert.deepEqual(engine.serve({ op: 'info' }), { storage: 'memory', sqlite: '3.54.1', reason: 'Missing required OPFS APIs.' });
  assert.equal(calls(), 1);
  assert.deepEqual(waits, []);
});

test('the lock pattern matches the lock errors by name or message, ignoring case', () => {
  for (const text of ['NoModificationAllowedError: x', 'InvalidStateError: y', 'database is LOCKED', 'file in use', 'Access Handles cannot']) {
    assert.ok(LOCK_PATTERN.test(text), text);
  }
  for (const text of ['NotFoundError: gone', 'SecurityError: denied', 'Missing required OPFS APIs.']) {
    assert.ok(!LOCK_PATTERN.test(text), text);
  }
});

test('a failing statement reaches the caller with SQLite\'s extended code, name and message', async () => {
  const d = await createMemoryDriver();
  await d.exec(`CREATE TABLE t (a UNIQUE, b NOT NULL);
    CREATE TRIGGER t_rule BEFORE UPDATE ON t BEGIN SELECT RAISE(ABORT, 'vemo:t_frozen'); END;
    INSERT INTO t VALUES (1, 1)`);
  const cases = [
    ['INSERT INTO t VALUES (1, 2)', 'SQLITE_CONSTRAINT_UNIQUE', /UNIQUE constraint failed: t\.a/],
    ['INSERT INTO t VALUES (2, NULL)', 'SQLITE_CONSTRAINT_NOTNULL', /NOT NULL constraint failed: t\.b/],
    ['UPDATE t SET b = 3', 'SQLITE_CONSTRAINT_TRIGGER', /vemo:t_frozen/],
    ['SELECT * FROM nowhere', 'SQLITE_ERROR', /no such table: nowhere/],
  ];
  for (const [sql, code, text] of cases) {
    const e = await d.run(sql, []).then(() => null, (x) => x);
    assert.ok(e instanceof Error, sql);
    assert.deepEqual([e.code, e.name], [code, 'SQLite3Error'], sql);
    assert.match(e.message, text);
  }
  const refused = await d.run('UPDATE t SET b = 4', []).catch(ruleError);
  assert.ok(refused instanceof ValidationError);
  assert.equal(refused.code, 't_frozen');
  const closed = await d.scratch().then(async (s) => { await s.close(); return s.exec('SELECT 1').catch((x) => x); });
  assert.deepEqual([closed.code, closed.name, closed.message], [null, 'Error', 'that database is closed']);
});

test('failureOf names SQLite\'s codes, keeps an error\'s own code, and turns any thrown value into text', async () => {
  const { capi, SQLite3Error } = await loadSqlite();
  const cases = [
    [new SQLite3Error(capi.SQLITE_CONSTRAINT_UNIQUE, 'x'), 'SQLITE_CONSTRAINT_UNIQUE', 'SQLite3Error'],
    [new SQLite3Error(capi.SQLITE_BUSY), 'SQLITE_BUSY', 'SQLite3Error'],
    [Object.assign(new Error('damaged'), { name: 'StorageDamagedError', code: 'storageDamaged' }), 'storageDamaged', 'StorageDamagedError'],
    [Object.assign(new Error('held'), { name: 'NoModificationAllowedError', code: 7 }), null, 'NoModificationAllowedError'],
    ['plain text', null, 'Error'],
    [null, null, 'Error'],
  ];
  for (const [thrown, code, name] of cases) {
    const f = failureOf(thrown, capi);
    assert.deepEqual([f.code, f.name], [code, name], String(thrown));
    assert.equal(typeof f.message, 'string');
    assert.deepEqual(structuredClone(f), f, 'crosses to the page whole');
  }
});

test('a lock is told by the error\'s name or SQLite\'s code first, and by its text only when it has neither', () => {
  const cases = [
    [{ code: null, name: 'NoModificationAllowedError', message: 'x' }, true],
    [{ code: null, name: 'InvalidStateError', message: 'x' }, true],
    [{ code: 'SQLITE_BUSY', name: 'SQLite3Error', message: 'database is locked' }, true],
    [{ code: 'SQLITE_LOCKED_SHAREDCACHE', name: 'SQLite3Error', message: 'x' }, true],
    [{ code: 'SQLITE_CANTOPEN', name: 'SQLite3Error', message: 'unable to open: file in use' }, false],
    [{ code: 'storageDamaged', name: 'StorageDamagedError', message: 'locked out' }, false],
    [{ code: null, name: 'NotFoundError', message: 'the locked file is gone' }, false],
    [{ code: null, name: 'Error', message: 'Access Handles cannot be created' }, true],
    [{ code: null, name: 'Error', message: 'Missing required OPFS APIs.' }, false],
  ];
  for (const [failure, lock] of cases) assert.equal(isLockFailure(failure), lock, JSON.stringify(failure));
});

test('a batch prepares each text once, answers each statement\'s changes, and stops at the first failure', async () => {
  const sqlite3 = await loadSqlite();
  const raw = new sqlite3.oo1.DB(':memory:');
  const engine = createEngine(sqlite3, raw, {});
  raw.exec('CREATE TABLE t (x INTEGER NOT NULL UNIQUE)');
  let prepares = 0;
  const prepare = raw.prepare.bind(raw);
  raw.prepare = (sql) => {
    prepares += 1;
    return prepare(sql);
  };
  const insert = 'INSERT INTO t (x) VALUES (?)';
  const answers = engine.serve({ op: 'batch', params: [[insert, [1]], [insert, [2]], ['DELETE FROM t WHERE x > ?', [0]], [insert, [3]]] });
  assert.deepEqual(answers, [1, 1, 2, 1]);
  assert.equal(prepares, 2);
  assert.throws(() => engine.serve({ op: 'batch', params: [[insert, [4]], [insert, [4]], [insert, [5]]] }), /UNIQUE/);
  assert.deepEqual(raw.selectValues('SELECT x FROM t ORDER BY x'), [3, 4]);
  // A bound value never leaks into the next use of the same text.
  assert.throws(() => engine.serve({ op: 'batch', params: [[insert, [6]], [insert]] }), /NOT NULL/);
  assert.throws(() => engine.serve({ op: 'batch', params: 'INSERT INTO t VALUES (7)' }), TypeError);
  assert.throws(() => engine.serve({ op: 'batch', params: [[insert, [8]]], target: 's9' }), /that database is closed/);
});
