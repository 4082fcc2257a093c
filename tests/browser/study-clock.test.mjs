// The study clock's own pop-ups in the real page: the reminder banner and the busy question.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarness } from './harness.mjs';
import { finishSetup, open, watchHooks } from './app-support.mjs';

const h = useHarness();

// A page with setup done, its clock standing at 15:50 on 2 November 2026, and the database at hand.
async function studyPage() {
  const page = await h.newPage({ prefs: { lang: 'en' }, setUp: true });
  await page.clock.setFixedTime(new Date(2026, 10, 2, 15, 50));
  await watchHooks(page);
  await open(page, h);
  await finishSetup(page);
  await page.waitForFunction(() => globalThis.__vemoProbe?.db);
  return page;
}

const remindOf = (page, title) => page.evaluate(async (name) => {
  const { saveTask } = await import('/js/data/planner.js');
  const clock = await import('/js/study-clock.js');
  await saveTask(globalThis.__vemoProbe.db, { title: name, day: '2026-11-02', startMin: 16 * 60, remindMin: 10 });
  await clock.loadReminders();
}, title);

const banner = (page) => page.evaluate(() => {
  const el = document.querySelector('#overlays .remind-banner');
  return el && {
    role: el.getAttribute('role'),
    title: el.querySelector('.row-title').textContent,
    body: el.querySelector('.row-sub').textContent,
    buttons: [...el.querySelectorAll('button')].map((b) => b.getAttribute('aria-label') || b.textContent),
  };
});

test('a due reminder shows an alert banner; "Plan" opens the planner, the close button only closes it', async () => {
  const page = await studyPage();
  await remindOf(page, 'Physics');
  assert.deepEqual(await banner(page), {
    role: 'alert', title: 'Reminder: Physics', body: 'Starts in 10 minutes.', buttons: ['Plan', 'Close'],
  });
  await page.click('.remind-banner button:has-text("Plan")');
  await page.waitForFunction(() => location.hash === '#/planner');
  assert.equal(await banner(page), null);

  await remindOf(page, 'Chemistry');
  assert.equal((await banner(page)).title, 'Reminder: Chemistry');
  await page.click('.remind-banner button[aria-label="Close"]');
  assert.equal(await banner(page), null);
  assert.equal(await page.evaluate(() => location.hash), '#/planner');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('starting while a session runs asks in a dialog; "Pause it and start this one" does so', async () => {
  const page = await studyPage();
  const first = await page.evaluate(async () => (await (await import('/js/study-clock.js')).start({})).id);
  await page.evaluate(() => {
    import('/js/study-clock.js').then((m) => m.start({ mode: 'countdown', targetMin: 25 })).then((s) => {
      globalThis.__second = s ? s.id : 'cancelled';
    });
  });
  await page.waitForSelector('#overlays .choose[role="dialog"]');
  const question = await page.evaluate(() => {
    const box = document.querySelector('#overlays .choose');
    return {
      title: box.querySelector('.dialog-title').textContent,
      body: box.querySelector('.dialog-body').textContent,
      answers: [...box.querySelectorAll('.choose-actions button')].map((b) => b.textContent),
    };
  });
  assert.deepEqual(question, {
    title: 'Another session is running',
    body: 'Your “No subject” session is running, and only one session can run at a time.',
    answers: ['Pause it and start this one', 'Finish it and start this one', 'Cancel'],
  });
  await page.click('#overlays .choose button:has-text("Pause it and start this one")');
  const second = await page.waitForFunction(() => globalThis.__second).then((v) => v.jsonValue());
  const state = await page.evaluate(async () => {
    const m = await import('/js/study-clock.js');
    return { running: m.runningSession()?.id, count: m.activeList().length };
  });
  assert.notEqual(second, first);
  assert.deepEqual(state, { running: second, count: 2 });
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
