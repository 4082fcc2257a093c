// The living mascot: the drawing cut into layers that only ever move by transforms, eyes
// that follow the pointer, blinks, moods, speech bubbles, taps and dozing. Several mascots
// may share a page; they share one set of window listeners while any of them lives.

import { MASCOT_SVG } from '../shared/mascot_svg.js';
import { MOODS, MOOD_SOUNDS, tapSound, pivotOrigin } from './core/mascot-moves.js';
import { t } from './i18n.js';
import { getPrefs, motionReduced } from './prefs.js';
import { playMascotSound } from './sound.js';

export { MOODS };

export const SLEEP_AFTER_MS = 60000;
const DOZE_CHECK_MS = 5000;
const TAP_MEMORY_MS = 5000;
const ARRIVAL_DELAY_MS = 350;
const POKE_DELAY_MS = 120;
const BUBBLE_MS = 4200;

const EASE = 'cubic-bezier(.3,.7,.35,1)';
const IN_OUT = 'ease-in-out';
const SVG_NS = 'http://www.w3.org/2000/svg';
const LAYER_IDS = ['shadow', 'leaves', 'body', 'head', 'arm-left', 'tablet', 'arm-right'];
const MOUTHS = ['rest', 'smile', 'open', 'o', 'flat'];
const POKE_MOODS = ['happy', 'wave', 'nod', 'celebrate', 'curious', 'think', 'read', 'check', 'peek', 'stretch', 'dance'];
const CONFETTI_COLORS = ['var(--accent)', 'var(--highlight)', '#F8C6A3', '#80A5F5', '#C9B1F1'];

// Clock, timers and chance, replaceable by tests.
const timing = {
  now: () => performance.now(),
  random: () => Math.random(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (id) => clearTimeout(id),
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (id) => clearInterval(id),
  requestFrame: (fn) => requestAnimationFrame(fn),
  cancelFrame: (id) => cancelAnimationFrame(id),
};
export function setMascotTiming(overrides) {
  Object.assign(timing, overrides);
}

// ---- faces ------------------------------------------------------------------

const FACE = { lid: 0, eye: 1, gaze: null, cheeks: false, mouth: 'rest', hold: 2200 };
const FACES = {
  idle: { hold: null },
  happy: { cheeks: true, mouth: 'smile' },
  wave: { cheeks: true, mouth: 'smile' },
  nod: { mouth: 'smile' },
  curious: { eye: 1.08, mouth: 'o' },
  celebrate: { cheeks: true, mouth: 'open', hold: 2600 },
  sleepy: { lid: 0.55, mouth: 'flat' },
  think: { gaze: [-0.7, -0.8], mouth: 'flat', hold: 2800 },
  read: { gaze: [0.55, 0.85], hold: 2600 },
  check: { gaze: [0.4, 0.6], cheeks: true, mouth: 'smile' },
  peek: { eye: 1.08, gaze: [-0.2, 0.1], mouth: 'o', hold: 2600 },
  stretch: { lid: 0.6, cheeks: true, mouth: 'open', hold: 2100 },
  dance: { cheeks: true, mouth: 'smile', hold: 2300 },
  pout: { lid: 0.35, eye: 0.94, gaze: [-0.5, 0.7], mouth: 'flat' },
};
const faceOf = (mood) => ({ ...FACE, ...FACES[mood] });

// ---- motions ----------------------------------------------------------------
// Keyframes as [offset, pose]; a pose moves in percent of the layer, turns in degrees.

const tf = ({ x = 0, y = 0, r = 0, sx = 1, sy = 1 } = {}) =>
  `translate(${x}%, ${y}%) rotate(${r}deg) scale(${sx}, ${sy})`;

const even = (poses) => poses.map((pose, i) => [i / (poses.length - 1), pose]);
const turns = (...angles) => even(angles.map((r) => ({ r })));
const danceSteps = (fn) => even(Array.from({ length: 9 }, (_, k) => fn(k, k === 0 || k === 8, k % 2 === 1)));

const MOTIONS = {
  happy: [
    { part: 'stageAction', ms: 900, frames: [[0, {}], [0.22, { y: -5 }], [0.45, {}], [0.65, { y: -3 }], [1, {}]] },
    { part: 'leaves', ms: 900, frames: turns(0, -10, 8, 0) },
  ],
  wave: [
    {
      part: 'armRight', ms: 1500, easing: IN_OUT, frames: [
        [0, {}], [0.18, { x: 7, y: -24, r: -12 }], [0.34, { x: 9, y: -26, r: 14 }], [0.5, { x: 7, y: -24, r: -12 }],
        [0.66, { x: 9, y: -26, r: 14 }], [0.8, { x: 7, y: -24, r: -6 }], [1, {}],
      ],
    },
    { part: 'headAction', ms: 1500, frames: [[0, {}], [0.3, { r: 4 }], [0.75, { r: 4 }], [1, {}]] },
  ],
  nod: [
    { part: 'headAction', ms: 900, easing: IN_OUT, frames: [[0, {}], [0.25, { y: 2.2, r: -2 }], [0.5, {}], [0.75, { y: 2.2, r: -2 }], [1, {}]] },
  ],
  curious: [
    { part: 'headAction', ms: 2000, easing: IN_OUT, frames: [[0, {}], [0.25, { r: -9 }], [0.85, { r: -8 }], [1, {}]] },
    { part: 'leaves', ms: 1200, frames: [[0, {}], [0.3, { r: 10 }], [1, {}]] },
  ],
  celebrate: [
    {
      part: 'stageAction', ms: 1100, easing: IN_OUT, frames: [
        [0, {}], [0.12, { sx: 1.06, sy: 0.92 }], [0.32, { y: -14, sx: 0.95, sy: 1.06 }], [0.42, { y: -15 }],
        [0.62, { sx: 1.07, sy: 0.92 }], [0.78, { sx: 0.98, sy: 1.02 }], [1, {}],
      ],
    },
    { part: 'shadow', ms: 1100, frames: [[0, { o: 1 }], [0.37, { sx: 0.7, sy: 0.7, o: 0.5 }], [0.62, { o: 1 }], [1, { o: 1 }]] },
    { part: 'tablet', ms: 1100, frames: [[0, {}], [0.35, { r: -7, y: -3 }], [1, {}]] },
    { part: 'leaves', ms: 1100, frames: [[0, {}], [0.3, { r: 14 }], [0.6, { r: -10 }], [1, {}]] },
  ],
  sleepy: [
    { part: 'headAction', ms: 900, easing: IN_OUT, fill: 'forwards', frames: [[0, {}], [1, { r: 5, y: 1.5 }]] },
  ],
  pout: [
    {
      part: 'headAction', ms: 2000, easing: IN_OUT, frames: [
        [0, { y: 2.5 }], [0.18, { y: 2.5, r: -7 }], [0.3, { y: 2.5, r: -3 }], [0.42, { y: 2.5, r: -8 }],
        [0.54, { y: 2.5, r: -4 }], [0.85, { y: 2.5, r: -7 }], [1, {}],
      ],
    },
    { part: 'stageAction', ms: 2000, frames: [[0, {}], [0.2, { sx: 1.03, sy: 0.96 }], [0.85, { sx: 1.03, sy: 0.96 }], [1, {}]] },
    { part: 'leaves', ms: 2000, frames: [[0, {}], [0.25, { r: -16 }], [0.85, { r: -14 }], [1, {}]] },
    { part: 'tablet', ms: 2000, frames: [[0, {}], [0.2, { y: 3, r: 3 }], [0.85, { y: 3, r: 3 }], [1, {}]] },
  ],
  think: [
    { part: 'headAction', ms: 2600, easing: IN_OUT, frames: [[0, {}], [0.25, { r: -6, y: -1 }], [0.85, { r: -5, y: -1 }], [1, {}]] },
    { part: 'leaves', ms: 2600, easing: IN_OUT, frames: [[0, {}], [0.3, { r: -12 }], [0.6, { r: -4 }], [0.8, { r: -10 }], [1, {}]] },
    { part: 'armLeft', ms: 2600, frames: [[0, {}], [0.3, { x: 3, y: -6, r: -8 }], [0.8, { x: 3, y: -6, r: -8 }], [1, {}]] },
  ],
  read: [
    { part: 'tablet', ms: 2400, easing: IN_OUT, frames: [[0, {}], [0.2, { r: -5, y: -4 }], [0.85, { r: -5, y: -4 }], [1, {}]] },
    { part: 'armRight', ms: 2400, easing: IN_OUT, frames: [[0, {}], [0.2, { y: -4 }], [0.85, { y: -4 }], [1, {}]] },
    { part: 'armLeft', ms: 2400, easing: IN_OUT, frames: [[0, {}], [0.2, { y: -3 }], [0.85, { y: -3 }], [1, {}]] },
    {
      part: 'headAction', ms: 2400, easing: IN_OUT, frames: [
        [0, {}], [0.25, { r: 3, y: 1.5 }], [0.5, { r: 1, y: 1 }], [0.75, { r: 3, y: 1.5 }], [1, {}],
      ],
    },
  ],
  check: [
    {
      part: 'tablet', ms: 1400, easing: 'cubic-bezier(.34,1.56,.64,1)', frames: [
        [0, {}], [0.25, { sx: 1.1, sy: 1.1, r: -6 }], [0.7, { sx: 1.06, sy: 1.06, r: -4 }], [1, {}],
      ],
    },
    { part: 'armRight', ms: 1400, frames: [[0, {}], [0.25, { x: 2, y: -3 }], [0.7, { x: 2, y: -3 }], [1, {}]] },
    { part: 'headAction', ms: 1400, frames: [[0, {}], [0.4, { y: 1.5 }], [0.6, {}], [0.8, { y: 1.5 }], [1, {}]] },
  ],
  peek: [
    {
      part: 'tablet', ms: 2400, easing: IN_OUT, frames: [
        [0, {}], [0.18, { y: -17, r: 3 }], [0.45, { y: -17, r: 3 }], [0.55, { y: -11, r: 1 }], [0.8, { y: -11, r: 1 }], [1, {}],
      ],
    },
    ...['armLeft', 'armRight'].map((part) => ({
      part, ms: 2400, easing: IN_OUT, frames: [
        [0, {}], [0.18, { y: -17 }], [0.45, { y: -17 }], [0.55, { y: -11 }], [0.8, { y: -11 }], [1, {}],
      ],
    })),
    { part: 'headAction', ms: 2400, easing: IN_OUT, frames: [[0, {}], [0.18, { y: 2 }], [0.55, { y: 2, r: -4 }], [1, {}]] },
  ],
  stretch: [
    {
      part: 'stageAction', ms: 1800, easing: IN_OUT, frames: [
        [0, {}], [0.15, { sx: 1.05, sy: 0.93 }], [0.4, { sx: 0.94, sy: 1.1 }], [0.65, { sx: 0.95, sy: 1.09 }],
        [0.82, { sx: 1.03, sy: 0.97 }], [1, {}],
      ],
    },
    { part: 'armLeft', ms: 1800, easing: IN_OUT, frames: [[0, {}], [0.4, { x: -6, y: -20, r: 20 }], [0.65, { x: -6, y: -20, r: 24 }], [1, {}]] },
    { part: 'armRight', ms: 1800, easing: IN_OUT, frames: [[0, {}], [0.4, { x: 6, y: -30, r: -20 }], [0.65, { x: 6, y: -30, r: -24 }], [1, {}]] },
    { part: 'leaves', ms: 1800, frames: [[0, {}], [0.45, { r: 4, sx: 1.12, sy: 1.12 }], [1, {}]] },
  ],
  dance: [
    { part: 'stageAction', ms: 2000, easing: IN_OUT, frames: danceSteps((k, end, odd) => ({ r: end ? 0 : odd ? 6 : -6, y: odd ? -2 : 0 })) },
    { part: 'headAction', ms: 2000, easing: IN_OUT, frames: danceSteps((k, end, odd) => ({ r: end ? 0 : odd ? -4 : 4 })) },
    { part: 'leaves', ms: 2000, easing: IN_OUT, frames: danceSteps((k, end, odd) => ({ r: end ? 0 : odd ? -10 : 10 })) },
    { part: 'shadow', ms: 2000, frames: danceSteps((k, end, odd) => ({ sx: odd ? 0.92 : 1 })) },
  ],
};

const SQUASH = [[0, {}], [0.18, { sx: 1.08, sy: 0.9 }], [0.45, { sx: 0.96, sy: 1.05 }], [0.7, { sx: 1.02, sy: 0.98 }], [1, {}]];
const LEAF_WIGGLE = turns(0, -7, 4, 0);
const HEAD_TILT = [[0, {}], [0.3, { r: -4 }], [0.7, { r: -4 }], [1, {}]];

function keyframes(frames) {
  return frames.map(([offset, pose]) => {
    const frame = { offset, transform: tf(pose) };
    if (pose.o !== undefined) frame.opacity = pose.o;
    return frame;
  });
}

// ---- the drawing, cut once per page -------------------------------------------

let cut = null;
let defsHost = null;

function rewriteIds(node) {
  for (const el of [node, ...node.querySelectorAll('[id]')]) {
    const id = el.getAttribute('id');
    if (!id) continue;
    el.removeAttribute('id');
    el.classList.add(`p-${id}`);
  }
}

function cutDrawing() {
  if (cut) return cut;
  const doc = new DOMParser().parseFromString(MASCOT_SVG, 'image/svg+xml');
  const svg = doc.documentElement;
  const viewBox = svg.getAttribute('viewBox');
  const layers = new Map();
  const pivots = new Map();
  for (const child of svg.children) {
    const id = child.getAttribute('id');
    if (!LAYER_IDS.includes(id)) continue;
    pivots.set(id, child.getAttribute('data-pivot'));
    const wrap = document.createElementNS(SVG_NS, 'svg');
    wrap.setAttribute('viewBox', viewBox);
    wrap.setAttribute('aria-hidden', 'true');
    wrap.setAttribute('focusable', 'false');
    const group = document.importNode(child, true);
    rewriteIds(group);
    wrap.appendChild(group);
    layers.set(id, wrap);
  }
  const defs = document.importNode(svg.querySelector('defs'), true);
  cut = { layers, pivots, defs };
  return cut;
}

// Gradients, clip paths and filters live once per page, where every layer can reach them.
function ensureDefs(defs) {
  if (defsHost && defsHost.isConnected) return;
  if (!defsHost) {
    defsHost = document.createElementNS(SVG_NS, 'svg');
    defsHost.setAttribute('aria-hidden', 'true');
    defsHost.setAttribute('focusable', 'false');
    defsHost.setAttribute('width', '0');
    defsHost.setAttribute('height', '0');
    defsHost.classList.add('m-defs');
    Object.assign(defsHost.style, { position: 'absolute', width: '0', height: '0', overflow: 'hidden', pointerEvents: 'none' });
    defsHost.appendChild(defs);
  }
  document.body.appendChild(defsHost);
}

// ---- shared listeners ----------------------------------------------------------

const live = new Set();
let lastInput = 0;
let dozeTimer = null;

const pageHidden = () => document.visibilityState === 'hidden';

function noteInput() {
  lastInput = timing.now();
  for (const m of live) if (m.asleep) m.wake();
}

function onPointerMove(event) {
  noteInput();
  for (const m of live) m._aim(event.clientX, event.clientY);
}

function onVisibility() {
  const hidden = pageHidden();
  for (const m of live) m.root.classList.toggle('paused', hidden);
}

function dozeCheck() {
  if (timing.now() - lastInput <= SLEEP_AFTER_MS) return;
  for (const m of live) m.doze();
}

function join(mascot) {
  if (live.size === 0) {
    lastInput = timing.now();
    window.addEventListener('pointermove', onPointerMove, { passive: true });
    window.addEventListener('pointerdown', noteInput, { passive: true });
    window.addEventListener('keydown', noteInput);
    document.addEventListener('visibilitychange', onVisibility);
    dozeTimer = timing.setInterval(dozeCheck, DOZE_CHECK_MS);
  }
  live.add(mascot);
}

function leave(mascot) {
  if (!live.delete(mascot) || live.size > 0) return;
  window.removeEventListener('pointermove', onPointerMove, { passive: true });
  window.removeEventListener('pointerdown', noteInput, { passive: true });
  window.removeEventListener('keydown', noteInput);
  document.removeEventListener('visibilitychange', onVisibility);
  timing.clearInterval(dozeTimer);
  dozeTimer = null;
}

// ---- the mascot ------------------------------------------------------------------

function div(cls) {
  const el = document.createElement('div');
  el.className = cls;
  return el;
}

const easeInOut = (k) => (k < 0.5 ? 2 * k * k : 1 - ((2 - 2 * k) ** 2) / 2);
const pivotOf = (el) => (el.getAttribute('data-pivot') || '0,0').split(',').map(Number);
const aroundPivot = ([x, y], scale) => `translate(${x} ${y}) scale(${scale}) translate(${-x} ${-y})`;

export class Mascot {
  constructor({ size = 260, mood = null, signature = null } = {}) {
    this.size = size;
    this.mood = 'idle';
    this.signature = signature;
    this.asleep = false;

    this._dead = false;
    this._anims = new Set();
    this._timers = new Set();
    this._reactTimers = new Set();
    this._bubbleTimer = null;
    this._gaze = { x: 0, y: 0, tx: 0, ty: 0 };
    this._gazeFrame = null;
    this._held = null;
    this._lid = 0;
    this._restLid = 0;
    this._lidFrame = null;
    this._tickFrame = null;
    this._taps = [];

    this._build();
    this._setLid(0);
    this._applyGaze();

    this.root.addEventListener('pointerdown', (event) => {
      // The page, its ripples and the wake-up never see a press on the mascot.
      event.stopPropagation();
      lastInput = timing.now();
      if (event.button === 0) this.poke();
    });
    // The drawing is the button: the speech bubble beside it stays a live region of its own.
    this._box.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' && event.key !== ' ') return;
      event.preventDefault();
      if (!event.repeat) this.poke();
    });

    join(this);
    this.root.classList.toggle('paused', pageHidden());
    this._scheduleBlink();
    this._scheduleFidget();
    if (mood && mood !== 'idle' && MOODS.includes(mood)) {
      this._later(ARRIVAL_DELAY_MS, () => this.react(mood, { sound: true, stay: mood === 'sleepy' }), true);
    }
  }

  _build() {
    const { layers, pivots, defs } = cutDrawing();
    ensureDefs(defs);
    const origin = (id) => pivotOrigin(pivots.get(id));
    const layer = (id, extra = '') => {
      const el = div(`m-layer${extra}`);
      el.dataset.part = id;
      el.style.transformOrigin = origin(id);
      el.appendChild(layers.get(id).cloneNode(true));
      return el;
    };
    const part = (pivotId, extra = '') => {
      const el = div(`m-part${extra}`);
      el.style.transformOrigin = origin(pivotId);
      return el;
    };

    const root = div('mascot');
    root.style.setProperty('--m-size', `${this.size}px`);
    root.dataset.mood = this.mood;

    const bubble = div('m-bubble glass');
    bubble.setAttribute('role', 'status');
    const box = div('m-box');
    // A tap makes it react and greet, so to the keyboard and a screen reader it is a button.
    box.tabIndex = 0;
    box.setAttribute('role', 'button');
    box.setAttribute('aria-label', t('mascotPoke'));

    const shadow = layer('shadow');
    const stage = part('body', ' m-breathe');
    const stageAction = part('body');
    const headLook = part('head');
    const headAction = part('head');
    const leaves = layer('leaves', ' m-leaves');
    const head = layer('head');
    const body = layer('body');
    const armLeft = layer('arm-left');
    const tablet = layer('tablet');
    const armRight = layer('arm-right');
    const fx = div('m-fx');

    headAction.append(leaves, head);
    headLook.append(headAction);
    stageAction.append(body, headLook, armLeft, tablet, armRight);
    stage.append(stageAction);
    box.append(shadow, stage, fx);
    root.append(bubble, box);

    this.root = root;
    this._bubble = bubble;
    this._box = box;
    this._fx = fx;
    this._stage = stage;
    this._parts = { shadow, stageAction, headLook, headAction, leaves, armLeft, tablet, armRight };

    const find = (el, id) => el.querySelector(`.p-${id}`);
    this._eyes = ['left', 'right'].map((side) => {
      const eye = find(head, `eye-${side}`);
      const pupil = find(head, `pupil-${side}`);
      const lid = find(head, `eyelid-${side}`);
      const [mx, my] = (pupil.getAttribute('data-max-offset') || '0,0').split(',').map(Number);
      return { eye, eyePivot: pivotOf(eye), pupil, mx, my, lid, lidPivot: pivotOf(lid) };
    });
    this._cheeks = find(head, 'cheeks');
    this._cheeks.style.transition = 'opacity .3s ease';
    this._mouths = Object.fromEntries(MOUTHS.map((m) => [m, find(head, `mouth-${m}`)]));
    this._tick = find(tablet, 'checkmark');
    this._tickPivot = pivotOf(this._tick);
  }

  // ---- bookkeeping

  _animated() {
    return getPrefs().mascotAnimations !== false && !motionReduced();
  }

  _later(ms, fn, reaction = false) {
    const set = reaction ? this._reactTimers : this._timers;
    const id = timing.setTimeout(() => {
      set.delete(id);
      if (!this._dead) fn();
    }, ms);
    set.add(id);
    return id;
  }

  _animate(el, frames, { ms, easing = EASE, fill = 'none', iterations = 1 }) {
    if (!el || typeof el.animate !== 'function') return null;
    const anim = el.animate(Array.isArray(frames[0]) ? keyframes(frames) : frames, {
      duration: ms, easing, fill, iterations,
    });
    this._anims.add(anim);
    anim.addEventListener('cancel', () => this._anims.delete(anim));
    if (fill === 'none') anim.addEventListener('finish', () => this._anims.delete(anim));
    return anim;
  }

  _stopMotion() {
    for (const anim of [...this._anims]) anim.cancel();
    this._anims.clear();
    for (const id of this._reactTimers) timing.clearTimeout(id);
    this._reactTimers.clear();
    if (this._tickFrame !== null) {
      timing.cancelFrame(this._tickFrame);
      this._tickFrame = null;
    }
    this._tick.removeAttribute('transform');
    this._fx.replaceChildren();
  }

  // ---- face

  _setLid(value) {
    this._lid = value;
    const v = Math.min(1, Math.max(0, value)).toFixed(3);
    for (const { lid, lidPivot: [x, y] } of this._eyes) {
      lid.setAttribute('transform', `translate(${x} ${y}) scale(1 ${v}) translate(${-x} ${-y})`);
    }
  }

  _lidTo(target, ms) {
    if (this._lidFrame !== null) timing.cancelFrame(this._lidFrame);
    this._lidFrame = null;
    const from = this._lid;
    if (ms <= 0 || from === target) {
      this._setLid(target);
      return;
    }
    const start = timing.now();
    const step = () => {
      this._lidFrame = null;
      const k = Math.min(1, (timing.now() - start) / ms);
      this._setLid(from + (target - from) * easeInOut(k));
      if (k < 1) this._lidFrame = timing.requestFrame(step);
    };
    this._lidFrame = timing.requestFrame(step);
  }

  _blink() {
    if (this.asleep || pageHidden()) return;
    this._lidTo(1, 70);
    this._later(90, () => this._lidTo(this._restLid, 110));
  }

  _scheduleBlink() {
    this._later(2400 + timing.random() * 3200, () => {
      if (!this.asleep && !pageHidden()) {
        this._blink();
        if (timing.random() < 0.18) this._later(320, () => this._blink());
      }
      this._scheduleBlink();
    });
  }

  _setEyeScale(scale) {
    for (const { eye, eyePivot } of this._eyes) {
      if (scale === 1) eye.removeAttribute('transform');
      else eye.setAttribute('transform', aroundPivot(eyePivot, scale));
    }
  }

  _setCheeks(on) {
    this._cheeks.style.opacity = on ? '1' : '0';
  }

  _setMouth(name) {
    for (const m of MOUTHS) {
      if (m === name) this._mouths[m].removeAttribute('display');
      else this._mouths[m].setAttribute('display', 'none');
    }
  }

  // ---- gaze

  _aim(px, py) {
    if (this.asleep || this._held || !this.root.isConnected) return;
    const box = this._box.getBoundingClientRect();
    if (!box.width || !box.height) return;
    const dx = px - (box.left + box.width * 0.55);
    const dy = py - (box.top + box.height * 0.45);
    const d = Math.hypot(dx, dy) || 1;
    const reach = Math.min(1, d / (1.5 * box.width));
    this._lookAt((dx / d) * reach, (dy / d) * reach);
  }

  _lookAt(x, y) {
    this._gaze.tx = x;
    this._gaze.ty = y;
    this._parts.headLook.style.transform = this._animated()
      ? `rotate(${(3 * x).toFixed(2)}deg) translate(${(1.2 * x).toFixed(2)}%, ${(0.8 * y).toFixed(2)}%)`
      : '';
    if (this._gazeFrame === null) this._gazeFrame = timing.requestFrame(() => this._gazeStep());
  }

  _gazeStep() {
    this._gazeFrame = null;
    const g = this._gaze;
    g.x += (g.tx - g.x) * 0.35;
    g.y += (g.ty - g.y) * 0.35;
    if (Math.abs(g.tx - g.x) + Math.abs(g.ty - g.y) <= 0.01) {
      g.x = g.tx;
      g.y = g.ty;
      this._applyGaze();
      return;
    }
    this._applyGaze();
    this._gazeFrame = timing.requestFrame(() => this._gazeStep());
  }

  _applyGaze() {
    const { x, y } = this._gaze;
    for (const { pupil, mx, my } of this._eyes) {
      pupil.setAttribute('transform', `translate(${(mx * x).toFixed(2)} ${(my * y).toFixed(2)})`);
    }
  }

  _holdGaze(direction) {
    if (direction) {
      this._held = direction;
      this._lookAt(direction[0], direction[1]);
    } else if (this._held) {
      this._held = null;
      this._lookAt(0, 0);
    }
  }

  // ---- moods

  react(mood, { stay = false, fromPoke = false, sound = false } = {}) {
    if (this._dead || !MOODS.includes(mood)) return;
    if (sound) playMascotSound(MOOD_SOUNDS[mood]);
    this.wake(true);
    this._stopMotion();
    this.mood = mood;
    this.root.dataset.mood = mood;

    const face = faceOf(mood);
    this._restLid = face.lid;
    this._lidTo(face.lid, 260);
    this._setEyeScale(face.eye);
    this._holdGaze(face.gaze);
    this._setCheeks(face.cheeks);
    this._setMouth(face.mouth);
    this._stage.classList.toggle('slow', mood === 'sleepy');

    if (this._animated()) {
      if (fromPoke) {
        this._animate(this._parts.stageAction, SQUASH, { ms: 520 });
        this._later(POKE_DELAY_MS, () => this._motion(mood), true);
      } else {
        this._motion(mood);
      }
    }

    if (!stay && mood !== 'idle') {
      this._later(face.hold, () => this.react(mood === 'pout' ? 'happy' : 'idle'), true);
    }
  }

  _motion(mood) {
    for (const m of MOTIONS[mood] || []) {
      this._animate(this._parts[m.part], m.frames, { ms: m.ms, easing: m.easing || EASE, fill: m.fill || 'none' });
    }
    if (mood === 'celebrate') this._later(300, () => this._confetti(), true);
    if (mood === 'sleepy') this._sleepLetters();
    if (mood === 'check') this._later(250, () => this._tickPop(), true);
    if (mood === 'stretch') {
      this._later(1600, () => {
        if (this.mood !== 'stretch') return;
        this._restLid = 0;
        this._lidTo(0, 300);
      }, true);
    }
  }

  _confetti() {
    const size = this.size;
    for (let i = 0; i < 16; i++) {
      const bit = document.createElement('span');
      Object.assign(bit.style, {
        position: 'absolute', left: '52%', top: '14%', width: '9px', height: '13px',
        margin: '-6.5px 0 0 -4.5px', borderRadius: '3px', opacity: '0', pointerEvents: 'none',
        background: CONFETTI_COLORS[i % CONFETTI_COLORS.length],
      });
      this._fx.appendChild(bit);
      const angle = -Math.PI / 2 + (timing.random() * 2 - 1) * 1.1;
      const dist = size * (0.35 + timing.random() * 0.35);
      const ex = Math.cos(angle) * dist;
      const ey = Math.sin(angle) * dist;
      const anim = this._animate(bit, [
        { offset: 0, transform: 'translate(0px, 0px) rotate(0deg) scale(0.4)', opacity: 0 },
        { offset: 0.35, transform: `translate(${ex * 0.7}px, ${ey * 0.7}px) rotate(${timing.random() * 180}deg) scale(1)`, opacity: 1 },
        { offset: 1, transform: `translate(${ex}px, ${ey + 0.35 * size}px) rotate(${timing.random() * 360}deg) scale(0.8)`, opacity: 0 },
      ], { ms: 1300 + timing.random() * 400, easing: 'cubic-bezier(.2,.7,.4,1)' });
      anim?.addEventListener('finish', () => bit.remove());
    }
  }

  _sleepLetters() {
    const size = this.size;
    for (let i = 0; i < 3; i++) {
      this._later(i * 870, () => {
        const z = document.createElement('span');
        z.textContent = 'z';
        Object.assign(z.style, {
          position: 'absolute', left: '62%', top: '8%', fontSize: '22px', fontWeight: '700',
          lineHeight: '1', color: 'var(--text2)', opacity: '0', pointerEvents: 'none',
        });
        this._fx.appendChild(z);
        const anim = this._animate(z, [
          { offset: 0, transform: 'translate(0px, 0px) scale(0.6)', opacity: 0 },
          { offset: 0.3, transform: `translate(${0.06 * size}px, ${-0.12 * size}px) scale(0.9)`, opacity: 0.9 },
          { offset: 1, transform: `translate(${0.14 * size}px, ${-0.32 * size}px) scale(1.2)`, opacity: 0 },
        ], { ms: 2600, easing: 'ease-out', iterations: 3 });
        anim?.addEventListener('finish', () => z.remove());
      }, true);
    }
  }

  _tickPop() {
    const start = timing.now();
    const step = () => {
      this._tickFrame = null;
      const k = Math.min(1, (timing.now() - start) / 600);
      if (k >= 1) {
        this._tick.removeAttribute('transform');
        return;
      }
      const scale = 1 + Math.sin(k * Math.PI) * 0.35 * (1 - 0.5 * k);
      this._tick.setAttribute('transform', aroundPivot(this._tickPivot, scale.toFixed(3)));
      this._tickFrame = timing.requestFrame(step);
    };
    this._tickFrame = timing.requestFrame(step);
  }

  _scheduleFidget() {
    this._later(7000 + timing.random() * 6000, () => {
      if (this.mood === 'idle' && !this.asleep && this._animated() && this.root.isConnected && !pageHidden()) {
        if (timing.random() < 0.5) this._animate(this._parts.leaves, LEAF_WIGGLE, { ms: 1000, easing: IN_OUT });
        else this._animate(this._parts.headAction, HEAD_TILT, { ms: 1600, easing: IN_OUT });
      }
      this._scheduleFidget();
    });
  }

  // ---- taps

  poke() {
    if (this._dead) return;
    this.wake();
    if (!this._animated()) {
      this._blink();
      this.sayRandom();
      return;
    }
    const now = timing.now();
    this._taps = this._taps.filter((at) => now - at < TAP_MEMORY_MS);
    this._taps.push(now);
    const sound = tapSound(this._taps, now, timing.random);
    playMascotSound(sound);
    if (sound === 'cry') {
      this._taps = [];
      this.react('pout', { fromPoke: true });
      this.say(t('mascotPoutSay'));
      return;
    }
    const own = this.signature && MOODS.includes(this.signature) && timing.random() < 0.5;
    const pick = own ? this.signature : POKE_MOODS[Math.floor(timing.random() * POKE_MOODS.length) % POKE_MOODS.length];
    this.react(pick, { fromPoke: true });
    this.sayRandom();
  }

  // ---- speech

  say(text, ms = BUBBLE_MS) {
    if (this._dead || getPrefs().mascotSpeech === false) return;
    this._bubble.textContent = String(text);
    this._bubble.classList.add('show');
    if (this._bubbleTimer !== null) timing.clearTimeout(this._bubbleTimer);
    this._bubbleTimer = timing.setTimeout(() => {
      this._bubbleTimer = null;
      this._bubble.classList.remove('show');
    }, ms);
  }

  sayRandom() {
    this.sayFrom('mascotWelcome', 6);
  }

  sayFrom(prefix, count) {
    const n = Math.min(count, 1 + Math.floor(timing.random() * count));
    this.say(t(`${prefix}${n}`));
  }

  hideBubble() {
    if (this._bubbleTimer !== null) timing.clearTimeout(this._bubbleTimer);
    this._bubbleTimer = null;
    this._bubble.classList.remove('show');
  }

  // ---- sleep

  doze() {
    if (this._dead || this.asleep) return;
    this._stopMotion();
    this.hideBubble();
    this.asleep = true;
    this.root.classList.add('still');
    this._restLid = 0.85;
    this._lidTo(0.85, 800);
    this._setMouth('flat');
  }

  wake(quiet = false) {
    if (this._dead || !this.asleep) return;
    this.asleep = false;
    this.root.classList.remove('still');
    if (!quiet) this.react('idle');
  }

  destroy() {
    if (this._dead) return;
    this._stopMotion();
    this._dead = true;
    leave(this);
    for (const id of this._timers) timing.clearTimeout(id);
    this._timers.clear();
    if (this._bubbleTimer !== null) timing.clearTimeout(this._bubbleTimer);
    this._bubbleTimer = null;
    for (const frame of [this._gazeFrame, this._lidFrame]) if (frame !== null) timing.cancelFrame(frame);
    this._gazeFrame = null;
    this._lidFrame = null;
    this.root.remove();
  }
}
