// Mock exams: booklets and sections, numbering and question identity, form and
// edit checks, copying a structure, scoring with negative marking and weights,
// the time of a sitting, recovery of one left running, typed answer sheets and
// durations, and the groups of the exam list. No storage, no screen, no clock.

import { isWhole, isGiven } from './question.js';
import { normalizeDigits } from './numbers.js';
import { entryKey, lookup, isChoice, valueOf, parseFastTyping, UNKNOWN, BLANK } from './answer-key.js';
import { elapsed, cleanTyped, MINUTE, HOUR } from './study.js';

export const EXAM_NUMBERING = Object.freeze({
  CONTINUOUS: 'continuous',
  BOOKLETS: 'booklets',
  PER_SUBJECT: 'per_subject',
});

export const EXAM_NUMBERINGS = Object.freeze([EXAM_NUMBERING.CONTINUOUS, EXAM_NUMBERING.BOOKLETS, EXAM_NUMBERING.PER_SUBJECT]);

export const EXAM_LIMITS = Object.freeze({
  name: 120,
  provider: 60,
  notes: 1000,
  title: 80,
  booklets: 10,
  sections: 40,
  maxQuestions: 1000,
  timeLimitMax: 600,
  weightMax: 20,
});

export const DEFAULT_PROVIDERS = Object.freeze(['قلم‌چی', 'گاج', 'ماز', 'سنجش']);

export const EXAM_HEARTBEAT_MS = MINUTE;
// A heartbeat younger than this means the program was only reloaded.
export const EXAM_HEARTBEAT_SLACK_MS = 2.5 * MINUTE;

const perSubject = (numbering) => numbering === EXAM_NUMBERING.PER_SUBJECT;
const trimmed = (value) => (typeof value === 'string' ? value.trim() : value == null ? '' : String(value).trim());
const bookletsOf = (exam) => exam?.booklets ?? [];
const sectionsOf = (booklet) => booklet?.sections ?? [];

// Saving keeps only finite weights above 0; anything else weighs 1.
const weightOf = (section) => (Number.isFinite(section?.weight) && section.weight > 0 ? section.weight : 1);

// ---- scoring rule and sections

export function normalizeScoring(s) {
  let value = s;
  if (typeof s === 'string') {
    try {
      value = JSON.parse(s);
    } catch {
      value = {};
    }
  }
  return { negative: value?.negative !== false };
}

export function sectionCount(s) {
  const { qFrom, qTo } = s ?? {};
  return isWhole(qFrom) && isWhole(qTo) && qTo >= qFrom ? qTo - qFrom + 1 : 0;
}

export function sectionLabel(s) {
  const title = trimmed(s?.title);
  return title !== '' ? title : trimmed(s?.subjectName);
}

export function sectionForNumber(booklet, number) {
  if (!Number.isInteger(number)) return null;
  for (const section of sectionsOf(booklet)) {
    if (sectionCount(section) > 0 && number >= section.qFrom && number <= section.qTo) return section;
  }
  return null;
}

// ---- question identity and the questions of an exam

export function examQuestionIdentity(exam, { bookletId, sectionId, number } = {}) {
  if (!isWhole(number)) return null;
  const booklets = bookletsOf(exam);
  if (perSubject(exam?.numbering)) {
    for (const booklet of booklets) {
      const section = sectionsOf(booklet).find((s) => s.id === sectionId);
      if (!section) continue;
      if (isGiven(bookletId) && bookletId !== booklet.id) return null;
      if (number > sectionCount(section)) return null;
      return { bookletId: booklet.id, sectionId: section.id, number, group: section.id, section };
    }
    return null;
  }
  const booklet = booklets.find((b) => b.id === bookletId);
  const section = booklet ? sectionForNumber(booklet, number) : null;
  if (!section) return null;
  return { bookletId: booklet.id, sectionId: null, number, group: booklet.id, section };
}

export function identityFromGroup(exam, group, number) {
  return perSubject(exam?.numbering)
    ? examQuestionIdentity(exam, { sectionId: group, number })
    : examQuestionIdentity(exam, { bookletId: group, number });
}

// Which booklets a scope covers, and within them which sections (null: all).
function scopeParts(exam, scope) {
  const booklets = bookletsOf(exam);
  if (scope === 'all') return { booklets, sectionId: null };
  const text = typeof scope === 'string' ? scope : '';
  if (text.startsWith('b:')) {
    const booklet = booklets.find((b) => b.id === text.slice(2));
    return booklet ? { booklets: [booklet], sectionId: null } : null;
  }
  if (text.startsWith('s:')) {
    const sectionId = text.slice(2);
    const booklet = booklets.find((b) => sectionsOf(b).some((s) => s.id === sectionId));
    return booklet ? { booklets: [booklet], sectionId } : null;
  }
  return null;
}

const question = (chapterId, number, booklet, section, head) => ({
  chapterId,
  number,
  bookletId: booklet.id,
  sectionId: section.id,
  head,
});

export function examQuestions(exam, scope = 'all') {
  const parts = scopeParts(exam, scope);
  if (!parts) return { ok: false, questions: [], problem: 'badScope' };
  const chosen = (section) => parts.sectionId === null || section.id === parts.sectionId;
  const questions = [];
  for (const booklet of parts.booklets) {
    if (perSubject(exam.numbering)) {
      for (const section of sectionsOf(booklet)) {
        if (!chosen(section)) continue;
        const count = sectionCount(section);
        const head = sectionLabel(section);
        for (let n = 1; n <= count; n += 1) questions.push(question(section.id, n, booklet, section, head));
      }
      continue;
    }
    // Array sort is stable: equal starts keep their listed order. A number is
    // listed once even where ranges overlap.
    const ranged = sectionsOf(booklet).filter((s) => sectionCount(s) > 0).sort((a, b) => a.qFrom - b.qFrom);
    const listed = new Set();
    for (const section of ranged) {
      if (!chosen(section)) continue;
      const head = sectionLabel(section);
      for (let n = section.qFrom; n <= section.qTo; n += 1) {
        if (listed.has(n)) continue;
        listed.add(n);
        questions.push(question(booklet.id, n, booklet, section, head));
      }
    }
  }
  return { ok: true, questions };
}

/** Every question of the exam with the key its responses and key entries are stored under. */
export function examQuestionsKeyed(exam) {
  return examQuestions(exam, 'all').questions.map((q) => ({ ...q, key: entryKey(q.chapterId, q.number) }));
}

export function examQuestionCount(exam) {
  return examQuestions(exam, 'all').questions.length;
}

// ---- checks of a form and of an edit

// A per-subject section's typed count; null when it is not a valid count.
function draftCount(section) {
  const count = section.qCount !== undefined ? section.qCount : section.qFrom === 1 ? section.qTo : null;
  return isWhole(count) ? count : null;
}

const validRange = (section) => isWhole(section.qFrom) && isWhole(section.qTo) && section.qTo >= section.qFrom;

// Order, overlaps and gaps of the valid ranges of one booklet.
function checkRanges(ranges, booklet, errors, warnings) {
  for (let i = 1; i < ranges.length; i += 1) {
    if (ranges[i].qFrom < ranges[i - 1].qFrom) {
      warnings.push({ code: 'unordered', booklet });
      break;
    }
  }
  const sorted = [...ranges].sort((a, b) => a.qFrom - b.qFrom || a.qTo - b.qTo);
  let end = 0;
  sorted.forEach((range, i) => {
    if (i > 0 && range.qFrom <= end) {
      const other = sorted.find((r) => r.qTo >= range.qFrom);
      errors.push({ code: 'overlap', booklet, section: range.index, other: other.index });
    } else if (i > 0 && range.qFrom > end + 1) {
      warnings.push({ code: 'gap', booklet, from: end + 1, to: range.qFrom - 1 });
    }
    end = Math.max(end, range.qTo);
  });
  if (sorted.length > 0 && sorted[0].qFrom > 1) warnings.push({ code: 'gap', booklet, from: 1, to: sorted[0].qFrom - 1 });
}

export function checkStructure(draft) {
  const errors = [];
  const warnings = [];
  const booklets = bookletsOf(draft);
  if (booklets.length === 0) {
    errors.push({ code: 'noBooklets' });
    return { errors, warnings };
  }
  const bySubject = perSubject(draft.numbering);
  if (draft.numbering === EXAM_NUMBERING.CONTINUOUS && booklets.length > 1) errors.push({ code: 'continuousOneBooklet' });
  if (booklets.length > EXAM_LIMITS.booklets) errors.push({ code: 'tooManyBooklets' });

  let total = 0;
  booklets.forEach((booklet, b) => {
    const sections = sectionsOf(booklet);
    if (trimmed(booklet.title) === '') errors.push({ code: 'noBookletTitle', booklet: b });
    const limit = booklet.timeLimitMin;
    if (isGiven(limit) && !(isWhole(limit) && limit <= EXAM_LIMITS.timeLimitMax)) errors.push({ code: 'badTimeLimit', booklet: b });
    if (sections.length === 0) errors.push({ code: 'emptyBooklet', booklet: b });
    if (sections.length > EXAM_LIMITS.sections) errors.push({ code: 'tooManySections', booklet: b });

    const ranges = [];
    sections.forEach((section, s) => {
      if (sectionLabel(section) === '') errors.push({ code: 'noSectionTitle', booklet: b, section: s });
      const { weight } = section;
      if (isGiven(weight) && !(Number.isFinite(weight) && weight > 0 && weight <= EXAM_LIMITS.weightMax)) {
        errors.push({ code: 'badWeight', booklet: b, section: s });
      }
      if (bySubject) {
        const count = draftCount(section);
        if (count === null) errors.push({ code: 'badCount', booklet: b, section: s });
        else total += count;
      } else if (validRange(section)) {
        ranges.push({ index: s, qFrom: section.qFrom, qTo: section.qTo });
        total += section.qTo - section.qFrom + 1;
      } else {
        errors.push({ code: 'badRange', booklet: b, section: s });
      }
    });
    if (!bySubject) checkRanges(ranges, b, errors, warnings);
  });
  if (total > EXAM_LIMITS.maxQuestions) errors.push({ code: 'tooManyQuestions', total });
  return { errors, warnings };
}

const DAY_TEXT = /^[0-9]{4}-[0-9]{2}-[0-9]{2}$/;

export function validateExamDraft(draft) {
  const errors = [];
  const name = trimmed(draft.name);
  if (name === '') errors.push({ field: 'name', code: 'nameRequired' });
  else if (name.length > EXAM_LIMITS.name) errors.push({ field: 'name', code: 'tooLong' });
  for (const field of ['provider', 'notes']) {
    if (trimmed(draft[field]).length > EXAM_LIMITS[field]) errors.push({ field, code: 'tooLong' });
  }
  for (const field of ['publishedOn', 'takenOn']) {
    const day = draft[field];
    if (isGiven(day) && !(typeof day === 'string' && DAY_TEXT.test(day))) errors.push({ field, code: 'badDate' });
  }
  if (!EXAM_NUMBERINGS.includes(draft.numbering)) errors.push({ field: 'numbering', code: 'badNumbering' });
  const structure = checkStructure(draft);
  return { errors: [...errors, ...structure.errors], warnings: structure.warnings };
}

export function cleanSection(numbering, section) {
  if (!perSubject(numbering)) return section;
  return { ...section, qFrom: 1, qTo: draftCount(section) };
}

function blockerOf(record, draftBooklets, numbering) {
  const booklet = draftBooklets.find((b) => isGiven(b.id) && b.id === record.bookletId);
  if (!booklet) return { code: 'bookletRemoved', bookletId: record.bookletId };
  if (perSubject(numbering)) {
    const section = sectionsOf(booklet).find((s) => isGiven(s.id) && s.id === record.sectionId);
    if (!section) return { code: 'sectionRemoved', bookletId: record.bookletId, sectionId: record.sectionId };
    const count = draftCount(section);
    if (count !== null && record.number > count) {
      return { code: 'countBelow', bookletId: record.bookletId, sectionId: record.sectionId };
    }
    return null;
  }
  return sectionForNumber(booklet, record.number) ? null : { code: 'uncovered', bookletId: record.bookletId };
}

// Ranges of continuous and booklet exams only label booklet and number, so they
// may change as long as every recorded number stays inside some range.
export function structureEditImpact({ oldExam, draft, records }) {
  const list = records ?? [];
  if (list.length === 0) return { blockers: [] };
  if (oldExam?.numbering !== draft?.numbering) return { blockers: [{ code: 'numberingChange', count: list.length }] };
  const merged = new Map();
  for (const record of list) {
    const blocker = blockerOf(record, bookletsOf(draft), draft.numbering);
    if (!blocker) continue;
    const key = JSON.stringify([blocker.code, blocker.bookletId ?? null, blocker.sectionId ?? null]);
    const seen = merged.get(key);
    if (seen) seen.count += 1;
    else merged.set(key, { ...blocker, count: 1 });
  }
  return { blockers: [...merged.values()] };
}

// ---- copying a structure

export function structureOf(exam) {
  return {
    numbering: exam.numbering,
    scoring: normalizeScoring(exam.scoring),
    booklets: bookletsOf(exam).map((booklet) => ({
      title: booklet.title,
      timeLimitMin: booklet.timeLimitMin ?? null,
      sections: sectionsOf(booklet).map((section) => ({
        subjectId: section.subjectId ?? null,
        subjectName: section.subjectName ?? null,
        title: section.title ?? '',
        qFrom: section.qFrom,
        qTo: section.qTo,
        weight: weightOf(section),
      })),
    })),
  };
}

// Names typed on different keyboards match: digits, Arabic yeh and kaf, spaces
// and the zero-width non-joiner do not tell two subjects apart.
export const subjectNameKey = (name) =>
  normalizeDigits(name)
    .replace(/[\u064a\u0649]/g, '\u06cc')
    .replace(/\u0643/g, '\u06a9')
    .replace(/[\s\u200c]/g, '')
    .toLowerCase();

function matchSubject(section, subjects) {
  const list = subjects ?? [];
  if (isGiven(section.subjectId)) {
    const same = list.find((subject) => subject.id === section.subjectId);
    if (same) return same;
  }
  if (!isGiven(section.subjectName)) return null;
  const key = subjectNameKey(section.subjectName);
  return list.find((subject) => subjectNameKey(subject.name) === key) ?? null;
}

export function draftFromStructure(structure, subjects) {
  const bySubject = perSubject(structure.numbering);
  return {
    numbering: structure.numbering,
    scoring: normalizeScoring(structure.scoring),
    booklets: bookletsOf(structure).map((booklet) => ({
      title: booklet.title,
      timeLimitMin: booklet.timeLimitMin ?? null,
      sections: sectionsOf(booklet).map((section) => {
        const subject = matchSubject(section, subjects);
        const title = trimmed(section.title) !== '' || subject ? (section.title ?? '') : (section.subjectName ?? '');
        const range = bySubject
          ? { qFrom: 1, qCount: sectionCount({ qFrom: 1, qTo: section.qTo }) || null, qTo: section.qTo }
          : { qFrom: section.qFrom, qTo: section.qTo };
        return {
          subjectId: subject ? subject.id : null,
          subjectName: subject ? subject.name : null,
          title,
          ...range,
          weight: weightOf(section),
        };
      }),
    })),
  };
}

export function sameStructure(a, b) {
  if (a?.numbering !== b?.numbering) return false;
  const left = bookletsOf(a);
  const right = bookletsOf(b);
  if (left.length !== right.length) return false;
  return left.every((booklet, i) => {
    const mine = sectionsOf(booklet);
    const theirs = sectionsOf(right[i]);
    return mine.length === theirs.length && mine.every((s, j) => s.qFrom === theirs[j].qFrom && s.qTo === theirs[j].qTo);
  });
}

// ---- scoring

// Three wrong answers cancel one right one; never rounded here, and as low as
// −33.3… when every counted question is wrong.
export function sectionPercent({ correct, wrong, counted }, { negative = true } = {}) {
  if (!(counted > 0)) return null;
  return negative ? ((3 * correct - wrong) / (3 * counted)) * 100 : (correct / counted) * 100;
}

// A part's weight is its only influence: its number of questions does not count.
export function weightedPercent(parts) {
  let sum = 0;
  let weights = 0;
  for (const part of parts ?? []) {
    if (part.percent === null || part.percent === undefined) continue;
    const weight = weightOf(part);
    sum += weight * part.percent;
    weights += weight;
  }
  return weights > 0 ? sum / weights : null;
}

const COUNTS = [
  'questions',
  'answered',
  'unanswered',
  'uncertain',
  'correct',
  'wrong',
  'blankCounted',
  'cancelled',
  'unknownKey',
  'notEntered',
  'counted',
];
const PLAIN_COUNTS = ['questions', 'answered', 'unanswered', 'uncertain'];
const SECTION_NAMES = ['sectionId', 'bookletId', 'title', 'subjectId', 'subjectName'];
const BOOKLET_NAMES = ['bookletId', 'title'];

function pick(row, names, into = {}) {
  for (const name of names) into[name] = row[name];
  return into;
}

function zeroCounts() {
  const counts = {};
  for (const name of COUNTS) counts[name] = 0;
  return counts;
}

function sumCounts(rows) {
  const sums = zeroCounts();
  for (const row of rows) for (const name of COUNTS) sums[name] += row[name];
  return sums;
}

// The outcome of one graded question and the count it adds to.
const OUTCOMES = Object.freeze({
  notEntered: ['notEntered', 'notEntered'],
  cancelled: ['cancelled', 'cancelled'],
  unknown: ['unknown', 'unknownKey'],
  unanswered: ['unanswered', 'blankCounted'],
  correct: ['correct', 'correct'],
  wrong: ['wrong', 'wrong'],
});

function outcomeOf(key, chosen) {
  if (key === null) return OUTCOMES.notEntered;
  if (key === BLANK) return OUTCOMES.cancelled;
  if (key === UNKNOWN) return OUTCOMES.unknown;
  if (chosen === null) return OUTCOMES.unanswered;
  return chosen === key ? OUTCOMES.correct : OUTCOMES.wrong;
}

// Outcomes that leave the question out of the percentage; each has its list in `excluded`.
const EXCLUDED = new Set(['notEntered', 'cancelled', 'unknown']);

/**
 * The sitting's counts and percentages. Scoring many sittings of one exam may pass `questions`
 * (from `examQuestionsKeyed`) computed once, and leave out the per-question `review` it does not read.
 */
export function scoreSitting({ exam, responses, entries, questions = null, review: withReview = true }) {
  const rule = normalizeScoring(exam.scoring);
  const graded = entries !== null && entries !== undefined;
  const counts = new Map();
  for (const booklet of bookletsOf(exam)) for (const section of sectionsOf(booklet)) counts.set(section.id, zeroCounts());
  const excluded = { cancelled: [], unknown: [], notEntered: [] };
  const uncertain = { total: 0, correct: 0, wrong: 0, unanswered: 0, excluded: 0 };
  const review = [];

  for (const item of questions ?? examQuestionsKeyed(exam)) {
    const key = item.key;
    const response = lookup(responses, key);
    const chosen = isChoice(response?.chosen) ? response.chosen : null;
    const unsure = Boolean(response?.uncertain);
    const row = counts.get(item.sectionId);
    row.questions += 1;
    row[chosen === null ? 'unanswered' : 'answered'] += 1;
    if (unsure) {
      row.uncertain += 1;
      uncertain.total += 1;
    }
    let keyValue = null;
    let outcome = null;
    if (graded) {
      keyValue = valueOf(lookup(entries, key));
      const [name, count] = outcomeOf(keyValue, chosen);
      outcome = name;
      row[count] += 1;
      if (typeof keyValue === 'number') row.counted += 1;
      if (EXCLUDED.has(name)) excluded[name].push(item);
      if (unsure) uncertain[EXCLUDED.has(name) ? 'excluded' : name] += 1;
    }
    if (withReview) review.push({
      bookletId: item.bookletId,
      sectionId: item.sectionId,
      group: item.chapterId,
      number: item.number,
      head: item.head,
      chosen,
      uncertain: unsure,
      key: keyValue,
      outcome,
    });
  }

  const sections = [];
  const booklets = [];
  for (const booklet of bookletsOf(exam)) {
    const rows = sectionsOf(booklet).map((section) => {
      const row = counts.get(section.id);
      return {
        sectionId: section.id,
        bookletId: booklet.id,
        title: sectionLabel(section),
        subjectId: section.subjectId ?? null,
        subjectName: section.subjectName ?? null,
        weight: weightOf(section),
        ...row,
        percent: graded ? sectionPercent(row, rule) : null,
      };
    });
    sections.push(...rows);
    booklets.push({ bookletId: booklet.id, title: booklet.title, ...sumCounts(rows), percent: graded ? weightedPercent(rows) : null });
  }
  // Over all sections of the exam, not a mean of the booklets' percentages.
  const overall = { ...sumCounts(sections), percent: graded ? weightedPercent(sections) : null };
  return { graded, negative: rule.negative, sections, booklets, overall, excluded, uncertain, review };
}

// A hidden result tells nothing about right and wrong.
export function publicScore(score, revealed) {
  if (revealed || !score.graded) return score;
  return {
    graded: false,
    hidden: true,
    sections: score.sections.map((row) => pick(row, PLAIN_COUNTS, pick(row, SECTION_NAMES))),
    booklets: score.booklets.map((row) => pick(row, PLAIN_COUNTS, pick(row, BOOKLET_NAMES))),
    overall: pick(score.overall, PLAIN_COUNTS),
    review: score.review.map((item) => ({
      bookletId: item.bookletId,
      sectionId: item.sectionId,
      group: item.group,
      number: item.number,
      head: item.head,
      chosen: item.chosen,
      uncertain: item.uncertain,
    })),
  };
}

// Halves go up, towards positive infinity; no "-0".
export function fmtPercent(p) {
  if (typeof p !== 'number' || !Number.isFinite(p)) return null;
  const rounded = Math.round(p * 10) / 10;
  const text = (rounded === 0 ? 0 : rounded).toFixed(1);
  return text.endsWith('.0') ? text.slice(0, -2) : text;
}

// ---- time of an on-screen sitting

export function sittingTime(segments, now) {
  const byBooklet = new Map();
  let totalMs = 0;
  let running = false;
  let runningBookletId = null;
  for (const segment of segments ?? []) {
    const ms = elapsed([segment], now);
    const bookletId = segment.bookletId ?? null;
    totalMs += ms;
    byBooklet.set(bookletId, (byBooklet.get(bookletId) ?? 0) + ms);
    if (segment.endedAt === null || segment.endedAt === undefined) {
      running = true;
      runningBookletId = bookletId;
    }
  }
  return { totalMs, byBooklet, running, runningBookletId };
}

export function bookletCountdown(timeLimitMin, usedMs) {
  if (!isWhole(timeLimitMin)) return null;
  const limitMs = timeLimitMin * MINUTE;
  return {
    limitMs,
    leftMs: Math.max(0, limitMs - usedMs),
    overMs: Math.max(0, usedMs - limitMs),
    over: usedMs >= limitMs,
  };
}

// The time while the program was closed never counts. A young heartbeat means a
// quick reload, and the segment runs on only where an answer sheet shows it;
// unseen, it is paused at the heartbeat like an older one.
export function examRecovery({ openSegment, heartbeatAt, now, sheetOpen = true }) {
  if (!openSegment) return null;
  const beat = heartbeatAt === null || heartbeatAt === undefined ? null : heartbeatAt;
  if (sheetOpen && beat !== null && now - beat < EXAM_HEARTBEAT_SLACK_MS) return null;
  const start = openSegment.startedAt;
  return { endAt: Math.max(start, Math.min(beat ?? start, now)) };
}

// ---- typed paper sittings

// Read as a run of fast-typed answers, where "?" is no answer a student can give.
export function parsePaperAnswers(text, { available = Infinity } = {}) {
  const reading = parseFastTyping(text, { available });
  const result = { items: [], count: reading.count, invalid: 0, overflow: reading.overflow, answered: 0, blank: 0 };
  for (const item of reading.items) {
    const chosen = typeof item.value === 'number' ? item.value : null;
    const invalid = item.value !== BLANK && chosen === null;
    result.items.push({ index: item.index, char: item.char, chosen, invalid });
    if (item.index >= reading.count) continue;
    if (invalid) result.invalid += 1;
    else if (chosen === null) result.blank += 1;
    else result.answered += 1;
  }
  return result;
}

const MINUTES_ONLY = /^([0-9]{1,3})$/;
const HOURS_MINUTES = /^([0-9]{1,2})\s*[:.\u066b]\s*([0-9]{1,2})$/;
const WORDS =
  /^(?:([0-9]{1,2})\s*(?:hours|hour|hr|h|ساعت))?\s*(?:و)?\s*(?:([0-9]{1,3})\s*(?:minutes|minute|min|m|دقیقه))?$/;

// Milliseconds; null for nothing typed (unknown, never 0); NaN when unreadable.
export function parseExamDuration(text) {
  const clean = cleanTyped(text).toLowerCase();
  if (clean === '') return null;
  let match = MINUTES_ONLY.exec(clean);
  if (match) {
    const minutes = Number(match[1]);
    return minutes >= 1 && minutes <= 24 * 60 ? minutes * MINUTE : NaN;
  }
  match = HOURS_MINUTES.exec(clean);
  if (match) {
    const ms = Number(match[1]) * HOUR + Number(match[2]) * MINUTE;
    return Number(match[2]) < 60 && ms > 0 ? ms : NaN;
  }
  match = WORDS.exec(clean);
  if (match && (match[1] !== undefined || match[2] !== undefined)) {
    const ms = Number(match[1] ?? 0) * HOUR + Number(match[2] ?? 0) * MINUTE;
    return ms > 0 && ms <= 24 * HOUR ? ms : NaN;
  }
  return NaN;
}

// ---- the exam list

export function groupExams(exams) {
  const groups = { active: [], upcoming: [], taken: [], archived: [] };
  for (const exam of exams ?? []) {
    if (exam.archived) {
      groups.archived.push(exam);
      continue;
    }
    const sittings = exam.sittings ?? [];
    const open = sittings.some((s) => s.finishedAt === null || s.finishedAt === undefined);
    const finished = sittings.some((s) => s.finishedAt !== null && s.finishedAt !== undefined);
    if (open) groups.active.push(exam);
    if (finished) groups.taken.push(exam);
    if (!open && !finished) groups.upcoming.push(exam);
  }
  return groups;
}
