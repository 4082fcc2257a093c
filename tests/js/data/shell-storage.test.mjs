import { test } from 'node:test';
import assert from 'node:assert/strict';
import { FakeShellStore, workerGlobals } from '../support/fake-shell-fs.mjs';
import { installShellStorage, prepareShellStorage } from '../../../web/js/data/shell-storage.js';
import { openEngine, LOCK_PATTERN } from '../../../web/js/data/engine.js';
import { loadPageEngine } from '../support/page-engine.mjs';

const store = new FakeShellStore();
workerGlobals(store);

const reset = () => {
  store.files.clear();
  store.closeAll();
  store.requests.length = 0;
  store.pingAnswer = 'ok';
  store.failSyncs = 0;
  store.heldElsewhere = false;
};
const text = (bytes) => new TextDecoder().decode(bytes);

test('installs only when the shell answers the ping', async () => {
  reset();
  store.pingAnswer = 'nope';
  assert.equal(await prepareShellStorage(), false);
  store.pingAnswer = 'ok';
  assert.equal(await prepareShellStorage(), true, 'no working access handles here, so it installs');
  assert.equal(await prepareShellStorage({ force: true }), true);
});

test('folders map onto flat names joined with "~", with "~" and "%" escaped inside a part', async () => {
  reset();
  const root = installShellStorage();
  assert.equal(await navigator.storage.getDirectory(), root, 'the entry point lives on the prototype');
  const dir = await root.getDirectoryHandle('.vemo', { create: true });
  const sub = await dir.getDirectoryHandle('.opaque', { create: true });
  await sub.getFileHandle('abc', { create: true });
  await dir.getFileHandle('x~y%z', { create: true });
  await root.getFileHandle('top', { create: true });
  assert.deepEqual([...store.files.keys()].sort(), ['.vemo~.opaque~abc', '.vemo~x%7Ey%25z', 'top']);
  const list = async (d) => {
    const out = [];
    for await (const [name, h] of d) out.push(`${h.kind}:${name}`);
    return out.sort();
  };
  assert.deepEqual(await list(root), ['directory:.vemo', 'file:top']);
  assert.deepEqual(await list(dir), ['directory:.opaque', 'file:x~y%z']);
  assert.deepEqual(await list(sub), ['file:abc']);
  await assert.rejects(root.getDirectoryHandle('missing'), { name: 'NotFoundError' });
  await assert.rejects(root.getFileHandle('missing'), { name: 'NotFoundError' });
  await assert.rejects(root.getFileHandle('.vemo'), { name: 'TypeMismatchError' });
  await assert.rejects(root.getFileHandle('a/b', { create: true }), TypeError);
  await assert.rejects(root.removeEntry('.vemo'), { name: 'InvalidModificationError' });
  await root.removeEntry('.vemo', { recursive: true });
  assert.deepEqual([...store.files.keys()], ['top']);
  await root.removeEntry('top');
  await assert.rejects(root.removeEntry('top'), { name: 'NotFoundError' });
});

test('an access handle is exclusive, buffers its changes and sends them in one sync at flush', async () => {
  reset();
  const root = installShellStorage();
  const file = await root.getFileHandle('f', { create: true });
  const h = await file.createSyncAccessHandle();
  await assert.rejects(file.createSyncAccessHandle(), (e) => e.name === 'NoModificationAllowedError' && LOCK_PATTERN.test(`${e.name}: ${e.message}`));
  store.requests.length = 0;
  assert.equal(h.write(new TextEncoder().encode('hello world'), { at: 0 }), 11);
  h.write(new TextEncoder().encode('W'), { at: 6 });
  h.write(new Uint8Array([1, 2]), { at: 9000 }); // past the end: a gap of zeros
  assert.equal(h.getSize(), 9002);
  const back = new Uint8Array(11);
  assert.equal(h.read(back, { at: 0 }), 11);
  assert.equal(text(back), 'hello World');
  assert.equal(h.read(new Uint8Array(10), { at: 9000 }), 2, 'a read past the end is short');
  assert.deepEqual(store.requests, [], 'nothing is sent before the flush');
  assert.equal(store.files.get('f').byteLength, 0);
  h.flush();
  assert.deepEqual(store.requests, ['POST sync']);
  const disk = store.files.get('f');
  assert.equal(disk.byteLength, 9002);
  assert.equal(text(disk.subarray(0, 11)), 'hello World');
  assert.ok(disk.subarray(11, 9000).every((b) => b === 0));
  h.flush();
  assert.equal(store.count('sync'), 1, 'a flush with nothing new costs no request');
  // shrink, grow again: the truncated bytes come back as zeros, on disk as well
  h.truncate(3);
  h.truncate(8);
  h.write(new Uint8Array([9]), { at: 7 });
  const view = new Uint32Array(2); // any typed array can be read into
  h.read(view, { at: 0 });
  assert.deepEqual([...new Uint8Array(view.buffer)], [104, 101, 108, 0, 0, 0, 0, 9]);
  h.flush();
  assert.deepEqual([...store.files.get('f')], [104, 101, 108, 0, 0, 0, 0, 9]);
  h.close();
  assert.throws(() => h.getSize(), { name: 'InvalidStateError' });
  const again = await file.createSyncAccessHandle();
  assert.equal(again.getSize(), 8, 'after close the file can be opened again');
  again.close();
});

test('a large file is read a block at a time as it is needed, and what was written or truncated stays as written', async () => {
  reset();
  const BLOCK = 256 * 1024;
  const original = new Uint8Array(3 * BLOCK + 100).map((_, i) => (i * 7 + 1) % 251 || 1);
  store.files.set('big', original.slice());
  const root = installShellStorage();
  store.requests.length = 0;
  const h = await (await root.getFileHandle('big')).createSyncAccessHandle();
  assert.equal(h.getSize(), original.byteLength);
  assert.equal(store.count('read'), 0, 'opening reads nothing');
  const at = (offset, n) => {
    const out = new Uint8Array(n);
    h.read(out, { at: offset });
    return out;
  };
  assert.deepEqual(at(BLOCK + 10, 4), original.subarray(BLOCK + 10, BLOCK + 14));
  assert.deepEqual(at(BLOCK + 5000, 4), original.subarray(BLOCK + 5000, BLOCK + 5004));
  assert.equal(store.count('read'), 1, 'one block, read once');
  // a write into a block not read yet keeps the rest of that block
  h.write(new Uint8Array([0, 0]), { at: 2 * BLOCK + 1 });
  assert.deepEqual(at(2 * BLOCK, 4), new Uint8Array([original[2 * BLOCK], 0, 0, original[2 * BLOCK + 3]]));
  // a truncate inside a block not read yet: below it the file's bytes, above it zeros once it grows back
  h.truncate(BLOCK / 2);
  h.truncate(original.byteLength);
  assert.deepEqual(at(BLOCK / 2 - 2, 4), new Uint8Array([original[BLOCK / 2 - 2], original[BLOCK / 2 - 1], 0, 0]));
  assert.ok(at(BLOCK / 2, original.byteLength).every((b) => b === 0), 'what was truncated never comes back from the shell');
  h.flush();
  const disk = store.files.get('big');
  assert.equal(disk.byteLength, original.byteLength);
  assert.deepEqual(disk.subarray(0, BLOCK / 2), original.subarray(0, BLOCK / 2));
  assert.ok(disk.subarray(BLOCK / 2).every((b) => b === 0));
  h.close();
});

test('a write of whole pages asks the shell for nothing, and the block read later keeps the written pages', async () => {
  reset();
  const BLOCK = 256 * 1024;
  const PAGE = 4096;
  const original = new Uint8Array(2 * BLOCK).map((_, i) => (i % 241) + 1);
  store.files.set('db', original.slice());
  const root = installShellStorage();
  const h = await (await root.getFileHandle('db')).createSyncAccessHandle();
  store.requests.length = 0;
  const pages = new Uint8Array(2 * PAGE).fill(9);
  h.write(pages, { at: BLOCK + 3 * PAGE });
  assert.equal(store.count('read'), 0, 'a checkpoint writing whole pages reads nothing first');
  // a write ending part-way into a page needs that page's other bytes
  h.write(new Uint8Array(PAGE + 10).fill(7), { at: 5 * PAGE });
  assert.equal(store.count('read'), 1);
  const out = new Uint8Array(BLOCK);
  h.read(out, { at: BLOCK });
  assert.equal(store.count('read'), 2);
  const want = original.slice(BLOCK, 2 * BLOCK);
  want.fill(9, 3 * PAGE, 5 * PAGE);
  const low = original.slice(0, BLOCK);
  low.fill(7, 5 * PAGE, 6 * PAGE + 10);
  assert.deepEqual(out, want, 'the written pages keep their bytes when the rest of their block arrives');
  h.read(out, { at: 0 });
  assert.equal(store.count('read'), 2, 'the block of the part-page write came whole');
  assert.deepEqual(out, low);
  h.flush();
  const disk = store.files.get('db');
  assert.deepEqual(disk.subarray(0, BLOCK), low);
  assert.deepEqual(disk.subarray(BLOCK), want);
  h.close();
});

test('a read across blocks asks for each block on its own, never more than the shell answers to one read', async () => {
  reset();
  const BLOCK = 256 * 1024;
  const original = new Uint8Array(3 * BLOCK).map((_, i) => i % 253);
  store.files.set('wide', original.slice());
  const root = installShellStorage();
  const h = await (await root.getFileHandle('wide')).createSyncAccessHandle();
  store.requests.length = 0;
  const out = new Uint8Array(BLOCK + 200);
  assert.equal(h.read(out, { at: BLOCK - 100 }), out.byteLength);
  assert.deepEqual(out, original.subarray(BLOCK - 100, 2 * BLOCK + 100));
  assert.equal(store.count('read'), 3);
  h.close();
});

test('a failed sync reports failure, keeps its changes and sends them again on the next flush', async () => {
  reset();
  const root = installShellStorage();
  const h = await (await root.getFileHandle('g', { create: true })).createSyncAccessHandle();
  h.write(new Uint8Array([1, 2, 3]), { at: 0 });
  h.flush();
  h.write(new Uint8Array([4]), { at: 3 });
  store.failSyncs = 1;
  assert.throws(() => h.truncate(1), /disk full/, 'a truncate is sent at once, with the writes before it');
  assert.deepEqual([...store.files.get('g')], [1, 2, 3], 'the store is unchanged');
  h.write(new Uint8Array([7]), { at: 5 });
  store.failSyncs = 1;
  assert.throws(() => h.flush(), /disk full/);
  assert.deepEqual([...store.files.get('g')], [1, 2, 3], 'still unchanged');
  h.flush();
  assert.deepEqual([...store.files.get('g')], [1, 0, 0, 0, 0, 7]);
  store.failSyncs = 1;
  h.write(new Uint8Array([8]), { at: 0 });
  assert.throws(() => h.close(), /disk full/, 'close flushes first and reports its failure');
  h.close();
  assert.deepEqual([...store.files.get('g')], [8, 0, 0, 0, 0, 7]);
});

test('SQLite\'s pooled file system runs on it: a commit takes a handful of requests and survives a reload', async () => {
  reset();
  installShellStorage();
  const engine = await openEngine(await loadPageEngine(), { wait: async () => {} });
  assert.equal(engine.serve({ op: 'info' }).storage, 'device');
  const files = [...store.files.keys()];
  assert.equal(files.filter((n) => n.startsWith('.vemo~.opaque~')).length, 6, 'pool "vemo" with 6 files');
  assert.ok(files.every((n) => n.startsWith('.vemo~.opaque~')), files.join(' '));
  const pragma = (name) => Object.values(engine.serve({ op: 'all', sql: `PRAGMA ${name}` })[0])[0];
  assert.deepEqual([pragma('journal_mode'), pragma('locking_mode'), pragma('synchronous')], ['wal', 'exclusive', 2],
    'write-ahead log, flushed at every commit since the store holds writes until a flush');
  engine.serve({ op: 'exec', sql: 'CREATE TABLE t (x TEXT)' });
  store.requests.length = 0;
  engine.serve({ op: 'exec', sql: "BEGIN IMMEDIATE; INSERT INTO t VALUES ('kept'); COMMIT" });
  assert.deepEqual(store.requests, ['POST sync'], 'one commit, one request');
  const big = [];
  for (let i = 0; i < 2000; i++) big.push(`('row ${i} ${'x'.repeat(40)}')`);
  store.requests.length = 0;
  engine.serve({ op: 'exec', sql: `BEGIN IMMEDIATE; INSERT INTO t VALUES ${big.join(',')}; COMMIT` });
  assert.ok(store.requests.length <= 8, `a big transaction costs about as many: ${store.requests.length}`);

  // a second page while the first still holds the pool: refused, in memory
  installShellStorage();
  const waits = [];
  const second = await openEngine(await loadPageEngine(), { wait: async (ms) => waits.push(ms) });
  const info = second.serve({ op: 'info' });
  assert.equal(info.storage, 'memory');
  assert.match(info.reason, LOCK_PATTERN);
  assert.equal(waits.length, 8);
  assert.equal([...store.files.keys()].length, 6, 'the refused page deleted nothing');

  // the first page is reloaded: the shell lets go of its handles
  store.closeAll();
  installShellStorage();
  const third = await openEngine(await loadPageEngine(), { wait: async () => {} });
  assert.deepEqual(third.serve({ op: 'info' }).tries, 1);
  assert.deepEqual(third.serve({ op: 'all', sql: 'SELECT count(*) AS n, min(x) AS first FROM t' }), [{ n: 2001, first: 'kept' }]);
  assert.deepEqual(third.serve({ op: 'all', sql: 'PRAGMA integrity_check' }), [{ integrity_check: 'ok' }]);
});

test('a store that another copy of the program holds fails the opening as a file held by another tab, touching nothing', async () => {
  reset();
  installShellStorage();
  const first = await openEngine(await loadPageEngine(), { wait: async () => {} });
  first.serve({ op: 'exec', sql: "CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('kept')" });
  const before = new Map([...store.files].map(([n, b]) => [n, b.slice()]));
  store.closeAll();
  store.heldElsewhere = true;
  assert.equal(await prepareShellStorage(), true, 'installed all the same');
  const waits = [];
  const second = await openEngine(await loadPageEngine(), { wait: async (ms) => waits.push(ms) });
  const info = second.serve({ op: 'info' });
  assert.equal(info.storage, 'memory');
  assert.match(info.reason, LOCK_PATTERN);
  assert.match(info.reason, /Access Handles|NoModificationAllowed|locked|in use/i, 'the page says: open in another window');
  assert.equal(waits.length, 8, 'tried as often as a locked file');
  assert.deepEqual(store.files, before, 'nothing was written or removed');
});

// Frames in the log, as SQLite counts them.
const logFrames = (engine) => engine.serve({ op: 'all', sql: 'PRAGMA wal_checkpoint(PASSIVE)' })[0].log;
// Bytes of a file of the pool in the shell's store (a pool file starts with
// the name it holds, and its contents follow a 4096-byte header).
const onDisk = (name) => {
  for (const bytes of store.files.values()) {
    if (text(bytes.subarray(0, 32)).startsWith(`${name}\0`)) return Math.max(0, bytes.byteLength - 4096);
  }
  return null;
};
const logOnDisk = () => onDisk('/vemo.sqlite3-wal');

test('the write-ahead log is emptied after a transaction that changed many rows, and a moment after every opening', async () => {
  reset();
  installShellStorage();
  const soon = [];
  const engine = await openEngine(await loadPageEngine(), {
    wait: async () => {},
    later: (fn, ms) => (ms === 0 ? soon.push(fn) : undefined),
  });
  engine.serve({ op: 'exec', sql: 'CREATE TABLE t (x TEXT)' });
  engine.serve({ op: 'run', sql: 'INSERT INTO t VALUES (?)', params: ['small'] });
  assert.ok(logFrames(engine) > 0, 'a small commit stays in the log');
  const big = `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) INSERT INTO t SELECT hex(randomblob(400)) FROM n`;
  engine.serve({ op: 'exec', sql: `BEGIN IMMEDIATE; ${big}; COMMIT` });
  assert.ok(logFrames(engine) > 0, 'the commit is answered before the log is emptied');
  assert.equal(soon.length, 1, 'one checkpoint waits for its turn');
  engine.serve({ op: 'exec', sql: 'BEGIN IMMEDIATE' });
  soon.shift()();
  engine.serve({ op: 'exec', sql: 'COMMIT' });
  assert.ok(logFrames(engine) > 0, 'never inside a transaction');
  assert.equal(soon.length, 1, 'the end of that transaction asks again');
  soon.shift()();
  assert.equal(logFrames(engine), 0, 'a big commit empties it');
  assert.equal(logOnDisk(), 0, 'on disk as well, so the next start does not read it again');
  for (let i = 0; i < 5; i++) engine.serve({ op: 'run', sql: 'INSERT INTO t VALUES (?)', params: [`r${i}`] });
  assert.ok(logFrames(engine) > 0);

  store.closeAll();
  installShellStorage();
  const timers = [];
  const next = await openEngine(await loadPageEngine(), { wait: async () => {}, later: (fn, ms) => timers.push({ fn, ms }) });
  assert.ok(logFrames(next) > 0, 'opening reads the log but leaves the checkpoint for later');
  next.serve({ op: 'exec', sql: 'BEGIN IMMEDIATE' });
  timers.shift().fn();
  next.serve({ op: 'exec', sql: 'COMMIT' });
  assert.deepEqual(timers.map((t) => t.ms), [3000], 'not inside a transaction: tried again later');
  timers.shift().fn();
  assert.equal(logFrames(next), 0, 'a moment after opening, the log is checkpointed');
  assert.deepEqual(next.serve({ op: 'all', sql: "SELECT count(*) AS n FROM t WHERE x = 'small' OR x LIKE 'r_'" }), [{ n: 6 }]);
  assert.deepEqual(next.serve({ op: 'all', sql: 'PRAGMA integrity_check' }), [{ integrity_check: 'ok' }]);
});

test('a commit writes its pages once, to the log; the checkpoint comes a second after it was answered', async () => {
  reset();
  installShellStorage();
  const timers = [];
  const engine = await openEngine(await loadPageEngine(), { wait: async () => {}, later: (fn, ms) => timers.push({ fn, ms }) });
  timers.length = 0;
  engine.serve({ op: 'exec', sql: 'CREATE TABLE t (x TEXT)' });
  const dbOnDisk = () => onDisk('/vemo.sqlite3');
  const before = dbOnDisk();
  // Over a hundred pages in one transaction, but fewer rows than a big write.
  const rows = `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) INSERT INTO t SELECT hex(randomblob(800)) FROM n`;
  engine.serve({ op: 'exec', sql: 'BEGIN IMMEDIATE' });
  engine.serve({ op: 'exec', sql: rows });
  store.requests.length = 0;
  engine.serve({ op: 'exec', sql: 'COMMIT' });
  assert.equal(store.count('sync'), 1, 'the commit flushes the log alone');
  assert.equal(dbOnDisk(), before, 'no page went to the database file yet');
  assert.ok(logOnDisk() > 100 * 4096);
  engine.serve({ op: 'run', sql: 'INSERT INTO t VALUES (?)', params: ['one more'] });
  engine.serve({ op: 'all', sql: 'SELECT count(*) AS n FROM t' });
  assert.deepEqual(timers.map((t) => t.ms), [1000], 'one checkpoint waits, however many writes follow');
  timers.shift().fn();
  assert.equal(logOnDisk(), 0, 'then the log is emptied on disk too');
  assert.ok(dbOnDisk() > before + 100 * 4096);
  engine.serve({ op: 'all', sql: 'SELECT count(*) AS n FROM t' });
  assert.deepEqual(timers, [], 'reading asks for no checkpoint');
  assert.deepEqual(engine.serve({ op: 'all', sql: 'SELECT count(*) AS n FROM t' }), [{ n: 301 }]);
  assert.deepEqual(engine.serve({ op: 'all', sql: 'PRAGMA integrity_check' }), [{ integrity_check: 'ok' }]);
});

test('a refusal is named by the store\'s status first, and by its text only where the status says nothing more', async () => {
  reset();
  const root = installShellStorage();
  const handle = store.handle.bind(store);
  const cases = [
    [409, 'the file is held elsewhere', 'NoModificationAllowedError'],
    [409, 'InvalidStateError: held', 'NoModificationAllowedError'],
    [404, 'InvalidStateError: gone', 'NotFoundError'],
    [500, 'InvalidStateError: the handle is closing', 'InvalidStateError'],
    [500, 'disk full', 'InvalidModificationError'],
  ];
  try {
    for (const [status, text, name] of cases) {
      store.handle = (method, url, body) => (new URL(url).pathname.endsWith('/open')
        ? { status, body: new TextEncoder().encode(text) }
        : handle(method, url, body));
      await assert.rejects(root.getFileHandle('f', { create: true }), (e) => e.name === name, `${status} ${text}`);
    }
  } finally {
    store.handle = handle;
  }
});
