// Times the books pages in headless Chromium with the origin-private database: drawing the
// books list with 200 books, and converting the numbering of a book with 5,000 logged questions
// and 2,000 key entries (continuous → per chapter and back). Prints medians and the slowest.
//
//   node tools/bench-books.mjs                  (needs tools/build.sh)
//   --books=200  books on the shelf     --attempts=5000  records of the converted book     --runs=9
import { loadavg } from 'node:os';
import { startHarness } from '../tests/browser/harness.mjs';
import { finishSetup, watchHooks } from '../tests/browser/app-support.mjs';

const arg = (name, fallback) => {
  const hit = process.argv.find((a) => a.startsWith(`--${name}=`));
  return Number(hit ? hit.slice(name.length + 3) : fallback);
};
const books = arg('books', 200);
const attempts = arg('attempts', 5000);
const runs = arg('runs', 9);
const SLOW = 180000;
const CHAPTERS = 50;
const PER_CHAPTER = 40;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const line = (name, xs, target) => console.log(`${name}: median ${median(xs).toFixed(0)} ms, slowest `
  + `${Math.max(...xs).toFixed(0)} ms (target under ${target} ms)`);

const h = await startHarness();
try {
  const context = await h.newContext({ prefs: { lang: 'fa', liteChecked: true } });
  const page = await context.newPage();
  page.setDefaultTimeout(SLOW);
  await watchHooks(page);
  await page.goto(h.url('/index.html'));
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: SLOW });
  await finishSetup(page);
  await page.waitForFunction(() => globalThis.__vemoProbe?.db);

  // The shelf, each book with a few chapters, spread over the track's subjects; then the book to
  // convert: 50 chapters of 40 questions, a key for every question, records on every question.
  const converted = await page.evaluate(async ({ shelf, count, chapters, per }) => {
    const db = globalThis.__vemoProbe.db;
    const repos = await import('/js/data/repos.js');
    const keys = await import('/js/data/answer-keys.js');
    const subjects = await repos.listSubjects(db);
    for (let i = 0; i < shelf - 1; i++) {
      await repos.saveBook(db, {
        title: `کتاب ${i + 1}`, author: 'نویسنده', publisher: 'ناشر', subjectId: subjects[i % subjects.length].id,
        numbering: 'continuous', qTotal: 600,
        chapters: [1, 2, 3].map((c) => ({ title: `فصل ${c}`, qFrom: (c - 1) * 200 + 1, qTo: c * 200 })),
      });
    }
    const bookId = await repos.saveBook(db, {
      title: 'Bench book', subjectId: subjects[0].id, numbering: 'continuous', qTotal: chapters * per,
      chapters: Array.from({ length: chapters }, (_, c) => ({ title: `Ch ${c + 1}`, qFrom: c * per + 1, qTo: (c + 1) * per })),
    });
    const answers = Array.from({ length: chapters * per }, (_, n) => ({ number: n + 1, value: (n % 4) + 1 }));
    await keys.saveKeyChanges(db, bookId, answers);
    const at = Date.now() - 3600000;
    await db.run(
      `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ? - 1)
       INSERT INTO attempt (id, book_id, number, chosen, result, result_source, guessed, duration_ms, attempted_at, revealed_at)
       SELECT lower(hex(randomblob(16))), ?, 1 + i % ?, 1 + i % 4, CASE i % 3 WHEN 0 THEN 'wrong' ELSE 'correct' END,
              'self', 0, 40000, ? - i * 1000, ? - i * 1000
         FROM n`,
      [count, bookId, chapters * per, at, at],
    );
    return bookId;
  }, { shelf: books, count: attempts, chapters: CHAPTERS, per: PER_CHAPTER });

  // From the hash change to the drawn list: the cards are in and a frame has been painted.
  const drawn = [];
  for (let i = 0; i < runs; i++) {
    await page.evaluate(() => { location.hash = '#/home'; });
    await page.waitForFunction(() => document.querySelector('#page')?.dataset.route === 'home');
    drawn.push(await page.evaluate(() => new Promise((resolve) => {
      const started = performance.now();
      const check = () => {
        if (document.querySelector('#page')?.dataset.route === 'books' && document.querySelector('#page .book-card')) {
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - started), 0));
        } else {
          requestAnimationFrame(check);
        }
      };
      location.hash = '#/books';
      check();
    })));
  }

  const converting = await page.evaluate(async ({ bookId, times }) => {
    const db = globalThis.__vemoProbe.db;
    const repos = await import('/js/data/repos.js');
    const out = { toChapters: [], toContinuous: [] };
    for (let i = 0; i < times; i++) {
      let started = performance.now();
      await repos.convertNumbering(db, bookId, 'per_chapter');
      out.toChapters.push(performance.now() - started);
      started = performance.now();
      await repos.convertNumbering(db, bookId, 'continuous');
      out.toContinuous.push(performance.now() - started);
    }
    const impact = await repos.numberingChangeImpact(db, bookId);
    return { ...out, impact };
  }, { bookId: converted, times: Math.max(3, Math.ceil(runs / 3)) });

  console.log(`${books} books; converted book: ${converting.impact.attempts} records, ${converting.impact.answerEntries}`
    + ` key entries, ${converting.impact.chapters} chapters; load average ${loadavg()[0].toFixed(1)}`);
  line('books page drawn', drawn, 100);
  line('convert continuous → per chapter', converting.toChapters, 1000);
  line('convert per chapter → continuous', converting.toContinuous, 1000);
} finally {
  await h.close();
}
