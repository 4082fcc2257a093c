import test from 'node:test';
import assert from 'node:assert/strict';
import { GREETING_LINES } from '../../../web/js/core/greeting-lines.js';
import { NAME_MAX, candidates, cleanName, daysSince, pickLine, timeSlot, trueFacts } from '../../../web/js/core/greeting.js';

// 2026-12-19 is a Saturday; 2026-12-18 a Friday.
const at = (day, hour, minute = 0) => new Date(`2026-12-${day}T${String(hour).padStart(2, '0')}:${String(minute).padStart(2, '0')}:00`);
const SAT_0830 = at(19, 8, 30);
const some = { anyRecords: true, studyMs: 0, questionsToday: 0, plant: null, achievementToday: null, daysSinceExam: null };
const ids = (list) => list.map((c) => c.line.id);

test('the table holds 31 lines, each with one condition and both texts', () => {
  assert.equal(GREETING_LINES.length, 31);
  assert.equal(new Set(GREETING_LINES.map((l) => l.id)).size, 31);
  for (const line of GREETING_LINES) {
    const conditions = ['slot', 'day', 'fact'].filter((k) => line[k] !== undefined);
    assert.equal(conditions.length, 1, line.id);
    assert.ok(line.fa && line.en, line.id);
    // The same placeholders in both languages.
    const holes = (text) => (text.match(/\{\w+\}/g) ?? []).sort().join();
    assert.equal(holes(line.fa), holes(line.en), line.id);
  }
  assert.match(GREETING_LINES.find((l) => l.id === 'morning3').en, /let’s/);
  assert.ok(GREETING_LINES.find((l) => l.id === 'morning1').fa.includes('می\u200cخونیم'));
});

test('hours fall into their slots', () => {
  const want = ['late', 'late', 'late', 'late', 'late', 'early', 'early', 'early', 'morning', 'morning', 'morning', 'morning',
    'noon', 'noon', 'noon', 'afternoon', 'afternoon', 'afternoon', 'afternoon', 'evening', 'evening', 'evening', 'evening', 'late'];
  assert.deepEqual(Array.from({ length: 24 }, (_, hour) => timeSlot(hour)), want);
});

test('Saturday 08:30 with no records: the morning, Saturday and first-day lines, the first-day ones twice', () => {
  const list = candidates({ anyRecords: false, studyMs: 0 }, SAT_0830);
  assert.deepEqual(ids(list), ['morning1', 'morning2', 'morning3', 'sat1', 'firstDay1', 'firstDay2']);
  const seen = [];
  for (let i = 0; i < 8; i += 1) seen.push(pickLine({ anyRecords: false }, SAT_0830, { lang: 'en', rnd: () => (i + 0.5) / 8 }).id);
  assert.deepEqual(seen, ['morning1', 'morning2', 'morning3', 'sat1', 'firstDay1', 'firstDay1', 'firstDay2', 'firstDay2']);
});

test('which facts hold', () => {
  const cases = [
    ['no records: only the first day', { anyRecords: false, studyMs: 400 * 60000, questionsToday: 90 }, 9, { firstDay: {} }],
    ['179.6 minutes count as 180', { studyMs: 179.6 * 60000 }, 9, { studiedLong: { time: 180 } }],
    ['179.4 minutes studied', { studyMs: 179.4 * 60000 }, 9, { studied: { time: 179 } }],
    ['4.4 minutes before ten say nothing', { studyMs: 4.4 * 60000 }, 9, {}],
    ['4.4 minutes at ten: not studied', { studyMs: 4.4 * 60000 }, 10, { notStudied: {} }],
    ['4.4 minutes at 22: not studied', { studyMs: 4.4 * 60000 }, 22, { notStudied: {} }],
    ['nothing at 23', {}, 23, {}],
    ['one question', { questionsToday: 1 }, 9, { questions: { n: 1 } }],
    ['49 questions', { questionsToday: 49 }, 9, { questions: { n: 49 } }],
    ['50 questions', { questionsToday: 50 }, 9, { manyQuestions: { n: 50 } }],
    ['plant 30 points away', { plant: { stage: 2, toNext: 30, title: 'Sprout' } }, 9, { plantAlmost: { n: 30 } }],
    ['plant 31 points away', { plant: { stage: 2, toNext: 31, title: 'Sprout' } }, 9, { plant: { stage: 'Sprout' } }],
    ['plant at the top', { plant: { stage: 9, toNext: 0, title: 'Bloom' } }, 9, { plant: { stage: 'Bloom' } }],
    ['plant at stage 0', { plant: { stage: 0, toNext: 5, title: 'Seed' } }, 9, {}],
    ['an achievement today', { achievementToday: 'First book' }, 9, { achievement: { title: 'First book' } }],
    ['last exam 7 days ago', { daysSinceExam: 7 }, 9, { examGap: { days: 7 } }],
    ['last exam 45 days ago', { daysSinceExam: 45 }, 9, { examGap: { days: 45 } }],
    ['last exam 46 days ago', { daysSinceExam: 46 }, 9, {}],
    ['last exam 6 days ago', { daysSinceExam: 6 }, 9, {}],
  ];
  for (const [name, facts, hour, want] of cases) {
    assert.deepEqual(trueFacts({ ...some, ...facts }, at(19, hour)), want, name);
  }
});

test('days since the last sitting are whole days, rounded down', () => {
  const now = at(19, 12).getTime();
  assert.equal(daysSince(now - 7 * 86_400_000, now), 7);
  assert.equal(daysSince(now - 7 * 86_400_000 + 1, now), 6);
  assert.equal(daysSince(null, now), null);
});

test('the last line is not shown again, unless it is the only one', () => {
  // Friday 23:00 with nothing true: late1, late2, fri1, fri2.
  const fri = at(18, 23);
  for (let i = 0; i < 20; i += 1) {
    assert.notEqual(pickLine(some, fri, { last: 'late1', rnd: () => i / 20 }).id, 'late1');
  }
  const only = [{ id: 'solo', slot: 'late', fa: 'تنها', en: 'Alone' }];
  assert.deepEqual(pickLine(some, fri, { last: 'solo', lines: only, lang: 'en' }), { id: 'solo', text: 'Alone' });
  assert.equal(pickLine(some, fri, { lines: [] }), null);
});

test('values are formatted into the text; a missing language falls back to Persian', () => {
  const lines = [{ id: 'x', fact: 'studied', fa: '{time} و {time}', en: '' }, { id: 'y', fact: 'questions', en: '{n} today', fa: '{n}' }];
  const facts = { ...some, studyMs: 30 * 60000, questionsToday: 3 };
  const format = (key, value) => `<${key}:${value}>`;
  assert.equal(pickLine(facts, at(19, 9), { lang: 'en', lines, format, rnd: () => 0 }).text, '<time:30> و <time:30>');
  assert.equal(pickLine(facts, at(19, 9), { lang: 'en', lines, format, rnd: () => 0.99 }).text, '<n:3> today');
});

test('names are cleaned before they are stored', () => {
  const cases = [
    ['   ', ''],
    ['\t\n ', ''],
    [null, ''],
    [undefined, ''],
    ['  Sara   Ahmadi ', 'Sara Ahmadi'],
    ['e\u0301', '\u00e9'],
    ['x'.repeat(40), 'x'.repeat(NAME_MAX)],
    [42, '42'],
  ];
  for (const [input, want] of cases) assert.equal(cleanName(input), want, JSON.stringify(input));
});
