// The answer keys of books: the latest version, saving changes with
// copy-on-write versions, key progress, a continuous book's total and the key
// editor's remembered place. A version that a graded record points at is never
// edited: the change goes into a copy, so old results keep their key.

import { ValidationError, ruleError } from './errors.js';
import { getSetting, setSetting } from './repos.js';
import { chunks, placeholders } from './statements.js';
import { newId, now } from '../core/ids.js';
import { NUMBERING, isWhole, isGiven } from '../core/question.js';
import { LIMITS } from '../core/books.js';
import { entryKey, toEntry, versionAction } from '../core/answer-key.js';

export { ruleError };

// Statement limits: numbers per DELETE, rows per INSERT (five values each).
export const DELETE_CHUNK = 500;
export const INSERT_CHUNK = 150;

const refuse = (code, fields) => new ValidationError(code, fields);

async function keyOfBook(db, bookId) {
  return db.get('SELECT id FROM answer_key WHERE book_id = ?', [bookId]);
}

async function latestVersion(db, keyId) {
  const row = await db.get(
    'SELECT id, version FROM answer_key_version WHERE answer_key_id = ? ORDER BY version DESC LIMIT 1',
    [keyId],
  );
  return row ? { id: row.id, version: row.version } : null;
}

export async function versionReferenced(db, versionId) {
  const row = await db.get(
    `SELECT EXISTS (SELECT 1 FROM attempt WHERE key_version_id = ?)
         OR EXISTS (SELECT 1 FROM exam_sitting WHERE key_version_id = ?) AS used`,
    [versionId, versionId],
  );
  return Boolean(row?.used);
}

export async function loadKey(db, bookId) {
  const key = await keyOfBook(db, bookId);
  const entries = new Map();
  if (!key) return { keyId: null, version: null, referenced: false, entries };
  const version = await latestVersion(db, key.id);
  if (!version) return { keyId: key.id, version: null, referenced: false, entries };
  const rows = await db.all('SELECT chapter_id, number, state, answer FROM answer_entry WHERE version_id = ?', [version.id]);
  for (const row of rows) {
    entries.set(entryKey(row.chapter_id, row.number), { state: row.state, answer: row.state === 'known' ? row.answer : null });
  }
  return { keyId: key.id, version, referenced: await versionReferenced(db, version.id), entries };
}

// Every change is checked before anything is written: first its value, then its number.
export function checkChanges(changes) {
  if (!Array.isArray(changes)) throw new TypeError('key changes must be a list');
  return changes.map((change, index) => {
    let e;
    try {
      e = toEntry(change?.value);
    } catch {
      throw refuse('badAnswer', { index, number: change?.number });
    }
    if (!isWhole(change.number)) throw refuse('badNumber', { index, number: change.number });
    return { chapterId: isGiven(change.chapterId) ? change.chapterId : null, number: change.number, e };
  });
}

export async function saveKeyChanges(db, bookId, changes) {
  const rows = checkChanges(changes);
  try {
    return await db.transaction((tx) => applyKeyChangesTx(tx, bookId, rows));
  } catch (error) {
    throw ruleError(error);
  }
}

// Runs inside the caller's transaction, so imports can add their own steps to it.
export async function applyKeyChangesTx(tx, bookId, rows) {
  const t = now();
  const book = await tx.get('SELECT id, numbering FROM book WHERE id = ?', [bookId]);
  if (!book) throw refuse('notFound');
  const perChapter = book.numbering === NUMBERING.PER_CHAPTER;
  if (rows.some((row) => isGiven(row.chapterId) !== perChapter)) throw refuse('entry_identity');

  let key = await keyOfBook(tx, bookId);
  if (!key) {
    key = { id: newId() };
    await tx.run('INSERT INTO answer_key (id, book_id, exam_id, created_at, official) VALUES (?, ?, NULL, ?, NULL)', [key.id, bookId, t]);
  }
  const latest = await latestVersion(tx, key.id);
  const referenced = latest ? await versionReferenced(tx, latest.id) : false;
  const { action, version } = versionAction({ latest, referenced });
  let versionId = latest?.id ?? null;
  if (action !== 'edit') {
    versionId = newId();
    await tx.run(
      'INSERT INTO answer_key_version (id, answer_key_id, version, note, created_at) VALUES (?, ?, ?, NULL, ?)',
      [versionId, key.id, version, t],
    );
  }
  if (action === 'copy') {
    await tx.run(
      `INSERT INTO answer_entry (version_id, chapter_id, booklet_id, section_id, number, state, answer)
       SELECT ?, chapter_id, booklet_id, section_id, number, state, answer FROM answer_entry WHERE version_id = ?`,
      [versionId, latest.id],
    );
  }

  // The last change of a question wins.
  const last = new Map();
  for (const row of rows) last.set(entryKey(row.chapterId, row.number), row);
  const byChapter = new Map();
  for (const row of last.values()) {
    const group = row.chapterId ?? '';
    if (!byChapter.has(group)) byChapter.set(group, []);
    byChapter.get(group).push(row.number);
  }
  // The deletes, inserts and the official mark go to the engine as one batch.
  const writes = [];
  for (const [chapter, numbers] of byChapter) {
    for (const part of chunks(numbers, DELETE_CHUNK)) {
      writes.push([
        `DELETE FROM answer_entry WHERE version_id = ? AND ifnull(chapter_id, '') = ?
           AND ifnull(booklet_id, '') = '' AND ifnull(section_id, '') = '' AND number IN (${placeholders(part.length)})`,
        [versionId, chapter, ...part],
      ]);
    }
  }
  const kept = [...last.values()].filter((row) => row.e !== null);
  for (const part of chunks(kept, INSERT_CHUNK)) {
    writes.push([
      `INSERT INTO answer_entry (version_id, chapter_id, number, state, answer) VALUES ${placeholders(part.length, '(?, ?, ?, ?, ?)')}`,
      part.flatMap((row) => [versionId, row.chapterId, row.number, row.e.state, row.e.answer]),
    ]);
  }
  writes.push(['UPDATE answer_key SET official = NULL WHERE id = ? AND official IS NOT NULL', [key.id]]);
  await tx.batch(writes);
  return { versionId, version, action };
}

export async function keyProgress(db) {
  const rows = await db.all(
    `SELECT k.book_id, v.version, e.state, count(e.number) AS n
       FROM answer_key k
       JOIN answer_key_version v ON v.answer_key_id = k.id
        AND v.version = (SELECT max(version) FROM answer_key_version WHERE answer_key_id = k.id)
       LEFT JOIN answer_entry e ON e.version_id = v.id
      WHERE k.book_id IS NOT NULL
      GROUP BY k.book_id, e.state`,
  );
  const progress = new Map();
  for (const row of rows) {
    if (!progress.has(row.book_id)) progress.set(row.book_id, { entered: 0, known: 0, unknown: 0, blank: 0, version: row.version });
    const item = progress.get(row.book_id);
    if (row.state === null || row.state === undefined) continue;
    const n = Number(row.n);
    item[row.state] += n;
    item.entered += n;
  }
  return progress;
}

export async function setBookTotal(db, bookId, total) {
  if (!Number.isInteger(total) || total < 1 || total > LIMITS.maxQuestions) throw refuse('badTotal');
  try {
    await db.transaction(async (tx) => {
      const book = await tx.get('SELECT numbering FROM book WHERE id = ?', [bookId]);
      if (!book) throw refuse('notFound');
      if (book.numbering !== NUMBERING.CONTINUOUS) throw refuse('notContinuous');
      const row = await tx.get('SELECT max(q_to) AS reach FROM chapter WHERE book_id = ?', [bookId]);
      const reach = row?.reach ?? null;
      if (reach !== null && reach > total) throw refuse('rangesPastTotal', { max: reach });
      await tx.run('UPDATE book SET q_total = ?, updated_at = ? WHERE id = ?', [total, now(), bookId]);
    });
  } catch (error) {
    throw ruleError(error);
  }
}

// ---- the key editor's remembered place: a book id, or "exam:" and an exam id

const EDITOR_MODES = new Set(['one', 'fast']);
const editorKey = (id) => `keyEditor:${id}`;
const isPlainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

export async function getEditorState(db, id) {
  const stored = await getSetting(db, editorKey(id), null);
  const state = isPlainObject(stored) ? stored : {};
  return {
    mode: EDITOR_MODES.has(state.mode) ? state.mode : null,
    last: typeof state.last === 'string' ? state.last : null,
    pos: isPlainObject(state.pos) ? state.pos : {},
  };
}

export async function setEditorState(db, id, state) {
  await setSetting(db, editorKey(id), state);
}
