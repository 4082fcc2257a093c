// Times logging one question on the log page in headless Chromium, from the tap on an answer
// button to the "Saved" toast drawn on screen, with 100,000 attempts stored in the
// origin-private database. Each tap is timed inside the page (no driver round trips); the next
// tap waits until the logger has drawn the next question. Prints medians and the slowest.
//
//   node tools/bench-logger.mjs                   (needs tools/build.sh)
//   --attempts=100000  attempts stored before timing     --taps=200  taps timed
//   --lite             in Light mode (no backdrop blur), as slow machines run
import { loadavg } from 'node:os';
import { startHarness } from '../tests/browser/harness.mjs';
import { finishSetup, watchHooks } from '../tests/browser/app-support.mjs';

const arg = (name, fallback) => {
  const hit = process.argv.find((a) => a.startsWith(`--${name}=`));
  return hit ? hit.slice(name.length + 3) : fallback;
};
const total = Number(arg('attempts', '100000'));
const taps = Number(arg('taps', '200'));
const lite = process.argv.includes('--lite');
const TARGET_MS = 50;
const SLOW = 180000;

const h = await startHarness();
try {
  const context = await h.newContext({ prefs: { lang: 'en', lite, liteChecked: true } });
  const page = await context.newPage();
  page.setDefaultTimeout(SLOW);
  await watchHooks(page);
  await page.goto(h.url('/index.html'));
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: SLOW });
  await finishSetup(page);
  await page.waitForFunction(() => globalThis.__vemoProbe?.db);

  // A book whose key knows every odd question, so half the taps are key-graded; the stored
  // attempts go back a minute per three, in one statement.
  const seeded = await page.evaluate(async (count) => {
    const db = globalThis.__vemoProbe.db;
    const repos = await import('/js/data/repos.js');
    const keys = await import('/js/data/answer-keys.js');
    const [subject] = await repos.listSubjects(db);
    const bookId = await repos.saveBook(db, { title: 'Bench book', subjectId: subject.id, numbering: 'continuous' });
    const answers = [];
    for (let n = 1; n <= 4000; n += 2) answers.push({ number: n, value: ((n >> 1) % 4) + 1 });
    await keys.saveKeyChanges(db, bookId, answers);
    const newest = Date.now() - 3600000;
    await db.run(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
       INSERT INTO attempt (id, book_id, number, chosen, result, result_source, guessed, duration_ms, attempted_at, revealed_at)
       SELECT lower(printf('%s-%s-4%s-%s%s-%s', hex(randomblob(4)), hex(randomblob(2)), substr(hex(randomblob(2)), 2),
                substr('89ab', 1 + abs(random()) % 4, 1), substr(hex(randomblob(2)), 2), hex(randomblob(6)))),
              ?, 1 + i % 2000, 1 + i % 4, CASE i % 5 WHEN 0 THEN 'wrong' WHEN 1 THEN 'skipped' ELSE 'correct' END,
              'self', i % 7 = 0, 30000 + (i % 90) * 1000, ? - (i / 3) * 60000, ? - (i / 3) * 60000
         FROM n`,
      [count, bookId, newest, newest],
    );
    await repos.setSetting(db, 'logger', { bookId, chapterId: null, number: 1 });
    return Number((await db.get('SELECT count(*) AS n FROM attempt')).n);
  }, total);

  await page.evaluate(() => { location.hash = '#/log'; });
  await page.waitForFunction(() => document.querySelector('#page .logger')?.getAttribute('aria-busy') === 'false');

  const result = await page.evaluate(async (count) => {
    // The part spent in storage: each tap's one write transaction (BEGIN IMMEDIATE … COMMIT).
    const db = globalThis.__vemoProbe.db;
    const inStorage = [];
    const transaction = db.transaction.bind(db);
    db.transaction = async (fn, opts) => {
      const started = performance.now();
      try {
        return await transaction(fn, opts);
      } finally {
        inStorage.push(performance.now() - started);
      }
    };
    const logger = document.querySelector('#page .logger');
    const overlays = document.getElementById('overlays');
    const afterPaint = () => new Promise((resolve) => requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve(performance.now());
      channel.port2.postMessage(0);
    }));
    const settled = () => new Promise((resolve) => {
      if (logger.getAttribute('aria-busy') === 'false') return resolve();
      const watch = new MutationObserver(() => {
        if (logger.getAttribute('aria-busy') === 'false') {
          watch.disconnect();
          resolve();
        }
      });
      watch.observe(logger, { attributes: true, attributeFilter: ['aria-busy'] });
    });
    const saved = () => new Promise((resolve) => {
      const shown = () => [...overlays.querySelectorAll('.undo-toast')].some((el) => !el.classList.contains('closing'));
      const watch = new MutationObserver(() => {
        if (shown()) {
          watch.disconnect();
          resolve(performance.now());
        }
      });
      watch.observe(overlays, { childList: true });
    });
    const toSaved = [];
    const toInserted = [];
    const toNext = [];
    for (let i = 0; i < count; i += 1) {
      await settled();
      for (const old of overlays.querySelectorAll('.toast')) old.remove();
      const button = logger.querySelector('.lg-option[data-choice="2"]') ?? logger.querySelector('.lg-mark[data-mark="wrong"]');
      const waiting = saved();
      const started = performance.now();
      button.click();
      toInserted.push((await waiting) - started);
      toSaved.push((await afterPaint()) - started);
      await settled();
      toNext.push(performance.now() - started);
    }
    return { toSaved, toInserted, toNext, inStorage };
  }, taps);

  const stats = (ms) => {
    const s = [...ms].sort((a, b) => a - b);
    const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
    return { n: s.length, median: at(0.5), p95: at(0.95), max: s[s.length - 1] };
  };
  const ms = (x) => `${x.toFixed(1)} ms`;
  const line = (s) => `median ${ms(s.median)}, 95th ${ms(s.p95)}, slowest ${ms(s.max)} (${s.n} taps)`;
  const saved = stats(result.toSaved);
  console.log(`storage: headless Chromium's origin-private storage, ${seeded} attempts stored`);
  console.log(`load average at the end: ${loadavg().map((x) => x.toFixed(1)).join(', ')}`);
  console.log(`tap → "Saved" drawn: ${line(saved)}${lite ? ' (Light mode)' : ''}`);
  console.log(`  tap → "Saved" in the page, before drawing: ${line(stats(result.toInserted))}`);
  console.log(`  of which the write transaction in storage: ${line(stats(result.inStorage))}`);
  console.log(`tap → next question drawn: ${line(stats(result.toNext))}`);
  console.log(`target: median under ${TARGET_MS} ms: ${saved.median < TARGET_MS ? 'met' : 'NOT met'}`);
  if (saved.median >= TARGET_MS) process.exitCode = 1;
  await context.close();
} finally {
  await h.close();
}
