// The storage side of key files and reviewed imports: building a book key file
// from a book, writing a reviewed import into a book or into a book made from a
// file (all or nothing), and the log of imports and exports.

import { ValidationError, ruleError } from './errors.js';
import { getBook, saveBookTx } from './repos.js';
import { applyKeyChangesTx, checkChanges, loadKey } from './answer-keys.js';
import { newId, now } from '../core/ids.js';
import { validateBookDraft } from '../core/books.js';
import { buildVemoFile, serializeVemo, vemoFileName } from '../core/vemo-file.js';
import { cleanBookDraft } from '../core/key-import.js';
import { subjectNameKey } from '../core/exam.js';

const NEW_CHAPTER = /^new:([0-9]+)$/;

export async function exportKeyFile(db, bookId, scope, { appVersion, contributor = '' } = {}) {
  const book = await getBook(db, bookId);
  if (!book) throw new ValidationError('notFound');
  const subject = book.subjectId ? await db.get('SELECT name FROM subject WHERE id = ?', [book.subjectId]) : null;
  const { entries } = await loadKey(db, bookId);
  const file = buildVemoFile({
    book: { ...book, subjectName: subject?.name ?? null },
    scope,
    entries,
    appVersion: String(appVersion ?? ''),
    createdAt: now(),
    packId: newId(),
    contributor,
  });
  return { file, text: serializeVemo(file), fileName: vemoFileName(book.title) };
}

export async function insertLogTx(tx, { direction, kind, fileName = null, summary = {} }) {
  await tx.run(
    'INSERT INTO import_log (id, direction, kind, file_name, summary, created_at) VALUES (?, ?, ?, ?, ?, ?)',
    [newId(), direction, kind, fileName ?? null, JSON.stringify(summary ?? {}), now()],
  );
}

export async function logTransfer(db, entry) {
  try {
    await db.transaction((tx) => insertLogTx(tx, entry));
  } catch (error) {
    throw ruleError(error);
  }
}

export async function importIntoBook(db, bookId, changes, log) {
  const rows = checkChanges(changes);
  try {
    return await db.transaction(async (tx) => {
      const written = await applyKeyChangesTx(tx, bookId, rows);
      await insertLogTx(tx, {
        direction: 'import',
        kind: log.kind,
        fileName: log.fileName,
        summary: { ...log.summary, bookId, version: written.version },
      });
      return written;
    });
  } catch (error) {
    throw ruleError(error);
  }
}

// The changes name the draft's chapters "new:<index>"; they get the saved chapters' ids.
function onSavedChapters(changes, chapterIds) {
  return changes.map((change) => {
    const match = NEW_CHAPTER.exec(String(change.chapterId ?? ''));
    if (!match) return change;
    const id = chapterIds[Number(match[1])];
    if (id === undefined) throw new ValidationError('entry_identity');
    return { ...change, chapterId: id };
  });
}

export async function importIntoNewBook(db, draft, changes, log) {
  const clean = cleanBookDraft(draft);
  checkChanges(changes);
  const book = {
    title: clean.title,
    author: clean.author,
    publisher: clean.publisher,
    year: clean.year,
    description: null,
    numbering: clean.numbering,
    qTotal: clean.qTotal ?? null,
    chapters: clean.chapters,
  };
  if (validateBookDraft({ ...book, subjectId: null }).errors.length > 0) throw new ValidationError('invalid');
  try {
    return await db.transaction(async (tx) => {
      let subjectId = null;
      if (typeof clean.subjectName === 'string' && clean.subjectName !== '') {
        // Matched as exam files match theirs: spaces, ZWNJ, Arabic letter forms and digits do not count.
        const key = subjectNameKey(clean.subjectName);
        const subjects = await tx.all('SELECT id, name FROM subject ORDER BY sort, created_at, rowid');
        subjectId = subjects.find((subject) => subjectNameKey(subject.name) === key)?.id ?? null;
      }
      const bookId = await saveBookTx(tx, { ...book, subjectId });
      const chapterRows = await tx.all('SELECT id FROM chapter WHERE book_id = ? ORDER BY sort, created_at', [bookId]);
      const placed = checkChanges(onSavedChapters(changes, chapterRows.map((row) => row.id)));
      const written = await applyKeyChangesTx(tx, bookId, placed);
      await insertLogTx(tx, {
        direction: 'import',
        kind: log.kind,
        fileName: log.fileName,
        summary: { ...log.summary, bookId, newBook: true, version: written.version },
      });
      return bookId;
    });
  } catch (error) {
    throw ruleError(error);
  }
}
