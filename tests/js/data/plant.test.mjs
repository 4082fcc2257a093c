import test from 'node:test';
import assert from 'node:assert/strict';
import { openMemoryDb } from '../support/memory-driver.mjs';
import { addAttempt, addBook, addKey, addQuestions, addSitting, addStudy, addTask, at } from '../support/progress-records.mjs';
import { plantDaily, plantState, recalcGrowth, getPlantSeen, setPlantSeen } from '../../../web/js/data/plant.js';
import { dayFromNumber, localDaySql } from '../../../web/js/core/local-day.js';

const DAY = '2026-11-04';

test('a question again within 10 minutes does not count; one exactly 10 minutes later neither', async () => {
  const { db } = await openMemoryDb();
  const book = await addBook(db);
  for (const clock of ['10:00', '10:05', '10:20']) await addAttempt(db, { bookId: book, number: 7, time: at(DAY, clock) });
  // Another question, and the same number in a chapter, count on their own.
  await addAttempt(db, { bookId: book, number: 8, time: at(DAY, '10:01') });
  const perChapter = await addBook(db, { numbering: 'per_chapter' });
  for (const ch of ['ch1', 'ch2']) {
    await db.run("INSERT INTO chapter (id, book_id, title, created_at, updated_at) VALUES (?, ?, 'C', 0, 0)", [ch, perChapter]);
  }
  await addAttempt(db, { bookId: perChapter, chapterId: 'ch1', number: 7, time: at(DAY, '10:02') });
  await addAttempt(db, { bookId: perChapter, chapterId: 'ch2', number: 7, time: at(DAY, '10:03') });
  // Exactly 10 minutes after the previous one: a repeat.
  await addAttempt(db, { bookId: book, number: 9, time: at(DAY, '11:00') });
  await addAttempt(db, { bookId: book, number: 9, time: at(DAY, '11:10') });
  // Every six minutes: the previous attempt decides, counted or not.
  for (const clock of ['12:00', '12:06', '12:12', '12:18']) await addAttempt(db, { bookId: book, number: 10, time: at(DAY, clock) });
  const daily = await plantDaily(db);
  assert.equal(daily[DAY].questions, 2 + 1 + 2 + 1 + 1);
  // The cheap count from the day's start gives the same.
  const cheap = await plantDaily(db, { base: {}, since: at(DAY, '13:00') });
  assert.equal(cheap[DAY].questions, daily[DAY].questions);
});

test('reviews count only seen mistakes that were reviewed; a hidden key result is a question but no review', async () => {
  const { db } = await openMemoryDb();
  const book = await addBook(db);
  const keyVersionId = await addKey(db, book);
  const time = at(DAY, '09:00');
  const reviewedAt = at(DAY, '20:00');
  const rows = [
    { result: 'wrong', reviewedAt },
    { result: 'skipped', reviewedAt },
    { result: 'correct', guessed: true, reviewedAt },
    { result: 'correct', reviewedAt },
    { result: 'wrong' },
    { result: 'wrong', keyVersionId, revealed: false, reviewedAt },
    { result: 'wrong', keyVersionId, revealed: true, reviewedAt },
  ];
  for (const [i, row] of rows.entries()) await addAttempt(db, { bookId: book, number: i + 1, time, ...row });
  const daily = await plantDaily(db);
  assert.equal(daily[DAY].questions, 7);
  assert.equal(daily[DAY].reviews, 4);
});

test('study minutes split at midnight; tasks and exams by the day they were done', async () => {
  const { db } = await openMemoryDb();
  await addStudy(db, [[at('2026-11-04', '23:30'), at('2026-11-05', '00:45')]]);
  await db.run("INSERT INTO study_session (id, created_at) VALUES ('open', 0)");
  await db.run("INSERT INTO session_segment (id, session_id, started_at) VALUES ('running', 'open', ?)", [at('2026-11-05', '08:00')]);
  await addTask(db, { day: '2026-11-01', doneAt: at('2026-11-05', '10:00') });
  await addTask(db, { day: '2026-11-05', status: 'skipped' });
  await addTask(db, { day: '2026-11-05' });
  await addSitting(db, { finishedAt: at('2026-11-04', '18:00') });
  await db.run("INSERT INTO exam_sitting (id, exam_id, started_at) VALUES ('unfinished', 'exam-1', 0)");
  const daily = await plantDaily(db);
  assert.deepEqual(daily, {
    '2026-11-04': { study: 30, questions: 0, reviews: 0, tasks: 0, exams: 1 },
    '2026-11-05': { study: 45, questions: 0, reviews: 0, tasks: 1, exams: 0 },
  });
});

test('recounting writes the rows once; deleting a session takes its points away', async () => {
  const { db } = await openMemoryDb();
  const heard = [];
  db.onWrite((tags) => heard.push(...tags));
  await addStudy(db, [[at('2026-11-03', '10:00'), at('2026-11-03', '12:30')]], { id: 'keep' });
  const gone = await addStudy(db, [[at('2026-11-04', '10:00'), at('2026-11-04', '11:00')]]);
  heard.length = 0;
  const first = await recalcGrowth(db, { at: at('2026-11-04', '15:00') });
  assert.deepEqual(heard, [], 'the growth rows are written quietly');
  assert.equal(first.changed, 2);
  assert.equal(first.total, 135 + 60);
  assert.deepEqual(first.today, { study: 60, questions: 0, reviews: 0, tasks: 0, exams: 0 });
  assert.equal(first.todayTotal, 60);
  const row = await db.get("SELECT * FROM growth_log WHERE id = 'study:2026-11-03'");
  assert.deepEqual(row, { id: 'study:2026-11-03', kind: 'study', points: 135, source_table: 'session_segment',
    source_id: '2026-11-03', created_at: at('2026-11-03', '00:00') });
  assert.equal((await recalcGrowth(db, { at: at('2026-11-04', '15:00') })).changed, 0);

  await db.run('DELETE FROM study_session WHERE id = ?', [gone]);
  const after = await recalcGrowth(db, { at: at('2026-11-04', '15:00') });
  assert.equal(after.changed, 1);
  assert.equal(after.total, 135);
  assert.equal((await recalcGrowth(db, { at: at('2026-11-04', '15:00') })).changed, 0);
  const stored = await plantState(db, { at: at('2026-11-03', '15:00') });
  assert.deepEqual([stored.total, stored.todayTotal, stored.stage], [135, 135, 1]);
});

test('a failed write leaves the stored rows as they were', async () => {
  const { db } = await openMemoryDb();
  await addStudy(db, [[at(DAY, '10:00'), at(DAY, '11:00')]]);
  await recalcGrowth(db, { at: at(DAY, '12:00') });
  await addStudy(db, [[at('2026-11-05', '10:00'), at('2026-11-05', '11:00')]]);
  await db.exec("CREATE TRIGGER no_growth BEFORE INSERT ON growth_log BEGIN SELECT RAISE(ABORT, 'full'); END");
  await assert.rejects(recalcGrowth(db, { at: at(DAY, '12:00') }));
  assert.deepEqual((await db.all('SELECT id FROM growth_log')).map((r) => r.id), [`study:${DAY}`]);
});

test('the cheap recount keeps earlier days from its base and counts from the start of the day of `since`', async () => {
  const { db } = await openMemoryDb();
  const book = await addBook(db);
  await addQuestions(db, book, at('2026-11-03', '10:00'), 5);
  await addQuestions(db, book, at('2026-11-04', '10:00'), 3, { firstNumber: 100 });
  const base = { '2026-11-03': { study: 0, questions: 99, reviews: 0, tasks: 0, exams: 0 } };
  const daily = await plantDaily(db, { base, since: at('2026-11-04', '18:00') });
  assert.equal(daily['2026-11-03'].questions, 99, 'days before come from the base');
  assert.equal(daily['2026-11-04'].questions, 3);
  // A repeat across midnight is still a repeat.
  await addAttempt(db, { bookId: book, number: 200, time: at('2026-11-04', '23:58') });
  await addAttempt(db, { bookId: book, number: 200, time: at('2026-11-05', '00:03') });
  const next = await plantDaily(db, { base: {}, since: at('2026-11-05', '09:00') });
  assert.equal(next['2026-11-05'], undefined);
});

test('local day numbers in SQL stay on local midnights across a change of summer time', async () => {
  const zone = process.env.TZ;
  process.env.TZ = 'Europe/Berlin';
  try {
    const { db } = await openMemoryDb();
    const from = new Date(2026, 2, 27, 12).getTime();
    const to = new Date(2026, 3, 2, 12).getTime();
    const sql = `SELECT ${localDaySql('t', from, to)} AS n FROM (SELECT ? AS t)`;
    for (const d of [28, 29, 30, 31]) {
      const midnight = new Date(2026, 2, d).getTime();
      assert.equal(dayFromNumber((await db.get(sql, [midnight])).n), `2026-03-${d}`);
      assert.equal(dayFromNumber((await db.get(sql, [midnight - 1])).n), `2026-03-${d - 1}`);
    }
  } finally {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  }
});

test('the stage already celebrated is a setting, written quietly, that only rises', async () => {
  const { db } = await openMemoryDb();
  const heard = [];
  db.onWrite((tags) => heard.push(...tags));
  assert.equal(await getPlantSeen(db), null);
  await setPlantSeen(db, 3);
  assert.equal(await getPlantSeen(db), 3);
  // A recount that read the setting before this one wrote it does not lower it.
  await setPlantSeen(db, 1);
  assert.equal(await getPlantSeen(db), 3);
  await setPlantSeen(db, 4);
  assert.equal(await getPlantSeen(db), 4);
  assert.deepEqual(heard, []);
});
