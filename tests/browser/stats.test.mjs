// The statistics and AI pages in Chromium, over the hand-counted records of the node tests: the three
// tabs, filters remembered across a reload (a broken stored value gives empty filters and is
// replaced), only the latest of two quick filter changes drawn, outside text never run as markup,
// the CSV export with one save dialog cancelled, the AI page's rules per focus and its copy button,
// axe-core in both languages, and screenshots of each tab.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarness } from './harness.mjs';
import { axeViolations, startLogApp } from './log-support.mjs';
import { goStats, seedStats, statsReady, statsText } from './stats-support.mjs';
import { motionEnded } from './waits.mjs';
import { AT, EVIL } from '../js/support/stats-fixture.mjs';

const h = useHarness();

async function statsApp(lang = 'en', viewport) {
  const { page, context } = await startLogApp(h, { lang, time: AT, viewport });
  await seedStats(page);
  return { page, context };
}

const cardValues = (page) => page.$$eval('#page .st-card', (cards) => Object.fromEntries(cards.map((c) => [
  c.querySelector('.st-card-title').textContent, c.querySelector('.st-card-value').textContent,
])));

test('the three tabs draw their figures; an exam named like markup stays text', async () => {
  const { page, context } = await statsApp('en');
  await goStats(page, 'stats');
  assert.deepEqual(await cardValues(page), {
    Attempts: '9', 'Unique questions': '5', 'Accuracy (answer key)': '100%', 'Accuracy (marked by you)': '50%',
    'Average time per question': '55 s', 'Waiting to be checked': '1',
  });
  assert.match(await statsText(page), /100% of 1 answer\b/);
  assert.equal(await page.$$eval('#page .ch-pt[role="button"][tabindex="0"]', (p) => p.length), 2);
  await page.focus('#page .ch-pt');
  assert.match(await page.$eval('#page .ch-pt', (p) => p.closest('.chart').querySelector('.ch-out').textContent), /^Week of /);

  await goStats(page, 'stats/exams');
  const exams = await cardValues(page);
  assert.deepEqual([exams['Exams taken'], exams['Result hidden'], exams['No key'], exams['Average time per exam']], ['3', '1', '1', '40 min']);
  assert.equal(await page.$$eval('img', (imgs) => imgs.filter((i) => i.getAttribute('src') === 'x').length), 0);
  assert.ok((await statsText(page)).includes(EVIL));
  assert.ok(!(await page.evaluate(() => Boolean(globalThis.__alerted))));

  await goStats(page, 'stats/time');
  const time = await cardValues(page);
  assert.equal(time['Average session'], '1 h 30 min');
  assert.match(await statsText(page), /Study time per day/);
  assert.equal(await page.$$eval('#page .cal-day.lv0.out', (d) => d.length) > 0, true);
  await context.close();
});

test('filters are remembered across a reload; a broken stored value gives empty filters and is replaced', async () => {
  const { page, context } = await statsApp('en');
  // A session left running would be asked about after a reload; this test is about filters.
  await page.evaluate(async () => {
    const db = globalThis.__vemoProbe.db;
    await db.run('UPDATE session_segment SET ended_at = started_at + 60000 WHERE ended_at IS NULL');
    await db.run('UPDATE study_session SET finished_at = created_at + 60000 WHERE finished_at IS NULL');
  });
  await goStats(page, 'stats');
  await page.selectOption('#page select[data-f="result"]', 'wrong');
  await statsReady(page, 'stats');
  assert.equal((await cardValues(page)).Attempts, '3');
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  await statsReady(page, 'stats');
  assert.equal(await page.$eval('#page select[data-f="result"]', (s) => s.value), 'wrong');
  assert.equal((await cardValues(page)).Attempts, '3');
  assert.deepEqual(await page.$$eval('#page .st-chip', (c) => c.map((x) => x.textContent)), ['Wrong']);

  await page.evaluate(() => localStorage.setItem('vemo.stats.filters.v1', '{broken'));
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  await statsReady(page, 'stats');
  assert.equal((await cardValues(page)).Attempts, '9');
  await page.selectOption('#page select[data-f="attempt"]', 'first');
  await statsReady(page, 'stats');
  assert.equal((await cardValues(page)).Attempts, '5');
  const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('vemo.stats.filters.v1')));
  assert.equal(stored.questions.attempt, 'first');
  await context.close();
});

test('of two quick filter changes only the second is drawn', async () => {
  const { page, context } = await statsApp('en');
  await goStats(page, 'stats');
  const before = Number(await page.$eval('#page .st-content', (c) => c.dataset.draws));
  // A transaction holds the database, so both loads wait for it and the first answers first.
  await page.evaluate(async () => {
    let release;
    const held = new Promise((r) => { release = r; });
    globalThis.__statsHold = globalThis.__vemoProbe.db.transaction(() => held);
    globalThis.__statsRelease = release;
  });
  const content = '#page .st-content';
  const started = (n) => page.waitForFunction(([sel, want]) => Number(document.querySelector(sel).dataset.load) >= want, [content, n]);
  const firstLoad = Number(await page.$eval(content, (c) => c.dataset.load)) + 1;
  await page.selectOption('#page select[data-f="result"]', 'correct');
  await started(firstLoad);
  await page.selectOption('#page select[data-f="result"]', 'skipped');
  await started(firstLoad + 1);
  await page.evaluate(async () => {
    globalThis.__statsRelease();
    await globalThis.__statsHold;
  });
  await statsReady(page, 'stats');
  assert.equal(Number(await page.$eval(content, (c) => c.dataset.draws)), before + 1);
  assert.equal(Number(await page.$eval(content, (c) => c.dataset.drawn)), firstLoad + 1);
  assert.equal((await cardValues(page)).Attempts, '1');
  await context.close();
});

test('CSV export: cancelling the second of three save dialogs saves and records the other two', async () => {
  const { page, context } = await statsApp('en');
  await goStats(page, 'stats');
  const docs = '/home/student/Documents';
  await page.evaluate((d) => {
    const double = window.vemoBridgeDouble;
    double.putFolder(d);
    double.queueDialog(`${d}/attempts.csv`);
    double.queueDialog(null);
    double.queueDialog(`${d}/sittings.csv`);
  }, docs);
  await page.click('#page .st-csv');
  await page.waitForSelector('.scrim:not(.closing) .csv-dialog');
  const boxes = await page.$$eval('.csv-dialog input[name="csv-file"]', (i) => i.map((x) => [x.value, x.checked]));
  assert.deepEqual(boxes.map(([k]) => k), ['attempts', 'unique', 'sessions', 'tasks', 'sittings', 'sections', 'responses']);
  for (const [key, on] of boxes) if (on !== ['attempts', 'unique', 'sittings'].includes(key)) await page.click(`.csv-dialog input[value="${key}"]`);
  await page.click('.csv-dialog .btn-primary');
  await page.waitForFunction(() => /files saved|Couldn't save/.test(document.querySelector('#overlays')?.textContent ?? ''));
  assert.match(await page.$eval('#overlays', (o) => o.textContent), /2 files saved\./);
  const written = await page.evaluate((d) => ({
    attempts: window.vemoBridgeDouble.fileText(`${d}/attempts.csv`),
    head: [...window.vemoBridgeDouble.fileBytes(`${d}/attempts.csv`).slice(0, 3)],
    sittings: window.vemoBridgeDouble.fileText(`${d}/sittings.csv`),
    requests: window.vemoBridgeDouble.dialogRequests().map((r) => r.defaultPath ?? r.args?.defaultPath ?? null),
  }), docs);
  // The decoder drops the byte-order mark; the bytes keep it.
  assert.deepEqual(written.head, [0xef, 0xbb, 0xbf]);
  assert.ok(written.attempts.startsWith('attempt_id,attempted_at_utc,'));
  assert.ok(written.sittings.startsWith('sitting_id,exam_id,'));
  const log = await page.evaluate(() => globalThis.__vemoProbe.db.all("SELECT file_name, summary FROM import_log WHERE kind = 'csv'"));
  assert.deepEqual(log.map((r) => [r.file_name, JSON.parse(r.summary).rows]), [['attempts.csv, exam_sittings.csv', { 'attempts.csv': 9, 'exam_sittings.csv': 3 }]]);
  await context.close();
});

test('the AI page keeps the rules of each focus and copies the prompt', async () => {
  const { page, context } = await statsApp('en');
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await page.evaluate(() => { location.hash = '#/ai'; });
  await page.waitForSelector('#an-prompt');
  const rules = () => page.$eval('#an-prompt', (box) => box.value.split('\n').filter((l) => /^\d+\. /.test(l)).length);
  const counts = {};
  for (const focus of ['exams', 'study', 'all']) {
    await page.click(`#page [data-focus="${focus}"]`);
    await page.waitForFunction((f) => document.querySelector(`#page [data-focus="${f}"]`)?.getAttribute('aria-pressed') === 'true', focus);
    counts[focus] = await rules();
  }
  assert.deepEqual(counts, { exams: 13, study: 12, all: 19 });
  assert.equal(await page.evaluate(() => localStorage.getItem('vemo.ai.focus')), 'all');
  await page.click('#an-copy');
  await page.waitForFunction(() => document.querySelector('#overlays')?.textContent.includes('Copied!'));
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), await page.$eval('#an-prompt', (b) => b.value));
  await context.close();
});

test('every tab passes axe-core in both languages; screenshots of each', async () => {
  for (const lang of ['en', 'fa']) {
    const { page, context } = await statsApp(lang, { width: 1200, height: 2600 });
    for (const route of ['stats', 'stats/exams', 'stats/time', 'ai']) {
      if (route === 'ai') {
        await page.evaluate(() => { location.hash = '#/ai'; });
        await page.waitForSelector('#an-prompt');
      } else await goStats(page, route);
      await motionEnded(page);
      assert.deepEqual(await axeViolations(page), [], `${route} ${lang}`);
      await h.shot(page, `stats-${route.replace('/', '-')}-${lang}.png`);
    }
    await goStats(page, 'stats');
    await page.click('#page .st-csv');
    await page.waitForSelector('.scrim:not(.closing) .csv-dialog');
    await motionEnded(page);
    assert.deepEqual(await axeViolations(page), [], `csv dialog ${lang}`);
    await context.close();
  }
});
