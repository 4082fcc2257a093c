import test from 'node:test';
import assert from 'node:assert/strict';
import { cleanContributor, numberRuns, packFingerprint, reviewPack, shareAllowed } from '../../../web/js/core/share.js';
import { meterReading } from '../../../web/js/speed-meter.js';

const groups = [{ id: 'c1', title: 'One' }, { id: 'c2', title: 'Two' }];
const questionsOf = (n, group = 'c1') => Array.from({ length: n }, (_, i) => ({ group, number: i + 1 }));

test('contributor names: NFC, no control characters, one blank between words, at most 40 characters', () => {
  for (const [typed, want] of [
    ['  Sara  \t  Tehrani ', 'Sara Tehrani'],
    ['x'.repeat(60), 'x'.repeat(40)],
    ['', ''],
    [null, ''],
    ['e\u0301', '\u00e9'],
    ['a\u0007b', 'ab'],
  ]) assert.equal(cleanContributor(typed), want, JSON.stringify(typed));
});

test('number runs are ascending, with duplicates once', () => {
  assert.deepEqual(numberRuns([5, 1, 2, 3, 3, 9, 8]), [{ from: 1, to: 3 }, { from: 5, to: 5 }, { from: 8, to: 9 }]);
  assert.deepEqual(numberRuns([]), []);
});

test('only ? and – answers cannot be shared, whatever is ticked', () => {
  const qs = questionsOf(4);
  const review = reviewPack({ groups, questions: qs, valueOf: (q) => (q.number % 2 ? 'unknown' : 'blank') });
  assert.equal(review.canShare, false);
  assert.equal(review.warnings[0].kind, 'noAnswers');
  assert.equal(shareAllowed(review, { confirmed: true }), false);
});

test('90 of 100 entered needs the box ticked and lists the missing runs per group', () => {
  const qs = questionsOf(100);
  const missing = new Set([3, 4, 10, 20, 21, 22, 50, 60, 70, 99]);
  const review = reviewPack({ groups, questions: qs, valueOf: (q) => (missing.has(q.number) ? null : 2) });
  assert.deepEqual(review.counts, { questions: 100, entered: 90, known: 90, unknown: 0, blank: 0, notEntered: 10 });
  assert.equal(review.needsConfirm, true);
  assert.equal(shareAllowed(review), false);
  assert.equal(shareAllowed(review, { confirmed: true }), true);
  assert.deepEqual(review.missing.slice(0, 3), [
    { group: 'c1', title: 'One', from: 3, to: 4 }, { group: 'c1', title: 'One', from: 10, to: 10 },
    { group: 'c1', title: 'One', from: 20, to: 22 },
  ]);
  assert.deepEqual(review.grid.map((g) => g.id), ['c1'], 'groups without questions are left out');
  assert.deepEqual(review.warnings, [{ kind: 'notEntered', n: 10 }]);
});

test('every question entered, some blank: no confirmation, the blanks only inform', () => {
  const review = reviewPack({ groups, questions: questionsOf(5), valueOf: (q) => (q.number === 2 ? 'blank' : 1) });
  assert.equal(review.needsConfirm, false);
  assert.equal(shareAllowed(review), true);
  assert.deepEqual(review.warnings, [{ kind: 'blank', n: 1 }]);
});

test('a question of an unknown group goes into a new untitled group after the others', () => {
  const qs = [{ group: 'c2', number: 1 }, { group: '', number: 51 }, { group: 'c1', number: 1 }];
  const review = reviewPack({ groups, questions: qs, valueOf: () => 'unknown' });
  assert.deepEqual(review.grid.map((g) => [g.id, g.title]), [['c1', 'One'], ['c2', 'Two'], ['', '']]);
  assert.equal(review.unknownAt.length, 3);
  assert.equal(review.needsConfirm, true);
});

test('the fingerprint ignores id, date, version, contributor and stats, and sees one changed answer', async () => {
  const file = {
    format: 'vemo', version: 1, pack_id: 'a', created_at: '2026-01-01', app_version: '0.19.0', contributor: 'x',
    book: { title: 'B' }, scope: { kind: 'all' }, answers: [{ number: 1, value: 2 }], stats: { questions: 1 },
  };
  const again = { ...file, pack_id: 'b', created_at: '2027-01-01', app_version: '1.0', contributor: '', stats: {} };
  const one = await packFingerprint(file);
  assert.match(one, /^[0-9a-f]{64}$/);
  assert.equal(await packFingerprint(again), one);
  assert.notEqual(await packFingerprint({ ...file, answers: [{ number: 1, value: 3 }] }), one);
});

test('the speed meter reads a window: a 35 ms gap is bad, a smooth one good; memory in MB when known', () => {
  assert.deepEqual(meterReading({ frames: 58, elapsed: 1004, maxGap: 35.2 }), { text: 'FPS 58 · max 35 ms', bad: true });
  assert.deepEqual(meterReading({ frames: 60, elapsed: 1000, maxGap: 17, memory: 12.6 * 1048576 }),
    { text: 'FPS 60 · max 17 ms · 13 MB', bad: false });
  assert.equal(meterReading({ frames: 60, elapsed: 1000, maxGap: 34 }).bad, false);
});
