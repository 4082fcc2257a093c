// "VEMO-KEY" answer-key text: a reply pasted back from an AI chat, typed by hand
// or opened from a text file, read tolerantly into an import input. Every line
// inside the key that cannot be used comes back with its line number.

import { normalizeDigits } from './numbers.js';
import { UNKNOWN, BLANK } from './answer-key.js';
import { parseVemoFile } from './vemo-file.js';

export const KEY_TEXT_VERSION = 1;
export const KEY_TEXT_VERSION_EXAM = 2;

const FENCE = '```';
const ZWNJ = /\u200c/g;
// The direction marks, and the other invisible direction controls that copying
// right-to-left text out of a chat page leaves behind.
const MARKS = /[\u200e\u200f\u061c\u202a-\u202e\u2066-\u2069]/g;

// ---- answer tokens

// Longest first, and without the zero-width non-joiner, which is dropped before
// comparing so that "گزینه‌ی" and "گزینهی" read alike.
const ANSWER_WORDS = ['گزینهی', 'گزینهٔ', 'گزینۀ', 'option', 'answer', 'گزینه', 'جواب'];
const OPENERS = new Set(['(', '«', '"', "'", '[', '\u201c', '\u2018']);
const CLOSERS = new Set([')', '»', '"', "'", ']', '.', '\u201d', '\u2019']);
const LETTERS = new Map([
  ['الف', 1], ['ا', 1], ['آ', 1], ['ب', 2], ['ج', 3], ['د', 4],
  ['a', 1], ['b', 2], ['c', 3], ['d', 4],
]);
const BLANK_WORDS = new Set(['blank', 'cancelled', 'canceled', 'حذف', 'حذف شده', 'حذفشده', 'بیجواب', 'بی جواب']);
const LONGEST_BLANK_WORD = Math.max(...[...BLANK_WORDS].map((w) => w.length));
const UNKNOWN_RUN = /^[?\u061f]+$/;
const BLANK_RUN = /^[-\u2013\u2014\u2212\u0640]+$/;

export function readAnswerToken(token) {
  if (typeof token !== 'string') return null;
  let text = normalizeDigits(token).replace(ZWNJ, '').trim().toLowerCase();
  const word = ANSWER_WORDS.find((w) => text.startsWith(w));
  if (word) text = text.slice(word.length).trimStart();
  let start = 0;
  let end = text.length;
  while (start < end && OPENERS.has(text[start])) start += 1;
  while (end > start && CLOSERS.has(text[end - 1])) end -= 1;
  text = text.slice(start, end).trim();

  if (text.length === 1 && text >= '1' && text <= '4') return Number(text);
  if (LETTERS.has(text)) return LETTERS.get(text);
  if (UNKNOWN_RUN.test(text)) return UNKNOWN;
  if (BLANK_RUN.test(text)) return BLANK;
  if (text.length <= LONGEST_BLANK_WORD * 2 && BLANK_WORDS.has(text.replace(/\s+/g, ' '))) return BLANK;
  return null;
}

// ---- numbering words

// Checked in this order; the first whose word the text contains wins.
const NUMBERING_WORDS = [
  ['per_chapter', /per[ _-]?chapter|فصل\s*به\s*فصل|هر\s*فصل/],
  ['continuous', /continuous|پیوسته|پشت\s*سر\s*هم/],
  ['per_subject', /per[ _-]?subject|هر\s*درس|درس\s*به\s*درس/],
  ['booklets', /booklet|دفترچه/],
];

export function readNumberingWord(text) {
  const plain = normalizeDigits(text).replace(ZWNJ, ' ').trim().toLowerCase();
  const hit = NUMBERING_WORDS.find(([, pattern]) => pattern.test(plain));
  return hit ? hit[0] : null;
}

// ---- headings

const HEADING_WORDS = [
  ['chapter', 'chapter'], ['section', 'section'], ['booklet', 'booklet'], ['subject', 'section'],
  ['دفترچه', 'booklet'], ['ch.', 'chapter'], ['فصل', 'chapter'], ['بخش', 'section'], ['درس', 'section'],
  ['ch', 'chapter'],
];
const AFTER_WORD = /[\s0-9:：\-–.)]/;
const SEPARATORS = new Set([':', '：', '-', '–', '.', ')']);
const RANGE_AT_END = /[(（[]\s*([0-9]{1,5})\s*(?:-|–|—|تا|to)\s*([0-9]{1,5})\s*[)）\]]$/i;
const NUMBER_AFTER_WORD = /^\s*([0-9]+)/;

// The heading word at `at` of a line, with the kind it names. Only a few
// characters are lowered, so positions in the line stay as they are.
function headingWordAt(line, at) {
  const head = line.slice(at, at + 8).toLowerCase();
  for (const [word, kind] of HEADING_WORDS) {
    if (!head.startsWith(word)) continue;
    const next = line[at + word.length];
    if (next === undefined || AFTER_WORD.test(next)) return { word, kind };
  }
  return null;
}

// How many characters of opening decoration, and the spaces after it.
function openingDecoration(line) {
  let n = 0;
  if (line[0] === '#') while (line[n] === '#') n += 1;
  else if (line.startsWith('**')) n = 2;
  else if (line.startsWith('==')) while (line[n] === '=') n += 1;
  while (n < line.length && /\s/.test(line[n])) n += 1;
  return n;
}

// Where the text ends once a closing run of "=" (two or more) or "**" is cut off.
function closingDecoration(line, from) {
  let end = line.length;
  if (end - from >= 2 && line.endsWith('**')) return end - 2;
  let run = 0;
  while (end - run > from && line[end - run - 1] === '=') run += 1;
  return run >= 2 ? end - run : end;
}

function startsHeading(line) {
  if (line[0] === '#') return true;
  let at = 0;
  if (line.startsWith('**')) at = 2;
  else if (line.startsWith('==')) while (line[at] === '=') at += 1;
  while (at < line.length && /\s/.test(line[at])) at += 1;
  return headingWordAt(line, at) !== null;
}

// `plain` is the prepared line; `written` the same line with its own digits, so
// that every position in one is the same character in the other.
function readHeading(plain, written, lineNo) {
  let level = 0;
  while (plain[level] === '#') level += 1;
  let at = openingDecoration(plain);
  const end = closingDecoration(plain, at);
  let index = null;
  let kind = null;
  const found = headingWordAt(plain, at);
  if (found) {
    kind = found.kind;
    at += found.word.length;
    const number = NUMBER_AFTER_WORD.exec(plain.slice(at, end));
    if (number) {
      index = Number(number[1]);
      at += number[0].length;
    }
  }
  while (at < end && /\s/.test(plain[at])) at += 1;
  if (at < end && SEPARATORS.has(plain[at])) at += 1;

  const heading = { index, title: null, kind, level, parent: null, lineNo };
  let titleEnd = end;
  const body = plain.slice(at, end).trimEnd();
  const range = RANGE_AT_END.exec(body);
  if (range) {
    const from = Number(range[1]);
    const to = Number(range[2]);
    if (from >= 1 && to >= from) {
      heading.qFrom = from;
      heading.qTo = to;
      titleEnd = at + range.index;
    }
  }
  const title = written.slice(at, titleEnd).trim();
  heading.title = title === '' ? null : title;
  return heading;
}

// ---- answer lines

const ANSWER_SEPARATORS = new Set(['.', ')', ']', ':', '：', '،', ',']);
const DASH_THEN_TEXT = /^[-–—]\s+(?=\S)/;
const isSpace = (ch) => /\s/.test(ch);

// The rest of an answer line and whether it was marked unsure.
function answerRest(text) {
  let rest = text.trim();
  if (ANSWER_SEPARATORS.has(rest[0])) rest = rest.slice(1).trimStart();
  const dash = DASH_THEN_TEXT.exec(rest);
  if (dash) rest = rest.slice(dash[0].length);
  rest = rest.trimEnd();
  let end = rest.length;
  const last = rest[end - 1];
  const unsure = last === '!' || last === '！';
  if (unsure) {
    while (end > 0 && (rest[end - 1] === '!' || rest[end - 1] === '！' || isSpace(rest[end - 1]))) end -= 1;
    rest = rest.slice(0, end);
  }
  return { rest, unsure };
}

// ---- the body to read

// Code blocks: a fence with the rest of its line, then everything up to the next
// fence or the end of the text.
function codeBlocks(text) {
  const blocks = [];
  let from = 0;
  for (;;) {
    const open = text.indexOf(FENCE, from);
    if (open < 0) break;
    const lineEnd = text.indexOf('\n', open);
    const infoEnd = lineEnd < 0 ? text.length : lineEnd;
    const start = lineEnd < 0 ? text.length : lineEnd + 1;
    const close = text.indexOf(FENCE, start);
    const end = close < 0 ? text.length : close;
    blocks.push({ open, info: text.slice(open + FENCE.length, infoEnd), start, end, closed: close >= 0 });
    if (close < 0) break;
    from = close + FENCE.length;
  }
  return blocks;
}

const VEMO_FORMAT_MEMBER = /"format"\s*:\s*"vemo"/;
const JSON_INFO = /^\s*(?:json\s*)?$/i;

function embeddedKeyFile(text, blocks) {
  const trimmed = text.trim();
  if (trimmed.startsWith('{')) return VEMO_FORMAT_MEMBER.test(trimmed) ? trimmed : null;
  for (const block of blocks) {
    if (!block.closed || !JSON_INFO.test(block.info)) continue;
    const content = text.slice(block.start, block.end);
    const first = content.search(/\S/);
    const last = content.lastIndexOf('}');
    if (first < 0 || content[first] !== '{' || last < first) continue;
    const candidate = content.slice(first, last + 1);
    return VEMO_FORMAT_MEMBER.test(candidate) ? candidate : null;
  }
  return null;
}

const lineCount = (text, to) => {
  let n = 0;
  for (let at = text.indexOf('\n'); at >= 0 && at < to; at = text.indexOf('\n', at + 1)) n += 1;
  return n;
};

function chooseBody(text, blocks) {
  if (blocks.length === 0) return { body: text, firstLine: 1, started: false, before: '' };
  const withHeader = blocks.find((b) => text.slice(b.start, b.end).toUpperCase().includes('VEMO-KEY'));
  let chosen = withHeader;
  if (!chosen) {
    chosen = blocks[0];
    for (const block of blocks) if (block.end - block.start > chosen.end - chosen.start) chosen = block;
  }
  const openLineStart = text.lastIndexOf('\n', chosen.open) + 1;
  return {
    body: text.slice(chosen.start, chosen.end),
    firstLine: lineCount(text, chosen.start) + 1,
    started: true,
    before: text.slice(0, openLineStart),
  };
}

// ---- reading

const prepare = (line) => normalizeDigits(line).replace(MARKS, '').trim();
const isSkipped = (line) => line === '' || line.startsWith(FENCE);

const HEADER = /^vemo-key\s*([0-9]+)?/i;
const TITLE = /^(?:book|کتاب|exam|آزمون)\s*[:：]\s*(\S.*)$/is;
const NUMBERING_LINE = /^(?:numbering|شماره[\u200c ]?گذاری)\s*[:：]\s*(\S.*)$/is;
const ANSWER_NUMBER = /^[0-9]{1,5}/;

// The chatter above the code block that holds the key is left out too, and counted.
const chatterLines = (text) => text.split('\n').filter((line) => !isSkipped(prepare(line))).length;

export function parseKeyText(raw) {
  const text = (typeof raw === 'string' ? raw : '').replace(/^\ufeff/, '').replace(/\r\n?/g, '\n');
  const blocks = codeBlocks(text);
  const keyFile = embeddedKeyFile(text, blocks);
  if (keyFile !== null) return parseVemoFile(keyFile);

  const { body, firstLine, started: inBlock, before } = chooseBody(text, blocks);
  const input = {
    source: 'ai',
    version: null,
    meta: { title: null, numbering: null },
    sections: [],
    items: [],
    errors: [],
    ignored: chatterLines(before),
  };
  let started = inBlock;
  let current = null;
  let lastBooklet = -1;
  // Headings with a level, each below the next in level: the nearest one above a
  // new heading whose level is lower is found by popping the deeper ones.
  const levels = [];

  const lines = body.split('\n');
  for (let i = 0; i < lines.length; i += 1) {
    const asWritten = lines[i].trim();
    const written = asWritten.replace(MARKS, '').trim();
    const line = normalizeDigits(written);
    if (isSkipped(line)) continue;
    const lineNo = firstLine + i;
    const unusable = (reason) => input.errors.push({ lineNo, raw: asWritten, reason });

    const header = HEADER.exec(line);
    if (header) {
      input.version = header[1] === undefined ? null : Number(header[1]);
      started = true;
      continue;
    }
    const title = TITLE.exec(line);
    if (title) {
      input.meta.title = title[1].trim();
      started = true;
      continue;
    }
    const numbering = NUMBERING_LINE.exec(line);
    if (numbering) {
      input.meta.numbering = readNumberingWord(numbering[1]);
      started = true;
      continue;
    }
    const number = ANSWER_NUMBER.exec(line);
    if (number) {
      const { rest, unsure } = answerRest(line.slice(number[0].length));
      if (rest === '' && !started) {
        input.ignored += 1;
        continue;
      }
      started = true;
      const n = Number(number[0]);
      const value = readAnswerToken(rest);
      if (n < 1) unusable('badNumber');
      else if (value === null) unusable('badValue');
      else input.items.push({ section: current, number: n, value, unsure, lineNo, raw: asWritten });
      continue;
    }
    if (startsHeading(line)) {
      const heading = readHeading(line, written, lineNo);
      const position = input.sections.length;
      let above = -1;
      if (heading.level > 0) {
        while (levels.length > 0 && input.sections[levels[levels.length - 1]].level >= heading.level) levels.pop();
        if (levels.length > 0) above = levels[levels.length - 1];
        levels.push(position);
      }
      if (heading.kind === 'booklet') {
        lastBooklet = position;
      } else {
        const nearest = Math.max(above, lastBooklet);
        heading.parent = nearest < 0 ? null : nearest;
      }
      input.sections.push(heading);
      current = position;
      started = true;
      continue;
    }
    if (started) unusable('unrecognized');
    else input.ignored += 1;
  }
  return { ok: true, input };
}
