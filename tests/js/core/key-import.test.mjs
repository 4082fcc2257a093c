import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  NO_SECTION,
  SKIP,
  normTitle,
  inputIsPerChapter,
  matchSections,
  initialMapping,
  resolveItems,
  runs,
  classifyImport,
  planImport,
  isImportantRow,
  reviewBlockers,
  canSaveImport,
  expectedQuestions,
  bookDraftFromInput,
  newBookTarget,
  cleanBookDraft,
  suggestBooks,
} from '../../../web/js/core/key-import.js';
import { parseKeyText } from '../../../web/js/core/key-text.js';
import { parseVemoFile } from '../../../web/js/core/vemo-file.js';
import { validateBookDraft } from '../../../web/js/core/books.js';

const known = (answer) => ({ state: 'known', answer });
const item = (section, number, value, lineNo, extra = {}) => ({ section, number, value, unsure: false, lineNo, raw: `${number}: ${value}`, ...extra });
const input = ({ numbering = null, sections = [], items = [], errors = [] } = {}) => ({
  source: 'ai', version: 1, meta: { title: null, numbering }, sections, items, errors, ignored: 0,
});
const section = (index, title, range = {}) => ({ index, title, kind: 'chapter', level: 1, parent: null, ...range });

const perBook = {
  id: 'b1',
  title: 'Physics',
  numbering: 'per_chapter',
  qTotal: null,
  chapters: [
    { id: 'c1', title: 'Kinematics', qCount: 25 },
    { id: 'c2', title: 'حركت شناسي', qCount: 25 },
    { id: 'c3', title: 'Waves', qCount: null },
  ],
};
const contBook = {
  id: 'b2',
  title: 'Chemistry',
  numbering: 'continuous',
  qTotal: 200,
  chapters: [{ id: 'k1', title: 'Atoms', qFrom: 1, qTo: 100 }, { id: 'k2', title: 'Bonds', qFrom: 101, qTo: 150 }, { id: 'k3', title: 'Gases', qFrom: null, qTo: null }],
};

test('titles are reduced for comparing', () => {
  const cases = [
    ['فصل ۲: حرکت‌شناسی', 'حرکتشناسی'],
    ['«Waves»', 'waves'],
    ['حركت شناسي', 'حرکتشناسی'],
    ['Chapter 2: Waves', 'waves'],
    ['chapter12 - Light', 'light'],
    ['Ch. 3) Heat', 'heat'],
    ['ch 4 Sound', 'sound'],
    ['Section 1: Arabic', 'arabic'],
    ['دفترچه ۱: عمومی', 'عمومی'],
    ['درس ۳ – زیست', 'زیست'],
    ['أإآ ة ۀ ى ك', 'اااههیک'],
    ['  Waves (Part "A")! ', 'wavesparta'],
    ['\u200fWaves\u200e', 'waves'],
    ['', ''],
    [null, ''],
  ];
  for (const [title, expected] of cases) assert.equal(normTitle(title), expected, title);
  // The heading word goes even when it only begins a longer word, on both sides alike.
  assert.equal(normTitle('Chemistry'), normTitle('Chemistry'));
  assert.equal(normTitle('Chemistry'), 'emistry');
});

test('whether the input numbers per chapter', () => {
  const cases = [
    [input({ numbering: 'per_chapter' }), contBook, true],
    [input({ numbering: 'continuous', sections: [section(1, 'A')] }), perBook, false],
    [input({ sections: [section(1, 'A')] }), perBook, true],
    [input(), perBook, false],
    [input({ sections: [section(1, 'A')] }), contBook, false],
    [input({ numbering: 'booklets', sections: [section(1, 'A')] }), perBook, true],
  ];
  for (const [given, book, expected] of cases) assert.equal(inputIsPerChapter(given, book), expected);
});

test('an input chapter titled «فصل ۲: حرکت‌شناسی» matches a chapter written with Arabic letters and is preselected', () => {
  const given = input({ sections: [section(2, 'فصل ۲: حرکت‌شناسی')], items: [item(0, 1, 2, 2)] });
  const match = matchSections(given, perBook);
  assert.equal(match.needed, true);
  assert.deepEqual(match.rows, [{ key: 0, label: 'فصل ۲: حرکت‌شناسی', index: 2, count: 1, mapped: 'c2', suggestion: perBook.chapters[1], how: 'exact' }]);
  assert.deepEqual([...initialMapping(match)], [[0, 'c2']]);
});

test('chapter rows: answers without a heading first, then sections with answers in input order', () => {
  const given = input({
    sections: [section(1, 'Kinematics'), section(2, 'Nothing here'), section(7, ''), section(null, 'Unknown title')],
    items: [item(2, 1, 1, 5), item(0, 1, 1, 3), item(null, 9, 1, 1), item(0, 2, 1, 4), item(3, 1, 1, 9)],
  });
  const { rows } = matchSections(given, perBook);
  assert.deepEqual(rows.map((r) => [r.key, r.label, r.count, r.mapped, r.how]), [
    [NO_SECTION, null, 1, null, null],
    [0, 'Kinematics', 2, 'c1', 'exact'],
    [2, '#7', 1, null, null],
    [3, 'Unknown title', 1, null, null],
  ]);
});

test('shared titles preselect nothing; the index is still suggested', () => {
  const twins = { ...perBook, chapters: [{ id: 'x', title: 'Review', qCount: 5 }, { id: 'y', title: 'review!', qCount: 5 }] };
  const one = matchSections(input({ sections: [section(2, 'Review')], items: [item(0, 1, 1, 1)] }), twins);
  assert.deepEqual(one.rows.map((r) => [r.mapped, r.suggestion?.id, r.how]), [[null, 'y', 'index']]);

  const both = input({ sections: [section(1, 'Kinematics'), section(5, 'kinematics.')], items: [item(0, 1, 1, 1), item(1, 1, 1, 2)] });
  const two = matchSections(both, perBook);
  assert.deepEqual(two.rows.map((r) => [r.mapped, r.suggestion?.id, r.how]), [[null, 'c1', 'index'], [null, 'c1', 'index']]);
  assert.equal(initialMapping(two).size, 0);

  // A title that reduces to nothing identifies no chapter.
  const bare = { ...perBook, chapters: [{ id: 'z', title: 'فصل ۱', qCount: 5 }] };
  const three = matchSections(input({ sections: [section(4, 'Chapter 4')], items: [item(0, 1, 1, 1)] }), bare);
  assert.deepEqual(three.rows.map((r) => [r.mapped, r.how]), [[null, null]]);
});

test('continuous into continuous needs no chapters', () => {
  assert.deepEqual(matchSections(input({ sections: [section(1, 'Atoms')], items: [item(0, 5, 1, 1)] }), contBook), { needed: false, rows: [] });
});

const place = (given, book, mapping) => resolveItems(given, book, new Map(mapping)).map((r) => r.target ? `${r.target.chapterId ?? ''}#${r.target.number}` : r.problem);

test('placing answers on real questions', () => {
  // Continuous input, range 26–50, into chapter 2 (25 questions) of a per-chapter book.
  const ranged = input({ numbering: 'continuous', sections: [section(2, 'B', { qFrom: 26, qTo: 50 }), section(3, 'No range')], items: [item(0, 30, 1, 1), item(0, 51, 1, 2), item(0, 25, 1, 3), item(1, 3, 1, 4), item(null, 3, 1, 5)] });
  assert.deepEqual(place(ranged, perBook, [[0, 'c2'], [1, 'c1'], [NO_SECTION, 'c1']]), ['c2#5', 'outOfRange', 'outOfRange', 'needsRange', 'needsRange']);

  // Per-chapter input into a continuous book's chapter 101–150; a chapter without a range cannot place.
  const per = input({ numbering: 'per_chapter', sections: [section(1, 'A'), section(2, 'B'), section(3, 'C')], items: [item(0, 3, 1, 1), item(0, 51, 1, 2), item(1, 1, 1, 3), item(2, 1, 1, 4)] });
  assert.deepEqual(place(per, contBook, [[0, 'k2'], [1, 'k3'], [2, SKIP]]), ['#103', 'outOfRange', 'needsRange', 'skipped']);

  // A book total is a limit too.
  const small = { ...contBook, qTotal: 120 };
  assert.deepEqual(place(input({ numbering: 'per_chapter', sections: [section(1, 'A')], items: [item(0, 21, 1, 1), item(0, 20, 1, 2)] }), small, [[0, 'k2']]), ['outOfRange', '#120']);

  // Unmapped: no choice, or a chapter that is not in the book.
  const perInput = input({ sections: [section(1, 'A'), section(2, 'B')], items: [item(0, 1, 1, 1), item(1, 1, 1, 2), item(0, 26, 1, 3), item(0, 0, 1, 4)] });
  assert.deepEqual(place(perInput, perBook, [[1, 'gone'], [0, 'c1']]), ['c1#1', 'unmapped', 'outOfRange', 'outOfRange']);
  // A chapter without a count takes any number from 1.
  assert.deepEqual(place(perInput, perBook, [[0, 'c3'], [1, 'c3']]), ['c3#1', 'c3#1', 'c3#26', 'outOfRange']);

  // Continuous into continuous keeps the number, up to the total.
  const cont = input({ items: [item(null, 200, 1, 1), item(null, 201, 1, 2)] });
  assert.deepEqual(place(cont, contBook, []), ['#200', 'outOfRange']);
  assert.deepEqual(place(cont, { ...contBook, qTotal: null }, []), ['#200', '#201']);
});

test('an exam group with ranges 1–20 and 31–40 places only its real numbers', () => {
  const numbers = new Set([...Array(20).keys()].map((i) => i + 1).concat([...Array(10).keys()].map((i) => i + 31)));
  const examBook = { id: 'e1', title: 'Exam', numbering: 'per_chapter', qTotal: null, chapters: [{ id: 'g1', title: 'General', qCount: 40, numbers }] };
  const given = input({ numbering: 'per_chapter', sections: [section(1, 'General')], items: [item(0, 20, 1, 1), item(0, 25, 1, 2), item(0, 31, 1, 3), item(0, 41, 1, 4)] });
  assert.deepEqual(place(given, examBook, [[0, 'g1']]), ['g1#20', 'outOfRange', 'g1#31', 'outOfRange']);
});

test('runs', () => {
  assert.deepEqual(runs([1, 2, 3, 7, 7]), [[1, 3], [7, 7]]);
  assert.deepEqual(runs([9, 4, 5, 1]), [[1, 1], [4, 5], [9, 9]]);
  assert.deepEqual(runs([]), []);
});

// A continuous book of questions 1..n with the given current values.
function review(lines, current = {}, expected = null) {
  const given = input({ items: lines.map(([number, value, extra], i) => item(null, number, value, i + 1, extra)) });
  const entries = new Map(Object.entries(current).map(([n, v]) => [`#${n}`, typeof v === 'number' ? known(v) : { state: v, answer: null }]));
  const resolved = resolveItems(given, { ...contBook, qTotal: 1000 }, new Map());
  return classifyImport({ resolved, entries, expected: expected ?? [], parseErrors: [] });
}

test('comparing with the current key', () => {
  const result = review(
    [[7, 2], [3, 1], [7, 3], [5, 4, { unsure: true }], [3, 1], [8, 'unknown'], [9, 'blank'], [10, 2]],
    { 3: 1, 5: 2, 10: 2, 11: 4 },
  );
  assert.deepEqual(result.rows.map((r) => [r.key, r.values, r.value, r.conflict, r.duplicate, r.unsure, r.current, r.status, r.lines]), [
    ['#7', [2, 3], null, true, false, false, null, 'conflict', [1, 3]],
    ['#3', [1], 1, false, true, false, 1, 'same', [2, 5]],
    ['#5', [4], 4, false, false, true, 2, 'different', [4]],
    ['#8', ['unknown'], 'unknown', false, false, false, null, 'new', [6]],
    ['#9', ['blank'], 'blank', false, false, false, null, 'new', [7]],
    ['#10', [2], 2, false, false, false, 2, 'same', [8]],
  ]);
  assert.deepEqual(result.counts, { new: 2, same: 2, different: 1, conflict: 1, unsure: 1, unknown: 1, blank: 1, duplicate: 1 });
});

test('problems, missing questions and current answers the input leaves alone', () => {
  const given = input({
    sections: [section(1, 'Kinematics'), section(2, 'Other')],
    items: [item(0, 1, 2, 3), item(0, 4, 2, 4), item(1, 1, 1, 6), item(0, 30, 1, 7)],
    errors: [{ lineNo: 5, raw: 'oops', reason: 'unrecognized' }],
  });
  const mapping = new Map([[0, 'c1'], [1, SKIP]]);
  const resolved = resolveItems(given, perBook, mapping);
  const entries = new Map([['c1#2', known(1)], ['c1#4', known(3)], ['c2#1', known(4)]]);
  const expected = expectedQuestions({ input: given, book: perBook, mapping, match: matchSections(given, perBook) });
  assert.equal(expected.length, 25);
  const result = classifyImport({ resolved, entries, expected, parseErrors: given.errors });
  assert.deepEqual(result.problems, [
    { lineNo: 5, raw: 'oops', kind: 'unrecognized' },
    { lineNo: 6, raw: '1: 1', kind: 'skipped' },
    { lineNo: 7, raw: '30: 1', kind: 'outOfRange' },
  ]);
  assert.deepEqual(result.missing, [{ chapterId: 'c1', count: 23, runs: [[2, 3], [5, 25]] }]);
  assert.equal(result.existingNotInInput, 1, 'c1#2 has an answer and no line; c2 is not in scope');
});

const plan = (result, choices) => planImport(result, choices);

test('two lines giving question 7 the values 2 and 3: saving waits for a choice, which then replaces', () => {
  const result = review([[7, 2], [7, 3]], { 7: 1 });
  const waiting = plan(result, {});
  assert.deepEqual(waiting.unresolved, ['#7']);
  assert.deepEqual(waiting.changes, []);
  const chosen = plan(result, { conflictChoice: new Map([['#7', 3]]) });
  assert.deepEqual(chosen, { changes: [{ chapterId: null, number: 7, value: 3 }], summary: { added: 0, replaced: 1, unknown: 0, blank: 0, kept: 0, skipped: 0 }, unresolved: [] });
  assert.deepEqual(plan(result, { conflictChoice: { '#7': SKIP } }).summary.skipped, 1);
});

test('policies: fill only the empty ones, replace all, or pick one by one', () => {
  const lines = [];
  const current = {};
  for (let n = 1; n <= 15; n += 1) {
    lines.push([n, 2]);
    if (n > 10) current[n] = 1;
  }
  const result = review(lines, current);
  const fill = plan(result, { policy: 'fillEmpty' });
  assert.equal(fill.changes.length, 10);
  assert.deepEqual(fill.summary, { added: 10, replaced: 0, unknown: 0, blank: 0, kept: 5, skipped: 0 });
  const all = plan(result, { policy: 'replaceAll' });
  assert.equal(all.changes.length, 15);
  assert.equal(all.summary.replaced, 5);
  assert.deepEqual(plan(result, { policy: 'pick' }).summary, fill.summary);
  // A value the student picks is written under any policy; a skip is counted.
  const edits = new Map([['#12', 4], ['#13', 1], ['#1', SKIP]]);
  const picked = plan(result, { policy: 'fillEmpty', edits });
  assert.deepEqual(picked.changes.filter((c) => c.number > 10), [{ chapterId: null, number: 12, value: 4 }]);
  assert.deepEqual(picked.summary, { added: 9, replaced: 1, unknown: 0, blank: 0, kept: 4, skipped: 1 });
});

test('unsure answers stored as unknown, unless the student set the value', () => {
  const result = review([[1, 2, { unsure: true }], [2, 3, { unsure: true }], [3, 'blank']], { 1: 'unknown' });
  assert.deepEqual(plan(result, { unsureAsUnknown: true, policy: 'replaceAll' }), {
    changes: [{ chapterId: null, number: 2, value: 'unknown' }, { chapterId: null, number: 3, value: 'blank' }],
    summary: { added: 2, replaced: 0, unknown: 1, blank: 1, kept: 1, skipped: 0 },
    unresolved: [],
  });
  const edited = plan(result, { unsureAsUnknown: true, edits: { '#2': 3 } });
  assert.deepEqual(edited.changes[0], { chapterId: null, number: 2, value: 3 });
});

test('the review screen: important rows, blockers and when saving is allowed', () => {
  const result = review([[1, 2], [2, 2], [2, 3], [3, 'unknown'], [4, 1, { unsure: true }], [5, 1], [5, 1], [6, 4]], { 6: 1, 1: 2 });
  const flags = result.rows.map((r) => [r.key, isImportantRow(r)]);
  assert.deepEqual(flags, [['#1', false], ['#2', true], ['#3', true], ['#4', true], ['#5', true], ['#6', true]]);
  assert.equal(isImportantRow(result.rows[0], { edited: true }), true);

  const given = input({ sections: [section(1, 'Kinematics'), section(2, 'New')], items: [item(0, 1, 1, 1), item(1, 1, 2, 2)] });
  const match = matchSections(given, perBook);
  const mapping = initialMapping(match);
  const unresolved = plan(result, {});
  assert.deepEqual(reviewBlockers(match, mapping, unresolved), { unmapped: 1, conflicts: 1 });
  mapping.set(1, SKIP);
  const resolved = plan(result, { conflictChoice: { '#2': 2 } });
  const blockers = reviewBlockers(match, mapping, resolved);
  assert.deepEqual(blockers, { unmapped: 0, conflicts: 0 });
  assert.equal(canSaveImport({ blockers, plan: resolved }), true);
  assert.equal(canSaveImport({ blockers, plan: { changes: [] } }), false);
  assert.equal(canSaveImport({ blockers, plan: { changes: [] }, creates: true }), true);
  assert.equal(canSaveImport({ blockers: { unmapped: 0, conflicts: 1 }, plan: resolved, creates: true }), false);
  assert.deepEqual(reviewBlockers({ needed: false, rows: [] }, new Map(), { unresolved: [] }), { unmapped: 0, conflicts: 0 });
});

test('the questions in scope of a review', () => {
  const keys = (list) => list.map((q) => `${q.chapterId ?? ''}#${q.number}`);
  const examQuestions = [{ chapterId: 'g', number: 1 }];
  assert.equal(expectedQuestions({ examQuestions, sel: { kind: 'all' }, book: perBook }), examQuestions);
  assert.deepEqual(keys(expectedQuestions({ book: contBook, sel: { kind: 'range', from: 5, to: 7 } })), ['#5', '#6', '#7']);
  assert.deepEqual(expectedQuestions({ book: contBook, sel: { kind: 'range', from: 7, to: 5 } }), []);
  const draft = newBookTarget({ title: 'N', numbering: 'per_chapter', chapters: [{ title: 'A', qCount: 2 }, { title: 'B', qCount: null }] });
  assert.deepEqual(keys(expectedQuestions({ book: draft, newBook: true })), ['new:0#1', 'new:0#2']);

  const given = input({ numbering: 'per_chapter', sections: [section(1, 'A'), section(2, 'B'), section(3, 'C')], items: [item(0, 1, 1, 1), item(1, 1, 1, 2), item(2, 1, 1, 3)] });
  const overlapping = { ...contBook, chapters: [{ id: 'p', title: 'P', qFrom: 1, qTo: 3 }, { id: 'q', title: 'Q', qFrom: 3, qTo: 4 }, { id: 'r', title: 'R', qFrom: 9, qTo: 9 }] };
  const mapping = new Map([[0, 'q'], [1, 'p'], [2, SKIP]]);
  assert.deepEqual(keys(expectedQuestions({ input: given, book: overlapping, mapping, match: matchSections(given, overlapping) })), ['#1', '#2', '#3', '#4']);

  const cont = input({ items: [item(null, 190, 1, 1), item(null, 185, 1, 2), item(null, 260, 1, 3)] });
  assert.deepEqual(keys(expectedQuestions({ input: cont, book: contBook, match: matchSections(cont, contBook) })).slice(0, 2), ['#185', '#186']);
  assert.equal(expectedQuestions({ input: cont, book: contBook, match: matchSections(cont, contBook) }).length, 16);
  assert.deepEqual(expectedQuestions({ input: input(), book: contBook, match: { needed: false, rows: [] } }), []);
});

const goldenFile = readFileSync(new URL('../../data/key-files/per-chapter.vemo', import.meta.url), 'utf8');

test('a new book from a key file', () => {
  const { input: fileInput } = parseVemoFile(goldenFile);
  const draft = bookDraftFromInput(fileInput);
  assert.deepEqual(draft, {
    title: 'فیزیک جامع',
    subjectName: 'فیزیک',
    author: 'Sara Ahmadi',
    publisher: null,
    year: 1403,
    numbering: 'per_chapter',
    qTotal: null,
    chapters: [{ title: 'حرکت‌شناسی', qCount: 3 }, { title: 'دینامیک', qCount: 2 }, { title: 'Waves "and" light', qCount: null }],
  });
  const target = newBookTarget(draft);
  assert.equal(target.id, '__new');
  assert.deepEqual(target.chapters.map((c) => c.id), ['new:0', 'new:1', 'new:2']);
  // Answers place on the new chapters; the chapter without a count makes the draft invalid.
  const match = matchSections(fileInput, target);
  assert.deepEqual([...initialMapping(match)], [[0, 'new:0'], [1, 'new:1']]);
  assert.deepEqual(validateBookDraft(cleanBookDraft(draft)).errors, [{ field: 'chapter', index: 2, code: 'badCount' }]);

  const untitled = bookDraftFromInput({ meta: { title: null, numbering: 'continuous', qTotal: 40 }, sections: [{ index: 1, title: '#1', qFrom: 1, qTo: 40 }] });
  assert.deepEqual(untitled, {
    title: 'کتاب', subjectName: null, author: null, publisher: null, year: null, numbering: 'continuous', qTotal: 40,
    chapters: [{ title: '#1', qFrom: 1, qTo: 40 }],
  });
});

test('cleaning a book made from a file', () => {
  const draft = cleanBookDraft({
    title: `  ${'t'.repeat(130)} `,
    subjectName: 'S',
    author: 'a'.repeat(121),
    publisher: '   ',
    year: 1200,
    description: 'no',
    numbering: 'per_chapter',
    qTotal: null,
    chapters: [{ title: '   ', qCount: 3 }, { title: ` ${'c'.repeat(90)}`, qCount: 2 }],
  });
  assert.equal(draft.title.length, 120);
  assert.equal(draft.author.length, 120);
  assert.equal(draft.publisher, null);
  assert.equal(draft.year, null);
  assert.equal(draft.description, null);
  assert.deepEqual(draft.chapters.map((c) => c.title), ['—', 'c'.repeat(80)]);
  assert.equal(cleanBookDraft({ ...draft, year: 1403 }).year, 1403);
  assert.deepEqual(validateBookDraft(draft).errors, []);
});

test('suggesting books by title', () => {
  const books = [{ id: 1, title: 'Physics 1' }, { id: 2, title: 'Chemistry' }, { id: 3, title: 'physics' }, { id: 4, title: 'Phy' }];
  assert.deepEqual(suggestBooks(books, 'Physics').map((b) => b.id), [3, 1]);
  assert.deepEqual(suggestBooks(books, 'Phy').map((b) => b.id), [4, 1, 3]);
  assert.deepEqual(suggestBooks(books, 'phy!').map((b) => b.id), [4, 1, 3]);
  assert.deepEqual(suggestBooks(books, 'Physics advanced').map((b) => b.id), [3]);
  assert.deepEqual(suggestBooks(books, '  '), []);
  assert.deepEqual(suggestBooks(books, null), []);
});

test('a key file into a book with the same chapter titles is preselected and can be saved without a choice', () => {
  const { input: fileInput } = parseVemoFile(goldenFile);
  const book = {
    id: 'b',
    title: 'فيزيك جامع',
    numbering: 'per_chapter',
    qTotal: null,
    chapters: [{ id: 'x', title: 'حركت‌شناسي', qCount: 3 }, { id: 'y', title: 'دینامیک', qCount: 2 }, { id: 'z', title: 'Waves and light', qCount: 4 }],
  };
  assert.deepEqual(suggestBooks([book], fileInput.meta.title), [book]);
  const match = matchSections(fileInput, book);
  const mapping = initialMapping(match);
  const resolved = resolveItems(fileInput, book, mapping);
  const expected = expectedQuestions({ input: fileInput, book, mapping, match });
  const result = classifyImport({ resolved, entries: new Map([['y#2', known(1)]]), expected, parseErrors: fileInput.errors });
  const planned = planImport(result);
  assert.deepEqual(planned.changes, [
    { chapterId: 'x', number: 1, value: 2 }, { chapterId: 'x', number: 3, value: 'unknown' }, { chapterId: 'y', number: 1, value: 'blank' },
  ]);
  assert.deepEqual(planned.summary, { added: 3, replaced: 0, unknown: 1, blank: 1, kept: 1, skipped: 0 });
  assert.equal(canSaveImport({ blockers: reviewBlockers(match, mapping, planned), plan: planned }), true);
  assert.deepEqual(result.missing, [{ chapterId: 'x', count: 1, runs: [[2, 2]] }]);
});

test('an AI reply whose chapter matches nothing blocks saving until a chapter or skip is chosen', () => {
  const { input: reply } = parseKeyText('```\nVEMO-KEY 1\n# chapter 1: Kinematics\n1: 2\n# chapter 9: Optics\n1: 3\n```');
  const match = matchSections(reply, perBook);
  const mapping = initialMapping(match);
  let planned = planImport(classifyImport({ resolved: resolveItems(reply, perBook, mapping), entries: new Map(), expected: [], parseErrors: [] }));
  assert.deepEqual(reviewBlockers(match, mapping, planned), { unmapped: 1, conflicts: 0 });
  mapping.set(1, SKIP);
  const resolved = resolveItems(reply, perBook, mapping);
  planned = planImport(classifyImport({ resolved, entries: new Map(), expected: [], parseErrors: [] }));
  assert.deepEqual(reviewBlockers(match, mapping, planned), { unmapped: 0, conflicts: 0 });
  assert.deepEqual(resolved.map((r) => r.problem), [null, 'skipped']);
});
