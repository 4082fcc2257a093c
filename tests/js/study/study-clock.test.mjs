import test from 'node:test';
import assert from 'node:assert/strict';
import { clockHarness, twoWindows } from './clock-harness.mjs';
import { t } from '../../../web/js/i18n.js';
import { HOUR, MINUTE, addDays, atDayMinute, elapsed } from '../../../web/js/core/study.js';
import { display, fmtTimer } from '../../../web/js/study-clock.js';
import {
  activeSessions, getHeartbeat, getSession, pauseSession, startSession, writeHeartbeat,
} from '../../../web/js/data/study.js';
import { getTask, saveTask } from '../../../web/js/data/planner.js';

const DAY = '2026-11-02';
const AT = atDayMinute(DAY, 10 * 60);

const label = (q) => q.actions.map((a) => a.value);

async function started(options = {}) {
  const h = await clockHarness({ at: AT, ...options });
  await h.engine.initStudy(h.db);
  return h;
}

test('fmtTimer and what the digits show', () => {
  assert.deepEqual([fmtTimer(0), fmtTimer(-5), fmtTimer(59999), fmtTimer(25 * MINUTE), fmtTimer(HOUR + 61000)],
    ['00:00', '00:00', '00:59', '25:00', '1:01:01']);
  const segments = [{ startedAt: AT, endedAt: null }];
  assert.deepEqual(display({ mode: 'countdown', targetMin: 25, segments }, AT + 10 * MINUTE),
    { ms: 10 * MINUTE, remaining: 15 * MINUTE });
  assert.deepEqual(display({ mode: 'pomodoro', targetMin: 25, breakUntil: null, segments }, AT + 30 * MINUTE),
    { ms: 30 * MINUTE, block: 2, onBreak: false, remaining: 20 * MINUTE });
  const onBreak = { mode: 'pomodoro', targetMin: 25, breakUntil: AT + 28 * MINUTE, segments: [{ startedAt: AT, endedAt: AT + 25 * MINUTE }] };
  assert.deepEqual(display(onBreak, AT + 26 * MINUTE), { ms: 25 * MINUTE, block: 2, onBreak: true, remaining: 2 * MINUTE });
  assert.deepEqual(display({ mode: 'stopwatch', segments }, AT + MINUTE), { ms: MINUTE });
});

test('a 25-minute countdown while hidden for an hour ends at exactly 25:00, with one alert and one notification', async () => {
  const h = await started();
  const s = await h.engine.start({ mode: 'countdown', targetMin: 25 });
  const shown = [];
  h.engine.onSecond((now) => shown.push(now));
  await h.advance(3000);
  assert.equal(shown.length, 3);
  h.page.setHidden(true);
  await h.advance(HOUR);
  assert.equal(shown.length, 3, 'no tick while hidden');
  h.page.setHidden(false);
  await h.advance(2000);
  assert.equal(shown.length, 5, 'the tick is back');

  const stored = await getSession(h.db, s.id);
  assert.equal(stored.finishedAt, null);
  assert.equal(elapsed(stored.segments, h.now()), 25 * MINUTE);
  assert.equal(h.seen('alert').length, 1);
  assert.deepEqual(h.seen('alert')[0], { name: 'alert', kind: 'end', id: s.id });
  assert.deepEqual(h.seen('paused').map((e) => e.reason), ['end']);
  assert.deepEqual(h.notified.map((n) => [n.title, n.body]), [[t('countdownDoneTitle'), t('alertStudied', { time: '25:00' })]]);
  assert.deepEqual(h.titles(), [t('countdownDoneTitle')]);
  assert.equal(h.asked[0].text, t('countdownDoneBody', { time: '25:00' }));
  assert.deepEqual(h.sounds, ['ding']);
});

test('an end while the page is shown asks without a notification; the end timer fires at the end itself', async () => {
  const h = await started();
  // Started between two turns of the 30-second loop, so only the end timer can see the end in time.
  await h.advance(10 * 1000);
  await h.engine.start({ mode: 'countdown', targetMin: 1 });
  await h.advance(MINUTE + 59);
  assert.equal(h.seen('alert').length, 0);
  await h.advance(1);
  assert.equal(h.seen('alert').length, 1, '60 ms after the end, without any tick or loop');
  assert.deepEqual(h.notified, []);
});

test('"I\'ll keep going" turns the finished countdown into a running stopwatch; "Finish" finishes it', async () => {
  const h = await started();
  const s = await h.engine.start({ mode: 'countdown', targetMin: 25 });
  await h.advance(26 * MINUTE);
  await h.answer('countdownDoneTitle', 'more');
  const running = h.engine.runningSession();
  assert.equal(running.id, s.id);
  assert.deepEqual([running.mode, running.targetMin], ['stopwatch', null]);
  await h.advance(5 * MINUTE);
  const result = await h.engine.finish(s.id);
  assert.deepEqual(result, { ms: 30 * MINUTE, removed: false, taskDone: false });
  assert.deepEqual(h.titles(), [t('countdownDoneTitle')], 'no task, no task question');
});

test('a Pomodoro that slept through its break is paused at the block end and asks only the break question', async () => {
  const h = await started();
  const s = await h.engine.start({ mode: 'pomodoro', targetMin: 25, breakMin: 5 });
  h.page.setHidden(true);
  await h.advance(24 * MINUTE);
  h.sleep(7 * MINUTE);
  await h.advance(31 * 1000);
  const stored = await getSession(h.db, s.id);
  assert.equal(elapsed(stored.segments, h.now()), 25 * MINUTE);
  assert.deepEqual(h.titles(), [t('breakDoneTitle')]);
  assert.deepEqual(h.seen('alert').map((e) => e.kind), ['break']);
  assert.deepEqual(h.notified.map((n) => n.title), [t('breakDoneTitle')]);
  await h.advance(HOUR);
  assert.equal(h.seen('alert').length, 1);

  // After a restart the break that was announced is not announced again.
  const again = await clockHarness({ at: h.now(), db: h.raw });
  await again.engine.initStudy(again.db);
  await again.advance(2 * MINUTE);
  assert.deepEqual(again.titles(), []);
  assert.equal(again.seen('alert').length, 0);
});

test('a Pomodoro block end asks about the break, and the break end is announced once', async () => {
  const h = await started();
  const s = await h.engine.start({ mode: 'pomodoro', targetMin: 25, breakMin: 5 });
  await h.advance(25 * MINUTE + 100);
  assert.deepEqual(h.titles(), [t('blockDoneTitle')]);
  assert.equal(h.asked[0].text, t('blockDoneBody', { min: 5 }));
  assert.equal((await getSession(h.db, s.id)).breakUntil, AT + 30 * MINUTE);
  assert.equal(h.engine.display(h.engine.activeList()[0], h.now()).onBreak, true);
  await h.answer('blockDoneTitle', 'break');
  await h.advance(5 * MINUTE);
  assert.deepEqual(h.titles(), [t('blockDoneTitle'), t('breakDoneTitle')]);
  await h.advance(10 * MINUTE);
  assert.deepEqual(h.seen('alert').map((e) => e.kind), ['block', 'break']);
  await h.answer('breakDoneTitle', 'go');
  assert.equal(h.engine.runningSession().id, s.id);
  await h.advance(25 * MINUTE + 100);
  assert.deepEqual(h.seen('alert').map((e) => e.kind), ['block', 'break', 'block'], 'the second block ends too');
});

async function leftRunning({ heartbeatAgo, otherSession = false, mode = 'stopwatch', targetMin, startedAgo = 30 * MINUTE } = {}) {
  const h = await clockHarness({ at: AT });
  const s = await startSession(h.db, { at: AT - startedAgo, mode, targetMin, subjectId: null });
  if (heartbeatAgo !== undefined) {
    await writeHeartbeat(h.db, { sessionId: otherSession ? 'gone' : s.id, at: AT - heartbeatAgo, touchAt: AT - heartbeatAgo });
  }
  const init = h.engine.initStudy(h.db);
  await h.drain();
  return { h, s, init };
}

test('at start: a heartbeat 2 minutes old asks nothing; 3 minutes old asks; another session\'s offers no heartbeat answer', async () => {
  const fresh = await leftRunning({ heartbeatAgo: 2 * MINUTE });
  await fresh.init;
  assert.deepEqual(fresh.h.titles(), []);
  assert.notEqual(fresh.h.engine.runningSession(), null);

  const old = await leftRunning({ heartbeatAgo: 3 * MINUTE });
  assert.deepEqual(old.h.titles(), [t('recoverTitle')]);
  const question = old.h.asked[0];
  assert.equal(question.text, t('recoverBody', { name: t('noSubject') }));
  assert.deepEqual(label(question), ['keep', 'heartbeat', 'discard']);
  assert.deepEqual(question.actions.slice(0, 2).map((a) => a.label),
    [t('recoverKeep', { time: '30:00' }), t('recoverHeartbeat', { time: '27:00' })]);

  const other = await leftRunning({ heartbeatAgo: MINUTE, otherSession: true });
  assert.deepEqual(label(other.h.asked[0]), ['keep', 'discard']);
  const none = await leftRunning({});
  assert.deepEqual(label(none.h.asked[0]), ['keep', 'discard']);
});

test('start waits for the recovery answer; "until Vemo was last open" leaves the session paused, unfinished', async () => {
  const { h, s, init } = await leftRunning({ heartbeatAgo: 5 * MINUTE });
  let done = false;
  init.then(() => {
    done = true;
  });
  await h.drain();
  assert.equal(done, false);
  await h.answer('recoverTitle', 'heartbeat');
  await init;
  const stored = await getSession(h.db, s.id);
  assert.equal(stored.finishedAt, null);
  assert.deepEqual(stored.segments.map((g) => [g.startedAt, g.endedAt]), [[AT - 30 * MINUTE, AT - 5 * MINUTE]]);
  assert.equal(h.engine.runningSession(), null);
  assert.equal(h.engine.activeList().length, 1);
});

test('recovery of a countdown that ran out while closed never counts past its end', async () => {
  const { h, s } = await leftRunning({ heartbeatAgo: 5 * MINUTE, mode: 'countdown', targetMin: 25, startedAgo: 40 * MINUTE });
  assert.deepEqual(h.asked[0].actions.slice(0, 2).map((a) => a.label),
    [t('recoverKeep', { time: '25:00' }), t('recoverHeartbeat', { time: '25:00' })]);
  await h.answer('recoverTitle', 'heartbeat');
  assert.equal(elapsed((await getSession(h.db, s.id)).segments, h.now()), 25 * MINUTE);

  const keep = await leftRunning({ heartbeatAgo: 5 * MINUTE, mode: 'countdown', targetMin: 25, startedAgo: 40 * MINUTE });
  await keep.h.answer('recoverTitle', 'keep');
  await keep.h.advance(HOUR);
  assert.equal(elapsed((await getSession(keep.h.db, keep.s.id)).segments, keep.h.now()), 25 * MINUTE,
    'counting on stops at the end at once');
  assert.deepEqual(keep.h.titles(), [t('recoverTitle'), t('countdownDoneTitle')]);
});

test('while the recovery question is open, a page\'s tick decides nothing about the session', async () => {
  const { h, s } = await leftRunning({ heartbeatAgo: 5 * MINUTE, mode: 'countdown', targetMin: 25, startedAgo: 40 * MINUTE });
  h.engine.onSecond(() => {});
  await h.advance(5000);
  assert.deepEqual(h.titles(), [t('recoverTitle')]);
  assert.equal((await getSession(h.db, s.id)).segments[0].endedAt, null);
  await h.answer('recoverTitle', 'keep');
  await h.advance(1000);
  assert.deepEqual(h.titles(), [t('recoverTitle'), t('countdownDoneTitle')]);
});

test('discarding at recovery asks once more; "no" keeps it counting, "yes" throws it away', async () => {
  const kept = await leftRunning({ heartbeatAgo: 10 * MINUTE });
  await kept.h.answer('recoverTitle', 'discard');
  await kept.h.answer('discardTitle', false);
  await kept.init;
  assert.equal(kept.h.engine.runningSession().id, kept.s.id);

  const gone = await leftRunning({ heartbeatAgo: 10 * MINUTE });
  await gone.h.answer('recoverTitle', 'discard');
  await gone.h.answer('discardTitle', true);
  await gone.init;
  assert.equal(await getSession(gone.h.db, gone.s.id), null);
  assert.deepEqual(gone.h.seen('discarded').map((e) => e.id), [gone.s.id]);
});

test('the heartbeat: at start, then every 60 to 90 seconds while a session runs, and at once when hidden', async () => {
  const h = await started();
  assert.equal(await getHeartbeat(h.db), null, 'nothing runs: no heartbeat');
  const s = await h.engine.start({});
  h.page.input();
  assert.deepEqual(await getHeartbeat(h.db), { sessionId: s.id, at: AT, touchAt: AT });
  const beats = [];
  for (let i = 0; i < 10; i += 1) {
    await h.advance(30 * 1000);
    const hb = await getHeartbeat(h.db);
    if (beats[beats.length - 1] !== hb.at) beats.push(hb.at);
  }
  const gaps = beats.slice(1).map((b, i) => b - beats[i]);
  assert.ok(gaps.every((g) => g >= MINUTE && g <= 90 * 1000), JSON.stringify(gaps));
  await h.advance(10 * 1000);
  h.page.setHidden(true);
  await h.drain();
  assert.equal((await getHeartbeat(h.db)).at, h.now());
});

test('four hours without input asks once; after the answer it may ask again four hours later', async () => {
  const h = await started();
  const s = await h.engine.start({});
  await h.advance(4 * HOUR - 30 * 1000);
  assert.deepEqual(h.titles(), []);
  await h.advance(30 * 1000);
  assert.deepEqual(h.titles(), [t('gapTitle')]);
  assert.equal(h.asked[0].text, t('gapBody', { hours: 4, clock: '10:00' }));
  await h.advance(3 * HOUR);
  assert.equal(h.asked.length, 1, 'one question while it is open');
  await h.answer('gapTitle', 'keep');
  await h.advance(4 * HOUR - 30 * 1000);
  assert.equal(h.asked.length, 1);
  await h.advance(30 * 1000);
  assert.equal(h.asked.length, 2);
  const since = h.now() - 4 * HOUR;
  await h.answer('gapTitle', 'untilTouch');
  const stored = await getSession(h.db, s.id);
  assert.equal(stored.segments[0].endedAt, since);
  assert.deepEqual(h.seen('paused').map((e) => [e.id, e.reason]), [[s.id, undefined]]);
});

test('input keeps the long-gap question away', async () => {
  const h = await started();
  await h.engine.start({});
  for (let i = 0; i < 5; i += 1) {
    await h.advance(HOUR);
    h.page.input();
  }
  assert.deepEqual(h.titles(), []);
});

test('one running session in the whole program: two windows racing to start leave one, the other hears which', async () => {
  const { main, mini } = await twoWindows();
  const a = await clockHarness({ at: AT, db: main });
  const b = await clockHarness({ at: AT, db: mini });
  await a.engine.initStudy(a.db);
  await b.engine.initStudy(b.db);
  const results = await Promise.allSettled([a.engine.start({}), b.engine.start({})]);
  const won = results.filter((r) => r.status === 'fulfilled');
  const lost = results.filter((r) => r.status === 'rejected');
  assert.equal(won.length, 1);
  assert.equal(lost[0].reason.code, 'alreadyRunning');
  assert.equal(lost[0].reason.blockedBy, won[0].value.id);
  assert.equal((await activeSessions(main)).length, 1);
});

test('starting while another session runs asks; pause starts the new one, cancel starts nothing', async () => {
  const h = await started();
  const subject = await h.db.run(
    "INSERT INTO subject (id, name, category, sort, created_at, updated_at) VALUES ('bio', 'Biology', 'specialized', 0, 0, 0)",
  );
  assert.ok(subject);
  const first = await h.engine.start({ subjectId: 'bio' });
  const cancelled = h.engine.start({});
  await h.drain();
  assert.equal(h.asked[0].text, t('busyBody', { name: 'Biology' }));
  await h.answer('busyTitle', 'cancel');
  assert.equal(await cancelled, null);
  assert.equal(h.engine.runningSession().id, first.id);

  const second = h.engine.start({});
  await h.drain();
  await h.answer('busyTitle', 'pause');
  const next = await second;
  assert.equal(h.engine.runningSession().id, next.id);
  assert.equal(h.engine.activeList().length, 2);
  assert.deepEqual(h.seen('paused').map((e) => e.id), [first.id]);

  // Resuming the first asks again; finishing the other one lets it run.
  const back = h.engine.resume(first.id);
  await h.drain();
  await h.answer('busyTitle', 'finish');
  assert.equal(await back, true);
  assert.equal(h.engine.runningSession().id, first.id);
  assert.deepEqual(h.seen('finished').map((e) => e.id), [next.id]);
});

test('finishing after 999 ms removes the session; after 1000 ms it stays', async () => {
  const h = await started();
  const short = await h.engine.start({});
  await h.advance(999);
  assert.deepEqual(await h.engine.finish(short.id), { ms: 0, removed: true, taskDone: false });
  const kept = await h.engine.start({});
  await h.advance(1000);
  assert.deepEqual(await h.engine.finish(kept.id), { ms: 1000, removed: false, taskDone: false });
  assert.deepEqual(h.seen('finished').map((e) => e.removed), [true, false]);
  assert.equal(await h.engine.finish('missing'), null);
});

test('finishing a task-linked session asks whether the task is done, and only a yes marks it', async () => {
  const h = await started();
  const taskOf = async () => (await saveTask(h.db, { title: 'Chapter 3', day: DAY })).id;
  const taskId = await taskOf();
  const s = await h.engine.start({ planTaskId: taskId });
  await h.advance(MINUTE);
  const finishing = h.engine.finish(s.id);
  await h.drain();
  assert.deepEqual([h.asked[0].title, h.asked[0].text], [t('taskDoneQ'), 'Chapter 3']);
  await h.answer('taskDoneQ', 'yes');
  assert.deepEqual(await finishing, { ms: MINUTE, removed: false, taskDone: true });
  assert.equal((await getTask(h.db, taskId)).status, 'done');

  const other = await taskOf();
  const s2 = await h.engine.start({ planTaskId: other });
  await h.advance(MINUTE);
  const closing = h.engine.finish(s2.id);
  await h.drain();
  await h.answer('taskDoneQ', null);
  assert.equal((await closing).taskDone, false);
  assert.equal((await getTask(h.db, other)).status, 'doing');
});

test('discard asks first; pause and resume send their events', async () => {
  const h = await started();
  const s = await h.engine.start({});
  await h.engine.pause(s.id);
  assert.equal(await h.engine.resume(s.id), true);
  const no = h.engine.discard(s.id);
  await h.drain();
  await h.answer('discardTitle', false);
  assert.equal(await no, false);
  const yes = h.engine.discard(s.id);
  await h.drain();
  await h.answer('discardTitle', true);
  assert.equal(await yes, true);
  assert.deepEqual(h.events.filter((e) => e.name !== 'change').map((e) => e.name),
    ['started', 'paused', 'resumed', 'discarded']);
  assert.ok(h.seen('change').length >= 5);
});

test('the tick runs only with subscribers on a shown page; a failing subscriber is dropped', async () => {
  const h = await started({ hidden: true });
  let good = 0;
  let bad = 0;
  const stop = h.engine.onSecond(() => {
    good += 1;
  });
  h.engine.onSecond(() => {
    bad += 1;
    throw new Error('broken page');
  });
  await h.advance(5000);
  assert.deepEqual([good, bad], [0, 0]);
  h.page.setHidden(false);
  await h.advance(3000);
  assert.deepEqual([good, bad], [3, 1]);
  stop();
  await h.advance(3000);
  assert.equal(good, 3);
});

test('a 16:00 task with a 10-minute reminder reminds at 15:50 once, also on a day reached with the program open', async () => {
  const h = await clockHarness({ at: atDayMinute(DAY, 12 * 60), hidden: true });
  const remind = { startMin: 16 * 60, remindMin: 10 };
  const today = await saveTask(h.db, { title: 'Physics', day: DAY, ...remind });
  const later = await saveTask(h.db, { title: 'Chemistry', day: addDays(DAY, 2), ...remind });
  await h.engine.initStudy(h.db);
  await h.advance(atDayMinute(DAY, 15 * 60 + 50) - h.now() - 1);
  assert.equal(h.seen('reminder').length, 0);
  await h.advance(1);
  assert.deepEqual(h.seen('reminder').map((e) => e.id), [today.id]);
  assert.deepEqual(h.notified.map((n) => [n.title, n.body]),
    [[t('remindTitle', { title: 'Physics' }), t('remindBody', { min: 10 })]]);
  assert.equal(h.banners.length, 1);
  assert.notEqual((await getTask(h.db, today.id)).remindedAt, null);

  await h.advance(atDayMinute(addDays(DAY, 2), 15 * 60 + 50) - h.now() - 1);
  assert.equal(h.seen('reminder').length, 1);
  await h.advance(30 * 1000);
  assert.deepEqual(h.seen('reminder').map((e) => e.id), [today.id, later.id]);
  await h.advance(HOUR);
  assert.equal(h.seen('reminder').length, 2);
});

test('a reminder shown late says the minutes actually left; a shown page gets the banner without a notification', async () => {
  const h = await clockHarness({ at: atDayMinute(DAY, 15 * 60 + 55) - 20 * 1000 });
  const task = await saveTask(h.db, { title: 'Physics', day: DAY, startMin: 16 * 60, remindMin: 10 });
  await h.engine.initStudy(h.db);
  assert.deepEqual(h.seen('reminder').map((e) => e.id), [task.id]);
  assert.equal(h.banners[0].body, t('remindBody', { min: 6 }));
  assert.deepEqual(h.notified, []);
});

test('a following window shows the sessions but never pauses at an end; it hears what changed', async () => {
  const { main, mini } = await twoWindows();
  const owner = await clockHarness({ at: AT, db: main });
  const follower = await clockHarness({ at: AT, db: mini });
  await owner.engine.initStudy(owner.db);
  const s = await owner.engine.start({ mode: 'countdown', targetMin: 1 });
  await follower.engine.followStudy(follower.db);
  assert.equal(follower.engine.runningSession().id, s.id);
  follower.engine.onSecond(() => {});
  await follower.advance(2 * MINUTE);
  assert.equal(follower.seen('alert').length, 0);
  assert.notEqual(follower.engine.runningSession(), null, 'the follower itself pauses nothing');
  await owner.advance(2 * MINUTE);
  await follower.engine.reloadFollowed();
  assert.equal(follower.engine.runningSession(), null);
  assert.deepEqual(follower.seen('paused').map((e) => e.id), [s.id]);
  await owner.engine.resume(s.id);
  await follower.engine.reloadFollowed();
  assert.deepEqual(follower.seen('resumed').map((e) => e.id), [s.id]);
  assert.equal(await getHeartbeat(mini).then((hb) => hb.sessionId), s.id);
});

test('a break end still ahead after a restart is announced when it comes', async () => {
  const h = await clockHarness({ at: AT });
  const s = await startSession(h.db, { at: AT - 25 * MINUTE, mode: 'pomodoro', targetMin: 25 });
  await pauseSession(h.db, s.id, { at: AT, breakUntil: AT + 5 * MINUTE });
  await h.engine.initStudy(h.db);
  assert.deepEqual(h.titles(), []);
  await h.advance(5 * MINUTE + 60);
  assert.deepEqual(h.titles(), [t('breakDoneTitle')]);
  assert.equal((await getSession(h.db, s.id)).breakUntil, null);
});
