import test from 'node:test';
import assert from 'node:assert/strict';
import { openMemoryDb } from '../support/memory-driver.mjs';
import { logQuestion } from '../support/study-records.mjs';
import { ValidationError } from '../../../web/js/data/schema.js';
import { addSubject } from '../../../web/js/data/repos.js';
import {
  copyWeekTasks, deleteTask, getTask, listTasks, markReminded, reminderTasks, rescheduleTask, saveTask, setTaskStatus,
  taskSessionCount,
} from '../../../web/js/data/planner.js';
import { finishSession, getSession, startSession } from '../../../web/js/data/study.js';
import { MINUTE, addDays, atDayMinute } from '../../../web/js/core/study.js';
import { t, setLang } from '../../../web/js/i18n.js';

const DAY = '2026-11-02';

const refusedWith = (code) => (error) => {
  assert.ok(error instanceof ValidationError, `expected a ValidationError, got ${error}`);
  assert.equal(error.code, code);
  return true;
};

test('saving: a missing title comes from the subject, a long one is cut, refusals carry the rule', async () => {
  const { db } = await openMemoryDb();
  const subjectId = await addSubject(db, { name: 'Chemistry', category: 'specialized' });
  const named = await saveTask(db, { day: DAY, subjectId });
  assert.equal(named.title, 'Chemistry');
  assert.equal(named.subjectName, 'Chemistry');
  assert.equal(named.status, 'todo');
  assert.deepEqual(named.progress, { ms: 0, questions: 0, timeRatio: null, questionRatio: null });
  assert.equal((await saveTask(db, { title: 'x'.repeat(100), day: DAY })).title.length, 80);
  await assert.rejects(saveTask(db, { title: ' ', day: DAY }), refusedWith('noTitle'));
  await assert.rejects(saveTask(db, { title: 'a', day: DAY, remindMin: 10 }), refusedWith('reminderNeedsStart'));
  await assert.rejects(saveTask(db, { title: 'a', day: DAY }, 'missing'), refusedWith('notFound'));
  assert.equal(Number((await db.get('SELECT count(*) AS n FROM plan_task')).n), 2);
});

test('editing only the title keeps a shown reminder; moving its start lets it fire again', async () => {
  const { db } = await openMemoryDb();
  const task = await saveTask(db, { title: 'Bio', day: DAY, startMin: 960, remindMin: 10 });
  await markReminded(db, task.id, 123);
  const renamed = await saveTask(db, { ...task, title: 'Biology' }, task.id);
  assert.equal(renamed.remindedAt, 123);
  const moved = await saveTask(db, { ...renamed, startMin: 990 }, task.id);
  assert.equal(moved.remindedAt, null);
  await markReminded(db, task.id, 456);
  await rescheduleTask(db, task.id, addDays(DAY, 1));
  const next = await getTask(db, task.id);
  assert.deepEqual([next.day, next.startMin, next.remindedAt], [addDays(DAY, 1), 990, null]);
  await assert.rejects(rescheduleTask(db, task.id, '2026/11/03'), refusedWith('task_invalid'));
  await assert.rejects(rescheduleTask(db, 'missing', DAY), refusedWith('notFound'));
});

test('a status is one of four; done is stamped by the database and cleared when reopened', async () => {
  const { db } = await openMemoryDb();
  const task = await saveTask(db, { title: 'Bio', day: DAY });
  await assert.rejects(setTaskStatus(db, task.id, 'finished'), refusedWith('badStatus'));
  await setTaskStatus(db, task.id, 'done');
  assert.notEqual((await db.get('SELECT done_at FROM plan_task WHERE id = ?', [task.id])).done_at, null);
  await setTaskStatus(db, task.id, 'todo');
  assert.equal((await db.get('SELECT done_at FROM plan_task WHERE id = ?', [task.id])).done_at, null);
  await assert.rejects(setTaskStatus(db, 'missing', 'done'), refusedWith('notFound'));
});

test('listing days: by day, timed first; progress from the linked sessions and their questions', async () => {
  const { db } = await openMemoryDb();
  const late = await saveTask(db, { title: 'Late', day: DAY, startMin: 1000, plannedMin: 60, questionTarget: 4 });
  const untimed = await saveTask(db, { title: 'Any time', day: DAY });
  const early = await saveTask(db, { title: 'Early', day: DAY, startMin: 480 });
  const tomorrow = await saveTask(db, { title: 'Tomorrow', day: addDays(DAY, 1), startMin: 100 });
  await saveTask(db, { title: 'Out of range', day: addDays(DAY, 2) });
  const t0 = atDayMinute(DAY, 1000);
  const first = await startSession(db, { at: t0, planTaskId: late.id });
  await logQuestion(db, first.id, 1);
  await logQuestion(db, first.id, 2);
  await finishSession(db, first.id, { at: t0 + 20 * MINUTE });
  const second = await startSession(db, { at: t0 + 30 * MINUTE, planTaskId: late.id });
  await logQuestion(db, second.id, 3);

  const list = await listTasks(db, DAY, addDays(DAY, 1), { at: t0 + 50 * MINUTE });
  assert.deepEqual(list.map((x) => x.id), [early.id, late.id, untimed.id, tomorrow.id]);
  const progress = list.find((x) => x.id === late.id).progress;
  assert.deepEqual(progress, { ms: 40 * MINUTE, questions: 3, timeRatio: 40 / 60, questionRatio: 0.75 });
  assert.equal((await getTask(db, late.id, { at: t0 + 5 * 60 * MINUTE })).progress.timeRatio, 1, 'capped');
  assert.deepEqual((await listTasks(db, DAY)).map((x) => x.id), [early.id, late.id, untimed.id]);
  assert.equal(await taskSessionCount(db, late.id), 2);

  await deleteTask(db, late.id);
  assert.equal(await getTask(db, late.id), null);
  const kept = await getSession(db, second.id);
  assert.deepEqual([kept.planTaskId, kept.segments.length], [null, 1], 'its sessions stay, only unlinked');
});

test('copying a week twice adds its tasks once; a done task comes over as to do', async () => {
  const { db } = await openMemoryDb();
  const saturday = '2026-10-31';
  const done = await saveTask(db, { title: 'Bio', day: saturday, startMin: 600, remindMin: 10 });
  await setTaskStatus(db, done.id, 'done');
  await saveTask(db, { title: 'Chem', day: addDays(saturday, 6) });
  await saveTask(db, { title: 'Next week already', day: addDays(saturday, 7) });
  assert.equal(await copyWeekTasks(db, addDays(saturday, 3)), 2, 'any day names its week');
  const copied = await listTasks(db, addDays(saturday, 7), addDays(saturday, 13));
  assert.deepEqual(copied.map((x) => [x.title, x.day, x.status]), [
    ['Bio', addDays(saturday, 7), 'todo'],
    ['Next week already', addDays(saturday, 7), 'todo'],
    ['Chem', addDays(saturday, 13), 'todo'],
  ]);
  assert.equal(copied[0].remindMin, 10);
  assert.equal(await copyWeekTasks(db, saturday), 0);
  setLang('en');
  assert.equal(t('planCopiedNone'), 'Nothing new to copy.');
});

test('reminder candidates: today and tomorrow, to do, with a reminder not yet shown', async () => {
  const { db } = await openMemoryDb();
  const remind = { startMin: 960, remindMin: 10 };
  const today = await saveTask(db, { title: 'Today', day: DAY, ...remind });
  const tomorrow = await saveTask(db, { title: 'Tomorrow', day: addDays(DAY, 1), ...remind });
  await saveTask(db, { title: 'Later', day: addDays(DAY, 2), ...remind });
  await saveTask(db, { title: 'No reminder', day: DAY, startMin: 960 });
  const doing = await saveTask(db, { title: 'Doing', day: DAY, ...remind });
  await setTaskStatus(db, doing.id, 'doing');
  const shown = await saveTask(db, { title: 'Shown', day: DAY, ...remind });
  await markReminded(db, shown.id, 1);
  assert.deepEqual((await reminderTasks(db, DAY)).map((x) => x.id), [today.id, tomorrow.id]);
});
