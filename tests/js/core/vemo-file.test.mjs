import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  VEMO_FORMAT,
  VEMO_VERSION,
  VEMO_TYPE_BOOK_KEY,
  exportQuestions,
  buildVemoFile,
  serializeVemo,
  vemoFileName,
  parseVemoFile,
} from '../../../web/js/core/vemo-file.js';

const golden = (name) => readFileSync(new URL(`../../data/key-files/${name}`, import.meta.url), 'utf8');
const goldenBytes = (name) => readFileSync(new URL(`../../data/key-files/${name}`, import.meta.url));

const known = (answer) => ({ state: 'known', answer });
const UNKNOWN_ENTRY = { state: 'unknown', answer: null };
const BLANK_ENTRY = { state: 'blank', answer: null };
const CREATED = Date.UTC(2026, 2, 21, 8, 30);

const perBook = {
  title: 'فیزیک جامع',
  subjectName: 'فیزیک',
  author: 'Sara Ahmadi',
  publisher: null,
  year: 1403,
  numbering: 'per_chapter',
  qTotal: null,
  chapters: [
    { id: 'c1', title: 'حرکت‌شناسی', qCount: 3 },
    { id: 'c2', title: 'دینامیک', qCount: 2 },
    { id: 'c3', title: 'Waves "and" light', qCount: null },
  ],
};
const perEntries = new Map([['c1#1', known(2)], ['c1#3', UNKNOWN_ENTRY], ['c2#1', BLANK_ENTRY], ['c2#2', known(4)]]);

const contBook = {
  title: 'Chemistry 3000',
  subjectName: null,
  author: null,
  publisher: 'Nashr',
  year: null,
  numbering: 'continuous',
  qTotal: 30,
  chapters: [{ id: 'k1', title: 'Atoms', qFrom: 1, qTo: 12 }, { id: 'k2', title: 'Bonds', qFrom: 13, qTo: null }],
};
const contEntries = new Map([['#10', known(1)], ['#11', known(3)], ['#15', UNKNOWN_ENTRY], ['#25', known(2)]]);

const perFile = (over = {}) =>
  buildVemoFile({
    book: perBook,
    scope: { kind: 'all' },
    entries: perEntries,
    appVersion: '0.19.0',
    createdAt: CREATED,
    packId: '3b2f5c1e-8a4d-4c2b-9f1e-0123456789ab',
    contributor: '  نیلوفر  ',
    ...over,
  });

test('a written key file is byte for byte the golden file', () => {
  const cases = [
    ['per-chapter.vemo', perFile()],
    ['continuous-range.vemo', buildVemoFile({
      book: contBook,
      scope: { kind: 'range', from: 10, to: 20 },
      entries: contEntries,
      appVersion: '0.19.0',
      createdAt: CREATED,
      packId: '9d0c7a52-1e3b-4f6a-8b2c-fedcba987654',
    })],
  ];
  for (const [name, file] of cases) {
    const bytes = Buffer.from(serializeVemo(file), 'utf8');
    assert.ok(bytes.equals(goldenBytes(name)), name);
    assert.notEqual(bytes[0], 0xef, 'no byte-order mark');
  }
});

test('the file text: one-space indent, members in order, non-ASCII as is, one line end', () => {
  const text = serializeVemo(perFile());
  assert.ok(text.startsWith('{\n "format": "vemo",\n "version": 1,\n "type": "book-key",\n "pack_id": '));
  assert.ok(text.endsWith('}\n') && !text.endsWith('\n\n'));
  assert.ok(text.includes('"title": "حرکت‌شناسی"'), 'Persian and the zero-width non-joiner are not escaped');
  assert.deepEqual(Object.keys(JSON.parse(text)), [
    'format', 'version', 'type', 'pack_id', 'app_version', 'created_at', 'contributor', 'book', 'scope', 'answers', 'stats',
  ]);
  assert.deepEqual(Object.keys(JSON.parse(text).book), [
    'title', 'subject', 'author', 'publisher', 'year', 'numbering', 'q_total', 'chapters',
  ]);
  const empty = serializeVemo(perFile({ entries: new Map() }));
  assert.ok(empty.includes('\n "answers": [],\n'), 'an empty answer list is []');
});

test('writing the same key twice differs only in pack id and time', () => {
  const one = serializeVemo(perFile({ packId: 'aaaa', createdAt: CREATED }));
  const two = serializeVemo(perFile({ packId: 'bbbb', createdAt: CREATED + 1000 }));
  const diff = one.split('\n').filter((line, i) => line !== two.split('\n')[i]);
  assert.deepEqual(diff, [' "pack_id": "aaaa",', ' "created_at": "2026-03-21T08:30:00.000Z",']);
});

test('a per-chapter book exported for its second chapter keeps every chapter in the description', () => {
  const book = { ...perBook, chapters: perBook.chapters.map((c) => ({ ...c, qCount: 2 })) };
  const file = buildVemoFile({
    book,
    scope: { kind: 'chapters', chapterIds: ['c2'] },
    entries: perEntries,
    appVersion: 'x',
    createdAt: CREATED,
    packId: 'p',
  });
  assert.equal(file.book.chapters.length, 3);
  assert.deepEqual(file.scope, { kind: 'chapters', chapters: [2] });
  assert.deepEqual(file.answers, [{ chapter: 2, number: 1, value: 'blank' }, { chapter: 2, number: 2, value: 4 }]);
  assert.deepEqual(file.stats, { questions: 2, entered: 2, known: 1, unknown: 0, blank: 1, not_entered: 0 });
});

test('a continuous range 10–20 with answers 10 to 15 counts every question of the range', () => {
  const entries = new Map([10, 11, 12, 13, 14, 15].map((n) => [`#${n}`, known(1 + (n % 4))]));
  const file = buildVemoFile({ book: contBook, scope: { kind: 'range', from: 10, to: 20 }, entries, appVersion: 'x', createdAt: CREATED, packId: 'p' });
  assert.equal(file.answers.length, 6);
  assert.deepEqual(file.stats, { questions: 11, entered: 6, known: 6, unknown: 0, blank: 0, not_entered: 5 });
  assert.equal(file.contributor, '');
  assert.equal(file.book.q_total, 30);
});

test('the contributor is trimmed and cut to 40 characters without splitting a character', () => {
  const name = `${'ب'.repeat(39)}\u{1f600}tail`;
  assert.equal(perFile({ contributor: `  ${name}` }).contributor, `${'ب'.repeat(39)}\u{1f600}`);
});

test('export scopes and their problems', () => {
  const overlap = { ...contBook, chapters: [{ id: 'a', qFrom: 1, qTo: 5 }, { id: 'b', qFrom: 4, qTo: 6 }] };
  const numbers = (result) => result.questions.map((q) => `${q.chapterId ?? ''}#${q.number}`);
  assert.deepEqual(numbers(exportQuestions(overlap, { kind: 'chapters', chapterIds: ['b', 'a'] })), ['#1', '#2', '#3', '#4', '#5', '#6']);
  assert.deepEqual(numbers(exportQuestions(perBook, { kind: 'all' })), ['c1#1', 'c1#2', 'c1#3', 'c2#1', 'c2#2']);
  const cases = [
    [perBook, { kind: 'chapters', chapterIds: [] }, 'badScope'],
    [perBook, { kind: 'chapters', chapterIds: ['nope'] }, 'badScope'],
    [perBook, { kind: 'chapters', chapterIds: ['c1', 'c3'] }, 'badScope'],
    [perBook, { kind: 'range', from: 1, to: 2 }, 'badScope'],
    [contBook, { kind: 'range', from: 5, to: 3 }, 'badScope'],
    [{ ...contBook, qTotal: null }, { kind: 'all' }, 'needsTotal'],
    [contBook, { kind: 'chapters', chapterIds: ['k2'] }, 'badScope'],
    [contBook, { kind: 'other' }, 'badScope'],
    [contBook, null, 'badScope'],
  ];
  for (const [book, scope, problem] of cases) {
    assert.deepEqual(exportQuestions(book, scope), { ok: false, questions: [], problem }, JSON.stringify(scope));
  }
  assert.throws(() => perFile({ scope: { kind: 'chapters', chapterIds: ['c3'] } }), { message: 'cannot export this scope: badScope' });
});

test('file names', () => {
  const cases = [
    ['فیزیک جامع', 'فیزیک جامع.vemo'],
    ['a/b\\c:d*e?f"g<h>i|j', 'a b c d e f g h i j.vemo'],
    ['  tabs\tand\u0001 controls  ', 'tabs and controls.vemo'],
    ['???', 'vemo.vemo'],
    ['', 'vemo.vemo'],
    [null, 'vemo.vemo'],
    ['x'.repeat(100), `${'x'.repeat(80)}.vemo`],
  ];
  for (const [title, name] of cases) assert.equal(vemoFileName(title), name, JSON.stringify(title));
});

test('reading the golden files gives the import input', () => {
  const per = parseVemoFile(golden('per-chapter.vemo'));
  assert.equal(per.ok, true);
  assert.deepEqual(per.input.meta, {
    title: 'فیزیک جامع', subject: 'فیزیک', author: 'Sara Ahmadi', publisher: null, year: 1403, numbering: 'per_chapter', qTotal: null,
  });
  assert.equal(per.input.source, 'vemo');
  assert.equal(per.input.version, 1);
  assert.equal(per.input.packId, '3b2f5c1e-8a4d-4c2b-9f1e-0123456789ab');
  assert.equal(per.input.contributor, 'نیلوفر');
  assert.deepEqual(per.input.sections, [
    { index: 1, title: 'حرکت‌شناسی', qCount: 3, qFrom: null, qTo: null },
    { index: 2, title: 'دینامیک', qCount: 2, qFrom: null, qTo: null },
    { index: 3, title: 'Waves "and" light', qCount: null, qFrom: null, qTo: null },
  ]);
  assert.deepEqual(per.input.items.map((i) => [i.section, i.number, i.value, i.unsure, i.lineNo]), [
    [0, 1, 2, false, 1], [0, 3, 'unknown', false, 2], [1, 1, 'blank', false, 3], [1, 2, 4, false, 4],
  ]);
  assert.equal(per.input.items[1].raw, '{"chapter":1,"number":3,"value":"unknown"}');
  assert.deepEqual(per.input.errors, []);

  const cont = parseVemoFile(golden('continuous-range.vemo'));
  assert.equal(cont.input.meta.qTotal, 30);
  assert.equal(cont.input.contributor, null);
  assert.deepEqual(cont.input.sections[1], { index: 2, title: 'Bonds', qCount: null, qFrom: 13, qTo: null });
  assert.deepEqual(cont.input.items.map((i) => [i.section, i.number, i.value]), [[null, 10, 1], [null, 11, 3], [null, 15, 'unknown']]);
});

const fileWith = (over = {}, bookOver = {}) =>
  JSON.stringify({
    format: VEMO_FORMAT,
    version: VEMO_VERSION,
    type: VEMO_TYPE_BOOK_KEY,
    book: { title: 'T', numbering: 'per_chapter', chapters: [{ title: 'A', q_count: 5 }], ...bookOver },
    answers: [],
    ...over,
  });
const without = (member) => {
  const file = JSON.parse(fileWith());
  delete file[member];
  return JSON.stringify(file);
};

test('refusals: the first failing step decides', () => {
  const cases = [
    ['not json', { ok: false, error: 'notJson' }],
    ['', { ok: false, error: 'notJson' }],
    [null, { ok: false, error: 'notJson' }],
    ['[1, 2]', { ok: false, error: 'notVemo' }],
    ['"vemo"', { ok: false, error: 'notVemo' }],
    ['{"format": "Vemo"}', { ok: false, error: 'notVemo' }],
    [fileWith({ format: 'vemoexam' }), { ok: false, error: 'notVemo' }],
    [without('version'), { ok: false, error: 'missingField', field: 'version' }],
    [fileWith({ version: 'one' }), { ok: false, error: 'missingField', field: 'version' }],
    [fileWith({ version: true }), { ok: false, error: 'missingField', field: 'version' }],
    [fileWith({ version: 2 }), { ok: false, error: 'newerVersion', version: 2 }],
    [fileWith({ version: '3' }), { ok: false, error: 'newerVersion', version: 3 }],
    [fileWith({ version: 2, type: 'exam' }), { ok: false, error: 'newerVersion', version: 2 }],
    [fileWith({ type: 'exam' }), { ok: false, error: 'wrongType', type: 'exam' }],
    [without('type'), { ok: false, error: 'wrongType', type: null }],
    [fileWith({ book: [] }), { ok: false, error: 'missingField', field: 'book' }],
    [fileWith({}, { title: '   ' }), { ok: false, error: 'missingField', field: 'book.title' }],
    [fileWith({}, { title: 7 }), { ok: false, error: 'missingField', field: 'book.title' }],
    [fileWith({}, { numbering: 'booklets' }), { ok: false, error: 'missingField', field: 'book.numbering' }],
    [fileWith({ answers: {} }), { ok: false, error: 'missingField', field: 'answers' }],
  ];
  for (const [raw, expected] of cases) assert.deepEqual(parseVemoFile(raw), expected, String(raw).slice(0, 80));
});

test('versions 1.9, 0, null and "1" are read; a byte-order mark is dropped', () => {
  for (const [version, read] of [[1.9, 1.9], [0, 0], [null, 0], ['1', 1], [' 1.5 ', 1.5]]) {
    const result = parseVemoFile(fileWith({ version }));
    assert.equal(result.ok, true, String(version));
    assert.equal(result.input.version, read);
  }
  assert.equal(parseVemoFile(`\ufeff${fileWith()}`).ok, true);
});

test('answer values and the errors of single answers', () => {
  const answers = [
    { chapter: 1, number: 1, value: '2' },
    { chapter: 1, number: 2, value: 2.0 },
    { chapter: 1, number: 3, value: '  Unknown ' },
    { chapter: 1, number: 4, value: 'BLANK' },
    { chapter: 1, number: 5, value: 5 },
    { chapter: 1, number: 5, value: 'B' },
    { chapter: 1, number: 5, value: 2.5 },
    { chapter: 1, number: '5', value: 1 },
    { chapter: 1, number: 0, value: 1 },
    { chapter: 4, number: 1, value: 1 },
    { chapter: 1, number: 1.5, value: 'x' },
    { chapter: 1, number: 100001, value: 1 },
    null,
    7,
  ];
  const { input } = parseVemoFile(fileWith({ answers }, { chapters: [{ title: 'A', q_count: 5 }, { title: ' ', q_count: 0 }, { q_count: 1e9 }] }));
  assert.deepEqual(input.items.map((i) => [i.number, i.value]), [[1, 2], [2, 2], [3, 'unknown'], [4, 'blank']]);
  assert.deepEqual(input.errors.map((e) => [e.lineNo, e.reason]), [
    [5, 'badValue'], [6, 'badValue'], [7, 'badValue'], [8, 'badNumber'], [9, 'badNumber'], [10, 'badChapter'],
    [11, 'badNumber'], [12, 'badNumber'], [13, 'badNumber'], [14, 'badNumber'],
  ]);
  assert.equal(input.errors[5].raw, '{"chapter":4,"number":1,"value":1}');
  assert.equal(input.errors[8].raw, 'null');
  // An empty or missing title reads as "#" and the position; a count no book can hold is unknown.
  assert.deepEqual(input.sections.map((s) => [s.title, s.qCount]), [['A', 5], ['#2', null], ['#3', null]]);
});

test('extra members change nothing', () => {
  const plain = parseVemoFile(fileWith({ answers: [{ chapter: 1, number: 1, value: 1 }] }));
  const extra = parseVemoFile(fileWith({
    answers: [{ chapter: 1, number: 1, value: 1, note: 'x' }],
    official: { by: 'someone' },
    signature: { sig: 'abc' },
    scope: 'anything',
    stats: null,
    more: [1, 2],
  }));
  extra.input.items[0].raw = plain.input.items[0].raw;
  assert.deepEqual(extra, plain);
});

test('continuous books ignore an answer\'s chapter and read their total', () => {
  const raw = fileWith(
    { answers: [{ chapter: 9, number: 4, value: 3 }] },
    { numbering: 'continuous', q_total: 50, chapters: [{ title: 'A', q_from: 1, q_to: 20, q_count: 7 }] },
  );
  const { input } = parseVemoFile(raw);
  assert.deepEqual(input.items.map((i) => [i.section, i.number, i.value]), [[null, 4, 3]]);
  assert.deepEqual(input.sections, [{ index: 1, title: 'A', qCount: null, qFrom: 1, qTo: 20 }]);
  assert.equal(input.meta.qTotal, 50);
  const perChapterTotal = parseVemoFile(fileWith({}, { q_total: 50 }));
  assert.equal(perChapterTotal.input.meta.qTotal, null);
});

test('an answer nested too deeply to write back is still reported with its line', () => {
  const deep = `${'['.repeat(20000)}${']'.repeat(20000)}`;
  const raw = fileWith({ answers: [] }).replace('"answers":[]', `"answers":[${deep},{"chapter":1,"number":1,"value":1}]`);
  const result = parseVemoFile(raw);
  assert.equal(result.ok, true);
  assert.equal(result.input.items.length, 1);
  assert.deepEqual(result.input.errors, [{ lineNo: 1, raw: '', reason: 'badNumber' }]);
});
