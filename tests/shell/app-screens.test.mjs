// Pictures of the first-launch page and the subjects page in the real program, in both languages,
// for a person to look at (test-artifacts/app-shell-*.png), taken in a run with --screenshots as the
// page tests' are; every run goes the same way through both languages and setup.
import './own-desktop.mjs';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { PAGE_READY, ROOT, clickWhenThere, mainWindow, newHome, waitFor } from './support.mjs';
import { startSession } from './webdriver.mjs';

const ARTIFACTS = join(ROOT, 'test-artifacts');

// Under the test display the web view's default renderer leaves nothing that the X tools can
// capture; the shared-memory renderer draws into the window itself.
const CAPTURE_ENV = { WEBKIT_DISABLE_DMABUF_RENDERER: '1' };
const PICTURES = Boolean(process.env.VEMO_SCREENSHOTS);

// The page is still once its fonts are in and every animation that ends has ended.
const STILL = `return document.fonts.status === 'loaded' && !document.getAnimations().some((a) => a.playState === 'running'
  && a.effect && a.effect.getComputedTiming().endTime !== Infinity);`;
// Resolves after the page has drawn three more frames.
const FRAMES = `return new Promise((resolve) => {
  const step = (left) => (left === 0 ? resolve(true) : requestAnimationFrame(() => step(left - 1)));
  step(3);
});`;

async function shoot(session, id, name) {
  if (!PICTURES) return;
  await waitFor(() => session.execute(STILL), { what: `a still page for ${name}` });
  await session.execute(FRAMES);
  mkdirSync(ARTIFACTS, { recursive: true });
  const file = join(ARTIFACTS, name);
  // The window shows the page's last frame a moment after the page drew it.
  await waitFor(() => {
    execFileSync('import', ['-window', id, file]);
    return statSync(file).size > 20000;
  }, { interval: 250, what: `${name} to hold a picture` });
}

const setLang = (session, lang) => session.execute(
  `return import('/js/prefs.js').then((m) => { m.setPref('lang', '${lang}'); return document.documentElement.dir; })`,
);

test('pictures of setup and of the subjects page in Persian and English', { timeout: 900000 }, async () => {
  const { env } = newHome();
  const session = await startSession({ ...env, ...(PICTURES ? CAPTURE_ENV : {}) });
  try {
    await waitFor(() => session.execute(PAGE_READY),
      { what: 'the first page' });
    const id = PICTURES ? await mainWindow() : null;
    await shoot(session, id, 'app-shell-setup-fa.png');
    assert.equal(await setLang(session, 'en'), 'ltr');
    await shoot(session, id, 'app-shell-setup-en.png');
    assert.equal(await setLang(session, 'fa'), 'rtl');
    for (const css of ['#welcome-skip', '.track-card[data-track="science"]']) await clickWhenThere(session, css);
    await shoot(session, id, 'app-shell-setup-subjects-fa.png');
    await clickWhenThere(session, '#welcome-start');
    await waitFor(async () => (await session.execute('return location.hash')) === '#/home', { what: 'Home' });
    await session.execute('location.hash = "#/more/subjects"');
    await waitFor(() => session.execute('return document.querySelectorAll(".subject-row[data-id]").length === 9'),
      { what: 'the subjects' });
    await shoot(session, id, 'app-shell-subjects-fa.png');
    await setLang(session, 'en');
    await shoot(session, id, 'app-shell-subjects-en.png');
  } finally {
    await session.close();
  }
});
