import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDb } from '../../../web/js/data/queue.js';
import { sharedDriver } from '../../../web/js/data/shared-driver.js';
import { migrate } from '../../../web/js/data/schema.js';
import { remoteDriver } from '../../../web/js/data/remote-db.js';
import { startDbHost, LATE_BEGIN_MS } from '../../../web/js/desktop.js';
import { addSubject, saveBook } from '../../../web/js/data/repos.js';
import { logAttempt } from '../../../web/js/data/attempts.js';
import { createMemoryDriver } from '../support/memory-driver.mjs';
import { windowBus } from '../support/window-bus.mjs';
import { fakeClock } from '../app/fake-clock.mjs';

const turns = async (n = 20) => {
  for (let i = 0; i < n; i++) await new Promise((r) => setImmediate(r));
};

// The main window with its shared connection and host, and the three floating windows' ends, each
// with a database handle over the remote driver. Statements reaching the engine are logged.
async function desktop() {
  const clock = fakeClock({ settle: () => turns(5) });
  const base = await createMemoryDriver();
  const statements = [];
  const logged = {
    ...base,
    exec: (sql) => { statements.push(sql.trim()); return base.exec(sql); },
    run: (sql, p) => { statements.push(sql.trim()); return base.run(sql, p); },
  };
  const shared = sharedDriver(logged);
  const db = createDb(shared.side('main'));
  await migrate(db);
  const bus = windowBus();
  const mainEnd = bus.end('main');
  const stop = startDbHost({ shared, db, events: mainEnd, clock: { now: () => clock.now } });
  const timers = { setTimeout: (fn, ms) => clock.setTimeout(fn, ms), clearTimeout: (id) => clock.clearTimeout(id) };
  const minis = {};
  for (const label of ['mini-log', 'mini-timer', 'mini-todo']) {
    const end = bus.end(label);
    const changed = [];
    end.listen('vemo-db-changed', (p) => changed.push(p.tables));
    minis[label] = { end, changed, db: createDb(remoteDriver(end, { timers })) };
  }
  const announced = [];
  db.onWrite((tags) => announced.push({ tags: [...tags].sort(), after: statements.at(-1) }));
  return { clock, bus, db, shared, stop, minis, announced, statements, mainEnd, base };
}

async function seedBook(db) {
  const subjectId = await addSubject(db, { name: 'Physics', category: 'specialized' });
  return saveBook(db, { title: 'Drills', subjectId, numbering: 'continuous', qTotal: 10, chapters: [{ title: 'All', qFrom: 1, qTo: 10 }] });
}

const replies = (bus, label) => bus.sent.filter((m) => m.target === label && m.event === 'vemo-db-reply');

test('a question logged in the quick log is announced once, after COMMIT, and relayed to all three windows', async () => {
  const d = await desktop();
  const bookId = await seedBook(d.db);
  await turns();
  d.announced.length = 0;
  for (const mini of Object.values(d.minis)) mini.changed.length = 0;
  const attempt = await logAttempt(d.minis['mini-log'].db, { bookId, number: 3, chosen: 2, selfResult: 'wrong', at: 1000, sessionId: 'r1' });
  assert.equal(attempt.number, 3);
  await turns();
  assert.equal(d.announced.length, 1);
  assert.ok(d.announced[0].tags.includes('insert:attempt'));
  assert.equal(d.announced[0].after, 'COMMIT');
  for (const mini of Object.values(d.minis)) assert.deepEqual(mini.changed.map((t) => t.includes('insert:attempt')), [true]);
  const rows = await d.db.all('SELECT number FROM attempt');
  assert.deepEqual(rows, [{ number: 3 }]);
});

test('a refusal reaches the floating window as the storage code expects; "all" and failed statements announce nothing', async () => {
  const d = await desktop();
  const mini = d.minis['mini-timer'].db;
  await assert.rejects(logAttempt(mini, { bookId: 'none', number: 1, chosen: 1 }), { code: 'notFound' });
  await assert.rejects(mini.run('INSERT INTO nowhere VALUES (1)'), /nowhere/);
  assert.deepEqual(await mini.all("SELECT 'INSERT INTO attempt' AS t"), [{ t: 'INSERT INTO attempt' }]);
  await turns();
  assert.deepEqual(d.announced, []);
  // a single write outside a transaction is announced at once
  await mini.run("INSERT INTO settings (key, value) VALUES ('x', '1')");
  await turns();
  assert.deepEqual(d.announced.map((a) => a.tags), [['insert:settings']]);
});

test('after 60 s without an answer a call fails with "mainNotAnswering", and its late reply changes nothing', async () => {
  const clock = fakeClock();
  const bus = windowBus();
  const main = bus.end('main');
  const calls = [];
  main.listen('vemo-db-call', (msg) => calls.push(msg));
  const end = bus.end('mini-todo');
  const timers = { setTimeout: (fn, ms) => clock.setTimeout(fn, ms), clearTimeout: (id) => clock.clearTimeout(id) };
  const db = createDb(remoteDriver(end, { timers }));
  const first = db.all('SELECT 1 AS one');
  const outcome = first.then(() => 'answered', (e) => e.message);
  await clock.advance(59999);
  assert.equal(calls.length, 1);
  assert.deepEqual(calls[0], { from: 'mini-todo', id: 'mini-todo:1', op: 'all', sql: 'SELECT 1 AS one', params: [] });
  await clock.advance(1);
  assert.equal(await outcome, 'mainNotAnswering');
  const second = db.all('SELECT 2 AS two');
  await clock.advance(0);
  assert.equal(calls.at(-1).id, 'mini-todo:2');
  // the late reply for call 1, and a reply for call 2 from another floating window, are ignored
  await main.emitTo('mini-todo', 'vemo-db-reply', { id: 'mini-todo:1', result: [{ one: 1 }] });
  await bus.end('mini-log').emitTo('mini-todo', 'vemo-db-reply', { id: 'mini-todo:2', result: [{ two: 'forged' }] });
  await main.emitTo('mini-todo', 'vemo-db-reply', { id: 'mini-todo:2', result: [{ two: 2 }] });
  assert.deepEqual(await second, [{ two: 2 }]);
  assert.equal(clock.count, 0, 'no timer left behind');
});

test('a window closed between BEGIN and COMMIT is rolled back, announces nothing, and the main window goes on', async () => {
  const d = await desktop();
  let inside;
  const reached = new Promise((r) => { inside = r; });
  const tx = d.minis['mini-log'].db.transaction(async (t) => {
    await t.run("INSERT INTO settings (key, value) VALUES ('mini', '1')");
    inside();
    await new Promise(() => {});
  });
  tx.catch(() => {});
  await reached;
  const mainWrite = d.db.run("INSERT INTO settings (key, value) VALUES ('main', '1')");
  await turns();
  d.bus.close('mini-log');
  d.bus.shell('main', 'vemo-window-closed', { label: 'mini-log' });
  await mainWrite;
  assert.deepEqual(await d.db.all('SELECT key FROM settings ORDER BY key'), [{ key: 'main' }]);
  assert.deepEqual(d.announced.map((a) => a.tags), [['insert:settings']]);
});

test('a BEGIN that runs after its caller gave up is rolled back at once, as is one whose window closed while it waited', async (t) => {
  for (const ending of ['timed out', 'window closed']) {
    await t.test(ending, async () => {
      const d = await desktop();
      const mini = d.minis['mini-todo'];
      const mark = d.statements.length;
      const release = await new Promise((resolveHeld) => {
        d.db.transaction((tx) => new Promise((done) => resolveHeld(async () => {
          await tx.run("INSERT INTO settings (key, value) VALUES ('held', '1')");
          done();
        })));
      });
      const minisTx = mini.db.transaction((tx) => tx.run("INSERT INTO settings (key, value) VALUES ('late', '1')"));
      const outcome = minisTx.then(() => 'committed', (e) => e.message);
      await turns();
      if (ending === 'timed out') {
        await d.clock.advance(60000);
        assert.equal(await outcome, 'mainNotAnswering');
      } else {
        d.bus.close('mini-todo');
        d.bus.shell('main', 'vemo-window-closed', { label: 'mini-todo' });
        await turns();
      }
      assert.ok(LATE_BEGIN_MS < 60000);
      await release();
      await turns();
      // the main window's next write is not held by a transaction nobody will end
      await d.db.run("INSERT INTO settings (key, value) VALUES ('after', '1')");
      assert.deepEqual(await d.db.all('SELECT key FROM settings ORDER BY key'), [{ key: 'after' }, { key: 'held' }]);
      assert.deepEqual(d.statements.slice(mark).filter((s) => !s.startsWith('INSERT')),
        ['BEGIN IMMEDIATE', 'COMMIT', 'BEGIN IMMEDIATE', 'ROLLBACK'], 'the late BEGIN ran and was rolled back');
    });
  }
});

test('the host refuses calls that do not come from the floating window they name, or that it cannot run', async () => {
  const d = await desktop();
  const forger = d.bus.end('mini-timer');
  const cases = [
    { from: 'mini-log', id: 'mini-log:1', op: 'run', sql: "INSERT INTO settings (key, value) VALUES ('a', '1')", params: [] },
    { from: 'main', id: 'main:1', op: 'run', sql: "INSERT INTO settings (key, value) VALUES ('b', '1')", params: [] },
    { from: 'mini-timer', id: 'mini-timer:9', op: 'scratch', sql: null, params: [] },
    { id: 'x:1', op: 'exec', sql: 'BEGIN IMMEDIATE', params: [] },
  ];
  for (const call of cases) await forger.emitTo('main', 'vemo-db-call', call);
  // a page cannot pose as the shell to end another window's transaction
  await d.minis['mini-log'].db.exec('BEGIN IMMEDIATE');
  await forger.emitTo('main', 'vemo-window-closed', { label: 'mini-log' });
  await turns();
  assert.deepEqual(replies(d.bus, 'mini-timer'), []);
  assert.deepEqual(replies(d.bus, 'main'), []);
  let mainDone = false;
  const mainRead = d.db.all('SELECT 1').then(() => { mainDone = true; });
  await turns();
  assert.equal(mainDone, false, 'mini-log still holds its transaction');
  await d.minis['mini-log'].db.exec('ROLLBACK');
  await mainRead;
  assert.deepEqual(await d.db.all('SELECT key FROM settings'), []);
});

test('stopping the host removes its listeners', async () => {
  const d = await desktop();
  d.stop();
  const call = d.minis['mini-log'].db.all('SELECT 1').then(() => 'answered', (e) => e.message);
  await d.db.run("INSERT INTO settings (key, value) VALUES ('a', '1')");
  await turns();
  assert.deepEqual(d.minis['mini-log'].changed, []);
  await d.clock.advance(60000);
  assert.equal(await call, 'mainNotAnswering');
});
