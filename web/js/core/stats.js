// The rules behind the statistics: percentages with their base, date filters, weeks and Solar Hijri
// months, the filters of each tab, the SQL conditions they become, local day numbers in SQL, and the
// aggregates of repeated questions, planned against actual study and exams. Nothing here reads the
// clock or the database: `today` and times come in.
//
// Honesty rules every figure follows: a hidden result only counts as waiting; attempts and unique
// questions stay apart; a percentage carries its base and has no value on a base of 0; averages use
// known durations only; nothing is predicted.

import { isoToJalali, jalaliToIso, jalaliMonthLength } from './jalali.js';
import { normalizeDigits } from './numbers.js';
import { addDays, dayStart, isoDay, weekStart } from './study.js';

export const SMALL_BASE = 10;
export const TABS = Object.freeze(['questions', 'exams', 'time']);
export const DATE_PRESETS = Object.freeze(['all', 'today', 'week', 'month', '30d', 'custom']);
export const RESULT_FILTERS = Object.freeze(['correct', 'wrong', 'skipped', 'waiting']);
export const TIME_OPS = Object.freeze(['lt', 'gt', 'between', 'unknown']);
export const TEXT_MAX = 60;
const ID_MAX = 120;
const SUBJECTS_MAX = 40;

const pad2 = (n) => String(n).padStart(2, '0');
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

// ---- percentages and averages

export function ratio(part, base) {
  const p = Number(part) || 0;
  const b = Number(base) || 0;
  return { part: p, base: b, value: b > 0 ? (p / b) * 100 : null, small: b > 0 && b < SMALL_BASE };
}

// Skipped questions were not answered: they are not in the base.
export function accuracy({ correct = 0, wrong = 0 } = {}) {
  return ratio(correct, correct + wrong);
}

export function avgTime({ sumMs = 0, known = 0, total = 0 } = {}) {
  return { avgMs: known > 0 ? sumMs / known : null, known, total, coverage: ratio(known, total) };
}

/** One decimal, halves up, no "-0", a trailing ".0" dropped; null without a value. */
export function pctText(r) {
  const v = r && typeof r === 'object' ? r.value : r;
  if (!isNum(v)) return null;
  const rounded = Math.round(v * 10) / 10;
  const text = (rounded === 0 ? 0 : rounded).toFixed(1);
  return text.endsWith('.0') ? text.slice(0, -2) : text;
}

// ---- dates

const DAY_RE = /^[0-9]{4}-[0-9]{2}-[0-9]{2}$/;

/** A date filter as half-open times `{ from, to }`, null for an open end. */
export function dateRange(date, today) {
  const preset = date?.preset ?? 'all';
  if (preset === 'today') return { from: dayStart(today), to: dayStart(addDays(today, 1)) };
  if (preset === 'week') {
    const first = weekStart(today);
    return { from: dayStart(first), to: dayStart(addDays(first, 7)) };
  }
  if (preset === 'month') {
    const { jy, jm } = isoToJalali(today);
    const last = jalaliToIso(jy, jm, jalaliMonthLength(jy, jm));
    return { from: dayStart(jalaliToIso(jy, jm, 1)), to: dayStart(addDays(last, 1)) };
  }
  if (preset === '30d') return { from: dayStart(addDays(today, -29)), to: dayStart(addDays(today, 1)) };
  if (preset === 'custom') {
    return {
      from: DAY_RE.test(date.fromDay ?? '') ? dayStart(date.fromDay) : null,
      to: DAY_RE.test(date.toDay ?? '') ? dayStart(addDays(date.toDay, 1)) : null,
    };
  }
  return { from: null, to: null };
}

/** Times back to inclusive days, for records stored by day. */
export function dayBounds(range) {
  return {
    fromDay: range?.from == null ? null : isoDay(range.from),
    toDay: range?.to == null ? null : addDays(isoDay(range.to), -1),
  };
}

export function byWeek(rows, keys) {
  const weeks = new Map();
  for (const row of rows ?? []) {
    const week = weekStart(row.day);
    let sum = weeks.get(week);
    if (!sum) {
      sum = { week };
      for (const k of keys) sum[k] = 0;
      weeks.set(week, sum);
    }
    for (const k of keys) sum[k] += Number(row[k]) || 0;
  }
  return [...weeks.values()].sort((a, b) => (a.week < b.week ? -1 : a.week > b.week ? 1 : 0));
}

export const BAR_DAYS_MAX = 62;

export function timeBars(days, byDay) {
  const get = (d) => (byDay instanceof Map ? byDay.get(d) : byDay?.[d]) ?? 0;
  if (days.length <= BAR_DAYS_MAX) return { unit: 'day', bars: days.map((d) => ({ key: d, ms: get(d) })) };
  const weeks = new Map();
  for (const d of days) {
    const w = weekStart(d);
    weeks.set(w, (weeks.get(w) ?? 0) + get(d));
  }
  return { unit: 'week', bars: [...weeks].map(([key, ms]) => ({ key, ms })) };
}

// ---- the calendar

const weekday = (iso) => new Date(`${iso}T00:00:00Z`).getUTCDay();

export function jalaliMonthGrid(jy, jm) {
  const days = [];
  for (let d = 1; d <= jalaliMonthLength(jy, jm); d += 1) days.push(jalaliToIso(jy, jm, d));
  const cells = Array((weekday(days[0]) + 1) % 7).fill(null).concat(days);
  while (cells.length % 7 !== 0) cells.push(null);
  const weeks = [];
  for (let i = 0; i < cells.length; i += 7) weeks.push(cells.slice(i, i + 7));
  return { jy, jm, weeks };
}

export function monthsBetween(fromDay, toDay, max = 12) {
  const start = isoToJalali(fromDay);
  let { jy, jm } = isoToJalali(toDay);
  const all = [];
  while (all.length <= 600) {
    all.push({ jy, jm });
    if (jy < start.jy || (jy === start.jy && jm <= start.jm)) break;
    jm -= 1;
    if (jm === 0) {
      jm = 12;
      jy -= 1;
    }
  }
  return { months: all.slice(0, max), clipped: all.length > max };
}

export function heatLevel(value, max) {
  if (!(value > 0)) return 0;
  if (!(max > 0)) return 1;
  return Math.min(4, 1 + Math.floor((value / max) * 3.999));
}

export function daysBetween(fromDay, toDay) {
  const out = [];
  for (let d = fromDay; d <= toDay && out.length < 4000; d = addDays(d, 1)) out.push(d);
  return out;
}

export const jalaliIso = (iso) => {
  const { jy, jm, jd } = isoToJalali(iso);
  return `${jy}-${pad2(jm)}-${pad2(jd)}`;
};

export const jalaliOfTime = (t) => jalaliIso(isoDay(t));

// ---- filters

const emptyDate = () => ({ preset: 'all', fromDay: '', toDay: '' });

export function emptyFilters(tab) {
  if (tab === 'exams') {
    return { date: emptyDate(), examId: '', provider: '', pubFrom: '', pubTo: '', numbering: '', mode: '', subject: '' };
  }
  if (tab === 'time') return { date: emptyDate(), subjects: [], text: '' };
  return {
    date: emptyDate(), subjectId: '', bookId: '', chapterId: '', topic: '', result: '', guessed: '', reviewed: '',
    source: '', attempt: '', time: { op: '', a: null, b: null }, text: '',
  };
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const textOf = (v, max) => (typeof v === 'string' ? v.trim().slice(0, max) : '');
const oneOf = (v, list) => (list.includes(v) ? v : '');
const dayOf = (v) => (typeof v === 'string' && DAY_RE.test(v) ? v : '');

function ordered(a, b) {
  return a !== '' && b !== '' && a > b ? [b, a] : [a, b];
}

function cleanDate(raw) {
  const d = isObject(raw) ? raw : {};
  const preset = DATE_PRESETS.includes(d.preset) ? d.preset : 'all';
  const [fromDay, toDay] = ordered(dayOf(d.fromDay), dayOf(d.toDay));
  return { preset, fromDay, toDay };
}

// A number typed in any digits, with "," or "٫" as the decimal point; null when unusable.
function secondsOf(v) {
  if (isNum(v)) return v >= 0 ? v : null;
  if (typeof v !== 'string') return null;
  const text = normalizeDigits(v).trim().replace(/[,\u066b]/, '.');
  if (text === '' || !/^[0-9]*\.?[0-9]+$|^[0-9]+\.$/.test(text)) return null;
  const n = Number(text);
  return Number.isFinite(n) && n >= 0 ? n : null;
}

export function cleanTime(raw) {
  const none = { op: '', a: null, b: null };
  if (!isObject(raw) || !TIME_OPS.includes(raw.op)) return none;
  if (raw.op === 'unknown') return { op: 'unknown', a: null, b: null };
  let a = secondsOf(raw.a);
  let b = secondsOf(raw.b);
  if (raw.op === 'between') {
    if (a === null || b === null) return none;
    if (a > b) [a, b] = [b, a];
    return { op: 'between', a, b };
  }
  return a === null ? none : { op: raw.op, a, b: null };
}

export function normalizeFilters(tab, raw) {
  const r = isObject(raw) ? raw : {};
  const f = emptyFilters(tab);
  f.date = cleanDate(r.date);
  if (tab === 'exams') {
    f.examId = textOf(r.examId, ID_MAX);
    f.provider = textOf(r.provider, ID_MAX);
    f.subject = textOf(r.subject, ID_MAX);
    [f.pubFrom, f.pubTo] = ordered(dayOf(r.pubFrom), dayOf(r.pubTo));
    f.numbering = oneOf(r.numbering, ['continuous', 'booklets', 'per_subject']);
    f.mode = oneOf(r.mode, ['app', 'paper']);
    return f;
  }
  if (tab === 'time') {
    const seen = new Set();
    for (const s of Array.isArray(r.subjects) ? r.subjects : []) {
      if (typeof s !== 'string' || s === '' || s.length > ID_MAX || seen.has(s)) continue;
      seen.add(s);
      if (seen.size === SUBJECTS_MAX) break;
    }
    f.subjects = [...seen];
    f.text = textOf(r.text, TEXT_MAX);
    return f;
  }
  for (const k of ['subjectId', 'bookId', 'chapterId', 'topic']) f[k] = textOf(r[k], ID_MAX);
  f.result = oneOf(r.result, RESULT_FILTERS);
  f.guessed = oneOf(r.guessed, ['yes', 'no']);
  f.reviewed = oneOf(r.reviewed, ['yes', 'no']);
  f.source = oneOf(r.source, ['key', 'self']);
  f.attempt = oneOf(r.attempt, ['first', 'repeat']);
  f.time = cleanTime(r.time);
  f.text = textOf(r.text, TEXT_MAX);
  return f;
}

const CHIP_KEYS = {
  questions: ['subjectId', 'bookId', 'chapterId', 'topic', 'result', 'guessed', 'source', 'attempt', 'reviewed'],
  exams: ['examId', 'provider', 'pub', 'numbering', 'mode', 'subject'],
  time: ['subjects'],
};

export function activeChips(tab, f) {
  const chips = [];
  if (f.date && f.date.preset !== 'all') chips.push({ key: 'date', value: f.date });
  for (const key of CHIP_KEYS[tab] ?? []) {
    if (key === 'pub') {
      if (f.pubFrom || f.pubTo) chips.push({ key, value: { from: f.pubFrom, to: f.pubTo } });
    } else if (key === 'subjects') {
      if (f.subjects.length > 0) chips.push({ key, value: f.subjects });
    } else if (f[key]) chips.push({ key, value: f[key] });
  }
  if (tab === 'questions' && f.time?.op) chips.push({ key: 'time', value: f.time });
  if (tab !== 'exams' && f.text) chips.push({ key: 'text', value: f.text });
  return chips;
}

export function removeChip(tab, f, key) {
  const next = structuredClone(f);
  const empty = emptyFilters(tab);
  if (key === 'pub') {
    next.pubFrom = '';
    next.pubTo = '';
  } else if (key in empty) next[key] = empty[key];
  if (tab === 'questions' && key === 'subjectId') Object.assign(next, { bookId: '', chapterId: '', topic: '' });
  if (tab === 'questions' && key === 'bookId') Object.assign(next, { chapterId: '', topic: '' });
  return next;
}

// ---- the notes search

export function searchText(s) {
  return String(s ?? '')
    .replace(/\u064a/g, '\u06cc')
    .replace(/\u0643/g, '\u06a9')
    .replace(/[\u200c\s]/g, '')
    .toLowerCase();
}

export function textMatches(q, ...texts) {
  const needle = searchText(q);
  if (needle === '') return true;
  return texts.some((t) => searchText(t).includes(needle));
}

export function normSql(col) {
  let sql = `ifnull(${col}, '')`;
  sql = `replace(${sql}, char(1610), char(1740))`;
  sql = `replace(${sql}, char(1603), char(1705))`;
  for (const code of [8204, 32, 9, 10, 13]) sql = `replace(${sql}, char(${code}), '')`;
  return `lower(${sql})`;
}

export function textSql(q, cols) {
  const pattern = `%${searchText(q).replace(/[\\%_]/g, (c) => `\\${c}`)}%`;
  return {
    sql: `(${cols.map((c) => `${normSql(c)} LIKE ? ESCAPE '\\'`).join(' OR ')})`,
    params: cols.map(() => pattern),
  };
}

// ---- the question filters as SQL, on the attempt table alone

export const SHOWN_SQL = "(result_source = 'self' OR revealed_at IS NOT NULL)";

/**
 * SQL: a count of the group's rows that meet `condition`, as a filtered aggregate: a row steps only
 * the counts it belongs to, where a sum of the condition would step every count for every row.
 */
export const countWhere = (condition) => `count(*) FILTER (WHERE ${condition})`;

// By row number, not id: the filter then probes integers, and the temporary table lives only inside
// the transaction that uses it, so the row numbers cannot change under it. The row number is the
// table's own key, so that the filter probes the table itself. An attempt is its question's first
// when no attempt of the question comes before it (earlier, or as early with a smaller id): one
// probe of the question-and-time index each, where numbering every question's attempts in a window
// buffered them all.
export const FIRST_ATTEMPTS_SQL = `CREATE TEMP TABLE IF NOT EXISTS st_first (r INTEGER PRIMARY KEY);
  INSERT INTO st_first SELECT a.rowid FROM attempt a
  WHERE NOT EXISTS (SELECT 1 FROM st_first)
    AND NOT EXISTS (SELECT 1 FROM attempt b WHERE b.book_id = a.book_id AND b.chapter_id IS a.chapter_id
      AND b.number = a.number AND (b.attempted_at, b.id) < (a.attempted_at, a.id))`;

const isWholeNum = (v) => Number.isInteger(v);

function chapterCondition(f, chapter) {
  if (!chapter || chapter.id !== f.chapterId) return { sql: '0', params: [] };
  if (chapter.numbering === 'per_chapter') return { sql: 'chapter_id = ?', params: [chapter.id] };
  if (!isWholeNum(chapter.qFrom) || !isWholeNum(chapter.qTo)) return { sql: '0', params: [] };
  return {
    sql: 'book_id = ? AND chapter_id IS NULL AND number BETWEEN ? AND ?',
    params: [chapter.bookId, chapter.qFrom, chapter.qTo],
  };
}

export function questionWhere(f, today, { chapter } = {}) {
  const parts = [];
  const params = [];
  const add = (sql, ...values) => {
    parts.push(sql);
    params.push(...values);
  };
  const { from, to } = dateRange(f.date, today);
  if (from !== null) add('attempted_at >= ?', from);
  if (to !== null) add('attempted_at < ?', to);
  if (f.subjectId === '-') add('book_id IN (SELECT id FROM book WHERE subject_id IS NULL)');
  else if (f.subjectId) add('book_id IN (SELECT id FROM book WHERE subject_id = ?)', f.subjectId);
  if (f.bookId) add('book_id = ?', f.bookId);
  if (f.chapterId) {
    const c = chapterCondition(f, chapter);
    add(c.sql, ...c.params);
  }
  if (f.topic) add('topic = ?', f.topic);
  if (f.result === 'waiting') add(`NOT ${SHOWN_SQL}`);
  else if (f.result) add(`${SHOWN_SQL} AND result = ?`, f.result);
  if (f.guessed) add('guessed = ?', f.guessed === 'yes' ? 1 : 0);
  if (f.reviewed) add('reviewed = ?', f.reviewed === 'yes' ? 1 : 0);
  if (f.source) add('result_source = ?', f.source);
  const needsFirst = f.attempt === 'first' || f.attempt === 'repeat';
  if (f.attempt === 'first') add('rowid IN (SELECT r FROM st_first)');
  if (f.attempt === 'repeat') add('rowid NOT IN (SELECT r FROM st_first)');
  let textTable = null;
  if (f.text && searchText(f.text) !== '') {
    const t = textSql(f.text, ['note', 'topic']);
    textTable = { sql: `CREATE TEMP TABLE st_text AS SELECT id FROM attempt WHERE ${t.sql}`, params: t.params };
    add('id IN (SELECT id FROM st_text)');
  }
  const time = f.time ?? {};
  if (time.op === 'unknown') add('duration_ms IS NULL');
  if (time.op === 'lt') add('duration_ms < ?', time.a * 1000);
  if (time.op === 'gt') add('duration_ms > ?', time.a * 1000);
  if (time.op === 'between') add('duration_ms BETWEEN ? AND ?', time.a * 1000, time.b * 1000);
  return { where: parts.length ? parts.join(' AND ') : '1', params, needsFirst, textTable };
}

/** The time tab's filters on study sessions named `s`. */
export function sessionWhere(f) {
  const parts = [];
  const params = [];
  const subjects = f.subjects ?? [];
  if (subjects.length > 0) {
    const ids = subjects.filter((s) => s !== '-');
    const or = [];
    if (ids.length) {
      or.push(`s.subject_id IN (${ids.map(() => '?').join(', ')})`);
      params.push(...ids);
    }
    if (subjects.includes('-')) or.push('s.subject_id IS NULL');
    parts.push(`(${or.join(' OR ')})`);
  }
  if (f.text && searchText(f.text) !== '') {
    const t = textSql(f.text, ['s.notes']);
    parts.push(t.sql);
    params.push(...t.params);
  }
  return { where: parts.length ? parts.join(' AND ') : '1', params };
}

// ---- local day numbers in SQL: one implementation, shared with the plant's counts

export { dayFromNumber, localDaySql } from './local-day.js';

// ---- repeated questions; planned against actual

export function improvement(pairs) {
  const out = { questions: 0, improved: 0, worse: 0, stayedRight: 0, stayedNotRight: 0 };
  let firstRight = 0;
  let latestRight = 0;
  for (const { first, last, n } of pairs ?? []) {
    const count = Number(n) || 0;
    out.questions += count;
    const a = first === 'correct';
    const b = last === 'correct';
    if (a) firstRight += count;
    if (b) latestRight += count;
    if (a && b) out.stayedRight += count;
    else if (a) out.worse += count;
    else if (b) out.improved += count;
    else out.stayedNotRight += count;
  }
  return { ...out, first: ratio(firstRight, out.questions), latest: ratio(latestRight, out.questions) };
}

export function plannedVsActual(tasks) {
  const out = { done: 0, skipped: 0, withPlan: 0, plannedMs: 0, actualMs: 0, withoutPlan: 0, actualWithoutPlanMs: 0 };
  for (const task of tasks ?? []) {
    if (task.status === 'done') out.done += 1;
    if (task.status === 'skipped') out.skipped += 1;
    const ms = task.progress?.ms ?? 0;
    if (task.plannedMin > 0) {
      out.withPlan += 1;
      out.plannedMs += task.plannedMin * 60000;
      out.actualMs += ms;
    } else {
      out.withoutPlan += 1;
      out.actualWithoutPlanMs += ms;
    }
  }
  const share = ratio(out.actualMs, out.plannedMs);
  return { ...out, share: { ...share, small: false } };
}

// ---- exams

const trim = (v) => (typeof v === 'string' ? v.trim() : '');

export function subjectLabel(section) {
  const name = trim(section?.subjectName);
  return name !== '' ? name : trim(section?.title);
}

export function subjectPercents(score, only = null) {
  const sums = new Map();
  for (const section of score?.sections ?? []) {
    if (!isNum(section.percent)) continue;
    const label = subjectLabel(section);
    if (only !== null && only !== undefined && only !== '' && label !== only) continue;
    const w = isNum(section.weight) && section.weight > 0 ? section.weight : 1;
    const s = sums.get(label) ?? { sum: 0, w: 0 };
    s.sum += w * section.percent;
    s.w += w;
    sums.set(label, s);
  }
  const out = new Map();
  for (const [label, s] of sums) out.set(label, s.sum / s.w);
  return out;
}

const UNSURE = ['total', 'correct', 'wrong', 'unanswered', 'excluded'];

export function examAggregates(sittings, { subject = '' } = {}) {
  let known = 0;
  let sumMs = 0;
  let hidden = 0;
  let ungraded = 0;
  const unsure = Object.fromEntries(UNSURE.map((k) => [k, 0]));
  const scored = [];
  const bySubject = new Map();
  for (const s of sittings ?? []) {
    if (isNum(s.timeMs)) {
      known += 1;
      sumMs += s.timeMs;
    }
    if (!s.revealed) {
      hidden += 1;
      continue;
    }
    if (!s.score?.graded) {
      ungraded += 1;
      continue;
    }
    const percents = subjectPercents(s.score);
    const overall = subject ? (percents.has(subject) ? percents.get(subject) : null) : s.score.overall?.percent ?? null;
    for (const k of UNSURE) unsure[k] += Number(s.score.uncertain?.[k]) || 0;
    for (const [label, p] of percents) {
      const e = bySubject.get(label) ?? { sum: 0, n: 0 };
      e.sum += p;
      e.n += 1;
      bySubject.set(label, e);
    }
    scored.push({ ...s, percents, overall: isNum(overall) ? overall : null });
  }
  const total = (sittings ?? []).length;
  const subjects = [...bySubject].map(([label, e]) => ({ label, mean: e.sum / e.n, n: e.n }));
  subjects.sort((a, b) => b.mean - a.mean || (a.label < b.label ? -1 : a.label > b.label ? 1 : 0));
  scored.sort((a, b) => (a.day < b.day ? -1 : a.day > b.day ? 1 : a.sittingId < b.sittingId ? -1 : a.sittingId > b.sittingId ? 1 : 0));
  const two = subjects.length >= 2;
  return {
    total,
    hidden,
    ungraded,
    time: { known, total, avgMs: known > 0 ? sumMs / known : null },
    unsure,
    scored,
    subjects,
    best: two ? subjects[0] : null,
    weakest: two ? subjects[subjects.length - 1] : null,
  };
}

export function examMatches(f, sitting, today) {
  const { fromDay, toDay } = dayBounds(dateRange(f.date, today));
  if (fromDay !== null || toDay !== null) {
    if (!sitting.day) return false;
    if (fromDay !== null && sitting.day < fromDay) return false;
    if (toDay !== null && sitting.day > toDay) return false;
  }
  if (f.examId && sitting.examId !== f.examId) return false;
  if (f.provider && (sitting.provider ?? '') !== f.provider) return false;
  if (f.pubFrom || f.pubTo) {
    if (!sitting.publishedOn) return false;
    if (f.pubFrom && sitting.publishedOn < f.pubFrom) return false;
    if (f.pubTo && sitting.publishedOn > f.pubTo) return false;
  }
  if (f.numbering && sitting.numbering !== f.numbering) return false;
  if (f.mode && sitting.mode !== f.mode) return false;
  if (f.subject && !(sitting.subjects ?? []).includes(f.subject)) return false;
  return true;
}
