// The answers of an answer key: their four states, how entries are keyed, which
// questions an editor works on, fast typing, and the copy-on-write rule of versions.

import { NUMBERING, isWhole } from './question.js';
import { normalizeDigits } from './numbers.js';

export const UNKNOWN = 'unknown';
export const BLANK = 'blank';
export const EMPTY = 'empty';

export function entryKey(chapterId, number) {
  return `${chapterId ?? ''}#${number}`;
}

export const isChoice = (value) => Number.isInteger(value) && value >= 1 && value <= 4;

// There is no default answer: anything that is not an answer is refused.
export function toEntry(value) {
  if (value === null) return null;
  if (isChoice(value)) return { state: 'known', answer: value };
  if (value === UNKNOWN || value === BLANK) return { state: value, answer: null };
  throw new TypeError(`not an answer: ${String(value)}`);
}

export function valueOf(entry) {
  if (entry === null || entry === undefined) return null;
  const { state, answer } = entry;
  if (state === 'known') {
    if (!isChoice(answer)) throw new TypeError('known entry without an answer 1–4');
    return answer;
  }
  if (state === UNKNOWN || state === BLANK) {
    if (answer !== null && answer !== undefined) throw new TypeError(`${state} entry must not carry an answer`);
    return state;
  }
  throw new TypeError(`unknown entry state: ${state}`);
}

// Entries may come as a Map or as a plain object keyed by entryKey.
export function lookup(entries, key) {
  if (!entries) return undefined;
  if (entries instanceof Map) return entries.get(key);
  return Object.prototype.hasOwnProperty.call(entries, key) ? entries[key] : undefined;
}

const hasEntry = (entries, question) => lookup(entries, entryKey(question.chapterId, question.number)) != null;

function run(from, to, chapterId) {
  const questions = new Array(to - from + 1);
  for (let n = from; n <= to; n += 1) questions[n - from] = { chapterId, number: n };
  return questions;
}

const failed = (problem) => ({ ok: false, questions: [], problem });

// scope: "all", "c:" and a chapter id, or "r:" and from-to (continuous books only).
export function scopeQuestions(book, scope) {
  const chapters = book?.chapters ?? [];
  const perChapter = book?.numbering === NUMBERING.PER_CHAPTER;
  const continuous = book?.numbering === NUMBERING.CONTINUOUS;
  const total = isWhole(book?.qTotal) ? book.qTotal : null;
  const text = typeof scope === 'string' ? scope : '';

  if (text === 'all') {
    if (perChapter) {
      const questions = [];
      const missing = [];
      for (const chapter of chapters) {
        if (isWhole(chapter.qCount)) questions.push(...run(1, chapter.qCount, chapter.id));
        else missing.push(chapter.id);
      }
      return { ok: true, questions, missing };
    }
    if (continuous) return total === null ? failed('needsTotal') : { ok: true, questions: run(1, total, null) };
    return failed('badScope');
  }

  if (text.startsWith('c:')) {
    const chapter = chapters.find((c) => c.id === text.slice(2));
    if (!chapter) return failed('badScope');
    if (perChapter) {
      return isWhole(chapter.qCount) ? { ok: true, questions: run(1, chapter.qCount, chapter.id) } : failed('chapterMissingCount');
    }
    if (continuous) {
      const { qFrom, qTo } = chapter;
      const ok = isWhole(qFrom) && Number.isInteger(qTo) && qTo >= qFrom && (total === null || qTo <= total);
      return ok ? { ok: true, questions: run(qFrom, qTo, null) } : failed('badScope');
    }
    return failed('badScope');
  }

  const range = /^r:([0-9]+)-([0-9]+)$/.exec(normalizeDigits(text));
  if (range && continuous) {
    if (total === null) return failed('needsTotal');
    const from = Number(range[1]);
    const to = Number(range[2]);
    if (from < 1 || to < from || to > total) return failed('badScope');
    return { ok: true, questions: run(from, to, null) };
  }
  return failed('badScope');
}

export function progressOf(questions, entries) {
  const progress = { total: 0, entered: 0, empty: 0, known: 0, unknown: 0, blank: 0 };
  for (const question of questions ?? []) {
    progress.total += 1;
    const entry = lookup(entries, entryKey(question.chapterId, question.number));
    if (entry == null) {
      progress.empty += 1;
      continue;
    }
    progress.entered += 1;
    if (entry.state === 'known') progress.known += 1;
    else if (entry.state === UNKNOWN) progress.unknown += 1;
    else if (entry.state === BLANK) progress.blank += 1;
  }
  return progress;
}

export function nextEmpty(questions, entries, from = 0) {
  const list = questions ?? [];
  const n = list.length;
  if (n === 0) return -1;
  const start = Number.isInteger(from) ? ((from % n) + n) % n : 0;
  for (let step = 0; step < n; step += 1) {
    const index = (start + step) % n;
    if (!hasEntry(entries, list[index])) return index;
  }
  return -1;
}

// White space of every kind (the byte-order mark included), the zero-width
// non-joiner and the direction marks take no question's place; nor do the other
// invisible joiners and direction controls, which a student could not see to fix.
const SKIPPED = /[\s\u200b-\u200f\u061c\u2060\u202a-\u202e\u2066-\u2069\ufeff]/u;

// Also used by the batch of logged answers, which is typed the same way.
export const takesNoPlace = (char) => SKIPPED.test(char);
const BLANK_CHARS = new Set(['-', '\u2013', '\u2212', '_']);
const UNKNOWN_CHARS = new Set(['?', '\u061f']);

function readChar(char) {
  const plain = normalizeDigits(char);
  if (plain >= '1' && plain <= '4') return Number(plain);
  if (UNKNOWN_CHARS.has(plain)) return UNKNOWN;
  if (BLANK_CHARS.has(plain)) return BLANK;
  return null;
}

export function parseFastTyping(text, { available = Infinity } = {}) {
  const limit = available === null || available === undefined ? Infinity : available;
  const result = { items: [], count: 0, invalid: 0, overflow: 0, known: 0, unknown: 0, blank: 0 };
  let index = 0;
  for (const char of String(text ?? '')) {
    if (SKIPPED.test(char)) continue;
    const value = readChar(char);
    const item = { index, char, value, invalid: value === null };
    result.items.push(item);
    index += 1;
    if (item.index >= limit) {
      result.overflow += 1;
      continue;
    }
    result.count += 1;
    if (item.invalid) result.invalid += 1;
    else if (value === UNKNOWN) result.unknown += 1;
    else if (value === BLANK) result.blank += 1;
    else result.known += 1;
  }
  return result;
}

// Copy-on-write: a version that graded records point at is never edited, so
// they keep the key they were graded with.
export function versionAction({ latest, referenced }) {
  if (!latest) return { action: 'create', version: 1 };
  if (referenced) return { action: 'copy', version: latest.version + 1 };
  return { action: 'edit', version: latest.version };
}

function copyOf(entries) {
  if (entries instanceof Map) return new Map(entries);
  return new Map(Object.entries(entries ?? {}));
}

export function applyChanges(entries, changes) {
  const next = copyOf(entries);
  for (const change of changes ?? []) {
    const key = entryKey(change.chapterId, change.number);
    const entry = toEntry(change.value);
    if (entry === null) next.delete(key);
    else next.set(key, entry);
  }
  return next;
}

export function inverseChanges(entries, changes) {
  const seen = new Set();
  const undo = [];
  for (const change of changes ?? []) {
    const key = entryKey(change.chapterId, change.number);
    if (seen.has(key)) continue;
    seen.add(key);
    undo.push({ chapterId: change.chapterId ?? null, number: change.number, value: valueOf(lookup(entries, key)) });
  }
  return undo.reverse();
}
