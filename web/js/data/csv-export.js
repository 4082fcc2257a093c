// Building the exported CSV files from the database, everything or only what matches the statistics
// filters (each file follows its own tab), and recording an export in the history. A hidden result
// stays hidden (the row is kept, its result cells empty) and a missing value is an empty cell.

import { newId, now } from '../core/ids.js';
import { isoDay, fmtClock } from '../core/study.js';
import { CSV_FILES, CSV_VERSION } from '../core/csv-schema.js';
import { isoUtc, pct1, seconds, toCsv, toCsvBy } from '../core/csv.js';
import { SHOWN_SQL, countWhere, dateRange, dayBounds, examMatches, jalaliIso, normalizeFilters, sessionWhere } from '../core/stats.js';
import { chapterLabelSql, scoredSittings, withQuestionFilter } from './stats.js';
import { listTasks } from './planner.js';

const RESULTS = ['correct', 'wrong', 'skipped'];
const orNull = (v) => (v === undefined ? null : v);
// Thousands of rows fall on each day: each day's Solar Hijri date is worked out once per export.
const jalaliDays = new Map();
const jday = (iso) => {
  if (!iso) return null;
  let j = jalaliDays.get(iso);
  if (j === undefined) {
    j = jalaliIso(iso);
    if (jalaliDays.size > 20000) jalaliDays.clear();
    jalaliDays.set(iso, j);
  }
  return j;
};
const jtime = (t) => (t === null || t === undefined ? null : jday(isoDay(t)));
const wholeSeconds = (ms) => (ms === null || ms === undefined ? null : Math.round(ms / 1000));

// ---- the attempt files

// The label chapter is worked out per row first, so the join to it goes by its primary key.
const withLabel = (inner) => `(SELECT y.*, ${chapterLabelSql('y')} AS label_chapter FROM (${inner}) y LIMIT -1) x`;
const IDENTITY_JOIN = `JOIN book b ON b.id = x.book_id
  LEFT JOIN subject sub ON sub.id = b.subject_id
  LEFT JOIN chapter lc ON lc.id = x.label_chapter`;
const IDENTITY_COLUMNS = `b.title AS book_title, b.numbering, b.subject_id, sub.name AS subject_name,
  lc.id AS label_id, lc.title AS label_title`;

// The columns an attempt row is written from. They come as one JSON array per row: the file can
// hold every attempt, and one value per row crosses from the worker far faster than 25.
const ATTEMPT_FIELDS = [
  ['id', 'x.id'], ['attempted_at', 'x.attempted_at'], ['book_id', 'x.book_id'], ['chapter_id', 'x.chapter_id'],
  ['number', 'x.number'], ['shown', 'x.shown'], ['idx', 'x.idx'], ['topic', 'x.topic'], ['result_source', 'x.result_source'],
  ['result', 'x.result'], ['chosen', 'x.chosen'], ['correct_answer', 'x.correct_answer'], ['guessed', 'x.guessed'],
  ['duration_ms', 'x.duration_ms'], ['reviewed', 'x.reviewed'], ['key_version_id', 'x.key_version_id'],
  ['session_id', 'x.session_id'], ['study_session_id', 'x.study_session_id'], ['note', 'x.note'],
  ['book_title', 'b.title'], ['numbering', 'b.numbering'], ['subject_id', 'b.subject_id'], ['subject_name', 'sub.name'],
  ['label_id', 'lc.id'], ['label_title', 'lc.title'],
];
const ATTEMPT_ROWS = (where) => `SELECT json_array(${ATTEMPT_FIELDS.map(([, sql]) => sql).join(', ')}) AS j
  FROM ${withLabel(`SELECT * FROM (SELECT *, ${SHOWN_SQL} AS shown,
      row_number() OVER (PARTITION BY book_id, chapter_id, number ORDER BY attempted_at, id) AS idx,
      (${where}) AS hit
    FROM attempt) WHERE hit`)}
  ${IDENTITY_JOIN}
  ORDER BY x.attempted_at, x.id`;

// Where each field sits in a row's array.
const AT = Object.fromEntries(ATTEMPT_FIELDS.map(([name], i) => [name, i]));
const attemptValues = (r) => JSON.parse(r.j);

const CODE = `CASE WHEN NOT ${SHOWN_SQL} THEN 3 WHEN result = 'correct' THEN 0 WHEN result = 'wrong' THEN 1 ELSE 2 END`;
const UNIQUE_ROWS = (where) => `SELECT x.*, ${IDENTITY_COLUMNS}
  FROM ${withLabel(`SELECT book_id, chapter_id, number, count(*) AS attempts, ${countWhere('code < 3')} AS visible,
      ${countWhere('code = 3')} AS hidden, min(attempted_at) AS first_at, max(attempted_at) AS last_at,
      min(attempted_at * 4 + code) % 4 AS first_code, max(attempted_at * 4 + code) % 4 AS last_code,
      ${countWhere('code = 0')} AS correct, ${countWhere('code = 1')} AS wrong, ${countWhere('code = 2')} AS skipped,
      ${countWhere('guessed')} AS guessed,
      count(duration_ms) AS known, avg(duration_ms) AS avg_ms
    FROM (SELECT book_id, chapter_id, number, attempted_at, guessed, duration_ms, ${CODE} AS code
      FROM attempt WHERE ${where} LIMIT -1)
    GROUP BY book_id, chapter_id, number`)}
  ${IDENTITY_JOIN}
  ORDER BY b.title, x.book_id, lc.id, x.number`;

// The cells of a book question's identity. `at(name)` tells where a row holds a field: the attempt rows
// are arrays, the unique-question rows objects.
function identityCells(at) {
  const [book, title, numbering, subject, subjectName, label, labelTitle, chapter, number] = [
    'book_id', 'book_title', 'numbering', 'subject_id', 'subject_name', 'label_id', 'label_title', 'chapter_id', 'number',
  ].map(at);
  return {
    book_id: (r) => r[book],
    book_title: (r) => r[title],
    book_numbering: (r) => r[numbering],
    subject_id: (r) => orNull(r[subject]),
    subject_name: (r) => orNull(r[subjectName]),
    chapter_id: (r) => orNull(r[label]),
    chapter_title: (r) => orNull(r[labelTitle]),
    chapter_from_range: (r) => r[label] != null && r[chapter] == null,
    question_number: (r) => r[number],
    question_key: (r) => `${r[book]}|${r[chapter] ?? ''}|${r[number]}`,
  };
}

const shownOf = (v) => Boolean(v[AT.shown]);
const ATTEMPT_CELLS = {
  attempt_id: (v) => v[AT.id],
  attempted_at_utc: (v) => isoUtc(v[AT.attempted_at]),
  attempted_on_jalali: (v) => jtime(v[AT.attempted_at]),
  ...identityCells((name) => AT[name]),
  attempt_index: (v) => v[AT.idx],
  topic: (v) => orNull(v[AT.topic]),
  result_source: (v) => v[AT.result_source],
  revealed: shownOf,
  result: (v) => (shownOf(v) ? v[AT.result] : null),
  chosen: (v) => orNull(v[AT.chosen]),
  correct_answer: (v) => (shownOf(v) ? orNull(v[AT.correct_answer]) : null),
  guessed: (v) => Boolean(v[AT.guessed]),
  duration_seconds: (v) => seconds(orNull(v[AT.duration_ms])),
  reviewed: (v) => Boolean(v[AT.reviewed]),
  key_version_id: (v) => orNull(v[AT.key_version_id]),
  logging_run_id: (v) => orNull(v[AT.session_id]),
  study_session_id: (v) => orNull(v[AT.study_session_id]),
  note: (v) => orNull(v[AT.note]),
};

const UNIQUE_CELLS = {
  ...identityCells((name) => name),
  attempts: (r) => r.attempts,
  revealed_attempts: (r) => r.visible,
  hidden_attempts: (r) => r.hidden,
  first_attempted_at_utc: (r) => isoUtc(r.first_at),
  first_attempted_on_jalali: (r) => jtime(r.first_at),
  last_attempted_at_utc: (r) => isoUtc(r.last_at),
  last_attempted_on_jalali: (r) => jtime(r.last_at),
  first_result: (r) => RESULTS[r.first_code] ?? null,
  last_result: (r) => RESULTS[r.last_code] ?? null,
  correct_count: (r) => r.correct,
  wrong_count: (r) => r.wrong,
  skipped_count: (r) => r.skipped,
  guessed_count: (r) => r.guessed,
  known_duration_count: (r) => r.known,
  avg_known_duration_seconds: (r) => (r.known > 0 ? Math.round(r.avg_ms) / 1000 : null),
};

// The files read cell by cell from their records (thousands of rows): no object per row in between.
const CELLS = { attempts: ATTEMPT_CELLS, unique: UNIQUE_CELLS };

async function attemptFiles(db, keys, filters, today) {
  const out = {};
  await withQuestionFilter(db, filters, today, async (tx, q) => {
    if (keys.includes('attempts')) out.attempts = (await tx.all(ATTEMPT_ROWS(q.where), q.params)).map(attemptValues);
    if (keys.includes('unique')) out.unique = await tx.all(UNIQUE_ROWS(q.where), q.params);
  });
  return out;
}

// ---- sessions and tasks

const SESSION_ROWS = (where) => `SELECT s.*, sub.name AS subject_name, b.title AS book_title, c.title AS chapter_title,
    t.title AS task_title,
    (SELECT min(started_at) FROM session_segment WHERE session_id = s.id) AS first_start,
    (SELECT max(ended_at) FROM session_segment WHERE session_id = s.id) AS last_end,
    (SELECT count(*) FROM session_segment WHERE session_id = s.id AND ended_at IS NULL) AS open_n,
    (SELECT total(coalesce(ended_at, ?) - started_at) FROM session_segment WHERE session_id = s.id) AS total_ms,
    (SELECT count(*) FROM session_segment WHERE session_id = s.id) AS seg_n,
    (SELECT count(*) FROM attempt WHERE study_session_id = s.id) AS q_n
  FROM study_session s
  LEFT JOIN subject sub ON sub.id = s.subject_id
  LEFT JOIN book b ON b.id = s.book_id
  LEFT JOIN chapter c ON c.id = s.chapter_id
  LEFT JOIN plan_task t ON t.id = s.plan_task_id
  WHERE ${where}
  ORDER BY first_start IS NOT NULL, first_start, s.created_at, s.id`;

function sessionCondition(f, today) {
  if (!f) return { where: '1', params: [] };
  const parts = [];
  const params = [];
  const { from, to } = dateRange(f.date, today);
  if (from !== null || to !== null) {
    const g = [];
    if (to !== null) {
      g.push('g.started_at < ?');
      params.push(to);
    }
    if (from !== null) {
      g.push('(g.ended_at IS NULL OR g.ended_at > ?)');
      params.push(from);
    }
    parts.push(`EXISTS (SELECT 1 FROM session_segment g WHERE g.session_id = s.id AND ${g.join(' AND ')})`);
  }
  const sw = sessionWhere(f);
  if (sw.where !== '1') {
    parts.push(sw.where);
    params.push(...sw.params);
  }
  return { where: parts.length ? parts.join(' AND ') : '1', params };
}

function sessionRow(r) {
  const started = orNull(r.first_start);
  const segs = Number(r.seg_n) || 0;
  return {
    session_id: r.id,
    started_at_utc: isoUtc(started),
    started_on_jalali: jtime(started),
    ended_at_utc: r.open_n > 0 ? null : isoUtc(orNull(r.last_end)),
    total_seconds: Math.round((Number(r.total_ms) || 0) / 1000),
    segments: segs,
    running: r.finished_at == null && segs > 0,
    mode: r.mode,
    is_manual: r.mode === 'manual',
    is_edited: Boolean(r.edited),
    subject_id: orNull(r.subject_id),
    subject_name: orNull(r.subject_name),
    book_id: orNull(r.book_id),
    book_title: orNull(r.book_title),
    chapter_id: orNull(r.chapter_id),
    chapter_title: orNull(r.chapter_title),
    plan_task_id: orNull(r.plan_task_id),
    plan_task_title: orNull(r.task_title),
    exam_sitting_id: orNull(r.exam_sitting_id),
    questions_logged: Number(r.q_n) || 0,
    notes: orNull(r.notes),
  };
}

async function sessionFile(db, f, today, at) {
  const c = sessionCondition(f, today);
  return (await db.all(SESSION_ROWS(c.where), [at, ...c.params])).map(sessionRow);
}

async function taskFile(db, f, today, at) {
  let fromDay = '0000-01-01';
  let toDay = '9999-12-31';
  if (f) {
    const b = dayBounds(dateRange(f.date, today));
    fromDay = b.fromDay ?? fromDay;
    toDay = b.toDay ?? toDay;
  }
  let tasks = await listTasks(db, fromDay, toDay, { at });
  if (f && f.subjects.length) tasks = tasks.filter((t) => f.subjects.includes(t.subjectId ?? '-'));
  return tasks.map((t) => ({
    task_id: t.id,
    day: t.day,
    day_jalali: jday(t.day),
    start_time: t.startMin === null ? null : fmtClock(t.startMin),
    title: t.title,
    subject_name: t.subjectName,
    book_title: t.bookTitle,
    chapter_title: t.chapterTitle,
    status: t.status,
    planned_minutes: t.plannedMin,
    question_target: t.questionTarget,
    actual_seconds: Math.round(t.progress.ms / 1000),
    questions_logged: t.progress.questions,
  }));
}

// ---- the exam files

const KEY_ANSWER = (key) => (typeof key === 'number' ? key : key === 'unknown' ? 'unknown' : key === 'blank' ? 'cancelled' : null);
const OUTCOME = (o) => (o === 'notEntered' ? 'not_entered' : orNull(o));
const whenShown = (shown, value) => (shown ? value : null);

function examRows(sittings) {
  const sittingRows = [];
  const sectionRows = [];
  const responseRows = [];
  for (const s of sittings) {
    const { score, exam } = s;
    const shown = s.revealed && score.graded;
    const o = score.overall;
    sittingRows.push({
      sitting_id: s.sittingId,
      exam_id: s.examId,
      exam_name: s.examName,
      provider: s.provider,
      published_on: s.publishedOn,
      published_on_jalali: jday(s.publishedOn),
      taken_on: s.day,
      taken_on_jalali: jday(s.day),
      started_at_utc: isoUtc(s.startedAt),
      finished_at_utc: isoUtc(s.finishedAt),
      mode: s.mode,
      numbering: s.numbering,
      negative_marking: score.negative,
      revealed: s.revealed,
      graded: score.graded,
      key_version_id: s.keyVersionId,
      questions: o.questions,
      answered: o.answered,
      unanswered: o.unanswered,
      uncertain: o.uncertain,
      correct: whenShown(shown, o.correct),
      wrong: whenShown(shown, o.wrong),
      counted: whenShown(shown, o.counted),
      excluded: whenShown(shown, o.cancelled + o.unknownKey + o.notEntered),
      overall_percent: whenShown(shown, pct1(o.percent)),
      time_seconds: wholeSeconds(s.timeMs),
      study_session_id: s.studySessionId,
    });
    const booklets = new Map(exam.booklets.map((b) => [b.id, b]));
    const sections = new Map(exam.booklets.flatMap((b) => b.sections.map((x) => [x.id, x])));
    for (const sec of score.sections) {
      const def = sections.get(sec.sectionId);
      sectionRows.push({
        sitting_id: s.sittingId,
        exam_id: s.examId,
        exam_name: s.examName,
        booklet_id: sec.bookletId,
        booklet_title: booklets.get(sec.bookletId)?.title ?? null,
        section_id: sec.sectionId,
        section_title: sec.title,
        subject_name: sec.subjectName,
        weight: sec.weight,
        q_from: def?.qFrom ?? null,
        q_to: def?.qTo ?? null,
        revealed: s.revealed,
        graded: score.graded,
        questions: sec.questions,
        answered: sec.answered,
        unanswered: sec.unanswered,
        uncertain: sec.uncertain,
        correct: whenShown(shown, sec.correct),
        wrong: whenShown(shown, sec.wrong),
        blank_counted: whenShown(shown, sec.blankCounted),
        cancelled: whenShown(shown, sec.cancelled),
        unknown_key: whenShown(shown, sec.unknownKey),
        not_entered: whenShown(shown, sec.notEntered),
        counted: whenShown(shown, sec.counted),
        percent: whenShown(shown, pct1(sec.percent)),
      });
    }
    for (const item of score.review) {
      if (item.chosen === null && !item.uncertain) continue;
      responseRows.push({
        sitting_id: s.sittingId,
        exam_id: s.examId,
        booklet_id: item.bookletId,
        booklet_title: booklets.get(item.bookletId)?.title ?? null,
        section_id: item.sectionId,
        section_title: item.head,
        subject_name: sections.get(item.sectionId)?.subjectName ?? null,
        question_number: item.number,
        chosen: item.chosen,
        uncertain: item.uncertain,
        revealed: s.revealed,
        key_answer: whenShown(shown, KEY_ANSWER(item.key)),
        outcome: whenShown(shown, OUTCOME(item.outcome)),
      });
    }
  }
  return { sittings: sittingRows, sections: sectionRows, responses: responseRows };
}

// ---- building and recording

const EXAM_KEYS = ['sittings', 'sections', 'responses'];

/** One item per chosen file in schema order: `{ key, file, text, rows }`. */
export async function buildCsvFiles(db, which, { filters = null, today = isoDay(now()), at = now() } = {}) {
  const keys = CSV_FILES.map((f) => f.key).filter((k) => (which ?? []).includes(k));
  const tab = (name) => (filters ? normalizeFilters(name, filters[name]) : null);
  const rows = {};
  if (keys.includes('attempts') || keys.includes('unique')) {
    Object.assign(rows, await attemptFiles(db, keys, filters ? tab('questions') : {}, today));
  }
  if (keys.includes('sessions')) rows.sessions = await sessionFile(db, tab('time'), today, at);
  if (keys.includes('tasks')) rows.tasks = await taskFile(db, tab('time'), today, at);
  if (keys.some((k) => EXAM_KEYS.includes(k))) {
    const f = tab('exams');
    const sittings = (await scoredSittings(db, { review: keys.includes('responses') })).filter((s) => !f || examMatches(f, s, today));
    Object.assign(rows, examRows(sittings));
  }
  return CSV_FILES.filter((f) => keys.includes(f.key)).map((f) => ({
    key: f.key,
    file: f.file,
    text: CELLS[f.key] ? toCsvBy(f.columns, CELLS[f.key], rows[f.key]) : toCsv(f.columns, rows[f.key]),
    rows: rows[f.key].length,
  }));
}

export async function logCsvExport(db, files, filtered, { at = now() } = {}) {
  const summary = { version: CSV_VERSION, filtered: Boolean(filtered), rows: Object.fromEntries(files.map((f) => [f.file, f.rows])) };
  await db.run(`INSERT INTO import_log (id, direction, kind, file_name, summary, created_at)
    VALUES (?, 'export', 'csv', ?, ?, ?)`, [newId(), files.map((f) => f.file).join(', '), JSON.stringify(summary), at]);
}
