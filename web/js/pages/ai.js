// The AI page: not a chatbot, a ready prompt that teaches the student's own AI chat to read the
// exported CSV files honestly, with a short guide, the CSV export, suggested questions and buttons
// that only open the services' websites. Nothing is sent anywhere.

import { digits, getLang, t } from '../i18n.js';
import { button, esc, h, toast } from '../ui.js';
import { copyText } from '../files.js';
import { AI_SITES, openAiSite } from '../ai-sites.js';
import { CSV_VERSION } from '../core/csv-schema.js';
import {
  ANALYSIS_PROMPT_VERSION, FOCUSES, FOCUS_FILES, VARIANTS, buildAnalysisPrompt, memoryFollowUp, readFocus, readVariant,
} from '../core/analysis-prompt.js';
import { openCsvExport } from './csv-dialog.js';

export const VARIANT_KEY = 'vemo.ai.variant';
export const FOCUS_KEY = 'vemo.ai.focus';

const QUESTIONS = { all: ['anQ1', 'anQ2', 'anQ3', 'anQ4', 'anQ5', 'anQ6'], study: ['anQ1', 'anQ3', 'anQ4', 'anQ5', 'anQ6'], exams: ['anQX1', 'anQX2', 'anQX3', 'anQX4', 'anQX5'] };

function readKey(key) {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function writeKey(key, value) {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // the choice holds for this visit
  }
}

const choiceCard = (kind, value, title, hint, on) => `<button type="button" class="card an-choice" data-${kind}="${esc(value)}" aria-pressed="${on ? 'true' : 'false'}">`
  + `<strong>${esc(title)}</strong><span class="muted small">${esc(hint)}</span></button>`;

async function copied(text) {
  toast(t(await copyText(text) ? 'aiCopied' : 'aiCopyFailed'));
}

export function aiPage({ db, addMascot }) {
  const state = { variant: readVariant(readKey(VARIANT_KEY)), focus: readFocus(readKey(FOCUS_KEY)) };
  const el = h(`<div class="page ai-page">
    <div class="page-head"><h1 class="page-title">${esc(t('navAi'))}</h1><span class="spacer"></span><div class="an-mascot"></div></div>
    <div class="card an-intro"><p>${esc(t('anIntro'))}</p><p class="muted">${esc(t('anPrivacy'))}</p></div>
    <section class="card an-step"><h2 class="st-h">${esc(t('anStepFocus'))}</h2><div class="an-choices an-focus"></div></section>
    <section class="card an-step"><h2 class="st-h">${esc(t('anStepChoose'))}</h2><div class="an-choices an-variant"></div></section>
    <section class="card an-step"><h2 class="st-h">${esc(t('anStepPrompt', { v: ANALYSIS_PROMPT_VERSION, c: CSV_VERSION }))}</h2>
      <textarea id="an-prompt" class="input an-prompt" rows="8" readonly dir="auto" aria-label="${esc(t('anPromptLabel'))}"></textarea>
      <div class="row an-copy-row">${button(t('aiCopy'), { iconName: 'copy', attrs: 'id="an-copy"' })}<span class="muted small an-length"></span></div>
    </section>
    <section class="card an-step"><h2 class="st-h">${esc(t('anStepGuide'))}</h2><ol class="an-guide"></ol>
      <div class="row">${button(t('stCsv'), { kind: 'ghost', iconName: 'download', cls: 'an-csv' })}</div>
      <div class="row an-sites"><span>${esc(t('aiOpenSite'))}</span>${AI_SITES.map((s, i) => button(s.name, { kind: 'ghost', cls: 'btn-sm', attrs: `data-site="${i}"` })).join('')}</div>
      <p class="muted small">${esc(t('anSitesNote'))}</p>
    </section>
    <section class="card an-step"><h2 class="st-h">${esc(t('anStepAsk'))}</h2><ul class="an-questions"></ul></section>
  </div>`);
  if (addMascot) el.querySelector('.an-mascot').appendChild(addMascot({ size: 70, mood: 'celebrate' }).root);
  const promptBox = el.querySelector('#an-prompt');

  function draw() {
    const lang = getLang();
    el.querySelector('.an-focus').innerHTML = FOCUSES.map((f) => choiceCard('focus', f, t(`anFocus_${f}`), t(`anFocusHint_${f}`), f === state.focus)).join('');
    el.querySelector('.an-variant').innerHTML = VARIANTS.map((v) => choiceCard('variant', v, t(`anVar_${v}`), t(`anVarHint_${v}`), v === state.variant)).join('');
    const prompt = buildAnalysisPrompt({ variant: state.variant, lang, focus: state.focus });
    promptBox.value = prompt;
    el.querySelector('.an-length').textContent = t('anLength', { n: digits(String(prompt.length).replace(/\B(?=(\d{3})+(?!\d))/g, ',')) });
    const steps = state.variant === 'memory' ? 'M' : 'E';
    const follow = memoryFollowUp(lang, state.focus);
    el.querySelector('.an-guide').innerHTML = [1, 2, 3, 4, 5].map((i) => `<li>${esc(t(`anGuide${steps}${i}`, { follow }))}</li>`).join('');
    el.querySelector('.an-questions').innerHTML = QUESTIONS[state.focus].map((key) => `<li class="an-q"><span>${esc(t(key))}</span>`
      + `${button(t('aiCopy'), { kind: 'ghost', cls: 'btn-sm', attrs: `data-copy="${esc(key)}" aria-label="${esc(`${t('aiCopy')}: ${t(key)}`)}"` })}</li>`).join('');
  }

  el.addEventListener('click', async (e) => {
    const focus = e.target.closest('[data-focus]');
    const variant = e.target.closest('[data-variant]');
    if (focus || variant) {
      if (focus) {
        state.focus = readFocus(focus.dataset.focus);
        writeKey(FOCUS_KEY, state.focus);
      } else {
        state.variant = readVariant(variant.dataset.variant);
        writeKey(VARIANT_KEY, state.variant);
      }
      draw();
      el.querySelector(focus ? `[data-focus="${state.focus}"]` : `[data-variant="${state.variant}"]`)?.focus({ preventScroll: true });
      return;
    }
    if (e.target.closest('#an-copy')) {
      await copied(promptBox.value);
      return;
    }
    const q = e.target.closest('[data-copy]');
    if (q) {
      await copied(t(q.dataset.copy));
      return;
    }
    if (e.target.closest('.an-csv')) {
      openCsvExport({ db, preselect: [...FOCUS_FILES[state.focus]] });
      return;
    }
    const site = e.target.closest('[data-site]');
    if (site) await openAiSite(site.dataset.site);
  });
  draw();
  return el;
}
