// Times the plant and achievement recount over a large database: 100,000 attempts, 2,000 study
// sessions, 1,000 plan tasks and 200 finished exam sittings. The full recount (the first, which
// writes every growth row and unlock, and one with nothing to change), and the cheap recount after
// one new question. Prints the median of each, with the process's processor time beside it.
//
//   node tools/bench-progress.mjs            --runs=5 (default 5)

import { openMemoryDb } from '../tests/js/support/memory-driver.mjs';
import { refreshProgress } from '../web/js/data/achievements.js';

const arg = (name, fallback) => {
  const hit = process.argv.find((a) => a.startsWith(`--${name}=`));
  return hit ? hit.slice(name.length + 3) : fallback;
};
const runs = Number(arg('runs', '5'));

const T = 1767000000000;
const DAY = 86_400_000;

async function fill(db) {
  await db.transaction(async (tx) => {
    await tx.exec(`
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)
      INSERT INTO book (id, title, numbering, created_at, updated_at) SELECT 'b' || i, 'Book ' || i, 'continuous', ${T}, ${T} FROM n;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
      INSERT INTO study_session (id, created_at, finished_at) SELECT 'ss' || i, ${T} + i * 3600000, ${T} + i * 3600000 + 2700000 FROM n;
      INSERT INTO session_segment (id, session_id, started_at, ended_at) SELECT 'g1' || id, id, created_at, created_at + 1200000 FROM study_session;
      INSERT INTO session_segment (id, session_id, started_at, ended_at) SELECT 'g2' || id, id, created_at + 1500000, created_at + 2700000 FROM study_session;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
      INSERT INTO attempt (id, book_id, number, result, result_source, guessed, attempted_at, revealed_at, reviewed, reviewed_at)
        SELECT 'a' || i, 'b' || (1 + i % 20), 1 + (i / 20) % 400, CASE i % 3 WHEN 0 THEN 'correct' WHEN 1 THEN 'wrong' ELSE 'skipped' END,
          'self', i % 5 = 0, ${T} + i * 150000, ${T} + i * 150000, i % 9 = 0, CASE WHEN i % 9 = 0 THEN ${T} + i * 150000 + 60000 END FROM n;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
      INSERT INTO plan_task (id, title, day, status, done_at, created_at, updated_at)
        SELECT 't' || i, 'Task', date(${T} / 1000 + (i / 5) * 86400, 'unixepoch'), CASE WHEN i % 3 = 0 THEN 'todo' ELSE 'done' END,
          CASE WHEN i % 3 = 0 THEN NULL ELSE ${T} + (i / 5) * ${DAY} + 36000000 END, ${T}, ${T} FROM n;
      INSERT INTO exam (id, name, numbering, created_at, updated_at) VALUES ('e1', 'Mock', 'continuous', ${T}, ${T});
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
      INSERT INTO exam_sitting (id, exam_id, started_at, finished_at) SELECT 'st' || i, 'e1', ${T} + i * ${DAY}, ${T} + i * ${DAY} + 7200000 FROM n;
    `);
  });
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

async function timed(fn) {
  const cpu = process.cpuUsage();
  const start = performance.now();
  await fn();
  const ms = performance.now() - start;
  const used = process.cpuUsage(cpu);
  return { ms, cpu: (used.user + used.system) / 1000 };
}

const results = { first: [], full: [], cheap: [] };
for (let run = 0; run < runs; run += 1) {
  const { db, driver } = await openMemoryDb();
  await fill(db);
  const at = T + 200 * DAY;
  results.first.push(await timed(() => refreshProgress(db, { at })));
  results.full.push(await timed(() => refreshProgress(db, { at })));
  await db.run(`INSERT INTO attempt (id, book_id, number, result, result_source, attempted_at)
    VALUES ('new-${run}', 'b1', 399, 'correct', 'self', ?)`, [at]);
  results.cheap.push(await timed(() => refreshProgress(db, { at: at + 1000, onlyNewQuestions: true })));
  driver.close();
}

const line = (name, list) => `${name.padEnd(44)} ${median(list.map((r) => r.ms)).toFixed(1).padStart(8)} ms`
  + `   (processor ${median(list.map((r) => r.cpu)).toFixed(1)} ms)`;
console.log(`median of ${runs} runs, in Node over an in-memory database`);
console.log(line('full recount, first (writes every row)', results.first));
console.log(line('full recount, nothing to change', results.full));
console.log(line('cheap recount after one new question', results.cheap));
