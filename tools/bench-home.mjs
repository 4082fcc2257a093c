// Times Home in headless Chromium over a large origin-private database: 100,000 attempts (some of
// them today, twenty withheld), 2,000 study sessions with a running one, 200 finished exam sittings,
// today's plan tasks and a few achievements. From the route change to every card filled in (no
// busy mark left on the page) and painted, timed inside the page. Prints the median and the slowest.
//
//   node tools/bench-home.mjs            (needs tools/build.sh)
//   --attempts=100000  --sessions=2000  --sittings=200  --rounds=20
//   --lite             in Light mode (no backdrop blur), as slow machines run
import { loadavg } from 'node:os';
import { startHarness } from '../tests/browser/harness.mjs';
import { startLogApp } from '../tests/browser/log-support.mjs';
import { installPageTiming } from './bench-page-timing.mjs';

const arg = (name, fallback) => {
  const hit = process.argv.find((a) => a.startsWith(`--${name}=`));
  return Number(hit ? hit.slice(name.length + 3) : fallback);
};
const counts = { attempts: arg('attempts', 100000), sessions: arg('sessions', 2000), sittings: arg('sittings', 200) };
const rounds = arg('rounds', 20);
const lite = process.argv.includes('--lite');
const TARGET_MS = 300;
const SLOW = 600000;

const h = await startHarness();
try {
  const { page, context } = await startLogApp(h, { lang: 'fa', prefs: { lite, liteChecked: true, reduceMotion: true } });
  page.setDefaultTimeout(SLOW);

  const seeded = await page.evaluate(async ({ attempts, sessions, sittings }) => {
    const db = globalThis.__vemoProbe.db;
    const { isoDay } = await import('/js/core/study.js');
    const now = Date.now();
    const day = 86_400_000;
    const today = isoDay(now);
    // Attempts five minutes apart back from now, so the newest ones are today's.
    await db.transaction(async (tx) => {
      await tx.exec(`
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)
        INSERT INTO book (id, title, numbering, created_at, updated_at)
          SELECT 'bb' || i, 'Bench book ' || i, 'continuous', ${now - 400 * day}, ${now - 400 * day} FROM n;
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${attempts})
        INSERT INTO attempt (id, book_id, number, chosen, result, result_source, attempted_at, revealed_at)
          SELECT 'ba' || i, 'bb' || (1 + i % 20), 1 + (i / 20) % 400, 1,
            CASE i % 3 WHEN 0 THEN 'correct' WHEN 1 THEN 'wrong' ELSE 'skipped' END,
            'self', ${now} - i * 300000, ${now} - i * 300000 FROM n;
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${sessions})
        INSERT INTO study_session (id, mode, created_at, finished_at, updated_at)
          SELECT 'bs' || i, 'stopwatch', ${now} - i * 5400000 - 3600000, ${now} - i * 5400000, ${now} - i * 5400000 FROM n;
        INSERT INTO session_segment (id, session_id, started_at, ended_at)
          SELECT 'bg' || id, id, created_at, finished_at FROM study_session WHERE id LIKE 'bs%';
        INSERT INTO exam (id, name, numbering, created_at, updated_at) VALUES ('be', 'Mock', 'continuous', ${now}, ${now});
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${sittings})
        INSERT INTO exam_sitting (id, exam_id, started_at, finished_at)
          SELECT 'bx' || i, 'be', ${now} - (i + 8) * ${day}, ${now} - (i + 8) * ${day} + 7200000 FROM n;
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6)
        INSERT INTO plan_task (id, title, day, starts_at, planned_minutes, status, created_at, updated_at)
          SELECT 'bt' || i, 'Task ' || i, '${today}', 480 + i * 60, 45, CASE WHEN i % 3 = 0 THEN 'done' ELSE 'todo' END,
            ${now} - i, ${now} - i FROM n;
        INSERT INTO achievement (code, unlocked_at) VALUES ('first_book', ${now - 300 * day}), ('q_100', ${now - 200 * day});
      `);
    });
    // A keyed book and twenty results waiting to be revealed.
    const repos = await import('/js/data/repos.js');
    const keys = await import('/js/data/answer-keys.js');
    const log = await import('/js/data/attempts.js');
    await log.setRevealMode(db, 'later');
    const keyed = await repos.saveBook(db, { title: 'Keyed book', numbering: 'continuous', qTotal: 40 });
    await keys.saveKeyChanges(db, keyed, Array.from({ length: 20 }, (_, i) => ({ chapterId: null, number: i + 1, value: 2 })));
    for (let q = 1; q <= 20; q += 1) await log.logAttempt(db, { bookId: keyed, number: q, chosen: 1 + (q % 4) });
    const clock = await import('/js/study-clock.js');
    await clock.start({ mode: 'stopwatch' });
    const count = async (table) => Number((await db.get(`SELECT count(*) AS n FROM ${table}`)).n);
    return {
      attempts: await count('attempt'),
      sessions: await count('study_session'),
      sittings: await count('exam_sitting'),
      tasks: await count('plan_task'),
    };
  }, counts);

  await installPageTiming(page);
  const result = await page.evaluate(async (n) => {
    const host = document.getElementById('page');
    const drawn = globalThis.__benchDrawn;
    const afterPaint = globalThis.__benchAfterPaint;
    const times = { home: [], subjects: [] };
    for (let i = 0; i < n; i += 1) {
      let started = performance.now();
      location.hash = '#/more/subjects';
      await drawn('more/subjects', () => host.querySelector('.subject-group') !== null);
      times.subjects.push((await afterPaint()) - started);
      started = performance.now();
      location.hash = '#/home';
      await drawn('home', () => host.querySelector('.home-page .hs-session') !== null);
      times.home.push((await afterPaint()) - started);
    }
    // The part spent in storage: each read Home makes, on its own.
    const db = globalThis.__vemoProbe.db;
    const { dayRange, isoDay } = await import('/js/core/study.js');
    const { studyTotals } = await import('/js/data/study.js');
    const { dayStats, unrevealedCount } = await import('/js/data/attempts.js');
    const { hasRecords } = await import('/js/data/backup.js');
    const { listTasks } = await import('/js/data/planner.js');
    const { plantState } = await import('/js/data/plant.js');
    const { latestUnlock } = await import('/js/data/achievements.js');
    const { lastFinishedAt } = await import('/js/data/exams.js');
    const { backupReminderCard } = await import('/js/pages/backup.js');
    const { homeAutoCard } = await import('/js/pages/auto-backup.js');
    const day = isoDay(Date.now());
    const { from, to } = dayRange(day);
    const reads = {
      studyTotals: () => studyTotals(db, from, to),
      dayStats: () => dayStats(db, from, to),
      unrevealedCount: () => unrevealedCount(db),
      hasRecords: () => hasRecords(db),
      listTasks: () => listTasks(db, day, day),
      plantState: () => plantState(db),
      latestUnlock: () => latestUnlock(db, { from, to }),
      lastFinishedAt: () => lastFinishedAt(db),
      backupReminderCard: () => backupReminderCard(db),
      homeAutoCard: () => homeAutoCard(db),
    };
    times.reads = {};
    for (const [name, read] of Object.entries(reads)) {
      times.reads[name] = [];
      for (let i = 0; i < Math.min(n, 10); i += 1) {
        const started = performance.now();
        await read();
        times.reads[name].push(performance.now() - started);
      }
    }
    return times;
  }, rounds);

  const stats = (ms) => {
    const s = [...ms].sort((a, b) => a - b);
    return { median: s[Math.floor(s.length / 2)], max: s[s.length - 1] };
  };
  const fmt = (s) => `median ${s.median.toFixed(1)} ms, slowest ${s.max.toFixed(1)} ms`;
  console.log(`stored: ${seeded.attempts} attempts, ${seeded.sessions} sessions, ${seeded.sittings} sittings, ${seeded.tasks} tasks`);
  if (lite) console.log('Light mode (no backdrop blur)');
  console.log(`load average at the end: ${loadavg().map((x) => x.toFixed(1)).join(', ')}`);
  const home = stats(result.home);
  console.log(`Home, route change → every card filled and painted: ${fmt(home)} (${result.home.length} draws)`);
  console.log(`for comparison, Subjects drawn: ${fmt(stats(result.subjects))}`);
  for (const [name, list] of Object.entries(result.reads)) console.log(`  read ${name}: ${fmt(stats(list))}`);
  const met = home.median < TARGET_MS;
  console.log(`target: median under ${TARGET_MS} ms: ${met ? 'met' : 'NOT met'}`);
  if (!met) process.exitCode = 1;
  await context.close();
} finally {
  await h.close();
}
