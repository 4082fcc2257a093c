// The planner in Chromium: the task editor (typed Persian times, its refusals in order, reminders
// reloaded after saving), dragging a card to another day, moving a task that is gone, starting a
// task, closed tasks, copying a week, the narrow week and screenshots in both languages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarness } from './harness.mjs';
import { startLogApp } from './log-support.mjs';
import { addTask, clockDoes, goTo, newToasts, rows, settledOn, toastWith } from './study-support.mjs';

const h = useHarness();

// Monday 1405/08/11 (2 November 2026), 15:30 local time; its week runs from Saturday 31 October.
const MONDAY = new Date(2026, 10, 2, 15, 30);
const EDITOR = '.scrim:not(.closing) .task-editor';

async function openMove(page, title) {
  await page.click(`${card(title)} [data-act="more"]`);
  await page.click('.scrim:not(.closing) .choose button:has-text("Move")');
  await page.waitForSelector(MOVE);
}

const MOVE = '.scrim:not(.closing) .move-dialog';
const planApp = (opts = {}) => startLogApp(h, { time: MONDAY, ...opts });
const tasks = (page) => rows(page, 'SELECT title, day, starts_at, planned_minutes, question_target, remind_min, status, reminded_at FROM plan_task ORDER BY created_at');
const card = (title) => `#page .task-card:has(.task-title:text-is("${title}"))`;

async function openEditor(page) {
  await page.click('#pl-add');
  await page.waitForSelector(EDITOR);
}

async function fillEditor(page, fields) {
  for (const [cls, value] of Object.entries(fields)) {
    if (cls === 'te-remind') await page.selectOption(`${EDITOR} .${cls}`, value);
    else await page.fill(`${EDITOR} .${cls}`, value);
  }
  await page.click(`${EDITOR} [data-act="submit"]`);
}

test('a start typed "۱۶.۳۰" is stored as 990; the saved reminder is loaded at once and shows its banner', async () => {
  const { page, context } = await planApp({ lang: 'fa' });
  await goTo(page, 'planner');
  assert.equal(await page.$eval('#page .pl-empty .empty-title', (el) => el.textContent), 'هنوز برای امروز چیزی برنامه نریختی. یه کار اضافه کن.');
  await openEditor(page);
  assert.equal(await page.inputValue(`${EDITOR} .fd-day`), '۱۴۰۵/۰۸/۱۱');
  await fillEditor(page, { 'te-title': 'فیزیک فصل ۳', 'te-start': '۱۶.۳۰', 'te-planned': '۹۰', 'te-remind': '60' });
  assert.equal(await toastWith(page, 'ذخیره'), 'ذخیره شد.');
  const [task] = await tasks(page);
  assert.deepEqual([task.title, task.day, task.starts_at, task.planned_minutes, task.remind_min], ['فیزیک فصل ۳', '2026-11-02', 990, 90, 60]);
  // 15:30 is an hour before 16:30: the reminder is due as soon as the reminders are reloaded.
  await page.waitForSelector('#overlays .remind-banner');
  assert.equal(await page.$eval('#overlays .remind-banner .row-title', (el) => el.textContent), 'یادآوری: فیزیک فصل ۳');
  await page.waitForSelector(card('فیزیک فصل ۳'));
  assert.equal(await page.$eval(`${card('فیزیک فصل ۳')} .task-line`, (el) => el.textContent), '۱۶:۳۰');
  assert.equal(await page.$eval(`${card('فیزیک فصل ۳')} .task-progress .small`, (el) => el.textContent), '۰ دقیقه از ۱ ساعت و ۳۰ دقیقه');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('the task editor reports the first unreadable field, then the refusals of the rules, and stays open', async () => {
  const { page, context } = await planApp({ lang: 'en' });
  await goTo(page, 'planner');
  await openEditor(page);
  for (const [fields, text] of [
    [{ 'te-title': 'x', 'fd-day': '1405/14/01', 'te-start': 'soon', 'te-planned': 'lots' }, 'Write the day like 1405/08/12.'],
    [{ 'fd-day': '1405/08/11', 'te-start': '24:10' }, 'Write the time like 16:00.'],
    [{ 'te-start': '16', 'te-planned': 'lots' }, 'Minutes must be a number from 1 to 960.'],
    [{ 'te-planned': '961' }, 'Minutes must be a number from 1 to 960.'],
    [{ 'te-planned': '60', 'te-target': '2001' }, 'The question target must be a number from 1 to 2000.'],
    [{ 'te-target': '', 'te-start': '', 'te-remind': '10' }, 'A reminder needs a start time.'],
    [{ 'te-title': '', 'te-remind': '' }, 'Write a title or pick a subject.'],
  ]) {
    await fillEditor(page, fields);
    await page.waitForFunction((want) => document.querySelector('.scrim:not(.closing) .task-editor .fd-error:not([hidden])')?.textContent === want, text);
  }
  assert.deepEqual(await tasks(page), []);
  // With only a subject, the title is the subject's name.
  await page.selectOption(`${EDITOR} .te-subject`, { label: 'Chemistry' });
  await fillEditor(page, {});
  await toastWith(page, 'Saved');
  assert.deepEqual((await tasks(page)).map((x) => [x.title, x.starts_at, x.planned_minutes]), [['Chemistry', null, 60]]);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('dragging a card to another day moves it; its own column, or text dropped from elsewhere, changes nothing', async () => {
  const { page, context } = await planApp({ lang: 'en' });
  await addTask(page, { title: 'Biology', day: '2026-11-02', startMin: 17 * 60, remindMin: 10 });
  await rows(page, 'UPDATE plan_task SET reminded_at = 1');
  await goTo(page, 'planner/week');
  assert.equal(await page.$eval('#page .pl-weekname', (el) => el.textContent), '1405/08/09 to 1405/08/15');
  assert.equal(await page.$eval('#page .week-day.today .week-day-head', (el) => el.textContent), 'Monday 1405/08/11');
  const column = (day) => `#page .week-day[data-day="${day}"]`;

  await page.dragAndDrop(card('Biology'), column('2026-11-02'));
  await settledOn(page, 'planner/week');
  assert.deepEqual(await newToasts(page), []);

  // A drop of text that no card of this page started is not taken.
  await page.evaluate((day) => {
    const target = document.querySelector(`#page .week-day[data-day="${day}"]`);
    const data = new DataTransfer();
    data.setData('text/plain', document.querySelector('#page .task-card').dataset.id);
    target.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: data }));
    target.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
  }, '2026-11-05');
  await settledOn(page, 'planner/week');
  assert.equal((await tasks(page))[0].day, '2026-11-02');

  await page.dragAndDrop(card('Biology'), column('2026-11-05'));
  assert.equal(await toastWith(page, 'Moved'), 'Moved to Thursday 14 Aban 1405.');
  await page.waitForSelector(`${column('2026-11-05')} .task-card`);
  const [moved] = await tasks(page);
  assert.deepEqual([moved.day, moved.starts_at, moved.reminded_at], ['2026-11-05', 17 * 60, null], 'the time stays and the reminder may fire again');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('moving a task that was deleted meanwhile says it no longer exists, never "Moved"', async () => {
  const { page, context } = await planApp({ lang: 'en' });
  await addTask(page, { title: 'Geology', day: '2026-11-02' });
  await goTo(page, 'planner');
  await openMove(page, 'Geology');
  assert.equal(await page.$eval(`${MOVE} [aria-pressed="true"]`, (el) => el.textContent), 'Today');
  await page.click(`${MOVE} [data-day="2026-11-04"]`);
  assert.equal(await page.inputValue(`${MOVE} .fd-day`), '1405/08/13');
  await rows(page, 'DELETE FROM plan_task');
  await page.click(`${MOVE} [data-act="submit"]`);
  assert.equal(await toastWith(page, 'exists'), 'This task no longer exists.');
  assert.deepEqual(await tasks(page), []);

  // A day that cannot be read moves nothing and keeps the dialog.
  await addTask(page, { title: 'Geology', day: '2026-11-02' });
  await goTo(page, 'planner/week');
  await goTo(page, 'planner');
  await openMove(page, 'Geology');
  await page.fill(`${MOVE} .fd-day`, '1405/08/32');
  await page.click(`${MOVE} [data-act="submit"]`);
  assert.equal(await toastWith(page, 'Write the day'), 'Write the day like 1405/08/12.');
  assert.ok(await page.$(MOVE));
  assert.equal((await tasks(page))[0].day, '2026-11-02');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('starting a task opens the timer with its session; with a paused session "Its timer" opens it and starts nothing', async () => {
  const { page, context } = await planApp({ lang: 'en' });
  await addTask(page, { title: 'Mathematics', day: '2026-11-02' });
  await goTo(page, 'planner');
  await page.click(`${card('Mathematics')} [data-act="start"]`);
  await settledOn(page, 'timer');
  await page.waitForSelector('#page .tm-live');
  const [session] = await rows(page, 'SELECT id, plan_task_id, mode FROM study_session');
  assert.equal(session.mode, 'stopwatch');
  assert.equal((await tasks(page))[0].status, 'doing');
  await clockDoes(page, 'pause', session.id);

  await goTo(page, 'planner');
  assert.equal(await page.$eval(`${card('Mathematics')} [data-act="start"]`, (el) => el.textContent), 'Its timer');
  assert.equal(await page.$eval(`${card('Mathematics')} .task-status`, (el) => el.textContent), 'In progress');
  await page.click(`${card('Mathematics')} [data-act="start"]`);
  await settledOn(page, 'timer');
  assert.equal((await rows(page, 'SELECT id FROM study_session')).length, 1, 'no second session');
  assert.equal(await page.$eval('#page .tm-state', (el) => el.textContent), 'Paused');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a done or skipped task offers neither start nor mark done, and its menu says "Back to to-do"', async () => {
  const { page, context } = await planApp({ lang: 'en' });
  await addTask(page, { title: 'Done one', day: '2026-11-02' });
  await addTask(page, { title: 'Skipped one', day: '2026-11-02', status: 'skipped' });
  await goTo(page, 'planner');
  await page.click(`${card('Done one')} [data-act="done"]`);
  await page.waitForSelector(`${card('Done one')}.status-done`);
  for (const title of ['Done one', 'Skipped one']) {
    const acts = await page.$$eval(`${card(title)} [data-act]`, (els) => els.map((el) => el.dataset.act));
    assert.deepEqual(acts, ['quick', 'more'], title);
  }
  await page.click(`${card('Skipped one')} [data-act="more"]`);
  const menu = await page.$$eval('.scrim:not(.closing) .choose .choose-actions button', (els) => els.map((el) => el.textContent));
  assert.deepEqual(menu, ['Edit', 'Move', 'Back to to-do', 'Delete']);
  await page.click('.scrim:not(.closing) .choose button:has-text("Back to to-do")');
  await page.waitForSelector(`${card('Skipped one')}.status-todo`);
  assert.deepEqual((await tasks(page)).map((x) => x.status), ['done', 'todo']);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('copying a week adds its tasks to the next once and shows that week; a second copy has nothing new', async () => {
  const { page, context } = await planApp({ lang: 'en' });
  await addTask(page, { title: 'Literature', day: '2026-10-31', startMin: 600, status: 'done' });
  await addTask(page, { title: 'Arabic', day: '2026-11-06' });
  await goTo(page, 'planner/week');
  for (const [i, want] of ['2 tasks added to next week.', 'Nothing new to copy.'].entries()) {
    if (i > 0) {
      await page.click('#page [data-nav="prev"]');
      await page.waitForFunction(() => document.querySelector('#page .pl-weekname')?.textContent.startsWith('1405/08/09'));
    }
    await page.click('#pl-copy');
    await page.click('.scrim:not(.closing) [data-act="confirm"]');
    assert.equal(await toastWith(page, want.slice(0, 6)), want);
    await page.waitForFunction((w) => document.querySelector('#page .pl-weekname')?.textContent === w, '1405/08/16 to 1405/08/22');
  }
  assert.deepEqual((await tasks(page)).map((x) => [x.title, x.day, x.status]), [
    ['Literature', '2026-10-31', 'done'], ['Arabic', '2026-11-06', 'todo'],
    ['Literature', '2026-11-07', 'todo'], ['Arabic', '2026-11-13', 'todo'],
  ]);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('at 700 px and below the week is seven day tabs, a dot on days with tasks, and the picked day\'s cards', async () => {
  const { page, context } = await planApp({ lang: 'en', viewport: { width: 650, height: 800 } });
  await addTask(page, { title: 'Physics', day: '2026-11-04' });
  await goTo(page, 'planner/week');
  const tabs = await page.$$eval('#page .week-tab', (els) => els.map((el) => [el.textContent, el.getAttribute('aria-pressed'),
    Boolean(el.querySelector('.week-dot'))]));
  assert.deepEqual(tabs, [['Sat9', 'false', false], ['Sun10', 'false', false], ['Mon11', 'true', false], ['Tue12', 'false', false],
    ['Wed13', 'false', true], ['Thu14', 'false', false], ['Fri15', 'false', false]]);
  assert.equal(await page.$eval('#page .pl-empty .empty-title', (el) => el.textContent), 'Nothing planned for this day.');
  await page.click('#page .week-tab[data-pick="2026-11-04"]');
  await page.waitForSelector(card('Physics'));
  assert.equal(await page.$('#page .task-card.compact'), null, 'full cards');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('screenshots: the day and week planner with tasks, in both languages', async () => {
  for (const lang of ['en', 'fa']) {
    const { page, context } = await planApp({ lang, prefs: { reduceMotion: true } });
    const names = lang === 'fa' ? ['فیزیک', 'شیمی', 'زیست'] : ['Physics', 'Chemistry', 'Biology'];
    await addTask(page, { title: names[0], day: '2026-11-02', startMin: 16 * 60, plannedMin: 90, questionTarget: 40, notes: 'Chapter 3' });
    await addTask(page, { title: names[1], day: '2026-11-02', status: 'done' });
    await addTask(page, { title: names[2], day: '2026-11-04', startMin: 9 * 60 });
    for (const route of ['planner', 'planner/week']) {
      await goTo(page, route);
      await page.evaluate(() => document.fonts.ready);
      await h.shot(page, `${route.replace('/', '-')}-${lang}.png`);
    }
    assert.deepEqual(page.errors, []);
    await context.close();
  }
});
