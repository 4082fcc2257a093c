// The statistics filters remembered on this device, one entry per tab. Anything unreadable gives the
// empty filters; the next change then writes a clean value over it. Never part of a backup.

import { normalizeFilters } from '../core/stats.js';

export const FILTERS_KEY = 'vemo.stats.filters.v1';

function readStored() {
  try {
    const value = JSON.parse(globalThis.localStorage?.getItem(FILTERS_KEY) ?? 'null');
    return value && typeof value === 'object' && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

/** The remembered filters of all three tabs, each cleaned. */
export function allFilters() {
  const stored = readStored() ?? {};
  return {
    questions: normalizeFilters('questions', stored.questions),
    exams: normalizeFilters('exams', stored.exams),
    time: normalizeFilters('time', stored.time),
  };
}

export function saveFilters(tab, f) {
  try {
    const all = readStored() ?? {};
    all[tab] = f;
    globalThis.localStorage?.setItem(FILTERS_KEY, JSON.stringify(all));
  } catch {
    // storage refused: the filters live on in memory
  }
}
