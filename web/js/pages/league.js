// The league's page: it runs through the product's Telegram bot, which does not run it yet.

import { t } from '../i18n.js';
import { esc, h } from '../ui.js';

export function leaguePage({ addMascot }) {
  const el = h(`<div class="page league-page">
    <div class="page-head"><h1 class="page-title">${esc(t('lgTitle'))}</h1></div>
    <div class="card empty stack">
      <div class="league-mascot" style="display: flex; justify-content: center"></div>
      <strong class="empty-title">${esc(t('lgAsleepTitle'))}</strong>
      <p>${esc(t('lgAsleepBody'))}</p>
      <div><a class="btn btn-secondary" id="lg-back" href="#/more"><span>${esc(t('lgAsleepBack'))}</span></a></div>
    </div>
  </div>`);
  const slot = el.querySelector('.league-mascot');
  try {
    slot.appendChild(addMascot({ size: 170, mood: 'sleepy' }).root);
  } catch {
    slot.remove();
  }
  return el;
}
