import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarness } from './harness.mjs';

const FIXTURE = '/__test__/i18n.html';
const DEFAULTS = {
  theme: 'midnightForest', lang: 'fa', reduceMotion: false, mascotAnimations: true, mascotSpeech: true,
  lite: false, sound: true, uiSound: true, soundVolume: 0.6, quickLogButton: true, notifications: false,
  showQuestionTimer: true,
};

const h = useHarness();

async function open(options = {}, setup) {
  const context = await h.newContext({ bridge: false, ...options });
  if (setup) await setup(context);
  const page = await context.newPage();
  await page.goto(h.url(FIXTURE));
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  return page;
}

const look = (page) => page.evaluate(() => {
  const root = document.documentElement;
  return {
    lang: root.lang,
    dir: root.dir,
    theme: root.dataset.theme,
    dark: root.dataset.dark,
    scheme: root.style.colorScheme,
    bg0: root.style.getPropertyValue('--bg0'),
    onAccent: root.style.getPropertyValue('--on-accent'),
  };
});

test('the default look is Persian, right to left, in Midnight Forest', async () => {
  const page = await open();
  assert.deepEqual(await look(page), {
    lang: 'fa', dir: 'rtl', theme: 'midnightForest', dark: '1', scheme: 'dark', bg0: '#06100C', onAccent: '#04261A',
  });
  assert.equal(await page.textContent('#probe'), 'ویمو');
  assert.deepEqual(page.errors, []);
});

test('setLang switches the document direction both ways', async () => {
  const page = await open();
  await page.evaluate(() => window.vemoTest.setLang('en'));
  assert.deepEqual(await page.evaluate(() => [document.documentElement.lang, document.documentElement.dir]), ['en', 'ltr']);
  assert.equal(await page.evaluate(() => window.vemoTest.digits('0.19.0')), '0.19.0');
  await page.evaluate(() => window.vemoTest.setLang('fa'));
  assert.deepEqual(await page.evaluate(() => [document.documentElement.lang, document.documentElement.dir]), ['fa', 'rtl']);
  assert.equal(await page.evaluate(() => window.vemoTest.digits('0.19.0')), '۰.۱۹.۰');
});

test('a stored English choice starts the page left to right', async () => {
  const page = await open({ prefs: { lang: 'en' } });
  const { lang, dir, theme } = await look(page);
  assert.deepEqual({ lang, dir, theme }, { lang: 'en', dir: 'ltr', theme: 'midnightForest' });
  assert.equal(await page.textContent('#probe'), 'Vemo');
});

test('Peach–Mint is a light theme', async () => {
  const page = await open({ prefs: { theme: 'peachMint' } });
  const { theme, dark, scheme, onAccent } = await look(page);
  assert.deepEqual({ theme, dark, scheme, onAccent }, { theme: 'peachMint', dark: '0', scheme: 'light', onAccent: '#FFFFFF' });
});

test('"Follow system" follows a dark-mode change while the page is open', async () => {
  const page = await open({ prefs: { theme: 'system' }, colorScheme: 'light' });
  assert.equal((await look(page)).theme, 'peachMint');
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'dusk');
  assert.equal((await look(page)).dark, '1');
  await page.emulateMedia({ colorScheme: 'light' });
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'peachMint');
  assert.equal((await look(page)).dark, '0');
});

test('a broken stored record gives the defaults and the next setPref repairs it', async () => {
  const page = await open({}, (context) => context.addInitScript(() => {
    if (!sessionStorage.getItem('broken-set')) {
      localStorage.setItem('vemo.prefs.v1', '{"theme": "dusk", lang: en');
      sessionStorage.setItem('broken-set', '1');
    }
  }));
  assert.deepEqual(await page.evaluate(() => ({ ...window.vemoTest.getPrefs() })), DEFAULTS);
  assert.equal((await look(page)).theme, 'midnightForest');
  await page.evaluate(() => window.vemoTest.setPref('lang', 'en'));
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('vemo.prefs.v1')));
  assert.deepEqual(stored, { ...DEFAULTS, lang: 'en' });
  assert.equal((await look(page)).dir, 'ltr');
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  assert.equal((await look(page)).lang, 'en');
  assert.deepEqual(page.errors, []);
});

test('a stored theme or language this version does not know falls back to the default', async () => {
  const page = await open({ prefs: { theme: 'neon', lang: 'de', sound: false, liteChecked: undefined, mascotAnimations: undefined, reduceMotion: undefined } });
  assert.deepEqual(await page.evaluate(() => ({ ...window.vemoTest.getPrefs() })), { ...DEFAULTS, sound: false });
  const { lang, theme } = await look(page);
  assert.deepEqual({ lang, theme }, { lang: 'fa', theme: 'midnightForest' });
  assert.deepEqual(page.errors, []);
});
