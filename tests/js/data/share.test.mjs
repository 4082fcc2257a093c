import test from 'node:test';
import assert from 'node:assert/strict';
import { openMemoryDb } from '../support/memory-driver.mjs';
import { addSubject, getBook, saveBook } from '../../../web/js/data/repos.js';
import { loadKey, saveKeyChanges } from '../../../web/js/data/answer-keys.js';
import { buildSharePack, inspectPack, listShares, recordShare, sharablePacks } from '../../../web/js/data/share.js';
import { getExam, saveExam } from '../../../web/js/data/exams.js';
import { saveExamKeyChanges } from '../../../web/js/data/exam-keys.js';

async function setup() {
  const { db } = await openMemoryDb();
  const subjectId = await addSubject(db, { name: 'Physics', category: 'specialized' });
  const bookId = await saveBook(db, {
    title: 'Physics 1', subjectId, numbering: 'continuous', qTotal: 100,
    chapters: [{ title: 'Motion', qFrom: 1, qTo: 50 }, { title: 'Force', qFrom: 61, qTo: 100 }],
  });
  await saveBook(db, { title: 'Empty', subjectId, numbering: 'per_chapter', chapters: [{ title: 'A', qCount: 3 }] });
  return { db, bookId, book: await getBook(db, bookId) };
}

test('a continuous book shows its uncovered questions under an untitled group; only keyed books are offered', async () => {
  const { db, bookId } = await setup();
  await saveKeyChanges(db, bookId, [{ chapterId: null, number: 1, value: 2 }, { chapterId: null, number: 55, value: 'unknown' }]);
  const packs = await sharablePacks(db);
  assert.deepEqual(packs.books.map((b) => [b.title, b.subjectName, b.entered]), [['Physics 1', 'Physics', 2]]);
  const { info, review } = await inspectPack(db, { kind: 'book', bookId, scope: { kind: 'all' } });
  assert.equal(info.subjectName, 'Physics');
  assert.deepEqual(review.grid.map((g) => [g.title, g.cells.length]), [['Motion', 50], ['Force', 40], ['', 10]]);
  assert.deepEqual(review.grid[2].cells.map((c) => c.number), [51, 52, 53, 54, 55, 56, 57, 58, 59, 60]);
  assert.equal(review.counts.known, 1);
  assert.equal(review.counts.unknown, 1);
  await assert.rejects(inspectPack(db, { kind: 'book', bookId: 'gone', scope: { kind: 'all' } }), /notFound/);
  await assert.rejects(inspectPack(db, { kind: 'book', bookId, scope: { kind: 'chapters', chapterIds: [] } }), /badScope/);
});

test('preparing the same answers twice finds the earlier row; one changed answer does not; the key is untouched', async () => {
  const { db, bookId } = await setup();
  await saveKeyChanges(db, bookId, [{ chapterId: null, number: 3, value: 4 }]);
  const before = await loadKey(db, bookId);
  const pack = { kind: 'book', bookId, scope: { kind: 'all' } };
  const first = await buildSharePack(db, pack, { appVersion: '0.19.0', contributor: '  Sara \t  T ' });
  assert.equal(first.duplicate, null);
  assert.equal(first.file.contributor, 'Sara T');
  assert.equal(first.kind, 'vemo');
  const id = await recordShare(db, first);
  const second = await buildSharePack(db, pack, { appVersion: '0.20.0', contributor: 'Other' });
  assert.equal(second.duplicate?.id, id);
  assert.equal(second.fingerprint, first.fingerprint);
  const [row] = await listShares(db);
  assert.equal(row.title, 'Physics 1');
  assert.equal(row.stats.known, 1);
  const stored = JSON.parse((await db.get('SELECT summary FROM import_log WHERE id = ?', [id])).summary);
  assert.equal(stored.contributor, true, 'only whether a name was given is kept');
  assert.equal(stored.saved, false);
  await saveKeyChanges(db, bookId, [{ chapterId: null, number: 3, value: 1 }]);
  const changed = await buildSharePack(db, pack, { appVersion: '0.19.0' });
  assert.equal(changed.duplicate, null);
  assert.notEqual(changed.fingerprint, first.fingerprint);
  assert.equal(before.entries.size, 1);
});

test('exams: offered newest first when keyed, inspected by booklet, built as an exam file with its answers', async () => {
  const { db } = await openMemoryDb();
  const structure = [
    { title: 'General', sections: [{ title: 'Persian', qFrom: 1, qTo: 3 }] },
    { title: 'Special', sections: [{ title: 'Maths', qFrom: 1, qTo: 2 }] },
  ];
  const older = await saveExam(db, { name: 'Gaj 1', provider: 'Gaj', numbering: 'booklets', publishedOn: '2026-10-01', booklets: structure });
  const newer = await saveExam(db, { name: 'Gaj 2', numbering: 'booklets', publishedOn: '2026-11-01', booklets: structure });
  const undated = await saveExam(db, { name: 'A mock', numbering: 'booklets', booklets: structure });
  await saveExam(db, { name: 'No key', numbering: 'booklets', publishedOn: '2026-12-01', booklets: structure });
  const keyed = async (id) => {
    const exam = await getExam(db, id);
    const [general, special] = exam.booklets;
    await saveExamKeyChanges(db, id, [
      { chapterId: general.id, number: 1, value: 2 }, { chapterId: general.id, number: 3, value: 'unknown' },
      { chapterId: special.id, number: 2, value: 4 },
    ]);
    return exam;
  };
  const exam = await keyed(older);
  await keyed(newer);
  await keyed(undated);
  const { exams } = await sharablePacks(db);
  assert.deepEqual(exams.map((x) => [x.name, x.provider, x.entered]), [['Gaj 2', '', 3], ['Gaj 1', 'Gaj', 3], ['A mock', '', 3]]);

  const { kind, info, review } = await inspectPack(db, { kind: 'exam', examId: older });
  assert.equal(kind, 'exam');
  assert.deepEqual(info, { title: 'Gaj 1', provider: 'Gaj', publishedOn: '2026-10-01', numbering: 'booklets',
    booklets: [{ title: 'General', sections: ['Persian'] }, { title: 'Special', sections: ['Maths'] }] });
  assert.deepEqual(review.grid.map((g) => [g.title, g.cells.map((c) => c.value)]), [['General', [2, null, 'unknown']], ['Special', [null, 4]]]);
  assert.deepEqual(review.missing.map((m) => [m.title, m.from, m.to]), [['General', 2, 2], ['Special', 1, 1]]);
  assert.equal(review.needsConfirm, true);
  await assert.rejects(inspectPack(db, { kind: 'exam', examId: 'gone' }), /notFound/);

  const built = await buildSharePack(db, { kind: 'exam', examId: older }, { appVersion: '0.19.0', contributor: 'Sara' });
  assert.equal(built.kind, 'vemoexam');
  assert.equal(built.fileName, 'Gaj 1.vemoexam');
  assert.equal(built.file.contributor, 'Sara');
  assert.deepEqual(built.file.answers, [{ booklet: 1, number: 1, value: 2 }, { booklet: 1, number: 3, value: 'unknown' }, { booklet: 2, number: 2, value: 4 }]);
  await recordShare(db, built);
  const [row] = await listShares(db);
  assert.deepEqual([row.kind, row.title, row.scope, row.stats.known], ['vemoexam', 'Gaj 1', { kind: 'all' }, 2]);
  const again = await buildSharePack(db, { kind: 'exam', examId: older }, { appVersion: '0.20.0', contributor: '' });
  assert.equal(again.duplicate?.id, row.id, 'the same answers are found whoever prepares them');
  assert.equal(exam.booklets.length, 2);
});
