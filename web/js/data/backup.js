// Backup files from the database and back: making one, reading and checking
// one, restoring it by replacing every record or by adding only what is
// missing, the safety copies kept before every restore, and undo. An older
// backup is rebuilt at its own schema version in a scratch database and
// brought up to date there by the same migrations as an application update.
//
// Every step is short and followed by a pause, so a large database never
// freezes the screen. A restore is one transaction: any failure leaves the
// records exactly as they were.

import {
  BackupError,
  FILE_PREFIX,
  ROWS_PER_LINE,
  addedCounts,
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
  manifestLine,
  readManifest,
  refusalKind,
  sameValue,
  skippedTotal,
  summaryCounts,
  toBase64,
  withChecksum,
} from '../core/backup-file.js';
import { DATA_TABLES, DEFERRED_LINKS, RESTORE_SQL, settingRole } from '../core/backup-plan.js';
import { dateToJalali } from '../core/jalali.js';
import { newId, now } from '../core/ids.js';
import { LATEST_VERSION, migrate } from './schema.js';

export { DATA_TABLES, addedCounts, skippedTotal };

export const KEEP_RESTORE_POINTS = 2;

const READ_PAGE = 2000;
const LINES_PER_GROUP = 40;
const READ_STEP = 262144;
const INSERT_MAX_ROWS = 200;
const INSERT_MAX_VALUES = 30000;
const PAUSE_EVERY_STATEMENTS = 25;
const MERGE_CHUNK = 200;
const LOOKUP_MAX_VALUES = 300;
const LF = 0x0a;

const BACKUP_KIND = 'vemobackup';
const SEGMENT_TABLES = ['session_segment', 'exam_segment'];
const [DEFERRED] = DEFERRED_LINKS;

const textEncoder = new TextEncoder();
const messageOf = (e) => (e instanceof Error ? e.message : String(e));
const noProgress = () => {};

// Lets the screen breathe between steps, without the clamping of nested timers.
function pause() {
  if (typeof globalThis.setImmediate === 'function') return new Promise((resolve) => globalThis.setImmediate(resolve));
  if (typeof globalThis.scheduler?.yield === 'function') return globalThis.scheduler.yield();
  return new Promise((resolve) => {
    const { port1, port2 } = new MessageChannel();
    port1.onmessage = () => {
      port1.close();
      resolve();
    };
    port2.postMessage(null);
  });
}

// Names were checked against the live schema or the plan; quoted all the same.
const quoted = (name) => `"${String(name).replace(/"/g, '""')}"`;

export const canGzip = () => typeof globalThis.CompressionStream === 'function';
export const canGunzip = () => typeof globalThis.DecompressionStream === 'function';

function joinBytes(chunks) {
  let length = 0;
  for (const c of chunks) length += c.length;
  const out = new Uint8Array(length);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

async function sha256Hex(bytes) {
  return hex(await globalThis.crypto.subtle.digest('SHA-256', bytes));
}

// Runs bytes through a compression or decompression stream.
async function throughStream(stream, chunks) {
  const writer = stream.writable.getWriter();
  const written = (async () => {
    for (const chunk of chunks) await writer.write(chunk);
    await writer.close();
  })();
  const [bytes] = await Promise.all([new Response(stream.readable).arrayBuffer(), written]);
  return new Uint8Array(bytes);
}

/** The file's bytes from its parts (manifest line, data bytes), gzip-compressed when possible and asked for. */
export async function encodeBackup(parts, { gzip = true } = {}) {
  if (gzip && canGzip()) return { bytes: await throughStream(new CompressionStream('gzip'), parts), gzip: true };
  return { bytes: joinBytes(parts), gzip: false };
}

/** The uncompressed bytes of a file. */
export async function decodeBackup(bytes) {
  if (!isGzip(bytes)) return bytes;
  if (!canGunzip()) throw new BackupError('noGzip');
  try {
    return await throughStream(new DecompressionStream('gzip'), [bytes]);
  } catch (e) {
    throw new BackupError('damaged', { part: 'gzip', detail: messageOf(e) });
  }
}

// ---- reading the database

/** Column names in physical order; none for a table this database does not have. */
async function columnsOf(q, table) {
  const rows = await q.all('SELECT name FROM pragma_table_info(?) ORDER BY cid', [table]);
  return rows.map((r) => r.name);
}

// The engine writes the JSON of the rows itself: reading row objects value by
// value through the engine's interface costs several times more.
const rowsJson = (columns) => `json_array(${columns.map(quoted).join(', ')})`;

/** Calls `each(json, n)` for the table's rows in lists of `size`, by rowid; answers the count. */
async function readPages(q, name, columns, size, each) {
  const from = `SELECT json_group_array(${rowsJson(columns)} ORDER BY rowid) AS rows, count(*) AS n, max(rowid) AS last
    FROM (SELECT rowid, ${columns.map(quoted).join(', ')} FROM ${quoted(name)}`;
  let last = null;
  let count = 0;
  for (;;) {
    const got = last === null
      ? await q.get(`${from} ORDER BY rowid LIMIT ${size})`)
      : await q.get(`${from} WHERE rowid > ? ORDER BY rowid LIMIT ${size})`, [last]);
    if (got.n > 0) each(got.rows, got.n);
    count += got.n;
    if (got.n < size) return count;
    last = got.last;
    if (count % READ_PAGE === 0) await pause();
  }
}

/**
 * Each table that this database has, in restore order: its columns in
 * physical order and its rows, as lists (`rows`) or, for a file, as the
 * texts of its rows lines (`rowsJson`, with `count`).
 */
async function readTables(q, names, { asLines = false, onProgress = noProgress } = {}) {
  const tables = [];
  for (let i = 0; i < names.length; i += 1) {
    const name = names[i];
    const columns = await columnsOf(q, name);
    // A table that an older schema version does not have yet.
    if (columns.length > 0) {
      if (asLines) {
        const rowsJson = [];
        const count = await readPages(q, name, columns, ROWS_PER_LINE, (json) => rowsJson.push(json));
        tables.push({ name, columns, rowsJson, count });
      } else {
        const rows = [];
        await readPages(q, name, columns, READ_PAGE, (json) => {
          for (const row of JSON.parse(json)) rows.push(row);
        });
        tables.push({ name, columns, rows });
      }
    }
    onProgress({ step: 'read', done: i + 1, total: names.length });
  }
  return tables;
}

async function readDataSettings(q) {
  const rows = await q.all('SELECT key, value FROM settings ORDER BY key');
  return rows.filter((r) => settingRole(r.key) === 'data').map((r) => [r.key, String(r.value)]);
}

/** Every data table and data setting as they are, with the schema version. */
async function readData(q, { asLines = false, onProgress } = {}) {
  const tables = await readTables(q, DATA_TABLES, { asLines, onProgress });
  const settings = await readDataSettings(q);
  const schemaVersion = Number((await q.get('PRAGMA user_version')).user_version);
  return { tables, settings, schemaVersion };
}

/** The manifest line and the data bytes of what was read. */
async function buildParts(data, { appVersion, platform, prefs = null, at, onProgress = noProgress }) {
  onProgress({ step: 'write' });
  const chunks = [];
  let group = [];
  for (const line of dataLines({ tables: data.tables, settings: data.settings, prefs })) {
    group.push(line);
    if (group.length === LINES_PER_GROUP) {
      chunks.push(textEncoder.encode(`${group.join('\n')}\n`));
      group = [];
      await pause();
    }
  }
  if (group.length > 0) chunks.push(textEncoder.encode(`${group.join('\n')}\n`));
  const dataBytes = joinBytes(chunks);
  const manifest = withChecksum(buildManifest({
    schemaVersion: data.schemaVersion,
    appVersion,
    createdAt: at,
    platform,
    tables: data.tables,
    settings: data.settings,
    prefs,
  }), await sha256Hex(dataBytes));
  return { parts: [textEncoder.encode(manifestLine(manifest)), dataBytes], manifest };
}

/**
 * The manifest and the file's parts (manifest line, data bytes) of the
 * records as they are; takes the handle or a transaction view.
 */
export async function collectBackup(q, { appVersion, platform, prefs = null, at = now(), onProgress = noProgress } = {}) {
  const data = await readData(q, { asLines: true, onProgress });
  return buildParts(data, { appVersion, platform, prefs, at, onProgress });
}

const localTime = (at) => {
  const d = new Date(at);
  return { hour: d.getHours(), minute: d.getMinutes() };
};

/** The file name for the local Solar Hijri date of `at`; `time` true adds the local hour and minute. */
export function backupFileNameFor(at, { time = null, prefix } = {}) {
  const clock = time === true ? localTime(at) : time || null;
  return backupFileName(dateToJalali(new Date(at)), { time: clock, prefix });
}

/** A whole backup file of the database. */
export async function makeBackup(db, {
  appVersion, platform, prefs = null, at = now(), gzip = true, fileNameOpts = {}, onProgress = noProgress,
} = {}) {
  // One transaction, so that no write from another window lands between two
  // tables and leaves rows that could never be restored together.
  const data = await db.transaction((tx) => readData(tx, { asLines: true, onProgress }), { quiet: true });
  const { parts, manifest } = await buildParts(data, { appVersion, platform, prefs, at, onProgress });
  onProgress({ step: 'compress' });
  const file = await encodeBackup(parts, { gzip });
  return {
    bytes: file.bytes,
    gzip: file.gzip,
    manifest,
    fileName: backupFileNameFor(at, fileNameOpts),
    size: file.bytes.length,
  };
}

async function insertLog(q, { direction, fileName = null, summary, at }) {
  await q.run(
    'INSERT INTO import_log (id, direction, kind, file_name, summary, created_at) VALUES (?, ?, ?, ?, ?, ?)',
    [newId(), direction, BACKUP_KIND, fileName, JSON.stringify(summary), at],
  );
}

/** Records a saved backup; called only once the file really exists. */
export async function logBackupExport(db, { fileName, manifest, size, gzip, auto = false, where = null }) {
  const summary = {
    madeAt: manifest.created_at,
    counts: manifest.counts,
    size,
    gzip: Boolean(gzip),
    prefs: manifest.prefs === true,
    auto: Boolean(auto),
  };
  if (auto) summary.where = where;
  await db.transaction((tx) => insertLog(tx, { direction: 'export', fileName, summary, at: now() }));
}

// ---- reading a file

const BOM = [0xef, 0xbb, 0xbf];

/** Reads and checks a whole file; throws BackupError. */
export async function readBackup(bytes, { onProgress = noProgress } = {}) {
  const size = bytes.length;
  const gzip = isGzip(bytes);
  onProgress({ step: 'open' });
  const raw = await decodeBackup(bytes);
  const start = BOM.every((b, i) => raw[i] === b) ? BOM.length : 0;
  if (raw[start] !== 0x7b) throw new BackupError('notBackup');
  const lf = raw.indexOf(LF, start);
  if (lf < 0) throw new BackupError('damaged', { part: 'lines' });
  let manifestText;
  try {
    manifestText = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(raw.subarray(start, lf));
  } catch {
    throw new BackupError('notBackup');
  }
  const manifest = readManifest(manifestText, { latestSchema: LATEST_VERSION });

  onProgress({ step: 'check' });
  const data = raw.subarray(lf + 1);
  if ((await sha256Hex(data)) !== manifest.checksum.value) throw new BackupError('checksum');

  const reader = dataReader(manifest);
  // ignoreBOM keeps a byte-order mark in the data as a character: the line then fails as JSON.
  const decoder = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
  const decode = (chunk, stream) => {
    try {
      return stream ? decoder.decode(chunk, { stream: true }) : decoder.decode();
    } catch {
      throw new BackupError('damaged', { part: 'text' });
    }
  };
  let carry = '';
  const take = (text) => {
    const first = text.indexOf('\n');
    if (first < 0) {
      carry += text;
      return;
    }
    reader.feed(carry + text.slice(0, first));
    const lines = text.slice(first + 1).split('\n');
    carry = lines.pop();
    for (const line of lines) reader.feed(line);
  };
  for (let at = 0; at < data.length; at += READ_STEP) {
    take(decode(data.subarray(at, at + READ_STEP), true));
    onProgress({ step: 'read', done: Math.min(at + READ_STEP, data.length), total: data.length });
    await pause();
  }
  take(decode(null, false));
  if (carry !== '') reader.feed(carry);
  const { tables, settings, prefs } = reader.finish();
  return { manifest, tables, settings, prefs, gzip, size, summary: backupSummary(manifest) };
}

// ---- preparing a backup for this database

const RESTORE_RANK = new Map(DATA_TABLES.map((name, i) => [name, i]));

// A later version's unique index that an older backup's rows may break, found
// before the migration runs so that the student is told what clashes. A clash
// is at least `min` rows of `sql`.
const UPGRADE_CLASHES = [
  {
    version: 3,
    what: 'bookKeys',
    min: 1,
    sql: `SELECT b.title AS name FROM answer_key k JOIN book b ON b.id = k.book_id
      GROUP BY k.book_id HAVING count(*) > 1 ORDER BY b.title`,
  },
  {
    version: 5,
    what: 'openSegments',
    min: 2,
    sql: 'SELECT NULL AS name FROM session_segment WHERE ended_at IS NULL',
  },
  {
    version: 6,
    what: 'examKeys',
    min: 1,
    sql: `SELECT x.name AS name FROM answer_key k JOIN exam x ON x.id = k.exam_id
      GROUP BY k.exam_id HAVING count(*) > 1 ORDER BY x.name`,
  },
];

async function findClash(q, fromVersion) {
  for (const clash of UPGRADE_CLASHES) {
    if (clash.version <= fromVersion) continue;
    const rows = await q.all(clash.sql);
    if (rows.length < clash.min) continue;
    return new BackupError('clash', {
      part: 'upgrade',
      what: clash.what,
      version: clash.version,
      names: rows.map((r) => r.name).filter((n) => typeof n === 'string'),
      count: rows.length,
    });
  }
  return null;
}

async function checkColumns(q, tables) {
  for (const table of tables) {
    const live = new Set(await columnsOf(q, table.name));
    if (live.size === 0) throw new BackupError('damaged', { part: 'unknownTable', table: table.name });
    const column = table.columns.find((c) => !live.has(c));
    if (column) throw new BackupError('damaged', { part: 'unknownColumn', table: table.name, column });
  }
}

/** Rebuilds an older backup at its own version in a scratch database and migrates it forward. */
async function upgradeInScratch(db, backup, tables, settings) {
  const version = backup.manifest.schema_version;
  if (typeof db.scratch !== 'function') throw new BackupError('cantUpgrade');
  const scratch = await db.scratch();
  try {
    await migrate(scratch, { to: version });
    await checkColumns(scratch, tables);
    try {
      await scratch.transaction((tx) => withIndexesMadeAfter(tx, largeInFile(tables), () => insertAll(tx, { tables, settings })));
    } catch (e) {
      throw new BackupError('damaged', { part: 'rows', detail: messageOf(e) });
    }
    const clash = await findClash(scratch, version);
    if (clash) throw clash;
    try {
      await migrate(scratch);
    } catch (e) {
      const detail = messageOf(e);
      throw /UNIQUE constraint failed/i.test(detail)
        ? new BackupError('clash', { part: 'upgrade', what: 'other', names: [], count: 0, detail })
        : new BackupError('cantUpgrade', { detail });
    }
    return await readData(scratch);
  } finally {
    await scratch.close().catch(() => {});
  }
}

/**
 * The backup made ready for this database: data tables only, in restore
 * order, upgraded when older, checked against the live columns, copied.
 */
export async function prepareBackup(db, backup) {
  for (const table of backup.tables) {
    if (!RESTORE_RANK.has(table.name)) throw new BackupError('damaged', { part: 'unknownTable', table: table.name });
  }
  let tables = [...backup.tables].sort((a, b) => RESTORE_RANK.get(a.name) - RESTORE_RANK.get(b.name));
  let settings = backup.settings;
  let upgradedFrom = null;
  if (backup.manifest.schema_version < LATEST_VERSION) {
    const upgraded = await upgradeInScratch(db, backup, tables, settings);
    ({ tables, settings } = upgraded);
    upgradedFrom = backup.manifest.schema_version;
  }
  await checkColumns(db, tables);
  return {
    tables: tables.map((t) => ({ name: t.name, columns: [...t.columns], rows: t.rows.map((r) => [...r]) })),
    settings: settings.filter(([key]) => settingRole(key) === 'data').map(([k, v]) => [k, v]),
    prefs: backup.prefs ?? null,
    upgradedFrom,
    manifest: backup.manifest,
  };
}

/**
 * A clock that was running when the backup was made stops at that moment:
 * the time until then was real, after it nothing is known.
 */
export function closeOpenSegments(prepared) {
  const madeAt = prepared.manifest.created_at;
  let closed = 0;
  for (const table of prepared.tables) {
    if (!SEGMENT_TABLES.includes(table.name)) continue;
    const started = table.columns.indexOf('started_at');
    const ended = table.columns.indexOf('ended_at');
    if (started < 0 || ended < 0) continue;
    for (const row of table.rows) {
      if (row[ended] !== null) continue;
      row[ended] = typeof row[started] === 'number' ? Math.max(row[started], madeAt) : madeAt;
      closed += 1;
    }
  }
  return closed;
}

// ---- writing rows

const rowsPerStatement = (columns) => Math.max(1, Math.min(INSERT_MAX_ROWS, Math.floor(INSERT_MAX_VALUES / columns)));

// The rows travel as one JSON text that the engine takes apart once (binary
// form, so each column is read without parsing the row again): binding them
// value by value costs more than the insert itself.
function insertSql(table, columns) {
  const values = columns.map((_, i) => `value ->> ${i}`).join(', ');
  return `INSERT INTO ${quoted(table)} (${columns.map(quoted).join(', ')}) SELECT ${values} FROM jsonb_each(?)`;
}

/** Inserts of bounded size, a pause after every 25th statement. */
async function insertRows(tx, table, columns, rows) {
  const step = rowsPerStatement(columns.length);
  const sql = insertSql(table, columns);
  let statements = 0;
  for (let i = 0; i < rows.length; i += step) {
    await tx.run(sql, [JSON.stringify(rows.slice(i, i + step))]);
    statements += 1;
    if (statements % PAUSE_EVERY_STATEMENTS === 0) await pause();
  }
}

const INSERT_SETTING = 'INSERT INTO settings (key, value) VALUES (?, ?)';

// An index built once over all the rows costs a fraction of keeping it up to
// date row by row, as rows go in and as they are deleted. Unique indexes stay:
// they refuse rows as they come, and a merge looks rows up by them.
const BULK_ROWS = 5000;
const BULK_INDEXES = `SELECT name, sql FROM sqlite_schema
  WHERE type = 'index' AND sql IS NOT NULL AND sql NOT LIKE 'CREATE UNIQUE%'
    AND tbl_name IN (SELECT value FROM json_each(?)) ORDER BY name`;

const largeInFile = (tables) => tables.filter((t) => t.rows.length >= BULK_ROWS).map((t) => t.name);

/** Runs `fn` with the plain indexes of the named tables dropped, and makes them again after it. */
async function withIndexesMadeAfter(tx, names, fn) {
  const indexes = names.length ? await tx.all(BULK_INDEXES, [JSON.stringify(names)]) : [];
  for (const { name } of indexes) await tx.exec(`DROP INDEX ${quoted(name)}`);
  const result = await fn();
  for (const { sql } of indexes) await tx.exec(sql);
  return result;
}

/** Writes a whole prepared backup into empty tables, links checked at the commit. */
async function insertAll(tx, { tables, settings }) {
  await tx.exec(RESTORE_SQL);
  for (const t of tables) await insertRows(tx, t.name, t.columns, t.rows);
  await tx.batch([...settings].map(([key, value]) => [INSERT_SETTING, [key, value]]));
}

async function checkLinks(tx) {
  const broken = await tx.get('PRAGMA foreign_key_check');
  if (broken) throw new BackupError('damaged', { part: 'links', table: broken.table });
}

// ---- safety copies

async function keepSafetyCopy(tx, { reason, at, prefs, appVersion, platform }) {
  const data = await readData(tx, { asLines: true });
  const { parts, manifest } = await buildParts(data, { appVersion, platform, prefs, at });
  const file = await encodeBackup(parts, { gzip: true });
  const id = newId();
  await tx.run(
    'INSERT INTO restore_point (id, created_at, reason, summary, gzip, file) VALUES (?, ?, ?, ?, ?, ?)',
    [id, at, reason, JSON.stringify(summaryCounts(manifest.counts)), file.gzip ? 1 : 0, toBase64(file.bytes)],
  );
  await tx.run(
    `DELETE FROM restore_point WHERE id NOT IN
      (SELECT id FROM restore_point ORDER BY created_at DESC, rowid DESC LIMIT ${KEEP_RESTORE_POINTS})`,
  );
  return id;
}

// A safety copy's summary holds the counts in the student's terms already.
function storedCounts(stored) {
  const counts = summaryCounts({});
  for (const key of Object.keys(counts)) {
    const n = stored?.[key];
    if (Number.isInteger(n) && n >= 0) counts[key] = n;
  }
  return counts;
}

/** Safety copies, newest first. */
export async function listRestorePoints(db) {
  const rows = await db.all(
    `SELECT id, created_at, reason, summary, gzip, length(file) AS len FROM restore_point
      ORDER BY created_at DESC, rowid DESC`,
  );
  return rows.map((r) => {
    let stored;
    try {
      stored = JSON.parse(r.summary);
    } catch {
      stored = {};
    }
    return {
      id: r.id,
      createdAt: r.created_at,
      reason: r.reason,
      counts: storedCounts(stored),
      gzip: r.gzip === 1,
      size: Math.floor((r.len * 3) / 4),
    };
  });
}

/** A safety copy as a file to save, or null when it no longer exists. */
export async function restorePointFile(db, id) {
  const row = await db.get('SELECT created_at, file FROM restore_point WHERE id = ?', [id]);
  if (!row) return null;
  return {
    bytes: fromBase64(row.file),
    fileName: backupFileNameFor(row.created_at, { time: true, prefix: FILE_PREFIX.safetyCopy }),
  };
}

// ---- after a restore

const restoreListeners = new Set();

/**
 * Calls `listener(result)` after every committed replace, merge or undo (the
 * study clock reloads its sessions then); answers the function that stops it.
 */
export function onRestore(listener) {
  restoreListeners.add(listener);
  return () => restoreListeners.delete(listener);
}

async function announceRestore(result) {
  await Promise.allSettled([...restoreListeners].map(async (fn) => fn(result)));
}

// ---- replacing

// A restore changes more pages than the page cache holds. Spilled midway, each
// page goes to the log and is read back from it, in origin-private storage
// about thirty times slower than in memory; kept in memory until the commit,
// every page is written once. Only the main database spills (a scratch one
// lives in memory).
async function withoutSpill(db, fn) {
  await db.exec('PRAGMA cache_spill = OFF');
  try {
    return await fn();
  } finally {
    await db.exec('PRAGMA cache_spill = ON').catch(() => {});
  }
}

async function clearData(tx) {
  const keys = (await tx.all('SELECT key FROM settings')).map((r) => r.key).filter((k) => settingRole(k) === 'data');
  await tx.batch([
    ...[...DATA_TABLES].reverse().map((name) => [`DELETE FROM ${quoted(name)}`]),
    ...keys.map((key) => ['DELETE FROM settings WHERE key = ?', [key]]),
  ]);
}

const rowsError = (e) => (e instanceof BackupError ? e : new BackupError('damaged', { part: 'rows', detail: messageOf(e) }));

const fileFacts = (manifest) => ({
  madeAt: manifest.created_at,
  platform: manifest.platform,
  appVersion: manifest.app_version,
});

/** Replaces every record with the backup's; the safety copy comes first. */
export async function restoreReplace(db, backup, {
  safety = true, appVersion, platform, prefs = null, at = now(), fileName = null, mode = 'replace', usePoint = null,
} = {}) {
  const prepared = await prepareBackup(db, backup);
  const closedSegments = closeOpenSegments(prepared);
  const { manifest } = prepared;
  const result = await withoutSpill(db, () => db.transaction(async (tx) => {
    const restorePointId = safety ? await keepSafetyCopy(tx, { reason: 'replace', at, prefs, appVersion, platform }) : null;
    if (usePoint !== null) {
      // An undo uses its safety copy up; one deleted meanwhile undoes nothing.
      const gone = await tx.run('DELETE FROM restore_point WHERE id = ?', [usePoint]);
      if (gone.changes === 0) throw new BackupError('noRestorePoint');
    }
    // Large before or after: the old rows leave and the new ones come in without their plain indexes.
    const large = [];
    for (const t of prepared.tables) {
      if (t.rows.length >= BULK_ROWS || (await tx.get(`SELECT count(*) AS n FROM ${quoted(t.name)}`)).n >= BULK_ROWS) large.push(t.name);
    }
    await withIndexesMadeAfter(tx, large, async () => {
      await clearData(tx);
      try {
        await insertAll(tx, prepared);
      } catch (e) {
        throw rowsError(e);
      }
    });
    await checkLinks(tx);
    await insertLog(tx, {
      direction: 'import',
      fileName,
      at,
      summary: {
        mode,
        ...fileFacts(manifest),
        counts: manifest.counts,
        closedSegments,
        upgradedFrom: prepared.upgradedFrom,
      },
    });
    return {
      mode,
      restorePointId,
      closedSegments,
      counts: summaryCounts(manifest.counts),
      upgradedFrom: prepared.upgradedFrom,
    };
  }));
  await announceRestore(result);
  return result;
}

// ---- merging

const DRY_RUN = Symbol('dry run');

/** The rows here that share the first identity column with a row of `chunk`, by identity key. */
async function liveRowsByIdentity(tx, table, columns, identity, picks, chunk) {
  const values = [...new Set(chunk.map((r) => r[picks[0]]).filter((v) => v !== null))];
  const live = new Map();
  const sql = `SELECT json_group_array(${rowsJson(columns)}) AS rows FROM ${quoted(table)}
    WHERE ${quoted(identity[0])} IN (SELECT value FROM json_each(?))`;
  for (let i = 0; i < values.length; i += LOOKUP_MAX_VALUES) {
    const { rows } = await tx.get(sql, [JSON.stringify(values.slice(i, i + LOOKUP_MAX_VALUES))]);
    for (const row of JSON.parse(rows)) live.set(identityKey(picks.map((p) => row[p])), row);
  }
  return live;
}

/** Inserts rows that are new here; a refused row is counted by its reason. */
async function insertNew(tx, table, columns, rows, counters) {
  const step = rowsPerStatement(columns.length);
  const sql = insertSql(table, columns);
  const inserted = [];
  for (let i = 0; i < rows.length; i += step) {
    const batch = rows.slice(i, i + step);
    try {
      await tx.run(sql, [JSON.stringify(batch)]);
      inserted.push(...batch);
      continue;
    } catch {
      // one of them is refused: find which, one by one
    }
    for (const row of batch) {
      try {
        await tx.run(sql, [JSON.stringify([row])]);
        inserted.push(row);
      } catch (e) {
        const kind = refusalKind(table, messageOf(e));
        if (!kind) throw e;
        counters[kind] += 1;
      }
    }
  }
  counters.added += inserted.length;
  return inserted;
}

// Whether no two rows share an identity, as the merge compares them.
function distinctIdentities(rows, picks) {
  const seen = new Set();
  for (const row of rows) {
    const key = identityKey(picks.map((p) => row[p]));
    if (seen.has(key)) return false;
    seen.add(key);
  }
  return true;
}

async function mergeTable(tx, { name, columns, rows }, counters, relink, { startedEmpty = false } = {}) {
  const identity = identityOf(name);
  const missing = identity.find((c) => !columns.includes(c));
  if (missing) throw new BackupError('damaged', { part: 'identity', table: name, column: missing });
  const deferred = name === DEFERRED.table ? columns.indexOf(DEFERRED.column) : -1;
  const idAt = columns.indexOf('id');
  const picks = identity.map((c) => columns.indexOf(c));
  // Into a table that had no rows, rows that all differ from each other can meet none here.
  const nothingToFind = startedEmpty && distinctIdentities(rows, picks);
  for (let i = 0; i < rows.length; i += MERGE_CHUNK) {
    const chunk = rows.slice(i, i + MERGE_CHUNK);
    let fresh = chunk;
    if (!nothingToFind) {
      const live = await liveRowsByIdentity(tx, name, columns, identity, picks, chunk);
      fresh = [];
      for (const row of chunk) {
        const here = live.get(identityKey(picks.map((p) => row[p])));
        if (!here) {
          fresh.push(row);
        } else if (row.every((v, c) => sameValue(v, here[c]))) {
          counters.same += 1;
        } else {
          counters.changed += 1;
        }
      }
    }
    if (fresh.length === 0) continue;
    let toInsert = fresh;
    const links = new Map();
    if (deferred >= 0) {
      // Its sitting comes later in restore order: linked once that is in.
      toInsert = fresh.map((row) => {
        if (row[deferred] === null) return row;
        links.set(row, row[deferred]);
        const copy = [...row];
        copy[deferred] = null;
        return copy;
      });
    }
    const inserted = await insertNew(tx, name, columns, toInsert, counters);
    if (links.size > 0) {
      const original = new Map(toInsert.map((row, k) => [row, fresh[k]]));
      for (const row of inserted) {
        const sitting = links.get(original.get(row));
        if (sitting !== undefined) relink.push([row[idAt], sitting]);
      }
    }
    await pause();
  }
}

/** Adds only what is missing here; nothing that exists is changed. */
export async function restoreMerge(db, backup, {
  dryRun = false, safety = true, appVersion, platform, prefs = null, at = now(), fileName = null, onProgress = noProgress,
} = {}) {
  const prepared = await prepareBackup(db, backup);
  const closedSegments = closeOpenSegments(prepared);
  const { manifest } = prepared;
  const names = [...DATA_TABLES, 'settings'];
  const work = async (tx) => {
    // A merge counts missing links itself, row by row.
    await tx.exec('PRAGMA defer_foreign_keys = OFF');
    const restorePointId = !dryRun && safety
      ? await keepSafetyCopy(tx, { reason: 'merge', at, prefs, appVersion, platform })
      : null;
    const report = emptyReport(names);
    const relink = [];
    const tables = [...prepared.tables, { name: 'settings', columns: ['key', 'value'], rows: prepared.settings }];
    // A large table with nothing in it yet gets its rows as a replace does.
    const empty = [];
    for (const name of largeInFile(prepared.tables)) {
      if (!(await tx.get(`SELECT 1 AS x FROM ${quoted(name)} LIMIT 1`))) empty.push(name);
    }
    await withIndexesMadeAfter(tx, empty, async () => {
      for (let i = 0; i < tables.length; i += 1) {
        onProgress({ step: 'merge', done: i, total: tables.length });
        await mergeTable(tx, tables[i], report[tables[i].name], relink, { startedEmpty: empty.includes(tables[i].name) });
      }
    });
    for (const [sessionId, sittingId] of relink) {
      await tx.run(
        `UPDATE study_session SET exam_sitting_id = ?
          WHERE id = ? AND exam_sitting_id IS NULL AND EXISTS (SELECT 1 FROM exam_sitting WHERE id = ?)`,
        [sittingId, sessionId, sittingId],
      );
    }
    await checkLinks(tx);
    const result = { mode: 'merge', report, closedSegments, restorePointId, upgradedFrom: prepared.upgradedFrom };
    if (dryRun) throw Object.assign(new Error('dry run'), { [DRY_RUN]: result });
    await insertLog(tx, {
      direction: 'import',
      fileName,
      at,
      summary: {
        mode: 'merge',
        ...fileFacts(manifest),
        added: addedCounts(report),
        skipped: skippedTotal(report),
        closedSegments,
      },
    });
    return result;
  };
  let result;
  try {
    result = await withoutSpill(db, () => db.transaction(work));
  } catch (e) {
    if (e && e[DRY_RUN]) return e[DRY_RUN];
    throw e;
  }
  await announceRestore(result);
  return result;
}

// ---- undo

/** Goes back to a safety copy: replaces everything with it and uses it up. */
export async function undoRestore(db, id, { appVersion, platform, at = now() } = {}) {
  const row = await db.get('SELECT file FROM restore_point WHERE id = ?', [id]);
  if (!row) throw new BackupError('noRestorePoint');
  const backup = await readBackup(fromBase64(row.file));
  const result = await restoreReplace(db, backup, {
    safety: false, appVersion, platform, at, mode: 'undo', usePoint: id,
  });
  return { ...result, prefs: backup.prefs };
}

// ---- status

/** The live counts in the student's terms. */
export async function currentCounts(db) {
  const tables = ['subject', 'book', 'chapter', 'answer_entry', 'attempt', 'study_session', 'plan_task', 'exam', 'exam_sitting', 'achievement'];
  const row = await db.get(`SELECT ${tables.map((t) => `(SELECT count(*) FROM ${quoted(t)}) AS ${t}`).join(', ')}`);
  return summaryCounts(Object.fromEntries(tables.map((t) => [t, Number(row[t])])));
}

/** The newest backup made or restored here (an undo does not count), or null. */
export async function lastBackupAt(db) {
  const rows = await db.all('SELECT direction, summary, created_at FROM import_log WHERE kind = ?', [BACKUP_KIND]);
  let last = null;
  for (const row of rows) {
    let summary;
    try {
      summary = JSON.parse(row.summary);
    } catch {
      summary = {};
    }
    const madeAt = typeof summary?.madeAt === 'number' ? summary.madeAt : null;
    let at = null;
    if (row.direction === 'export') at = madeAt ?? row.created_at;
    else if (summary?.mode === 'replace' || summary?.mode === 'merge') at = madeAt;
    if (at !== null && (last === null || at > last)) last = at;
  }
  return last;
}

export async function hasRecords(db) {
  const row = await db.get(`SELECT (SELECT count(*) FROM book) + (SELECT count(*) FROM attempt)
    + (SELECT count(*) FROM study_session) + (SELECT count(*) FROM exam) + (SELECT count(*) FROM plan_task) AS n`);
  return Number(row.n) > 0;
}
