// The achievement catalogue and its rules over facts read from the records. Every rule answers
// `{ held, value, day, sourceTable, sourceId }`; `evaluate` combines them with the stored unlocks.

import { weekStart } from './study.js';

export const IMPROVE_MIN_BASE = 10;
export const ROUTINE_MIN_MINUTES = 20;
const ROUTINE_DAYS = 5;
const ROUTINE_SPAN = 7;

const item = (code, icon, group, target, rule) => Object.freeze({ code, icon, group, target, rule });

// `rule(facts, target)`; facts hold `series` (per plant source: ascending `{ day, amount }`).
const milestone = (source, table, unit = 1) => (facts, target) => crossing(facts.series?.[source], target, table, unit);

export const ACHIEVEMENTS = Object.freeze([
  item('first_book', 'books', 'start', 1, (f) => once(f.firstBook, 'book')),
  item('first_chapter_key', 'answers', 'start', 1, (f) => once(f.chapterKey, 'chapter')),
  item('first_import', 'download', 'start', 1, (f) => once(f.firstImport, 'import_log')),
  item('first_backup', 'database', 'start', 1, (f) => once(f.firstBackup, 'import_log')),
  item('questions_100', 'log', 'questions', 100, milestone('questions', 'attempt')),
  item('questions_500', 'log', 'questions', 500, milestone('questions', 'attempt')),
  item('questions_1000', 'log', 'questions', 1000, milestone('questions', 'attempt')),
  item('questions_5000', 'log', 'questions', 5000, milestone('questions', 'attempt')),
  item('hours_1', 'timer', 'time', 1, milestone('study', 'session_segment', 60)),
  item('hours_10', 'timer', 'time', 10, milestone('study', 'session_segment', 60)),
  item('hours_50', 'timer', 'time', 50, milestone('study', 'session_segment', 60)),
  item('hours_100', 'timer', 'time', 100, milestone('study', 'session_segment', 60)),
  item('hours_300', 'timer', 'time', 300, milestone('study', 'session_segment', 60)),
  item('routine', 'sparkle', 'time', ROUTINE_DAYS, (f) => routine(f.series?.study)),
  item('first_task', 'planner', 'plan', 1, milestone('tasks', 'plan_task')),
  item('week_tasks', 'copyweek', 'plan', 5, (f) => weekTasks(f.tasksDone)),
  item('reviews_20', 'check', 'review', 20, milestone('reviews', 'attempt')),
  item('reviews_100', 'check', 'review', 100, milestone('reviews', 'attempt')),
  item('first_exam', 'exams', 'exams', 1, milestone('exams', 'exam_sitting')),
  item('exams_5', 'exams', 'exams', 5, milestone('exams', 'exam_sitting')),
  item('improved', 'stats', 'exams', 1, (f) => improvement(f.sittings)),
]);

export const ACHIEVEMENT_CODES = Object.freeze(ACHIEVEMENTS.map((a) => a.code));
export const ACHIEVEMENT_GROUPS = Object.freeze(['start', 'questions', 'time', 'plan', 'review', 'exams']);

const BY_CODE = new Map(ACHIEVEMENTS.map((a) => [a.code, a]));

export const achievementByCode = (code) => BY_CODE.get(code) ?? null;

const notHeld = (value = 0) => ({ held: false, value, day: null, sourceTable: null, sourceId: null });

/**
 * A running total over a day series reaching `target` units (`unit` amounts make one unit: 60
 * minutes for an hour). Holds on the first day the total gets there, with that day as its source.
 */
export function crossing(series, target, table, unit = 1) {
  let sum = 0;
  let reached = null;
  for (const { day, amount } of series ?? []) {
    sum += Number(amount) || 0;
    if (reached === null && sum >= target * unit) reached = day;
  }
  const value = Math.floor(sum / unit);
  if (reached === null) return notHeld(value);
  return { held: true, value, day: reached, sourceTable: table, sourceId: reached };
}

const dayNumber = (iso) => Math.round(Date.UTC(+iso.slice(0, 4), +iso.slice(5, 7) - 1, +iso.slice(8, 10)) / 86_400_000);

/** Five days of at least 20 minutes' study within one day and the six before it; never a streak. */
export function routine(studyDaily) {
  const days = (studyDaily ?? []).filter((d) => Number(d.amount) >= ROUTINE_MIN_MINUTES).map((d) => d.day).sort();
  const numbers = days.map(dayNumber);
  let best = 0;
  let first = 0;
  for (let i = 0; i < numbers.length; i += 1) {
    while (numbers[i] - numbers[first] >= ROUTINE_SPAN) first += 1;
    const count = i - first + 1;
    if (count >= ROUTINE_DAYS) {
      return { held: true, value: ROUTINE_DAYS, day: days[i], sourceTable: 'session_segment', sourceId: days[i] };
    }
    best = Math.max(best, count);
  }
  return notHeld(best);
}

/** Five tasks done of one Saturday-to-Friday week, by the week they were planned for. */
export function weekTasks(tasksDone) {
  const weeks = new Map();
  for (const task of tasksDone ?? []) {
    if (!task.day) continue;
    const week = weekStart(task.day);
    if (!weeks.has(week)) weeks.set(week, []);
    weeks.get(week).push(task);
  }
  let best = 0;
  for (const week of [...weeks.keys()].sort()) {
    const tasks = weeks.get(week);
    best = Math.max(best, tasks.length);
    if (tasks.length < 5) continue;
    // Array sort is stable: equal done days keep their order.
    const fifth = [...tasks].sort((a, b) => String(a.doneDay ?? '').localeCompare(String(b.doneDay ?? '')))[4];
    return { held: true, value: 5, day: fifth.doneDay ?? week, sourceTable: 'plan_task', sourceId: fifth.id };
  }
  return notHeld(best);
}

const normText = (s) => String(s ?? '').trim().replace(/\s+/g, ' ');

/**
 * A subject's percentage rising between two exams of one provider, each with at least
 * `IMPROVE_MIN_BASE` counted questions in it. Sittings: `{ id, provider, orderAt, day, subjects:
 * [{ label, counted, percent }] }`.
 */
export function improvement(sittings) {
  const list = (sittings ?? []).filter((s) => normText(s.provider) !== '');
  list.sort((a, b) => a.orderAt - b.orderAt);
  const last = new Map();
  for (const sitting of list) {
    const provider = normText(sitting.provider);
    for (const subject of sitting.subjects ?? []) {
      const label = normText(subject.label);
      if (label === '' || !(subject.counted >= IMPROVE_MIN_BASE) || typeof subject.percent !== 'number') continue;
      const key = JSON.stringify([provider, label]);
      if (last.has(key) && subject.percent > last.get(key)) {
        return { held: true, value: 1, day: sitting.day ?? null, sourceTable: 'exam_sitting', sourceId: sitting.id };
      }
      last.set(key, subject.percent);
    }
  }
  return notHeld(0);
}

/** A one-off fact (`{ id, day }`) holds once it exists. */
export function once(fact, table) {
  if (!fact) return notHeld(0);
  return { held: true, value: 1, day: fact.day ?? null, sourceTable: table, sourceId: fact.id ?? null };
}

/** States in catalogue order; `stored` maps a code to its unlock row `{ unlockedAt, sourceTable, sourceId }`. */
export function evaluate(facts, stored) {
  const unlocks = stored instanceof Map ? stored : new Map(Object.entries(stored ?? {}));
  return ACHIEVEMENTS.map((a) => {
    let result;
    try {
      result = a.rule(facts ?? {}, a.target) ?? notHeld(0);
    } catch {
      result = notHeld(0);
    }
    const saved = unlocks.get(a.code) ?? null;
    const done = Boolean(result.held);
    return {
      code: a.code,
      icon: a.icon,
      group: a.group,
      target: a.target,
      value: Math.min(a.target, Math.max(0, Number(result.value) || 0)),
      done,
      unlocked: Boolean(saved) || done,
      unlockedAt: saved ? saved.unlockedAt : null,
      isNew: done && !saved,
      day: result.day ?? null,
      sourceTable: saved ? saved.sourceTable : result.sourceTable,
      sourceId: saved ? saved.sourceId : result.sourceId,
    };
  });
}

/** Unlocked codes not yet celebrated, in catalogue order. */
export function toCelebrate(list, celebrated) {
  const seen = new Set(celebrated ?? []);
  return (list ?? []).filter((s) => s.unlocked && !seen.has(s.code)).map((s) => s.code);
}
