// The floating windows and the main window's desktop side in the real program: the shortcut opens the
// quick log, whose question lands in the main window's records; the small timer's Pause pauses the
// main window's session; a task ticked in today's tasks is done; a floating window closed inside its
// transaction leaves the main window working; "Stay in the tray" hides the main window with its timer
// running, the tray's Open brings it back, and Quit ends the program with status 0 and every window's state saved.
import './own-desktop.mjs';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { MAIN_TITLE, PAGE_READY, clickWhenThere, closeWindow, launch, mainWindow, newHome, readState, waitFor, windowsNamed, x } from './support.mjs';
import { startSession } from './webdriver.mjs';
import { bridgeReady, startHelper, switchToLabel, windowNamed } from './bridge-support.mjs';


async function setUp(session) {
  await bridgeReady(session);
  await waitFor(() => session.execute(PAGE_READY), { timeout: 60000, what: 'the first page' });
  await clickWhenThere(session, '#welcome-skip');
  await clickWhenThere(session, '.track-card[data-track="science"]');
  await clickWhenThere(session, '#welcome-start');
  await waitFor(async () => (await session.execute('return location.hash')) === '#/home', { what: 'Home' });
  await waitFor(() => session.execute(
    'return window.vemoBridge && import("/js/native.js").then(() => true)'), { what: 'the page' });
}

// Runs `fn(modules, arg)` in the current page with a database handle of its own over the remote driver
// (in a floating window) and the named modules.
const inMini = (session, fn, arg = null) => session.execute(`return Promise.all([
  import('/js/data/queue.js'), import('/js/data/remote-db.js'), import('/js/desktop.js'),
  import('/js/data/repos.js'), import('/js/data/planner.js'), import('/js/core/study.js'),
]).then(([q, r, d, repos, planner, study]) => {
  window.__db = window.__db || q.createDb(r.remoteDriver(d.windowEvents()));
  return (${fn.toString()})({ db: window.__db, repos, planner, study }, arguments[0]);
});`, [arg]);

const withClock = (session, fn, arg = null) => session.execute(
  `return import('/js/study-clock.js').then((m) => (${fn.toString()})(m, arguments[0]));`,
  [arg],
);

const openMini = (session, kind) => session.execute(
  'return import("/js/desktop.js").then((d) => d.openMini(arguments[0]));', [kind]);

// The tray item's menu as the tray host sees it over D-Bus: its labelled items, and a click on one. Given the
// program's process, a start that ended or never showed its item fails with what the program wrote.
async function trayMenu(watcher, app = null) {
  const registered = () => {
    if (app && app.exitCode !== null) throw new Error(`the program ended (${app.exitCode}) before its tray item showed`);
    return watcher.json().length ? watcher.json() : null;
  };
  const [reg] = await waitFor(registered, { what: 'the tray item' }).catch((e) => {
    throw app ? new Error(`${e.message}; the program wrote: ${app.output.slice(-4000)}`, { cause: e }) : e;
  });
  const gdbus = (...args) => x('gdbus', 'call', '--session', '--dest', reg.sender, ...args);
  const prop = (name) => gdbus('--object-path', reg.item, '--method', 'org.freedesktop.DBus.Properties.Get',
    'org.kde.StatusNotifierItem', name);
  const menuPath = /objectpath '([^']+)'/.exec(prop('Menu'))[1];
  const items = () => [...gdbus('--object-path', menuPath, '--method', 'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '@as []')
    .matchAll(/\((\d+), \{([^}]*)\}, @av \[\]\)/g)]
    .map(([, id, props]) => ({ id, label: /'label': <'([^']*)'>/.exec(props)?.[1] ?? null }))
    .filter((item) => item.label);
  const choose = (label) => {
    const item = items().find((i) => i.label === label);
    gdbus('--object-path', menuPath, '--method', 'com.canonical.dbusmenu.Event', '--', item.id, 'clicked', '<0>', '0');
  };
  return { items, choose };
}

test('the floating windows work on the main window\'s records', { timeout: 600000 }, async () => {
  const home = newHome();
  const session = await startSession(home.env);
  try {
    await setUp(session);
    const main = await session.windowHandle();

    // The shortcut opens the quick log; a book made from it is the main window's.
    x('xdotool', 'key', 'ctrl+shift+l');
    const [logId] = await windowNamed('Vemo');
    await switchToLabel(session, 'mini-log');
    await waitFor(() => session.execute(PAGE_READY), { what: 'the quick log' });
    const day = await inMini(session, async ({ db, repos, study }) => {
      const [subject] = await repos.listSubjects(db);
      await repos.saveBook(db, { title: 'Shell drills', subjectId: subject.id, numbering: 'continuous', qTotal: 20,
        chapters: [{ title: 'All', qFrom: 1, qTo: 20 }] });
      return study.isoDay(Date.now());
    });
    await session.execute('location.reload()');
    await waitFor(() => session.execute(PAGE_READY).catch(() => false), { what: 'the quick log again' });
    await waitFor(() => session.execute(
      'return document.querySelector(".logger")?.getAttribute("aria-busy") === "false"'), { what: 'the logger' });
    await clickWhenThere(session, '.lg-mark[data-mark="correct"]');
    await waitFor(() => inMini(session, async ({ db }) => (await db.get('SELECT count(*) AS n FROM attempt')).n === 1),
      { what: 'the logged question' });
    await session.switchTo(main);
    // Home reads its day card when drawn: drawn again, it counts the question from the quick log.
    await session.execute('location.hash = "#/planner"');
    await waitFor(() => session.execute('return document.querySelector("#page").dataset.route === "planner"'), { what: 'the planner' });
    await session.execute('location.hash = "#/home"');
    const dayLine = await waitFor(() => session.execute(
      'return document.querySelector("#page .hd-lines[aria-busy=\\"false\\"] p")?.textContent ?? null'), { what: 'Home\'s day card' });
    assert.equal(dayLine, 'امروز ۱ سؤال ثبت کردی.');
    await switchToLabel(session, 'mini-log');

    // A floating window closed inside its transaction leaves the main window working.
    await session.execute(`import('/js/data/queue.js').then(async (q) => {
      const [r, d] = await Promise.all([import('/js/data/remote-db.js'), import('/js/desktop.js')]);
      const db = q.createDb(r.remoteDriver(d.windowEvents()));
      db.transaction(async (tx) => {
        await tx.run("INSERT INTO settings (key, value) VALUES ('left-open', '1')");
        window.__inside = true;
        await new Promise(() => {});
      });
    }); return null;`);
    await waitFor(() => session.execute('return window.__inside === true'), { what: 'inside the transaction' });
    await closeWindow(logId);
    await waitFor(() => windowsNamed('Vemo').length === 0, { what: 'the quick log to close' });
    await session.switchTo(main);

    // The small timer pauses the main window's session.
    const sessionId = await withClock(session, (m) => m.start({}).then((s) => s.id));
    await openMini(session, 'timer');
    await switchToLabel(session, 'mini-timer');
    await waitFor(() => session.execute(PAGE_READY), { what: 'the small timer' });
    await clickWhenThere(session, `.mini-session[data-id="${sessionId}"] [data-cmd="pause"]`);
    await session.switchTo(main);
    await waitFor(() => withClock(session, (m) => m.runningSession() === null && m.activeList().length === 1),
      { what: 'the session paused in the main window' });

    // A task ticked in today's tasks is done in the planner.
    await switchToLabel(session, 'mini-timer');
    const taskId = await inMini(session, async ({ db, planner }, d) => (await planner.saveTask(db, { title: 'Read', day: d })).id, day);
    await session.switchTo(main);
    await openMini(session, 'todo');
    await switchToLabel(session, 'mini-todo');
    await waitFor(() => session.execute(PAGE_READY), { what: 'today\'s tasks' });
    await clickWhenThere(session, `input[data-id="${taskId}"]`);
    await waitFor(() => session.execute('return document.querySelector(".mini-count")?.textContent === "۱ از ۱ انجام شده"'),
      { what: 'the count after the tick' });
    await session.switchTo(main);
    await session.execute('location.hash = "#/planner"');
    await waitFor(() => session.execute(`return Boolean(document.querySelector('#page .task-card.status-done[data-id="${taskId}"]'))`),
      { what: 'the task done in the planner' });
    await switchToLabel(session, 'mini-todo');
    const stored = await inMini(session, async ({ db }, id) => ({
      task: (await db.get('SELECT status FROM plan_task WHERE id = ?', [id])).status,
      leftOpen: (await db.get("SELECT count(*) AS n FROM settings WHERE key = 'left-open'")).n,
    }), taskId);
    assert.deepEqual(stored, { task: 'done', leftOpen: 0 });
  } finally {
    await session.close();
  }
});

test('"Stay in the tray" hides the main window with its timer running; Open brings it back; Quit saves every window',
  { timeout: 600000 }, async () => {
    const watcher = await startHelper('vemo-test-sni-watcher');
    const home = newHome();
    const session = await startSession(home.env);
    try {
      await setUp(session);
      const { choose } = await trayMenu(watcher);

      await openMini(session, 'todo');
      await windowNamed('Vemo');
      await withClock(session, (m) => m.start({}).then((s) => s.id));
      const mainId = await mainWindow();
      await closeWindow(mainId);
      // Pressed from a script that returns at once: the driver's own click would wait for input handling in
      // a window that goes to the tray, and hang.
      await waitFor(() => session.execute('return document.querySelector(".scrim:not(.closing) .tray-ask .btn-primary") !== null'),
        { what: 'the close question' });
      await session.execute('setTimeout(() => document.querySelector(".scrim:not(.closing) .tray-ask .btn-primary").click(), 0)');
      await waitFor(() => windowsNamed(MAIN_TITLE).length === 0, { what: 'the main window in the tray' });
      const before = await withClock(session, (m) => m.studyMs(m.runningSession(), Date.now()));
      await waitFor(async () => (await withClock(session, (m) => m.studyMs(m.runningSession(), Date.now()))) > before + 1500,
        { what: 'the timer counting in the tray' });
      assert.equal((await session.execute('return JSON.parse(localStorage.getItem("vemo.desktop.v1"))')).closeToTray, true);

      choose('باز کردن ویمو');
      await mainWindow();
      // Closing again hides without asking.
      await closeWindow(await mainWindow());
      await waitFor(() => windowsNamed(MAIN_TITLE).length === 0, { what: 'hidden again' });
      assert.equal(await session.execute('return document.querySelectorAll(".scrim:not(.closing) .tray-ask").length'), 0);
      choose('خروج از ویمو');
      await waitFor(() => windowsNamed('Vemo').length === 0, { what: 'the program to quit' });
      const state = await waitFor(() => readState(home.stateFile), { what: 'the saved window states' });
      assert.ok(state.main && state['mini-todo'], JSON.stringify(state));
    } finally {
      await session.close();
      await watcher.stop();
    }
  });

// Started without the WebDriver, which would own the process and keep its exit status to itself.
test('Quit from the tray ends the program with status 0', { timeout: 300000 }, async () => {
  const watcher = await startHelper('vemo-test-sni-watcher');
  const home = newHome();
  const app = launch(home.env);
  try {
    const { items, choose } = await trayMenu(watcher, app);
    await mainWindow();
    // The page names the items in its language once it runs.
    await waitFor(() => items().some((i) => i.label === 'خروج از ویمو'), { what: 'the page\'s tray labels' });
    choose('خروج از ویمو');
    assert.deepEqual(await app.exited, { code: 0, signal: null }, app.output);
    assert.ok(readState(home.stateFile)?.main, 'the main window\'s state is saved');
  } finally {
    if (app.exitCode === null) app.kill();
    await watcher.stop();
  }
});
