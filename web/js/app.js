// The main window's application: start-up in its fixed order, the router that draws one page per
// route, and the background work (recounts, celebrations, the one-time speed test).

import { getPrefs, motionReduced, onPrefs, setPref } from './prefs.js';
import { setLang, t } from './i18n.js';
import { applyTheme, resolveTheme } from './themes.js';
import { startBackground } from './background.js';
import { attachRipples, dialog, esc, focusHeading, getLeaveGuard, h, setLeaveGuard, toast } from './ui.js';
import { openDatabase } from './data/db.js';
import { isSetupDone } from './data/repos.js';
import { onRestore } from './data/backup.js';
import { Mascot } from './mascot.js';
import { hooks } from './app-hooks.js';
import { PAGES } from './page-table.js';
import { PHONE_QUERY, resolveRoute, routeOf, takingExam } from './router.js';
import { createNav, createQuickFab } from './nav.js';
import { createCelebrations, createRecounter } from './recount.js';
import { measureFrames, speedVerdict } from './speed-test.js';
import { noDataPage } from './pages/no-data.js';
import { placeholderPage } from './pages/placeholder.js';

const ignore = () => {};
const quietly = (fn) => {
  try {
    const r = fn();
    if (r && typeof r.then === 'function') r.then(ignore, ignore);
    return r;
  } catch {
    return null;
  }
};

// One place for the clock, so every delay below can be driven by a test clock.
const timers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (id) => clearTimeout(id),
};

const root = document.documentElement;
const pageHost = document.getElementById('page');
const navEl = document.getElementById('rail');
const phoneQuery = matchMedia(PHONE_QUERY);

let store = { db: null, info: { storage: 'none' }, error: null, shared: null };
let setupDone = true;
let justSetUp = false;
let extrasStarted = false;
let started = false;
let firstDrawn = false;
let returning = false;
let updateBackground = ignore;
let mascots = [];

const currentRoute = () => routeOf(location.hash);
const running = () => Boolean(store.db) && setupDone;

// ---- preferences

function applyPrefs() {
  const prefs = getPrefs();
  setLang(prefs.lang);
  applyTheme(resolveTheme(prefs.theme));
  root.classList.toggle('lite', Boolean(prefs.lite));
  root.classList.toggle('reduce', motionReduced());
  root.classList.toggle('no-mascot-anim', prefs.mascotAnimations === false);
  titleWindow();
}

// The document's title names the page on screen, so a screen reader and the task switcher say
// where the student is.
const pageHeading = () => pageHost?.querySelector(':scope > .page h1, :scope > .page .page-title') ?? null;

function titleWindow() {
  const app = t('appTitle');
  // A heading that greets rather than names (Home's hello) carries the page's name itself.
  const heading = pageHeading();
  const name = (heading?.dataset.title ?? heading?.textContent)?.replace(/\s+/g, ' ').trim();
  document.title = name && name !== app ? t('appPageTitle', { page: name }) : app;
}

const popupOpen = () => Boolean(document.querySelector('#overlays > .scrim:not(.closing)'));

matchMedia('(prefers-color-scheme: dark)').addEventListener('change', applyPrefs);
matchMedia('(prefers-reduced-motion: reduce)').addEventListener('change', () => {
  applyPrefs();
  if (started) render();
});

// ---- page mascots

function addMascot(opts) {
  const mascot = new Mascot(opts);
  mascots.push(mascot);
  return mascot;
}

// ---- recounts and celebrations

function celebrationBlocked() {
  const route = currentRoute();
  return route === 'welcome'
    || takingExam(route)
    || document.visibilityState === 'hidden'
    || popupOpen();
}

const celebrations = createCelebrations({
  timers,
  enabled: () => Boolean(store.db),
  blocked: celebrationBlocked,
  mark: (codes) => hooks.markCelebrated(store.db, codes),
  show: ({ codes, stage }) => quietly(() => hooks.celebrate({ codes, stage, addMascot })),
});

function showProgress(result) {
  const widget = pageHost.querySelector('.plant-widget');
  if (widget) quietly(() => hooks.updatePlantWidget(widget, result.plant));
  quietly(() => hooks.fillLatestAchievement(result));
  celebrations.add(result);
}

const recounter = createRecounter({
  timers,
  ready: running,
  refresh: (opts) => hooks.refreshProgress(store.db, opts),
  show: showProgress,
});

const runProgress = (opts) => recounter.run(opts);

// ---- the work that waits for setup

function startPlatformExtras() {
  if (extrasStarted || !store.db || !setupDone) return;
  extrasStarted = true;
  quietly(() => hooks.setupMainWindow({ store }));
}

function startClock() {
  quietly(() => hooks.initStudy(store.db));
}

function startBackup() {
  quietly(() => hooks.startSync(store.db));
}

function finishSetup() {
  setupDone = true;
  timers.setTimeout(startPlatformExtras, 0);
  startBackup();
  startClock();
  recounter.startSoon();
  justSetUp = true;
  document.body.classList.remove('onboarding');
  location.hash = '#/home';
}

async function restoredAtSetup() {
  let done = false;
  try {
    done = await isSetupDone(store.db);
  } catch {
    done = false;
  }
  if (!done) return;
  setupDone = true;
  timers.setTimeout(startPlatformExtras, 0);
  startClock();
  startBackup();
  document.body.classList.remove('onboarding');
  // Nothing that came with the backup is celebrated.
  recounter.cancelPending();
  await recounter.run({ quietly: true, full: true });
  location.hash = '#/home';
  nav.render();
}

async function afterRestore() {
  recounter.cancelPending();
  await recounter.run({ quietly: true, full: true });
  render();
}

// ---- navigation and pages

const nav = createNav({
  nav: navEl,
  getRoute: currentRoute,
  isPhone: () => phoneQuery.matches,
  go: (route) => {
    location.hash = `#/${route}`;
  },
});

const quickFab = createQuickFab({
  due: () => running() && getPrefs().quickLogButton !== false,
  open: () => quietly(() => hooks.openQuickLog({ db: store.db })),
});

function pageArgs(name) {
  switch (name) {
    case 'welcome':
      return { onDone: finishSetup, onRestored: restoredAtSetup };
    case 'backup':
      return { onRestored: afterRestore };
    case 'home':
      return {
        justSetUp,
        clearJustSetUp: () => {
          justSetUp = false;
        },
        runProgress,
        getProgress: () => recounter.progress,
        tutorialOffer: () => hooks.tutorialOffer(),
        markOffered: () => hooks.markOffered(),
        runTopic: (topicId) => hooks.runTopic(topicId, { addMascot }),
      };
    case 'more':
      return { runProgress, getProgress: () => recounter.progress };
    default:
      return {};
  }
}

function placeholderFor(chosen) {
  return placeholderPage({ section: chosen.section, name: chosen.name });
}

function buildPage(route) {
  const chosen = resolveRoute(route, { hasDb: Boolean(store.db) });
  if (chosen.name === 'noData') return noDataPage({ section: chosen.args.section, store, addMascot });
  const builder = PAGES[chosen.name];
  if (typeof builder !== 'function') return placeholderFor(chosen);
  return builder({ db: store.db, store, addMascot, ...chosen.args, ...pageArgs(chosen.name) });
}

function failedPage(error) {
  return h(`<div class="page"><div class="card empty">`
    + `<strong class="empty-title">${esc(t('errGeneric', { error: error?.message ?? String(error) }))}</strong>`
    + `</div></div>`);
}

/**
 * Draws the page of the current route. The keyboard focus goes to the new page's heading after a
 * route change, and after a redraw that took the focused element away.
 */
function render({ routeChanged = false } = {}) {
  const focused = document.activeElement;
  const focusLost = !focused || focused === document.body || pageHost.contains(focused);
  for (const mascot of mascots) quietly(() => mascot.destroy());
  mascots = [];
  const route = currentRoute();
  const guard = getLeaveGuard();
  if (guard && guard.route !== route) setLeaveGuard(null);
  document.body.classList.toggle('onboarding', route === 'welcome');
  let el;
  try {
    el = buildPage(route) ?? failedPage('');
  } catch (e) {
    el = failedPage(e);
  }
  el.classList.add('page-enter');
  pageHost.replaceChildren(el);
  pageHost.dataset.route = route;
  quickFab.update(route);
  pageHost.scrollTop = 0;
  titleWindow();
  if ((routeChanged || focusLost) && !popupOpen()) focusHeading(pageHeading());
  if (!firstDrawn) {
    firstDrawn = true;
    quietly(() => performance.mark('vemo-first-page'));
    root.dataset.ready = '1';
  }
}

// Answers whether the current route may be drawn; otherwise it has been replaced.
function setupGuard() {
  const route = currentRoute();
  if (!setupDone && route !== 'welcome') {
    location.replace('#/welcome');
    return false;
  }
  if (setupDone && route === 'welcome') {
    location.replace('#/home');
    return false;
  }
  return true;
}

function isDirty(guard) {
  try {
    return Boolean(guard.dirty());
  } catch {
    return false;
  }
}

function onRouteChange() {
  if (returning) {
    returning = false;
    nav.updateSelection({ animate: false });
    return;
  }
  const route = currentRoute();
  const guard = getLeaveGuard();
  if (guard && guard.route !== route && isDirty(guard)) {
    const wanted = location.hash;
    returning = true;
    location.hash = `#/${guard.route}`;
    nav.updateSelection({ animate: false });
    dialog(t('leaveTitle'), t('leaveBody'), { confirm: t('leaveConfirm'), cancel: t('leaveStay'), danger: true })
      .then((leave) => {
        if (!leave) return;
        setLeaveGuard(null);
        location.hash = wanted;
      });
    return;
  }
  if (!setupGuard()) return;
  nav.updateSelection({ animate: true });
  render({ routeChanged: true });
  recounter.startSoon();
  celebrations.afterRoute();
}

function onPrefChange(prefs, key) {
  applyPrefs();
  updateBackground();
  if (key === 'lang') {
    nav.render();
    render();
    quietly(() => hooks.relabelTray());
  } else if (key === 'mascotAnimations' || key === 'reduceMotion') {
    render();
  }
  if (key === 'quickLogButton' || key === 'lang') quickFab.renew(currentRoute());
}

function scheduleSpeedTest() {
  if (getPrefs().liteChecked) return;
  Promise.all([measureFrames({ timers }), hooks.softwareRendering()]).then(([gaps, software]) => {
    const verdict = speedVerdict(gaps, { software });
    if (!verdict) return;
    setPref('liteChecked', true);
    if (verdict.slow && !getPrefs().lite) {
      setPref('lite', true);
      toast(t('autoLiteOn'));
    }
  });
}

async function recoverExams() {
  const paused = await hooks.recoverSittings(store.db);
  for (const sitting of Array.isArray(paused) ? paused : []) {
    toast(t('exRecovered', { name: sitting.examName ?? '' }));
  }
}

// ---- start

async function start() {
  quietly(() => performance.mark('vemo-start'));
  applyPrefs();
  updateBackground = startBackground(document.getElementById('bg-geo'), {
    isStill: () => Boolean(getPrefs().lite) || motionReduced(),
  });
  attachRipples(document.body);

  store = await openDatabase();
  quietly(() => performance.mark('vemo-data-open'));
  setupDone = true;
  if (store.db) {
    try {
      setupDone = await isSetupDone(store.db);
    } catch (e) {
      // Data that cannot even be read is treated as data that did not open.
      store = { ...store, db: null, error: e?.message ?? String(e) };
      setupDone = true;
    }
  }
  document.body.classList.toggle('onboarding', !setupDone);
  nav.render();
  if (running()) {
    startClock();
    recoverExams().catch(ignore);
  }
  // Everything from here to the listeners runs in one go, so the route change that the setup
  // guard may cause is heard by the handler registered below.
  started = true;
  if (setupGuard()) render();
  startPlatformExtras();
  if (store.db) {
    store.db.onWrite((tags) => recounter.onWrite(tags));
    // Whatever restored the records (the backup page, setup, an undo), the clock follows them.
    onRestore(() => quietly(() => hooks.reloadStudy()));
    recounter.startSoon();
    if (setupDone) startBackup();
  }
  window.addEventListener('hashchange', onRouteChange);
  window.addEventListener('resize', () => nav.forgetPill());
  phoneQuery.addEventListener('change', () => {
    nav.render();
    render();
  });
  onPrefs(onPrefChange);
  scheduleSpeedTest();
}

start();
