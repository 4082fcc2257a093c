import test from 'node:test';
import assert from 'node:assert/strict';
import {
  RESULTS,
  LONG_DURATION_MS,
  AttemptError,
  keyStatus,
  gradeAttempt,
  regradeAttempt,
  isRevealed,
  publicView,
  nextQuestion,
  checkQuestion,
  parseDuration,
  cleanDuration,
  stopwatch,
  timedDuration,
  planBatch,
  batchAttempts,
  milestoneReached,
} from '../../../web/js/core/attempts.js';

const throwsCode = (code) => (error) => error instanceof AttemptError && error.code === code;

const continuous = (qTotal = null, chapters = []) => ({ numbering: 'continuous', qTotal, chapters });
const perChapter = (...counts) => ({
  numbering: 'per_chapter',
  qTotal: null,
  chapters: counts.map((qCount, i) => ({ id: `c${i + 1}`, title: `Chapter ${i + 1}`, qCount, qFrom: null, qTo: null })),
});
const numbersFrom = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => ({ chapterId: null, number: from + i }));

test('key status names the four kinds of key value', () => {
  assert.deepEqual(RESULTS, ['correct', 'wrong', 'skipped']);
  const cases = [[1, 'known'], [4, 'known'], ['unknown', 'unknown'], ['blank', 'blank'], [null, 'missing'],
    [undefined, 'missing'], [0, 'missing'], [5, 'missing'], ['3', 'missing'], [2.5, 'missing'], ['empty', 'missing']];
  for (const [value, status] of cases) assert.equal(keyStatus(value), status, String(value));
});

test('grading: a known key grades, anything else takes the student\'s mark', () => {
  const key = (chosen, correctAnswer, result) => ({ chosen, correctAnswer, result, resultSource: 'key' });
  const self = (chosen, result) => ({ chosen, correctAnswer: null, result, resultSource: 'self' });
  // [key value, chosen, self result, grade or error code]
  const cases = [
    [3, null, null, key(null, 3, 'skipped')],
    [3, 3, null, key(3, 3, 'correct')],
    [3, 1, null, key(1, 3, 'wrong')],
    [3, 1, 'correct', key(1, 3, 'wrong')],
    [3, null, 'correct', key(null, 3, 'skipped')],
    [1, 1, 'wrong', key(1, 1, 'correct')],
    ...['unknown', 'blank', null].flatMap((k) => [
      [k, 2, null, 'needsSelfResult'],
      [k, 2, 'maybe', 'needsSelfResult'],
      [k, 2, 'skipped', self(null, 'skipped')],
      [k, null, 'skipped', self(null, 'skipped')],
      [k, 2, 'correct', self(2, 'correct')],
      [k, 4, 'wrong', self(4, 'wrong')],
      [k, null, 'wrong', self(null, 'wrong')],
    ]),
    [7, 2, 'correct', self(2, 'correct')],
    [3, 0, null, 'badChoice'],
    [3, 5, null, 'badChoice'],
    ['unknown', '2', 'correct', 'badChoice'],
    [null, 1.5, 'wrong', 'badChoice'],
  ];
  for (const [keyValue, chosen, selfResult, want] of cases) {
    const label = JSON.stringify([keyValue, chosen, selfResult]);
    if (typeof want === 'string') {
      assert.throws(() => gradeAttempt({ keyValue, chosen, selfResult }), throwsCode(want), label);
    } else {
      assert.deepEqual(gradeAttempt({ keyValue, chosen, selfResult }), want, label);
    }
  }
  assert.deepEqual(gradeAttempt({ keyValue: 2 }), key(null, 2, 'skipped'), 'chosen defaults to null');
});

test('an edit is graded with the answer the attempt was graded with, never the key of today', () => {
  const graded = { chosen: 1, correctAnswer: 2, result: 'wrong', resultSource: 'key' };
  // the key now says 4: it plays no part
  assert.deepEqual(regradeAttempt(graded, { chosen: 2 }), { chosen: 2, correctAnswer: 2, result: 'correct', resultSource: 'key' });
  assert.deepEqual(regradeAttempt(graded, { chosen: null }), { chosen: null, correctAnswer: 2, result: 'skipped', resultSource: 'key' });
  assert.deepEqual(regradeAttempt(graded, { selfResult: 'correct' }), { chosen: 1, correctAnswer: 2, result: 'wrong', resultSource: 'key' });

  const marked = { chosen: 3, correctAnswer: null, result: 'correct', resultSource: 'self' };
  assert.deepEqual(regradeAttempt(marked, { selfResult: 'wrong' }), { chosen: 3, correctAnswer: null, result: 'wrong', resultSource: 'self' });
  assert.deepEqual(regradeAttempt(marked, { chosen: 1 }), { chosen: 1, correctAnswer: null, result: 'correct', resultSource: 'self' });
  assert.deepEqual(regradeAttempt(marked, { chosen: 1, selfResult: 'skipped' }).chosen, null);
  assert.throws(() => regradeAttempt(marked, { chosen: 9 }), throwsCode('badChoice'));
});

test('a withheld result keeps everything but its grade', () => {
  const base = { id: 'a', chosen: 2, guessed: true, durationMs: 4000, topic: 't', note: 'n', bookTitle: 'B' };
  const withheld = { ...base, resultSource: 'key', result: 'wrong', correctAnswer: 3, revealedAt: null };
  const revealed = { ...withheld, revealedAt: 10 };
  const self = { ...base, resultSource: 'self', result: 'correct', correctAnswer: null, revealedAt: null };
  assert.deepEqual([withheld, revealed, self].map(isRevealed), [false, true, true]);
  assert.deepEqual(publicView(withheld), { ...withheld, result: null, correctAnswer: null, hidden: true });
  assert.deepEqual(publicView(revealed), { ...revealed, hidden: false });
  assert.deepEqual(publicView(self), { ...self, hidden: false });
  assert.equal(withheld.result, 'wrong', 'the record itself is not changed');
});

test('the next question runs through counted chapters, or to a known total', () => {
  const book = perChapter(3, null, 2);
  const cases = [
    [book, { chapterId: 'c1', number: 1 }, { chapterId: 'c1', number: 2 }],
    [book, { chapterId: 'c1', number: 3 }, { chapterId: 'c3', number: 1 }],
    [book, { chapterId: 'c3', number: 2 }, null],
    [book, { chapterId: 'c2', number: 1 }, null],
    [book, { chapterId: 'nope', number: 1 }, null],
    [continuous(20), { number: 19 }, { chapterId: null, number: 20 }],
    [continuous(20), { number: 20 }, null],
    [continuous(null), { number: 99999 }, { chapterId: null, number: 100000 }],
    [continuous(null), { chapterId: 'label', number: 4 }, { chapterId: null, number: 5 }],
  ];
  for (const [b, at, want] of cases) assert.deepEqual(nextQuestion(b, at), want, JSON.stringify(at));
});

test('checking a question before logging names the problem and the largest number', () => {
  const book = perChapter(3, null);
  const ranged = continuous(100, [
    { id: 'open', title: 'Open', qFrom: 1, qTo: null },
    { id: 'a', title: 'A', qFrom: 1, qTo: 40 },
    { id: 'b', title: 'B', qFrom: 30, qTo: 60 },
  ]);
  const cases = [
    [book, { chapterId: 'c1', number: 0 }, { ok: false, problem: 'badNumber' }],
    [book, { chapterId: 'c1', number: 1.5 }, { ok: false, problem: 'badNumber' }],
    [book, { chapterId: 'c1', number: '2' }, { ok: false, problem: 'badNumber' }],
    [book, { number: 2 }, { ok: false, problem: 'needsChapter' }],
    [book, { chapterId: 'x', number: 2 }, { ok: false, problem: 'needsChapter' }],
    [book, { chapterId: 'c1', number: 4 }, { ok: false, problem: 'pastChapter', max: 3 }],
    [ranged, { number: 101 }, { ok: false, problem: 'pastBook', max: 100 }],
    [continuous(null), { number: 500000 }, { ok: true, chapterId: null, number: 500000, labelChapter: null }],
  ];
  for (const [b, at, want] of cases) assert.deepEqual(checkQuestion(b, at), want, JSON.stringify(at));

  assert.deepEqual(checkQuestion(book, { chapterId: 'c1', number: 3 }), { ok: true, chapterId: 'c1', number: 3, labelChapter: book.chapters[0] });
  assert.equal(checkQuestion(book, { chapterId: 'c2', number: 900 }).ok, true, 'a chapter without a count takes any number');
  const inBoth = checkQuestion(ranged, { chapterId: 'b', number: 35 });
  assert.equal(inBoth.chapterId, null, 'a continuous book stores no chapter');
  assert.equal(inBoth.labelChapter.id, 'a', 'the first ranged chapter that holds it labels it');
  assert.equal(checkQuestion(ranged, { number: 70 }).labelChapter, null);
});

test('typed durations: a bare number is seconds; clock fields and Persian units', () => {
  const cases = [
    ['90', 90000], ['1:30', 90000], ['۱:۳۰', 90000], ['١:٣٠', 90000], ['1:5', 65000], ['1:02:03', 3723000],
    ['120:00', 7200000], ['2m', 120000], ['2 min', 120000], ['1h 5m', 3900000], ['1h5m', 3900000], ['1H 5M', 3900000],
    ['45 sec', 45000], ['45s', 45000], ['1m30s', 90000], ['۵ دقیقه', 300000], ['۲ ساعت ۱۰ دقیقه', 7800000],
    ['۳۰ ثانیه', 30000], ['۵ دقيقه', 300000], ['0', 0], ['  90  ', 90000], ['99999', 99999000],
    ['', null], ['   ', null], [null, null], [undefined, null],
    ['1:60', NaN], ['1:5:60', NaN], ['1.5', NaN], ['123456', NaN], ['abc', NaN], ['1:', NaN], [':30', NaN],
    ['1234:00', NaN], ['5m 1h', NaN], ['h', NaN], ['1h 5', NaN], ['1:2:3:4', NaN], ['-5', NaN], ['12345m', NaN],
  ];
  for (const [text, want] of cases) assert.deepEqual(parseDuration(text), want, JSON.stringify(text));
});

test('storable durations stay unknown rather than become 0', () => {
  const cases = [[null, null], [undefined, null], [NaN, null], [Infinity, null], [-1, null], ['90', null],
    [0, 0], [1500.4, 1500], [1500.5, 1501]];
  for (const [ms, want] of cases) assert.equal(cleanDuration(ms), want, String(ms));
});

test('the stopwatch counts readings and never goes negative', () => {
  let s = stopwatch.start(1000);
  assert.deepEqual(s, { runningSince: 1000, total: 0 });
  assert.equal(stopwatch.elapsed(s, 1500), 500);
  assert.equal(stopwatch.elapsed(s, 900), 0, 'a clock that went back adds nothing');
  s = stopwatch.pause(s, 2000);
  assert.deepEqual(s, { runningSince: null, total: 1000 });
  assert.deepEqual(stopwatch.pause(s, 9000), s, 'pausing a paused watch changes nothing');
  assert.equal(stopwatch.elapsed(s, 9000), 1000);
  s = stopwatch.resume(s, 10000);
  assert.deepEqual(stopwatch.resume(s, 11000), s, 'resuming a running watch changes nothing');
  assert.equal(stopwatch.elapsed(s, 10250), 1250);
  assert.deepEqual(stopwatch.pause(s, 9000), { runningSince: null, total: 1000 });
});

test('a long timed duration is asked about only while the clock is shown', () => {
  assert.equal(LONG_DURATION_MS, 1800000);
  const cases = [
    [1800000, true, { durationMs: 1800000, ask: false }],
    [1800000, false, { durationMs: 1800000, ask: false }],
    [1800001, true, { durationMs: 1800001, ask: true }],
    [1800001, false, { durationMs: null, ask: false }],
    [null, true, { durationMs: null, ask: false }],
    [-5, true, { durationMs: null, ask: false }],
    [42.6, true, { durationMs: 43, ask: false }],
  ];
  for (const [ms, clockShown, want] of cases) assert.deepEqual(timedDuration(ms, { clockShown }), want, `${ms} ${clockShown}`);
  assert.deepEqual(timedDuration(1800001), { durationMs: 1800001, ask: true }, 'the clock is shown by default');
});

test('a batch uses one question per character; white space and direction marks use none', () => {
  const key = new Map([[10, 3], [11, 1], [12, 'unknown'], [13, 'blank'], [15, 2]]);
  const plan = planBatch({ text: '3412 2-31', questions: numbersFrom(10, 20), keyValueOf: (q) => key.get(q.number) });
  assert.equal(plan.rows.length, 8);
  assert.deepEqual(plan.rows.map((r) => r.number), [10, 11, 12, 13, 14, 15, 16, 17]);
  assert.deepEqual(plan.rows.map((r) => r.chosen), [3, 4, 1, 2, 2, null, 3, 1]);
  assert.deepEqual(plan.rows.map((r) => r.i), [0, 1, 2, 3, 4, 5, 6, 7]);
  assert.deepEqual({ overflow: plan.overflow, invalid: plan.invalid }, { overflow: 0, invalid: 0 });
  const [q10, q11, q12, q13, q14, q15] = plan.rows;
  assert.deepEqual(q10.grade, { chosen: 3, correctAnswer: 3, result: 'correct', resultSource: 'key' });
  assert.equal(q11.grade.result, 'wrong');
  assert.deepEqual([q12.keyStatus, q12.grade, q12.needsSelf], ['unknown', null, true]);
  assert.deepEqual([q13.keyStatus, q13.needsSelf, q14.keyStatus, q14.needsSelf], ['blank', true, 'missing', true]);
  assert.deepEqual(q15.grade, { chosen: null, correctAnswer: 2, result: 'skipped', resultSource: 'key' }, 'the hyphen is question 15');
  assert.equal(q15.char, '-');

  const skips = planBatch({ text: '-–−?؟_', questions: numbersFrom(1, 6), keyValueOf: () => null });
  assert.deepEqual(skips.rows.map((r) => r.grade), Array(6).fill({ chosen: null, correctAnswer: null, result: 'skipped', resultSource: 'self' }));

  const marks = planBatch({ text: '۱\u200c۲\u200e٣\u200f4\t\n', questions: numbersFrom(1, 9) });
  assert.deepEqual(marks.rows.map((r) => [r.chosen, r.char]), [[1, '۱'], [2, '۲'], [3, '٣'], [4, '4']]);
});

test('a batch past the last question overflows; a disallowed character keeps its place', () => {
  const long = planBatch({ text: '123412341234', questions: numbersFrom(1, 10), keyValueOf: () => 1 });
  assert.deepEqual([long.rows.length, long.overflow, long.invalid], [10, 2, 0]);
  const outside = planBatch({ text: '12x', questions: numbersFrom(1, 2) });
  assert.deepEqual([outside.rows.length, outside.overflow, outside.invalid], [2, 1, 0], 'an overflowing character is only overflow');

  const plan = planBatch({ text: '3x1', questions: numbersFrom(1, 5), keyValueOf: () => 3 });
  assert.deepEqual(plan.rows.map((r) => [r.number, r.invalid]), [[1, false], [2, true], [3, false]]);
  assert.deepEqual([plan.invalid, plan.rows[1].char, plan.rows[1].grade, plan.rows[1].needsSelf], [1, 'x', null, false]);
  assert.throws(() => batchAttempts(plan), throwsCode('invalidInput'));
  const emoji = planBatch({ text: '1😀2', questions: numbersFrom(1, 5) });
  assert.deepEqual(emoji.rows.map((r) => r.char), ['1', '😀', '2'], 'one code point, one question');
});

test('batch attempts take the marks given, leave out unmarked rows and carry the previewed key value', () => {
  const key = new Map([[1, 2], [2, 'unknown'], [3, 'blank']]);
  const questions = [{ chapterId: 'c', number: 1 }, { chapterId: 'c', number: 2 }, { chapterId: 'c', number: 3 },
    { chapterId: 'c', number: 4 }, { chapterId: 'c', number: 5 }];
  const plan = planBatch({ text: '2 3 4 1 -', questions, keyValueOf: (q) => key.get(q.number) });
  const { attempts, leftOut } = batchAttempts(plan, { selfMarks: new Map([[1, 'correct'], [3, 'skipped']]), guessed: new Set([0, 3]) });
  assert.equal(leftOut, 1, 'question 3 had no mark');
  assert.deepEqual(attempts, [
    { chapterId: 'c', number: 1, chosen: 2, correctAnswer: 2, result: 'correct', resultSource: 'key', guessed: true, keyValue: 2 },
    { chapterId: 'c', number: 2, chosen: 3, correctAnswer: null, result: 'correct', resultSource: 'self', guessed: false, keyValue: 'unknown' },
    { chapterId: 'c', number: 4, chosen: null, correctAnswer: null, result: 'skipped', resultSource: 'self', guessed: true, keyValue: null },
    { chapterId: 'c', number: 5, chosen: null, correctAnswer: null, result: 'skipped', resultSource: 'self', guessed: false, keyValue: null },
  ]);
  assert.ok(attempts.every((a) => !('durationMs' in a)), 'batch attempts have an unknown duration');
  const fromObjects = batchAttempts(plan, { selfMarks: { 1: 'wrong', 2: 'wrong' }, guessed: [4] });
  assert.deepEqual([fromObjects.leftOut, fromObjects.attempts.length, fromObjects.attempts[3].guessed], [1, 4, true]);
  assert.throws(() => batchAttempts(plan, { selfMarks: { 1: 'sure' } }), throwsCode('needsSelfResult'));
});

test('milestones: 25, 50, 100, then every 50', () => {
  const cases = [[24, 25, 25], [74, 75, null], [99, 100, 100], [149, 150, 150], [199, 200, 200], [5, 5, null],
    [0, 60, 25], [26, 60, 50], [101, 149, null], [120, 260, 150], [249, 251, 250], [1000, 1049, null], [1000, 1050, 1050]];
  for (const [before, after, want] of cases) assert.equal(milestoneReached(before, after), want, `${before}→${after}`);
});
