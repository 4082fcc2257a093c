// Random and mutated texts thrown at the two readers of outside input: they must
// answer every one, never throw, account for every line and answer they were
// given, and get through a megabyte of the worst text in reasonable time.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { parseKeyText } from '../../../web/js/core/key-text.js';
import { parseVemoFile } from '../../../web/js/core/vemo-file.js';
import { buildKeyPrompt } from '../../../web/js/core/key-prompt.js';

const SEED = 0x5eed2023;
const ROUNDS = 2500;
const MEGABYTE = 1 << 20;
// Generous: a reader that went quadratic on a megabyte would take hours.
const HANG = { timeout: 180_000 };

// mulberry32: small, fast and the same on every machine.
function generator(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  return { next, int, pick: (list) => list[int(list.length)] };
}

const FRAGMENTS = [
  'VEMO-KEY', 'vemo-key 2', ' 1', '\n', '\n', '\n', '\r\n', '\r', '```', '```json\n', '``', '{', '}', '[', ']',
  '"format": "vemo"', '"format":"vemoexam"', '"version": 1', '"type": "book-key"', '"answers": [', '"book": {', ',', ':', '：', '،',
  '#', '## ', '### ', '**', '==', '===', 'chapter', 'Chapter ', 'ch.', 'ch', 'فصل', 'بخش', 'booklet', 'دفترچه', 'درس', 'section',
  'book:', 'کتاب: ', 'exam: ', 'numbering:', 'شماره\u200cگذاری: ', 'per-chapter', 'continuous', 'پشت سر هم',
  '0', '1', '2', '3', '4', '5', '12', '۱۲', '٣', '123456', '99999', '(1-25)', '(۲۶–۵۰)', '[3 to 9]', 'تا', 'to',
  '?', '؟', '-', '–', '—', '\u2212', '\u0640', '!', '！', ' !', '(', ')', '«', '»', '"', "'", '.', 'الف', 'ب', 'ج', 'د',
  'B', 'گزینه\u200cی', 'گزینهٔ', 'option', 'حذف\u200cشده', 'بی جواب', 'blank', 'unknown',
  '\u200c', '\u200e', '\u200f', '\u202b', '\ufeff', ' ', '  ', '\t', '\u00a0', '\u2028', 'x', 'Hello! ', '\u0000', '\ud800',
  '\u{1f600}', '\\', 'null', 'true', '2.5', '1e400', '-0',
];

const ANSWER_REASONS = new Set(['unrecognized', 'badValue', 'badNumber']);
const FILE_REASONS = new Set(['badNumber', 'badValue', 'badChapter']);
const REFUSALS = new Set(['notJson', 'notVemo', 'newerVersion', 'wrongType', 'missingField']);
const isValue = (value) => value === 'unknown' || value === 'blank' || [1, 2, 3, 4].includes(value);

function checkFileResult(result, raw, label) {
  assert.equal(typeof result.ok, 'boolean', label);
  if (!result.ok) {
    assert.ok(REFUSALS.has(result.error), `${label}: ${result.error}`);
    return;
  }
  const { input } = result;
  assert.equal(input.source, 'vemo', label);
  let answers = null;
  try {
    answers = JSON.parse(raw.replace(/^\ufeff/, '')).answers;
  } catch {
    // Text that holds a key file inside: the count is checked where the file is read.
  }
  const seen = new Set();
  for (const item of input.items) {
    assert.ok(Number.isInteger(item.number) && item.number >= 1, label);
    assert.ok(isValue(item.value), label);
    assert.equal(typeof item.raw, 'string', label);
    assert.ok(item.section === null || (item.section >= 0 && item.section < input.sections.length), label);
    seen.add(item.lineNo);
  }
  for (const error of input.errors) {
    assert.ok(FILE_REASONS.has(error.reason), `${label}: ${error.reason}`);
    assert.equal(typeof error.raw, 'string', label);
    seen.add(error.lineNo);
  }
  // Every answer of the file comes back once, as an item or as an error.
  if (Array.isArray(answers)) {
    assert.equal(input.items.length + input.errors.length, answers.length, label);
    assert.equal(seen.size, answers.length, label);
  }
}

function checkTextResult(result, raw, label) {
  assert.equal(typeof result.ok, 'boolean', label);
  if (!result.ok || result.input.source === 'vemo') {
    checkFileResult(result, '', label);
    return;
  }
  const { input } = result;
  const lines = (typeof raw === 'string' ? raw : '').replace(/^\ufeff/, '').replace(/\r\n?/g, '\n').split('\n');
  assert.ok(Number.isInteger(input.ignored) && input.ignored >= 0, label);
  const used = new Set();
  const own = (entry) => {
    assert.ok(Number.isInteger(entry.lineNo) && entry.lineNo >= 1 && entry.lineNo <= lines.length, `${label}: line ${entry.lineNo}`);
    assert.ok(!used.has(entry.lineNo), `${label}: line ${entry.lineNo} used twice`);
    used.add(entry.lineNo);
  };
  for (const item of input.items) {
    own(item);
    assert.ok(Number.isInteger(item.number) && item.number >= 1 && item.number <= 99999, label);
    assert.ok(isValue(item.value), label);
    assert.equal(typeof item.unsure, 'boolean', label);
    assert.ok(item.section === null || (item.section >= 0 && item.section < input.sections.length), label);
    // Line numbers count from the top of the whole text, fenced or not.
    assert.ok(lines[item.lineNo - 1].includes(item.raw), `${label}: raw of line ${item.lineNo}`);
  }
  for (const error of input.errors) {
    own(error);
    assert.ok(ANSWER_REASONS.has(error.reason), label);
    assert.ok(lines[error.lineNo - 1].includes(error.raw), `${label}: raw of line ${error.lineNo}`);
  }
  input.sections.forEach((section, i) => {
    own(section);
    assert.ok(section.parent === null || (section.parent >= 0 && section.parent < i), label);
    assert.ok(Number.isInteger(section.level) && section.level >= 0, label);
    if ('qFrom' in section) assert.ok(section.qFrom >= 1 && section.qTo >= section.qFrom, label);
  });
}

function randomText(rng, pieces) {
  let text = '';
  for (let i = 0; i < pieces; i += 1) text += rng.next() < 0.08 ? String.fromCharCode(rng.int(0x10000)) : rng.pick(FRAGMENTS);
  return text;
}

function mutate(rng, text) {
  let out = text;
  const steps = 1 + rng.int(6);
  for (let s = 0; s < steps; s += 1) {
    const at = rng.int(out.length + 1);
    const span = rng.int(Math.min(40, out.length - at) + 1);
    switch (rng.int(6)) {
      case 0: out = out.slice(0, at) + out.slice(at + span); break;
      case 1: out = out.slice(0, at) + out.slice(at, at + span).repeat(2 + rng.int(3)) + out.slice(at + span); break;
      case 2: out = out.slice(0, at) + rng.pick(FRAGMENTS) + out.slice(at); break;
      case 3: out = out.slice(0, at) + String.fromCharCode(rng.int(0x10000)) + out.slice(at + 1); break;
      case 4: out = out.slice(0, at); break;
      default: out = out.slice(at) + out.slice(0, at);
    }
  }
  return out;
}

function randomJson(rng, depth = 0) {
  const kinds = depth > 3 ? 5 : 8;
  switch (rng.int(kinds)) {
    case 0: return null;
    case 1: return rng.pick([0, 1, 2, 4, 5, -1, 1.5, 2.0, 1e21, 100001]);
    case 2: return rng.pick(['', ' 2 ', '4', 'Unknown', 'BLANK', 'b', '1.9', 'vemo', 'per_chapter', 'continuous']);
    case 3: return rng.next() < 0.5;
    case 4: return randomText(rng, rng.int(4));
    case 5: return Array.from({ length: rng.int(4) }, () => randomJson(rng, depth + 1));
    default: {
      const obj = {};
      for (let i = rng.int(4); i > 0; i -= 1) obj[rng.pick(['number', 'value', 'chapter', 'title', 'q_count', 'x'])] = randomJson(rng, depth + 1);
      return obj;
    }
  }
}

// Replaces one value somewhere inside a parsed file.
function mutateFile(rng, file) {
  const copy = structuredClone(file);
  const paths = [];
  const walk = (value, path) => {
    paths.push(path);
    if (value && typeof value === 'object') for (const key of Object.keys(value)) walk(value[key], [...path, key]);
  };
  walk(copy, []);
  const path = rng.pick(paths.filter((p) => p.length > 0));
  let target = copy;
  for (const key of path.slice(0, -1)) target = target[key];
  if (rng.next() < 0.2) delete target[path[path.length - 1]];
  else target[path[path.length - 1]] = randomJson(rng);
  return JSON.stringify(copy, null, rng.int(3));
}

const goldenFile = readFileSync(new URL('../../data/key-files/per-chapter.vemo', import.meta.url), 'utf8');
const goldenRange = readFileSync(new URL('../../data/key-files/continuous-range.vemo', import.meta.url), 'utf8');
const book = { title: 'فیزیک', numbering: 'per_chapter', chapters: [{ id: 'a', title: 'حرکت', qCount: 9 }, { id: 'b', title: 'Waves', qCount: 9 }] };
const reply = [
  'Sure! Here is the key:',
  '```',
  'VEMO-KEY 1',
  'book: فیزیک',
  'numbering: per-chapter',
  '# chapter 1: حرکت (1-9)',
  '1: 3',
  '۲) ج',
  '3 - ?',
  '4: گزینه‌ی ۲ !',
  '## section 2: Waves',
  '1: (B)',
  '2: حذف‌شده',
  '```',
  'Good luck!',
].join('\n');
const TEXT_SEEDS = [reply, buildKeyPrompt({ book, sel: { kind: 'all' }, lang: 'fa' }), goldenFile, `\`\`\`json\n${goldenFile}\`\`\``];

test('random texts: both readers answer without throwing', HANG, () => {
  const rng = generator(SEED);
  for (let round = 0; round < ROUNDS; round += 1) {
    const text = randomText(rng, 1 + rng.int(120));
    const label = `random round ${round}`;
    checkTextResult(parseKeyText(text), text, label);
    checkFileResult(parseVemoFile(text), text, label);
  }
});

test('mutated replies, prompts and key files', HANG, () => {
  const rng = generator(SEED + 1);
  for (let round = 0; round < ROUNDS; round += 1) {
    const text = mutate(rng, rng.pick(TEXT_SEEDS));
    const label = `mutated round ${round}`;
    checkTextResult(parseKeyText(text), text, label);
    checkFileResult(parseVemoFile(text), text, label);
  }
});

test('key files with one value changed anywhere', HANG, () => {
  const rng = generator(SEED + 2);
  const files = [JSON.parse(goldenFile), JSON.parse(goldenRange)];
  for (let round = 0; round < ROUNDS; round += 1) {
    let text = mutateFile(rng, rng.pick(files));
    if (rng.next() < 0.3) text = mutateFile(rng, JSON.parse(text));
    const label = `file round ${round}: ${text.slice(0, 200)}`;
    checkFileResult(parseVemoFile(text), text, label);
    checkTextResult(parseKeyText(text), text, label);
  }
});

test('a megabyte of the worst text', HANG, () => {
  const rng = generator(SEED + 3);
  const fill = (unit) => unit.repeat(Math.ceil(MEGABYTE / unit.length));
  const answers = Array.from({ length: 60000 }, (_, i) => ({ chapter: 1 + (i % 3), number: 1 + (i % 5000), value: 1 + (i % 4) }));
  const bigFile = goldenFile.replace(/"answers": \[[\s\S]*?\n \]/, `"answers": ${JSON.stringify(answers)}`);
  const texts = [
    ['random fragments', randomText(rng, 400000)],
    ['one line of #', fill('#')],
    ['spaces then a letter', `1: ${' '.repeat(MEGABYTE)}x`],
    ['exclamation marks and spaces', `VEMO-KEY 1\n1: 3${fill(' !')}x`],
    ['brackets and spaces', `# chapter 1: ${fill('( ')}`],
    ['open ranges', `# chapter 1: ${fill('(1 - 2 ')}`],
    ['fences', fill('```')],
    ['fences and lines', fill('```\n1: 2\n')],
    ['headings', fill('## chapter 3: (1-5)\n')],
    ['nested headings', fill('#\n##\n###\n####\n')],
    ['answers', fill('12: 3 !\n')],
    ['chatter', fill('Hello there, friend.\n')],
    ['equals signs', fill('=')],
    ['stars', `${fill('*')}x`],
    ['json opener with a format', `{"format": "vemo", ${fill('"x": 1, ')}`],
    ['json block, no close', `\`\`\`json\n{"format":"vemo"${fill(' ')}`],
    ['deep nesting', `{"format":"vemo","version":1,"type":"book-key","book":{"title":"T","numbering":"per_chapter"},"answers":[${'['.repeat(MEGABYTE / 4)}`],
    ['a large key file', bigFile],
    ['mutated large key file', mutate(rng, bigFile)],
  ];
  for (const [label, text] of texts) {
    checkTextResult(parseKeyText(text), text, label);
    checkFileResult(parseVemoFile(text), text, label);
  }
  assert.equal(parseVemoFile(bigFile).input.items.length, answers.length);
});
