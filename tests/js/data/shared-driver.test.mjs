import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedDriver } from '../../../web/js/data/shared-driver.js';
import { createDb } from '../../../web/js/data/queue.js';
import { createMemoryDriver } from '../support/memory-driver.mjs';

const tick = () => new Promise((r) => setTimeout(r, 5));

// A base driver that logs what reaches it; statements starting with FAIL fail.
function loggingBase() {
  const log = [];
  const op = (name) => async (sql) => {
    await null;
    log.push(`${name} ${sql}`);
    if (/^\s*FAIL/.test(sql)) throw new Error(`failed: ${sql}`);
    return name === 'all' ? [] : name === 'run' ? { changes: 0 } : null;
  };
  return { log, exec: op('exec'), all: op('all'), run: op('run'), info: async () => ({ storage: 'device' }) };
}

test('main waits behind a floating side\'s transaction and runs right after its COMMIT', async () => {
  const base = loggingBase();
  const shared = sharedDriver(base);
  const mini = shared.side('w:mini-log');
  const main = shared.side('main');
  await mini.exec('BEGIN IMMEDIATE');
  let mainDone = false;
  const read = main.all('SELECT main').then(() => { mainDone = true; });
  await mini.run('INSERT mini');
  await tick();
  assert.equal(mainDone, false);
  assert.deepEqual(base.log, ['exec BEGIN IMMEDIATE', 'run INSERT mini']);
  await mini.exec('COMMIT');
  await read;
  assert.deepEqual(base.log, ['exec BEGIN IMMEDIATE', 'run INSERT mini', 'exec COMMIT', 'all SELECT main']);
});

test('a second BEGIN of the owner rolls back the first; lower case and white space count', async () => {
  const base = loggingBase();
  const shared = sharedDriver(base);
  const side = shared.side('w:mini-todo');
  assert.equal(shared.side('w:mini-todo'), side, 'one view per side');
  await side.exec('BEGIN IMMEDIATE');
  await side.exec('  \n begin immediate');
  assert.deepEqual(base.log, ['exec BEGIN IMMEDIATE', 'exec ROLLBACK', 'exec   \n begin immediate']);
  // still the owner: another side waits
  let other = false;
  const p = shared.side('main').run('UPDATE x').then(() => { other = true; });
  await tick();
  assert.equal(other, false);
  await side.exec('rollback');
  await p;
  assert.equal(other, true);
});

test('run and all never count as BEGIN, COMMIT or ROLLBACK', async () => {
  const base = loggingBase();
  const shared = sharedDriver(base);
  await shared.side('a').run('BEGIN IMMEDIATE');
  await shared.side('b').all('SELECT 1');
  await shared.side('a').exec('BEGIN');
  let b = false;
  const p = shared.side('b').all('SELECT 2').then(() => { b = true; });
  await shared.side('a').all('COMMIT');
  await tick();
  assert.equal(b, false, 'COMMIT sent with all does not free the lock');
  await shared.side('a').exec('COMMIT');
  await p;
});

test('release rolls back the owner\'s transaction and lets the waiting calls run; others change nothing', async () => {
  const base = loggingBase();
  const shared = sharedDriver(base);
  await shared.release('w:mini-log');
  assert.deepEqual(base.log, []);
  await shared.side('w:mini-log').exec('BEGIN IMMEDIATE');
  const waiting = [shared.side('main').all('SELECT a'), shared.side('w:mini-timer').all('SELECT b')];
  await shared.release('main');
  await tick();
  assert.deepEqual(base.log, ['exec BEGIN IMMEDIATE']);
  await shared.release('w:mini-log');
  await Promise.all(waiting);
  assert.deepEqual(base.log, ['exec BEGIN IMMEDIATE', 'exec ROLLBACK', 'all SELECT a', 'all SELECT b']);
});

test('a refused BEGIN leaves the lock free', async () => {
  const log = [];
  const base = {
    exec: async (sql) => { log.push(sql); if (sql.startsWith('BEGIN')) throw new Error('busy'); return null; },
    all: async (sql) => { log.push(sql); return []; },
    run: async () => ({ changes: 0 }),
    info: async () => ({}),
  };
  const shared = sharedDriver(base);
  await assert.rejects(shared.side('a').exec('BEGIN IMMEDIATE'), /busy/);
  await shared.side('b').all('SELECT free');
  assert.deepEqual(log, ['BEGIN IMMEDIATE', 'SELECT free']);
});

test('two sides that both BEGIN at once never interleave', async () => {
  const shared = sharedDriver(await createMemoryDriver());
  const a = createDb(shared.side('main'));
  const b = createDb(shared.side('w:mini-log'));
  await a.exec('CREATE TABLE t (who TEXT, n INTEGER)');
  const write = (db, who) => db.transaction(async (tx) => {
    for (let n = 0; n < 5; n++) {
      await tx.run('INSERT INTO t VALUES (?, ?)', [who, n]);
      await tick();
    }
  });
  await Promise.all([write(a, 'a'), write(b, 'b'), write(a, 'a2'), write(b, 'b2')]);
  const rows = await a.all('SELECT who FROM t ORDER BY rowid');
  const runs = rows.map((r) => r.who).join(',').replace(/(\w+)(,\1)+/g, '$1');
  assert.deepEqual(runs.split(',').sort(), ['a', 'a2', 'b', 'b2']);
});

test('a failed COMMIT keeps other sides out until the ROLLBACK that follows it', async () => {
  const base = loggingBase();
  base.exec = async (sql) => {
    await null;
    base.log.push(`exec ${sql}`);
    if (sql === 'COMMIT') throw new Error('FOREIGN KEY constraint failed');
    return null;
  };
  const shared = sharedDriver(base);
  const mini = createDb(shared.side('w:mini-log'));
  const main = shared.side('main');
  let plain;
  const tx = mini.transaction(async (t) => {
    await t.run('INSERT a');
    plain = main.run('INSERT main');
  });
  await assert.rejects(tx, /FOREIGN KEY/);
  await plain;
  assert.deepEqual(base.log, ['exec BEGIN IMMEDIATE', 'run INSERT a', 'exec COMMIT', 'exec ROLLBACK', 'run INSERT main']);
});

test('info and scratch pass straight to the base, outside the lock', async () => {
  const shared = sharedDriver(await createMemoryDriver());
  await shared.side('w:mini-log').exec('BEGIN IMMEDIATE');
  assert.equal((await shared.side('main').info()).storage, 'memory');
  assert.equal((await shared.info()).storage, 'memory');
  const s = await shared.side('main').scratch();
  await s.exec('CREATE TABLE x (a)');
  await s.close();
  await shared.release('w:mini-log');
  assert.equal(typeof sharedDriver(loggingBase()).side('main').scratch, 'undefined');
});

test('a batch waits behind another side\'s transaction like any statement; a base without batches offers none', async () => {
  const base = loggingBase();
  base.batch = async (list) => {
    await null;
    base.log.push(`batch ${list.map(([sql]) => sql).join('; ')}`);
    return list.map(() => 1);
  };
  const shared = sharedDriver(base);
  const mini = shared.side('w:mini-log');
  await mini.exec('BEGIN IMMEDIATE');
  const sent = shared.side('main').batch([['INSERT a', []], ['INSERT b', []]]);
  await tick();
  assert.deepEqual(base.log, ['exec BEGIN IMMEDIATE']);
  await mini.exec('COMMIT');
  assert.deepEqual(await sent, [1, 1]);
  assert.deepEqual(base.log, ['exec BEGIN IMMEDIATE', 'exec COMMIT', 'batch INSERT a; INSERT b']);
  assert.equal(sharedDriver(loggingBase()).side('main').batch, undefined);
});
