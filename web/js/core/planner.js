// Plan tasks: checking a task, a day's order, Home's next-things-first order, copying a week,
// reminders and progress. Pure: the current time comes in. Progress is never stored; it is
// computed from the study sessions linked to a task.

import { MINUTE, addDays, atDayMinute, elapsed } from './study.js';

export const STATUSES = Object.freeze(['todo', 'doing', 'done', 'skipped']);
export const REMINDER_CHOICES = Object.freeze([5, 10, 15, 30, 60]);
export const TITLE_MAX = 80;
export const NOTES_MAX = 500;
export const MAX_PLANNED_MIN = 960;
export const MAX_TARGET = 2000;
export const LAST_START_MIN = 1439;

const absent = (value) => value === null || value === undefined;
const inRange = (value, low, high) => Number.isInteger(value) && value >= low && value <= high;

export function autoTitle({ subjectName, bookTitle, chapterTitle } = {}) {
  return [subjectName, bookTitle, chapterTitle].filter((part) => !absent(part) && String(part).trim() !== '').join(' · ');
}

// Four, two and two digits of a date that exists.
export function isDay(text) {
  const match = /^([0-9]{4})-([0-9]{2})-([0-9]{2})$/.exec(typeof text === 'string' ? text : '');
  if (!match) return false;
  const [y, m, d] = match.slice(1).map(Number);
  const date = new Date(0);
  date.setUTCFullYear(y, m - 1, d);
  return date.getUTCFullYear() === y && date.getUTCMonth() === m - 1 && date.getUTCDate() === d;
}

// Notes of tasks and sessions alike: trimmed, at most 500 characters, empty as null.
export function cleanNotes(value) {
  if (absent(value)) return null;
  const text = String(value).trim().slice(0, NOTES_MAX);
  return text === '' ? null : text;
}

const idOrNull = (value) => (absent(value) || value === '' ? null : value);

export function checkTask(draft = {}, names = {}) {
  const fail = (problem) => ({ ok: false, problem });
  let title = absent(draft.title) ? '' : String(draft.title).trim().slice(0, TITLE_MAX).trim();
  if (title === '') title = autoTitle(names).slice(0, TITLE_MAX).trim();
  if (title === '') return fail('noTitle');
  if (!isDay(draft.day)) return fail('badDay');
  const startMin = absent(draft.startMin) ? null : draft.startMin;
  if (startMin !== null && !inRange(startMin, 0, LAST_START_MIN)) return fail('badStart');
  const plannedMin = absent(draft.plannedMin) ? null : draft.plannedMin;
  if (plannedMin !== null && !inRange(plannedMin, 1, MAX_PLANNED_MIN)) return fail('badPlanned');
  const questionTarget = absent(draft.questionTarget) ? null : draft.questionTarget;
  if (questionTarget !== null && !inRange(questionTarget, 1, MAX_TARGET)) return fail('badTarget');
  const status = absent(draft.status) ? 'todo' : draft.status;
  if (!STATUSES.includes(status)) return fail('badStatus');
  const remindMin = absent(draft.remindMin) ? null : draft.remindMin;
  if (remindMin !== null && !REMINDER_CHOICES.includes(remindMin)) return fail('badReminder');
  if (remindMin !== null && startMin === null) return fail('reminderNeedsStart');
  return {
    ok: true,
    task: {
      title,
      day: draft.day,
      startMin,
      plannedMin,
      questionTarget,
      status,
      remindMin,
      subjectId: idOrNull(draft.subjectId),
      bookId: idOrNull(draft.bookId),
      chapterId: idOrNull(draft.chapterId),
      notes: cleanNotes(draft.notes),
    },
  };
}

const byCreation = (a, b) => (a.createdAt ?? 0) - (b.createdAt ?? 0) || String(a.id ?? '').localeCompare(String(b.id ?? ''));

// Timed tasks by start, then untimed ones; each by creation.
export function sortDay(tasks) {
  return [...(tasks ?? [])].sort((a, b) => {
    const aTimed = !absent(a.startMin);
    const bTimed = !absent(b.startMin);
    if (aTimed !== bTimed) return aTimed ? -1 : 1;
    return (aTimed ? a.startMin - b.startMin : 0) || byCreation(a, b);
  });
}

function homeGroup(task, nowMin) {
  if (task.status === 'doing') return 0;
  if (task.status !== 'todo') return 4;
  if (absent(task.startMin)) return 2;
  return task.startMin + (task.plannedMin ?? 0) >= nowMin ? 1 : 3;
}

// What to do next first: in progress, upcoming, untimed, already past, closed.
export function nextFirst(tasks, nowMin) {
  return [...(tasks ?? [])]
    .map((task) => ({ task, group: homeGroup(task, nowMin) }))
    .sort((a, b) => a.group - b.group
      || (a.task.startMin ?? Infinity) - (b.task.startMin ?? Infinity)
      || byCreation(a.task, b.task))
    .map(({ task }) => task);
}

const copyKey = (title, day, startMin) => JSON.stringify([title, day, absent(startMin) ? null : startMin]);

// Drafts seven days later, all to do; none that next week (or this copy) already has.
export function copyWeek(thisWeek, nextWeekExisting) {
  const taken = new Set((nextWeekExisting ?? []).map((t) => copyKey(t.title, t.day, t.startMin)));
  const drafts = [];
  for (const task of thisWeek ?? []) {
    const day = addDays(task.day, 7);
    const key = copyKey(task.title, day, task.startMin);
    if (taken.has(key)) continue;
    taken.add(key);
    drafts.push({
      title: task.title,
      subjectId: task.subjectId ?? null,
      bookId: task.bookId ?? null,
      chapterId: task.chapterId ?? null,
      day,
      startMin: task.startMin ?? null,
      plannedMin: task.plannedMin ?? null,
      questionTarget: task.questionTarget ?? null,
      notes: task.notes ?? null,
      remindMin: task.remindMin ?? null,
      status: 'todo',
    });
  }
  return drafts;
}

export function taskStartAt(task) {
  if (!task || absent(task.day) || absent(task.startMin)) return null;
  return atDayMinute(task.day, task.startMin);
}

export function reminderAt(task) {
  const start = taskStartAt(task);
  if (start === null || absent(task.remindMin)) return null;
  return start - task.remindMin * MINUTE;
}

// One reminder per task, never a late one, never for a task already started or closed.
export function dueReminders(tasks, now) {
  return (tasks ?? []).filter((task) => {
    const at = reminderAt(task);
    return at !== null && at <= now && absent(task.remindedAt) && task.status === 'todo' && now < taskStartAt(task);
  });
}

// Whole minutes until the task starts, rounded up, at least 1.
export function minutesUntilStart(task, now) {
  const start = taskStartAt(task);
  return start === null ? null : Math.max(1, Math.ceil((start - now) / MINUTE));
}

export function taskProgress(task, sessions, questions, now) {
  let ms = 0;
  for (const session of sessions ?? []) ms += elapsed(session.segments, now);
  const count = Number(questions) || 0;
  const planned = task?.plannedMin;
  const target = task?.questionTarget;
  return {
    ms,
    questions: count,
    timeRatio: planned > 0 ? Math.min(1, ms / (planned * MINUTE)) : null,
    questionRatio: target > 0 ? Math.min(1, count / target) : null,
  };
}
