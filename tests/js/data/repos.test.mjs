import test from 'node:test';
import assert from 'node:assert/strict';
import { openMemoryDb } from '../support/memory-driver.mjs';
import { ValidationError } from '../../../web/js/data/schema.js';
import {
  getSetting,
  setSetting,
  listSubjects,
  addSubject,
  updateSubject,
  subjectUsage,
  deleteSubject,
  moveSubject,
  completeSetup,
  isSetupDone,
  listBooks,
  getBook,
  bookRecords,
  saveBook,
  saveBookTx,
  setBookArchived,
  setBookSubject,
  bookUsage,
  deleteBook,
} from '../../../web/js/data/repos.js';
import { trackById } from '../../../web/js/core/tracks.js';

const refusedWith = (code, check = () => true) => (error) => {
  assert.ok(error instanceof ValidationError, `expected a ValidationError, got ${error}`);
  assert.equal(error.code, code);
  return check(error) !== false;
};

// Every write that reaches the database leaves a tag; a refused change leaves none.
function recordWrites(db) {
  const seen = [];
  db.onWrite((tags) => seen.push(...tags));
  return seen;
}

async function countRows(db, table) {
  return (await db.get(`SELECT count(*) AS n FROM ${table}`)).n;
}

test('settings are JSON values; a damaged value reads as the fallback', async () => {
  const { db } = await openMemoryDb();
  assert.equal(await getSetting(db, 'track', 'none'), 'none');
  await setSetting(db, 'track', 'math');
  await setSetting(db, 'track', 'science');
  await setSetting(db, 'shape', { a: [1, 2], b: null });
  await setSetting(db, 'nothing', null);
  assert.equal(await getSetting(db, 'track'), 'science');
  assert.deepEqual(await getSetting(db, 'shape'), { a: [1, 2], b: null });
  assert.equal(await getSetting(db, 'nothing', 'fallback'), null, 'a stored null is a value');
  await db.run("INSERT INTO settings (key, value) VALUES ('broken', '{not json')");
  assert.equal(await getSetting(db, 'broken', 7), 7);
  const writes = recordWrites(db);
  await setSetting(db, 'track', 'art');
  assert.deepEqual(writes, ['insert:settings']);
});

test('subject names are checked and kept apart by grade', async () => {
  const { db } = await openMemoryDb();
  const first = await addSubject(db, { name: '  Physics ', category: 'specialized' });
  await assert.rejects(addSubject(db, { name: 'Physics', category: 'general' }), refusedWith('duplicateName'));
  await addSubject(db, { name: 'Physics', category: 'specialized', grade: 11 });
  await assert.rejects(addSubject(db, { name: 'Physics', category: 'specialized', grade: 11 }), refusedWith('duplicateName'));
  await addSubject(db, { name: 'physics', category: 'specialized' });

  const cases = [
    [{ name: '   ', category: 'general' }, 'nameRequired'],
    [{ name: 42, category: 'general' }, 'nameRequired'],
    [{ name: ` ${'n'.repeat(81)} `, category: 'general' }, 'nameTooLong'],
    [{ name: 'Art', category: 'fun' }, 'badCategory'],
    [{ name: 'Art', category: 'other', grade: 9 }, 'badGrade'],
    [{ name: 'Art', category: 'other', grade: '10' }, 'badGrade'],
  ];
  for (const [input, code] of cases) await assert.rejects(addSubject(db, input), refusedWith(code), code);
  await addSubject(db, { name: 'n'.repeat(80), category: 'other' });

  const list = await listSubjects(db);
  assert.deepEqual(list.map((s) => [s.name, s.grade, s.sort]).slice(0, 3), [['Physics', null, 0], ['Physics', 11, 1], ['physics', null, 2]]);
  assert.equal(list.find((s) => s.id === first).name, 'Physics', 'the stored name is trimmed');
});

test('updating a subject keeps its place unless it changes category', async () => {
  const { db } = await openMemoryDb();
  const a = await addSubject(db, { name: 'A', category: 'general' });
  const b = await addSubject(db, { name: 'B', category: 'general' });
  await addSubject(db, { name: 'C', category: 'other' });
  await updateSubject(db, a, { name: 'A2', category: 'general' });
  await assert.rejects(updateSubject(db, a, { name: 'B', category: 'general' }), refusedWith('duplicateName'));
  await updateSubject(db, a, { name: 'A2', category: 'general', grade: null });
  await assert.rejects(updateSubject(db, 'missing', { name: 'X', category: 'general' }), refusedWith('notFound'));
  await updateSubject(db, b, { name: 'B', category: 'other', grade: 12 });
  const list = await listSubjects(db);
  assert.deepEqual(list.map((s) => [s.name, s.category, s.grade, s.sort]), [
    ['A2', 'general', null, 0],
    ['C', 'other', null, 0],
    ['B', 'other', 12, 1],
  ]);
});

test('moving subjects stays within their category', async () => {
  const { db } = await openMemoryDb();
  const ids = [];
  for (const name of ['One', 'Two', 'Three']) ids.push(await addSubject(db, { name, category: 'specialized' }));
  const other = await addSubject(db, { name: 'Zed', category: 'general' });
  const order = async () => (await listSubjects(db)).map((s) => `${s.name}:${s.sort}`);

  const writes = recordWrites(db);
  assert.equal(await moveSubject(db, ids[0], -1), false);
  assert.deepEqual(await order(), ['One:0', 'Two:1', 'Three:2', 'Zed:0']);
  assert.deepEqual(writes, [], 'moving the first one up writes nothing');

  assert.equal(await moveSubject(db, ids[0], 1), true);
  assert.deepEqual(await order(), ['Two:0', 'One:1', 'Three:2', 'Zed:0']);
  await moveSubject(db, ids[2], 1);
  await moveSubject(db, other, -1);
  await moveSubject(db, 'missing', 1);
  assert.deepEqual(await order(), ['Two:0', 'One:1', 'Three:2', 'Zed:0']);

  // Positions left uneven by deletes are renumbered 0..n-1 on the next move.
  await db.run('UPDATE subject SET sort = sort * 10');
  await moveSubject(db, ids[2], -1);
  assert.deepEqual(await order(), ['Two:0', 'Three:1', 'One:2', 'Zed:0']);
});

test('first-launch setup adds the track once and marks setup done', async () => {
  const { db } = await openMemoryDb();
  assert.equal(await isSetupDone(db), false);
  await assert.rejects(completeSetup(db, { trackId: 'medicine' }), refusedWith('badTrack'));
  assert.equal(await countRows(db, 'subject'), 0);

  await addSubject(db, { name: 'My own', category: 'specialized' });
  await completeSetup(db, { trackId: 'science' });
  const first = await getSetting(db, 'setupDoneAt');
  assert.equal(await isSetupDone(db), true);
  assert.equal(await getSetting(db, 'track'), 'science');
  const subjects = await listSubjects(db);
  const science = trackById('science').subjects;
  assert.equal(subjects.length, science.length + 1);
  assert.deepEqual(subjects.filter((s) => s.category === 'specialized').map((s) => [s.name, s.sort]), [
    ['My own', 0],
    ...science.filter((s) => s.category === 'specialized').map((s, i) => [s.fa, i + 1]),
  ]);
  assert.deepEqual(subjects.filter((s) => s.category === 'general').map((s) => s.sort), [0, 1, 2, 3]);

  await new Promise((resolve) => setTimeout(resolve, 5));
  await completeSetup(db, { trackId: 'science' });
  assert.equal(await countRows(db, 'subject'), science.length + 1, 'nothing added the second time');
  assert.ok((await getSetting(db, 'setupDoneAt')) > first);

  // English names are a separate set; a name that exists with a grade does not count.
  await addSubject(db, { name: 'Logic', category: 'other', grade: 12 });
  await completeSetup(db, { trackId: 'humanities', lang: 'en' });
  const names = (await listSubjects(db)).map((s) => s.name);
  assert.equal(names.filter((n) => n === 'Logic').length, 2);
  assert.ok(names.includes('Persian Literature'));
  assert.equal(await getSetting(db, 'track'), 'humanities');
});

const book = (over = {}) => ({
  title: 'Blue Physics',
  subjectId: null,
  author: ' Someone ',
  publisher: '',
  year: 1404,
  description: null,
  numbering: 'continuous',
  qTotal: null,
  chapters: [],
  ...over,
});

async function addAttempt(db, bookId, number, chapterId = null) {
  await db.run(
    `INSERT INTO attempt (id, book_id, chapter_id, number, result, result_source, attempted_at)
     VALUES (?, ?, ?, ?, 'correct', 'self', 1)`,
    [`a-${Math.random()}`, bookId, chapterId, number],
  );
}

async function addKeyEntry(db, bookId, entries) {
  let key = await db.get('SELECT id FROM answer_key WHERE book_id = ?', [bookId]);
  if (!key) {
    key = { id: `k-${bookId}` };
    await db.run('INSERT INTO answer_key (id, book_id, created_at) VALUES (?, ?, 1)', [key.id, bookId]);
  }
  const { n } = await db.get('SELECT count(*) AS n FROM answer_key_version WHERE answer_key_id = ?', [key.id]);
  const versionId = `${key.id}-v${n + 1}`;
  await db.run('INSERT INTO answer_key_version (id, answer_key_id, version, created_at) VALUES (?, ?, ?, 1)', [versionId, key.id, n + 1]);
  for (const [chapterId, number, answer] of entries) {
    await db.run("INSERT INTO answer_entry (version_id, chapter_id, number, state, answer) VALUES (?, ?, ?, 'known', ?)", [
      versionId, chapterId, number, answer,
    ]);
  }
  return versionId;
}

test('books are saved with their chapters and read back in camel case', async () => {
  const { db } = await openMemoryDb();
  const subject = await addSubject(db, { name: 'Physics', category: 'specialized' });
  const id = await saveBook(db, book({
    subjectId: subject,
    qTotal: 100,
    description: '  ',
    chapters: [{ title: ' Motion ', qFrom: 1, qTo: 40 }, { title: 'Forces', qFrom: 41, qTo: 85, qCount: 7 }],
  }));
  const saved = await getBook(db, id);
  assert.equal(saved.title, 'Blue Physics');
  assert.equal(saved.author, 'Someone');
  assert.equal(saved.publisher, null);
  assert.equal(saved.description, null);
  assert.equal(saved.archived, false);
  assert.equal(saved.qTotal, 100);
  assert.equal(saved.subjectId, subject);
  assert.equal(typeof saved.createdAt, 'number');
  assert.deepEqual(saved.chapters.map((c) => [c.title, c.sort, c.qFrom, c.qTo, c.qCount, c.bookId]), [
    ['Motion', 0, 1, 40, null, id],
    ['Forces', 1, 41, 85, null, id],
  ]);

  // Reorder, rename, drop one, add one; the kept chapter keeps its id.
  const [motion, forces] = saved.chapters;
  await saveBook(db, { ...book({ qTotal: 100 }), id, chapters: [{ ...forces, title: 'Forces!' }, { title: 'Energy', qFrom: 86, qTo: 100 }] });
  const again = await getBook(db, id);
  assert.deepEqual(again.chapters.map((c) => [c.id === forces.id, c.title, c.sort]), [[true, 'Forces!', 0], [false, 'Energy', 1]]);
  assert.ok(!again.chapters.some((c) => c.id === motion.id));

  await assert.rejects(saveBook(db, book({ title: ' ', year: 99 })), refusedWith('invalid', (e) => {
    assert.deepEqual(e.errors, [{ field: 'title', code: 'titleRequired' }, { field: 'year', code: 'badYear' }]);
  }));
  await assert.rejects(saveBook(db, { ...book(), id: 'missing' }), refusedWith('notFound'));
  assert.equal(await getBook(db, 'missing'), null);

  // Inside a caller's transaction.
  const other = await db.transaction((tx) => saveBookTx(tx, book({ title: 'apple', numbering: 'per_chapter', qTotal: 50, chapters: [{ title: 'One', qCount: 12, qFrom: 3, qTo: 4 }] })));
  const per = await getBook(db, other);
  assert.equal(per.qTotal, null, 'per-chapter books store no total');
  assert.deepEqual(per.chapters.map((c) => [c.qFrom, c.qTo, c.qCount]), [[null, null, 12]]);
});

test('the book list is ordered by title without regard to case and hides archived books', async () => {
  const { db } = await openMemoryDb();
  const subject = await addSubject(db, { name: 'Chemistry', category: 'specialized' });
  const zebra = await saveBook(db, book({ title: 'zebra', numbering: 'per_chapter', chapters: [{ title: 'a', qCount: 10 }, { title: 'b', qCount: 5 }] }));
  const apple = await saveBook(db, book({ title: 'Apple', subjectId: subject, qTotal: 30 }));
  const mango = await saveBook(db, book({ title: 'mango' }));
  await setBookArchived(db, mango, true);
  const visible = await listBooks(db);
  assert.deepEqual(visible.map((b) => [b.title, b.subjectName, b.chapterCount, b.total]), [
    ['Apple', 'Chemistry', 0, 30],
    ['zebra', null, 2, 15],
  ]);
  const all = await listBooks(db, { includeArchived: true });
  assert.deepEqual(all.map((b) => [b.title, b.archived]), [['Apple', false], ['mango', true], ['zebra', false]]);
  await setBookSubject(db, zebra, subject);
  await setBookSubject(db, apple, null);
  const after = await listBooks(db);
  assert.deepEqual(after.map((b) => b.subjectId), [null, subject]);
  await deleteSubject(db, subject);
  assert.equal((await getBook(db, zebra)).subjectId, null, 'the book stays without a subject');
});

test('records of a book join attempts and key entries of every version', async () => {
  const { db } = await openMemoryDb();
  const id = await saveBook(db, book({ numbering: 'per_chapter', chapters: [{ title: 'One', qCount: 10 }, { title: 'Two', qCount: 10 }] }));
  const [one, two] = (await getBook(db, id)).chapters;
  await addAttempt(db, id, 3, one.id);
  await addAttempt(db, id, 3, one.id);
  await addAttempt(db, id, 3, two.id);
  await addKeyEntry(db, id, [[one.id, 3, 1], [two.id, 7, 2]]);
  await addKeyEntry(db, id, [[two.id, 7, 4]]);
  const records = await bookRecords(db, id);
  const byKey = Object.fromEntries(records.map((r) => [`${r.chapterId === one.id ? 'one' : 'two'}#${r.number}`, [r.attempts, r.entries]]));
  assert.deepEqual(byKey, { 'one#3': [2, 1], 'two#3': [1, 0], 'two#7': [0, 1] });
  assert.deepEqual(records.map((r) => r.number), [3, 3, 7]);
});

test('an edit that would strand recorded questions is refused and writes nothing', async () => {
  const { db } = await openMemoryDb();
  const id = await saveBook(db, book({ qTotal: 100, chapters: [{ title: 'One', qFrom: 1, qTo: 40 }, { title: 'Two', qFrom: 41, qTo: 60 }] }));
  await addAttempt(db, id, 35);
  await addAttempt(db, id, 90);
  const stored = await getBook(db, id);
  const writes = recordWrites(db);

  await assert.rejects(saveBook(db, { ...stored, qTotal: 80 }), refusedWith('recordsWouldBreak', (e) => {
    assert.deepEqual(e.impact.blockers.map((b) => [b.kind, b.maxNumber]), [['beyondTotal', 90]]);
  }));
  const [c1, c2] = stored.chapters;
  await assert.rejects(saveBook(db, { ...stored, chapters: [{ ...c1, qTo: 30 }, c2] }), refusedWith('recordsWouldBreak', (e) => {
    assert.deepEqual(e.impact.blockers.map((b) => [b.kind, b.numbers]), [['leftOutside', [35]]]);
  }));
  assert.deepEqual(writes, []);
  assert.deepEqual(await getBook(db, id), stored);

  // Moving question 35 into another chapter only warns, so it is saved.
  await saveBook(db, { ...stored, chapters: [{ ...c1, qTo: 30 }, { ...c2, qFrom: 31 }] });
  assert.equal((await getBook(db, id)).chapters[1].qFrom, 31);
});

test('changing the numbering of a book with records needs the guided conversion', async () => {
  const { db } = await openMemoryDb();
  const id = await saveBook(db, book({ numbering: 'per_chapter', chapters: [{ title: 'One', qCount: 10 }, { title: 'Two', qCount: 15 }] }));
  const stored = await getBook(db, id);
  await addAttempt(db, id, 4, stored.chapters[1].id);
  await assert.rejects(
    saveBook(db, { ...stored, numbering: 'continuous', chapters: stored.chapters.map((c) => ({ ...c, qFrom: null, qTo: null })) }),
    refusedWith('numberingNeedsConversion'),
  );
  assert.equal((await getBook(db, id)).numbering, 'per_chapter');

  // Without records the change is saved and the chapters keep their titles.
  const empty = await saveBook(db, book({ title: 'Empty', numbering: 'per_chapter', chapters: [{ title: 'A', qCount: 10 }, { title: 'B', qCount: 5 }] }));
  const before = await getBook(db, empty);
  await saveBook(db, { ...before, numbering: 'continuous', chapters: [{ ...before.chapters[0], qFrom: 1, qTo: 10 }, { ...before.chapters[1], qFrom: 11, qTo: 15 }] });
  const after = await getBook(db, empty);
  assert.equal(after.numbering, 'continuous');
  assert.deepEqual(after.chapters.map((c) => [c.id, c.title, c.qFrom, c.qTo, c.qCount]), [
    [before.chapters[0].id, 'A', 1, 10, null],
    [before.chapters[1].id, 'B', 11, 15, null],
  ]);
});

test('a database refusal inside saveBook becomes its rule code and undoes the save', async () => {
  const { db } = await openMemoryDb();
  const id = await saveBook(db, book({ numbering: 'per_chapter', chapters: [{ title: 'One', qCount: 10 }, { title: 'Two', qCount: 5 }] }));
  const stored = await getBook(db, id);
  // The database's own rule, as if a record arrived between reading and deleting.
  await db.exec(`CREATE TEMP TRIGGER racing BEFORE DELETE ON chapter
    BEGIN SELECT RAISE(ABORT, 'vemo:chapter_has_records'); END`);
  await assert.rejects(
    saveBook(db, { ...stored, title: 'Renamed', chapters: [stored.chapters[0]] }),
    refusedWith('chapter_has_records'),
  );
  await db.exec('DROP TRIGGER racing');
  assert.deepEqual(await getBook(db, id), stored);
});

test('deleting a book reports what it had and leaves its plan tasks without it', async () => {
  const { db } = await openMemoryDb();
  const id = await saveBook(db, book({ numbering: 'per_chapter', chapters: [{ title: 'One', qCount: 10 }, { title: 'Two', qCount: 10 }] }));
  const keep = await saveBook(db, book({ title: 'Other' }));
  const [one] = (await getBook(db, id)).chapters;
  await addAttempt(db, id, 1, one.id);
  await addAttempt(db, id, 2, one.id);
  await addAttempt(db, keep, 2);
  await addKeyEntry(db, id, [[one.id, 1, 3], [one.id, 2, 4]]);
  await db.run(
    "INSERT INTO plan_task (id, title, book_id, chapter_id, status, created_at, updated_at) VALUES ('t1', 'Read', ?, ?, 'todo', 1, 1)",
    [id, one.id],
  );
  await db.run("INSERT INTO study_session (id, book_id, created_at) VALUES ('s1', ?, 1)", [id]);
  await setSetting(db, `keyEditor:${id}`, { mode: 'fast', last: 'all', pos: {} });
  await setSetting(db, `keyEditor:${keep}`, { mode: 'one', last: null, pos: {} });

  const usage = { chapters: 2, answerKeys: 1, answerEntries: 2, attempts: 2, planTasks: 1, sessions: 1 };
  assert.deepEqual(await bookUsage(db, id), usage);
  const writes = recordWrites(db);
  assert.deepEqual(await deleteBook(db, id), usage);
  assert.deepEqual(writes.sort(), ['delete:book', 'delete:settings']);

  assert.equal(await getBook(db, id), null);
  assert.equal(await countRows(db, 'chapter'), 0);
  assert.equal(await countRows(db, 'answer_entry'), 0);
  assert.equal(await countRows(db, 'answer_key'), 0);
  assert.equal(await countRows(db, 'attempt'), 1, 'only the other book keeps its attempt');
  assert.deepEqual(await db.get("SELECT book_id, chapter_id FROM plan_task WHERE id = 't1'"), { book_id: null, chapter_id: null });
  assert.deepEqual(await db.get("SELECT book_id FROM study_session WHERE id = 's1'"), { book_id: null });
  assert.equal(await getSetting(db, `keyEditor:${id}`, 'gone'), 'gone');
  assert.notEqual(await getSetting(db, `keyEditor:${keep}`), null);
  await assert.rejects(deleteBook(db, id), refusedWith('notFound'));
});

test('subject usage counts what names the subject', async () => {
  const { db } = await openMemoryDb();
  const subject = await addSubject(db, { name: 'Biology', category: 'specialized' });
  await saveBook(db, book({ subjectId: subject }));
  await saveBook(db, book({ title: 'Second', subjectId: subject }));
  for (const n of [1, 2, 3]) {
    await db.run("INSERT INTO plan_task (id, title, subject_id, status, created_at, updated_at) VALUES (?, 'x', ?, 'todo', 1, 1)", [`t${n}`, subject]);
  }
  assert.deepEqual(await subjectUsage(db, subject), { books: 2, examSections: 0, planTasks: 3, sessions: 0 });
  await deleteSubject(db, subject);
  assert.equal(await countRows(db, 'plan_task'), 3);
  assert.deepEqual(await subjectUsage(db, subject), { books: 0, examSections: 0, planTasks: 0, sessions: 0 });
});
