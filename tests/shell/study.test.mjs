// The study clock in the real program: a countdown that ends behind a hidden window is told by a
// desktop notification, and a session left running by a crash is recovered at the next start.
import './own-desktop.mjs';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { MAIN_TITLE, PAGE_READY, clickWhenThere, newHome, openPlainPage, waitFor, windowsNamed } from './support.mjs';
import { startSession, stopProgram } from './webdriver.mjs';
import { startHelper } from './bridge-support.mjs';

const MINUTE = 60 * 1000;

// Runs `fn(clock, arg)` with the page's own study clock module and answers its result.
const withClock = (session, fn, arg = null) => session.execute(
  `return import('/js/study-clock.js').then((m) => (${fn.toString()})(m, arguments[0]));`,
  [arg],
);

async function setUp(session) {
  await waitFor(() => session.execute(PAGE_READY), { timeout: 60000, what: 'the first page' });
  await clickWhenThere(session, '#welcome-skip');
  await clickWhenThere(session, '.track-card[data-track="science"]');
  await clickWhenThere(session, '#welcome-start');
  await waitFor(async () => (await session.execute('return location.hash')) === '#/home', { what: 'Home' });
}

test('a countdown that ends while the main window is hidden sends one desktop notification', { timeout: 180000 }, async () => {
  const service = await startHelper('vemo-test-notifyd');
  const home = newHome();
  const session = await startSession(home.env);
  try {
    await setUp(session);
    await session.execute("return import('/js/prefs.js').then((m) => m.setPref('notifications', true))");
    await session.execute("return import('/js/native.js').then((n) => n.hideWindow())");
    await waitFor(() => windowsNamed(MAIN_TITLE).length === 0, { what: 'the window hidden' });
    await waitFor(() => session.execute('return document.visibilityState === "hidden"'), { what: 'the page hidden' });

    // A one-minute countdown begun 57 seconds ago ends three seconds from now, behind the hidden window.
    const id = await withClock(session, (m) => m.start({ mode: 'countdown', targetMin: 1, at: Date.now() - 57000 })
      .then((s) => s.id));
    await waitFor(() => service.json().length > 0, { timeout: 60000, what: 'the notification' });
    const paused = await waitFor(() => withClock(session, (m, sid) => {
      const s = m.activeList().find((x) => x.id === sid);
      return s && !m.runningSession() ? s.segments.map((g) => g.endedAt - g.startedAt) : null;
    }, id), { what: 'the session paused at its end' });
    assert.deepEqual(paused, [MINUTE], 'exactly one minute counts');
    // Another turn of the clock's checks (the page shown and hidden again) tells nothing new.
    await session.execute("return import('/js/native.js').then((n) => n.invoke('main_show'))");
    await waitFor(() => session.execute('return document.visibilityState === "visible"'), { what: 'the page shown' });
    const endTitle = await waitFor(() => session.execute(
      'return document.querySelector("#overlays .choose .dialog-title")?.textContent ?? null'), { what: 'the end dialog' });
    // A notification of the page's own goes the same way as the clock's, so once it has come, one that the
    // clock sent before it would have come too.
    await session.execute("return import('/js/native.js').then((n) => n.sendNotification({ title: 'fence', body: 'fence' }))");
    await waitFor(() => service.json().some((n) => n.summary === 'fence'), { what: 'the fence notification' });
    assert.deepEqual(service.json(), [{ app: 'Vemo', summary: 'وقت تمومه!', body: '۰۱:۰۰ درس خوندی.' },
      { app: 'Vemo', summary: 'fence', body: 'fence' }]);
    assert.equal(endTitle, 'وقت تمومه!');
  } finally {
    await session.close();
    await service.stop();
  }
});

// In the plain page the data file is the script's own: the heartbeat and the open segment are moved
// back by `ms`, as if the program had been killed that long ago.
const SHIFT_BACK = `
const ms = arguments[0];
return import('/js/data/db.js').then((m) => m.openDatabase()).then(async ({ db, error }) => {
  if (!db) return { error };
  return db.transaction(async (tx) => {
    const row = await tx.get("SELECT value FROM settings WHERE key = 'studyHeartbeat'");
    const hb = JSON.parse(row.value);
    const moved = { ...hb, at: hb.at - ms, touchAt: hb.touchAt - ms };
    await tx.run("UPDATE settings SET value = ? WHERE key = 'studyHeartbeat'", [JSON.stringify(moved)]);
    await tx.run('UPDATE session_segment SET started_at = started_at - ? WHERE ended_at IS NULL', [ms]);
    await tx.run('UPDATE study_session SET created_at = created_at - ?, updated_at = updated_at - ? WHERE finished_at IS NULL', [ms, ms]);
    const open = await tx.get('SELECT session_id, started_at FROM session_segment WHERE ended_at IS NULL');
    return { sessionId: open.session_id, startedAt: open.started_at, heartbeatAt: moved.at, heartbeatOf: hb.sessionId };
  });
});`;

test('killed during a session and started five minutes later: "until Vemo was last open" pauses it at the heartbeat', { timeout: 240000 }, async () => {
  const home = newHome();
  let session = await startSession(home.env);
  let before;
  try {
    await setUp(session);
    await withClock(session, (m) => m.start({ at: Date.now() - 10 * 60000 }).then((s) => s.id));
    await openPlainPage(session);
    before = await session.execute(SHIFT_BACK, [5 * MINUTE]);
    assert.equal(before.heartbeatOf, before.sessionId, JSON.stringify(before));
    await stopProgram(undefined, 'SIGKILL');
  } finally {
    await session.close();
  }

  session = await startSession(home.env);
  try {
    await waitFor(() => session.execute(PAGE_READY), { timeout: 60000, what: 'the page after the restart' });
    const question = await waitFor(() => session.execute(`
      const box = document.querySelector('#overlays .choose');
      return box ? { title: box.querySelector('.dialog-title').textContent,
        answers: [...box.querySelectorAll('.choose-actions button')].map((b) => b.textContent) } : null;`),
    { timeout: 30000, what: 'the recovery question' });
    const expected = await session.execute(`
      return Promise.all([import('/js/i18n.js'), import('/js/study-clock.js')]).then(([i, m]) => [
        i.t('recoverTitle'), i.t('recoverHeartbeat', { time: m.fmtTimer(arguments[0]) }), i.t('recoverDiscard')]);`,
    [before.heartbeatAt - before.startedAt]);
    assert.equal(question.title, expected[0]);
    assert.equal(question.answers.length, 3);
    assert.equal(question.answers[1], expected[1]);
    assert.equal(question.answers[2], expected[2]);

    await clickWhenThere(session, '#overlays .choose button[data-i="1"]');
    const after = await waitFor(() => withClock(session, (m) => {
      const list = m.activeList();
      return list.length === 1 && !m.runningSession() ? list[0] : null;
    }), { what: 'the session paused' });
    assert.equal(after.id, before.sessionId);
    assert.equal(after.finishedAt, null, 'paused, not finished');
    assert.deepEqual(after.segments.map((g) => [g.startedAt, g.endedAt]), [[before.startedAt, before.heartbeatAt]]);
    assert.equal(await session.execute('return document.querySelector("#overlays .choose") === null || '
      + 'document.querySelector("#overlays .scrim.closing") !== null'), true);
  } finally {
    await session.close();
  }
});
