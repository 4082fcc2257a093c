// More → On this device: the floating windows with their always-on-top choice, the global shortcut,
// and whether closing the window keeps the program in the tray. Choices of this device only.

import { t } from '../i18n.js';
import { button, esc, h, icon, switchEl, toast } from '../ui.js';
import { desktopPrefs, isDesktopApp, MINI_KINDS, setDesktopPref, setMiniOnTop, shortcutState } from '../desktop.js';

const ROWS = {
  log: { icon: 'log', title: 'miniLogTitle', hint: 'exMiniLogHint' },
  timer: { icon: 'timer', title: 'miniTimerTitle', hint: 'exMiniTimerHint' },
  todo: { icon: 'planner', title: 'miniTodoTitle', hint: 'exMiniTodoHint' },
};

/** More's row for this page: its title and sub-line; null outside the desktop program. */
export function extrasRowText() {
  if (!isDesktopApp()) return null;
  return { title: t('exDeskRow'), sub: t('exDeskRowHint') };
}

function miniRow(kind, onTop) {
  const row = ROWS[kind];
  const id = `ex-${kind}`;
  return `<li class="list-row ex-mini" data-kind="${kind}"><span class="row-lead">${icon(row.icon)}</span>`
    + `<span class="row-main"><span class="row-title" id="${id}-title">${esc(t(row.title))}</span>`
    + `<span class="row-sub">${esc(t(row.hint))}</span>`
    + `<label class="choose-check ex-on-top"><input type="checkbox" id="${id}-on-top" data-kind="${kind}"`
    + `${onTop ? ' checked' : ''}><span>${esc(t('miniOnTop'))}</span></label></span>`
    + button(t('exOpen'), { kind: 'secondary', cls: 'btn-sm', attrs: `id="ex-open-${kind}" data-mini="${kind}" aria-describedby="${id}-title"` })
    + '</li>';
}

export function extrasPage() {
  const prefs = desktopPrefs();
  const el = h(`<div class="page extras-page">
    <div class="page-head">
      <a class="icon-btn" href="#/more" aria-label="${esc(t('actionBack'))}" title="${esc(t('actionBack'))}">${icon('chevron', 'flip-ltr')}</a>
      <div><h1 class="page-title">${esc(t('exDeskRow'))}</h1></div>
    </div>
    <p class="muted ex-intro">${esc(t('exDeskIntro'))}</p>
    <section aria-labelledby="ex-mini-title">
      <h2 class="section-title" id="ex-mini-title">${esc(t('exMiniSection'))}</h2>
      <ul class="card list">${MINI_KINDS.map((kind) => miniRow(kind, prefs.onTop[kind] !== false)).join('')}</ul>
      <p class="muted small ex-shortcut" aria-live="polite">…</p>
    </section>
    <section aria-labelledby="ex-tray-title">
      <h2 class="section-title" id="ex-tray-title">${esc(t('exTraySection'))}</h2>
      <ul class="card list"><li class="list-row"><span class="row-main">`
        + `<span class="row-title" id="ex-tray-label">${esc(t('exCloseToTray'))}</span>`
        + `<span class="row-sub" id="ex-tray-hint">${esc(t('exCloseToTrayHint'))}</span></span>`
        + switchEl(prefs.closeToTray === true, 'id="ex-tray" aria-labelledby="ex-tray-label" aria-describedby="ex-tray-hint"')
        + `</li></ul>
      <p class="muted ex-tray-menu">${esc(t('exTrayMenuHint'))}</p>
    </section>
  </div>`);

  el.addEventListener('change', (e) => {
    const box = e.target.closest('input[type="checkbox"][data-kind]');
    if (box) setMiniOnTop(box.dataset.kind, box.checked);
  });

  const traySwitch = el.querySelector('#ex-tray');
  traySwitch.addEventListener('click', () => {
    const on = traySwitch.getAttribute('aria-checked') !== 'true';
    traySwitch.setAttribute('aria-checked', String(on));
    setDesktopPref('closeToTray', on);
    toast(t(on ? 'exTrayOn' : 'exTrayOff'));
  });

  const line = el.querySelector('.ex-shortcut');
  shortcutState().then(({ key, ok }) => {
    line.textContent = t(ok ? 'exShortcutOk' : 'exShortcutTaken', { key });
  });
  return el;
}
