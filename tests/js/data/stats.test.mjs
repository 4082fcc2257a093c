import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { openMemoryDb } from '../support/memory-driver.mjs';
import { statsFixture, D1, D2, D3, AT, EVIL } from '../support/stats-fixture.mjs';
import { questionStats, questionNames, examStats, timeStats, scoredSittings } from '../../../web/js/data/stats.js';

async function fixture() {
  const { db, driver } = await openMemoryDb();
  await statsFixture(db);
  return { db, driver };
}

const opts = { today: D3 };

test('question figures over the whole fixture, every value as worked out by hand', async () => {
  const { db } = await fixture();
  const tags = [];
  db.onWrite((t) => tags.push(...t));
  const s = await questionStats(db, {}, opts);
  assert.deepEqual(tags, [], 'a statistics load announces no write');
  assert.deepEqual(await db.all("SELECT name FROM sqlite_temp_master WHERE type = 'table'"), []);
  // Temporary tables stay in memory: the pragma says so, or the build does when the pragma is left at 0.
  const store = (await db.get('PRAGMA temp_store')).temp_store;
  const built = await db.get("SELECT 1 AS x FROM pragma_compile_options WHERE compile_options = 'TEMP_STORE=2'");
  assert.ok(store === 2 || (store === 0 && built));
  const chap = (c) => ({ chapterId: null, chap: c });
  assert.deepEqual(s, {
    attempts: 9,
    unique: 5,
    waiting: 1,
    key: { correct: 1, wrong: 0, skipped: 0 },
    self: { correct: 3, wrong: 3, skipped: 1 },
    all: { correct: 4, wrong: 3, skipped: 1 },
    guessed: { total: 2, hidden: 1, correct: 1, wrong: 0, skipped: 0 },
    time: { sumMs: 165000, known: 3, total: 9 },
    review: { mistakes: 5, reviewed: 1 },
    tree: [
      { subjectId: 'S1', bookId: 'B1', chap: 'C1', attempts: 5, unique: 2, correct: 2, wrong: 2, skipped: 0, sumMs: 120000, known: 2 },
      { subjectId: 'S1', bookId: 'B1', chap: 'C2', attempts: 2, unique: 1, correct: 1, wrong: 1, skipped: 0, sumMs: 0, known: 0 },
      { subjectId: 'S2', bookId: 'B2', chap: 'P1', attempts: 1, unique: 1, correct: 0, wrong: 0, skipped: 1, sumMs: 0, known: 0 },
      { subjectId: null, bookId: 'B3', chap: null, attempts: 1, unique: 1, correct: 1, wrong: 0, skipped: 0, sumMs: 45000, known: 1 },
    ],
    days: [
      { day: D1, correct: 1, wrong: 1, skipped: 0 },
      { day: D2, correct: 2, wrong: 1, skipped: 0 },
      { day: D3, correct: 1, wrong: 1, skipped: 1 },
    ],
    weeks: [{ week: '2026-03-21', correct: 3, wrong: 2 }, { week: '2026-03-28', correct: 1, wrong: 1 }],
    slowest: [
      { attemptId: 'a7', bookId: 'B1', bookTitle: 'Physics problems', ...chap('C1'), number: 7, numbering: 'continuous', durationMs: 90000, attemptedAt: s.slowest[0].attemptedAt },
      { attemptId: 'a9', bookId: 'B3', bookTitle: ' Loose sheets', ...chap(null), number: 3, numbering: 'continuous', durationMs: 45000, attemptedAt: s.slowest[1].attemptedAt },
      { attemptId: 'a6', bookId: 'B1', bookTitle: 'Physics problems', ...chap('C1'), number: 7, numbering: 'continuous', durationMs: 30000, attemptedAt: s.slowest[2].attemptedAt },
    ],
    repeated: [{ bookId: 'B1', bookTitle: 'Physics problems', ...chap('C1'), number: 5, numbering: 'continuous', wrong: 2, tries: 3 }],
    repeatedTotal: 1,
    // a4 and a5 share one instant: correct counts first, wrong latest; a1 → a2 → a3 is wrong → right → wrong.
    pairs: [{ first: 'correct', last: 'wrong', n: 1 }, { first: 'wrong', last: 'wrong', n: 1 }],
  });
});

test('each filter picks the attempts it names', async () => {
  const { db } = await fixture();
  const cases = [
    [{ result: 'waiting' }, 1, 1],
    [{ result: 'wrong' }, 3, 0],
    [{ attempt: 'first' }, 5, 0], // a1, a4 (the smaller id on one instant), a6, a8, a9
    [{ attempt: 'repeat' }, 4, 1],
    [{ text: 'ميكنم' }, 1, 0], // Arabic letters, no half-space: matches a8's note
    [{ text: 'حرکت' }, 1, 0], // a topic
    [{ text: '100%' }, 0, 0],
    [{ chapterId: 'C1' }, 5, 1],
    [{ chapterId: 'P1' }, 1, 0],
    [{ chapterId: 'nope' }, 0, 0],
    [{ subjectId: '-' }, 1, 0],
    [{ subjectId: 'S1', bookId: 'B1' }, 7, 1],
    [{ time: { op: 'lt', a: 40 } }, 1, 0],
    [{ time: { op: 'unknown' } }, 6, 0],
    [{ time: { op: 'between', a: '۹۰', b: 30 } }, 3, 1],
    [{ date: { preset: 'custom', fromDay: D3, toDay: D3 } }, 4, 1],
    [{ date: { preset: 'today' } }, 4, 1],
    [{ guessed: 'yes', source: 'key' }, 2, 1],
    [{ reviewed: 'yes' }, 1, 0],
  ];
  for (const [filters, attempts, waiting] of cases) {
    const s = await questionStats(db, filters, opts);
    assert.deepEqual([s.attempts, s.waiting], [attempts, waiting], JSON.stringify(filters));
  }
  assert.deepEqual(await db.all("SELECT name FROM sqlite_temp_master WHERE type = 'table'"), []);
});

test('temporary tables are dropped when a step fails, and the failure reaches the caller', async () => {
  const { db } = await fixture();
  await assert.rejects(questionStats(db, {}, { ...opts, limit: 'x'.repeat(3) }), /datatype mismatch|mismatch/i);
  assert.deepEqual(await db.all("SELECT name FROM sqlite_temp_master WHERE type = 'table'"), []);
  assert.equal((await questionStats(db, { attempt: 'first' }, opts)).attempts, 5);
});

test('names for the filter lists', async () => {
  const { db } = await fixture();
  const names = await questionNames(db);
  assert.deepEqual(names.subjects, [{ id: 'S1', name: 'Physics' }, { id: 'S2', name: 'Math' }]);
  assert.deepEqual(names.books.map((b) => [b.id, b.subjectId, b.numbering, b.archived]),
    [['B3', null, 'continuous', false], ['B2', 'S2', 'per_chapter', false], ['B1', 'S1', 'continuous', false]]);
  assert.deepEqual(names.chapters.map((c) => c.id), ['C1', 'C2', 'P1', 'P2']);
  assert.deepEqual(names.topics, [{ bookId: 'B1', topic: 'a, b', n: 1 }, { bookId: 'B3', topic: 'حرکت', n: 1 }]);
});

test('exam figures: hidden and keyless sittings are counted apart, scores as the result page gives them', async () => {
  const { db } = await fixture();
  const e = await examStats(db, {}, opts);
  assert.deepEqual([e.total, e.hidden, e.ungraded, e.anyFinished], [3, 1, 1, true]);
  assert.deepEqual(e.time, { known: 1, total: 3, avgMs: 40 * 60000 });
  assert.deepEqual(e.unsure, { total: 2, correct: 0, wrong: 1, unanswered: 1, excluded: 0 });
  // Physics: 1 right, 1 wrong of 3 counted with negative marking = 2/9; «زیست»: question 4 cancelled, 5 right.
  assert.deepEqual(e.subjects.map((s) => [s.label, Number(s.mean.toFixed(4)), s.n]), [['زیست', 100, 1], ['Physics', 22.2222, 1]]);
  assert.equal(e.best.label, 'زیست');
  assert.equal(e.scored.length, 1);
  assert.equal(Number(e.scored[0].overall.toFixed(4)), 48.1481);
  assert.deepEqual(e.rows.map((r) => [r.sittingId, r.day, r.revealed, r.graded, r.overall === null ? null : Number(r.overall.toFixed(1)), Object.keys(r.percents).length]),
    [['ST2', D3, true, false, null, 0], ['ST3', D2, false, true, null, 0], ['ST1', D1, true, true, 48.1, 2]]);
  assert.deepEqual(e.options, { exams: [{ id: 'E1', name: 'Mock one' }, { id: 'E2', name: EVIL }], providers: ['گاج'], subjects: ['Physics', 'زیست', 'Math'] });
  const bio = await examStats(db, { subject: 'زیست' }, opts);
  assert.deepEqual([bio.total, bio.scored.length, bio.scored[0].overall], [2, 1, 100]);
  const paper = await examStats(db, { mode: 'paper' }, opts);
  assert.deepEqual([paper.total, paper.time.known, paper.time.avgMs], [1, 0, null]);
  const sittings = await scoredSittings(db);
  assert.deepEqual(sittings.map((s) => [s.sittingId, s.timeMs, s.subjects]), [['ST1', 2400000, ['Physics', 'زیست']], ['ST3', null, ['Physics', 'زیست']], ['ST2', null, ['Math']]]);
  const { db: empty } = await openMemoryDb();
  const none = await examStats(empty, {}, opts);
  assert.deepEqual([none.anyFinished, none.total, none.rows], [false, 0, []]);
});

test('study-time figures split by local day, with the open session up to now', async () => {
  const { db } = await fixture();
  const t = await timeStats(db, { date: { preset: 'custom', fromDay: D1, toDay: D3 } }, { today: D3, at: AT });
  const h = 3600000;
  assert.deepEqual({ ...t, tasks: t.tasks.map((x) => x.id) }, {
    range: { fromDay: D1, toDay: D3 },
    total: 4 * h,
    bySubject: [{ subjectId: null, ms: 2 * h, name: null }, { subjectId: 'S1', ms: h, name: 'Physics' }, { subjectId: 'S2', ms: h, name: 'Math' }],
    byDay: { [D1]: h, [D2]: h, '2026-03-28': h, [D3]: h },
    bars: { unit: 'day', bars: [[D1, h], [D2, h], ['2026-03-28', h], ['2026-03-29', 0], [D3, h]].map(([key, ms]) => ({ key, ms })) },
    questionsByDay: { [D1]: 2, [D2]: 3, [D3]: 4 },
    sessions: { count: 2, totalMs: 3 * h },
    tasks: ['t1', 't2'],
    any: true,
    filtered: false,
  });
  // "All time" starts on the day of the first record (a9 at D1 00:10).
  assert.deepEqual((await timeStats(db, {}, { today: D3, at: AT })).range, { fromDay: D1, toDay: D3 });
  // The session from D2 23:00 to 01:00 with the range ending at D2's midnight counts one hour, on the last day.
  const cut = await timeStats(db, { date: { preset: 'custom', fromDay: D2, toDay: D2 } }, { today: D3, at: AT });
  assert.deepEqual([cut.total, cut.byDay, cut.sessions.count], [h, { [D2]: h }, 1]);
  const physics = await timeStats(db, { subjects: ['S1'], date: { preset: 'custom', fromDay: D1, toDay: D3 } }, { today: D3, at: AT });
  assert.deepEqual([physics.total, physics.questionsByDay, physics.tasks.map((x) => x.id), physics.filtered], [h, { [D1]: 1, [D2]: 3, [D3]: 3 }, ['t1'], true]);
  const notes = await timeStats(db, { text: 'فصل', date: { preset: 'custom', fromDay: D1, toDay: D3 } }, { today: D3, at: AT });
  assert.deepEqual([notes.total, notes.questionsByDay, notes.tasks.length], [h, { [D1]: 1 }, 0]);
  const { db: empty } = await openMemoryDb();
  const none = await timeStats(empty, {}, { today: D3, at: AT });
  assert.deepEqual([none.any, none.range], [false, { fromDay: D3, toDay: D3 }]);
});

test('the figures come out the same in a zone whose clock changes inside the records', { skip: process.env.STATS_ZONE_CHILD === '1' }, () => {
  for (const zone of ['Europe/London', 'America/New_York']) {
    // The runner's own context variable would make the inner run report to this one instead of failing.
    const { NODE_TEST_CONTEXT, ...env } = process.env;
    const run = spawnSync(process.execPath, ['--test', '--test-reporter=dot', new URL(import.meta.url).pathname], {
      env: { ...env, TZ: zone, STATS_ZONE_CHILD: '1' }, encoding: 'utf8',
    });
    assert.equal(run.status, 0, `${zone}\n${run.stdout}\n${run.stderr}`);
  }
});
