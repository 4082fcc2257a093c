// Plan tasks in storage. A task's progress is computed each time from the sessions linked to it and
// the questions logged in those sessions, so nothing is counted twice.

import { ValidationError, ruleError } from './schema.js';
import { now, newId } from '../core/ids.js';
import { addDays, weekStart } from '../core/study.js';
import { STATUSES, checkTask, copyWeek, taskProgress } from '../core/planner.js';

const refuse = (code, fields) => new ValidationError(code, fields);
const orNull = (value) => (value === undefined ? null : value);

const TASK_SELECT = `SELECT t.id, t.title, t.subject_id, t.book_id, t.chapter_id, t.day, t.starts_at,
    t.planned_minutes, t.question_target, t.status, t.notes, t.remind_min, t.reminded_at, t.created_at,
    t.updated_at, s.name AS subject_name, b.title AS book_title, c.title AS chapter_title
  FROM plan_task t
  LEFT JOIN subject s ON s.id = t.subject_id
  LEFT JOIN book b ON b.id = t.book_id
  LEFT JOIN chapter c ON c.id = t.chapter_id`;
const TASK_ORDER = 'ORDER BY t.day, t.starts_at IS NULL, t.starts_at, t.created_at, t.id';
const TASKS_OF_DAYS = `${TASK_SELECT} WHERE t.day BETWEEN ? AND ? ${TASK_ORDER}`;
const TASK_BY_ID = `${TASK_SELECT} WHERE t.id = ?`;
const REMINDER_TASKS = `${TASK_SELECT}
  WHERE t.day IN (?, ?) AND t.status = 'todo' AND t.remind_min IS NOT NULL AND t.starts_at IS NOT NULL
    AND t.reminded_at IS NULL ${TASK_ORDER}`;
const INSERT_TASK = `INSERT INTO plan_task (id, title, subject_id, book_id, chapter_id, day, starts_at, planned_minutes,
    question_target, status, notes, remind_min, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`;
const UPDATE_TASK = `UPDATE plan_task SET title = ?, subject_id = ?, book_id = ?, chapter_id = ?, day = ?, starts_at = ?,
    planned_minutes = ?, question_target = ?, status = ?, notes = ?, remind_min = ?,
    reminded_at = CASE WHEN ? THEN NULL ELSE reminded_at END, updated_at = ?
  WHERE id = ?`;
const NAMES = `SELECT
    (SELECT name FROM subject WHERE id = ?) AS subject_name,
    (SELECT title FROM book WHERE id = ?) AS book_title,
    (SELECT title FROM chapter WHERE id = ?) AS chapter_title`;

// The two statements of progress, for the tasks that `where` picks (an SQL condition on `t`).
const progressSegments = (where) => `SELECT s.plan_task_id AS task_id, g.started_at, g.ended_at
  FROM session_segment g JOIN study_session s ON s.id = g.session_id
  WHERE s.plan_task_id IN (SELECT t.id FROM plan_task t WHERE ${where})`;
const progressQuestions = (where) => `SELECT s.plan_task_id AS task_id, count(*) AS n
  FROM attempt a JOIN study_session s ON s.id = a.study_session_id
  WHERE s.plan_task_id IN (SELECT t.id FROM plan_task t WHERE ${where})
  GROUP BY s.plan_task_id`;

export function taskRow(row) {
  return {
    id: row.id,
    title: row.title,
    subjectId: orNull(row.subject_id),
    bookId: orNull(row.book_id),
    chapterId: orNull(row.chapter_id),
    day: orNull(row.day),
    startMin: orNull(row.starts_at),
    plannedMin: orNull(row.planned_minutes),
    questionTarget: orNull(row.question_target),
    status: row.status,
    notes: orNull(row.notes),
    remindMin: orNull(row.remind_min),
    remindedAt: orNull(row.reminded_at),
    createdAt: row.created_at,
    updatedAt: row.updated_at,
    subjectName: orNull(row.subject_name),
    bookTitle: orNull(row.book_title),
    chapterTitle: orNull(row.chapter_title),
  };
}

async function withProgress(db, rows, where, params, at) {
  const sessions = new Map();
  for (const row of await db.all(progressSegments(where), params)) {
    if (!sessions.has(row.task_id)) sessions.set(row.task_id, []);
    sessions.get(row.task_id).push({ startedAt: row.started_at, endedAt: orNull(row.ended_at) });
  }
  const questions = new Map();
  for (const row of await db.all(progressQuestions(where), params)) questions.set(row.task_id, Number(row.n));
  return rows.map((row) => {
    const task = taskRow(row);
    // All the task's segments as one list: only their sum matters.
    const linked = sessions.has(task.id) ? [{ segments: sessions.get(task.id) }] : [];
    return { ...task, progress: taskProgress(task, linked, questions.get(task.id) ?? 0, at) };
  });
}

export async function listTasks(db, fromDay, toDay = fromDay, { at = now() } = {}) {
  const last = toDay ?? fromDay;
  const rows = await db.all(TASKS_OF_DAYS, [fromDay, last]);
  if (rows.length === 0) return [];
  return withProgress(db, rows, 't.day BETWEEN ? AND ?', [fromDay, last], at);
}

export async function getTask(db, id, { at = now() } = {}) {
  const row = await db.get(TASK_BY_ID, [id]);
  if (!row) return null;
  return (await withProgress(db, [row], 't.id = ?', [id], at))[0];
}

function taskValues(task) {
  return [
    task.title, task.subjectId, task.bookId, task.chapterId, task.day, task.startMin, task.plannedMin,
    task.questionTarget, task.status, task.notes, task.remindMin,
  ];
}

export async function saveTask(db, draft = {}, id = null) {
  let savedId = id;
  try {
    await db.transaction(async (tx) => {
      const names = await tx.get(NAMES, [orNull(draft.subjectId), orNull(draft.bookId), orNull(draft.chapterId)]);
      const verdict = checkTask(draft, {
        subjectName: names.subject_name,
        bookTitle: names.book_title,
        chapterTitle: names.chapter_title,
      });
      if (!verdict.ok) throw refuse(verdict.problem);
      const { task } = verdict;
      const t = now();
      if (savedId === null || savedId === undefined) {
        savedId = newId();
        await tx.run(INSERT_TASK, [savedId, ...taskValues(task), t, t]);
        return;
      }
      const stored = await tx.get('SELECT day, starts_at, remind_min FROM plan_task WHERE id = ?', [savedId]);
      if (!stored) throw refuse('notFound');
      // A changed day, time or reminder lets the reminder fire again.
      const moved = stored.day !== task.day || stored.starts_at !== task.startMin || stored.remind_min !== task.remindMin;
      await tx.run(UPDATE_TASK, [...taskValues(task), moved ? 1 : 0, t, savedId]);
    });
  } catch (error) {
    throw ruleError(error);
  }
  return getTask(db, savedId);
}

export async function setTaskStatus(db, id, status) {
  if (!STATUSES.includes(status)) throw refuse('badStatus');
  const { changes } = await db.run('UPDATE plan_task SET status = ?, updated_at = ? WHERE id = ?', [status, now(), id]);
  if (!changes) throw refuse('notFound');
}

// The time of day stays; a reminder already shown may be shown again on the new day.
export async function rescheduleTask(db, id, day) {
  let changes;
  try {
    ({ changes } = await db.run('UPDATE plan_task SET day = ?, reminded_at = NULL, updated_at = ? WHERE id = ?',
      [day, now(), id]));
  } catch (error) {
    throw ruleError(error);
  }
  if (!changes) throw refuse('notFound');
}

// Its sessions and their questions stay, only unlinked.
export async function deleteTask(db, id) {
  await db.run('DELETE FROM plan_task WHERE id = ?', [id]);
}

export async function taskSessionCount(db, id) {
  const row = await db.get('SELECT count(*) AS n FROM study_session WHERE plan_task_id = ?', [id]);
  return Number(row.n);
}

export async function copyWeekTasks(db, weekStartDay) {
  const first = weekStart(weekStartDay);
  const nextFirst = addDays(first, 7);
  try {
    return await db.transaction(async (tx) => {
      const thisWeek = (await tx.all(`${TASK_SELECT} WHERE t.day BETWEEN ? AND ? ORDER BY t.day, t.created_at, t.id`,
        [first, addDays(first, 6)])).map(taskRow);
      const nextWeek = (await tx.all(`${TASK_SELECT} WHERE t.day BETWEEN ? AND ?`, [nextFirst, addDays(nextFirst, 6)]))
        .map(taskRow);
      const t = now();
      let added = 0;
      for (const draft of copyWeek(thisWeek, nextWeek)) {
        const verdict = checkTask(draft);
        if (!verdict.ok) continue;
        // One millisecond apart, so the copies keep their order within a day.
        await tx.run(INSERT_TASK, [newId(), ...taskValues(verdict.task), t + added, t + added]);
        added += 1;
      }
      return added;
    });
  } catch (error) {
    throw ruleError(error);
  }
}

export async function reminderTasks(db, today) {
  return (await db.all(REMINDER_TASKS, [today, addDays(today, 1)])).map(taskRow);
}

export async function markReminded(db, id, at = now()) {
  await db.run('UPDATE plan_task SET reminded_at = ? WHERE id = ?', [at, id]);
}
