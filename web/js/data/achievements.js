// Achievements from the records: the facts the rules need, unlocks stored once and for good, the
// celebrated marks, and the joint recount of plant and achievements that start-up runs after
// changes. All bookkeeping is committed quietly, so it never calls for another recount.

import { now } from '../core/ids.js';
import { dayStart, isoDay } from '../core/study.js';
import { sectionPercent } from '../core/exam.js';
import { PLANT_SOURCES, growthRows } from '../core/plant.js';
import { ACHIEVEMENT_CODES, evaluate, toCelebrate } from '../core/achievements.js';
import { getSetting, setSetting } from './repos.js';
import { scoredSittings } from './stats.js';
import { getPlantSeen, plantDaily, plantState, recalcGrowth, setPlantSeen } from './plant.js';

export { plantState };

export const CELEBRATED_KEY = 'achievementsSeen';
const NOON_MS = 12 * 3_600_000;

// ---- facts

const FIRST_BOOK = 'SELECT id, created_at FROM book ORDER BY created_at, rowid LIMIT 1';
const FIRST_IMPORT = `SELECT id, created_at FROM import_log
  WHERE direction = 'import' AND kind IN ('vemo', 'ai-text', 'vemoexam') ORDER BY created_at, rowid LIMIT 1`;
const FIRST_BACKUP = `SELECT id, created_at FROM import_log
  WHERE direction = 'export' AND kind = 'vemobackup' ORDER BY created_at, rowid LIMIT 1`;

// A chapter fully entered in the latest version of its book's key: per chapter, as many entries
// of the chapter as it has questions; in a continuous book, every number of its range.
const COMPLETE_CHAPTER = `WITH latest AS (
    SELECT k.book_id, v.id AS version_id FROM answer_key k
    JOIN answer_key_version v ON v.answer_key_id = k.id
    WHERE k.book_id IS NOT NULL
      AND v.version = (SELECT max(version) FROM answer_key_version WHERE answer_key_id = k.id)
  )
  SELECT c.id FROM latest l JOIN book b ON b.id = l.book_id JOIN chapter c ON c.book_id = b.id
  WHERE (b.numbering = 'per_chapter' AND c.q_count > 0
      AND (SELECT count(*) FROM answer_entry e WHERE e.version_id = l.version_id AND e.chapter_id = c.id) >= c.q_count)
    OR (b.numbering = 'continuous' AND c.q_from IS NOT NULL AND c.q_to IS NOT NULL
      AND (SELECT count(*) FROM answer_entry e WHERE e.version_id = l.version_id AND e.chapter_id IS NULL
        AND e.number BETWEEN c.q_from AND c.q_to) >= c.q_to - c.q_from + 1)
  ORDER BY b.created_at, b.rowid, c.sort, c.rowid LIMIT 1`;

const DONE_TASKS = "SELECT id, day, done_at FROM plan_task WHERE status = 'done' ORDER BY rowid";

const dayFact = (row) => (row ? { id: row.id, day: isoDay(row.created_at) } : null);

/** Per plant source, the days with an amount above 0, ascending. */
export function dailySeries(daily) {
  const series = Object.fromEntries(PLANT_SOURCES.map((source) => [source, []]));
  for (const day of Object.keys(daily ?? {}).sort()) {
    for (const source of PLANT_SOURCES) {
      const amount = Number(daily[day]?.[source]) || 0;
      if (amount > 0) series[source].push({ day, amount });
    }
  }
  return series;
}

// The exams' scores come from the statistics queries, which score every sitting with the result
// page's own function.
async function defaultScoredSittings(db) {
  const any = await db.get('SELECT 1 AS x FROM exam_sitting WHERE finished_at IS NOT NULL LIMIT 1');
  return any ? scoredSittings(db) : [];
}

const trimmed = (value) => (typeof value === 'string' ? value.trim() : '');

/** A scored sitting as the improvement rule reads it: percentages per subject label. */
export function sittingFact(item) {
  const score = item.score ?? {};
  const negative = score.negative !== false;
  const byLabel = new Map();
  for (const section of score.sections ?? []) {
    const label = trimmed(section.subjectName) || trimmed(section.title);
    if (!label) continue;
    const sums = byLabel.get(label) ?? { correct: 0, wrong: 0, counted: 0 };
    sums.correct += section.correct ?? 0;
    sums.wrong += section.wrong ?? 0;
    sums.counted += section.counted ?? 0;
    byLabel.set(label, sums);
  }
  const orderAt = item.finishedAt ?? item.startedAt;
  return {
    id: item.sittingId,
    provider: item.provider ?? '',
    orderAt,
    day: orderAt == null ? null : isoDay(orderAt),
    subjects: [...byLabel].map(([label, sums]) => ({
      label,
      counted: sums.counted,
      percent: sectionPercent(sums, { negative }),
    })),
  };
}

/**
 * The facts the rules read. `daily`: the plant's daily amounts (read when not given); `skip`:
 * codes already stored, whose costly facts are not read again.
 */
export async function achievementFacts(db, { daily = null, skip = [], scoredSittings = defaultScoredSittings } = {}) {
  const skipped = new Set(skip);
  const amounts = daily ?? await plantDaily(db);
  const facts = {
    series: dailySeries(amounts),
    firstBook: dayFact(await db.get(FIRST_BOOK)),
    firstImport: dayFact(await db.get(FIRST_IMPORT)),
    firstBackup: dayFact(await db.get(FIRST_BACKUP)),
    chapterKey: null,
    tasksDone: [],
    sittings: [],
  };
  // Only the productive week reads every done task: not again once it is earned.
  if (!skipped.has('week_tasks')) {
    facts.tasksDone = (await db.all(DONE_TASKS)).map((row) => ({
      id: row.id,
      day: row.day ?? null,
      doneDay: row.done_at != null ? isoDay(row.done_at) : (row.day ?? null),
    }));
  }
  if (!skipped.has('first_chapter_key')) {
    const row = await db.get(COMPLETE_CHAPTER);
    facts.chapterKey = row ? { id: row.id, day: null } : null;
  }
  if (!skipped.has('improved')) {
    const items = await scoredSittings(db);
    facts.sittings = (items ?? []).filter((s) => s.revealed && s.score?.graded).map(sittingFact);
  }
  return facts;
}

// ---- unlocks

async function storedUnlocks(db) {
  const rows = await db.all('SELECT code, unlocked_at, source_table, source_id FROM achievement');
  return new Map(rows.map((r) => [r.code, { unlockedAt: r.unlocked_at, sourceTable: r.source_table, sourceId: r.source_id }]));
}

/** An unlock reached on an earlier day carries that day's noon; today's or an unknown day, the check's time. */
export function unlockTime(day, at) {
  if (!day || day >= isoDay(at)) return at;
  return Math.min(dayStart(day) + NOON_MS, at);
}

/** Evaluates every achievement, stores the new unlocks and answers the states in catalogue order. */
export async function evaluateAchievements(db, { at, daily = null, scoredSittings } = {}) {
  const time = at ?? now();
  const stored = await storedUnlocks(db);
  const facts = await achievementFacts(db, { daily, skip: [...stored.keys()], ...(scoredSittings ? { scoredSittings } : {}) });
  const states = evaluate(facts, stored);
  const fresh = states.filter((s) => s.isNew);
  if (fresh.length === 0) return states;
  for (const state of fresh) state.unlockedAt = unlockTime(state.day, time);
  await db.transaction((tx) => tx.batch(fresh.map((s) => [
    'INSERT OR IGNORE INTO achievement (code, unlocked_at, source_table, source_id) VALUES (?, ?, ?, ?)',
    [s.code, s.unlockedAt, s.sourceTable, s.sourceId],
  ])), { quiet: true });
  return states;
}

// ---- celebrations

const KNOWN = new Set(ACHIEVEMENT_CODES);

async function readCelebrated(db) {
  const value = await getSetting(db, CELEBRATED_KEY, null);
  return Array.isArray(value) ? value.filter((c) => typeof c === 'string') : null;
}

const UNLOCKS_BETWEEN = `SELECT code, unlocked_at FROM achievement WHERE unlocked_at >= ? AND unlocked_at < ?
  ORDER BY unlocked_at DESC, code`;

/** The achievement unlocked latest within [from, to), as `{ code, unlockedAt }`, or null. */
export async function latestUnlock(db, { from = 0, to = Number.MAX_SAFE_INTEGER } = {}) {
  const row = (await db.all(UNLOCKS_BETWEEN, [from, to])).find((r) => KNOWN.has(r.code));
  return row ? { code: row.code, unlockedAt: row.unlocked_at } : null;
}

export async function getCelebrated(db) {
  return (await readCelebrated(db)) ?? [];
}

export async function markCelebrated(db, codes) {
  await db.transaction(async (tx) => {
    const stored = (await readCelebrated(tx)) ?? [];
    const union = [...new Set([...stored, ...(codes ?? [])])].filter((c) => KNOWN.has(c)).sort();
    await setSetting(tx, CELEBRATED_KEY, union);
  }, { quiet: true });
}

// ---- the joint recount

// The daily amounts of each handle's previous recount, with the time they were read at.
const cache = new WeakMap();

/**
 * Recounts plant and achievements: `{ plant, achievements, stageUp, celebrate }`. With
 * `onlyNewQuestions`, only the questions since the previous recount's day are counted again.
 * `quietly` (after a restore) marks everything as celebrated and celebrates nothing.
 */
export async function refreshProgress(db, { at, quietly = false, onlyNewQuestions = false, scoredSittings } = {}) {
  const time = at ?? now();
  const previous = onlyNewQuestions ? cache.get(db) ?? null : null;
  // From the earlier of the two days, so a question logged just before midnight and recounted
  // after it is still counted on its own day.
  // Only a recount writes growth rows, so the previous one's rows stand for the stored ones.
  const plant = await recalcGrowth(db, previous
    ? { at: time, base: previous.daily, since: Math.min(previous.at, time), stored: previous.rows }
    : { at: time });
  cache.set(db, { daily: plant.daily, at: time, rows: growthRows(plant.daily, dayStart) });
  const achievements = await evaluateAchievements(db, { at: time, daily: plant.daily, scoredSittings });

  const seen = await getPlantSeen(db);
  const stageUp = !quietly && seen !== null && plant.stage > seen;
  if (seen === null || plant.stage > seen) await setPlantSeen(db, plant.stage);

  const celebrated = await readCelebrated(db);
  let celebrate = toCelebrate(achievements, celebrated ?? []);
  if (quietly || celebrated === null) {
    await markCelebrated(db, celebrate);
    celebrate = [];
  }
  return { plant, achievements, stageUp, celebrate };
}
