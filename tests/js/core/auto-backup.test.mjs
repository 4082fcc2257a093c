import test from 'node:test';
import assert from 'node:assert/strict';
import { autoList, autoToDelete, failureKind, isAutoName, isDue } from '../../../web/js/core/auto-backup.js';
import { backupReminder } from '../../../web/js/core/backup-file.js';

const DAY = 86400000;
const HOUR = 3600000;
const NOW = Date.UTC(2026, 5, 10, 12);

test('a backup reminder waits seven days after a backup or a dismissal, and never shows without records', () => {
  const cases = [
    // [what, input, show, days, never]
    ['6 days 23 hours after a backup', { lastBackupAt: NOW - 7 * DAY + HOUR, hasData: true }, false, 6, false],
    ['7 days after a backup', { lastBackupAt: NOW - 7 * DAY, hasData: true }, true, 7, false],
    ['never backed up, dismissed 2 days ago', { lastBackupAt: null, hasData: true, dismissedAt: NOW - 2 * DAY }, false, null, true],
    ['never backed up, dismissed 8 days ago', { lastBackupAt: null, hasData: true, dismissedAt: NOW - 8 * DAY }, true, null, true],
    ['no records and never a backup', { lastBackupAt: null, hasData: false }, false, null, true],
    ['a backup 30 days old, dismissed 1 day ago', { lastBackupAt: NOW - 30 * DAY, hasData: true, dismissedAt: NOW - DAY }, false, 30, false],
  ];
  for (const [what, input, show, days, never] of cases) {
    assert.deepEqual(backupReminder({ ...input, now: NOW }), { show, days, never }, what);
  }
});

test('an automatic backup is due only after a change that came later than a day-old backup', () => {
  const cases = [
    [{ lastAt: null, lastChangeAt: null }, false],
    [{ lastAt: null, lastChangeAt: NOW - 5 }, true],
    [{ lastAt: NOW - DAY + 1, lastChangeAt: NOW - 1 }, false],
    [{ lastAt: NOW - DAY, lastChangeAt: NOW - 1 }, true],
    [{ lastAt: NOW - 3 * DAY, lastChangeAt: NOW - 4 * DAY }, false],
  ];
  for (const [input, due] of cases) assert.equal(isDue({ ...input, now: NOW }), due, JSON.stringify(input));
});

test('only automatic files count; they sort newest first by name and the eighth and older go', () => {
  assert.equal(isAutoName('Vemo-auto-1405-03-20-0930.vemobackup'), true);
  assert.equal(isAutoName('Vemo-backup-1405-03-20.vemobackup'), false);
  assert.equal(isAutoName('Vemo-auto-1405-03-20-0930.vemo'), false);
  const names = Array.from({ length: 9 }, (_, i) => ({ name: `Vemo-auto-1405-03-${String(10 + i)}-0800.vemobackup`, size: 1, modifiedAt: i }));
  const files = [
    ...names,
    { name: 'Vemo-backup-1405-01-01.vemobackup' },
    { name: 'Vemo-safety-copy-1405-01-01-1000.vemobackup' },
    { name: 'Vemo-auto-1405-03-18-0800.vemobackup', modifiedAt: 99 },
  ];
  const list = autoList(files);
  assert.equal(list.length, 10);
  assert.equal(list[0].name, 'Vemo-auto-1405-03-18-0800.vemobackup');
  assert.equal(list[0].modifiedAt, 99, 'a tie goes to the later modification time');
  assert.deepEqual(autoToDelete(files), ['Vemo-auto-1405-03-12-0800.vemobackup', 'Vemo-auto-1405-03-11-0800.vemobackup', 'Vemo-auto-1405-03-10-0800.vemobackup']);
});

test('failure kinds come from the code, else the message, else the text', () => {
  const cases = [
    [{ code: 'noFolder' }, 'noFolder'],
    [new Error('ENOSPC: no space left on device'), 'noSpace'],
    [new Error('Quota exceeded'), 'noSpace'],
    [{ code: 'EACCES', message: 'whatever' }, 'permission'],
    [new Error('forbidden path: /x'), 'permission'],
    [new Error('No such file or directory'), 'folderGone'],
    [{ code: 'folderGone' }, 'folderGone'],
    ['SecurityException thrown', 'permission'],
    [new Error('disk melted'), 'failed'],
    [null, 'failed'],
  ];
  for (const [error, kind] of cases) assert.equal(failureKind(error), kind, String(error?.message ?? error?.code ?? error));
});
