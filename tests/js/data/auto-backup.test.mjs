import test from 'node:test';
import assert from 'node:assert/strict';
import { openMemoryDb } from '../support/memory-driver.mjs';
import { fillEveryTable } from '../support/backup-records.mjs';
import { autoState, lastChangeAt, markChanged, runAutoBackup, setAutoState } from '../../../web/js/data/auto-backup.js';
import { lastBackupAt, readBackup } from '../../../web/js/data/backup.js';

const DAY = 86400000;
const START = new Date(2026, 5, 10, 9, 30).getTime();
const APP = { appVersion: '0.19.0', platform: 'linux' };

// A folder in memory that follows the folder contract; `failWrite` makes writing throw.
function memoryFolder({ failWrite = null, hideWritten = false } = {}) {
  const files = new Map();
  return {
    kind: 'documents',
    label: '/home/student/Documents/Vemo Backups',
    isDefault: true,
    files,
    async write(name, bytes) {
      if (failWrite) throw failWrite;
      if (!hideWritten) files.set(name, { bytes, modifiedAt: files.size });
    },
    async list() {
      return [...files].map(([name, f]) => ({ name, size: f.bytes.length, modifiedAt: f.modifiedAt }));
    },
    async remove(name) {
      files.delete(name);
    },
    async read(name) {
      return files.get(name).bytes;
    },
  };
}

async function filled() {
  const { db } = await openMemoryDb();
  await fillEveryTable(db);
  // The fixture carries this device's own state too; start from none.
  await db.run("DELETE FROM settings WHERE key IN ('autoBackup', 'changes')");
  return db;
}

test('the first run with records writes a readable backup, logs it and stores the state', async () => {
  const db = await filled();
  const folder = memoryFolder();
  const result = await runAutoBackup(db, folder, { ...APP, now: START });
  assert.equal(result.status, 'done');
  assert.match(result.file, /^Vemo-auto-\d{4}-\d\d-\d\d-0930\.vemobackup$/);
  const backup = await readBackup(folder.files.get(result.file).bytes);
  assert.ok(backup.tables.find((t) => t.name === 'attempt').rows.length > 0);
  const state = await autoState(db);
  assert.equal(state.lastAt, START);
  assert.equal(state.lastFile, result.file);
  assert.equal(state.error, null);
  assert.equal(await lastBackupAt(db), START);
  const log = await db.get("SELECT summary FROM import_log WHERE kind = 'vemobackup' AND direction = 'export'");
  assert.deepEqual([JSON.parse(log.summary).auto, JSON.parse(log.summary).where], [true, 'documents']);
});

test('at most one automatic backup a day, and only after a change', async () => {
  const db = await filled();
  const folder = memoryFolder();
  assert.equal((await runAutoBackup(db, folder, { ...APP, now: START })).status, 'done');
  await markChanged(db, START + 1000);
  assert.equal((await runAutoBackup(db, folder, { ...APP, now: START + DAY - 1 })).status, 'notDue');
  assert.equal((await runAutoBackup(db, folder, { ...APP, now: START + 2 * DAY })).status, 'done');
  assert.equal((await runAutoBackup(db, folder, { ...APP, now: START + 4 * DAY })).status, 'notDue', 'no change since');
  assert.equal((await runAutoBackup(db, folder, { ...APP, now: START + 4 * DAY, force: true })).status, 'done');
  assert.equal(await lastChangeAt(db), START + 1000);
  assert.equal(folder.files.size, 3);
});

test('a database without records and no change is not due; switched off only a forced run writes', async () => {
  const { db } = await openMemoryDb();
  const folder = memoryFolder();
  assert.equal((await runAutoBackup(db, folder, { ...APP, now: START })).status, 'notDue');
  await setAutoState(db, { on: false });
  await markChanged(db, START);
  assert.equal((await runAutoBackup(db, folder, { ...APP, now: START })).status, 'off');
  assert.equal((await runAutoBackup(db, null, { ...APP, now: START, force: true })).status, 'off', 'no folder');
  assert.equal((await runAutoBackup(db, folder, { ...APP, now: START, force: true })).status, 'done');
});

test('only the newest seven automatic backups stay; other files are never touched', async () => {
  const db = await filled();
  const folder = memoryFolder();
  folder.files.set('Vemo-backup-1400-01-01.vemobackup', { bytes: new Uint8Array(3), modifiedAt: -1 });
  folder.files.set('Vemo-safety-copy-1400-01-01-1000.vemobackup', { bytes: new Uint8Array(3), modifiedAt: -1 });
  for (let day = 0; day < 9; day += 1) {
    const result = await runAutoBackup(db, folder, { ...APP, now: START + day * DAY, force: true });
    assert.equal(result.status, 'done');
  }
  const names = [...folder.files.keys()];
  assert.equal(names.filter((n) => n.startsWith('Vemo-auto-')).length, 7);
  assert.ok(names.includes('Vemo-backup-1400-01-01.vemobackup'));
  assert.ok(names.includes('Vemo-safety-copy-1400-01-01-1000.vemobackup'));
});

test('a failed run stores its kind and keeps the last good backup; the next good run clears it', async () => {
  const db = await filled();
  const good = memoryFolder();
  await runAutoBackup(db, good, { ...APP, now: START });
  const cases = [
    [memoryFolder({ failWrite: Object.assign(new Error('ENOSPC: no space left'), { code: 'ENOSPC' }) }), 'noSpace'],
    [memoryFolder({ failWrite: new Error('forbidden path: /elsewhere') }), 'permission'],
    [memoryFolder({ hideWritten: true }), 'folderGone'],
  ];
  for (const [folder, kind] of cases) {
    const result = await runAutoBackup(db, folder, { ...APP, now: START + DAY, force: true });
    assert.deepEqual(result, { status: 'failed', kind });
    const state = await autoState(db);
    assert.deepEqual(state.error, { kind, at: START + DAY });
    assert.equal(state.lastAt, START);
  }
  const exports = await db.get("SELECT count(*) AS n FROM import_log WHERE direction = 'export' AND kind = 'vemobackup'");
  assert.equal(exports.n, 1, 'a failed run logs nothing');
  await runAutoBackup(db, good, { ...APP, now: START + 2 * DAY, force: true });
  assert.equal((await autoState(db)).error, null);
});
