// Home's greeting: the student's name as it is stored, and the one short line that fits the time
// of day, the weekday or something true about today's records. Pure: the caller brings the facts,
// the date and the random source.

import { GREETING_LINES } from './greeting-lines.js';

export const NAME_MAX = 30;
const MINUTE = 60_000;
const DAY_MS = 86_400_000;
const WEEKDAYS = Object.freeze(['sun', 'mon', 'tue', 'wed', 'thu', 'fri', 'sat']);

/** A name as it is stored: NFC, trimmed, single blanks, at most 30 characters; may be empty. */
export function cleanName(s) {
  const text = s === null || s === undefined ? '' : String(s);
  return text.normalize('NFC').trim().replace(/\s+/g, ' ').slice(0, NAME_MAX);
}

/** The time slot of a local hour (0 to 23). */
export function timeSlot(hour) {
  if (hour >= 5 && hour <= 7) return 'early';
  if (hour >= 8 && hour <= 11) return 'morning';
  if (hour >= 12 && hour <= 14) return 'noon';
  if (hour >= 15 && hour <= 18) return 'afternoon';
  if (hour >= 19 && hour <= 22) return 'evening';
  return 'late';
}

/** Whole days between the last finished sitting and now, or null when none was ever finished. */
export function daysSince(at, now) {
  return Number.isFinite(at) ? Math.floor((now - at) / DAY_MS) : null;
}

/**
 * The facts that hold, each with the values of its placeholders. `date`: now, for the hour that
 * decides whether "not studied yet" is worth saying.
 */
export function trueFacts(facts = {}, date = null) {
  const out = {};
  if (!facts.anyRecords) {
    out.firstDay = {};
    return out;
  }
  const min = Math.round((Number(facts.studyMs) || 0) / MINUTE);
  const hour = date instanceof Date ? date.getHours() : null;
  if (min >= 180) out.studiedLong = { time: min };
  else if (min >= 5) out.studied = { time: min };
  else if (hour !== null && hour >= 10 && hour <= 22) out.notStudied = {};
  const questions = Number(facts.questionsToday) || 0;
  if (questions >= 50) out.manyQuestions = { n: questions };
  else if (questions >= 1) out.questions = { n: questions };
  const plant = facts.plant;
  if (plant && plant.stage > 0) {
    if (plant.toNext > 0 && plant.toNext <= 30) out.plantAlmost = { n: plant.toNext };
    else out.plant = { stage: plant.title ?? '' };
  }
  if (facts.achievementToday) out.achievement = { title: facts.achievementToday };
  const days = facts.daysSinceExam;
  if (Number.isInteger(days) && days >= 7 && days <= 45) out.examGap = { days };
  return out;
}

/** The lines that fit, in table order, each as `{ line, values }`. */
export function candidates(facts, date, lines = GREETING_LINES) {
  const holding = trueFacts(facts, date);
  const slot = timeSlot(date.getHours());
  const weekday = WEEKDAYS[date.getDay()];
  const out = [];
  for (const line of lines) {
    if (line.slot !== undefined && line.slot === slot) out.push({ line, values: {} });
    else if (line.day !== undefined && line.day === weekday) out.push({ line, values: {} });
    else if (line.fact !== undefined && holding[line.fact]) out.push({ line, values: holding[line.fact] });
  }
  return out;
}

/** Writes the values into a line's text. */
function fill(text, values, format) {
  let out = text;
  for (const [key, value] of Object.entries(values)) out = out.replaceAll(`{${key}}`, format(key, value));
  return out;
}

/** One line for now, `{ id, text }`, or null when none fits. Never the last one shown, unless it is the only one. */
export function pickLine(facts, date, {
  lang = 'fa', last = null, rnd = Math.random, format = (key, value) => String(value), lines = GREETING_LINES,
} = {}) {
  let list = candidates(facts, date, lines);
  if (list.length === 0) return null;
  if (list.length > 1) list = list.filter((c) => c.line.id !== last);
  // Something true about today weighs twice what the clock or the calendar says.
  const weighted = list.flatMap((c) => (c.line.fact !== undefined ? [c, c] : [c]));
  const chosen = weighted[Math.floor(rnd() * weighted.length) % weighted.length];
  const text = chosen.line[lang] || chosen.line.fa;
  return { id: chosen.line.id, text: fill(text, chosen.values, format) };
}
