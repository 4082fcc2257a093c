import test from 'node:test';
import assert from 'node:assert/strict';
import {
  UNKNOWN,
  BLANK,
  EMPTY,
  entryKey,
  toEntry,
  valueOf,
  scopeQuestions,
  progressOf,
  nextEmpty,
  parseFastTyping,
  versionAction,
  applyChanges,
  inverseChanges,
} from '../../../web/js/core/answer-key.js';

test('toEntry and valueOf keep the four states apart', () => {
  assert.deepEqual([UNKNOWN, BLANK, EMPTY], ['unknown', 'blank', 'empty']);
  for (const value of [1, 4, 'unknown', 'blank']) assert.equal(valueOf(toEntry(value)), value);
  assert.deepEqual(toEntry(3), { state: 'known', answer: 3 });
  assert.deepEqual(toEntry('blank'), { state: 'blank', answer: null });
  assert.equal(toEntry(null), null);
  assert.equal(valueOf(null), null);
  assert.equal(valueOf(undefined), null);
});

test('toEntry refuses anything that is not an answer', () => {
  for (const value of [0, 5, '3', 2.5, undefined, '', 'empty', true]) {
    assert.throws(() => toEntry(value), (error) => error instanceof TypeError && error.message === `not an answer: ${String(value)}`);
  }
});

test('valueOf refuses entries that mix states', () => {
  const cases = [
    [{ state: 'known', answer: null }, 'known entry without an answer 1–4'],
    [{ state: 'known', answer: 5 }, 'known entry without an answer 1–4'],
    [{ state: 'unknown', answer: 2 }, 'unknown entry must not carry an answer'],
    [{ state: 'blank', answer: 1 }, 'blank entry must not carry an answer'],
    [{ state: 'maybe', answer: null }, 'unknown entry state: maybe'],
  ];
  for (const [entry, message] of cases) assert.throws(() => valueOf(entry), { message });
});

test('entry keys', () => {
  assert.equal(entryKey(null, 5), '#5');
  assert.equal(entryKey(undefined, 5), '#5');
  assert.equal(entryKey('c1', 5), 'c1#5');
});

const perBook = {
  numbering: 'per_chapter',
  qTotal: null,
  chapters: [{ id: 'a', qCount: 2 }, { id: 'b', qCount: null }, { id: 'c', qCount: 3 }],
};
const contBook = (qTotal) => ({
  numbering: 'continuous',
  qTotal,
  chapters: [{ id: 'x', qFrom: 3, qTo: 5 }, { id: 'y', qFrom: 6, qTo: 12 }, { id: 'z', qFrom: null, qTo: null }],
});
const numbers = (result) => result.questions.map((q) => `${q.chapterId ?? ''}#${q.number}`);

test('scopeQuestions lists the questions of a scope', () => {
  const all = scopeQuestions(perBook, 'all');
  assert.deepEqual(numbers(all), ['a#1', 'a#2', 'c#1', 'c#2', 'c#3']);
  assert.deepEqual(all.missing, ['b']);
  assert.deepEqual(numbers(scopeQuestions(perBook, 'c:c')), ['c#1', 'c#2', 'c#3']);
  assert.deepEqual(numbers(scopeQuestions(contBook(8), 'all')), ['#1', '#2', '#3', '#4', '#5', '#6', '#7', '#8']);
  assert.deepEqual(numbers(scopeQuestions(contBook(8), 'c:x')), ['#3', '#4', '#5']);
  assert.deepEqual(numbers(scopeQuestions(contBook(8), 'r:2-4')), ['#2', '#3', '#4']);
  assert.deepEqual(numbers(scopeQuestions(contBook(null), 'c:y')), ['#6', '#7', '#8', '#9', '#10', '#11', '#12']);
});

test('scopeQuestions refuses scopes it cannot list', () => {
  const cases = [
    [contBook(null), 'all', 'needsTotal'],
    [contBook(null), 'r:1-3', 'needsTotal'],
    [contBook(8), 'r:5-3', 'badScope'],
    [contBook(8), 'r:1-10', 'badScope'],
    [contBook(8), 'r:0-3', 'badScope'],
    [contBook(8), 'r:1-x', 'badScope'],
    [contBook(8), 'c:y', 'badScope'],
    [contBook(8), 'c:z', 'badScope'],
    [contBook(8), 'c:nope', 'badScope'],
    [contBook(8), 'chapter', 'badScope'],
    [perBook, 'c:b', 'chapterMissingCount'],
    [perBook, 'r:1-2', 'badScope'],
  ];
  for (const [book, scope, problem] of cases) {
    assert.deepEqual(scopeQuestions(book, scope), { ok: false, questions: [], problem }, scope);
  }
});

test('progress and the next empty question', () => {
  const questions = [1, 2, 3, 4, 5].map((number) => ({ chapterId: null, number }));
  const entries = new Map([
    ['#1', toEntry(2)],
    ['#2', toEntry('unknown')],
    ['#4', toEntry('blank')],
    ['#9', toEntry(1)],
  ]);
  assert.deepEqual(progressOf(questions, entries), { total: 5, entered: 3, empty: 2, known: 1, unknown: 1, blank: 1 });
  assert.equal(nextEmpty(questions, entries), 2);
  assert.equal(nextEmpty(questions, entries, 3), 4);
  entries.set('#5', toEntry(3));
  assert.equal(nextEmpty(questions, entries, 4), 2, 'wraps to the start');
  entries.set('#3', toEntry(1));
  assert.equal(nextEmpty(questions, entries, 0), -1);
});

test('fast typing reads one question per character', () => {
  const run = parseFastTyping('۱۲?-x 4', { available: 4 });
  assert.deepEqual(run.items.map((i) => [i.index, i.char, i.value, i.invalid]), [
    [0, '۱', 1, false],
    [1, '۲', 2, false],
    [2, '?', 'unknown', false],
    [3, '-', 'blank', false],
    [4, 'x', null, true],
    [5, '4', 4, false],
  ]);
  assert.deepEqual(
    { count: run.count, invalid: run.invalid, overflow: run.overflow, known: run.known, unknown: run.unknown, blank: run.blank },
    { count: 4, invalid: 0, overflow: 2, known: 2, unknown: 1, blank: 1 },
  );
});

test('fast typing skips invisible marks and every kind of space', () => {
  const cases = [
    ['1\u200c2', [1, 2]],
    ['\ufeff3\u200f4\u200e1', [3, 4, 1]],
    ['12\n34\t\u00a01\u20032', [1, 2, 3, 4, 1, 2]],
    ['٣؟–−_', [3, 'unknown', 'blank', 'blank', 'blank']],
    ['1a2', [1, null, 2]],
    ['50', [null, null]],
  ];
  for (const [text, values] of cases) {
    const run = parseFastTyping(text);
    assert.deepEqual(run.items.map((i) => i.value), values, JSON.stringify(text));
    assert.equal(run.overflow, 0);
  }
  assert.equal(parseFastTyping('1a2').invalid, 1);
  assert.equal(parseFastTyping('').count, 0);
});

test('versionAction copies a version that graded records point at', () => {
  assert.deepEqual(versionAction({ latest: null, referenced: false }), { action: 'create', version: 1 });
  assert.deepEqual(versionAction({ latest: { id: 'v3', version: 3 }, referenced: true }), { action: 'copy', version: 4 });
  assert.deepEqual(versionAction({ latest: { id: 'v3', version: 3 }, referenced: false }), { action: 'edit', version: 3 });
});

test('applyChanges and inverseChanges undo each other', () => {
  const entries = new Map([['#1', toEntry(2)], ['c#2', toEntry('blank')]]);
  const changes = [
    { chapterId: null, number: 1, value: 4 },
    { chapterId: 'c', number: 2, value: null },
    { chapterId: null, number: 3, value: 'unknown' },
    { chapterId: null, number: 1, value: 3 },
  ];
  const next = applyChanges(entries, changes);
  assert.deepEqual([...next].sort(), [['#1', { state: 'known', answer: 3 }], ['#3', { state: 'unknown', answer: null }]]);
  assert.equal(entries.get('#1').answer, 2, 'the given map never changes');
  const undo = inverseChanges(entries, changes);
  assert.deepEqual(undo, [
    { chapterId: null, number: 3, value: null },
    { chapterId: 'c', number: 2, value: 'blank' },
    { chapterId: null, number: 1, value: 2 },
  ]);
  assert.deepEqual([...applyChanges(next, undo)].sort(), [...entries].sort());
  assert.throws(() => applyChanges(entries, [{ chapterId: null, number: 1, value: 7 }]), TypeError);
});
