// The guided tutorial: the list of topics ("more/tutorial") and the walkthrough layer that goes to
// each step's page, rings what the step explains and lets its own small mascot say what it is for.
// The progress is this device's own, in local storage.

import { nextTopic, readProgress, shouldOffer, startStep, step, stepsFor, topicById, TOPICS } from '../core/tutorial.js';
import { digits, t } from '../i18n.js';
import { Mascot } from '../mascot.js';
import { isDesktopApp } from '../desktop.js';
import { PHONE_QUERY, routeOf } from '../router.js';
import { button, esc, h, icon } from '../ui.js';
import { backLink } from './key-files.js';

export const TUTORIAL_KEY = 'vemo.tutorial.v1';

const ROUTE_SETTLE_MS = 380;
const FIND_TRIES = 15;
const FIND_EVERY_MS = 100;
const RING_PAD = 6;

const platform = () => (isDesktopApp() ? 'desktop' : 'web');

// ---- storage

export function loadProgress() {
  try {
    return readProgress(JSON.parse(localStorage.getItem(TUTORIAL_KEY) ?? '{}'));
  } catch {
    return readProgress({});
  }
}

function saveProgress(progress) {
  try {
    localStorage.setItem(TUTORIAL_KEY, JSON.stringify(readProgress(progress)));
  } catch {
    // Without storage the walkthrough still runs; it only forgets where it was.
  }
}

export function markOffered() {
  saveProgress({ ...loadProgress(), offered: true });
}

export function tutorialOffer() {
  return shouldOffer(loadProgress());
}

// ---- the list page

function rowHtml(topic, index, progress) {
  const done = progress.done.includes(topic.id);
  const total = stepsFor(topic, platform()).length;
  const at = progress.at[topic.id];
  let sub;
  if (done) sub = t('tutDone');
  else if (at !== undefined) sub = t('tutHalf', { n: Math.min(at, total - 1) + 1, total });
  else sub = t('tutSteps', { n: total });
  const lead = done ? icon('check') : `<span class="num">${esc(digits(index + 1))}</span>`;
  return `<button type="button" class="list-row clickable tut-topic${done ? ' done' : ''}" data-topic="${esc(topic.id)}">`
    + `<span class="row-lead" aria-hidden="true">${lead}</span>`
    + `<span class="row-main"><span class="row-title">${esc(t(topic.title))}</span>`
    + `<span class="row-sub">${esc(sub)}</span></span><span class="row-end">${icon('chevron', 'flip-rtl')}</span></button>`;
}

export function tutorialPage({ addMascot }) {
  const el = h(`<div class="page tutorial-page">
    <div class="page-head">${backLink('#/more')}<h1 class="page-title">${esc(t('tutTitle'))}</h1></div>
    <div class="card row tut-intro"><div class="tut-intro-mascot"></div>
      <div class="stack"><p>${esc(t('tutIntro'))}</p><div class="tut-intro-act"></div></div></div>
    <div class="card list tut-topics"></div>
    <div class="row tut-foot"></div>
  </div>`);
  const slot = el.querySelector('.tut-intro-mascot');
  try {
    slot.appendChild(addMascot({ size: 110, mood: 'wave' }).root);
  } catch {
    slot.remove();
  }

  function draw() {
    const progress = loadProgress();
    const upNext = nextTopic(progress);
    const begun = progress.done.length > 0 || Object.keys(progress.at).length > 0;
    el.querySelector('.tut-intro-act').innerHTML = upNext
      ? button(t(begun ? 'tutContinue' : 'tutStart'), { attrs: `data-topic="${esc(upNext.id)}"` })
      : `<p class="muted">${esc(t('tutAllDone'))}</p>`;
    el.querySelector('.tut-topics').innerHTML = TOPICS.map((topic, i) => rowHtml(topic, i, progress)).join('');
    el.querySelector('.tut-foot').innerHTML = progress.done.length > 0
      ? button(t('tutReset'), { kind: 'ghost', attrs: 'data-act="reset"' })
      : '';
  }

  el.addEventListener('click', (e) => {
    const btn = e.target.closest('button');
    if (!btn || !el.contains(btn)) return;
    if (btn.dataset.topic) {
      runTopic(btn.dataset.topic, { addMascot, onEnd: () => { if (el.isConnected) draw(); } });
    } else if (btn.dataset.act === 'reset') {
      saveProgress({ offered: true, done: [], at: {} });
      draw();
      el.querySelector('.tut-intro-act button')?.focus();
    }
  });
  draw();
  return el;
}

// ---- the walkthrough

let running = null;

// The first element in document order that matches, is laid out and is not hidden.
function findTarget(selectors) {
  for (const el of document.querySelectorAll(selectors.join(', '))) {
    if (el.getClientRects().length > 0 && !el.closest('[hidden]')) return el;
  }
  return null;
}

const wait = (ms, alive) => new Promise((resolve) => {
  setTimeout(() => resolve(alive()), ms);
});

export function runTopic(topicId, { onEnd } = {}) {
  const topic = topicById(topicId);
  if (!topic) return;
  if (running) running.end('replace');
  const steps = stepsFor(topic, platform());
  let index = startStep(loadProgress(), topic, platform());
  let target = null;
  let shown = 0;
  let frame = null;

  const layer = h(`<div class="tut-layer">
    <div class="tut-ring" aria-hidden="true"></div>
    <div class="tut-card glass" role="dialog" aria-modal="false" aria-labelledby="tut-where" aria-describedby="tut-text">
      <div class="tut-mascot"></div>
      <div class="stack tut-body">
        <div aria-live="polite" aria-atomic="true">
          <p class="tut-where" id="tut-where"></p>
          <p class="tut-text" id="tut-text"></p>
        </div>
        <div class="row tut-actions">
          ${button(t('tutBack'), { kind: 'ghost', cls: 'btn-sm', attrs: 'data-move="back"' })}
          ${button(t('tutNext'), { cls: 'btn-sm', attrs: 'data-move="next"' })}
          ${button(t('tutSkip'), { kind: 'ghost', cls: 'btn-sm', attrs: 'data-move="skip"' })}
          <span class="spacer"></span>
          <button type="button" class="icon-btn" data-move="close" aria-label="${esc(t('tutClose'))}" title="${esc(t('tutClose'))}">${icon('close')}</button>
        </div>
      </div>
    </div>
  </div>`);
  const ring = layer.querySelector('.tut-ring');
  const card = layer.querySelector('.tut-card');
  const backBtn = card.querySelector('[data-move="back"]');
  const nextBtn = card.querySelector('[data-move="next"]');

  let mascot = null;
  try {
    mascot = new Mascot({ size: matchMedia(PHONE_QUERY).matches ? 56 : 76 });
    card.querySelector('.tut-mascot').appendChild(mascot.root);
  } catch {
    mascot = null;
    card.querySelector('.tut-mascot').remove();
  }

  function setCard(where) {
    card.classList.remove('at-top', 'at-bottom', 'at-center');
    card.classList.add(where);
  }

  function place() {
    if (target && !target.isConnected) target = findTarget(steps[index].target ?? []);
    const box = target?.getBoundingClientRect();
    if (!box || box.width === 0) {
      ring.hidden = true;
      layer.classList.add('centered');
      setCard('at-center');
      return;
    }
    ring.hidden = false;
    layer.classList.remove('centered');
    ring.style.width = `${box.width + 2 * RING_PAD}px`;
    ring.style.height = `${box.height + 2 * RING_PAD}px`;
    ring.style.transform = `translate(${box.left - RING_PAD}px, ${box.top - RING_PAD}px)`;
    setCard(box.top + box.height / 2 > window.innerHeight / 2 ? 'at-top' : 'at-bottom');
  }

  // Scrolls and resizes come in bursts; one placing per frame is enough.
  function placeSoon(e) {
    if (frame !== null || e?.target === ring) return;
    frame = requestAnimationFrame(() => {
      frame = null;
      if (running === walk) place();
    });
  }

  async function show() {
    const mine = ++shown;
    const alive = () => running === walk && shown === mine;
    const current = steps[index];
    if (routeOf(location.hash) !== current.route) {
      location.hash = `#/${current.route}`;
      if (!(await wait(ROUTE_SETTLE_MS, alive))) return;
    }
    target = null;
    if (current.target) {
      for (let tries = 0; tries < FIND_TRIES; tries++) {
        target = findTarget(current.target);
        if (target) break;
        if (!(await wait(FIND_EVERY_MS, alive))) return;
      }
      if (!alive()) return;
      target?.scrollIntoView({ block: 'center', inline: 'nearest', behavior: 'instant' });
    }
    card.querySelector('.tut-where').textContent = `${t(topic.title)} · ${t('tutStepOf', { n: index + 1, total: steps.length })}`;
    card.querySelector('.tut-text').textContent = t(current.text);
    backBtn.disabled = index === 0;
    nextBtn.querySelector('span').textContent = t(index === steps.length - 1 ? 'tutFinish' : 'tutNext');
    layer.dataset.step = String(index);
    place();
    layer.dataset.ready = '1';
    try {
      mascot?.react('nod');
    } catch {
      // A mascot that cannot move leaves the card as it is.
    }
    nextBtn.focus({ preventScroll: true });
  }

  function move(kind) {
    const result = step(loadProgress(), topic.id, index, kind, steps.length);
    saveProgress(result.progress);
    if (result.index === null) {
      walk.end(kind);
      return;
    }
    index = result.index;
    delete layer.dataset.ready;
    show();
  }

  card.addEventListener('click', (e) => {
    const btn = e.target.closest('button[data-move]');
    if (btn && !btn.disabled) move(btn.dataset.move);
  });
  card.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || e.isComposing) return;
    e.preventDefault();
    e.stopPropagation();
    move('close');
  });

  // A page still coming in (its entrance, rows filled in later) moves the target without a scroll.
  const settling = typeof MutationObserver === 'function' ? new MutationObserver(placeSoon) : null;
  const follow = ['resize', 'scroll', 'animationend', 'transitionend'];

  const walk = {
    end(kind) {
      if (running !== walk) return;
      running = null;
      for (const type of follow) window.removeEventListener(type, placeSoon, true);
      settling?.disconnect();
      if (frame !== null) cancelAnimationFrame(frame);
      try {
        mascot?.destroy();
      } catch {
        // Already gone.
      }
      layer.remove();
      if (typeof onEnd === 'function') onEnd(kind);
      if (kind !== 'close' && kind !== 'replace') location.hash = '#/more/tutorial';
    },
  };
  running = walk;
  for (const type of follow) window.addEventListener(type, placeSoon, { capture: true, passive: true });
  settling?.observe(document.getElementById('page') ?? document.body, { childList: true, subtree: true });
  document.body.appendChild(layer);
  show();
}
