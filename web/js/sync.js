// The automatic-backup scheduler: marks when the records change, and checks
// 6 s after start, every hour and when the window comes back whether a backup
// is due. Runs are quiet; their result goes out on `syncBus`.

import { HOUR_MS } from './core/auto-backup.js';
import { autoState, markChanged, runAutoBackup } from './data/auto-backup.js';
import { backupFolder } from './backup-folder.js';
import { platformName } from './files.js';
import { getPrefs } from './prefs.js';
import { VERSION } from '../shared/info.js';

export const FIRST_CHECK_MS = 6000;
export const VISIBLE_CHECK_MS = 1500;
export const MARK_WINDOW_MS = 20000;

// Writes that are the program's own bookkeeping, not the student's records.
const NOT_CHANGES = new Set(['settings', 'growth_log', 'achievement', 'restore_point', 'import_log']);
const tableOf = (tag) => String(tag).slice(String(tag).indexOf(':') + 1);

export const syncBus = new EventTarget();

let db = null;
let ticking = false;

const ignore = () => {};
const hidden = () => typeof document !== 'undefined' && document.visibilityState === 'hidden';

/** One run now; `force` ignores the switch and whether one is due. */
export async function runAuto({ force = false } = {}) {
  if (!db) return { status: 'off' };
  let folder = null;
  try {
    folder = await backupFolder(await autoState(db));
  } catch {
    folder = null;
  }
  const result = await runAutoBackup(db, folder, {
    force, appVersion: VERSION, platform: platformName(), prefs: { ...getPrefs() },
  });
  syncBus.dispatchEvent(new CustomEvent('change', { detail: result }));
  return result;
}

async function tick() {
  if (ticking || hidden()) return;
  ticking = true;
  try {
    await runAuto();
  } catch {
    // The run keeps its own status.
  } finally {
    ticking = false;
  }
}

function watchChanges(handle) {
  let windowOpen = false;
  const mark = () => markChanged(handle).catch(ignore);
  handle.onWrite((tags) => {
    if (![...(tags ?? [])].some((tag) => !NOT_CHANGES.has(tableOf(tag)))) return;
    if (windowOpen) return;
    windowOpen = true;
    mark();
    // One mark per window; the one at its end covers the last change of a burst.
    setTimeout(() => {
      windowOpen = false;
      mark();
    }, MARK_WINDOW_MS);
  });
}

/** Starts the scheduler once, when first-launch setup is done. */
export function startSync(handle) {
  if (db || !handle) return;
  db = handle;
  watchChanges(handle);
  setTimeout(() => {
    tick();
    setInterval(tick, HOUR_MS);
  }, FIRST_CHECK_MS);
  document.addEventListener('visibilitychange', () => {
    if (!hidden()) setTimeout(tick, VISIBLE_CHECK_MS);
  });
}
