import test from 'node:test';
import assert from 'node:assert/strict';
import {
  LIMITS,
  sumRecords,
  bookTotal,
  validateBookDraft,
  chapterEditImpact,
  planNumberingConversion,
  convertDraftChapters,
  recordKey,
} from '../../../web/js/core/books.js';

const draft = (over = {}) => ({
  title: 'Physics Test Bank',
  author: null,
  publisher: null,
  year: null,
  description: null,
  numbering: 'continuous',
  qTotal: null,
  chapters: [],
  ...over,
});
const ch = (title, qFrom, qTo, qCount = null) => ({ title, qFrom, qTo, qCount });

test('validateBookDraft finds the problems of a form', () => {
  const cases = [
    ['gap warning', draft({ qTotal: 100, chapters: [ch('A', 1, 40), ch('B', 41, 85)] }), [], [
      { field: 'chapters', code: 'gap', from: 86, to: 100 },
    ]],
    ['overlap on the later chapter', draft({ chapters: [ch('A', 1, 40), ch('B', 30, 60)] }), [
      { field: 'chapter', index: 1, code: 'overlap', other: 0 },
    ], []],
    ['order warning only', draft({ chapters: [ch('B', 41, 85), ch('A', 1, 40)] }), [], [{ field: 'chapters', code: 'order' }]],
    ['count of zero', draft({ numbering: 'per_chapter', chapters: [ch('A', null, null, 10), ch('B', null, null, 0)] }), [
      { field: 'chapter', index: 1, code: 'badCount' },
    ], []],
    ['per chapter without chapters', draft({ numbering: 'per_chapter' }), [], [{ field: 'chapters', code: 'noChapters' }]],
    ['empty title, bad year and numbering', draft({ title: '  ', year: 1250, numbering: 'x' }), [
      { field: 'title', code: 'titleRequired' },
      { field: 'year', code: 'badYear' },
      { field: 'numbering', code: 'badNumbering' },
    ], []],
    ['year not a number', draft({ year: NaN }), [{ field: 'year', code: 'badYear' }], []],
    ['long texts', draft({ title: 'x'.repeat(121), publisher: 'p'.repeat(121), description: 'd'.repeat(1001) }), [
      { field: 'title', code: 'tooLong' },
      { field: 'publisher', code: 'tooLong' },
      { field: 'description', code: 'tooLong' },
    ], []],
    ['chapter titles', draft({ chapters: [ch(' ', null, null), ch('t'.repeat(81), null, null)] }), [
      { field: 'chapter', index: 0, code: 'chapterTitleRequired' },
      { field: 'chapter', index: 1, code: 'tooLong' },
    ], []],
    ['bad total, range past the limit', draft({ qTotal: 0, chapters: [ch('A', 1, 100001)] }), [
      { field: 'qTotal', code: 'badTotal' },
      { field: 'chapter', index: 0, code: 'badRange' },
    ], []],
    ['range beyond the total, some without range', draft({ qTotal: 50, chapters: [ch('A', 1, 60), ch('B', null, null)] }), [
      { field: 'chapter', index: 0, code: 'outOfTotal', total: 50 },
    ], [{ field: 'chapters', code: 'someWithoutRange' }]],
    ['half a range', draft({ chapters: [ch('A', 5, null)] }), [{ field: 'chapter', index: 0, code: 'badRange' }], []],
  ];
  for (const [name, input, errors, warnings] of cases) {
    assert.deepEqual(validateBookDraft(input), { errors, warnings }, name);
  }
  assert.deepEqual(validateBookDraft(draft({ year: 1404, title: 'x'.repeat(LIMITS.title) })), { errors: [], warnings: [] });
});

test('bookTotal and sumRecords', () => {
  assert.equal(bookTotal('per_chapter', 99, [{ qCount: 10 }, { qCount: 15 }]), 25);
  assert.equal(bookTotal('per_chapter', null, [{ qCount: 10 }, { qCount: null }]), null);
  assert.equal(bookTotal('per_chapter', null, []), null);
  assert.equal(bookTotal('continuous', 120, [{ qCount: 10 }]), 120);
  assert.equal(bookTotal('continuous', NaN, []), null);
  assert.deepEqual(sumRecords([{ attempts: 2, entries: 1 }, { attempts: 0, entries: 1 }]), { questions: 2, attempts: 2, entries: 2 });
});

test('chapterEditImpact blocks edits that would strand recorded questions', () => {
  const rec = (number, attempts = 1, entries = 0, chapterId = null) => ({ chapterId, number, attempts, entries });
  const old = [{ id: 'c1', title: 'One', qFrom: 1, qTo: 40 }, { id: 'c2', title: 'Two', qFrom: 41, qTo: 85 }];

  const shortened = chapterEditImpact({
    numbering: 'continuous',
    oldChapters: old,
    newChapters: [{ ...old[0], qTo: 30 }, old[1]],
    records: [rec(35), rec(12)],
  });
  assert.deepEqual(shortened.blockers, [{ kind: 'leftOutside', numbers: [35], questions: 1, attempts: 1, entries: 0 }]);
  assert.deepEqual(shortened.warnings, []);

  const moved = chapterEditImpact({
    numbering: 'continuous',
    oldChapters: old,
    newChapters: [{ ...old[0], qTo: 30 }, { ...old[1], qFrom: 31 }],
    qTotal: 80,
    // Two stored rows of one continuous question count as one question.
    records: [rec(35, 2, 0), rec(35, 1, 1, 'c1'), rec(84)],
  });
  assert.deepEqual(moved.warnings, [{ kind: 'changesChapter', numbers: [35], questions: 1, attempts: 3, entries: 1 }]);
  assert.deepEqual(moved.blockers, [{ kind: 'beyondTotal', total: 80, maxNumber: 84, questions: 1, attempts: 1, entries: 0 }]);

  const perOld = [{ id: 'p1', title: 'One', qCount: 20 }, { id: 'p2', title: 'Two', qCount: 20 }];
  const per = chapterEditImpact({
    numbering: 'per_chapter',
    oldChapters: perOld,
    newChapters: [{ ...perOld[1], qCount: 10 }],
    records: [rec(3, 1, 0, 'p1'), rec(12, 1, 1, 'p2'), rec(11, 2, 0, 'p2'), rec(4, 1, 0, 'p2')],
  });
  assert.deepEqual(per.blockers, [
    { kind: 'removedWithRecords', chapterId: 'p1', title: 'One', questions: 1, attempts: 1, entries: 0 },
    { kind: 'shrinkBelowRecords', chapterId: 'p2', title: 'Two', newCount: 10, maxNumber: 12, questions: 2, attempts: 3, entries: 1 },
  ]);

  const newChapter = chapterEditImpact({
    numbering: 'continuous',
    oldChapters: old,
    newChapters: [{ ...old[0], qTo: 30 }, { title: 'New', qFrom: 31, qTo: 40 }, old[1]],
    records: [rec(35)],
  });
  assert.deepEqual(newChapter, { blockers: [], warnings: [{ kind: 'changesChapter', numbers: [35], questions: 1, attempts: 1, entries: 0 }] });
});

test('converting per chapter to continuous lays the chapters end to end', () => {
  const chapters = [{ id: 'a', title: 'One', qCount: 10 }, { id: 'b', title: 'Two', qCount: 15 }];
  const records = [
    { chapterId: 'b', number: 3, attempts: 1, entries: 1 },
    { chapterId: 'b', number: 7, attempts: 1, entries: 0 },
    { chapterId: 'a', number: 10, attempts: 2, entries: 0 },
  ];
  const plan = planNumberingConversion({ from: 'per_chapter', to: 'continuous', chapters, records });
  assert.equal(plan.ok, true);
  assert.equal(plan.qTotal, 25);
  assert.deepEqual(plan.map.get(recordKey('b', 3)), { chapterId: null, number: 13 });
  assert.deepEqual(plan.map.get(recordKey('a', 10)), { chapterId: null, number: 10 });
  assert.deepEqual(plan.chapters.map((c) => [c.qFrom, c.qTo, c.qCount]), [[1, 10, null], [11, 25, null]]);
  assert.deepEqual(plan.preview[1], { chapterId: 'b', title: 'Two', oldFrom: 1, oldTo: 15, newFrom: 11, newTo: 25 });
  assert.deepEqual(plan.examples, [
    { chapterId: 'a', title: 'One', oldNumber: 10, newNumber: 10 },
    { chapterId: 'b', title: 'Two', oldNumber: 3, newNumber: 13 },
  ]);
});

test('converting continuous to per chapter restarts each chapter at 1', () => {
  const chapters = [{ id: 'a', title: 'One', qFrom: 1, qTo: 40 }, { id: 'b', title: 'Two', qFrom: 41, qTo: 85 }];
  const records = [{ chapterId: null, number: 50, attempts: 1, entries: 0 }, { chapterId: null, number: 12, attempts: 1, entries: 1 }];
  const plan = planNumberingConversion({ from: 'continuous', to: 'per_chapter', chapters, records });
  assert.equal(plan.ok, true);
  assert.equal(plan.qTotal, null);
  assert.deepEqual(plan.chapters.map((c) => [c.qFrom, c.qTo, c.qCount]), [[null, null, 40], [null, null, 45]]);
  assert.deepEqual(plan.map.get(recordKey(null, 12)), { chapterId: 'a', number: 12 });
  assert.deepEqual(plan.map.get(recordKey(null, 50)), { chapterId: 'b', number: 10 });
  assert.deepEqual(plan.examples, [
    { chapterId: 'a', title: 'One', oldNumber: 12, newNumber: 12 },
    { chapterId: 'b', title: 'Two', oldNumber: 50, newNumber: 10 },
  ]);
  assert.deepEqual(plan.preview[1], { chapterId: 'b', title: 'Two', oldFrom: 41, oldTo: 85, newFrom: 1, newTo: 45 });
});

test('conversions that would mix questions up are refused', () => {
  const rec = (chapterId, number) => ({ chapterId, number, attempts: 1, entries: 0 });
  const cases = [
    ['same mode', { from: 'continuous', to: 'continuous', chapters: [], records: [] }, [{ kind: 'sameMode' }]],
    ['unknown mode', { from: 'x', to: 'continuous', chapters: [], records: [] }, [{ kind: 'sameMode' }]],
    ['missing count', {
      from: 'per_chapter', to: 'continuous',
      chapters: [{ id: 'a', title: 'One', qCount: null }, { id: 'b', title: 'Two', qCount: 5 }],
      records: [rec('b', 2)],
    }, [{ kind: 'chapterMissingCount', chapters: [{ chapterId: 'a', title: 'One' }] }]],
    ['homeless and beyond count', {
      from: 'per_chapter', to: 'continuous',
      chapters: [{ id: 'a', title: 'One', qCount: 5 }],
      records: [rec(null, 1), rec('gone', 2), rec('a', 7)],
    }, [
      { kind: 'recordsWithoutChapter', questions: 2, attempts: 2, entries: 0 },
      { kind: 'recordBeyondCount', chapterId: 'a', title: 'One', count: 5, questions: 1, attempts: 1, entries: 0 },
    ]],
    ['no chapters', { from: 'continuous', to: 'per_chapter', chapters: [], records: [rec(null, 1)] }, [{ kind: 'noChapters' }]],
    ['missing range and overlap', {
      from: 'continuous', to: 'per_chapter',
      chapters: [{ id: 'a', title: 'One', qFrom: 1, qTo: 40 }, { id: 'b', title: 'Two', qFrom: 30, qTo: 50 }, { id: 'c', title: 'Three', qFrom: null, qTo: null }],
      records: [],
    }, [
      { kind: 'chapterMissingRange', chapters: [{ chapterId: 'c', title: 'Three' }] },
      { kind: 'rangesInvalid', problems: [{ level: 'error', kind: 'overlap', ids: ['a', 'b'] }] },
    ]],
    ['outside every chapter', {
      from: 'continuous', to: 'per_chapter',
      chapters: [{ id: 'a', title: 'One', qFrom: 1, qTo: 40 }, { id: 'b', title: 'Two', qFrom: 41, qTo: 85 }],
      records: [rec(null, 90), rec('x', 90), rec(null, 86), rec(null, 3)],
    }, [{ kind: 'recordsOutsideChapters', numbers: [86, 90], questions: 2, attempts: 3, entries: 0 }]],
  ];
  for (const [name, input, problems] of cases) {
    const plan = planNumberingConversion(input);
    assert.equal(plan.ok, false, name);
    assert.deepEqual(plan.problems, problems, name);
    assert.equal(plan.chapters, null, name);
    assert.equal(plan.map.size, 0, name);
  }
});

test('convertDraftChapters carries a form over and back', () => {
  const rows = [{ key: 'r1', title: 'A', qCount: 10 }, { key: 'r2', title: 'B', qCount: 20 }, { key: 'r3', title: 'C', qCount: 5 }];
  const cont = convertDraftChapters(rows, 'continuous');
  assert.deepEqual(cont.map((c) => [c.key, c.qFrom, c.qTo, c.qCount]), [['r1', 1, 10, null], ['r2', 11, 30, null], ['r3', 31, 35, null]]);
  const back = convertDraftChapters(cont, 'per_chapter');
  assert.deepEqual(back.map((c) => [c.title, c.qFrom, c.qTo, c.qCount]), [['A', null, null, 10], ['B', null, null, 20], ['C', null, null, 5]]);
  const partial = convertDraftChapters([{ title: 'A', qCount: 10 }, { title: 'B', qCount: null }], 'continuous');
  assert.deepEqual(partial.map((c) => [c.qFrom, c.qTo, c.qCount]), [[null, null, null], [null, null, null]]);
  const reversed = convertDraftChapters([{ title: 'A', qFrom: 9, qTo: 3 }], 'per_chapter');
  assert.equal(reversed[0].qCount, null);
  assert.equal(rows[0].qFrom, undefined, 'the given rows are left alone');
});
