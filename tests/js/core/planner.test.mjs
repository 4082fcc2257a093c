import test from 'node:test';
import assert from 'node:assert/strict';
import { MINUTE, atDayMinute } from '../../../web/js/core/study.js';
import {
  autoTitle,
  checkTask,
  copyWeek,
  dueReminders,
  isDay,
  minutesUntilStart,
  nextFirst,
  reminderAt,
  sortDay,
  taskProgress,
} from '../../../web/js/core/planner.js';

const base = { title: 'Physics', day: '2026-11-02' };

test('a draft is refused by the first rule it breaks', () => {
  const cases = [
    [{ title: '  ', day: '2026-11-02' }, 'noTitle'],
    [{ ...base, day: '2026-02-30' }, 'badDay'],
    [{ ...base, day: '2026-1-02' }, 'badDay'],
    [{ ...base, startMin: 1440 }, 'badStart'],
    [{ ...base, startMin: 12.5 }, 'badStart'],
    [{ ...base, plannedMin: 0 }, 'badPlanned'],
    [{ ...base, plannedMin: 961 }, 'badPlanned'],
    [{ ...base, questionTarget: 2001 }, 'badTarget'],
    [{ ...base, status: 'later' }, 'badStatus'],
    [{ ...base, startMin: 600, remindMin: 20 }, 'badReminder'],
    [{ ...base, remindMin: 10 }, 'reminderNeedsStart'],
    [{ title: '', day: 'x', startMin: 2000 }, 'noTitle'],
  ];
  for (const [draft, problem] of cases) assert.deepEqual(checkTask(draft), { ok: false, problem }, JSON.stringify(draft));
});

test('a clean task: the title cut to 80, or made from the names; empty notes are null', () => {
  const long = checkTask({ ...base, title: `  ${'a'.repeat(100)}  `, notes: '   ' });
  assert.equal(long.task.title.length, 80);
  assert.equal(long.task.notes, null);
  assert.equal(long.task.status, 'todo');
  assert.equal(checkTask({ day: base.day }, { subjectName: 'Chemistry' }).task.title, 'Chemistry');
  assert.equal(autoTitle({ subjectName: 'Chemistry', chapterTitle: 'Acids' }), 'Chemistry · Acids');
  const full = checkTask({ ...base, startMin: 960, plannedMin: 960, questionTarget: 2000, remindMin: 60, status: 'done' });
  assert.deepEqual(
    [full.task.startMin, full.task.plannedMin, full.task.questionTarget, full.task.remindMin, full.task.status],
    [960, 960, 2000, 60, 'done'],
  );
  assert.equal(isDay('2024-02-29'), true);
  assert.equal(isDay('2025-02-29'), false);
});

test('a day: timed tasks by start, then untimed ones, each by creation', () => {
  const tasks = [
    { id: 'a', startMin: null, createdAt: 1 },
    { id: 'b', startMin: 600, createdAt: 5 },
    { id: 'c', startMin: 480, createdAt: 9 },
    { id: 'd', startMin: 600, createdAt: 2 },
    { id: 'e', startMin: null, createdAt: 0 },
  ];
  assert.deepEqual(sortDay(tasks).map((t) => t.id), ['c', 'd', 'b', 'e', 'a']);
});

test('Home at 14:00: in progress, upcoming (a 13:00 task of 90 minutes too), untimed, past, closed', () => {
  const tasks = [
    { id: 'done', status: 'done', startMin: 900, createdAt: 1 },
    { id: 'past', status: 'todo', startMin: 720, plannedMin: 60, createdAt: 2 },
    { id: 'untimed', status: 'todo', startMin: null, createdAt: 3 },
    { id: 'soon', status: 'todo', startMin: 900, createdAt: 4 },
    { id: 'running-late', status: 'todo', startMin: 780, plannedMin: 90, createdAt: 5 },
    { id: 'doing', status: 'doing', startMin: null, createdAt: 6 },
    { id: 'skipped', status: 'skipped', startMin: 600, createdAt: 7 },
  ];
  assert.deepEqual(nextFirst(tasks, 14 * 60).map((t) => t.id),
    ['doing', 'running-late', 'soon', 'untimed', 'past', 'skipped', 'done']);
});

test('copying a week: seven days later, all to do, nothing next week already holds, no copy twice', () => {
  const thisWeek = [
    { title: 'Bio', day: '2026-10-31', startMin: 600, status: 'done', remindMin: 10, notes: 'n' },
    { title: 'Bio', day: '2026-10-31', startMin: 600, status: 'todo' },
    { title: 'Chem', day: '2026-11-01', startMin: null, status: 'skipped' },
    { title: 'Math', day: '2026-11-02', startMin: 480, status: 'todo' },
  ];
  const nextWeek = [{ title: 'Math', day: '2026-11-09', startMin: 480 }, { title: 'Chem', day: '2026-11-08', startMin: 60 }];
  const drafts = copyWeek(thisWeek, nextWeek);
  assert.deepEqual(drafts.map((d) => [d.title, d.day, d.startMin, d.status]),
    [['Bio', '2026-11-07', 600, 'todo'], ['Chem', '2026-11-08', null, 'todo']]);
  assert.equal(drafts[0].remindMin, 10);
  assert.equal(drafts[0].notes, 'n');
  assert.deepEqual(copyWeek(thisWeek, [...nextWeek, ...drafts]), []);
});

test('a 16:00 task with a 10-minute reminder is due from 15:50 until just before 16:00, once', () => {
  const task = { id: 't', day: '2026-11-02', startMin: 960, remindMin: 10, status: 'todo', remindedAt: null };
  const at = (min) => atDayMinute('2026-11-02', min);
  assert.equal(reminderAt(task), at(950));
  assert.deepEqual(dueReminders([task], at(950) - 1), []);
  assert.deepEqual(dueReminders([task], at(950)), [task]);
  assert.deepEqual(dueReminders([task], at(960) - 1), [task]);
  assert.deepEqual(dueReminders([task], at(960)), [], 'never a late one');
  assert.deepEqual(dueReminders([{ ...task, remindedAt: at(950) }], at(955)), []);
  assert.deepEqual(dueReminders([{ ...task, status: 'doing' }], at(955)), []);
  assert.equal(reminderAt({ ...task, startMin: null }), null);
  assert.equal(minutesUntilStart(task, at(950)), 10);
  assert.equal(minutesUntilStart(task, at(955) + 20 * 1000), 5);
  assert.equal(minutesUntilStart(task, at(960) - 1000), 1);
});

test('progress counts a running linked session up to now and caps both bars at 100 %', () => {
  const t0 = Date.UTC(2026, 10, 2, 10);
  const sessions = [
    { segments: [{ startedAt: t0, endedAt: t0 + 20 * MINUTE }] },
    { segments: [{ startedAt: t0 + 30 * MINUTE, endedAt: null }] },
  ];
  assert.deepEqual(taskProgress({ plannedMin: 60, questionTarget: 10 }, sessions, 4, t0 + 40 * MINUTE),
    { ms: 30 * MINUTE, questions: 4, timeRatio: 0.5, questionRatio: 0.4 });
  assert.deepEqual(taskProgress({ plannedMin: 20, questionTarget: 2 }, sessions, 5, t0 + 90 * MINUTE),
    { ms: 80 * MINUTE, questions: 5, timeRatio: 1, questionRatio: 1 });
  assert.deepEqual(taskProgress({}, [], 0, t0), { ms: 0, questions: 0, timeRatio: null, questionRatio: null });
});
