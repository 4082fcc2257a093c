// Times the session history and the week planner in headless Chromium with 2,000 finished study
// sessions and 1,000 plan tasks stored in the origin-private database: from the route change to the
// page drawn on screen, and a click on "Next week" to the next week drawn. Each draw is timed
// inside the page (no driver round trips). Prints medians and the slowest.
//
//   node tools/bench-study-pages.mjs            (needs tools/build.sh)
//   --sessions=2000  --tasks=1000  --rounds=30
//   --lite             in Light mode (no backdrop blur), as slow machines run
import { loadavg } from 'node:os';
import { startHarness } from '../tests/browser/harness.mjs';
import { startLogApp } from '../tests/browser/log-support.mjs';
import { installPageTiming } from './bench-page-timing.mjs';

const arg = (name, fallback) => {
  const hit = process.argv.find((a) => a.startsWith(`--${name}=`));
  return Number(hit ? hit.slice(name.length + 3) : fallback);
};
const sessionCount = arg('sessions', 2000);
const taskCount = arg('tasks', 1000);
const rounds = arg('rounds', 30);
const lite = process.argv.includes('--lite');
const TARGET_MS = 100;
const SLOW = 180000;

const h = await startHarness();
try {
  const { page, context } = await startLogApp(h, { lang: 'fa', prefs: { lite, liteChecked: true, reduceMotion: true } });
  page.setDefaultTimeout(SLOW);

  // Tasks over the days around today (three or four a day), half of them with a linked session;
  // the sessions go back an hour and a half each, one segment apiece, with two questions each.
  const seeded = await page.evaluate(async ({ sessions, tasks }) => {
    const db = globalThis.__vemoProbe.db;
    const repos = await import('/js/data/repos.js');
    const { addDays, isoDay } = await import('/js/core/study.js');
    const subjects = await repos.listSubjects(db);
    const bookId = await repos.saveBook(db, { title: 'Bench book', subjectId: subjects[0].id, numbering: 'continuous' });
    const uuid = () => crypto.randomUUID();
    const now = Date.now();
    const today = isoDay(now);
    const taskIds = [];
    await db.transaction(async (tx) => {
      for (let i = 0; i < tasks; i += 1) {
        const id = uuid();
        taskIds.push(id);
        await tx.run(`INSERT INTO plan_task (id, title, subject_id, book_id, day, starts_at, planned_minutes, question_target,
            status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
        [id, `Task ${i}`, subjects[i % subjects.length].id, bookId, addDays(today, Math.floor(i / 3.5) - 140),
          i % 4 === 0 ? null : 480 + (i % 12) * 60, 30 + (i % 5) * 15, i % 3 === 0 ? 40 : null,
          ['todo', 'doing', 'done', 'skipped'][i % 4], now - i, now - i]);
      }
      for (let i = 0; i < sessions; i += 1) {
        const id = uuid();
        const end = now - (i + 1) * 90 * 60000;
        const start = end - 60 * 60000;
        await tx.run(`INSERT INTO study_session (id, subject_id, book_id, plan_task_id, notes, mode, finished_at, created_at, updated_at)
          VALUES (?, ?, ?, ?, ?, 'stopwatch', ?, ?, ?)`,
        [id, subjects[i % subjects.length].id, bookId, i % 2 === 0 ? taskIds[i % taskIds.length] : null,
          i % 7 === 0 ? 'notes' : null, end, start, end]);
        await tx.run('INSERT INTO session_segment (id, session_id, started_at, ended_at) VALUES (?, ?, ?, ?)', [uuid(), id, start, end]);
        for (let q = 1; q <= 2; q += 1) {
          await tx.run(`INSERT INTO attempt (id, book_id, number, chosen, result, result_source, attempted_at, revealed_at, study_session_id)
            VALUES (?, ?, ?, 1, 'correct', 'self', ?, ?, ?)`, [uuid(), bookId, q + (i % 100), start + q, start + q, id]);
        }
      }
    });
    const count = async (table) => Number((await db.get(`SELECT count(*) AS n FROM ${table}`)).n);
    return { sessions: await count('study_session'), tasks: await count('plan_task'), attempts: await count('attempt') };
  }, { sessions: sessionCount, tasks: taskCount });

  await installPageTiming(page);
  const result = await page.evaluate(async (n) => {
    const host = document.getElementById('page');
    const drawn = globalThis.__benchDrawn;
    const afterPaint = globalThis.__benchAfterPaint;
    // Subjects, a small page of another section, shows what a page change costs on this machine.
    const routes = {
      'timer/history': () => host.querySelectorAll('.ses-row').length > 0,
      'more/subjects': () => host.querySelector('.subject-group') !== null,
      // Last, so that "Next week" is clicked on it.
      'planner/week': () => host.querySelector('.week-grid .task-card') !== null,
    };
    const times = { 'timer/history': [], 'planner/week': [], 'more/subjects': [], nextWeek: [] };
    for (let i = 0; i < n; i += 1) {
      for (const [route, ready] of Object.entries(routes)) {
        const started = performance.now();
        location.hash = `#/${route}`;
        await drawn(route, ready);
        times[route].push((await afterPaint()) - started);
      }
      const label = host.querySelector('.pl-weekname').textContent;
      const started = performance.now();
      host.querySelector('[data-nav="next"]').click();
      await drawn('planner/week', () => host.querySelector('.pl-weekname').textContent !== label);
      times.nextWeek.push((await afterPaint()) - started);
    }
    // The part spent in storage: the reads each page makes.
    const db = globalThis.__vemoProbe.db;
    const { listSessions } = await import('/js/data/study.js');
    const { listTasks } = await import('/js/data/planner.js');
    const { addDays, isoDay, weekStart } = await import('/js/core/study.js');
    const first = weekStart(isoDay(Date.now()));
    times.historyReads = [];
    times.weekReads = [];
    for (let i = 0; i < n; i += 1) {
      let started = performance.now();
      await listSessions(db);
      times.historyReads.push(performance.now() - started);
      started = performance.now();
      await listTasks(db, first, addDays(first, 6));
      times.weekReads.push(performance.now() - started);
    }
    return { times };
  }, rounds);

  const stats = (ms) => {
    const s = [...ms].sort((a, b) => a - b);
    return { median: s[Math.floor(s.length / 2)], p95: s[Math.min(s.length - 1, Math.floor(0.95 * s.length))], max: s[s.length - 1] };
  };
  const fmt = (s) => `median ${s.median.toFixed(1)} ms, 95th ${s.p95.toFixed(1)} ms, slowest ${s.max.toFixed(1)} ms`;
  console.log(`stored: ${seeded.sessions} sessions, ${seeded.tasks} tasks, ${seeded.attempts} attempts (origin-private storage)`);
  if (lite) console.log('Light mode (no backdrop blur)');
  console.log(`load average at the end: ${loadavg().map((x) => x.toFixed(1)).join(', ')}`);
  let met = true;
  for (const [name, label] of [['timer/history', 'history page drawn'], ['planner/week', 'week planner drawn'], ['nextWeek', '"Next week" → next week drawn']]) {
    const s = stats(result.times[name]);
    met = met && s.median < TARGET_MS;
    console.log(`${label}: ${fmt(s)} (${result.times[name].length} draws)`);
  }
  console.log(`for comparison, Subjects drawn: ${fmt(stats(result.times['more/subjects']))}`);
  console.log(`  of which reading the history's first page: ${fmt(stats(result.times.historyReads))}`);
  console.log(`  of which reading a week's tasks with progress: ${fmt(stats(result.times.weekReads))}`);
  console.log(`target: medians under ${TARGET_MS} ms: ${met ? 'met' : 'NOT met'}`);
  if (!met) process.exitCode = 1;
  await context.close();
} finally {
  await h.close();
}
