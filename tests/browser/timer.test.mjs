// The timer pages in Chromium on a fake clock: the live card of a Pomodoro and a countdown, a session
// with no time, the minutes checks, the mascot's cheer, the focus view, the history with sessions
// typed by hand, corrected and deleted, and the totals split at midnight; screenshots in both languages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarness } from './harness.mjs';
import { PHYSICS, addBook, moods, pauseClock, runSql, startLogApp, watchMoods } from './log-support.mjs';
import { clockDoes, goTo, rows, selectByText, settledOn, toastWith } from './study-support.mjs';

const h = useHarness();

const MIN = 60000;
// A closing pop-up stays in the page until the fake clock runs; the open one is this.
const DIALOG = '.scrim:not(.closing) .ses-dialog';
// 1405/08/13 (a Wednesday), 10:00 local time.
const WEDNESDAY = new Date(2026, 10, 4, 10, 0);

const digitsText = (page, sel = '#page .tm-digits') => page.$eval(sel, (el) => el.textContent);
const waitText = (page, sel, want) => page.waitForFunction(([s, w]) => document.querySelector(s)?.textContent === w, [sel, want]);
const sessions = (page) => rows(page, 'SELECT id, mode, target_min, break_min, finished_at, subject_id FROM study_session');

// Set up from half an hour before, then held at 10:00 sharp, however long the setup took.
async function timerApp(lang = 'en', prefs = {}) {
  const app = await startLogApp(h, { lang, prefs, time: WEDNESDAY.getTime() - 30 * MIN });
  await pauseClock(app.page, { at: WEDNESDAY.getTime() });
  await goTo(app.page, 'timer');
  return app;
}

async function chooseMode(page, label) {
  await page.click(`#page .tm-modes button:has-text("${label}")`);
  await page.waitForFunction((l) => document.querySelector('#page .tm-modes [aria-checked="true"]')?.textContent === l
    && !document.querySelector('#page [aria-busy="true"]'), label);
}

async function startFromSetup(page) {
  await page.click('#tm-start');
  await page.waitForSelector('#page .tm-live');
  await settledOn(page, 'timer');
}

test('a Pomodoro counts its block down and says "Round 1 · studied: …"; its setup is remembered, the task and notes are not', async () => {
  const { page, context } = await timerApp();
  await chooseMode(page, 'Pomodoro');
  assert.equal(await page.inputValue('#page .tm-minutes'), '25', 'choosing Pomodoro sets 25 minutes');
  assert.equal(await page.getAttribute('#page [data-preset="25"]', 'aria-pressed'), 'true');
  assert.equal(await page.inputValue('#page .tm-break'), '5');
  await page.fill('#page .tm-s-notes', 'chapter 3');
  await startFromSetup(page);
  assert.equal(await page.$eval('#page .tm-mode', (el) => el.textContent), 'Pomodoro · 25 min');
  assert.equal(await page.$eval('#page .tm-state', (el) => el.textContent), 'Running');
  assert.equal(await page.$('#page .tm-setup'), null, 'no setup card while a session runs');
  await page.clock.runFor(61 * 1000);
  await waitText(page, '#page .tm-digits', '23:59');
  assert.equal(await page.$eval('#page .tm-sub', (el) => el.textContent), 'Round 1 · studied: 01:01');
  const [stored] = await sessions(page);
  assert.deepEqual([stored.mode, stored.target_min, stored.break_min], ['pomodoro', 25, 5]);
  const setup = await page.evaluate(async () => (await import('/js/data/study.js')).getTimerSetup(globalThis.__vemoProbe.db));
  assert.deepEqual(setup, { mode: 'pomodoro', targetMin: 25, breakMin: 5, subjectId: null, bookId: null });
  assert.equal(await page.inputValue('#page .tm-notes'), 'chapter 3');

  // A countdown shows what is left and what was studied.
  await page.click('#page .tm-live [data-act="toggle"]');
  await page.waitForSelector('#page .tm-setup');
  assert.equal(await page.$eval('#page .tm-setup .card-title', (el) => el.textContent), 'A new session');
  assert.equal(await page.$eval('#page .tm-state', (el) => el.textContent), 'Paused', 'the paused session stays on the card');
  assert.ok(await page.$('#page .tm-digits.paused'));

  // Another session started from the setup card runs on the card; the paused one waits below.
  await chooseMode(page, 'Stopwatch');
  await startFromSetup(page);
  assert.equal(await page.$eval('#page .tm-mode', (el) => el.textContent), 'Stopwatch');
  assert.equal(await page.$eval('#page .tm-others .row-title', (el) => el.textContent), 'No subject');
  assert.equal(await page.$eval('#page .tm-others .row-sub', (el) => el.textContent), '01:01');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('finishing a session of under a second says it had no time and keeps nothing', async () => {
  const { page, context } = await timerApp();
  await startFromSetup(page);
  await page.click('#page .tm-live [data-act="finish"]');
  assert.equal(await toastWith(page, 'no time'), "That session had no time, so it wasn't saved.");
  await page.waitForSelector('#page .tm-setup');
  assert.deepEqual(await sessions(page), []);
  assert.equal(await page.$eval('#page .tm-today', (el) => el.textContent), 'No study time recorded today yet.');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('minutes outside 1 to 600, or a Pomodoro break over 60, start nothing', async () => {
  const { page, context } = await timerApp();
  for (const [mode, minutes, pause] of [['Countdown', '0', null], ['Countdown', '601', null], ['Countdown', 'x', null],
    ['Pomodoro', '25', '61'], ['Pomodoro', '25', '0']]) {
    await chooseMode(page, mode);
    await page.fill('#page .tm-minutes', minutes);
    if (pause !== null) await page.fill('#page .tm-break', pause);
    await page.click('#tm-start');
    assert.equal(await toastWith(page, 'valid number'), 'Type a valid number of minutes.', `${mode} ${minutes} ${pause}`);
    await page.evaluate(() => document.querySelectorAll('#overlays > .toast').forEach((el) => el.remove()));
  }
  assert.deepEqual(await sessions(page), []);
  // 600 minutes are fine, and typed Persian digits are read.
  await chooseMode(page, 'Countdown');
  await page.fill('#page .tm-minutes', '۶۰۰');
  await startFromSetup(page);
  assert.equal(await digitsText(page), '10:00:00');
  assert.deepEqual((await sessions(page)).map((s) => [s.mode, s.target_min]), [['countdown', 600]]);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('the mascot cheers a finished session of 25 minutes, not one of 24', async () => {
  const { page, context } = await timerApp();
  await page.waitForSelector('#page .timer-page .mascot');
  await watchMoods(page);
  for (const minutes of [24, 25]) {
    await startFromSetup(page);
    await page.clock.fastForward(minutes * MIN);
    await page.click('#page .tm-live [data-act="finish"]');
    await page.waitForSelector('#page .tm-setup');
    await settledOn(page, 'timer');
    const cheered = (await moods(page)).includes('celebrate');
    assert.equal(cheered, minutes === 25, `${minutes} minutes`);
  }
  assert.match(await page.$eval('#page .timer-page .m-bubble', (el) => el.textContent), /25 min/);
  assert.equal(await page.$eval('#page .tm-today', (el) => el.textContent), 'Studied today: 49 min.');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('the live card stores a new subject or notes at once; the focus view follows pause and resume and goes back', async () => {
  const { page, context } = await timerApp();
  await goTo(page, 'timer/focus');
  assert.equal(await digitsText(page, '#page .focus-digits'), '00:00');
  assert.equal(await page.$eval('#page .focus-sub', (el) => el.textContent), 'No session is going right now.');
  await goTo(page, 'timer');
  await startFromSetup(page);
  await selectByText(page, '#page .tm-subject', 'Physics');
  await page.waitForFunction(() => document.querySelector('#page .tm-subject option:checked')?.textContent === 'Physics'
    && !document.querySelector('#page [aria-busy="true"]'));
  assert.deepEqual((await rows(page, 'SELECT s.name FROM study_session t JOIN subject s ON s.id = t.subject_id')).map((r) => r.name), ['Physics']);
  await page.click('#page .tm-live a[href="#/timer/focus"]');
  await settledOn(page, 'timer/focus');
  await page.clock.runFor(5000);
  await waitText(page, '#page .focus-digits', '00:05');
  assert.equal(await page.$eval('#page .focus-sub', (el) => el.textContent), 'Physics');
  await page.click('#page .focus-actions [data-act="toggle"]');
  await page.waitForSelector('#page .focus-digits.paused');
  assert.equal(await page.$eval('#page .focus-actions [data-act="toggle"]', (el) => el.textContent), 'Resume');
  assert.equal(await page.$('#quick-fab'), null, 'no quick-log button over the focus view');
  await h.shot(page, 'timer-focus-en.png');
  await page.click('#page .focus-actions [data-act="back"]');
  await settledOn(page, 'timer');
  assert.deepEqual(page.errors, []);
  await context.close();
});

async function addByHand(page, { day, from, to }) {
  await page.click('#ses-add');
  await page.waitForSelector(DIALOG);
  if (day !== undefined) await page.fill(`${DIALOG} .fd-day`, day);
  await page.fill(`${DIALOG} .sd-from`, from);
  await page.fill(`${DIALOG} .sd-to`, to);
  await page.click(`${DIALOG} [data-act="submit"]`);
}

test('a session typed by hand for 1405/08/12 23:00–01:00 is a 2-hour "Manual" row, split over the two days in the totals', async () => {
  const { page, context } = await timerApp();
  await goTo(page, 'timer/history');
  assert.equal(await page.$eval('#page .ses-list', (el) => el.textContent), 'No finished sessions yet. Start the timer or add a session by hand.');
  await addByHand(page, { day: '1405/08/12', from: '23:00', to: '01:00' });
  assert.equal(await toastWith(page, 'Saved'), 'Saved.');
  await page.waitForSelector('#page .ses-row');
  await settledOn(page, 'timer/history');
  const row = await page.$eval('#page .ses-row', (el) => ({
    title: el.querySelector('.row-title').textContent,
    sub: el.querySelector('.row-sub').textContent,
    badges: [...el.querySelectorAll('.badge')].map((b) => b.textContent),
  }));
  assert.deepEqual(row, { title: 'No subject', sub: '1405/08/12 23:00–01:00', badges: ['2 h', 'Manual'] });
  const [segment] = await rows(page, 'SELECT started_at, ended_at FROM session_segment');
  assert.deepEqual([segment.started_at, segment.ended_at], [new Date(2026, 10, 3, 23, 0).getTime(), new Date(2026, 10, 4, 1, 0).getTime()]);

  await goTo(page, 'timer/summary');
  const cards = await page.$$eval('#page .sum-card', (els) => els.map((el) => [el.querySelector('.sum-label').textContent,
    el.querySelector('.sum-value, .sum-none').textContent]));
  assert.deepEqual(cards, [['Today', '1 h'], ['This week (from Saturday)', '2 h'], ['This month (Aban)', '2 h']]);
  assert.deepEqual(await page.$$eval('#page .sum-time', (els) => els.map((el) => el.textContent)), ['1 h', '2 h', '2 h']);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('the session dialog refuses bad days and times, overlaps and the future with the texts of each, and stays open', async () => {
  const { page, context } = await timerApp();
  await goTo(page, 'timer/history');
  await addByHand(page, { from: '08:00', to: '09:00' });
  await toastWith(page, 'Saved');
  await page.waitForSelector('#page .ses-row');
  for (const [typed, text] of [
    [{ day: '1405/13/01', from: '08:00', to: '09:00' }, 'Write the day like 1405/08/12.'],
    [{ day: 'tomorrow', from: '08:00', to: '09:00' }, 'Write the day like 1405/08/12.'],
    [{ from: '25:00', to: '09:00' }, 'Write times like 14:30.'],
    [{ from: '', to: '09:00' }, 'Write times like 14:30.'],
    [{ from: '08:30', to: '09:30' }, "This overlaps another session; the same minutes can't count twice."],
    [{ from: '11:00', to: '12:00' }, "You can't record time that hasn't happened yet."],
  ]) {
    await addByHand(page, typed);
    await page.waitForSelector(`${DIALOG} .fd-error:not([hidden])`);
    assert.equal(await page.$eval(`${DIALOG} .fd-error`, (el) => el.textContent), text, JSON.stringify(typed));
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('#overlays > .scrim:not(.closing)'));
  }
  assert.equal((await rows(page, 'SELECT id FROM study_session')).length, 1);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('editing keeps second-precise times unless a row\'s minutes change; deleting names the questions that stay', async () => {
  const { page, context } = await timerApp();
  await startFromSetup(page);
  await page.clock.runFor(10 * MIN + 17 * 1000);
  const id = (await sessions(page))[0].id;
  await clockDoes(page, 'finish', id);
  const book = await addBook(page, PHYSICS);
  for (const n of [1, 2]) {
    await runSql(page, `INSERT INTO attempt (id, book_id, number, chosen, result, result_source, attempted_at, revealed_at, study_session_id)
      VALUES (?, ?, ?, 1, 'correct', 'self', ?, ?, ?)`, [`a${n}`, book.id, n, WEDNESDAY.getTime(), WEDNESDAY.getTime(), id]);
  }
  const before = await rows(page, 'SELECT started_at, ended_at FROM session_segment');
  await goTo(page, 'timer/history');
  await page.click('#page .ses-row [data-act="edit"]');
  await page.waitForSelector(`${DIALOG} .sd-seg legend`);
  assert.equal(await page.$eval(`${DIALOG} legend`, (el) => el.textContent), '1405/08/13');
  assert.deepEqual([await page.inputValue(`${DIALOG} .sd-from`), await page.inputValue(`${DIALOG} .sd-to`)], ['10:00', '10:10']);
  await page.fill(`${DIALOG} .sd-notes`, 'went well');
  await page.click(`${DIALOG} [data-act="submit"]`);
  await toastWith(page, 'Saved');
  await page.waitForFunction(() => document.querySelector('#page .ses-row .row-sub')?.textContent.endsWith('went well'));
  assert.deepEqual(await rows(page, 'SELECT started_at, ended_at FROM session_segment'), before, 'untouched times stay');
  assert.equal((await rows(page, 'SELECT edited FROM study_session'))[0].edited, 0);

  await page.click('#page .ses-row [data-act="edit"]');
  await page.waitForSelector(`${DIALOG} .sd-seg legend`);
  await page.fill(`${DIALOG} .sd-to`, '10:05');
  await page.click(`${DIALOG} [data-act="submit"]`);
  await page.waitForFunction(() => [...document.querySelectorAll('#page .ses-row .badge')].some((b) => b.textContent === 'Edited'));
  const [fixed] = await rows(page, 'SELECT started_at, ended_at FROM session_segment');
  assert.deepEqual([fixed.started_at, fixed.ended_at], [WEDNESDAY.getTime(), WEDNESDAY.getTime() + 5 * MIN]);
  assert.equal(await page.$eval('#page .ses-row .badge', (el) => el.textContent), '5 min');

  assert.match(await page.$eval('#page .ses-row .row-sub', (el) => el.textContent), /2 questions logged in this session/);
  await goTo(page, 'timer/history');
  await page.click('#page .ses-row [data-act="delete"]');
  await page.waitForSelector('.scrim:not(.closing) .dialog');
  const body = await page.$eval('.scrim:not(.closing) .dialog-body', (el) => el.textContent);
  assert.equal(body, "5 min will be removed from your study time. The 2 questions from it stay; they just won't be linked to it.");
  await page.click('.scrim:not(.closing) [data-act="confirm"]');
  assert.equal(await toastWith(page, 'Deleted'), 'Deleted.');
  await page.waitForSelector('#page .ses-list .empty');
  assert.deepEqual(await sessions(page), []);
  assert.equal((await rows(page, 'SELECT count(*) AS n FROM attempt WHERE study_session_id IS NULL'))[0].n, 2, 'the questions stay');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('screenshots: the timer with a running Pomodoro, the history and the totals, in both languages', async () => {
  for (const lang of ['en', 'fa']) {
    const { page, context } = await timerApp(lang, { reduceMotion: true });
    await goTo(page, 'timer/history');
    await addByHand(page, { day: lang === 'fa' ? '۱۴۰۵/۰۸/۱۲' : '1405/08/12', from: '20:00', to: '21:30' });
    await page.waitForSelector('#page .ses-row');
    await goTo(page, 'timer');
    await chooseMode(page, lang === 'fa' ? 'پومودورو' : 'Pomodoro');
    await startFromSetup(page);
    await page.clock.runFor(3 * MIN);
    await page.evaluate(() => document.fonts.ready);
    await h.shot(page, `timer-${lang}.png`);
    await goTo(page, 'timer/focus');
    await h.shot(page, `timer-focus-${lang}.png`);
    for (const route of ['timer/history', 'timer/summary']) {
      await goTo(page, route);
      await h.shot(page, `${route.replace('/', '-')}-${lang}.png`);
    }
    assert.deepEqual(page.errors, []);
    await context.close();
  }
});
