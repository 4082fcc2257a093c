import { privateBus } from './own-desktop.mjs';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { PAGE_READY, newHome, openBarePage, openedDatabase, waitFor } from './support.mjs';
import { programPid, programRunning, startSession } from './webdriver.mjs';

// Opens the database in the real page and keeps the store on window.__store.
const OPEN = `window.__open = null;
import('/js/data/db.js').then((m) => m.openDatabase()).then(async (store) => {
  window.__store = store;
  if (store.db) await store.db.exec('CREATE TABLE IF NOT EXISTS probe (n INTEGER NOT NULL)');
  window.__open = { info: store.info, error: store.error || null };
}, (e) => { window.__open = { failed: String(e) }; });`;

async function open(session) {
  // The main page opens the database itself; a bare page in the main window lets this test own it.
  await openBarePage(session);
  await session.execute(OPEN);
  return openedDatabase(session);
}

const COUNT = `window.__count = null;
Promise.all([
  window.__store.db.get('SELECT count(*) AS n, ifnull(max(n), -1) AS top FROM probe'),
  window.__store.db.get('PRAGMA integrity_check'),
]).then(([c, check]) => { window.__count = { n: c.n, top: c.top, check: Object.values(check)[0] }; });`;

async function count(session) {
  await session.execute(COUNT);
  return waitFor(() => session.execute('return window.__count'), { what: 'the count' });
}

const storeFolder = (env) => join(env.XDG_DATA_HOME, 'app.vemo.desktop', 'storage');

test('the database lives on the shell\'s storage and survives a restart and a hard kill', async () => {
  const { env } = newHome();
  let session = await startSession(env);
  try {
    const opened = await open(session);
    assert.equal(opened.info.storage, 'device', JSON.stringify(opened));
    // The engine's code must come with its type as fetch() sees it: otherwise its streaming compile
    // fails and the engine loads it a second time at every start.
    const code = await session.execute(`return fetch('/vendor/sqlite/sqlite3.wasm').then((r) =>
      WebAssembly.compileStreaming(r.clone()).then(() => 'compiled', (e) => String(e)).then((compiled) =>
        ({ type: r.headers.get('content-type'), compiled })))`);
    assert.deepEqual(code, { type: 'application/wasm', compiled: 'compiled' });
    await session.execute(`window.__store.db.run('INSERT INTO probe (n) VALUES (?)', [0]);`);
    await waitFor(async () => (await count(session)).n === 1, { what: 'the first row' });
  } finally {
    await session.close();
  }

  session = await startSession(env);
  let seen;
  let pid;
  try {
    assert.equal((await open(session)).info.storage, 'device');
    assert.equal((await count(session)).n, 1, 'the row written before the restart is kept');
    // A stream of one-row transactions, each counted only once its commit was reported.
    await session.execute(`window.__committed = 0; (async () => {
      for (let i = 1; i < 100000; i += 1) {
        await window.__store.db.transaction(async (tx) => { await tx.run('INSERT INTO probe (n) VALUES (?)', [i]); });
        window.__committed = i;
      }
    })();`);
    await waitFor(async () => (await session.execute('return window.__committed')) > 30, { what: 'commits' });
    seen = await session.execute('return window.__committed');
    pid = programPid();
    assert.ok(pid, 'the program holds its name on the session bus');
    process.kill(pid, 'SIGKILL');
  } finally {
    await session.close();
  }
  // Gone from the bus and from the process table: its files and its lock are let go.
  await waitFor(() => !programRunning() && !existsSync(`/proc/${pid}`), { what: 'the program to end' });

  session = await startSession(env);
  try {
    assert.equal((await open(session)).info.storage, 'device');
    const after = await count(session);
    assert.equal(after.check, 'ok');
    assert.ok(after.top >= seen, `every reported commit is kept: saw ${seen}, found up to ${after.top}`);
    assert.equal(after.n, after.top + 1, 'no transaction is half there');
  } finally {
    await session.close();
  }
});

test('a store file whose name is not UTF-8 is left alone, and a page cannot make one', async () => {
  const { env } = newHome();
  const folder = storeFolder(env);
  mkdirSync(folder, { recursive: true });
  const planted = Buffer.concat([Buffer.from(`${folder}/`), Buffer.from([0xff])]);
  writeFileSync(planted, 'planted');
  const session = await startSession(env);
  try {
    const opened = await open(session);
    assert.equal(opened.info.storage, 'device', JSON.stringify(opened));
    const status = await session.execute(`const x = new XMLHttpRequest();
      x.open('POST', '/__vemo/fs/open?name=%FF&create=1', false); x.send(); return x.status;`);
    assert.equal(status, 400);
    assert.ok(programRunning(), 'the program is still running');
    const names = readdirSync(folder, { encoding: 'buffer' }).filter((n) => n.includes(0xff));
    assert.deepEqual(names, [Buffer.from([0xff])], 'the planted file stays, and no other such name was made');
  } finally {
    await session.close();
  }
});

test('a second copy on another session bus with the same home serves no store, says so, and loses no commit', async () => {
  const { env } = newHome();
  const first = await startSession(env);
  const bus = await privateBus();
  const otherEnv = { ...env, DBUS_SESSION_BUS_ADDRESS: bus.address };
  let firstOpen = true;
  let second;
  try {
    assert.equal((await open(first)).info.storage, 'device');
    await first.execute(`window.__committed = 0; window.__failed = null; (async () => {
      try {
        for (let i = 0; !window.__stop; i += 1) {
          await window.__store.db.transaction(async (tx) => { await tx.run('INSERT INTO probe (n) VALUES (?)', [i]); });
          window.__committed = i + 1;
        }
      } catch (e) { window.__failed = String(e); } finally { window.__done = true; }
    })();`);
    await waitFor(async () => (await first.execute('return window.__committed')) > 10, { what: 'commits' });

    second = await startSession(otherEnv);
    assert.ok(programRunning(otherEnv), 'the second copy runs on its own bus');
    // Its own main page: the data cannot be opened, and the note says it is open elsewhere.
    const note = await waitFor(() => second.execute(`const n = document.querySelector('.storage-note.warn');
      return n ? n.textContent.trim() : null;`).catch(() => null), { timeout: 30000, what: 'the storage note' });
    const expected = await second.execute(`return import('/js/i18n.js').then((m) => m.t('storageOtherTab'));`);
    assert.equal(note, expected);

    const during = await first.execute('return window.__committed');
    await waitFor(async () => (await first.execute('return window.__committed')) > during + 10, { what: 'more commits' });
    await first.execute('window.__stop = true');
    await waitFor(() => first.execute('return window.__done === true'), { what: 'the stream to stop' });
    assert.equal(await first.execute('return window.__failed'), null);
    const committed = await first.execute('return window.__committed');
    const seen = await count(first);
    assert.deepEqual(seen, { n: committed, top: committed - 1, check: 'ok' });
    await first.close();
    firstOpen = false;

    // With the first copy gone, the second opens the data at the next try, every commit in it.
    const reopened = await open(second);
    assert.equal(reopened.info.storage, 'device', JSON.stringify(reopened));
    assert.deepEqual(await count(second), { n: committed, top: committed - 1, check: 'ok' });
  } finally {
    if (firstOpen) await first.close();
    await second?.close();
    bus.stop();
  }
});

// The pool's files in the shell's store: name, size and SHA-256 of each.
function poolFiles(folder) {
  return readdirSync(folder).filter((n) => n.startsWith('.vemo~.opaque~')).sort().map((name) => {
    const bytes = readFileSync(join(folder, name));
    return { name, size: bytes.byteLength, main: bytes.subarray(0, 14).toString('latin1') === '/vemo.sqlite3\0',
      sum: createHash('sha256').update(bytes).digest('hex') };
  });
}

const DAMAGES = {
  zeros: (bytes) => bytes.fill(0, 0, 4096),
  random: (bytes) => {
    let x = 7;
    for (let i = 0; i < bytes.length; i++) bytes[i] = (x = (Math.imul(x, 1103515245) + 12345) >>> 0) >>> 24;
  },
};

const NOTE = `return { hash: location.hash, noData: Boolean(document.querySelector('.no-data .empty-title')),
  note: document.querySelector('.storage-note')?.textContent ?? null }`;

for (const [kind, damage] of Object.entries(DAMAGES)) {
  test(`a database file whose pool header was overwritten (${kind}) is left as it is, start after start, and the page says so`, async () => {
    const { env } = newHome();
    const folder = join(env.XDG_DATA_HOME, 'app.vemo.desktop/storage');
    let session = await startSession(env);
    try {
      assert.equal((await open(session)).info.storage, 'device');
      await session.execute(`window.__done = null; window.__store.db.exec(
        "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 2000) INSERT INTO probe (n) SELECT i FROM c;"
        + " PRAGMA wal_checkpoint(TRUNCATE)").then(() => { window.__done = true; });`);
      await waitFor(() => session.execute('return window.__done'), { what: 'the rows' });
    } finally {
      await session.close();
    }
    const main = poolFiles(folder).find((f) => f.main);
    assert.ok(main && main.size > 20 * 4096, JSON.stringify(main));
    const bytes = readFileSync(join(folder, main.name));
    damage(bytes);
    writeFileSync(join(folder, main.name), bytes);
    const before = poolFiles(folder);

    for (let start = 0; start < 2; start++) {
      session = await startSession(env);
      try {
        await waitFor(() => session.execute(PAGE_READY), { timeout: 30000, what: 'the first page' });
        const seen = await session.execute(NOTE);
        assert.notEqual(seen.hash, '#/welcome', 'no first-launch setup');
        assert.ok(seen.noData, JSON.stringify(seen));
        // (the page writes the numbers of the reason in the interface language's digits)
        assert.match(seen.note, /the database storage is damaged: \.vemo\/\.opaque\/\S+ holds \S+ bytes of data, but its header (cannot be read|names no file); nothing was changed/);
      } finally {
        await session.close();
      }
      assert.deepEqual(poolFiles(folder), before, 'every file of the pool as it was');
    }
  });
}
