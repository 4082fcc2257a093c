// The page a data section shows while the student's data could not be opened, and the storage
// note that says why (also on More).

import { t } from '../i18n.js';
import { button, esc, h, icon } from '../ui.js';
import { sectionById } from '../router.js';

// The engine's words for a file held by another tab or window of the program.
const OTHER_TAB = /Access Handles|NoModificationAllowed|locked|in use/i;

/** The storage note as markup, from the store that opening the database gave. */
export function storageNote(store) {
  const error = store?.error;
  const failed = error !== undefined && error !== null && String(error) !== '';
  let text = t('storageDevice');
  if (failed) text = OTHER_TAB.test(String(error)) ? t('storageOtherTab') : t('storageError', { error: String(error) });
  return `<div class="card storage-note${failed ? ' warn' : ''}" role="${failed ? 'alert' : 'note'}">`
    + `${icon('database')}<span>${esc(text)}</span></div>`;
}

export function noDataPage({ section, store, addMascot, reload = () => globalThis.location.reload() }) {
  const s = sectionById(section);
  const mood = s.mood ?? 'think';
  const signature = s.mood && s.mood !== 'sleepy' ? s.mood : null;
  const el = h(`<div class="page no-data">
    <div class="page-head"><h1 class="page-title">${esc(t(s.label))}</h1></div>
    <div class="card empty stack no-data-card">
      <div class="no-data-mascot" style="display: flex; justify-content: center"></div>
      <strong class="empty-title">${esc(t('noDataTitle'))}</strong>
      <p>${esc(t('noDataBody'))}</p>
      <div>${button(t('noDataRetry'), { kind: 'primary', attrs: 'id="no-data-retry"' })}</div>
    </div>
    ${storageNote(store)}
  </div>`);
  const slot = el.querySelector('.no-data-mascot');
  try {
    const mascot = addMascot({ size: 190, mood, signature });
    slot.appendChild(mascot.root);
  } catch {
    slot.remove();
  }
  el.querySelector('#no-data-retry').addEventListener('click', () => reload());
  return el;
}
