// Settings, subjects, books and chapters. Every function takes the database handle
// (or, for the …Tx ones, a transaction view) first, so it runs alike on its own
// and inside a caller's transaction. Only the main window has a database handle:
// the shell's file store answers no other window.

import { ValidationError, ruleError } from './schema.js';
import { newId, now } from '../core/ids.js';
import { CATEGORIES, GRADES, trackById } from '../core/tracks.js';
import { NUMBERING } from '../core/question.js';
import {
  sumRecords,
  bookTotal,
  validateBookDraft,
  chapterEditImpact,
  planNumberingConversion,
  recordKey,
} from '../core/books.js';

const NAME_MAX = 80;

const refuse = (code, fields) => new ValidationError(code, fields);

const orNull = (value) => (value === undefined ? null : value);

function textOrNull(value) {
  if (value === null || value === undefined) return null;
  const text = String(value).trim();
  return text === '' ? null : text;
}

// ---- settings

export async function getSetting(db, key, fallback = null) {
  const row = await db.get('SELECT value FROM settings WHERE key = ?', [key]);
  if (!row) return fallback;
  try {
    return JSON.parse(row.value);
  } catch {
    // A damaged value must not stop a page from opening.
    return fallback;
  }
}

export async function setSetting(db, key, value) {
  await db.run(
    'INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value',
    [key, JSON.stringify(value === undefined ? null : value)],
  );
}

// ---- subjects

const CATEGORY_ORDER = "CASE category WHEN 'specialized' THEN 0 WHEN 'general' THEN 1 ELSE 2 END";

const toSubject = (row) => ({
  id: row.id,
  name: row.name,
  category: row.category,
  grade: orNull(row.grade),
  sort: row.sort,
});

function checkSubject({ name, category, grade = null } = {}) {
  if (typeof name !== 'string' || name.trim() === '') throw refuse('nameRequired');
  const trimmed = name.trim();
  if (trimmed.length > NAME_MAX) throw refuse('nameTooLong');
  if (!CATEGORIES.includes(category)) throw refuse('badCategory');
  const noGrade = grade === null || grade === undefined;
  if (!noGrade && !GRADES.includes(grade)) throw refuse('badGrade');
  return { name: trimmed, category, grade: noGrade ? null : grade };
}

// Same name (exact text) and same grade, a missing grade counting as 0.
async function isDuplicate(tx, { name, grade }, exceptId = null) {
  const row = await tx.get(
    'SELECT id FROM subject WHERE name = ? AND ifnull(grade, 0) = ? AND id IS NOT ? LIMIT 1',
    [name, grade ?? 0, exceptId],
  );
  return Boolean(row);
}

async function nextSort(tx, category) {
  const row = await tx.get('SELECT ifnull(max(sort), -1) + 1 AS next FROM subject WHERE category = ?', [category]);
  return Number(row.next);
}

export async function listSubjects(db) {
  const rows = await db.all(`SELECT id, name, category, grade, sort FROM subject ORDER BY ${CATEGORY_ORDER}, sort, name`);
  return rows.map(toSubject);
}

export async function addSubject(db, input) {
  const subject = checkSubject(input);
  return db.transaction(async (tx) => {
    if (await isDuplicate(tx, subject)) throw refuse('duplicateName');
    const id = newId();
    const t = now();
    await tx.run(
      'INSERT INTO subject (id, name, category, grade, sort, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
      [id, subject.name, subject.category, subject.grade, await nextSort(tx, subject.category), t, t],
    );
    return id;
  });
}

export async function updateSubject(db, id, input) {
  const subject = checkSubject(input);
  await db.transaction(async (tx) => {
    const row = await tx.get('SELECT category, sort FROM subject WHERE id = ?', [id]);
    if (!row) throw refuse('notFound');
    if (await isDuplicate(tx, subject, id)) throw refuse('duplicateName');
    const sort = row.category === subject.category ? row.sort : await nextSort(tx, subject.category);
    await tx.run(
      'UPDATE subject SET name = ?, category = ?, grade = ?, sort = ?, updated_at = ? WHERE id = ?',
      [subject.name, subject.category, subject.grade, sort, now(), id],
    );
  });
}

export async function subjectUsage(db, id) {
  const row = await db.get(
    `SELECT
       (SELECT count(*) FROM book WHERE subject_id = ?) AS books,
       (SELECT count(*) FROM exam_section WHERE subject_id = ?) AS exam_sections,
       (SELECT count(*) FROM plan_task WHERE subject_id = ?) AS plan_tasks,
       (SELECT count(*) FROM study_session WHERE subject_id = ?) AS sessions`,
    [id, id, id, id],
  );
  return {
    books: Number(row.books),
    examSections: Number(row.exam_sections),
    planTasks: Number(row.plan_tasks),
    sessions: Number(row.sessions),
  };
}

// The records that named the subject stay, with the link emptied by the database.
export async function deleteSubject(db, id) {
  await db.run('DELETE FROM subject WHERE id = ?', [id]);
}

// delta -1 moves up, +1 down, within the subject's category; answers whether it moved.
export async function moveSubject(db, id, delta) {
  return db.transaction(async (tx) => {
    const row = await tx.get('SELECT category FROM subject WHERE id = ?', [id]);
    if (!row || !Number.isInteger(delta) || delta === 0) return false;
    const rows = await tx.all('SELECT id, sort FROM subject WHERE category = ? ORDER BY sort, name', [row.category]);
    const from = rows.findIndex((r) => r.id === id);
    const to = from + delta;
    if (to < 0 || to >= rows.length) return false;
    [rows[from], rows[to]] = [rows[to], rows[from]];
    for (let i = 0; i < rows.length; i += 1) {
      if (rows[i].sort !== i) await tx.run('UPDATE subject SET sort = ? WHERE id = ?', [i, rows[i].id]);
    }
    return true;
  });
}

// ---- first-launch setup

// Running it again never makes duplicates: a preset whose name already exists
// without a grade is skipped.
export async function completeSetup(db, { trackId, lang = 'fa' } = {}) {
  const track = trackById(trackId);
  if (!track) throw refuse('badTrack');
  await db.transaction(async (tx) => {
    const t = now();
    const rows = await tx.all('SELECT name FROM subject WHERE grade IS NULL');
    const existing = new Set(rows.map((r) => r.name));
    const next = new Map();
    for (const preset of track.subjects) {
      const name = preset[lang] || preset.fa;
      if (existing.has(name)) continue;
      if (!next.has(preset.category)) next.set(preset.category, await nextSort(tx, preset.category));
      const sort = next.get(preset.category);
      next.set(preset.category, sort + 1);
      await tx.run(
        'INSERT INTO subject (id, name, category, grade, sort, created_at, updated_at) VALUES (?, ?, ?, NULL, ?, ?, ?)',
        [newId(), name, preset.category, sort, t, t],
      );
      existing.add(name);
    }
    await setSetting(tx, 'track', track.id);
    await setSetting(tx, 'setupDoneAt', t);
  });
}

export async function isSetupDone(db) {
  const value = await getSetting(db, 'setupDoneAt', null);
  return value !== null && value !== undefined;
}

// ---- books and chapters

const BOOK_COLUMNS = `b.id, b.title, b.subject_id, b.author, b.publisher, b.year, b.description,
  b.numbering, b.q_total, b.archived, b.created_at, b.updated_at`;
const CHAPTER_COLUMNS = 'c.id, c.book_id, c.sort, c.title, c.q_from, c.q_to, c.q_count';

const toBook = (row) => ({
  id: row.id,
  title: row.title,
  subjectId: orNull(row.subject_id),
  author: orNull(row.author),
  publisher: orNull(row.publisher),
  year: orNull(row.year),
  description: orNull(row.description),
  numbering: row.numbering,
  qTotal: orNull(row.q_total),
  archived: Boolean(row.archived),
  createdAt: row.created_at,
  updatedAt: row.updated_at,
});

const toChapter = (row) => ({
  id: row.id,
  bookId: row.book_id,
  sort: row.sort,
  title: row.title,
  qFrom: orNull(row.q_from),
  qTo: orNull(row.q_to),
  qCount: orNull(row.q_count),
});

export async function listBooks(db, { includeArchived = false } = {}) {
  const onlyActive = includeArchived ? '' : 'WHERE b.archived = 0';
  const rows = await db.all(
    `SELECT ${BOOK_COLUMNS}, s.name AS subject_name FROM book b
     LEFT JOIN subject s ON s.id = b.subject_id ${onlyActive}
     ORDER BY b.title COLLATE NOCASE, b.created_at, b.id`,
  );
  const chapterRows = await db.all(
    `SELECT ${CHAPTER_COLUMNS} FROM chapter c JOIN book b ON b.id = c.book_id ${onlyActive}
     ORDER BY c.book_id, c.sort, c.created_at`,
  );
  const chapters = new Map();
  for (const row of chapterRows) {
    if (!chapters.has(row.book_id)) chapters.set(row.book_id, []);
    chapters.get(row.book_id).push(toChapter(row));
  }
  return rows.map((row) => {
    const book = toBook(row);
    const own = chapters.get(book.id) ?? [];
    return {
      ...book,
      subjectName: orNull(row.subject_name),
      chapters: own,
      chapterCount: own.length,
      total: bookTotal(book.numbering, book.qTotal, own),
    };
  });
}

async function chaptersOf(db, bookId) {
  const rows = await db.all(`SELECT ${CHAPTER_COLUMNS} FROM chapter c WHERE c.book_id = ? ORDER BY c.sort, c.created_at`, [bookId]);
  return rows.map(toChapter);
}

export async function getBook(db, id) {
  const row = await db.get(`SELECT ${BOOK_COLUMNS} FROM book b WHERE b.id = ?`, [id]);
  if (!row) return null;
  return { ...toBook(row), chapters: await chaptersOf(db, id) };
}

// One item per stored chapter and number that has attempts or key entries in any version.
export async function bookRecords(db, bookId) {
  const rows = await db.all(
    `SELECT chapter_id, number, sum(a) AS attempts, max(e) AS entries FROM (
       SELECT chapter_id, number, 1 AS a, 0 AS e FROM attempt WHERE book_id = ?
       UNION ALL
       SELECT en.chapter_id, en.number, 0 AS a, 1 AS e FROM answer_entry en
         JOIN answer_key_version v ON v.id = en.version_id
         JOIN answer_key k ON k.id = v.answer_key_id
        WHERE k.book_id = ?
     ) GROUP BY chapter_id, number ORDER BY number, chapter_id`,
    [bookId, bookId],
  );
  return rows.map((row) => ({
    chapterId: orNull(row.chapter_id),
    number: row.number,
    attempts: Number(row.attempts),
    entries: Number(row.entries),
  }));
}

export async function saveBook(db, draft) {
  const { errors } = validateBookDraft(draft);
  if (errors.length > 0) throw refuse('invalid', { errors });
  try {
    return await db.transaction((tx) => saveBookTx(tx, draft));
  } catch (error) {
    throw ruleError(error);
  }
}

export async function saveBookTx(tx, draft) {
  const { errors } = validateBookDraft(draft);
  if (errors.length > 0) throw refuse('invalid', { errors });
  const continuous = draft.numbering === NUMBERING.CONTINUOUS;
  const qTotal = continuous ? orNull(draft.qTotal) : null;
  const t = now();

  let id = draft.id ?? null;
  let oldChapters = [];
  let records = [];
  if (id !== null) {
    const row = await tx.get('SELECT numbering FROM book WHERE id = ?', [id]);
    if (!row) throw refuse('notFound');
    oldChapters = await chaptersOf(tx, id);
    records = await bookRecords(tx, id);
    if (row.numbering !== draft.numbering && records.length > 0) throw refuse('numberingNeedsConversion');
  }

  // A chapter id is kept only when it is one of this book's own chapters.
  const oldIds = new Set(oldChapters.map((c) => c.id));
  const chapters = (draft.chapters ?? []).map((c) => ({ ...c, id: oldIds.has(c.id) ? c.id : null }));

  const impact = chapterEditImpact({ numbering: draft.numbering, oldChapters, newChapters: chapters, qTotal, records });
  if (impact.blockers.length > 0) throw refuse('recordsWouldBreak', { impact });

  const values = [
    String(draft.title).trim(),
    orNull(draft.subjectId) || null,
    textOrNull(draft.author),
    textOrNull(draft.publisher),
    orNull(draft.year),
    textOrNull(draft.description),
    draft.numbering,
    qTotal,
  ];
  if (id === null) {
    id = newId();
    await tx.run(
      `INSERT INTO book (id, title, subject_id, author, publisher, year, description, numbering, q_total,
         archived, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?)`,
      [id, ...values, t, t],
    );
  } else {
    await tx.run(
      `UPDATE book SET title = ?, subject_id = ?, author = ?, publisher = ?, year = ?, description = ?,
         numbering = ?, q_total = ?, updated_at = ? WHERE id = ?`,
      [...values, t, id],
    );
  }

  const keptIds = new Set(chapters.filter((c) => c.id !== null).map((c) => c.id));
  await tx.batch(oldChapters.filter((old) => !keptIds.has(old.id))
    .map((old) => ['DELETE FROM chapter WHERE id = ? AND book_id = ?', [old.id, id]]));
  for (let i = 0; i < chapters.length; i += 1) {
    const chapter = chapters[i];
    const numbers = continuous
      ? [orNull(chapter.qFrom), orNull(chapter.qTo), null]
      : [null, null, orNull(chapter.qCount)];
    const title = String(chapter.title).trim();
    if (chapter.id !== null) {
      await tx.run(
        'UPDATE chapter SET sort = ?, title = ?, q_from = ?, q_to = ?, q_count = ?, updated_at = ? WHERE id = ? AND book_id = ?',
        [i, title, ...numbers, t, chapter.id, id],
      );
    } else {
      await tx.run(
        `INSERT INTO chapter (id, book_id, sort, title, q_from, q_to, q_count, created_at, updated_at)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
        [newId(), id, i, title, ...numbers, t, t],
      );
    }
  }
  return id;
}

export async function setBookArchived(db, id, archived) {
  await db.run('UPDATE book SET archived = ?, updated_at = ? WHERE id = ?', [archived ? 1 : 0, now(), id]);
}

export async function setBookSubject(db, id, subjectId) {
  await db.run('UPDATE book SET subject_id = ?, updated_at = ? WHERE id = ?', [subjectId || null, now(), id]);
}

const KEY_ENTRIES_OF_BOOK = `SELECT count(*) FROM answer_entry en
  JOIN answer_key_version v ON v.id = en.version_id
  JOIN answer_key k ON k.id = v.answer_key_id WHERE k.book_id = ?`;

// What deleting the book removes (the first four) and what only loses its link.
export async function bookUsage(db, id) {
  const row = await db.get(
    `SELECT
       (SELECT count(*) FROM chapter WHERE book_id = ?) AS chapters,
       (SELECT count(*) FROM answer_key WHERE book_id = ?) AS answer_keys,
       (${KEY_ENTRIES_OF_BOOK}) AS answer_entries,
       (SELECT count(*) FROM attempt WHERE book_id = ?) AS attempts,
       (SELECT count(*) FROM plan_task WHERE book_id = ?) AS plan_tasks,
       (SELECT count(*) FROM study_session WHERE book_id = ?) AS sessions`,
    [id, id, id, id, id, id],
  );
  return {
    chapters: Number(row.chapters),
    answerKeys: Number(row.answer_keys),
    answerEntries: Number(row.answer_entries),
    attempts: Number(row.attempts),
    planTasks: Number(row.plan_tasks),
    sessions: Number(row.sessions),
  };
}

export async function deleteBook(db, id) {
  return db.transaction(async (tx) => {
    const usage = await bookUsage(tx, id);
    const { changes } = await tx.run('DELETE FROM book WHERE id = ?', [id]);
    if (!changes) throw refuse('notFound');
    await tx.run('DELETE FROM settings WHERE key = ?', [`keyEditor:${id}`]);
    return usage;
  });
}

// ---- numbering change

export async function numberingChangeImpact(db, bookId) {
  const row = await db.get(
    `SELECT
       (SELECT count(*) FROM attempt WHERE book_id = ?) AS attempts,
       (${KEY_ENTRIES_OF_BOOK}) AS answer_entries,
       (SELECT count(*) FROM chapter WHERE book_id = ?) AS chapters`,
    [bookId, bookId, bookId],
  );
  return { attempts: Number(row.attempts), answerEntries: Number(row.answer_entries), chapters: Number(row.chapters) };
}

async function conversionPlan(db, bookId, to) {
  const book = await getBook(db, bookId);
  if (!book) throw refuse('notFound');
  const records = await bookRecords(db, bookId);
  const plan = planNumberingConversion({ from: book.numbering, to, chapters: book.chapters, records });
  return { book, records, plan };
}

export async function previewNumberingConversion(db, bookId, to) {
  const { book, records, plan } = await conversionPlan(db, bookId, to);
  return { book, plan, impact: await numberingChangeImpact(db, bookId), records: sumRecords(records) };
}

// Chapters first, then the book, so that the renumbered records already fit the
// book's new mode when the database checks them; each key version is rewritten
// whole so that no moment has two entries with one number.
export async function convertNumbering(db, bookId, to) {
  try {
    return await db.transaction(async (tx) => {
      const { plan } = await conversionPlan(tx, bookId, to);
      if (!plan.ok) throw refuse('conversionImpossible', { problems: plan.problems });
      const t = now();
      await tx.batch(plan.chapters.map((chapter) => [
        'UPDATE chapter SET q_from = ?, q_to = ?, q_count = ?, updated_at = ? WHERE id = ? AND book_id = ?',
        [chapter.qFrom, chapter.qTo, chapter.qCount, t, chapter.id, bookId],
      ]));
      await tx.run('UPDATE book SET numbering = ?, q_total = ?, updated_at = ? WHERE id = ?', [to, plan.qTotal, t, bookId]);

      // Every record moves by the plan's map; each table is rewritten by one statement over a JSON
      // list, since a statement per record costs a round trip to the database worker.
      const target = (chapterId, number) => plan.map.get(recordKey(chapterId, number));
      const attempts = await tx.all('SELECT id, chapter_id, number FROM attempt WHERE book_id = ?', [bookId]);
      if (attempts.length > 0) {
        const moves = attempts.map((a) => {
          const next = target(a.chapter_id, a.number);
          return [a.id, next.chapterId, next.number];
        });
        await tx.run(
          `UPDATE attempt SET chapter_id = json_extract(m.value, '$[1]'), number = json_extract(m.value, '$[2]')
             FROM json_each(?) AS m WHERE attempt.id = json_extract(m.value, '$[0]')`,
          [JSON.stringify(moves)],
        );
      }

      const versions = await tx.get(
        'SELECT count(*) AS n FROM answer_key_version v JOIN answer_key k ON k.id = v.answer_key_id WHERE k.book_id = ?',
        [bookId],
      );
      const entries = await tx.all(
        `SELECT en.version_id, en.chapter_id, en.booklet_id, en.section_id, en.number, en.state, en.answer
           FROM answer_entry en JOIN answer_key_version v ON v.id = en.version_id
           JOIN answer_key k ON k.id = v.answer_key_id WHERE k.book_id = ?`,
        [bookId],
      );
      if (entries.length > 0) {
        const relabelled = entries.map((e) => {
          const next = target(e.chapter_id, e.number);
          return [e.version_id, next.chapterId, e.booklet_id, e.section_id, next.number, e.state, e.answer];
        });
        await tx.run(
          `DELETE FROM answer_entry WHERE version_id IN (SELECT v.id FROM answer_key_version v
             JOIN answer_key k ON k.id = v.answer_key_id WHERE k.book_id = ?)`,
          [bookId],
        );
        await tx.run(
          `INSERT INTO answer_entry (version_id, chapter_id, booklet_id, section_id, number, state, answer)
           SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]'), json_extract(value, '$[2]'),
             json_extract(value, '$[3]'), json_extract(value, '$[4]'), json_extract(value, '$[5]'), json_extract(value, '$[6]')
           FROM json_each(?)`,
          [JSON.stringify(relabelled)],
        );
      }
      return { attempts: attempts.length, versions: Number(versions.n) };
    });
  } catch (error) {
    throw ruleError(error);
  }
}
