// The form pop-up of the timer and planner pages: a title, the fields, an error line, Cancel and
// the main button; day chips (data-day) fill the day field (class "fd-day") and become the pressed one.

import { digits, t } from '../i18n.js';
import { button, esc, h, openModal } from '../ui.js';
import { addDays, jalaliText } from '../core/study.js';

let seq = 0;

/** Answers `{ box, close, $, showError }`; `onSubmit` runs on the main button and Enter. */
export function formDialog({ cls, title, body, submitLabel, onClose, onSubmit }) {
  const titleId = `fd-title-${++seq}`;
  const box = h(`<form class="dialog glass ${esc(cls)}" role="dialog" aria-modal="true" aria-labelledby="${titleId}" novalidate>
    <h2 class="dialog-title" id="${titleId}">${esc(title)}</h2>
    <div class="stack">${body}<p class="note note-error fd-error" role="alert" hidden></p></div>
    <div class="dialog-actions">
      <span class="spacer"></span>
      ${button(t('actionCancel'), { kind: 'ghost', attrs: 'data-act="cancel"' })}
      ${button(submitLabel, { kind: 'primary', attrs: 'type="submit" data-act="submit"' })}
    </div>
  </form>`);
  const close = openModal(box, '', onClose);
  const $ = (sel) => box.querySelector(sel);
  const errorEl = $('.fd-error');
  const showError = (text) => {
    errorEl.textContent = text;
    errorEl.hidden = false;
  };
  box.addEventListener('click', (e) => {
    const target = e.target instanceof Element ? e.target : null;
    if (target?.closest('[data-act="cancel"]')) close();
    const chip = target?.closest('[data-day]');
    if (!chip) return;
    $('.fd-day').value = digits(jalaliText(chip.dataset.day));
    for (const c of box.querySelectorAll('[data-day][aria-pressed]')) c.setAttribute('aria-pressed', String(c === chip));
  });
  box.addEventListener('input', () => {
    errorEl.hidden = true;
  });
  let busy = false;
  box.addEventListener('submit', async (e) => {
    e.preventDefault();
    if (busy) return;
    busy = true;
    try {
      await onSubmit();
    } finally {
      busy = false;
    }
  });
  return { box, close, $, showError };
}

/** Chips `[label, days from today]` that fill the day field; with `pressed`, that day's chip is pressed. */
export const dayChipsHtml = (today, list, pressed = null) => list.map(([label, n]) => {
  const day = addDays(today, n);
  const press = pressed === null ? '' : ` aria-pressed="${day === pressed ? 'true' : 'false'}"`;
  return `<button type="button" class="chip" data-day="${esc(day)}"${press}>${esc(label)}</button>`;
}).join('');
