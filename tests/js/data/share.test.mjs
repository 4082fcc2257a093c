import test from 'node:test';
import assert from 'node:assert/strict';
import { openMemoryDb } from '../support/memory-driver.mjs';
import { addSubject, getBook, saveBook } from '../../../web/js/data/repos.js';
import { loadKey, saveKeyChanges } from '../../../web/js/data/answer-keys.js';
import { buildSharePack, inspectPack, listShares, recordShare, sharablePacks } from '../../../web/js/data/share.js';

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
