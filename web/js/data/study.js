// Study sessions: starting, pausing, resuming, finishing and discarding them, what they are about,
// corrected and typed times, the history, totals, and the heartbeat and timer settings. Time lives
// only in `session_segment` rows with real timestamps; every change of more than one statement runs
// in one transaction.

import { ValidationError, ruleError } from './schema.js';
import { getSetting, setSetting } from './repos.js';
import { newId, now } from '../core/ids.js';
import { DAY, checkSegments, elapsed, recoveryPlan, stopMoment, totals } from '../core/study.js';
import { cleanNotes } from '../core/planner.js';

export const TIMED_MODES = Object.freeze(['stopwatch', 'countdown', 'pomodoro']);
export const TARGET_MAX = 600;
// Segments of many sessions are read this many session ids at a time.
export const ID_CHUNK = 400;
const DEFAULT_BREAK_MIN = 5;
const ONE_RUNNING_INDEX = 'session_segment_one_running';

const refuse = (code, fields) => new ValidationError(code, fields);
const orNull = (value) => (value === undefined ? null : value);
const idOrNull = (value) => (value === undefined || value === null || value === '' ? null : value);

function checkTarget(targetMin) {
  const target = Math.round(Number(targetMin));
  if (!Number.isFinite(target) || target < 1 || target > TARGET_MAX) throw refuse('badTarget');
  return target;
}

// ---- queries

const SESSION_SELECT = `SELECT s.id, s.subject_id, s.book_id, s.chapter_id, s.plan_task_id, s.notes, s.mode,
    s.target_min, s.break_min, s.break_until, s.finished_at, s.edited, s.exam_sitting_id, s.created_at,
    s.updated_at, sub.name AS subject_name, b.title AS book_title, c.title AS chapter_title,
    t.title AS task_title
  FROM study_session s
  LEFT JOIN subject sub ON sub.id = s.subject_id
  LEFT JOIN book b ON b.id = s.book_id
  LEFT JOIN chapter c ON c.id = s.chapter_id
  LEFT JOIN plan_task t ON t.id = s.plan_task_id`;

const SESSION_BY_ID = `${SESSION_SELECT} WHERE s.id = ?`;
const ACTIVE_SESSIONS = `${SESSION_SELECT} WHERE s.finished_at IS NULL ORDER BY s.created_at DESC, s.id DESC`;
const OPEN_SEGMENT = 'SELECT id, session_id, started_at FROM session_segment WHERE ended_at IS NULL LIMIT 1';
const CLOSE_SEGMENT = 'UPDATE session_segment SET ended_at = max(started_at, ?) WHERE session_id = ? AND ended_at IS NULL';
const INSERT_SEGMENT = 'INSERT INTO session_segment (id, session_id, started_at, ended_at) VALUES (?, ?, ?, ?)';
const LATEST_END = 'SELECT max(ended_at) AS last FROM session_segment WHERE session_id = ?';
const INSERT_SESSION = `INSERT INTO study_session (id, subject_id, book_id, chapter_id, plan_task_id, notes, mode,
    target_min, break_min, finished_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`;
const TASK_TO_DOING = "UPDATE plan_task SET status = 'doing', updated_at = ? WHERE id = ? AND status = 'todo'";
const TASK_TO_DONE = "UPDATE plan_task SET status = 'done', updated_at = ? WHERE id = ?";
const TASK_BACK_TO_TODO = `UPDATE plan_task SET status = 'todo', updated_at = ?
  WHERE id = ? AND status = 'doing' AND NOT EXISTS (SELECT 1 FROM study_session WHERE plan_task_id = ?)`;
const DELETE_SESSION = 'DELETE FROM study_session WHERE id = ?';
// Segments of other sessions that reach into [from, to); open ones reach up to now. Searched through
// the end-time index as the range read below is.
const OTHER_SEGMENTS_NEAR = `SELECT started_at, ended_at FROM session_segment
  WHERE ended_at > ?3 AND +started_at < ?2 AND session_id IS NOT ?1
  UNION ALL SELECT started_at, ended_at FROM session_segment
  WHERE ended_at IS NULL AND +started_at < ?2 AND session_id IS NOT ?1`;
// Two searches of the end-time index (ended after `from`; still running), so a day's read costs what
// reaches into it, not every segment that began before its end; the rows are put in order here.
const RANGE_COLUMNS = `g.id, g.session_id, g.started_at, g.ended_at, s.subject_id, s.plan_task_id
  FROM session_segment g JOIN study_session s ON s.id = g.session_id`;
// ?1 is the range's end and ?2 its start; `where` (over g and s) is added to each half, so its own
// parameters follow twice.
export const rangeSegmentsSql = (where = '1') => `SELECT ${RANGE_COLUMNS} WHERE g.ended_at > ?2 AND +g.started_at < ?1 AND ${where}
  UNION ALL SELECT ${RANGE_COLUMNS} WHERE g.ended_at IS NULL AND +g.started_at < ?1 AND ${where}`;
const RANGE_SEGMENTS = rangeSegmentsSql();
export const byStart = (a, b) => a.started_at - b.started_at || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

const segmentsOfIds = (n) => `SELECT id, session_id, started_at, ended_at FROM session_segment
  WHERE session_id IN (${Array(n).fill('?').join(', ')}) ORDER BY started_at, ended_at IS NULL, ended_at, id`;
const questionsOfIds = (n) => `SELECT study_session_id AS id, count(*) AS n FROM attempt
  WHERE study_session_id IN (${Array(n).fill('?').join(', ')}) GROUP BY study_session_id`;

// ---- records

const toSegment = (row) => ({ id: row.id, startedAt: row.started_at, endedAt: orNull(row.ended_at) });

export function sessionRow(row, segments = []) {
  return {
    id: row.id,
    subjectId: orNull(row.subject_id),
    bookId: orNull(row.book_id),
    chapterId: orNull(row.chapter_id),
    planTaskId: orNull(row.plan_task_id),
    notes: orNull(row.notes),
    mode: row.mode,
    targetMin: orNull(row.target_min),
    breakMin: orNull(row.break_min),
    breakUntil: orNull(row.break_until),
    finishedAt: orNull(row.finished_at),
    edited: Boolean(row.edited),
    examSittingId: orNull(row.exam_sitting_id),
    createdAt: row.created_at,
    updatedAt: row.updated_at ?? row.created_at,
    subjectName: orNull(row.subject_name),
    bookTitle: orNull(row.book_title),
    chapterTitle: orNull(row.chapter_title),
    taskTitle: orNull(row.task_title),
    segments,
  };
}

function chunks(list, size = ID_CHUNK) {
  const out = [];
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
  return out;
}

/** Segments by session id, each list ordered by start. */
export async function segmentsOf(db, ids) {
  const bySession = new Map(ids.map((id) => [id, []]));
  for (const part of chunks([...bySession.keys()])) {
    for (const row of await db.all(segmentsOfIds(part.length), part)) bySession.get(row.session_id).push(toSegment(row));
  }
  return bySession;
}

async function withSegments(db, rows) {
  const segments = await segmentsOf(db, rows.map((r) => r.id));
  return rows.map((row) => sessionRow(row, segments.get(row.id)));
}

async function questionCounts(db, ids) {
  const counts = new Map();
  for (const part of chunks(ids)) {
    for (const row of await db.all(questionsOfIds(part.length), part)) counts.set(row.id, Number(row.n));
  }
  return counts;
}

// A refusal by the one-running index becomes alreadyRunning, naming the session that runs.
async function mapStartError(db, error) {
  const text = error instanceof Error ? error.message : String(error ?? '');
  if (!text.includes(ONE_RUNNING_INDEX)) return ruleError(error);
  const open = await db.get(OPEN_SEGMENT).catch(() => null);
  return refuse('alreadyRunning', { blockedBy: open ? open.session_id : null });
}

async function runOrMapped(db, fn) {
  try {
    return await db.transaction(fn);
  } catch (error) {
    throw await mapStartError(db, error);
  }
}

async function refuseIfOtherRuns(tx, id) {
  const open = await tx.get(OPEN_SEGMENT);
  if (open && open.session_id !== id) throw refuse('alreadyRunning', { blockedBy: open.session_id });
  return open;
}

// ---- reading

export async function getSession(db, id) {
  const row = await db.get(SESSION_BY_ID, [id]);
  if (!row) return null;
  return (await withSegments(db, [row]))[0];
}

export async function activeSessions(db) {
  return withSegments(db, await db.all(ACTIVE_SESSIONS));
}

// ---- the clock's actions

export async function startSession(db, input = {}) {
  const at = input.at ?? now();
  const mode = TIMED_MODES.includes(input.mode) ? input.mode : 'stopwatch';
  const targetMin = mode === 'stopwatch' ? null : checkTarget(input.targetMin);
  const given = Math.round(Number(input.breakMin));
  const breakMin = mode === 'pomodoro' ? Math.max(1, Number.isFinite(given) ? given : DEFAULT_BREAK_MIN) : null;
  const planTaskId = idOrNull(input.planTaskId);
  const id = newId();
  await runOrMapped(db, async (tx) => {
    await refuseIfOtherRuns(tx, null);
    await tx.run(INSERT_SESSION, [
      id, idOrNull(input.subjectId), idOrNull(input.bookId), idOrNull(input.chapterId), planTaskId,
      cleanNotes(input.notes), mode, targetMin, breakMin, null, at, at,
    ]);
    await tx.run(INSERT_SEGMENT, [newId(), id, at, null]);
    if (planTaskId !== null) await tx.run(TASK_TO_DOING, [at, planTaskId]);
  });
  return getSession(db, id);
}

export async function pauseSession(db, id, { at = now(), breakUntil = null } = {}) {
  await db.transaction(async (tx) => {
    await tx.run(CLOSE_SEGMENT, [at, id]);
    await tx.run('UPDATE study_session SET break_until = ?, updated_at = ? WHERE id = ? AND finished_at IS NULL',
      [orNull(breakUntil), now(), id]);
  });
  return getSession(db, id);
}

export async function resumeSession(db, id, { at = now() } = {}) {
  await runOrMapped(db, async (tx) => {
    const row = await tx.get('SELECT finished_at FROM study_session WHERE id = ?', [id]);
    if (!row) throw refuse('notFound');
    if (row.finished_at !== null) throw refuse('finished');
    const open = await refuseIfOtherRuns(tx, id);
    if (!open) {
      // Never before the latest end, so segments never overlap.
      const { last } = await tx.get(LATEST_END, [id]);
      await tx.run(INSERT_SEGMENT, [newId(), id, Math.max(at, last ?? at), null]);
    }
    await tx.run('UPDATE study_session SET break_until = NULL, updated_at = ? WHERE id = ?', [at, id]);
  });
  return getSession(db, id);
}

// A session with under a second of study is not kept.
export const MIN_KEPT_MS = 1000;

export async function finishSession(db, id, { at = now(), taskDone = false } = {}) {
  return db.transaction(async (tx) => {
    const row = await tx.get('SELECT plan_task_id FROM study_session WHERE id = ?', [id]);
    if (!row) throw refuse('notFound');
    await tx.run(CLOSE_SEGMENT, [at, id]);
    const segments = (await segmentsOf(tx, [id])).get(id);
    const ms = elapsed(segments, at);
    if (ms < MIN_KEPT_MS) {
      await tx.run(DELETE_SESSION, [id]);
      return { removed: true, ms: 0 };
    }
    const finishedAt = Math.max(at, ...segments.map((s) => s.endedAt ?? at));
    await tx.run('UPDATE study_session SET finished_at = ?, break_until = NULL, updated_at = ? WHERE id = ?',
      [finishedAt, at, id]);
    if (taskDone && row.plan_task_id !== null) await tx.run(TASK_TO_DONE, [at, row.plan_task_id]);
    return { removed: false, ms };
  });
}

export async function discardSession(db, id) {
  await db.transaction(async (tx) => {
    const row = await tx.get('SELECT plan_task_id FROM study_session WHERE id = ?', [id]);
    if (!row) return;
    await tx.run(DELETE_SESSION, [id]);
    if (row.plan_task_id !== null) await tx.run(TASK_BACK_TO_TODO, [now(), row.plan_task_id, row.plan_task_id]);
  });
}

export { discardSession as deleteSession };

// A break end that was announced is over: the session just waits paused, and the end is not
// announced again after a restart.
export async function endBreak(db, id, breakUntil) {
  await db.run('UPDATE study_session SET break_until = NULL WHERE id = ? AND break_until = ?', [id, breakUntil]);
}

// ---- what a session is about, and its times

const EDIT_COLUMNS = [
  ['subjectId', 'subject_id', idOrNull],
  ['bookId', 'book_id', idOrNull],
  ['chapterId', 'chapter_id', idOrNull],
  ['planTaskId', 'plan_task_id', idOrNull],
  ['notes', 'notes', cleanNotes],
];

export async function updateSession(db, id, edit = {}) {
  const sets = [];
  const values = [];
  for (const [key, column, clean] of EDIT_COLUMNS) {
    if (!Object.prototype.hasOwnProperty.call(edit, key)) continue;
    sets.push(`${column} = ?`);
    values.push(clean(edit[key]));
  }
  sets.push('updated_at = ?');
  try {
    const { changes } = await db.run(`UPDATE study_session SET ${sets.join(', ')} WHERE id = ?`, [...values, now(), id]);
    if (!changes) throw refuse('notFound');
  } catch (error) {
    throw ruleError(error);
  }
  return getSession(db, id);
}

const finiteTimes = (segments) => segments.flatMap((s) => [s.startedAt, s.endedAt]).filter(Number.isFinite);

async function othersNear(tx, id, segments) {
  const times = finiteTimes(segments);
  if (times.length === 0) return [];
  const rows = await tx.all(OTHER_SEGMENTS_NEAR, [id, Math.max(...times) + DAY, Math.min(...times) - DAY]);
  return rows.map((r) => ({ startedAt: r.started_at, endedAt: orNull(r.ended_at) }));
}

function checked(segments, others, at) {
  const verdict = checkSegments(segments, others, at);
  if (!verdict.ok) throw refuse(verdict.problem, { index: verdict.index });
}

const hasEnd = (segment) => segment.endedAt !== null && segment.endedAt !== undefined;

export async function fixSegments(db, id, segments, { at = now() } = {}) {
  const list = (segments ?? []).map((s) => ({ startedAt: s.startedAt, endedAt: orNull(s.endedAt) }));
  await db.transaction(async (tx) => {
    const row = await tx.get('SELECT finished_at FROM study_session WHERE id = ?', [id]);
    if (!row) throw refuse('notFound');
    if (row.finished_at === null) throw refuse('notFinished');
    const open = list.findIndex((s) => !hasEnd(s));
    if (open >= 0) throw refuse('order', { index: open });
    checked(list, await othersNear(tx, id, list), at);
    await tx.run('DELETE FROM session_segment WHERE session_id = ?', [id]);
    await tx.batch(list.map((s) => [INSERT_SEGMENT, [newId(), id, s.startedAt, s.endedAt]]));
    await tx.run('UPDATE study_session SET finished_at = ?, edited = 1, updated_at = ? WHERE id = ?',
      [Math.max(...list.map((s) => s.endedAt)), at, id]);
  });
  return getSession(db, id);
}

export async function addManualSession(db, input = {}) {
  const at = input.at ?? now();
  const segment = { startedAt: input.startedAt, endedAt: orNull(input.endedAt) };
  const id = newId();
  try {
    await db.transaction(async (tx) => {
      if (!hasEnd(segment)) throw refuse('order', { index: 0 });
      checked([segment], await othersNear(tx, null, [segment]), at);
      await tx.run(INSERT_SESSION, [
        id, idOrNull(input.subjectId), idOrNull(input.bookId), idOrNull(input.chapterId), idOrNull(input.planTaskId),
        cleanNotes(input.notes), 'manual', null, null, segment.endedAt, segment.startedAt, at,
      ]);
      await tx.run(INSERT_SEGMENT, [newId(), id, segment.startedAt, segment.endedAt]);
    });
  } catch (error) {
    throw ruleError(error);
  }
  return getSession(db, id);
}

// ---- history, ranges and totals

export const PAGE_SIZE = 20;

export async function listSessions(db, { limit = PAGE_SIZE, cursor = null } = {}) {
  const size = Number.isInteger(limit) && limit > 0 ? limit : PAGE_SIZE;
  const after = cursor ? 'AND (s.created_at < ? OR (s.created_at = ? AND s.id < ?))' : '';
  const params = cursor ? [cursor.createdAt, cursor.createdAt, cursor.id] : [];
  const rows = await db.all(
    `${SESSION_SELECT} WHERE s.finished_at IS NOT NULL ${after} ORDER BY s.created_at DESC, s.id DESC LIMIT ?`,
    [...params, size + 1],
  );
  const page = rows.slice(0, size);
  const sessions = await withSegments(db, page);
  const counts = await questionCounts(db, page.map((r) => r.id));
  const at = now();
  const items = sessions.map((s) => ({ ...s, ms: elapsed(s.segments, at), questions: counts.get(s.id) ?? 0 }));
  const last = items[items.length - 1];
  return { items, next: rows.length > size ? { createdAt: last.createdAt, id: last.id } : null };
}

/** How many questions were logged in the session. */
export async function sessionQuestionCount(db, id) {
  return (await questionCounts(db, [id])).get(id) ?? 0;
}

export async function sessionsInRange(db, from, to) {
  const bySession = new Map();
  for (const row of (await db.all(RANGE_SEGMENTS, [to, from])).sort(byStart)) {
    let session = bySession.get(row.session_id);
    if (!session) {
      session = { id: row.session_id, subjectId: orNull(row.subject_id), planTaskId: orNull(row.plan_task_id), segments: [] };
      bySession.set(row.session_id, session);
    }
    session.segments.push(toSegment(row));
  }
  return [...bySession.values()];
}

export async function studyTotals(db, from, to, at = now()) {
  const { total, bySubject } = totals(await sessionsInRange(db, from, to), from, to, at);
  const names = new Map((await db.all('SELECT id, name FROM subject')).map((r) => [r.id, r.name]));
  return { total, bySubject: bySubject.map((s) => ({ ...s, name: names.get(s.subjectId) ?? null })) };
}

// ---- heartbeat and recovery

export const HEARTBEAT_KEY = 'studyHeartbeat';
export const TIMER_SETUP_KEY = 'timerSetup';

export async function getHeartbeat(db) {
  const value = await getSetting(db, HEARTBEAT_KEY, null);
  return value && typeof value === 'object' ? value : null;
}

export async function writeHeartbeat(db, hb) {
  if (hb === null || hb === undefined) {
    await db.run('DELETE FROM settings WHERE key = ?', [HEARTBEAT_KEY]);
    return;
  }
  await setSetting(db, HEARTBEAT_KEY, { sessionId: hb.sessionId, at: hb.at, touchAt: orNull(hb.touchAt) });
}

// A countdown or Pomodoro block that reached its end never counts past it, whatever the answer.
export async function recoverSession(db, id, choice, heartbeatAt, { at = now() } = {}) {
  const session = await getSession(db, id);
  if (!session) return null;
  const openSegment = session.segments.find((s) => s.endedAt === null);
  if (!openSegment) return session;
  const plan = recoveryPlan(choice, { openSegment, heartbeatAt });
  if (plan.action === 'discard') {
    await discardSession(db, id);
    return null;
  }
  if (plan.action === 'end') {
    const stop = stopMoment(session, at);
    return pauseSession(db, id, { at: stop === null ? plan.endedAt : Math.min(plan.endedAt, stop) });
  }
  return session;
}

export async function setSessionMode(db, id, mode, targetMin) {
  if (!TIMED_MODES.includes(mode)) throw refuse('badMode');
  const target = mode === 'stopwatch' ? null : checkTarget(targetMin);
  try {
    await db.run(
      `UPDATE study_session SET mode = ?, target_min = ?,
         break_min = CASE WHEN ? = 'pomodoro' THEN break_min ELSE NULL END, break_until = NULL, updated_at = ?
       WHERE id = ?`,
      [mode, target, mode, now(), id],
    );
  } catch (error) {
    throw ruleError(error);
  }
}

export async function getTimerSetup(db) {
  const value = await getSetting(db, TIMER_SETUP_KEY, {});
  return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
}

export async function setTimerSetup(db, v) {
  await setSetting(db, TIMER_SETUP_KEY, v ?? {});
}
