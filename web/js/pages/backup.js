// More → Backup and restore: make a backup file, restore one by replacing
// everything or by adding only what is new, and go back to before a restore
// from a safety copy. Every step says what will happen before it happens, and
// a large file shows its progress. Home's reminder, first-launch setup and the
// automatic-backup folder use the same flows.

import { digits, getLang, t } from '../i18n.js';
import { button, choose, esc, h, icon, openModal, progressBar, toast } from '../ui.js';
import { formatJalali } from '../core/jalali.js';
import { addedCounts, backupErrorKey, backupReminder, summaryCounts } from '../core/backup-file.js';
import {
  currentCounts,
  hasRecords,
  lastBackupAt,
  listRestorePoints,
  logBackupExport,
  makeBackup,
  readBackup,
  restoreMerge,
  restorePointFile,
  restoreReplace,
  undoRestore,
} from '../data/backup.js';
import { LATEST_VERSION } from '../data/schema.js';
import { getSetting, setSetting } from '../data/repos.js';
import { autoState } from '../data/auto-backup.js';
import { openBinaryFile, platformName, saveBinaryFile } from '../files.js';
import { getPrefs, setPref } from '../prefs.js';
import { VERSION } from '../../shared/info.js';
import { autoSection } from './auto-backup.js';

export const COUNT_KEYS = Object.freeze(['books', 'chapters', 'keyEntries', 'attempts', 'sessions', 'tasks', 'exams', 'sittings', 'achievements']);
// Preferences that belong to this device: a backup's look never changes them.
export const DEVICE_PREFS = Object.freeze(['notifications', 'lite', 'liteChecked']);

const DAY_MS = 86400000;
const PLATFORM_KEYS = {
  windows: 'bkPlatformWindows',
  android: 'bkPlatformAndroid',
  macos: 'bkPlatformMac',
  linux: 'bkPlatformLinux',
  web: 'bkPlatformWeb',
};
const STEP_KEYS = {
  read: 'bkStepRead',
  write: 'bkStepWrite',
  compress: 'bkStepCompress',
  open: 'bkStepOpen',
  check: 'bkStepCheck',
  merge: 'bkStepMerge',
};
const SKIP_LINES = [
  ['same', 'bkSkipSame'],
  ['changed', 'bkSkipChanged'],
  ['keyClash', 'bkSkipKeyClash'],
  ['unique', 'bkSkipUnique'],
  ['missingLink', 'bkSkipLink'],
  ['rule', 'bkSkipRule'],
];

// ---- texts other pages use too

export const platformLabel = (platform) => t(PLATFORM_KEYS[platform] ?? PLATFORM_KEYS.web);

const two = (n) => String(n).padStart(2, '0');
const clockText = (d) => digits(`${two(d.getHours())}:${two(d.getMinutes())}`);

/** The Solar Hijri date, "، " and the local hour and minute. */
export function dateTimeText(ms) {
  const d = new Date(ms);
  return `${formatJalali(d, { lang: getLang() })}، ${clockText(d)}`;
}

export const timeOfDay = (ms) => clockText(new Date(ms));

export function sizeText(bytes) {
  const n = Number(bytes) || 0;
  if (n < 1048576) return t('bkSizeKb', { n: Math.max(1, Math.round(n / 1024)) });
  return t('bkSizeMb', { n: (n / 1048576).toFixed(1) });
}

const midnight = (ms) => {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
};

/** "today", "yesterday" or "{n} days ago" by local calendar days; null for no time. */
export function agoText(at, now = Date.now()) {
  if (at == null) return null;
  const days = Math.round((midnight(now) - midnight(at)) / DAY_MS);
  if (days <= 0) return t('bkAgoToday');
  if (days === 1) return t('bkAgoYesterday');
  return t('bkAgoDays', { n: days });
}

export function lastBackupText(at, now = Date.now()) {
  return at == null ? t('bkLastNever') : t('bkLast', { ago: agoText(at, now) });
}

export function backupErrorText(error) {
  const { key, params } = backupErrorKey(error);
  return t(key, params);
}

// ---- pieces of the pop-ups

const countLabel = (key) => t(`bkCount_${key}`);

function countList(counts, { all = false } = {}) {
  const items = COUNT_KEYS.filter((k) => all || counts[k] > 0)
    .map((k) => `<li><strong>${esc(digits(counts[k]))}</strong> <span>${esc(countLabel(k))}</span></li>`);
  if (items.length === 0) return `<p class="muted">${esc(t('bkNothingInside'))}</p>`;
  return `<ul class="bk-counts">${items.join('')}</ul>`;
}

const para = (text, cls = '') => `<p${cls ? ` class="${cls}"` : ''}>${esc(text)}</p>`;

function addLines(added) {
  return COUNT_KEYS.filter((k) => added[k] > 0)
    .map((k) => `<li class="bk-add">${esc(t('bkWillAdd', { n: added[k], what: countLabel(k) }))}</li>`);
}

function skipLines(report) {
  const totals = Object.fromEntries(SKIP_LINES.map(([c]) => [c, 0]));
  for (const counters of Object.values(report)) for (const [c] of SKIP_LINES) totals[c] += counters[c] ?? 0;
  return SKIP_LINES.filter(([c]) => totals[c] > 0)
    .map(([c, key]) => `<li class="bk-skip">${esc(t(key, { n: totals[c] }))}</li>`);
}

const linesList = (lines) => (lines.length ? `<ul class="bk-lines">${lines.join('')}</ul>` : '');

const ok = () => [{ label: t('actionOk'), value: true, kind: 'primary' }];

/** A pop-up that tells; answers when it is closed. */
const tell = (title, bodyHtml) => choose(title, bodyHtml, ok(), { cls: 'bk-dialog' });

function failed(title, error) {
  return tell(title, para(backupErrorText(error)) + para(t('bkNothingChanged')));
}

// ---- progress

/** A modal box with a step line and a bar; nothing but its own code closes it. */
export function progressBox(title) {
  const box = h(`<div class="dialog glass bk-progress" role="dialog" aria-modal="true" aria-busy="true">`
    + `<h2 class="dialog-title">${esc(title)}</h2>`
    + `<p class="bk-step" aria-live="polite"></p>${progressBar(0.04, title)}</div>`);
  // The box holds focus, so a screen reader stays with it while the work runs.
  box.tabIndex = -1;
  const close = openModal(box, 'bk-progress-wrap', null, { sticky: true });
  box.focus({ preventScroll: true });
  const step = box.querySelector('.bk-step');
  const bar = box.querySelector('.progress');
  const fill = box.querySelector('.progress-fill');
  let closed = false;
  return {
    set(text, fraction) {
      if (closed) return;
      if (text != null && step.textContent !== text) step.textContent = text;
      const pct = Math.min(100, Math.max(4, Math.round((Number(fraction) || 0) * 100)));
      fill.style.width = `${pct}%`;
      bar.setAttribute('aria-valuenow', String(pct));
    },
    close() {
      if (closed) return;
      closed = true;
      close();
    },
  };
}

// Maps a progress report into a span of the bar.
function stepper(box, from, to) {
  return ({ step, done, total }) => {
    const part = Number.isFinite(done) && total > 0 ? Math.min(1, done / total) : 0;
    box.set(STEP_KEYS[step] ? t(STEP_KEYS[step]) : null, from + (to - from) * part);
  };
}

const appFacts = () => ({ appVersion: VERSION, platform: platformName() });

// ---- making a backup

/** Asks, makes the backup, offers it to the save dialog; true when a file was saved. */
export async function makeBackupFlow(db, { onDone } = {}) {
  const answer = await choose(t('bkMakeTitle'), para(t('bkMakeBody'))
    + `<label class="bk-check"><input type="checkbox" id="bk-prefs" checked><span>${esc(t('bkIncludePrefs'))}</span></label>`, [
    { label: t('actionCancel'), value: false },
    { label: t('bkMakeGo'), value: true, kind: 'primary' },
  ], { cls: 'bk-dialog', read: (box) => box.querySelector('#bk-prefs').checked });
  if (!answer || answer.value !== true) return false;
  const box = progressBox(t('bkMaking'));
  let made;
  try {
    made = await makeBackup(db, { ...appFacts(), prefs: answer.data ? { ...getPrefs() } : null, onProgress: stepper(box, 0.04, 0.9) });
    box.set(t('bkStepSave'), 0.95);
  } catch (e) {
    box.close();
    await tell(t('bkMakeFailed'), para(e?.message ?? String(e)));
    return false;
  }
  box.close();
  let saved;
  try {
    saved = await saveBinaryFile(made.fileName, made.bytes);
  } catch {
    await tell(t('bkMakeFailed'), para(t('bkSaveFailed')));
    return false;
  }
  if (!saved?.saved) return false;
  try {
    await logBackupExport(db, { fileName: made.fileName, manifest: made.manifest, size: made.size, gzip: made.gzip });
  } catch {
    // The file is saved; only the last-backup line misses it.
  }
  if (typeof onDone === 'function') await onDone(made);
  const size = t('bkMadeSize', { size: sizeText(made.size) }) + (made.gzip ? '' : ` · ${t('bkPlainNote')}`);
  await tell(t('bkMadeTitle'), para(t('bkMadeDialog', { name: made.fileName })) + para(size)
    + countList(summaryCounts(made.manifest.counts)) + para(t('bkKeepSafe')));
  return true;
}

// ---- reading and restoring

/** Reads and checks a file with a progress box; null when it cannot be used (already said). */
export async function readWithProgress(bytes) {
  const box = progressBox(t('bkReading'));
  try {
    return await readBackup(bytes, { onProgress: stepper(box, 0.04, 1) });
  } catch (e) {
    box.close();
    await failed(t('bkCantOpen'), e);
    return null;
  } finally {
    box.close();
  }
}

/** Picks a file with the open dialog, reads it and restores it. */
export async function restoreFlow(db, { onRestored } = {}) {
  let picked;
  try {
    picked = await openBinaryFile();
  } catch (e) {
    await failed(t('bkCantOpen'), e);
    return null;
  }
  if (!picked) return null;
  const backup = await readWithProgress(picked.bytes);
  if (!backup) return null;
  return restoreFromBackup(db, backup, { onRestored, fileName: picked.name || null });
}

function insideHtml(backup) {
  const { summary } = backup;
  const version = summary.appVersion ? t('bkAppVersion', { version: summary.appVersion }) : '?';
  const facts = [
    [t('bkMadeOn'), dateTimeText(summary.createdAt)],
    [t('bkMadeWith'), `${platformLabel(summary.platform)} · ${version}`],
    [t('bkFileSize'), sizeText(backup.size)],
  ].map(([k, v]) => `<dt>${esc(k)}</dt><dd>${esc(v)}</dd>`).join('');
  const older = summary.schemaVersion < LATEST_VERSION ? para(t('bkOlderNote'), 'bk-note') : '';
  const prefs = backup.prefs
    ? `<label class="bk-check"><input type="checkbox" id="bk-apply-prefs"><span>${esc(t('bkApplyPrefs'))}</span></label>`
    : '';
  return `<dl class="bk-meta">${facts}</dl>${countList(summary.counts, { all: true })}${older}${prefs}${para(t('bkChooseHow'))}`;
}

/** Sets the file's preferences here, except this device's own and keys it does not know. */
export function applyFilePrefs(filePrefs) {
  if (!filePrefs || typeof filePrefs !== 'object') return;
  const here = getPrefs();
  for (const [key, value] of Object.entries(filePrefs)) {
    if (DEVICE_PREFS.includes(key) || !Object.hasOwn(here, key)) continue;
    if (JSON.stringify(here[key]) === JSON.stringify(value)) continue;
    setPref(key, value);
  }
}

async function confirmReplace(db, backup) {
  let now;
  try {
    now = await currentCounts(db);
  } catch {
    now = {};
  }
  const body = para(t('bkReplaceBody'))
    + `<div class="bk-two"><div><h3>${esc(t('bkNowHere'))}</h3>${countList(now)}</div>`
    + `<div><h3>${esc(t('bkFromFile'))}</h3>${countList(backup.summary.counts)}</div></div>`
    + para(t('bkSafetyNote'));
  const answer = await choose(t('bkReplaceTitle'), body, [
    { label: t('actionCancel'), value: false },
    { label: t('bkReplaceGo'), value: true, kind: 'danger', needsCheck: true },
  ], { check: t('bkReplaceCheck'), cls: 'bk-dialog' });
  return answer === true;
}

async function runReplace(db, backup, opts) {
  if (!(await confirmReplace(db, backup))) return null;
  const box = progressBox(t('bkRestoring'));
  box.set(t('bkStepSafety'), 0.3);
  try {
    return await restoreReplace(db, backup, opts);
  } finally {
    box.close();
  }
}

async function runMerge(db, backup, opts) {
  const box = progressBox(t('bkCalculating'));
  let preview;
  try {
    preview = await restoreMerge(db, backup, { ...opts, dryRun: true, onProgress: stepper(box, 0.04, 1) });
  } finally {
    box.close();
  }
  const adds = addLines(addedCounts(preview.report));
  const skips = skipLines(preview.report);
  if (adds.length === 0) {
    await tell(t('bkMergeTitle'), para(t('bkMergeNothing')) + linesList(skips));
    return null;
  }
  const closed = preview.closedSegments > 0 ? para(t('bkClosedSegments', { n: preview.closedSegments })) : '';
  const answer = await choose(t('bkMergeTitle'), para(t('bkMergeBody')) + linesList(adds) + linesList(skips)
    + closed + para(t('bkSafetyNote')), [
    { label: t('actionCancel'), value: false },
    { label: t('bkMergeGo'), value: true, kind: 'primary' },
  ], { cls: 'bk-dialog' });
  if (answer !== true) return null;
  const work = progressBox(t('bkRestoring'));
  try {
    return await restoreMerge(db, backup, { ...opts, onProgress: stepper(work, 0.04, 1) });
  } finally {
    work.close();
  }
}

/** Shows what a read backup holds, asks how, restores it; the result or null. */
export async function restoreFromBackup(db, backup, { onRestored, fileName = null } = {}) {
  const answer = await choose(t('bkWhatsInside'), insideHtml(backup), [
    { label: t('actionCancel'), value: null },
    { label: t('bkMerge'), value: 'merge' },
    { label: t('bkReplace'), value: 'replace', kind: 'primary' },
  ], { cls: 'bk-dialog', read: (box) => Boolean(box.querySelector('#bk-apply-prefs')?.checked) });
  if (!answer || !answer.value) return null;
  const opts = { ...appFacts(), prefs: { ...getPrefs() }, fileName };
  let result;
  try {
    result = answer.value === 'replace' ? await runReplace(db, backup, opts) : await runMerge(db, backup, opts);
  } catch (e) {
    await failed(t('bkRestoreFailed'), e);
    return null;
  }
  if (!result) return null;
  if (answer.data) applyFilePrefs(backup.prefs);
  if (typeof onRestored === 'function') {
    try {
      await onRestored(result);
    } catch {
      // The records are in; a redraw that failed does not undo them.
    }
  }
  const body = result.mode === 'merge'
    ? para(t('bkMergedBody')) + linesList(addLines(addedCounts(result.report)))
    : para(t('bkReplacedBody')) + countList(result.counts);
  const closed = result.closedSegments > 0 ? para(t('bkClosedSegments', { n: result.closedSegments })) : '';
  const undo = result.restorePointId ? para(t('bkUndoHint')) : '';
  await tell(t('bkRestoredTitle'), body + closed + undo);
  return result;
}

// ---- the reminder on Home and the More page's row

const REMINDER_KEY = 'backupReminder';

async function reminderFacts(db) {
  const [at, hasData, dismissed] = await Promise.all([lastBackupAt(db), hasRecords(db), getSetting(db, REMINDER_KEY, null)]);
  return { at, hasData, dismissedAt: Number.isFinite(dismissed?.at) ? dismissed.at : null };
}

/** Home's "Time for a backup" card, or null when no reminder is due. */
export async function backupReminderCard(db, { now = Date.now() } = {}) {
  const { at, hasData, dismissedAt } = await reminderFacts(db);
  const rule = backupReminder({ lastBackupAt: at, hasData, dismissedAt, now });
  if (!rule.show) return null;
  const line = rule.never ? t('bkRemindNever') : t('bkRemindDays', { ago: agoText(at, now) });
  const card = h(`<section class="card bk-remind" aria-labelledby="bk-remind-title">
    <div class="dc-head">${icon('database')}<h2 class="section-title" id="bk-remind-title">${esc(t('bkRemindTitle'))}</h2></div>
    <p class="dc-line">${esc(line)}</p>
    <div class="bk-actions">
      ${button(t('bkRemindNow'), { kind: 'primary', cls: 'btn-sm', attrs: 'data-act="now"' })}
      ${button(t('bkRemindLater'), { kind: 'ghost', cls: 'btn-sm', attrs: 'data-act="later"' })}
    </div>
  </section>`);
  card.addEventListener('click', async (e) => {
    const act = e.target.closest('button[data-act]')?.dataset.act;
    if (act === 'now' && (await makeBackupFlow(db))) card.remove();
    if (act === 'later') {
      card.remove();
      await setSetting(db, REMINDER_KEY, { at: Date.now() }).catch(() => {});
    }
  });
  return card;
}

/** The More page's backup row: its last-backup line and badge ("Problem", "Due" or none). */
export async function backupRowStatus(db, { now = Date.now() } = {}) {
  const [{ at, hasData }, auto] = await Promise.all([reminderFacts(db), autoState(db)]);
  let badge = null;
  if (auto.on && auto.error) badge = t('bkProblemBadge');
  else if (backupReminder({ lastBackupAt: at, hasData, now }).show) badge = t('bkDueBadge');
  return { line: lastBackupText(at, now), badge };
}

// ---- the page

function pointRow(point, newest) {
  const when = dateTimeText(point.createdAt);
  const title = t(point.reason === 'merge' ? 'bkPointMerge' : 'bkPointReplace', { when });
  const shown = COUNT_KEYS.filter((k) => point.counts[k] > 0).slice(0, 4)
    .map((k) => `${digits(point.counts[k])} ${countLabel(k)}`);
  const sub = shown.length ? shown.join('، ') : t('bkNothingInside');
  return `<li class="list-row bk-point" data-id="${esc(point.id)}">`
    + `<span class="row-main"><span class="row-title">${esc(title)}</span><span class="row-sub">${esc(sub)}</span></span>`
    + `<span class="bk-point-actions">`
    + button(t('bkSavePoint'), { kind: 'ghost', attrs: 'data-act="save"' })
    + button(t(newest ? 'bkUndo' : 'bkUndoOlder'), { kind: newest ? 'secondary' : 'ghost', attrs: 'data-act="undo"' })
    + `</span></li>`;
}

export function backupPage({ db, onRestored }) {
  const el = h(`<div class="page backup-page">
    <div class="page-head">
      <a class="icon-btn" href="#/more" aria-label="${esc(t('actionBack'))}" title="${esc(t('actionBack'))}">${icon('chevron', 'flip-ltr')}</a>
      <div><h1 class="page-title">${esc(t('bkTitle'))}</h1></div>
    </div>
    <section class="card bk-intro">
      <p>${esc(t('bkIntro'))}</p>
      <p class="bk-last" aria-live="polite"></p>
      <div class="bk-actions">
        ${button(t('bkMake'), { kind: 'primary', iconName: 'download', attrs: 'id="bk-make"' })}
        ${button(t('bkRestore'), { kind: 'secondary', iconName: 'upload', attrs: 'id="bk-restore"' })}
      </div>
    </section>
    <div class="bk-auto"></div>
    <section class="bk-safety" aria-labelledby="bk-safety-title">
      <h2 class="section-title" id="bk-safety-title">${esc(t('bkSafetyTitle'))}</h2>
      <ul class="card list bk-points"></ul>
    </section>
    <section class="card bk-what" aria-labelledby="bk-what-title">
      <h2 class="section-title" id="bk-what-title">${esc(t('bkWhatTitle'))}</h2>
      <p>${esc(t('bkWhatIn'))}</p>
      <p>${esc(t('bkWhatOut'))}</p>
      <p>${esc(t('bkAcrossDevices'))}</p>
    </section>
  </div>`);
  const lastLine = el.querySelector('.bk-last');
  const points = el.querySelector('.bk-points');
  let busy = 0;
  let pointList = [];

  const restored = async (result) => {
    if (typeof onRestored === 'function') await onRestored(result);
  };

  async function refresh() {
    el.setAttribute('aria-busy', 'true');
    try {
      const [at, list] = await Promise.all([lastBackupAt(db), listRestorePoints(db)]);
      lastLine.textContent = lastBackupText(at);
      pointList = list;
      points.innerHTML = list.length
        ? list.map((p, i) => pointRow(p, i === 0)).join('')
        : `<li class="list-row muted bk-none">${esc(t('bkNoPoints'))}</li>`;
    } catch (e) {
      toast(t('errGeneric', { error: e?.message ?? String(e) }));
    } finally {
      if (busy === 0) el.setAttribute('aria-busy', 'false');
    }
  }

  // One action at a time; the page redraws after each.
  async function act(fn) {
    if (busy > 0) return;
    busy += 1;
    el.setAttribute('aria-busy', 'true');
    try {
      await fn();
    } finally {
      busy -= 1;
      await refresh();
    }
  }

  async function savePoint(id) {
    const file = await restorePointFile(db, id);
    if (!file) {
      await failed(t('bkRestoreFailed'), { code: 'noRestorePoint' });
      return;
    }
    try {
      const saved = await saveBinaryFile(file.fileName, file.bytes);
      if (saved?.saved) toast(t('bkPointSaved'));
    } catch {
      await tell(t('bkMakeFailed'), para(t('bkSaveFailed')));
    }
  }

  async function undo(id) {
    const answer = await choose(t('bkUndoTitle'), para(t('bkUndoBody')), [
      { label: t('actionCancel'), value: false },
      { label: t('bkUndoGo'), value: true, kind: 'danger' },
    ], { cls: 'bk-dialog' });
    if (answer !== true) return;
    const box = progressBox(t('bkRestoring'));
    let result;
    try {
      result = await undoRestore(db, id, appFacts());
    } catch (e) {
      box.close();
      await failed(t('bkRestoreFailed'), e);
      return;
    }
    box.close();
    try {
      await restored(result);
    } catch {
      // The records are back; only the redraw failed.
    }
    toast(t('bkUndone'));
  }

  el.querySelector('#bk-make').addEventListener('click', () => act(() => makeBackupFlow(db)));
  el.querySelector('#bk-restore').addEventListener('click', () => act(() => restoreFlow(db, { onRestored: restored })));
  points.addEventListener('click', (e) => {
    const btn = e.target.closest('button[data-act]');
    const row = btn?.closest('.bk-point');
    if (!row || !pointList.some((p) => p.id === row.dataset.id)) return;
    const { id } = row.dataset;
    act(() => (btn.dataset.act === 'save' ? savePoint(id) : undo(id)));
  });

  el.querySelector('.bk-auto').replaceWith(autoSection({ db, onRestored: restored }));
  refresh();
  return el;
}
