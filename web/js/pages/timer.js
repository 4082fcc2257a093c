// The study timer section: the timer with its live card and setup, the full-screen focus view, the
// history of finished sessions (edit, correct times, add by hand, delete) and the day, week and
// month totals. It only draws: the study clock keeps the time and asks the questions.

import { digits, getLang, t } from '../i18n.js';
import { button, dialog, esc, h, icon, segmented, toast } from '../ui.js';
import {
  display, finish, fmtTimer, activeList, discard, pause, refresh, resume, runningSession, start, studyMs,
} from '../study-clock.js';
import { MONTHS, formatJalali } from '../core/jalali.js';
import {
  MINUTE, POMODORO, PRESETS, dayRange, fmtClock, isRunning, isoDay, jalaliText, monthRange, parseClock,
  parseJalaliDate, segmentFromClock, weekRange,
} from '../core/study.js';
import { NOTES_MAX } from '../core/planner.js';
import { parseWhole } from '../core/numbers.js';
import { NUMBERING } from '../core/question.js';
import { listBooks, listSubjects } from '../data/repos.js';
import { listTasks } from '../data/planner.js';
import {
  TARGET_MAX, addManualSession, deleteSession, fixSegments, getTimerSetup, listSessions, sessionQuestionCount,
  setTimerSetup, studyTotals, updateSession,
} from '../data/study.js';
import { openQuickLog } from '../components/logger.js';
import { followChanges, followTick, refusalText, sectionFrame } from './section-frame.js';
import { dayChipsHtml, formDialog } from './form-dialog.js';

const TABS = [
  { key: 'timerTabTimer', route: 'timer' },
  { key: 'timerTabHistory', route: 'timer/history' },
  { key: 'timerTabSummary', route: 'timer/summary' },
];
const MINI = { kind: 'timer', label: 'miniTimerOpenBtn', hint: 'miniTimerOpenBtnHint' };
const MODES = ['stopwatch', 'countdown', 'pomodoro'];
const MODE_KEYS = { stopwatch: 'modeStopwatch', countdown: 'modeCountdown', pomodoro: 'modePomodoro' };
const BREAK_MAX = 60;
const CHEER_MS = 25 * MINUTE;
const SES_CODES = ['badDay', 'badTime', 'order', 'overlap', 'future', 'tooLong', 'empty', 'notFinished'];

const failText = (e) => t('errGeneric', { error: e?.code ?? e?.message ?? String(e) });
const pick = (n) => 1 + Math.floor(Math.random() * n);
let seq = 0;
const uid = (name) => `${name}-${++seq}`;

// ---- small operations other pages use

/** The timer digits ("mm:ss", from an hour "h:mm:ss") in the interface's digits. */
export const clockText = (ms) => digits(fmtTimer(ms));

/**
 * A finished sentence that holds durations: "Under a minute", a label's form, is written in lower
 * case inside it and keeps its capital where a sentence starts.
 */
export function sentenceText(text) {
  const zero = t('durZero');
  const lower = zero.charAt(0).toLowerCase() + zero.slice(1);
  if (lower === zero || !text.includes(zero)) return text;
  let out = '';
  let from = 0;
  for (let at = text.indexOf(zero); at >= 0; at = text.indexOf(zero, from)) {
    const starts = at === 0 || /[.!?]\s+$/.test(text.slice(0, at));
    out += text.slice(from, at) + (starts ? zero : lower);
    from = at + zero.length;
  }
  return out + text.slice(from);
}

/** A duration in words, to the nearest minute. */
export function hoursText(ms) {
  if (!(Number(ms) > 0)) return t('durMin', { m: 0 });
  const minutes = Math.round(ms / MINUTE);
  if (minutes === 0) return t('durZero');
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  if (hours === 0) return t('durMin', { m: rest });
  if (rest === 0) return t('durHour', { h: hours });
  return t('durHourMin', { h: hours, m: rest });
}

/** The mascot celebrates a task marked done, or a session of at least 25 minutes. */
export function cheer(mascot, { ms = 0, taskDone = false } = {}) {
  if (!mascot) return;
  if (taskDone) {
    mascot.react('celebrate', { sound: true });
    mascot.say(t(`taskDone${pick(3)}`));
  } else if (ms >= CHEER_MS) {
    mascot.react('celebrate', { sound: true });
    mascot.say(sentenceText(t(`studyDone${pick(3)}`, { time: hoursText(ms) })));
  }
}

// ---- shared pieces

const timeOfDay = (at) => {
  const d = new Date(at);
  return digits(fmtClock(d.getHours() * 60 + d.getMinutes()));
};
const minuteOfDay = (at) => {
  const d = new Date(at);
  return d.getHours() * 60 + d.getMinutes();
};
const shortDate = (at) => formatJalali(at, { lang: getLang(), style: 'short' });
const optionsHtml = (items, chosen, emptyLabel) => `<option value="">${esc(emptyLabel)}</option>`
  + items.map((item) => `<option value="${esc(item.id)}"${item.id === chosen ? ' selected' : ''}>${esc(item.label)}</option>`).join('');

// The subject's books, plus the one chosen.
function bookChoices(books, subjectId, chosenId, chosenTitle = null) {
  const list = books.filter((b) => !subjectId || b.subjectId === subjectId || b.id === chosenId)
    .map((b) => ({ id: b.id, label: b.title }));
  if (chosenId && !list.some((b) => b.id === chosenId)) list.push({ id: chosenId, label: chosenTitle ?? chosenId });
  return list;
}

// Today's tasks that are still open, plus the one chosen.
function taskChoices(tasks, chosenId, chosenTitle = null) {
  const list = tasks.filter((x) => (x.status !== 'done' && x.status !== 'skipped') || x.id === chosenId)
    .map((x) => ({ id: x.id, label: x.title }));
  if (chosenId && !list.some((x) => x.id === chosenId)) list.push({ id: chosenId, label: chosenTitle ?? chosenId });
  return list;
}

const subjectChoices = (subjects) => subjects.map((s) => ({ id: s.id, label: s.name }));

function selectField(id, labelKey, cls, html) {
  return `<div class="field"><label for="${id}">${esc(t(labelKey))}</label>`
    + `<select id="${id}" class="${cls}">${html}</select></div>`;
}

// The session that the timer and focus view show: the running one, else the newest unfinished one.
const currentSession = () => runningSession() ?? activeList()[0] ?? null;
const nameOf = (s) => s.subjectName ?? s.taskTitle ?? t('noSubject');

function subLine(session, shown) {
  if (session.mode === 'pomodoro' && shown.onBreak) return t('timerBreakLeft');
  if (session.mode === 'pomodoro' && shown.block) return t('timerBlock', { n: shown.block, time: clockText(shown.ms) });
  if (session.mode === 'countdown' && shown.remaining !== undefined) return t('timerStudied', { time: clockText(shown.ms) });
  return '';
}

const bigDigits = (shown) => clockText(shown.remaining ?? shown.ms);

// Keeps the keyboard where it was when a part of the page is drawn again.
function redrawKeepingFocus(host, draw) {
  const focused = document.activeElement;
  const id = focused && host.contains(focused) ? focused.id : '';
  draw();
  if (id) document.getElementById(id)?.focus({ preventScroll: true });
}

function moodKeeper(mascot) {
  let mood = null;
  return (running) => {
    const want = running ? 'read' : 'sleepy';
    if (!mascot || want === mood) return;
    mood = want;
    mascot.react(want, { stay: true });
  };
}

async function runAction(work) {
  try {
    return await work();
  } catch (e) {
    toast(failText(e));
    return null;
  }
}

// ---- the timer

export function timerPage({ db, addMascot }) {
  const frame = sectionFrame({ title: 'navStudyTimer', route: 'timer', tabs: TABS, mini: MINI, cls: 'timer-page' });
  frame.body.innerHTML = '<div class="stack tm-stack"></div>';
  const host = frame.body.querySelector('.tm-stack');
  const mascot = typeof addMascot === 'function' ? addMascot({ size: 96 }) : null;
  if (mascot) frame.mascotSlot.appendChild(mascot.root);
  const setMood = moodKeeper(mascot);
  const ids = {
    subject: uid('tm-subject'), book: uid('tm-book'), task: uid('tm-task'), notes: uid('tm-notes'),
    sSubject: uid('tm-s-subject'), sBook: uid('tm-s-book'), sTask: uid('tm-s-task'), sNotes: uid('tm-s-notes'),
    minutes: uid('tm-minutes'), breakMin: uid('tm-break'), heading: uid('tm-new'), live: uid('tm-live'),
  };

  let subjects = [];
  let books = [];
  let tasks = [];
  let ready = false;
  let drawSeq = 0;
  const setup = { mode: 'stopwatch', minutes: '25', breakMin: String(POMODORO.breakMin), subjectId: null, bookId: null, taskId: null, notes: '' };

  function liveCard(session, questions) {
    const running = isRunning(session.segments);
    const now = Date.now();
    const onBreak = !running && session.breakUntil !== null && session.breakUntil > now;
    const state = running ? 'timerRunning' : onBreak ? 'timerOnBreak' : 'timerPaused';
    const mode = t(MODE_KEYS[session.mode] ?? 'modeStopwatch')
      + (session.targetMin > 0 ? ` · ${t('durMin', { m: session.targetMin })}` : '');
    const shown = display(session, now);
    return `<section class="card stack tm-live" aria-labelledby="${ids.live}" data-id="${esc(session.id)}">
      <div class="row tm-live-head">
        <span class="badge ${running ? 'hi' : 'neutral'} tm-state">${esc(t(state))}</span>
        <h2 class="card-title tm-mode" id="${ids.live}">${esc(mode)}</h2>
        <span class="spacer"></span>
        <a class="icon-btn" href="#/timer/focus" aria-label="${esc(t('timerFocus'))}" title="${esc(t('timerFocus'))}">${icon('expand')}</a>
      </div>
      <div class="tm-digits${running ? '' : ' paused'}" role="timer" aria-live="off">${esc(bigDigits(shown))}</div>
      <p class="tm-sub muted" aria-live="polite">${esc(subLine(session, shown))}</p>
      <div class="row tm-actions">
        ${button(t(running ? 'timerPause' : 'timerResume'), { iconName: running ? 'pause' : 'play', attrs: 'data-act="toggle"' })}
        ${button(t('timerFinish'), { kind: 'secondary', iconName: 'stop', attrs: 'data-act="finish"' })}
        ${button(t('timerLogQuestion'), { kind: 'ghost', iconName: 'log', attrs: 'data-act="log"' })}
        ${button(t('timerDiscard'), { kind: 'ghost', iconName: 'trash', attrs: 'data-act="discard"' })}
      </div>
      <div class="row tm-about">
        ${selectField(ids.subject, 'timerSubject', 'tm-subject', optionsHtml(subjectChoices(subjects), session.subjectId, t('noSubject')))}
        ${selectField(ids.book, 'timerBook', 'tm-book', optionsHtml(bookChoices(books, session.subjectId, session.bookId, session.bookTitle), session.bookId, t('noBook')))}
        ${selectField(ids.task, 'timerTask', 'tm-task', optionsHtml(taskChoices(tasks, session.planTaskId, session.taskTitle), session.planTaskId, t('noTask')))}
      </div>
      <div class="field"><label for="${ids.notes}">${esc(t('timerNotes'))}</label>
        <textarea id="${ids.notes}" class="tm-notes" rows="2" maxlength="${NOTES_MAX}">${esc(session.notes ?? '')}</textarea></div>
      <p class="small muted tm-questions"${questions > 0 ? '' : ' hidden'}>${esc(t('timerQuestions', { count: questions }))}</p>
    </section>`;
  }

  function setupCard(othersExist) {
    const timed = setup.mode !== 'stopwatch';
    const minutes = parseWhole(setup.minutes);
    const presets = PRESETS.map((p) => `<button type="button" class="chip" data-preset="${p}" aria-pressed="${minutes === p ? 'true' : 'false'}">`
      + `${esc(t('durMin', { m: p }))}</button>`).join('');
    const hint = setup.mode === 'pomodoro' ? 'timerPomodoroHint' : 'timerCountdownHint';
    return `<section class="card stack tm-setup" aria-labelledby="${ids.heading}">
      <h2 class="card-title" id="${ids.heading}">${esc(t(othersExist ? 'timerNewAnother' : 'timerNew'))}</h2>
      <div class="tm-modes"></div>
      ${timed ? `<div class="row tm-presets" role="group" aria-labelledby="${ids.minutes}-label">${presets}</div>
      <div class="row">
        <div class="field"><label for="${ids.minutes}" id="${ids.minutes}-label">${esc(t('timerMinutes'))}</label>
          <input id="${ids.minutes}" class="tm-minutes num" type="text" inputmode="numeric" maxlength="3" autocomplete="off" value="${esc(setup.minutes)}"></div>
        ${setup.mode === 'pomodoro' ? `<div class="field"><label for="${ids.breakMin}">${esc(t('timerBreak'))}</label>`
          + `<input id="${ids.breakMin}" class="tm-break num" type="text" inputmode="numeric" maxlength="2" autocomplete="off" value="${esc(setup.breakMin)}"></div>` : ''}
      </div>
      <p class="small muted">${esc(t(hint))}</p>` : ''}
      <div class="row tm-about">
        ${selectField(ids.sSubject, 'timerSubject', 'tm-s-subject', optionsHtml(subjectChoices(subjects), setup.subjectId, t('noSubject')))}
        ${selectField(ids.sBook, 'timerBook', 'tm-s-book', optionsHtml(bookChoices(books, setup.subjectId, setup.bookId), setup.bookId, t('noBook')))}
        ${selectField(ids.sTask, 'timerTask', 'tm-s-task', optionsHtml(taskChoices(tasks, setup.taskId), setup.taskId, t('noTask')))}
      </div>
      <div class="field"><label for="${ids.sNotes}">${esc(t('timerNotes'))}</label>
        <textarea id="${ids.sNotes}" class="tm-s-notes" rows="2" maxlength="${NOTES_MAX}">${esc(setup.notes)}</textarea></div>
      <div class="row">${button(t('timerStart'), { iconName: 'play', attrs: 'id="tm-start"' })}</div>
    </section>`;
  }

  function othersHtml(others) {
    if (others.length === 0) return '';
    const rows = others.map((s) => `<div class="list-row tm-other" data-id="${esc(s.id)}">`
      + `<div class="row-main"><span class="row-title">${esc(nameOf(s))}</span>`
      + `<span class="row-sub tm-other-time">${esc(clockText(studyMs(s, Date.now())))}</span></div>`
      + `<div class="row-end">${button(t('timerResume'), { kind: 'secondary', cls: 'btn-sm', attrs: 'data-act="resume"' })}`
      + `${button(t('timerFinish'), { kind: 'ghost', cls: 'btn-sm', attrs: 'data-act="finish"' })}</div></div>`).join('');
    return `<section class="tm-others"><h2 class="section-title">${esc(t('timerOthers'))}</h2><div class="card list">${rows}</div></section>`;
  }

  const draw = () => frame.track(drawNow());

  async function drawNow() {
    if (!ready) return;
    const mine = ++drawSeq;
    const current = currentSession();
    const others = activeList().filter((s) => s !== current);
    const today = dayRange(isoDay(Date.now()));
    let questions = 0;
    let total = 0;
    try {
      [questions, { total }] = await Promise.all([
        current ? sessionQuestionCount(db, current.id) : 0,
        studyTotals(db, today.from, today.to),
      ]);
    } catch (e) {
      toast(failText(e));
    }
    if (mine !== drawSeq) return;
    const running = Boolean(runningSession());
    setMood(running);
    redrawKeepingFocus(host, () => {
      host.innerHTML = (current ? liveCard(current, questions) : '')
        + (running ? '' : setupCard(activeList().length > 0))
        + othersHtml(others)
        + `<p class="tm-today">${esc(total > 0 ? sentenceText(t('timerTodayTotal', { time: hoursText(total) })) : t('timerTodayNone'))}</p>`;
      const modes = host.querySelector('.tm-modes');
      if (modes) {
        modes.appendChild(segmented(MODES.map((m) => ({ value: m, label: t(MODE_KEYS[m]) })), setup.mode, (mode) => {
          setup.mode = mode;
          if (mode === 'pomodoro') setup.minutes = String(POMODORO.studyMin);
          draw().then(() => host.querySelector('.tm-modes [aria-checked="true"]')?.focus({ preventScroll: true }));
        }, { labelledBy: ids.heading }));
      }
    });
  }

  function tick(at) {
    const session = currentSession();
    const card = host.querySelector('.tm-live');
    if (!session || !card || card.dataset.id !== session.id) return;
    const shown = display(session, at);
    card.querySelector('.tm-digits').textContent = bigDigits(shown);
    const sub = card.querySelector('.tm-sub');
    const text = subLine(session, shown);
    if (sub.textContent !== text) sub.textContent = text;
  }

  // -- the setup card

  function chooseSetupTask(id) {
    setup.taskId = id || null;
    const task = tasks.find((x) => x.id === setup.taskId);
    if (task) {
      setup.subjectId = task.subjectId;
      setup.bookId = task.bookId;
    }
  }

  async function startSession() {
    const mode = setup.mode;
    const minutes = parseWhole(setup.minutes);
    const breakMin = parseWhole(setup.breakMin);
    const okMinutes = Number.isInteger(minutes) && minutes >= 1 && minutes <= TARGET_MAX;
    const okBreak = Number.isInteger(breakMin) && breakMin >= 1 && breakMin <= BREAK_MAX;
    if ((mode !== 'stopwatch' && !okMinutes) || (mode === 'pomodoro' && !okBreak)) {
      toast(t('timerBadMinutes'));
      return;
    }
    const book = books.find((b) => b.id === setup.bookId) ?? null;
    const task = tasks.find((x) => x.id === setup.taskId) ?? null;
    const chapterId = book && book.numbering === NUMBERING.PER_CHAPTER ? (task?.chapterId ?? null) : null;
    const saved = await getTimerSetup(db).catch(() => ({}));
    await setTimerSetup(db, {
      mode,
      targetMin: okMinutes ? minutes : (saved.targetMin ?? null),
      breakMin: okBreak ? breakMin : (saved.breakMin ?? null),
      subjectId: setup.subjectId,
      bookId: setup.bookId,
    });
    const started = await start({
      mode,
      targetMin: mode === 'stopwatch' ? null : minutes,
      breakMin: mode === 'pomodoro' ? breakMin : null,
      subjectId: setup.subjectId,
      bookId: setup.bookId,
      chapterId,
      planTaskId: setup.taskId,
      notes: setup.notes,
    });
    if (started) {
      setup.taskId = null;
      setup.notes = '';
    }
  }

  host.addEventListener('input', (e) => {
    const el = e.target;
    if (el.classList.contains('tm-minutes')) {
      setup.minutes = el.value;
      const typed = parseWhole(el.value);
      for (const chip of host.querySelectorAll('[data-preset]')) chip.setAttribute('aria-pressed', String(Number(chip.dataset.preset) === typed));
    } else if (el.classList.contains('tm-break')) setup.breakMin = el.value;
    else if (el.classList.contains('tm-s-notes')) setup.notes = el.value;
  });

  host.addEventListener('change', (e) => {
    const el = e.target;
    const value = el.value || null;
    if (el.classList.contains('tm-s-subject')) {
      setup.subjectId = value;
      draw();
    } else if (el.classList.contains('tm-s-book')) {
      setup.bookId = value;
    } else if (el.classList.contains('tm-s-task')) {
      chooseSetupTask(value);
      draw();
    } else {
      const session = currentSession();
      const field = { 'tm-subject': 'subjectId', 'tm-book': 'bookId', 'tm-task': 'planTaskId', 'tm-notes': 'notes' };
      const key = Object.keys(field).find((c) => el.classList.contains(c));
      if (!session || !key) return;
      frame.track(runAction(async () => {
        await updateSession(db, session.id, { [field[key]]: key === 'tm-notes' ? el.value : value });
        await refresh();
      }));
    }
  });

  host.addEventListener('click', (e) => {
    const target = e.target instanceof Element ? e.target : null;
    const preset = target?.closest('[data-preset]');
    if (preset) {
      setup.minutes = preset.dataset.preset;
      draw().then(() => host.querySelector(`[data-preset="${preset.dataset.preset}"]`)?.focus({ preventScroll: true }));
      return;
    }
    if (target?.closest('#tm-start')) {
      frame.track(runAction(startSession));
      return;
    }
    const btn = target?.closest('button[data-act]');
    if (!btn) return;
    const id = btn.closest('[data-id]')?.dataset.id;
    const session = activeList().find((s) => s.id === id);
    if (!session) return;
    const act = btn.dataset.act;
    const onLive = Boolean(btn.closest('.tm-live'));
    frame.track(runAction(async () => {
      if (act === 'toggle') {
        if (isRunning(session.segments)) await pause(id);
        else await resume(id);
      } else if (act === 'resume') {
        await resume(id);
      } else if (act === 'finish') {
        const result = await finish(id);
        if (result?.removed && onLive) toast(t('timerRemovedEmpty'));
        else if (result && !result.removed) cheer(mascot, result);
      } else if (act === 'discard') {
        await discard(id);
      } else if (act === 'log') {
        openQuickLog({
          db,
          preset: session.bookId ? { bookId: session.bookId, chapterId: session.chapterId } : null,
          studySessionId: id,
          onLogged: () => draw(),
        });
      }
    }));
  });

  frame.track((async () => {
    try {
      const today = isoDay(Date.now());
      let saved;
      [subjects, books, tasks, saved] = await Promise.all([
        listSubjects(db), listBooks(db), listTasks(db, today), getTimerSetup(db),
      ]);
      if (MODES.includes(saved.mode)) setup.mode = saved.mode;
      if (Number.isInteger(saved.targetMin)) setup.minutes = String(saved.targetMin);
      if (Number.isInteger(saved.breakMin)) setup.breakMin = String(saved.breakMin);
      setup.subjectId = saved.subjectId ?? null;
      setup.bookId = saved.bookId ?? null;
    } catch (e) {
      toast(failText(e));
    }
    ready = true;
    await drawNow();
  })());
  followTick(frame.el, tick);
  followChanges(frame.el, draw);
  return frame.el;
}

// ---- the focus view

export function focusPage({ addMascot }) {
  const titleId = uid('fc-title');
  const el = h(`<div class="page focus-page">
    <div class="focus-view" role="region" aria-labelledby="${titleId}">
      <h1 class="page-title sr-only" id="${titleId}">${esc(t('navStudyTimer'))}</h1>
      <div class="focus-mascot"></div>
      <div class="focus-digits" role="timer" aria-live="off"></div>
      <p class="focus-sub muted" aria-live="polite"></p>
      <div class="row focus-actions"></div>
    </div>
  </div>`);
  const mascot = typeof addMascot === 'function' ? addMascot({ size: 150 }) : null;
  if (mascot) el.querySelector('.focus-mascot').appendChild(mascot.root);
  const setMood = moodKeeper(mascot);
  const digitsEl = el.querySelector('.focus-digits');
  const subEl = el.querySelector('.focus-sub');
  const actions = el.querySelector('.focus-actions');
  const back = button(t('timerExitFocus'), { kind: 'ghost', attrs: 'data-act="back"' });

  function tick(at) {
    const session = currentSession();
    if (!session) return;
    const shown = display(session, at);
    digitsEl.textContent = bigDigits(shown);
    const text = session.mode === 'stopwatch' ? nameOf(session) : t('timerStudied', { time: clockText(shown.ms) });
    if (subEl.textContent !== text) subEl.textContent = text;
  }

  function draw() {
    const session = currentSession();
    const running = Boolean(session && isRunning(session.segments));
    setMood(running);
    redrawKeepingFocus(el, () => {
      digitsEl.classList.toggle('paused', !running);
      if (!session) {
        digitsEl.textContent = clockText(0);
        subEl.textContent = t('timerNoSession');
        actions.innerHTML = back;
        return;
      }
      actions.innerHTML = button(t(running ? 'timerPause' : 'timerResume'), {
        iconName: running ? 'pause' : 'play', attrs: `data-act="toggle" id="${titleId}-toggle"`,
      }) + back;
      tick(Date.now());
    });
  }

  actions.addEventListener('click', (e) => {
    const btn = e.target instanceof Element ? e.target.closest('button[data-act]') : null;
    if (!btn) return;
    if (btn.dataset.act === 'back') {
      location.hash = '#/timer';
      return;
    }
    const session = currentSession();
    if (!session) return;
    runAction(() => (isRunning(session.segments) ? pause(session.id) : resume(session.id)));
  });

  draw();
  followTick(el, tick);
  followChanges(el, draw);
  return el;
}

// ---- history

function sessionRowHtml(s) {
  const titleId = uid('ses');
  const title = [s.subjectName ?? t('noSubject'), s.bookTitle, s.taskTitle].filter(Boolean).join(' · ');
  const first = s.segments[0];
  const last = s.segments[s.segments.length - 1];
  const startAt = first?.startedAt ?? s.createdAt;
  const endAt = last?.endedAt ?? s.finishedAt;
  const when = `${shortDate(startAt)} ${timeOfDay(startAt)}–${timeOfDay(endAt)}`;
  const sub = [when, s.questions > 0 ? t('timerQuestions', { count: s.questions }) : '', s.notes ?? ''].filter(Boolean).join(' · ');
  const badges = [`<span class="badge">${esc(hoursText(s.ms))}</span>`];
  if (s.examSittingId) badges.push(`<span class="badge neutral">${esc(t('sesExam'))}</span>`);
  else if (s.mode === 'manual') badges.push(`<span class="badge neutral">${esc(t('sesManual'))}</span>`);
  if (s.edited) badges.push(`<span class="badge neutral">${esc(t('sesEdited'))}</span>`);
  const tool = (act, name, label) => `<button type="button" class="icon-btn" data-act="${act}" aria-label="${esc(label)}"`
    + ` title="${esc(label)}" aria-describedby="${titleId}">${icon(name)}</button>`;
  return `<div class="list-row ses-row" data-id="${esc(s.id)}" role="group" aria-labelledby="${titleId}">`
    + `<div class="row-main"><span class="row-title" id="${titleId}">${esc(title)}</span>`
    + `<span class="row-sub">${esc(sub)}</span><span class="row ses-badges">${badges.join('')}</span></div>`
    + `<div class="row-end">${tool('edit', 'edit', t('actionEdit'))}${tool('delete', 'trash', t('actionDelete'))}</div></div>`;
}

export function historyPage({ db }) {
  const frame = sectionFrame({ title: 'navStudyTimer', route: 'timer/history', tabs: TABS, mini: MINI, cls: 'history-page' });
  frame.body.innerHTML = `<div class="row">${button(t('sesAddManual'), { iconName: 'plus', attrs: 'id="ses-add"' })}</div>
    <div class="ses-list"></div>`;
  const host = frame.body.querySelector('.ses-list');
  let items = [];
  let next = null;

  function draw() {
    if (items.length === 0) {
      host.innerHTML = `<div class="card empty"><strong class="empty-title">${esc(t('sesNone'))}</strong></div>`;
      return;
    }
    host.innerHTML = `<div class="card list">${items.map(sessionRowHtml).join('')}</div>`
      + (next ? `<div class="row">${button(t('revMore'), { kind: 'ghost', cls: 'ses-more' })}</div>` : '');
  }

  const load = (opts) => frame.track(loadNow(opts));

  async function loadNow({ more = false } = {}) {
    let page;
    try {
      page = await listSessions(db, { cursor: more ? next : null });
    } catch (e) {
      toast(failText(e));
      return;
    }
    items = more ? items.concat(page.items) : page.items;
    next = page.next;
    draw();
  }

  const reloadAfter = async (id, act) => {
    await load();
    const row = id ? host.querySelector(`.ses-row[data-id="${CSS.escape(id)}"]`) : null;
    (row?.querySelector(`[data-act="${act}"]`) ?? frame.el.querySelector('#ses-add'))?.focus({ preventScroll: true });
  };

  frame.body.querySelector('#ses-add').addEventListener('click', () => {
    sessionDialog(db, null, () => reloadAfter(null, 'edit'));
  });

  host.addEventListener('click', async (e) => {
    const btn = e.target instanceof Element ? e.target.closest('button') : null;
    if (!btn) return;
    if (btn.classList.contains('ses-more')) {
      const count = items.length;
      await load({ more: true });
      host.querySelectorAll('.ses-row')[count]?.querySelector('[data-act]')?.focus({ preventScroll: true });
      return;
    }
    const id = btn.closest('.ses-row')?.dataset.id;
    const session = items.find((s) => s.id === id);
    if (!session) return;
    if (btn.dataset.act === 'edit') {
      sessionDialog(db, session, () => reloadAfter(id, 'edit'));
    } else if (btn.dataset.act === 'delete') {
      const body = [t('sesDeleteBody', { time: hoursText(session.ms) }),
        session.questions > 0 ? t('sesDeleteQuestions', { count: session.questions }) : ''].filter(Boolean).join(' ');
      if (!(await dialog(t('sesDeleteTitle'), body, { confirm: t('actionDelete'), danger: true }))) return;
      const done = await frame.track(runAction(async () => {
        await deleteSession(db, id);
        return true;
      }));
      if (!done) return;
      toast(t('sesDeleted'));
      await reloadAfter(null, 'edit');
    }
  });

  load();
  return frame.el;
}

// The dialog that adds a session by hand (`session` null) or corrects one.
function sessionDialog(db, session, onSaved) {
  const adding = session === null;
  const today = isoDay(Date.now());
  const ids = { day: uid('sd-day'), subject: uid('sd-subject'), book: uid('sd-book'), notes: uid('sd-notes') };
  const clockInput = (cls, label, value, placeholder) => {
    const id = uid(cls);
    return `<div class="field"><label for="${id}">${esc(t(label))}</label>`
      + `<input id="${id}" class="${cls} ltr num" type="text" maxlength="5" autocomplete="off" placeholder="${esc(digits(placeholder))}"`
      + ` value="${esc(value)}"></div>`;
  };
  const rows = adding
    ? [`<div class="row sd-seg">${clockInput('sd-from', 'sesFrom', '', '14:00')}${clockInput('sd-to', 'sesTo', '', '15:30')}</div>`]
    : session.segments.map((seg) => `<fieldset class="sd-seg"><legend class="small muted">${esc(shortDate(seg.startedAt))}</legend>`
      + `<div class="row">${clockInput('sd-from', 'sesFrom', timeOfDay(seg.startedAt), '14:00')}`
      + `${clockInput('sd-to', 'sesTo', timeOfDay(seg.endedAt), '15:30')}</div></fieldset>`);
  const chips = dayChipsHtml(today, [[t('dayToday'), 0], [t('dayYesterday'), -1], [t('dayBefore'), -2]]);
  const body = (adding ? `<div class="field"><label for="${ids.day}">${esc(t('sesDay'))}</label>`
      + `<input id="${ids.day}" class="fd-day ltr num" type="text" maxlength="10" autocomplete="off" value="${esc(digits(jalaliText(today)))}"></div>`
      + `<div class="row sd-days">${chips}</div>` : '')
    + rows.join('')
    + (adding ? '' : `<p class="small muted">${esc(t('sesFixHint'))}</p>`)
    + `<div class="row">
        <div class="field"><label for="${ids.subject}">${esc(t('timerSubject'))}</label><select id="${ids.subject}" class="sd-subject"></select></div>
        <div class="field"><label for="${ids.book}">${esc(t('timerBook'))}</label><select id="${ids.book}" class="sd-book"></select></div>
      </div>
      <div class="field"><label for="${ids.notes}">${esc(t('timerNotes'))}</label>
        <textarea id="${ids.notes}" class="sd-notes" rows="2" maxlength="${NOTES_MAX}">${esc(session?.notes ?? '')}</textarea></div>`;

  function readRows(box) {
    const day = adding ? parseJalaliDate(box.querySelector('.fd-day').value) : null;
    if (adding && (day === null || Number.isNaN(day))) return { problem: 'badDay' };
    const segments = [];
    let changed = false;
    for (const [i, row] of [...box.querySelectorAll('.sd-seg')].entries()) {
      const from = parseClock(row.querySelector('.sd-from').value);
      const to = parseClock(row.querySelector('.sd-to').value);
      const stored = adding ? null : session.segments[i];
      const segment = segmentFromClock(adding ? day : isoDay(stored.startedAt), from, to);
      if (!segment) return { problem: 'badTime' };
      // Only a row whose whole minutes changed rewrites the times; the stored seconds stay otherwise.
      if (stored && (from !== minuteOfDay(stored.startedAt) || to !== minuteOfDay(stored.endedAt))) changed = true;
      segments.push(segment);
    }
    return { segments, changed };
  }

  const form = formDialog({
    cls: 'ses-dialog',
    title: t(adding ? 'sesAddManual' : 'sesEditTitle'),
    body,
    submitLabel: t('actionSave'),
    onSubmit: async () => {
      const read = readRows(form.box);
      if (read.problem) {
        form.showError(t(`sesProblem_${read.problem}`));
        return;
      }
      const about = { subjectId: form.$('.sd-subject').value || null, bookId: form.$('.sd-book').value || null, notes: form.$('.sd-notes').value };
      try {
        if (adding) {
          await addManualSession(db, { ...about, startedAt: read.segments[0].startedAt, endedAt: read.segments[0].endedAt });
        } else {
          await updateSession(db, session.id, about);
          if (read.changed) await fixSegments(db, session.id, read.segments);
        }
      } catch (err) {
        form.showError(refusalText('sesProblem_', SES_CODES, err));
        return;
      }
      form.close();
      toast(t('sesSaved'));
      onSaved();
    },
  });
  Promise.all([listSubjects(db), listBooks(db, { includeArchived: true })]).then(([subjects, books]) => {
    form.$('.sd-subject').innerHTML = optionsHtml(subjectChoices(subjects), session?.subjectId ?? null, t('noSubject'));
    form.$('.sd-book').innerHTML = optionsHtml(books.map((b) => ({ id: b.id, label: b.title })), session?.bookId ?? null, t('noBook'));
  }).catch((e) => toast(failText(e)));
  setTimeout(() => form.$('.sd-from')?.focus(), 30);
}

// ---- totals

export function summaryPage({ db }) {
  const frame = sectionFrame({ title: 'navStudyTimer', route: 'timer/summary', tabs: TABS, mini: MINI, cls: 'summary-page' });
  frame.body.innerHTML = `<div class="grid sum-grid"></div><p class="small muted sum-hint">${esc(t('sumHint'))}</p>`;
  const host = frame.body.querySelector('.sum-grid');

  function cardHtml(title, { total, bySubject }) {
    const titleId = uid('sum');
    const largest = bySubject[0]?.ms ?? 0;
    const bars = bySubject.map((s) => {
      const share = largest > 0 ? Math.max(4, Math.round((s.ms / largest) * 100)) : 4;
      return `<li class="sum-row"><span class="sum-name">${esc(s.name ?? t('noSubject'))}</span>`
        + `<span class="sum-bar" aria-hidden="true"><span class="sum-fill" style="width: ${share}%"></span></span>`
        + `<span class="sum-time">${esc(hoursText(s.ms))}</span></li>`;
    }).join('');
    return `<section class="card sum-card stack" aria-labelledby="${titleId}">`
      + `<h2 class="card-title sum-label" id="${titleId}">${esc(title)}</h2>`
      + (total > 0
        ? `<p class="sum-value">${esc(hoursText(total))}</p><ul class="sum-bars">${bars}</ul>`
        : `<p class="muted sum-none">${esc(t('sumNone'))}</p>`)
      + '</section>';
  }

  frame.track((async () => {
    const at = Date.now();
    const day = isoDay(at);
    const month = monthRange(day);
    const ranges = [
      [t('sumToday'), dayRange(day)],
      [t('sumWeek'), weekRange(day)],
      [t('sumMonth', { month: MONTHS[getLang()][month.jm - 1] }), month],
    ];
    try {
      const totals = await Promise.all(ranges.map(([, r]) => studyTotals(db, r.from, r.to, at)));
      host.innerHTML = ranges.map(([title], i) => cardHtml(title, totals[i])).join('');
    } catch (e) {
      toast(failText(e));
    }
  })());
  return frame.el;
}
