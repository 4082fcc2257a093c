import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  KEY_TEXT_VERSION,
  KEY_TEXT_VERSION_EXAM,
  parseKeyText,
  readAnswerToken,
  readNumberingWord,
} from '../../../web/js/core/key-text.js';
import { parseVemoFile } from '../../../web/js/core/vemo-file.js';

const FENCE = '```';
const ZWNJ = '\u200c';
const read = (text) => parseKeyText(text).input;

// One line read after a header, so that the key has started.
function oneLine(line) {
  const input = read(`VEMO-KEY 1\n${line}`);
  if (input.items.length === 1) {
    const { number, value, unsure } = input.items[0];
    return { number, value, unsure };
  }
  if (input.errors.length === 1) return input.errors[0].reason;
  return input.sections.length === 1 ? 'heading' : 'nothing';
}

test('the constants', () => {
  assert.deepEqual([KEY_TEXT_VERSION, KEY_TEXT_VERSION_EXAM], [1, 2]);
});

test('answer lines and how they read', () => {
  const answer = (number, value, unsure = false) => ({ number, value, unsure });
  const cases = [
    ['۱۲: ۳', answer(12, 3)],
    ['١٢: ٣', answer(12, 3)],
    ['12) ج', answer(12, 3)],
    ['۱۲) ج', answer(12, 3)],
    ['12 - 4', answer(12, 4)],
    ['12 – 4', answer(12, 4)],
    ['12: -', answer(12, 'blank')],
    ['12 -', answer(12, 'blank')],
    ['12: —', answer(12, 'blank')],
    ['12: ?', answer(12, 'unknown')],
    ['12: ؟', answer(12, 'unknown')],
    ['12 - ?', answer(12, 'unknown')],
    ['12: 3 !', answer(12, 3, true)],
    ['12: 3!', answer(12, 3, true)],
    ['12: 3 ！', answer(12, 3, true)],
    ['12: 3 !!  ', answer(12, 3, true)],
    ['12: گزینهٔ 2', answer(12, 2)],
    ['12: (B)', answer(12, 2)],
    ['12. b', answer(12, 2)],
    ['12] «الف»', answer(12, 1)],
    ['12، د', answer(12, 4)],
    ['12, option 4', answer(12, 4)],
    ['12：answer: 3', 'badValue'],
    ['99999: 1', answer(99999, 1)],
    ['00012: 1', answer(12, 1)],
    ['\u200f12: 3\u200e', answer(12, 3)],
    ['0: 2', 'badNumber'],
    ['00: 2', 'badNumber'],
    ['12: 5', 'badValue'],
    ['12:', 'badValue'],
    ['12', 'badValue'],
    ['123456: 2', 'badValue'],
    ['1. Kinematics', 'badValue'],
    ['12: 3 4', 'badValue'],
  ];
  for (const [line, expected] of cases) assert.deepEqual(oneLine(line), expected, line);
  const [error] = read('VEMO-KEY 1\n  123456: 2  ').errors;
  assert.deepEqual(error, { lineNo: 2, raw: '123456: 2', reason: 'badValue' });
});

test('answer tokens', () => {
  const cases = [
    ['1', 1], ['۴', 4], ['٢', 2], [' 3 ', 3], ['0', null], ['5', null], ['12', null],
    ['الف', 1], ['ا', 1], ['آ', 1], ['ب', 2], ['ج', 3], ['د', 4],
    ['a', 1], ['B', 2], ['c', 3], ['D', 4], ['e', null],
    ['(3)', 3], ['((3))', 3], ['«ج»', 3], ['"2"', 2], ["'d'", 4], ['[1]', 1], ['2.', 2], ['“2”', 2],
    [`گزینه${ZWNJ}ی 2`, 2], ['گزینهی 2', 2], ['گزینهٔ ۳', 3], ['گزینه 4', 4], ['گزینه۴', 4],
    ['option 1', 1], ['Answer: 1', null], ['answer (c)', 3], ['جواب ب', 2],
    ['?', 'unknown'], ['???', 'unknown'], ['؟', 'unknown'], ['?؟', 'unknown'],
    ['-', 'blank'], ['--', 'blank'], ['–', 'blank'], ['—', 'blank'], ['\u2212', 'blank'], ['\u0640', 'blank'],
    ['blank', 'blank'], ['Cancelled', 'blank'], ['canceled', 'blank'], ['حذف', 'blank'],
    ['حذف شده', 'blank'], [`حذف${ZWNJ}شده`, 'blank'], ['حذفشده', 'blank'],
    [`بی${ZWNJ}جواب`, 'blank'], ['بیجواب', 'blank'], ['بی جواب', 'blank'],
    ['', null], ['   ', null], ['x', null], ['?-', null], [null, null], [3, null],
  ];
  for (const [token, expected] of cases) assert.equal(readAnswerToken(token), expected, JSON.stringify(token));
});

test('numbering words', () => {
  const cases = [
    ['per-chapter', 'per_chapter'], ['per_chapter', 'per_chapter'], ['Per Chapter', 'per_chapter'], ['perchapter', 'per_chapter'],
    ['فصل به فصل', 'per_chapter'], ['فصلبهفصل', 'per_chapter'], ['هر فصل از ۱', 'per_chapter'],
    ['continuous', 'continuous'], ['پیوسته', 'continuous'], ['پشت سر هم', 'continuous'], [`پشت${ZWNJ}سرهم`, 'continuous'],
    ['per-subject', 'per_subject'], ['هر درس', 'per_subject'], ['درس به درس', 'per_subject'],
    ['booklets', 'booklets'], ['BOOKLET', 'booklets'], ['دفترچه', 'booklets'],
    ['continuous (per-chapter)', 'per_chapter'],
    ['whatever', null], ['', null],
  ];
  for (const [text, expected] of cases) assert.equal(readNumberingWord(text), expected, text);
});

test('header, title and numbering lines', () => {
  const input = read(['vemo-key  2', 'Book : Physics ۱', `شماره${ZWNJ}گذاری: پیوسته`].join('\n'));
  assert.equal(input.version, 2);
  assert.deepEqual(input.meta, { title: 'Physics 1', numbering: 'continuous' });
  const cases = [
    ['VEMO-KEY', { version: null }],
    ['VEMO-KEY 1', { version: 1 }],
    ['کتاب: فیزیک جامع', { title: 'فیزیک جامع' }],
    ['exam：Konkur 1403', { title: 'Konkur 1403' }],
    ['آزمون: سنجش', { title: 'سنجش' }],
    ['numbering: per-chapter', { numbering: 'per_chapter' }],
    ['شماره گذاری: هر فصل', { numbering: 'per_chapter' }],
    ['شمارهگذاری: دفترچه', { numbering: 'booklets' }],
    ['numbering: odd', { numbering: null }],
  ];
  for (const [line, expected] of cases) {
    const got = read(line);
    const actual = { version: got.version, ...got.meta };
    for (const [name, value] of Object.entries(expected)) assert.equal(actual[name], value, `${line}: ${name}`);
    assert.deepEqual([got.ignored, got.errors.length], [0, 0], line);
  }
});

test('headings', () => {
  const heading = (line) => {
    const { sections } = read(line);
    assert.equal(sections.length, 1, line);
    const { lineNo, ...rest } = sections[0];
    return rest;
  };
  const h = (kind, index, title, level, range = {}) => ({ index, title, kind, level, parent: null, ...range });
  const cases = [
    ['# chapter 1: Kinematics', h('chapter', 1, 'Kinematics', 1)],
    ['# Chapter 2 - Waves', h('chapter', 2, 'Waves', 1)],
    ['## ch. 3) Light', h('chapter', 3, 'Light', 2)],
    ['ch 4: Heat', h('chapter', 4, 'Heat', 0)],
    ['فصل ۲: حرکت‌شناسی (۱-۲۵)', h('chapter', 2, 'حرکت‌شناسی', 0, { qFrom: 1, qTo: 25 })],
    ['فصل ۵ – حرکت (۱ تا ۲۰)', h('chapter', 5, 'حرکت', 0, { qFrom: 1, qTo: 20 })],
    ['# chapter 2: Acids [26 to 50]', h('chapter', 2, 'Acids', 1, { qFrom: 26, qTo: 50 })],
    ['# chapter 2: Bad range (50-26)', h('chapter', 2, 'Bad range (50-26)', 1)],
    ['# chapter 2: Zero (0-5)', h('chapter', 2, 'Zero (0-5)', 1)],
    ['**Chapter 3: Waves**', h('chapter', 3, 'Waves', 0)],
    ['== Chapter 4 ==', h('chapter', 4, null, 0)],
    ['=== بخش ۲. دینامیک ۲ ===', h('section', 2, 'دینامیک ۲', 0)],
    ['# booklet 1: General', h('booklet', 1, 'General', 1)],
    ['دفترچه ۲: اختصاصی', h('booklet', 2, 'اختصاصی', 0)],
    ['## section 2: Arabic (26–50)', h('section', 2, 'Arabic', 2, { qFrom: 26, qTo: 50 })],
    ['درس ۳: عربی', h('section', 3, 'عربی', 0)],
    ['Subject 1', h('section', 1, null, 0)],
    ['# Kinematics', h(null, null, 'Kinematics', 1)],
    ['# Chemistry', h(null, null, 'Chemistry', 1)],
    ['#', h(null, null, null, 1)],
    ['### chapter', h('chapter', null, null, 3)],
    ['chapter: Intro', h('chapter', null, 'Intro', 0)],
  ];
  for (const [line, expected] of cases) assert.deepEqual(heading(line), expected, line);
  // A word that only begins with a heading word is no heading.
  assert.deepEqual(read('VEMO-KEY 1\nChemistry notes\nsections').errors.map((e) => e.reason), ['unrecognized', 'unrecognized']);
});

test('a heading keeps the digits of its title as written', () => {
  const [section] = read('فصل ۳: فیزیک ۲ (۱۰-۲۰)').sections;
  assert.deepEqual([section.index, section.title, section.qFrom, section.qTo], [3, 'فیزیک ۲', 10, 20]);
});

test('parents: a booklet heading, or the nearest heading of a lower level', () => {
  const text = [
    '# booklet 1: General', // 0
    '## section 1: Persian (1-25)', // 1
    '## section 2: Arabic (26–50)', // 2
    '### part A', // 3
    'فصل ۱', // 4: level 0, under the booklet
    '# booklet 2: Special', // 5
    '## section 1: Math', // 6
    '# chapter 9', // 7: level 1, nothing above it but the booklet
  ].join('\n');
  assert.deepEqual(read(text).sections.map((s) => s.parent), [null, 0, 0, 2, 0, null, 5, 5]);
  const book = ['# chapter 1', '# chapter 2', '## part', 'chapter 3', '# chapter 4'].join('\n');
  assert.deepEqual(read(book).sections.map((s) => s.parent), [null, null, 1, null, null]);
});

test('each answer belongs to the last heading above it', () => {
  const input = read(['1: 1', '# chapter 1: A', '1: 2', '2: 3', '# chapter 2: B', '1: 4'].join('\n'));
  assert.deepEqual(input.items.map((i) => [i.section, i.number, i.value, i.lineNo]), [
    [null, 1, 1, 1], [0, 1, 2, 3], [0, 2, 3, 4], [1, 1, 4, 6],
  ]);
  assert.deepEqual(input.sections.map((s) => s.lineNo), [2, 5]);
});

test('chatter before the key is counted; after it, a line that is nothing is an error', () => {
  const input = read(['Sure! Here is the key.', '', '2024', 'VEMO-KEY 1', '1: 2', 'Hope this helps!', '2: 3'].join('\n'));
  assert.equal(input.ignored, 2);
  assert.deepEqual(input.errors, [{ lineNo: 6, raw: 'Hope this helps!', reason: 'unrecognized' }]);
  assert.deepEqual(input.items.map((i) => i.lineNo), [5, 7]);
  // A digit line with something after it starts the key even without a header.
  assert.deepEqual(read('Hello\n3 photos received').errors.map((e) => [e.lineNo, e.reason]), [[2, 'badValue']]);
});

test('a fenced key in chatter: only the block is read, with line numbers from the top', () => {
  const reply = [
    'Sure! Here is your answer key:', // 1
    '', // 2
    `${FENCE}text`, // 3
    'VEMO-KEY 1', // 4
    'book: فیزیک', // 5
    'numbering: per-chapter', // 6
    '# chapter 1: حرکت', // 7
    '1: 3', // 8
    'oops', // 9
    '2: 5', // 10
    FENCE, // 11
    'Let me know if you need anything else!', // 12
  ].join('\r\n');
  const input = read(reply);
  assert.deepEqual(input.items.map((i) => [i.lineNo, i.section, i.number, i.value]), [[8, 0, 1, 3]]);
  assert.deepEqual(input.errors, [{ lineNo: 9, raw: 'oops', reason: 'unrecognized' }, { lineNo: 10, raw: '2: 5', reason: 'badValue' }]);
  assert.deepEqual(input.sections.map((s) => s.lineNo), [7]);
  assert.equal(input.ignored, 1, 'the greeting above the block is left out and counted');
  assert.deepEqual(input.meta, { title: 'فیزیک', numbering: 'per_chapter' });
});

test('inside a block the key has started from its first line', () => {
  const input = read(`${FENCE}\nnot an answer\n1: 2\n${FENCE}`);
  assert.deepEqual(input.errors, [{ lineNo: 2, raw: 'not an answer', reason: 'unrecognized' }]);
  assert.equal(input.ignored, 0);
});

test('choosing the block: the one with the header, else the longest, else the first of equal ones', () => {
  const two = `${FENCE}\n1: 1\n2: 2\n3: 3\n4: 4\n${FENCE}\ntext\n${FENCE}\nvemo-key 1\n1: 4\n${FENCE}`;
  assert.deepEqual(read(two).items.map((i) => [i.lineNo, i.value]), [[10, 4]]);
  const longest = `${FENCE}\n1: 1\n${FENCE}\n${FENCE}\n1: 2\n2: 2\n${FENCE}`;
  assert.deepEqual(read(longest).items.map((i) => i.value), [2, 2]);
  const equal = `${FENCE}\n1: 1\n${FENCE}\n${FENCE}\n1: 2\n${FENCE}`;
  assert.deepEqual(read(equal).items.map((i) => i.value), [1]);
  // An unclosed block runs to the end of the text; a fence inside a line ends a block.
  assert.deepEqual(read(`intro\n${FENCE}\n1: 3\n2: 4 ${FENCE} tail`).items.map((i) => [i.lineNo, i.value]), [[3, 3], [4, 4]]);
});

test('readers accept words with and without the zero-width non-joiner', () => {
  const text = [
    'VEMO-KEY 1',
    `شماره${ZWNJ}گذاری: فصل به فصل`,
    `1: گزینه${ZWNJ}ی 2`,
    '2: گزینهی 3',
    `3: حذف${ZWNJ}شده`,
    '4: حذفشده',
    `5: بی${ZWNJ}جواب`,
    '6: بیجواب',
  ].join('\n');
  const input = read(text);
  assert.equal(input.meta.numbering, 'per_chapter');
  assert.deepEqual(input.items.map((i) => i.value), [2, 3, 'blank', 'blank', 'blank', 'blank']);
  assert.deepEqual(input.errors, []);
});

const goldenFile = readFileSync(new URL('../../data/key-files/per-chapter.vemo', import.meta.url), 'utf8');

test('a pasted book key file is read as a file, bare or in a json block', () => {
  const expected = parseVemoFile(goldenFile);
  assert.deepEqual(parseKeyText(goldenFile), expected);
  assert.deepEqual(parseKeyText(`\ufeff  ${goldenFile}`), expected);
  assert.deepEqual(parseKeyText(`Here it is:\n${FENCE}json\n${goldenFile}${FENCE}\nbye`), expected);
  assert.deepEqual(parseKeyText(`${FENCE} JSON \n\n${goldenFile.trim()}\n${FENCE}`), expected);
  // A damaged key file gets the file's own refusal.
  assert.deepEqual(parseKeyText('{"format" : "vemo", "version": 7}'), { ok: false, error: 'newerVersion', version: 7 });
  assert.deepEqual(parseKeyText('{"format":"vemo", broken'), { ok: false, error: 'notJson' });
});

test('JSON of another format, or in a block of another language, is read as text', () => {
  const other = parseKeyText('{"format": "vemoexam", "version": 1}');
  assert.equal(other.ok, true);
  assert.equal(other.input.source, 'ai');
  const python = parseKeyText(`${FENCE}python\n${goldenFile}${FENCE}`);
  assert.equal(python.input.source, 'ai');
  const unclosed = parseKeyText(`${FENCE}json\n${goldenFile}`);
  assert.equal(unclosed.input.source, 'ai');
});

test('a book prompt\'s own example reads back as the answers it shows', async () => {
  const { buildKeyPrompt } = await import('../../../web/js/core/key-prompt.js');
  const book = { title: 'T', numbering: 'per_chapter', chapters: [{ id: 'a', title: 'A', qCount: 9 }, { id: 'b', title: 'B', qCount: 9 }] };
  const input = read(buildKeyPrompt({ book, sel: { kind: 'all' }, lang: 'fa' }));
  assert.equal(input.version, 1);
  assert.deepEqual(input.meta, { title: 'T', numbering: 'per_chapter' });
  assert.deepEqual(input.sections.map((s) => [s.index, s.title]), [[1, 'A'], [2, 'B']]);
  assert.deepEqual(input.items.map((i) => [i.section, i.number, i.value, i.unsure]), [
    [0, 1, 3, false], [0, 2, 4, false], [0, 3, 'unknown', false], [0, 4, 2, true], [1, 1, 1, false], [1, 2, 'blank', false],
  ]);
  assert.deepEqual(input.errors, []);
});

test('line ends and a byte-order mark', () => {
  const input = read('\ufeffVEMO-KEY 1\r1: 2\r\n2: 3\n\n3: 4');
  assert.deepEqual(input.items.map((i) => i.lineNo), [2, 3, 5]);
});

test('anything that is not text reads as an empty reply', () => {
  for (const raw of [null, undefined, 42, {}, ['1: 2']]) {
    assert.deepEqual(parseKeyText(raw), {
      ok: true,
      input: { source: 'ai', version: null, meta: { title: null, numbering: null }, sections: [], items: [], errors: [], ignored: 0 },
    });
  }
});
