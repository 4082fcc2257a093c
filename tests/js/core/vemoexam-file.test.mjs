import test from 'node:test';
import assert from 'node:assert/strict';
import {
  buildVemoExamFile, serializeVemoExam, vemoExamFileName, parseVemoExamFile, examGroups, examKeyBook, examImportInput,
} from '../../../web/js/core/vemoexam-file.js';

const known = (answer) => ({ state: 'known', answer });
const CREATED = Date.UTC(2026, 2, 21, 8, 30);

const perSubjectExam = {
  id: 'x1',
  name: 'Gaj <b>1</b>',
  provider: 'Gaj',
  publishedOn: '2026-03-01',
  takenOn: '2026-03-05',
  notes: 'my own notes',
  numbering: 'per_subject',
  scoring: { negative: false },
  booklets: [
    { id: 'b1', title: 'General', timeLimitMin: 60, sections: [
      { id: 's1', subjectName: 'Persian', title: null, qFrom: 26, qTo: 50, weight: 2 },
      { id: 's2', subjectName: null, title: 'Arabic', qFrom: 1, qTo: 3, weight: 1 },
      { id: 's3', subjectName: null, title: 'Religion', qFrom: 1, qTo: 2, weight: 1 },
    ] },
    { id: 'b2', title: 'Special', timeLimitMin: null, sections: [
      { id: 's4', subjectName: 'Maths', title: 'Maths', qFrom: 1, qTo: 4, weight: 1 },
      { id: 's5', subjectName: 'Physics', title: null, qFrom: 1, qTo: 4, weight: 1 },
    ] },
  ],
};

const gapExam = {
  id: 'x2', name: 'Konkur', provider: null, publishedOn: null, numbering: 'continuous', scoring: {},
  booklets: [{ id: 'b9', title: 'Booklet', timeLimitMin: null, sections: [
    { id: 'k1', title: 'A', qFrom: 1, qTo: 20, weight: 1 }, { id: 'k2', title: 'B', qFrom: 31, qTo: 40, weight: 1 },
  ] }],
};

const build = (exam, entries) => buildVemoExamFile({ exam, entries, appVersion: '1.2.0', createdAt: CREATED, packId: 'p-1', contributor: '  Nilou  ' });

test('a per-subject exam is written with ranges from 1, positions from 1 and never the student’s own fields', () => {
  const file = build(perSubjectExam, new Map([['s1#1', known(2)], ['s1#25', { state: 'unknown', answer: null }], ['s4#2', { state: 'blank', answer: null }]]));
  assert.deepEqual(Object.keys(file), ['format', 'version', 'type', 'pack_id', 'app_version', 'created_at', 'contributor', 'exam', 'answers', 'stats']);
  assert.equal(file.created_at, '2026-03-21T08:30:00.000Z');
  assert.equal(file.contributor, 'Nilou');
  assert.deepEqual(file.exam.booklets[0].sections[0], { subject: 'Persian', title: null, q_from: 1, q_to: 25, weight: 2 });
  assert.deepEqual(file.exam.scoring, { negative: false });
  assert.deepEqual(file.answers, [
    { booklet: 1, section: 1, number: 1, value: 2 },
    { booklet: 1, section: 1, number: 25, value: 'unknown' },
    { booklet: 2, section: 1, number: 2, value: 'blank' },
  ]);
  assert.deepEqual(file.stats, { questions: 38, entered: 3, known: 1, unknown: 1, blank: 1, not_entered: 35 });
  const text = serializeVemoExam(file);
  assert.ok(text.endsWith('}\n'));
  for (const word of ['my own notes', '2026-03-05', 'x1', 's1', 'b1']) assert.ok(!text.includes(`"${word}"`), word);
});

test('without answers the file has none and every question is not entered', () => {
  const file = build(gapExam, null);
  assert.deepEqual(file.answers, []);
  assert.deepEqual(file.stats, { questions: 30, entered: 0, known: 0, unknown: 0, blank: 0, not_entered: 30 });
  assert.deepEqual(file.exam.scoring, { negative: true });
});

test('a written file reads back to the same structure and answers', () => {
  const read = parseVemoExamFile(`\ufeff${serializeVemoExam(build(perSubjectExam, new Map([['s5#4', known(3)]])))}`);
  assert.equal(read.ok, true);
  assert.equal(read.file.contributor, 'Nilou');
  assert.equal(read.file.exam.name, 'Gaj <b>1</b>');
  assert.equal(read.file.exam.booklets[1].sections[1].qTo, 4);
  assert.equal(read.file.exam.booklets[0].sections[0].title, 'Persian');
  assert.deepEqual(read.file.answers.map(({ booklet, section, number, value }) => [booklet, section, number, value]), [[1, 1, 4, 3]]);
});

const fileWith = (over = {}, exam = {}) => JSON.stringify({
  format: 'vemoexam', version: 1, type: 'exam',
  exam: { name: 'X', numbering: 'booklets', booklets: [{ title: 'A', sections: [{ title: 'S', q_from: 1, q_to: 10 }] }], ...exam },
  answers: [],
  ...over,
});
const many = (n, make) => Array.from({ length: n }, (_, i) => make(i));

test('refusals', () => {
  const cases = [
    ['not json', '{', 'notJson'],
    ['array', '[]', 'notVemoExam'],
    ['book key', JSON.stringify({ format: 'vemo', version: 1, type: 'book-key' }), 'isBookKey'],
    ['other format', fileWith({ format: 'vemox' }), 'notVemoExam'],
    ['newer', fileWith({ version: '2.0' }), 'newerVersion'],
    ['no version', fileWith({ version: 'x' }), 'missingField'],
    ['wrong type', fileWith({ type: 'book-key' }), 'wrongType'],
    ['no exam', fileWith({ exam: 3 }), 'missingField'],
    ['no name', fileWith({}, { name: '  ' }), 'missingField'],
    ['bad numbering', fileWith({}, { numbering: 'x' }), 'missingField'],
    ['no booklets', fileWith({}, { booklets: [] }), 'missingField'],
    ['overlap', fileWith({}, { booklets: [{ title: 'A', sections: [{ title: 'a', q_from: 1, q_to: 10 }, { title: 'b', q_from: 10, q_to: 12 }] }] }), 'badStructure'],
    ['11 booklets', fileWith({}, { booklets: many(11, () => ({ title: 'A', sections: [{ title: 'a', q_from: 1, q_to: 2 }] })) }), 'badStructure'],
    ['12 booklets', fileWith({}, { booklets: many(12, () => ({ title: 'A', sections: [{ title: 'a', q_from: 1, q_to: 2 }] })) }), 'badStructure'],
    ['41 sections', fileWith({}, { booklets: [{ title: 'A', sections: many(41, (i) => ({ title: 'a', q_from: i + 1, q_to: i + 1 })) }] }), 'badStructure'],
  ];
  for (const [name, text, error] of cases) assert.equal(parseVemoExamFile(text).error, error, name);
  assert.equal(parseVemoExamFile(fileWith({ type: null })).type, null);
});

test('weights, gaps, scoring and single bad answers do not refuse the file', () => {
  const read = parseVemoExamFile(fileWith({
    answers: [{ booklet: 3, number: 1, value: 1 }, { booklet: 1, number: 0, value: 1 }, { booklet: 1, number: 2, value: 'X' },
      { booklet: 1, number: 25, value: 'Blank' }, { booklet: 1, number: 3, value: '4' }],
  }, { booklets: [{ title: '', sections: [
    { title: 'a', q_from: 1, q_to: 10, weight: 0 }, { subject: 'Chem', q_from: 21, q_to: 30, weight: 25 }, { q_from: 31, q_to: 32, weight: 'x' },
  ] }] }));
  assert.equal(read.ok, true);
  const [booklet] = read.file.exam.booklets;
  assert.equal(booklet.title, '#1');
  assert.deepEqual(booklet.sections.map((s) => [s.title, s.weight]), [['a', 1], ['Chem', 1], ['#3', 1]]);
  assert.deepEqual(read.file.exam.scoring, { negative: true });
  assert.deepEqual(read.file.errors.map((e) => [e.lineNo, e.reason]), [[1, 'badBooklet'], [2, 'badNumber'], [3, 'badValue']]);
  assert.deepEqual(read.file.answers.map((a) => [a.number, a.value, a.lineNo]), [[25, 'blank', 4], [3, 4, 5]]);
});

test('groups, the exam seen as a book and the import input', () => {
  assert.deepEqual(examGroups(perSubjectExam).map((g) => g.id), ['s1', 's2', 's3', 's4', 's5']);
  assert.deepEqual(examGroups(gapExam).map((g) => [g.id, g.title]), [['b9', 'Booklet']]);
  const [chapter] = examKeyBook(gapExam).chapters;
  assert.equal(chapter.qCount, 40);
  assert.equal(chapter.numbers.size, 30);
  assert.equal(chapter.numbers.has(25), false);

  const text = JSON.stringify({ format: 'vemoexam', version: 1, type: 'exam', exam: { name: 'P', numbering: 'per_subject', booklets: [
    { title: 'A', sections: [{ title: 'a', q_to: 3 }, { title: 'b', q_to: 3 }, { title: 'c', q_to: 3 }] },
    { title: 'B', sections: [{ title: 'd', q_to: 5 }, { title: 'e', q_to: 5 }] },
  ] }, answers: [{ booklet: 2, section: 1, number: 5, value: 2 }, { booklet: 1, section: 4, number: 1, value: 1 }] });
  const read = parseVemoExamFile(text);
  assert.deepEqual(read.file.errors.map((e) => e.reason), ['badChapter']);
  const input = examImportInput(read.file);
  assert.equal(input.source, 'vemoexam');
  assert.deepEqual(input.sections.map((s) => [s.index, s.title, s.qCount]), [[1, 'a', 3], [2, 'b', 3], [3, 'c', 3], [4, 'd', 5], [5, 'e', 5]]);
  // Booklet 2, section 1 is the fourth input section.
  assert.equal(input.sections[input.items[0].section].index, 4);
});

test('file names', () => {
  assert.equal(vemoExamFileName('Gaj: 3/8'), 'Gaj 3 8.vemoexam');
  assert.equal(vemoExamFileName('???'), 'exam.vemoexam');
});
