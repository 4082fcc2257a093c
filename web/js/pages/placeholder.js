// Stands in for a page that is not part of this version yet.

import { t } from '../i18n.js';
import { esc, h, icon } from '../ui.js';
import { sectionById } from '../router.js';
import { storageNote } from './no-data.js';

/**
 * `section`: whose label titles the page. `links`: optional rows `{ href, label, icon }`;
 * `store`: when given, the storage note is shown as well.
 */
export function placeholderPage({ section, name, links = [], store = null }) {
  const s = sectionById(section);
  const rows = links.map((l) => `<a class="list-row clickable" href="${esc(l.href)}">`
    + `<span class="row-lead">${icon(l.icon ?? 'chevron')}</span>`
    + `<span class="row-main"><span class="row-title">${esc(l.label)}</span></span>`
    + `<span class="row-end">${icon('chevron', 'flip-rtl')}</span></a>`).join('');
  return h(`<div class="page placeholder-page" data-page="${esc(name ?? s.id)}">
    <div class="page-head"><h1 class="page-title">${esc(t(s.label))}</h1></div>
    <div class="card empty">
      <strong class="empty-title">${esc(t('comingSoonTitle'))}</strong>
      <p>${esc(t('comingSoonBody'))}</p>
    </div>
    ${rows ? `<div class="card list">${rows}</div>` : ''}
    ${store ? storageNote(store) : ''}
  </div>`);
}
