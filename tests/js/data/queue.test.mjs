import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDb, writtenTables } from '../../../web/js/data/queue.js';
import { openMemoryDb } from '../support/memory-driver.mjs';

const tags = (sql) => [...writtenTables(sql)].sort();

test('write tags are read from the statement text', () => {
  const cases = [
    ["INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value", ['insert:settings']],
    ['insert into settings(key,value) values(?,?) on conflict (key) do\n  update set value=excluded.value', ['insert:settings']],
    ['update or replace plan_task set status = ?', ['update:plan_task']],
    ['UPDATE OR ROLLBACK "Attempt" SET reviewed = 1', ['update:attempt']],
    ['UPDATE\tplan_task\nSET status = ?', ['update:plan_task']],
    ['DELETE FROM "book" WHERE id = ?', ['delete:book']],
    ['delete from `chapter` where id = ?', ['delete:chapter']],
    ['INSERT OR IGNORE INTO achievement (code, unlocked_at) VALUES (?, ?)', ['insert:achievement']],
    ['REPLACE INTO growth_log (id) VALUES (?)', ['insert:growth_log']],
    ['INSERT OR REPLACE INTO growth_log (id) VALUES (?)', ['insert:growth_log']],
    ['DELETE FROM growth_log; DELETE FROM achievement;', ['delete:achievement', 'delete:growth_log']],
    ["INSERT INTO import_log (summary) VALUES ('DELETE FROM book')", ['delete:book', 'insert:import_log']],
    ['UPDATE orders SET x = 1', ['update:orders']],
    ['SELECT * FROM attempt WHERE note = ?', []],
    ['PRAGMA user_version', []],
    ['PRAGMA user_version = 4', []],
    ['SELECT updated_at, deleted FROM plan_task', []],
    ['CREATE TRIGGER t AFTER UPDATE OF status ON plan_task BEGIN UPDATE plan_task SET done_at = 1; END', ['update:plan_task']],
    ['BEGIN IMMEDIATE', []],
    [null, []],
    [42, []],
  ];
  for (const [sql, want] of cases) assert.deepEqual(tags(sql), want, String(sql));
});

// A driver whose calls can be held back, to watch the order of the chain.
function scriptedDriver() {
  const log = [];
  const holds = new Map();
  const step = (op) => async (sql, params) => {
    log.push(`${op} ${sql}${params && params.length ? ` ${JSON.stringify(params)}` : ''}`);
    const hold = holds.get(sql);
    if (hold) await hold.promise;
    if (/^FAIL/.test(sql)) throw new Error(`failed: ${sql}`);
    if (op === 'all') return [{ sql }];
    if (op === 'run') return { changes: 1 };
    return null;
  };
  return {
    log,
    hold(sql) {
      let release;
      const promise = new Promise((r) => (release = r));
      holds.set(sql, { promise });
      return release;
    },
    exec: step('exec'),
    all: step('all'),
    run: step('run'),
  };
}

test('calls run strictly in call order, a slow or failing one included', async () => {
  const d = scriptedDriver();
  const db = createDb(d);
  const release = d.hold('SLOW');
  const done = [];
  const a = db.run('SLOW').then(() => done.push('slow'));
  const b = db.run('FAIL one').catch((e) => done.push(e.message));
  const c = db.all('SELECT 1').then(() => done.push('select'));
  await new Promise((r) => setTimeout(r, 20));
  assert.deepEqual(d.log, ['run SLOW'], 'nothing passes a call that has not settled');
  release();
  await Promise.all([a, b, c]);
  assert.deepEqual(done, ['slow', 'failed: FAIL one', 'select']);
  assert.deepEqual(d.log, ['run SLOW', 'run FAIL one', 'all SELECT 1']);
});

test('parameters: missing list, undefined and booleans are converted', async () => {
  const d = scriptedDriver();
  const db = createDb(d);
  await db.run('A', [true, false, undefined, 0, 'x', null]);
  await db.all('B');
  await db.transaction(async (tx) => tx.run('C', [undefined, true]));
  assert.deepEqual(d.log, ['run A [1,0,null,0,"x",null]', 'all B', 'exec BEGIN IMMEDIATE', 'run C [null,1]', 'exec COMMIT']);
  await assert.rejects(db.run('D', 'not a list'), TypeError);
});

test('get gives the first row, or nothing', async () => {
  const { db } = await openMemoryDb({ migrate: false });
  assert.deepEqual(await db.get('SELECT 1 AS a UNION ALL SELECT 2'), { a: 1 });
  assert.equal(await db.get('SELECT 1 WHERE 0'), undefined);
});

test('a transaction whose function throws rolls back and announces nothing', async () => {
  const { db } = await openMemoryDb({ migrate: false });
  await db.exec('CREATE TABLE t (x INTEGER NOT NULL)');
  const heard = [];
  db.onWrite((set) => heard.push([...set]));
  const boom = new Error('boom');
  await assert.rejects(db.transaction(async (tx) => {
    await tx.run('INSERT INTO t (x) VALUES (?)', [1]);
    throw boom;
  }), (e) => e === boom);
  assert.deepEqual(await db.all('SELECT * FROM t'), []);
  assert.deepEqual(heard, []);
  // the handle goes on working, outside any transaction
  await db.run('INSERT INTO t (x) VALUES (2)');
  assert.deepEqual(heard, [['insert:t']]);
});

test('the queue sends ROLLBACK after a failed function or commit', async () => {
  const d = scriptedDriver();
  const db = createDb(d);
  await assert.rejects(db.transaction(async (tx) => tx.run('FAIL x')));
  assert.deepEqual(d.log.slice(-3), ['exec BEGIN IMMEDIATE', 'run FAIL x', 'exec ROLLBACK']);
  const d2 = scriptedDriver();
  d2.exec = async (sql) => {
    d2.log.push(sql);
    if (sql === 'COMMIT') throw new Error('disk I/O error');
  };
  const heard = [];
  const db2 = createDb(d2);
  db2.onWrite((s) => heard.push(s));
  await assert.rejects(db2.transaction(async (tx) => tx.exec('DELETE FROM t')), /disk I\/O error/);
  assert.deepEqual(d2.log, ['BEGIN IMMEDIATE', 'DELETE FROM t', 'COMMIT', 'ROLLBACK']);
  assert.deepEqual(heard, []);
});

test('a failed BEGIN fails the task without running the function', async () => {
  const d = scriptedDriver();
  d.exec = async (sql) => {
    d.log.push(sql);
    throw new Error('cannot start a transaction within a transaction');
  };
  let ran = false;
  await assert.rejects(createDb(d).transaction(async () => { ran = true; }), /within a transaction/);
  assert.equal(ran, false);
  assert.deepEqual(d.log, ['BEGIN IMMEDIATE']);
});

test('a caught failing statement inside a transaction still commits, with its tags', async () => {
  const { db } = await openMemoryDb({ migrate: false });
  await db.exec('CREATE TABLE t (x INTEGER NOT NULL CHECK (x > 0)); CREATE TABLE u (y INTEGER)');
  const heard = [];
  db.onWrite((set) => heard.push([...set].sort()));
  const result = await db.transaction(async (tx) => {
    await tx.run('INSERT INTO t (x) VALUES (1)');
    await assert.rejects(tx.run('INSERT INTO t (x) VALUES (-1)'), /CHECK/);
    await tx.run('INSERT INTO t (x) VALUES (3)');
    return 'kept';
  });
  assert.equal(result, 'kept');
  assert.deepEqual((await db.all('SELECT x FROM t ORDER BY x')).map((r) => r.x), [1, 3]);
  assert.deepEqual(heard, [['insert:t']]);
  // a refused statement of another table still counts among the tags
  heard.length = 0;
  await db.transaction(async (tx) => {
    await tx.run('INSERT INTO u (y) VALUES (1)');
    await tx.run('DELETE FROM nowhere').catch(() => {});
  });
  assert.deepEqual(heard, [['delete:nowhere', 'insert:u']]);
});

test('quiet transactions commit without a notice; listeners that throw are ignored', async () => {
  const { db } = await openMemoryDb({ migrate: false });
  await db.exec('CREATE TABLE t (x)');
  const heard = [];
  db.onWrite(() => { throw new Error('bad listener'); });
  db.onWrite(async () => { throw new Error('bad async listener'); });
  const stop = db.onWrite((set) => heard.push([...set]));
  await db.transaction(async (tx) => tx.run('INSERT INTO t VALUES (1)'), { quiet: true });
  assert.equal((await db.get('SELECT count(*) AS n FROM t')).n, 1);
  assert.deepEqual(heard, []);
  assert.deepEqual(await db.run('UPDATE t SET x = 2'), { changes: 1 });
  await db.exec('DELETE FROM t');
  assert.deepEqual(heard, [['update:t'], ['delete:t']]);
  db.announce(['insert:attempt', 'insert:attempt', 'update:book']);
  db.announce([]);
  assert.deepEqual(heard.at(-1), ['insert:attempt', 'update:book']);
  assert.equal(heard.length, 3);
  stop();
  await db.run('INSERT INTO t VALUES (5)');
  assert.equal(heard.length, 3);
});

test('reads and failed writes announce nothing', async () => {
  const { db } = await openMemoryDb({ migrate: false });
  await db.exec('CREATE TABLE t (x PRIMARY KEY)');
  const heard = [];
  db.onWrite((set) => heard.push(set));
  await db.all("SELECT 'INSERT INTO t' AS s");
  await db.run('INSERT INTO t VALUES (1)');
  await assert.rejects(db.run('INSERT INTO t VALUES (1)'), /UNIQUE/);
  assert.equal(heard.length, 1);
});

test('a transaction view cannot be used after its transaction ended', async () => {
  const { db } = await openMemoryDb({ migrate: false });
  await db.exec('CREATE TABLE t (x)');
  let kept;
  await db.transaction(async (tx) => { kept = tx; });
  await assert.rejects(kept.run('INSERT INTO t VALUES (1)'), /already ended/);
  assert.equal((await db.get('SELECT count(*) AS n FROM t')).n, 0);
});

test('scratch databases are separate, closed in order, and absent without driver support', async () => {
  const { db } = await openMemoryDb({ migrate: false });
  await db.exec('CREATE TABLE main_only (x)');
  const heard = [];
  db.onWrite((s) => heard.push(s));
  const s = await db.scratch();
  await s.exec('CREATE TABLE t (x); INSERT INTO t VALUES (1)');
  assert.deepEqual(await s.all('SELECT x FROM t'), [{ x: 1 }]);
  await assert.rejects(s.all('SELECT * FROM main_only'), /no such table/);
  const pending = s.all('SELECT count(*) AS n FROM t');
  const closed = s.close();
  assert.deepEqual(await pending, [{ n: 1 }]);
  await closed;
  await assert.rejects(s.all('SELECT 1'), /that database is closed/);
  assert.deepEqual(heard, []);
  assert.equal(createDb({ exec() {}, all() {}, run() {} }).scratch, null);
});

test('a batch runs its statements in one message to the engine, with run\'s answers and tags', async () => {
  const { db, driver } = await openMemoryDb({ migrate: false });
  await db.exec('CREATE TABLE t (x INTEGER NOT NULL CHECK (x > 0)); CREATE TABLE u (y)');
  let messages = 0;
  const batch = driver.batch;
  driver.batch = (list) => {
    messages += 1;
    return batch(list);
  };
  const heard = [];
  db.onWrite((set) => heard.push([...set].sort()));
  const answers = await db.transaction((tx) => tx.batch([
    ...Array.from({ length: 500 }, (_, i) => ['INSERT INTO t (x) VALUES (?)', [i + 1]]),
    ['UPDATE t SET x = x + 1 WHERE x > ?', [400]],
    ['INSERT INTO u (y) VALUES (?)', [true]],
    ['DELETE FROM u WHERE y = 9'],
  ]));
  assert.equal(messages, 1);
  assert.equal(answers.length, 503);
  assert.deepEqual(answers.slice(498), [{ changes: 1 }, { changes: 1 }, { changes: 100 }, { changes: 1 }, { changes: 0 }]);
  assert.deepEqual(await db.get('SELECT count(*) AS n, max(x) AS top FROM t'), { n: 500, top: 501 });
  assert.deepEqual(await db.get('SELECT y FROM u'), { y: 1 });
  assert.deepEqual(heard, [['delete:u', 'insert:t', 'insert:u', 'update:t']]);
});

test('a failing statement ends its batch; uncaught, the whole transaction rolls back', async () => {
  const { db } = await openMemoryDb({ migrate: false });
  await db.exec('CREATE TABLE t (x INTEGER NOT NULL CHECK (x > 0))');
  const statements = [1, 2, -3, 4].map((x) => ['INSERT INTO t (x) VALUES (?)', [x]]);
  await assert.rejects(db.transaction((tx) => tx.batch(statements)), /CHECK/);
  assert.deepEqual(await db.all('SELECT x FROM t'), []);
  // Caught, the statements before the failure stay done, as separate runs would; none after it ran.
  await db.transaction(async (tx) => {
    await assert.rejects(tx.batch(statements), /CHECK/);
  });
  assert.deepEqual((await db.all('SELECT x FROM t ORDER BY x')).map((r) => r.x), [1, 2]);
  for (const bad of ['INSERT INTO t VALUES (1)', [[42]], [null]]) {
    await assert.rejects(db.transaction((tx) => tx.batch(bad)), TypeError);
  }
  assert.deepEqual(await db.transaction((tx) => tx.batch([])), []);
});

test('without batches in the driver, a batch runs as separate statements in its order', async () => {
  const d = scriptedDriver();
  const heard = [];
  const db = createDb(d);
  db.onWrite((set) => heard.push([...set]));
  const answers = await db.transaction((tx) => tx.batch([['INSERT INTO a VALUES (?)', [1]], ['DELETE FROM b']]));
  assert.deepEqual(answers, [{ changes: 1 }, { changes: 1 }]);
  assert.deepEqual(d.log, ['exec BEGIN IMMEDIATE', 'run INSERT INTO a VALUES (?) [1]', 'run DELETE FROM b', 'exec COMMIT']);
  assert.deepEqual(heard, [['insert:a', 'delete:b']]);
});
