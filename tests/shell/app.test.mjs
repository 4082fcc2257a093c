import './own-desktop.mjs';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PAGE_READY, clickWhenThere, newHome, waitFor } from './support.mjs';
import { startSession } from './webdriver.mjs';

const STATE = `return {
  hash: location.hash,
  route: document.querySelector('#page').dataset.route || null,
  lang: document.documentElement.lang,
  dir: document.documentElement.dir,
  onboarding: document.body.classList.contains('onboarding'),
  rail: getComputedStyle(document.querySelector('#rail')).display !== 'none',
  font: getComputedStyle(document.querySelector('#page .page-title')).fontFamily.split(',')[0].replace(/"/g, ''),
  fontLoaded: [...document.fonts].some((f) => f.family.replace(/"/g, '') === 'Vazirmatn' && f.status === 'loaded'),
  // The page's name: Home's heading greets, and names the page in its data-title.
  title: ((h) => h?.dataset.title ?? h?.textContent)(document.querySelector('#page .page-title')),
}`;

test('first launch shows setup in Persian, right to left; after setup and a restart Home opens with the subjects kept', async () => {
  const { env } = newHome();
  let session = await startSession(env);
  try {
    await waitFor(() => session.execute(PAGE_READY), { what: 'the first page' });
    await waitFor(() => session.execute('return document.fonts.status === "loaded"'), { what: 'the fonts' });
    const first = await session.execute(STATE);
    assert.deepEqual(
      { hash: first.hash, lang: first.lang, dir: first.dir, onboarding: first.onboarding, rail: first.rail, font: first.font },
      { hash: '#/welcome', lang: 'fa', dir: 'rtl', onboarding: true, rail: false, font: 'Vazirmatn' },
    );
    assert.equal(first.fontLoaded, true, 'Vazirmatn is in use');
    assert.equal(first.title, 'به ویمو خوش اومدی!');

    await clickWhenThere(session, '#welcome-skip');
    await clickWhenThere(session, '.track-card[data-track="science"]');
    await clickWhenThere(session, '#welcome-start');
    await waitFor(async () => (await session.execute('return location.hash')) === '#/home', { what: 'Home' });
  } finally {
    await session.close();
  }

  session = await startSession(env);
  try {
    await waitFor(() => session.execute(PAGE_READY), { what: 'the first page after the restart' });
    const again = await session.execute(STATE);
    assert.equal(again.route, 'home');
    assert.equal(again.onboarding, false);
    assert.equal(again.rail, true);
    assert.equal(again.title, 'خونه');
    await session.execute('location.hash = "#/more/subjects"');
    const names = await waitFor(() => session.execute(
      'const n = [...document.querySelectorAll(".subject-row[data-id] .row-title")].map((x) => x.textContent); return n.length ? n : null',
    ), { what: 'the subjects' });
    assert.deepEqual(names, ['زیست‌شناسی', 'شیمی', 'فیزیک', 'ریاضی', 'زمین‌شناسی', 'ادبیات فارسی', 'عربی', 'دین و زندگی',
      'زبان انگلیسی']);
  } finally {
    await session.close();
  }
});
