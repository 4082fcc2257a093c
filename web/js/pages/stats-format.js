// The small formats and blocks of the statistics tabs: counts, percentages with their base, durations,
// Solar Hijri days, question labels, cards, blocks with an output line for chart tips, tables, and
// the empty and no-match states.

import { digits, getLang, percentText, t } from '../i18n.js';
import { button, esc, h, icon } from '../ui.js';
import { pctText } from '../core/stats.js';
import { pluralize } from '../core/plural.js';
import { isoToJalali } from '../core/jalali.js';
import { jalaliText } from '../core/study.js';
import { hoursText, sentenceText } from './timer.js';

export const DASH = '—';

export function count(n) {
  const sep = getLang() === 'fa' ? '\u066c' : ',';
  return digits(String(Math.round(Number(n) || 0)).replace(/\B(?=(\d{3})+(?!\d))/g, sep));
}

export function pct(r) {
  const text = pctText(r);
  return text === null ? DASH : percentText(text);
}

// The unit agrees with the count in English ("1 answer", "2 answers").
const answersUnit = (n) => (getLang() === 'en' ? pluralize(`{n} ${t('stAnswers')}`, { n }).slice(4) : t('stAnswers'));

export const pctOf = (r) => (r.base > 0 ? t('stPctOf', { p: pct(r), n: count(r.base), unit: answersUnit(r.base) }) : t('stNoBase'));

export const smallNote = (r) => (r.small ? `<span class="st-small">${icon('info')}<span>${esc(t('stSmallData'))}</span></span>` : '');

/** A duration in words, minutes rounded; used by the time and exam figures. */
export { hoursText, sentenceText };

/** A question's duration. */
export function secText(ms) {
  if (ms === null || ms === undefined || !Number.isFinite(ms)) return DASH;
  const s = Math.round(ms / 1000);
  if (s < 60) return t('durSec', { s });
  if (s < 3600) return s % 60 === 0 ? t('durMin', { m: s / 60 }) : t('durMinSec', { m: Math.floor(s / 60), s: s % 60 });
  return hoursText(s * 1000);
}

export function shortDay(iso) {
  const { jm, jd } = isoToJalali(iso);
  return digits(`${jm}/${jd}`);
}

export const longDay = (iso) => digits(jalaliText(iso));

export function questionLabel({ bookTitle, chapterTitle, number }) {
  return [bookTitle, chapterTitle, t('stQuestionN', { n: number })].filter((p) => p !== null && p !== undefined && p !== '').join(' · ');
}

export function card(title, value, hint = '', extra = '') {
  return `<div class="card st-card"><div class="st-card-title">${esc(title)}</div>`
    + `<div class="st-card-value">${esc(value)}</div>`
    + (hint ? `<div class="st-card-hint">${esc(hint)}</div>` : '')
    + `${extra}</div>`;
}

export const cards = (items) => `<div class="st-cards">${items.join('')}</div>`;

/** A block: a card with a heading, its content and the output line where chart tips appear. */
export function block(title, content, cls = '') {
  return `<section class="card st-block ${esc(cls)}"><h2 class="st-h">${esc(title)}</h2>${content}`
    + '<output class="ch-out" aria-live="polite"></output></section>';
}

export const note = (text) => `<p class="st-note">${esc(text)}</p>`;

/** A table; `cells` are HTML already escaped, `rowAttrs` optional attributes per row. */
export function table(heads, rows, { rowAttrs = () => '', caption = '' } = {}) {
  const head = heads.map((x) => `<th scope="col">${esc(x)}</th>`).join('');
  const body = rows.map((cells, i) => `<tr${rowAttrs(i)}>${cells.map((c) => `<td>${c}</td>`).join('')}</tr>`).join('');
  const cap = caption ? `<caption class="sr-only">${esc(caption)}</caption>` : '';
  return `<div class="st-table-wrap"><table class="st-table">${cap}<thead><tr>${head}</tr></thead><tbody>${body}</tbody></table></div>`;
}

export const asTable = (inner) => `<details class="st-show-table"><summary>${esc(t('stShowTable'))}</summary>${inner}</details>`;

export function emptyState({ title, body, label, href, addMascot }) {
  const el = h(`<div class="card empty st-empty"><div class="st-empty-mascot"></div>
    <strong class="empty-title">${esc(title)}</strong><p>${esc(body)}</p>
    <a class="btn btn-primary" href="${esc(href)}"><span>${esc(label)}</span></a></div>`);
  if (addMascot) {
    const mascot = addMascot({ size: 170, signature: 'dance' });
    el.querySelector('.st-empty-mascot').appendChild(mascot.root);
  }
  return el;
}

export function noMatch() {
  return h(`<div class="card empty st-nomatch"><strong class="empty-title">${esc(t('stNoMatch'))}</strong>`
    + `<p>${esc(t('stNoMatchHint'))}</p>${button(t('stClearAll'), { kind: 'ghost', attrs: 'data-act="clear-all"' })}</div>`);
}
