// Book limits, form checks, what an edit would do to recorded questions, and the
// guided change of a book's numbering mode.

import {
  NUMBERING,
  isNumbering,
  isWhole,
  isGiven,
  hasRange,
  isValidRange,
  chapterForNumber,
  checkChapterRanges,
} from './question.js';

export const LIMITS = Object.freeze({
  title: 120,
  text: 120,
  description: 1000,
  chapterTitle: 80,
  maxQuestions: 100000,
  yearMin: 1300,
  yearMax: 1499,
});

const trimmed = (value) => (typeof value === 'string' ? value.trim() : value == null ? '' : String(value).trim());

const byNumber = (a, b) => a.number - b.number;

export function sumRecords(list) {
  let attempts = 0;
  let entries = 0;
  for (const item of list ?? []) {
    attempts += Number(item.attempts) || 0;
    entries += Number(item.entries) || 0;
  }
  return { questions: (list ?? []).length, attempts, entries };
}

// In a continuous book records with one number and different stored chapters are one question.
function mergeByNumber(records) {
  const merged = new Map();
  for (const record of records) {
    const item = merged.get(record.number);
    if (item) {
      item.attempts += Number(record.attempts) || 0;
      item.entries = item.entries || (Number(record.entries) ? 1 : 0);
    } else {
      merged.set(record.number, {
        chapterId: null,
        number: record.number,
        attempts: Number(record.attempts) || 0,
        entries: Number(record.entries) ? 1 : 0,
      });
    }
  }
  return [...merged.values()].sort(byNumber);
}

const numbersOf = (records, limit) => [...new Set(records.map((r) => r.number))].sort((a, b) => a - b).slice(0, limit);

export function bookTotal(numbering, qTotal, chapters) {
  if (numbering === NUMBERING.PER_CHAPTER) {
    const list = chapters ?? [];
    if (list.length === 0 || !list.every((c) => isWhole(c.qCount))) return null;
    return list.reduce((sum, c) => sum + c.qCount, 0);
  }
  if (numbering === NUMBERING.CONTINUOUS) return isWhole(qTotal) ? qTotal : null;
  return null;
}

// Numbers are already read from the form: null is empty, NaN is not a number.
export function validateBookDraft(draft) {
  const errors = [];
  const warnings = [];
  const chapters = draft.chapters ?? [];

  const title = trimmed(draft.title);
  if (title === '') errors.push({ field: 'title', code: 'titleRequired' });
  else if (title.length > LIMITS.title) errors.push({ field: 'title', code: 'tooLong' });
  for (const field of ['author', 'publisher']) {
    if (trimmed(draft[field]).length > LIMITS.text) errors.push({ field, code: 'tooLong' });
  }
  if (trimmed(draft.description).length > LIMITS.description) errors.push({ field: 'description', code: 'tooLong' });

  const year = draft.year;
  if (isGiven(year) && !(Number.isInteger(year) && year >= LIMITS.yearMin && year <= LIMITS.yearMax)) {
    errors.push({ field: 'year', code: 'badYear' });
  }
  if (!isNumbering(draft.numbering)) errors.push({ field: 'numbering', code: 'badNumbering' });

  chapters.forEach((chapter, index) => {
    const chapterTitle = trimmed(chapter.title);
    if (chapterTitle === '') errors.push({ field: 'chapter', index, code: 'chapterTitleRequired' });
    else if (chapterTitle.length > LIMITS.chapterTitle) errors.push({ field: 'chapter', index, code: 'tooLong' });
  });

  if (draft.numbering === NUMBERING.PER_CHAPTER) {
    chapters.forEach((chapter, index) => {
      if (!isWhole(chapter.qCount) || chapter.qCount > LIMITS.maxQuestions) {
        errors.push({ field: 'chapter', index, code: 'badCount' });
      }
    });
    if (chapters.length === 0) warnings.push({ field: 'chapters', code: 'noChapters' });
  }

  if (draft.numbering === NUMBERING.CONTINUOUS) {
    const total = draft.qTotal;
    const totalOk = isWhole(total) && total <= LIMITS.maxQuestions;
    if (isGiven(total) && !totalOk) errors.push({ field: 'qTotal', code: 'badTotal' });
    const ranged = chapters.map((chapter, index) => ({ ...chapter, id: index }));
    const badRange = new Set();
    for (const problem of checkChapterRanges(ranged, { total: totalOk ? total : null })) {
      if (problem.kind === 'badRange') {
        badRange.add(problem.chapterId);
        errors.push({ field: 'chapter', index: problem.chapterId, code: 'badRange' });
      } else if (problem.kind === 'outOfTotal') {
        errors.push({ field: 'chapter', index: problem.chapterId, code: 'outOfTotal', total: problem.total });
      } else if (problem.kind === 'overlap') {
        errors.push({ field: 'chapter', index: problem.ids[1], code: 'overlap', other: problem.ids[0] });
      } else if (problem.kind === 'order') {
        warnings.push({ field: 'chapters', code: 'order' });
      } else if (problem.kind === 'gap') {
        warnings.push({ field: 'chapters', code: 'gap', from: problem.from, to: problem.to });
      }
    }
    chapters.forEach((chapter, index) => {
      if (!badRange.has(index) && Number.isInteger(chapter.qTo) && chapter.qTo > LIMITS.maxQuestions) {
        errors.push({ field: 'chapter', index, code: 'badRange' });
      }
    });
    const withRange = chapters.filter(hasRange).length;
    if (withRange > 0 && withRange < chapters.length) warnings.push({ field: 'chapters', code: 'someWithoutRange' });
  }
  return { errors, warnings };
}

const newChapterKey = (chapter, index) => (isGiven(chapter.id) ? chapter.id : `new:${index}`);

// An edit that keeps the numbering mode; any blocker means it is not saved.
export function chapterEditImpact({ numbering, oldChapters, newChapters, qTotal = null, records }) {
  const blockers = [];
  const warnings = [];
  const list = records ?? [];
  const olds = oldChapters ?? [];
  const news = newChapters ?? [];
  const newIds = new Set(news.filter((c) => isGiven(c.id)).map((c) => c.id));

  for (const chapter of olds) {
    if (newIds.has(chapter.id)) continue;
    const own = list.filter((r) => r.chapterId === chapter.id);
    if (own.length > 0) {
      blockers.push({ kind: 'removedWithRecords', chapterId: chapter.id, title: chapter.title, ...sumRecords(own) });
    }
  }

  if (numbering === NUMBERING.PER_CHAPTER) {
    const oldIds = new Set(olds.map((c) => c.id));
    for (const chapter of news) {
      if (!isGiven(chapter.id) || !oldIds.has(chapter.id) || !isWhole(chapter.qCount)) continue;
      const above = list.filter((r) => r.chapterId === chapter.id && r.number > chapter.qCount);
      if (above.length === 0) continue;
      blockers.push({
        kind: 'shrinkBelowRecords',
        chapterId: chapter.id,
        title: chapter.title,
        newCount: chapter.qCount,
        maxNumber: Math.max(...above.map((r) => r.number)),
        ...sumRecords(above),
      });
    }
    return { blockers, warnings };
  }

  if (isWhole(qTotal)) {
    const above = list.filter((r) => r.number > qTotal);
    if (above.length > 0) {
      blockers.push({
        kind: 'beyondTotal',
        total: qTotal,
        maxNumber: Math.max(...above.map((r) => r.number)),
        ...sumRecords(mergeByNumber(above)),
      });
    }
  }

  const oldRanged = olds.filter((c) => Number.isInteger(c.qFrom) && Number.isInteger(c.qTo));
  const newRanged = news.map((c, index) => ({ ...c, key: newChapterKey(c, index) })).filter(isValidRange);
  const outside = [];
  const moved = [];
  for (const record of list) {
    const was = chapterForNumber(oldRanged, record.number);
    if (!was) continue;
    const now = chapterForNumber(newRanged, record.number);
    if (!now) outside.push(record);
    else if (now.key !== was.id) moved.push(record);
  }
  if (outside.length > 0) {
    blockers.push({ kind: 'leftOutside', numbers: numbersOf(outside, 5), ...sumRecords(mergeByNumber(outside)) });
  }
  if (moved.length > 0) {
    warnings.push({ kind: 'changesChapter', numbers: numbersOf(moved, 5), ...sumRecords(mergeByNumber(moved)) });
  }
  return { blockers, warnings };
}

// The key under which `map` of a conversion plan holds a stored (chapter, number).
export const recordKey = (chapterId, number) => `${chapterId ?? ''}#${number}`;

const failedPlan = (problems) => ({
  ok: false,
  problems,
  chapters: null,
  qTotal: null,
  map: new Map(),
  preview: [],
  examples: [],
});

function examplesOf(chapters, records, chapterOf, mapping) {
  const first = new Map();
  for (const record of [...records].sort(byNumber)) {
    const chapterId = chapterOf(record);
    if (chapterId === null || first.has(chapterId)) continue;
    first.set(chapterId, record);
  }
  const examples = [];
  for (const chapter of chapters) {
    const record = first.get(chapter.id);
    if (!record) continue;
    examples.push({
      chapterId: chapter.id,
      title: chapter.title ?? '',
      oldNumber: record.number,
      newNumber: mapping.get(recordKey(record.chapterId, record.number)).number,
    });
  }
  return examples;
}

function toContinuous(chapters, records) {
  const problems = [];
  const missing = chapters.filter((c) => !isWhole(c.qCount));
  if (missing.length > 0) {
    problems.push({ kind: 'chapterMissingCount', chapters: missing.map((c) => ({ chapterId: c.id, title: c.title })) });
  }
  const ids = new Set(chapters.map((c) => c.id));
  const homeless = records.filter((r) => !isGiven(r.chapterId) || !ids.has(r.chapterId));
  if (homeless.length > 0) problems.push({ kind: 'recordsWithoutChapter', ...sumRecords(homeless) });
  for (const chapter of chapters) {
    if (!isWhole(chapter.qCount)) continue;
    const above = records.filter((r) => r.chapterId === chapter.id && r.number > chapter.qCount);
    if (above.length > 0) {
      problems.push({ kind: 'recordBeyondCount', chapterId: chapter.id, title: chapter.title, count: chapter.qCount, ...sumRecords(above) });
    }
  }
  if (problems.length > 0) return failedPlan(problems);

  const offsets = new Map();
  const newChapters = [];
  const preview = [];
  let sum = 0;
  for (const chapter of chapters) {
    offsets.set(chapter.id, sum);
    const from = sum + 1;
    const to = sum + chapter.qCount;
    newChapters.push({ id: chapter.id, title: chapter.title, qFrom: from, qTo: to, qCount: null });
    preview.push({ chapterId: chapter.id, title: chapter.title, oldFrom: 1, oldTo: chapter.qCount, newFrom: from, newTo: to });
    sum = to;
  }
  const map = new Map();
  for (const record of records) {
    map.set(recordKey(record.chapterId, record.number), {
      chapterId: null,
      number: offsets.get(record.chapterId) + record.number,
    });
  }
  return {
    ok: true,
    problems: [],
    chapters: newChapters,
    qTotal: chapters.length > 0 ? sum : null,
    map,
    preview,
    examples: examplesOf(chapters, records, (r) => r.chapterId, map),
  };
}

function toPerChapter(chapters, records) {
  const problems = [];
  if (records.length > 0 && chapters.length === 0) problems.push({ kind: 'noChapters' });
  const unranged = chapters.filter((c) => !hasRange(c));
  if (unranged.length > 0) {
    problems.push({ kind: 'chapterMissingRange', chapters: unranged.map((c) => ({ chapterId: c.id, title: c.title })) });
  }
  const rangeErrors = checkChapterRanges(chapters.filter(hasRange)).filter((p) => p.level === 'error');
  if (rangeErrors.length > 0) problems.push({ kind: 'rangesInvalid', problems: rangeErrors });
  if (problems.length > 0) return failedPlan(problems);

  const outside = records.filter((r) => !chapterForNumber(chapters, r.number));
  if (outside.length > 0) {
    const merged = mergeByNumber(outside);
    return failedPlan([{ kind: 'recordsOutsideChapters', numbers: numbersOf(merged, 8), ...sumRecords(merged) }]);
  }

  const newChapters = [];
  const preview = [];
  for (const chapter of chapters) {
    const count = chapter.qTo - chapter.qFrom + 1;
    newChapters.push({ id: chapter.id, title: chapter.title, qFrom: null, qTo: null, qCount: count });
    preview.push({ chapterId: chapter.id, title: chapter.title, oldFrom: chapter.qFrom, oldTo: chapter.qTo, newFrom: 1, newTo: count });
  }
  const map = new Map();
  for (const record of records) {
    const home = chapterForNumber(chapters, record.number);
    map.set(recordKey(record.chapterId, record.number), { chapterId: home.id, number: record.number - home.qFrom + 1 });
  }
  return {
    ok: true,
    problems: [],
    chapters: newChapters,
    qTotal: null,
    map,
    preview,
    examples: examplesOf(chapters, records, (r) => chapterForNumber(chapters, r.number).id, map),
  };
}

// A book that already has records changes mode: only chapters and numbers of
// records change, and two different questions never become one.
export function planNumberingConversion({ from, to, chapters, records }) {
  if (from === to || !isNumbering(from) || !isNumbering(to)) return failedPlan([{ kind: 'sameMode' }]);
  const list = chapters ?? [];
  const recs = records ?? [];
  return to === NUMBERING.CONTINUOUS ? toContinuous(list, recs) : toPerChapter(list, recs);
}

// A book with no records yet: the form carries its chapters over to the other mode.
export function convertDraftChapters(chapters, to) {
  const list = chapters ?? [];
  if (to === NUMBERING.CONTINUOUS) {
    if (list.length > 0 && list.every((c) => isWhole(c.qCount))) {
      let sum = 0;
      return list.map((c) => {
        const qFrom = sum + 1;
        sum += c.qCount;
        return { ...c, qFrom, qTo: sum, qCount: null };
      });
    }
    return list.map((c) => ({ ...c, qFrom: null, qTo: null, qCount: null }));
  }
  if (to === NUMBERING.PER_CHAPTER) {
    return list.map((c) => ({
      ...c,
      qCount: isWhole(c.qFrom) && isWhole(c.qTo) && c.qTo >= c.qFrom ? c.qTo - c.qFrom + 1 : null,
      qFrom: null,
      qTo: null,
    }));
  }
  return list.map((c) => ({ ...c }));
}
