// Home in Chromium: the study card on the shared tick, the tasks card, the backup reminder's
// "Later", the greeting line, the tutorial offer, and that no tick subscription outlives the page.
import test from 'node:test';
import assert from 'node:assert/strict';
import { SCREENSHOTS, extendModule, useHarness } from './harness.mjs';
import { open, useTheme, waitForAnswer } from './app-support.mjs';
import { PHYSICS, a11yProblems, addBook, axeViolations, pauseClock, startLogApp, text } from './log-support.mjs';
import { addTask, clockDoes } from './study-support.mjs';

const NEVER = 'You haven’t made a backup of your data yet.';

const h = useHarness();

// Counts the live subscriptions to the study clock's one-second tick.
const TICK_COUNTER = `
;(() => {
  const inner = engine.onSecond;
  let live = 0;
  engine.onSecond = (fn) => {
    live += 1;
    const off = inner(fn);
    let on = true;
    return () => {
      if (on) {
        on = false;
        live -= 1;
      }
      off();
    };
  };
  globalThis.__vemoTicks = () => live;
})();
`;

const countTicks = (context) => extendModule(context, '/js/study-clock.js', TICK_COUNTER);

/** Goes to a route; on Home, waits until every card has filled in. */
async function goTo(page, route) {
  await page.evaluate((r) => { location.hash = `#/${r}`; }, route);
  await homeSettled(page, route);
}

const homeSettled = (page, route = 'home') => page.waitForFunction((r) => {
  const host = document.querySelector('#page');
  if (host?.dataset.route !== r) return false;
  if (r !== 'home') return Boolean(host.querySelector('.page'));
  return host.querySelector('.home-page') && !host.querySelector('[aria-busy="true"]');
}, route);

const today = (page) => page.evaluate(async () => (await import('/js/core/study.js')).isoDay(Date.now()));

const holdClock = (page) => pauseClock(page);

test('a running session ticks on Home each second; pausing it from Home stops the digits and the today line', async () => {
  const { page, context } = await startLogApp(h, { time: new Date('2026-12-15T09:00:00') });
  await clockDoes(page, 'start', { mode: 'stopwatch' });
  await goTo(page, 'home');
  await holdClock(page);
  await page.waitForSelector('.hs-session .badge.hs-running');
  const first = await text(page, '.hs-digits');
  await page.clock.runFor(1000);
  await page.waitForFunction((was) => document.querySelector('.hs-digits').textContent !== was, first);
  const second = await text(page, '.hs-digits');
  await page.clock.runFor(1000);
  await page.waitForFunction((was) => document.querySelector('.hs-digits').textContent !== was, second);

  await page.clock.runFor(3 * 60_000);
  await page.waitForFunction(() => /\b3 min/.test(document.querySelector('.hs-today').textContent));

  await page.click('.hs-session [data-act="toggle"]');
  await page.waitForSelector('.hs-session .badge:not(.hs-running)');
  await homeSettled(page);
  const paused = { digits: await text(page, '.hs-digits'), today: await text(page, '.hs-today') };
  await page.clock.runFor(3 * 60_000);
  assert.deepEqual({ digits: await text(page, '.hs-digits'), today: await text(page, '.hs-today') }, paused,
    'nothing counts up while paused');
  assert.equal(await text(page, '.hs-session [data-act="toggle"]'), 'Resume');

  await page.click('.hs-session [data-act="toggle"]');
  await page.waitForSelector('.hs-session .badge.hs-running');
  await page.clock.runFor(2 * 60_000);
  await page.waitForFunction((was) => document.querySelector('.hs-today').textContent !== was, paused.today);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('leaving Home and coming back ten times leaves one tick subscription', async () => {
  const { page, context } = await startLogApp(h, { time: new Date('2026-12-15T09:00:00') });
  await countTicks(context);
  await open(page, h, '#/home');
  await page.waitForFunction(() => globalThis.__vemoProbe?.db);
  await clockDoes(page, 'start', { mode: 'stopwatch' });
  await goTo(page, 'home');
  await page.waitForSelector('.hs-session');
  for (let i = 0; i < 10; i += 1) {
    await goTo(page, 'books');
    await goTo(page, 'home');
    await page.waitForSelector('.hs-session');
  }
  // A page that has gone lets go at the next tick.
  await holdClock(page);
  await page.clock.runFor(2000);
  assert.equal(await page.evaluate(() => globalThis.__vemoTicks()), 1);
  await goTo(page, 'books');
  await page.clock.runFor(2000);
  assert.equal(await page.evaluate(() => globalThis.__vemoTicks()), 0, 'none once Home is gone');
  await context.close();
});

test('the tasks card: no tasks shows the empty line and the plan link; five show three', async () => {
  const { page, context } = await startLogApp(h, { time: new Date('2026-12-15T09:00:00') });
  await goTo(page, 'home');
  assert.equal(await text(page, '.ht-body p'), 'Nothing planned for today.');
  assert.equal(await page.getAttribute('.ht-body a.btn', 'href'), '#/planner');
  assert.equal(await page.locator('.ht-body .task-card').count(), 0);

  const day = await today(page);
  const ids = [];
  for (let i = 0; i < 5; i += 1) ids.push(await addTask(page, { title: `Task ${i + 1}`, day, startMin: 600 + i * 60 }));
  await page.evaluate(async (id) => (await import('/js/data/planner.js')).setTaskStatus(globalThis.__vemoProbe.db, id, 'done'), ids[0]);
  await goTo(page, 'books');
  await goTo(page, 'home');
  assert.equal(await text(page, '.ht-count'), '1 of 5 tasks done.');
  // Next first: the open ones by start, the done one last.
  assert.deepEqual(await page.$$eval('.ht-body .task-card .task-title', (els) => els.map((e) => e.textContent)),
    ['Task 2', 'Task 3', 'Task 4']);

  // A card's action fills the card again.
  await page.click('.ht-body .task-card[data-id] [data-act="done"]');
  await page.waitForFunction(() => document.querySelector('.ht-count')?.textContent === '2 of 5 tasks done.');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('"Later" on the backup reminder keeps it away after a reload', async () => {
  const { page, context } = await startLogApp(h);
  await addBook(page, PHYSICS);
  await goTo(page, 'books');
  await goTo(page, 'home');
  await page.waitForSelector('.home-remind .bk-remind');
  assert.equal(await text(page, '.bk-remind .dc-line'), NEVER);
  await page.click('.bk-remind [data-act="later"]');
  await page.waitForSelector('.bk-remind', { state: 'detached' });
  await waitForAnswer(page, () => globalThis.__vemoProbe.db.get("SELECT value FROM settings WHERE key = 'backupReminder'"));
  await open(page, h, '#/home');
  await homeSettled(page);
  assert.equal(await page.locator('.bk-remind').count(), 0);
  await context.close();
});

test('the greeting: the hello with the stored name, a line that is remembered and not repeated next time', async () => {
  const { page, context } = await startLogApp(h, { time: new Date('2026-12-15T09:00:00') });
  await page.evaluate(async () => (await import('/js/data/repos.js')).setSetting(globalThis.__vemoProbe.db, 'studentName', 'Sara'));
  const seen = [];
  for (let i = 0; i < 4; i += 1) {
    await goTo(page, 'books');
    await goTo(page, 'home');
    assert.equal(await text(page, '.home-hello'), 'Hi Sara!');
    const line = await page.$eval('.home-greet', (el) => ({ id: el.dataset.line, text: el.textContent }));
    assert.ok(line.id && line.text, 'a line is shown');
    assert.equal(await page.evaluate(() => localStorage.getItem('vemo.greet.last')), line.id);
    if (seen.length) assert.notEqual(line.id, seen[seen.length - 1], 'never the same line twice in a row');
    seen.push(line.id);
  }
  await context.close();
});

test('right after setup Home offers the tour once; "No, thanks" takes it away for good', async () => {
  const { page, context } = await startLogApp(h, { setUp: false });
  await homeSettled(page);
  await page.waitForSelector('.home-offer');
  assert.equal(await text(page, '.home-offer .card-title'), 'Quick tour?');
  await goTo(page, 'books');
  await goTo(page, 'home');
  assert.equal(await page.locator('.home-offer').count(), 1, 'still offered until answered');
  await page.click('.home-offer [data-act="later"]');
  assert.equal(await page.locator('.home-offer').count(), 0);
  await goTo(page, 'books');
  await goTo(page, 'home');
  assert.equal(await page.locator('.home-offer').count(), 0);
  await open(page, h, '#/home');
  await homeSettled(page);
  assert.equal(await page.locator('.home-offer').count(), 0, 'not offered on a later start');
  await context.close();
});

test('"Let\'s go" on the tour offer runs the books topic', async () => {
  const { page, context } = await startLogApp(h, { setUp: false });
  await page.waitForSelector('.home-offer');
  await page.click('.home-offer [data-act="go"]');
  await page.waitForFunction(() => location.hash.startsWith('#/books'));
  await context.close();
});

const THEMES = ['midnightForest', 'peachMint', 'dusk', 'matcha', 'ink'];
const WIDTHS = [1200, 700];

// Anything of Home that reaches past the page's edge, as text.
const overflowing = () => {
  const page = document.querySelector('#page .home-page').getBoundingClientRect();
  const out = [];
  if (document.documentElement.scrollWidth > innerWidth) out.push(`document ${document.documentElement.scrollWidth} > ${innerWidth}`);
  for (const el of document.querySelectorAll('#page .home-page *')) {
    if (el.closest('.mascot') || el.getClientRects().length === 0) continue;
    const r = el.getBoundingClientRect();
    if (r.left < page.left - 1 || r.right > page.right + 1) out.push(`${el.tagName.toLowerCase()}.${[...el.classList].join('.')}`);
  }
  return out;
};

for (const lang of ['fa', 'en']) {
  test(`Home filled in, ${lang}: axe finds nothing, nothing overflows in five themes at ${WIDTHS.join(' and ')} px; screenshots in test-artifacts`, async () => {
    const { page, context } = await startLogApp(h, { lang, prefs: { reduceMotion: true }, time: new Date('2026-12-15T10:30:00') });
    const fa = lang === 'fa';
    await page.evaluate(async (name) => (await import('/js/data/repos.js')).setSetting(globalThis.__vemoProbe.db, 'studentName', name),
      fa ? 'سارا' : 'Sara');
    const book = await addBook(page, fa ? { ...PHYSICS, title: 'فیزیک جامع' } : PHYSICS);
    const day = await today(page);
    for (let i = 0; i < 5; i += 1) {
      await addTask(page, { title: fa ? `مرور فصل ${i + 1} فیزیک` : `Review physics chapter ${i + 1}`, day, startMin: 660 + i * 60, bookId: book.id });
    }
    await clockDoes(page, 'start', { mode: 'stopwatch' });
    await page.evaluate(async (bookId) => {
      const { logAttempt } = await import('/js/data/attempts.js');
      for (let n = 1; n <= 3; n += 1) await logAttempt(globalThis.__vemoProbe.db, { bookId, number: n, chosen: 1, selfResult: n === 3 ? 'wrong' : 'correct' });
    }, book.id);
    await goTo(page, 'books');
    await goTo(page, 'home');
    // The card as a recount result fills it, drawn again after every redraw: which recount result the
    // page holds at that moment depends on the machine's speed.
    const showAchievement = () => page.evaluate(async () => {
      (await import('/js/pages/home.js')).fillLatestAchievement({ achievements: [{ code: 'first_book', unlocked: true, unlockedAt: Date.now() }] });
      return !document.querySelector('.home-ach').hidden;
    });
    assert.equal(await showAchievement(), true);
    await page.waitForSelector('.bk-remind');
    assert.deepEqual(await axeViolations(page), []);
    assert.deepEqual(await a11yProblems(page), []);
    for (const theme of THEMES) {
      await useTheme(page, theme);
      for (const width of WIDTHS) {
        await page.setViewportSize({ width, height: 1700 });
        await page.waitForFunction((narrow) => document.getElementById('rail').classList.contains(narrow ? 'bottombar' : 'rail'), width <= 700);
        await homeSettled(page);
        await showAchievement();
        await page.evaluate(() => document.fonts.ready.then(() => undefined));
        assert.deepEqual(await page.evaluate(overflowing), [], `${theme} at ${width}`);
        // The page scrolls inside its own box, so for its picture the window is made tall enough to show all of it.
        const tall = await page.evaluate(() => {
          const box = document.getElementById('page');
          return window.innerHeight + box.scrollHeight - box.clientHeight;
        });
        if (SCREENSHOTS && tall > 1700) {
          await page.setViewportSize({ width, height: tall });
          await homeSettled(page);
          await showAchievement();
        }
        await h.shot(page, `home-${lang}-${theme}-${width}.png`, { fullPage: true });
      }
    }
    assert.deepEqual(page.errors, []);
    await context.close();
  });
}
