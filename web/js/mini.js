// Application entry of the floating windows: the quick log, the small timer and today's tasks. The
// window has no database of its own (every statement goes to the main window) and follows the main
// window's study clock instead of running one; timer commands and opening a page are asked of the
// main window as messages.

import { getPrefs, motionReduced } from './prefs.js';
import { setLang, t } from './i18n.js';
import { applyTheme, resolveTheme } from './themes.js';
import { attachRipples, esc, h, icon } from './ui.js';
import { createDb } from './data/queue.js';
import { remoteDriver } from './data/remote-db.js';
import { createLogger } from './components/logger.js';
import { followStudy, reloadFollowed } from './study-clock.js';
import { timerView, todoView } from './mini-views.js';
import { desktopPrefs, isDesktopApp, MINI_KINDS, MINI_LABELS, setMiniOnTop, windowEvents } from './desktop.js';

export const REDRAW_MS = 150;

const TITLES = { log: 'miniLogTitle', timer: 'miniTimerTitle', todo: 'miniTodoTitle' };
const ignore = () => {};
const quietly = (promise) => Promise.resolve(promise).catch(ignore);

function applyLook(kind) {
  const prefs = getPrefs();
  const root = document.documentElement;
  setLang(prefs.lang);
  applyTheme(resolveTheme(prefs.theme));
  // No blur in a small window on top of everything else, whatever the main window uses.
  root.classList.add('lite');
  root.classList.toggle('reduce', motionReduced());
  document.body.classList.add('mini', `mini-${kind}`);
  attachRipples(document.body);
}

// ---- the window

function pinButton(kind) {
  const pressed = desktopPrefs().onTop[kind] !== false;
  const label = esc(t('miniOnTop'));
  return `<button type="button" class="icon-btn" id="mini-pin" aria-pressed="${pressed}" aria-label="${label}"`
    + ` title="${label}">${icon('check')}</button>`;
}

function bodyFor(kind, { db, events }) {
  if (kind === 'log') {
    const logger = createLogger({ db, mode: 'quick' });
    return { el: logger.root, draw: ignore };
  }
  if (kind === 'timer') return timerView({ events });
  if (kind === 'todo') return todoView({ db, events });
  return { el: h('<div></div>'), draw: ignore };
}

/** Builds the floating window of `kind` over the window event bridge `events`. */
export function startMini({ events, kind, host = document.getElementById('page') }) {
  applyLook(kind);
  const db = createDb(remoteDriver(events));
  const title = MINI_KINDS.includes(kind) ? t(TITLES[kind]) : '';
  document.title = title ? `${title} · ${t('appTitle')}` : t('appTitle');

  host.innerHTML = `<div class="mini-head"><h1>${esc(title)}</h1><span class="spacer"></span>${pinButton(kind)}</div>`;
  const pin = host.querySelector('#mini-pin');
  pin.addEventListener('click', () => {
    const on = pin.getAttribute('aria-pressed') !== 'true';
    pin.setAttribute('aria-pressed', String(on));
    quietly(setMiniOnTop(kind, on));
  });

  const body = bodyFor(kind, { db, events });
  host.appendChild(body.el);

  let redraw = null;
  const drawAgain = async () => {
    redraw = null;
    await quietly(reloadFollowed());
    await body.draw();
  };
  events.listen('vemo-db-changed', (payload, sent) => {
    if (sent && sent.source !== undefined && sent.source !== 'main') return;
    clearTimeout(redraw);
    redraw = setTimeout(() => {
      drawAgain().catch(ignore);
    }, REDRAW_MS);
  });

  (async () => {
    await quietly(followStudy(db));
    await body.draw();
    document.documentElement.dataset.ready = '1';
  })().catch(ignore);
  return { db };
}

const events = isDesktopApp() ? windowEvents() : null;
if (events && MINI_LABELS.includes(events.label)) {
  startMini({ events, kind: events.label.slice('mini-'.length) });
} else {
  // Anywhere else (the main window's tests load it as a bare page) there is nothing to build.
  document.documentElement.dataset.ready = '1';
}
