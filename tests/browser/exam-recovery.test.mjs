import { test } from 'node:test';
import assert from 'node:assert/strict';
import { extendModule, useHarness } from './harness.mjs';
import { finishSetup, open } from './app-support.mjs';
import { pauseClock } from './waits.mjs';

const h = useHarness();

// Appended to the hooks module: keeps the database handle and what each start's recovery paused.
const PROBE = `
;(() => {
  const probe = (globalThis.__examProbe = { db: null, recovered: null });
  const recover = hooks.recoverSittings;
  hooks.recoverSittings = async (db) => {
    probe.db = db;
    probe.recovered = await recover(db);
    return probe.recovered;
  };
})();
`;

const EXAM_NAME = 'آزمون جامع ۱';

async function seed(page, { at, segmentFrom, heartbeatAt }) {
  await page.evaluate(async ([name, at, from, beat]) => {
    const { db } = globalThis.__examProbe;
    await db.transaction(async (tx) => {
      await tx.run("INSERT OR IGNORE INTO exam (id, name, numbering, created_at, updated_at) VALUES ('e1', ?, 'continuous', ?, ?)", [name, at, at]);
      await tx.run("INSERT OR IGNORE INTO exam_booklet (id, exam_id, title) VALUES ('b1', 'e1', 'B')");
      await tx.run("INSERT OR IGNORE INTO exam_section (id, booklet_id, title, q_from, q_to) VALUES ('s1', 'b1', 'S', 1, 10)");
      await tx.run("INSERT OR IGNORE INTO exam_sitting (id, exam_id, started_at) VALUES ('st1', 'e1', ?)", [from]);
      await tx.run("INSERT INTO exam_segment (id, sitting_id, booklet_id, started_at) VALUES (?, 'st1', 'b1', ?)", [`g${from}`, from]);
      await tx.run("INSERT INTO settings (key, value) VALUES ('examHeartbeat', ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
        [JSON.stringify({ at: beat })]);
    });
  }, [EXAM_NAME, at, segmentFrom, heartbeatAt]);
}

const recovered = async (page) => {
  await page.waitForFunction(() => globalThis.__examProbe?.recovered !== null);
  return page.evaluate(() => globalThis.__examProbe.recovered);
};
const openSegments = (page) => page.evaluate(() => globalThis.__examProbe.db.all(
  'SELECT id, ended_at FROM exam_segment WHERE ended_at IS NULL'));

test('at start a sitting left running pauses at its heartbeat with a toast, unless the program reopens on its answer sheet', async () => {
  const page = await h.newPage({ setUp: true });
  await extendModule(page, '/js/app-hooks.js', PROBE);
  await page.clock.install();
  await open(page, h);
  await finishSetup(page);
  await pauseClock(page);
  const at = await page.evaluate(() => Date.now());
  await open(page, h, '#/home');
  assert.deepEqual(await recovered(page), [], 'nothing was running');

  // A minute-old heartbeat, but the program opens on Home: the clock would run unseen.
  await seed(page, { at, segmentFrom: at - 10 * 60_000, heartbeatAt: at - 60_000 });
  await open(page, h, '#/home');
  assert.deepEqual(await recovered(page), [{ sittingId: 'st1', examId: 'e1', examName: EXAM_NAME, pausedAt: at - 60_000 }]);
  await page.waitForFunction((name) => globalThis.__vemoToastLog.some((text) => text.includes(name)), EXAM_NAME);
  assert.deepEqual(await openSegments(page), []);

  // A quick reload onto the exam's own answer sheet keeps its clock running.
  await seed(page, { at, segmentFrom: at - 30_000, heartbeatAt: at - 20_000 });
  await open(page, h, '#/exams/e1/take');
  assert.deepEqual(await recovered(page), []);
  assert.equal((await openSegments(page)).length, 1);
  assert.equal(await page.$(`#overlays .toast:has-text("${EXAM_NAME}")`), null, 'no toast: the recovery is over and paused nothing');
  await page.close();
});
