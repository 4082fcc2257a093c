// The More page in Chromium: the version row's taps into the gallery (fake clock), the switches and
// their side effects, the name dialog, the language change, the notification question, the link rows,
// the gallery's speed meter; and screenshots in both languages, every theme and two widths.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { SCREENSHOTS, useHarness } from './harness.mjs';
import { finishSetup, useTheme, waitForAnswer, watchHooks } from './app-support.mjs';
import { go } from './log-support.mjs';
import { motionEnded, pauseClock } from './waits.mjs';

const SLOW = 120000;
const h = useHarness();

async function startApp({ lang = 'en', prefs = {}, clock = false, reducedMotion = 'no-preference', viewport, bridge } = {}) {
  const context = await h.newContext({ prefs: { lang, ...prefs }, reducedMotion, setUp: bridge ? undefined : { name: 'Sara' }, ...(viewport ? { viewport } : {}) });
  const page = await context.newPage();
  page.setDefaultTimeout(SLOW);
  await watchHooks(page);
  if (clock) await page.clock.install({ time: new Date(2026, 10, 5, 10, 0) });
  await page.goto(h.url('/index.html'));
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  if (bridge) await page.evaluate((o) => globalThis.vemoBridgeDouble.configure(o), bridge);
  await finishSetup(page, { name: 'Sara' });
  await go(page, 'more');
  await page.waitForSelector('.more-page .more-name-value');
  return { page, context };
}

// The fake clock stands still from here on, so only runFor moves it, however busy the machine is.
const freeze = (page) => pauseClock(page);

const toastText = (page) => page.evaluate(() => globalThis.__vemoToastLog.at(-1) ?? null);
const toastSeen = (page, text) => page.waitForFunction((want) => globalThis.__vemoToastLog.includes(want), text);
const switchOf = (page, pref) => `.more-page .switch[data-pref="${pref}"]`;

test('five quick taps on the version row open the gallery; a 1.5 s pause starts the count over', async () => {
  const { page, context } = await startApp({ clock: true });
  await freeze(page);
  const tap = () => page.click('.more-version');
  await tap();
  assert.equal(await toastText(page), null, 'the first tap says nothing');
  const left = [];
  for (let i = 0; i < 3; i += 1) {
    await tap();
    left.push(await toastText(page));
  }
  assert.deepEqual(left, ['3 more taps…', '2 more taps…', '1 more tap…']);
  await page.clock.runFor(1500);
  await tap();
  await tap();
  assert.equal(await toastText(page), '3 more taps…', 'the pause started the count again');
  await page.clock.runFor(1400);
  await tap();
  await tap();
  await tap();
  await page.waitForFunction(() => location.hash === '#/more/gallery');
  await page.waitForSelector('.gallery-page');
  assert.equal(await page.$('#quick-fab:not([hidden])'), null, 'no quick-log button on the gallery');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('reduced motion asked by the system shows the switch on and locked', async () => {
  // The student's own setting is off: the switch is on only because the system asks.
  const { page, context } = await startApp({ reducedMotion: 'reduce', prefs: { reduceMotion: false } });
  const sw = switchOf(page, 'reduceMotion');
  assert.equal(await page.getAttribute(sw, 'aria-checked'), 'true');
  assert.equal(await page.$eval(sw, (b) => b.disabled), true);
  assert.match(await page.textContent('#more-reduceMotion-note'), /system/i);
  await context.close();
});

test('switches store their preference; the volume slider follows the two sounds', async () => {
  const { page, context } = await startApp();
  const prefs = () => page.evaluate(() => JSON.parse(localStorage.getItem('vemo.prefs.v1')));
  await page.click(switchOf(page, 'lite'));
  await page.click(switchOf(page, 'quickLogButton'));
  assert.equal((await prefs()).lite, true);
  assert.equal((await prefs()).quickLogButton, false);
  await page.waitForFunction(() => document.documentElement.classList.contains('lite'));
  assert.equal(await page.$eval('#more-volume', (s) => s.disabled), false);
  await page.click(switchOf(page, 'sound'));
  assert.equal(await page.$eval('#more-volume', (s) => s.disabled), false, 'button sounds still on');
  await page.click(switchOf(page, 'uiSound'));
  assert.equal(await page.$eval('#more-volume', (s) => s.disabled), true);
  await page.click(switchOf(page, 'uiSound'));
  await page.$eval('#more-volume', (s) => {
    s.value = '0.25';
    s.dispatchEvent(new Event('input', { bubbles: true }));
  });
  assert.equal((await prefs()).soundVolume, 0.25);
  await page.click('.theme-card[data-theme="ink"]');
  assert.equal((await prefs()).theme, 'ink');
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'ink');
  assert.equal(await page.getAttribute('.theme-card[data-theme="ink"]', 'aria-pressed'), 'true');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('the name dialog saves a cleaned name; blanks only are stored as empty', async () => {
  const { page, context } = await startApp();
  await page.waitForFunction(() => document.querySelector('.more-name-value').textContent !== '…');
  assert.equal(await page.textContent('.more-name-value'), 'Sara');
  await page.click('.more-name');
  assert.equal(await page.inputValue('#more-name-input'), 'Sara', 'the dialog starts from the stored name');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.scrim:not(.closing)'));
  const rename = async (text) => {
    await page.click('.more-name');
    await page.waitForSelector('.scrim:not(.closing) #more-name-input');
    await page.fill('#more-name-input', text);
    await page.click('.scrim:not(.closing) [data-act="submit"]');
    await page.waitForFunction(() => !document.querySelector('.scrim:not(.closing)'));
  };
  await rename('  Sara   Tehrani ');
  assert.equal(await page.textContent('.more-name-value'), 'Sara Tehrani');
  assert.equal(await toastText(page), 'Saved ✓');
  await rename('    ');
  assert.equal(await page.textContent('.more-name-value'), 'Not set yet');
  const stored = await waitForAnswer(page, async () => {
    const { getSetting } = await import('/js/data/repos.js');
    return { v: await getSetting(globalThis.__vemoProbe.db, 'studentName', null) };
  });
  assert.equal(stored.v, '');
  await context.close();
});

test('choosing Persian changes the language a quarter second later and draws More again', async () => {
  const { page, context } = await startApp({ clock: true });
  await freeze(page);
  await page.click('.more-lang-slot [data-v="fa"]');
  await page.clock.runFor(200);
  assert.equal(await page.getAttribute('html', 'lang'), 'en');
  await page.clock.runFor(100);
  await page.waitForFunction(() => document.documentElement.lang === 'fa');
  await page.waitForSelector('.more-page .page-title');
  assert.equal(await page.textContent('#more-studySection'), 'درس خوندن');
  assert.equal(await page.getAttribute('html', 'dir'), 'rtl');
  await context.close();
});

test('turning notifications on asks first; a refusal stores false and says so', async () => {
  const { page, context } = await startApp({ bridge: { permission: 'default', permissionOnRequest: 'denied' } });
  const sw = switchOf(page, 'notifications');
  await page.click(sw);
  await page.waitForSelector('.scrim:not(.closing) .dialog');
  await page.click('.scrim:not(.closing) [data-act="cancel"]');
  assert.equal(await page.getAttribute(sw, 'aria-checked'), 'false');
  await page.click(sw);
  await page.click('.scrim:not(.closing) [data-act="confirm"]');
  await page.waitForFunction(() => globalThis.__vemoToastLog.some((x) => x.includes('Permission')));
  assert.equal(await page.getAttribute(sw, 'aria-checked'), 'false');
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('vemo.prefs.v1')).notifications), false);
  await page.evaluate(() => globalThis.vemoBridgeDouble.configure({ permission: 'default', permissionOnRequest: 'granted' }));
  await page.click(sw);
  await page.click('.scrim:not(.closing) [data-act="confirm"]');
  await page.waitForFunction((s) => document.querySelector(s).getAttribute('aria-checked') === 'true', sw);
  assert.equal(await toastText(page), 'Notifications are on.');
  await context.close();
});

test('link rows open and copy their address; a failed opening says so', async () => {
  const { page, context } = await startApp();
  await page.click('.more-link[data-link="bot"] [data-act="open"]');
  await waitForAnswer(page, () => globalThis.vemoBridgeDouble.openedUrls().length === 1);
  assert.deepEqual(await page.evaluate(() => globalThis.vemoBridgeDouble.openedUrls()), ['https://t.me/vemo_app_bot']);
  await page.evaluate(() => globalThis.vemoBridgeDouble.configure({ urlError: 'no browser' }));
  await page.click('.more-link[data-link="website"] [data-act="open"]');
  await toastSeen(page, "Couldn't open the link. You can copy it instead.");
  await context.close();
});

test('the rows show the stored figures and go where they say', async () => {
  const { page, context } = await startApp();
  // Each row fills on its own read, in no set order.
  await page.waitForFunction(() => /\d/.test(document.querySelector('.more-achievements .row-sub').textContent)
    && ['.more-track-value', '.more-subjects .row-sub', '.more-backup .row-sub']
      .every((sel) => !['…', '—'].includes(document.querySelector(sel).textContent)));
  assert.match(await page.textContent('.more-achievements .row-sub'), /^\d+ of \d+$/);
  assert.equal(await page.textContent('.more-track-value'), 'Natural Sciences');
  assert.equal(await page.textContent('.more-subjects .row-sub'), '9');
  assert.equal(await page.textContent('.more-backup .row-sub'), 'No backup made yet');
  const hrefs = await page.$$eval('.more-page a.list-row', (rows) => rows.map((r) => r.getAttribute('href')));
  assert.deepEqual(hrefs, ['#/more/tutorial', '#/more/subjects', '#/more/backup', '#/more/achievements', '#/more/share',
    '#/more/league', '#/more/extras']);
  await context.close();
});

test('the speed meter stays on after leaving the gallery and goes with its switch', async () => {
  const { page, context } = await startApp();
  await go(page, 'more/gallery');
  await page.click('#gl-perf');
  await page.waitForFunction(() => /^FPS \d+ · max \d+ ms/.test(document.querySelector('.perf-meter')?.textContent ?? ''));
  await go(page, 'more');
  assert.ok(await page.$('body > .perf-meter'));
  await go(page, 'more/gallery');
  assert.equal(await page.getAttribute('#gl-perf', 'aria-checked'), 'true');
  await page.click('#gl-perf');
  assert.equal(await page.$('.perf-meter'), null);
  assert.deepEqual(page.errors, []);
  await context.close();
});

const THEME_IDS = ['midnightForest', 'peachMint', 'dusk', 'matcha', 'ink'];

test('screenshots: More in both languages, every theme, 1200 and 700 px; the gallery', async () => {
  for (const lang of ['fa', 'en']) {
    for (const width of [1200, 700]) {
      const { page, context } = await startApp({ lang, viewport: { width, height: 900 } });
      for (const theme of THEME_IDS) {
        await useTheme(page, theme);
        await motionEnded(page);
        const over = await page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth
          || [...document.querySelectorAll('.more-page *')].some((e) => e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflowX === 'hidden'));
        assert.equal(over, false, `${lang} ${width} ${theme} overflows`);
        if (SCREENSHOTS) {
          // The page scrolls inside its own box, so the window is made tall enough to show all of it.
          const tall = await page.evaluate(() => document.getElementById('page').scrollHeight + 40);
          await page.setViewportSize({ width, height: Math.max(900, tall) });
          await h.shot(page, `more-${lang}-${width}-${theme}.png`);
          await page.setViewportSize({ width, height: 900 });
        }
      }
      if (width === 1200) {
        await go(page, 'more/gallery');
        await page.waitForSelector('.gallery-page .gl-mascot svg');
        await motionEnded(page);
        if (SCREENSHOTS) {
          const tall = await page.evaluate(() => document.getElementById('page').scrollHeight + 40);
          await page.setViewportSize({ width, height: Math.max(900, tall) });
          await h.shot(page, `gallery-${lang}.png`);
        }
      }
      await context.close();
    }
  }
});
