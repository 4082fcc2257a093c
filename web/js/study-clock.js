// The study timer's engine. Pages come and go; this keeps the time honest while they do: the
// unfinished sessions in memory, one shared one-second tick for live digits, a last-seen heartbeat,
// countdown and Pomodoro ends at their exact moment even in the background, the long-gap question,
// plan reminders, and the question about a session left running when the program was closed.
// Pages call the actions here instead of the storage, so the questions and events always happen.
//
// Everything that touches the clock, the page or the screen comes in through `createStudyClock`,
// so tests drive the engine on a fake clock; the exports below are the page's own engine.

import { t } from './i18n.js';
import { choose, dialog, esc, h, icon, button } from './ui.js';
import { playSound } from './sound.js';
import { notify as sendNotify, notificationId } from './notify.js';
import {
  HOUR, MINUTE, POMODORO, countdown, countdownStopAt, elapsed, fmtClock,
  heartbeatDue, isRunning, isoDay, longGap, pomodoro, pomodoroStopAt, recoveryNeeded, stopMoment,
} from './core/study.js';
import { dueReminders, minutesUntilStart } from './core/planner.js';
import {
  activeSessions, discardSession, endBreak, finishSession, getHeartbeat, getSession, pauseSession, recoverSession,
  resumeSession, setSessionMode, startSession, writeHeartbeat,
} from './data/study.js';
import { markReminded, reminderTasks } from './data/planner.js';

export const TICK_MS = 1000;
export const LOOP_MS = 30 * 1000;
// The exact-end timer fires this long after the end, so the end has surely passed.
export const END_SLACK_MS = 60;
export const MAX_TIMER_MS = 2 ** 31 - 1;
export const BANNER_MS = 60 * 1000;

const ignore = () => {};
const pad2 = (n) => String(n).padStart(2, '0');

export function fmtTimer(ms) {
  const total = Math.max(0, Math.floor((Number(ms) || 0) / 1000));
  const hours = Math.floor(total / 3600);
  const rest = `${pad2(Math.floor((total % 3600) / 60))}:${pad2(total % 60)}`;
  return hours > 0 ? `${hours}:${rest}` : rest;
}

export function studyMs(session, now) {
  return elapsed(session?.segments, now);
}

const running = (session) => isRunning(session.segments);
const targetMs = (session) => session.targetMin * MINUTE;
const timed = (session, mode) => session.mode === mode && session.targetMin > 0;

export function display(session, now) {
  const ms = studyMs(session, now);
  if (timed(session, 'countdown')) {
    return { ms, remaining: countdown({ targetMs: targetMs(session), segments: session.segments }, now).remainingMs };
  }
  if (timed(session, 'pomodoro')) {
    const p = pomodoro({ studyMin: session.targetMin, segments: session.segments }, now);
    const onBreak = session.breakUntil !== null && session.breakUntil > now;
    return { ms, block: p.block, onBreak, remaining: onBreak ? session.breakUntil - now : p.blockRemainingMs };
  }
  return { ms };
}

// The moment the session's current countdown, block or break ends, when one lies ahead.
function nextEnd(session, now) {
  if (running(session) && timed(session, 'countdown')) {
    return countdown({ targetMs: targetMs(session), segments: session.segments }, now).endsAt;
  }
  if (running(session) && timed(session, 'pomodoro')) {
    return pomodoro({ studyMin: session.targetMin, segments: session.segments }, now).blockEndsAt;
  }
  if (session.mode === 'pomodoro' && session.breakUntil !== null && session.breakUntil > now) return session.breakUntil;
  return null;
}

// ---- the page, the screen and the clock in the browser

function browserPage() {
  const doc = () => globalThis.document;
  return {
    hidden: () => doc()?.visibilityState === 'hidden',
    onVisibility: (fn) => doc()?.addEventListener('visibilitychange', fn),
    onUnload: (fn) => globalThis.addEventListener?.('pagehide', fn),
    onInput: (fn) => {
      for (const type of ['pointerdown', 'keydown']) globalThis.addEventListener?.(type, fn, { capture: true, passive: true });
    },
  };
}

const bodyHtml = (text) => (text ? `<p class="dialog-body">${esc(text)}</p>` : '');

let bannerEl = null;

function showBanner({ title, body }) {
  bannerEl?.remove();
  const host = document.getElementById('overlays') ?? document.body;
  const el = h(`<div class="remind-banner" role="alert"><span class="row-lead">${icon('planner')}</span>`
    + `<div class="row-main"><strong class="row-title">${esc(title)}</strong>`
    + `<span class="row-sub">${esc(body)}</span></div>`
    + button(t('remindOpen'), { kind: 'ghost', cls: 'btn-sm', attrs: 'data-act="open"' })
    + `<button type="button" class="icon-btn" data-act="close" aria-label="${esc(t('actionClose'))}">${icon('close')}</button>`
    + `</div>`);
  const timer = setTimeout(() => el.remove(), BANNER_MS);
  el.addEventListener('click', (e) => {
    const act = e.target.closest('[data-act]')?.dataset.act;
    if (!act) return;
    clearTimeout(timer);
    el.remove();
    if (act === 'open') location.hash = '#/planner';
  });
  host.appendChild(el);
  bannerEl = el;
}

const browserUi = {
  // A choice among `actions` ({ label, value, kind }); null when the dialog was closed.
  ask: (title, text, actions) => choose(title, bodyHtml(text), actions),
  confirm: (title, text, { confirm, danger }) => dialog(title, text, { confirm, danger }),
  banner: showBanner,
};

const browserClock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (id) => clearTimeout(id),
};

// ---- the engine

export function createStudyClock({
  clock = browserClock,
  page = browserPage(),
  ui = browserUi,
  notify = sendNotify,
  sound = playSound,
} = {}) {
  const now = () => clock.now();
  const studyBus = new EventTarget();
  const subscribers = new Set();
  const alerted = new Set();
  const breaksAnnounced = new Set();

  let db = null;
  let sessions = [];
  let following = false;
  let started = null;
  let stopping = false;
  // While the recovery question waits for its answer, nothing else may decide about that session.
  let recovering = false;
  let tickTimer = null;
  let endTimer = null;
  let loopTimer = null;
  let lastBeat = null;
  let touchAt = now();
  let gapAsked = null;
  let reminders = [];
  let remindersDay = null;
  let watchingVisibility = false;

  const emit = (name, detail) => studyBus.dispatchEvent(new CustomEvent(name, detail === undefined ? {} : { detail }));
  const quietly = async (fn) => {
    try {
      return await fn();
    } catch {
      return undefined;
    }
  };

  const runningSession = () => sessions.find(running) ?? null;
  const sessionById = (id) => sessions.find((s) => s.id === id) ?? null;
  const nameOf = (session) => session.subjectName ?? session.taskTitle ?? t('noSubject');

  // -- the shared tick

  function tick() {
    tickTimer = clock.setTimeout(tick, TICK_MS);
    const at = now();
    for (const fn of [...subscribers]) {
      try {
        fn(at);
      } catch {
        subscribers.delete(fn);
      }
    }
    checkEnds().catch(ignore);
  }

  function evaluateTick() {
    const want = subscribers.size > 0 && !page.hidden();
    if (want && tickTimer === null) tickTimer = clock.setTimeout(tick, TICK_MS);
    if (!want && tickTimer !== null) {
      clock.clearTimeout(tickTimer);
      tickTimer = null;
    }
  }

  function watchVisibility() {
    if (watchingVisibility) return;
    watchingVisibility = true;
    page.onVisibility(() => {
      evaluateTick();
      if (!db || following) return;
      if (page.hidden()) {
        beat(true);
      } else {
        (async () => {
          await checkEnds();
          await checkGap();
          await checkReminders();
        })().catch(ignore);
      }
    });
  }

  function onSecond(fn) {
    if (typeof fn !== 'function') return ignore;
    subscribers.add(fn);
    watchVisibility();
    evaluateTick();
    return () => {
      subscribers.delete(fn);
      evaluateTick();
    };
  }

  // -- the sessions in memory

  async function readSessions() {
    sessions = await activeSessions(db);
    return sessions;
  }

  function planEnd() {
    if (endTimer !== null) clock.clearTimeout(endTimer);
    endTimer = null;
    if (following || !db) return;
    const at = now();
    const ends = sessions.map((s) => nextEnd(s, at)).filter((end) => end !== null);
    if (ends.length === 0) return;
    const wait = Math.min(Math.max(0, Math.min(...ends) - at) + END_SLACK_MS, MAX_TIMER_MS);
    endTimer = clock.setTimeout(() => {
      endTimer = null;
      checkEnds().catch(ignore);
    }, wait);
  }

  async function reload() {
    if (!db) return;
    await readSessions();
    planEnd();
    emit('change');
  }

  // -- heartbeat

  async function beat(force = false) {
    if (!db || following) return;
    const session = runningSession();
    if (!session) return;
    const at = now();
    if (!force && !heartbeatDue(lastBeat, at)) return;
    lastBeat = at;
    await quietly(() => writeHeartbeat(db, { sessionId: session.id, at, touchAt }));
  }

  // -- ends of countdowns, blocks and breaks

  async function checkEnds() {
    if (stopping || recovering || !db || following) return;
    stopping = true;
    try {
      for (const id of sessions.map((s) => s.id)) {
        const session = sessionById(id);
        if (!session) continue;
        const at = now();
        if (running(session) && timed(session, 'countdown')) {
          const stopAt = countdownStopAt({ targetMs: targetMs(session), segments: session.segments }, at);
          if (stopAt === null) continue;
          await pauseSession(db, id, { at: stopAt });
          await reload();
          emit('paused', { id, reason: 'end' });
          await announce('end', id, stopAt);
        } else if (running(session) && timed(session, 'pomodoro')) {
          const stopAt = pomodoroStopAt({ studyMin: session.targetMin, segments: session.segments }, at);
          if (stopAt === null) continue;
          const breakEnd = stopAt + (session.breakMin ?? POMODORO.breakMin) * MINUTE;
          await pauseSession(db, id, { at: stopAt, breakUntil: breakEnd });
          await reload();
          emit('paused', { id, reason: 'block' });
          // A window that slept through the whole break hears only that the break is over.
          if (breakEnd <= now()) await announce('break', id, breakEnd);
          else await announce('block', id, stopAt);
        } else if (!running(session) && session.mode === 'pomodoro' && session.breakUntil !== null
          && session.breakUntil <= at && !breaksAnnounced.has(`${id}:${session.breakUntil}`)) {
          await announce('break', id, session.breakUntil);
        }
      }
    } finally {
      stopping = false;
    }
  }

  const END_TITLES = { end: 'countdownDoneTitle', block: 'blockDoneTitle', break: 'breakDoneTitle' };

  async function announce(kind, id, endAt) {
    const session = sessionById(id);
    if (!session) return;
    const key = [id, kind === 'break' ? endAt : kind, session.segments.length].join(':');
    if (alerted.has(key)) return;
    alerted.add(key);
    if (kind === 'break') breaksAnnounced.add(`${id}:${endAt}`);
    quietly(() => sound('ding'));
    const title = t(END_TITLES[kind]);
    const time = fmtTimer(studyMs(session, now()));
    if (page.hidden()) {
      const nid = notificationId([id, kind, Math.floor(endAt / 1000) * 1000].join(':'));
      await quietly(() => notify({ title, body: t('alertStudied', { time }), id: nid }));
    }
    emit('alert', { kind, id });
    if (kind === 'break') {
      // Once announced, the break is over for good: a restart does not announce it again.
      await quietly(() => endBreak(db, id, endAt));
      await quietly(reload);
    }
    askAfterEnd(kind, session, time).catch(ignore);
  }

  async function askAfterEnd(kind, session, time) {
    const finishAnswer = { label: t('timerFinish'), value: 'finish' };
    let answer;
    if (kind === 'end') {
      answer = await ui.ask(t('countdownDoneTitle'), t('countdownDoneBody', { time }), [
        { ...finishAnswer, kind: 'primary' },
        { label: t('countdownMore'), value: 'more' },
        { label: t('later'), value: 'later' },
      ]);
      if (answer === 'finish') await finish(session.id);
      if (answer === 'more') {
        await setSessionMode(db, session.id, 'stopwatch');
        await resume(session.id);
      }
    } else if (kind === 'block') {
      answer = await ui.ask(t('blockDoneTitle'), t('blockDoneBody', { min: session.breakMin ?? POMODORO.breakMin }), [
        { label: t('breakStart'), value: 'break', kind: 'primary' },
        { label: t('breakSkip'), value: 'skip' },
        finishAnswer,
      ]);
      if (answer === 'skip') await resume(session.id);
      if (answer === 'finish') await finish(session.id);
    } else {
      answer = await ui.ask(t('breakDoneTitle'), t('breakDoneBody'), [
        { label: t('breakGo'), value: 'go', kind: 'primary' },
        finishAnswer,
        { label: t('later'), value: 'later' },
      ]);
      if (answer === 'go') await resume(session.id);
      if (answer === 'finish') await finish(session.id);
    }
  }

  // -- long stretches without input

  async function checkGap() {
    if (recovering || !db || following) return;
    const session = runningSession();
    if (!session || gapAsked === session.id) return;
    const at = now();
    if (!longGap({ running: true, lastTouchAt: touchAt, now: at })) return;
    gapAsked = session.id;
    const since = touchAt;
    const sinceDate = new Date(since);
    const answer = await ui.ask(t('gapTitle'), t('gapBody', {
      hours: Math.floor((at - since) / HOUR),
      clock: fmtClock(sinceDate.getHours() * 60 + sinceDate.getMinutes()),
    }), [
      { label: t('gapKeep'), value: 'keep', kind: 'primary' },
      { label: t('gapUntilTouch'), value: 'untilTouch' },
    ]);
    touchAt = now();
    gapAsked = null;
    if (answer !== 'untilTouch') return;
    const fresh = sessionById(session.id);
    const open = fresh?.segments.find((s) => s.endedAt === null);
    if (!open) return;
    await pauseSession(db, session.id, { at: Math.max(since, open.startedAt) });
    await reload();
    emit('paused', { id: session.id });
  }

  // -- reminders

  async function loadReminders() {
    if (!db || following) return;
    const day = isoDay(now());
    reminders = await reminderTasks(db, day);
    remindersDay = day;
    await checkReminders();
  }

  async function checkReminders() {
    if (!db || following) return;
    // A program left open past midnight must also remind of the new day's tasks.
    if (remindersDay !== null && isoDay(now()) !== remindersDay) {
      await loadReminders();
      return;
    }
    const at = now();
    for (const task of dueReminders(reminders, at)) {
      task.remindedAt = at;
      await quietly(() => markReminded(db, task.id, at));
      const title = t('remindTitle', { title: task.title });
      const body = t('remindBody', { min: minutesUntilStart(task, at) });
      if (page.hidden()) {
        const nid = notificationId(['task', task.id, task.day, task.startMin, task.remindMin].join(':'));
        await quietly(() => notify({ title, body, id: nid }));
      }
      quietly(() => ui.banner({ title, body, id: task.id }));
      emit('reminder', { id: task.id });
    }
  }

  // -- the 30-second loop

  function loop() {
    loopTimer = clock.setTimeout(loop, LOOP_MS);
    (async () => {
      await beat(false);
      await checkEnds();
      await checkGap();
      await checkReminders();
    })().catch(ignore);
  }

  // -- recovery at start

  async function askRecovery(session, heartbeatAt) {
    const at = now();
    const open = session.segments.find((s) => s.endedAt === null);
    // Time after a countdown or block end never counts, whatever the answer.
    const stop = stopMoment(session, at);
    const keepMs = studyMs(session, stop ?? at);
    const actions = [{ label: t('recoverKeep', { time: fmtTimer(keepMs) }), value: 'keep', kind: 'primary' }];
    if (heartbeatAt !== null) {
      const endAt = Math.max(open.startedAt, Math.min(heartbeatAt, stop ?? Infinity));
      actions.push({ label: t('recoverHeartbeat', { time: fmtTimer(studyMs(session, endAt)) }), value: 'heartbeat' });
    }
    actions.push({ label: t('recoverDiscard'), value: 'discard', kind: 'danger' });
    const answer = await ui.ask(t('recoverTitle'), t('recoverBody', { name: session.subjectName ?? t('noSubject') }), actions);
    if (answer === 'heartbeat') {
      await recoverSession(db, session.id, 'heartbeat', heartbeatAt, { at: now() });
    } else if (answer === 'discard') {
      const sure = await ui.confirm(t('discardTitle'), t('discardBody'), { confirm: t('recoverDiscard'), danger: true });
      if (sure) {
        await recoverSession(db, session.id, 'discard', heartbeatAt, { at: now() });
        emit('discarded', { id: session.id });
      }
    }
  }

  async function startEngine(handle) {
    db = handle;
    following = false;
    await readSessions();
    const session = runningSession();
    if (session) {
      const hb = await quietly(() => getHeartbeat(db));
      const own = hb && hb.sessionId === session.id ? hb : null;
      const heartbeatAt = Number.isFinite(own?.at) ? own.at : null;
      if (Number.isFinite(own?.touchAt)) touchAt = own.touchAt;
      if (recoveryNeeded({ heartbeatAt, now: now() }) === 'ask') {
        recovering = true;
        try {
          await askRecovery(session, heartbeatAt);
        } finally {
          recovering = false;
        }
      }
    }
    await reload();
    await quietly(loadReminders);
    await quietly(checkEnds);
    await beat(true);
    page.onInput(() => {
      touchAt = now();
    });
    watchVisibility();
    page.onUnload(() => {
      beat(true);
    });
    loopTimer = clock.setTimeout(loop, LOOP_MS);
  }

  // Starts once; a second call answers the first one's promise.
  function initStudy(handle) {
    if (!started) started = startEngine(handle);
    return started;
  }

  async function followStudy(handle) {
    db = handle;
    following = true;
    await reload();
  }

  async function reloadFollowed() {
    if (!db) return;
    const before = runningSession()?.id ?? null;
    await readSessions();
    const after = runningSession()?.id ?? null;
    if (before !== null && before !== after) emit('paused', { id: before });
    if (after !== null && after !== before) emit('resumed', { id: after });
    emit('change');
  }

  // -- actions

  // Only one session runs at a time: another one running is paused or finished first, or nothing
  // happens. Answers whether the way is clear.
  async function clearWay(exceptId) {
    await readSessions();
    const other = sessions.find((s) => running(s) && s.id !== exceptId);
    if (!other) return true;
    const answer = await ui.ask(t('busyTitle'), t('busyBody', { name: nameOf(other) }), [
      { label: t('busyPause'), value: 'pause', kind: 'primary' },
      { label: t('busyFinish'), value: 'finish' },
      { label: t('actionCancel'), value: 'cancel' },
    ]);
    if (answer === 'pause') await pause(other.id);
    else if (answer === 'finish') await finish(other.id);
    else return false;
    return true;
  }

  async function start(input = {}) {
    if (!(await clearWay(null))) return null;
    const session = await startSession(db, { ...input, at: input.at ?? now() });
    touchAt = now();
    await reload();
    await beat(true);
    emit('started', { id: session.id });
    return sessionById(session.id) ?? session;
  }

  async function pause(id) {
    await pauseSession(db, id, { at: now() });
    await reload();
    emit('paused', { id });
  }

  async function resume(id) {
    if (!(await clearWay(id))) return false;
    await resumeSession(db, id, { at: now() });
    touchAt = now();
    await reload();
    await beat(true);
    emit('resumed', { id });
    return true;
  }

  async function finish(id) {
    const session = await getSession(db, id);
    if (!session) return null;
    let taskDone = false;
    if (session.planTaskId !== null) {
      const answer = await ui.ask(t('taskDoneQ'), session.taskTitle ?? '', [
        { label: t('taskDoneYes'), value: 'yes', kind: 'primary' },
        { label: t('taskDoneNo'), value: 'no' },
      ]);
      taskDone = answer === 'yes';
    }
    const result = await finishSession(db, id, { at: now(), taskDone });
    await reload();
    emit('finished', { id, ms: result.ms, removed: result.removed, taskDone });
    return { ms: result.ms, removed: result.removed, taskDone };
  }

  async function discard(id) {
    const sure = await ui.confirm(t('discardTitle'), t('discardBody'), { confirm: t('timerDiscard'), danger: true });
    if (!sure) return false;
    await discardSession(db, id);
    await reload();
    emit('discarded', { id });
    return true;
  }

  return {
    studyBus,
    initStudy,
    followStudy,
    reloadFollowed,
    refresh: reload,
    activeList: () => sessions,
    runningSession,
    studyMs,
    display,
    fmtTimer,
    onSecond,
    start,
    pause,
    resume,
    finish,
    discard,
    loadReminders,
    // Stops every timer of this engine (tests, and a page that goes away).
    stop() {
      for (const id of [tickTimer, endTimer, loopTimer]) if (id !== null) clock.clearTimeout(id);
      tickTimer = null;
      endTimer = null;
      loopTimer = null;
    },
  };
}

// ---- this page's engine

const engine = createStudyClock();

export const studyBus = engine.studyBus;
export const initStudy = (db) => engine.initStudy(db);
export const followStudy = (db) => engine.followStudy(db);
export const reloadFollowed = () => engine.reloadFollowed();
export const refresh = () => engine.refresh();
export const activeList = () => engine.activeList();
export const runningSession = () => engine.runningSession();
export const onSecond = (fn) => engine.onSecond(fn);
export const start = (input) => engine.start(input);
export const pause = (id) => engine.pause(id);
export const resume = (id) => engine.resume(id);
export const finish = (id) => engine.finish(id);
export const discard = (id) => engine.discard(id);
export const loadReminders = () => engine.loadReminders();
