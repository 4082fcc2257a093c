import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarness } from './harness.mjs';
import { finishSetup, open, watchHooks } from './app-support.mjs';
import { go, seedBook } from './books-support.mjs';
import { TOPICS, stepsFor } from '../../web/js/core/tutorial.js';

// Steps whose page is not part of this tree yet: they show centred until that page lands.
const MISSING_PAGE = {};

const h = useHarness();

// The bridge double is installed, so these pages are the desktop program's.
async function start({ viewport } = {}) {
  const page = await h.newPage({ prefs: { lang: 'en' }, setUp: true, ...(viewport ? { viewport } : {}) });
  await watchHooks(page);
  await open(page, h);
  await finishSetup(page);
  await page.waitForFunction(() => globalThis.__vemoProbe?.db);
  return page;
}

const LAYER = '.tut-layer[data-ready="1"]';
const shownStep = (page, index) => page.waitForSelector(`${LAYER}[data-step="${index}"]`);

/**
 * Waits until the ring frames the step's target: the first element in document order that matches,
 * is laid out and is not hidden, 6 px larger on each side. Answers the target's description.
 */
function ringOnTarget(page, selectors) {
  return page.waitForFunction((list) => {
    const found = [...document.querySelectorAll(list.join(', '))]
      .find((el) => el.getClientRects().length > 0 && !el.closest('[hidden]'));
    const ring = document.querySelector('.tut-ring');
    if (!found || !ring || ring.hidden) return false;
    const a = found.getBoundingClientRect();
    const b = ring.getBoundingClientRect();
    const near = (x, y) => Math.abs(x - y) < 1;
    if (!(near(b.left, a.left - 6) && near(b.top, a.top - 6) && near(b.width, a.width + 12) && near(b.height, a.height + 12))) {
      return false;
    }
    return found.id ? `#${found.id}` : `.${[...found.classList].join('.')}`;
  }, selectors).then((handle) => handle.jsonValue());
}

const cardText = (page) => page.evaluate(() => ({
  where: document.querySelector('.tut-where').textContent,
  text: document.querySelector('.tut-text').textContent,
  next: document.querySelector('.tut-card [data-move="next"]').textContent,
  back: document.querySelector('.tut-card [data-move="back"]').disabled,
  focus: document.activeElement?.dataset.move ?? null,
  place: ['at-top', 'at-bottom', 'at-center'].find((c) => document.querySelector('.tut-card').classList.contains(c)),
}));

const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('vemo.tutorial.v1')));
const rowSub = (page, id) => page.textContent(`.tut-topic[data-topic="${id}"] .row-sub`);

test('"books" opens Books and rings the add button; Escape closes and the list resumes there; Done ticks it', async () => {
  const page = await start();
  await go(page, '#/more/tutorial', '.tutorial-page .tut-topics');
  assert.equal(await page.textContent('.tut-intro-act button'), "Let's start");
  assert.equal(await rowSub(page, 'books'), '3 steps');
  assert.equal(await rowSub(page, 'log'), '5 steps', 'the desktop program has the floating logger step');
  assert.equal(await page.isVisible('[data-act="reset"]'), false);

  await page.click('.tut-intro-act button');
  await shownStep(page, 0);
  assert.equal(await page.evaluate(() => location.hash), '#/books');
  assert.equal(await ringOnTarget(page, ['#book-add', '#book-add-empty']), '#book-add-empty', 'the empty shelf shows its own add button');
  assert.deepEqual(await cardText(page), {
    where: 'Adding a book and its numbering · Step 1 of 3',
    text: 'Everything starts with a book. Add the reference book you solve questions from right here.',
    next: 'Next',
    back: true,
    focus: 'next',
    place: await page.evaluate(() => {
      const box = document.getElementById('book-add-empty').getBoundingClientRect();
      return box.top + box.height / 2 > innerHeight / 2 ? 'at-top' : 'at-bottom';
    }),
  });
  // The page underneath stays usable: only the card takes the pointer.
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.tut-layer')).pointerEvents), 'none');

  // A smaller window moves the ring with the button.
  await page.setViewportSize({ width: 900, height: 620 });
  await ringOnTarget(page, ['#book-add', '#book-add-empty']);

  await page.click('.tut-card [data-move="next"]');
  await shownStep(page, 1);
  assert.equal(await page.evaluate(() => location.hash), '#/books/new');
  await ringOnTarget(page, ['.mode-cards', '.numbering-q', '[data-mode]']);
  assert.deepEqual(await stored(page), { v: 1, done: [], at: { books: 1 }, offered: false });

  // The new book's editor puts the keyboard in its title field once it has loaded; Escape there
  // belongs to the page. In the card it closes the walkthrough.
  await page.focus('.tut-card [data-move="next"]');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.tut-layer', { state: 'detached' });
  assert.equal(await page.evaluate(() => location.hash), '#/books/new', 'Close stays where the student is');
  assert.deepEqual(await stored(page), { v: 1, done: [], at: { books: 1 }, offered: false });

  await go(page, '#/more/tutorial', '.tutorial-page .tut-topics');
  assert.equal(await rowSub(page, 'books'), 'Step 2 of 3: continue');
  assert.equal(await page.textContent('.tut-intro-act button'), 'Continue');
  await page.press('.tut-topic[data-topic="books"]', 'Enter');
  await shownStep(page, 1);
  assert.equal((await cardText(page)).back, false);

  await page.click('.tut-card [data-move="next"]');
  await shownStep(page, 2);
  await ringOnTarget(page, ['#chapter-add']);
  // Scrolling the page moves the ring along.
  await page.evaluate(() => { document.getElementById('page').scrollTop += 40; });
  await ringOnTarget(page, ['#chapter-add']);
  assert.equal((await cardText(page)).next, 'Done');

  await page.click('.tut-card [data-move="next"]');
  await page.waitForSelector('.tut-layer', { state: 'detached' });
  await page.waitForSelector('.tutorial-page .tut-topic[data-topic="books"].done');
  assert.equal(await rowSub(page, 'books'), 'Seen ✓');
  assert.deepEqual(await stored(page), { v: 1, done: ['books'], at: {}, offered: false });

  // Skip ticks a topic too; "Start over" forgets everything but the offer.
  await page.click('.tut-topic[data-topic="keys"]');
  await shownStep(page, 0);
  await page.click('.tut-card [data-move="skip"]');
  await page.waitForSelector('.tutorial-page .tut-topic[data-topic="keys"].done');
  assert.equal(await page.textContent('.tut-intro-act button'), 'Continue');
  await page.click('[data-act="reset"]');
  assert.deepEqual(await stored(page), { v: 1, done: [], at: {}, offered: true });
  assert.equal(await page.textContent('.tut-intro-act button'), "Let's start");
  assert.deepEqual(page.errors, []);
});

test('every step of every topic finds its target on the page it names', async (t) => {
  const page = await start();
  await seedBook(page, { title: 'Gaj physics', qTotal: 40, chapters: [{ title: 'Motion', qCount: 40 }] });
  // One exam, so the exam list shows its tools rather than the empty state.
  await page.evaluate(() => globalThis.__vemoProbe.db.transaction(async (tx) => {
    const at = Date.now();
    await tx.run("INSERT INTO exam (id, name, numbering, created_at, updated_at) VALUES ('e1', 'Mock 1', 'continuous', ?, ?)", [at, at]);
    await tx.run("INSERT INTO exam_booklet (id, exam_id, title) VALUES ('b1', 'e1', 'General')");
    await tx.run("INSERT INTO exam_section (id, booklet_id, title, q_from, q_to) VALUES ('s1', 'b1', 'Maths', 1, 10)");
  }));
  for (const topic of TOPICS) {
    await go(page, '#/more/tutorial', '.tutorial-page .tut-topics');
    await page.click(`.tut-topic[data-topic="${topic.id}"]`);
    const steps = stepsFor(topic, 'desktop');
    for (const [i, st] of steps.entries()) {
      const name = `${topic.id} ${i + 1}`;
      await shownStep(page, i);
      await t.test(`${name}: ${st.route} ${st.target?.join(', ') ?? '(no target)'}`, { todo: MISSING_PAGE[name] }, async () => {
        assert.equal(await page.evaluate(() => location.hash), `#/${st.route}`);
        if (st.target) {
          // A centred card means the target was not found in time.
          assert.notEqual((await cardText(page)).place, 'at-center');
          await ringOnTarget(page, st.target);
        } else {
          assert.equal((await cardText(page)).place, 'at-center');
          assert.equal(await page.evaluate(() => document.querySelector('.tut-ring').hidden), true);
        }
      });
      await page.click('.tut-card [data-move="next"]');
    }
    await page.waitForSelector('.tut-layer', { state: 'detached' });
  }
  assert.equal(await page.textContent('.tut-intro-act'), "You've seen every topic. Well done! Open any of them again whenever you like.");
  assert.deepEqual(page.errors, []);
});
