// Logged questions: logging one or a batch graded against the latest key inside
// the writing transaction, fixing, revealing withheld results, and the lists the
// question screens page through. Every list is newest first on (time, id) and
// pages after the last record shown, never by offset.

import { ValidationError, ruleError } from './errors.js';
import { getBook, getSetting, setSetting } from './repos.js';
import { chunks, placeholders } from './statements.js';
import { newId, now } from '../core/ids.js';
import { isGiven } from '../core/question.js';
import { valueOf } from '../core/answer-key.js';
import {
  AttemptError,
  keyStatus,
  gradeAttempt,
  regradeAttempt,
  checkQuestion,
  cleanDuration,
} from '../core/attempts.js';

export const TOPIC_MAX = 60;
export const NOTE_MAX = 500;
export const BATCH_CHUNK = 100;
const REVEAL_CHUNK = 500;

const refuse = (code, fields) => new ValidationError(code, fields);
const orNull = (value) => (value === undefined ? null : value);

// ---- what may be shown: the storage twin of isRevealed (core/attempts.js)

const column = (table, name) => (table ? `${table}.${name}` : name);

/** SQL: the result may be shown (self-marked, or revealed). */
export const resultShown = (table = 'a') =>
  `(${column(table, 'result_source')} = 'self' OR ${column(table, 'revealed_at')} IS NOT NULL)`;

/**
 * SQL: the result is withheld, the exact complement of resultShown. Written as
 * the partial index attempt_unrevealed is, so that the index serves it; use it
 * only as a term joined with AND.
 */
export const resultWithheld = (table = 'a') =>
  `${column(table, 'result_source')} = 'key' AND ${column(table, 'revealed_at')} IS NULL`;

// ---- records

const SELECT_ATTEMPT = `SELECT a.id, a.book_id, a.chapter_id, a.number, a.chosen, a.correct_answer, a.result,
  a.result_source, a.guessed, a.duration_ms, a.attempted_at, a.note, a.topic, a.key_version_id, a.reviewed,
  a.revealed_at, a.session_id, a.study_session_id, b.title AS book_title, c.title AS chapter_title`;
const FROM_ATTEMPT = 'FROM attempt a JOIN book b ON b.id = a.book_id LEFT JOIN chapter c ON c.id = a.chapter_id';

const toAttempt = (row) => ({
  id: row.id,
  bookId: row.book_id,
  chapterId: orNull(row.chapter_id),
  number: row.number,
  chosen: orNull(row.chosen),
  correctAnswer: orNull(row.correct_answer),
  result: row.result,
  resultSource: row.result_source,
  guessed: row.guessed === 1,
  durationMs: orNull(row.duration_ms),
  attemptedAt: row.attempted_at,
  note: orNull(row.note),
  topic: orNull(row.topic),
  keyVersionId: orNull(row.key_version_id),
  reviewed: row.reviewed === 1,
  revealedAt: orNull(row.revealed_at),
  sessionId: orNull(row.session_id),
  studySessionId: orNull(row.study_session_id),
  bookTitle: row.book_title,
  chapterTitle: orNull(row.chapter_title),
});

const COLUMNS = ['id', 'book_id', 'chapter_id', 'number', 'chosen', 'correct_answer', 'result', 'result_source',
  'guessed', 'duration_ms', 'attempted_at', 'note', 'topic', 'key_version_id', 'reviewed', 'revealed_at',
  'session_id', 'study_session_id'];
const ROW = `(${placeholders(COLUMNS.length)})`;
const insertAttempts = (count) => `INSERT INTO attempt (${COLUMNS.join(', ')}) VALUES ${placeholders(count, ROW)}`;

const rowValues = (a) => [a.id, a.bookId, a.chapterId, a.number, a.chosen, a.correctAnswer, a.result, a.resultSource,
  a.guessed ? 1 : 0, a.durationMs, a.attemptedAt, a.note, a.topic, a.keyVersionId, 0, a.revealedAt,
  a.sessionId, a.studySessionId];

// Trimmed, empty as null, cut to the limit without splitting a character.
function cleanText(value, max) {
  if (value === null || value === undefined) return null;
  const text = String(value).trim();
  if (text === '') return null;
  const chars = [...text];
  return chars.length > max ? chars.slice(0, max).join('') : text;
}

function timeOf(at) {
  if (at === undefined || at === null) return now();
  if (!Number.isSafeInteger(at) || at < 0) throw refuse('badInput');
  return at;
}

// A rule of grading refuses with its own code; anything else it throws is bad input.
function graded(fn) {
  try {
    return fn();
  } catch (error) {
    if (error instanceof AttemptError) throw refuse(error.code);
    throw refuse('badInput', { cause: error });
  }
}

async function inTransaction(db, fn) {
  try {
    return await db.transaction(fn);
  } catch (error) {
    throw ruleError(error);
  }
}

// ---- settings

export async function getRevealMode(db) {
  return (await getSetting(db, 'revealMode', 'now')) === 'later' ? 'later' : 'now';
}

export async function setRevealMode(db, mode) {
  await setSetting(db, 'revealMode', mode === 'later' ? 'later' : 'now');
}

export async function getLoggerState(db) {
  const state = await getSetting(db, 'logger', {});
  return state !== null && typeof state === 'object' && !Array.isArray(state) ? state : {};
}

export async function setLoggerState(db, state) {
  await setSetting(db, 'logger', state ?? {});
}

// ---- the key's answer for one question

export async function keyValueFor(db, bookId, chapterId, number) {
  const row = await db.get(
    `SELECT v.id AS version_id, e.state, e.answer
       FROM answer_key k
       JOIN answer_key_version v ON v.answer_key_id = k.id
       LEFT JOIN answer_entry e ON e.version_id = v.id AND ifnull(e.chapter_id, '') = ifnull(?, '')
        AND ifnull(e.booklet_id, '') = '' AND ifnull(e.section_id, '') = '' AND e.number = ?
      WHERE k.book_id = ?
      ORDER BY v.version DESC LIMIT 1`,
    [orNull(chapterId), number, bookId],
  );
  if (!row) return { versionId: null, value: null };
  const entry = row.state === null || row.state === undefined ? null : { state: row.state, answer: row.answer };
  return { versionId: row.version_id, value: valueOf(entry) };
}

// ---- logging

function questionOf(book, chapterId, number, extra) {
  const check = checkQuestion(book, { chapterId: orNull(chapterId), number });
  if (!check.ok) {
    const fields = { ...extra };
    if (check.max !== undefined) fields.max = check.max;
    throw refuse(check.problem, fields);
  }
  return check;
}

export async function logAttempt(db, input = {}) {
  const at = timeOf(input.at);
  return inTransaction(db, async (tx) => {
    const book = await getBook(tx, input.bookId);
    if (!book) throw refuse('notFound');
    const question = questionOf(book, input.chapterId, input.number);
    const key = await keyValueFor(tx, book.id, question.chapterId, question.number);
    const grade = graded(() => gradeAttempt({ keyValue: key.value, chosen: input.chosen, selfResult: input.selfResult }));
    const attempt = {
      id: newId(),
      bookId: book.id,
      chapterId: question.chapterId,
      number: question.number,
      ...grade,
      guessed: Boolean(input.guessed),
      durationMs: cleanDuration(input.durationMs ?? null),
      attemptedAt: at,
      note: cleanText(input.note, NOTE_MAX),
      topic: cleanText(input.topic, TOPIC_MAX),
      keyVersionId: grade.resultSource === 'key' ? key.versionId : null,
      reviewed: false,
      // A result the student gave is never hidden.
      revealedAt: grade.resultSource === 'self' || input.reveal ? at : null,
      sessionId: orNull(input.sessionId),
      studySessionId: orNull(input.studySessionId),
    };
    await tx.run(insertAttempts(1), rowValues(attempt));
    return { ...attempt, bookTitle: book.title, chapterTitle: question.labelChapter?.title ?? null };
  });
}

// The value the row was previewed with; rows made without one (not from
// batchAttempts) stand for what their grade implies.
function previewedKeyMatches(attempt, value) {
  if (attempt.keyValue !== undefined) return attempt.keyValue === value;
  if (attempt.resultSource === 'key') return attempt.correctAnswer === value;
  return keyStatus(value) !== 'known';
}

// All or nothing: when the key changed between the preview and now for any row,
// nothing is saved, so a known key always grades what is stored.
export async function logBatch(db, { bookId, attempts, reveal = false, sessionId = null, at } = {}) {
  if (!Array.isArray(attempts)) throw refuse('badInput');
  const t = timeOf(at);
  return inTransaction(db, async (tx) => {
    const book = await getBook(tx, bookId);
    if (!book) throw refuse('notFound');
    const rows = [];
    for (let i = 0; i < attempts.length; i += 1) {
      const given = attempts[i] ?? {};
      const question = questionOf(book, given.chapterId, given.number, { number: given.number });
      const key = await keyValueFor(tx, book.id, question.chapterId, question.number);
      if (!previewedKeyMatches(given, key.value)) throw refuse('keyChanged', { number: question.number });
      const grade = graded(() => gradeAttempt({ keyValue: key.value, chosen: given.chosen, selfResult: given.result }));
      rows.push({
        id: newId(),
        bookId: book.id,
        chapterId: question.chapterId,
        number: question.number,
        ...grade,
        guessed: Boolean(given.guessed),
        durationMs: null,
        attemptedAt: t + i,
        note: null,
        topic: null,
        keyVersionId: grade.resultSource === 'key' ? key.versionId : null,
        revealedAt: grade.resultSource === 'self' || reveal ? t : null,
        sessionId: orNull(sessionId),
        studySessionId: null,
      });
    }
    for (const part of chunks(rows, BATCH_CHUNK)) await tx.run(insertAttempts(part.length), part.flatMap(rowValues));
    return rows.length;
  });
}

// ---- reading and fixing one attempt

export async function getAttempt(db, id) {
  const row = await db.get(`${SELECT_ATTEMPT} ${FROM_ATTEMPT} WHERE a.id = ?`, [id]);
  return row ? toAttempt(row) : null;
}

const names = (edit, field) => Object.prototype.hasOwnProperty.call(edit, field) && edit[field] !== undefined;

// The key answer, source, key version, reveal time, time and question never change.
export async function updateAttempt(db, id, edit = {}) {
  const change = edit ?? {};
  await inTransaction(db, async (tx) => {
    const row = await tx.get(
      'SELECT chosen, correct_answer, result, result_source, guessed, duration_ms, note, topic FROM attempt WHERE id = ?',
      [id],
    );
    if (!row) throw refuse('notFound');
    const current = {
      chosen: orNull(row.chosen),
      correctAnswer: orNull(row.correct_answer),
      result: row.result,
      resultSource: row.result_source,
    };
    const grade = names(change, 'chosen') || names(change, 'selfResult')
      ? graded(() => regradeAttempt(current, change))
      : current;
    await tx.run(
      'UPDATE attempt SET chosen = ?, result = ?, guessed = ?, duration_ms = ?, note = ?, topic = ? WHERE id = ?',
      [
        grade.chosen,
        grade.result,
        names(change, 'guessed') ? (change.guessed ? 1 : 0) : row.guessed,
        names(change, 'durationMs') ? cleanDuration(change.durationMs) : orNull(row.duration_ms),
        names(change, 'note') ? cleanText(change.note, NOTE_MAX) : orNull(row.note),
        names(change, 'topic') ? cleanText(change.topic, TOPIC_MAX) : orNull(row.topic),
        id,
      ],
    );
  });
}

export async function deleteAttempt(db, id) {
  await db.run('DELETE FROM attempt WHERE id = ?', [id]);
}

export async function setReviewed(db, id, flag) {
  await db.run('UPDATE attempt SET reviewed = ? WHERE id = ?', [flag ? 1 : 0, id]);
}

// ---- lists

const NEWEST_FIRST = 'ORDER BY a.attempted_at DESC, a.id DESC';

const pageSize = (limit, fallback) => (Number.isInteger(limit) && limit >= 1 ? limit : fallback);

// Strictly after the cursor's record: an earlier time, or the same time and a
// smaller id. The first term lets the time index start at the cursor.
function after(cursor) {
  if (!cursor) return { sql: '', params: [] };
  return {
    sql: 'AND a.attempted_at <= ? AND (a.attempted_at < ? OR a.id < ?)',
    params: [cursor.attemptedAt, cursor.attemptedAt, cursor.id],
  };
}

async function page(db, { where, params = [], cursor, limit, extra = '' }) {
  const next = after(cursor);
  const rows = await db.all(
    `${SELECT_ATTEMPT}${extra} ${FROM_ATTEMPT} WHERE ${where} ${next.sql} ${NEWEST_FIRST} LIMIT ?`,
    [...params, ...next.params, limit],
  );
  return rows;
}

export async function recentAttempts(db, { limit = 30, cursor = null } = {}) {
  const rows = await page(db, { where: '1', cursor, limit: pageSize(limit, 30) });
  return rows.map(toAttempt);
}

export async function unrevealedAttempts(db, { limit = 50, cursor = null } = {}) {
  const rows = await page(db, { where: resultWithheld(), cursor, limit: pageSize(limit, 50) });
  return rows.map(toAttempt);
}

export async function unrevealedCount(db) {
  const row = await db.get(`SELECT count(*) AS n FROM attempt a WHERE ${resultWithheld()}`);
  return Number(row.n);
}

// The filter is spelled as the partial index attempt_mistakes is, so that it serves the list.
const MISTAKE = "(a.result IN ('wrong', 'skipped') OR a.guessed = 1)";
const TRIES = `, (SELECT count(*) FROM attempt t
  WHERE t.book_id = a.book_id AND t.chapter_id IS a.chapter_id AND t.number = a.number) AS tries`;

export async function mistakes(db, { bookId = null, chapterId = null, includeReviewed = false, limit = 40, cursor = null } = {}) {
  const where = [MISTAKE, resultShown()];
  const params = [];
  if (!includeReviewed) where.push('a.reviewed = 0');
  if (isGiven(bookId)) {
    where.push('a.book_id = ?');
    params.push(bookId);
  }
  if (isGiven(chapterId)) {
    where.push('a.chapter_id = ?');
    params.push(chapterId);
  }
  const rows = await page(db, { where: where.join(' AND '), params, cursor, limit: pageSize(limit, 40), extra: TRIES });
  return rows.map((row) => ({ ...toAttempt(row), tries: Number(row.tries) }));
}

// A withheld result is never the last time the student saw the question.
export async function questionInfo(db, bookId, chapterId, number) {
  const question = 'a.book_id = ? AND a.chapter_id IS ? AND a.number = ?';
  const params = [bookId, orNull(chapterId), number];
  const count = await db.get(`SELECT count(*) AS n FROM attempt a WHERE ${question}`, params);
  const attempts = Number(count.n);
  if (attempts === 0) return { attempts, lastSeen: null };
  const last = await db.get(
    `SELECT a.result, a.attempted_at FROM attempt a WHERE ${question} AND ${resultShown()} ${NEWEST_FIRST} LIMIT 1`,
    params,
  );
  return { attempts, lastSeen: last ? { result: last.result, at: last.attempted_at } : null };
}

// One UPDATE for a run or for all; a long list of ids in one transaction.
export async function revealAttempts(db, { ids = null, sessionId = null, all = false } = {}) {
  const t = now();
  const base = `UPDATE attempt SET revealed_at = ? WHERE ${resultWithheld('')}`;
  if (all === true) return (await db.run(base, [t])).changes;
  if (isGiven(sessionId)) return (await db.run(`${base} AND session_id = ?`, [t, sessionId])).changes;
  const list = Array.isArray(ids) ? ids.filter(isGiven) : [];
  if (list.length === 0) return 0;
  const reveal = (run, part) => run(`${base} AND id IN (${placeholders(part.length)})`, [t, ...part]);
  if (list.length <= REVEAL_CHUNK) return (await reveal((sql, p) => db.run(sql, p), list)).changes;
  return inTransaction(db, async (tx) => {
    let changed = 0;
    for (const part of chunks(list, REVEAL_CHUNK)) changed += (await reveal((sql, p) => tx.run(sql, p), part)).changes;
    return changed;
  });
}

// Results are counted only where the student may see them.
export async function dayStats(db, from, to) {
  const shown = resultShown();
  const row = await db.get(
    `SELECT count(*) AS total,
            ifnull(sum(${resultWithheld()}), 0) AS hidden,
            ifnull(sum(${shown} AND a.result = 'correct'), 0) AS correct,
            ifnull(sum(${shown} AND a.result = 'wrong'), 0) AS wrong,
            ifnull(sum(${shown} AND a.result = 'skipped'), 0) AS skipped
       FROM attempt a WHERE a.attempted_at >= ? AND a.attempted_at < ?`,
    [from, to],
  );
  return {
    total: Number(row.total),
    hidden: Number(row.hidden),
    correct: Number(row.correct),
    wrong: Number(row.wrong),
    skipped: Number(row.skipped),
  };
}

export async function recentTopics(db, bookId, { limit = 8 } = {}) {
  const rows = await db.all(
    `SELECT a.topic FROM attempt a WHERE a.book_id = ? AND a.topic IS NOT NULL
      GROUP BY a.topic ORDER BY max(a.attempted_at) DESC, a.topic LIMIT ?`,
    [bookId, pageSize(limit, 8)],
  );
  return rows.map((row) => row.topic);
}
