// The desktop program's floating windows and the main window's desktop side, against the shell's
// stand-in: the small timer and today's tasks working over the main window's database, the quick log
// in a floating window, the close question, the tray, the on-this-device page; screenshots of the
// three floating windows in both languages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarness } from './harness.mjs';
import { PHYSICS, addBook, onQuestion, startLogApp } from './log-support.mjs';
import { waitForAnswer } from './app-support.mjs';
import { addTask, clockDoes, goTo, rows, toastWith } from './study-support.mjs';

const h = useHarness();

const double = (page, fn, arg) => page.evaluate(([f, a]) => window.vemoBridgeDouble[f](a), [fn, arg]);
const desktopPrefs = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('vemo.desktop.v1') ?? 'null'));

// The main window set up, and the floating window of `kind` opened from it, as a page of its own.
async function withMini(app, kind) {
  await app.page.evaluate(async (k) => (await import('/js/desktop.js')).openMini(k), kind);
  const mini = await app.context.newPage();
  await mini.goto(h.url(`/mini.html?label=mini-${kind}`));
  await mini.waitForFunction(() => document.documentElement.dataset.ready === '1');
  return mini;
}

const todayIso = (page) => page.evaluate(async () => (await import('/js/core/study.js')).isoDay(Date.now()));

test('the small timer shows the running session first with Pause, and its Pause pauses the main window\'s session', async () => {
  const app = await startLogApp(h, { lang: 'en' });
  const mini = await withMini(app, 'timer');
  assert.equal(await mini.textContent('.mini-timer-view .muted'), 'No study session is going on right now.');
  const paused = await clockDoes(app.page, 'start', {});
  await clockDoes(app.page, 'pause', paused.id);
  const running = await clockDoes(app.page, 'start', {});
  await mini.waitForFunction(() => document.querySelectorAll('.mini-session').length === 2);
  const blocks = await mini.$$eval('.mini-session', (els) => els.map((el) => [
    el.dataset.id, el.classList.contains('running'), [...el.querySelectorAll('button')].map((b) => b.textContent),
  ]));
  assert.deepEqual(blocks, [
    [running.id, true, ['Pause', 'Finish']],
    [paused.id, false, ['Resume', 'Finish']],
  ]);
  assert.match(await mini.textContent('.mini-session.paused .row-sub'), / · paused$/);
  await mini.waitForFunction(() => /^\d\d:\d\d$/.test(document.querySelector('.mini-session .mini-digits').textContent));
  // The redraw may come at any moment after the click: the button is looked at in the same turn.
  const disabledAtClick = await mini.evaluate((id) => {
    const b = document.querySelector(`.mini-session[data-id="${id}"] [data-cmd="pause"]`);
    b.click();
    return b.disabled;
  }, running.id);
  assert.equal(disabledAtClick, true);
  await mini.waitForFunction((id) => document.querySelector(`.mini-session[data-id="${id}"]`)?.classList.contains('paused'), running.id);
  const open = await rows(app.page, 'SELECT count(*) AS n FROM session_segment WHERE ended_at IS NULL');
  assert.equal(open[0].n, 0, 'the main window paused it');
  assert.deepEqual(mini.errors, []);
});

test('"Start in Vemo" in the small timer shows the main window on the timer page', async () => {
  const app = await startLogApp(h, { lang: 'en' });
  const mini = await withMini(app, 'timer');
  await mini.click('[data-cmd="open"]');
  await app.page.waitForFunction(() => location.hash === '#/timer');
  assert.ok((await double(app.page, 'calls')).some((c) => c.command === 'main_show'));
});

test('ticking a task in today\'s tasks marks it done in the planner; unticking sets it back; a skipped one counts not', async () => {
  const app = await startLogApp(h, { lang: 'en' });
  const day = await todayIso(app.page);
  const first = await addTask(app.page, { title: 'Read chapter 2', day, startMin: 9 * 60 + 5, plannedMin: 45 });
  const skipped = await addTask(app.page, { title: 'Skipped one', day });
  await app.page.evaluate(async (id) => {
    const { setTaskStatus } = await import('/js/data/planner.js');
    await setTaskStatus(globalThis.__vemoProbe.db, id, 'skipped');
  }, skipped);
  const mini = await withMini(app, 'todo');
  assert.equal(await mini.textContent('.mini-count'), '0 of 2 done');
  assert.equal(await mini.$eval(`[data-id="${skipped}"]`, (b) => b.disabled), true);
  assert.equal(await mini.textContent('.mini-task .row-sub'), '09:05 · 45 min');
  await mini.check(`[data-id="${first}"]`);
  await mini.waitForFunction(() => document.querySelector('.mini-count')?.textContent === '1 of 2 done');
  assert.deepEqual(await rows(app.page, 'SELECT status FROM plan_task WHERE id = ?', [first]), [{ status: 'done' }]);
  assert.equal(await mini.$eval('.mini-task.done .task-title', (el) => getComputedStyle(el).textDecorationLine), 'line-through');
  await mini.uncheck(`[data-id="${first}"]`);
  await mini.waitForFunction(() => document.querySelector('.mini-count')?.textContent === '0 of 2 done');
  assert.deepEqual(await rows(app.page, 'SELECT status FROM plan_task WHERE id = ?', [first]), [{ status: 'todo' }]);
});

// The views alone, over a stand-in database and event bridge the test steers.
async function viewPage({ clock = false } = {}) {
  const page = await h.newPage({ prefs: { lang: 'en' }, bridge: false });
  await page.goto(h.url('/__test__/blank.html'));
  if (clock) await page.clock.install();
  await page.evaluate(async () => {
    const views = await import('/js/mini-views.js');
    const gates = [];
    // The day's tasks wait for the test; their progress reads answer at once.
    const db = { all: (sql) => (/^SELECT t\.id, t\.title/.test(sql)
      ? new Promise((resolve) => gates.push(resolve)) : Promise.resolve([])) };
    const sent = [];
    const events = { label: 'mini-todo', emitTo: (target, event, payload) => {
      sent.push({ target, event, payload });
      return window.__sendFails ? Promise.reject(new Error('gone')) : Promise.resolve();
    }, listen: () => () => {} };
    window.__views = { views, gates, db, events, sent };
  });
  return page;
}

test('a change that comes while today\'s tasks are drawn is drawn right after, not dropped', async () => {
  const page = await viewPage();
  await page.evaluate(() => {
    const v = window.__views;
    v.todo = v.views.todoView({ db: v.db, events: v.events });
    document.body.appendChild(v.todo.el);
    v.todo.draw();
    v.todo.draw();
  });
  await page.waitForFunction(() => window.__views.gates.length === 1);
  await page.evaluate(() => window.__views.gates[0]([]));
  await page.waitForFunction(() => window.__views.gates.length === 2);
  const row = { id: 't1', title: 'Late task', status: 'todo', day: '2026-01-01', created_at: 1, updated_at: 1 };
  await page.evaluate((r) => window.__views.gates[1]([r]), row);
  await page.waitForFunction(() => document.querySelector('.mini-task .task-title')?.textContent === 'Late task');
  assert.equal(await page.evaluate(() => window.__views.gates.length), 2, 'no third drawing');
});

test('a timer button is enabled again when its command cannot be sent, or after a while without any change', async () => {
  // The fake clock also stops the page's own polling: only direct looks from here on.
  const page = await viewPage({ clock: true });
  const settle = () => page.evaluate(async () => {
    for (let i = 0; i < 10; i++) await null;
  });
  await page.evaluate(() => {
    const v = window.__views;
    v.timer = v.views.timerView({ events: v.events });
    document.body.appendChild(v.timer.el);
    v.timer.draw();
  });
  await page.evaluate(() => { window.__sendFails = true; });
  await page.click('[data-cmd="open"]');
  await settle();
  assert.equal(await page.$eval('[data-cmd="open"]', (b) => b.disabled), false);
  await page.evaluate(() => { window.__sendFails = false; });
  await page.click('[data-cmd="open"]');
  assert.equal(await page.$eval('[data-cmd="open"]', (b) => b.disabled), true);
  await page.clock.runFor(9000);
  assert.equal(await page.$eval('[data-cmd="open"]', (b) => b.disabled), true);
  await page.clock.runFor(1000);
  assert.equal(await page.$eval('[data-cmd="open"]', (b) => b.disabled), false);
  assert.deepEqual(await page.evaluate(() => window.__views.sent.map((m) => [m.target, m.event, m.payload])),
    [['main', 'vemo-timer', { cmd: 'open', id: null }], ['main', 'vemo-timer', { cmd: 'open', id: null }]]);
});

test('the floating quick log is the logger; what it logs is in the main window\'s records', async () => {
  const app = await startLogApp(h, { lang: 'en' });
  await addBook(app.page, PHYSICS);
  const mini = await withMini(app, 'log');
  assert.equal(await mini.title(), 'Floating quick log · Vemo');
  await onQuestion(mini, 'Question 1', 'body');
  await mini.click('.lg-mark[data-mark="correct"]');
  await onQuestion(mini, 'Question 2', 'body');
  assert.deepEqual(await rows(app.page, 'SELECT number, result FROM attempt'), [{ number: 1, result: 'correct' }]);
  assert.equal(await mini.$eval('html', (el) => el.classList.contains('lite')), true, 'always the light look');
  await mini.click('#mini-pin');
  assert.equal(await mini.getAttribute('#mini-pin', 'aria-pressed'), 'false');
  assert.deepEqual((await desktopPrefs(app.page)).onTop, { log: false, timer: true, todo: true });
  // The window's own state changes when the shell has been told, a moment after the press.
  await app.page.waitForFunction(() => window.vemoBridgeDouble.windows()['mini-log']?.onTop === false);
});

test('a floating window closed inside its transaction leaves the main window working', async () => {
  const app = await startLogApp(h, { lang: 'en' });
  const mini = await withMini(app, 'todo');
  await mini.evaluate(async () => {
    const [{ createDb }, { remoteDriver }, { windowEvents }] = await Promise.all([
      import('/js/data/queue.js'), import('/js/data/remote-db.js'), import('/js/desktop.js')]);
    const db = createDb(remoteDriver(windowEvents()));
    db.transaction(async (tx) => {
      await tx.run("INSERT INTO settings (key, value) VALUES ('from-mini', '1')");
      window.__inside = true;
      await new Promise(() => {});
    });
  });
  await mini.waitForFunction(() => window.__inside === true);
  await mini.close();
  await app.page.evaluate(() => globalThis.__vemoProbe.db.run("INSERT INTO settings (key, value) VALUES ('from-main', '1')"));
  assert.deepEqual(await rows(app.page, "SELECT key FROM settings WHERE key LIKE 'from-%'"), [{ key: 'from-main' }]);
});

test('the first close asks once; dismissing keeps the window; "Stay in the tray" hides it now and later without asking', async () => {
  const app = await startLogApp(h, { lang: 'en' });
  const { page } = app;
  await page.waitForFunction(() => window.vemoBridgeDouble.state().closeListened.main === true);
  await double(page, 'requestClose', 'main');
  await page.waitForSelector('.scrim:not(.closing) .tray-ask');
  await page.waitForFunction(() => !window.vemoBridgeDouble.state().pendingClose.main);
  await double(page, 'requestClose', 'main');
  await page.waitForFunction(() => !window.vemoBridgeDouble.state().pendingClose.main);
  assert.equal(await page.locator('.tray-ask').count(), 1, 'no second question');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.tray-ask', { state: 'detached' });
  assert.equal((await double(page, 'windows')).main.visible, true);
  assert.equal(await desktopPrefs(page), null);

  await double(page, 'requestClose', 'main');
  await page.click('.scrim:not(.closing) .tray-ask button:has-text("Stay in the tray")');
  await page.waitForFunction(() => window.vemoBridgeDouble.windows().main.visible === false);
  assert.equal((await desktopPrefs(page)).closeToTray, true);
  await double(page, 'chooseTray', 'open');
  await double(page, 'requestClose', 'main');
  await page.waitForFunction(() => window.vemoBridgeDouble.windows().main.visible === false);
  assert.equal(await page.locator('.scrim:not(.closing) .tray-ask').count(), 0);
  assert.equal(await double(page, 'quitRequested'), false);
});

test('the tray: labels in the interface language, timer-toggle pauses and resumes, the shortcut opens the quick log', async () => {
  const app = await startLogApp(h, { lang: 'en' });
  const { page } = app;
  await page.waitForFunction(() => window.vemoBridgeDouble.trayLabels()[0].label === 'Open Vemo');
  assert.deepEqual((await double(page, 'trayLabels')).map((l) => l.label),
    ['Open Vemo', 'Floating quick log', 'Mini timer', "Today's tasks", 'Start / pause the timer', 'Quit Vemo']);
  await page.evaluate(async () => (await import('/js/prefs.js')).setPref('lang', 'fa'));
  await page.waitForFunction(() => window.vemoBridgeDouble.trayLabels()[0].label !== 'Open Vemo');
  await page.evaluate(async () => (await import('/js/prefs.js')).setPref('lang', 'en'));

  await double(page, 'chooseTray', 'timer-toggle');
  await page.waitForFunction(() => location.hash === '#/timer');
  const session = await clockDoes(page, 'start', {});
  await double(page, 'chooseTray', 'timer-toggle');
  await waitForAnswer(page, async () => {
    const r = await globalThis.__vemoProbe.db.all('SELECT count(*) AS n FROM session_segment WHERE ended_at IS NULL');
    return r[0].n === 0;
  });
  // The clock holds the pause too before the next toggle: otherwise that toggle would pause again.
  await waitForAnswer(page, async () => (await import('/js/study-clock.js')).runningSession() === null);
  await double(page, 'chooseTray', 'timer-toggle');
  const resumed = await waitForAnswer(page, async () => {
    const r = await globalThis.__vemoProbe.db.all('SELECT session_id FROM session_segment WHERE ended_at IS NULL');
    return r.length === 1 && r[0].session_id;
  });
  assert.equal(resumed, session.id, 'the same session resumed');

  await page.evaluate(() => window.vemoBridgeDouble.requestClose('main'));
  await page.click('.scrim:not(.closing) .tray-ask button:has-text("Stay in the tray")');
  await page.waitForFunction(() => window.vemoBridgeDouble.windows().main.visible === false);
  await double(page, 'pressShortcut');
  await page.waitForFunction(() => Boolean(window.vemoBridgeDouble.windows()['mini-log']));
  assert.equal((await double(page, 'windows')).main.visible, false, 'the main window stays in the tray');
});

test('on this device: always-on-top per window, the shortcut line, the tray switch that stores false', async () => {
  const app = await startLogApp(h, { lang: 'en' });
  const { page } = app;
  await page.evaluate(() => localStorage.setItem('vemo.desktop.v1', JSON.stringify({ onTop: { log: false } })));
  await goTo(page, 'more/extras');
  assert.deepEqual(await page.$$eval('.ex-on-top input', (els) => els.map((el) => el.checked)), [false, true, true]);
  await page.waitForFunction(() => document.querySelector('.ex-shortcut').textContent.startsWith('Shortcut: Ctrl+Shift+L'));
  await page.click('#ex-open-timer');
  await page.waitForFunction(() => window.vemoBridgeDouble.windows()['mini-timer']?.onTop === true);
  await page.click('#ex-open-log');
  await page.waitForFunction(() => window.vemoBridgeDouble.windows()['mini-log']?.onTop === false);
  await page.uncheck('#ex-timer-on-top');
  await page.waitForFunction(() => window.vemoBridgeDouble.windows()['mini-timer'].onTop === false);
  assert.deepEqual((await desktopPrefs(page)).onTop, { log: false, timer: false, todo: true });

  assert.equal(await page.getAttribute('#ex-tray', 'aria-checked'), 'false');
  await page.click('#ex-tray');
  await toastWith(page, 'Closing the window now keeps Vemo in the tray.');
  await page.click('#ex-tray');
  await toastWith(page, 'Closing the window now quits Vemo.');
  assert.equal((await desktopPrefs(page)).closeToTray, false);
  await double(page, 'requestClose', 'main');
  await page.waitForFunction(() => window.vemoBridgeDouble.quitRequested());
});

test('screenshots of the three floating windows in both languages', async () => {
  for (const lang of ['fa', 'en']) {
    const app = await startLogApp(h, { lang });
    await addBook(app.page, PHYSICS);
    const day = await todayIso(app.page);
    await addTask(app.page, { title: lang === 'fa' ? 'فصل ۲ فیزیک' : 'Physics chapter 2', day, startMin: 17 * 60, plannedMin: 40 });
    await addTask(app.page, { title: lang === 'fa' ? 'مرور شیمی' : 'Chemistry review', day });
    await clockDoes(app.page, 'start', {});
    for (const [kind, size] of [['log', [400, 620]], ['timer', [320, 220]], ['todo', [340, 440]]]) {
      const mini = await withMini(app, kind);
      await mini.setViewportSize({ width: size[0], height: size[1] });
      if (kind === 'log') await mini.waitForSelector('.logger[aria-busy="false"]');
      if (kind === 'timer') await mini.waitForFunction(() => !/-/.test(document.querySelector('.mini-digits')?.textContent ?? '-'));
      await h.shot(mini, `mini-${kind}-${lang}.png`);
      assert.deepEqual(mini.errors, []);
      await mini.close();
    }
  }
});
