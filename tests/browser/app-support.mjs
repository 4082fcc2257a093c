// Helpers for the browser tests of the application shell.

/**
 * Appends `code` to the program's module at `path` for the documents that `target` (a page, or every
 * page of a context) loads from now on: it runs at the module's end, in the module's scope. The server
 * adds it, so the page's requests are not intercepted (that costs every request a round trip here).
 */
export function extendModule(target, path, code) {
  const context = typeof target.context === 'function' ? target.context() : target;
  return context.vemoExtendModule(target, path, code);
}

// Appended to the hooks module when a test wants to watch the recounts: each recount is recorded
// with its time and flags and answers an empty result, and the database handle is kept so the
// test can write the way the pages do. The automatic backup writes files, log rows and an
// achievement of its own, so only the tests that ask for it (`sync`) run with it.
const probe = ({ sync }) => `
;(() => {
  const probe = (globalThis.__vemoProbe = { recounts: [], db: null });
  ${sync ? '' : 'hooks.startSync = () => {};'}
  const initStudy = hooks.initStudy;
  hooks.initStudy = async (db) => {
    probe.db = db;
    return initStudy(db);
  };
  hooks.refreshProgress = async (db, opts) => {
    probe.db = db;
    probe.recounts.push({ at: performance.now(), ...opts });
    return { plant: null, achievements: [], stageUp: false, celebrate: [] };
  };
})();
`;

export function watchHooks(page, { sync = false } = {}) {
  return extendModule(page, '/js/app-hooks.js', probe({ sync }));
}

/**
 * Polls `fn` in the page until it answers something truthy and returns that: for async checks,
 * since waitForFunction takes the promise itself as the answer.
 */
export async function waitForAnswer(page, fn, arg, { timeout = 120000, every = 50 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const answer = await page.evaluate(fn, arg);
    if (answer) return answer;
    if (Date.now() > end) throw new Error(`waitForAnswer: no answer within ${timeout} ms from ${fn}`);
    await new Promise((resolve) => setTimeout(resolve, every));
  }
}

export const ready = (page) => page.waitForFunction(() => document.documentElement.dataset.ready === '1');

/** Changes the colour theme as the student does on More, and waits until the page shows it. */
export async function useTheme(page, theme) {
  await page.evaluate(async (id) => (await import('/js/prefs.js')).setPref('theme', id), theme);
  await page.waitForFunction((id) => document.documentElement.dataset.theme === id, theme);
}

/** Loads the program afresh (a new document, even when only the hash differs). */
export async function open(page, h, hash = '') {
  const target = h.url(`/index.html${hash}`);
  if (page.url().split('#')[0] === target.split('#')[0]) {
    await page.evaluate((url) => history.replaceState(null, '', url), target);
    await page.reload();
  } else {
    await page.goto(target);
  }
  await ready(page);
}

/**
 * Goes through first-launch setup by hand, or, in a context started from a set-up program's storage
 * (`setUp`), waits for the Home it opens on.
 */
export async function finishSetup(page, { name = '', track = 'science' } = {}) {
  if (page.context().vemoSetUp) {
    // Setup by hand ends with a change to Home's route, which the recount's timing and some tests follow.
    await page.evaluate(() => {
      if (location.hash !== '#/home') location.hash = '#/home';
    });
    await page.waitForFunction(() => document.querySelector('#page')?.dataset.route === 'home');
    return;
  }
  await page.waitForSelector('#welcome-name');
  if (name) {
    await page.fill('#welcome-name', name);
    await page.click('#welcome-next');
  } else {
    await page.click('#welcome-skip');
  }
  await page.click(`.track-card[data-track="${track}"]`);
  await page.click('#welcome-start');
  await page.waitForFunction(() => location.hash === '#/home');
}

export const visible = (page, selector) => page.evaluate((sel) => {
  const el = document.querySelector(sel);
  return Boolean(el && el.getClientRects().length > 0 && getComputedStyle(el).display !== 'none');
}, selector);

export const subjectNames = (page) => page.$$eval('.subject-group', (groups) => groups.map((g) => [
  g.dataset.category,
  [...g.querySelectorAll('.subject-row[data-id] .row-title')].map((n) => n.textContent),
]));
