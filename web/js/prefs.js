// Preferences that belong to this computer, kept in local storage so they apply
// before the database opens.

import { THEME_ORDER } from './themes.js';

const STORAGE_KEY = 'vemo.prefs.v1';
const LANGS = ['fa', 'en'];

export const PREF_DEFAULTS = Object.freeze({
  theme: 'midnightForest',
  lang: 'fa',
  reduceMotion: false,
  mascotAnimations: true,
  mascotSpeech: true,
  lite: false,
  sound: true,
  uiSound: true,
  soundVolume: 0.6,
  quickLogButton: true,
  notifications: false,
  showQuestionTimer: true,
});

const listeners = [];

function storage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

// Stored keys win over the defaults, except a theme or language this version
// doesn't know (an older or newer build, a hand-edited record): those would
// leave the page without colours or texts, so the default stands in.
function readStored() {
  let stored;
  try {
    const text = storage()?.getItem(STORAGE_KEY);
    if (text == null) return { ...PREF_DEFAULTS };
    stored = JSON.parse(text);
  } catch {
    return { ...PREF_DEFAULTS };
  }
  if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) return { ...PREF_DEFAULTS };
  const record = { ...PREF_DEFAULTS, ...stored };
  if (!THEME_ORDER.includes(record.theme)) record.theme = PREF_DEFAULTS.theme;
  if (!LANGS.includes(record.lang)) record.lang = PREF_DEFAULTS.lang;
  return record;
}

let prefs = Object.freeze(readStored());

export function getPrefs() {
  return prefs;
}

export function setPref(key, value) {
  prefs = Object.freeze({ ...prefs, [key]: value });
  try {
    storage()?.setItem(STORAGE_KEY, JSON.stringify(prefs));
  } catch {
    // Storage full or refused: the change still holds for this page.
  }
  for (const fn of [...listeners]) {
    try {
      fn(prefs, key);
    } catch (error) {
      // One broken listener must not keep the others from hearing the change.
      queueMicrotask(() => { throw error; });
    }
  }
}

export function onPrefs(fn) {
  const entry = (record, key) => fn(record, key);
  listeners.push(entry);
  return () => {
    const at = listeners.indexOf(entry);
    if (at >= 0) listeners.splice(at, 1);
  };
}

export function systemReduceMotion() {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}

export function motionReduced() {
  return Boolean(prefs.reduceMotion) || systemReduceMotion();
}
