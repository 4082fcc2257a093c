import { test } from 'node:test';
import assert from 'node:assert/strict';
import { LATEST_VERSION, MIGRATIONS, migrate, ruleError, ValidationError } from '../../../web/js/data/schema.js';
import { ValidationError as ErrorsValidationError } from '../../../web/js/data/errors.js';
import { openMemoryDb } from '../support/memory-driver.mjs';

const names = async (db, type) => (await db.all('SELECT name FROM sqlite_master WHERE type = ? ORDER BY name', [type]))
  .map((r) => r.name).filter((n) => !n.startsWith('sqlite_'));

const refusal = (code) => (e) => {
  assert.match(e.message, new RegExp(`vemo:${code}\\b`));
  const v = ruleError(e);
  assert.ok(v instanceof ValidationError);
  assert.equal(v.code, code);
  return true;
};

test('a new file migrates to the newest version; a second migrate does nothing', async () => {
  const { db } = await openMemoryDb({ migrate: false });
  assert.equal(LATEST_VERSION, 9);
  assert.deepEqual(MIGRATIONS.map((m) => m.version), [1, 2, 3, 4, 5, 6, 7, 8, 9]);
  assert.deepEqual(await migrate(db), { from: 0, to: 9 });
  assert.equal((await db.get('PRAGMA user_version')).user_version, 9);
  assert.equal((await names(db, 'table')).length, 22);
  assert.equal((await names(db, 'index')).length, 39);
  assert.equal((await names(db, 'trigger')).length, 23);
  assert.equal((await db.get('PRAGMA foreign_keys')).foreign_keys, 1);
  const before = await db.all('SELECT name, sql FROM sqlite_master ORDER BY name');
  assert.deepEqual(await migrate(db), { from: 9, to: 9 });
  assert.deepEqual(await db.all('SELECT name, sql FROM sqlite_master ORDER BY name'), before);
});

test('migrate with to 4 stops at version 4, and goes on from there later', async () => {
  const { db } = await openMemoryDb({ migrate: false });
  assert.deepEqual(await migrate(db, { to: 4 }), { from: 0, to: 4 });
  assert.equal((await db.get('PRAGMA user_version')).user_version, 4);
  const tables = await names(db, 'table');
  assert.ok(!tables.includes('restore_point'));
  assert.ok((await names(db, 'index')).includes('attempt_question'));
  assert.deepEqual(await migrate(db), { from: 4, to: 9 });
  assert.ok(!(await names(db, 'index')).includes('attempt_question'));
  await assert.rejects(migrate(db, { to: 10 }), /unknown schema version 10/);
});

test('a database of version 10 is refused with the newer-version message and left alone', async () => {
  const { db } = await openMemoryDb({ migrate: false });
  await db.exec('CREATE TABLE future (x); PRAGMA user_version = 10');
  await assert.rejects(migrate(db), (e) => {
    assert.equal(e.message, 'This data was made by a newer version of Vemo (database v10). Please update the app.');
    return true;
  });
  assert.equal((await db.get('PRAGMA user_version')).user_version, 10);
  assert.deepEqual(await names(db, 'table'), ['future']);
});

test('a failing migration is rolled back whole; the earlier ones stay', async () => {
  const { db } = await openMemoryDb({ to: 3 });
  // takes the name that version 4 wants for an index, after its columns were added
  await db.exec('CREATE TABLE attempt_unrevealed (x)');
  await assert.rejects(migrate(db), /attempt_unrevealed/);
  assert.equal((await db.get('PRAGMA user_version')).user_version, 3);
  const cols = (await db.all('PRAGMA table_info(attempt)')).map((c) => c.name);
  assert.ok(!cols.includes('topic'), 'the columns of the failed version are gone too');
});

test('ValidationError and ruleError come from one module', () => {
  assert.equal(ValidationError, ErrorsValidationError);
  const e = new ValidationError('recordsWouldBreak', { impact: { attempts: 2 } });
  assert.equal(e.code, 'recordsWouldBreak');
  assert.equal(e.message, 'recordsWouldBreak');
  assert.deepEqual(e.impact, { attempts: 2 });
  assert.equal(new ValidationError('x', 'Something').message, 'Something');
  const plain = new Error('UNIQUE constraint failed: subject.id');
  assert.equal(ruleError(plain), plain);
  assert.equal(ruleError(new Error('SQLITE_CONSTRAINT_TRIGGER: sqlite3 result code 1811: vemo:task_invalid')).code, 'task_invalid');
  assert.equal(ruleError('vemo:attempt_grade').code, 'attempt_grade');
});

test('ruleError reads the engine\'s code first and the text only when there is no code', () => {
  const coded = (code, message) => Object.assign(new Error(message), { code });
  const cases = [
    [coded('SQLITE_CONSTRAINT_TRIGGER', 'SQLITE_CONSTRAINT_TRIGGER: sqlite3 result code 1811: vemo:chapter_moves_book'), 'chapter_moves_book'],
    [coded('SQLITE_CONSTRAINT_UNIQUE', 'UNIQUE constraint failed: note.text (vemo:looks_like_a_rule)'), null],
    [coded('SQLITE_ERROR', 'no such table: vemo:x'), null],
    [coded(null, 'SQLITE_CONSTRAINT_TRIGGER: vemo:task_invalid'), 'task_invalid'],
    [new Error('vemo:attempt_grade'), 'attempt_grade'],
  ];
  for (const [error, rule] of cases) {
    const v = ruleError(error);
    assert.equal(v instanceof ValidationError ? v.code : null, rule, error.message);
    if (!rule) assert.equal(v, error);
  }
});

// ---- fixtures ---------------------------------------------------------------

let seq = 0;
const id = (p) => `${p}${++seq}`;

async function book(db, { numbering = 'continuous', qTotal = null } = {}) {
  const b = id('b');
  await db.run('INSERT INTO book (id, title, numbering, q_total, created_at, updated_at) VALUES (?, ?, ?, ?, 1, 1)', [b, 'Book', numbering, qTotal]);
  return b;
}
async function chapter(db, bookId, { qCount = null } = {}) {
  const c = id('c');
  await db.run('INSERT INTO chapter (id, book_id, title, q_count, created_at, updated_at) VALUES (?, ?, ?, ?, 1, 1)', [c, bookId, 'Ch', qCount]);
  return c;
}
async function bookKey(db, bookId) {
  const k = id('k');
  const v = id('v');
  await db.run('INSERT INTO answer_key (id, book_id, created_at) VALUES (?, ?, 1)', [k, bookId]);
  await db.run('INSERT INTO answer_key_version (id, answer_key_id, version, created_at) VALUES (?, ?, 1, 1)', [v, k]);
  return v;
}
const entry = (db, v, { chapterId = null, bookletId = null, sectionId = null, number, state = 'known', answer = 2 }) => db.run(
  'INSERT INTO answer_entry (version_id, chapter_id, booklet_id, section_id, number, state, answer) VALUES (?, ?, ?, ?, ?, ?, ?)',
  [v, chapterId, bookletId, sectionId, number, state, state === 'known' ? answer : null],
);
async function attempt(db, bookId, { chapterId = null, number = 1, chosen = 2, correct = null, result = 'correct', source = 'self', versionId = null } = {}) {
  const a = id('a');
  await db.run(
    `INSERT INTO attempt (id, book_id, chapter_id, number, chosen, correct_answer, result, result_source, attempted_at, key_version_id)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?)`,
    [a, bookId, chapterId, number, chosen, correct, result, source, versionId],
  );
  return a;
}
async function exam(db, numbering = 'booklets') {
  const x = id('x');
  await db.run('INSERT INTO exam (id, name, numbering, created_at, updated_at) VALUES (?, ?, ?, 1, 1)', [x, 'Exam', numbering]);
  return x;
}
async function booklet(db, examId) {
  const b = id('bl');
  await db.run('INSERT INTO exam_booklet (id, exam_id, title) VALUES (?, ?, ?)', [b, examId, 'Booklet']);
  return b;
}
async function section(db, bookletId, from, to) {
  const s = id('s');
  await db.run('INSERT INTO exam_section (id, booklet_id, title, q_from, q_to) VALUES (?, ?, ?, ?, ?)', [s, bookletId, 'Sec', from, to]);
  return s;
}
async function examKey(db, examId) {
  const k = id('k');
  const v = id('v');
  await db.run('INSERT INTO answer_key (id, exam_id, created_at) VALUES (?, ?, 1)', [k, examId]);
  await db.run('INSERT INTO answer_key_version (id, answer_key_id, version, created_at) VALUES (?, ?, 1, 1)', [v, k]);
  return v;
}
async function sitting(db, examId) {
  const s = id('st');
  await db.run('INSERT INTO exam_sitting (id, exam_id, started_at) VALUES (?, ?, 1)', [s, examId]);
  return s;
}
const response = (db, sittingId, { bookletId = null, sectionId = null, number, chosen = 1 }) => db.run(
  'INSERT INTO exam_response (sitting_id, booklet_id, section_id, number, chosen) VALUES (?, ?, ?, ?, ?)',
  [sittingId, bookletId, sectionId, number, chosen],
);
const count = async (db, table) => (await db.get(`SELECT count(*) AS n FROM ${table}`)).n;

// ---- rules of books, chapters and attempts ------------------------------------

test('a chapter with an attempt cannot be deleted; deleting its book deletes both', async () => {
  const { db } = await openMemoryDb();
  const b = await book(db, { numbering: 'per_chapter' });
  const c = await chapter(db, b, { qCount: 10 });
  await attempt(db, b, { chapterId: c, number: 3 });
  await assert.rejects(db.run('DELETE FROM chapter WHERE id = ?', [c]), refusal('chapter_has_records'));
  await db.run('DELETE FROM book WHERE id = ?', [b]);
  assert.equal(await count(db, 'chapter'), 0);
  assert.equal(await count(db, 'attempt'), 0);
});

// The engine runs the rules on rows that a cascade changes (links set to null,
// rows deleted), so deleting a whole book or exam must pass every rule.
async function fullBook(db) {
  const b = await book(db, { numbering: 'per_chapter' });
  const c = await chapter(db, b, { qCount: 10 });
  const c2 = await chapter(db, b, { qCount: 5 });
  const v = await bookKey(db, b);
  await entry(db, v, { chapterId: c, number: 3, answer: 2 });
  await entry(db, v, { chapterId: c2, number: 1, state: 'blank' });
  await attempt(db, b, { chapterId: c, number: 3, chosen: 2, correct: 2, result: 'correct', source: 'key', versionId: v });
  await attempt(db, b, { chapterId: c, number: 3, chosen: 1, correct: 2, result: 'wrong', source: 'key', versionId: v });
  await attempt(db, b, { chapterId: c2, number: 2, chosen: null, result: 'skipped' });
  const task = id('t');
  await db.run("INSERT INTO plan_task (id, title, book_id, chapter_id, created_at, updated_at) VALUES (?, 'T', ?, ?, 1, 1)", [task, b, c]);
  return { b, task };
}

async function fullExam(db, numbering) {
  const x = await exam(db, numbering);
  const bl = await booklet(db, x);
  const s1 = await section(db, bl, 1, 10);
  const s2 = await section(db, bl, 11, 20);
  const v = await examKey(db, x);
  const st = await sitting(db, x);
  const sec = numbering === 'per_subject';
  await entry(db, v, { bookletId: bl, sectionId: sec ? s1 : null, number: 4 });
  await entry(db, v, { bookletId: bl, sectionId: sec ? s2 : null, number: 12, state: 'unknown' });
  await response(db, st, { bookletId: bl, sectionId: sec ? s2 : null, number: 12 });
  await db.run("UPDATE exam_sitting SET key_version_id = ? WHERE id = ?", [v, st]);
  await db.run("INSERT INTO exam_segment (id, sitting_id, booklet_id, started_at, ended_at) VALUES (?, ?, ?, 1, 2)", [id('sg'), st, bl]);
  return x;
}

for (const start of ['a fresh database', 'a database migrated from version 1']) {
  test(`deleting a book or an exam with key-graded attempts and key entries succeeds, on ${start}`, async () => {
    const { db } = await openMemoryDb(start.startsWith('a fresh') ? {} : { to: 1 });
    if (start.includes('version 1')) {
      // records written at version 1, before any rule existed
      const b = 'old-book';
      await db.run("INSERT INTO book (id, title, numbering, created_at, updated_at) VALUES (?, 'Old', 'per_chapter', 1, 1)", [b]);
      await db.run("INSERT INTO chapter (id, book_id, title, q_count, created_at, updated_at) VALUES ('old-ch', ?, 'C', 10, 1, 1)", [b]);
      await db.run("INSERT INTO answer_key (id, book_id, created_at) VALUES ('old-k', ?, 1)", [b]);
      await db.run("INSERT INTO answer_key_version (id, answer_key_id, version, created_at) VALUES ('old-v', 'old-k', 1, 1)");
      await db.run("INSERT INTO answer_entry (version_id, chapter_id, number, state, answer) VALUES ('old-v', 'old-ch', 3, 'known', 2)");
      await db.run(`INSERT INTO attempt (id, book_id, chapter_id, number, chosen, correct_answer, result, result_source, attempted_at, key_version_id, reviewed)
        VALUES ('old-a', ?, 'old-ch', 3, 2, 2, 'correct', 'key', 1, 'old-v', 1)`, [b]);
      await db.run("INSERT INTO exam (id, name, numbering, created_at, updated_at) VALUES ('old-x', 'E', 'booklets', 1, 1)");
      await db.run("INSERT INTO exam_booklet (id, exam_id, title) VALUES ('old-bl', 'old-x', 'B')");
      await db.run("INSERT INTO exam_section (id, booklet_id, title, q_from, q_to) VALUES ('old-s', 'old-bl', 'S', 1, 5)");
      await db.run("INSERT INTO answer_key (id, exam_id, created_at) VALUES ('old-xk', 'old-x', 1)");
      await db.run("INSERT INTO answer_key_version (id, answer_key_id, version, created_at) VALUES ('old-xv', 'old-xk', 1, 1)");
      await db.run("INSERT INTO answer_entry (version_id, booklet_id, number, state, answer) VALUES ('old-xv', 'old-bl', 2, 'known', 4)");
      await db.run("INSERT INTO exam_sitting (id, exam_id, started_at, finished_at, key_version_id) VALUES ('old-st', 'old-x', 1, 2, 'old-xv')");
      await db.run("INSERT INTO exam_response (sitting_id, booklet_id, number, chosen) VALUES ('old-st', 'old-bl', 2, 4)");
      await migrate(db);
      const old = await db.get("SELECT revealed_at, reviewed_at FROM attempt WHERE id = 'old-a'");
      assert.deepEqual(old, { revealed_at: 1, reviewed_at: 1 });
      await db.run("DELETE FROM book WHERE id = 'old-book'");
      await db.run("DELETE FROM exam WHERE id = 'old-x'");
    }
    const { b, task } = await fullBook(db);
    const x1 = await fullExam(db, 'booklets');
    const x2 = await fullExam(db, 'per_subject');
    await db.run('DELETE FROM book WHERE id = ?', [b]);
    await db.run('DELETE FROM exam WHERE id = ?', [x1]);
    await db.run('DELETE FROM exam WHERE id = ?', [x2]);
    for (const t of ['book', 'chapter', 'answer_key', 'answer_key_version', 'answer_entry', 'attempt',
      'exam', 'exam_booklet', 'exam_section', 'exam_sitting', 'exam_response', 'exam_segment']) {
      assert.equal(await count(db, t), 0, t);
    }
    assert.deepEqual(await db.get('SELECT book_id, chapter_id FROM plan_task WHERE id = ?', [task]), { book_id: null, chapter_id: null });
  });
}

test('lowering a per-chapter count below a recorded number is refused; to that number it is allowed', async () => {
  const { db } = await openMemoryDb();
  const b = await book(db, { numbering: 'per_chapter' });
  const c = await chapter(db, b, { qCount: 10 });
  await attempt(db, b, { chapterId: c, number: 5 });
  await assert.rejects(db.run('UPDATE chapter SET q_count = 3 WHERE id = ?', [c]), refusal('chapter_count_below_records'));
  await db.run('UPDATE chapter SET q_count = 5 WHERE id = ?', [c]);
  await db.run('UPDATE chapter SET q_count = NULL WHERE id = ?', [c]);
  const c2 = await chapter(db, b, { qCount: 10 });
  await entry(db, await bookKey(db, b), { chapterId: c2, number: 8 });
  await assert.rejects(db.run('UPDATE chapter SET q_count = 7 WHERE id = ?', [c2]), refusal('chapter_count_below_records'));
});

test('a continuous book\'s total cannot drop below an attempt or a key entry', async () => {
  const { db } = await openMemoryDb();
  const b = await book(db, { qTotal: 100 });
  await attempt(db, b, { number: 40 });
  const v = await bookKey(db, b);
  await entry(db, v, { number: 60 });
  await assert.rejects(db.run('UPDATE book SET q_total = 39 WHERE id = ?', [b]), refusal('book_total_below_records'));
  await assert.rejects(db.run('UPDATE book SET q_total = 59 WHERE id = ?', [b]), refusal('book_total_below_records'));
  await db.run('UPDATE book SET q_total = 60 WHERE id = ?', [b]);
  await db.run('UPDATE book SET q_total = NULL WHERE id = ?', [b]);
});

test('a chapter never moves to another book', async () => {
  const { db } = await openMemoryDb();
  const b1 = await book(db);
  const b2 = await book(db);
  const c = await chapter(db, b1);
  await assert.rejects(db.run('UPDATE chapter SET book_id = ? WHERE id = ?', [b2, c]), refusal('chapter_moves_book'));
  await db.run('UPDATE chapter SET book_id = ?, title = ? WHERE id = ?', [b1, 'Renamed', c]);
});

test('book key entries must fit the book\'s numbering', async () => {
  const { db } = await openMemoryDb();
  const cont = await book(db, { qTotal: 20 });
  const vc = await bookKey(db, cont);
  const per = await book(db, { numbering: 'per_chapter' });
  const ch = await chapter(db, per, { qCount: 5 });
  const other = await chapter(db, cont);
  const vp = await bookKey(db, per);
  const x = await exam(db);
  const bl = await booklet(db, x);
  const cases = [
    [vc, { number: 20 }, true],
    [vc, { number: 21 }, false],
    [vc, { number: 3, chapterId: other }, false],
    [vc, { number: 4, bookletId: bl }, false],
    [vp, { number: 5, chapterId: ch }, true],
    [vp, { number: 6, chapterId: ch }, false],
    [vp, { number: 1 }, false],
    [vp, { number: 1, chapterId: other }, false],
  ];
  for (const [v, e, ok] of cases) {
    const write = entry(db, v, e);
    if (ok) await write;
    else await assert.rejects(write, refusal('entry_identity'), JSON.stringify(e));
  }
  await assert.rejects(db.run('UPDATE answer_entry SET number = 9 WHERE version_id = ?', [vp]), refusal('entry_identity'));
});

test('attempt identity and key grades are checked, identity first', async () => {
  const { db } = await openMemoryDb();
  const cont = await book(db, { qTotal: 50 });
  const per = await book(db, { numbering: 'per_chapter' });
  const ch = await chapter(db, per, { qCount: 10 });
  const foreign = await chapter(db, cont);
  const v = await bookKey(db, per);
  const vOther = await bookKey(db, cont);
  const key = { source: 'key', versionId: v, chapterId: ch, number: 2 };
  const cases = [
    [cont, { number: 50 }, null],
    [cont, { number: 51 }, 'attempt_identity'],
    [cont, { number: 1, chapterId: foreign }, 'attempt_identity'],
    [per, { number: 1 }, 'attempt_identity'],
    [per, { number: 11, chapterId: ch }, 'attempt_identity'],
    [per, { ...key, versionId: vOther }, 'attempt_identity'],
    [per, { ...key, versionId: vOther, correct: null }, 'attempt_identity'],
    [per, { ...key, chosen: 2, correct: 2, result: 'wrong' }, 'attempt_grade'],
    [per, { ...key, chosen: 2, correct: 2, result: 'correct' }, null],
    [per, { ...key, chosen: 3, correct: 2, result: 'wrong' }, null],
    [per, { ...key, chosen: null, correct: 2, result: 'skipped' }, null],
    [per, { ...key, chosen: null, correct: 2, result: 'wrong' }, 'attempt_grade'],
    [per, { ...key, chosen: 1, correct: null, result: 'wrong' }, 'attempt_grade'],
    [per, { ...key, versionId: null, chosen: 1, correct: 1, result: 'correct' }, 'attempt_grade'],
    [per, { chapterId: ch, number: 2, chosen: 1, result: 'unknown' }, null],
  ];
  for (const [b, a, code] of cases) {
    const write = attempt(db, b, a);
    if (!code) await write;
    else await assert.rejects(write, refusal(code), JSON.stringify(a));
  }
  const good = await attempt(db, per, { ...key, chosen: 2, correct: 2, result: 'correct' });
  await assert.rejects(db.run("UPDATE attempt SET result = 'wrong' WHERE id = ?", [good]), refusal('attempt_grade'));
  await db.run('UPDATE attempt SET note = ?, topic = ? WHERE id = ?', ['n', 't', good]);
});

test('plan task days and times are checked', async () => {
  const { db } = await openMemoryDb();
  const task = (fields) => db.run(
    'INSERT INTO plan_task (id, title, day, starts_at, remind_min, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 1, 1)',
    [id('t'), 'T', fields.day ?? null, fields.startsAt ?? null, fields.remindMin ?? null],
  );
  for (const ok of [{}, { day: '2024-03-09' }, { day: '2024-03-09', startsAt: 0 }, { startsAt: 1439, remindMin: 10 }]) await task(ok);
  for (const bad of [{ day: '2024-3-09' }, { day: '2024-03-091' }, { day: '24-03-09' }, { startsAt: -1 }, { startsAt: 1440 }, { remindMin: 5 }]) {
    await assert.rejects(task(bad), refusal('task_invalid'), JSON.stringify(bad));
  }
  const t = id('t');
  await db.run("INSERT INTO plan_task (id, title, day, created_at, updated_at) VALUES (?, 'T', '2024-01-01', 1, 1)", [t]);
  await assert.rejects(db.run("UPDATE plan_task SET day = '2024/01/02' WHERE id = ?", [t]), refusal('task_invalid'));
});

test('done times follow the task status; review times follow reviewed', async () => {
  const { db } = await openMemoryDb();
  const t = id('t');
  await db.run("INSERT INTO plan_task (id, title, created_at, updated_at) VALUES (?, 'T', 1, 10)", [t]);
  await db.run("UPDATE plan_task SET status = 'done', updated_at = 20 WHERE id = ?", [t]);
  assert.equal((await db.get('SELECT done_at FROM plan_task WHERE id = ?', [t])).done_at, 20);
  await db.run("UPDATE plan_task SET status = 'todo', updated_at = 30 WHERE id = ?", [t]);
  assert.equal((await db.get('SELECT done_at FROM plan_task WHERE id = ?', [t])).done_at, null);
  const t2 = id('t');
  await db.run("INSERT INTO plan_task (id, title, status, created_at, updated_at) VALUES (?, 'T', 'done', 1, 15)", [t2]);
  assert.equal((await db.get('SELECT done_at FROM plan_task WHERE id = ?', [t2])).done_at, 15);
  const b = await book(db);
  const a = await attempt(db, b, { number: 1, chosen: 1, result: 'wrong' });
  const before = Date.now();
  await db.run('UPDATE attempt SET reviewed = 1 WHERE id = ?', [a]);
  const at = (await db.get('SELECT reviewed_at FROM attempt WHERE id = ?', [a])).reviewed_at;
  assert.ok(Number.isInteger(at) && at >= before - 1 && at <= Date.now() + 1, String(at));
  await db.run('UPDATE attempt SET reviewed = 0 WHERE id = ?', [a]);
  assert.equal((await db.get('SELECT reviewed_at FROM attempt WHERE id = ?', [a])).reviewed_at, null);
});

// ---- rules of exams -----------------------------------------------------------

test('exam key entries and responses must stand in a section of a booklet of their exam', async () => {
  const { db } = await openMemoryDb();
  const x = await exam(db, 'booklets');
  const bl = await booklet(db, x);
  await section(db, bl, 1, 10);
  const v = await examKey(db, x);
  const st = await sitting(db, x);
  const px = await exam(db, 'per_subject');
  const pbl = await booklet(db, px);
  const ps1 = await section(db, pbl, 1, 10);
  const ps2 = await section(db, pbl, 11, 20);
  const pv = await examKey(db, px);
  const pst = await sitting(db, px);
  const foreign = await booklet(db, px);
  const b = await book(db, { numbering: 'per_chapter' });
  const ch = await chapter(db, b);
  const bv = await bookKey(db, b);
  const entries = [
    [v, { bookletId: bl, number: 10 }, true],
    [v, { bookletId: bl, number: 11 }, false],
    [v, { number: 1 }, false],
    [v, { bookletId: foreign, number: 1 }, false],
    [v, { bookletId: bl, sectionId: ps1, number: 1 }, false],
    [v, { bookletId: bl, chapterId: ch, number: 2 }, false],
    [pv, { bookletId: pbl, sectionId: ps2, number: 11 }, true],
    [pv, { bookletId: pbl, sectionId: ps1, number: 11 }, false],
    [pv, { bookletId: pbl, number: 12 }, false],
    [bv, { chapterId: ch, sectionId: ps1, number: 1 }, false],
  ];
  for (const [ver, e, ok] of entries) {
    const write = entry(db, ver, e);
    if (ok) await write;
    else await assert.rejects(write, refusal('entry_identity'), JSON.stringify(e));
  }
  const responses = [
    [st, { bookletId: bl, number: 3 }, true],
    [st, { number: 3 }, false],
    [st, { bookletId: bl, number: 30 }, false],
    [st, { bookletId: pbl, number: 3 }, false],
    [pst, { bookletId: pbl, sectionId: ps1, number: 3 }, true],
    [pst, { bookletId: pbl, number: 4 }, false],
    [pst, { bookletId: pbl, sectionId: ps2, number: 4 }, false],
  ];
  for (const [s, r, ok] of responses) {
    const write = response(db, s, r);
    if (ok) await write;
    else await assert.rejects(write, refusal('response_identity'), JSON.stringify(r));
  }
  await assert.rejects(db.run('UPDATE exam_response SET number = 40 WHERE sitting_id = ?', [st]), refusal('response_identity'));
});

test('exam structure changes that would strand recorded answers are refused', async () => {
  const { db } = await openMemoryDb();
  const x = await exam(db, 'booklets');
  const bl = await booklet(db, x);
  const s1 = await section(db, bl, 1, 10);
  const s2 = await section(db, bl, 11, 20);
  const empty = await booklet(db, x);
  const st = await sitting(db, x);
  await response(db, st, { bookletId: bl, number: 15 });
  const other = await exam(db);

  await assert.rejects(db.run("UPDATE exam SET numbering = 'continuous' WHERE id = ?", [x]), refusal('exam_numbering_has_records'));
  await db.run("UPDATE exam SET numbering = 'booklets', name = 'Renamed' WHERE id = ?", [x]);
  await assert.rejects(db.run('DELETE FROM exam_booklet WHERE id = ?', [bl]), refusal('booklet_has_records'));
  await db.run('DELETE FROM exam_booklet WHERE id = ?', [empty]);
  await assert.rejects(db.run('UPDATE exam_booklet SET exam_id = ? WHERE id = ?', [other, bl]), refusal('booklet_moves_exam'));
  const ob = await booklet(db, other);
  await assert.rejects(db.run('UPDATE exam_section SET booklet_id = ? WHERE id = ?', [ob, s1]), refusal('section_moves_booklet'));
  // number 15 lies only in s2
  await assert.rejects(db.run('DELETE FROM exam_section WHERE id = ?', [s2]), refusal('section_has_records'));
  // narrowing s2 so that 15 falls outside every section: refused, range unchanged
  await assert.rejects(db.run('UPDATE exam_section SET q_to = 14 WHERE id = ?', [s2]), refusal('section_range_below_records'));
  assert.deepEqual(await db.get('SELECT q_from, q_to FROM exam_section WHERE id = ?', [s2]), { q_from: 11, q_to: 20 });
  // widening s1 over 15 first makes both changes possible
  await db.run('UPDATE exam_section SET q_to = 20 WHERE id = ?', [s1]);
  await db.run('UPDATE exam_section SET q_to = 14 WHERE id = ?', [s2]);
  await db.run('DELETE FROM exam_section WHERE id = ?', [s2]);

  const px = await exam(db, 'per_subject');
  const pbl = await booklet(db, px);
  const ps = await section(db, pbl, 1, 10);
  await entry(db, await examKey(db, px), { bookletId: pbl, sectionId: ps, number: 8 });
  await assert.rejects(db.run('UPDATE exam_section SET q_to = 7 WHERE id = ?', [ps]), refusal('section_range_below_records'));
  await assert.rejects(db.run('DELETE FROM exam_section WHERE id = ?', [ps]), refusal('section_has_records'));
  await db.run('UPDATE exam_section SET q_to = 8 WHERE id = ?', [ps]);
});

// ---- constraints of the tables ------------------------------------------------

test('one open study segment and one open exam segment in the whole database', async () => {
  const { db } = await openMemoryDb();
  const s1 = id('ss');
  const s2 = id('ss');
  for (const s of [s1, s2]) await db.run('INSERT INTO study_session (id, created_at) VALUES (?, 1)', [s]);
  await db.run('INSERT INTO session_segment (id, session_id, started_at) VALUES (?, ?, 1)', ['g1', s1]);
  await assert.rejects(db.run('INSERT INTO session_segment (id, session_id, started_at) VALUES (?, ?, 2)', ['g2', s2]),
    /UNIQUE constraint failed: index 'session_segment_one_running'/);
  await db.run('UPDATE session_segment SET ended_at = 5 WHERE id = ?', ['g1']);
  await db.run('INSERT INTO session_segment (id, session_id, started_at) VALUES (?, ?, 6)', ['g2', s2]);
  await assert.rejects(db.run('INSERT INTO session_segment (id, session_id, started_at, ended_at) VALUES (?, ?, 9, 8)', ['g3', s2]), /CHECK/);
  const x = await exam(db);
  const st1 = await sitting(db, x);
  const st2 = await sitting(db, x);
  await db.run('INSERT INTO exam_segment (id, sitting_id, started_at) VALUES (?, ?, 1)', ['e1', st1]);
  await assert.rejects(db.run('INSERT INTO exam_segment (id, sitting_id, started_at) VALUES (?, ?, 1)', ['e2', st2]), /exam_segment_one_running/);
});

test('answer keys: one per book or exam, exactly one owner, one entry per question', async () => {
  const { db } = await openMemoryDb();
  const b = await book(db);
  const x = await exam(db);
  await assert.rejects(db.run('INSERT INTO answer_key (id, book_id, exam_id, created_at) VALUES (?, ?, ?, 1)', ['k1', b, x]), /CHECK/);
  await assert.rejects(db.run('INSERT INTO answer_key (id, created_at) VALUES (?, 1)', ['k2']), /CHECK/);
  const v = await bookKey(db, b);
  await assert.rejects(db.run('INSERT INTO answer_key (id, book_id, created_at) VALUES (?, ?, 1)', ['k3', b]), /answer_key\.book_id|UNIQUE/);
  await examKey(db, x);
  await assert.rejects(db.run('INSERT INTO answer_key (id, exam_id, created_at) VALUES (?, ?, 1)', ['k4', x]), /UNIQUE/);
  await entry(db, v, { number: 7 });
  await assert.rejects(entry(db, v, { number: 7, state: 'blank' }), /UNIQUE/);
  await assert.rejects(entry(db, v, { number: 8, state: 'known', answer: 5 }), /CHECK/);
  await assert.rejects(db.run("INSERT INTO answer_entry (version_id, number, state, answer) VALUES (?, 9, 'blank', 2)", [v]), /CHECK/);
});

test('deleting a subject keeps what named it, with the link emptied', async () => {
  const { db } = await openMemoryDb();
  await db.run("INSERT INTO subject (id, name, category, created_at, updated_at) VALUES ('sub', 'Physics', 'specialized', 1, 1)");
  const b = await book(db);
  await db.run("UPDATE book SET subject_id = 'sub' WHERE id = ?", [b]);
  const x = await exam(db);
  const s = await section(db, await booklet(db, x), 1, 5);
  await db.run("UPDATE exam_section SET subject_id = 'sub' WHERE id = ?", [s]);
  await db.run("INSERT INTO plan_task (id, title, subject_id, created_at, updated_at) VALUES ('t', 'T', 'sub', 1, 1)");
  await db.run("INSERT INTO study_session (id, subject_id, created_at) VALUES ('ss', 'sub', 1)");
  await db.run("DELETE FROM subject WHERE id = 'sub'");
  for (const [t, key] of [['book', b], ['exam_section', s], ['plan_task', 't'], ['study_session', 'ss']]) {
    assert.deepEqual(await db.get(`SELECT subject_id FROM ${t} WHERE id = ?`, [key]), { subject_id: null }, t);
  }
  await assert.rejects(db.run("INSERT INTO subject (id, name, category, created_at, updated_at) VALUES ('s2', '  ', 'other', 1, 1)"), /CHECK/);
  await assert.rejects(db.run("INSERT INTO subject (id, name, category, grade, created_at, updated_at) VALUES ('s3', 'M', 'other', 9, 1, 1)"), /CHECK/);
});

test('data changes of the migrations fill the new columns of old rows', async () => {
  const { db } = await openMemoryDb({ to: 4 });
  await db.run("INSERT INTO study_session (id, created_at) VALUES ('a', 100), ('b', 200)");
  await db.run("INSERT INTO session_segment (id, session_id, started_at, ended_at) VALUES ('g1', 'a', 100, 150), ('g2', 'a', 160, 170)");
  await db.run("INSERT INTO plan_task (id, title, status, created_at, updated_at) VALUES ('t', 'T', 'done', 1, 44)");
  await db.run("INSERT INTO exam (id, name, numbering, created_at, updated_at) VALUES ('x', 'E', 'booklets', 1, 1)");
  await db.run("INSERT INTO exam_sitting (id, exam_id, started_at, finished_at) VALUES ('st', 'x', 10, 20), ('st2', 'x', 30, NULL)");
  await migrate(db);
  assert.deepEqual(await db.all('SELECT id, finished_at, updated_at, mode, edited FROM study_session ORDER BY id'), [
    { id: 'a', finished_at: 170, updated_at: 100, mode: 'stopwatch', edited: 0 },
    { id: 'b', finished_at: 200, updated_at: 200, mode: 'stopwatch', edited: 0 },
  ]);
  assert.deepEqual(await db.all('SELECT id, revealed_at, updated_at, mode FROM exam_sitting ORDER BY id'), [
    { id: 'st', revealed_at: 20, updated_at: 10, mode: 'app' },
    { id: 'st2', revealed_at: null, updated_at: 30, mode: 'app' },
  ]);
  assert.equal((await db.get("SELECT done_at FROM plan_task WHERE id = 't'")).done_at, 44);
});
