// Plant and achievements in Chromium, on fake clocks: the 100th logged question celebrated once by
// the banner and its mascot, held back while a dialog is open; the achievements page; the banner's
// texts and timing; the plant widget.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { extendModule, useHarness } from './harness.mjs';
import { finishSetup, waitForAnswer } from './app-support.mjs';
import { addBook, go, logSome, moods, onQuestion, pauseClock, watchMoods, PHYSICS } from './log-support.mjs';

const h = useHarness();

// Keeps the real recount and banner, and notes each recount's result and each banner.
const PROBE = `
;(() => {
  const probe = (globalThis.__vemoProbe = { recounts: [], banners: [], db: null });
  // The automatic backup writes files, log rows and an achievement of its own; these tests run without it.
  hooks.startSync = () => {};
  const initStudy = hooks.initStudy;
  hooks.initStudy = async (db) => {
    probe.db = db;
    return initStudy(db);
  };
  const refresh = hooks.refreshProgress;
  hooks.refreshProgress = async (db, opts) => {
    probe.db = db;
    const result = await refresh(db, opts);
    probe.recounts.push({ ...opts, celebrate: result.celebrate, stageUp: result.stageUp, total: result.plant.total });
    return result;
  };
  const celebrate = hooks.celebrate;
  hooks.celebrate = (args) => {
    probe.banners.push({ codes: args.codes, stage: args.stage });
    return celebrate(args);
  };
})();
`;

const SLOW = 120000;
const MIN = 60_000;
const CODES = ['first_book', 'first_chapter_key', 'first_import', 'first_backup', 'questions_100', 'questions_500',
  'questions_1000', 'questions_5000', 'hours_1', 'hours_10', 'hours_50', 'hours_100', 'hours_300', 'routine',
  'first_task', 'week_tasks', 'reviews_20', 'reviews_100', 'first_exam', 'exams_5', 'improved'];

async function startApp(lang = 'en') {
  const context = await h.newContext({ prefs: { lang }, setUp: true });
  const page = await context.newPage();
  page.setDefaultTimeout(SLOW);
  await extendModule(page, '/js/app-hooks.js', PROBE);
  await page.clock.install({ time: new Date(2026, 10, 5, 10, 0) });
  await page.goto(h.url('/index.html'));
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  await finishSetup(page);
  await page.waitForFunction(() => globalThis.__vemoProbe?.db);
  await pauseClock(page);
  return { page, context };
}

/**
 * `count` self-marked attempts of a book, half an hour apart from the local midnight `daysBack` days
 * before the page's today: at most 48 a day, so each earns the plant a whole point.
 */
const seedCounted = (page, bookId, count, daysBack) => page.evaluate(async ([b, n, back, gap]) => {
  const from = new Date();
  from.setHours(0, 0, 0, 0);
  from.setDate(from.getDate() - back);
  await globalThis.__vemoProbe.db.transaction(async (tx) => {
    for (let i = 0; i < n; i += 1) {
      const at = from.getTime() + i * gap;
      await tx.run(`INSERT INTO attempt (id, book_id, number, result, result_source, attempted_at, revealed_at)
        VALUES (?, ?, ?, 'correct', 'self', ?, ?)`, [crypto.randomUUID(), b, 1 + (i % 40), at, at]);
    }
  });
}, [bookId, count, daysBack, 30 * MIN]);

const recountCount = (page) => page.evaluate(() => globalThis.__vemoProbe.recounts.length);
const waitRecounts = (page, n) => page.waitForFunction((want) => globalThis.__vemoProbe.recounts.length >= want, n);

test('the 100th logged question is celebrated once by the banner and its mascot, held back while the quick-log panel is open', async () => {
  const { page, context } = await startApp();
  // What the book and the 99 questions earn was celebrated before: written first, so that a recount the
  // seeding sets off finds it, however soon it runs.
  await page.evaluate(() => globalThis.__vemoProbe.db.transaction(async (tx) => {
    await tx.run(`INSERT INTO settings (key, value) VALUES ('plantSeen', '1'), ('achievementsSeen', '["first_book"]')
      ON CONFLICT(key) DO UPDATE SET value = excluded.value`);
  }, { quiet: true }));
  const book = await addBook(page, PHYSICS);
  await seedCounted(page, book.id, 99, 4);
  await page.clock.runFor(1000);
  await page.waitForFunction(() => globalThis.__vemoProbe.recounts.at(-1)?.total === 99);
  assert.deepEqual(await page.evaluate(() => globalThis.__vemoProbe.recounts.at(-1)), {
    onlyNewQuestions: false, quietly: false, celebrate: [], stageUp: false, total: 99,
  });

  await go(page, 'home');
  await watchMoods(page);
  await page.click('#quick-fab');
  await page.waitForSelector('#overlays .quick-log .logger[aria-busy="false"]');
  const value = await page.$eval('#overlays .lg-book', (sel) => [...sel.options].find((o) => o.text === 'Physics problems').value);
  await page.selectOption('#overlays .lg-book', value);
  await onQuestion(page, 'Question', '#overlays');
  const before100 = await recountCount(page);
  await page.click('#overlays .lg-mark[data-mark="correct"]');
  await waitForAnswer(page, async () => (await globalThis.__vemoProbe.db.get('SELECT count(*) AS n FROM attempt')).n === 100);
  await page.clock.runFor(900);
  await waitRecounts(page, before100 + 1);
  const last = await page.evaluate(() => globalThis.__vemoProbe.recounts.at(-1));
  assert.deepEqual(last.celebrate, ['questions_100']);
  assert.equal(last.onlyNewQuestions, true);
  // Held back while the panel is open, however long.
  await page.clock.runFor(10_000);
  assert.equal(await page.$('.cel-banner'), null);
  assert.deepEqual(await page.evaluate(() => globalThis.__vemoProbe.banners), []);

  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('#overlays > .scrim:not(.closing)'));
  await page.clock.runFor(2500);
  await page.waitForSelector('.cel-banner');
  assert.equal(await page.textContent('.cel-banner .cel-title'), 'A new achievement!');
  assert.deepEqual(await page.$$eval('.cel-banner .cel-item', (items) => items.map((i) => i.textContent)), ['100 questions']);
  assert.equal(await page.getAttribute('.cel-banner .cel-link', 'href'), '#/more/achievements');
  assert.ok(await page.$('.cel-banner .mascot'), 'the banner has the mascot');
  assert.notEqual(await page.evaluate(() => document.activeElement?.closest('.cel-banner')), true, 'the banner takes no focus');
  await page.clock.runFor(200);
  assert.ok((await moods(page)).includes('celebrate'), 'the mascot celebrates');
  assert.deepEqual(await page.evaluate(async () => JSON.parse((await globalThis.__vemoProbe.db.get(
    "SELECT value FROM settings WHERE key = 'achievementsSeen'")).value)), ['first_book', 'questions_100']);

  // Once: the next logged question brings no second banner.
  await page.clock.runFor(7300);
  await page.waitForFunction(() => !document.querySelector('.cel-banner'));
  const before101 = await recountCount(page);
  const at = await page.evaluate(() => Date.now());
  await logSome(page, book.id, [{ number: 40, selfResult: 'correct', at }]);
  await page.clock.runFor(900);
  await waitRecounts(page, before101 + 1);
  await page.clock.runFor(5000);
  assert.equal((await page.evaluate(() => globalThis.__vemoProbe.banners)).length, 1);
  assert.equal(await page.$('.cel-banner'), null);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('the achievements page lists the 21 in catalogue order by group, with dates and progress', async () => {
  const { page, context } = await startApp();
  const book = await addBook(page, PHYSICS);
  await seedCounted(page, book.id, 340, 8);
  await go(page, 'more/achievements');
  await page.waitForSelector('.ach-body:not([aria-busy]) .ach-card');
  assert.deepEqual(await page.$$eval('.ach-card', (cards) => cards.map((c) => c.dataset.code)), CODES);
  assert.deepEqual(await page.$$eval('.ach-group', (groups) => groups.map((g) => g.dataset.group)),
    ['start', 'questions', 'time', 'plan', 'review', 'exams']);
  assert.equal(await page.textContent('.ach-summary'), '2 of 21');
  const locked = await page.$eval('.ach-card[data-code="questions_500"]', (c) => ({
    locked: c.classList.contains('locked'),
    pct: c.querySelector('[role="progressbar"]').getAttribute('aria-valuenow'),
    text: c.querySelector('.ach-progress').textContent,
  }));
  assert.deepEqual(locked, { locked: true, pct: '68', text: '340 of 500' });
  const earned = await page.$eval('.ach-card[data-code="questions_100"]', (c) => c.textContent);
  assert.match(earned, /Earned: .*1405/);
  assert.ok(!(await page.$eval('.ach-card[data-code="first_book"]', (c) => c.classList.contains('locked'))));
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('the banner: five at once, a stage alone, a stage with one; the pointer holds it and leaving closes it 2.5 s later', async () => {
  const { page, context } = await startApp();
  const show = (args) => page.evaluate(async (a) => {
    const { celebrate } = await import('/js/pages/achievements.js');
    celebrate(a);
  }, args);
  const banner = () => page.evaluate(() => {
    const el = document.querySelector('.cel-banner:not(.closing)');
    if (!el) return null;
    return {
      count: document.querySelectorAll('.cel-banner').length,
      title: el.querySelector('.cel-title').textContent,
      stage: el.querySelector('.cel-stage')?.textContent ?? null,
      items: [...el.querySelectorAll('.cel-item')].map((i) => i.textContent),
      more: el.querySelector('.cel-more')?.textContent ?? null,
      link: Boolean(el.querySelector('.cel-link')),
    };
  });
  await show({ codes: ['first_book', 'questions_100', 'nope', 'hours_1', 'routine', 'first_exam'] });
  assert.deepEqual(await banner(), {
    count: 1, title: '5 new achievements!', stage: null, items: ['First book', '100 questions', 'First hour'],
    more: 'and 2 more', link: true,
  });
  await show({ stage: 1 });
  assert.deepEqual(await banner(), { count: 1, title: 'Your plant grew!', stage: 'It reached «Sprout»', items: [], more: null, link: false });
  await show({ codes: ['first_task'], stage: 2 });
  assert.deepEqual(await banner(), {
    count: 1, title: 'A new achievement!', stage: 'It reached «Little seedling»', items: ['First plan task'], more: null, link: true,
  });

  await page.hover('.cel-banner');
  await page.clock.runFor(8000);
  assert.ok(await banner(), 'kept while the pointer is on it');
  await page.mouse.move(5, 790);
  await page.clock.runFor(2499);
  assert.ok(await banner());
  await page.clock.runFor(1);
  assert.equal(await banner(), null);
  await page.clock.runFor(260);
  assert.equal(await page.$('.cel-banner'), null, 'gone after its exit');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('the plant widget: a ring at 80 % for 40 of 50 points; 50 redraws it as the sprout; stage 0 is pot, soil and seed', async () => {
  const { page, context } = await startApp();
  const result = await page.evaluate(async () => {
    const { plantWidget, updatePlantWidget, plantSvg } = await import('/js/components/plant.js');
    const { stageOf } = await import('/js/core/plant.js');
    const widget = plantWidget({ ...stageOf(40), total: 40 });
    document.body.appendChild(widget);
    const ring = () => {
      const c = widget.querySelector('.plant-ring .fill');
      const [on] = c.getAttribute('stroke-dasharray').split(' ').map(Number);
      return Math.round((on / (2 * Math.PI * Number(c.getAttribute('r')))) * 100);
    };
    const picture = widget.querySelector('.plant-pic');
    const before = { ring: ring(), label: widget.getAttribute('aria-label') };
    updatePlantWidget(widget, { ...stageOf(45), total: 45 });
    const samePicture = widget.querySelector('.plant-pic') === picture;
    updatePlantWidget(widget, { ...stageOf(50), total: 50 });
    const after = { ring: ring(), label: widget.getAttribute('aria-label'), redrawn: widget.querySelector('.plant-pic') !== picture };
    const seed = document.createElement('div');
    seed.innerHTML = plantSvg(0, { label: 'Seed' });
    const svg = seed.firstElementChild;
    return {
      before, samePicture, after,
      seed: { top: svg.querySelector('.pl-top').children.length, ellipses: svg.querySelectorAll(':scope > ellipse').length, size: [svg.getAttribute('width'), svg.getAttribute('height')], label: svg.getAttribute('aria-label') },
      bloom: await (async () => {
        const el = document.createElement('div');
        el.innerHTML = plantSvg(12);
        return el.querySelectorAll('.pl-top circle').length;
      })(),
    };
  });
  assert.deepEqual(result.before, { ring: 80, label: 'Vemo’s plant: Seed, stage 1 of 10' });
  assert.equal(result.samePicture, true, 'within a stage only the ring moves');
  assert.deepEqual(result.after, { ring: 0, label: 'Vemo’s plant: Sprout, stage 2 of 10', redrawn: true });
  // Shadow, soil and seed in front of the pot; nothing grows yet.
  assert.deepEqual(result.seed, { top: 0, ellipses: 3, size: ['120', '150'], label: 'Seed' });
  assert.equal(result.bloom, 3, 'a stage past the last is drawn as the bloom: three flower centres');
  await context.close();
});
