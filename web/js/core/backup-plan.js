// What a backup carries and in which order a restore writes it: every table,
// settings key and web-storage key with its role. Reads and writes nothing.
//
// Roles: "data" (the student's own records, always in a backup), "device"
// (this installation's own state, never moved), "transient" (short-lived,
// never backed up), "ui" (look and feel outside the database, optional).
// A new table, settings key or storage key gets a line here.

const freezeAll = (rows) => Object.freeze(rows.map((row) => Object.freeze(row)));

// Restore order: a table comes after every table it points to, except the one
// link in DEFERRED_LINKS.
export const TABLES = freezeAll([
  { name: 'subject', role: 'data' },
  { name: 'book', role: 'data' },
  { name: 'chapter', role: 'data' },
  { name: 'exam', role: 'data' },
  { name: 'exam_booklet', role: 'data' },
  { name: 'exam_section', role: 'data' },
  { name: 'exam_template', role: 'data' },
  { name: 'answer_key', role: 'data' },
  { name: 'answer_key_version', role: 'data' },
  { name: 'answer_entry', role: 'data' },
  { name: 'plan_task', role: 'data' },
  { name: 'study_session', role: 'data' },
  { name: 'session_segment', role: 'data' },
  { name: 'exam_sitting', role: 'data' },
  { name: 'exam_segment', role: 'data' },
  { name: 'exam_response', role: 'data' },
  { name: 'attempt', role: 'data' },
  { name: 'growth_log', role: 'data' },
  { name: 'achievement', role: 'data' },
  { name: 'import_log', role: 'data' },
  // Only the keys whose role is data; they travel on a line of their own.
  { name: 'settings', role: 'data' },
  // Safety copies stay on this device.
  { name: 'restore_point', role: 'device' },
]);

// The record tables of a backup, in restore order (settings travel apart).
export const DATA_TABLES = Object.freeze(
  TABLES.filter((t) => t.role === 'data' && t.name !== 'settings').map((t) => t.name),
);

// An exam counted as study time links its study session and its sitting both
// ways, so this one link points backwards in restore order.
export const DEFERRED_LINKS = freezeAll([{ table: 'study_session', column: 'exam_sitting_id', references: 'exam_sitting' }]);

// Foreign keys cannot be switched off inside a transaction; a replace defers
// their checks to the commit instead.
export const RESTORE_SQL = 'PRAGMA defer_foreign_keys = ON';

// A key that ends with ":" is a prefix.
export const SETTINGS = freezeAll([
  { key: 'track', role: 'data' },
  { key: 'setupDoneAt', role: 'data' },
  { key: 'revealMode', role: 'data' },
  { key: 'logger', role: 'data' },
  { key: 'timerSetup', role: 'data' },
  { key: 'keyEditor:', role: 'data' },
  { key: 'studentName', role: 'data' },
  { key: 'plantSeen', role: 'data' },
  { key: 'achievementsSeen', role: 'data' },
  { key: 'backupReminder', role: 'device' },
  { key: 'autoBackup', role: 'device' },
  { key: 'changes', role: 'device' },
  { key: 'studyHeartbeat', role: 'transient' },
  { key: 'examHeartbeat', role: 'transient' },
]);

// Values kept in the web view's own storage, outside the database.
export const LOCAL_KEYS = freezeAll([
  { key: 'vemo.prefs.v1', store: 'local', role: 'ui' },
  { key: 'vemo.stats.filters.v1', store: 'local', role: 'device' },
  { key: 'vemo.ai.variant', store: 'local', role: 'device' },
  { key: 'vemo.ai.focus', store: 'local', role: 'device' },
  { key: 'vemo.examKeyFrom', store: 'session', role: 'transient' },
  { key: 'vemo.greet.last', store: 'local', role: 'device' },
  { key: 'vemo.desktop.v1', store: 'local', role: 'device' },
  { key: 'vemo.tutorial.v1', store: 'local', role: 'device' },
]);

const EXACT = new Map(SETTINGS.filter((s) => !s.key.endsWith(':')).map((s) => [s.key, s.role]));
const PREFIXES = SETTINGS.filter((s) => s.key.endsWith(':'));

/** The role of a settings key, or null for a key the catalogue does not list. */
export function settingRole(key) {
  if (typeof key !== 'string') return null;
  if (EXACT.has(key)) return EXACT.get(key);
  const prefix = PREFIXES.find((p) => key.startsWith(p.key));
  return prefix ? prefix.role : null;
}
