// Times the question log through its own storage code: logging 1,000 single
// attempts, each its own transaction that reads the key inside it, then paging
// `recentAttempts` 30 at a time through 100,000 attempts (three sharing each
// time, so that ties are paged too). Prints medians and the slowest.
//
//   node tools/bench-attempts.mjs                 SQLite in Node, in memory (no build needed)
//   node tools/bench-attempts.mjs --in=chromium   headless Chromium's origin-private storage (needs tools/build.sh)
//   --attempts=100000                            how many attempts to page through
import { runBench } from './bench-where.mjs';

const arg = (name, fallback) => {
  const hit = process.argv.find((a) => a.startsWith(`--${name}=`));
  return hit ? hit.slice(name.length + 3) : fallback;
};
const where = arg('in', 'node');
const options = { logs: 1000, total: Number(arg('attempts', '100000')), pageSize: 30 };

// Runs where the modules are: `base` is the URL that "js/" hangs under, `db` a
// migrated handle on an empty database. Stays self-contained, so that it can be
// sent to a page as text.
async function bench(base, db, { logs, total, pageSize }) {
  const { addSubject, saveBook } = await import(`${base}js/data/repos.js`);
  const { saveKeyChanges } = await import(`${base}js/data/answer-keys.js`);
  const { logAttempt, recentAttempts, mistakes } = await import(`${base}js/data/attempts.js`);
  const clock = () => performance.now();
  const stats = (ms) => {
    const s = [...ms].sort((a, b) => a - b);
    const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
    return { n: s.length, median: at(0.5), p95: at(0.95), max: s[s.length - 1], sum: s.reduce((a, b) => a + b, 0) };
  };

  const subjectId = await addSubject(db, { name: 'Bench', category: 'specialized' });
  const bookId = await saveBook(db, { title: 'Bench book', subjectId, numbering: 'continuous' });
  // The key knows every odd question, so half the logs are key-graded and half self-marked.
  const answers = [];
  for (let n = 1; n <= 2000; n += 2) answers.push({ number: n, value: ((n >> 1) % 4) + 1 });
  await saveKeyChanges(db, bookId, answers);

  const logTimes = [];
  for (let i = 0; i < logs; i += 1) {
    const number = i + 1;
    const started = clock();
    await logAttempt(db, { bookId, number, chosen: (i % 4) + 1, selfResult: 'wrong', reveal: i % 3 !== 0, durationMs: 40000, sessionId: 'bench' });
    logTimes.push(clock() - started);
  }

  // The rest in one statement, three to a time, going back a minute per group.
  const seeded = total - logs;
  const newest = Date.now() - 86400000;
  const seedStarted = clock();
  await db.run(
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
     INSERT INTO attempt (id, book_id, number, chosen, result, result_source, guessed, duration_ms, attempted_at, revealed_at)
     SELECT lower(printf('%s-%s-4%s-%s%s-%s', hex(randomblob(4)), hex(randomblob(2)), substr(hex(randomblob(2)), 2),
              substr('89ab', 1 + abs(random()) % 4, 1), substr(hex(randomblob(2)), 2), hex(randomblob(6)))),
            ?, 1 + i % 2000, 1 + i % 4, CASE i % 5 WHEN 0 THEN 'wrong' WHEN 1 THEN 'skipped' ELSE 'correct' END,
            'self', i % 7 = 0, 30000 + (i % 90) * 1000, ? - (i / 3) * 60000, ? - (i / 3) * 60000
       FROM n`,
    [seeded, bookId, newest, newest],
  );
  const seedMs = clock() - seedStarted;

  const firstPage = [];
  for (let i = 0; i < 50; i += 1) {
    const started = clock();
    await recentAttempts(db, { limit: pageSize });
    firstPage.push(clock() - started);
  }
  const pageTimes = [];
  const seen = new Set();
  let cursor = null;
  let repeats = 0;
  for (;;) {
    const started = clock();
    const rows = await recentAttempts(db, { limit: pageSize, cursor });
    pageTimes.push(clock() - started);
    for (const row of rows) {
      if (seen.has(row.id)) repeats += 1;
      seen.add(row.id);
    }
    if (rows.length < pageSize) break;
    cursor = rows[rows.length - 1];
  }
  const mistakePage = [];
  for (let i = 0; i < 20; i += 1) {
    const started = clock();
    await mistakes(db, { limit: 40 });
    mistakePage.push(clock() - started);
  }
  const stored = Number((await db.get('SELECT count(*) AS n FROM attempt')).n);
  return {
    log: stats(logTimes),
    seedMs,
    firstPage: stats(firstPage),
    pages: stats(pageTimes),
    lastPageMs: pageTimes[pageTimes.length - 1],
    read: seen.size,
    repeats,
    stored,
    mistakes: stats(mistakePage),
  };
}

const { storage, result } = await runBench(where, bench, options);
const ms = (x) => `${x.toFixed(2)} ms`;
const line = (s) => `median ${ms(s.median)}, 95th ${ms(s.p95)}, slowest ${ms(s.max)}`;
console.log(`storage: ${storage}`);
console.log(`logAttempt, ${result.log.n} single transactions: ${line(result.log)}; ${ms(result.log.sum)} in all`);
console.log(`seeding to ${result.stored} attempts in one statement: ${ms(result.seedMs)}`);
console.log(`recentAttempts first page of ${options.pageSize} (${result.firstPage.n} reads): ${line(result.firstPage)}`);
console.log(`recentAttempts through all ${result.pages.n} pages: ${line(result.pages)}; last page ${ms(result.lastPageMs)}; ${ms(result.pages.sum)} in all`);
console.log(`  read ${result.read} of ${result.stored} attempts, ${result.repeats} repeated`);
console.log(`mistakes first page of 40 (${result.mistakes.n} reads): ${line(result.mistakes)}`);
if (result.read !== result.stored || result.repeats !== 0) {
  console.error('paging lost or repeated attempts');
  process.exitCode = 1;
}
