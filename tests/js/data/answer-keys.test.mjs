import test from 'node:test';
import assert from 'node:assert/strict';
import { openMemoryDb } from '../support/memory-driver.mjs';
import { recordStatements } from '../support/statement-log.mjs';
import { refusedWith } from '../support/refusals.mjs';
import { ruleError as databaseRuleError } from '../../../web/js/data/errors.js';
import { addSubject, saveBook, getBook } from '../../../web/js/data/repos.js';
import {
  ruleError,
  loadKey,
  versionReferenced,
  saveKeyChanges,
  checkChanges,
  applyKeyChangesTx,
  keyProgress,
  setBookTotal,
  getEditorState,
  setEditorState,
} from '../../../web/js/data/answer-keys.js';
import { logAttempt } from '../../../web/js/data/attempts.js';

async function setup() {
  const { db, driver } = await openMemoryDb();
  const subjectId = await addSubject(db, { name: 'Maths', category: 'specialized' });
  const continuousId = await saveBook(db, {
    title: 'Continuous', subjectId, numbering: 'continuous', qTotal: 2000,
    chapters: [{ title: 'Start', qFrom: 1, qTo: 120 }],
  });
  const perChapterId = await saveBook(db, {
    title: 'Per chapter', subjectId, numbering: 'per_chapter',
    chapters: [{ title: 'Open', qCount: 5000 }, { title: 'Short', qCount: 10 }],
  });
  const perChapter = await getBook(db, perChapterId);
  return { db, driver, continuousId, perChapterId, open: perChapter.chapters[0].id, short: perChapter.chapters[1].id };
}

const count = async (db, sql, params) => Number((await db.get(sql, params)).n);

async function entriesOf(db, versionId) {
  const rows = await db.all(
    'SELECT chapter_id, number, state, answer FROM answer_entry WHERE version_id = ? ORDER BY chapter_id, number',
    [versionId],
  );
  return rows.map((r) => [r.chapter_id, r.number, r.state, r.answer]);
}

// One graded attempt makes the latest version referenced.
const grade = (db, bookId, number) => logAttempt(db, { bookId, number, chosen: 1 });

test('ruleError is the database layer\'s own', () => {
  assert.equal(ruleError, databaseRuleError);
});

test('the first save creates the key and version 1; an unreferenced version is edited in place', async () => {
  const { db, continuousId } = await setup();
  assert.deepEqual(await loadKey(db, continuousId), { keyId: null, version: null, referenced: false, entries: new Map() });

  const first = await saveKeyChanges(db, continuousId, [{ number: 1, value: 2 }, { number: 2, value: 'unknown' }]);
  assert.equal(first.action, 'create');
  assert.equal(first.version, 1);
  const key = await loadKey(db, continuousId);
  assert.deepEqual(key.version, { id: first.versionId, version: 1 });
  assert.equal(key.referenced, false);
  assert.deepEqual([...key.entries], [['#1', { state: 'known', answer: 2 }], ['#2', { state: 'unknown', answer: null }]]);
  assert.equal((await db.get('SELECT official FROM answer_key WHERE id = ?', [key.keyId])).official, null);

  const second = await saveKeyChanges(db, continuousId, [{ number: 3, value: 'blank' }, { number: 1, value: 4 }]);
  assert.deepEqual(second, { versionId: first.versionId, version: 1, action: 'edit' });
  assert.deepEqual(await entriesOf(db, first.versionId), [[null, 1, 'known', 4], [null, 2, 'unknown', null], [null, 3, 'blank', null]]);
  assert.equal(await count(db, 'SELECT count(*) AS n FROM answer_key_version'), 1);
});

test('a referenced version is copied: v4 is v3 plus the batch, v3 and its attempt stay as they were', async () => {
  const { db, continuousId } = await setup();
  await saveKeyChanges(db, continuousId, [{ number: 1, value: 1 }]);
  await grade(db, continuousId, 1);
  await saveKeyChanges(db, continuousId, [{ number: 2, value: 2 }]);
  await grade(db, continuousId, 2);
  const v3 = await saveKeyChanges(db, continuousId, [{ number: 3, value: 3 }, { number: 4, value: 'blank' }]);
  assert.deepEqual([v3.version, v3.action], [3, 'copy']);
  const attempt = await grade(db, continuousId, 3);
  assert.equal(attempt.keyVersionId, v3.versionId);
  assert.equal(await versionReferenced(db, v3.versionId), true);
  assert.equal((await loadKey(db, continuousId)).referenced, true);
  const before = await entriesOf(db, v3.versionId);

  const v4 = await saveKeyChanges(db, continuousId, [{ number: 3, value: 1 }, { number: 4, value: null }, { number: 9, value: 'unknown' }]);
  assert.deepEqual([v4.version, v4.action], [4, 'copy']);
  assert.notEqual(v4.versionId, v3.versionId);
  assert.deepEqual(await entriesOf(db, v3.versionId), before, 'version 3 is unchanged');
  assert.deepEqual(before, [[null, 1, 'known', 1], [null, 2, 'known', 2], [null, 3, 'known', 3], [null, 4, 'blank', null]]);
  assert.deepEqual(await entriesOf(db, v4.versionId), [[null, 1, 'known', 1], [null, 2, 'known', 2], [null, 3, 'known', 1], [null, 9, 'unknown', null]]);
  const stored = await db.get('SELECT key_version_id, correct_answer FROM attempt WHERE id = ?', [attempt.id]);
  assert.deepEqual(stored, { key_version_id: v3.versionId, correct_answer: 3 });
  const key = await loadKey(db, continuousId);
  assert.deepEqual([key.version.version, key.referenced], [4, false]);
});

test('a version that an exam sitting points at counts as referenced', async () => {
  const { db, continuousId } = await setup();
  const v1 = await saveKeyChanges(db, continuousId, [{ number: 1, value: 1 }]);
  assert.equal(await versionReferenced(db, v1.versionId), false);
  await db.run("INSERT INTO exam (id, name, numbering, created_at, updated_at) VALUES ('e', 'Mock', 'continuous', 0, 0)");
  await db.run("INSERT INTO exam_sitting (id, exam_id, started_at, key_version_id) VALUES ('s', 'e', 0, ?)", [v1.versionId]);
  assert.equal(await versionReferenced(db, v1.versionId), true);
  assert.equal((await saveKeyChanges(db, continuousId, [{ number: 2, value: 2 }])).action, 'copy');
});

test('the last change of a question in a batch wins; clearing deletes only that row', async () => {
  const { db, perChapterId, open, short } = await setup();
  const v = await saveKeyChanges(db, perChapterId, [
    { chapterId: open, number: 7, value: 2 },
    { chapterId: short, number: 7, value: 3 },
    { chapterId: open, number: 7, value: 'blank' },
  ]);
  assert.deepEqual(await entriesOf(db, v.versionId), [[open, 7, 'blank', null], [short, 7, 'known', 3]].sort());
  await saveKeyChanges(db, perChapterId, [{ chapterId: open, number: 7, value: null }, { chapterId: open, number: 8, value: null }]);
  assert.deepEqual(await entriesOf(db, v.versionId), [[short, 7, 'known', 3]]);
  await saveKeyChanges(db, perChapterId, [{ chapterId: open, number: 7, value: 1 }, { chapterId: open, number: 7, value: null }]);
  assert.deepEqual(await entriesOf(db, v.versionId), [[short, 7, 'known', 3]], 'set then cleared in one batch leaves no row');
});

test('1,000 answers in one chapter take two DELETE and seven INSERT statements', async () => {
  const { db, driver, perChapterId, open, continuousId } = await setup();
  const answers = (chapterId) => Array.from({ length: 1000 }, (_, i) => ({ chapterId, number: i + 1, value: (i % 4) + 1 }));
  for (const [bookId, chapterId] of [[perChapterId, open], [continuousId, null]]) {
    await saveKeyChanges(db, bookId, [{ chapterId, number: 1, value: 1 }]);
    const log = recordStatements(driver);
    const saved = await saveKeyChanges(db, bookId, answers(chapterId));
    assert.equal(saved.action, 'edit');
    assert.equal(log.count(/^\s*DELETE\b/i), 2, 'DELETE statements');
    assert.equal(log.count(/^\s*INSERT\b/i), 7, 'INSERT statements');
    assert.equal(log.calls.filter((c) => c.op === 'run' && /^\s*(DELETE|INSERT)\b/i.test(c.sql)).length, 0, 'the writes go as one batch');
    assert.equal(await count(db, 'SELECT count(*) AS n FROM answer_entry WHERE version_id = ?', [saved.versionId]), 1000);
    const first = log.matching(/^\s*INSERT INTO answer_entry/)[0];
    assert.equal((first.match(/\(\?, \?, \?, \?, \?\)/g) ?? []).length, 150, 'rows per INSERT');
    const lastRow = await db.get('SELECT state, answer FROM answer_entry WHERE version_id = ? AND number = 1000', [saved.versionId]);
    assert.deepEqual(lastRow, { state: 'known', answer: 4 });
  }
});

test('a copy is one insert-from-select whatever its size', async () => {
  const { db, driver, continuousId } = await setup();
  await saveKeyChanges(db, continuousId, Array.from({ length: 600 }, (_, i) => ({ number: i + 1, value: (i % 4) + 1 })));
  await grade(db, continuousId, 1);
  const log = recordStatements(driver);
  const v2 = await saveKeyChanges(db, continuousId, [{ number: 1, value: 2 }]);
  assert.equal(v2.action, 'copy');
  assert.equal(log.count(/INSERT INTO answer_entry[\s\S]*SELECT/), 1);
  assert.equal(log.count(/^\s*INSERT INTO answer_entry/), 2, 'the copy and the one changed row');
  assert.equal(await count(db, 'SELECT count(*) AS n FROM answer_entry WHERE version_id = ?', [v2.versionId]), 600);
});

test('changes are checked, value first, before anything is written', () => {
  const cases = [
    [[{ number: 1, value: 5 }], 'badAnswer', 0],
    [[{ number: 1, value: '3' }], 'badAnswer', 0],
    [[{ number: 1 }], 'badAnswer', 0],
    [[{ number: 0, value: 'wrong' }], 'badAnswer', 0],
    [[{ number: 1, value: 2 }, { number: 0, value: 2 }], 'badNumber', 1],
    [[{ number: 2.5, value: null }], 'badNumber', 0],
    [[{ number: '3', value: 1 }], 'badNumber', 0],
    [[null], 'badAnswer', 0],
  ];
  for (const [changes, code, index] of cases) {
    assert.throws(() => checkChanges(changes), refusedWith(code, (e) => e.index === index), JSON.stringify(changes));
  }
  assert.deepEqual(checkChanges([{ chapterId: '', number: 1, value: 2 }, { number: 2, value: null }, { chapterId: 'c', number: 3, value: 'blank' }]), [
    { chapterId: null, number: 1, e: { state: 'known', answer: 2 } },
    { chapterId: null, number: 2, e: null },
    { chapterId: 'c', number: 3, e: { state: 'blank', answer: null } },
  ]);
});

test('a refused save writes nothing', async () => {
  const { db, continuousId, perChapterId, short } = await setup();
  const cases = [
    [continuousId, [{ chapterId: 'x', number: 1, value: 1 }], 'entry_identity'],
    [perChapterId, [{ number: 1, value: 1 }], 'entry_identity'],
    [perChapterId, [{ chapterId: short, number: 11, value: 1 }], 'entry_identity'],
    [perChapterId, [{ chapterId: 'someone-else', number: 1, value: 1 }], 'entry_identity'],
    [continuousId, [{ number: 1, value: 1 }, { number: 2001, value: 2 }], 'entry_identity'],
    ['no-such-book', [{ number: 1, value: 1 }], 'notFound'],
    [continuousId, [{ number: 1, value: 1 }, { number: 2, value: 7 }], 'badAnswer'],
  ];
  for (const [bookId, changes, code] of cases) {
    await assert.rejects(saveKeyChanges(db, bookId, changes), refusedWith(code), JSON.stringify(changes));
  }
  for (const table of ['answer_key', 'answer_key_version', 'answer_entry']) {
    assert.equal(await count(db, `SELECT count(*) AS n FROM ${table}`), 0, table);
  }
});

test('applyKeyChangesTx adds its writes to the caller\'s transaction', async () => {
  const { db, continuousId } = await setup();
  const rows = checkChanges([{ number: 5, value: 3 }]);
  await assert.rejects(db.transaction(async (tx) => {
    await applyKeyChangesTx(tx, continuousId, rows);
    throw new Error('the import failed later');
  }), /failed later/);
  assert.equal(await count(db, 'SELECT count(*) AS n FROM answer_key'), 0);
  const saved = await db.transaction((tx) => applyKeyChangesTx(tx, continuousId, rows));
  assert.equal(saved.action, 'create');
  assert.equal((await loadKey(db, continuousId)).entries.get('#5').answer, 3);
});

test('key progress counts the latest version of every book key', async () => {
  const { db, continuousId, perChapterId, open } = await setup();
  assert.deepEqual(await keyProgress(db), new Map());
  await saveKeyChanges(db, continuousId, [{ number: 1, value: 1 }, { number: 2, value: 'unknown' }]);
  await grade(db, continuousId, 1);
  await saveKeyChanges(db, continuousId, [{ number: 3, value: 'blank' }, { number: 4, value: 4 }]);
  await saveKeyChanges(db, perChapterId, [{ chapterId: open, number: 1, value: null }]);
  const third = await saveBook(db, { title: 'No key', numbering: 'continuous' });
  await db.run("INSERT INTO answer_key (id, book_id, created_at) VALUES ('bare', ?, 0)", [third]);
  assert.deepEqual(await keyProgress(db), new Map([
    [continuousId, { entered: 4, known: 2, unknown: 1, blank: 1, version: 2 }],
    [perChapterId, { entered: 0, known: 0, unknown: 0, blank: 0, version: 1 }],
  ]));
});

test('a continuous book\'s total is checked against its ranges and records', async () => {
  const { db, continuousId, perChapterId } = await setup();
  for (const total of [0, 100001, 2.5, '50', null]) {
    await assert.rejects(setBookTotal(db, continuousId, total), refusedWith('badTotal'), String(total));
  }
  await assert.rejects(setBookTotal(db, perChapterId, 50), refusedWith('notContinuous'));
  await assert.rejects(setBookTotal(db, 'missing', 50), refusedWith('notFound'));
  await assert.rejects(setBookTotal(db, continuousId, 90), refusedWith('rangesPastTotal', (e) => e.max === 120));
  await logAttempt(db, { bookId: continuousId, number: 150, chosen: null, selfResult: 'skipped' });
  await assert.rejects(setBookTotal(db, continuousId, 140), refusedWith('book_total_below_records'));
  await setBookTotal(db, continuousId, 150);
  assert.equal((await getBook(db, continuousId)).qTotal, 150);
  await setBookTotal(db, continuousId, 100000);
  assert.equal((await getBook(db, continuousId)).qTotal, 100000);
});

test('the key editor remembers its mode, scope and place per book or exam', async () => {
  const { db, continuousId } = await setup();
  assert.deepEqual(await getEditorState(db, continuousId), { mode: null, last: null, pos: {} });
  const state = { mode: 'fast', last: 'r:1-40', pos: { all: { chapterId: null, number: 12 } } };
  await setEditorState(db, continuousId, state);
  await setEditorState(db, 'exam:e1', { mode: 'one', last: 'b:x', pos: {} });
  assert.deepEqual(await getEditorState(db, continuousId), state);
  assert.deepEqual(await getEditorState(db, 'exam:e1'), { mode: 'one', last: 'b:x', pos: {} });
  await db.run("UPDATE settings SET value = '{\"mode\":\"slow\",\"pos\":[1]}' WHERE key = ?", [`keyEditor:${continuousId}`]);
  assert.deepEqual(await getEditorState(db, continuousId), { mode: null, last: null, pos: {} });
});
