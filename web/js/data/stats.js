// The figures of the statistics page: question figures as SQL aggregates over the attempt table (the
// page never receives attempts), exam figures from scored sittings (scored by the same function as
// the result page), and study time from session segments split by local day like the timer's totals.
// Temporary tables live in memory and are dropped after every load; nothing here writes a record.

import { now } from '../core/ids.js';
import { addDays, dayStart, isoDay, splitByDay, totals } from '../core/study.js';
import { entryKey } from '../core/answer-key.js';
import { examQuestionsKeyed, scoreSitting, sittingTime } from '../core/exam.js';
import {
  FIRST_ATTEMPTS_SQL, SHOWN_SQL, byWeek, countWhere, dateRange, dayBounds, dayFromNumber, daysBetween, examAggregates,
  examMatches, localDaySql, normalizeFilters, questionWhere, searchText, sessionWhere, subjectLabel, textSql, timeBars,
} from '../core/stats.js';
import { listTasks } from './planner.js';
import { byStart, rangeSegmentsSql } from './study.js';
import { chunks, placeholders } from './statements.js';

export { dayBounds };

export const ID_CHUNK = 400;
const RESULT_NAMES = ['correct', 'wrong', 'skipped'];
const orNull = (v) => (v === undefined ? null : v);

// ---- shared pieces

export const TEMP_TABLES = ['st_a', 'st_k', 'st_first', 'st_text'];
export const dropTempTables = async (tx) => {
  for (const name of TEMP_TABLES) await tx.exec(`DROP TABLE IF EXISTS temp.${name}`);
};

/**
 * SQL: the chapter a question of `t` is labelled with: its own, or the range chapter of a continuous
 * book. `book` names the question's book row where the statement joins it already; otherwise its
 * numbering is looked up. The range chapter is only searched for in continuous books.
 */
export const chapterLabelSql = (t, book = null) => {
  const numbering = book ? `${book}.numbering` : `(SELECT numbering FROM book WHERE id = ${t}.book_id)`;
  return `coalesce(${t}.chapter_id, CASE WHEN ${numbering} = 'continuous' THEN (SELECT c.id FROM chapter c
    WHERE c.book_id = ${t}.book_id AND c.q_from IS NOT NULL AND c.q_to IS NOT NULL
      AND ${t}.number BETWEEN c.q_from AND c.q_to
    ORDER BY c.sort, c.id LIMIT 1) END)`;
};

/** The chapter facts a chapter filter needs, or null. */
export async function chapterFacts(db, chapterId) {
  if (!chapterId) return null;
  const row = await db.get(`SELECT c.id, c.book_id, c.q_from, c.q_to, b.numbering
    FROM chapter c JOIN book b ON b.id = c.book_id WHERE c.id = ?`, [chapterId]);
  return row ? { id: row.id, bookId: row.book_id, numbering: row.numbering, qFrom: orNull(row.q_from), qTo: orNull(row.q_to) } : null;
}

/** Runs `fn` with the question filter's temporary tables made, dropping them whatever happens. */
export async function withQuestionFilter(db, filters, today, fn) {
  const f = normalizeFilters('questions', filters);
  const q = questionWhere(f, today, { chapter: await chapterFacts(db, f.chapterId) });
  return db.transaction(async (tx) => {
    await dropTempTables(tx);
    try {
      if (q.needsFirst) await tx.exec(FIRST_ATTEMPTS_SQL);
      if (q.textTable) await tx.run(q.textTable.sql, q.textTable.params);
      return await fn(tx, q, f);
    } finally {
      await dropTempTables(tx);
    }
  }, { quiet: true });
}

// ---- question figures

// Per attempt: 0 correct, 1 wrong, 2 skipped when seen, 3 hidden (an old "unknown" result counts in none).
const CODE = `CASE WHEN NOT ${SHOWN_SQL} THEN 3 WHEN result = 'correct' THEN 0 WHEN result = 'wrong' THEN 1
  WHEN result = 'skipped' THEN 2 ELSE 4 END`;

// The matching attempts are read once, into a narrow table that every figure then reads.
const makeAttemptTable = (where) => `CREATE TEMP TABLE st_a AS
  SELECT id, book_id, chapter_id, number, guessed, reviewed, duration_ms, attempted_at, code,
    result_source = 'key' AS by_key, (code IN (1, 2) OR (code = 0 AND guessed = 1)) AS mistake
  FROM (SELECT *, ${CODE} AS code FROM attempt WHERE ${where} LIMIT -1)`;

const KEY_TABLE = `CREATE TEMP TABLE st_k AS
  SELECT book_id, chapter_id, number, count(*) AS attempts,
    ${countWhere('code = 0')} AS correct, ${countWhere('code = 1')} AS wrong, ${countWhere('code = 2')} AS skipped,
    ${countWhere('code = 3')} AS hidden,
    ${countWhere('code = 0 AND by_key')} AS k_correct, ${countWhere('code = 1 AND by_key')} AS k_wrong,
    ${countWhere('code = 2 AND by_key')} AS k_skipped,
    ${countWhere('guessed')} AS g_total, ${countWhere('guessed AND code = 3')} AS g_hidden,
    ${countWhere('guessed AND code = 0')} AS g_correct, ${countWhere('guessed AND code = 1')} AS g_wrong,
    ${countWhere('guessed AND code = 2')} AS g_skipped,
    ${countWhere('mistake')} AS mistakes, ${countWhere('mistake AND reviewed')} AS reviewed,
    total(duration_ms) AS sum_ms, count(duration_ms) AS known, max(attempted_at) AS last_at,
    min(attempted_at * 4 + code) FILTER (WHERE code < 3) AS first_rank,
    max(attempted_at * 4 + code) FILTER (WHERE code < 3) AS last_rank
  FROM st_a
  GROUP BY book_id, chapter_id, number`;

const TOTALS = `SELECT count(*) AS unique_n, total(attempts) AS attempts, total(hidden) AS hidden,
    total(correct) AS correct, total(wrong) AS wrong, total(skipped) AS skipped,
    total(k_correct) AS k_correct, total(k_wrong) AS k_wrong, total(k_skipped) AS k_skipped,
    total(g_total) AS g_total, total(g_hidden) AS g_hidden, total(g_correct) AS g_correct,
    total(g_wrong) AS g_wrong, total(g_skipped) AS g_skipped, total(mistakes) AS mistakes,
    total(reviewed) AS reviewed, total(sum_ms) AS sum_ms, total(known) AS known
  FROM st_k`;

const TREE = `SELECT b.subject_id, k.book_id, ${chapterLabelSql('k', 'b')} AS chap, sum(k.attempts) AS attempts,
    count(*) AS unique_n, sum(k.correct) AS correct, sum(k.wrong) AS wrong, sum(k.skipped) AS skipped,
    total(k.sum_ms) AS sum_ms, sum(k.known) AS known
  FROM st_k k JOIN book b ON b.id = k.book_id
  GROUP BY b.subject_id, k.book_id, chap
  ORDER BY attempts DESC, k.book_id, chap`;

const SLOWEST = `SELECT x.id, x.book_id, x.chapter_id, x.number, x.duration_ms, x.attempted_at,
    b.title AS book_title, b.numbering, ${chapterLabelSql('x', 'b')} AS chap
  FROM (SELECT id, book_id, chapter_id, number, duration_ms, attempted_at FROM st_a
    WHERE duration_ms IS NOT NULL ORDER BY duration_ms DESC, attempted_at DESC LIMIT ?) x
  JOIN book b ON b.id = x.book_id
  ORDER BY x.duration_ms DESC, x.attempted_at DESC`;

const REPEATED = `SELECT k.book_id, k.chapter_id, k.number, k.wrong, k.attempts, b.title AS book_title, b.numbering,
    ${chapterLabelSql('k', 'b')} AS chap
  FROM st_k k JOIN book b ON b.id = k.book_id
  WHERE k.wrong >= 2 ORDER BY k.wrong DESC, k.last_at DESC LIMIT ?`;
const REPEATED_TOTAL = 'SELECT count(*) AS n FROM st_k WHERE wrong >= 2';
const PAIRS = `SELECT first_rank % 4 AS f, last_rank % 4 AS l, count(*) AS n FROM st_k
  WHERE correct + wrong + skipped >= 2 GROUP BY f, l ORDER BY f, l`;
const SPAN = 'SELECT min(attempted_at) AS first, max(attempted_at) AS last FROM st_a';
const DAYS = (dayExpr) => `SELECT ${dayExpr} AS d, ${countWhere('code = 0')} AS correct, ${countWhere('code = 1')} AS wrong,
    ${countWhere('code = 2')} AS skipped
  FROM st_a GROUP BY d ORDER BY d`;

const n = (v) => Number(v) || 0;

export async function questionStats(db, filters, { today = isoDay(now()), limit = 10 } = {}) {
  return withQuestionFilter(db, filters, today, async (tx, q, f) => {
    await tx.run(makeAttemptTable(q.where), q.params);
    await tx.exec(KEY_TABLE);
    const t = await tx.get(TOTALS);
    const tree = (await tx.all(TREE)).map((r) => ({
      subjectId: orNull(r.subject_id), bookId: r.book_id, chap: orNull(r.chap), attempts: n(r.attempts),
      unique: n(r.unique_n), correct: n(r.correct), wrong: n(r.wrong), skipped: n(r.skipped), sumMs: n(r.sum_ms), known: n(r.known),
    }));
    let days = [];
    const span = await tx.get(SPAN);
    if (span && span.first !== null && span.first !== undefined) {
      const { from, to } = dateRange(f.date, today);
      const lo = Math.min(span.first, from ?? span.first);
      const hi = Math.max(span.last, to ?? span.last) + 1;
      days = (await tx.all(DAYS(localDaySql('attempted_at', lo, hi)))).map((r) => ({
        day: dayFromNumber(r.d), correct: n(r.correct), wrong: n(r.wrong), skipped: n(r.skipped),
      }));
    }
    const slowest = (await tx.all(SLOWEST, [limit])).map((r) => ({
      attemptId: r.id, bookId: r.book_id, bookTitle: r.book_title, chapterId: orNull(r.chapter_id), chap: orNull(r.chap),
      number: r.number, numbering: r.numbering, durationMs: r.duration_ms, attemptedAt: r.attempted_at,
    }));
    const repeated = (await tx.all(REPEATED, [limit * 2])).map((r) => ({
      bookId: r.book_id, bookTitle: r.book_title, chapterId: orNull(r.chapter_id), chap: orNull(r.chap),
      number: r.number, numbering: r.numbering, wrong: n(r.wrong), tries: n(r.attempts),
    }));
    const repeatedTotal = n((await tx.get(REPEATED_TOTAL)).n);
    const pairs = (await tx.all(PAIRS)).map((r) => ({ first: RESULT_NAMES[r.f], last: RESULT_NAMES[r.l], n: n(r.n) }));
    const key = { correct: n(t.k_correct), wrong: n(t.k_wrong), skipped: n(t.k_skipped) };
    const self = { correct: n(t.correct) - key.correct, wrong: n(t.wrong) - key.wrong, skipped: n(t.skipped) - key.skipped };
    return {
      attempts: n(t.attempts),
      unique: n(t.unique_n),
      waiting: n(t.hidden),
      key,
      self,
      all: { correct: n(t.correct), wrong: n(t.wrong), skipped: n(t.skipped) },
      guessed: { total: n(t.g_total), hidden: n(t.g_hidden), correct: n(t.g_correct), wrong: n(t.g_wrong), skipped: n(t.g_skipped) },
      time: { sumMs: n(t.sum_ms), known: n(t.known), total: n(t.attempts) },
      review: { mistakes: n(t.mistakes), reviewed: n(t.reviewed) },
      tree,
      days,
      weeks: byWeek(days, ['correct', 'wrong']),
      slowest,
      repeated,
      repeatedTotal,
      pairs,
    };
  });
}

export async function anyAttempt(db) {
  return Boolean(await db.get('SELECT 1 AS x FROM attempt LIMIT 1'));
}

export async function questionNames(db) {
  const subjects = (await db.all('SELECT id, name FROM subject ORDER BY sort, name')).map((r) => ({ id: r.id, name: r.name }));
  const books = (await db.all('SELECT id, title, subject_id, numbering, archived FROM book ORDER BY title, id')).map((r) => ({
    id: r.id, title: r.title, subjectId: orNull(r.subject_id), numbering: r.numbering, archived: Boolean(r.archived),
  }));
  const chapters = (await db.all('SELECT id, book_id, title, sort, q_from, q_to FROM chapter ORDER BY book_id, sort, id')).map((r) => ({
    id: r.id, bookId: r.book_id, title: r.title, qFrom: orNull(r.q_from), qTo: orNull(r.q_to),
  }));
  const topics = (await db.all(`SELECT book_id, topic, count(*) AS n FROM attempt
    WHERE topic IS NOT NULL AND trim(topic) <> '' GROUP BY book_id, topic ORDER BY n DESC, topic LIMIT 400`))
    .map((r) => ({ bookId: r.book_id, topic: r.topic, n: n(r.n) }));
  return { subjects, books, chapters, topics };
}

// ---- exams

const SITTINGS = `SELECT st.id, st.exam_id, st.started_at, st.finished_at, st.key_version_id, st.mode, st.taken_on,
    st.duration_ms, st.revealed_at, st.study_session_id,
    x.name, x.provider, x.published_on, x.numbering, x.scoring
  FROM exam_sitting st JOIN exam x ON x.id = st.exam_id
  WHERE st.finished_at IS NOT NULL ORDER BY st.started_at, st.id`;
const bookletsOf = (k) => `SELECT id, exam_id, title, time_limit_min FROM exam_booklet
  WHERE exam_id IN (${placeholders(k)}) ORDER BY exam_id, sort, id`;
const sectionsOf = (k) => `SELECT s.id, s.booklet_id, s.subject_id, s.title, s.q_from, s.q_to, s.weight, sub.name AS subject_name
  FROM exam_section s JOIN exam_booklet bl ON bl.id = s.booklet_id LEFT JOIN subject sub ON sub.id = s.subject_id
  WHERE bl.exam_id IN (${placeholders(k)}) ORDER BY s.booklet_id, s.sort, s.id`;
// Responses and key entries come one row per sitting or key version, as JSON arrays of
// [booklet_id, section_id, number, value, value]: tens of thousands of small rows cost far more to
// hand over from the worker than the statement costs to run.
const responsesOf = (k) => `SELECT sitting_id AS owner,
    json_group_array(json_array(booklet_id, section_id, number, chosen, uncertain)) AS rows
  FROM exam_response WHERE sitting_id IN (${placeholders(k)}) GROUP BY sitting_id`;
const segmentsOfSittings = (k) => `SELECT sitting_id, booklet_id, started_at, ended_at FROM exam_segment
  WHERE sitting_id IN (${placeholders(k)}) ORDER BY started_at`;
const entriesOf = (k) => `SELECT version_id AS owner,
    json_group_array(json_array(booklet_id, section_id, number, state, answer)) AS rows
  FROM answer_entry WHERE version_id IN (${placeholders(k)}) GROUP BY version_id`;

async function byChunks(db, ids, sql) {
  const rows = [];
  for (const part of chunks(ids, ID_CHUNK)) rows.push(...(await db.all(sql(part.length), part)));
  return rows;
}

// Per owner, the questions keyed as the scoring looks them up, from rows of `responsesOf`/`entriesOf`.
function mapsBy(rows, value) {
  const out = new Map();
  for (const r of rows) {
    const map = out.get(r.owner) ?? new Map();
    out.set(r.owner, map);
    for (const [bookletId, sectionId, number, a, b] of JSON.parse(r.rows)) {
      map.set(entryKey(sectionId ?? bookletId, number), value(a, b));
    }
  }
  return out;
}

async function examStructures(db, examIds, scoringOf) {
  const exams = new Map();
  const booklets = new Map();
  for (const id of examIds) exams.set(id, { id, numbering: null, scoring: scoringOf.get(id), booklets: [] });
  for (const r of await byChunks(db, examIds, bookletsOf)) {
    const b = { id: r.id, title: r.title, timeLimitMin: orNull(r.time_limit_min), sections: [] };
    booklets.set(r.id, b);
    exams.get(r.exam_id).booklets.push(b);
  }
  for (const r of await byChunks(db, examIds, sectionsOf)) {
    booklets.get(r.booklet_id)?.sections.push({
      id: r.id, subjectId: orNull(r.subject_id), subjectName: orNull(r.subject_name), title: r.title,
      qFrom: r.q_from, qTo: r.q_to, weight: r.weight,
    });
  }
  return exams;
}

/**
 * Every finished sitting with its exam, its score (graded with its own key version) and its time.
 * `review`: keep each score's per-question list (only the CSV's responses file reads it).
 */
export async function scoredSittings(db, { review = false } = {}) {
  const rows = await db.all(SITTINGS);
  if (rows.length === 0) return [];
  const examIds = [...new Set(rows.map((r) => r.exam_id))];
  const scoring = new Map(rows.map((r) => [r.exam_id, r.scoring]));
  const exams = await examStructures(db, examIds, scoring);
  for (const r of rows) exams.get(r.exam_id).numbering = r.numbering;
  const sittingIds = rows.map((r) => r.id);
  const responses = mapsBy(await byChunks(db, sittingIds, responsesOf),
    (chosen, uncertain) => ({ chosen: orNull(chosen), uncertain: Boolean(uncertain) }));
  const segments = new Map();
  for (const r of await byChunks(db, sittingIds, segmentsOfSittings)) {
    if (!segments.has(r.sitting_id)) segments.set(r.sitting_id, []);
    segments.get(r.sitting_id).push({ bookletId: orNull(r.booklet_id), startedAt: r.started_at, endedAt: orNull(r.ended_at) });
  }
  const versionIds = [...new Set(rows.map((r) => r.key_version_id).filter(Boolean))];
  const entries = mapsBy(await byChunks(db, versionIds, entriesOf), (state, answer) => ({ state, answer: orNull(answer) }));
  const questionsOf = new Map();
  return rows.map((r) => {
    const exam = exams.get(r.exam_id);
    if (!questionsOf.has(exam)) questionsOf.set(exam, examQuestionsKeyed(exam));
    const score = scoreSitting({
      exam,
      questions: questionsOf.get(exam),
      review,
      responses: responses.get(r.id) ?? new Map(),
      entries: r.key_version_id ? entries.get(r.key_version_id) ?? new Map() : null,
    });
    let timeMs = null;
    if (r.mode === 'paper') timeMs = orNull(r.duration_ms);
    else if (segments.has(r.id)) {
      const upToFinish = segments.get(r.id).map((s) => ({
        ...s, endedAt: Math.min(s.endedAt ?? r.finished_at, r.finished_at),
      })).filter((s) => s.endedAt > s.startedAt);
      timeMs = sittingTime(upToFinish, r.finished_at).totalMs;
    }
    const subjects = [];
    for (const b of exam.booklets) for (const s of b.sections) {
      const label = subjectLabel(s);
      if (label && !subjects.includes(label)) subjects.push(label);
    }
    return {
      sittingId: r.id, examId: r.exam_id, examName: r.name, provider: orNull(r.provider), publishedOn: orNull(r.published_on),
      numbering: r.numbering, day: r.taken_on || isoDay(r.started_at), takenOn: orNull(r.taken_on), mode: r.mode,
      revealed: r.revealed_at !== null && r.revealed_at !== undefined, exam, score, timeMs, startedAt: r.started_at,
      finishedAt: r.finished_at, keyVersionId: orNull(r.key_version_id), studySessionId: orNull(r.study_session_id), subjects,
    };
  });
}

const plainScored = ({ score, exam, ...rest }) => rest;

export async function examStats(db, filters, { today = isoDay(now()) } = {}) {
  const f = normalizeFilters('exams', filters);
  const all = await scoredSittings(db);
  const matching = all.filter((s) => examMatches(f, s, today));
  const agg = examAggregates(matching, { subject: f.subject });
  const exams = [];
  const seen = new Set();
  const providers = new Set();
  const labels = new Set();
  for (const s of all) {
    if (!seen.has(s.examId)) {
      seen.add(s.examId);
      exams.push({ id: s.examId, name: s.examName });
    }
    if (s.provider) providers.add(s.provider);
    for (const l of s.subjects) labels.add(l);
  }
  const scoredById = new Map(agg.scored.map((s) => [s.sittingId, s]));
  const rows = [...matching]
    .sort((a, b) => (a.day < b.day ? 1 : a.day > b.day ? -1 : b.startedAt - a.startedAt))
    .map((s) => {
      const shown = s.revealed && s.score.graded;
      const scored = scoredById.get(s.sittingId);
      return {
        sittingId: s.sittingId, examId: s.examId, examName: s.examName, provider: s.provider, day: s.day, mode: s.mode,
        revealed: s.revealed, graded: s.score.graded, timeMs: s.timeMs,
        overall: shown ? s.score.overall.percent : null,
        percents: shown && scored ? Object.fromEntries(scored.percents) : {},
      };
    });
  return {
    ...agg,
    scored: agg.scored.map((s) => ({ ...plainScored(s), percents: Object.fromEntries(s.percents) })),
    rows,
    options: { exams, providers: [...providers], subjects: [...labels] },
    anyFinished: all.length > 0,
  };
}

// ---- study time

const FINISHED_SESSIONS = (where) => `SELECT count(*) AS n, total(ms) AS ms FROM (
    SELECT min(g.started_at) AS first, sum(coalesce(g.ended_at, ?) - g.started_at) AS ms
    FROM study_session s JOIN session_segment g ON g.session_id = s.id
    WHERE s.finished_at IS NOT NULL AND ${where}
    GROUP BY s.id HAVING first >= ? AND first < ?)`;

async function firstRecordDay(db, at, today) {
  const r = await db.get(`SELECT (SELECT min(started_at) FROM session_segment) AS seg,
      (SELECT min(attempted_at) FROM attempt) AS att, (SELECT min(day) FROM plan_task) AS task`);
  const times = [r.seg, r.att].filter((v) => v !== null && v !== undefined).map((v) => Math.min(v, at));
  const days = times.map(isoDay);
  if (r.task && r.task <= today) days.push(r.task);
  return days.length ? days.sort()[0] : null;
}

// Which attempts count as questions of a day for the time tab's filters.
function questionCondition(f) {
  if (f.text && searchText(f.text) !== '') {
    const t = textSql(f.text, ['s.notes']);
    return { sql: `study_session_id IN (SELECT s.id FROM study_session s WHERE ${t.sql})`, params: t.params };
  }
  if (f.subjects.length === 0) return { sql: '1', params: [] };
  const ids = f.subjects.filter((s) => s !== '-');
  const or = [];
  if (ids.length) or.push(`subject_id IN (${placeholders(ids.length)})`);
  if (f.subjects.includes('-')) or.push('subject_id IS NULL');
  return { sql: `book_id IN (SELECT id FROM book WHERE ${or.join(' OR ')})`, params: ids };
}

export async function timeStats(db, filters, { today = isoDay(now()), at = now() } = {}) {
  const f = normalizeFilters('time', filters);
  const first = await firstRecordDay(db, at, today);
  const bounds = dayBounds(dateRange(f.date, today));
  const fromDay = bounds.fromDay ?? first ?? today;
  const toDay = bounds.toDay ?? today;
  const from = dayStart(fromDay);
  const to = dayStart(addDays(toDay, 1));
  const sw = sessionWhere(f);
  const filtered = sw.where !== '1';

  const bySession = new Map();
  const cut = [];
  const segmentRows = await db.all(rangeSegmentsSql(sw.where), [to, from, ...sw.params, ...sw.params]);
  for (const r of segmentRows.sort(byStart)) {
    const seg = { startedAt: Math.max(r.started_at, from), endedAt: Math.min(r.ended_at ?? at, to) };
    if (!(seg.endedAt > seg.startedAt)) continue;
    cut.push(seg);
    if (!bySession.has(r.session_id)) bySession.set(r.session_id, { subjectId: orNull(r.subject_id), segments: [] });
    bySession.get(r.session_id).segments.push(seg);
  }
  const sum = totals([...bySession.values()], from, to, at);
  const names = new Map((await db.all('SELECT id, name FROM subject')).map((r) => [r.id, r.name]));
  const bySubject = sum.bySubject.map((s) => ({ ...s, name: names.get(s.subjectId) ?? null }));
  const byDay = splitByDay(cut, at);

  const qc = questionCondition(f);
  const dayExpr = localDaySql('attempted_at', from, to);
  const questionsByDay = {};
  for (const r of await db.all(`SELECT ${dayExpr} AS d, count(*) AS n FROM attempt
    WHERE attempted_at >= ? AND attempted_at < ? AND ${qc.sql} GROUP BY d`, [from, to, ...qc.params])) {
    questionsByDay[dayFromNumber(r.d)] = n(r.n);
  }

  const fin = await db.get(FINISHED_SESSIONS(sw.where), [at, ...sw.params, from, to]);
  let tasks = await listTasks(db, fromDay, toDay, { at });
  if (f.subjects.length) tasks = tasks.filter((t) => f.subjects.includes(t.subjectId ?? '-'));
  if (f.text && searchText(f.text) !== '') {
    const t = textSql(f.text, ['s.notes']);
    const linked = new Set((await db.all(`SELECT DISTINCT s.plan_task_id AS id FROM study_session s
      WHERE s.plan_task_id IS NOT NULL AND ${t.sql}`, t.params)).map((r) => r.id));
    tasks = tasks.filter((task) => linked.has(task.id));
  }
  const anyRow = await db.get(`SELECT EXISTS (SELECT 1 FROM session_segment) OR EXISTS (SELECT 1 FROM attempt)
    OR EXISTS (SELECT 1 FROM plan_task) AS x`);
  return {
    range: { fromDay, toDay },
    total: sum.total,
    bySubject,
    byDay,
    bars: timeBars(daysBetween(fromDay, toDay), byDay),
    questionsByDay,
    sessions: { count: n(fin?.n), totalMs: n(fin?.ms) },
    tasks,
    any: Boolean(anyRow?.x),
    filtered,
  };
}
