// The one review every import of answers goes through: matching the input's
// chapters to the target's, placing every answer on a real question, comparing
// with the current key, and turning the student's choices into key changes.
// Nothing here is placed or overwritten without being shown.

import { normalizeDigits } from './numbers.js';
import { NUMBERING, isWhole } from './question.js';
import { LIMITS } from './books.js';
import { UNKNOWN, BLANK, entryKey, lookup, scopeQuestions, valueOf } from './answer-key.js';
import { cutText, exportQuestions } from './vemo-file.js';

export const NO_SECTION = -1;
export const SKIP = 'skip';
export const POLICIES = Object.freeze(['fillEmpty', 'replaceAll', 'pick']);

// ---- titles

const LETTER_FORMS = new Map([
  ['\u064a', '\u06cc'], ['\u0649', '\u06cc'],
  ['\u0643', '\u06a9'],
  ['\u06c0', '\u0647'], ['\u0629', '\u0647'],
  ['\u0623', '\u0627'], ['\u0625', '\u0627'], ['\u0622', '\u0627'],
]);
const LETTER_FORM = /[\u064a\u0649\u0643\u06c0\u0629\u0623\u0625\u0622]/g;
// Longest word first, so that "chapter" is not read as "ch" and a rest.
const LEADING_HEADING = /^\s*(?:chapter|section|booklet|subject|دفترچه|ch\.|فصل|بخش|درس|ch)\s*[0-9]*\s*[:：\-–.)]?\s*/;
const NOT_COMPARED = /[\s\u200c\u200e\u200f«»"'`.,:;!?؟،()[\]{}\-–—_]/g;

export function normTitle(s) {
  return normalizeDigits(s)
    .toLowerCase()
    .replace(LETTER_FORM, (ch) => LETTER_FORMS.get(ch))
    .replace(LEADING_HEADING, '')
    .replace(NOT_COMPARED, '');
}

// ---- chapters

const isPerChapterBook = (book) => book?.numbering === NUMBERING.PER_CHAPTER;

export function inputIsPerChapter(input, book) {
  const numbering = input?.meta?.numbering;
  if (numbering === NUMBERING.PER_CHAPTER) return true;
  if (numbering === NUMBERING.CONTINUOUS) return false;
  return isPerChapterBook(book) && (input?.sections?.length ?? 0) > 0;
}

const sectionKeyOf = (item, sections) =>
  Number.isInteger(item.section) && item.section >= 0 && item.section < sections.length ? item.section : NO_SECTION;

// A normalised title that two chapters share, or that is empty, identifies none.
function chaptersByTitle(chapters) {
  const byTitle = new Map();
  for (const chapter of chapters) {
    const title = normTitle(chapter.title);
    if (title === '') continue;
    byTitle.set(title, byTitle.has(title) ? null : chapter);
  }
  return byTitle;
}

export function matchSections(input, book) {
  const needed = isPerChapterBook(book) || inputIsPerChapter(input, book);
  if (!needed) return { needed, rows: [] };
  const sections = input?.sections ?? [];
  const chapters = book?.chapters ?? [];
  const counts = new Map();
  for (const item of input?.items ?? []) {
    const key = sectionKeyOf(item, sections);
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  const keys = [...counts.keys()].sort((a, b) => a - b);
  const byTitle = chaptersByTitle(chapters);

  const rows = keys.map((key) => {
    const section = key === NO_SECTION ? null : sections[key];
    const index = section ? section.index ?? null : null;
    const title = typeof section?.title === 'string' && section.title !== '' ? section.title : null;
    const normalised = title === null ? '' : normTitle(title);
    const exact = normalised === '' ? null : byTitle.get(normalised) ?? null;
    const byIndex = Number.isInteger(index) && index >= 1 && index <= chapters.length ? chapters[index - 1] : null;
    let label = null;
    if (section) label = title ?? `#${index ?? key + 1}`;
    return {
      key,
      label,
      index,
      count: counts.get(key),
      mapped: exact ? exact.id : null,
      suggestion: exact ?? byIndex,
      how: exact ? 'exact' : byIndex ? 'index' : null,
    };
  });

  // Two input chapters that both claim one book chapter: neither is preselected.
  const claims = new Map();
  for (const row of rows) if (row.mapped !== null) claims.set(row.mapped, (claims.get(row.mapped) ?? 0) + 1);
  for (const row of rows) {
    if (row.mapped !== null && claims.get(row.mapped) > 1) {
      row.mapped = null;
      row.how = 'index';
    }
  }
  return { needed, rows };
}

// The mapping every exact match preselects.
export function initialMapping(match) {
  const mapping = new Map();
  for (const row of match.rows) if (row.mapped !== null) mapping.set(row.key, row.mapped);
  return mapping;
}

// Mappings, edits and choices may be a Map or a plain object.
function choiceOf(choices, key) {
  if (!choices) return undefined;
  if (choices instanceof Map) return choices.get(key);
  return Object.prototype.hasOwnProperty.call(choices, key) ? choices[key] : undefined;
}
const hasChoice = (choices, key) => choiceOf(choices, key) !== undefined;

// ---- placing answers

const placed = (item, target, problem = null) => ({ ...item, target, problem });
const known = (value) => (isWhole(value) ? value : null);

export function resolveItems(input, book, mapping) {
  const sections = input?.sections ?? [];
  const chapters = new Map((book?.chapters ?? []).map((chapter) => [chapter.id, chapter]));
  const perChapterInput = inputIsPerChapter(input, book);
  const perChapterBook = isPerChapterBook(book);
  const total = known(book?.qTotal);

  return (input?.items ?? []).map((item) => {
    if (!perChapterInput && !perChapterBook) {
      if (total !== null && item.number > total) return placed(item, null, 'outOfRange');
      return placed(item, { chapterId: null, number: item.number });
    }
    const key = sectionKeyOf(item, sections);
    const choice = choiceOf(mapping, key);
    if (choice === SKIP) return placed(item, null, 'skipped');
    const chapter = choice === undefined || choice === null ? undefined : chapters.get(choice);
    if (!chapter) return placed(item, null, 'unmapped');

    if (perChapterBook) {
      let number = item.number;
      if (!perChapterInput) {
        const qFrom = key === NO_SECTION ? null : known(sections[key].qFrom);
        if (qFrom === null) return placed(item, null, 'needsRange');
        number = item.number - qFrom + 1;
      }
      const count = known(chapter.qCount);
      const fits = number >= 1 && (count === null || number <= count) && (!chapter.numbers || chapter.numbers.has(number));
      return fits ? placed(item, { chapterId: chapter.id, number }) : placed(item, null, 'outOfRange');
    }

    const qFrom = known(chapter.qFrom);
    const qTo = known(chapter.qTo);
    if (qFrom === null || qTo === null) return placed(item, null, 'needsRange');
    const number = qFrom + item.number - 1;
    if (number > qTo || (total !== null && number > total)) return placed(item, null, 'outOfRange');
    return placed(item, { chapterId: null, number });
  });
}

export function runs(numbers) {
  const sorted = [...new Set(numbers ?? [])].sort((a, b) => a - b);
  const out = [];
  for (const n of sorted) {
    const last = out[out.length - 1];
    if (last && n === last[1] + 1) last[1] = n;
    else out.push([n, n]);
  }
  return out;
}

// ---- comparing

function rowOf(group, entries) {
  const values = [];
  for (const item of group) if (!values.includes(item.value)) values.push(item.value);
  const { chapterId, number } = group[0].target;
  const key = entryKey(chapterId, number);
  const conflict = values.length > 1;
  const value = conflict ? null : values[0];
  const current = valueOf(lookup(entries, key));
  let status = 'conflict';
  if (!conflict) status = current === null ? 'new' : value === current ? 'same' : 'different';
  return {
    key,
    chapterId,
    number,
    values,
    value,
    conflict,
    duplicate: group.length > values.length,
    unsure: group.some((item) => item.unsure),
    current,
    status,
    lines: group.map((item) => item.lineNo),
  };
}

export function classifyImport({ resolved, entries, expected, parseErrors }) {
  const problems = (parseErrors ?? []).map((e) => ({ lineNo: e.lineNo, raw: e.raw, kind: e.reason }));
  const groups = new Map();
  for (const item of resolved ?? []) {
    if (item.problem) {
      problems.push({ lineNo: item.lineNo, raw: item.raw, kind: item.problem });
      continue;
    }
    const key = entryKey(item.target.chapterId, item.target.number);
    if (groups.has(key)) groups.get(key).push(item);
    else groups.set(key, [item]);
  }
  const rows = [...groups.values()].map((group) => rowOf(group, entries));
  rows.sort((a, b) => a.lines[0] - b.lines[0]);

  const counts = { new: 0, same: 0, different: 0, conflict: 0, unsure: 0, unknown: 0, blank: 0, duplicate: 0 };
  for (const row of rows) {
    counts[row.status] += 1;
    if (row.unsure) counts.unsure += 1;
    if (row.value === UNKNOWN) counts.unknown += 1;
    if (row.value === BLANK) counts.blank += 1;
    if (row.duplicate) counts.duplicate += 1;
  }

  let existingNotInInput = 0;
  const missingBy = new Map();
  const seen = new Set();
  for (const question of expected ?? []) {
    const key = entryKey(question.chapterId, question.number);
    if (groups.has(key) || seen.has(key)) continue;
    seen.add(key);
    if (lookup(entries, key) != null) existingNotInInput += 1;
    const chapterId = question.chapterId ?? null;
    if (!missingBy.has(chapterId)) missingBy.set(chapterId, []);
    missingBy.get(chapterId).push(question.number);
  }
  const missing = [...missingBy].map(([chapterId, numbers]) => ({ chapterId, count: numbers.length, runs: runs(numbers) }));
  return { rows, problems, missing, existingNotInInput, counts };
}

// ---- planning

export function planImport(review, { policy = 'fillEmpty', conflictChoice, unsureAsUnknown = false, edits } = {}) {
  const summary = { added: 0, replaced: 0, unknown: 0, blank: 0, kept: 0, skipped: 0 };
  const changes = [];
  const unresolved = [];
  for (const row of review?.rows ?? []) {
    const edited = hasChoice(edits, row.key);
    const chosen = !edited && row.conflict ? choiceOf(conflictChoice, row.key) : undefined;
    if (!edited && row.conflict && chosen === undefined) {
      unresolved.push(row.key);
      continue;
    }
    let value = edited ? choiceOf(edits, row.key) : row.conflict ? chosen : row.value;
    if (value === SKIP) {
      summary.skipped += 1;
      continue;
    }
    const byStudent = edited || row.conflict;
    if (unsureAsUnknown && row.unsure && !byStudent) value = UNKNOWN;
    if (value === row.current) {
      summary.kept += 1;
      continue;
    }
    if (row.current !== null && !byStudent && policy !== 'replaceAll') {
      summary.kept += 1;
      continue;
    }
    changes.push({ chapterId: row.chapterId, number: row.number, value });
    if (row.current === null) summary.added += 1;
    else summary.replaced += 1;
    if (value === UNKNOWN) summary.unknown += 1;
    else if (value === BLANK) summary.blank += 1;
  }
  return { changes, summary, unresolved };
}

// ---- the review screen's rules

// Rows worth a look: conflicts, overwrites, unsure, unknown or blank, repeated,
// and any the student changed.
export function isImportantRow(row, { edited = false } = {}) {
  return (
    edited ||
    row.conflict ||
    row.status === 'different' ||
    row.unsure ||
    row.duplicate ||
    row.value === UNKNOWN ||
    row.value === BLANK
  );
}

// What still stops saving: input chapters without any choice (skipping is one),
// and conflicts without a chosen value.
export function reviewBlockers(match, mapping, plan) {
  const unmapped = match?.needed ? match.rows.filter((row) => !hasChoice(mapping, row.key) || choiceOf(mapping, row.key) === null).length : 0;
  return { unmapped, conflicts: plan?.unresolved?.length ?? 0 };
}

export function canSaveImport({ blockers, plan, creates = false }) {
  if (blockers.unmapped > 0 || blockers.conflicts > 0) return false;
  return creates || (plan?.changes?.length ?? 0) > 0;
}

function questionsOnce(parts) {
  const seen = new Set();
  const questions = [];
  for (const question of parts) {
    const key = entryKey(question.chapterId, question.number);
    if (seen.has(key)) continue;
    seen.add(key);
    questions.push(question);
  }
  return questions;
}

// The questions in scope, whose missing answers the review lists: an exam's
// own questions, the part chosen for an AI reply, all of a new book, the chapters
// chosen in the mapping, or else the span of the input's numbers.
export function expectedQuestions({ input, book, mapping, match, sel = null, examQuestions = null, newBook = false }) {
  if (examQuestions) return examQuestions;
  if (sel) {
    const part = exportQuestions(book, sel);
    return part.ok ? part.questions : [];
  }
  if (newBook) return scopeQuestions(book, 'all').questions;
  if (match?.needed) {
    const chosen = new Set();
    for (const row of match.rows) {
      const choice = choiceOf(mapping, row.key);
      if (choice !== undefined && choice !== null && choice !== SKIP) chosen.add(choice);
    }
    const parts = [];
    for (const chapter of book?.chapters ?? []) {
      if (!chosen.has(chapter.id)) continue;
      const part = scopeQuestions(book, `c:${chapter.id}`);
      if (part.ok) parts.push(...part.questions);
    }
    return questionsOnce(parts);
  }
  const items = input?.items ?? [];
  if (items.length === 0) return [];
  let low = Infinity;
  let high = -Infinity;
  for (const item of items) {
    if (item.number < low) low = item.number;
    if (item.number > high) high = item.number;
  }
  const total = known(book?.qTotal);
  if (total !== null) high = Math.min(high, total);
  const questions = [];
  for (let n = low; n <= high; n += 1) questions.push({ chapterId: null, number: n });
  return questions;
}

// ---- a new book from a file

const NEW_BOOK_TITLE = 'کتاب';

export function bookDraftFromInput(input) {
  const meta = input?.meta ?? {};
  const continuous = meta.numbering === NUMBERING.CONTINUOUS;
  return {
    title: meta.title || NEW_BOOK_TITLE,
    subjectName: meta.subject ?? null,
    author: meta.author ?? null,
    publisher: meta.publisher ?? null,
    year: meta.year ?? null,
    numbering: continuous ? NUMBERING.CONTINUOUS : NUMBERING.PER_CHAPTER,
    qTotal: continuous ? meta.qTotal ?? null : null,
    chapters: (input?.sections ?? []).map((section) =>
      continuous
        ? { title: section.title, qFrom: section.qFrom ?? null, qTo: section.qTo ?? null }
        : { title: section.title, qCount: section.qCount ?? null },
    ),
  };
}

// The review places answers on a book that does not exist yet under these ids;
// saving turns "new:<index>" into the real chapter ids.
export const NEW_BOOK_ID = '__new';

export function newBookTarget(draft) {
  return {
    ...draft,
    id: NEW_BOOK_ID,
    chapters: (draft.chapters ?? []).map((chapter, i) => ({ ...chapter, id: `new:${i}` })),
  };
}

const cut = (value, max) => (typeof value === 'string' ? cutText(value.trim(), max) : null);

// What a book made from a file keeps: cut to the book limits, a year only when
// it could be printed in a book, no description.
export function cleanBookDraft(draft) {
  const { year } = draft;
  return {
    ...draft,
    title: cut(draft.title, LIMITS.title) ?? '',
    author: cut(draft.author, LIMITS.text) || null,
    publisher: cut(draft.publisher, LIMITS.text) || null,
    year: Number.isInteger(year) && year >= LIMITS.yearMin && year <= LIMITS.yearMax ? year : null,
    description: null,
    chapters: (draft.chapters ?? []).map((chapter) => ({ ...chapter, title: cut(chapter.title, LIMITS.chapterTitle) || '—' })),
  };
}

// ---- suggesting books

export function suggestBooks(books, title, normalize = normTitle) {
  const wanted = normalize(title);
  if (wanted === '') return [];
  const exact = [];
  const near = [];
  for (const book of books ?? []) {
    const own = normalize(book.title);
    if (own === wanted) exact.push(book);
    else if (own.length > 3 && (own.includes(wanted) || wanted.includes(own))) near.push(book);
  }
  return [...exact, ...near];
}
