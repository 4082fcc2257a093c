// Times the statistics over years of records: 100,000 attempts, 2,000 study sessions and 200 exam
// sittings, through the program's own storage code on SQLite in Node (the engine the program ships).
// Measured: the question tab's first draw (names and figures), each filter change, the exam tab, the
// study-time tab (its figures and the three totals) and the full CSV export. Each is compared with
// Debian's native sqlite3 shell running the same statements on a copy of the same database file.
//
//   node tools/bench-stats.mjs [--runs=5] [--only=text]   (--only: the steps whose name holds the text)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createMemoryDriver } from '../tests/js/support/memory-driver.mjs';
import { createDb } from '../web/js/data/queue.js';
import { migrate } from '../web/js/data/schema.js';
import { questionNames, questionStats, examStats, timeStats } from '../web/js/data/stats.js';
import { studyTotals } from '../web/js/data/study.js';
import { buildCsvFiles } from '../web/js/data/csv-export.js';
import { CSV_FILES } from '../web/js/core/csv-schema.js';
import { dayRange, isoDay, monthRange, weekRange } from '../web/js/core/study.js';

const arg = (name, fallback) => {
  const hit = process.argv.find((a) => a.startsWith(`--${name}=`));
  return hit ? hit.slice(name.length + 3) : fallback;
};
const RUNS = Number(arg('runs', '5'));
const ONLY = arg('only', '');
const DAY = 86400000;
const NOW = Date.UTC(2026, 10, 3, 12);
const START = NOW - 3 * 365 * DAY;

// ---- the records, written in bulk with recursive SQL

async function seed(db) {
  await db.exec(`
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6)
    INSERT INTO subject (id, name, category, sort, created_at, updated_at) SELECT 's' || i, 'Subject ' || i, 'specialized', i, 0, 0 FROM n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30)
    INSERT INTO book (id, title, subject_id, numbering, created_at, updated_at)
      SELECT 'b' || i, 'Book ' || i, CASE WHEN i % 7 = 0 THEN NULL ELSE 's' || (1 + i % 6) END,
        CASE WHEN i % 3 = 0 THEN 'per_chapter' ELSE 'continuous' END, 0, 0 FROM n;
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9)
    INSERT INTO chapter (id, book_id, sort, title, q_from, q_to, created_at, updated_at)
      SELECT b.id || '-c' || n.i, b.id, n.i, 'Chapter ' || n.i,
        CASE WHEN b.numbering = 'continuous' THEN n.i * 50 + 1 END, CASE WHEN b.numbering = 'continuous' THEN n.i * 50 + 50 END, 0, 0
      FROM book b, n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
    INSERT INTO study_session (id, subject_id, notes, mode, created_at, finished_at)
      SELECT 'ss' || i, CASE WHEN i % 9 = 0 THEN NULL ELSE 's' || (1 + i % 6) END, CASE WHEN i % 5 = 0 THEN 'مرور فصل ' || i END,
        'stopwatch', ${START} + i * 47000000, ${START} + i * 47000000 + 7200000 FROM n;
    INSERT INTO session_segment (id, session_id, started_at, ended_at)
      SELECT 'g' || s.rowid || '-' || k.k, s.id, s.created_at + k.k * 3000000, s.created_at + k.k * 3000000 + 2400000
      FROM study_session s, (SELECT 0 AS k UNION ALL SELECT 1) k;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
    INSERT INTO plan_task (id, title, subject_id, day, planned_minutes, status, created_at, updated_at)
      SELECT 't' || i, 'Task ' || i, 's' || (1 + i % 6), date(${START / 1000} + i * 94000, 'unixepoch'),
        CASE WHEN i % 4 = 0 THEN NULL ELSE 60 END, CASE i % 3 WHEN 0 THEN 'done' WHEN 1 THEN 'todo' ELSE 'skipped' END, 0, 0 FROM n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
    INSERT INTO attempt (id, book_id, chapter_id, number, chosen, result, result_source, guessed, duration_ms, attempted_at,
        revealed_at, topic, note, reviewed, study_session_id, session_id)
      SELECT 'a' || i, 'b' || (1 + i % 30),
        CASE WHEN (1 + i % 30) % 3 = 0 THEN 'b' || (1 + i % 30) || '-c' || (i / 30 % 10) END,
        CASE WHEN (1 + i % 30) % 3 = 0 THEN 1 + i / 300 % 40 ELSE 1 + i / 30 % 500 END,
        1 + i % 4, CASE i % 5 WHEN 0 THEN 'wrong' WHEN 1 THEN 'skipped' ELSE 'correct' END, 'self', i % 7 = 0,
        CASE WHEN i % 4 = 0 THEN NULL ELSE 20000 + i % 120 * 1000 END, ${START} + i * 946000, ${START} + i * 946000,
        CASE WHEN i % 11 = 0 THEN 'topic ' || (i % 13) END, CASE WHEN i % 17 = 0 THEN 'یادداشت ' || i END, i % 3 = 0,
        CASE WHEN i % 2 = 0 THEN 'ss' || (1 + (i / 50) % 2000) END, 'run-' || (i / 20)
      FROM n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)
    INSERT INTO exam (id, name, provider, published_on, numbering, scoring, created_at, updated_at)
      SELECT 'e' || i, 'Mock ' || i, CASE i % 3 WHEN 0 THEN 'گاج' WHEN 1 THEN 'قلم‌چی' END, '2025-01-' || printf('%02d', i), 'booklets', '{}', 0, 0 FROM n;
    INSERT INTO exam_booklet (id, exam_id, sort, title) SELECT x.id || '-bl' || k.k, x.id, k.k, 'Booklet ' || k.k
      FROM exam x, (SELECT 1 AS k UNION ALL SELECT 2) k;
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 3)
    INSERT INTO exam_section (id, booklet_id, subject_id, title, q_from, q_to, sort, weight)
      SELECT bl.id || '-s' || n.i, bl.id, 's' || (1 + n.i), '', n.i * 25 + 1, n.i * 25 + 25, n.i, 1 + n.i % 2 FROM exam_booklet bl, n;
    INSERT INTO answer_key (id, exam_id, created_at) SELECT 'k' || id, id, 0 FROM exam;
    INSERT INTO answer_key_version (id, answer_key_id, version, created_at) SELECT 'v' || id, 'k' || id, 1, 0 FROM exam;
    WITH RECURSIVE q(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM q WHERE n < 100)
    INSERT INTO answer_entry (version_id, booklet_id, number, state, answer)
      SELECT 'v' || bl.exam_id, bl.id, q.n, CASE WHEN q.n % 40 = 0 THEN 'blank' ELSE 'known' END,
        CASE WHEN q.n % 40 = 0 THEN NULL ELSE 1 + q.n % 4 END FROM exam_booklet bl, q;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
    INSERT INTO exam_sitting (id, exam_id, started_at, finished_at, key_version_id, mode, revealed_at)
      SELECT 'st' || i, 'e' || (1 + i % 20), ${START} + i * 5000000000, ${START} + i * 5000000000 + 9000000,
        CASE WHEN i % 10 = 0 THEN NULL ELSE 've' || (1 + i % 20) END, CASE WHEN i % 4 = 0 THEN 'paper' ELSE 'app' END,
        CASE WHEN i % 8 = 0 THEN NULL ELSE ${START} + i * 5000000000 + 9000000 END FROM n;
    WITH RECURSIVE q(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM q WHERE n < 100)
    INSERT INTO exam_response (sitting_id, booklet_id, number, chosen, uncertain)
      SELECT st.id, bl.id, q.n, CASE WHEN q.n % 6 = 0 THEN NULL ELSE 1 + (q.n + length(st.id)) % 4 END, q.n % 9 = 0
      FROM exam_sitting st JOIN exam_booklet bl ON bl.exam_id = st.exam_id, q WHERE q.n % 6 <> 0 OR q.n % 9 = 0;
    INSERT INTO exam_segment (id, sitting_id, booklet_id, started_at, ended_at)
      SELECT 'x' || id, id, NULL, started_at, started_at + 8000000 FROM exam_sitting WHERE mode = 'app';
  `);
}

// ---- timing, with the statements each step runs recorded for the native shell

function recording(driver) {
  let log = null;
  const wrap = (op) => async (sql, params) => {
    if (log) log.push([sql, params ?? []]);
    return driver[op](sql, params);
  };
  return {
    driver: { exec: wrap('exec'), all: wrap('all'), run: wrap('run') },
    start: () => { log = []; },
    stop: () => { const l = log; log = null; return l; },
  };
}

const literal = (v) => (v === null || v === undefined ? 'NULL' : typeof v === 'number' ? String(v) : `'${String(v).replace(/'/g, "''")}'`);
function inline(sql, params) {
  let i = 0;
  // Statements bind "?" and "?N" (the Nth value) only; none holds a "?" inside a string literal.
  return sql.replace(/\?(\d*)/g, (_, n) => literal(n ? params[Number(n) - 1] : params[i++]));
}

function nativeMs(file, statements) {
  const script = `${statements.map(([sql, params]) => `${inline(sql, params).trim().replace(/;\s*$/, '')};`).join('\n')}\n`;
  const scriptFile = `${file}.sql`;
  writeFileSync(scriptFile, script);
  const once = (input) => {
    const t0 = performance.now();
    execFileSync('sqlite3', ['-bail', file, `.read ${input}`], { stdio: ['ignore', 'ignore', 'inherit'] });
    return performance.now() - t0;
  };
  writeFileSync(`${file}.empty.sql`, 'SELECT 1;\n');
  const base = Math.min(...Array.from({ length: RUNS }, () => once(`${file}.empty.sql`)));
  return Math.max(0, Math.min(...Array.from({ length: RUNS }, () => once(scriptFile))) - base);
}

async function main() {
  const raw = await createMemoryDriver();
  const rec = recording(raw);
  const db = createDb(rec.driver);
  await migrate(db);
  const t0 = performance.now();
  await seed(db);
  const counts = await db.get(`SELECT (SELECT count(*) FROM attempt) AS attempts, (SELECT count(*) FROM study_session) AS sessions,
    (SELECT count(*) FROM exam_sitting) AS sittings, (SELECT count(*) FROM exam_response) AS responses`);
  console.log(`records: ${JSON.stringify(counts)} (seeded in ${Math.round(performance.now() - t0)} ms)`);
  const dir = mkdtempSync(join(tmpdir(), 'vemo-bench-stats-'));
  const file = join(dir, 'copy.sqlite3');
  writeFileSync(file, raw.sqlite3.capi.sqlite3_js_db_export(raw.raw.pointer));

  const today = isoDay(NOW);
  const opts = { today, at: NOW };
  const steps = [
    ['question tab, first draw', async () => { await questionNames(db); await questionStats(db, {}, opts); }],
    ['filter: result wrong', () => questionStats(db, { result: 'wrong' }, opts)],
    ['filter: subject', () => questionStats(db, { subjectId: 's2' }, opts)],
    ['filter: chapter (range)', () => questionStats(db, { bookId: 'b1', chapterId: 'b1-c3' }, opts)],
    ['filter: first attempts', () => questionStats(db, { attempt: 'first' }, opts)],
    ['filter: repeated', () => questionStats(db, { attempt: 'repeat' }, opts)],
    ['filter: notes search', () => questionStats(db, { text: 'يادداشت' }, opts)],
    ['filter: last 30 days', () => questionStats(db, { date: { preset: '30d' } }, opts)],
    ['filter: time under 40 s', () => questionStats(db, { time: { op: 'lt', a: 40 } }, opts)],
    ['exam tab', () => examStats(db, {}, opts)],
    ['study-time tab', async () => {
      await questionNames(db);
      const r = (x) => studyTotals(db, x.from, x.to, NOW);
      await Promise.all([timeStats(db, {}, opts), r(dayRange(today)), r(weekRange(today)), r(monthRange(today))]);
    }],
    ['full CSV export', () => buildCsvFiles(db, CSV_FILES.map((f) => f.key), opts)],
  ];
  const rows = [];
  for (const [name, fn] of steps.filter(([name]) => name.includes(ONLY))) {
    await fn();
    const times = [];
    let statements = null;
    for (let i = 0; i < RUNS; i += 1) {
      rec.start();
      const s = performance.now();
      await fn();
      times.push(performance.now() - s);
      statements = rec.stop();
    }
    times.sort((a, b) => a - b);
    const median = times[Math.floor(times.length / 2)];
    const native = nativeMs(file, statements);
    rows.push({ step: name, 'median ms': median.toFixed(1), 'native sqlite3 ms': native.toFixed(1), ratio: native > 0 ? (median / native).toFixed(2) : '—', statements: statements.length });
  }
  console.table(rows);
  rmSync(dir, { recursive: true, force: true });
  raw.close();
}

await main();
