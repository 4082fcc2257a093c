// Times an import of a book key file of 1,000 questions and of an AI reply of
// 1,000 lines into a book whose key is half filled.
//
// In Node, the rules alone: each text read, matched to the book's chapters,
// placed, compared with the key and planned.
// In Chromium, the whole way on screen: the file opened from the book's key page
// (or the reply pasted on its AI page and "Check" pressed) until the review
// screen is drawn and ready to save, then "Save" until the saved note is drawn,
// with the entries in the program's own origin-private database.
// Prints the median and the slowest run of each step, in milliseconds.
//
//   node tools/bench-key-text.mjs             21 runs after one warm-up
//   node tools/bench-key-text.mjs --runs=51
//   node tools/bench-key-text.mjs --in=chromium [--runs=7]
//                                             headless Chromium (needs tools/build.sh)
//   --lite                                    Chromium in Light mode (no backdrop blur, which
//                                             headless Chromium draws in software)
//   --off-the-record                          Chromium storage kept in memory, as in the page
//                                             tests (by default a profile folder, as the web view has)
//   tools/with-display.sh node tools/bench-key-text.mjs --in=shell [--runs=7]
//                                             the real program (needs tools/build.sh); the AI reply
//                                             only, since a key file comes through the desktop's dialog;
//                                             --lite as above; the program's page stays open from run
//                                             to run, as in Chromium (--cold: loaded afresh for every
//                                             run, so each save meets an engine that has written nothing yet)
import { performance } from 'node:perf_hooks';
import { buildVemoFile, serializeVemo, parseVemoFile } from '../web/js/core/vemo-file.js';
import { parseKeyText } from '../web/js/core/key-text.js';
import {
  matchSections,
  initialMapping,
  resolveItems,
  expectedQuestions,
  classifyImport,
  planImport,
} from '../web/js/core/key-import.js';

const arg = (name, fallback) => {
  const hit = process.argv.find((a) => a.startsWith(`--${name}=`));
  return hit ? hit.slice(name.length + 3) : fallback;
};
const where = arg('in', 'node');
const runs = Number(arg('runs', where === 'chromium' ? '7' : '21'));
const lite = process.argv.includes('--lite');
const persistent = !process.argv.includes('--off-the-record');
const cold = process.argv.includes('--cold');

const CHAPTERS = 10;
const PER_CHAPTER = 100;
const book = {
  id: 'book',
  title: 'فیزیک جامع کنکور',
  subjectName: 'فیزیک',
  author: null,
  publisher: null,
  year: 1403,
  numbering: 'per_chapter',
  qTotal: null,
  chapters: Array.from({ length: CHAPTERS }, (_, i) => ({ id: `ch${i + 1}`, title: `فصل ${i + 1}: مبحث شمارهٔ ${i + 1}`, qCount: PER_CHAPTER })),
};
const answerOf = (c, n) => 1 + ((c * 7 + n) % 4);

// The full key that was shared, and the student's own half-filled one, a tenth of it different.
const shared = new Map();
const current = new Map();
for (let c = 1; c <= CHAPTERS; c += 1) {
  for (let n = 1; n <= PER_CHAPTER; n += 1) {
    shared.set(`ch${c}#${n}`, { state: 'known', answer: answerOf(c, n) });
    if (n % 2 === 0) current.set(`ch${c}#${n}`, { state: 'known', answer: n % 10 === 0 ? 1 + (answerOf(c, n) % 4) : answerOf(c, n) });
  }
}

const keyFile = serializeVemo(buildVemoFile({
  book,
  scope: { kind: 'all' },
  entries: shared,
  appVersion: '0.19.0',
  createdAt: Date.UTC(2026, 2, 21),
  packId: '00000000-0000-4000-8000-000000000000',
}));

// Greeting, a fence, three head lines, a heading per chapter, answers, a fence, a goodbye: 1,000 lines.
const replyLines = ['Sure! Here is the answer key you asked for:', '```', 'VEMO-KEY 1', `book: ${book.title}`, 'numbering: per-chapter'];
const answerLines = 1000 - replyLines.length - CHAPTERS - 2;
const perHeading = Math.ceil(answerLines / CHAPTERS);
let written = 0;
for (let c = 1; c <= CHAPTERS; c += 1) {
  replyLines.push(`# chapter ${c}: مبحث شمارهٔ ${c}`);
  for (let n = 1; n <= perHeading && written < answerLines; n += 1, written += 1) {
    const value = n % 37 === 0 ? '?' : n % 53 === 0 ? '-' : String(answerOf(c, n));
    replyLines.push(`${n}: ${value}${n % 29 === 0 ? ' !' : ''}`);
  }
}
replyLines.push('```', 'Let me know if you need anything else.');
const reply = replyLines.join('\n');

function review(read, { sel = null } = {}) {
  const { input } = read;
  const match = matchSections(input, book);
  const mapping = initialMapping(match);
  const resolved = resolveItems(input, book, mapping);
  const expected = expectedQuestions({ input, book, mapping, match, sel });
  const result = classifyImport({ resolved, entries: current, expected, parseErrors: input.errors });
  return { result, plan: planImport(result, { policy: 'fillEmpty' }) };
}

const CASES = [
  ['key file, 1,000 questions', keyFile, (text) => parseVemoFile(text), {}],
  ['AI reply, 1,000 lines', reply, (text) => parseKeyText(text), { sel: { kind: 'all' } }],
];

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const ms = (value) => value.toFixed(2).padStart(8);

function benchNode() {
  console.log(`${runs} runs each after one warm-up; milliseconds, median and slowest`);
  for (const [label, text, read, options] of CASES) {
    const readTimes = [];
    const reviewTimes = [];
    const totals = [];
    let last = null;
    for (let i = 0; i <= runs; i += 1) {
      const started = performance.now();
      const parsed = read(text);
      const between = performance.now();
      last = review(parsed, options);
      const ended = performance.now();
      if (i === 0) continue;
      readTimes.push(between - started);
      reviewTimes.push(ended - between);
      totals.push(ended - started);
    }
    const { counts } = last.result;
    console.log(`\n${label} (${(text.length / 1024).toFixed(0)} KiB, ${last.result.rows.length} rows, ` +
      `${counts.new} new, ${counts.same} same, ${counts.different} different, ${last.plan.changes.length} changes)`);
    console.log(`  read   ${ms(median(readTimes))} ${ms(Math.max(...readTimes))}`);
    console.log(`  review ${ms(median(reviewTimes))} ${ms(Math.max(...reviewTimes))}`);
    console.log(`  total  ${ms(median(totals))} ${ms(Math.max(...totals))}`);
  }
}

// ---- Chromium

const FOLDER = '/home/student/Documents';

// A fresh copy of the book with the half-filled key for every run, so each saves the same changes.
const HALF_KEY_BOOK = {
  title: book.title,
  numbering: 'per_chapter',
  chapters: book.chapters.map((c) => ({ title: c.title, qCount: c.qCount })),
  entries: [...current.keys()].map((key) => key.slice(2).split('#').map(Number)).map(([chapter, n]) => [chapter - 1, n]),
};

// The review screen ready to save, its "Save", and the saved note.
const REVIEW = { ready: '#page > .page.import-review[aria-busy="false"] .rv-save [data-act="save"]', save: '.rv-save [data-act="save"]', saved: '.rv-done' };

function report(label, times) {
  console.log(`\n${label}`);
  console.log(`  to the review screen  ${ms(median(times.review))} ${ms(Math.max(...times.review))}`);
  console.log(`  save to saved         ${ms(median(times.save))} ${ms(Math.max(...times.save))}`);
  console.log(`  total                 ${ms(median(times.total))} ${ms(Math.max(...times.total))}`);
}

// In the page: clicks `click`, then answers the times (from the click) at which
// `ready` first held and, after a click on `save`, at which `saved` held.
function timedImport({ click, ready, save, saved }) {
  const holds = (sel) => {
    const el = document.querySelector(sel);
    return Boolean(el) && !el.disabled;
  };
  const until = (sel) => new Promise((resolve) => {
    if (holds(sel)) {
      resolve(performance.now());
      return;
    }
    const watch = new MutationObserver(() => {
      if (!holds(sel)) return;
      watch.disconnect();
      resolve(performance.now());
    });
    watch.observe(document.body, { subtree: true, childList: true, attributes: true });
  });
  // The moment the next frame is drawn after the state was reached.
  const drawn = (at) => new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(Math.max(at, performance.now())))));
  return (async () => {
    const started = performance.now();
    document.querySelector(click).click();
    const reviewAt = await drawn(await until(ready));
    const saveAt = performance.now();
    document.querySelector(save).click();
    const savedAt = await drawn(await until(saved));
    return { review: reviewAt - started, save: savedAt - saveAt, total: reviewAt - started + savedAt - saveAt };
  })();
}

async function benchChromium() {
  const { startHarness } = await import('../tests/browser/harness.mjs');
  const { startLogApp } = await import('../tests/browser/log-support.mjs');
  const { seedBook } = await import('../tests/browser/books-support.mjs');
  const h = await startHarness({ persistent });
  try {
    const { page } = await startLogApp(h, { prefs: { lite, liteChecked: true } });
    await page.evaluate((folder) => window.vemoBridgeDouble.putFolder(folder), FOLDER);
    const path = `${FOLDER}/key.vemo`;
    await page.evaluate(([p, text]) => window.vemoBridgeDouble.putFile(p, text), [path, keyFile]);
    const settled = (selector) => page.waitForSelector(`#page > .page[aria-busy="false"] ${selector}`);
    const cases = [
      ['key file, 1,000 questions, opened from the key page', async (id) => {
        await page.evaluate((p) => window.vemoBridgeDouble.queueDialog(p), path);
        await page.evaluate((hash) => { location.hash = hash; }, `#/answers/${encodeURIComponent(id)}`);
        await settled('[data-act="import"]');
        return { click: '[data-act="import"]', ...REVIEW };
      }],
      ['AI reply, 1,000 lines, pasted on the AI page', async (id) => {
        await page.evaluate((hash) => { location.hash = hash; }, `#/answers/ai/${encodeURIComponent(id)}`);
        await settled('#ai-reply');
        await page.fill('#ai-reply', reply);
        return { click: '[data-act="check"]', ...REVIEW };
      }],
    ];
    console.log(`headless Chromium${lite ? ' in Light mode' : ''}, origin-private storage ${persistent ? 'in a profile folder' : 'off the record'}; ${runs} runs each after one warm-up; milliseconds, median and slowest`);
    for (const [label, prepare] of cases) {
      const times = { review: [], save: [], total: [] };
      for (let i = 0; i <= runs; i += 1) {
        const { id } = await seedBook(page, HALF_KEY_BOOK);
        const steps = await prepare(id);
        const r = await page.evaluate(timedImport, steps);
        const [{ n }] = await page.evaluate((bookId) => globalThis.__vemoProbe.db.all(`SELECT count(*) AS n FROM answer_entry e
          JOIN answer_key_version v ON v.id = e.version_id JOIN answer_key k ON k.id = v.answer_key_id
          WHERE k.book_id = ? AND v.version = (SELECT max(version) FROM answer_key_version WHERE answer_key_id = k.id)`, [bookId]), id);
        if (n < current.size) throw new Error(`${label}: only ${n} entries after saving`);
        if (i === 0) continue;
        for (const k of Object.keys(times)) times[k].push(r[k]);
      }
      report(label, times);
    }
  } finally {
    await h.close();
  }
}

// ---- The real program

async function benchShell() {
  const { PAGE_READY, newHome, openPlainPage, waitFor } = await import('../tests/shell/support.mjs');
  const { startSession } = await import('../tests/shell/webdriver.mjs');
  const { seedBookInPage } = await import('../tests/browser/books-support.mjs');
  const home = newHome();
  const session = await startSession(home.env);
  const ready = () => waitFor(() => session.execute(PAGE_READY).catch(() => false), { what: 'the program' });
  // Run on the plain page, which holds the data file alone: setup done, then a fresh copy of the book.
  const seed = `return (async () => {
    const { openDatabase } = await import('/js/data/db.js');
    const repos = await import('/js/data/repos.js');
    const store = globalThis.__vemoProbe?.store ?? await openDatabase();
    if (!store.db) throw new Error('no data: ' + store.error);
    globalThis.__vemoProbe = { db: store.db, store };
    const prefs = JSON.parse(localStorage.getItem('vemo.prefs.v1') || '{}');
    localStorage.setItem('vemo.prefs.v1', JSON.stringify({ ...prefs, lite: arguments[1], liteChecked: true }));
    if (!(await repos.getSetting(store.db, 'setupDoneAt'))) await repos.completeSetup(store.db, { trackId: 'science', lang: 'fa' });
    return (${seedBookInPage.toString()})(arguments[0]);
  })();`;
  const imported = `return (async () => (${timedImport.toString()})(arguments[0]))();`;
  const steps = { click: '[data-act="check"]', ...REVIEW };
  try {
    await ready();
    console.log(`the real program${lite ? ' in Light mode' : ''}, its own store, ${cold ? 'its page loaded afresh for every run' : 'its page kept open'}; `
      + `${runs} runs after one warm-up; milliseconds, median and slowest`);
    const times = { review: [], save: [], total: [] };
    const route = (id) => `#/answers/ai/${encodeURIComponent(id)}`;
    const onRoute = (name) => waitFor(() => session.execute('return document.querySelector(\'#page\').dataset.route === arguments[0]', [name]),
      { what: name });
    const newBook = async () => (await session.execute(seed, [HALF_KEY_BOOK, lite])).id;
    const books = [];
    if (!cold) {
      // Every run's book first, while the plain page holds the data file; then the program's page once.
      await openPlainPage(session);
      for (let i = 0; i <= runs; i += 1) books.push(await newBook());
      await session.execute('location.href = \'/index.html#/home\'');
      await ready();
    }
    for (let i = 0; i <= runs; i += 1) {
      if (cold) {
        await openPlainPage(session);
        await session.execute(`location.href = '/index.html' + arguments[0]`, [route(await newBook())]);
        await ready();
      } else {
        // Home between runs, so that the AI page waited for below is the next book's.
        await session.execute('location.hash = \'#/home\'');
        await onRoute('home');
        await session.execute('location.hash = arguments[0]', [route(books[i])]);
      }
      await waitFor(() => session.execute('return Boolean(document.querySelector(\'#page > .page[aria-busy="false"] #ai-reply\'))'),
        { what: 'the AI page' });
      await session.execute(`const field = document.getElementById('ai-reply');
        field.value = arguments[0];
        field.dispatchEvent(new Event('input', { bubbles: true }));`, [reply]);
      const r = await session.execute(imported, [steps]);
      if (i === 0) continue;
      for (const k of Object.keys(times)) times[k].push(r[k]);
    }
    report('AI reply, 1,000 lines, pasted on the AI page', times);
  } finally {
    await session.close();
  }
}

if (where === 'chromium') await benchChromium();
else if (where === 'shell') await benchShell();
else benchNode();
