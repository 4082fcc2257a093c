// The automatic backup on screen: its section on the backup page, Home's card
// when a run went wrong, and the restore offered at first launch.

import { t } from '../i18n.js';
import { button, esc, h, icon, switchEl, toast } from '../ui.js';
import { autoState, listAutoBackups, setAutoState } from '../data/auto-backup.js';
import { autoBackupKind, backupFolder, defaultFolderPath, pickBackupFolder } from '../backup-folder.js';
import { runAuto, syncBus } from '../sync.js';
import { openBinaryFile } from '../files.js';
import { agoText, readWithProgress, restoreFromBackup, sizeText, timeOfDay } from './backup.js';

const errorText = (kind) => t(`abErr_${kind || 'failed'}`);

async function readView(db) {
  const state = await autoState(db);
  let folder = null;
  let files = [];
  try {
    folder = await backupFolder(state);
    files = await listAutoBackups(folder);
  } catch {
    files = [];
  }
  return { state, folder, files };
}

function fileRow(file) {
  const size = file.size == null ? '' : `<span class="row-sub">${esc(sizeText(file.size))}</span>`;
  return `<li class="list-row ab-file">`
    + `<span class="row-main"><span class="row-title" dir="ltr">${esc(file.name)}</span>${size}</span>`
    + button(t('abRestore'), { kind: 'ghost', attrs: `data-file="${esc(file.name)}"` })
    + '</li>';
}

function sectionHtml({ state, folder, files }) {
  const path = state.label || folder?.label || null;
  const last = state.lastAt == null
    ? t('abLastNever')
    : t('abLast', { when: `${agoText(state.lastAt)} ${timeOfDay(state.lastAt)}` });
  const problem = state.error ? `<span class="row-sub warn ab-problem">${esc(errorText(state.error.kind))}</span>` : '';
  return `<ul class="card list">`
    + `<li class="list-row"><span class="row-main"><span class="row-title" id="ab-switch-label">${esc(t('abTitle'))}</span>`
    + `<span class="row-sub" id="ab-switch-hint">${esc(t('abSwitchHint'))}</span></span>`
    + switchEl(state.on, 'id="ab-switch" aria-labelledby="ab-switch-label" aria-describedby="ab-switch-hint"') + '</li>'
    + `<li class="list-row"><span class="row-main"><span class="row-title">${esc(t('abFolder'))}</span>`
    + (path ? `<span class="row-sub ab-folder" dir="auto">${esc(path)}</span>` : `<span class="row-sub">${esc(t('abNoFolder'))}</span>`)
    + `</span>${button(t('abChange'), { kind: 'ghost', attrs: 'id="ab-change"' })}</li>`
    + `<li class="list-row"><span class="row-main"><span class="row-title ab-last">${esc(last)}</span>${problem}</span>`
    + `${button(t('abNow'), { kind: 'secondary', attrs: 'id="ab-now"' })}</li>`
    + files.map(fileRow).join('')
    + '</ul>';
}

/** The automatic-backup section of the backup page. */
export function autoSection({ db, onRestored }) {
  const el = h(`<section class="bk-auto-section" aria-labelledby="ab-title">
    <h2 class="section-title" id="ab-title">${esc(t('abTitle'))}</h2>
    <div class="ab-body" aria-busy="true"></div>
  </section>`);
  const body = el.querySelector('.ab-body');
  if (autoBackupKind() === 'none') {
    body.removeAttribute('aria-busy');
    body.innerHTML = `<p class="card muted ab-none">${esc(t('abNotHere'))}</p>`;
    return el;
  }
  let view = null;
  let working = false;

  async function draw() {
    body.setAttribute('aria-busy', 'true');
    try {
      view = await readView(db);
      const focused = document.activeElement?.id;
      body.innerHTML = sectionHtml(view);
      if (focused && body.querySelector(`#${focused}`)) body.querySelector(`#${focused}`).focus();
    } catch (e) {
      toast(t('errGeneric', { error: e?.message ?? String(e) }));
    } finally {
      body.setAttribute('aria-busy', 'false');
    }
  }

  async function work(fn) {
    if (working) return;
    working = true;
    try {
      await fn();
    } finally {
      working = false;
      await draw();
    }
  }

  body.addEventListener('click', (e) => {
    const target = e.target.closest('button');
    if (!target || !view) return;
    if (target.id === 'ab-switch') {
      work(() => setAutoState(db, { on: !view.state.on }));
    } else if (target.id === 'ab-change') {
      work(async () => {
        const picked = await pickBackupFolder().catch(() => null);
        if (!picked) return;
        await setAutoState(db, { folder: picked.folder, label: picked.label, error: null });
        await runAuto({ force: true });
      });
    } else if (target.id === 'ab-now') {
      target.disabled = true;
      work(async () => {
        const result = await runAuto({ force: true }).catch(() => ({ status: 'failed', kind: 'failed' }));
        toast(result.status === 'done' ? t('abDone') : errorText(result.kind));
      });
    } else if (target.dataset.file) {
      const name = target.dataset.file;
      work(async () => {
        let bytes;
        try {
          bytes = await view.folder.read(name);
        } catch {
          toast(errorText('folderGone'));
          return;
        }
        const backup = await readWithProgress(bytes);
        if (backup) await restoreFromBackup(db, backup, { onRestored, fileName: name });
      });
    }
  });

  const onChange = () => {
    if (!el.isConnected) {
      syncBus.removeEventListener('change', onChange);
      return;
    }
    if (!working) draw();
  };
  syncBus.addEventListener('change', onChange);
  draw();
  return el;
}

/** Home's card when the last automatic run went wrong, else null. */
export async function homeAutoCard(db) {
  if (autoBackupKind() === 'none') return null;
  const state = await autoState(db);
  if (!state.on || !state.error) return null;
  return h(`<section class="card sync-card warn" aria-labelledby="ab-card-title">
    <div class="dc-head">${icon('database')}<h2 class="section-title" id="ab-card-title">${esc(t('abProblemTitle'))}</h2></div>
    <p class="dc-line">${esc(errorText(state.error.kind))}</p>
    <div class="dc-actions"><a class="btn btn-secondary btn-small" href="#/more/backup"><span>${esc(t('abFix'))}</span></a></div>
  </section>`);
}

/** First launch: pick a backup (starting in the default folder), read it and restore it. */
export async function restoreAtSetup(db) {
  const start = await defaultFolderPath();
  let picked;
  try {
    picked = await openBinaryFile(start ? { defaultPath: start } : {});
  } catch {
    return false;
  }
  if (!picked) return false;
  const backup = await readWithProgress(picked.bytes);
  if (!backup) return false;
  const result = await restoreFromBackup(db, backup, { fileName: picked.name || null });
  return Boolean(result);
}
