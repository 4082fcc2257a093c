// The program's short sounds: one at a time from the recorded bank (or its synthesised
// recipe when a recording can't be had), and a soft click for button presses that mixes
// over them. Nothing plays while the window is hidden or with sounds turned off.

import { getPrefs } from './prefs.js';
import { RECIPES, SOUND_NAMES } from './sound-recipes.js';

export { RECIPES, SOUND_NAMES };

export const COOLDOWN_MS = 180;
export const USER_ACTION_WINDOW_MS = 2500;
export const UI_CLICK_COOLDOWN_MS = 35;

const FADE_S = 0.03;
const BANK_WAIT_MS = 600;
const CLICK_TARGETS = 'button, .btn, .chip, .nav-item, .theme-card, .track-card, .icon-btn, .switch, .list-row.clickable, [role="button"]';

// Clock and timers, replaceable by tests.
const clock = {
  now: () => performance.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (id) => clearTimeout(id),
};
export function setSoundClock(overrides) {
  Object.assign(clock, overrides);
}

let ctx = null;
let master = null;
let current = null;
let lastStart = -Infinity;
let lastPress = -Infinity;
let pressedSinceLoad = false;
const decoded = new Map();
let loading = null;
let lastClick = -Infinity;
let clickNoise = null;

const hidden = () => typeof document !== 'undefined' && document.hidden === true;

function volumeGain() {
  const v = Number(getPrefs().soundVolume);
  const clamped = Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0.6;
  return clamped * clamped * 1.2;
}

function audioContextClass() {
  return globalThis.AudioContext ?? globalThis.webkitAudioContext ?? null;
}

// The engine starts only once the student has pressed something, so the web view
// never has to refuse an audio context that no gesture allowed.
function engine() {
  if (ctx) return ctx;
  if (!pressedSinceLoad) return null;
  const Ctor = audioContextClass();
  if (!Ctor) return null;
  try {
    ctx = new Ctor();
    master = ctx.createGain();
    master.gain.value = volumeGain();
    master.connect(ctx.destination);
  } catch {
    ctx = null;
    master = null;
    return null;
  }
  loading = loadBank(ctx);
  return ctx;
}

function resume() {
  if (ctx && ctx.state === 'suspended') ctx.resume().catch(() => {});
}

async function loadOne(audio, name) {
  try {
    const res = await fetch(new URL(`../sounds/${name}.mp3`, import.meta.url));
    if (!res.ok) return;
    const data = await res.arrayBuffer();
    decoded.set(name, await audio.decodeAudioData(data));
  } catch {
    // Missing or undecodable: its recipe plays until the page reloads.
  }
}

function loadBank(audio) {
  return Promise.all(SOUND_NAMES.map((name) => loadOne(audio, name))).then(() => {});
}

function fadeOut(bus) {
  try {
    const t = ctx.currentTime;
    bus.gain.cancelScheduledValues(t);
    bus.gain.setValueAtTime(bus.gain.value, t);
    bus.gain.linearRampToValueAtTime(0, t + FADE_S);
  } catch {
    // A bus that can't ramp is simply cut below.
  }
  clock.setTimeout(() => bus.disconnect(), 60);
}

export function fromUser() {
  return clock.now() - lastPress <= USER_ACTION_WINDOW_MS;
}

export function applyVolume() {
  if (!ctx || !master) return;
  master.gain.setTargetAtTime(volumeGain(), ctx.currentTime, 0.02);
}

export function playSound(name) {
  const recipe = Object.prototype.hasOwnProperty.call(RECIPES, name) ? RECIPES[name] : null;
  if (!recipe) return false;
  if (!getPrefs().sound || hidden()) return false;
  const now = clock.now();
  if (now - lastStart < COOLDOWN_MS) return false;
  const audio = engine();
  if (!audio) return false;
  resume();

  if (current) fadeOut(current);
  const bus = audio.createGain();
  bus.gain.value = 1;
  bus.connect(master);
  current = bus;
  lastStart = now;

  let started = false;
  let waitTimer = null;
  const start = () => {
    if (started) return;
    started = true;
    if (waitTimer !== null) clock.clearTimeout(waitTimer);
    if (current !== bus) return;
    let length;
    try {
      const buffer = decoded.get(name);
      if (buffer) {
        const src = audio.createBufferSource();
        src.buffer = buffer;
        src.connect(bus);
        src.start(audio.currentTime + 0.005);
        length = buffer.duration;
      } else {
        length = recipe(audio, bus, audio.currentTime + 0.01);
      }
    } catch {
      length = 0;
    }
    clock.setTimeout(() => {
      if (current !== bus) return;
      current = null;
      bus.disconnect();
    }, (length + 0.1) * 1000);
  };

  if (decoded.has(name)) {
    start();
  } else {
    waitTimer = clock.setTimeout(start, BANK_WAIT_MS);
    loading.then(start, start);
  }
  return true;
}

export function playMascotSound(name) {
  if (!getPrefs().mascotAnimations || !fromUser()) return false;
  return playSound(name);
}

function clickNoiseBuffer(audio) {
  if (!clickNoise) {
    const length = Math.round(audio.sampleRate * 0.01);
    clickNoise = audio.createBuffer(1, length, audio.sampleRate);
    const data = clickNoise.getChannelData(0);
    for (let i = 0; i < length; i++) data[i] = (Math.random() * 2 - 1) * (1 - i / length);
  }
  return clickNoise;
}

export function playUiClick() {
  if (!getPrefs().uiSound || hidden()) return false;
  const now = clock.now();
  if (now - lastClick < UI_CLICK_COOLDOWN_MS) return false;
  const audio = engine();
  if (!audio) return false;
  resume();
  lastClick = now;
  try {
    const t = audio.currentTime + 0.002;
    const out = audio.createGain();
    out.gain.value = 0.55;
    out.connect(master);

    const knock = audio.createOscillator();
    knock.type = 'sine';
    knock.frequency.setValueAtTime(1150, t);
    knock.frequency.exponentialRampToValueAtTime(520, t + 0.035);
    const knockGain = audio.createGain();
    knockGain.gain.setValueAtTime(0.0001, t);
    knockGain.gain.exponentialRampToValueAtTime(0.5, t + 0.002);
    knockGain.gain.exponentialRampToValueAtTime(0.0001, t + 0.045);
    knock.connect(knockGain).connect(out);
    knock.start(t);
    knock.stop(t + 0.05);

    const tick = audio.createBufferSource();
    tick.buffer = clickNoiseBuffer(audio);
    const band = audio.createBiquadFilter();
    band.type = 'bandpass';
    band.frequency.value = 3200;
    band.Q.value = 0.9;
    const tickGain = audio.createGain();
    tickGain.gain.value = 0.12;
    tick.connect(band).connect(tickGain).connect(out);
    tick.start(t);
    tick.stop(t + 0.012);

    clock.setTimeout(() => out.disconnect(), 120);
  } catch {
    return false;
  }
  return true;
}

// The control a press lands on, when it is one that clicks: not disabled (itself or by a
// disabled ancestor), not the mascot (it has its own sounds), not a quiet area.
function clickingControl(target) {
  if (!target || typeof target.closest !== 'function') return null;
  const control = target.closest(CLICK_TARGETS);
  if (!control) return null;
  if (control.closest(':disabled, [aria-disabled="true"], .mascot, [data-quiet]')) return null;
  return control;
}

function notePress() {
  lastPress = clock.now();
  pressedSinceLoad = true;
  resume();
}

function onPointerDown(event) {
  notePress();
  if (event.button === 0 && clickingControl(event.target)) playUiClick();
}

function onKeyDown() {
  notePress();
}

// Enter or Space on a focused control fires a click with no pointer behind it.
function onClick(event) {
  if (event.detail !== 0) return;
  if (event.pointerType && event.pointerType !== '') return;
  if (clickingControl(event.target)) playUiClick();
}

function onVisibility() {
  if (!ctx) return;
  if (document.hidden) {
    const fading = current;
    current = null;
    if (fading) fadeOut(fading);
    // Let the fade finish before the engine stops.
    clock.setTimeout(() => {
      if (document.hidden) ctx.suspend().catch(() => {});
    }, fading ? 60 : 0);
  } else if (pressedSinceLoad) {
    ctx.resume().catch(() => {});
  }
}

if (typeof window !== 'undefined' && typeof window.addEventListener === 'function') {
  window.addEventListener('pointerdown', onPointerDown, true);
  window.addEventListener('keydown', onKeyDown, true);
  window.addEventListener('click', onClick, true);
  document.addEventListener('visibilitychange', onVisibility);
}
