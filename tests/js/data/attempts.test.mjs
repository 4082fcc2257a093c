import test from 'node:test';
import assert from 'node:assert/strict';
import { attemptFixture } from '../support/attempt-fixture.mjs';
import { recordStatements } from '../support/statement-log.mjs';
import { refusedWith } from '../support/refusals.mjs';
import { saveKeyChanges, loadKey } from '../../../web/js/data/answer-keys.js';
import { valueOf, entryKey } from '../../../web/js/core/answer-key.js';
import { isRevealed, publicView, planBatch, batchAttempts } from '../../../web/js/core/attempts.js';
import {
  TOPIC_MAX,
  NOTE_MAX,
  resultShown,
  resultWithheld,
  keyValueFor,
  getRevealMode,
  setRevealMode,
  getLoggerState,
  setLoggerState,
  logAttempt,
  logBatch,
  getAttempt,
  updateAttempt,
  deleteAttempt,
  recentAttempts,
  questionInfo,
  unrevealedAttempts,
  unrevealedCount,
  revealAttempts,
  mistakes,
  setReviewed,
  dayStats,
  recentTopics,
} from '../../../web/js/data/attempts.js';

const HOUR = 3600000;
const count = async (db, where = '1', params = []) => Number((await db.get(`SELECT count(*) AS n FROM attempt WHERE ${where}`, params)).n);
const ids = (records) => records.map((r) => r.id);

test('the fixture holds one withheld, one revealed and one self-marked attempt', async () => {
  const { db, attempts: { withheld, revealed, selfMarked }, book } = await attemptFixture();
  assert.deepEqual([withheld.resultSource, withheld.revealedAt, withheld.result], ['key', null, 'wrong']);
  assert.deepEqual([revealed.resultSource, revealed.revealedAt !== null, revealed.result], ['key', true, 'wrong']);
  assert.deepEqual([selfMarked.resultSource, selfMarked.result, selfMarked.keyVersionId], ['self', 'wrong', null]);
  assert.equal(withheld.chapterTitle, 'Part A', 'the record logged carries its label chapter');
  assert.equal((await getAttempt(db, withheld.id)).chapterTitle, null, 'a continuous book stores no chapter');
  assert.equal(book.numbering, 'continuous');
});

test('storage and screens share one rule of what may be shown', async () => {
  const { db, attempts } = await attemptFixture();
  const shown = await db.all(`SELECT a.id, ${resultShown()} AS shown, (${resultWithheld()}) AS withheld FROM attempt a`);
  assert.equal(shown.length, 3);
  for (const row of shown) {
    const record = await getAttempt(db, row.id);
    assert.equal(Boolean(row.shown), isRevealed(record), record.number);
    assert.equal(Boolean(row.withheld), !isRevealed(record), record.number);
  }
  assert.deepEqual(Object.fromEntries(Object.entries(attempts).map(([k, a]) => [k, publicView(a).hidden])),
    { withheld: true, revealed: false, selfMarked: false });
});

test('the key value of one exact question comes from the latest version', async () => {
  const { db, book, perChapterBook, key } = await attemptFixture();
  const cases = [[1, 3], [3, 'unknown'], [4, 'blank'], [5, null]];
  for (const [number, value] of cases) assert.deepEqual(await keyValueFor(db, book.id, null, number), { versionId: key.versionId, value });
  assert.deepEqual(await keyValueFor(db, book.id, 'some-chapter', 1), { versionId: key.versionId, value: null }, 'null matches only null');
  assert.deepEqual(await keyValueFor(db, perChapterBook.id, perChapterBook.chapters[0].id, 1), { versionId: null, value: null });
  const v2 = await saveKeyChanges(db, book.id, [{ number: 1, value: 4 }]);
  assert.equal(v2.action, 'copy');
  assert.deepEqual(await keyValueFor(db, book.id, null, 1), { versionId: v2.versionId, value: 4 });
});

test('a question the key does not know is self-marked and shown at once', async () => {
  const { db, book, attempts: { selfMarked } } = await attemptFixture();
  const row = await db.get('SELECT result_source, correct_answer, key_version_id, revealed_at, attempted_at FROM attempt WHERE id = ?', [selfMarked.id]);
  assert.deepEqual(row, { result_source: 'self', correct_answer: null, key_version_id: null, revealed_at: row.attempted_at, attempted_at: row.attempted_at });
  const blank = await logAttempt(db, { bookId: book.id, number: 4, chosen: 3, selfResult: 'skipped', at: 5 });
  assert.deepEqual([blank.chosen, blank.result, blank.resultSource, blank.revealedAt], [null, 'skipped', 'self', 5]);
});

test('with results shown later a key-graded attempt counts only as hidden', async () => {
  const { db, book } = await attemptFixture();
  assert.equal(await getRevealMode(db), 'now');
  await setRevealMode(db, 'later');
  assert.equal(await getRevealMode(db), 'later');
  const day = new Date(2025, 3, 1).getTime();
  const attempt = await logAttempt(db, { bookId: book.id, number: 2, chosen: 4, reveal: (await getRevealMode(db)) === 'now', at: day + HOUR });
  assert.equal(attempt.revealedAt, null);
  assert.deepEqual(await dayStats(db, day, day + 24 * HOUR), { total: 1, hidden: 1, correct: 0, wrong: 0, skipped: 0 });
  assert.ok(!ids(await mistakes(db, { includeReviewed: true })).includes(attempt.id), 'no mistake row');
  const info = await questionInfo(db, book.id, null, 2);
  assert.equal(info.attempts, 2);
  assert.notEqual(info.lastSeen.at, attempt.attemptedAt, 'a withheld result is never the last time');

  for (const stored of ['"sometime"', 'null', '{not json']) {
    await db.run("UPDATE settings SET value = ? WHERE key = 'revealMode'", [stored]);
    assert.equal(await getRevealMode(db), 'now', stored);
  }
  await setRevealMode(db, 'whenever');
  assert.equal((await db.get("SELECT value FROM settings WHERE key = 'revealMode'")).value, '"now"');
});

test('the day\'s counts take results only where they may be seen', async () => {
  const { db, DAY, NEXT_DAY } = await attemptFixture();
  assert.deepEqual(await dayStats(db, DAY, NEXT_DAY), { total: 3, hidden: 1, correct: 0, wrong: 2, skipped: 0 });
  assert.deepEqual(await dayStats(db, DAY + 2000, DAY + 3000), { total: 1, hidden: 0, correct: 0, wrong: 1, skipped: 0 }, 'half-open');
  assert.deepEqual(await dayStats(db, NEXT_DAY, NEXT_DAY + 24 * HOUR), { total: 0, hidden: 0, correct: 0, wrong: 0, skipped: 0 });
});

test('logging refuses a question that does not fit the book, and leaves no row', async () => {
  const { db, book, perChapterBook } = await attemptFixture();
  const [one] = perChapterBook.chapters;
  const before = await count(db);
  const cases = [
    [{ bookId: 'missing', number: 1, selfResult: 'wrong' }, 'notFound'],
    [{ bookId: book.id, number: 0, chosen: 1 }, 'badNumber'],
    [{ bookId: book.id, number: '2', chosen: 1 }, 'badNumber'],
    [{ bookId: book.id, number: 41, chosen: 1 }, 'pastBook', 40],
    [{ bookId: perChapterBook.id, number: 1, selfResult: 'wrong' }, 'needsChapter'],
    [{ bookId: perChapterBook.id, chapterId: book.chapters[0].id, number: 1, selfResult: 'wrong' }, 'needsChapter'],
    [{ bookId: perChapterBook.id, chapterId: one.id, number: 4, selfResult: 'wrong' }, 'pastChapter', 3],
    [{ bookId: book.id, number: 1, chosen: 5 }, 'badChoice'],
    [{ bookId: book.id, number: 3, chosen: 2 }, 'needsSelfResult'],
    [{ bookId: book.id, number: 5, chosen: 2, selfResult: 'maybe' }, 'needsSelfResult'],
    [{ bookId: book.id, number: 1, chosen: 1, at: 'yesterday' }, 'badInput'],
    [{ bookId: book.id, number: 1, chosen: 1, at: -1 }, 'badInput'],
  ];
  for (const [input, code, max] of cases) {
    await assert.rejects(logAttempt(db, input), refusedWith(code, (e) => e.max === max), JSON.stringify(input));
  }
  assert.equal(await count(db), before);
});

test('a logged attempt keeps its question, cleaned texts and an unknown duration as unknown', async () => {
  const { db, book, perChapterBook } = await attemptFixture();
  const seen = [];
  db.onWrite((tags) => seen.push(...tags));
  const topic = 'ت'.repeat(70);
  const logged = await logAttempt(db, {
    bookId: book.id, chapterId: book.chapters[1].id, number: 25, chosen: 2, selfResult: 'correct', guessed: true,
    durationMs: NaN, topic: `  ${topic}  `, note: '   ', sessionId: 'run-9', at: 77,
  });
  assert.deepEqual(seen, ['insert:attempt']);
  const stored = await getAttempt(db, logged.id);
  assert.deepEqual(
    [stored.chapterId, stored.topic, stored.note, stored.durationMs, stored.guessed, stored.sessionId, stored.attemptedAt],
    [null, topic.slice(0, TOPIC_MAX), null, null, true, 'run-9', 77],
  );
  assert.equal(logged.chapterTitle, 'Part B');
  assert.deepEqual({ ...stored, chapterTitle: 'Part B' }, logged, 'the returned record is what a read gives');

  const zero = await logAttempt(db, { bookId: book.id, number: 6, chosen: 1, selfResult: 'wrong', durationMs: 0, note: 'n'.repeat(600) });
  const again = await getAttempt(db, zero.id);
  assert.deepEqual([again.durationMs, again.note.length], [0, NOTE_MAX]);

  const [, two] = perChapterBook.chapters;
  const inChapter = await logAttempt(db, { bookId: perChapterBook.id, chapterId: two.id, number: 2, selfResult: 'skipped', durationMs: 1234.6 });
  const read = await getAttempt(db, inChapter.id);
  assert.deepEqual([read.chapterId, read.chapterTitle, read.durationMs, read.reviewed], [two.id, 'Two', 1235, false]);
});

// The batch preview as the batch page makes it: the plan over the key as loaded now.
async function previewedFor(db, book, text, questions) {
  const key = await loadKey(db, book.id);
  return planBatch({ text, questions, keyValueOf: (q) => valueOf(key.entries.get(entryKey(q.chapterId, q.number))) });
}

test('a batch of 250 is written as three INSERTs with times t … t + 249', async () => {
  const { db, driver, book, key } = await attemptFixture();
  await saveKeyChanges(db, book.id, [{ number: 5, value: 2 }]);
  // questions 1–40 over and over: 3 "unknown", 4 "blank", 5 known, others not entered
  const questions = Array.from({ length: 250 }, (_, i) => ({ chapterId: null, number: (i % 40) + 1 }));
  const plan = await previewedFor(db, book, '2'.repeat(250), questions);
  const selfMarks = new Map(plan.rows.filter((r) => r.needsSelf).map((r) => [r.i, 'correct']));
  const { attempts } = batchAttempts(plan, { selfMarks, guessed: new Set([0]) });
  assert.equal(attempts.length, 250);

  const log = recordStatements(driver);
  const t = 1_750_000_000_000;
  assert.equal(await logBatch(db, { bookId: book.id, attempts, reveal: false, sessionId: 'batch-1', at: t }), 250);
  const inserts = log.matching(/^\s*INSERT INTO attempt/);
  assert.deepEqual(inserts.map((sql) => sql.split('), (').length), [100, 100, 50]);
  const stored = await db.all('SELECT * FROM attempt WHERE session_id = ? ORDER BY attempted_at', ['batch-1']);
  assert.deepEqual(stored.map((r) => r.attempted_at), Array.from({ length: 250 }, (_, i) => t + i));
  assert.deepEqual(stored.map((r) => r.number), questions.map((q) => q.number), 'the batch keeps its order');
  const q5 = stored.filter((r) => r.number === 5);
  assert.ok(q5.every((r) => r.result_source === 'key' && r.result === 'correct' && r.revealed_at === null && r.key_version_id !== key.versionId));
  const self = stored.filter((r) => r.result_source === 'self');
  assert.ok(self.length > 0 && self.every((r) => r.revealed_at === t && r.key_version_id === null));
  assert.ok(stored.every((r) => r.duration_ms === null && r.topic === null && r.note === null && r.study_session_id === null));
  assert.deepEqual(stored.map((r) => r.guessed).filter(Boolean), [1]);
});

async function previewed(db, book, text) {
  return previewedFor(db, book, text, Array.from({ length: 40 }, (_, i) => ({ chapterId: null, number: i + 1 })));
}

test('a batch whose key changed after the preview is refused whole and stores nothing', async () => {
  const { db, book } = await attemptFixture();
  const before = await count(db);
  // [text from question 1, the key change made between preview and save]
  const cases = [
    ['12', { number: 1, value: 2 }],
    ['12', { number: 2, value: null }],
    // the mended case: previewed self-marked, then the key learned the answer
    ['1234 2', { number: 5, value: 2 }],
    ['1234', { number: 3, value: 'blank' }],
    ['--', { number: 2, value: 'unknown' }],
  ];
  for (const [text, change] of cases) {
    const plan = await previewed(db, book, text);
    const { attempts } = batchAttempts(plan, { selfMarks: Object.fromEntries(plan.rows.map((r) => [r.i, 'wrong'])) });
    await saveKeyChanges(db, book.id, [change]);
    await assert.rejects(logBatch(db, { bookId: book.id, attempts, reveal: true }), refusedWith('keyChanged', (e) => e.number === change.number),
      `${text} after ${JSON.stringify(change)}`);
    assert.equal(await count(db), before);
  }
  const unchanged = await previewed(db, book, '1-');
  await saveKeyChanges(db, book.id, [{ number: 30, value: 1 }]);
  const { attempts } = batchAttempts(unchanged);
  assert.equal(await logBatch(db, { bookId: book.id, attempts }), 2, 'another question\'s change is no reason to refuse');
});

test('batch rows made without a preview are graded by the key that knows them', async () => {
  const { db, book } = await attemptFixture();
  const before = await count(db);
  const bare = (fields) => ({ chapterId: null, guessed: false, ...fields });
  const cases = [
    [[bare({ number: 1, chosen: 1, correctAnswer: 2, result: 'wrong', resultSource: 'key' })], 'keyChanged'],
    [[bare({ number: 5, chosen: 1, correctAnswer: null, result: 'wrong', resultSource: 'self' })], null],
    [[bare({ number: 1, chosen: 1, correctAnswer: null, result: 'correct', resultSource: 'self' })], 'keyChanged'],
    [[bare({ number: 41, chosen: 1, result: 'wrong', resultSource: 'self' })], 'pastBook'],
    [[bare({ number: 6, chosen: 1, result: 'maybe', resultSource: 'self' })], 'needsSelfResult'],
    [[bare({ number: 6, chosen: 7, result: 'wrong', resultSource: 'self' })], 'badChoice'],
    [[bare({ number: 1, chosen: 3, correctAnswer: 3, result: 'wrong', resultSource: 'key', keyValue: 3 })], null],
  ];
  let saved = 0;
  for (const [attempts, code] of cases) {
    if (code) {
      await assert.rejects(logBatch(db, { bookId: book.id, attempts }), refusedWith(code), JSON.stringify(attempts));
    } else {
      saved += await logBatch(db, { bookId: book.id, attempts });
    }
  }
  assert.equal(await count(db), before + saved);
  const last = (await recentAttempts(db, { limit: 1 }))[0];
  assert.deepEqual([last.number, last.result, last.resultSource], [1, 'correct', 'key'], 'the stored grade is the key\'s, not the caller\'s');
  await assert.rejects(logBatch(db, { bookId: 'missing', attempts: [] }), refusedWith('notFound'));
  await assert.rejects(logBatch(db, { bookId: book.id, attempts: 'all' }), refusedWith('badInput'));
  assert.equal(await logBatch(db, { bookId: book.id, attempts: [] }), 0);
});

// 24 attempts at 6 times, 4 sharing each; ids are random, so ties fall anywhere.
async function crowded(db, book) {
  const made = [];
  for (let i = 0; i < 24; i += 1) {
    const at = 1_000_000 + Math.floor(i / 4) * 1000;
    const input = i % 3 === 0
      ? { bookId: book.id, number: 1, chosen: 2, at, sessionId: `run-${i % 2}` }
      : { bookId: book.id, number: 10 + i, chosen: 1, selfResult: i % 2 ? 'wrong' : 'correct', guessed: i % 5 === 0, at };
    made.push(await logAttempt(db, input));
  }
  return made;
}

const newestFirst = (a, b) => b.attemptedAt - a.attemptedAt || (a.id < b.id ? 1 : a.id > b.id ? -1 : 0);

async function readAll(read, limit) {
  const out = [];
  let cursor = null;
  for (let guard = 0; guard < 100; guard += 1) {
    const pageRows = await read({ limit, cursor });
    out.push(...pageRows);
    if (pageRows.length < limit) return out;
    cursor = pageRows[pageRows.length - 1];
  }
  throw new Error('paging never ended');
}

test('paging across equal times loses and repeats nothing', async () => {
  const { db, book } = await attemptFixture();
  const made = await crowded(db, book);
  const all = await db.all('SELECT id FROM attempt');
  const lists = [
    ['recent', (p) => recentAttempts(db, p), () => true],
    ['withheld', (p) => unrevealedAttempts(db, p), (a) => !isRevealed(a)],
    ['mistakes', (p) => mistakes(db, p), (a) => isRevealed(a) && (a.result !== 'correct' || a.guessed)],
  ];
  for (const [name, read, keep] of lists) {
    const everything = await Promise.all(all.map((r) => getAttempt(db, r.id)));
    const want = everything.filter(keep).sort(newestFirst).map((a) => a.id);
    assert.ok(want.length >= 5, name);
    for (const limit of [1, 3, 4, 5, 100]) assert.deepEqual(ids(await readAll(read, limit)), want, `${name} by ${limit}`);
  }
  // The page after a cursor starts exactly after the cursor's record.
  const tied = made.filter((a) => a.attemptedAt === 1_002_000).sort(newestFirst);
  const cursor = tied[1];
  const next = await recentAttempts(db, { limit: 3, cursor });
  assert.deepEqual(ids(next), [tied[2].id, tied[3].id, made.filter((a) => a.attemptedAt === 1_001_000).sort(newestFirst)[0].id]);
});

test('every list reads its page through an index', async () => {
  const { db, driver, book } = await attemptFixture();
  await crowded(db, book);
  const cursor = (await recentAttempts(db, { limit: 2 }))[1];
  const log = recordStatements(driver);
  const reads = [
    [() => recentAttempts(db, { cursor }), /USING INDEX attempt_time/],
    [() => unrevealedAttempts(db, { cursor }), /USING INDEX attempt_unrevealed/],
    [() => unrevealedCount(db), /USING (COVERING )?INDEX attempt_unrevealed/],
    [() => mistakes(db, { cursor }), /USING INDEX attempt_mistakes[\s\S]*attempt_question_time/],
    [() => questionInfo(db, book.id, null, 1), /USING (COVERING )?INDEX attempt_question_time/],
    [() => recentTopics(db, book.id), /USING (COVERING )?INDEX attempt_topic/],
    [() => dayStats(db, 0, 2_000_000), /USING (COVERING )?INDEX attempt_time/],
    [() => keyValueFor(db, book.id, null, 3), /answer_entry_question_v6/],
  ];
  for (const [read, index] of reads) {
    log.clear();
    await read();
    const calls = [...log.calls];
    assert.ok(calls.length >= 1);
    for (const call of calls) {
      assert.doesNotMatch(call.sql, /\bOFFSET\b/i);
      const steps = (await db.all(`EXPLAIN QUERY PLAN ${call.sql}`, call.params)).map((r) => r.detail);
      assert.match(steps.join(' | '), index, call.sql);
      assert.ok(!steps.some((step) => /^SCAN \w+$/.test(step)), `no step reads a whole table:\n${steps.join('\n')}`);
    }
  }
});

test('an edit regrades against the stored answer after the key changed', async () => {
  const { db, book, attempts: { revealed, selfMarked, withheld } } = await attemptFixture();
  // revealed: question 2, key answer 1, chose 2
  const v2 = await saveKeyChanges(db, book.id, [{ number: 2, value: 4 }]);
  assert.equal(v2.action, 'copy');
  await updateAttempt(db, revealed.id, { chosen: 1 });
  let stored = await getAttempt(db, revealed.id);
  assert.deepEqual([stored.chosen, stored.correctAnswer, stored.result, stored.keyVersionId], [1, 1, 'correct', revealed.keyVersionId]);
  await updateAttempt(db, revealed.id, { chosen: 4, selfResult: 'correct' });
  stored = await getAttempt(db, revealed.id);
  assert.deepEqual([stored.chosen, stored.result, stored.resultSource, stored.revealedAt], [4, 'wrong', 'key', revealed.revealedAt]);

  await updateAttempt(db, selfMarked.id, { selfResult: 'correct', guessed: true, durationMs: null, topic: ' optics ', note: '' });
  stored = await getAttempt(db, selfMarked.id);
  assert.deepEqual([stored.chosen, stored.result, stored.guessed, stored.durationMs, stored.topic, stored.note], [2, 'correct', true, null, 'optics', null]);
  await updateAttempt(db, selfMarked.id, { durationMs: 3000 });
  await updateAttempt(db, selfMarked.id, { durationMs: null });
  assert.equal((await getAttempt(db, selfMarked.id)).durationMs, null, 'an empty time makes it unknown');
  await updateAttempt(db, selfMarked.id, { note: 'kept' });
  stored = await getAttempt(db, selfMarked.id);
  assert.deepEqual([stored.result, stored.topic, stored.note, stored.guessed], ['correct', 'optics', 'kept', true], 'fields not named stay');

  await updateAttempt(db, withheld.id, { chosen: 3 });
  stored = await getAttempt(db, withheld.id);
  assert.deepEqual([stored.result, stored.revealedAt], ['correct', null], 'an edit never reveals');

  await assert.rejects(updateAttempt(db, 'missing', { chosen: 1 }), refusedWith('notFound'));
  await assert.rejects(updateAttempt(db, revealed.id, { chosen: 0 }), refusedWith('badChoice'));
  await assert.rejects(updateAttempt(db, selfMarked.id, { selfResult: 'great' }), refusedWith('needsSelfResult'));
  assert.equal((await getAttempt(db, revealed.id)).chosen, 4, 'a refused edit changes nothing');
});

test('revealing by ids, by logging run or all', async () => {
  const { db, book, attempts: { withheld, revealed } } = await attemptFixture();
  const seen = [];
  db.onWrite((tags) => seen.push(...tags));
  assert.equal(await revealAttempts(db, { ids: [] }), 0);
  assert.equal(await revealAttempts(db, {}), 0);
  assert.deepEqual(seen, [], 'a choice that names nothing writes nothing');
  assert.equal(await revealAttempts(db, { ids: [revealed.id, 'missing'] }), 0, 'already shown');
  assert.equal(await unrevealedCount(db), 1);
  assert.equal(await revealAttempts(db, { ids: [withheld.id] }), 1);
  assert.notEqual((await getAttempt(db, withheld.id)).revealedAt, null);
  assert.equal(await unrevealedCount(db), 0);

  const run = [];
  for (let i = 0; i < 7; i += 1) run.push(await logAttempt(db, { bookId: book.id, number: 1, chosen: 1, sessionId: 'run-x', at: 10 + i }));
  const other = await logAttempt(db, { bookId: book.id, number: 1, chosen: 3, sessionId: 'run-y', at: 20 });
  const firstPage = await unrevealedAttempts(db, { limit: 2 });
  assert.deepEqual(ids(firstPage), [other.id, run[6].id]);
  assert.equal(await revealAttempts(db, { sessionId: 'run-x' }), 7, 'also those not on the page');
  assert.deepEqual(ids(await unrevealedAttempts(db)), [other.id]);
  assert.equal(await revealAttempts(db, { all: true }), 1);
  assert.equal(await unrevealedCount(db), 0);

  const many = [];
  for (let i = 0; i < 3; i += 1) many.push((await logAttempt(db, { bookId: book.id, number: 1, chosen: 2 })).id);
  const long = [...Array.from({ length: 1200 }, (_, i) => `none-${i}`), ...many];
  assert.equal(await revealAttempts(db, { ids: long }), 3, 'a long list is cut to the statement limit');
});

test('mistakes: visible wrong, skipped or guessed results, not reviewed, with tries', async () => {
  const { db, book, perChapterBook, attempts: { withheld, revealed, selfMarked } } = await attemptFixture();
  assert.deepEqual(ids(await mistakes(db)), [revealed.id, selfMarked.id], 'never a withheld result');
  const correctGuess = await logAttempt(db, { bookId: book.id, number: 1, chosen: 3, guessed: true, reveal: true, at: 10 });
  await logAttempt(db, { bookId: book.id, number: 1, chosen: 3, reveal: true, at: 11 });
  const [one] = perChapterBook.chapters;
  const skipped = await logAttempt(db, { bookId: perChapterBook.id, chapterId: one.id, number: 2, selfResult: 'skipped', at: 12 });
  await logAttempt(db, { bookId: perChapterBook.id, chapterId: one.id, number: 2, selfResult: 'correct', at: 13 });

  const list = await mistakes(db);
  assert.deepEqual(ids(list), [revealed.id, selfMarked.id, skipped.id, correctGuess.id]);
  assert.deepEqual(list.map((a) => a.tries), [1, 1, 2, 3], 'tries count every attempt of the same question');
  assert.deepEqual(ids(await mistakes(db, { bookId: perChapterBook.id })), [skipped.id]);
  assert.deepEqual(ids(await mistakes(db, { bookId: perChapterBook.id, chapterId: perChapterBook.chapters[1].id })), []);

  await setReviewed(db, revealed.id, true);
  assert.notEqual((await db.get('SELECT reviewed_at FROM attempt WHERE id = ?', [revealed.id])).reviewed_at, null);
  assert.deepEqual(ids(await mistakes(db)), [selfMarked.id, skipped.id, correctGuess.id]);
  const withReviewed = await mistakes(db, { includeReviewed: true });
  assert.deepEqual([withReviewed[0].id, withReviewed[0].reviewed], [revealed.id, true]);
  await setReviewed(db, revealed.id, false);
  assert.equal(ids(await mistakes(db))[0], revealed.id);
  assert.ok(!ids(await mistakes(db, { includeReviewed: true })).includes(withheld.id));
});

test('a question\'s history counts every attempt but gives only a visible last result', async () => {
  const { db, book, perChapterBook } = await attemptFixture();
  assert.deepEqual(await questionInfo(db, book.id, null, 9), { attempts: 0, lastSeen: null });
  assert.deepEqual(await questionInfo(db, book.id, null, 1), { attempts: 1, lastSeen: null }, 'only a withheld attempt');
  const seenAt = new Date(2025, 4, 1).getTime();
  await logAttempt(db, { bookId: book.id, number: 1, chosen: 3, reveal: true, at: seenAt });
  await logAttempt(db, { bookId: book.id, number: 1, chosen: 2, reveal: false, at: seenAt + 5 });
  assert.deepEqual(await questionInfo(db, book.id, null, 1), { attempts: 3, lastSeen: { result: 'correct', at: seenAt } });
  const [one, two] = perChapterBook.chapters;
  await logAttempt(db, { bookId: perChapterBook.id, chapterId: one.id, number: 1, selfResult: 'wrong', at: 3 });
  assert.deepEqual(await questionInfo(db, perChapterBook.id, two.id, 1), { attempts: 0, lastSeen: null });
  assert.deepEqual(await questionInfo(db, perChapterBook.id, one.id, 1), { attempts: 1, lastSeen: { result: 'wrong', at: 3 } });
});

test('deleting removes one attempt; topics come newest first; the logger\'s place is kept', async () => {
  const { db, book, attempts: { revealed } } = await attemptFixture();
  await deleteAttempt(db, revealed.id);
  assert.equal(await getAttempt(db, revealed.id), null);
  assert.equal(await count(db), 2);

  const topics = ['waves', 'optics', 'waves', 'heat', 'motion', 'optics'];
  for (let i = 0; i < topics.length; i += 1) {
    await logAttempt(db, { bookId: book.id, number: 10 + i, selfResult: 'wrong', topic: topics[i], at: 100 + i });
  }
  assert.deepEqual(await recentTopics(db, book.id), ['optics', 'motion', 'heat', 'waves']);
  assert.deepEqual(await recentTopics(db, book.id, { limit: 2 }), ['optics', 'motion']);
  assert.deepEqual(await recentTopics(db, 'other'), []);

  assert.deepEqual(await getLoggerState(db), {});
  const place = { subjectId: 's', bookId: book.id, chapterId: null, number: 12 };
  await setLoggerState(db, place);
  assert.deepEqual(await getLoggerState(db), place);
});
