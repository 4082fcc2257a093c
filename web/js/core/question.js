// What makes a question unique, and the chapter ranges of continuous books.

export const NUMBERING = Object.freeze({
  CONTINUOUS: 'continuous',
  PER_CHAPTER: 'per_chapter',
});

const MODES = new Set(Object.values(NUMBERING));

export const isNumbering = (mode) => MODES.has(mode);

// An integer of at least 1.
export const isWhole = (value) => Number.isInteger(value) && value >= 1;

// Empty form fields arrive as null; a missing property counts the same.
export const isGiven = (value) => value !== null && value !== undefined && value !== '';

export class QuestionIdentityError extends Error {
  constructor(message) {
    super(message);
    this.name = 'QuestionIdentityError';
  }
}

export function questionIdentity({ bookId, numbering, chapterId = null, number }) {
  if (!isGiven(bookId)) throw new QuestionIdentityError('book is required');
  if (!isWhole(number)) {
    throw new QuestionIdentityError(`question number must be a whole number from 1: ${number}`);
  }
  if (numbering === NUMBERING.PER_CHAPTER) {
    if (!isGiven(chapterId)) {
      throw new QuestionIdentityError('this book restarts numbering per chapter, so the chapter is required');
    }
    return { bookId, chapterId, number };
  }
  if (numbering === NUMBERING.CONTINUOUS) return { bookId, chapterId: null, number };
  throw new QuestionIdentityError(`unknown numbering mode: ${numbering}`);
}

// Parts that carry no numbering are taken as an identity already made, where a
// chapter is present only for per-chapter books.
export function questionKey(parts) {
  const id = parts.numbering === undefined ? parts : questionIdentity(parts);
  return isGiven(id.chapterId) ? `${id.bookId}/${id.chapterId}#${id.number}` : `${id.bookId}#${id.number}`;
}

export function sameQuestion(a, b) {
  return questionKey(a) === questionKey(b);
}

export function chapterForNumber(chapters, number) {
  for (const chapter of chapters ?? []) {
    if (!isGiven(chapter.qFrom) || !isGiven(chapter.qTo)) continue;
    if (number >= chapter.qFrom && number <= chapter.qTo) return chapter;
  }
  return null;
}

export const hasRange = (chapter) => isGiven(chapter.qFrom) || isGiven(chapter.qTo);

export const isValidRange = (chapter) =>
  Number.isInteger(chapter.qFrom) && Number.isInteger(chapter.qTo) && chapter.qFrom >= 1 && chapter.qTo >= chapter.qFrom;

// Problems of continuous chapter ranges, each { level, kind, ... }: errors block
// saving, warnings are only shown.
export function checkChapterRanges(chapters, { total = null } = {}) {
  const problems = [];
  const knownTotal = Number.isInteger(total) ? total : null;
  const valid = [];
  for (const chapter of chapters ?? []) {
    if (!hasRange(chapter)) continue;
    if (!isValidRange(chapter)) {
      problems.push({ level: 'error', kind: 'badRange', chapterId: chapter.id });
      continue;
    }
    valid.push(chapter);
    if (knownTotal !== null && chapter.qTo > knownTotal) {
      problems.push({ level: 'error', kind: 'outOfTotal', chapterId: chapter.id, total: knownTotal });
    }
  }

  for (let i = 1; i < valid.length; i += 1) {
    if (valid[i].qFrom < valid[i - 1].qFrom) {
      problems.push({ level: 'warning', kind: 'order', ids: [valid[i - 1].id, valid[i].id] });
      break;
    }
  }

  // Array sort is stable, so equal starts keep their listed order.
  const sorted = [...valid].sort((a, b) => a.qFrom - b.qFrom);
  // Each chapter is compared with the earlier chapter that reaches farthest, so a
  // short chapter between them cannot hide an overlap with a long one.
  let reach = null;
  for (const chapter of sorted) {
    if (reach && chapter.qFrom <= reach.qTo) {
      problems.push({ level: 'error', kind: 'overlap', ids: [reach.id, chapter.id] });
    }
    if (!reach || chapter.qTo > reach.qTo) reach = chapter;
  }

  let covered = 0;
  for (const chapter of sorted) {
    if (chapter.qFrom > covered + 1) {
      problems.push({ level: 'warning', kind: 'gap', from: covered + 1, to: chapter.qFrom - 1 });
    }
    covered = Math.max(covered, chapter.qTo);
  }
  if (sorted.length > 0 && knownTotal !== null && covered < knownTotal) {
    problems.push({ level: 'warning', kind: 'gap', from: covered + 1, to: knownTotal });
  }
  return problems;
}
