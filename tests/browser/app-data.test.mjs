import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarness } from './harness.mjs';
import { finishSetup, open, ready, watchHooks } from './app-support.mjs';
import { recordWorkerWaits, workerWaits } from './worker-clock.mjs';
import { pauseClock } from './waits.mjs';

const h = useHarness();

const OTHER_TAB = 'Vemo is already open in another tab or window. Close it there, then reload this page.';

test('a second tab gets the no-data page with the "open in another window" note after trying for 4 s', async () => {
  const context = await h.newContext({ prefs: { lang: 'en' } });
  await recordWorkerWaits(context);
  const first = await context.newPage();
  await open(first, h);
  const second = await context.newPage();
  await second.goto(h.url('/index.html#/timer'));
  await ready(second);
  assert.deepEqual(await workerWaits(second), Array(8).fill(500), 'the locked file was tried for 4 s');
  assert.equal(await second.evaluate(() => location.hash), '#/timer', 'no data: no first-launch page');
  assert.equal(await second.textContent('#page .page-title'), 'Study timer');
  assert.equal(await second.textContent('.no-data .empty-title'), "Your data isn't open right now");
  assert.equal(await second.textContent('.storage-note'), OTHER_TAB);
  assert.equal(await second.getAttribute('.storage-note', 'class'), 'card storage-note warn');
  await second.waitForFunction(() => document.querySelector('.no-data .mascot')?.dataset.mood === 'sleepy');
  assert.equal(await second.$('#quick-fab'), null);
  assert.equal(await second.$$eval('#rail .nav-item', (items) => items.length), 10, 'the navigation still works');

  // More keeps its own page without data; Home and unknown routes show Home's no-data page.
  await second.evaluate(() => { location.hash = '#/more/backup'; });
  await second.waitForFunction(() => document.querySelector('#page').dataset.route === 'more/backup');
  assert.equal(await second.textContent('#page .page-title'), 'More');
  assert.equal(await second.textContent('#page .storage-note'), OTHER_TAB);
  await second.evaluate(() => { location.hash = '#/nowhere'; });
  await second.waitForFunction(() => document.querySelector('#page').dataset.route === 'nowhere');
  assert.equal(await second.textContent('#page .page-title'), 'Home');
  assert.ok(await second.$('.no-data #no-data-retry'));
  assert.deepEqual(second.errors, []);
  await context.close();
});

const ATTEMPT = `INSERT INTO attempt (id, book_id, number, result, result_source, attempted_at, revealed_at)
  VALUES (?, 'b1', ?, 'correct', 'self', ?, ?)`;

/**
 * A page that has been through setup and then started again on a paused fake clock: from its start on,
 * time moves only when the test runs the clock, however busy the machine is.
 */
async function pausedAfterSetup(hash = '', { beforeReopen } = {}) {
  const page = await h.newPage({ setUp: true });
  await watchHooks(page);
  await page.clock.install();
  await open(page, h);
  await finishSetup(page);
  await pauseClock(page);
  if (beforeReopen) await beforeReopen(page);
  await open(page, h, hash);
  await page.waitForFunction(() => globalThis.__vemoProbe?.db);
  return page;
}

const recounts = (page) => page.evaluate(() => globalThis.__vemoProbe.recounts.slice());
const now = (page) => page.evaluate(() => performance.now());

test('three logged questions 300 ms apart give one recount 900 ms after the last; settings writes give none', async () => {
  const page = await pausedAfterSetup();
  await page.evaluate(() => globalThis.__vemoProbe.db.transaction(async (tx) => {
    await tx.run(`INSERT INTO book (id, title, numbering, created_at, updated_at) VALUES ('b1', 'B', 'continuous', 1, 1)`);
  }, { quiet: true }));
  const logQuestion = (number) => page.evaluate(async ([sql, n]) => {
    const at = Date.now();
    await globalThis.__vemoProbe.db.run(sql, [crypto.randomUUID(), n, at, at]);
    return performance.now();
  }, [ATTEMPT, number]);
  const burst = async (from) => {
    let last = 0;
    for (let i = 0; i < 3; i++) {
      if (i > 0) await page.clock.runFor(300);
      last = await logQuestion(from + i);
    }
    return last;
  };

  const last1 = await burst(1);
  await page.clock.runFor(899);
  assert.deepEqual(await recounts(page), [], 'nothing before 900 ms have passed');
  await page.clock.runFor(1);
  const after1 = await recounts(page);
  assert.equal(after1.length, 1, JSON.stringify(after1));
  assert.equal(after1[0].at - last1, 900, 'the recount comes 900 ms after the last write');
  assert.equal(after1[0].onlyNewQuestions, false, 'the first recount of a run counts everything');

  const last2 = await burst(10);
  await page.clock.runFor(899);
  assert.equal((await recounts(page)).length, 1);
  await page.clock.runFor(1);
  const after2 = await recounts(page);
  assert.equal(after2.length, 2, JSON.stringify(after2));
  assert.equal(after2[1].at - last2, 900);
  assert.equal(after2[1].onlyNewQuestions, true, 'then only new questions are counted');

  await page.evaluate(() => globalThis.__vemoProbe.db.run(
    `INSERT INTO settings (key, value) VALUES ('x', '1') ON CONFLICT(key) DO UPDATE SET value = excluded.value`));
  // Past the first recount's own 4 s as well: a recount has run, so that one gives none either.
  await page.clock.runFor(5000);
  assert.equal((await recounts(page)).length, 2, 'a settings write gives no recount');
  assert.deepEqual(page.errors, []);
});

test('without writes the first full recount runs 4 s after start, and the speed test\'s outcome is stored', async () => {
  const page = await pausedAfterSetup('#/timer');
  const start = await now(page);
  await page.clock.runFor(3999);
  assert.deepEqual(await recounts(page), [], 'nothing before 4 s');
  await page.clock.runFor(1);
  const [first, ...more] = await recounts(page);
  assert.deepEqual(more, []);
  assert.equal(first.onlyNewQuestions, false);
  assert.equal(first.at - start, 4000, 'the first recount 4 s after start');
  // The frames were measured on the page's clock, which draws one every 16 ms: not a slow device.
  const [prefs, lite] = await page.evaluate(() => [JSON.parse(localStorage.getItem('vemo.prefs.v1') || '{}'),
    document.documentElement.classList.contains('lite')]);
  assert.equal(prefs.liteChecked, true, 'the speed test ran once and is not run again');
  assert.equal(Boolean(prefs.lite), false);
  assert.equal(lite, false);
  assert.deepEqual(page.errors, []);
});

test('frames on time but drawn on the processor: the speed test turns Light mode on and says so', async () => {
  // The setup's own start may already have run the speed test; the reopened page runs it again.
  const page = await pausedAfterSetup('#/timer', {
    beforeReopen: (p) => p.evaluate(() => {
      globalThis.vemoBridgeDouble.configure({ softwareRendering: true });
      const prefs = JSON.parse(localStorage.getItem('vemo.prefs.v1') || '{}');
      delete prefs.liteChecked;
      delete prefs.lite;
      localStorage.setItem('vemo.prefs.v1', JSON.stringify(prefs));
    }),
  });
  // The page's start may reach the speed test only after a first stretch of its clock.
  const lite = () => page.evaluate(() => document.documentElement.classList.contains('lite'));
  for (const end = Date.now() + 60000; !(await lite()) && Date.now() < end;) await page.clock.runFor(500);
  assert.equal(await lite(), true);
  const prefs = await page.evaluate(() => JSON.parse(localStorage.getItem('vemo.prefs.v1') || '{}'));
  assert.deepEqual([prefs.liteChecked, prefs.lite], [true, true]);
  const [shown, said] = await page.evaluate(async () => [document.querySelector('.toast')?.textContent,
    (await import('/js/i18n.js')).t('autoLiteOn')]);
  assert.equal(shown, said);
  assert.deepEqual(page.errors, []);
});
