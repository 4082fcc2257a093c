import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness.mjs';
import { recordWorkerWaits, workerWaits } from './worker-clock.mjs';

let h;
before(async () => {
  h = await startHarness();
});
after(() => h.close());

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
