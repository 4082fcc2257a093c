// The plant from the records: daily amounts read with one grouped query per source, the growth rows
// rewritten only where they differ (quietly, so writing them never calls for another recount), and
// the stored plant read back without recounting.

import { now } from '../core/ids.js';
import { dayStart, isoDay, splitByDay } from '../core/study.js';
import { dayFromNumber, localDaySql } from '../core/local-day.js';
import { PLANT_SOURCES, REPEAT_WINDOW_MS, diffGrowth, growthRows, plantSummary } from '../core/plant.js';
import { getSetting, setSetting } from './repos.js';
import { chunks, placeholders } from './statements.js';

export const PLANT_SEEN_KEY = 'plantSeen';
const REMOVE_CHUNK = 300;
const WRITE_CHUNK = 100;

const emptyDay = () => Object.fromEntries(PLANT_SOURCES.map((source) => [source, 0]));

// ---- reading the records

const SPAN = {
  questions: 'SELECT min(attempted_at) AS lo, max(attempted_at) AS hi FROM attempt WHERE attempted_at >= ?',
  // Wider than the rows counted, so the ends come straight from the partial indexes.
  reviews: 'SELECT min(reviewed_at) AS lo, max(reviewed_at) AS hi FROM attempt WHERE reviewed_at IS NOT NULL',
  tasks: 'SELECT min(done_at) AS lo, max(done_at) AS hi FROM plan_task WHERE done_at IS NOT NULL',
  exams: 'SELECT min(finished_at) AS lo, max(finished_at) AS hi FROM exam_sitting WHERE finished_at IS NOT NULL',
};

// Seen mistakes that were reviewed: wrong, skipped or guessed, and not a result still withheld.
const REVIEWED = `reviewed = 1 AND reviewed_at IS NOT NULL
  AND (result_source = 'self' OR revealed_at IS NOT NULL)
  AND (result IN ('wrong', 'skipped') OR guessed = 1)`;

const dayCount = (col, where) => (lo, hi) => `SELECT ${localDaySql(col, lo, hi + 1)} AS n, count(*) AS c
  FROM ${where} GROUP BY n`;

// Every attempt counts except one logged within the repeat window after the previous attempt of
// the same question; one ordered pass along attempt_question_time.
const ALL_QUESTIONS = (lo, hi) => `SELECT ${localDaySql('attempted_at', lo, hi + 1)} AS n, count(*) AS c FROM (
    SELECT attempted_at, attempted_at - lag(attempted_at) OVER (
      PARTITION BY book_id, chapter_id, number ORDER BY attempted_at, id) AS gap
    FROM attempt
  ) WHERE gap IS NULL OR gap > ${REPEAT_WINDOW_MS} GROUP BY n`;

// The same rule from a start time on: an attempt counts unless another of the same question lies
// from the window before it up to it (earlier, or at the same time with a smaller id).
const QUESTIONS_SINCE = (lo, hi) => `SELECT ${localDaySql('a.attempted_at', lo, hi + 1)} AS n, count(*) AS c
  FROM attempt a WHERE a.attempted_at >= ? AND NOT EXISTS (
    SELECT 1 FROM attempt p
    WHERE p.book_id = a.book_id AND p.chapter_id IS a.chapter_id AND p.number = a.number
      AND p.attempted_at >= a.attempted_at - ${REPEAT_WINDOW_MS} AND p.attempted_at <= a.attempted_at
      AND (p.attempted_at < a.attempted_at OR p.id < a.id)
  ) GROUP BY n`;

const COUNTS = {
  reviews: dayCount('reviewed_at', `attempt WHERE ${REVIEWED}`),
  tasks: dayCount('done_at', "plan_task WHERE status = 'done' AND done_at IS NOT NULL"),
  exams: dayCount('finished_at', 'exam_sitting WHERE finished_at IS NOT NULL'),
};

async function countByDay(q, source, sql, { spanParams = [], params = [] } = {}) {
  const span = await q.get(SPAN[source], spanParams);
  if (span?.lo == null) return [];
  const rows = await q.all(sql(span.lo, span.hi), params);
  return rows.map((row) => ({ day: dayFromNumber(row.n), count: row.c }));
}

// Closed segments within one local day are summed in SQL; only those over a midnight are read and
// split here.
async function studyMinutes(q) {
  const span = await q.get(`SELECT min(started_at) AS lo, max(ended_at) AS hi FROM session_segment
    WHERE ended_at IS NOT NULL`);
  if (span?.lo == null) return [];
  const within = await q.all(`SELECT n, sum(ms) AS ms FROM (
      SELECT ${localDaySql('started_at', span.lo, span.hi + 1)} AS n,
        ${localDaySql('(ended_at - 1)', span.lo, span.hi + 1)} AS last, ended_at - started_at AS ms
      FROM session_segment WHERE ended_at > started_at
    ) WHERE n = last GROUP BY n`);
  const across = await q.all(`SELECT started_at, ended_at FROM session_segment WHERE ended_at > started_at
    AND ${localDaySql('started_at', span.lo, span.hi + 1)} <> ${localDaySql('(ended_at - 1)', span.lo, span.hi + 1)}`);
  const byDay = splitByDay(across.map((s) => ({ startedAt: s.started_at, endedAt: s.ended_at })), 0);
  for (const row of within) {
    const day = dayFromNumber(row.n);
    byDay[day] = (byDay[day] ?? 0) + row.ms;
  }
  return Object.entries(byDay).map(([day, ms]) => ({ day, count: ms / 60_000 }));
}

/**
 * Daily amounts `{ "YYYY-MM-DD": { study, questions, reviews, tasks, exams } }` from the records.
 * With `base` (earlier daily amounts) and `since`, only the questions from the local day of
 * `since` on are counted again; the days before keep the question counts of `base`.
 */
export async function plantDaily(q, { base = null, since = null } = {}) {
  const daily = {};
  const add = (source, list) => {
    for (const { day, count } of list) {
      if (!(count > 0)) continue;
      daily[day] ??= emptyDay();
      daily[day][source] += count;
    }
  };
  add('study', await studyMinutes(q));
  for (const source of ['reviews', 'tasks', 'exams']) add(source, await countByDay(q, source, COUNTS[source]));
  if (base && since !== null && since !== undefined) {
    const fromDay = isoDay(since);
    const start = dayStart(fromDay);
    add('questions', Object.entries(base).filter(([day]) => day < fromDay)
      .map(([day, amounts]) => ({ day, count: Number(amounts?.questions) || 0 })));
    add('questions', await countByDay(q, 'questions', QUESTIONS_SINCE, { spanParams: [start], params: [start] }));
  } else {
    add('questions', await countByDay(q, 'questions', ALL_QUESTIONS, { spanParams: [Number.MIN_SAFE_INTEGER] }));
  }
  return daily;
}

// ---- growth rows

const toRow = (r) => ({
  id: r.id,
  kind: r.kind,
  points: r.points,
  sourceTable: r.source_table ?? null,
  sourceId: r.source_id ?? null,
  createdAt: r.created_at,
});

const storedRows = async (q) => (await q.all(
  'SELECT id, kind, points, source_table, source_id, created_at FROM growth_log ORDER BY created_at, id',
)).map(toRow);

async function writeGrowthTx(tx, { upsert, remove }) {
  for (const ids of chunks(remove, REMOVE_CHUNK)) {
    await tx.run(`DELETE FROM growth_log WHERE id IN (${placeholders(ids.length)})`, ids);
  }
  for (const rows of chunks(upsert, WRITE_CHUNK)) {
    await tx.run(
      `INSERT INTO growth_log (id, kind, points, source_table, source_id, created_at)
        VALUES ${placeholders(rows.length, '(?, ?, ?, ?, ?, ?)')}
        ON CONFLICT(id) DO UPDATE SET kind = excluded.kind, points = excluded.points,
          source_table = excluded.source_table, source_id = excluded.source_id, created_at = excluded.created_at`,
      rows.flatMap((r) => [r.id, r.kind, r.points, r.sourceTable, r.sourceId, r.createdAt]),
    );
  }
}

/**
 * Recounts the plant from the records: the summary for the day of `at`, with `daily` and `changed`.
 * `stored`: the growth rows as the caller's previous recount left them, instead of reading them.
 */
export async function recalcGrowth(db, { at, base = null, since = null, stored = null } = {}) {
  const time = at ?? now();
  const daily = await plantDaily(db, { base, since });
  const desired = growthRows(daily, dayStart);
  const diff = diffGrowth(stored ?? await storedRows(db), desired);
  const changed = diff.upsert.length + diff.remove.length;
  if (changed > 0) await db.transaction((tx) => writeGrowthTx(tx, diff), { quiet: true });
  return { ...plantSummary(desired, isoDay(time)), daily, changed };
}

/** The plant of the stored rows, without recounting. */
export async function plantState(db, { at } = {}) {
  return plantSummary(await storedRows(db), isoDay(at ?? now()));
}

export async function getPlantSeen(db) {
  const value = await getSetting(db, PLANT_SEEN_KEY, null);
  return Number.isInteger(value) ? value : null;
}

// Bookkeeping, written quietly: it is no change of the student's records. It only ever rises, read
// and written in one transaction, so a recount that read the stage before another one wrote a higher
// one cannot put it back.
export async function setPlantSeen(db, stage) {
  await db.transaction(async (tx) => {
    const stored = await getSetting(tx, PLANT_SEEN_KEY, null);
    if (!Number.isInteger(stored) || stage > stored) await setSetting(tx, PLANT_SEEN_KEY, stage);
  }, { quiet: true });
}
