// Study time and local days, weeks and months. Study time is always a sum of
// segments with real timestamps; nothing here reads the clock: `now` comes in.

import { isValidJalali, isoToJalali, jalaliToIso, jalaliMonthLength } from './jalali.js';
import { normalizeDigits } from './numbers.js';

export const MINUTE = 60 * 1000;
export const HOUR = 60 * MINUTE;
export const DAY = 24 * HOUR;
export const HEARTBEAT_MS = MINUTE;
export const HEARTBEAT_SLACK_MS = 2.5 * MINUTE;
export const LONG_GAP_MS = 4 * HOUR;
export const PRESETS = Object.freeze([25, 50, 90]);
export const POMODORO = Object.freeze({ studyMin: 25, breakMin: 5 });
export const MAX_SESSION_MS = DAY;

const isOpen = (segment) => segment.endedAt === null || segment.endedAt === undefined;
const endOf = (segment, now) => (isOpen(segment) ? now : segment.endedAt);

// ---- time of segments

export function elapsed(segments, now) {
  let total = 0;
  for (const segment of segments ?? []) total += Math.max(0, endOf(segment, now) - segment.startedAt);
  return total;
}

export function isRunning(segments) {
  return (segments ?? []).some(isOpen);
}

export function sessionState(session) {
  if (session.finishedAt !== null && session.finishedAt !== undefined) return 'finished';
  return isRunning(session.segments) ? 'running' : 'paused';
}

// Only one session may run at a time; any number may wait paused.
export function canRun(sessions, id) {
  for (const session of sessions ?? []) {
    if (session.id === id) continue;
    if (sessionState(session) === 'running') return { ok: false, blockedBy: session.id };
  }
  return { ok: true };
}

// ---- countdown and Pomodoro

export function countdown({ targetMs, segments }, now) {
  const used = elapsed(segments, now);
  const remainingMs = Math.max(0, targetMs - used);
  return { remainingMs, endsAt: isRunning(segments) ? now + remainingMs : null, done: used >= targetMs };
}

function openAndClosed(segments, now) {
  const list = segments ?? [];
  const open = list.find(isOpen);
  if (!open) return null;
  return { open, closed: elapsed(list.filter((s) => s !== open), now) };
}

// The moment a running countdown reached zero; time after it never counts, even
// when the page was in the background.
export function countdownStopAt({ targetMs, segments }, now) {
  const parts = openAndClosed(segments, now);
  if (!parts) return null;
  const stopAt = parts.open.startedAt + Math.max(0, targetMs - parts.closed);
  return stopAt <= now ? stopAt : null;
}

export function pomodoro({ studyMin, segments }, now) {
  const blockMs = studyMin * MINUTE;
  const used = elapsed(segments, now);
  const blockRemainingMs = blockMs - (used % blockMs);
  return {
    block: Math.floor(used / blockMs) + 1,
    blockRemainingMs,
    blockEndsAt: isRunning(segments) ? now + blockRemainingMs : null,
  };
}

export function pomodoroStopAt({ studyMin, segments }, now) {
  const parts = openAndClosed(segments, now);
  if (!parts) return null;
  const blockMs = studyMin * MINUTE;
  const stopAt = parts.open.startedAt + (blockMs - (parts.closed % blockMs));
  return stopAt <= now ? stopAt : null;
}

// The end a running countdown or Pomodoro block already reached, or null: the moment after which
// its time must not count.
export function stopMoment(session, now) {
  const { mode, targetMin, segments } = session;
  if (!(targetMin > 0)) return null;
  if (mode === 'countdown') return countdownStopAt({ targetMs: targetMin * MINUTE, segments }, now);
  if (mode === 'pomodoro') return pomodoroStopAt({ studyMin: targetMin, segments }, now);
  return null;
}

// ---- restart recovery and long gaps

export function recoveryNeeded({ heartbeatAt, now }) {
  if (heartbeatAt === null || heartbeatAt === undefined) return 'ask';
  return now - heartbeatAt > HEARTBEAT_SLACK_MS ? 'ask' : 'fine';
}

export function recoveryPlan(choice, { openSegment, heartbeatAt } = {}) {
  if (choice === 'keep') return { action: 'keep' };
  if (choice === 'discard') return { action: 'discard' };
  if (choice === 'heartbeat') {
    const start = openSegment.startedAt;
    const beat = heartbeatAt === null || heartbeatAt === undefined ? start : heartbeatAt;
    return { action: 'end', endedAt: Math.max(start, beat) };
  }
  throw new Error(`unknown recovery choice ${choice}`);
}

export function heartbeatDue(lastWrittenAt, now) {
  if (lastWrittenAt === null || lastWrittenAt === undefined) return true;
  return now - lastWrittenAt >= HEARTBEAT_MS;
}

export function longGap({ running, lastTouchAt, now }) {
  if (!running || lastTouchAt === null || lastTouchAt === undefined) return false;
  return now - lastTouchAt >= LONG_GAP_MS;
}

// ---- local days, weeks and months

const pad = (value, width) => String(value).padStart(width, '0');

function splitIso(iso) {
  const [y, m, d] = String(iso).split('-').map(Number);
  return { y, m, d };
}

const isoOf = (y, m, d) => `${pad(y, 4)}-${pad(m, 2)}-${pad(d, 2)}`;

// Years are set apart so that years below 100 are not read as 19xx.
function localTime(y, m, d, minutes = 0) {
  const date = new Date(2000, 0, 1, 0, 0, 0, 0);
  date.setFullYear(y, m - 1, d);
  date.setHours(0, minutes, 0, 0);
  return date.getTime();
}

export function isoDay(t) {
  const date = new Date(t);
  return isoOf(date.getFullYear(), date.getMonth() + 1, date.getDate());
}

export function dayStart(iso) {
  const { y, m, d } = splitIso(iso);
  return localTime(y, m, d);
}

export function atDayMinute(iso, min) {
  const { y, m, d } = splitIso(iso);
  return localTime(y, m, d, min);
}

// Calendar arithmetic, in UTC where every day has 24 hours; never local 24-hour steps.
function calendar(iso, n) {
  const { y, m, d } = splitIso(iso);
  const date = new Date(0);
  date.setUTCFullYear(y, m - 1, d + n);
  return date;
}

export function addDays(iso, n) {
  const date = calendar(iso, n);
  return isoOf(date.getUTCFullYear(), date.getUTCMonth() + 1, date.getUTCDate());
}

export function dayRange(iso) {
  return { from: dayStart(iso), to: dayStart(addDays(iso, 1)) };
}

// Weeks run Saturday to Friday.
export function weekStart(iso) {
  const weekday = calendar(iso, 0).getUTCDay();
  return addDays(iso, -((weekday + 1) % 7));
}

export function weekDays(iso) {
  const first = weekStart(iso);
  return Array.from({ length: 7 }, (_, i) => addDays(first, i));
}

export function weekRange(iso) {
  const first = weekStart(iso);
  return { from: dayStart(first), to: dayStart(addDays(first, 7)) };
}

export function monthRange(iso) {
  const { jy, jm } = isoToJalali(iso);
  const first = jalaliToIso(jy, jm, 1);
  const last = jalaliToIso(jy, jm, jalaliMonthLength(jy, jm));
  return { from: dayStart(first), to: dayStart(addDays(last, 1)), jy, jm };
}

// A segment over midnight counts in both days.
export function splitByDay(segments, now) {
  const days = {};
  for (const segment of segments ?? []) {
    let start = segment.startedAt;
    const end = Math.max(start, endOf(segment, now));
    while (start < end) {
      const day = isoDay(start);
      let next = dayStart(addDays(day, 1));
      // A zone that skipped a whole calendar day must not stall the walk.
      if (!(next > start)) next = start + DAY;
      const pieceEnd = Math.min(end, next);
      days[day] = (days[day] ?? 0) + (pieceEnd - start);
      start = pieceEnd;
    }
  }
  return days;
}

export function clipped(segments, from, to, now) {
  let total = 0;
  for (const segment of segments ?? []) {
    const start = segment.startedAt;
    const end = Math.max(start, endOf(segment, now));
    total += Math.max(0, Math.min(end, to) - Math.max(start, from));
  }
  return total;
}

// From sessions only, so time of a session linked to a plan task never counts twice.
export function totals(sessions, from, to, now) {
  let total = 0;
  const bySubject = new Map();
  for (const session of sessions ?? []) {
    const ms = clipped(session.segments, from, to, now);
    if (ms <= 0) continue;
    total += ms;
    const subjectId = session.subjectId ?? null;
    bySubject.set(subjectId, (bySubject.get(subjectId) ?? 0) + ms);
  }
  const list = [...bySubject].map(([subjectId, ms]) => ({ subjectId, ms }));
  list.sort((a, b) => b.ms - a.ms);
  return { total, bySubject: list };
}

// ---- fixing and typing times

const fail = (problem, index) => ({ ok: false, problem, index });

export function checkSegments(segments, others, now) {
  const list = segments ?? [];
  if (list.length === 0) return fail('empty', 0);
  // Starts that are not numbers sort first so that they are the ones reported.
  const startKey = (s) => (Number.isFinite(s.startedAt) ? s.startedAt : -Infinity);
  const order = list.map((segment, index) => ({ segment, index })).sort((a, b) => startKey(a.segment) - startKey(b.segment));

  for (const { segment, index } of order) {
    const { startedAt } = segment;
    const open = isOpen(segment);
    if (!Number.isFinite(startedAt) || (!open && !(Number.isFinite(segment.endedAt) && segment.endedAt > startedAt))) {
      return fail('order', index);
    }
    const end = endOf(segment, now);
    if (end > now + MINUTE || startedAt > now) return fail('future', index);
    if (end - startedAt > MAX_SESSION_MS) return fail('tooLong', index);
  }
  for (let i = 1; i < order.length; i += 1) {
    if (endOf(order[i - 1].segment, now) > order[i].segment.startedAt) return fail('overlap', order[i].index);
  }
  for (const { segment, index } of order) {
    const end = endOf(segment, now);
    for (const other of others ?? []) {
      const otherEnd = endOf(other, now);
      if (segment.startedAt < otherEnd && other.startedAt < end) return fail('overlap', index);
    }
  }
  return { ok: true };
}

// Invisible marks that right-to-left fields pick up when text is pasted.
const MARKS = /[\u200b-\u200f\u061c\u2066-\u2069\ufeff]/g;
export const cleanTyped = (text) => normalizeDigits(text).replace(MARKS, '').trim();

export function parseClock(text) {
  const clean = cleanTyped(text);
  if (clean === '') return null;
  const match = /^([0-9]{1,2})(?:\s*[:.\u066b]\s*([0-9]{1,2}))?$/.exec(clean);
  if (!match) return NaN;
  const hour = Number(match[1]);
  const minute = match[2] === undefined ? 0 : Number(match[2]);
  if (hour > 23 || minute > 59) return NaN;
  return hour * 60 + minute;
}

export function fmtClock(min) {
  return `${pad(Math.floor(min / 60), 2)}:${pad(min % 60, 2)}`;
}

const missingTime = (value) => value === null || value === undefined || Number.isNaN(value);

// An end at or before the start means the student studied past midnight.
export function segmentFromClock(iso, startMin, endMin) {
  if (missingTime(startMin) || missingTime(endMin)) return null;
  const startedAt = atDayMinute(iso, startMin);
  const endedAt = endMin > startMin ? atDayMinute(iso, endMin) : atDayMinute(addDays(iso, 1), endMin);
  return { startedAt, endedAt };
}

export function parseJalaliDate(text) {
  const clean = cleanTyped(text);
  if (clean === '') return null;
  const match = /^([0-9]{4})\s*[/.-]\s*([0-9]{1,2})\s*[/.-]\s*([0-9]{1,2})$/.exec(clean);
  if (!match) return NaN;
  const [jy, jm, jd] = match.slice(1).map(Number);
  return isValidJalali(jy, jm, jd) ? jalaliToIso(jy, jm, jd) : NaN;
}

export function jalaliText(iso) {
  const { jy, jm, jd } = isoToJalali(iso);
  return `${jy}/${pad(jm, 2)}/${pad(jd, 2)}`;
}
