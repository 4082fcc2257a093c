// The CSV export dialog: which files and which rows, then each file through the native save dialog.
// A cancelled or failed save skips that file only; only files really saved are recorded.

import { t } from '../i18n.js';
import { choose, esc, toast } from '../ui.js';
import { CSV_FILES } from '../core/csv-schema.js';
import { activeChips } from '../core/stats.js';
import { buildCsvFiles, logCsvExport } from '../data/csv-export.js';
import { saveTextFile } from '../files.js';
import { allFilters } from './stats-memory.js';

const DEFAULT_FILES = ['attempts', 'unique', 'sessions', 'sittings', 'sections', 'responses'];
let seq = 0;

const errorText = (e) => e?.message ?? String(e);

/** The export dialog; answers the saved files, or null when nothing was saved. */
export async function openCsvExport({ db, preselect = null } = {}) {
  const filters = allFilters();
  const anyFilter = Object.entries(filters).some(([tab, f]) => activeChips(tab, f).length > 0);
  const ticked = new Set(preselect ?? DEFAULT_FILES);
  const id = ++seq;
  const boxes = CSV_FILES.map((f) => `<label class="csv-file"><input type="checkbox" name="csv-file" value="${esc(f.key)}"${ticked.has(f.key) ? ' checked' : ''}>`
    + `<span><bdi dir="ltr">${esc(f.file)}</bdi> — ${esc(t(`csvAbout_${f.key}`))}</span></label>`).join('');
  const radio = (value, label, on) => `<label class="csv-scope-opt"><input type="radio" name="csv-scope-${id}" value="${value}"${on ? ' checked' : ''}><span>${esc(label)}</span></label>`;
  const body = `<p class="dialog-body">${esc(t('csvIntro'))}</p><div class="csv-files">${boxes}</div>`
    + `<fieldset class="csv-scope"><legend>${esc(t('csvScope'))}</legend>${radio('all', t('csvAll'), !anyFilter)}${radio('filtered', t('csvFiltered'), anyFilter)}</fieldset>`
    + `<p class="st-note">${esc(t('csvNote'))}</p>`;
  const answer = await choose(t('csvTitle'), body, [
    { label: t('actionCancel'), value: 'cancel' },
    { label: t('csvSave'), value: 'save', kind: 'primary' },
  ], {
    cls: 'csv-dialog',
    read: (box) => ({
      which: [...box.querySelectorAll('input[name="csv-file"]:checked')].map((i) => i.value),
      filtered: box.querySelector(`input[name="csv-scope-${id}"]:checked`)?.value === 'filtered',
    }),
  });
  if (!answer || answer.value !== 'save') return null;
  const { which, filtered } = answer.data;
  if (which.length === 0) {
    toast(t('csvPickOne'));
    return null;
  }
  let files;
  try {
    files = await buildCsvFiles(db, which, { filters: filtered ? filters : null });
  } catch (e) {
    toast(t('csvFailed', { error: errorText(e) }));
    return null;
  }
  const saved = [];
  for (const file of files) {
    try {
      const result = await saveTextFile(file.file, file.text, { extension: 'csv', label: 'CSV' });
      if (result?.saved) saved.push(file);
    } catch (e) {
      toast(t('csvFailed', { error: errorText(e) }));
    }
  }
  if (saved.length === 0) return null;
  try {
    await logCsvExport(db, saved, filtered);
  } catch {
    // the files are saved; only the history line is missing
  }
  toast(t('csvSaved', { n: saved.length }));
  return saved;
}
