// Rules of the automatic backup: when one is due, which of its files to keep,
// and what kind of failure an error was. Reads no clock and touches no file.

export const DAY_MS = 86400000;
export const HOUR_MS = 3600000;
export const AUTO_PREFIX = 'Vemo-auto-';
export const AUTO_KEEP = 7;
export const DEFAULT_FOLDER_NAME = 'Vemo Backups';
export const FAILURE_KINDS = Object.freeze(['noFolder', 'noSpace', 'permission', 'folderGone', 'failed']);

/** Due when records changed after the last automatic backup and a day has passed since it. */
export function isDue({ lastAt, lastChangeAt, now }) {
  if (lastChangeAt == null) return false;
  if (lastAt == null) return true;
  return now - lastAt >= DAY_MS && lastChangeAt > lastAt;
}

export const isAutoName = (name) => typeof name === 'string' && name.startsWith(AUTO_PREFIX) && name.endsWith('.vemobackup');

/** The automatic backups among a folder's files, newest first (the names hold date and time). */
export function autoList(files) {
  return files.filter((f) => isAutoName(f?.name)).sort((a, b) => {
    if (a.name !== b.name) return a.name < b.name ? 1 : -1;
    return (b.modifiedAt ?? 0) - (a.modifiedAt ?? 0);
  });
}

/** Names of the automatic backups beyond the newest `keep`. */
export const autoToDelete = (files, keep = AUTO_KEEP) => autoList(files).slice(keep).map((f) => f.name);

const KIND_WORDS = [
  ['noFolder', ['nofolder']],
  ['noSpace', ['enospc', 'no space', 'disk full', 'not enough space', 'quota']],
  ['permission', ['permission', 'denied', 'not allowed', 'forbidden', 'scope', 'eacces', 'eperm', 'securityexception']],
  ['folderGone', ['not found', 'no such file', 'enoent', 'does not exist', 'cannot find', 'foldergone', 'filenotfound']],
];

/** The failure kind of an error, from its code, else its message, else its text. */
export function failureKind(error) {
  let text;
  if (error && typeof error === 'object') text = error.code || error.message || String(error);
  else text = String(error);
  const lower = String(text).toLowerCase();
  for (const [kind, words] of KIND_WORDS) if (words.some((w) => lower.includes(w))) return kind;
  return 'failed';
}
