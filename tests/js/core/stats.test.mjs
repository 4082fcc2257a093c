import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  ratio, accuracy, avgTime, pctText, dateRange, dayBounds, byWeek, timeBars, jalaliMonthGrid, monthsBetween,
  heatLevel, daysBetween, jalaliIso, emptyFilters, normalizeFilters, activeChips, removeChip, searchText,
  textMatches, questionWhere, sessionWhere, improvement, plannedVsActual, subjectPercents, examAggregates,
  examMatches, dayFromNumber, textSql,
} from '../../../web/js/core/stats.js';
import { offsetsBetween } from '../../../web/js/core/local-day.js';
import { addDays, dayStart, isoDay } from '../../../web/js/core/study.js';

test('ratio marks small bases and has no value on a base of 0', () => {
  for (const [part, base, value, small] of [[3, 0, null, false], [3, 9, 100 / 3, true], [3, 10, 30, false], [0, 1, 0, true]]) {
    const r = ratio(part, base);
    assert.equal(r.value === null ? null : Number(r.value.toFixed(6)), value === null ? null : Number(value.toFixed(6)));
    assert.equal(r.small, small, `${part}/${base}`);
  }
  assert.deepEqual(accuracy({ correct: 3, wrong: 1, skipped: 9 }).base, 4);
  assert.deepEqual(avgTime({ sumMs: 0, known: 0, total: 5 }), { avgMs: null, known: 0, total: 5, coverage: ratio(0, 5) });
  assert.equal(avgTime({ sumMs: 3000, known: 2, total: 4 }).avgMs, 1500);
});

test('pctText rounds to one decimal, halves up, and never writes -0', () => {
  for (const [v, text] of [[66.66, '66.7'], [78.0, '78'], [-0.04, '0'], [12.25, '12.3'], [100, '100'], [null, null]]) {
    assert.equal(pctText({ value: v }), text, String(v));
  }
});

test('date presets give half-open local ranges', () => {
  const today = '2026-11-03'; // a Tuesday
  const days = (r) => dayBounds(r);
  assert.deepEqual(days(dateRange({ preset: 'today' }, today)), { fromDay: today, toDay: today });
  assert.deepEqual(days(dateRange({ preset: 'week' }, today)), { fromDay: '2026-10-31', toDay: '2026-11-06' });
  assert.deepEqual(days(dateRange({ preset: 'month' }, today)), { fromDay: '2026-10-23', toDay: '2026-11-21' });
  assert.deepEqual(dateRange({ preset: 'all' }, today), { from: null, to: null });
  assert.deepEqual(days(dateRange({ preset: 'custom', fromDay: '', toDay: '2026-01-05' }, today)), { fromDay: null, toDay: '2026-01-05' });
  for (let i = 0; i < 400; i += 13) {
    const d = addDays('2026-01-01', i);
    const r = dateRange({ preset: '30d' }, d);
    assert.equal(daysBetween(...Object.values(dayBounds(r))).length, 30);
    assert.equal(r.to, dayStart(addDays(d, 1)));
  }
});

test('weeks start on Saturday; more than 62 days become weekly bars', () => {
  assert.deepEqual(byWeek([{ day: '2026-11-06', c: 1 }, { day: '2026-11-07', c: 2 }, { day: '2026-10-31', c: 4, w: 1 }], ['c', 'w']),
    [{ week: '2026-10-31', c: 5, w: 1 }, { week: '2026-11-07', c: 2, w: 0 }]);
  const d62 = daysBetween('2026-01-01', addDays('2026-01-01', 61));
  assert.equal(timeBars(d62, {}).unit, 'day');
  assert.equal(timeBars(d62, {}).bars.length, 62);
  const d63 = daysBetween('2026-01-01', addDays('2026-01-01', 62));
  const weekly = timeBars(d63, { '2026-01-01': 5, '2026-01-02': 7 });
  assert.equal(weekly.unit, 'week');
  assert.deepEqual(weekly.bars[0], { key: '2025-12-27', ms: 12 });
});

test('the calendar grid, months between and heat levels', () => {
  const grid = jalaliMonthGrid(1405, 8); // 1 Aban 1405 is Friday 2026-10-23
  assert.equal(grid.weeks[0].filter((c) => c === null).length, 6);
  assert.equal(grid.weeks[0][6], '2026-10-23');
  assert.ok(grid.weeks.every((w) => w.length === 7));
  assert.equal(jalaliIso('2026-10-23'), '1405-08-01');
  const m = monthsBetween('2024-01-01', '2026-11-03');
  assert.equal(m.months.length, 12);
  assert.equal(m.clipped, true);
  assert.deepEqual(m.months[0], { jy: 1405, jm: 8 });
  assert.deepEqual(monthsBetween('2026-10-25', '2026-11-03'), { months: [{ jy: 1405, jm: 8 }], clipped: false });
  for (const [v, max, lv] of [[0, 10, 0], [-1, 10, 0], [5, 0, 1], [1, 100, 1], [100, 100, 4], [50, 100, 2], [75, 100, 3]]) {
    assert.equal(heatLevel(v, max), lv, `${v}/${max}`);
  }
  assert.equal(daysBetween('2000-01-01', '2030-01-01').length, 4000);
});

test('junk stored filters come back clean', () => {
  const subjects = Array.from({ length: 50 }, (_, i) => `s${i}`);
  const cases = [
    ['questions', null, emptyFilters('questions')],
    ['questions', 'x', emptyFilters('questions')],
    ['questions', { date: { preset: 'decade' }, result: 'great', guessed: true, bookId: 7 }, emptyFilters('questions')],
    ['time', { date: { preset: 'x' }, subjects: [...subjects, 's1', '', 5], text: 'a'.repeat(90) },
      { date: { preset: 'all', fromDay: '', toDay: '' }, subjects: subjects.slice(0, 40), text: 'a'.repeat(60) }],
    ['questions', { date: { preset: 'custom', fromDay: '2026-05-01', toDay: '2026-04-01' } },
      { ...emptyFilters('questions'), date: { preset: 'custom', fromDay: '2026-04-01', toDay: '2026-05-01' } }],
    ['exams', { pubFrom: '2026-02-01', pubTo: '2026-01-01', numbering: 'x', mode: 'paper', provider: '  گاج ' },
      { ...emptyFilters('exams'), pubFrom: '2026-01-01', pubTo: '2026-02-01', mode: 'paper', provider: 'گاج' }],
  ];
  for (const [tab, raw, want] of cases) assert.deepEqual(normalizeFilters(tab, raw), want, JSON.stringify(raw));
  const time = (t) => normalizeFilters('questions', { time: t }).time;
  assert.deepEqual(time({ op: 'between', a: 90, b: 30 }), { op: 'between', a: 30, b: 90 });
  assert.deepEqual(time({ op: 'between', a: '۱۲٫۵', b: '' }), { op: '', a: null, b: null });
  assert.deepEqual(time({ op: 'lt', a: '' }), { op: '', a: null, b: null });
  assert.deepEqual(time({ op: 'gt', a: '۴۵' }), { op: 'gt', a: 45, b: null });
  assert.deepEqual(time({ op: 'lt', a: '1,5' }), { op: 'lt', a: 1.5, b: null });
  assert.deepEqual(time({ op: 'lt', a: -3 }), { op: '', a: null, b: null });
  assert.deepEqual(time({ op: 'unknown', a: 4 }), { op: 'unknown', a: null, b: null });
});

test('chips come in a fixed order and removing a parent clears its children', () => {
  const f = normalizeFilters('questions', {
    text: 'x', time: { op: 'lt', a: 3 }, topic: 't', chapterId: 'c', bookId: 'b', subjectId: 's', date: { preset: 'today' },
  });
  assert.deepEqual(activeChips('questions', f).map((c) => c.key), ['date', 'subjectId', 'bookId', 'chapterId', 'topic', 'time', 'text']);
  assert.deepEqual(activeChips('questions', removeChip('questions', f, 'subjectId')).map((c) => c.key), ['date', 'time', 'text']);
  assert.deepEqual(activeChips('questions', removeChip('questions', f, 'bookId')).map((c) => c.key), ['date', 'subjectId', 'time', 'text']);
  const e = normalizeFilters('exams', { pubFrom: '2026-01-01', subject: 'ریاضی' });
  assert.deepEqual(activeChips('exams', e), [{ key: 'pub', value: { from: '2026-01-01', to: '' } }, { key: 'subject', value: 'ریاضی' }]);
  assert.deepEqual(activeChips('exams', removeChip('exams', e, 'pub')).map((c) => c.key), ['subject']);
  assert.deepEqual(activeChips('time', normalizeFilters('time', { subjects: ['-'] })), [{ key: 'subjects', value: ['-'] }]);
});

test('the notes search ignores Arabic letter forms, half-spaces and spaces', () => {
  assert.equal(searchText('مي‌كنم  X'), 'میکنمx');
  assert.ok(textMatches('ميكنم', 'امروز می‌کنم'));
  assert.ok(textMatches('', null));
  assert.ok(!textMatches('abc', 'ab c d'.replace('c', 'x')));
  assert.deepEqual(textSql('50%_\\', ['note']).params, ['%50\\%\\_\\\\%']);
});

test('question filters become conditions on the attempt table with bound values', () => {
  const f = normalizeFilters('questions', {
    subjectId: 's1', result: 'waiting', guessed: 'no', attempt: 'first', text: 'a', time: { op: 'between', a: 2, b: 1 },
  });
  const q = questionWhere(f, '2026-11-03');
  assert.equal(q.needsFirst, true);
  assert.match(q.where, /NOT \(result_source = 'self' OR revealed_at IS NOT NULL\)/);
  assert.deepEqual(q.params, ['s1', 0, 1000, 2000]);
  assert.match(q.textTable.sql, /^CREATE TEMP TABLE st_text AS SELECT id FROM attempt WHERE/);
  assert.equal(questionWhere(emptyFilters('questions'), '2026-11-03').where, '1');
  const chap = (chapter) => questionWhere({ ...emptyFilters('questions'), chapterId: 'c' }, '2026-11-03', { chapter });
  assert.equal(chap(null).where, '0');
  assert.equal(chap({ id: 'other' }).where, '0');
  assert.equal(chap({ id: 'c', bookId: 'b', numbering: 'continuous', qFrom: null, qTo: 30 }).where, '0');
  assert.deepEqual(chap({ id: 'c', bookId: 'b', numbering: 'continuous', qFrom: 1, qTo: 30 }).params, ['b', 1, 30]);
  assert.deepEqual(chap({ id: 'c', bookId: 'b', numbering: 'per_chapter' }).params, ['c']);
  const s = sessionWhere({ subjects: ['a', '-'], text: '' });
  assert.equal(s.where, '(s.subject_id IN (?) OR s.subject_id IS NULL)');
  assert.deepEqual(s.params, ['a']);
});

test('improvement looks only at the first and the latest seen result', () => {
  const r = improvement([
    { first: 'wrong', last: 'wrong', n: 1 }, // wrong → right → wrong
    { first: 'correct', last: 'wrong', n: 2 },
    { first: 'wrong', last: 'correct', n: 3 },
    { first: 'correct', last: 'correct', n: 4 },
  ]);
  assert.deepEqual([r.questions, r.stayedNotRight, r.worse, r.improved, r.stayedRight], [10, 1, 2, 3, 4]);
  assert.equal(r.first.value, 60);
  assert.equal(r.latest.value, 70);
  const p = plannedVsActual([
    { status: 'done', plannedMin: 60, progress: { ms: 1800000 } },
    { status: 'skipped', plannedMin: null, progress: { ms: 60000 } },
  ]);
  assert.deepEqual([p.done, p.skipped, p.withPlan, p.withoutPlan, p.actualWithoutPlanMs, p.share.value, p.share.small], [1, 1, 1, 1, 60000, 50, false]);
  assert.equal(plannedVsActual([]).share.value, null);
});

test('exam aggregates keep hidden and ungraded sittings out of the figures', () => {
  const score = (overall, sections, uncertain = {}) => ({ graded: true, overall: { percent: overall }, sections, uncertain });
  const sittings = [
    { sittingId: 'b', day: '2026-02-01', revealed: true, timeMs: 600, score: score(50, [{ subjectName: 'ریاضی', percent: 40, weight: 3 }, { subjectName: 'ریاضی', percent: 80, weight: 1 }, { title: ' زیست ', percent: -10 }], { total: 2, wrong: 1, correct: 1 }) },
    { sittingId: 'a', day: '2026-01-01', revealed: true, timeMs: null, score: score(20, [{ subjectName: 'ریاضی', percent: 20 }]) },
    { sittingId: 'h', day: '2026-01-02', revealed: false, timeMs: 1000, score: score(99, []) },
    { sittingId: 'u', day: '2026-01-03', revealed: true, score: { graded: false, sections: [] } },
  ];
  const all = examAggregates(sittings);
  assert.deepEqual([all.total, all.hidden, all.ungraded, all.time.known, all.time.avgMs], [4, 1, 1, 2, 800]);
  assert.deepEqual(all.scored.map((s) => s.sittingId), ['a', 'b']);
  assert.deepEqual(all.subjects.map((s) => [s.label, s.mean, s.n]), [['ریاضی', 35, 2], ['زیست', -10, 1]]);
  assert.equal(all.best.label, 'ریاضی');
  assert.equal(all.weakest.label, 'زیست');
  assert.deepEqual([all.unsure.total, all.unsure.correct, all.unsure.wrong], [2, 1, 1]);
  const bio = examAggregates(sittings, { subject: 'زیست' });
  assert.deepEqual(bio.scored.map((s) => s.overall), [null, -10]);
  const one = examAggregates([sittings[1]]);
  assert.equal(one.best, null);
  assert.equal(one.weakest, null);
  assert.deepEqual([...subjectPercents(sittings[0].score, 'ریاضی')], [['ریاضی', 50]]);
  const sitting = { day: '2026-01-05', examId: 'e', provider: null, publishedOn: null, numbering: 'booklets', mode: 'app', subjects: ['ریاضی'] };
  const f = (o) => normalizeFilters('exams', o);
  assert.ok(examMatches(f({}), sitting, '2026-01-10'));
  assert.ok(!examMatches(f({ pubFrom: '2025-01-01' }), sitting, '2026-01-10'));
  assert.ok(!examMatches(f({ subject: 'زیست' }), sitting, '2026-01-10'));
  assert.ok(!examMatches(f({ date: { preset: 'today' } }), sitting, '2026-01-10'));
  assert.ok(!examMatches(f({ date: { preset: 'today' } }), { ...sitting, day: null }, '2026-01-05'));
  assert.ok(examMatches(f({ date: { preset: 'today' } }), sitting, '2026-01-05'));
});

test('day numbers of the offsets in force stay on local midnights in this zone', () => {
  const from = dayStart('2026-01-01');
  const to = dayStart('2027-01-01');
  const pieces = offsetsBetween(from, to);
  const offset = (t) => pieces.find((p) => p.before === null || t < p.before).offset;
  for (let t = from; t < to; t += 3600 * 1000 * 7) {
    assert.equal(dayFromNumber(Math.floor((t + offset(t)) / 86400000)), isoDay(t));
  }
});

test('day numbers stay on local midnights across a clock change', () => {
  const code = `
    import { dayFromNumber } from './web/js/core/stats.js';
    import { offsetsBetween } from './web/js/core/local-day.js';
    import { dayStart, isoDay } from './web/js/core/study.js';
    const from = dayStart('2026-03-01'), to = dayStart('2026-11-03');
    const pieces = offsetsBetween(from, to);
    const offset = (t) => pieces.find((p) => p.before === null || t < p.before).offset;
    let bad = 0;
    for (let t = from; t < to; t += 60 * 1000 * 17) if (dayFromNumber(Math.floor((t + offset(t)) / 86400000)) !== isoDay(t)) bad++;
    console.log(JSON.stringify({ changes: pieces.length - 1, bad }));`;
  for (const zone of ['Europe/London', 'America/New_York']) {
    const run = spawnSync(process.execPath, ['--input-type=module', '-e', code], {
      cwd: new URL('../../../', import.meta.url), env: { ...process.env, TZ: zone }, encoding: 'utf8',
    });
    assert.equal(run.status, 0, run.stderr);
    assert.deepEqual(JSON.parse(run.stdout), { changes: 2, bad: 0 }, zone);
  }
});
