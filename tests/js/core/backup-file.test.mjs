import test from 'node:test';
import assert from 'node:assert/strict';
import {
  BackupError,
  addedCounts,
  backupErrorKey,
  backupFileName,
  backupSummary,
  buildManifest,
  dataLines,
  dataReader,
  emptyReport,
  fromBase64,
  hex,
  identityKey,
  identityOf,
  isGzip,
  readManifest,
  refusalKind,
  sameValue,
  skippedTotal,
  summaryCounts,
  toBase64,
  withChecksum,
} from '../../../web/js/core/backup-file.js';
import { STRINGS } from '../../../web/shared/l10n.js';
import { backupRefusal } from '../support/backup-records.mjs';

const SUM = 'a'.repeat(64);

const manifestOf = (fields = {}) => ({
  format: 'vemobackup',
  version: 1,
  schema_version: 9,
  app_version: '0.19.0',
  created_at: 1767225600000,
  platform: 'linux',
  counts: { subject: 1 },
  settings_count: 1,
  prefs: false,
  checksum: { algorithm: 'SHA-256', value: SUM },
  ...fields,
});

test('a table of 1234 rows is written as its header and rows lines of 500, 500 and 234', () => {
  const rows = Array.from({ length: 1234 }, (_, i) => [`id${i}`, i]);
  const lines = [...dataLines({ tables: [{ name: 'attempt', columns: ['id', 'number'], rows }], settings: [['track', '"math"']] })];
  assert.deepEqual(JSON.parse(lines[0]), { table: 'attempt', columns: ['id', 'number'] });
  assert.deepEqual(lines.slice(1, 4).map((l) => JSON.parse(l).rows.length), [500, 500, 234]);
  assert.deepEqual(JSON.parse(lines[3]).rows.at(-1), ['id1233', 1233]);
  assert.deepEqual(lines.slice(4), ['{"settings":[["track","\\"math\\""]]}', '{"end":true}']);
});

test('an empty table has only its header; preferences get a line only when carried', () => {
  const tables = [{ name: 'book', columns: ['id'], rows: [] }];
  assert.deepEqual([...dataLines({ tables, settings: [] })], ['{"table":"book","columns":["id"]}', '{"settings":[]}', '{"end":true}']);
  assert.deepEqual([...dataLines({ tables: [], settings: [], prefs: { lang: 'en' } })],
    ['{"settings":[]}', '{"prefs":{"lang":"en"}}', '{"end":true}']);
});

test('ready-made row texts are written as they are and counted by their count', () => {
  const tables = [{ name: 'book', columns: ['id'], rowsJson: ['[["b1"],["b2"]]', '[["b3"]]'], count: 3 }];
  assert.deepEqual([...dataLines({ tables, settings: [] })].slice(0, 3), ['{"table":"book","columns":["id"]}', '{"rows":[["b1"],["b2"]]}', '{"rows":[["b3"]]}']);
  assert.deepEqual(buildManifest({ schemaVersion: 9, appVersion: '', createdAt: 1, platform: 'web', tables, settings: [] }).counts, { book: 3 });
});

test('the manifest keeps its field order with the checksum last', () => {
  const m = withChecksum(buildManifest({
    schemaVersion: 9,
    appVersion: '0.19.0',
    createdAt: 5,
    platform: 'amiga',
    tables: [{ name: 'subject', rows: [[1], [2]] }, { name: 'book', rows: [] }],
    settings: [['a', '1']],
    prefs: { lang: 'fa' },
  }), SUM);
  assert.deepEqual(Object.keys(m),
    ['format', 'version', 'schema_version', 'app_version', 'created_at', 'platform', 'counts', 'settings_count', 'prefs', 'checksum']);
  assert.equal(m.platform, 'web');
  assert.deepEqual(m.counts, { subject: 2, book: 0 });
  assert.equal(JSON.stringify(m.counts), '{"subject":2,"book":0}');
  assert.deepEqual([m.settings_count, m.prefs], [1, true]);
  assert.deepEqual(m.checksum, { algorithm: 'SHA-256', value: SUM });
});

test('the manifest is checked in order, each failure with its code and part', () => {
  const cases = [
    ['not json', 'notBackup'],
    ['[1]', 'notBackup'],
    [manifestOf({ format: 'vemo' }), 'notBackup'],
    [manifestOf({ version: 0, schema_version: 99 }), 'damaged', { part: 'version' }],
    [manifestOf({ version: 1.5 }), 'damaged', { part: 'version' }],
    [manifestOf({ version: 2, schema_version: 'x' }), 'newerFormat', { version: 2 }],
    [manifestOf({ schema_version: 0 }), 'damaged', { part: 'schema_version' }],
    [manifestOf({ schema_version: 12, app_version: '2.0.0', created_at: 'x' }), 'newerSchema', { schema: 12, appVersion: '2.0.0' }],
    [manifestOf({ created_at: null }), 'damaged', { part: 'created_at' }],
    [manifestOf({ counts: [] }), 'damaged', { part: 'counts' }],
    [manifestOf({ counts: { subject: -1 } }), 'damaged', { part: 'counts' }],
    [manifestOf({ counts: { subject: 1.5 } }), 'damaged', { part: 'counts' }],
    [manifestOf({ checksum: undefined }), 'damaged', { part: 'checksum' }],
    [manifestOf({ checksum: { algorithm: 'MD5', value: SUM } }), 'damaged', { part: 'checksum' }],
    [manifestOf({ checksum: { algorithm: 'SHA-256', value: 'A'.repeat(64) } }), 'damaged', { part: 'checksum' }],
  ];
  for (const [input, code, info] of cases) {
    const text = typeof input === 'string' ? input : JSON.stringify(input);
    assert.throws(() => readManifest(text, { latestSchema: 9 }), backupRefusal(code, info), text);
  }
  assert.deepEqual(readManifest(JSON.stringify(manifestOf()), { latestSchema: 9 }), manifestOf());
});

const HEADER = '{"table":"subject","columns":["id","name"]}';

function feedAll(lines, manifest = manifestOf()) {
  const reader = dataReader(manifest);
  for (const line of lines) reader.feed(line);
  return reader.finish();
}

test('the data reader refuses each bad line with its part and its line number in the file', () => {
  const cases = [
    [['{"end":true}', '{"rows":[]}'], 'afterEnd', 3],
    [['{"rows":[["s1","a"]]}'], 'rowsWithoutTable', 2],
    [['[1,2]'], 'line', 2],
    [['{"table":'], 'line', 2],
    [['{"what":1}'], 'line', 2],
    [['', HEADER, '{"rows":[["s1"]]}'], 'row', 4],
    [[HEADER, '{"rows":[{"id":"s1"}]}'], 'row', 3],
    [['{"table":"Subject","columns":["id"]}'], 'table', 2],
    [['{"table":"subject; drop","columns":["id"]}'], 'table', 2],
    [['{"table":"subject","columns":[]}'], 'table', 2],
    [['{"table":"subject","columns":["id","id"]}'], 'table', 2],
    [['{"table":"subject","columns":["id2"]}'], 'table', 2],
    [[HEADER, HEADER], 'tableTwice', 3],
    [['{"settings":[]}', '{"settings":[]}'], 'settingsTwice', 3],
    [['{"settings":[["a"]]}'], 'settings', 2],
    [['{"settings":[["a",1]]}'], 'settings', 2],
    [['{"settings":[]}', '{"rows":[]}'], 'rowsWithoutTable', 3],
    [['\uFEFF{"end":true}'], 'line', 2],
  ];
  for (const [lines, part, line] of cases) {
    assert.throws(() => feedAll(lines), backupRefusal('damaged', { part, line }), lines.join(' | '));
  }
});

test('row values of any type but text, number and null are refused', () => {
  for (const value of ['true', 'false', '{}', '[1]', '{"a":1}']) {
    assert.throws(() => feedAll([HEADER, `{"rows":[["s1",${value}]]}`]), backupRefusal('damaged', { part: 'row', table: 'subject' }), value);
  }
  const { tables } = feedAll([HEADER, '{"rows":[["s1",null],["s2",-1.5e3],["s3","x"]]}', '  ', '{"settings":[["k","v"]]}', '{"end":true}'],
    manifestOf({ counts: { subject: 3 } }));
  assert.deepEqual(tables, [{ name: 'subject', columns: ['id', 'name'], rows: [['s1', null], ['s2', -1500], ['s3', 'x']] }]);
});

test('finishing checks the whole against the manifest', () => {
  const good = [HEADER, '{"rows":[["s1","a"]]}', '{"settings":[["k","v"]]}'];
  const cases = [
    [good, {}, 'end'],
    [[HEADER, '{"rows":[["s1","a"]]}', '{"end":true}'], {}, 'settings'],
    [[...good, '{"end":true}'], { counts: { subject: 1, book: 0 } }, 'missingTable', 'book'],
    [[...good, '{"end":true}'], { counts: { subject: 3 } }, 'count', 'subject'],
    [[...good, '{"end":true}'], { counts: {} }, 'extraTable', 'subject'],
    [[...good, '{"end":true}'], { settings_count: 2 }, 'settingsCount'],
    [[...good, '{"end":true}'], { prefs: true }, 'prefs'],
  ];
  for (const [lines, fields, part, table] of cases) {
    const info = table ? { part, table } : { part };
    assert.throws(() => feedAll(lines, manifestOf(fields)), backupRefusal('damaged', info), part);
  }
  const read = feedAll([...good, '{"prefs":{"lang":"fa"}}', '{"prefs":{"lang":"en"}}', '{"end":true}', ''], manifestOf({ prefs: true, settings_count: 'n' }));
  assert.deepEqual(read.prefs, { lang: 'en' });
  assert.deepEqual(read.settings, [['k', 'v']]);
});

test('file names carry the Solar Hijri date and, when asked, the time', () => {
  assert.equal(backupFileName({ jy: 1405, jm: 8, jd: 13 }), 'Vemo-backup-1405-08-13.vemobackup');
  assert.equal(backupFileName({ jy: 1405, jm: 8, jd: 13 }, { time: { hour: 7, minute: 5 }, prefix: 'Vemo-auto' }),
    'Vemo-auto-1405-08-13-0705.vemobackup');
  assert.equal(backupFileName({ jy: 1404, jm: 12, jd: 1 }, { time: { hour: 23, minute: 59 }, prefix: 'Vemo-safety-copy' }),
    'Vemo-safety-copy-1404-12-01-2359.vemobackup');
});

test('bytes: gzip magic, base64 in slices and lower-case hex', () => {
  assert.equal(isGzip(new Uint8Array([0x1f, 0x8b, 8])), true);
  assert.equal(isGzip(new Uint8Array([0x1f])), false);
  assert.equal(isGzip(new Uint8Array([0x7b, 0x8b])), false);
  const bytes = Uint8Array.from({ length: 100003 }, (_, i) => (i * 7919) % 256);
  const text = toBase64(bytes);
  assert.equal(text, Buffer.from(bytes).toString('base64'));
  assert.deepEqual(fromBase64(text), bytes);
  assert.equal(hex(new Uint8Array([0, 15, 171, 255]).buffer), '000fabff');
});

test('summaries count in the student\'s terms, 0 for a missing table', () => {
  const counts = { subject: 2, book: 3, attempt: 40, answer_entry: 7, achievement: 1, plan_task: 'x' };
  assert.deepEqual(summaryCounts(counts), {
    subjects: 2, books: 3, chapters: 0, keyEntries: 7, attempts: 40, sessions: 0, tasks: 0, exams: 0, sittings: 0, achievements: 1,
  });
  const s = backupSummary(manifestOf({ prefs: true, counts }));
  assert.deepEqual({ ...s, counts: undefined }, {
    createdAt: 1767225600000, platform: 'linux', appVersion: '0.19.0', schemaVersion: 9, prefs: true, counts: undefined,
  });
  assert.equal(s.counts.attempts, 40);
});

test('merge rules: identities, equal values and the reasons a row is refused', () => {
  assert.deepEqual(identityOf('answer_entry'), ['version_id', 'chapter_id', 'booklet_id', 'section_id', 'number']);
  assert.deepEqual(identityOf('exam_response'), ['sitting_id', 'booklet_id', 'section_id', 'number']);
  assert.deepEqual(identityOf('achievement'), ['code']);
  assert.deepEqual(identityOf('settings'), ['key']);
  assert.deepEqual(identityOf('attempt'), ['id']);
  assert.equal(identityKey(['v1', undefined, null, 3]), identityKey(['v1', null, null, 3]));
  assert.notEqual(identityKey(['v1', 3]), identityKey(['v1', '3']));

  assert.equal(sameValue(null, undefined), true);
  assert.equal(sameValue(1.5, 1.5 + 1e-10), true);
  assert.equal(sameValue(1.5, 1.5 + 1e-8), false);
  assert.equal(sameValue(5, '5'), false);
  assert.equal(sameValue(0, null), false);

  const kinds = [
    ['answer_key', 'UNIQUE constraint failed: answer_key.book_id', 'keyClash'],
    ['attempt', 'UNIQUE constraint failed: attempt.id', 'unique'],
    ['chapter', 'FOREIGN KEY constraint failed', 'missingLink'],
    ['attempt', 'vemo:attempt_identity', 'rule'],
    ['subject', 'CHECK constraint failed: length(trim(name)) > 0', 'rule'],
    ['book', 'NOT NULL constraint failed: book.title', 'rule'],
    ['book', 'database disk image is malformed', null],
  ];
  for (const [table, message, kind] of kinds) assert.equal(refusalKind(table, message), kind, message);

  const report = emptyReport(['attempt', 'book', 'settings']);
  Object.assign(report.attempt, { added: 4, same: 2, changed: 1, rule: 2 });
  Object.assign(report.book, { added: 1, unique: 1, missingLink: 3, keyClash: 1 });
  Object.assign(report.settings, { added: 2, same: 9 });
  assert.equal(skippedTotal(report), 8);
  assert.equal(addedCounts(report).attempts, 4);
  assert.equal(addedCounts(report).books, 1);
});

test('every failure maps to a text of the string table, the newer version and what clashes as parameters', () => {
  const cases = [
    [new BackupError('notBackup'), 'bkErrNotBackup', {}],
    [new BackupError('damaged', { part: 'count' }), 'bkErrDamaged', {}],
    [new BackupError('checksum'), 'bkErrChecksum', {}],
    [new BackupError('newerFormat', { version: 2 }), 'bkErrNewer', { version: '' }],
    [new BackupError('newerSchema', { schema: 12, appVersion: '2.1.0' }), 'bkErrNewer', { version: '2.1.0' }],
    [new BackupError('noGzip'), 'bkErrNoGzip', {}],
    [new BackupError('cantUpgrade'), 'bkErrCantUpgrade', {}],
    [new BackupError('noRestorePoint'), 'bkErrNoPoint', {}],
    [new BackupError('clash', { what: 'bookKeys', names: ['Khaili Sabz'], count: 1 }), 'bkErrClash_bookKeys', { name: 'Khaili Sabz', n: 1 }],
    [new BackupError('clash', { what: 'examKeys', names: ['Mock 1'], count: 1 }), 'bkErrClash_examKeys', { name: 'Mock 1', n: 1 }],
    [new BackupError('clash', { what: 'openSegments', names: [], count: 2 }), 'bkErrClash_openSegments', { name: '', n: 2 }],
    [new BackupError('clash', { what: 'other', detail: 'UNIQUE constraint failed' }), 'bkErrCantUpgrade', {}],
    [new Error('disk full'), 'bkErrUnknown', {}],
    [null, 'bkErrUnknown', {}],
  ];
  for (const [error, key, params] of cases) {
    assert.deepEqual(backupErrorKey(error), { key, params }, String(error?.code));
    for (const lang of ['fa', 'en']) assert.equal(typeof STRINGS[lang][key], 'string', `${lang}.${key}`);
  }
  assert.match(STRINGS.en.bkErrClash_bookKeys, /\{name\}/);
  assert.match(STRINGS.fa.bkErrClash_openSegments, /\{n\}/);
});
