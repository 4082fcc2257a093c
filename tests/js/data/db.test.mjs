import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { workerDriver, openDatabase } from '../../../web/js/data/db.js';
import { createEngine } from '../../../web/js/data/engine.js';
import { loadSqlite } from '../support/memory-driver.mjs';

// A module worker stand-in that runs the worker's statement runner in-process.
let made = [];
let behaviour = {};
class FakeWorker {
  constructor(url, options) {
    this.url = String(url);
    this.options = options;
    this.listeners = { message: [], error: [] };
    this.posted = [];
    made.push(this);
    this.ready = behaviour.engine?.();
  }
  addEventListener(type, fn) {
    this.listeners[type].push(fn);
  }
  postMessage(msg) {
    const copy = structuredClone(msg);
    this.posted.push(copy);
    if (behaviour.silent) return;
    setImmediate(async () => {
      const engine = await this.ready;
      let reply;
      try {
        reply = { id: copy.id, result: engine.serve(copy) };
      } catch (e) {
        reply = { id: copy.id, error: e.message };
      }
      this.emit('message', { data: structuredClone(reply) });
    });
  }
  emit(type, ev) {
    for (const fn of this.listeners[type]) fn(ev);
  }
}
globalThis.Worker = FakeWorker;

async function memoryEngine(info, setup) {
  const sqlite3 = await loadSqlite();
  const db = new sqlite3.oo1.DB(':memory:');
  if (setup) db.exec(setup);
  return createEngine(sqlite3, db, { sqlite: sqlite3.version.libVersion, ...info });
}

beforeEach(() => {
  made = [];
  behaviour = { engine: () => memoryEngine({ storage: 'device', tries: 1 }) };
  delete globalThis.navigator;
});

test('the worker driver numbers its calls, matches replies and ignores strangers', async () => {
  const d = workerDriver();
  const [w] = made;
  assert.match(w.url, /\/js\/data\/worker\.js$/);
  assert.deepEqual(w.options, { type: 'module' });
  const a = d.exec('CREATE TABLE t (x)');
  const b = d.run('INSERT INTO t VALUES (?)', [5]);
  const c = d.all('SELECT x FROM t');
  assert.deepEqual(await Promise.all([a, b, c]), [null, { changes: 1 }, [{ x: 5 }]]);
  assert.deepEqual(w.posted.map((m) => [m.id, m.op, m.params]), [[1, 'exec', null], [2, 'run', [5]], [3, 'all', []]]);
  w.emit('message', { data: { id: 99, result: 'nobody asked' } });
  w.emit('message', { data: null });
  await assert.rejects(d.run('INSERT INTO nowhere VALUES (1)'), /no such table: nowhere/);
  const s = await d.scratch();
  await s.exec('CREATE TABLE only_here (y)');
  await s.close();
  assert.equal(w.posted.at(-1).target, 's1');
  assert.deepEqual(w.posted.at(-1).op, 'scratch-close');
  assert.equal((await d.info()).storage, 'device');
  workerDriver({ fs: 'shell' });
  assert.match(made[1].url, /worker\.js\?fs=shell$/);
});

test('a worker that fails to start breaks the driver: pending and later calls fail at once', async () => {
  behaviour.silent = true;
  const d = workerDriver();
  const [w] = made;
  const pending = d.all('SELECT 1');
  w.emit('error', { message: 'SyntaxError: bad module', preventDefault() {} });
  await assert.rejects(pending, { message: 'database engine failed to start: SyntaxError: bad module' });
  const before = w.posted.length;
  await assert.rejects(d.run('SELECT 2'), /database engine failed to start: SyntaxError: bad module/);
  assert.equal(w.posted.length, before, 'nothing more is posted');
  const d2 = workerDriver();
  made[1].emit('error', {});
  await assert.rejects(d2.info(), { message: 'database engine failed to start: unknown error' });
});

test('the worker the pre-flight started is taken over once, with a start-up failure it kept', async () => {
  const early = new FakeWorker(new URL('file:///js/data/worker.js'), { type: 'module' });
  globalThis.vemoEarlyWorker = { worker: early, error: null };
  const d = workerDriver();
  assert.equal(made.length, 1, 'no second worker');
  assert.equal((await d.info()).storage, 'device');
  assert.equal(globalThis.vemoEarlyWorker, null);
  workerDriver();
  assert.equal(made.length, 2, 'a later opening starts its own');
  globalThis.vemoEarlyWorker = { worker: new FakeWorker(new URL('file:///w.js'), {}), error: { message: 'SyntaxError: bad module' } };
  await assert.rejects(workerDriver().info(), { message: 'database engine failed to start: SyntaxError: bad module' });
  // A test's own driver over the shell's store never takes it.
  globalThis.vemoEarlyWorker = { worker: new FakeWorker(new URL('file:///w.js'), {}), error: null };
  workerDriver({ fs: 'shell' });
  assert.notEqual(globalThis.vemoEarlyWorker, null);
  delete globalThis.vemoEarlyWorker;
});

test('openDatabase migrates the device database and returns db, info and shared', async () => {
  globalThis.navigator = { storage: { persist: async () => true } };
  const store = await openDatabase();
  assert.equal(store.info.storage, 'device');
  assert.equal(store.info.persisted, true);
  assert.equal(store.error, undefined);
  assert.equal((await store.db.get('PRAGMA user_version')).user_version, 9);
  assert.equal(typeof store.shared.side, 'function');
  assert.equal(typeof store.db.scratch, 'function');
  globalThis.navigator = { storage: { persist: async () => { throw new Error('no'); } } };
  assert.equal((await openDatabase()).info.persisted, false);
});

test('openDatabase refuses the in-memory fallback and never touches it', async () => {
  behaviour.engine = () => memoryEngine({ storage: 'memory', reason: 'NoModificationAllowedError: locked' });
  const store = await openDatabase();
  assert.deepEqual(Object.keys(store).sort(), ['db', 'error', 'info']);
  assert.equal(store.db, null);
  assert.equal(store.error, 'NoModificationAllowedError: locked');
  assert.equal(store.info.storage, 'memory');
  assert.deepEqual(made[0].posted.map((m) => m.op), ['info'], 'no statement reached the memory database');
  behaviour.engine = () => memoryEngine({ storage: 'memory' });
  assert.equal((await openDatabase()).error, 'memory');
});

test('openDatabase returns storage none for a newer database or an engine that did not start', async () => {
  behaviour.engine = () => memoryEngine({ storage: 'device', tries: 1 }, 'CREATE TABLE x (a); PRAGMA user_version = 10');
  const newer = await openDatabase();
  assert.deepEqual(newer, {
    db: null,
    info: { storage: 'none' },
    error: 'This data was made by a newer version of Vemo (database v10). Please update the app.',
  });
  behaviour.silent = true;
  const pending = openDatabase();
  await new Promise((r) => setImmediate(r));
  made.at(-1).emit('error', { message: 'failed to fetch module' });
  assert.deepEqual(await pending, { db: null, info: { storage: 'none' }, error: 'database engine failed to start: failed to fetch module' });
  delete globalThis.Worker;
  try {
    const none = await openDatabase();
    assert.equal(none.db, null);
    assert.match(none.error, /^database engine failed to start: /);
  } finally {
    globalThis.Worker = FakeWorker;
  }
});
