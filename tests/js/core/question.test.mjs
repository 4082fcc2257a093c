import test from 'node:test';
import assert from 'node:assert/strict';
import {
  NUMBERING,
  QuestionIdentityError,
  questionIdentity,
  questionKey,
  sameQuestion,
  chapterForNumber,
  checkChapterRanges,
} from '../../../web/js/core/question.js';

test('question identity drops the chapter only in continuous books', () => {
  assert.deepEqual(questionIdentity({ bookId: 'b1', numbering: 'continuous', chapterId: 'c2', number: 5 }), {
    bookId: 'b1',
    chapterId: null,
    number: 5,
  });
  assert.deepEqual(questionIdentity({ bookId: 'b1', numbering: 'per_chapter', chapterId: 'c2', number: 5 }), {
    bookId: 'b1',
    chapterId: 'c2',
    number: 5,
  });
});

test('question identity refuses what does not name a question', () => {
  const cases = [
    [{ numbering: 'continuous', number: 1 }, 'book is required'],
    [{ bookId: 'b', numbering: 'continuous', number: 0 }, 'question number must be a whole number from 1: 0'],
    [{ bookId: 'b', numbering: 'continuous', number: 2.5 }, 'question number must be a whole number from 1: 2.5'],
    [{ bookId: 'b', numbering: 'continuous', number: '3' }, 'question number must be a whole number from 1: 3'],
    [{ bookId: 'b', numbering: 'per_chapter', number: 3 }, 'this book restarts numbering per chapter, so the chapter is required'],
    [{ bookId: 'b', numbering: 'booklets', number: 3 }, 'unknown numbering mode: booklets'],
  ];
  for (const [parts, message] of cases) {
    assert.throws(() => questionIdentity(parts), (error) => error instanceof QuestionIdentityError && error.message === message);
  }
});

test('question keys follow the book numbering', () => {
  const per = { bookId: 'b1', numbering: NUMBERING.PER_CHAPTER, chapterId: 'c2', number: 5 };
  const cont = { ...per, numbering: NUMBERING.CONTINUOUS };
  assert.equal(questionKey(per), 'b1/c2#5');
  assert.equal(questionKey(cont), 'b1#5');
  assert.ok(!sameQuestion(per, { ...per, chapterId: 'c1' }));
  assert.ok(sameQuestion(cont, { ...cont, chapterId: 'c1' }));
  // An identity already made keys the same way.
  assert.equal(questionKey(questionIdentity(per)), 'b1/c2#5');
});

test('chapterForNumber takes the first listed chapter whose range holds the number', () => {
  const chapters = [
    { id: 'a', qFrom: null, qTo: null },
    { id: 'b', qFrom: 1, qTo: 40 },
    { id: 'c', qFrom: 30, qTo: 60 },
  ];
  assert.equal(chapterForNumber(chapters, 35).id, 'b');
  assert.equal(chapterForNumber(chapters, 41).id, 'c');
  assert.equal(chapterForNumber(chapters, 61), null);
});

test('chapter range problems', () => {
  const ch = (id, qFrom, qTo) => ({ id, qFrom, qTo });
  const cases = [
    ['gap at the end', [ch('a', 1, 40), ch('b', 41, 85)], 100, [{ level: 'warning', kind: 'gap', from: 86, to: 100 }]],
    ['overlap', [ch('a', 1, 40), ch('b', 30, 60)], null, [{ level: 'error', kind: 'overlap', ids: ['a', 'b'] }]],
    ['order', [ch('b', 41, 85), ch('a', 1, 40)], null, [{ level: 'warning', kind: 'order', ids: ['b', 'a'] }]],
    ['gap inside and bad range', [ch('a', 1, 10), ch('b', 20, 30), ch('c', 5, null)], null, [
      { level: 'error', kind: 'badRange', chapterId: 'c' },
      { level: 'warning', kind: 'gap', from: 11, to: 19 },
    ]],
    ['reversed and beyond the total', [ch('a', 9, 3), ch('b', 1, 120)], 100, [
      { level: 'error', kind: 'badRange', chapterId: 'a' },
      { level: 'error', kind: 'outOfTotal', chapterId: 'b', total: 100 },
    ]],
    ['chapters without ranges are allowed', [ch('a', null, null)], 50, []],
    // The short middle chapter must not hide that the last one overlaps the first.
    ['overlap behind a short chapter', [ch('a', 1, 100), ch('b', 10, 20), ch('c', 30, 40)], null, [
      { level: 'error', kind: 'overlap', ids: ['a', 'b'] },
      { level: 'error', kind: 'overlap', ids: ['a', 'c'] },
    ]],
  ];
  for (const [name, chapters, total, expected] of cases) {
    assert.deepEqual(checkChapterRanges(chapters, { total }), expected, name);
  }
});
