// Every page and pop-up the program has, by keyboard and screen reader: axe-core's WCAG 2.1 AA rules in
// both languages and a light and a dark theme, nothing under the quick-log button, where the focus goes,
// and screenshots of the setup steps and Subjects.
//
// A new page adds its route to ROUTES, and each of its pop-ups a row to POPUPS.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ARTIFACTS, useHarness } from './harness.mjs';
import { finishSetup, open, ready, useTheme } from './app-support.mjs';
import { afterFrames, motionEnded, watchFor } from './waits.mjs';
import { COLOUR_RULES, axeViolations } from './log-support.mjs';

const THEMES = ['peachMint', 'midnightForest'];
const LANGS = ['fa', 'en'];
const LONG_NAMES = { fa: 'آرمان‌دخت صالحی‌نژادفر', en: 'Maximiliana Wolfeschlegel' };

// The pages after setup, by route.
const ROUTES = ['home', 'log', 'log/batch', 'log/recent', 'log/check', 'log/mistakes', 'answers', 'books',
  'books/new', 'exams', 'stats', 'timer', 'planner', 'ai', 'more', 'more/subjects', 'more/league',
  'more/achievements', 'more/backup', 'timer/focus', 'timer/history', 'timer/summary', 'planner/week', 'stats/exams',
  'stats/time', 'answers/books', 'answers/exams', 'answers/ai', 'answers/import', 'answers/review', 'more/extras',
  'more/gallery', 'more/share', 'more/tutorial', 'exams/new', 'exams/compare', 'exams/import', 'answers/exams/ai'];

const openSubjectForm = async (page) => {
  await page.click('.subject-add[data-add="other"]');
  await page.waitForSelector('.scrim:not(.closing) .subject-form');
};
const openEditForm = async (page) => {
  await page.click('.subject-row[data-id] [data-act="edit"]');
  await page.waitForSelector('.scrim:not(.closing) .subject-form [data-act="delete"]');
};

const openPlantSheet = async (page) => {
  await page.evaluate(async () => {
    const { openPlantSheet: open } = await import('/js/components/plant.js');
    const { stageOf } = await import('/js/core/plant.js');
    open({ ...stageOf(320), total: 320, today: { study: 40, questions: 12, reviews: 0, tasks: 0, exams: 0 }, todayTotal: 52 },
      { daily: { '2026-11-05': { study: 40.5, questions: 12, reviews: 0, tasks: 0, exams: 0 } }, today: '2026-11-05' });
  });
  await page.waitForSelector('.scrim:not(.closing) .plant-sheet');
};
const openForm = async (page, opener, form) => {
  await page.click(opener);
  await page.waitForSelector(`.scrim:not(.closing) ${form}`);
};
// A task is made through the editor the first time; its card's button opens the pop-up.
async function taskCardPopup(page, act, popup) {
  if (!(await page.$('#page .task-card'))) {
    await openForm(page, '#pl-add', '.task-editor');
    await page.fill('.scrim:not(.closing) .task-editor .te-title', 'Tt');
    await page.click('.scrim:not(.closing) .task-editor [data-act="submit"]');
    await page.waitForSelector('#page .task-card');
  }
  await page.click(`#page .task-card [data-act="${act}"]`);
  await page.waitForSelector(`.scrim:not(.closing) ${popup}`);
}
// The live card of a paused Pomodoro, and the setup card under it; no pop-up stays open.
async function startAndPause(page) {
  await page.click('.tm-modes [role="radio"]:last-child');
  await page.waitForSelector('#page .tm-break');
  await page.click('#tm-start');
  await page.waitForSelector('#page .tm-live [data-act="toggle"]');
  await page.click('#page .tm-live [data-act="toggle"]');
  await page.waitForSelector('#page .tm-setup');
}

// The first-launch steps, each from a freshly drawn welcome page.
const SETUP_STEPS = [
  { name: 'name step', show: async () => {} },
  { name: 'track step', show: (page) => page.click('#welcome-skip') },
  {
    name: 'subjects step',
    show: async (page) => {
      await page.click('#welcome-skip');
      await page.click('.track-card[data-track="science"]');
    },
  },
];

// The pop-ups, each opened on its route.
const POPUPS = [
  {
    name: 'CSV export',
    route: 'stats',
    show: async (page) => {
      await page.click('#page .st-csv');
      await page.waitForSelector('.scrim:not(.closing) .csv-dialog');
    },
  },
  { name: 'add subject', route: 'more/subjects', show: openSubjectForm },
  { name: 'name on More', route: 'more', show: (page) => openForm(page, '.more-name', '.more-name-dialog') },
  {
    name: 'what closing the window does',
    route: 'home',
    show: async (page) => {
      await page.evaluate(() => window.vemoBridgeDouble.requestClose('main'));
      await page.waitForSelector('.scrim:not(.closing) .tray-ask');
    },
  },
  {
    name: 'add subject with an error',
    route: 'more/subjects',
    show: async (page) => {
      await openSubjectForm(page);
      await page.click('.subject-form [data-act="save"]');
      await page.waitForSelector('.subject-form .field-error:not([hidden])');
    },
  },
  { name: 'edit subject', route: 'more/subjects', show: openEditForm },
  {
    name: 'delete a subject',
    route: 'more/subjects',
    show: async (page) => {
      await openEditForm(page);
      await page.click('.subject-form [data-act="delete"]');
      await page.waitForSelector('.scrim:not(.closing) .dialog:not(.subject-form)');
    },
  },
  {
    name: 'leave unsaved changes',
    route: 'more/subjects',
    show: async (page) => {
      await page.evaluate(async () => {
        (await import('/js/ui.js')).setLeaveGuard({ route: 'more/subjects', dirty: () => true });
        location.hash = '#/home';
      });
      await page.waitForSelector('.scrim:not(.closing) .dialog');
    },
    done: (page) => page.evaluate(async () => (await import('/js/ui.js')).setLeaveGuard(null)),
  },
  {
    name: 'quick log',
    route: 'home',
    show: async (page) => {
      await page.click('#quick-fab');
      await page.waitForSelector('.scrim:not(.closing) .quick-log .logger[aria-busy="false"]');
    },
  },
  {
    name: 'answer-key file that cannot be read',
    route: 'answers/books',
    show: async (page) => {
      await page.evaluate(() => {
        window.vemoBridgeDouble.putFile('/home/student/broken.vemo', '{"format":"vemo"}');
        window.vemoBridgeDouble.queueDialog('/home/student/broken.vemo');
      });
      await page.click('.answers-books [data-act="import"]');
      await page.waitForSelector('.scrim:not(.closing) .dialog-body');
    },
  },
  {
    name: 'exam file that cannot be read',
    route: 'exams',
    show: async (page) => {
      await page.evaluate(() => {
        window.vemoBridgeDouble.putFile('/home/student/broken.vemoexam', '{"format":"vemo","version":1}');
        window.vemoBridgeDouble.queueDialog('/home/student/broken.vemoexam');
      });
      await page.click('.exams-page [data-act="import"]');
      await page.waitForSelector('.scrim:not(.closing) .dialog-body');
    },
  },
  { name: 'sections sheet (phone)', route: 'stats', phone: true, show: (page) => page.click('#nav-more') },
  { name: 'plant sheet', route: 'more/achievements', show: openPlantSheet },
  {
    name: 'plant rules',
    route: 'more/achievements',
    show: async (page) => {
      await openPlantSheet(page);
      await page.click('.plant-sheet [data-act="how"]');
      await page.waitForSelector('.scrim:not(.closing) .plant-rules');
    },
  },
  {
    name: 'celebration banner',
    route: 'more/achievements',
    show: async (page) => {
      await page.evaluate(async () => (await import('/js/pages/achievements.js')).celebrate({
        codes: ['first_book', 'questions_100', 'hours_1', 'routine', 'first_exam'], stage: 2,
      }));
      await page.waitForSelector('.cel-banner');
    },
    done: (page) => page.evaluate(() => document.querySelectorAll('.cel-banner').forEach((el) => el.remove())),
  },
  {
    name: 'make a backup',
    route: 'more/backup',
    show: async (page) => {
      await page.click('#bk-make');
      await page.waitForSelector('.scrim:not(.closing) #bk-prefs');
    },
  },
  { name: 'add a session by hand', route: 'timer/history', show: (page) => openForm(page, '#ses-add', '.ses-dialog') },
  {
    name: 'a session typed wrong',
    route: 'timer/history',
    show: async (page) => {
      await openForm(page, '#ses-add', '.ses-dialog');
      await page.click('.scrim:not(.closing) .ses-dialog [data-act="submit"]');
      await page.waitForSelector('.scrim:not(.closing) .ses-dialog .fd-error:not([hidden])');
    },
  },
  { name: 'add a task', route: 'planner', show: (page) => openForm(page, '#pl-add', '.task-editor') },
  { name: 'task menu', route: 'planner', show: (page) => taskCardPopup(page, 'more', '.choose') },
  {
    name: 'move a task',
    route: 'planner',
    show: async (page) => {
      await taskCardPopup(page, 'more', '.choose');
      await page.click('.scrim:not(.closing) .choose .choose-actions button:nth-child(2)');
      await page.waitForSelector('.scrim:not(.closing) .move-dialog');
    },
  },
  {
    name: 'copy a week',
    route: 'planner/week',
    show: async (page) => {
      await page.click('#pl-copy');
      await page.waitForSelector('.scrim:not(.closing) .dialog');
    },
  },
  { name: 'a timed session', route: 'timer', show: startAndPause },
  {
    name: 'tutorial walkthrough',
    route: 'more/tutorial',
    show: async (page) => {
      await page.click('.tut-topic[data-topic="backup"]');
      await page.waitForSelector('.tut-layer[data-ready="1"]');
      await motionEnded(page);
    },
    done: async (page) => {
      await page.keyboard.press('Escape');
      await page.waitForSelector('.tut-layer', { state: 'detached' });
    },
  },
];

const h = useHarness();

const go = async (page, route) => {
  await page.evaluate((r) => { location.hash = `#/${r}`; }, route);
  await page.waitForFunction((r) => document.querySelector('#page').dataset.route === r
    && document.querySelector('#page .page-title') && !document.querySelector('#page [aria-busy="true"]'), route);
  if (route === 'more/subjects') await page.waitForSelector('.subject-group');
  if (route === 'more/achievements') await page.waitForSelector('.ach-body:not([aria-busy]) .ach-card');
  if (route === 'more/backup') await page.waitForSelector('.backup-page[aria-busy="false"] .ab-body[aria-busy="false"]');
  // Boxes are measured once the fonts are in, motion has ended and the layout has been drawn.
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  await motionEnded(page);
  await afterFrames(page);
};

async function closePopups(page) {
  while (await page.$('#overlays > .scrim:not(.closing)')) await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('#overlays > .scrim'));
}

const desktop = { width: 1200, height: 800 };
// The navigation follows the layout a moment after the window changes size.
async function resize(page, viewport) {
  await page.setViewportSize(viewport);
  await page.waitForFunction(() => document.getElementById('rail').classList
    .contains(matchMedia('(max-width: 700px)').matches ? 'bottombar' : 'rail'));
}
const phone = { width: 650, height: 800 };

// The theme is changed as the student changes it on More: the page stays as it is drawn.
const shownTheme = (page) => page.evaluate(() => document.documentElement.dataset.theme);

for (const lang of LANGS) {
  test(`axe finds nothing on any page or pop-up, in either theme: ${lang}`, async () => {
    const context = await h.newContext({ prefs: { lang, theme: THEMES[0], reduceMotion: true } });
    const page = await context.newPage();
    const found = {};
    // Each page and pop-up is checked in the theme it is shown in, then in the other one for what
    // colours decide: a walk through everything once, not once a theme.
    const note = async (name, on = page) => {
      const first = await shownTheme(on);
      for (const theme of [first, ...THEMES.filter((other) => other !== first)]) {
        if (theme !== first) {
          await useTheme(on, theme);
          assert.equal(await shownTheme(on), theme);
        }
        const violations = await axeViolations(on, theme === first ? {} : { rules: COLOUR_RULES });
        if (violations.length) found[`${name}, ${theme}`] = violations;
      }
    };
    for (const step of SETUP_STEPS) {
      await open(page, h, '#/welcome');
      await page.waitForSelector('#welcome-name');
      await step.show(page);
      await note(`setup: ${step.name}`);
    }
    await open(page, h, '#/welcome');
    await finishSetup(page);
    for (const route of ROUTES) {
      await go(page, route);
      await note(route);
    }
    for (const popup of POPUPS) {
      await resize(page, popup.phone ? phone : desktop);
      await go(page, popup.route);
      await popup.show(page);
      await note(popup.name);
      await closePopups(page);
      await popup.done?.(page);
    }
    await resize(page, phone);
    await go(page, 'more/subjects');
    await note('phone: more/subjects');
    await resize(page, desktop);

    // A second window of the program gets no data: the no-data page.
    const second = await context.newPage();
    await second.goto(h.url('/index.html#/timer'));
    await ready(second);
    await second.waitForSelector('.no-data');
    await note('no data', second);
    assert.deepEqual(found, {});
    assert.deepEqual([...page.errors, ...second.errors], []);
    await context.close();
  });
}

// The part of an element's box that is on screen: cut by every scrolling or clipping ancestor.
const FAB_OVERLAPS = () => {
  const fab = document.getElementById('quick-fab').getBoundingClientRect();
  const shown = (el) => {
    let r = el.getBoundingClientRect();
    let box = { l: r.left, t: r.top, r: r.right, b: r.bottom };
    for (let a = el.parentElement; a; a = a.parentElement) {
      const cs = getComputedStyle(a);
      if (cs.overflowX === 'visible' && cs.overflowY === 'visible') continue;
      r = a.getBoundingClientRect();
      box = { l: Math.max(box.l, r.left), t: Math.max(box.t, r.top), r: Math.min(box.r, r.right), b: Math.min(box.b, r.bottom) };
    }
    return box;
  };
  const focusable = [...document.querySelectorAll('a[href], button, input, select, textarea, [tabindex]')]
    .filter((el) => el.id !== 'quick-fab' && el.tabIndex >= 0 && !el.closest('[inert], #overlays')
      && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden');
  return focusable.filter((el) => {
    const b = shown(el);
    return b.r - b.l > 0 && b.b - b.t > 0 && b.l < fab.right && b.r > fab.left && b.t < fab.bottom && b.b > fab.top;
  }).map((el) => {
    const b = el.getBoundingClientRect();
    const p = document.getElementById('page').getBoundingClientRect();
    const where = (r) => [r.left, r.top, r.right, r.bottom].map(Math.round).join(',');
    return `${el.id || el.getAttribute('aria-label') || el.textContent.trim().slice(0, 30) || el.className}`
      + ` [${where(b)}; page ${where(p)}; fab ${where(fab)}; ${document.body.className}; ${innerWidth}x${innerHeight}]`;
  });
};

test('no control of any page lies under the quick-log button, at the top or scrolled to the end, wide or narrow', async () => {
  const page = await h.newPage({ prefs: { lang: 'fa', reduceMotion: true }, setUp: true });
  await open(page, h);
  await finishSetup(page);
  // The science track's nine subjects make Subjects scroll.
  const under = {};
  for (const viewport of [{ width: 1200, height: 800 }, { width: 760, height: 560 }, { width: 650, height: 800 }]) {
    await resize(page, viewport);
    for (const route of ROUTES) {
      await go(page, route);
      if (!(await page.$('#quick-fab'))) continue;
      for (const end of [false, true]) {
        await page.evaluate((bottom) => {
          const host = document.getElementById('page');
          host.scrollTop = bottom ? host.scrollHeight : 0;
        }, end);
        const hit = await page.evaluate(FAB_OVERLAPS);
        const name = `${viewport.width}x${viewport.height} ${route}${end ? ' (end)' : ''}`;
        if (!hit.length) continue;
        under[name] = hit;
        await page.screenshot({ path: `${ARTIFACTS}/under-quick-log ${name.replaceAll('/', '-')}.png` });
      }
    }
  }
  assert.deepEqual(under, {});
  assert.deepEqual(page.errors, []);
});

test('setup: each step takes the focus to its heading, and the window title names the page', async () => {
  const page = await h.newPage({ prefs: { lang: 'en', reduceMotion: true } });
  await open(page, h);
  await page.waitForFunction(() => document.activeElement?.id === 'welcome-name');
  assert.equal(await page.title(), 'Welcome to Vemo! · Vemo');
  const focused = () => page.evaluate(() => [document.activeElement.tagName, document.activeElement.textContent]);
  await page.keyboard.type('Sara');
  await page.keyboard.press('Enter');
  assert.deepEqual(await focused(), ['H2', 'Which track are you in?']);
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await page.waitForSelector('[data-step="subjects"]:not([hidden])');
  assert.deepEqual(await focused(), ['H2', 'Your subjects']);
  await page.click('#welcome-back');
  assert.deepEqual(await focused(), ['H2', 'Which track are you in?']);
  await page.click('.track-card[data-track="science"]');
  await page.click('#welcome-start');
  await page.waitForFunction(() => location.hash === '#/home');
  await page.waitForFunction(() => document.activeElement?.classList.contains('page-title'));
  // Home's heading is its hello, which takes the student's name once it is read.
  await page.waitForFunction(() => document.activeElement?.textContent === 'Hi Sara!');
  assert.deepEqual(await focused(), ['H1', 'Hi Sara!']);
  assert.equal(await page.title(), 'Home · Vemo');
  // A page change from the rail puts the focus on the new page's heading.
  await page.focus('#nav-more');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement?.matches('#page .page-title')
    && document.activeElement.textContent === 'More');
  assert.equal(await page.title(), 'More · Vemo');
  assert.deepEqual(page.errors, []);
});

test('the subject form: Tab stays inside, an empty name\'s error is the field\'s description, and saving keeps the place', async () => {
  const page = await h.newPage({ prefs: { lang: 'en', reduceMotion: true }, setUp: { track: 'free' } });
  await open(page, h);
  await finishSetup(page);
  await go(page, 'more/subjects');
  await page.focus('.subject-add[data-add="general"]');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement?.id === 'subject-name');
  const dialogName = await page.$eval('.subject-form', (f) => document.getElementById(f.getAttribute('aria-labelledby')).textContent);
  assert.equal(dialogName, 'Add subject');
  assert.equal(await page.evaluate(() => document.querySelector('.app').inert), true);

  // Round the form: name, the two radio groups (one stop each), Cancel, Save, and back to the name.
  const where = () => page.evaluate(() => {
    const a = document.activeElement;
    return a.id || a.dataset.act || `${a.closest('.field')?.className.split(' ').pop()}:${a.dataset.v}`;
  });
  const seen = [];
  for (let i = 0; i < 6; i += 1) {
    await page.keyboard.press('Tab');
    seen.push(await where());
  }
  assert.deepEqual(seen, ['subject-category-field:general', 'subject-grade-field:', 'cancel', 'save', 'subject-name',
    'subject-category-field:general']);
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await where(), 'save', 'Shift+Tab from the first control goes to the last');

  await page.focus('#subject-name');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.subject-form .field-error:not([hidden])');
  // Reduced motion still lets a colour change run for a frame.
  await page.waitForFunction(() => document.getElementById('subject-name').getAnimations().length === 0);
  const error = await page.evaluate(() => {
    const input = document.getElementById('subject-name');
    const described = (input.getAttribute('aria-describedby') || '').split(' ').map((id) => document.getElementById(id)?.textContent);
    return { described, invalid: input.getAttribute('aria-invalid'), focused: document.activeElement === input,
      border: getComputedStyle(input).borderTopColor };
  });
  const danger = await page.evaluate(() => {
    const probe = document.createElement('span');
    probe.style.color = 'var(--danger)';
    document.body.appendChild(probe);
    const c = getComputedStyle(probe).color;
    probe.remove();
    return c;
  });
  assert.deepEqual(error, { described: ['Write a name'], invalid: 'true', focused: true, border: danger },
    'the message describes the field, which looks invalid while focused');
  await page.waitForFunction(() => document.querySelector('#overlays .live-region')?.textContent === 'Write a name');
  await page.keyboard.type('Astronomy');
  assert.equal(await page.getAttribute('#subject-name', 'aria-describedby'), null, 'typing clears it');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.querySelector('.scrim:not(.closing)'));
  await page.waitForFunction(() => document.activeElement?.closest('.subject-row')?.textContent.includes('Astronomy'));
  assert.equal(await page.evaluate(() => document.activeElement.dataset.act), 'edit', 'the keyboard stays with the new row');
  assert.deepEqual(page.errors, []);
});

test('screenshots: setup with a long two-word name, and Subjects with the quick-log button, in both languages', async () => {
  for (const lang of LANGS) {
    for (const width of [1200, 700]) {
      const page = await h.newPage({ prefs: { lang, theme: 'peachMint', reduceMotion: true }, viewport: { width, height: 800 } });
      await open(page, h);
      await page.waitForSelector('#welcome-name');
      await page.evaluate(() => document.fonts.ready);
      await page.fill('#welcome-name', LONG_NAMES[lang]);
      await h.shot(page, `a11y-setup-name-${lang}-${width}.png`);
      const greeted = await watchFor(page, '.welcome .m-bubble.show');
      await page.click('#welcome-next');
      await greeted();
      await page.waitForFunction(() => document.querySelector('.welcome .m-bubble').getAnimations().length === 0);
      // The greeting stands above the head: it never reaches the face. Measured where the shown bubble
      // stands, without its opening motion: on a busy machine it may have closed again by now.
      const clear = await page.evaluate(() => {
        const el = document.querySelector('.welcome .m-bubble');
        const saved = [el.style.transition, el.style.transform];
        el.style.transition = 'none';
        el.style.transform = 'none';
        const bubble = el.getBoundingClientRect();
        [el.style.transition, el.style.transform] = saved;
        const box = document.querySelector('.welcome .m-box').getBoundingClientRect();
        const head = document.querySelector('.welcome [data-part="head"] svg g').getBoundingClientRect();
        const host = document.getElementById('page').getBoundingClientRect();
        return { aboveHead: bubble.bottom <= head.top + 1, inside: bubble.top >= host.top && bubble.left >= host.left
          && bubble.right <= host.right, lines: Math.round((bubble.height - 20) / 22.4), box: box.height > 0 };
      });
      assert.deepEqual(clear, { aboveHead: true, inside: true, lines: 2, box: true }, `${lang} ${width}`);
      await h.shot(page, `a11y-setup-track-${lang}-${width}.png`);
      await page.click('.track-card[data-track="science"]');
      await h.shot(page, `a11y-setup-subjects-${lang}-${width}.png`);
      await page.click('#welcome-start');
      await page.waitForFunction(() => location.hash === '#/home');
      await go(page, 'more/subjects');
      await page.waitForSelector('#quick-fab');
      await h.shot(page, `a11y-subjects-${lang}-${width}.png`);
      await page.evaluate(() => { const host = document.getElementById('page'); host.scrollTop = host.scrollHeight; });
      await h.shot(page, `a11y-subjects-end-${lang}-${width}.png`);
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  }
});
