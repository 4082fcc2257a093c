// The achievements page, the celebration banner and the achievement texts.

import { getLang, t } from '../i18n.js';
import { esc, h, icon, progressBar, toast } from '../ui.js';
import { formatJalali } from '../core/jalali.js';
import { now } from '../core/ids.js';
import { ACHIEVEMENTS, ACHIEVEMENT_GROUPS, achievementByCode } from '../core/achievements.js';
import { evaluateAchievements } from '../data/achievements.js';
import { stageTitle } from '../components/plant.js';

export const achTitle = (code) => t(`ach_${code}`);
export const achDesc = (code) => t(`ach_${code}_d`);

/** The unlocked state with the greatest unlock time, or null. */
export function latestAchievement(list) {
  let latest = null;
  for (const s of list ?? []) {
    if (!s?.unlocked || typeof s.unlockedAt !== 'number') continue;
    if (!latest || s.unlockedAt > latest.unlockedAt) latest = s;
  }
  return latest;
}

// ---- the celebration banner

const BANNER_MS = 7000;
const LEAVE_MS = 2500;
const EXIT_MS = 260;
const MASCOT_DELAY_MS = 200;
const SHOWN_ITEMS = 3;

let current = null;

const overlayHost = () => document.getElementById('overlays') ?? document.body;

/**
 * Puts up the banner for new achievements and a new plant stage; it takes neither focus nor
 * clicks from the page and goes by itself after `ms`. Answers `{ close, el }`.
 */
export function celebrate({ codes = [], stage = null, addMascot, ms = BANNER_MS } = {}) {
  current?.close(true);
  const items = (codes ?? []).map(achievementByCode).filter(Boolean);
  const hasStage = stage !== null && stage !== undefined;
  const title = hasStage && items.length === 0 ? t('celebrateStageTitle')
    : items.length > 1 ? t('celebrateManyTitle', { n: items.length }) : t('celebrateOneTitle');
  const list = items.slice(0, SHOWN_ITEMS).map((a) => `<li class="cel-item">${icon(a.icon)}<span>${esc(achTitle(a.code))}</span></li>`).join('');
  const more = items.length > SHOWN_ITEMS ? `<p class="cel-more muted">${esc(t('celebrateMore', { n: items.length - SHOWN_ITEMS }))}</p>` : '';
  const el = h(`<div class="cel-banner" role="status" aria-live="polite">
    <div class="celebrate-box">
      <div class="cel-mascot"></div>
      <div class="cel-text stack">
        <strong class="cel-title">${esc(title)}</strong>
        ${hasStage ? `<span class="cel-stage">${esc(t('celebrateStage', { stage: stageTitle(stage) }))}</span>` : ''}
        ${list ? `<ul class="cel-items">${list}</ul>` : ''}
        ${more}
        ${items.length ? `<a class="cel-link" href="#/more/achievements">${esc(t('celebrateSeeAll'))}</a>` : ''}
      </div>
      <button type="button" class="icon-btn cel-close" aria-label="${esc(t('actionClose'))}" title="${esc(t('actionClose'))}">${icon('close')}</button>
    </div>
  </div>`);

  let mascot = null;
  try {
    mascot = addMascot ? addMascot({ size: 72 }) : null;
    if (mascot) el.querySelector('.cel-mascot').appendChild(mascot.root);
  } catch {
    mascot = null;
  }
  if (!mascot) el.querySelector('.cel-mascot').remove();
  overlayHost().appendChild(el);

  let timer = null;
  let closed = false;
  const wait = (delay) => {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => close(), delay);
  };
  const banner = { el, close };
  // `instant`: replaced by a new banner, so gone at once.
  function close(instant = false) {
    if (closed) return;
    closed = true;
    if (timer !== null) clearTimeout(timer);
    if (current === banner) current = null;
    if (instant) {
      el.remove();
      return;
    }
    el.classList.add('closing');
    setTimeout(() => el.remove(), EXIT_MS);
  }
  el.addEventListener('pointerenter', () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  });
  el.addEventListener('pointerleave', () => {
    if (!closed) wait(LEAVE_MS);
  });
  el.querySelector('.cel-close').addEventListener('click', () => close());
  el.querySelector('.cel-link')?.addEventListener('click', () => close());
  wait(ms);
  setTimeout(() => {
    if (closed || !mascot) return;
    try {
      mascot.react('celebrate', { sound: true });
      mascot.sayFrom(hasStage && items.length === 0 ? 'mascotPlantStage' : 'mascotAchievement', 3);
    } catch {
      // the mascot is a decoration; the banner stands without it
    }
  }, MASCOT_DELAY_MS);
  current = banner;
  return { close: () => close(), el };
}

// ---- the page

function cardHtml(state) {
  const title = achTitle(state.code);
  const foot = state.unlocked
    ? `<span class="ach-done">${icon('check')}<span>${esc(t('achUnlockedOn', {
      date: formatJalali(new Date(state.unlockedAt ?? now()), { lang: getLang() }),
    }))}</span></span>`
    : `${progressBar(state.target > 0 ? state.value / state.target : 0, title)}`
      + `<span class="ach-progress muted">${esc(t('achProgress', { n: state.value, target: state.target }))}</span>`;
  return `<div class="card ach-card${state.unlocked ? '' : ' locked'}" data-code="${esc(state.code)}">`
    + `<span class="ach-badge">${icon(state.icon)}</span>`
    + `<h3 class="ach-title">${esc(title)}</h3><p class="ach-desc">${esc(achDesc(state.code))}</p>${foot}</div>`;
}

function groupsHtml(states) {
  return ACHIEVEMENT_GROUPS.map((group) => {
    const mine = states.filter((s) => s.group === group);
    if (mine.length === 0) return '';
    return `<section class="ach-group" data-group="${esc(group)}">`
      + `<h2 class="section-title">${esc(t(`achGroup_${group}`))}</h2>`
      + `<div class="grid">${mine.map(cardHtml).join('')}</div></section>`;
  }).join('');
}

export function achievementsPage({ db, addMascot }) {
  const el = h(`<div class="page achievements-page">
    <div class="page-head">
      <a class="icon-btn" href="#/more" aria-label="${esc(t('actionBack'))}" title="${esc(t('actionBack'))}">${icon('chevron', 'flip-ltr')}</a>
      <div class="ach-head-text">
        <h1 class="page-title">${esc(t('achTitle'))}</h1>
        <p class="page-sub">${esc(t('achIntro'))}</p>
      </div>
      <div class="ach-mascot"></div>
    </div>
    <p class="ach-summary" aria-live="polite"></p>
    <div class="ach-body" aria-busy="true">…</div>
  </div>`);
  const slot = el.querySelector('.ach-mascot');
  try {
    slot.appendChild(addMascot({ size: 92, mood: 'celebrate' }).root);
  } catch {
    slot.remove();
  }
  const body = el.querySelector('.ach-body');
  evaluateAchievements(db).then((states) => {
    el.querySelector('.ach-summary').textContent = t('achCount', {
      n: states.filter((s) => s.unlocked).length,
      total: ACHIEVEMENTS.length,
    });
    body.innerHTML = groupsHtml(states);
    body.removeAttribute('aria-busy');
  }, (e) => {
    body.textContent = '';
    body.removeAttribute('aria-busy');
    toast(t('errGeneric', { error: e?.message ?? String(e) }));
  });
  return el;
}
