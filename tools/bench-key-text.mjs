// Times the rules of an import, from the text to the planned key changes: a book
// key file of 1,000 questions and an AI reply of 1,000 lines, each read, matched
// to the book's chapters, placed, compared with a half-filled key and planned.
// Prints the median and the slowest run of each step, in milliseconds.
//
//   node tools/bench-key-text.mjs             21 runs after one warm-up
//   node tools/bench-key-text.mjs --runs=51
import { performance } from 'node:perf_hooks';
import { buildVemoFile, serializeVemo, parseVemoFile } from '../web/js/core/vemo-file.js';
import { parseKeyText } from '../web/js/core/key-text.js';
import {
  matchSections,
  initialMapping,
  resolveItems,
  expectedQuestions,
  classifyImport,
  planImport,
} from '../web/js/core/key-import.js';

const arg = (name, fallback) => {
  const hit = process.argv.find((a) => a.startsWith(`--${name}=`));
  return hit ? hit.slice(name.length + 3) : fallback;
};
const runs = Number(arg('runs', '21'));

const CHAPTERS = 10;
const PER_CHAPTER = 100;
const book = {
  id: 'book',
  title: 'فیزیک جامع کنکور',
  subjectName: 'فیزیک',
  author: null,
  publisher: null,
  year: 1403,
  numbering: 'per_chapter',
  qTotal: null,
  chapters: Array.from({ length: CHAPTERS }, (_, i) => ({ id: `ch${i + 1}`, title: `فصل ${i + 1}: مبحث شمارهٔ ${i + 1}`, qCount: PER_CHAPTER })),
};
const answerOf = (c, n) => 1 + ((c * 7 + n) % 4);

// The full key that was shared, and the student's own half-filled one, a tenth of it different.
const shared = new Map();
const current = new Map();
for (let c = 1; c <= CHAPTERS; c += 1) {
  for (let n = 1; n <= PER_CHAPTER; n += 1) {
    shared.set(`ch${c}#${n}`, { state: 'known', answer: answerOf(c, n) });
    if (n % 2 === 0) current.set(`ch${c}#${n}`, { state: 'known', answer: n % 10 === 0 ? 1 + (answerOf(c, n) % 4) : answerOf(c, n) });
  }
}

const keyFile = serializeVemo(buildVemoFile({
  book,
  scope: { kind: 'all' },
  entries: shared,
  appVersion: '0.19.0',
  createdAt: Date.UTC(2026, 2, 21),
  packId: '00000000-0000-4000-8000-000000000000',
}));

// Greeting, a fence, three head lines, a heading per chapter, answers, a fence, a goodbye: 1,000 lines.
const replyLines = ['Sure! Here is the answer key you asked for:', '```', 'VEMO-KEY 1', `book: ${book.title}`, 'numbering: per-chapter'];
const answerLines = 1000 - replyLines.length - CHAPTERS - 2;
const perHeading = Math.ceil(answerLines / CHAPTERS);
let written = 0;
for (let c = 1; c <= CHAPTERS; c += 1) {
  replyLines.push(`# chapter ${c}: مبحث شمارهٔ ${c}`);
  for (let n = 1; n <= perHeading && written < answerLines; n += 1, written += 1) {
    const value = n % 37 === 0 ? '?' : n % 53 === 0 ? '-' : String(answerOf(c, n));
    replyLines.push(`${n}: ${value}${n % 29 === 0 ? ' !' : ''}`);
  }
}
replyLines.push('```', 'Let me know if you need anything else.');
const reply = replyLines.join('\n');

function review(read, { sel = null } = {}) {
  const { input } = read;
  const match = matchSections(input, book);
  const mapping = initialMapping(match);
  const resolved = resolveItems(input, book, mapping);
  const expected = expectedQuestions({ input, book, mapping, match, sel });
  const result = classifyImport({ resolved, entries: current, expected, parseErrors: input.errors });
  return { result, plan: planImport(result, { policy: 'fillEmpty' }) };
}

const CASES = [
  ['key file, 1,000 questions', keyFile, (text) => parseVemoFile(text), {}],
  ['AI reply, 1,000 lines', reply, (text) => parseKeyText(text), { sel: { kind: 'all' } }],
];

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const ms = (value) => value.toFixed(2).padStart(8);

console.log(`${runs} runs each after one warm-up; milliseconds, median and slowest`);
for (const [label, text, read, options] of CASES) {
  const readTimes = [];
  const reviewTimes = [];
  const totals = [];
  let last = null;
  for (let i = 0; i <= runs; i += 1) {
    const started = performance.now();
    const parsed = read(text);
    const between = performance.now();
    last = review(parsed, options);
    const ended = performance.now();
    if (i === 0) continue;
    readTimes.push(between - started);
    reviewTimes.push(ended - between);
    totals.push(ended - started);
  }
  const { counts } = last.result;
  console.log(`\n${label} (${(text.length / 1024).toFixed(0)} KiB, ${last.result.rows.length} rows, ` +
    `${counts.new} new, ${counts.same} same, ${counts.different} different, ${last.plan.changes.length} changes)`);
  console.log(`  read   ${ms(median(readTimes))} ${ms(Math.max(...readTimes))}`);
  console.log(`  review ${ms(median(reviewTimes))} ${ms(Math.max(...reviewTimes))}`);
  console.log(`  total  ${ms(median(totals))} ${ms(Math.max(...totals))}`);
}
