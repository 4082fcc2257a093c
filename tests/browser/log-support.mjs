// Helpers for the browser tests of the question logger and the log pages: a program with
// first-launch setup done, books and keys made through the program's own storage code, and
// waits for the pages' own "busy" marks.
import { readFileSync } from 'node:fs';
import { ROOT } from './harness.mjs';
import { finishSetup, watchHooks } from './app-support.mjs';
import { motionEnded } from './waits.mjs';

const AXE = readFileSync(`${ROOT}/node_modules/axe-core/axe.min.js`, 'utf8');

// The rules whose verdict a theme can change: the others read the document's structure and names,
// which are the same in every theme.
export const COLOUR_RULES = ['color-contrast', 'link-in-text-block'];

/**
 * axe-core's WCAG 2.1 AA findings on the page as it stands, as text; `rules` narrows the check to
 * those rules. A colour half-way through its transition is no colour the student reads, so the check
 * waits for every motion that ends.
 */
export async function axeViolations(page, { rules } = {}) {
  await motionEnded(page);
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.evaluate(AXE);
  await page.evaluate(() => document.fonts.ready);
  return page.evaluate(async (only) => {
    const tags = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];
    const runOnly = only ? { type: 'rule', values: only } : { type: 'tag', values: tags };
    const result = await window.axe.run(document, { runOnly, resultTypes: ['violations'] });
    return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  }, rules ?? null);
}

// Every sound the page plays starts an audio source; this counts them.
const SOUND_SPY = `(() => {
  globalThis.__vemoSounds = 0;
  const count = (name) => {
    const Ctor = globalThis.AudioContext || globalThis.webkitAudioContext;
    if (!Ctor) return;
    const make = Ctor.prototype[name];
    Ctor.prototype[name] = function spied(...args) {
      globalThis.__vemoSounds += 1;
      return make.apply(this, args);
    };
  };
  count('createBufferSource');
  count('createOscillator');
})();`;

/** A continuous book of 40 questions in two ranged chapters. */
export const PHYSICS = {
  title: 'Physics problems',
  numbering: 'continuous',
  qTotal: 40,
  chapters: [{ title: 'Part A', qFrom: 1, qTo: 20 }, { title: 'Part B', qFrom: 21, qTo: 40 }],
};

// The machine may be busy: starting the program can take a while.
const SLOW = 120000;

/**
 * A page of the program, set up, with its database handle reachable. `time`: a Date or epoch ms
 * to install the fake clock at (it then runs on from there until the test moves it). `setUp: false`
 * goes through the setup pages instead of starting from what they leave, for what follows them at once.
 */
export async function startLogApp(h, { lang = 'en', prefs = {}, time = null, viewport, sync = false, bridge = true, setUp = true } = {}) {
  const context = await h.newContext({ prefs: { lang, ...prefs }, bridge, setUp, ...(viewport ? { viewport } : {}) });
  await context.addInitScript({ content: SOUND_SPY });
  const page = await context.newPage();
  page.setDefaultTimeout(SLOW);
  await watchHooks(page, { sync });
  if (time !== null) await page.clock.install({ time });
  await page.goto(h.url('/index.html'));
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: SLOW });
  await finishSetup(page);
  await page.waitForFunction(() => globalThis.__vemoProbe?.db);
  return { page, context };
}

/** Saves a book (a draft for saveBook) and its key changes; answers the book with its chapters. */
export function addBook(page, draft, keyChanges = []) {
  return page.evaluate(async ({ draft: d, keyChanges: changes }) => {
    const db = globalThis.__vemoProbe.db;
    const repos = await import('/js/data/repos.js');
    const keys = await import('/js/data/answer-keys.js');
    const [subject] = await repos.listSubjects(db);
    const id = await repos.saveBook(db, { subjectId: subject.id, ...d });
    const book = await repos.getBook(db, id);
    const resolved = changes.map((c) => ({
      ...c,
      chapterId: c.chapter === undefined ? null : book.chapters.find((x) => x.title === c.chapter).id,
    })).map(({ chapter, ...c }) => c);
    if (resolved.length) await keys.saveKeyChanges(db, id, resolved);
    return book;
  }, { draft, keyChanges });
}

export const setRevealMode = (page, mode) => page.evaluate(async (m) => {
  const { setRevealMode: set } = await import('/js/data/attempts.js');
  await set(globalThis.__vemoProbe.db, m);
}, mode);

/** Every stored attempt, oldest first, as plain rows. */
export const storedAttempts = (page) => page.evaluate(async () => globalThis.__vemoProbe.db.all(
  'SELECT * FROM attempt ORDER BY attempted_at, id',
));

export const runSql = (page, sql, params = []) => page.evaluate(
  async ([s, p]) => globalThis.__vemoProbe.db.run(s, p),
  [sql, params],
);

/** Inserts `count` self-marked attempts of a book at `at` (epoch ms, one apart). */
export const seedAttempts = (page, bookId, count, at) => page.evaluate(async ([b, n, t]) => {
  const db = globalThis.__vemoProbe.db;
  await db.transaction(async (tx) => {
    for (let i = 0; i < n; i += 1) {
      await tx.run(`INSERT INTO attempt (id, book_id, number, chosen, result, result_source, attempted_at, revealed_at)
        VALUES (?, ?, ?, 1, 'correct', 'self', ?, ?)`, [crypto.randomUUID(), b, 1 + (i % 30), t + i, t + i]);
    }
  });
}, [bookId, count, at]);

/** Settled: nothing of the page or its logger is reading or writing. */
export const settled = (page) => page.waitForFunction(() => {
  const busy = document.querySelectorAll('#page [aria-busy="true"]');
  return document.querySelector('#page .log-page') && busy.length === 0;
});

/** Goes to a route of the program and waits until its page has settled. */
export async function go(page, route) {
  await page.evaluate((r) => { location.hash = `#/${r}`; }, route);
  await page.waitForFunction((r) => document.querySelector('#page')?.dataset.route === r, route);
  if (route.startsWith('log')) await settled(page);
}

/** Waits for the logger to show a question whose label holds `text` and whose card is drawn. */
export const onQuestion = (page, text, root = '#page') => page.waitForFunction(([r, want]) => {
  const logger = document.querySelector(`${r} .logger`);
  return logger && logger.getAttribute('aria-busy') === 'false'
    && logger.querySelector('.lg-label').textContent.includes(want);
}, [root, text]);

export const text = (page, selector) => page.$eval(selector, (el) => el.textContent);

export { pauseClock } from './waits.mjs';

/** Records every mood a mascot of the page takes other than "idle", for `moods(page)`. */
export const watchMoods = (page) => page.evaluate(() => {
  globalThis.__vemoMoods = [];
  new MutationObserver((changes) => {
    for (const c of changes) {
      const mood = c.target.getAttribute('data-mood');
      if (mood && mood !== 'idle') globalThis.__vemoMoods.push(mood);
    }
  }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ['data-mood'] });
});
export const moods = (page) => page.evaluate(() => globalThis.__vemoMoods.slice());

/** Logs attempts through the program's own logAttempt; `list` items are its inputs without `bookId`. */
export const logSome = (page, bookId, list) => page.evaluate(async ([b, items]) => {
  const { logAttempt } = await import('/js/data/attempts.js');
  const out = [];
  for (const item of items) out.push(await logAttempt(globalThis.__vemoProbe.db, { bookId: b, ...item }));
  return out;
}, [bookId, list]);

/**
 * Every control, field and pop-up on screen has a name, every field error is tied to its field,
 * and headings do not skip levels: the problems found, as text.
 */
export const a11yProblems = (page) => page.evaluate(() => {
  const problems = [];
  const visible = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  const named = (el) => {
    if (el.getAttribute('aria-label')?.trim()) return true;
    const by = el.getAttribute('aria-labelledby');
    if (by && by.split(/\s+/).every((id) => document.getElementById(id)?.textContent.trim())) return true;
    if (el.labels && [...el.labels].some((l) => l.textContent.trim())) return true;
    if (el.title?.trim()) return true;
    return ['BUTTON', 'A', 'SUMMARY'].includes(el.tagName) && el.textContent.trim() !== '';
  };
  const where = (el) => `${el.tagName.toLowerCase()}.${[...el.classList].join('.')}`;
  for (const el of document.querySelectorAll('#page button, #page a[href], #page input, #page select, #page textarea, #page summary, #overlays button, #overlays input, #overlays select, #overlays textarea')) {
    if (visible(el) && !named(el)) problems.push(`unnamed ${where(el)}`);
  }
  for (const el of document.querySelectorAll('[role="dialog"]')) if (!named(el)) problems.push(`unnamed dialog ${where(el)}`);
  for (const el of document.querySelectorAll('.field-error:not([hidden])')) {
    const field = el.closest('.field')?.querySelector('input, select, textarea');
    if (!field || field.getAttribute('aria-invalid') !== 'true' || !field.getAttribute('aria-describedby')?.split(/\s+/).includes(el.id)) {
      problems.push(`error not tied to its field: ${el.textContent}`);
    }
  }
  let level = 0;
  for (const hd of document.querySelectorAll('#page h1, #page h2, #page h3')) {
    const n = Number(hd.tagName[1]);
    if (n > level + 1) problems.push(`heading ${hd.tagName} after h${level}: ${hd.textContent}`);
    level = n;
  }
  if (document.querySelectorAll('#page h1').length !== 1) problems.push('not exactly one h1');
  return problems;
});
