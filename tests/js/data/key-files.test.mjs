import test from 'node:test';
import assert from 'node:assert/strict';
import { openMemoryDb } from '../support/memory-driver.mjs';
import { refusedWith } from '../support/refusals.mjs';
import { addSubject, getBook, listBooks, saveBook } from '../../../web/js/data/repos.js';
import { loadKey, saveKeyChanges } from '../../../web/js/data/answer-keys.js';
import { exportKeyFile, importIntoBook, importIntoNewBook, logTransfer } from '../../../web/js/data/key-files.js';
import { parseVemoFile } from '../../../web/js/core/vemo-file.js';
import {
  bookDraftFromInput, classifyImport, initialMapping, matchSections, newBookTarget, planImport, resolveItems,
} from '../../../web/js/core/key-import.js';
import { scopeQuestions } from '../../../web/js/core/answer-key.js';

async function setup() {
  const { db } = await openMemoryDb();
  const subjectId = await addSubject(db, { name: 'Physics', category: 'specialized' });
  const bookId = await saveBook(db, {
    title: 'Physics 1', subjectId, numbering: 'per_chapter',
    chapters: [{ title: 'Motion', qCount: 5 }, { title: 'Force', qCount: 4 }],
  });
  return { db, bookId, book: await getBook(db, bookId) };
}

const logRows = (db) => db.all('SELECT direction, kind, file_name, summary FROM import_log ORDER BY created_at, rowid');

// The review's own path: parse, match, place, compare and plan everything as the screen does.
function planFor(input, target, entries = new Map()) {
  const match = matchSections(input, target);
  const mapping = initialMapping(match);
  const resolved = resolveItems(input, target, mapping);
  const review = classifyImport({ resolved, entries, expected: scopeQuestions(target, 'all').questions, parseErrors: input.errors });
  return planImport(review, { policy: 'fillEmpty' });
}

test('a saved key file read back gives every entry, and a new book made from it holds the same key', async () => {
  const { db, bookId, book } = await setup();
  const [motion, force] = book.chapters.map((c) => c.id);
  await saveKeyChanges(db, bookId, [
    { chapterId: motion, number: 1, value: 3 }, { chapterId: motion, number: 5, value: 'unknown' },
    { chapterId: force, number: 2, value: 'blank' }, { chapterId: force, number: 4, value: 1 },
  ]);
  const { text, fileName, file } = await exportKeyFile(db, bookId, { kind: 'all' }, { appVersion: '9.9' });
  assert.equal(fileName, 'Physics 1.vemo');
  assert.equal(file.book.subject, 'Physics');
  assert.equal(file.stats.entered, 4);

  const read = parseVemoFile(text);
  assert.ok(read.ok);
  const draft = bookDraftFromInput(read.input);
  const plan = planFor(read.input, newBookTarget(draft));
  assert.equal(plan.changes.length, 4);
  const log = { kind: 'vemo', fileName, summary: { ...plan.summary, source: 'vemo', packId: read.input.packId } };
  const newId = await importIntoNewBook(db, draft, plan.changes, log);

  const made = await getBook(db, newId);
  assert.equal(made.subjectId, book.subjectId);
  const key = (await loadKey(db, newId)).entries;
  const pos = new Map(made.chapters.map((c, i) => [c.id, i]));
  const flat = [...key].map(([k, e]) => [pos.get(k.split('#')[0]), Number(k.split('#')[1]), e.state, e.answer]).sort();
  assert.deepEqual(flat, [[0, 1, 'known', 3], [0, 5, 'unknown', null], [1, 2, 'blank', null], [1, 4, 'known', 1]]);
  const [row] = await logRows(db);
  assert.equal(row.direction, 'import');
  const summary = JSON.parse(row.summary);
  assert.equal(summary.bookId, newId);
  assert.equal(summary.newBook, true);
  assert.equal(summary.version, 1);
  assert.equal(summary.added, 4);
});

test('a new book keeps only a subject that exists and a year a book could have', async () => {
  const { db } = await setup();
  const id = await importIntoNewBook(db, {
    title: '  Chemistry  ', subjectName: 'Nowhere', year: 1200, numbering: 'continuous', qTotal: 50,
    chapters: [{ title: '', qFrom: 1, qTo: 50 }],
  }, [{ chapterId: null, number: 3, value: 2 }], { kind: 'vemo', fileName: 'c.vemo', summary: {} });
  const book = await getBook(db, id);
  assert.equal(book.title, 'Chemistry');
  assert.equal(book.subjectId, null);
  assert.equal(book.year, null);
  assert.equal(book.chapters[0].title, '—');
});

test('a new book whose chapters lack counts is refused as invalid and leaves nothing behind', async () => {
  const { db } = await setup();
  await assert.rejects(
    importIntoNewBook(db, { title: 'X', numbering: 'per_chapter', chapters: [{ title: 'A', qCount: null }] }, [], { kind: 'vemo', summary: {} }),
    refusedWith('invalid'),
  );
  assert.equal((await listBooks(db)).length, 1);
  assert.equal((await logRows(db)).length, 0);
});

test('a change naming a chapter the new book lacks undoes the whole import', async () => {
  const { db } = await setup();
  await assert.rejects(
    importIntoNewBook(db, { title: 'Y', numbering: 'per_chapter', chapters: [{ title: 'A', qCount: 3 }] },
      [{ chapterId: 'new:0', number: 1, value: 1 }, { chapterId: 'new:4', number: 1, value: 2 }], { kind: 'vemo', summary: {} }),
    refusedWith('entry_identity'),
  );
  assert.equal((await listBooks(db)).length, 1);
});

test('an import into a book writes the key and its log row in one step, or nothing', async () => {
  const { db, bookId, book } = await setup();
  const motion = book.chapters[0].id;
  const written = await importIntoBook(db, bookId, [{ chapterId: motion, number: 2, value: 4 }], {
    kind: 'ai-text', fileName: null, summary: { added: 1, source: 'ai', packId: null },
  });
  assert.equal(written.version, 1);
  const [row] = await logRows(db);
  assert.deepEqual({ ...row, summary: JSON.parse(row.summary) }, {
    direction: 'import', kind: 'ai-text', file_name: null,
    summary: { added: 1, source: 'ai', packId: null, bookId, version: 1 },
  });
  // A continuous change into a per-chapter book breaks the question identity: nothing is kept.
  await assert.rejects(
    importIntoBook(db, bookId, [{ chapterId: motion, number: 3, value: 1 }, { chapterId: null, number: 3, value: 1 }], { kind: 'vemo', summary: {} }),
    refusedWith('entry_identity'),
  );
  await assert.rejects(importIntoBook(db, bookId, [{ chapterId: motion, number: 3, value: 7 }], { kind: 'vemo', summary: {} }), refusedWith('badAnswer'));
  assert.equal((await loadKey(db, bookId)).entries.size, 1);
  assert.equal((await logRows(db)).length, 1);
});

test('exports of a missing book are refused; transfers are logged', async () => {
  const { db } = await setup();
  await assert.rejects(exportKeyFile(db, 'nope', { kind: 'all' }, { appVersion: '1' }), refusedWith('notFound'));
  await logTransfer(db, { direction: 'export', kind: 'vemo', fileName: 'a.vemo', summary: { bookId: 'b', scope: { kind: 'all' } } });
  const [row] = await logRows(db);
  assert.equal(row.file_name, 'a.vemo');
  assert.deepEqual(JSON.parse(row.summary), { bookId: 'b', scope: { kind: 'all' } });
});
