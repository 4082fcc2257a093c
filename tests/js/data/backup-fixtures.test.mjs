import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { openMemoryDb } from '../support/memory-driver.mjs';
import { FIXTURES, MADE_AT } from '../support/backup-fixtures.mjs';
import { RECORDS, backupRefusal, snapshot, tableRows } from '../support/backup-records.mjs';
import { readBackup, restoreMerge, restoreReplace } from '../../../web/js/data/backup.js';

const APP = { appVersion: '0.19.0', platform: 'linux' };
const fixture = (name) => new Uint8Array(readFileSync(new URL(name, FIXTURES)));

// Each file of tests/data/backups: what reading it gives, and what a replace of it into
// a database with records of its own does.
const CASES = [
  { file: 'gzip.vemobackup', gzip: true, schema: 9, restored: true },
  { file: 'plain.vemobackup', gzip: false, schema: 9, prefs: { theme: 'ocean', lang: 'en' }, restored: true },
  { file: 'version-5.vemobackup', gzip: true, schema: 5, restored: true, upgradedFrom: 5 },
  { file: 'tampered.vemobackup', read: ['checksum'] },
  { file: 'cut-short.vemobackup', read: ['damaged', { part: 'gzip' }] },
  { file: 'cut-short-plain.vemobackup', read: ['checksum'] },
  // A merge checks every link as it goes and leaves the chapter of no book out.
  { file: 'broken-link.vemobackup', gzip: true, schema: 9, restore: ['damaged', { part: 'links', table: 'chapter' }],
    merge: { chapter: { added: 2, missingLink: 1 } } },
  { file: 'split-char.vemobackup', gzip: true, schema: 9, restored: true },
  { file: 'version-4-two-timers.vemobackup', gzip: true, schema: 4,
    restore: ['clash', { part: 'upgrade', what: 'openSegments', count: 2, names: [] }] },
  { file: 'version-2-two-keys.vemobackup', gzip: true, schema: 2,
    restore: ['clash', { part: 'upgrade', what: 'bookKeys', count: 1, names: ['Khaili Sabz Math'] }] },
];

async function targetWithRecords() {
  const opened = await openMemoryDb();
  await opened.db.run("INSERT INTO subject (id, name, category, created_at, updated_at) VALUES ('mine', 'Mine', 'other', 1, 1)");
  await opened.db.run("INSERT INTO settings (key, value) VALUES ('autoBackup', '{\"on\":true}')");
  return opened;
}

for (const c of CASES) {
  test(`fixture ${c.file}`, async () => {
    const bytes = fixture(c.file);
    if (c.read) {
      await assert.rejects(readBackup(bytes), backupRefusal(...c.read));
      return;
    }
    const read = await readBackup(bytes);
    assert.equal(read.gzip, c.gzip);
    assert.equal(read.size, bytes.length);
    assert.equal(read.summary.schemaVersion, c.schema);
    assert.equal(read.summary.createdAt, MADE_AT);
    assert.deepEqual(read.prefs, c.prefs ?? null);
    const { db, driver } = await targetWithRecords();
    try {
      const before = await snapshot(db);
      if (c.restore) {
        await assert.rejects(restoreReplace(db, read, APP), backupRefusal(...c.restore));
        if (!c.merge) await assert.rejects(restoreMerge(db, read, APP), backupRefusal(...c.restore));
        assert.deepEqual(await snapshot(db), before, 'nothing changed');
        if (c.merge) {
          const { report } = await restoreMerge(db, read, APP);
          for (const [table, counts] of Object.entries(c.merge)) {
            for (const [counter, n] of Object.entries(counts)) assert.equal(report[table][counter], n, `${table}.${counter}`);
          }
        }
        return;
      }
      const result = await restoreReplace(db, read, APP);
      assert.equal(result.upgradedFrom, c.upgradedFrom ?? null);
      assert.equal(result.counts.attempts, 2);
      assert.deepEqual((await tableRows(db, 'subject')).map((s) => s.id), ['s1', 's2']);
      assert.deepEqual(await tableRows(db, 'settings').then((rows) => rows.find((r) => r.key === 'autoBackup')),
        { key: 'autoBackup', value: '{"on":true}' });
    } finally {
      driver.close();
    }
  });
}

test('a version-5 backup is brought up to date by the migrations, as an application update would', async () => {
  const { db, driver } = await openMemoryDb();
  try {
    const read = await readBackup(fixture('version-5.vemobackup'));
    assert.equal(read.tables.some((t) => t.name === 'exam_segment'), false);
    await restoreReplace(db, read, APP);
    const [a1, a2] = await tableRows(db, 'attempt');
    assert.equal(a1.reviewed_at, a1.attempted_at, 'reviewed attempts get their time from the version-8 migration');
    assert.equal(a2.reviewed_at, null);
    const [task] = await tableRows(db, 'plan_task');
    assert.equal(task.done_at, task.updated_at);
    const [sitting] = await tableRows(db, 'exam_sitting');
    assert.equal(sitting.revealed_at, sitting.finished_at, 'version 6 reveals the sittings finished before it');
    assert.equal(sitting.mode, 'app');
    assert.equal((await tableRows(db, 'exam_section'))[0].weight, 1);
    assert.deepEqual(await tableRows(db, 'exam_segment'), []);
    const [entry] = await tableRows(db, 'answer_entry');
    assert.equal(entry.section_id, null);
    assert.deepEqual((await tableRows(db, 'answer_key')).map((k) => k.official), [null, null]);
  } finally {
    driver.close();
  }
});

test('the letter across the first 256 KiB step reads whole', async () => {
  const read = await readBackup(fixture('split-char.vemobackup'));
  const book = read.tables.find((t) => t.name === 'book');
  const description = book.rows[0][book.columns.indexOf('description')];
  assert.match(description, /^x?ب{140000}$/);
  assert.equal(book.rows[0][0], RECORDS.book[0].id);
});
