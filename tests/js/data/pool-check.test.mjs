import { test } from 'node:test';
import assert from 'node:assert/strict';
import { FakeShellStore, workerGlobals } from '../support/fake-shell-fs.mjs';
import { loadPageEngine } from '../support/page-engine.mjs';
import { installShellStorage } from '../../../web/js/data/shell-storage.js';
import { openEngine } from '../../../web/js/data/engine.js';
import { headerFault } from '../../../web/js/data/pool-check.js';

const store = new FakeShellStore();
workerGlobals(store);

const HEADER = 4096;
const isMain = (bytes) => new TextDecoder().decode(bytes.subarray(0, 14)) === '/vemo.sqlite3\0';

// The same bytes every run.
function noise(n, seed) {
  const out = new Uint8Array(n);
  let x = seed;
  for (let i = 0; i < n; i++) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    out[i] = x >>> 24;
  }
  return out;
}

const start = async (options = {}) => {
  store.closeAll();
  installShellStorage();
  return openEngine(await loadPageEngine(), { wait: async () => {}, later: () => null, ...options });
};

// A pool holding a database of a few hundred pages, its log emptied into it.
let made = null;
async function madePool() {
  if (!made) {
    store.files.clear();
    const engine = await start();
    engine.serve({ op: 'exec', sql: `CREATE TABLE t (x TEXT);
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
      INSERT INTO t SELECT hex(randomblob(200)) FROM n;
      PRAGMA wal_checkpoint(TRUNCATE);` });
    made = new Map([...store.files].map(([n, b]) => [n, b.slice()]));
  }
  store.files = new Map([...made].map(([n, b]) => [n, b.slice()]));
  const main = [...store.files].find(([, b]) => isMain(b));
  assert.ok(main && main[1].byteLength > 100 * HEADER, 'the database file holds data');
  return main[0];
}

const DAMAGES = [
  ['the first 4096 bytes zeroed', (b) => b.fill(0, 0, HEADER)],
  ['the file overwritten with random bytes', (b) => b.set(noise(b.byteLength, 7))],
  ['one byte of the name changed', (b) => { b[3] ^= 1; }],
];

for (const [what, damage] of DAMAGES) {
  test(`a pool file with ${what} stops the opening and stays as it was, start after start`, async () => {
    const name = await madePool();
    damage(store.files.get(name));
    const before = new Map([...store.files].map(([n, b]) => [n, b.slice()]));
    store.requests.length = 0;
    for (let i = 0; i < 2; i++) {
      const info = (await start()).serve({ op: 'info' });
      assert.equal(info.storage, 'memory', JSON.stringify(info));
      assert.equal(info.code, 'storageDamaged');
      assert.match(info.reason, /database storage is damaged: \.vemo\/\.opaque\/\w+ holds \d+ bytes of data/);
      assert.match(info.reason, /nothing was changed/);
      assert.deepEqual([...store.files.keys()].sort(), [...before.keys()].sort(), 'no file made or removed');
      for (const [n, bytes] of before) assert.deepEqual(store.files.get(n), bytes, `${n} unchanged`);
    }
    assert.deepEqual(store.requests.filter((r) => !r.startsWith('GET ')), [], 'only reads: no handle opened, nothing written');
  });
}

test('without the check the pool would have emptied that file (the fault the check stops)', async () => {
  const name = await madePool();
  store.files.get(name).fill(0, 0, HEADER);
  store.closeAll();
  installShellStorage();
  const sqlite3 = await loadPageEngine();
  await sqlite3.installOpfsSAHPoolVfs({ name: 'vemo', verbosity: 0, preserveOnInitFailure: true });
  assert.equal(store.files.get(name).byteLength, HEADER);
});

test('an intact pool opens with its data, after the check read only the headers', async () => {
  await madePool();
  store.requests.length = 0;
  const engine = await start();
  assert.equal(engine.serve({ op: 'info' }).storage, 'device');
  assert.deepEqual(engine.serve({ op: 'all', sql: 'SELECT count(*) AS n FROM t' }), [{ n: 2000 }]);
  assert.deepEqual(engine.serve({ op: 'all', sql: 'PRAGMA integrity_check' }), [{ integrity_check: 'ok' }]);
});

// Headers as the pool writes them.
const capi = { SQLITE_OPEN_MEMORY: 0x80 };
function header(path, flags, { digest = true } = {}) {
  const body = new Uint8Array(524);
  new TextEncoder().encodeInto(path, body);
  new DataView(body.buffer).setUint32(512, flags);
  let h1 = 3735928559;
  let h2 = 1103547991;
  if (digest && flags & 0x80) {
    for (const v of body.subarray(0, 516)) {
      h1 = Math.imul(h1 ^ v, 2654435761);
      h2 = Math.imul(h2 ^ v, 104729);
    }
    body.set(new Uint8Array(new Uint32Array([h1 >>> 0, h2 >>> 0]).buffer), 516);
  }
  return body;
}

test('which headers the pool would empty a file for', () => {
  const MAIN_DB = 0x100 | 0x80;
  const cases = [
    ['a named database file', header('/vemo.sqlite3', MAIN_DB), 9000, null],
    ['a named log', header('/vemo.sqlite3-wal', 0x80000 | 0x80), 9000, null],
    ['a header of the older form, without a digest', header('/vemo.sqlite3', 0x100), 9000, null],
    ['an engine temporary file', header('/tmp1', 0x08 | 0x200 | 0x80), 9000, null],
    ['a free file with nothing after its header', new Uint8Array(524), HEADER, null],
    ['a free file holding data', new Uint8Array(524), 9000, 'its header names no file'],
    ['a wrong digest', header('/vemo.sqlite3', MAIN_DB).fill(1, 516, 520), 9000, 'its header cannot be read'],
    ['a digest missing where the flags ask for one', header('/vemo.sqlite3', MAIN_DB, { digest: false }), 9000, 'its header cannot be read'],
    ['random bytes', noise(524, 3), 9000, 'its header cannot be read'],
  ];
  for (const [what, head, size, fault] of cases) assert.equal(headerFault(head, size, capi), fault, what);
});
