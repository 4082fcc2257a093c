import test from 'node:test';
import assert from 'node:assert/strict';
import {
  PLANT_SOURCES,
  STAGES,
  dayCap,
  dayPoints,
  diffGrowth,
  growthRows,
  plantSummary,
  stageOf,
} from '../../../web/js/core/plant.js';
import { offsetsBetween } from '../../../web/js/core/local-day.js';

test('points of a day: full rate, then half rate up to the cap, halves rounded up', () => {
  const cases = [
    ['study', 150, 135],
    ['study', 120, 120],
    ['study', 360, 240],
    ['study', 600, 240],
    ['reviews', 16, 47],
    ['exams', 3, 60],
    ['questions', 400, 130],
    ['questions', 61, 61],
    ['tasks', 5, 68],
    ['study', 0.4, 0],
    ['study', 0.5, 1],
    ['questions', 0, 0],
    ['questions', -5, 0],
    ['questions', Number.NaN, 0],
    ['weeding', 50, 0],
  ];
  for (const [source, amount, points] of cases) assert.equal(dayPoints(source, amount), points, `${source} ${amount}`);
  assert.deepEqual(PLANT_SOURCES.map(dayCap), [240, 130, 83, 90, 60]);
  assert.equal(PLANT_SOURCES.map(dayCap).reduce((a, b) => a + b), 603);
});

test('stages by points, with the way to the next one', () => {
  assert.deepEqual(stageOf(50), { stage: 1, name: 'sprout', points: 50, from: 50, to: 250, progress: 0, toNext: 200 });
  assert.equal(stageOf(49.9).stage, 0);
  assert.equal(stageOf(40).progress, 0.8);
  assert.deepEqual(stageOf(-10), { stage: 0, name: 'seed', points: 0, from: 0, to: 50, progress: 0, toNext: 50 });
  for (const total of [21000, 99999]) {
    const s = stageOf(total);
    assert.equal(s.stage, 9);
    assert.equal(s.name, 'bloom');
    assert.equal(s.to, null);
    assert.equal(s.progress, 1);
    assert.equal(s.toNext, 0);
  }
  STAGES.forEach((from, i) => {
    assert.equal(stageOf(from).stage, i);
    if (i > 0) assert.equal(stageOf(from - 1).stage, i - 1);
  });
});

const dayStart = (day) => Date.UTC(+day.slice(0, 4), +day.slice(5, 7) - 1, +day.slice(8, 10));

test('growth rows: days ascending, sources in order, only above 0 points, ids fixed per source and day', () => {
  const rows = growthRows({
    '2026-11-05': { study: 0.2, questions: 3, reviews: 0, tasks: 0, exams: 1 },
    '2026-11-04': { study: 150, questions: 0, reviews: 16, tasks: 0, exams: 0 },
  }, dayStart);
  assert.deepEqual(rows.map((r) => [r.id, r.points]), [
    ['study:2026-11-04', 135],
    ['reviews:2026-11-04', 47],
    ['questions:2026-11-05', 3],
    ['exams:2026-11-05', 40],
  ]);
  assert.deepEqual(rows[0], {
    id: 'study:2026-11-04', kind: 'study', points: 135, sourceTable: 'session_segment', sourceId: '2026-11-04',
    createdAt: dayStart('2026-11-04'),
  });
  assert.equal(rows[1].sourceTable, 'attempt');
  assert.equal(rows[3].sourceTable, 'exam_sitting');
});

test('the diff writes only what differs and removes what is no longer called for', () => {
  const row = (id, points, extra = {}) => ({ id, kind: id.split(':')[0], points, sourceTable: 'attempt', sourceId: id.split(':')[1], createdAt: 1, ...extra });
  const stored = [row('questions:2026-01-01', 5), row('questions:2026-01-02', 7), row('questions:2026-01-03', 2)];
  const desired = [row('questions:2026-01-01', 5), row('questions:2026-01-02', 8), row('questions:2026-01-04', 1),
    row('questions:2026-01-03', 2, { createdAt: 2 })];
  const { upsert, remove } = diffGrowth(stored, desired);
  assert.deepEqual(upsert.map((r) => r.id), ['questions:2026-01-02', 'questions:2026-01-04', 'questions:2026-01-03']);
  assert.deepEqual(remove, []);
  assert.deepEqual(diffGrowth(desired, desired), { upsert: [], remove: [] });
  assert.deepEqual(diffGrowth(stored, []).remove, stored.map((r) => r.id));
});

test('a summary adds every row, and today only by its own day', () => {
  const rows = growthRows({
    '2026-11-04': { study: 150, questions: 10, reviews: 0, tasks: 0, exams: 0 },
    '2026-11-05': { study: 30, questions: 20, reviews: 1, tasks: 1, exams: 0 },
  }, dayStart);
  const s = plantSummary(rows, '2026-11-05');
  assert.equal(s.total, 135 + 10 + 30 + 20 + 3 + 15);
  assert.deepEqual(s.today, { study: 30, questions: 20, reviews: 3, tasks: 15, exams: 0 });
  assert.equal(s.todayTotal, 68);
  assert.equal(s.stage, 1);
  assert.equal(s.toNext, 250 - s.total);
  assert.deepEqual(plantSummary([], '2026-11-05').today, { study: 0, questions: 0, reviews: 0, tasks: 0, exams: 0 });
});

test('the offsets over a span pin a change of summer time to the second', () => {
  const zone = process.env.TZ;
  process.env.TZ = 'Europe/Berlin';
  try {
    // Summer time began on 2026-03-29 at 02:00 local time (01:00 UTC).
    const pieces = offsetsBetween(new Date(2026, 2, 27, 12).getTime(), new Date(2026, 3, 2, 12).getTime());
    assert.equal(pieces.length, 2);
    assert.deepEqual(pieces.map((p) => p.offset), [3_600_000, 7_200_000]);
    assert.ok(Math.abs(pieces[0].before - Date.UTC(2026, 2, 29, 1)) <= 1000);
    assert.equal(pieces[1].before, null);
    assert.equal(offsetsBetween(Date.UTC(2026, 5, 1), Date.UTC(2026, 5, 20)).length, 1);
  } finally {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  }
});
