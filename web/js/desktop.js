// What the desktop program adds to the pages: this device's desktop choices, the floating-window
// commands, the window event bridge, and the main window's host for the floating windows' database.

import { currentLabel, emitTo, hasShell, invoke, listen } from './native.js';
import { writtenTables } from './data/queue.js';
import { CALL_TIMEOUT_MS, NOT_ANSWERING } from './data/remote-db.js';

export const MINI_KINDS = Object.freeze(['log', 'timer', 'todo']);
export const MINI_LABELS = Object.freeze(MINI_KINDS.map((kind) => `mini-${kind}`));
export const DESKTOP_KEY = 'vemo.desktop.v1';
export const DEFAULT_SHORTCUT = 'Ctrl+Shift+L';

const ignore = () => {};
const swallow = (promise) => Promise.resolve(promise).catch(ignore);
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

export function isDesktopApp() {
  return hasShell() && typeof currentLabel() === 'string';
}

// ---- this device's choices

const defaults = () => ({ onTop: { log: true, timer: true, todo: true }, closeToTray: null });

function stored() {
  try {
    const value = JSON.parse(localStorage.getItem(DESKTOP_KEY));
    return isObject(value) ? value : {};
  } catch {
    return {};
  }
}

export function desktopPrefs() {
  const prefs = defaults();
  const saved = stored();
  if (isObject(saved.onTop)) {
    // A stored onTop replaces the default as a whole; only an explicit false is off.
    prefs.onTop = Object.fromEntries(MINI_KINDS.map((kind) => [kind, saved.onTop[kind] !== false]));
  }
  if (saved.closeToTray === true || saved.closeToTray === false) prefs.closeToTray = saved.closeToTray;
  return prefs;
}

export function setDesktopPref(key, value) {
  const prefs = { ...desktopPrefs(), [key]: value };
  try {
    localStorage.setItem(DESKTOP_KEY, JSON.stringify(prefs));
  } catch {
    // the defaults apply on the next read
  }
  return desktopPrefs();
}

// ---- floating windows and the shell's commands

const isKind = (kind) => MINI_KINDS.includes(kind);

export async function openMini(kind) {
  if (!isDesktopApp() || !isKind(kind)) return false;
  try {
    await invoke('mini_open', { kind, onTop: desktopPrefs().onTop[kind] !== false });
    return true;
  } catch {
    return false;
  }
}

export async function setMiniOnTop(kind, on) {
  if (!isKind(kind)) return;
  setDesktopPref('onTop', { ...desktopPrefs().onTop, [kind]: on === true });
  if (!isDesktopApp()) return;
  await swallow(invoke('mini_set_on_top', { kind, onTop: on === true }));
}

export async function shortcutState() {
  const fallback = { key: DEFAULT_SHORTCUT, ok: false };
  if (!isDesktopApp()) return fallback;
  try {
    const state = await invoke('shortcut_state');
    return { key: typeof state?.key === 'string' && state.key ? state.key : DEFAULT_SHORTCUT, ok: state?.ok === true };
  } catch {
    return fallback;
  }
}

/** Whether the shell draws this window on the processor; false outside the desktop program or when unknown. */
export async function softwareRendering() {
  if (!isDesktopApp()) return false;
  try {
    return (await invoke('render_state'))?.software === true;
  } catch {
    return false;
  }
}

export function showMain() {
  if (!isDesktopApp()) return Promise.resolve();
  return swallow(invoke('main_show'));
}

// ---- the window event bridge

/**
 * This window's event bridge: `label`, `emitTo(target, event, payload)` and `listen(event, fn)`;
 * `fn(payload, { event, source })`, where `source` is the sending window's label as the shell saw
 * it (null for the shell's own events).
 */
export function windowEvents() {
  return {
    label: currentLabel(),
    emitTo: (target, event, payload) => emitTo(target, event, payload),
    listen: (event, fn) => listen(event, fn),
  };
}

// ---- the floating windows' database, hosted by the main window

const OPS = new Set(['exec', 'all', 'run', 'info']);
const headOf = (sql) => (typeof sql === 'string' ? sql.trim().slice(0, 8).toUpperCase() : '');
const messageOf = (e) => (e instanceof Error ? e.message : String(e));

// A BEGIN that finishes this long after its call arrived is given up: its caller has (nearly) timed
// out and would never end the transaction. Kept short of the caller's own time-out, since the call
// took a while to arrive.
export const LATE_BEGIN_MS = CALL_TIMEOUT_MS - 5000;

const hostClock = { now: () => Date.now() };

/**
 * Runs the floating windows' statements on the main window's connection, each window on its own
 * side, and relays every announced write to them. Returns the function that stops it.
 */
export function startDbHost({ shared, db, events, clock = hostClock, lateBeginMs = LATE_BEGIN_MS }) {
  const open = new Map();
  // Counts each window's closings, so a call that was still running when its window closed is undone.
  const closings = new Map();
  const closed = (label) => closings.get(label) ?? 0;

  const send = (target, event, payload) => {
    try {
      swallow(events.emitTo(target, event, payload));
    } catch {
      // a reply that cannot be sent is dropped
    }
  };

  function bookkeep(from, op, head, sql) {
    const tags = op === 'all' || op === 'info' ? new Set() : writtenTables(sql);
    const ends = op === 'exec' && (head.startsWith('COMMIT') || head.startsWith('ROLLBACK'));
    if (op === 'exec' && head.startsWith('BEGIN')) {
      open.set(from, new Set());
    } else if (open.has(from) && !ends) {
      for (const tag of tags) open.get(from).add(tag);
    } else if (ends && head.startsWith('COMMIT')) {
      const set = open.get(from) ?? new Set();
      open.delete(from);
      if (set.size > 0) db.announce(set);
    } else if (ends) {
      open.delete(from);
    } else if (tags.size > 0) {
      db.announce(tags);
    }
  }

  async function giveUp(from, side) {
    open.delete(from);
    await shared.release(side);
  }

  async function onCall(msg, sent) {
    if (!isObject(msg) || !OPS.has(msg.op)) return;
    const { from, id, op } = msg;
    // Only the floating windows call, and each only as itself.
    if (!MINI_LABELS.includes(from) || sent?.source !== from) return;
    const side = `w:${from}`;
    const view = shared.side(side);
    const sql = op === 'info' ? null : msg.sql;
    const head = headOf(sql);
    const arrived = clock.now();
    const closingsBefore = closed(from);
    let result;
    try {
      result = op === 'info' ? await view.info() : await view[op](sql, Array.isArray(msg.params) ? msg.params : []);
    } catch (e) {
      send(from, 'vemo-db-reply', { id, error: messageOf(e) });
      return;
    }
    if (op === 'exec' && head.startsWith('BEGIN')
      && (closed(from) !== closingsBefore || clock.now() - arrived >= lateBeginMs)) {
      // Nobody would end this transaction: the window closed meanwhile, or its call has timed out.
      await giveUp(from, side);
      send(from, 'vemo-db-reply', { id, error: NOT_ANSWERING });
      return;
    }
    bookkeep(from, op, head, sql);
    send(from, 'vemo-db-reply', { id, result: op === 'exec' ? null : result });
  }

  const stops = [
    events.listen('vemo-db-call', (msg, sent) => {
      onCall(msg, sent).catch(ignore);
    }),
    events.listen('vemo-window-closed', (msg, sent) => {
      // The shell's own notice only; a page cannot end another window's transaction.
      if (sent?.source !== null || !isObject(msg) || !MINI_LABELS.includes(msg.label)) return;
      closings.set(msg.label, closed(msg.label) + 1);
      giveUp(msg.label, `w:${msg.label}`).catch(ignore);
    }),
    db.onWrite((tags) => {
      const tables = [...tags];
      for (const label of MINI_LABELS) send(label, 'vemo-db-changed', { tables });
    }),
  ];
  return () => {
    for (const stop of stops) stop();
  };
}
