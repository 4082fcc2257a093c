// The plant on screen: its picture per stage, Home's round widget with a ring to the next stage,
// the sheet of today's growth and the sheet that explains how the plant grows.

import { getLang, t } from '../i18n.js';
import { button, esc, h, progressBar, sheet } from '../ui.js';
import { PLANT_RULES, PLANT_SOURCES, REPEAT_WINDOW_MS, STAGES, STAGE_NAMES, dayCap, stageOf } from '../core/plant.js';

// Stem height, leaf pairs (position along the stem, length) and what grows on top, per stage.
export const SHAPES = Object.freeze([
  { stem: 0, leaves: [], top: null },
  { stem: 12, leaves: [[1, 9]], top: null },
  { stem: 22, leaves: [[1, 13]], top: null },
  { stem: 32, leaves: [[0.55, 13], [1, 15]], top: null },
  { stem: 42, leaves: [[0.4, 15], [0.7, 17], [1, 13]], top: null },
  { stem: 50, leaves: [[0.3, 18], [0.55, 18], [0.8, 17], [1, 11]], top: null },
  { stem: 56, leaves: [[0.25, 20], [0.45, 21], [0.65, 19], [0.85, 16], [1, 10]], top: null },
  { stem: 60, leaves: [[0.22, 21], [0.42, 22], [0.62, 20], [0.82, 16]], top: 'bud' },
  { stem: 62, leaves: [[0.2, 22], [0.4, 23], [0.6, 21], [0.8, 17]], top: 'flower' },
  { stem: 64, leaves: [[0.18, 23], [0.38, 24], [0.58, 22], [0.78, 18]], top: 'bloom' },
]);

const BASE = 103;
const LAST = STAGES.length - 1;
const UNIT_KEYS = {
  study: 'plantUnitMinutes',
  questions: 'plantUnitQuestions',
  reviews: 'plantUnitReviews',
  tasks: 'plantUnitTasks',
  exams: 'plantUnitExams',
};

// Thousands grouped with the language's own separator; `t` turns the digits.
const grouped = (value) => String(value).replace(/\B(?=(\d{3})+$)/g, getLang() === 'fa' ? '\u066c' : ',');
const clampStage = (stage) => Math.min(LAST, Math.max(0, Math.round(Number(stage) || 0)));
const n = (value) => Number(value.toFixed(2));

export const stageTitle = (stage) => t(`plantStage_${STAGE_NAMES[clampStage(stage)]}`);

// Gradients are named with "@", replaced by a prefix of each picture's own, so two pictures on one
// page never share an id.
const DEFS = '<defs>'
  + '<linearGradient id="@leafR" x1="0" y1="1" x2="1" y2="0"><stop offset="0" stop-color="#3F8F38"/>'
  + '<stop offset=".5" stop-color="#6DB04A"/><stop offset="1" stop-color="#A3CF58"/></linearGradient>'
  + '<linearGradient id="@leafL" x1="1" y1="1" x2="0" y2="0"><stop offset="0" stop-color="#6BB44B"/>'
  + '<stop offset=".5" stop-color="#8FD05E"/><stop offset="1" stop-color="#A9E070"/></linearGradient>'
  + '<linearGradient id="@pot" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#F2B48F"/>'
  + '<stop offset="1" stop-color="#D98863"/></linearGradient>'
  + '<linearGradient id="@bud" x1="0" y1="1" x2="0" y2="0"><stop offset="0" stop-color="#7CC250"/>'
  + '<stop offset=".55" stop-color="#F6C9B0"/><stop offset="1" stop-color="#FFB9A8"/></linearGradient>'
  + '<radialGradient id="@petal"><stop offset="0" stop-color="#FFE3DA"/><stop offset="1" stop-color="#FFB9A8"/></radialGradient>'
  + '</defs>';

function leaf(length, x, y, angle, side) {
  const L = length;
  const d = `M0 0C${n(0.3 * L)} ${n(-0.34 * L)} ${n(0.78 * L)} ${n(-0.32 * L)} ${n(L)} 0`
    + `C${n(0.76 * L)} ${n(0.24 * L)} ${n(0.3 * L)} ${n(0.26 * L)} 0 0Z`;
  return `<g transform="translate(${x} ${n(y)}) rotate(${n(angle)})">`
    + `<path d="${d}" fill="url(#@leaf${side})"/>`
    + `<path d="M${n(0.08 * L)} 0H${n(0.86 * L)}" stroke="#2F6E2B" stroke-opacity=".35" stroke-width=".9" stroke-linecap="round"/>`
    + '</g>';
}

function flower(cx, cy, r) {
  const petals = [-90, -18, 54, 126, 198].map((deg, i) => {
    const a = (deg * Math.PI) / 180;
    const px = n(cx + 0.62 * r * Math.cos(a));
    const py = n(cy + 0.62 * r * Math.sin(a));
    return `<ellipse cx="${px}" cy="${py}" rx="${n(0.48 * r)}" ry="${n(0.36 * r)}" fill="url(#@petal)"`
      + ` transform="rotate(${i * 72} ${px} ${py})"/>`;
  }).join('');
  return `${petals}<circle cx="${cx}" cy="${n(cy)}" r="${n(0.34 * r)}" fill="#F9D98B" stroke="#E8B85A" stroke-width=".8"/>`;
}

function topOf(kind, top) {
  if (kind === 'bud') {
    return `<path d="M60 ${top - 11}C66 ${top - 5} 65.5 ${top + 1} 60 ${top + 1}C54.5 ${top + 1} 54 ${top - 5} 60 ${top - 11}Z"`
      + ' fill="url(#@bud)"/>';
  }
  if (kind === 'flower') return flower(60, top - 5, 10);
  if (kind === 'bloom') {
    return `<path d="M60 ${top + 16}Q50 ${top + 12} 42 ${top + 4}M60.5 ${top + 20}Q70 ${top + 17} 79 ${top + 10}"`
      + ' fill="none" stroke="url(#@stem)" stroke-width="2.2" stroke-linecap="round"/>'
      + flower(42, top + 2, 7) + flower(79, top + 8, 6.5) + flower(60, top - 6, 11.5);
  }
  return '';
}

const FRONT = '<ellipse cx="60" cy="144" rx="28" ry="4" fill="#000" fill-opacity=".14"/>'
  + '<path d="M36 110H84L77.6 139.2Q76.9 143 73 143H47Q43.1 143 42.4 139.2Z" fill="url(#@pot)"/>'
  + '<rect x="31" y="102" width="58" height="10" rx="4" fill="url(#@pot)"/>'
  + '<ellipse cx="60" cy="104" rx="25" ry="3.2" fill="#6A3E24" fill-opacity=".88"/>';
const SEED = '<ellipse cx="60" cy="101.5" rx="5.2" ry="3.6" fill="#8B5A3C"/>'
  + '<path d="M57.4 100.4Q59.6 98.9 62.2 99.9" fill="none" stroke="#B98A66" stroke-width="1" stroke-linecap="round"/>';
const SHINE = '<path d="M40.5 114.5L44.8 136" fill="none" stroke="#fff" stroke-opacity=".28" stroke-width="2.4" stroke-linecap="round"/>';

const drawn = new Map();

// The picture's body, made once per stage.
function body(stage) {
  if (drawn.has(stage)) return drawn.get(stage);
  const shape = SHAPES[stage];
  const top = BASE - shape.stem;
  let group = '';
  if (shape.stem > 0) {
    const width = stage >= 6 ? 3.6 : stage >= 3 ? 3 : 2.4;
    group += `<linearGradient id="@stem" gradientUnits="userSpaceOnUse" x1="60" y1="${BASE}" x2="60" y2="${top}">`
      + '<stop offset="0" stop-color="#3F8F38"/><stop offset="1" stop-color="#7CC250"/></linearGradient>'
      + `<path d="M60 ${BASE}Q63 ${n(BASE - shape.stem / 2)} 60 ${top}" fill="none" stroke="url(#@stem)"`
      + ` stroke-width="${width}" stroke-linecap="round"/>`;
  }
  shape.leaves.forEach(([position, length], i) => {
    const y = BASE - shape.stem * position;
    const tilt = position === 1 ? 32 : 24 + 3 * i;
    group += leaf(length, 59, y, -180 + tilt, 'L') + leaf(length, 61, y, -tilt, 'R');
  });
  group += topOf(shape.top, top);
  const text = `${DEFS}<g class="pl-top">${group}</g>${FRONT}${stage === 0 ? SEED : ''}${SHINE}`;
  drawn.set(stage, text);
  return text;
}

let pictures = 0;

/** The plant of a stage as one SVG text, `size` wide. */
export function plantSvg(stage, { size = 120, label = '' } = {}) {
  const prefix = `pl${(pictures += 1)}-`;
  const named = label ? ` role="img" aria-label="${esc(label)}"` : ' aria-hidden="true"';
  return `<svg class="plant-pic" viewBox="0 0 120 150" width="${size}" height="${Math.round(size * 1.25)}"`
    + ` focusable="false"${named}>${body(clampStage(stage)).replaceAll('@', prefix)}</svg>`;
}

// ---- Home's widget

const RING_R = 49.5;
const RING_LENGTH = 2 * Math.PI * RING_R;

const widgetLabel = (stage) => t('plantA11y', { stage: stageTitle(stage), n: stage + 1, total: STAGES.length });

function ringDash(progress) {
  const share = Math.min(1, Math.max(0, Number(progress) || 0));
  return `${n(RING_LENGTH * share)} ${n(RING_LENGTH)}`;
}

const plantOf = (plant) => (plant && Number.isInteger(plant.stage) ? plant : { ...stageOf(0), total: 0 });

export function plantWidget(plant) {
  const p = plantOf(plant);
  const el = h(`<button type="button" class="plant-widget" data-stage="${p.stage}"`
    + ` aria-label="${esc(widgetLabel(p.stage))}" title="${esc(t('plantTitle'))}">`
    + '<svg class="plant-ring" viewBox="0 0 104 104" aria-hidden="true" focusable="false">'
    + `<circle class="track" cx="52" cy="52" r="${RING_R}"/>`
    + `<circle class="fill" cx="52" cy="52" r="${RING_R}" stroke-dasharray="${ringDash(p.progress)}"/></svg>`
    + `${plantSvg(p.stage, { size: 78 })}</button>`);
  return el;
}

/** Sets the ring; draws the picture and the label again only when the stage changed. */
export function updatePlantWidget(widget, plant) {
  if (!widget || !plant) return;
  const p = plantOf(plant);
  widget.querySelector('.plant-ring .fill')?.setAttribute('stroke-dasharray', ringDash(p.progress));
  if (widget.dataset.stage === String(p.stage)) return;
  widget.dataset.stage = String(p.stage);
  widget.setAttribute('aria-label', widgetLabel(p.stage));
  widget.querySelector('.plant-pic')?.replaceWith(h(plantSvg(p.stage, { size: 78 })));
}

// ---- the sheets

function sourceRow(source, amount, points) {
  const cap = dayCap(source);
  const name = t(`plantSource_${source}`);
  return `<li class="plant-source" data-source="${esc(source)}">`
    + `<div class="plant-source-line"><span class="row-title">${esc(name)}</span>`
    + `<span class="muted">${esc(t(UNIT_KEYS[source], { n: Math.floor(amount) }))} · `
    + `${esc(t('plantPointsOf', { n: points, cap }))}</span></div>`
    + `${progressBar(cap > 0 ? points / cap : 0, name)}</li>`;
}

/** The plant sheet: the stage and today's growth by source. Answers a function that closes it. */
export function openPlantSheet(plant, { daily = null, today = null } = {}) {
  const p = plantOf(plant);
  const amounts = (daily && today && daily[today]) || {};
  const points = p.today ?? {};
  const todayTotal = p.todayTotal ?? 0;
  const next = p.stage === LAST ? t('plantTop') : t('plantToNext', { n: p.toNext });
  const content = h(`<div class="plant-sheet stack">
    <div class="plant-head">${plantSvg(p.stage, { size: 120 })}
      <div class="stack plant-head-text">
        <strong class="card-title">${esc(stageTitle(p.stage))}</strong>
        <span>${esc(t('plantStageOf', { n: p.stage + 1, total: STAGES.length }))}</span>
        <span>${esc(t('plantPoints', { n: p.points ?? 0 }))}</span>
        <span class="muted">${esc(next)}</span>
      </div>
    </div>
    <h3 class="section-title">${esc(t('plantToday', { n: todayTotal }))}</h3>
    <ul class="plant-sources">${PLANT_SOURCES.map((s) => sourceRow(s, Number(amounts[s]) || 0, points[s] ?? 0)).join('')}</ul>
    ${todayTotal === 0 ? `<p class="muted plant-none">${esc(t('plantTodayNone'))}</p>` : ''}
    <div>${button(t('plantHow'), { kind: 'secondary', attrs: 'data-act="how"' })}</div>
  </div>`);
  const close = sheet(t('plantTitle'), content);
  content.querySelector('[data-act="how"]').addEventListener('click', () => {
    close();
    openPlantRules();
  });
  return close;
}

/** The sheet that explains how the plant grows. */
export function openPlantRules() {
  const rules = PLANT_SOURCES.map((source) => {
    const { full, cap } = PLANT_RULES[source];
    return `<li>${esc(t(`plantRule_${source}`, { full, cap, max: dayCap(source) }))}</li>`;
  }).join('');
  const content = h(`<div class="plant-rules stack">
    <p>${esc(t('plantRulesIntro'))}</p>
    <ul class="plant-rule-list">${rules}</ul>
    <p>${esc(t('plantRulesCaps'))}</p>
    <p>${esc(t('plantRulesRepeat', { n: REPEAT_WINDOW_MS / 60_000 }))}</p>
    <p>${esc(t('plantRulesResults'))}</p>
    <p>${esc(t('plantRulesPause'))}</p>
    <p>${esc(t('plantRulesDelete'))}</p>
    <p class="muted small">${esc(t('plantRulesStages', { n: STAGES.length, max: grouped(STAGES[LAST]) }))}</p>
  </div>`);
  return sheet(t('plantHow'), content);
}
