import { test } from 'node:test';
import assert from 'node:assert/strict';
import { newHome, waitFor } from './support.mjs';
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
  await session.execute("location.href = 'mini.html'");
  await waitFor(() => session.execute(
    "return location.pathname === '/mini.html' && document.documentElement.dataset.ready === '1'"), { what: 'a bare page' });
  await session.execute(OPEN);
  return waitFor(() => session.execute('return window.__open'), { what: 'the database' });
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

test('the database lives on the shell\'s storage and survives a restart and a hard kill', async () => {
  const { env } = newHome();
  let session = await startSession(env);
  try {
    const opened = await open(session);
    assert.equal(opened.info.storage, 'device', JSON.stringify(opened));
    await session.execute(`window.__store.db.run('INSERT INTO probe (n) VALUES (?)', [0]);`);
    await waitFor(async () => (await count(session)).n === 1, { what: 'the first row' });
  } finally {
    await session.close();
  }

  session = await startSession(env);
  let seen;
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
    const pid = programPid();
    assert.ok(pid, 'the program holds its name on the session bus');
    process.kill(pid, 'SIGKILL');
  } finally {
    await session.close();
  }
  await waitFor(() => !programRunning(), { what: 'the program to end' });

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
