// An exam sitting in the real program: killed while its clock runs and started again, the sitting
// is paused at its last heartbeat, and the answer sheet continues from where it was.
import './own-desktop.mjs';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PAGE_READY, clickWhenThere, newHome, openPlainPage, waitFor } from './support.mjs';
import { startSession, stopProgram } from './webdriver.mjs';

const MINUTE = 60 * 1000;

// Sets a field of the page as typing would.
const TYPE = `
const el = document.querySelector(arguments[0]);
el.value = arguments[1];
el.dispatchEvent(new Event('input', { bubbles: true }));
return true;`;

// The plain page's one connection to the data, opened at its first use.
const DB = "(window.testDb ??= import('/js/data/db.js').then((m) => m.openDatabase()))";
const READ_DB = (sql) => `return ${DB}.then(({ db }) => db.all(${JSON.stringify(sql)}));`;

// As if the program had been killed `ms` ago: the heartbeat and the running segment move back.
const SHIFT_BACK = `
const ms = arguments[0];
return ${DB}.then(async ({ db }) => db.transaction(async (tx) => {
  const row = await tx.get("SELECT value FROM settings WHERE key = 'examHeartbeat'");
  const at = JSON.parse(row.value).at - ms;
  await tx.run("UPDATE settings SET value = ? WHERE key = 'examHeartbeat'", [JSON.stringify({ at })]);
  await tx.run('UPDATE exam_segment SET started_at = started_at - ? WHERE ended_at IS NULL', [ms]);
  const open = await tx.get('SELECT sitting_id, started_at FROM exam_segment WHERE ended_at IS NULL');
  const answers = await tx.get('SELECT count(*) AS n FROM exam_response WHERE sitting_id = ?', [open.sitting_id]);
  return { sittingId: open.sitting_id, startedAt: open.started_at, heartbeatAt: at, answers: Number(answers.n) };
}));`;

test('killed during a sitting and started again: paused at the heartbeat, and it continues', {
  timeout: 300000,
}, async () => {
  const home = newHome();
  let session = await startSession(home.env);
  let before;
  let examId;
  try {
    await waitFor(() => session.execute(PAGE_READY), { timeout: 60000, what: 'the first page' });
    await clickWhenThere(session, '#welcome-skip');
    await clickWhenThere(session, '.track-card[data-track="science"]');
    await clickWhenThere(session, '#welcome-start');
    await waitFor(async () => (await session.execute('return location.hash')) === '#/home', { what: 'Home' });
    await session.execute('location.hash = "#/exams/new"');
    // The new form takes the focus to its name field a moment after it is drawn, which scrolls the page: typed
    // and pressed before that, Save can move from under the press.
    await waitFor(() => session.execute("return document.activeElement?.id === 'ex-name'"), { what: 'the exam form, its name field focused' });
    await session.execute(TYPE, ['#ex-name', 'Mock <b>1</b>']);
    await session.execute(TYPE, ['.ex-section input[data-sf="title"]', 'S']);
    await session.execute(TYPE, ['.ex-section input[data-sf="to"]', '10']);
    await clickWhenThere(session, '.ex-form [data-act="save"]');
    // (the form's own route is "#/exams/new")
    examId = await waitFor(async () => /^#\/exams\/(?!new$)([^/]+)$/.exec(await session.execute('return location.hash'))?.[1] ?? null, { what: 'the exam page' });
    // From the exam's page, as the student goes.
    await clickWhenThere(session, `.exam-page a[href="#/exams/${examId}/take"].btn-primary`);
    await clickWhenThere(session, '.ex-start [data-act="start"]');
    await clickWhenThere(session, '.ex-option[data-option="3"]');
    await waitFor(() => session.execute("return document.querySelector('.ex-cell[data-i].answered') !== null"), { what: 'the answer shown' });
    // The sheet shows the answer before its write is done, and leaving the page ends the write. The
    // page's database handle runs calls in order, so a read through it (the study clock's reload)
    // answers only after the answer and the heartbeat are stored.
    await session.execute("return import('/js/study-clock.js').then((m) => m.refresh()).then(() => true)");
    await openPlainPage(session);
    await waitFor(async () => (await session.execute(READ_DB("SELECT (SELECT count(*) FROM exam_response) AS n, (SELECT count(*) FROM settings WHERE key = 'examHeartbeat') AS beat")))
      .every((r) => Number(r.n) === 1 && Number(r.beat) === 1), { what: 'the answer and the heartbeat stored' });
    before = await session.execute(SHIFT_BACK, [5 * MINUTE]);
    assert.equal(before.answers, 1);
    await stopProgram(undefined, 'SIGKILL');
  } finally {
    await session.close();
  }

  session = await startSession(home.env);
  try {
    await waitFor(() => session.execute(PAGE_READY), { timeout: 60000, what: 'the page after the restart' });
    // (the recovery's toast is short-lived; the page tests check it with a record of every toast)
    await session.execute('location.hash = arguments[0]', [`#/exams/${examId}/take`]);
    await waitFor(() => session.execute("return document.querySelector('.ex-paused-card') !== null"), { what: 'the paused sheet' });
    assert.equal(await session.execute("return document.querySelectorAll('.ex-cell[data-i].answered').length"), 1, 'the answer is still there');
    await clickWhenThere(session, '.ex-paused-card [data-act="resume"]');
    await waitFor(() => session.execute("return document.querySelector('[data-act=\"pause\"]') !== null"), { what: 'the clock running again' });

    await openPlainPage(session);
    const segments = await waitFor(async () => {
      const list = await session.execute(READ_DB('SELECT sitting_id, started_at, ended_at FROM exam_segment ORDER BY started_at'));
      return list.length === 2 ? list : null;
    }, { what: 'the second segment' });
    assert.deepEqual(segments[0], { sitting_id: before.sittingId, started_at: before.startedAt, ended_at: before.heartbeatAt }, 'paused at the heartbeat');
    assert.equal(segments.length, 2);
    assert.equal(segments[1].sitting_id, before.sittingId, 'the same sitting continues');
    assert.equal(segments[1].ended_at, null);
    const answers = await session.execute(READ_DB('SELECT number, chosen FROM exam_response'));
    assert.deepEqual(answers.map((r) => [r.number, r.chosen]), [[1, 3]]);
  } finally {
    await session.close();
  }
});
