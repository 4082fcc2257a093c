// Mock exams in storage: exams with their booklets and sections, saving a structure without ever
// breaking recorded answers, sittings on screen (timed by segments of real time, at most one
// running in the whole program) and on paper, answers saved as they are given, grading against
// the exam's key, results, the heartbeat and the recovery at launch of a sitting left running,
// counting a sitting as study time, and the compare rows. Every change of more than one
// statement runs in one transaction; every value is bound.

import { ValidationError, ruleError } from './errors.js';
import { getSetting, setSetting } from './repos.js';
import { chunks, placeholders } from './statements.js';
import { newId, now } from '../core/ids.js';
import { isWhole, isGiven } from '../core/question.js';
import { entryKey, isChoice } from '../core/answer-key.js';
import { DAY, isoDay, checkSegments } from '../core/study.js';
import {
  EXAM_LIMITS,
  normalizeScoring,
  validateExamDraft,
  cleanSection,
  structureEditImpact,
  identityFromGroup,
  scoreSitting,
  publicScore,
  sittingTime,
  examRecovery,
  weightedPercent,
} from '../core/exam.js';

export { ruleError };

// Exam ids per statement when many exams are read; response rows per INSERT (six values each).
export const ID_CHUNK = 400;
export const INSERT_CHUNK = 150;
export const HEARTBEAT_KEY = 'examHeartbeat';
const NOTES_MAX = 500;
const DAY_TEXT = /^[0-9]{4}-[0-9]{2}-[0-9]{2}$/;

const refuse = (code, fields) => new ValidationError(code, fields);
const orNull = (value) => (value === undefined ? null : value);
const cut = (value, max) => {
  const text = typeof value === 'string' ? value.trim() : value == null ? '' : String(value).trim();
  return text.slice(0, max);
};
const textOrNull = (value, max) => cut(value, max) || null;
const inList = (n) => `(${placeholders(n)})`;

async function inTransaction(db, fn) {
  try {
    return await db.transaction(fn);
  } catch (error) {
    throw ruleError(error);
  }
}

// ---- one question of an exam, as keys and responses store it

// The section is set only in per-subject exams; `IS ?` matches the NULL of the other styles,
// where `= ?` would match nothing and leave the old row in the way of the unique index.
export const QUESTION_MATCH = 'booklet_id = ? AND section_id IS ? AND number = ?';
export const questionParams = ({ bookletId, sectionId, number }) => [bookletId, sectionId ?? null, number];

// Many answers are read as one JSON text per sitting or key version: the engine's cost is per row,
// and a sitting of 220 answers is 220 rows. Each item is [group, number, a, b], the group being
// the section where one is stored, else the booklet.
const packedRows = (a, b) => `json_group_array(json_array(ifnull(section_id, booklet_id), number, ${a}, ${b}))`;

function unpack(packed, into, value) {
  for (const [group, number, a, b] of JSON.parse(packed ?? '[]')) into.set(entryKey(group, number), value(a, b));
  return into;
}

// ---- reading exams

const EXAM_COLUMNS = `x.id, x.name, x.provider, x.published_on, x.taken_on, x.notes, x.numbering, x.scoring,
  x.archived, x.created_at, x.updated_at`;
const EXAM_BY_ID = `SELECT ${EXAM_COLUMNS} FROM exam x WHERE x.id = ?`;
const EXAMS_LISTED = (onlyActive) => `SELECT ${EXAM_COLUMNS} FROM exam x ${onlyActive ? 'WHERE x.archived = 0' : ''}
  ORDER BY coalesce(x.taken_on, x.published_on, '') DESC, x.created_at DESC, x.rowid DESC`;
const BOOKLETS_OF = (n) => `SELECT id, exam_id, sort, title, time_limit_min FROM exam_booklet
  WHERE exam_id IN ${inList(n)} ORDER BY exam_id, sort, rowid`;
const SECTIONS_OF = (n) => `SELECT s.id, s.booklet_id, s.subject_id, sub.name AS subject_name, s.title, s.q_from,
    s.q_to, s.sort, s.weight, bl.exam_id
  FROM exam_section s JOIN exam_booklet bl ON bl.id = s.booklet_id
  LEFT JOIN subject sub ON sub.id = s.subject_id
  WHERE bl.exam_id IN ${inList(n)} ORDER BY s.booklet_id, s.sort, s.rowid`;

const toSection = (row) => ({
  id: row.id,
  bookletId: row.booklet_id,
  subjectId: orNull(row.subject_id),
  subjectName: orNull(row.subject_name),
  title: row.title,
  qFrom: row.q_from,
  qTo: row.q_to,
  qCount: row.q_to - row.q_from + 1,
  weight: row.weight ?? 1,
  sort: row.sort,
});

const toBooklet = (row) => ({
  id: row.id,
  examId: row.exam_id,
  sort: row.sort,
  title: row.title,
  timeLimitMin: orNull(row.time_limit_min),
  sections: [],
});

const toExam = (row, booklets) => ({
  id: row.id,
  name: row.name,
  provider: orNull(row.provider),
  publishedOn: orNull(row.published_on),
  takenOn: orNull(row.taken_on),
  notes: orNull(row.notes),
  numbering: row.numbering,
  scoring: normalizeScoring(row.scoring),
  archived: Boolean(row.archived),
  createdAt: row.created_at,
  updatedAt: row.updated_at,
  booklets: booklets ?? [],
});

/** Booklet records (with their sections) by exam id, for many exams in few queries. */
export async function structureFor(db, examIds) {
  const byExam = new Map((examIds ?? []).map((id) => [id, []]));
  for (const part of chunks([...byExam.keys()], ID_CHUNK)) {
    const booklets = new Map();
    for (const row of await db.all(BOOKLETS_OF(part.length), part)) {
      const booklet = toBooklet(row);
      booklets.set(booklet.id, booklet);
      byExam.get(row.exam_id).push(booklet);
    }
    for (const row of await db.all(SECTIONS_OF(part.length), part)) booklets.get(row.booklet_id)?.sections.push(toSection(row));
  }
  return byExam;
}

export async function getExam(db, id) {
  const row = await db.get(EXAM_BY_ID, [id]);
  if (!row) return null;
  return toExam(row, (await structureFor(db, [id])).get(id));
}

const SITTING_BRIEF_COLUMNS = 'st.id, st.exam_id, st.mode, st.started_at, st.finished_at, st.taken_on, st.revealed_at, st.key_version_id';

const toBrief = (row) => ({
  id: row.id,
  examId: row.exam_id,
  mode: row.mode,
  startedAt: row.started_at,
  finishedAt: orNull(row.finished_at),
  takenOn: orNull(row.taken_on),
  revealedAt: orNull(row.revealed_at),
  keyVersionId: orNull(row.key_version_id),
});

export async function listExams(db, { includeArchived = true } = {}) {
  const rows = await db.all(EXAMS_LISTED(!includeArchived));
  if (rows.length === 0) return [];
  const structure = await structureFor(db, rows.map((r) => r.id));
  const sittings = new Map(rows.map((r) => [r.id, []]));
  const briefs = await db.all(
    `SELECT ${SITTING_BRIEF_COLUMNS} FROM exam_sitting st JOIN exam x ON x.id = st.exam_id
      ${includeArchived ? '' : 'WHERE x.archived = 0'} ORDER BY st.started_at DESC, st.rowid DESC`,
  );
  for (const row of briefs) sittings.get(row.exam_id)?.push(toBrief(row));
  return rows.map((row) => ({ ...toExam(row, structure.get(row.id)), sittings: sittings.get(row.id) }));
}

export async function listProviders(db) {
  const rows = await db.all(
    `SELECT trim(provider) AS name, max(created_at) AS latest FROM exam
      WHERE provider IS NOT NULL AND trim(provider) <> ''
      GROUP BY trim(provider) ORDER BY latest DESC, name`,
  );
  return rows.map((row) => row.name);
}

// One item per stored question with a key entry in any version or responses in any sitting.
export async function examRecords(db, examId) {
  const rows = await db.all(
    `SELECT booklet_id, section_id, number, max(e) AS entries, sum(r) AS responses FROM (
       SELECT en.booklet_id, en.section_id, en.number, 1 AS e, 0 AS r FROM answer_entry en
         JOIN exam_booklet bl ON bl.id = en.booklet_id WHERE bl.exam_id = ?
       UNION ALL
       SELECT re.booklet_id, re.section_id, re.number, 0 AS e, 1 AS r FROM exam_response re
         JOIN exam_booklet bl ON bl.id = re.booklet_id WHERE bl.exam_id = ?
     ) GROUP BY booklet_id, section_id, number ORDER BY number, booklet_id, section_id`,
    [examId, examId],
  );
  return rows.map((row) => ({
    bookletId: row.booklet_id,
    sectionId: orNull(row.section_id),
    number: row.number,
    entries: Number(row.entries),
    responses: Number(row.responses),
  }));
}

// ---- saving an exam and its structure

export async function saveExam(db, draft) {
  return inTransaction(db, (tx) => saveExamTx(tx, draft));
}

// Subject names as they are now; an id that names no subject is dropped.
async function withSubjectNames(tx, draft) {
  const ids = new Set();
  for (const booklet of draft.booklets ?? []) for (const s of booklet.sections ?? []) if (isGiven(s.subjectId)) ids.add(s.subjectId);
  const names = new Map();
  for (const part of chunks([...ids], ID_CHUNK)) {
    for (const row of await tx.all(`SELECT id, name FROM subject WHERE id IN ${inList(part.length)}`, part)) names.set(row.id, row.name);
  }
  return {
    ...draft,
    booklets: Array.isArray(draft.booklets)
      ? draft.booklets.map((booklet) => ({
        ...booklet,
        sections: Array.isArray(booklet.sections)
          ? booklet.sections.map((s) => {
            const known = names.has(s.subjectId);
            return { ...s, subjectId: known ? s.subjectId : null, subjectName: known ? names.get(s.subjectId) : orNull(s.subjectName) };
          })
          : booklet.sections,
      }))
      : draft.booklets,
  };
}

// Ids are kept only for this exam's own booklets and, per booklet, its own sections, each once:
// anything else is new (a section taken from another booklet too).
function ownIds(draft, oldExam) {
  const oldBooklets = new Map((oldExam?.booklets ?? []).map((b) => [b.id, b]));
  const taken = new Set();
  const own = (id, known) => {
    if (!isGiven(id) || !known.has(id) || taken.has(id)) return null;
    taken.add(id);
    return id;
  };
  return {
    ...draft,
    booklets: draft.booklets.map((booklet) => {
      const id = own(booklet.id, oldBooklets);
      const oldSections = new Set((id === null ? [] : oldBooklets.get(id).sections).map((s) => s.id));
      return { ...booklet, id, sections: booklet.sections.map((s) => ({ ...s, id: own(s.id, oldSections) })) };
    }),
  };
}

const sectionWeight = (weight) => (Number.isFinite(weight) && weight > 0 ? weight : 1);
const timeLimit = (value) => (isWhole(value) ? value : null);

export async function saveExamTx(tx, input) {
  const named = await withSubjectNames(tx, input ?? {});
  const { errors } = validateExamDraft(named);
  if (errors.length > 0) throw refuse('invalid', { errors });
  const t = now();
  const fields = [
    cut(named.name, EXAM_LIMITS.name),
    textOrNull(named.provider, EXAM_LIMITS.provider),
    orNull(named.publishedOn) || null,
    orNull(named.takenOn) || null,
    textOrNull(named.notes, EXAM_LIMITS.notes),
    named.numbering,
    JSON.stringify({ negative: named.scoring?.negative !== false }),
  ];

  let id = isGiven(named.id) ? named.id : null;
  let oldExam = null;
  if (id !== null) {
    oldExam = await getExam(tx, id);
    if (!oldExam) throw refuse('notFound');
  }
  const draft = ownIds(named, oldExam);
  if (oldExam) {
    const impact = structureEditImpact({ oldExam, draft, records: await examRecords(tx, id) });
    if (impact.blockers.length > 0) throw refuse('recordsWouldBreak', { impact });
    await tx.run(
      `UPDATE exam SET name = ?, provider = ?, published_on = ?, taken_on = ?, notes = ?, numbering = ?, scoring = ?,
         updated_at = ? WHERE id = ?`,
      [...fields, t, id],
    );
  } else {
    id = newId();
    await tx.run(
      `INSERT INTO exam (id, name, provider, published_on, taken_on, notes, numbering, scoring, archived, created_at, updated_at)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?)`,
      [id, ...fields, t, t],
    );
  }

  // Ranges are widened first and narrowed last, so no recorded number is ever left outside
  // every range on the way and the database's range rule never refuses a valid edit halfway.
  const oldSections = new Map();
  for (const booklet of oldExam?.booklets ?? []) for (const s of booklet.sections) oldSections.set(s.id, s);
  const finalRanges = [];
  const keptBooklets = new Set();
  const keptSections = new Set();
  for (const [b, booklet] of draft.booklets.entries()) {
    const title = cut(booklet.title, EXAM_LIMITS.title);
    let bookletId = booklet.id;
    if (bookletId !== null) {
      await tx.run('UPDATE exam_booklet SET sort = ?, title = ?, time_limit_min = ? WHERE id = ?',
        [b, title, timeLimit(booklet.timeLimitMin), bookletId]);
    } else {
      bookletId = newId();
      await tx.run('INSERT INTO exam_booklet (id, exam_id, sort, title, time_limit_min) VALUES (?, ?, ?, ?, ?)',
        [bookletId, id, b, title, timeLimit(booklet.timeLimitMin)]);
    }
    keptBooklets.add(bookletId);
    for (const [s, raw] of booklet.sections.entries()) {
      const section = cleanSection(draft.numbering, raw);
      const values = [
        s,
        section.subjectId,
        cut(section.title, EXAM_LIMITS.title) || cut(section.subjectName, EXAM_LIMITS.title),
        sectionWeight(section.weight),
      ];
      const old = section.id !== null ? oldSections.get(section.id) : undefined;
      if (old) {
        keptSections.add(old.id);
        await tx.run('UPDATE exam_section SET sort = ?, subject_id = ?, title = ?, weight = ? WHERE id = ?', [...values, old.id]);
        if (old.qFrom !== section.qFrom || old.qTo !== section.qTo) {
          await tx.run('UPDATE exam_section SET q_from = ?, q_to = ? WHERE id = ?',
            [Math.min(old.qFrom, section.qFrom), Math.max(old.qTo, section.qTo), old.id]);
          finalRanges.push([section.qFrom, section.qTo, old.id]);
        }
      } else {
        await tx.run(
          `INSERT INTO exam_section (id, booklet_id, sort, subject_id, title, weight, q_from, q_to)
           VALUES (?, ?, ?, ?, ?, ?, ?, ?)`,
          [newId(), bookletId, ...values, section.qFrom, section.qTo],
        );
      }
    }
  }
  await tx.batch([
    ...finalRanges.map((range) => ['UPDATE exam_section SET q_from = ?, q_to = ? WHERE id = ?', range]),
    ...[...oldSections.keys()].filter((s) => !keptSections.has(s)).map((s) => ['DELETE FROM exam_section WHERE id = ?', [s]]),
    ...(oldExam?.booklets ?? []).filter((b) => !keptBooklets.has(b.id)).map((b) => ['DELETE FROM exam_booklet WHERE id = ?', [b.id]]),
  ]);
  return id;
}

// ---- archiving and deleting

export async function setExamArchived(db, id, archived) {
  await db.run('UPDATE exam SET archived = ?, updated_at = ? WHERE id = ?', [archived ? 1 : 0, now(), id]);
}

export async function examUsage(db, id) {
  const row = await db.get(
    `SELECT
       (SELECT count(*) FROM exam_booklet WHERE exam_id = ?) AS booklets,
       (SELECT count(*) FROM exam_section s JOIN exam_booklet bl ON bl.id = s.booklet_id WHERE bl.exam_id = ?) AS sections,
       (SELECT count(*) FROM answer_key WHERE exam_id = ?) AS answer_keys,
       (SELECT count(*) FROM answer_entry en JOIN answer_key_version v ON v.id = en.version_id
          JOIN answer_key k ON k.id = v.answer_key_id WHERE k.exam_id = ?) AS answer_entries,
       (SELECT count(*) FROM exam_sitting WHERE exam_id = ?) AS sittings,
       (SELECT count(*) FROM exam_response r JOIN exam_sitting st ON st.id = r.sitting_id WHERE st.exam_id = ?) AS responses,
       (SELECT count(*) FROM study_session ss JOIN exam_sitting st ON st.id = ss.exam_sitting_id WHERE st.exam_id = ?) AS study_sessions`,
    [id, id, id, id, id, id, id],
  );
  return {
    booklets: Number(row.booklets),
    sections: Number(row.sections),
    answerKeys: Number(row.answer_keys),
    answerEntries: Number(row.answer_entries),
    sittings: Number(row.sittings),
    responses: Number(row.responses),
    studySessions: Number(row.study_sessions),
  };
}

export async function deleteExam(db, id) {
  return db.transaction(async (tx) => {
    const usage = await examUsage(tx, id);
    const { changes } = await tx.run('DELETE FROM exam WHERE id = ?', [id]);
    if (!changes) throw refuse('notFound');
    await tx.run('DELETE FROM settings WHERE key = ?', [`keyEditor:exam:${id}`]);
    return usage;
  });
}

// ---- keys as grading sees them

const LATEST_VERSION = `SELECT v.id FROM answer_key_version v JOIN answer_key k ON k.id = v.answer_key_id
  WHERE k.exam_id = ? ORDER BY v.version DESC LIMIT 1`;

async function latestVersionId(db, examId) {
  return (await db.get(LATEST_VERSION, [examId]))?.id ?? null;
}

const ENTRIES_OF = (n) => `SELECT version_id, ${packedRows('state', 'answer')} AS packed FROM answer_entry
  WHERE version_id IN ${inList(n)} GROUP BY version_id`;

/** The entries map of each key version, by version id. */
async function entriesOf(db, versionIds) {
  const byVersion = new Map(versionIds.map((id) => [id, new Map()]));
  for (const part of chunks([...byVersion.keys()], ID_CHUNK)) {
    for (const row of await db.all(ENTRIES_OF(part.length), part)) {
      unpack(row.packed, byVersion.get(row.version_id), (state, answer) => ({ state, answer: state === 'known' ? answer : null }));
    }
  }
  return byVersion;
}

export async function versionEntries(db, versionId) {
  return (await entriesOf(db, [versionId])).get(versionId);
}

// ---- reading sittings

const SITTING_BY_ID = `SELECT ${SITTING_BRIEF_COLUMNS}, st.duration_ms, st.study_session_id, st.position, st.updated_at,
    x.name AS exam_name
  FROM exam_sitting st JOIN exam x ON x.id = st.exam_id WHERE st.id = ?`;
const SEGMENTS_OF = 'SELECT id, booklet_id, started_at, ended_at FROM exam_segment WHERE sitting_id = ? ORDER BY started_at, rowid';
const RESPONSES_OF = (n) => `SELECT sitting_id, ${packedRows('chosen', 'uncertain')} AS packed FROM exam_response
  WHERE sitting_id IN ${inList(n)} GROUP BY sitting_id`;

function parsePosition(text) {
  if (typeof text !== 'string') return null;
  try {
    const value = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

/** The responses map of each sitting, by sitting id. */
async function responsesOf(db, sittingIds) {
  const bySitting = new Map(sittingIds.map((id) => [id, new Map()]));
  for (const part of chunks([...bySitting.keys()], ID_CHUNK)) {
    for (const row of await db.all(RESPONSES_OF(part.length), part)) {
      unpack(row.packed, bySitting.get(row.sitting_id), (chosen, uncertain) => ({ chosen: orNull(chosen), uncertain: Boolean(uncertain) }));
    }
  }
  return bySitting;
}

export async function getSitting(db, id) {
  const row = await db.get(SITTING_BY_ID, [id]);
  if (!row) return null;
  const segments = (await db.all(SEGMENTS_OF, [id])).map((g) => ({
    id: g.id,
    bookletId: orNull(g.booklet_id),
    startedAt: g.started_at,
    endedAt: orNull(g.ended_at),
  }));
  return {
    ...toBrief(row),
    examName: row.exam_name,
    durationMs: orNull(row.duration_ms),
    studySessionId: orNull(row.study_session_id),
    position: parsePosition(row.position),
    segments,
    responses: (await responsesOf(db, [id])).get(id),
    updatedAt: row.updated_at ?? row.started_at,
  };
}

const LAST_FINISHED = 'SELECT max(finished_at) AS at FROM exam_sitting WHERE finished_at IS NOT NULL';

/** When the latest finished sitting ended, or null when none was ever finished. */
export async function lastFinishedAt(db) {
  const row = await db.get(LAST_FINISHED);
  return Number.isFinite(row?.at) ? row.at : null;
}

export async function activeSittings(db) {
  const rows = await db.all(
    `SELECT st.id, st.exam_id, x.name, st.started_at,
        EXISTS (SELECT 1 FROM exam_segment g WHERE g.sitting_id = st.id AND g.ended_at IS NULL) AS running
       FROM exam_sitting st JOIN exam x ON x.id = st.exam_id
      WHERE st.finished_at IS NULL AND st.mode = 'app' ORDER BY st.started_at DESC, st.rowid DESC`,
  );
  return rows.map((row) => ({ id: row.id, examId: row.exam_id, examName: row.name, startedAt: row.started_at, running: Boolean(row.running) }));
}

// ---- sittings on screen

const CLOSE_ALL_SEGMENTS = 'UPDATE exam_segment SET ended_at = max(started_at, ?) WHERE ended_at IS NULL';
const CLOSE_SEGMENT_OF = 'UPDATE exam_segment SET ended_at = max(started_at, ?) WHERE sitting_id = ? AND ended_at IS NULL';
const OPEN_SEGMENT_OF = 'SELECT id, booklet_id, started_at FROM exam_segment WHERE sitting_id = ? AND ended_at IS NULL';
const INSERT_SEGMENT = 'INSERT INTO exam_segment (id, sitting_id, booklet_id, started_at, ended_at) VALUES (?, ?, ?, ?, NULL)';
const TOUCH_SITTING = 'UPDATE exam_sitting SET updated_at = ? WHERE id = ?';

async function bookletIdsOf(tx, examId) {
  return (await tx.all('SELECT id FROM exam_booklet WHERE exam_id = ? ORDER BY sort, rowid', [examId])).map((r) => r.id);
}

// The sitting to change, which must exist and be unfinished.
async function openSitting(tx, id) {
  const row = await tx.get('SELECT id, exam_id, finished_at, position FROM exam_sitting WHERE id = ?', [id]);
  if (!row) throw refuse('notFound');
  if (row.finished_at !== null && row.finished_at !== undefined) throw refuse('finished');
  return row;
}

export async function startSitting(db, examId, { at = now(), bookletId = null } = {}) {
  return inTransaction(db, async (tx) => {
    if (!(await tx.get('SELECT id FROM exam WHERE id = ?', [examId]))) throw refuse('notFound');
    const unfinished = await tx.get(
      `SELECT id FROM exam_sitting WHERE exam_id = ? AND mode = 'app' AND finished_at IS NULL
        ORDER BY started_at DESC, rowid DESC LIMIT 1`,
      [examId],
    );
    if (unfinished) return unfinished.id;
    await tx.run(CLOSE_ALL_SEGMENTS, [at]);
    const booklets = await bookletIdsOf(tx, examId);
    const first = booklets.includes(bookletId) ? bookletId : (booklets[0] ?? null);
    const id = newId();
    await tx.run(
      `INSERT INTO exam_sitting (id, exam_id, mode, started_at, taken_on, position, updated_at)
       VALUES (?, ?, 'app', ?, ?, ?, ?)`,
      [id, examId, at, isoDay(at), JSON.stringify({ bookletId: first, index: 0 }), at],
    );
    await tx.run(INSERT_SEGMENT, [newId(), id, first, at]);
    return id;
  });
}

export async function pauseSitting(db, id, { at = now() } = {}) {
  await inTransaction(db, async (tx) => {
    await openSitting(tx, id);
    await tx.run(CLOSE_SEGMENT_OF, [at, id]);
    await tx.run(TOUCH_SITTING, [at, id]);
  });
}

export async function resumeSitting(db, id, { at = now(), bookletId = null } = {}) {
  await inTransaction(db, async (tx) => {
    const sitting = await openSitting(tx, id);
    if (await tx.get(OPEN_SEGMENT_OF, [id])) return;
    await tx.run(CLOSE_ALL_SEGMENTS, [at]);
    const booklets = await bookletIdsOf(tx, sitting.exam_id);
    const placed = parsePosition(sitting.position)?.bookletId;
    const booklet = [bookletId, placed].find((b) => booklets.includes(b)) ?? booklets[0] ?? null;
    // Never before this sitting's latest end, so its segments never overlap (a clock set back).
    const { last } = await tx.get('SELECT max(ended_at) AS last FROM exam_segment WHERE sitting_id = ?', [id]);
    await tx.run(INSERT_SEGMENT, [newId(), id, booklet, Math.max(at, last ?? at)]);
    await tx.run(TOUCH_SITTING, [at, id]);
  });
}

export async function switchBooklet(db, id, bookletId, { at = now() } = {}) {
  await inTransaction(db, async (tx) => {
    const open = await tx.get(OPEN_SEGMENT_OF, [id]);
    if (!open || open.booklet_id === bookletId) return;
    const sitting = await tx.get('SELECT exam_id FROM exam_sitting WHERE id = ?', [id]);
    // A booklet of another exam is no place to go.
    if (!(await bookletIdsOf(tx, sitting.exam_id)).includes(bookletId)) return;
    await tx.run(CLOSE_SEGMENT_OF, [at, id]);
    await tx.run(INSERT_SEGMENT, [newId(), id, bookletId, Math.max(at, open.started_at)]);
  });
}

export async function saveSittingPosition(db, id, position) {
  const value = { bookletId: orNull(position?.bookletId), index: Number.isInteger(position?.index) ? position.index : 0 };
  await db.run('UPDATE exam_sitting SET position = ? WHERE id = ?', [JSON.stringify(value), id]);
}

// A question of this exam with an allowed choice, or a refusal.
function placedResponse(exam, { group, number, chosen = null, uncertain = false } = {}) {
  const identity = identityFromGroup(exam, group, number);
  if (!identity) throw refuse('response_identity', { group, number });
  if (chosen !== null && chosen !== undefined && !isChoice(chosen)) throw refuse('badAnswer', { group, number });
  return { ...identity, chosen: chosen ?? null, uncertain: uncertain ? 1 : 0 };
}

const keepsRow = (response) => response.chosen !== null || response.uncertain === 1;

export async function setResponse(db, sittingId, exam, input) {
  const response = placedResponse(exam, input);
  await inTransaction(db, async (tx) => {
    await openSitting(tx, sittingId);
    await tx.run(`DELETE FROM exam_response WHERE sitting_id = ? AND ${QUESTION_MATCH}`, [sittingId, ...questionParams(response)]);
    if (!keepsRow(response)) return;
    await tx.run(
      'INSERT INTO exam_response (sitting_id, booklet_id, section_id, number, chosen, uncertain) VALUES (?, ?, ?, ?, ?, ?)',
      [sittingId, ...questionParams(response), response.chosen, response.uncertain],
    );
  });
}

export async function finishSitting(db, id, { at = now(), reveal = true } = {}) {
  await inTransaction(db, async (tx) => {
    const sitting = await openSitting(tx, id);
    await tx.run(CLOSE_SEGMENT_OF, [at, id]);
    await tx.run(
      'UPDATE exam_sitting SET finished_at = ?, key_version_id = ?, revealed_at = ?, updated_at = ? WHERE id = ?',
      [at, await latestVersionId(tx, sitting.exam_id), reveal ? at : null, at, id],
    );
  });
}

export async function deleteSitting(db, id) {
  const { changes } = await db.run('DELETE FROM exam_sitting WHERE id = ?', [id]);
  if (!changes) throw refuse('notFound');
}

// ---- paper sittings

export async function savePaperSitting(db, { examId, takenOn = null, durationMs = null, responses = [], reveal = true, at = now() } = {}) {
  if (durationMs !== null && durationMs !== undefined && !isWhole(durationMs)) throw refuse('badDuration');
  if (takenOn !== null && takenOn !== undefined && !(typeof takenOn === 'string' && DAY_TEXT.test(takenOn))) throw refuse('badDate');
  return inTransaction(db, async (tx) => {
    const exam = await getExam(tx, examId);
    if (!exam) throw refuse('notFound');
    const seen = new Set();
    const rows = [];
    for (const input of responses ?? []) {
      const response = placedResponse(exam, input);
      const key = JSON.stringify(questionParams(response));
      if (seen.has(key)) throw refuse('duplicate', { group: input.group, number: input.number });
      seen.add(key);
      if (keepsRow(response)) rows.push(response);
    }
    const id = newId();
    await tx.run(
      `INSERT INTO exam_sitting (id, exam_id, mode, started_at, finished_at, taken_on, duration_ms, key_version_id,
         revealed_at, updated_at) VALUES (?, ?, 'paper', ?, ?, ?, ?, ?, ?, ?)`,
      [id, examId, at, at, takenOn ?? exam.takenOn ?? isoDay(at), durationMs ?? null, await latestVersionId(tx, examId),
        reveal ? at : null, at],
    );
    for (const part of chunks(rows, INSERT_CHUNK)) {
      await tx.run(
        `INSERT INTO exam_response (sitting_id, booklet_id, section_id, number, chosen, uncertain)
         VALUES ${placeholders(part.length, '(?, ?, ?, ?, ?, ?)')}`,
        part.flatMap((r) => [id, ...questionParams(r), r.chosen, r.uncertain]),
      );
    }
    return id;
  });
}

// ---- revealing and grading

export async function revealSitting(db, id, { at = now() } = {}) {
  await db.run('UPDATE exam_sitting SET revealed_at = coalesce(revealed_at, ?), updated_at = ? WHERE id = ?', [at, at, id]);
}

// Grades with the key's latest version: a key added after the sitting, or a regrade.
export async function gradeSitting(db, id) {
  return inTransaction(db, async (tx) => {
    const row = await tx.get('SELECT exam_id, finished_at FROM exam_sitting WHERE id = ?', [id]);
    if (!row) throw refuse('notFound');
    if (row.finished_at === null || row.finished_at === undefined) throw refuse('notFinished');
    const version = await latestVersionId(tx, row.exam_id);
    if (version !== null) await tx.run('UPDATE exam_sitting SET key_version_id = ?, updated_at = ? WHERE id = ?', [version, now(), id]);
    return version;
  });
}

// A sitting graded with an older version keeps it until the student regrades.
export async function gradeUngraded(db, examId) {
  await inTransaction(db, async (tx) => {
    const version = await latestVersionId(tx, examId);
    if (version === null) return;
    await tx.run(
      `UPDATE exam_sitting SET key_version_id = ?, updated_at = ?
        WHERE exam_id = ? AND finished_at IS NOT NULL AND key_version_id IS NULL`,
      [version, now(), examId],
    );
  });
}

// ---- results

function keyStateOf(sittingVersion, latest) {
  if (sittingVersion === null) return latest === null ? 'none' : 'available';
  return sittingVersion === latest ? 'graded' : 'newer';
}

function timeOf(sitting, at) {
  if (sitting.mode === 'paper') return sitting.durationMs;
  return sittingTime(sitting.segments, sitting.finishedAt ?? at).totalMs;
}

// Always scored with the version the sitting was graded with, never silently with a newer one.
export async function sittingResult(db, id, { at = now() } = {}) {
  const sitting = await getSitting(db, id);
  if (!sitting) return null;
  const exam = await getExam(db, sitting.examId);
  const latest = await latestVersionId(db, sitting.examId);
  const entries = sitting.keyVersionId === null ? null : await versionEntries(db, sitting.keyVersionId);
  const score = scoreSitting({ exam, responses: sitting.responses, entries });
  const revealed = sitting.revealedAt !== null;
  return {
    sitting,
    exam,
    score,
    shown: publicScore(score, revealed),
    revealed,
    keyState: keyStateOf(sitting.keyVersionId, latest),
    timeMs: timeOf(sitting, at),
  };
}

// ---- the heartbeat and recovery at launch

export async function getExamHeartbeat(db) {
  const value = await getSetting(db, HEARTBEAT_KEY, null);
  return value && typeof value === 'object' && Number.isFinite(value.at) ? { at: value.at } : null;
}

export async function writeExamHeartbeat(db, at = now()) {
  await setSetting(db, HEARTBEAT_KEY, { at });
}

/**
 * Pauses a sitting left running when the program closed, at its last heartbeat (its own start
 * without one). A heartbeat younger than the slack keeps it running only when the answer sheet of
 * its exam is what the program opens on (`sheetExamId`): elsewhere its clock would run unseen.
 */
export async function recoverSittings(db, { now: at = now(), sheetExamId = null } = {}) {
  const heartbeat = await getExamHeartbeat(db);
  return inTransaction(db, async (tx) => {
    const open = await tx.get(
      `SELECT g.id, g.started_at, st.id AS sitting_id, x.id AS exam_id, x.name AS exam_name
         FROM exam_segment g JOIN exam_sitting st ON st.id = g.sitting_id JOIN exam x ON x.id = st.exam_id
        WHERE g.ended_at IS NULL LIMIT 1`,
    );
    if (!open) return [];
    const plan = examRecovery({
      openSegment: { startedAt: open.started_at },
      heartbeatAt: heartbeat?.at ?? null,
      now: at,
      sheetOpen: isGiven(sheetExamId) && sheetExamId === open.exam_id,
    });
    if (!plan) return [];
    await tx.run('UPDATE exam_segment SET ended_at = ? WHERE id = ?', [plan.endAt, open.id]);
    await tx.run(TOUCH_SITTING, [at, open.sitting_id]);
    return [{ sittingId: open.sitting_id, examId: open.exam_id, examName: open.exam_name, pausedAt: plan.endAt }];
  });
}

// ---- counting a sitting as study time

export async function countSittingAsStudy(db, id, { subjectId = null, at = now() } = {}) {
  return inTransaction(db, async (tx) => {
    const sitting = await tx.get(
      `SELECT st.finished_at, st.mode, st.study_session_id, x.name FROM exam_sitting st
         JOIN exam x ON x.id = st.exam_id WHERE st.id = ?`,
      [id],
    );
    if (!sitting) throw refuse('notFound');
    if (sitting.finished_at === null || sitting.finished_at === undefined) throw refuse('notFinished');
    if (sitting.mode !== 'app') throw refuse('noRealTimes');
    if (sitting.study_session_id !== null && sitting.study_session_id !== undefined) throw refuse('already');
    const segments = (await tx.all(
      `SELECT started_at, ended_at FROM exam_segment
        WHERE sitting_id = ? AND ended_at IS NOT NULL AND ended_at > started_at ORDER BY started_at, rowid`,
      [id],
    )).map((g) => ({ startedAt: g.started_at, endedAt: g.ended_at }));
    if (segments.length === 0) throw refuse('empty');
    const first = segments[0].startedAt;
    const last = Math.max(...segments.map((s) => s.endedAt));
    const others = (await tx.all(
      'SELECT started_at, ended_at FROM session_segment WHERE started_at < ? AND (ended_at IS NULL OR ended_at > ?)',
      [last + DAY, first - DAY],
    )).map((g) => ({ startedAt: g.started_at, endedAt: orNull(g.ended_at) }));
    // Each piece is held to the limit of one segment; the sitting may run longer in total.
    const verdict = checkSegments(segments, others, at);
    if (!verdict.ok) throw refuse(verdict.problem, { index: verdict.index });
    const subject = isGiven(subjectId) ? await tx.get('SELECT id FROM subject WHERE id = ?', [subjectId]) : null;
    const sessionId = newId();
    await tx.run(
      `INSERT INTO study_session (id, subject_id, notes, mode, finished_at, created_at, updated_at, exam_sitting_id)
       VALUES (?, ?, ?, 'manual', ?, ?, ?, ?)`,
      [sessionId, subject?.id ?? null, cut(sitting.name, NOTES_MAX) || null, last, first, at, id],
    );
    for (const s of segments) {
      await tx.run('INSERT INTO session_segment (id, session_id, started_at, ended_at) VALUES (?, ?, ?, ?)',
        [newId(), sessionId, s.startedAt, s.endedAt]);
    }
    await tx.run('UPDATE exam_sitting SET study_session_id = ?, updated_at = ? WHERE id = ?', [sessionId, at, id]);
    return sessionId;
  });
}

// ---- the compare table

// The label a section is compared under: its subject's name, else its title.
const compareLabel = (row) => row.subjectName ?? row.title;

function bySubjectOf(score) {
  const groups = new Map();
  for (const row of score.sections) {
    if (row.percent === null) continue;
    const label = compareLabel(row);
    if (!groups.has(label)) groups.set(label, []);
    groups.get(label).push(row);
  }
  return new Map([...groups].map(([label, rows]) => [label, weightedPercent(rows)]));
}

export async function compareSittings(db, { provider = null } = {}) {
  const exams = (await listExams(db)).filter((exam) => provider === null || provider === undefined || exam.provider === provider);
  const rows = [];
  const scored = [];
  for (const exam of exams) {
    for (const sitting of exam.sittings) {
      if (sitting.finishedAt === null) continue;
      const row = {
        sittingId: sitting.id,
        examId: exam.id,
        examName: exam.name,
        provider: exam.provider,
        takenOn: sitting.takenOn,
        mode: sitting.mode,
        revealed: sitting.revealedAt !== null,
        graded: sitting.keyVersionId !== null,
        overall: null,
        bySubject: new Map(),
      };
      rows.push(row);
      if (row.revealed && row.graded) scored.push({ row, exam, versionId: sitting.keyVersionId });
    }
  }
  const responses = await responsesOf(db, scored.map((s) => s.row.sittingId));
  const versions = await entriesOf(db, scored.map((s) => s.versionId));
  for (const { row, exam, versionId } of scored) {
    const score = scoreSitting({ exam, responses: responses.get(row.sittingId), entries: versions.get(versionId) });
    row.overall = score.overall.percent;
    row.bySubject = bySubjectOf(score);
  }
  // "YYYY-MM-DD" sorts as text; a missing day goes last; equal days keep the exam order.
  const day = (row) => row.takenOn ?? '';
  return rows.sort((a, b) => (day(a) < day(b) ? 1 : day(a) > day(b) ? -1 : 0));
}

