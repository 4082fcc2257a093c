import test from 'node:test';
import assert from 'node:assert/strict';
import { openMemoryDb } from '../support/memory-driver.mjs';
import { ValidationError } from '../../../web/js/data/schema.js';
import {
  saveBook,
  getBook,
  bookRecords,
  numberingChangeImpact,
  previewNumberingConversion,
  convertNumbering,
} from '../../../web/js/data/repos.js';

const refusedWith = (code, check = () => true) => (error) => {
  assert.ok(error instanceof ValidationError, `expected a ValidationError, got ${error}`);
  assert.equal(error.code, code);
  return check(error) !== false;
};

let attemptNo = 0;
async function addAttempt(db, bookId, number, chapterId = null, keyVersionId = null) {
  attemptNo += 1;
  const id = `att-${attemptNo}`;
  await db.run(
    `INSERT INTO attempt (id, book_id, chapter_id, number, chosen, correct_answer, result, result_source, attempted_at, key_version_id)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?)`,
    keyVersionId
      ? [id, bookId, chapterId, number, 2, 2, 'correct', 'key', keyVersionId]
      : [id, bookId, chapterId, number, null, null, 'unknown', 'self', null],
  );
  return id;
}

async function addVersion(db, bookId, version, entries) {
  const keyId = `key-${bookId}`;
  if (version === 1) await db.run('INSERT INTO answer_key (id, book_id, created_at) VALUES (?, ?, 1)', [keyId, bookId]);
  const id = `${keyId}-v${version}`;
  await db.run('INSERT INTO answer_key_version (id, answer_key_id, version, created_at) VALUES (?, ?, ?, 1)', [id, keyId, version]);
  for (const [chapterId, number, state, answer] of entries) {
    await db.run('INSERT INTO answer_entry (version_id, chapter_id, number, state, answer) VALUES (?, ?, ?, ?, ?)', [
      id, chapterId, number, state, answer,
    ]);
  }
  return id;
}

const entriesOf = async (db, versionId) =>
  db.all('SELECT chapter_id, number, state, answer FROM answer_entry WHERE version_id = ? ORDER BY number, chapter_id', [versionId]);

async function snapshot(db) {
  const tables = ['book', 'chapter', 'attempt', 'answer_entry'];
  const out = {};
  for (const table of tables) out[table] = await db.all(`SELECT * FROM ${table} ORDER BY 1, 2, 3`);
  return out;
}

const perChapterBook = { title: 'Per', numbering: 'per_chapter', chapters: [{ title: 'One', qCount: 10 }, { title: 'Two', qCount: 15 }] };

test('a per-chapter book becomes continuous with every record relabelled', async () => {
  const { db } = await openMemoryDb();
  const id = await saveBook(db, perChapterBook);
  const [one, two] = (await getBook(db, id)).chapters;
  const v1 = await addVersion(db, id, 1, [[one.id, 10, 'known', 1], [two.id, 3, 'blank', null], [two.id, 15, 'unknown', null]]);
  const v2 = await addVersion(db, id, 2, [[one.id, 3, 'known', 2], [two.id, 3, 'known', 4]]);
  const graded = await addAttempt(db, id, 3, two.id, v2);
  const selfMarked = await addAttempt(db, id, 3, one.id);
  await db.run(
    "INSERT INTO plan_task (id, title, book_id, chapter_id, status, created_at, updated_at) VALUES ('t', 'x', ?, ?, 'todo', 1, 1)",
    [id, two.id],
  );

  const preview = await previewNumberingConversion(db, id, 'continuous');
  assert.equal(preview.plan.ok, true);
  assert.equal(preview.book.id, id);
  assert.deepEqual(preview.impact, { attempts: 2, answerEntries: 5, chapters: 2 });
  assert.deepEqual(preview.records, { questions: 4, attempts: 2, entries: 4 });
  assert.deepEqual(preview.plan.examples.map((e) => [e.title, e.oldNumber, e.newNumber]), [['One', 3, 3], ['Two', 3, 13]]);
  assert.equal((await getBook(db, id)).numbering, 'per_chapter', 'the preview changes nothing');

  const seen = [];
  db.onWrite((tags) => seen.push(...tags));
  assert.deepEqual(await convertNumbering(db, id, 'continuous'), { attempts: 2, versions: 2 });
  assert.deepEqual(seen.sort(), ['delete:answer_entry', 'insert:answer_entry', 'update:attempt', 'update:book', 'update:chapter']);

  const after = await getBook(db, id);
  assert.equal(after.numbering, 'continuous');
  assert.equal(after.qTotal, 25);
  assert.deepEqual(after.chapters.map((c) => [c.id, c.qFrom, c.qTo, c.qCount]), [[one.id, 1, 10, null], [two.id, 11, 25, null]]);
  assert.deepEqual(await db.get('SELECT chapter_id, number, key_version_id FROM attempt WHERE id = ?', [graded]), {
    chapter_id: null,
    number: 13,
    key_version_id: v2,
  });
  assert.deepEqual(await db.get('SELECT chapter_id, number FROM attempt WHERE id = ?', [selfMarked]), { chapter_id: null, number: 3 });
  assert.deepEqual(await entriesOf(db, v1), [
    { chapter_id: null, number: 10, state: 'known', answer: 1 },
    { chapter_id: null, number: 13, state: 'blank', answer: null },
    { chapter_id: null, number: 25, state: 'unknown', answer: null },
  ]);
  assert.deepEqual(await entriesOf(db, v2), [
    { chapter_id: null, number: 3, state: 'known', answer: 2 },
    { chapter_id: null, number: 13, state: 'known', answer: 4 },
  ]);
  assert.deepEqual(await db.get("SELECT book_id, chapter_id FROM plan_task WHERE id = 't'"), { book_id: id, chapter_id: two.id });
});

test('a continuous book becomes per chapter and back without mixing questions up', async () => {
  const { db } = await openMemoryDb();
  const id = await saveBook(db, { title: 'Cont', numbering: 'continuous', qTotal: 85, chapters: [{ title: 'One', qFrom: 1, qTo: 40 }, { title: 'Two', qFrom: 41, qTo: 85 }] });
  const [one, two] = (await getBook(db, id)).chapters;
  // A whole version, every question entered, so a renumbering in place would collide.
  const all = Array.from({ length: 85 }, (_, i) => [null, i + 1, 'known', (i % 4) + 1]);
  const v1 = await addVersion(db, id, 1, all);
  const a12 = await addAttempt(db, id, 12);
  const a50 = await addAttempt(db, id, 50);

  assert.deepEqual(await convertNumbering(db, id, 'per_chapter'), { attempts: 2, versions: 1 });
  const per = await getBook(db, id);
  assert.equal(per.qTotal, null);
  assert.deepEqual(per.chapters.map((c) => [c.qFrom, c.qTo, c.qCount]), [[null, null, 40], [null, null, 45]]);
  assert.deepEqual(await db.get('SELECT chapter_id, number FROM attempt WHERE id = ?', [a12]), { chapter_id: one.id, number: 12 });
  assert.deepEqual(await db.get('SELECT chapter_id, number FROM attempt WHERE id = ?', [a50]), { chapter_id: two.id, number: 10 });
  const entries = await entriesOf(db, v1);
  assert.equal(entries.length, 85);
  assert.deepEqual(entries.find((e) => e.chapter_id === two.id && e.number === 10), { chapter_id: two.id, number: 10, state: 'known', answer: 2 });

  await convertNumbering(db, id, 'continuous');
  const back = await getBook(db, id);
  assert.equal(back.qTotal, 85);
  assert.deepEqual(await entriesOf(db, v1), all.map(([, number, state, answer]) => ({ chapter_id: null, number, state, answer })));
  assert.deepEqual((await bookRecords(db, id)).filter((r) => r.attempts > 0).map((r) => r.number), [12, 50]);
});

test('an impossible conversion is refused with its problems and changes nothing', async () => {
  const { db } = await openMemoryDb();
  const cont = await saveBook(db, { title: 'Cont', numbering: 'continuous', chapters: [{ title: 'One', qFrom: 1, qTo: 40 }, { title: 'Two', qFrom: 41, qTo: 85 }] });
  await addAttempt(db, cont, 90);
  await addAttempt(db, cont, 20);
  const per = await saveBook(db, perChapterBook);
  await db.run("UPDATE chapter SET q_count = NULL WHERE book_id = ? AND title = 'One'", [per]);
  await addAttempt(db, per, 2, (await getBook(db, per)).chapters[1].id);

  const before = await snapshot(db);
  const seen = [];
  db.onWrite((tags) => seen.push(...tags));
  await assert.rejects(convertNumbering(db, cont, 'per_chapter'), refusedWith('conversionImpossible', (e) => {
    assert.deepEqual(e.problems, [{ kind: 'recordsOutsideChapters', numbers: [90], questions: 1, attempts: 1, entries: 0 }]);
  }));
  await assert.rejects(convertNumbering(db, per, 'continuous'), refusedWith('conversionImpossible', (e) => {
    assert.deepEqual(e.problems.map((p) => p.kind), ['chapterMissingCount']);
  }));
  await assert.rejects(convertNumbering(db, per, 'per_chapter'), refusedWith('conversionImpossible', (e) => {
    assert.deepEqual(e.problems, [{ kind: 'sameMode' }]);
  }));
  await assert.rejects(convertNumbering(db, 'missing', 'continuous'), refusedWith('notFound'));
  await assert.rejects(previewNumberingConversion(db, 'missing', 'continuous'), refusedWith('notFound'));
  const preview = await previewNumberingConversion(db, cont, 'per_chapter');
  assert.equal(preview.plan.ok, false);
  assert.deepEqual(seen, []);
  assert.deepEqual(await snapshot(db), before);
  assert.deepEqual(await numberingChangeImpact(db, cont), { attempts: 2, answerEntries: 0, chapters: 2 });
});
