import test from 'node:test';
import assert from 'node:assert/strict';
import { createMemoryDriver, openMemoryDb } from '../support/memory-driver.mjs';
import { RECORDS, backupRefusal, fillEveryTable, insertRecords, snapshot, tableRows } from '../support/backup-records.mjs';
import { createDb } from '../../../web/js/data/queue.js';
import { migrate } from '../../../web/js/data/schema.js';
import { summaryCounts } from '../../../web/js/core/backup-file.js';
import { DATA_TABLES } from '../../../web/js/core/backup-plan.js';
import {
  KEEP_RESTORE_POINTS,
  addedCounts,
  collectBackup,
  currentCounts,
  encodeBackup,
  hasRecords,
  lastBackupAt,
  listRestorePoints,
  makeBackup,
  onRestore,
  readBackup,
  restoreMerge,
  restorePointFile,
  restoreReplace,
  skippedTotal,
  undoRestore,
} from '../../../web/js/data/backup.js';

const APP = { appVersion: '0.19.0', platform: 'linux' };
const DAY = 86400000;
const MADE_AT = Date.UTC(2026, 0, 5, 9, 30);

const opened = [];
test.afterEach(() => {
  while (opened.length) opened.pop().close();
});

async function database({ fill = false, to } = {}) {
  const { db, driver } = await openMemoryDb(to === undefined ? {} : { to });
  opened.push(driver);
  if (fill) await fillEveryTable(db);
  return db;
}

async function backupOf(db, opts = {}) {
  return readBackup((await makeBackup(db, { ...APP, at: MADE_AT, ...opts })).bytes);
}

const nonZero = (report) => Object.fromEntries(Object.entries(report)
  .map(([table, counts]) => [table, Object.fromEntries(Object.entries(counts).filter(([, n]) => n > 0))])
  .filter(([, counts]) => Object.keys(counts).length > 0));

const idsOf = async (db, table) => (await tableRows(db, table)).map((r) => r.id);

test('merging a file into the database it was made from adds nothing: every row is the same', async () => {
  const db = await database({ fill: true });
  const read = await backupOf(db);
  const before = await snapshot(db);
  const result = await restoreMerge(db, read, { ...APP, dryRun: true });
  const expected = Object.fromEntries(DATA_TABLES.map((t) => [t, { same: RECORDS[t].length }]));
  expected.settings = { same: 4 };
  assert.deepEqual(nonZero(result.report), expected);
  assert.deepEqual(Object.values(addedCounts(result.report)).filter((n) => n > 0), []);
  assert.equal(skippedTotal(result.report), 0);
  assert.equal(result.restorePointId, null);
  assert.deepEqual(await snapshot(db), before);
});

// The backup's records, into a database that has them with these differences:
// its own key for book b1, subject s1 renamed, the attempts, growth and
// achievements gone, another track and no setup time.
async function overlapping(read) {
  const db = await database();
  await restoreReplace(db, read, { ...APP, safety: false });
  await db.transaction(async (tx) => {
    await tx.exec('PRAGMA defer_foreign_keys = ON');
    for (const sql of [
      'DELETE FROM growth_log', 'DELETE FROM achievement', 'DELETE FROM attempt', "DELETE FROM answer_key WHERE id = 'k1'",
      "INSERT INTO answer_key (id, book_id, created_at) VALUES ('k9', 'b1', 1)",
      "INSERT INTO answer_key_version (id, answer_key_id, version, created_at) VALUES ('v9', 'k9', 1, 1)",
      "INSERT INTO answer_entry (version_id, number, state, answer) VALUES ('v9', 5, 'known', 3)",
      "UPDATE subject SET name = 'Mathematics' WHERE id = 's1'",
      `UPDATE settings SET value = '"bio"' WHERE key = 'track'`,
      "DELETE FROM settings WHERE key = 'setupDoneAt'",
    ]) await tx.run(sql);
  });
  return db;
}

test('a merge into overlapping records adds what is missing and counts every row it leaves out by its reason', async () => {
  const read = await backupOf(await database({ fill: true }));
  const db = await overlapping(read);
  const before = await snapshot(db);
  const preview = await restoreMerge(db, read, { ...APP, dryRun: true });
  assert.deepEqual(await snapshot(db), before, 'a dry run leaves nothing behind');

  const result = await restoreMerge(db, read, { ...APP, at: MADE_AT + DAY, fileName: 'Vemo-backup-1404-10-15.vemobackup' });
  assert.deepEqual(result.report, preview.report, 'the preview is exact');
  const changes = nonZero(result.report);
  for (const t of DATA_TABLES) if (changes[t] && Object.keys(changes[t]).join() === 'same') delete changes[t];
  assert.deepEqual(changes, {
    subject: { same: 1, changed: 1 },
    answer_key: { same: 1, keyClash: 1 },
    answer_key_version: { same: 1, missingLink: 1 },
    answer_entry: { same: 1, missingLink: 2 },
    attempt: { added: 1, rule: 1 },
    growth_log: { added: 1 },
    achievement: { added: 1 },
    settings: { added: 1, same: 2, changed: 1 },
  });
  assert.equal((await tableRows(db, 'subject'))[0].name, 'Mathematics', 'rows that exist are never changed');
  assert.deepEqual(await idsOf(db, 'answer_key'), ['k2', 'k9']);
  assert.deepEqual(await idsOf(db, 'attempt'), ['a2']);
  assert.deepEqual(await db.get("SELECT value FROM settings WHERE key = 'track'"), { value: '"bio"' });
  assert.deepEqual(await db.get("SELECT value FROM settings WHERE key = 'setupDoneAt'"), { value: String(RECORDS.subject[0].created_at) });

  const log = await db.get("SELECT * FROM import_log WHERE summary LIKE '%merge%'");
  assert.equal(log.file_name, 'Vemo-backup-1404-10-15.vemobackup');
  assert.equal(log.created_at, MADE_AT + DAY);
  assert.deepEqual(JSON.parse(log.summary), {
    mode: 'merge', madeAt: MADE_AT, platform: 'linux', appVersion: '0.19.0',
    added: { ...summaryCounts({}), attempts: 1, achievements: 1 }, skipped: 7, closedSegments: 0,
  });
  assert.equal((await listRestorePoints(db)).length, 1);
});

// A large table restored into an empty one has its plain indexes taken away for the rows and made again.
test('a large table restored into an empty database ends with every index and trigger a new database has', async () => {
  const source = await database({ fill: true });
  await source.exec(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000)
    INSERT INTO attempt (id, book_id, number, chosen, result, result_source, attempted_at, revealed_at)
    SELECT 'bulk-' || i, 'b1', 1 + i % 40, 1 + i % 4, 'wrong', 'self', ${MADE_AT} - i * 1000, ${MADE_AT} - i * 1000 FROM n`);
  const read = await backupOf(source);
  const schema = (db) => db.all("SELECT type, name, sql FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name");
  const fresh = await schema(await database());
  const attempts = RECORDS.attempt.length + 6000;
  for (const [restore, left] of [
    [(db) => restoreReplace(db, read, APP), attempts],
    [(db) => restoreMerge(db, read, APP), attempts],
    [(db) => restoreMerge(db, read, { ...APP, dryRun: true }), 0],
  ]) {
    const db = await database();
    await restore(db);
    assert.deepEqual(await schema(db), fresh);
    assert.equal((await db.get('PRAGMA integrity_check')).integrity_check, 'ok');
    assert.equal((await db.get('SELECT count(*) AS n FROM attempt')).n, left);
  }
  // Into records of its own, the merge keeps its indexes as they are.
  const db = await database({ fill: true });
  const report = (await restoreMerge(db, read, APP)).report;
  assert.deepEqual(await schema(db), fresh);
  assert.equal(report.attempt.added, 6000);
  // A file that holds attempts twice counts the copies as it does in any table: a copy met in a later
  // step is found here (changed), one in the same step is refused by the key.
  const twice = structuredClone(read);
  const { rows, columns } = twice.tables.find((t) => t.name === 'attempt');
  const changed = [...rows[0]];
  changed[columns.indexOf('note')] = 'another note';
  rows.push([...rows[rows.length - 1]], changed);
  const repeated = (await restoreMerge(await database(), twice, APP)).report.attempt;
  assert.deepEqual({ added: repeated.added, same: repeated.same, changed: repeated.changed, unique: repeated.unique },
    { added: attempts, same: 0, changed: 1, unique: 1 });
  // A small file over the large records: the old rows go without their indexes, which come back.
  await restoreReplace(source, await backupOf(await database({ fill: true })), APP);
  assert.deepEqual(await schema(source), fresh);
  assert.equal((await source.get('SELECT count(*) AS n FROM attempt')).n, RECORDS.attempt.length);
  assert.equal((await source.get('PRAGMA integrity_check')).integrity_check, 'ok');
});

test('a study session made from an exam sitting is merged with its link back once the sitting is in', async () => {
  const read = await backupOf(await database({ fill: true }));
  const db = await database();
  await restoreReplace(db, read, { ...APP, safety: false });
  await db.run("DELETE FROM exam_sitting WHERE id = 'st1'");
  await db.run("DELETE FROM study_session WHERE id = 'ss2'");
  assert.equal((await tableRows(db, 'exam_response')).length, 0);
  const { report } = await restoreMerge(db, read, { ...APP, safety: false });
  for (const t of ['study_session', 'session_segment', 'exam_sitting', 'exam_segment']) assert.equal(report[t].added, 1, t);
  assert.equal(report.exam_response.added, 2);
  assert.deepEqual(await db.get("SELECT exam_sitting_id FROM study_session WHERE id = 'ss2'"), { exam_sitting_id: 'st1' });
  assert.deepEqual(await db.get("SELECT study_session_id FROM exam_sitting WHERE id = 'st1'"), { study_session_id: 'ss2' });
});

test('a clock running when the backup was made stops at that moment, or at its start when it started later', async () => {
  const source = await database();
  const S = RECORDS.session_segment;
  await insertRecords(source, {
    ...RECORDS,
    session_segment: [S[0], { ...S[1], started_at: MADE_AT - 60000, ended_at: null }],
    exam_segment: [{ ...RECORDS.exam_segment[0], started_at: MADE_AT + 5000, ended_at: null }],
  });
  const read = await backupOf(source);
  const replaced = await database();
  const result = await restoreReplace(replaced, read, APP);
  assert.equal(result.closedSegments, 2);
  assert.equal((await tableRows(replaced, 'session_segment'))[1].ended_at, MADE_AT);
  assert.equal((await tableRows(replaced, 'exam_segment'))[0].ended_at, MADE_AT + 5000);
  assert.equal(read.tables.find((t) => t.name === 'session_segment').rows[1][3], null, 'the read backup is not touched');

  const merged = await database();
  const running = { id: 'live', session_id: 'x', started_at: 1, ended_at: null };
  await insertRecords(merged, { study_session: [{ ...RECORDS.study_session[0], id: 'x', plan_task_id: null, subject_id: null, book_id: null, chapter_id: null }], session_segment: [running] });
  const m = await restoreMerge(merged, read, APP);
  assert.equal(m.closedSegments, 2);
  assert.equal(m.report.session_segment.added, 2, 'closed, they never clash with the clock running here');
  assert.deepEqual(await merged.get("SELECT ended_at FROM session_segment WHERE id = 'live'"), { ended_at: null });
});

test('a replace keeps this device\'s settings, drops its own import log and logs the restore', async () => {
  const read = await backupOf(await database({ fill: true }));
  const db = await database();
  await insertRecords(db, {
    import_log: [{ id: 'mine', direction: 'export', kind: 'vemobackup', file_name: 'x', summary: '{}', created_at: 1 }],
  }, [['autoBackup', '{"on":false,"folder":"D:/b"}'], ['changes', '{"at":7}'], ['backupReminder', '{"at":8}'], ['track', '"bio"'], ['plantSeen', '3']]);
  await restoreReplace(db, read, { ...APP, at: MADE_AT + 5 });
  const settings = Object.fromEntries((await tableRows(db, 'settings')).map((s) => [s.key, s.value]));
  assert.equal(settings.autoBackup, '{"on":false,"folder":"D:/b"}');
  assert.equal(settings.changes, '{"at":7}');
  assert.equal(settings.backupReminder, '{"at":8}');
  assert.equal(settings.track, '"math"');
  assert.equal(settings.plantSeen, undefined, 'a data setting the backup lacks is gone');
  assert.equal(settings.studyHeartbeat, undefined, 'the file carries no transient keys');
  assert.deepEqual((await tableRows(db, 'import_log')).map((r) => r.id).slice(0, -1), ['il1']);
});

test('every restore keeps a safety copy first; a third leaves the two newest', async () => {
  const db = await database({ fill: true });
  const read = await backupOf(await database());
  const ids = [];
  for (let i = 0; i < 3; i += 1) {
    if (i > 0) await db.run(`INSERT INTO subject (id, name, category, created_at, updated_at) VALUES ('n${i}', 'N', 'other', 1, 1)`);
    const r = i === 1 ? await restoreMerge(db, read, { ...APP, at: MADE_AT + i * DAY }) : await restoreReplace(db, read, { ...APP, at: MADE_AT + i * DAY });
    ids.push(r.restorePointId);
  }
  const points = await listRestorePoints(db);
  assert.equal(points.length, KEEP_RESTORE_POINTS);
  assert.deepEqual(points.map((p) => p.id), [ids[2], ids[1]]);
  assert.deepEqual(points.map((p) => [p.reason, p.createdAt, p.gzip]), [['replace', MADE_AT + 2 * DAY, true], ['merge', MADE_AT + DAY, true]]);
  assert.deepEqual(points[0].counts, { ...summaryCounts({}), subjects: 2 });
  assert.equal(points[1].counts.attempts, 0);

  const file = await restorePointFile(db, ids[1]);
  const copy = await readBackup(file.bytes);
  assert.match(file.fileName, /^Vemo-safety-copy-\d{4}-\d{2}-\d{2}-\d{4}\.vemobackup$/);
  assert.equal(copy.manifest.created_at, MADE_AT + DAY);
  assert.equal(points[1].size, Math.floor(((await db.get('SELECT length(file) AS n FROM restore_point WHERE id = ?', [ids[1]])).n * 3) / 4));
  assert.equal(await restorePointFile(db, ids[0]), null);
});

test('undo brings back exactly what was there before the restore and uses the safety copy up', async () => {
  const db = await database({ fill: true });
  await db.run("INSERT INTO settings (key, value) VALUES ('plantSeen', '2')");
  const before = await snapshot(db);
  const other = await database();
  await other.run("INSERT INTO subject (id, name, category, created_at, updated_at) VALUES ('z', 'Z', 'other', 1, 1)");
  const { restorePointId } = await restoreReplace(db, await backupOf(other), { ...APP, prefs: { lang: 'en', theme: 'ocean' } });
  assert.deepEqual(await idsOf(db, 'subject'), ['z']);

  const undone = await undoRestore(db, restorePointId, { ...APP, at: MADE_AT + DAY });
  assert.equal(undone.mode, 'undo');
  assert.equal(undone.restorePointId, null);
  assert.deepEqual(undone.prefs, { lang: 'en', theme: 'ocean' });
  const after = await snapshot(db);
  const byKey = (rows) => [...rows].sort((a, b) => (a.key < b.key ? -1 : 1));
  for (const table of Object.keys(before)) {
    if (table === 'import_log' || table === 'settings') continue;
    assert.deepEqual(after[table], before[table], table);
  }
  assert.deepEqual(byKey(after.settings), byKey(before.settings));
  assert.deepEqual(after.import_log.slice(0, -1), before.import_log);
  const undoLog = after.import_log.at(-1);
  assert.equal(JSON.parse(undoLog.summary).mode, 'undo');
  assert.deepEqual(after.restore_point, []);

  const now = await snapshot(db);
  await assert.rejects(undoRestore(db, restorePointId, APP), backupRefusal('noRestorePoint'));
  assert.deepEqual(await snapshot(db), now);
});

test('the last backup is the newest made or restored file by the time it was made; an undo does not count', async () => {
  const db = await database();
  assert.equal(await lastBackupAt(db), null);
  assert.equal(await hasRecords(db), false);
  const source = await database({ fill: true });
  const threeDaysAgo = MADE_AT - 3 * DAY;
  const read = await backupOf(source, { at: threeDaysAgo });
  const { restorePointId } = await restoreReplace(db, read, { ...APP, at: MADE_AT });
  assert.equal(await lastBackupAt(db), threeDaysAgo);
  await undoRestore(db, restorePointId, { ...APP, at: MADE_AT + 1 });
  assert.equal(await lastBackupAt(db), null, 'the undo brought back a database without backups');
  await restoreMerge(db, read, { ...APP, at: MADE_AT + 2 });
  assert.equal(await lastBackupAt(db), threeDaysAgo);
  assert.equal(await hasRecords(db), true);
  assert.deepEqual(await currentCounts(db), {
    subjects: 2, books: 2, chapters: 2, keyEntries: 3, attempts: 2, sessions: 2, tasks: 1, exams: 1, sittings: 1, achievements: 1,
  });
});

test('the study clock hears of every committed replace, merge and undo, and of nothing else', async () => {
  const db = await database({ fill: true });
  const read = await backupOf(db);
  const heard = [];
  const stop = onRestore((result) => heard.push(result.mode));
  const tags = [];
  db.onWrite((set) => tags.push([...set]));
  try {
    await restoreMerge(db, read, { ...APP, dryRun: true });
    assert.deepEqual(tags, [], 'a dry run announces nothing');
    const broken = { ...read, tables: read.tables.map((t) => (t.name === 'chapter' ? { ...t, rows: [...t.rows, ['c9', 'gone', 0, 'x', null, null, null, 1, 1]] } : t)) };
    await assert.rejects(restoreReplace(db, broken, APP), backupRefusal('damaged', { part: 'links', table: 'chapter' }));
    const { restorePointId } = await restoreReplace(db, read, APP);
    assert.ok(tags.at(-1).includes('insert:attempt') && tags.at(-1).includes('delete:attempt'));
    await restoreMerge(db, read, APP);
    await undoRestore(db, restorePointId, APP);
    assert.deepEqual(heard, ['replace', 'merge', 'undo']);
  } finally {
    stop();
  }
  await restoreMerge(db, read, { ...APP, safety: false });
  assert.equal(heard.length, 3);
});

test('identifiers from a file must be the plan\'s tables and the live columns; rows the rules refuse undo the whole replace', async () => {
  const db = await database({ fill: true });
  const read = await backupOf(db);
  const before = await snapshot(db);
  const withTable = (name, change) => ({ ...read, tables: read.tables.map((t) => (t.name === name ? change(t) : t)) });
  const cases = [
    [{ ...read, tables: [...read.tables, { name: 'sqlite_master', columns: ['name'], rows: [] }] }, 'damaged', { part: 'unknownTable', table: 'sqlite_master' }],
    [{ ...read, tables: [...read.tables, { name: 'restore_point', columns: ['id'], rows: [] }] }, 'damaged', { part: 'unknownTable', table: 'restore_point' }],
    [withTable('book', (t) => ({ ...t, columns: [...t.columns, 'colour'], rows: t.rows.map((r) => [...r, null]) })), 'damaged', { part: 'unknownColumn', table: 'book', column: 'colour' }],
    [withTable('attempt', (t) => ({ ...t, rows: t.rows.map((r) => r.map((v) => (v === 'correct' ? 'wrong' : v))) })), 'damaged', { part: 'rows' }],
    [withTable('subject', (t) => ({ ...t, rows: [...t.rows, t.rows[0]] })), 'damaged', { part: 'rows' }],
  ];
  for (const [backup, code, info] of cases) {
    await assert.rejects(restoreReplace(db, backup, APP), backupRefusal(code, info), JSON.stringify(info));
    assert.deepEqual(await snapshot(db), before, JSON.stringify(info));
  }
  const { report } = await restoreMerge(db, cases[4][0], { ...APP, safety: false });
  assert.equal(report.subject.same, 3, 'a merge finds the doubled row already there');
});

test('a file from an older version needs a scratch database', async () => {
  const driver = await createMemoryDriver();
  opened.push(driver);
  const db = createDb({ exec: driver.exec, all: driver.all, run: driver.run });
  await migrate(db);
  assert.equal(db.scratch, null);
  const old = await database({ to: 5 });
  const read = await readBackup((await encodeBackup((await collectBackup(old, { ...APP, at: MADE_AT })).parts)).bytes);
  await assert.rejects(restoreReplace(db, read, APP), backupRefusal('cantUpgrade'));
  await assert.rejects(restoreMerge(db, read, APP), backupRefusal('cantUpgrade'));
});

test('an older backup whose rows a later unique index refuses is turned down, naming what clashes', async () => {
  const old = await database({ to: 5 });
  const k = { ...RECORDS.answer_key[1] };
  delete k.official;
  await insertRecords(old, {
    exam: RECORDS.exam.map(({ notes, archived, ...e }) => e),
    answer_key: [{ ...k }, { ...k, id: 'k3' }],
  });
  const read = await readBackup((await encodeBackup((await collectBackup(old, { ...APP, at: MADE_AT })).parts)).bytes);
  const db = await database({ fill: true });
  const before = await snapshot(db);
  await assert.rejects(restoreReplace(db, read, APP), backupRefusal('clash', { what: 'examKeys', names: ['Mock 1'], version: 6 }));
  assert.deepEqual(await snapshot(db), before);
});

test('a merge reports its progress table by table', async () => {
  const db = await database();
  const read = await backupOf(await database({ fill: true }));
  const steps = [];
  const result = await restoreMerge(db, read, { ...APP, onProgress: (p) => steps.push(p) });
  assert.deepEqual(steps.map((s) => s.done), [...DATA_TABLES, 'settings'].map((_, i) => i));
  assert.ok(steps.every((s) => s.step === 'merge' && s.total === 21));
  assert.equal(addedCounts(result.report).attempts, 2);
  assert.deepEqual(await idsOf(db, 'attempt'), ['a1', 'a2']);
});
