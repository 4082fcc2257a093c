import test from 'node:test';
import assert from 'node:assert/strict';
import { openMemoryDb } from '../support/memory-driver.mjs';
import { addBook, addLog, addQuestions, addSitting, addStudy, addTask, at } from '../support/progress-records.mjs';
import {
  achievementFacts,
  evaluateAchievements,
  getCelebrated,
  markCelebrated,
  refreshProgress,
  sittingFact,
} from '../../../web/js/data/achievements.js';
import { getPlantSeen } from '../../../web/js/data/plant.js';

const stateOf = (list, code) => list.find((s) => s.code === code);
const unlockOf = (db, code) => db.get('SELECT * FROM achievement WHERE code = ?', [code]);
const TODAY = '2026-11-05';
const NOW = at(TODAY, '15:00');

test('99 questions yesterday and one today unlock 100 questions now; reached yesterday, at yesterday\'s noon', async () => {
  const { db } = await openMemoryDb();
  const book = await addBook(db);
  await addQuestions(db, book, at('2026-11-04', '08:00'), 99);
  await addQuestions(db, book, at(TODAY, '09:00'), 1, { firstNumber: 500 });
  const states = await evaluateAchievements(db, { at: NOW });
  const s = stateOf(states, 'questions_100');
  assert.deepEqual([s.unlocked, s.isNew, s.day, s.unlockedAt], [true, true, TODAY, NOW]);
  assert.deepEqual(await unlockOf(db, 'questions_100'), { code: 'questions_100', unlocked_at: NOW, source_table: 'attempt', source_id: TODAY });
  assert.deepEqual([stateOf(states, 'questions_500').value, stateOf(states, 'questions_500').unlocked], [100, false]);

  const { db: db2 } = await openMemoryDb();
  const book2 = await addBook(db2);
  await addQuestions(db2, book2, at('2026-11-04', '08:00'), 100);
  await evaluateAchievements(db2, { at: NOW });
  assert.equal((await unlockOf(db2, 'questions_100')).unlocked_at, at('2026-11-04', '12:00'));
  // Reached earlier the same morning: noon would be later than the check, so the check's time.
  const { db: db3 } = await openMemoryDb();
  const book3 = await addBook(db3);
  await addQuestions(db3, book3, at('2026-11-04', '08:00'), 100);
  await evaluateAchievements(db3, { at: at('2026-11-05', '00:30') });
  assert.equal((await unlockOf(db3, 'questions_100')).unlocked_at, at('2026-11-04', '12:00'));
});

test('one-off facts: the first book, file and backup by creation time; an unlock stays after its record is gone', async () => {
  const { db } = await openMemoryDb();
  const later = await addBook(db, { createdAt: at('2026-11-03') });
  const first = await addBook(db, { createdAt: at('2026-11-01') });
  await addLog(db, { direction: 'import', kind: 'vemobackup', createdAt: at('2026-10-01') });
  const file = await addLog(db, { direction: 'import', kind: 'ai-text', createdAt: at('2026-11-02') });
  await addLog(db, { direction: 'export', kind: 'vemo', createdAt: at('2026-10-01') });
  const facts = await achievementFacts(db, { daily: {} });
  assert.deepEqual(facts.firstBook, { id: first, day: '2026-11-01' });
  assert.deepEqual(facts.firstImport, { id: file, day: '2026-11-02' });
  assert.equal(facts.firstBackup, null);
  await evaluateAchievements(db, { at: NOW });
  assert.deepEqual(await unlockOf(db, 'first_book'), { code: 'first_book', unlocked_at: at('2026-11-01', '12:00'), source_table: 'book', source_id: first });
  await db.run('DELETE FROM book WHERE id IN (?, ?)', [first, later]);
  const states = await evaluateAchievements(db, { at: NOW });
  assert.deepEqual([stateOf(states, 'first_book').unlocked, stateOf(states, 'first_book').done], [true, false]);
  assert.equal((await db.get('SELECT count(*) AS n FROM achievement')).n, 2);
});

test('a complete chapter: every question of the latest key version, per chapter or by range', async () => {
  const { db } = await openMemoryDb();
  const cont = await addBook(db, { createdAt: 1 });
  await db.run(`INSERT INTO chapter (id, book_id, sort, title, q_from, q_to, created_at, updated_at)
    VALUES ('r1', ?, 0, 'A', 1, 3, 0, 0), ('r2', ?, 1, 'B', 4, 5, 0, 0)`, [cont, cont]);
  await db.run("INSERT INTO answer_key (id, book_id, created_at) VALUES ('k', ?, 0)", [cont]);
  await db.run(`INSERT INTO answer_key_version (id, answer_key_id, version, created_at)
    VALUES ('v1', 'k', 1, 0), ('v2', 'k', 2, 0)`);
  // Version 1 had the whole first chapter; the latest has only part of it, and all of the second.
  await db.run(`INSERT INTO answer_entry (version_id, number, state, answer) VALUES
    ('v1', 1, 'known', 1), ('v1', 2, 'known', 1), ('v1', 3, 'known', 1),
    ('v2', 1, 'known', 1), ('v2', 2, 'blank', NULL), ('v2', 4, 'unknown', NULL), ('v2', 5, 'known', 2)`);
  assert.deepEqual((await achievementFacts(db, { daily: {} })).chapterKey, { id: 'r2', day: null });
  await db.run("DELETE FROM answer_entry WHERE version_id = 'v2' AND number = 5");
  assert.equal((await achievementFacts(db, { daily: {} })).chapterKey, null);

  const per = await addBook(db, { numbering: 'per_chapter', createdAt: 2 });
  await db.run(`INSERT INTO chapter (id, book_id, title, q_count, created_at, updated_at)
    VALUES ('p1', ?, 'One', 2, 0, 0), ('p0', ?, 'Empty', 0, 0, 0)`, [per, per]);
  await db.run("INSERT INTO answer_key (id, book_id, created_at) VALUES ('kp', ?, 0)", [per]);
  await db.run("INSERT INTO answer_key_version (id, answer_key_id, version, created_at) VALUES ('vp', 'kp', 1, 0)");
  await db.run("INSERT INTO answer_entry (version_id, chapter_id, number, state, answer) VALUES ('vp', 'p1', 1, 'known', 3)");
  assert.equal((await achievementFacts(db, { daily: {} })).chapterKey, null);
  await db.run("INSERT INTO answer_entry (version_id, chapter_id, number, state, answer) VALUES ('vp', 'p1', 2, 'known', 4)");
  assert.deepEqual((await achievementFacts(db, { daily: {} })).chapterKey, { id: 'p1', day: null });
  // Once stored, the costly fact is not read again.
  assert.equal((await achievementFacts(db, { daily: {}, skip: ['first_chapter_key'] })).chapterKey, null);
});

test('routine, plan tasks, hours and exams from the records', async () => {
  const { db } = await openMemoryDb();
  for (const day of ['2026-11-01', '2026-11-02', '2026-11-04', '2026-11-05']) await addStudy(db, [[at(day, '10:00'), at(day, '10:20')]]);
  let states = await evaluateAchievements(db, { at: NOW });
  assert.deepEqual([stateOf(states, 'routine').unlocked, stateOf(states, 'routine').value], [false, 4]);
  assert.equal(stateOf(states, 'hours_1').unlocked, true);
  await addStudy(db, [[at('2026-11-07', '10:00'), at('2026-11-07', '10:20')]]);
  states = await evaluateAchievements(db, { at: at('2026-11-07', '11:00') });
  assert.deepEqual([stateOf(states, 'routine').isNew, stateOf(states, 'routine').day], [true, '2026-11-07']);

  // 2026-10-31 is a Saturday.
  const ids = [];
  for (const [day, done] of [['2026-10-31', '2026-10-31'], ['2026-11-01', '2026-11-02'], ['2026-11-03', '2026-11-03'],
    ['2026-11-06', '2026-11-04'], ['2026-11-02', '2026-11-08']]) ids.push(await addTask(db, { day, doneAt: at(done, '09:00') }));
  states = await evaluateAchievements(db, { at: at('2026-11-08', '11:00') });
  assert.deepEqual([stateOf(states, 'week_tasks').sourceId, stateOf(states, 'week_tasks').day], [ids[4], '2026-11-08']);
  assert.equal(stateOf(states, 'first_task').day, '2026-10-31');
  for (let i = 0; i < 5; i += 1) await addSitting(db, { finishedAt: at('2026-11-08', `0${i}:30`) });
  states = await evaluateAchievements(db, { at: at('2026-11-08', '11:00') });
  assert.deepEqual([stateOf(states, 'first_exam').unlocked, stateOf(states, 'exams_5').unlocked], [true, true]);
});

test('scored sittings feed the improvement rule only when revealed and graded', async () => {
  const { db } = await openMemoryDb();
  const section = (subjectName, title, correct, wrong, counted) => ({ subjectName, title, correct, wrong, counted });
  const scored = (sittingId, finishedAt, revealed, sections, graded = true) => ({
    sittingId, provider: 'Gaj', finishedAt, startedAt: finishedAt - 1, revealed, score: { graded, negative: false, sections },
  });
  const items = [
    scored('s1', at('2026-11-01'), true, [section('Physics', 'P1', 4, 6, 10)]),
    scored('s2', at('2026-11-02'), false, [section('Physics', 'P1', 9, 1, 10)]),
    scored('s3', at('2026-11-03'), true, [section(null, ' Physics ', 3, 2, 6), section('', 'Physics', 2, 2, 4)]),
  ];
  assert.deepEqual(sittingFact(items[2]).subjects, [{ label: 'Physics', counted: 10, percent: 50 }]);
  const states = await evaluateAchievements(db, { at: NOW, scoredSittings: async () => items });
  const s = stateOf(states, 'improved');
  assert.deepEqual([s.unlocked, s.sourceId, s.day], [true, 's3', '2026-11-03']);
  const none = await achievementFacts(db, { daily: {}, scoredSittings: async () => [] });
  assert.deepEqual(none.sittings, []);
});

test('the first recount unlocks what the records earned and celebrates none; a later unlock is celebrated until marked', async () => {
  const { db } = await openMemoryDb();
  const heard = [];
  db.onWrite((tags) => heard.push(...tags));
  const book = await addBook(db, { createdAt: at('2026-11-01') });
  await addQuestions(db, book, at('2026-11-04', '08:00'), 60);
  await addStudy(db, [[at('2026-11-04', '10:00'), at('2026-11-04', '12:00')]]);
  heard.length = 0;
  const first = await refreshProgress(db, { at: NOW });
  assert.deepEqual(heard, [], 'the bookkeeping is quiet');
  assert.deepEqual(first.celebrate, []);
  assert.equal(first.stageUp, false);
  assert.deepEqual(await getCelebrated(db), ['first_book', 'hours_1']);
  assert.equal(await getPlantSeen(db), first.plant.stage);
  assert.equal(first.plant.total, 180);
  assert.equal(first.achievements.length, 21);

  await addQuestions(db, book, at(TODAY, '09:00'), 40, { firstNumber: 100 });
  let next = await refreshProgress(db, { at: NOW, onlyNewQuestions: true });
  assert.deepEqual(next.celebrate, ['questions_100']);
  assert.equal(next.plant.total, 220);
  next = await refreshProgress(db, { at: NOW, onlyNewQuestions: true });
  assert.deepEqual(next.celebrate, ['questions_100'], 'stays pending until shown');
  assert.equal(next.plant.changed, 0, 'a second recount changes nothing');
  await markCelebrated(db, ['questions_100', 'not_a_code']);
  assert.deepEqual(await getCelebrated(db), ['first_book', 'hours_1', 'questions_100']);
  assert.deepEqual((await refreshProgress(db, { at: NOW })).celebrate, []);
});

test('a new plant stage is celebrated once, even after falling back and growing again', async () => {
  const { db } = await openMemoryDb();
  await refreshProgress(db, { at: NOW });
  const session = await addStudy(db, [[at(TODAY, '08:00'), at(TODAY, '09:00')]]);
  let r = await refreshProgress(db, { at: NOW });
  assert.deepEqual([r.plant.stage, r.stageUp], [1, true]);
  r = await refreshProgress(db, { at: NOW });
  assert.equal(r.stageUp, false);
  await db.run('DELETE FROM study_session WHERE id = ?', [session]);
  assert.equal((await refreshProgress(db, { at: NOW })).plant.stage, 0);
  await addStudy(db, [[at(TODAY, '10:00'), at(TODAY, '11:00')]]);
  r = await refreshProgress(db, { at: NOW });
  assert.deepEqual([r.plant.stage, r.stageUp], [1, false]);
});

test('a quiet recount after a restore celebrates nothing and marks everything', async () => {
  const { db } = await openMemoryDb();
  await refreshProgress(db, { at: NOW });
  await addBook(db, { createdAt: at(TODAY) });
  await addStudy(db, [[at(TODAY, '08:00'), at(TODAY, '09:00')]]);
  const r = await refreshProgress(db, { at: NOW, quietly: true });
  assert.deepEqual([r.celebrate, r.stageUp], [[], false]);
  assert.deepEqual(await getCelebrated(db), ['first_book', 'hours_1']);
  assert.equal(await getPlantSeen(db), 1);
});

test('the cheap recount counts a question logged just before midnight when it runs after it', async () => {
  const { db } = await openMemoryDb();
  const book = await addBook(db);
  const before = at('2026-11-04', '23:59');
  await refreshProgress(db, { at: before });
  await addQuestions(db, book, at('2026-11-04', '23:59', 30), 1);
  const after = await refreshProgress(db, { at: at(TODAY, '00:00', 30), onlyNewQuestions: true });
  assert.equal(after.plant.daily['2026-11-04']?.questions, 1);
  assert.equal(after.plant.total, 1);
});
