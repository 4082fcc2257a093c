import test from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gunzipSync, gzipSync } from 'node:zlib';
import { createMemoryDriver, openMemoryDb } from '../support/memory-driver.mjs';
import { DATA_SETTINGS, RECORDS, backupRefusal, fillEveryTable, snapshot, tableRows } from '../support/backup-records.mjs';
import { createDb } from '../../../web/js/data/queue.js';
import { sharedDriver } from '../../../web/js/data/shared-driver.js';
import { migrate } from '../../../web/js/data/schema.js';
import { backupErrorKey } from '../../../web/js/core/backup-file.js';
import { DATA_TABLES } from '../../../web/js/core/backup-plan.js';
import { STRINGS } from '../../../web/shared/l10n.js';
import {
  collectBackup,
  lastBackupAt,
  logBackupExport,
  makeBackup,
  readBackup,
  restoreReplace,
} from '../../../web/js/data/backup.js';

const APP = { appVersion: '0.19.0', platform: 'linux' };
const MADE_AT = Date.UTC(2026, 0, 5, 9, 30);
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const afterFirstLine = (bytes) => bytes.subarray(bytes.indexOf(0x0a) + 1);

async function filledBackup(opts = {}) {
  const { db, driver } = await openMemoryDb();
  await fillEveryTable(db);
  const made = await makeBackup(db, { ...APP, at: MADE_AT, ...opts });
  return { db, driver, made };
}

// A file from a manifest's fields and data lines, with the right checksum.
function craft(lines, fields = {}, { eol = '\n', before = '' } = {}) {
  const data = Buffer.from(lines.map((l) => `${l}${eol}`).join(''));
  const manifest = {
    format: 'vemobackup', version: 1, schema_version: 9, app_version: '0.19.0', created_at: MADE_AT, platform: 'web',
    counts: { subject: 1 }, settings_count: 0, prefs: false, ...fields,
    checksum: { algorithm: 'SHA-256', value: sha256(data) },
  };
  return new Uint8Array(Buffer.concat([Buffer.from(`${before}${JSON.stringify(manifest)}\n`), data]));
}

const SUBJECT = ['{"table":"subject","columns":["id","name","category","created_at","updated_at"]}',
  '{"rows":[["s1","Math","specialized",1,1]]}', '{"settings":[]}', '{"end":true}'];

test('a database with every table filled comes back row for row after a replace into an empty one', async () => {
  const { db, driver, made } = await filledBackup();
  const { db: target, driver: targetDriver } = await openMemoryDb();
  try {
    const read = await readBackup(made.bytes);
    assert.equal(read.gzip, true);
    for (const table of DATA_TABLES) assert.equal(read.manifest.counts[table], RECORDS[table].length, table);
    const result = await restoreReplace(target, read, { ...APP, at: MADE_AT + 1000, fileName: made.fileName });
    assert.equal(result.closedSegments, 0);
    assert.equal(result.upgradedFrom, null);
    for (const table of DATA_TABLES) {
      const rows = await tableRows(target, table);
      const expected = await tableRows(db, table);
      if (table === 'import_log') {
        assert.deepEqual(rows.slice(0, -1), expected);
        assert.deepEqual({ ...rows.at(-1), id: 'x' }, {
          id: 'x', direction: 'import', kind: 'vemobackup', file_name: made.fileName, created_at: MADE_AT + 1000,
          summary: JSON.stringify({
            mode: 'replace', madeAt: MADE_AT, platform: 'linux', appVersion: '0.19.0', counts: read.manifest.counts,
            closedSegments: 0, upgradedFrom: null,
          }),
        });
      } else {
        assert.deepEqual(rows, expected, table);
      }
    }
    const settings = await target.all('SELECT key, value FROM settings ORDER BY key');
    assert.deepEqual(settings.map((s) => [s.key, s.value]), [...DATA_SETTINGS].sort(([a], [b]) => (a < b ? -1 : 1)));
  } finally {
    driver.close();
    targetDriver.close();
  }
});

test('gunzip of a saved file and sha256sum of the bytes after its first line give the manifest\'s checksum', async () => {
  const { driver, made } = await filledBackup();
  const dir = mkdtempSync(join(tmpdir(), 'vemo-backup-'));
  try {
    const file = join(dir, made.fileName);
    writeFileSync(file, made.bytes);
    const run = spawnSync('sh', ['-c', 'gunzip -c "$1" | tail -n +2 | sha256sum', 'sh', file], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    assert.equal(run.stdout.split(' ')[0], made.manifest.checksum.value);
    const head = spawnSync('sh', ['-c', 'gunzip -c "$1" | head -n 1', 'sh', file], { encoding: 'utf8' });
    assert.deepEqual(JSON.parse(head.stdout), made.manifest);
  } finally {
    rmSync(dir, { recursive: true, force: true });
    driver.close();
  }
});

test('changing one digit makes the restore refuse with the checksum text and change nothing', async () => {
  const { driver, made } = await filledBackup();
  const { db: target, driver: targetDriver } = await openMemoryDb();
  try {
    await target.run("INSERT INTO subject (id, name, category, created_at, updated_at) VALUES ('mine', 'Mine', 'other', 1, 1)");
    const before = await snapshot(target);
    const text = gunzipSync(made.bytes).toString('utf8');
    const at = text.indexOf('45000', text.indexOf('\n'));
    assert.ok(at > 0);
    const plain = Buffer.from(`${text.slice(0, at)}45001${text.slice(at + 5)}`);
    for (const bytes of [plain, gzipSync(plain)]) {
      const error = await readBackup(new Uint8Array(bytes)).then(() => null, (e) => e);
      assert.ok(backupRefusal('checksum')(error));
      assert.equal(STRINGS.en[backupErrorKey(error).key], STRINGS.en.bkErrChecksum);
    }
    assert.deepEqual(await snapshot(target), before);
  } finally {
    driver.close();
    targetDriver.close();
  }
});

test('the edges of reading a file', async () => {
  const ok = (bytes) => readBackup(bytes).then((r) => r.tables[0].rows.length);
  assert.equal(await ok(craft(SUBJECT)), 1);
  assert.equal(await ok(craft(SUBJECT, {}, { before: '\uFEFF' })), 1, 'a byte-order mark is skipped');
  assert.equal(await ok(craft(SUBJECT, {}, { eol: '\r\n' })), 1, 'lines ended by CR LF');
  // The same file without its last line feed, with the checksum of what remains.
  const full = Buffer.from(craft(SUBJECT)).toString('utf8');
  const cut = full.slice(0, -1);
  const manifest = JSON.parse(cut.slice(0, cut.indexOf('\n')));
  manifest.checksum.value = sha256(Buffer.from(cut.slice(cut.indexOf('\n') + 1)));
  const unterminated = Buffer.from(`${JSON.stringify(manifest)}\n${cut.slice(cut.indexOf('\n') + 1)}`);
  assert.equal(await ok(new Uint8Array(unterminated)), 1, 'the last line without its line feed');

  const refusals = [
    [craft(SUBJECT, {}, { before: '  ' }), 'notBackup', {}],
    [new TextEncoder().encode('{"format":"vemobackup"}'), 'damaged', { part: 'lines' }],
    [new Uint8Array([0x7b, 0xff, 0x7d, 0x0a]), 'notBackup', {}],
    [new TextEncoder().encode('PK\u0003\u0004'), 'notBackup', {}],
    [new Uint8Array(0), 'notBackup', {}],
    [new Uint8Array([0x1f, 0x8b, 1, 2, 3]), 'damaged', { part: 'gzip' }],
    [craft(SUBJECT, { schema_version: 12, app_version: '3.0.0' }), 'newerSchema', { schema: 12, appVersion: '3.0.0' }],
  ];
  for (const [bytes, code, info] of refusals) await assert.rejects(readBackup(bytes), backupRefusal(code, info), code);
  // invalid UTF-8 in the data, checksum right
  const bad = Buffer.concat([Buffer.from(`${SUBJECT[0]}\n{"rows":[["s1","M`), Buffer.from([0xc3, 0x28]), Buffer.from(`","specialized",1,1]]}\n${SUBJECT[2]}\n${SUBJECT[3]}\n`)]);
  const badManifest = {
    format: 'vemobackup', version: 1, schema_version: 9, app_version: '', created_at: 1, platform: 'web', counts: { subject: 1 },
    settings_count: 0, prefs: false, checksum: { algorithm: 'SHA-256', value: sha256(bad) },
  };
  await assert.rejects(readBackup(new Uint8Array(Buffer.concat([Buffer.from(`${JSON.stringify(badManifest)}\n`), bad]))),
    backupRefusal('damaged', { part: 'text' }));
});

test('without gzip streams a backup is written plain, and a compressed one cannot be opened', async (t) => {
  const { db, driver, made } = await filledBackup();
  const saved = { c: globalThis.CompressionStream, d: globalThis.DecompressionStream };
  t.after(() => {
    globalThis.CompressionStream = saved.c;
    globalThis.DecompressionStream = saved.d;
    driver.close();
  });
  globalThis.CompressionStream = undefined;
  globalThis.DecompressionStream = undefined;
  const plain = await makeBackup(db, { ...APP, at: MADE_AT });
  assert.equal(plain.gzip, false);
  assert.equal(plain.bytes[0], 0x7b);
  assert.equal(sha256(afterFirstLine(plain.bytes)), plain.manifest.checksum.value);
  assert.equal((await readBackup(plain.bytes)).gzip, false);
  await assert.rejects(readBackup(made.bytes), backupRefusal('noGzip'));
});

test('a letter cut by a 256 KiB step is carried into the next step', async () => {
  const { db, driver } = await openMemoryDb();
  try {
    const long = `${'ب'.repeat(132000)}پ${'x'.repeat(20)}`;
    for (const lead of ['', 'x']) {
      await db.exec('DELETE FROM subject');
      await db.run("INSERT INTO subject (id, name, category, created_at, updated_at) VALUES ('s1', ?, 'other', 1, 1)", [lead + long]);
      const made = await makeBackup(db, { ...APP, at: MADE_AT, gzip: false });
      const data = afterFirstLine(made.bytes);
      const cutAtStep = (data[262144] & 0xc0) === 0x80;
      const steps = [];
      const read = await readBackup(made.bytes, { onProgress: (p) => steps.push(p) });
      assert.equal(read.tables[0].rows[0][1], lead + long);
      assert.deepEqual(steps.filter((s) => s.step === 'read').map((s) => s.done), [262144, data.length]);
      if (cutAtStep) return;
    }
    assert.fail('no letter fell across the step');
  } finally {
    driver.close();
  }
});

test('a backup is read in one transaction: another window\'s writes land before or after it, never between tables', async () => {
  const base = await createMemoryDriver();
  let others = null;
  const wrapped = {
    ...base,
    exec: base.exec,
    run: base.run,
    scratch: base.scratch,
    async all(sql, params) {
      const rows = await base.all(sql, params);
      // Right after the books were read, a floating window adds a book and its chapter.
      if (!others && /FROM "book"/.test(sql)) {
        others = Promise.all([
          other.run("INSERT INTO book (id, title, numbering, created_at, updated_at) VALUES ('b9', 'New', 'continuous', 1, 1)"),
          other.run("INSERT INTO chapter (id, book_id, title, created_at, updated_at) VALUES ('c9', 'b9', 'One', 1, 1)"),
        ]);
      }
      return rows;
    },
  };
  const shared = sharedDriver(wrapped);
  const main = createDb(shared.side('main'));
  const other = createDb(shared.side('w:mini-log'));
  const { db: target, driver: targetDriver } = await openMemoryDb();
  try {
    await migrate(main);
    await fillEveryTable(main);
    const made = await makeBackup(main, { ...APP, at: MADE_AT });
    await others;
    const read = await readBackup(made.bytes);
    const ids = (name) => read.tables.find((t) => t.name === name).rows.map((r) => r[0]);
    assert.deepEqual(ids('book'), ['b1', 'b2']);
    assert.deepEqual(ids('chapter'), ['c1', 'c2']);
    await restoreReplace(target, read, APP);
    assert.equal((await main.all("SELECT id FROM chapter WHERE id = 'c9'")).length, 1);
  } finally {
    base.close();
    targetDriver.close();
  }
});

test('making reports its steps, names the file by the local Solar Hijri date and logs only a saved file', async () => {
  const { db, driver } = await openMemoryDb();
  try {
    await fillEveryTable(db);
    const steps = [];
    const at = new Date(2026, 10, 4, 7, 5).getTime(); // 1405/08/13 local
    const made = await makeBackup(db, {
      ...APP, at, prefs: { lang: 'en' }, fileNameOpts: { time: true, prefix: 'Vemo-auto' }, onProgress: (p) => steps.push(p),
    });
    assert.equal(made.fileName, 'Vemo-auto-1405-08-13-0705.vemobackup');
    assert.equal(made.size, made.bytes.length);
    assert.equal(made.manifest.prefs, true);
    assert.deepEqual(steps.filter((s) => s.step === 'read').map((s) => s.done), DATA_TABLES.map((_, i) => i + 1));
    assert.deepEqual(steps.filter((s) => s.step !== 'read').map((s) => s.step), ['write', 'compress']);
    const manual = await makeBackup(db, { ...APP, at });
    assert.equal(manual.fileName, 'Vemo-backup-1405-08-13.vemobackup');

    assert.equal(await lastBackupAt(db), null, 'making alone records nothing');
    await logBackupExport(db, { fileName: made.fileName, manifest: made.manifest, size: made.size, gzip: made.gzip, auto: true, where: 'documents' });
    const row = await db.get("SELECT * FROM import_log WHERE kind = 'vemobackup'");
    assert.equal(row.direction, 'export');
    assert.equal(row.file_name, made.fileName);
    assert.deepEqual(JSON.parse(row.summary), {
      madeAt: at, counts: made.manifest.counts, size: made.size, gzip: true, prefs: true, auto: true, where: 'documents',
    });
    assert.equal(await lastBackupAt(db), at);
  } finally {
    driver.close();
  }
});

test('collecting works on a transaction view, so a caller can keep it with its own writes', async () => {
  const { db, driver } = await openMemoryDb();
  try {
    await fillEveryTable(db);
    const { parts, manifest } = await db.transaction((tx) => collectBackup(tx, { ...APP, at: MADE_AT }));
    assert.equal(sha256(parts[1]), manifest.checksum.value);
    assert.equal(new TextDecoder().decode(parts[0]), `${JSON.stringify(manifest)}\n`);
    assert.equal(Object.keys(manifest.counts).length, 20);
  } finally {
    driver.close();
  }
});

test('awkward values come back exactly: quotes, control characters, emoji, long and real numbers', async () => {
  const { db, driver } = await openMemoryDb();
  const { db: target, driver: targetDriver } = await openMemoryDb();
  try {
    const names = ['a "quoted" \\ back\nslash\ttab\u0001', '🌱 گیاه‌ها', '  padded  ', '123', '{"json":true}'];
    for (const [i, name] of names.entries()) {
      await db.run("INSERT INTO subject (id, name, category, grade, sort, created_at, updated_at) VALUES (?, ?, 'other', NULL, ?, ?, ?)",
        [`s${i}`, name, -i, 2 ** 52 + i, 1e15 + 0.5]);
    }
    await db.run("INSERT INTO exam (id, name, numbering, created_at, updated_at) VALUES ('e', 'E', 'booklets', 1, 1)");
    await db.run("INSERT INTO exam_booklet (id, exam_id, title) VALUES ('bl', 'e', 'B')");
    await db.run("INSERT INTO exam_section (id, booklet_id, title, q_from, q_to, weight) VALUES ('x', 'bl', 'S', 1, 2, ?)", [1 / 3]);
    const read = await readBackup((await makeBackup(db, { ...APP, at: MADE_AT })).bytes);
    await restoreReplace(target, read, APP);
    for (const table of ['subject', 'exam_section']) {
      const query = `SELECT *, ${table === 'subject' ? 'typeof(name) AS t, typeof(updated_at) AS u' : 'typeof(weight) AS t, NULL AS u'} FROM ${table} ORDER BY rowid`;
      assert.deepEqual(await target.all(query), await db.all(query), table);
    }
  } finally {
    driver.close();
    targetDriver.close();
  }
});

test('a table of 1234 rows is written as its header and rows lines of 500, 500 and 234', async () => {
  const { db, driver } = await openMemoryDb();
  try {
    await db.exec(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1234)
      INSERT INTO growth_log (id, kind, points, created_at) SELECT 'g' || i, 'question', i % 3, i FROM n`);
    const made = await makeBackup(db, { ...APP, at: MADE_AT, gzip: false });
    const lines = new TextDecoder().decode(made.bytes).split('\n');
    const at = lines.indexOf('{"table":"growth_log","columns":["id","kind","points","source_table","source_id","created_at"]}');
    assert.deepEqual(lines.slice(at + 1, at + 4).map((l) => JSON.parse(l).rows.length), [500, 500, 234]);
    assert.deepEqual(JSON.parse(lines[at + 3]).rows.at(-1), ['g1234', 'question', 1, null, null, 1234]);
    assert.equal(JSON.parse(lines[at + 4]).table, 'achievement');
    assert.equal(made.manifest.counts.growth_log, 1234);
    assert.equal((await readBackup(made.bytes)).tables.find((t) => t.name === 'growth_log').rows[700][0], 'g701');
  } finally {
    driver.close();
  }
});
