// The design gallery: every control in every state, the live mascot with its moods, the sound
// bank, the themes side by side, the type scale and the signal colours, and the speed meter. It is
// reached only by tapping the version row on More.

import { digits, t } from './i18n.js';
import { button, dialog, esc, h, icon, progressBar, segmented, sheet, switchEl, toast } from './ui.js';
import { MOODS } from './mascot.js';
import { SOUND_NAMES, playSound } from './sound.js';
import { THEMES } from './themes.js';
import { setSpeedMeter, speedMeterOn } from './speed-meter.js';

const STATES = ['Normal', 'Hover', 'Focus', 'Pressed', 'Selected', 'Disabled', 'Loading'];
const KINDS = ['primary', 'secondary', 'ghost'];
const COLORS = ['accent', 'highlight', 'link', 'success', 'warning', 'danger', 'info', 'focus'];
const cap = (s) => s[0].toUpperCase() + s.slice(1);

function stateButton(kind, state) {
  const label = t(`state${state}`);
  const cls = ['btn', `btn-${kind}`];
  if (['Hover', 'Focus', 'Pressed', 'Selected'].includes(state)) cls.push(`is-${state.toLowerCase()}`);
  if (state === 'Loading') cls.push('busy');
  // The sample stays still: a page holding aria-busy would read as not yet drawn.
  const attrs = state === 'Disabled' ? ' disabled' : '';
  const spin = state === 'Loading' ? '<span class="spinner" aria-hidden="true"></span>' : '';
  return `<button type="button" class="${cls.join(' ')}"${attrs}>${spin}<span>${esc(label)}</span></button>`;
}

const block = (key, body) => `<section class="card gl-block" aria-labelledby="gl-${esc(key)}">`
  + `<h2 class="section-title" id="gl-${esc(key)}">${esc(t(key))}</h2>${body}</section>`;

function themeCard(id) {
  const th = THEMES[id];
  return `<div class="gl-theme" style="background: linear-gradient(150deg, ${esc(th.bg[0])}, ${esc(th.bg[2])}); border-color: ${esc(th.glassBorder)}">`
    + `<div class="gl-theme-box" style="background: ${esc(th.glassFillLite)}; border-color: ${esc(th.glassBorder)}; color: ${esc(th.text)}">`
    + `<strong>${esc(id)}</strong>`
    + `<span class="gl-theme-line" style="color: ${esc(th.muted)}">Aa · ${esc(digits(1234))}</span>`
    + `<span class="gl-theme-pill" style="background: ${esc(th.accent)}; color: ${esc(th.onAccent)}">${esc(t('buttonPrimary'))}</span>`
    + '</div></div>';
}

function pageHtml() {
  const rows = KINDS.map((kind) => `<div class="gl-row">${STATES.map((s) => stateButton(kind, s)).join('')}</div>`).join('');
  const field = (id, error) => `<div class="field${error ? ' error' : ''}">`
    + `<label for="${id}">${esc(t('sampleFieldLabel'))}</label>`
    + `<input id="${id}" class="input" type="text" placeholder="${esc(t('sampleFieldHint'))}"${error ? ` aria-invalid="true" aria-describedby="${id}-error"` : ''}>`
    + (error ? `<span class="field-error" id="${id}-error">${esc(t('sampleFieldError'))}</span>` : '')
    + '</div>';
  const listRow = `<button type="button" class="list-row clickable"><span class="row-lead">${icon('books')}</span>`
    + `<span class="row-main"><span class="row-title">${esc(t('sampleListTitle'))}</span><span class="row-sub">${esc(t('sampleListSubtitle'))}</span></span>`
    + `<span class="row-end">${icon('chevron', 'flip-rtl')}</span></button>`;
  const moods = MOODS.map((m) => `<button type="button" class="chip" data-mood="${esc(m)}">${esc(t(`mood${cap(m)}`))}</button>`).join('');
  const sounds = SOUND_NAMES.map((s) => `<button type="button" class="chip" data-sound="${esc(s)}">${esc(t(`sound_${s}`))}</button>`).join('');
  const swatches = COLORS.map((c) => `<div class="gl-color"><span class="gl-swatch" style="background: var(--${c})"></span><span class="small">${esc(c)}</span></div>`).join('');
  return `<div class="page gallery-page">
    <div class="page-head">
      <a class="icon-btn" href="#/more" aria-label="${esc(t('actionBack'))}" title="${esc(t('actionBack'))}">${icon('chevron', 'flip-ltr')}</a>
      <div><h1 class="page-title">${esc(t('galleryTitle'))}</h1><p class="page-sub muted">${esc(t('galleryIntro'))}</p></div>
    </div>
    <div class="card list"><div class="list-row">
      <span class="row-main"><span class="row-title" id="gl-perf-label">${esc(t('galleryPerfOverlay'))}</span>
      <span class="row-sub" id="gl-perf-hint">${esc(t('galleryPerfOverlayHint'))}</span></span>
      ${switchEl(speedMeterOn(), 'id="gl-perf" aria-labelledby="gl-perf-label" aria-describedby="gl-perf-hint"')}
    </div></div>
    ${block('galleryButtons', rows)}
    ${block('galleryInputs', `${field('gl-field-1', false)}${field('gl-field-2', true)}
      <div class="gl-row">
        <button type="button" class="chip" aria-pressed="true">${esc(t('sampleChip'))}</button>
        <button type="button" class="chip" aria-pressed="false">${esc(t('sampleChip'))}</button>
        ${switchEl(true, `data-sample="1" aria-label="${esc(t('sampleChip'))} 1"`)}
        ${switchEl(false, `data-sample="2" aria-label="${esc(t('sampleChip'))} 2"`)}
        <span class="gl-seg"></span>
      </div>`)}
    ${block('galleryLists', `<div class="list glass-list">${listRow}${listRow}${listRow}</div>`)}
    ${block('galleryFeedback', `<div class="gl-row">
        ${button(t('actionShowDialog'), { kind: 'secondary', attrs: 'data-act="dialog"' })}
        ${button(t('actionShowSheet'), { kind: 'secondary', attrs: 'data-act="sheet"' })}
        ${button(t('actionShowToast'), { kind: 'secondary', attrs: 'data-act="toast"' })}
      </div>
      ${progressBar(0.62, t('galleryFeedback'))}
      <div class="empty gl-empty"><strong class="empty-title">${esc(t('sampleEmptyTitle'))}</strong><p>${esc(t('sampleEmptyBody'))}</p></div>`)}
    ${block('galleryMascot', `<div class="gl-mascot"></div><div class="gl-chips">${moods}
      <button type="button" class="chip" data-act="say">${esc(t('mascotSaySomething'))}</button></div>`)}
    ${block('gallerySounds', `<p class="muted small">${esc(t('gallerySoundsHint'))}</p><div class="gl-chips">${sounds}</div>`)}
    ${block('galleryThemes', `<div class="gl-themes">${Object.keys(THEMES).map(themeCard).join('')}</div>`)}
    ${block('galleryTypography', `<p class="gl-type-title">${esc(t('appTitle'))} — ${esc(t('motto'))}</p>
      <p class="gl-type-greet">${esc(t('homeGreeting'))}</p>
      <p>${esc(t('comingSoonHome'))}</p>
      <p class="muted small">${esc(t('sampleListSubtitle'))} · ${esc(digits('0123456789'))}</p>`)}
    ${block('galleryColors', `<div class="gl-colors">${swatches}</div>`)}
  </div>`;
}

function flip(sw) {
  const on = sw.getAttribute('aria-checked') !== 'true';
  sw.setAttribute('aria-checked', String(on));
  return on;
}

export function renderGallery({ addMascot }) {
  const el = h(pageHtml());
  el.querySelector('.gl-seg').replaceWith(segmented(
    [{ value: 'A', label: 'A' }, { value: 'B', label: 'B' }, { value: 'C', label: 'C' }],
    'A',
    null,
    { label: t('galleryInputs') },
  ));
  let mascot = null;
  try {
    mascot = addMascot({ size: 230 });
    el.querySelector('.gl-mascot').appendChild(mascot.root);
  } catch {
    mascot = null;
  }
  el.addEventListener('click', (e) => {
    const target = e.target instanceof Element ? e.target : null;
    if (!target) return;
    if (target.closest('#gl-perf')) {
      setSpeedMeter(flip(target.closest('#gl-perf')));
      return;
    }
    const sample = target.closest('.switch[data-sample]');
    if (sample) {
      flip(sample);
      return;
    }
    const mood = target.closest('[data-mood]')?.dataset.mood;
    if (mood) {
      mascot?.react(mood, { sound: true, stay: mood === 'sleepy' });
      return;
    }
    const sound = target.closest('[data-sound]')?.dataset.sound;
    if (sound) {
      playSound(sound);
      return;
    }
    const chip = target.closest('.chip[aria-pressed]');
    if (chip) {
      chip.setAttribute('aria-pressed', String(chip.getAttribute('aria-pressed') !== 'true'));
      return;
    }
    const act = target.closest('[data-act]')?.dataset.act;
    if (act === 'say') mascot?.sayRandom();
    else if (act === 'dialog') dialog(t('sampleDialogTitle'), t('sampleDialogBody'));
    else if (act === 'toast') toast(t('sampleToast'));
    else if (act === 'sheet') {
      const content = h(`<div class="stack"><p>${esc(t('sampleDialogBody'))}</p>${button(t('actionConfirm'), { kind: 'primary', attrs: 'data-act="close"' })}</div>`);
      const close = sheet(t('sampleSheetTitle'), content);
      content.querySelector('[data-act="close"]').addEventListener('click', () => close());
    }
  });
  return el;
}
