// The ".vemobackup" file, version 1: JSON Lines, a manifest first (its
// SHA-256 checksum over every byte after the manifest's line feed), then each
// table's header and rows, the data settings, the preferences and an end line.
// Writing lines, the manifest, reading and checking, file names, byte
// conversions, and the rules a merge follows. No storage here.

export const BACKUP_FORMAT = 'vemobackup';
export const BACKUP_VERSION = 1;
export const BACKUP_EXTENSION = 'vemobackup';
export const ROWS_PER_LINE = 500;
export const PLATFORMS = Object.freeze(['windows', 'android', 'macos', 'linux', 'web']);
export const CHECKSUM_ALGORITHM = 'SHA-256';

export const FILE_PREFIX = Object.freeze({
  manual: 'Vemo-backup',
  auto: 'Vemo-auto',
  safetyCopy: 'Vemo-safety-copy',
});

/** A backup that cannot be read or restored; `info.part` names the failed check. */
export class BackupError extends Error {
  constructor(code, info = {}) {
    super(info.detail ? `${code}: ${info.detail}` : String(code));
    this.name = 'BackupError';
    this.code = String(code);
    this.info = info;
  }
}

const damaged = (part, extra = {}) => new BackupError('damaged', { part, ...extra });

const isPlainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const isWhole = (value) => Number.isInteger(value) && value >= 0;

// ---- writing

/**
 * The data lines in order, each a JSON text without its line feed. A table
 * gives its `rows`, or `rowsJson`: the JSON texts of its rows in lists of at
 * most 500, ready made, with their `count`.
 */
export function* dataLines({ tables, settings, prefs = null }) {
  for (const { name, columns, rows, rowsJson } of tables) {
    yield JSON.stringify({ table: name, columns });
    if (rowsJson) {
      for (const list of rowsJson) yield `{"rows":${list}}`;
      continue;
    }
    for (let i = 0; i < rows.length; i += ROWS_PER_LINE) {
      yield JSON.stringify({ rows: rows.slice(i, i + ROWS_PER_LINE) });
    }
  }
  yield JSON.stringify({ settings });
  if (prefs != null) yield JSON.stringify({ prefs });
  yield JSON.stringify({ end: true });
}

const rowCount = (table) => table.count ?? table.rows.length;

export const platformOf = (platform) => (PLATFORMS.includes(platform) ? platform : 'web');

/** The manifest without its checksum, fields in file order. */
export function buildManifest({ schemaVersion, appVersion, createdAt, platform, tables, settings, prefs = null }) {
  const counts = {};
  for (const table of tables) counts[table.name] = rowCount(table);
  return {
    format: BACKUP_FORMAT,
    version: BACKUP_VERSION,
    schema_version: schemaVersion,
    app_version: String(appVersion ?? ''),
    created_at: createdAt,
    platform: platformOf(platform),
    counts,
    settings_count: settings.length,
    prefs: prefs != null,
  };
}

/** The manifest with the checksum of its data bytes, which always comes last. */
export function withChecksum(manifest, value) {
  const { checksum, ...rest } = manifest;
  return { ...rest, checksum: { algorithm: CHECKSUM_ALGORITHM, value } };
}

/** Line 1 of the file, its line feed included. */
export function manifestLine(manifest) {
  return `${JSON.stringify(manifest)}\n`;
}

// ---- reading

/** The manifest of a file, checked in order; throws BackupError. */
export function readManifest(manifestText, { latestSchema }) {
  let m;
  try {
    m = JSON.parse(manifestText);
  } catch {
    throw new BackupError('notBackup');
  }
  if (!isPlainObject(m) || m.format !== BACKUP_FORMAT) throw new BackupError('notBackup');
  if (!Number.isInteger(m.version) || m.version < 1) throw damaged('version');
  if (m.version > BACKUP_VERSION) throw new BackupError('newerFormat', { version: m.version });
  if (!Number.isInteger(m.schema_version) || m.schema_version < 1) throw damaged('schema_version');
  if (m.schema_version > latestSchema) {
    throw new BackupError('newerSchema', {
      schema: m.schema_version,
      appVersion: typeof m.app_version === 'string' ? m.app_version : '',
    });
  }
  if (typeof m.created_at !== 'number' || !Number.isFinite(m.created_at)) throw damaged('created_at');
  if (!isPlainObject(m.counts) || !Object.values(m.counts).every(isWhole)) throw damaged('counts');
  const sum = m.checksum;
  if (!isPlainObject(sum) || sum.algorithm !== CHECKSUM_ALGORITHM
    || typeof sum.value !== 'string' || !/^[0-9a-f]{64}$/.test(sum.value)) {
    throw damaged('checksum');
  }
  return m;
}

// Table and column names stand in SQL later: nothing but these letters.
const IDENTIFIER = /^[a-z_]+$/;
const BLANK_LINE = /^[ \t\r]*$/;

const isCellValue = (v) => v === null || typeof v === 'string' || (typeof v === 'number' && Number.isFinite(v));

function validHeader({ table, columns }) {
  if (!IDENTIFIER.test(table) || !Array.isArray(columns) || columns.length === 0) return false;
  if (!columns.every((c) => typeof c === 'string' && IDENTIFIER.test(c))) return false;
  return new Set(columns).size === columns.length;
}

/**
 * Reads the data lines one at a time. `feed` throws BackupError "damaged" with
 * the failed `part` and the `line` number in the whole file (the manifest is
 * line 1); `finish` checks the whole against the manifest.
 */
export function dataReader(manifest) {
  const tables = [];
  const byName = new Map();
  let line = 1;
  let current = null;
  let settings = null;
  let prefs = null;
  let ended = false;

  const fail = (part, extra) => damaged(part, { line, ...extra });

  function feed(text) {
    line += 1;
    if (BLANK_LINE.test(text)) return;
    if (ended) throw fail('afterEnd');
    let value;
    try {
      value = JSON.parse(text);
    } catch {
      throw fail('line');
    }
    if (!isPlainObject(value)) throw fail('line');
    if (typeof value.table === 'string') {
      if (!validHeader(value)) throw fail('table');
      if (byName.has(value.table)) throw fail('tableTwice', { table: value.table });
      current = { name: value.table, columns: value.columns, rows: [] };
      byName.set(current.name, current);
      tables.push(current);
    } else if (Array.isArray(value.rows)) {
      if (!current) throw fail('rowsWithoutTable');
      const width = current.columns.length;
      for (const row of value.rows) {
        if (!Array.isArray(row) || row.length !== width || !row.every(isCellValue)) {
          throw fail('row', { table: current.name });
        }
        current.rows.push(row);
      }
    } else if (Array.isArray(value.settings)) {
      if (settings) throw fail('settingsTwice');
      const pairs = value.settings;
      if (!pairs.every((p) => Array.isArray(p) && p.length === 2 && p.every((x) => typeof x === 'string'))) {
        throw fail('settings');
      }
      settings = pairs;
      current = null;
    } else if (isPlainObject(value.prefs)) {
      prefs = value.prefs;
    } else if (value.end === true) {
      ended = true;
    } else {
      throw fail('line');
    }
  }

  function finish() {
    if (!ended) throw damaged('end');
    if (!settings) throw damaged('settings');
    for (const [name, count] of Object.entries(manifest.counts)) {
      const table = byName.get(name);
      if (!table) throw damaged('missingTable', { table: name });
      if (table.rows.length !== count) throw damaged('count', { table: name });
    }
    const extra = tables.find((t) => !Object.hasOwn(manifest.counts, t.name));
    if (extra) throw damaged('extraTable', { table: extra.name });
    if (isWhole(manifest.settings_count) && manifest.settings_count !== settings.length) {
      throw damaged('settingsCount');
    }
    if (manifest.prefs === true && !prefs) throw damaged('prefs');
    return { tables, settings, prefs };
  }

  return { feed, finish };
}

// ---- summaries

// The counts a student recognises, by the table they come from.
const SUMMARY_TABLES = Object.freeze({
  subjects: 'subject',
  books: 'book',
  chapters: 'chapter',
  keyEntries: 'answer_entry',
  attempts: 'attempt',
  sessions: 'study_session',
  tasks: 'plan_task',
  exams: 'exam',
  sittings: 'exam_sitting',
  achievements: 'achievement',
});

export function summaryCounts(counts) {
  const out = {};
  for (const [key, table] of Object.entries(SUMMARY_TABLES)) {
    const n = counts?.[table];
    out[key] = isWhole(n) ? n : 0;
  }
  return out;
}

export function backupSummary(manifest) {
  return {
    createdAt: manifest.created_at,
    platform: manifest.platform,
    appVersion: manifest.app_version,
    schemaVersion: manifest.schema_version,
    prefs: manifest.prefs === true,
    counts: summaryCounts(manifest.counts),
  };
}

// ---- file names

const two = (n) => String(n).padStart(2, '0');

/**
 * "Vemo-backup-1405-08-13.vemobackup"; with `time` ({ hour, minute }) the
 * hour and minute follow the date ("…-1405-08-13-0705.vemobackup").
 */
export function backupFileName({ jy, jm, jd }, { time = null, prefix = FILE_PREFIX.manual } = {}) {
  let name = `${prefix}-${jy}-${two(jm)}-${two(jd)}`;
  if (time) name += `-${two(time.hour)}${two(time.minute)}`;
  return `${name}.${BACKUP_EXTENSION}`;
}

// ---- bytes

export function isGzip(bytes) {
  return bytes != null && bytes.length >= 2 && bytes[0] === 0x1f && bytes[1] === 0x8b;
}

const HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, '0'));

export function hex(buffer) {
  const bytes = buffer instanceof Uint8Array ? buffer : new Uint8Array(buffer);
  let out = '';
  for (const b of bytes) out += HEX[b];
  return out;
}

const BASE64_SLICE = 32768;

export function toBase64(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += BASE64_SLICE) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + BASE64_SLICE));
  }
  return btoa(binary);
}

export function fromBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// ---- merging

// A row is the same row when these columns are equal; `id` for every other table.
export const IDENTITY = Object.freeze({
  answer_entry: Object.freeze(['version_id', 'chapter_id', 'booklet_id', 'section_id', 'number']),
  exam_response: Object.freeze(['sitting_id', 'booklet_id', 'section_id', 'number']),
  settings: Object.freeze(['key']),
  achievement: Object.freeze(['code']),
});

const BY_ID = Object.freeze(['id']);

export const identityOf = (table) => IDENTITY[table] ?? BY_ID;

/** The text that keys a row by its identity values (a missing value as null). */
export function identityKey(values) {
  return JSON.stringify(values.map((v) => (v === undefined ? null : v)));
}

const NUMBER_TOLERANCE = 0.000000001;

export function sameValue(a, b) {
  const x = a ?? null;
  const y = b ?? null;
  if (x === y) return true;
  return typeof x === 'number' && typeof y === 'number' && Math.abs(x - y) < NUMBER_TOLERANCE;
}

export const MERGE_COUNTERS = Object.freeze(['added', 'same', 'changed', 'unique', 'keyClash', 'missingLink', 'rule']);
const SKIPPED = MERGE_COUNTERS.filter((c) => c !== 'added' && c !== 'same');

export function emptyReport(tables) {
  const report = {};
  for (const table of tables) report[table] = Object.fromEntries(MERGE_COUNTERS.map((c) => [c, 0]));
  return report;
}

/**
 * Why the database refused a new row in a merge, from the engine's message;
 * null for a failure that is no refusal and must end the merge.
 */
export function refusalKind(table, message) {
  const text = String(message ?? '');
  if (/UNIQUE constraint failed/i.test(text)) return table === 'answer_key' ? 'keyClash' : 'unique';
  if (/FOREIGN KEY constraint failed/i.test(text)) return 'missingLink';
  if (/vemo:\w|CHECK constraint failed|NOT NULL constraint failed/i.test(text)) return 'rule';
  return null;
}

/** The added rows of a merge report in the student's terms. */
export function addedCounts(report) {
  const added = {};
  for (const [table, counters] of Object.entries(report)) added[table] = counters.added;
  return summaryCounts(added);
}

/** Rows a merge left out for any reason but being there already. */
export function skippedTotal(report) {
  let total = 0;
  for (const counters of Object.values(report)) for (const c of SKIPPED) total += counters[c];
  return total;
}

// ---- texts

// Which rule of a later version refused an older backup's rows.
export const CLASH_TEXTS = Object.freeze({
  bookKeys: 'bkErrClash_bookKeys',
  examKeys: 'bkErrClash_examKeys',
  openSegments: 'bkErrClash_openSegments',
});

const ERROR_TEXTS = Object.freeze({
  notBackup: 'bkErrNotBackup',
  damaged: 'bkErrDamaged',
  checksum: 'bkErrChecksum',
  newerFormat: 'bkErrNewer',
  newerSchema: 'bkErrNewer',
  noGzip: 'bkErrNoGzip',
  cantUpgrade: 'bkErrCantUpgrade',
  noRestorePoint: 'bkErrNoPoint',
});

/** The string key and its parameters for a failure of reading or restoring. */
export function backupErrorKey(error) {
  const code = error?.code;
  const info = error?.info ?? {};
  if (code === 'newerFormat' || code === 'newerSchema') {
    return { key: 'bkErrNewer', params: { version: code === 'newerSchema' ? info.appVersion ?? '' : '' } };
  }
  if (code === 'clash') {
    const key = CLASH_TEXTS[info.what];
    if (!key) return { key: 'bkErrCantUpgrade', params: {} };
    return { key, params: { name: info.names?.[0] ?? '', n: info.count ?? 0 } };
  }
  return { key: Object.hasOwn(ERROR_TEXTS, code) ? ERROR_TEXTS[code] : 'bkErrUnknown', params: {} };
}

// ---- the backup reminder

export const BACKUP_REMIND_DAYS = 7;
const REMIND_DAY_MS = 86400000;

/**
 * Whether Home reminds the student to make a backup: only with records, when the
 * last backup is at least `days` old (or there was none) and the last dismissal
 * is as old. It never nags: after "Later" it waits the same days again.
 */
export function backupReminder({ lastBackupAt, hasData, dismissedAt = null, now, days = BACKUP_REMIND_DAYS }) {
  const never = lastBackupAt == null;
  const ago = never ? null : Math.floor((now - lastBackupAt) / REMIND_DAY_MS);
  const quiet = { show: false, days: ago, never };
  if (!hasData) return quiet;
  if (!never && now - lastBackupAt < days * REMIND_DAY_MS) return quiet;
  if (dismissedAt != null && now - dismissedAt < days * REMIND_DAY_MS) return quiet;
  return { show: true, days: ago, never };
}
