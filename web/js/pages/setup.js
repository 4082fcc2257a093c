// First-launch setup: the student's name, the exam track and the subjects it brings; or, for a
// returning student, a restore from a backup file.

import { getLang, t } from '../i18n.js';
import { button, esc, focusHeading, h, icon, toast } from '../ui.js';
import { completeSetup, setSetting } from '../data/repos.js';
import { CATEGORIES, TRACKS, trackById } from '../core/tracks.js';
import { hooks } from '../app-hooks.js';
import { NAME_MAX, cleanName } from '../core/greeting.js';

export { NAME_MAX, cleanName };

const CATEGORY_KEYS = { specialized: 'categorySpecialized', general: 'categoryGeneral', other: 'categoryOther' };

const nameOf = (item, lang) => item[lang] || item.fa;

function restartEntry(el) {
  el.classList.remove('page-enter');
  void el.offsetWidth;
  el.classList.add('page-enter');
}

// The shell puts the focus on the page's title when it draws the page; that is not the student
// having moved somewhere.
function nothingFocused() {
  const a = document.activeElement;
  return !a || a === document.body || a === document.documentElement || a.id === 'page'
    || a.classList.contains('page-title');
}

export function welcomePage({ db, addMascot, onDone, onRestored }) {
  const lang = getLang();
  const restore = typeof hooks.restoreAtSetup === 'function' ? hooks.restoreAtSetup : null;
  const cards = TRACKS.map((tr) => `<button type="button" class="track-card" data-track="${esc(tr.id)}" aria-pressed="false">`
    + `<span class="track-icon">${icon(tr.icon)}</span><span class="track-name">${esc(nameOf(tr, lang))}</span></button>`).join('');
  const el = h(`<div class="page welcome">
    <div class="welcome-hero">
      <div class="welcome-mascot"></div>
      <div class="welcome-intro">
        <h1 class="page-title">${esc(t('welcomeTitle'))}</h1>
        <p class="page-sub">${esc(t('welcomeBody'))}</p>
      </div>
    </div>
    <section class="card stack welcome-step" data-step="name">
      <label class="card-title" for="welcome-name">${esc(t('welcomeNameQuestion'))}</label>
      <p class="muted small">${esc(t('welcomeNameHint'))}</p>
      <input class="input" id="welcome-name" type="text" maxlength="${NAME_MAX}" autocomplete="given-name"
        placeholder="${esc(t('welcomeNamePlaceholder'))}">
      <div class="row">
        ${button(t('welcomeNameSkip'), { kind: 'ghost', attrs: 'id="welcome-skip"' })}
        ${button(t('actionNext'), { kind: 'primary', attrs: 'id="welcome-next"' })}
      </div>
      ${restore ? `<div class="stack welcome-restore">
        <p class="muted small">${esc(t('abHadVemoHintFile'))}</p>
        <div>${button(t('abHadVemo'), { kind: 'secondary', iconName: 'upload', attrs: 'id="welcome-restore"' })}</div>
      </div>` : ''}
    </section>
    <section class="card stack welcome-step" data-step="track" hidden>
      <h2 class="card-title step-title">${esc(t('welcomeTrackQuestion'))}</h2>
      <p class="muted small">${esc(t('welcomeTrackHint'))}</p>
      <div class="track-grid">${cards}</div>
    </section>
    <section class="card stack welcome-step" data-step="subjects" hidden></section>
  </div>`);

  const steps = {
    name: el.querySelector('[data-step="name"]'),
    track: el.querySelector('[data-step="track"]'),
    subjects: el.querySelector('[data-step="subjects"]'),
  };
  const input = el.querySelector('#welcome-name');
  let name = '';
  let trackId = null;
  let finishing = false;
  let restoring = false;

  let mascot = null;
  const slot = el.querySelector('.welcome-mascot');
  try {
    mascot = addMascot({ size: 150, signature: 'wave' });
    slot.appendChild(mascot.root);
  } catch {
    slot.remove();
  }
  const react = (mood) => mascot?.react(mood, { sound: true });
  setTimeout(() => mascot?.react('wave'), 400);
  setTimeout(() => {
    if (input.isConnected && !steps.name.hidden && nothingFocused()) input.focus();
  }, 300);

  // A new step takes the keyboard to its heading, which a screen reader then reads.
  function show(step) {
    for (const [key, node] of Object.entries(steps)) node.hidden = key !== step;
    restartEntry(steps[step]);
    focusHeading(steps[step].querySelector('.step-title'));
  }

  function toTrack(keep) {
    name = keep ? cleanName(input.value) : '';
    show('track');
    if (name) {
      react('happy');
      mascot?.say(t('welcomeNameNice', { name }));
    } else {
      react('nod');
    }
  }

  function subjectsStep(track) {
    const groups = CATEGORIES.map((cat) => {
      const names = track.subjects.filter((s) => s.category === cat).map((s) => nameOf(s, lang));
      if (names.length === 0) return '';
      return `<div class="welcome-group" data-category="${esc(cat)}">`
        + `<h3 class="section-title">${esc(t(CATEGORY_KEYS[cat]))}</h3>`
        + `<div class="row" data-quiet>${names.map((n) => `<span class="chip">${esc(n)}</span>`).join('')}</div></div>`;
    }).join('');
    const arrow = lang === 'fa' ? '←' : '→';
    const path = `${t('navMore')} ${arrow} ${t('subjectsTitle')}`;
    const reassure = track.subjects.length > 0 ? t('welcomeReassure', { path }) : t('welcomeReassureFree', { path });
    steps.subjects.innerHTML = `<div class="row welcome-track-head">`
      + `<span class="row-lead">${icon(track.icon)}</span><strong>${esc(nameOf(track, lang))}</strong></div>`
      + `<h2 class="card-title step-title">${esc(t('welcomeSubjectsTitle'))}</h2>${groups}`
      + `<p class="reassure">${icon('check')} ${esc(reassure)}</p>`
      + `<div class="row">${button(t('actionBack'), { kind: 'ghost', attrs: 'id="welcome-back"' })}`
      + `${button(t('welcomeStart'), { kind: 'primary', attrs: 'id="welcome-start"' })}</div>`;
  }

  function chooseTrack(id) {
    const track = trackById(id);
    if (!track) return;
    trackId = id;
    for (const card of steps.track.querySelectorAll('.track-card')) {
      card.setAttribute('aria-pressed', card.dataset.track === id ? 'true' : 'false');
    }
    subjectsStep(track);
    show('subjects');
    react(id === 'free' ? 'think' : 'happy');
  }

  async function finish(btn) {
    if (finishing) return;
    finishing = true;
    btn.disabled = true;
    try {
      await completeSetup(db, { trackId, lang });
      if (name) await setSetting(db, 'studentName', name);
    } catch (e) {
      finishing = false;
      btn.disabled = false;
      toast(t('errGeneric', { error: e?.message ?? String(e) }));
      return;
    }
    onDone();
  }

  async function restoreNow(btn) {
    if (restoring || !restore) return;
    restoring = true;
    btn.disabled = true;
    try {
      if (await restore(db)) await onRestored();
    } catch (e) {
      toast(t('errGeneric', { error: e?.message ?? String(e) }));
    } finally {
      restoring = false;
      btn.disabled = false;
    }
  }

  el.addEventListener('click', (e) => {
    const target = e.target instanceof Element ? e.target : null;
    const btn = target?.closest('button');
    if (!btn || btn.disabled) return;
    if (btn.id === 'welcome-next') toTrack(true);
    else if (btn.id === 'welcome-skip') toTrack(false);
    else if (btn.id === 'welcome-restore') restoreNow(btn);
    else if (btn.classList.contains('track-card')) chooseTrack(btn.dataset.track);
    else if (btn.id === 'welcome-back') {
      show('track');
      react('curious');
    } else if (btn.id === 'welcome-start') finish(btn);
  });
  input.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || e.isComposing) return;
    e.preventDefault();
    toTrack(true);
  });
  return el;
}
