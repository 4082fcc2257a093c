// Logging a practised question: grading, when a result may be shown, the next
// question, typed durations, the question stopwatch, a batch typed after solving
// a set, and the day's milestones.
//
// The key grades only when it knows that exact question's answer; otherwise the
// student marks the result. A skip is never "wrong"; an unknown duration is null,
// never 0; an edit is graded with the answer the attempt was first graded with.

import { NUMBERING, isWhole, chapterForNumber } from './question.js';
import { normalizeDigits } from './numbers.js';
import { takesNoPlace } from './answer-key.js';

export const RESULTS = Object.freeze(['correct', 'wrong', 'skipped']);

export const LONG_DURATION_MS = 30 * 60 * 1000;

export class AttemptError extends Error {
  constructor(code, message) {
    super(message ?? code);
    this.name = 'AttemptError';
    this.code = code;
  }
}

const isChoice = (value) => Number.isInteger(value) && value >= 1 && value <= 4;

export function keyStatus(value) {
  if (isChoice(value)) return 'known';
  if (value === 'unknown') return 'unknown';
  if (value === 'blank') return 'blank';
  return 'missing';
}

export function gradeAttempt({ keyValue = null, chosen = null, selfResult = null } = {}) {
  const pick = chosen ?? null;
  if (pick !== null && !isChoice(pick)) throw new AttemptError('badChoice');
  if (keyStatus(keyValue) === 'known') {
    const result = pick === null ? 'skipped' : pick === keyValue ? 'correct' : 'wrong';
    return { chosen: pick, correctAnswer: keyValue, result, resultSource: 'key' };
  }
  if (!RESULTS.includes(selfResult)) throw new AttemptError('needsSelfResult');
  // A tapped option means nothing once the student says the question was skipped.
  return { chosen: selfResult === 'skipped' ? null : pick, correctAnswer: null, result: selfResult, resultSource: 'self' };
}

const names = (edit, field) => edit != null && Object.prototype.hasOwnProperty.call(edit, field) && edit[field] !== undefined;

// The stored correct answer stands for the key version that graded the attempt,
// so a later change of the key never reaches an edit.
export function regradeAttempt(attempt, edit = {}) {
  const chosen = names(edit, 'chosen') ? edit.chosen : (attempt.chosen ?? null);
  if (attempt.resultSource === 'key') return gradeAttempt({ keyValue: attempt.correctAnswer, chosen });
  const selfResult = names(edit, 'selfResult') && edit.selfResult !== null ? edit.selfResult : attempt.result;
  return gradeAttempt({ keyValue: null, chosen, selfResult });
}

// The one rule of what a screen may show: a result the student gave, or a
// key-graded result after it was revealed.
export function isRevealed(attempt) {
  return attempt.resultSource === 'self' || (attempt.revealedAt !== null && attempt.revealedAt !== undefined);
}

export function publicView(attempt) {
  if (isRevealed(attempt)) return { ...attempt, hidden: false };
  return { ...attempt, result: null, correctAnswer: null, hidden: true };
}

const perChapter = (book) => book?.numbering === NUMBERING.PER_CHAPTER;
const knownTotal = (book) => (isWhole(book?.qTotal) ? book.qTotal : null);

export function nextQuestion(book, { chapterId = null, number } = {}) {
  if (perChapter(book)) {
    const counted = (book.chapters ?? []).filter((c) => isWhole(c.qCount));
    const at = counted.findIndex((c) => c.id === chapterId);
    if (at < 0) return null;
    if (number < counted[at].qCount) return { chapterId, number: number + 1 };
    const next = counted[at + 1];
    return next ? { chapterId: next.id, number: 1 } : null;
  }
  const current = Number.isInteger(number) && number >= 0 ? number : 0;
  const total = knownTotal(book);
  if (total !== null && current + 1 > total) return null;
  return { chapterId: null, number: current + 1 };
}

export function checkQuestion(book, { chapterId = null, number } = {}) {
  if (!isWhole(number)) return { ok: false, problem: 'badNumber' };
  const chapters = book?.chapters ?? [];
  if (perChapter(book)) {
    const chapter = chapters.find((c) => c.id === chapterId);
    if (!chapter) return { ok: false, problem: 'needsChapter' };
    if (isWhole(chapter.qCount) && number > chapter.qCount) return { ok: false, problem: 'pastChapter', max: chapter.qCount };
    return { ok: true, chapterId: chapter.id, number, labelChapter: chapter };
  }
  const total = knownTotal(book);
  if (total !== null && number > total) return { ok: false, problem: 'pastBook', max: total };
  // The label chapter is only shown; a continuous book's question has no chapter.
  return { ok: true, chapterId: null, number, labelChapter: chapterForNumber(chapters, number) };
}

// ---- durations

const CLOCK = /^(\d{1,3}):(\d{1,2})(?::(\d{1,2}))?$/;
const BARE_SECONDS = /^\d{1,5}$/;
const UNITS = /^(?:(\d{1,3})\s*(?:h|ساعت))?\s*(?:(\d{1,4})\s*(?:min|m|دقیقه))?\s*(?:(\d{1,5})\s*(?:sec|s|ثانیه))?$/;

// Milliseconds; null for an empty field; NaN for text that is not a duration.
// A bare number is seconds here (exams read it as minutes).
export function parseDuration(text) {
  // An Arabic keyboard types its own yeh in the Persian unit words.
  const plain = normalizeDigits(text).trim().toLowerCase().replace(/\u064a/g, '\u06cc');
  if (plain === '') return null;
  const clock = CLOCK.exec(plain);
  if (clock) {
    const later = clock.slice(2).filter((f) => f !== undefined).map(Number);
    if (later.some((f) => f > 59)) return NaN;
    const fields = [Number(clock[1]), ...later];
    const seconds = fields.length === 3 ? fields[0] * 3600 + fields[1] * 60 + fields[2] : fields[0] * 60 + fields[1];
    return seconds * 1000;
  }
  if (BARE_SECONDS.test(plain)) return Number(plain) * 1000;
  const units = UNITS.exec(plain);
  if (units && (units[1] || units[2] || units[3])) {
    const [h, m, s] = units.slice(1).map((f) => (f === undefined ? 0 : Number(f)));
    return (h * 3600 + m * 60 + s) * 1000;
  }
  return NaN;
}

export function cleanDuration(ms) {
  if (typeof ms !== 'number' || !Number.isFinite(ms) || ms < 0) return null;
  return Math.round(ms);
}

// Readings of a monotonic clock, never a ticking counter; a reading that goes
// backwards adds nothing.
export const stopwatch = Object.freeze({
  start: (now) => ({ runningSince: now, total: 0 }),
  pause(state, now) {
    if (state.runningSince === null || state.runningSince === undefined) return state;
    return { runningSince: null, total: state.total + Math.max(0, now - state.runningSince) };
  },
  resume(state, now) {
    if (state.runningSince !== null && state.runningSince !== undefined) return state;
    return { runningSince: now, total: state.total };
  },
  elapsed(state, now) {
    const running = state.runningSince === null || state.runningSince === undefined ? 0 : Math.max(0, now - state.runningSince);
    return state.total + running;
  },
});

// A long time is asked about only when the student could see the clock running;
// with the clock hidden it is not mentioned and stored as unknown.
export function timedDuration(ms, { clockShown = true } = {}) {
  const durationMs = cleanDuration(ms);
  if (durationMs === null || durationMs <= LONG_DURATION_MS) return { durationMs, ask: false };
  return clockShown ? { durationMs, ask: true } : { durationMs: null, ask: false };
}

// ---- a batch typed after solving a set

const CHOICE_CHARS = new Map([['1', 1], ['2', 2], ['3', 3], ['4', 4]]);
const SKIP_CHARS = new Set(['-', '\u2013', '\u2212', '?', '\u061f', '_']);

// Each row keeps the key value it was previewed with, so that saving can tell
// whether the key changed in between.
export function planBatch({ text, questions, keyValueOf } = {}) {
  const list = questions ?? [];
  const rows = [];
  let overflow = 0;
  let invalid = 0;
  for (const char of String(text ?? '')) {
    if (takesNoPlace(char)) continue;
    if (rows.length >= list.length) {
      overflow += 1;
      continue;
    }
    const i = rows.length;
    const question = list[i];
    const place = { i, chapterId: question.chapterId ?? null, number: question.number, char };
    const plain = normalizeDigits(char);
    if (!CHOICE_CHARS.has(plain) && !SKIP_CHARS.has(plain)) {
      invalid += 1;
      rows.push({ ...place, chosen: null, keyValue: null, keyStatus: null, grade: null, needsSelf: false, invalid: true });
      continue;
    }
    const chosen = CHOICE_CHARS.get(plain) ?? null;
    const keyValue = (typeof keyValueOf === 'function' ? keyValueOf(question) : null) ?? null;
    const status = keyStatus(keyValue);
    let grade = null;
    if (status === 'known') grade = gradeAttempt({ keyValue, chosen });
    // A skip needs no marking.
    else if (chosen === null) grade = gradeAttempt({ keyValue, chosen, selfResult: 'skipped' });
    rows.push({ ...place, chosen, keyValue, keyStatus: status, grade, needsSelf: grade === null, invalid: false });
  }
  return { rows, overflow, invalid };
}

function markOf(selfMarks, i) {
  if (!selfMarks) return null;
  if (selfMarks instanceof Map) return selfMarks.get(i) ?? null;
  return selfMarks[i] ?? null;
}

export function batchAttempts(plan, { selfMarks = null, guessed = null } = {}) {
  const rows = plan?.rows ?? [];
  if (plan?.invalid > 0 || rows.some((r) => r.invalid)) throw new AttemptError('invalidInput');
  const guesses = guessed instanceof Set ? guessed : new Set(guessed ?? []);
  const attempts = [];
  let leftOut = 0;
  for (const row of rows) {
    let grade = row.grade;
    if (!grade) {
      const mark = markOf(selfMarks, row.i);
      if (mark === null) {
        leftOut += 1;
        continue;
      }
      grade = gradeAttempt({ keyValue: null, chosen: row.chosen, selfResult: mark });
    }
    attempts.push({
      chapterId: row.chapterId,
      number: row.number,
      chosen: grade.chosen,
      correctAnswer: grade.correctAnswer,
      result: grade.result,
      resultSource: grade.resultSource,
      guessed: guesses.has(row.i),
      keyValue: row.keyValue ?? null,
    });
  }
  return { attempts, leftOut };
}

// ---- milestones of the day's count: 25, 50, 100, then every 50 from 150

const FIRST_MARKS = [25, 50, 100];

export function milestoneReached(before, after) {
  for (const mark of FIRST_MARKS) if (before < mark && mark <= after) return mark;
  const next = Math.max(150, (Math.floor(before / 50) + 1) * 50);
  return before < next && next <= after ? next : null;
}
