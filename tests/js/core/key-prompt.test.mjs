import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  PROMPT_VERSION,
  PROMPT_PROBLEM_TEXT,
  promptParts,
  promptTotal,
  promptProblem,
  buildKeyPrompt,
} from '../../../web/js/core/key-prompt.js';
import { STRINGS } from '../../../web/shared/l10n.js';

const golden = (name) => readFileSync(new URL(`../../data/key-prompts/${name}`, import.meta.url), 'utf8');

const perBook = {
  title: 'فیزیک جامع',
  numbering: 'per_chapter',
  qTotal: null,
  chapters: [{ id: 'c1', title: 'حرکت‌شناسی', qCount: 40 }, { id: 'c2', title: 'دینامیک', qCount: 35 }],
};
const contBook = {
  title: 'Chemistry 3000',
  numbering: 'continuous',
  qTotal: 1200,
  chapters: [{ id: 'k1', title: 'Atoms', qFrom: 1, qTo: 300 }],
};

test('golden prompts: a per-chapter book of two chapters and a continuous whole book, in both languages', () => {
  const cases = [
    [perBook, 'fa', 'per-chapter.fa.txt'],
    [perBook, 'en', 'per-chapter.en.txt'],
    [contBook, 'fa', 'continuous.fa.txt'],
    [contBook, 'en', 'continuous.en.txt'],
  ];
  for (const [book, lang, name] of cases) assert.equal(buildKeyPrompt({ book, sel: { kind: 'all' }, lang }), golden(name), name);
});

test('the language: Persian by default and for "fa", English for any other', () => {
  const fa = buildKeyPrompt({ book: perBook, sel: { kind: 'all' } });
  assert.equal(fa, golden('per-chapter.fa.txt'));
  assert.equal(buildKeyPrompt({ book: perBook, sel: { kind: 'all' }, lang: 'de' }), golden('per-chapter.en.txt'));
  // The output-format block is the same English text in both.
  const block = (text) => text.slice(text.indexOf('Output format'), text.lastIndexOf('\n\n'));
  assert.equal(block(fa), block(golden('per-chapter.en.txt')));
  assert.equal(PROMPT_VERSION, 1);
  assert.ok(!fa.endsWith('\n'));
});

const ranged = {
  title: 'Bio',
  numbering: 'continuous',
  qTotal: 500,
  chapters: [
    { id: 'a', title: 'Cells', qFrom: 1, qTo: 100 },
    { id: 'b', title: 'No range', qFrom: null, qTo: null },
    { id: 'c', title: 'Genes', qFrom: 101, qTo: 180 },
  ],
};

test('parts of each kind of choice', () => {
  const withMissing = { ...perBook, chapters: [...perBook.chapters, { id: 'c3', title: 'Heat', qCount: null }, { id: 'c4', title: 'Light', qCount: 5 }] };
  const cases = [
    [withMissing, { kind: 'all' }, [
      { index: 1, title: 'حرکت‌شناسی', count: 40 }, { index: 2, title: 'دینامیک', count: 35 }, { index: 4, title: 'Light', count: 5 },
    ]],
    [withMissing, { kind: 'chapters', chapterIds: ['c4', 'c3'] }, [{ index: 4, title: 'Light', count: 5 }]],
    [withMissing, { kind: 'range', from: 1, to: 3 }, []],
    [ranged, { kind: 'all' }, [{ from: 1, to: 500 }]],
    [ranged, { kind: 'range', from: 20, to: 30 }, [{ from: 20, to: 30 }]],
    [ranged, { kind: 'range', from: 30, to: 20 }, []],
    [ranged, { kind: 'chapters', chapterIds: ['c', 'b', 'a'] }, [
      { index: 1, title: 'Cells', from: 1, to: 100 }, { index: 3, title: 'Genes', from: 101, to: 180 },
    ]],
    [{ ...ranged, qTotal: null }, { kind: 'all' }, []],
    [ranged, null, []],
  ];
  for (const [book, sel, parts] of cases) assert.deepEqual(promptParts(book, sel), parts, JSON.stringify(sel));
  assert.equal(promptTotal(promptParts(withMissing, { kind: 'all' })), 80);
  assert.equal(promptTotal(promptParts(ranged, { kind: 'chapters', chapterIds: ['a', 'c'] })), 180);
});

test('a chapter without a count is left out of the list, the total and the example', () => {
  const book = { ...perBook, chapters: [{ id: 'x', title: 'Empty', qCount: null }, ...perBook.chapters] };
  const prompt = buildKeyPrompt({ book, sel: { kind: 'all' }, lang: 'en' });
  assert.ok(!prompt.includes('Empty'));
  assert.ok(prompt.includes('What I need (75 questions):'));
  assert.ok(prompt.includes('- chapter 2: "حرکت‌شناسی" — questions 1 to 40\n- chapter 3: "دینامیک" — questions 1 to 35\n\nRules:'));
  assert.ok(prompt.includes('# chapter 2: حرکت‌شناسی\n1: 3\n2: 4\n3: ?\n4: 2 !\n# chapter 3: دینامیک\n1: 1\n2: -\n```'));
});

test('a book with one usable chapter shows one chapter and four answers in the example', () => {
  const book = { ...perBook, chapters: [perBook.chapters[0]] };
  const prompt = buildKeyPrompt({ book, sel: { kind: 'all' }, lang: 'en' });
  assert.ok(prompt.includes('numbering: per-chapter\n# chapter 1: حرکت‌شناسی\n1: 3\n2: 4\n3: ?\n4: 2 !\n```'));
});

test('a continuous book with chapters chosen starts the example at the first chosen chapter', () => {
  const en = buildKeyPrompt({ book: ranged, sel: { kind: 'chapters', chapterIds: ['c', 'a'] }, lang: 'en' });
  assert.ok(en.includes('What I need (180 questions):\n- chapter 1: "Cells" — questions 1 to 100\n- chapter 3: "Genes" — questions 101 to 180\n'));
  assert.ok(en.includes('numbering: continuous\n# chapter 1: Cells\n1: 3\n2: 4\n3: ?\n4: 2 !\n```'));
  const fa = buildKeyPrompt({ book: ranged, sel: { kind: 'chapters', chapterIds: ['c'] }, lang: 'fa' });
  assert.ok(fa.includes('چیزی که لازم دارم (۸۰ سؤال):\n- فصل ۳ (chapter 3): «Genes» — سؤال ۱۰۱ تا ۱۸۰\n'));
  assert.ok(fa.includes('# chapter 3: Genes\n101: 3\n102: 4\n103: ?\n104: 2 !\n```'));
  const range = buildKeyPrompt({ book: ranged, sel: { kind: 'range', from: 250, to: 260 }, lang: 'fa' });
  assert.ok(range.includes('(۱۱ سؤال):\n- سؤال ۲۵۰ تا ۲۶۰\n'));
  assert.ok(range.includes('numbering: continuous\n250: 3\n251: 4\n252: ?\n253: 2 !\n```'));
});

test('a prompt with no parts cannot be copied, and says why', () => {
  const noCounts = { ...perBook, chapters: [{ id: 'x', title: 'X', qCount: null }] };
  const cases = [
    [perBook, { kind: 'all' }, null],
    [perBook, null, 'noPart'],
    [perBook, { kind: 'whatever' }, 'noPart'],
    [noCounts, { kind: 'all' }, 'noQuestions'],
    [perBook, { kind: 'chapters', chapterIds: [] }, 'noQuestions'],
    [perBook, { kind: 'range', from: 1, to: 5 }, 'noQuestions'],
    [{ ...ranged, qTotal: null }, { kind: 'all' }, 'needsTotal'],
    [{ ...ranged, qTotal: null }, { kind: 'range', from: 1, to: 5 }, null],
    [ranged, { kind: 'chapters', chapterIds: ['b'] }, 'noQuestions'],
  ];
  for (const [book, sel, problem] of cases) assert.equal(promptProblem(book, sel), problem, JSON.stringify(sel));
  for (const key of Object.values(PROMPT_PROBLEM_TEXT)) {
    assert.equal(typeof STRINGS.fa[key], 'string', key);
    assert.equal(typeof STRINGS.en[key], 'string', key);
  }
});
