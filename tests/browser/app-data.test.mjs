import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './harness.mjs';
import { finishSetup, open, ready, watchHooks } from './app-support.mjs';

let h;
before(async () => {
  h = await startHarness();
});
after(() => h.close());

const OTHER_TAB = 'Vemo is already open in another tab or window. Close it there, then reload this page.';

test('a second tab gets the no-data page with the "open in another window" note after about 4 s', async () => {
  const context = await h.newContext({ prefs: { lang: 'en' } });
  const first = await context.newPage();
  await open(first, h);
  const second = await context.newPage();
  const t0 = Date.now();
  await second.goto(h.url('/index.html#/timer'));
  await ready(second);
  const waited = Date.now() - t0;
  assert.ok(waited >= 3000 && waited < 12000, `the locked file was tried for about 4 s (${waited} ms)`);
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

test('three logged questions 300 ms apart give one recount 900 ms after the last; settings writes give none', async () => {
  const page = await h.newPage();
  await watchHooks(page);
  await open(page, h);
  await finishSetup(page);
  // Start again with setup done, so only this test's writes are counted.
  await open(page, h);
  await page.waitForFunction(() => globalThis.__vemoProbe?.db);
  const timing = await page.evaluate(async (sql) => {
    const probe = globalThis.__vemoProbe;
    const db = probe.db;
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    await db.transaction(async (tx) => {
      await tx.run(`INSERT INTO book (id, title, numbering, created_at, updated_at) VALUES ('b1', 'B', 'continuous', 1, 1)`);
    }, { quiet: true });
    const burst = async (from) => {
      let last = 0;
      for (let i = 0; i < 3; i++) {
        const at = Date.now();
        await db.run(sql, [crypto.randomUUID(), from + i, at, at]);
        last = performance.now();
        if (i < 2) await sleep(300);
      }
      return last;
    };
    const last1 = await burst(1);
    await sleep(1400);
    const after1 = probe.recounts.slice();
    const last2 = await burst(10);
    await sleep(1400);
    const after2 = probe.recounts.slice();
    await db.run(`INSERT INTO settings (key, value) VALUES ('x', '1') ON CONFLICT(key) DO UPDATE SET value = excluded.value`);
    await sleep(1500);
    return { last1, last2, after1, after2, end: probe.recounts.slice() };
  }, ATTEMPT);
  assert.equal(timing.after1.length, 1, JSON.stringify(timing));
  const gap1 = timing.after1[0].at - timing.last1;
  assert.ok(gap1 >= 850 && gap1 < 1200, `recount ${gap1} ms after the last write`);
  assert.equal(timing.after1[0].onlyNewQuestions, false, 'the first recount of a run counts everything');
  assert.equal(timing.after2.length, 2);
  const gap2 = timing.after2[1].at - timing.last2;
  assert.ok(gap2 >= 850 && gap2 < 1200, `recount ${gap2} ms after the last write`);
  assert.equal(timing.after2[1].onlyNewQuestions, true, 'then only new questions are counted');
  assert.equal(timing.end.length, 2, 'a settings write gives no recount');
  assert.deepEqual(page.errors, []);
});

test('without writes the first full recount runs 4 s after start, and the speed test\'s outcome is stored', async () => {
  const page = await h.newPage();
  await watchHooks(page);
  await open(page, h);
  await finishSetup(page);
  await open(page, h, '#/timer');
  const start = await page.evaluate(() => performance.now());
  await page.waitForFunction(() => globalThis.__vemoProbe.recounts.length > 0, null, { timeout: 8000 });
  const [first] = await page.evaluate(() => globalThis.__vemoProbe.recounts);
  assert.equal(first.onlyNewQuestions, false);
  const delay = first.at - start;
  assert.ok(delay > 3500 && delay < 5000, `first recount after ${delay} ms`);
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('vemo.prefs.v1') || '{}').liteChecked === true,
    null, { timeout: 8000 });
  // Whether Light mode came on depends on how busy this machine is; the page follows the stored choice.
  const [stored, shown] = await page.evaluate(() => [JSON.parse(localStorage.getItem('vemo.prefs.v1')).lite,
    document.documentElement.classList.contains('lite')]);
  assert.equal(shown, Boolean(stored));
  assert.deepEqual(page.errors, []);
});
