import test from 'node:test';
import assert from 'node:assert/strict';
import {
  ACHIEVEMENTS,
  ACHIEVEMENT_CODES,
  achievementByCode,
  crossing,
  evaluate,
  improvement,
  once,
  routine,
  toCelebrate,
  weekTasks,
} from '../../../web/js/core/achievements.js';

const days = (...pairs) => pairs.map(([day, amount]) => ({ day, amount }));

test('the catalogue holds 21 achievements in their order', () => {
  assert.equal(ACHIEVEMENTS.length, 21);
  assert.deepEqual(ACHIEVEMENT_CODES, [
    'first_book', 'first_chapter_key', 'first_import', 'first_backup',
    'questions_100', 'questions_500', 'questions_1000', 'questions_5000',
    'hours_1', 'hours_10', 'hours_50', 'hours_100', 'hours_300', 'routine',
    'first_task', 'week_tasks', 'reviews_20', 'reviews_100', 'first_exam', 'exams_5', 'improved',
  ]);
  assert.equal(achievementByCode('hours_10').target, 10);
  assert.equal(achievementByCode('nope'), null);
});

test('a running total crosses its target on the day it gets there', () => {
  const series = days(['2026-01-01', 99], ['2026-01-02', 1], ['2026-01-03', 40]);
  assert.deepEqual(crossing(series, 100, 'attempt'), { held: true, value: 140, day: '2026-01-02', sourceTable: 'attempt', sourceId: '2026-01-02' });
  assert.deepEqual(crossing(days(['2026-01-01', 99]), 100, 'attempt'), { held: false, value: 99, day: null, sourceTable: null, sourceId: null });
  // Hours: 59.5 minutes are not an hour, 60 are; progress in whole hours.
  assert.equal(crossing(days(['2026-01-01', 59.5]), 1, 'session_segment', 60).held, false);
  const hours = crossing(days(['2026-01-01', 59.5], ['2026-01-02', 0.5], ['2026-01-03', 70]), 1, 'session_segment', 60);
  assert.equal(hours.day, '2026-01-02');
  assert.equal(hours.value, 2);
  assert.equal(crossing([], 1, 'attempt').value, 0);
});

test('a healthy routine: five days of 20 minutes within one day and the six before it', () => {
  const cases = [
    // Five in one seven-day window, two days off in between: held on the fifth.
    [days(['2026-01-01', 20], ['2026-01-02', 25], ['2026-01-04', 30], ['2026-01-06', 20], ['2026-01-07', 40]), true, '2026-01-07', 5],
    // Four in a window: never.
    [days(['2026-01-01', 20], ['2026-01-02', 25], ['2026-01-04', 30], ['2026-01-07', 40]), false, null, 4],
    // Five, but spread over eight days.
    [days(['2026-01-01', 20], ['2026-01-02', 25], ['2026-01-04', 30], ['2026-01-06', 20], ['2026-01-08', 40]), false, null, 4],
    // A day under 20 minutes does not count.
    [days(['2026-01-01', 20], ['2026-01-02', 19.9], ['2026-01-03', 30], ['2026-01-04', 20], ['2026-01-05', 40]), false, null, 4],
    // Across a month's end.
    [days(['2026-01-29', 20], ['2026-01-30', 20], ['2026-01-31', 20], ['2026-02-01', 20], ['2026-02-02', 20]), true, '2026-02-02', 5],
  ];
  for (const [series, held, day, value] of cases) {
    const r = routine(series);
    assert.equal(r.held, held);
    assert.equal(r.day, day);
    assert.equal(r.value, value);
  }
});

const task = (id, day, doneDay) => ({ id, day, doneDay });

test('a productive week counts tasks by the week they were planned for', () => {
  // 2026-01-03 is a Saturday: the week runs to Friday 2026-01-09.
  const same = [task('a', '2026-01-03', '2026-01-03'), task('b', '2026-01-05', '2026-01-12'), task('c', '2026-01-09', '2026-01-04'),
    task('d', '2026-01-04', '2026-01-04'), task('e', '2026-01-08', '2026-01-06')];
  const r = weekTasks(same);
  assert.equal(r.held, true);
  // Done days in order: a 01-03, c 01-04, d 01-04, e 01-06, b 01-12: the fifth is b, done in the next week.
  assert.equal(r.sourceId, 'b');
  assert.equal(r.day, '2026-01-12');
  const split = [task('a', '2026-01-03', '2026-01-03'), task('b', '2026-01-05', '2026-01-05'), task('c', '2026-01-09', '2026-01-09'),
    task('d', '2026-01-10', '2026-01-10'), task('e', '2026-01-11', '2026-01-11')];
  assert.deepEqual([weekTasks(split).held, weekTasks(split).value], [false, 3]);
  // Tasks without a planned day never count.
  assert.equal(weekTasks([...same.slice(0, 4), task('x', null, '2026-01-04')]).held, false);
});

const sitting = (id, provider, orderAt, subjects) => ({ id, provider, orderAt, day: `2026-01-0${orderAt}`, subjects });
const subj = (label, percent, counted = 10) => ({ label, percent, counted });

test('you improved: a subject rising between two exams of one provider, each with enough questions', () => {
  const cases = [
    ['a rise within one provider', [sitting('s1', 'Gaj', 1, [subj('Physics', 40)]), sitting('s2', 'Gaj', 2, [subj('Physics', 45)])], 's2'],
    ['the same rise between providers', [sitting('s1', 'Gaj', 1, [subj('Physics', 40)]), sitting('s2', 'Maz', 2, [subj('Physics', 45)])], null],
    ['nine counted questions', [sitting('s1', 'Gaj', 1, [subj('Physics', 40)]), sitting('s2', 'Gaj', 2, [subj('Physics', 45, 9)])], null],
    ['a fall', [sitting('s1', 'Gaj', 1, [subj('Physics', 45)]), sitting('s2', 'Gaj', 2, [subj('Physics', 40)])], null],
    ['order by time, not by list', [sitting('s2', 'Gaj', 2, [subj('Physics', 40)]), sitting('s1', 'Gaj', 1, [subj('Physics', 45)])], null],
    ['spaces in names', [sitting('s1', ' Gaj  Pub ', 1, [subj('Physics  1', 40)]), sitting('s2', 'Gaj Pub', 2, [subj(' Physics 1', 41)])], 's2'],
    ['no provider', [sitting('s1', '', 1, [subj('Physics', 40)]), sitting('s2', '  ', 2, [subj('Physics', 45)])], null],
    // Compared with the latest earlier sitting that had the subject with enough questions.
    ['the latest earlier one', [sitting('s1', 'Gaj', 1, [subj('Physics', 30)]), sitting('s2', 'Gaj', 2, [subj('Physics', 50)]),
      sitting('s3', 'Gaj', 3, [subj('Physics', 45)])], 's2'],
    ['a base too small is skipped', [sitting('s1', 'Gaj', 1, [subj('Physics', 50)]), sitting('s2', 'Gaj', 2, [subj('Physics', 10, 3)]),
      sitting('s3', 'Gaj', 3, [subj('Physics', 45)])], null],
  ];
  for (const [name, list, expected] of cases) {
    const r = improvement(list);
    assert.equal(r.held ? r.sourceId : null, expected, name);
  }
});

test('evaluating keeps what is stored and marks only the newly held', () => {
  const facts = {
    series: { questions: days(['2026-01-01', 120]), study: [], reviews: [], tasks: [], exams: [] },
    firstBook: null,
    firstImport: { id: 'imp', day: '2026-01-01' },
  };
  const stored = new Map([['first_book', { unlockedAt: 5, sourceTable: 'book', sourceId: 'gone' }]]);
  const states = evaluate(facts, stored);
  assert.equal(states.length, 21);
  const by = Object.fromEntries(states.map((s) => [s.code, s]));
  assert.deepEqual(
    [by.first_book.unlocked, by.first_book.done, by.first_book.isNew, by.first_book.unlockedAt, by.first_book.sourceId],
    [true, false, false, 5, 'gone'],
  );
  assert.deepEqual([by.first_import.isNew, by.first_import.sourceId, by.first_import.day], [true, 'imp', '2026-01-01']);
  assert.deepEqual([by.questions_100.isNew, by.questions_100.value], [true, 100]);
  assert.deepEqual([by.questions_500.unlocked, by.questions_500.value], [false, 120]);
  assert.equal(by.first_chapter_key.unlocked, false);
  assert.deepEqual(toCelebrate(states, ['first_book']), ['first_import', 'questions_100']);
  assert.deepEqual(once(null, 'book').held, false);
});
