import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarness } from './harness.mjs';
import { finishSetup, open, visible } from './app-support.mjs';
import { afterFrames, settled } from './waits.mjs';

const h = useHarness();

const go = (page, route) => page.evaluate((r) => { location.hash = `#/${r}`; }, route);
const lit = (page) => page.$$eval('#rail .nav-item[aria-current="page"]', (items) => items.map((i) => i.id));
const title = (page) => page.textContent('#page .page-title');
// Resolves once the page with that title is drawn (the route change is handled a moment after the hash changes).
const drawn = async (page, label) => {
  await page.waitForFunction((l) => document.querySelector('#page .page-title')?.textContent === l, label);
  return label;
};

// The pill's slide and the labels growing in are what these tests follow: the program moves in them.
test('after setup the rail appears, every section draws, and the lit item and pill follow', async () => {
  const page = await h.newPage({ prefs: { lang: 'en', reduceMotion: false } });
  await open(page, h);
  await finishSetup(page);
  assert.equal(await page.getAttribute('#rail', 'class'), 'rail glass');
  const ids = await page.$$eval('#rail .nav-item', (items) => items.map((i) => i.id));
  assert.deepEqual(ids, ['nav-home', 'nav-log', 'nav-answers', 'nav-books', 'nav-exams', 'nav-stats', 'nav-timer',
    'nav-planner', 'nav-ai', 'nav-more']);
  assert.equal(await page.textContent('#rail .rail-name'), 'Vemo');
  assert.equal(await page.textContent('#rail .rail-foot'), 'A little, every day');
  const expected = {
    home: 'Hi!', log: 'Log question', answers: 'Book and exam keys', books: 'Reference books', exams: 'Exams',
    stats: 'Statistics', timer: 'Study timer', planner: 'Planner', ai: 'AI', more: 'More',
  };
  for (const [id, label] of Object.entries(expected)) {
    await page.click(`#nav-${id}`);
    await page.waitForFunction((r) => location.hash === `#/${r}`, id);
    assert.equal(await drawn(page, label), label, id);
    assert.deepEqual(await lit(page), [`nav-${id}`]);
  }
  // The pill rests on the lit item once its slide has ended.
  await settled(page, '#rail .nav-pill');
  const [pillTop, itemTop, pillHeight] = await page.evaluate(() => {
    const pill = document.querySelector('#rail .nav-pill').getBoundingClientRect();
    const item = document.querySelector('#nav-more').getBoundingClientRect();
    return [Math.round(pill.top), Math.round(item.top), Math.round(pill.height)];
  });
  assert.equal(pillTop, itemTop);
  assert.equal(pillHeight, 44);

  await go(page, 'more/league');
  await page.waitForSelector('.league-page');
  assert.equal(await page.getAttribute('#lg-back', 'href'), '#/more');
  assert.deepEqual(await lit(page), ['nav-more']);
  // An unknown page of a section draws the section's main page.
  await go(page, 'log/whatever');
  await page.waitForFunction(() => document.querySelector('#page .log-page.log-one .log-tabs a[aria-current="page"][href="#/log"]'));
  assert.deepEqual(page.errors, []);
});

test('at 650 px the bar holds five items, stats lights "more", and "more" opens the sheet', async () => {
  const page = await h.newPage({ prefs: { lang: 'en', reduceMotion: false }, viewport: { width: 650, height: 800 }, setUp: true });
  await open(page, h);
  await finishSetup(page);
  assert.equal(await page.getAttribute('#rail', 'class'), 'bottombar glass');
  assert.deepEqual(await page.$$eval('#rail .nav-item', (items) => items.map((i) => i.id)),
    ['nav-home', 'nav-log', 'nav-timer', 'nav-planner', 'nav-more']);
  assert.equal(await page.textContent('#nav-timer .nav-label'), 'Timer');
  assert.equal(await page.$('#rail .rail-brand'), null);
  await go(page, 'stats');
  await drawn(page, 'Statistics');
  assert.deepEqual(await lit(page), ['nav-more']);
  assert.equal(await visible(page, '#nav-more .nav-label'), true);
  assert.equal(await visible(page, '#nav-home .nav-label'), false);
  // A tooltip names an item only where its label is not shown.
  const tips = () => page.$$eval('#rail .nav-item', (items) => items.map((i) => i.getAttribute('title')));
  assert.deepEqual(await tips(), ['Home', 'Log question', 'Timer', 'Planner', null]);

  await page.click('#nav-more');
  await page.waitForSelector('.sheet .nav-sheet');
  assert.equal(await page.textContent('.sheet .sheet-title'), 'All sections');
  const rows = await page.$$eval('.nav-sheet [data-go]', (r) => r.map((x) => [x.dataset.go, x.textContent,
    x.getAttribute('aria-current')]));
  assert.deepEqual(rows, [['answers', 'Book and exam keys', null], ['books', 'Reference books', null],
    ['exams', 'Exams', null], ['stats', 'Statistics', 'page'], ['ai', 'AI', null], ['more', 'Settings and about', null]]);
  assert.equal(await page.evaluate(() => location.hash), '#/stats', 'the sheet does not navigate by itself');
  await page.click('.nav-sheet [data-go="books"]');
  await page.waitForFunction(() => location.hash === '#/books');
  await page.waitForFunction(() => !document.querySelector('.scrim:not(.closing)'));
  await drawn(page, 'Reference books');

  // The pill takes the lit item's final width once its label has grown in and its slide has ended,
  // and follows the item when it changes size later (a late font, a longer label).
  const widths = () => page.evaluate(() => [document.querySelector('#rail .nav-pill'), document.querySelector('#nav-timer')]
    .map((el) => Math.round(el.getBoundingClientRect().width)));
  await go(page, 'timer');
  await settled(page, '#nav-timer .nav-label');
  await settled(page, '#rail .nav-pill');
  const [pill, item] = await widths();
  assert.equal(pill, item);
  await page.evaluate(() => { document.querySelector('#nav-timer .nav-label').textContent = 'Study timer'; });
  await afterFrames(page);
  const [longerPill, longerItem] = await widths();
  assert.ok(longerItem > item, `the item grew (${item} → ${longerItem} px)`);
  assert.equal(longerPill, longerItem, 'the pill followed without a new selection');

  // Widening the window brings the rail back.
  await page.setViewportSize({ width: 1200, height: 800 });
  await page.waitForFunction(() => document.querySelector('#rail').className === 'rail glass');
  assert.equal(await page.$$eval('#rail .nav-item', (i) => i.length), 10);
  assert.deepEqual(await tips(), Array(10).fill(null), 'no tooltip repeats a label on the wide rail');
  await page.setViewportSize({ width: 900, height: 800 });
  await page.waitForFunction(() => document.querySelector('#nav-home').getAttribute('title') === 'Home');
  assert.equal((await tips()).filter(Boolean).length, 10, 'the icons-only rail keeps them');
  assert.deepEqual(page.errors, []);
});

test('the quick-log button: where it shows, where it does not, and its preference', async () => {
  const page = await h.newPage({ prefs: { lang: 'en' }, setUp: true });
  await open(page, h);
  await finishSetup(page);
  const cases = [
    ['home', true], ['log/batch', false], ['books/new', false], ['answers/b1/c1', false], ['answers/b1', true],
    ['exams/e1/take', false], ['exams/e1', true], ['timer/focus', false], ['more', true], ['more/gallery', false],
  ];
  for (const [route, shown] of cases) {
    await go(page, route);
    await page.waitForFunction((r) => document.querySelector('#page').dataset.route === r, route);
    assert.equal(Boolean(await page.$('#quick-fab.quick-fab')), shown, route);
  }
  await go(page, 'home');
  await page.waitForSelector('#quick-fab');
  assert.equal(await page.getAttribute('#quick-fab', 'aria-label'), 'Quick log');
  await page.evaluate(async () => (await import('/js/prefs.js')).setPref('quickLogButton', false));
  assert.equal(await page.$('#quick-fab'), null);
  await page.evaluate(async () => (await import('/js/prefs.js')).setPref('quickLogButton', true));
  assert.ok(await page.$('#quick-fab'));
  assert.deepEqual(page.errors, []);
});

test('switching the language redraws the navigation, the page and the quick-log button', async () => {
  const page = await h.newPage({ prefs: { lang: 'en' }, setUp: true });
  await open(page, h);
  await finishSetup(page);
  await go(page, 'timer');
  await drawn(page, 'Study timer');
  await page.evaluate(async () => (await import('/js/prefs.js')).setPref('lang', 'fa'));
  assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
  assert.equal(await page.textContent('#nav-timer .nav-label'), 'تایمر مطالعه');
  assert.equal(await title(page), 'تایمر مطالعه');
  assert.equal(await page.getAttribute('#quick-fab', 'aria-label'), 'ثبت سریع');
  // The window's title names the page, and the navigation its sections, in the new language.
  assert.equal(await page.title(), 'تایمر مطالعه · ویمو');
  assert.equal(await page.getAttribute('#rail', 'aria-label'), 'بخش‌ها');
  assert.deepEqual(await lit(page), ['nav-timer']);
  assert.deepEqual(page.errors, []);
});

test('the leave guard: "Stay" keeps the editor and its lit item, "Discard changes" goes on', async () => {
  const page = await h.newPage({ prefs: { lang: 'en' }, setUp: true });
  await open(page, h);
  await finishSetup(page);
  await go(page, 'books');
  await drawn(page, 'Reference books');
  const marker = await page.evaluate(async () => {
    const ui = await import('/js/ui.js');
    ui.setLeaveGuard({ route: 'books', dirty: () => true });
    document.querySelector('#page > .page').dataset.marker = 'editor';
    return document.querySelector('#page > .page').dataset.marker;
  });
  assert.equal(marker, 'editor');
  await page.click('#nav-timer');
  await page.waitForSelector('.scrim:not(.closing) .dialog');
  assert.equal(await page.textContent('.scrim:not(.closing) .dialog-title'), "Changes aren't saved");
  assert.equal(await page.textContent('.scrim:not(.closing) [data-act="confirm"]'), 'Discard changes');
  assert.equal(await page.evaluate(() => location.hash), '#/books');
  await page.click('.scrim:not(.closing) [data-act="cancel"]');
  await page.waitForFunction(() => !document.querySelector('.scrim:not(.closing)'));
  assert.equal(await page.evaluate(() => location.hash), '#/books');
  assert.equal(await page.getAttribute('#page > .page', 'data-marker'), 'editor', 'the editor was not drawn again');
  assert.deepEqual(await lit(page), ['nav-books']);

  await page.click('#nav-timer');
  await page.waitForSelector('.scrim:not(.closing) .dialog');
  await page.click('.scrim:not(.closing) [data-act="confirm"]');
  await page.waitForFunction(() => location.hash === '#/timer');
  await drawn(page, 'Study timer');
  assert.deepEqual(await lit(page), ['nav-timer']);
  assert.equal(await page.evaluate(async () => (await import('/js/ui.js')).getLeaveGuard()), null);
  assert.deepEqual(page.errors, []);
});
