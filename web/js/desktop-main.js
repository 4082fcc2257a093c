// The main window's side of the desktop program: it hosts the floating windows' database, answers
// the tray, the global shortcut and the floating windows' requests, opens floating windows from
// buttons with `data-mini`, labels the tray in the interface language, and decides what closing the
// window does (stay in the tray or quit; asked the first time).

import { t } from './i18n.js';
import { choose, esc } from './ui.js';
import { activeList, finish, pause, resume, runningSession } from './study-clock.js';
import { destroyWindow, hideWindow, invoke, onCloseRequested as hookClose } from './native.js';
import {
  desktopPrefs, isDesktopApp, MINI_KINDS, MINI_LABELS, openMini, setDesktopPref, showMain, startDbHost, windowEvents,
} from './desktop.js';

const ignore = () => {};
const quietly = (fn) => Promise.resolve().then(fn).catch(ignore);

const TRAY_TEXTS = Object.freeze({
  open: 'trayOpen',
  'mini-log': 'miniLogTitle',
  'mini-timer': 'miniTimerTitle',
  'mini-todo': 'miniTodoTitle',
  'timer-toggle': 'trayToggleTimer',
  quit: 'trayQuit',
});

const openRoute = (route) => {
  location.hash = `#/${route}`;
};

// ---- the timer from the tray and the floating timer

export async function toggleTimer() {
  const running = runningSession();
  if (running) {
    await pause(running.id);
    return;
  }
  const paused = activeList()[0];
  if (paused) {
    if (!(await resume(paused.id))) await showMain();
    return;
  }
  await showMain();
  openRoute('timer');
}

export async function timerCommand({ cmd, id } = {}) {
  const session = activeList().find((s) => s.id === id);
  if (session && cmd === 'pause') {
    await pause(session.id);
  } else if (session && cmd === 'resume') {
    // With another session running the clock asks here which way to go.
    const other = runningSession();
    if (other && other.id !== session.id) await showMain();
    if (!(await resume(session.id))) await showMain();
  } else if (session && cmd === 'finish') {
    await showMain();
    await finish(session.id);
  } else {
    await showMain();
    openRoute('timer');
  }
}

function onTray(id) {
  const name = typeof id === 'string' ? id : '';
  const kind = name.replace(/^mini-/, '');
  if (name.startsWith('mini-') && MINI_KINDS.includes(kind)) quietly(() => openMini(kind));
  else if (name === 'timer-toggle') quietly(toggleTimer);
}

async function onOpen(payload) {
  await showMain();
  const route = typeof payload?.route === 'string' ? payload.route : '';
  if (route) openRoute(route);
}

// ---- the tray's texts

export function relabelTray() {
  if (!isDesktopApp()) return Promise.resolve();
  const texts = Object.fromEntries(Object.entries(TRAY_TEXTS).map(([id, key]) => [id, t(key)]));
  return quietly(() => invoke('tray_texts', { texts }));
}

// ---- closing the main window

let asking = false;

async function askCloseChoice(win) {
  asking = true;
  let answer;
  try {
    answer = await choose(t('trayAskTitle'),
      `<p class="dialog-body">${esc(t('trayAskBody'))}</p><p class="field-hint">${esc(t('trayAskNote'))}</p>`,
      [{ label: t('trayAskQuit'), value: 'quit' }, { label: t('trayAskTray'), value: 'tray', kind: 'primary' }],
      { cls: 'tray-ask' });
  } finally {
    asking = false;
  }
  if (answer !== 'tray' && answer !== 'quit') return;
  setDesktopPref('closeToTray', answer === 'tray');
  await quietly(() => (answer === 'tray' ? win.hide() : win.destroy()));
}

const thisWindow = { hide: hideWindow, destroy: destroyWindow };

/**
 * The main window's close request: hides it in the tray, lets it close, or asks first. The question
 * runs after the request has been answered, so the window's close button stays free meanwhile.
 */
export function onCloseRequested(event, win = thisWindow) {
  const choice = desktopPrefs().closeToTray;
  if (choice === false) return;
  event.preventDefault();
  if (choice === true) {
    quietly(() => win.hide());
  } else if (!asking) {
    askCloseChoice(win).catch(ignore);
  }
}

// ---- start

function openFromButtons(e) {
  const el = e.target instanceof Element ? e.target.closest('[data-mini]') : null;
  if (!el || el.disabled || el.getAttribute('aria-disabled') === 'true') return;
  quietly(() => openMini(el.dataset.mini));
}

export function setupMainWindow({ store } = {}) {
  if (!isDesktopApp() || !store?.db || !store.shared) return null;
  const events = windowEvents();
  if (events.label !== 'main') return null;
  startDbHost({ shared: store.shared, db: store.db, events });
  events.listen('vemo-tray', (id, sent) => {
    if (sent?.source === null) onTray(id);
  });
  const fromMini = (sent) => MINI_LABELS.includes(sent?.source);
  events.listen('vemo-timer', (payload, sent) => {
    if (fromMini(sent)) quietly(() => timerCommand(payload ?? {}));
  });
  events.listen('vemo-open', (payload, sent) => {
    if (fromMini(sent)) quietly(() => onOpen(payload));
  });
  document.addEventListener('click', openFromButtons);
  hookClose((event) => onCloseRequested(event));
  relabelTray();
  return events;
}
