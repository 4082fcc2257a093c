// The automatic backup's state on this device and one quiet run of it: make a
// backup, write it into the folder, see it there, keep the newest seven.
// A run never throws at the student: a problem becomes a stored kind.

import { AUTO_KEEP, autoList, autoToDelete, failureKind, isDue } from '../core/auto-backup.js';
import { FILE_PREFIX } from '../core/backup-file.js';
import { now as clockNow } from '../core/ids.js';
import { hasRecords, logBackupExport, makeBackup } from './backup.js';
import { getSetting, setSetting } from './repos.js';

const STATE_KEY = 'autoBackup';
const CHANGES_KEY = 'changes';

export const AUTO_DEFAULTS = Object.freeze({
  on: true,
  folder: null,
  label: null,
  lastAt: null,
  lastFile: null,
  error: null,
  cardDismissed: false,
});

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

/** When the records last changed, or null. */
export async function lastChangeAt(db) {
  const stored = await getSetting(db, CHANGES_KEY, null);
  return isObject(stored) && Number.isFinite(stored.at) ? stored.at : null;
}

export async function markChanged(db, at = clockNow()) {
  await setSetting(db, CHANGES_KEY, { at });
}

export async function autoState(db) {
  const stored = await getSetting(db, STATE_KEY, null);
  return { ...AUTO_DEFAULTS, ...(isObject(stored) ? stored : {}) };
}

/** Lays `patch` over the current state and stores it whole. */
export async function setAutoState(db, patch) {
  const next = { ...(await autoState(db)), ...patch };
  await setSetting(db, STATE_KEY, next);
  return next;
}

/** The automatic backups in the folder, newest first; none without a folder. */
export async function listAutoBackups(folder) {
  if (!folder) return [];
  return autoList(await folder.list());
}

/** One run; answers { status } with "done" (and file), "notDue", "off" or "failed" (and kind). */
export async function runAutoBackup(db, folder, { force = false, now, appVersion, platform, prefs = null } = {}) {
  const at = now ?? clockNow();
  const state = await autoState(db);
  if (!state.on && !force) return { status: 'off' };
  if (!folder) return { status: 'off' };
  if (!force) {
    let changedAt = await lastChangeAt(db);
    // The very first time, anything recorded so far counts as a change.
    if (changedAt === null && state.lastAt === null && (await hasRecords(db))) changedAt = at;
    if (!isDue({ lastAt: state.lastAt, lastChangeAt: changedAt, now: at })) return { status: 'notDue' };
  }
  try {
    const made = await makeBackup(db, {
      appVersion, platform, prefs, at, fileNameOpts: { time: true, prefix: FILE_PREFIX.auto },
    });
    await folder.write(made.fileName, made.bytes);
    const listing = await folder.list();
    if (!listing.some((f) => f.name === made.fileName)) {
      throw Object.assign(new Error('not found after writing'), { code: 'folderGone' });
    }
    for (const name of autoToDelete(listing, AUTO_KEEP)) {
      try {
        await folder.remove(name);
      } catch {
        // One file that will not go is tried again next time.
      }
    }
    await logBackupExport(db, {
      fileName: made.fileName, manifest: made.manifest, size: made.size, gzip: made.gzip, auto: true, where: folder.kind,
    });
    await setAutoState(db, { lastAt: at, lastFile: made.fileName, error: null });
    return { status: 'done', file: made.fileName };
  } catch (e) {
    const kind = failureKind(e);
    try {
      await setAutoState(db, { error: { kind, at } });
    } catch {
      // Nothing more to do quietly.
    }
    return { status: 'failed', kind };
  }
}
