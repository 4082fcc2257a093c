import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarness } from './harness.mjs';
import { recordWorkerWaits, workerWaits } from './worker-clock.mjs';

const h = useHarness();

const FIXTURE = '/__test__/db.html';

async function open(page, query = '') {
  await page.goto(h.url(FIXTURE + query));
  return page.waitForFunction(() => window.dbResult).then((r) => r.jsonValue());
}

test('the database opens on the device, and what was written survives a reload', async () => {
  const context = await h.newContext({ bridge: false });
  const page = await context.newPage();
  const first = await open(page, '?write=probe&value=kept');
  assert.equal(first.storage, 'device', JSON.stringify(first));
  assert.equal(first.tries, 1);
  assert.equal(first.sqlite, '3.54.1');
  assert.equal(first.version, 9);
  assert.equal(first.hasDb, true);
  assert.equal(first.hasShared, true);
  assert.equal(typeof first.persisted, 'boolean');
  assert.deepEqual(first.settings, { probe: 'kept' });
  await page.reload();
  const second = await page.waitForFunction(() => window.dbResult).then((r) => r.jsonValue());
  assert.equal(second.storage, 'device');
  assert.deepEqual(second.settings, { probe: 'kept' });
  assert.deepEqual(page.errors, []);
});

test('a second tab of the same origin gets memory after trying for 4 s, and no database', async () => {
  const context = await h.newContext({ bridge: false });
  await recordWorkerWaits(context);
  const first = await open(await context.newPage());
  assert.equal(first.storage, 'device');
  const other = await context.newPage();
  const second = await open(other);
  assert.equal(second.storage, 'memory', JSON.stringify(second));
  assert.equal(second.hasDb, false);
  assert.match(second.error, /Access Handles|NoModificationAllowed|locked|in use/i);
  assert.deepEqual(await workerWaits(other), Array(8).fill(500), 'eight tries, each followed by 500 ms');
});

test('the shell\'s file store (forced on here) opens on the device, survives a reload, refuses a second tab', async () => {
  await h.resetStore();
  const context = await h.newContext({ bridge: false });
  const page = await context.newPage();
  const first = await open(page, '?fs=shell&write=where&value=shell');
  assert.equal(first.storage, 'device', JSON.stringify(first));
  assert.deepEqual(first.settings, { where: 'shell' });
  const listed = await (await fetch(h.url('/__vemo/fs/list'))).json();
  assert.equal(listed.filter((f) => f.name.startsWith('.vemo~.opaque~')).length, 6, JSON.stringify(listed));

  const other = await context.newPage();
  const refused = await open(other, '?fs=shell');
  assert.equal(refused.storage, 'memory', JSON.stringify(refused));
  assert.equal(refused.hasDb, false);
  assert.match(refused.error, /NoModificationAllowed/);
  await other.close();

  // A reload: the page goes, the shell lets go of its handles, the page comes back.
  await page.goto('about:blank');
  await h.resetStore();
  const again = await open(page, '?fs=shell');
  assert.equal(again.storage, 'device', JSON.stringify(again));
  assert.deepEqual(again.settings, { where: 'shell' });
  // Chromium's own origin storage was never used.
  const own = await page.evaluate(async () => {
    const names = [];
    for await (const name of (await navigator.storage.getDirectory()).keys()) names.push(name);
    return names;
  });
  assert.deepEqual(own, []);
  assert.deepEqual(page.errors, []);
});

test('a failing statement reaches the page with SQLite\'s code, and a trigger\'s refusal still gives its rule', async () => {
  const context = await h.newContext({ bridge: false });
  const page = await context.newPage();
  assert.equal((await open(page)).storage, 'device');
  const seen = await page.evaluate(async () => {
    const { ruleError } = await import('/js/data/errors.js');
    const { db } = window.vemoStore;
    const failed = (p) => p.then(() => null, (e) => ({ code: e.code, name: e.name, message: e.message, rule: ruleError(e).code }));
    await db.run("INSERT INTO book (id, title, numbering, created_at, updated_at) VALUES ('b1', 'One', 'per_chapter', 1, 1), ('b2', 'Two', 'per_chapter', 1, 1)");
    await db.run("INSERT INTO chapter (id, book_id, title, created_at, updated_at) VALUES ('c1', 'b1', 'C', 1, 1)");
    await db.run("INSERT INTO answer_key (id, book_id, created_at) VALUES ('k1', 'b1', 1)");
    return {
      unique: await failed(db.run("INSERT INTO answer_key (id, book_id, created_at) VALUES ('k2', 'b1', 1)")),
      trigger: await failed(db.run("UPDATE chapter SET book_id = 'b2' WHERE id = 'c1'")),
    };
  });
  assert.equal(seen.unique.code, 'SQLITE_CONSTRAINT_UNIQUE', JSON.stringify(seen));
  assert.equal(seen.unique.name, 'SQLite3Error');
  assert.match(seen.unique.message, /UNIQUE constraint failed: answer_key\.book_id/);
  assert.equal(seen.unique.rule, 'SQLITE_CONSTRAINT_UNIQUE', 'not a rule: the error comes back as it is');
  assert.equal(seen.trigger.code, 'SQLITE_CONSTRAINT_TRIGGER');
  assert.equal(seen.trigger.rule, 'chapter_moves_book');
  assert.deepEqual(page.errors, []);
  await context.close();
});

// The pool's files in the origin's own storage: name, size and SHA-256 of each.
const POOL_FILES = async () => {
  const root = await navigator.storage.getDirectory();
  const dir = await (await root.getDirectoryHandle('.vemo')).getDirectoryHandle('.opaque');
  const out = [];
  for await (const [name, handle] of dir.entries()) {
    const file = await handle.getFile();
    const bytes = new Uint8Array(await file.arrayBuffer());
    const sum = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
    const head = new TextDecoder().decode(bytes.subarray(0, 14));
    out.push({ name, size: file.size, main: head === '/vemo.sqlite3\0', sum: Array.from(sum, (b) => b.toString(16).padStart(2, '0')).join('') });
  }
  return out.sort((a, b) => a.name.localeCompare(b.name));
};

// Overwrites the start of one pool file, or all of it, through a writable stream (no access handle).
const DAMAGE = async ({ name, kind }) => {
  const root = await navigator.storage.getDirectory();
  const dir = await (await root.getDirectoryHandle('.vemo')).getDirectoryHandle('.opaque');
  const handle = await dir.getFileHandle(name);
  const size = (await handle.getFile()).size;
  const bytes = new Uint8Array(kind === 'zeros' ? 4096 : size);
  let x = 7;
  if (kind === 'random') for (let i = 0; i < bytes.length; i++) bytes[i] = (x = (Math.imul(x, 1103515245) + 12345) >>> 0) >>> 24;
  const out = await handle.createWritable({ keepExistingData: true });
  await out.write({ type: 'write', position: 0, data: bytes });
  await out.close();
};

for (const kind of ['zeros', 'random']) {
  test(`a database file whose pool header was overwritten (${kind}) is left as it is, start after start, and the page says so`, async () => {
    const context = await h.newContext({ prefs: { lang: 'en' } });
    const page = await context.newPage();
    await open(page, '?write=probe&value=kept');
    await page.evaluate(() => window.vemoStore.db.exec('PRAGMA wal_checkpoint(TRUNCATE)'));
    // Away from the page, so its worker lets go of the files.
    await page.goto(h.url('/__test__/blank.html'));
    const main = (await page.evaluate(POOL_FILES)).find((f) => f.main);
    assert.ok(main && main.size > 20 * 4096, JSON.stringify(main));
    await page.evaluate(DAMAGE, { name: main.name, kind });
    const before = await page.evaluate(POOL_FILES);

    for (let start = 0; start < 2; start++) {
      await page.goto(h.url('/index.html#/home'));
      await page.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: 20000 });
      assert.equal(await page.evaluate(() => location.hash), '#/home', 'no first-launch setup');
      assert.equal(await page.textContent('.no-data .empty-title'), "Your data isn't open right now");
      assert.match(await page.textContent('.storage-note'),
        /^Vemo couldn't open its data: the database storage is damaged: \.vemo\/\.opaque\/\w+ holds \d+ bytes of data, but its header (cannot be read|names no file); nothing was changed$/);
      await page.goto(h.url('/__test__/blank.html'));
      assert.deepEqual(await page.evaluate(POOL_FILES), before, 'every file of the pool as it was');
    }
    assert.deepEqual(page.errors, []);
    await context.close();
  });
}
