// Home: the date, the hello and the greeting line, the mascot with the plant, and small cards for
// today's study, questions and plan, the backups and the latest achievement. The page is drawn at
// once; each card fills in by itself when its data arrives, and leaves the page alone once the
// student has gone elsewhere.

import { digits, getLang, t } from '../i18n.js';
import { button, esc, h, icon, toast } from '../ui.js';
import { PHONE_QUERY } from '../router.js';
import { activeList, display, onSecond, pause, resume, runningSession } from '../study-clock.js';
import { dayRange, isRunning, isoDay } from '../core/study.js';
import { formatJalali } from '../core/jalali.js';
import { nextFirst } from '../core/planner.js';
import { cleanName, daysSince, pickLine } from '../core/greeting.js';
import { getSetting } from '../data/repos.js';
import { studyTotals } from '../data/study.js';
import { listTasks } from '../data/planner.js';
import { dayStats, unrevealedCount } from '../data/attempts.js';
import { hasRecords } from '../data/backup.js';
import { latestUnlock } from '../data/achievements.js';
import { lastFinishedAt } from '../data/exams.js';
import { plantState } from '../data/plant.js';
import { openQuickLog } from '../components/logger.js';
import { openPlantSheet, plantWidget, stageTitle, updatePlantWidget } from '../components/plant.js';
import { achTitle, latestAchievement } from './achievements.js';
import { backupReminderCard } from './backup.js';
import { homeAutoCard } from './auto-backup.js';
import { taskAction, taskCardHtml } from './planner.js';
import { clockText, hoursText, sentenceText } from './timer.js';
import { busyMark, followChanges } from './section-frame.js';

export const GREET_LAST = 'vemo.greet.last';
export const WELCOME_DELAY_MS = 450;
const SHOWN_TASKS = 3;

// Setup was finished by hand in this run: Home offers the tutorial until the student answers.
let offerDue = false;

const ignore = () => {};
const failText = (e) => t('errGeneric', { error: e?.code ?? e?.message ?? String(e) });
const today = () => isoDay(Date.now());
const minuteOfDay = (at) => {
  const d = new Date(at);
  return d.getHours() * 60 + d.getMinutes();
};

/** The hero mascot's size: in the phone layout the smaller of 240 px and 60 % of the width, else 38 % of the height within 220–320 px. */
export function heroMascotSize({ phone, width, height }) {
  if (phone) return Math.round(Math.min(240, 0.6 * width));
  return Math.round(Math.min(320, Math.max(220, 0.38 * height)));
}

function readLast() {
  try {
    return localStorage.getItem(GREET_LAST);
  } catch {
    return null;
  }
}

function storeLast(id) {
  try {
    localStorage.setItem(GREET_LAST, id);
  } catch {
    // Without storage the line simply has no memory.
  }
}

const formatValue = (key, value) => {
  if (key === 'time') return hoursText(value * 60_000);
  return typeof value === 'number' ? digits(value) : String(value);
};

// ---- the latest achievement

function drawLatestAchievement(card, latest) {
  if (!card) return;
  if (!latest) {
    card.hidden = true;
    return;
  }
  card.querySelector('.ha-title').textContent = t('achLatest', { title: achTitle(latest.code) });
  card.hidden = false;
}

/** Fills Home's latest-achievement card from a recount result, when Home is on screen. */
export function fillLatestAchievement(result, root = document) {
  const card = root.querySelector('.home-page .home-ach');
  if (!card || !Array.isArray(result?.achievements)) return;
  drawLatestAchievement(card, latestAchievement(result.achievements));
}

// ---- the page

/**
 * `justSetUp`: setup was finished a moment ago (cleared through `clearJustSetUp`); `getProgress`:
 * the latest recount result or null; `tutorialOffer`, `markOffered`, `runTopic`: the guided tutorial.
 */
export function homePage({
  db, addMascot, justSetUp = false, clearJustSetUp = ignore, getProgress = () => null,
  tutorialOffer = () => false, markOffered = ignore, runTopic = ignore,
}) {
  if (justSetUp) offerDue = true;
  const hover = matchMedia('(hover: hover)').matches;
  const el = h(`<div class="page home-page">
    <div class="home-hero">
      <div class="home-side">
        <div class="home-mascot"></div>
        <div class="home-plant"></div>
      </div>
      <div class="home-main stack">
        <section class="card home-head">
          <p class="home-date">${icon('planner')}<span>${esc(t('todayIs', { date: formatJalali(Date.now(), { lang: getLang() }) }))}</span></p>
          <h1 class="page-title home-hello" data-title="${esc(t('navHome'))}">${esc(t('homeHello'))}</h1>
          <p class="home-greet" aria-live="polite" aria-busy="true"></p>
          <p class="home-sub muted">${esc(t(hover ? 'homeSubtitle' : 'homeSubtitleTouch'))}</p>
        </section>
        <div class="home-offer-slot"></div>
        <section class="card home-study" aria-labelledby="home-study-title">
          <h2 class="section-title" id="home-study-title">${esc(t('studyCardTitle'))}</h2>
          <div class="hs-body" aria-busy="true"></div>
        </section>
        <section class="card home-day" aria-labelledby="home-day-title">
          <h2 class="section-title" id="home-day-title">${esc(t('dayTitle'))}</h2>
          <div class="hd-lines" aria-live="polite" aria-busy="true"></div>
          <div class="row hd-actions">
            ${button(t('quickLogTitle'), { kind: 'primary', cls: 'btn-sm', iconName: 'log', attrs: 'id="home-quick"' })}
            <a class="btn btn-ghost btn-sm" href="#/log">${icon('log')}<span>${esc(t('navLogQuestion'))}</span></a>
          </div>
        </section>
        <section class="card home-tasks" aria-labelledby="home-tasks-title">
          <div class="row ht-head">
            <h2 class="section-title" id="home-tasks-title">${esc(t('tasksCardTitle'))}</h2>
            <span class="spacer"></span>
            <a class="ht-all" href="#/planner">${esc(t('tasksCardAll'))}</a>
          </div>
          <div class="ht-body" aria-busy="true"></div>
        </section>
        <div class="home-auto" aria-busy="true"></div>
        <div class="home-remind" aria-busy="true"></div>
        <a class="card list-row clickable home-ach" href="#/more/achievements" aria-busy="true" hidden>
          <span class="row-lead">${icon('sparkle')}</span>
          <span class="row-main"><span class="row-title ha-title"></span></span>
          <span class="row-end">${icon('chevron', 'flip-rtl')}</span>
        </a>
        <p class="home-motto muted">${esc(t('motto'))}</p>
      </div>
    </div>
  </div>`);
  const $ = (sel) => el.querySelector(sel);
  // Built detached and put on screen right after: from then on, not being on screen means gone.
  const gone = () => !el.isConnected;
  // Runs `read`, then `draw` with its answer while the page is still shown; a failure is `fail`ed.
  // `busy`: the element marked busy until then (tests and the benchmark wait for the marks).
  const marks = new Map();
  const fill = (read, draw, { fail = ignore, busy = null } = {}) => {
    const work = Promise.resolve().then(read).then(
      (value) => {
        if (!gone()) draw(value);
      },
      (e) => {
        if (!gone()) fail(e);
      },
    );
    if (!busy) return;
    if (!marks.has(busy)) marks.set(busy, busyMark(busy));
    marks.get(busy)(work);
  };

  // -- mascot

  function placeMascot() {
    if (typeof addMascot !== 'function') return;
    let mascot;
    try {
      const size = heroMascotSize({ phone: matchMedia(PHONE_QUERY).matches, width: innerWidth, height: innerHeight });
      mascot = addMascot({ size, signature: 'wave' });
    } catch {
      return;
    }
    $('.home-mascot').appendChild(mascot.root);
    const welcome = justSetUp;
    if (welcome) clearJustSetUp();
    setTimeout(() => {
      if (gone()) return;
      if (welcome) {
        mascot.react('celebrate', { sound: true });
        mascot.say(t('welcomeDone'));
      } else {
        mascot.react('wave', { sound: true });
        mascot.sayRandom();
      }
    }, WELCOME_DELAY_MS);
  }

  // -- plant

  function placePlant() {
    let plant = getProgress()?.plant ?? null;
    const widget = plantWidget(plant);
    $('.home-plant').appendChild(widget);
    widget.addEventListener('click', () => {
      const progress = getProgress();
      const latest = progress?.plant ?? plant;
      openPlantSheet(latest, progress?.plant?.daily ? { daily: progress.plant.daily, today: today() } : {});
    });
    if (plant) return;
    fill(() => plantState(db), (stored) => {
      // A recount may have drawn a newer plant meanwhile.
      if (getProgress()?.plant) return;
      plant = stored;
      updatePlantWidget(widget, stored);
    });
  }

  // -- tutorial offer

  function showOffer() {
    if (!tutorialOffer()) {
      offerDue = false;
      return;
    }
    const card = h(`<section class="card home-offer" aria-labelledby="home-offer-title">
      <h2 class="card-title" id="home-offer-title">${esc(t('tutOfferTitle'))}</h2>
      <p>${esc(t('tutOfferBody'))}</p>
      <div class="row">
        ${button(t('tutOfferGo'), { kind: 'primary', cls: 'btn-sm', attrs: 'data-act="go"' })}
        ${button(t('tutOfferLater'), { kind: 'ghost', cls: 'btn-sm', attrs: 'data-act="later"' })}
      </div>
    </section>`);
    card.addEventListener('click', (e) => {
      const act = e.target.closest('button[data-act]')?.dataset.act;
      if (!act) return;
      offerDue = false;
      try {
        markOffered();
      } catch {
        // The offer goes either way.
      }
      card.remove();
      if (act === 'go') runTopic('books');
    });
    $('.home-offer-slot').replaceChildren(card);
  }

  // -- hello and greeting

  function greetingFacts() {
    const at = Date.now();
    const { from, to } = dayRange(isoDay(at));
    const progressPlant = getProgress()?.plant ?? null;
    return Promise.all([
      getSetting(db, 'studentName', ''),
      studyTotals(db, from, to, at),
      dayStats(db, from, to),
      progressPlant ?? plantState(db, { at }),
      latestUnlock(db, { from, to }),
      lastFinishedAt(db),
      hasRecords(db),
    ]).then(([name, study, day, plant, unlock, examAt, anyRecords]) => ({
      at,
      name: cleanName(typeof name === 'string' ? name : ''),
      facts: {
        studyMs: study.total,
        questionsToday: day.total,
        anyRecords,
        plant: plant ? { stage: plant.stage, toNext: plant.toNext, title: stageTitle(plant.stage) } : null,
        achievementToday: unlock ? achTitle(unlock.code) : null,
        daysSinceExam: daysSince(examAt, at),
      },
    }));
  }

  function fillGreeting() {
    fill(greetingFacts, ({ at, name, facts }) => {
      $('.home-hello').textContent = name ? t('homeHelloName', { name }) : t('homeHello');
      const line = pickLine(facts, new Date(at), { lang: getLang(), last: readLast(), format: formatValue });
      if (!line) return;
      const greet = $('.home-greet');
      greet.textContent = sentenceText(line.text);
      greet.dataset.line = line.id;
      storeLast(line.id);
    }, { busy: $('.home-greet') });
  }

  // -- study card

  let stopTick = ignore;
  let studyDraw = 0;

  function fillStudy() {
    const draw = ++studyDraw;
    const at = Date.now();
    const { from, to } = dayRange(isoDay(at));
    fill(() => studyTotals(db, from, to, at), ({ total }) => {
      if (draw === studyDraw) drawStudy(total, at);
    }, {
      fail: (e) => {
        $('.hs-body').textContent = failText(e);
      },
      busy: $('.hs-body'),
    });
  }

  const shownSession = () => runningSession() ?? activeList().find((s) => !isRunning(s.segments)) ?? null;
  const sessionDigits = (session, at) => {
    const shown = display(session, at);
    return clockText(shown.remaining ?? shown.ms);
  };
  const todayLine = (ms) => (ms > 0 ? sentenceText(t('studyToday', { time: hoursText(ms) })) : t('studyTodayNone'));

  function drawStudy(total, drawnAt) {
    stopTick();
    stopTick = ignore;
    const body = $('.hs-body');
    const session = shownSession();
    const live = session ? isRunning(session.segments) : false;
    const name = session ? session.subjectName ?? session.taskTitle ?? t('noSubject') : '';
    body.innerHTML = `<p class="hs-today">${esc(todayLine(total))}</p>`
      + (session
        ? `<div class="row hs-session" data-id="${esc(session.id)}">
            <span class="badge ${live ? 'hs-running' : 'neutral'}">${esc(t(live ? 'timerRunning' : 'timerPaused'))}</span>
            <span class="hs-digits ltr num">${esc(sessionDigits(session, drawnAt))}</span>
            <span class="hs-name">${esc(name)}</span>
            <span class="spacer"></span>
            ${button(t(live ? 'timerPause' : 'timerResume'), { kind: 'secondary', cls: 'btn-sm', iconName: live ? 'pause' : 'play', attrs: 'data-act="toggle"' })}
            <a class="btn btn-ghost btn-sm" href="#/timer"><span>${esc(t('timerOpen'))}</span></a>
          </div>`
        : `<div class="row"><a class="btn btn-primary btn-sm" href="#/timer">${icon('play')}<span>${esc(t('timerStart'))}</span></a></div>`);
    if (!session) return;
    const digitsEl = body.querySelector('.hs-digits');
    const todayEl = body.querySelector('.hs-today');
    let off = ignore;
    off = onSecond((at) => {
      if (gone()) {
        off();
        return;
      }
      digitsEl.textContent = sessionDigits(session, at);
      if (live) todayEl.textContent = todayLine(total + Math.max(0, at - drawnAt));
    });
    stopTick = off;
  }

  $('.hs-body').addEventListener('click', async (e) => {
    const toggle = e.target.closest('button[data-act="toggle"]');
    if (!toggle) return;
    const id = toggle.closest('.hs-session')?.dataset.id;
    if (!id) return;
    toggle.disabled = true;
    try {
      if (runningSession()?.id === id) await pause(id);
      else await resume(id);
    } catch (err) {
      toast(failText(err));
    } finally {
      toggle.disabled = false;
    }
  });

  // -- day card

  function fillDay() {
    const { from, to } = dayRange(today());
    fill(() => Promise.all([dayStats(db, from, to), unrevealedCount(db)]), ([day, waiting]) => {
      const lines = [`<p>${esc(day.total > 0 ? t('dayLogged', { count: day.total }) : t('dayNone'))}</p>`];
      if (day.correct + day.wrong > 0) lines.push(`<p>${esc(t('dayRevealed', { correct: day.correct, wrong: day.wrong }))}</p>`);
      if (waiting > 0) lines.push(`<p><a class="hd-hidden" href="#/log/check">${esc(t('dayHidden', { count: waiting }))}</a></p>`);
      const host = $('.hd-lines');
      host.innerHTML = lines.join('');
    }, { busy: $('.hd-lines') });
  }

  $('#home-quick').addEventListener('click', () => {
    openQuickLog({ db, onLogged: () => fillDay() });
  });

  // -- tasks card

  let tasks = [];

  function fillTasks() {
    const at = Date.now();
    fill(() => listTasks(db, isoDay(at), isoDay(at), { at }), (list) => {
      tasks = nextFirst(list, minuteOfDay(at));
      const body = $('.ht-body');
      if (tasks.length === 0) {
        body.innerHTML = `<p>${esc(t('tasksCardNone'))}</p>`
          + `<div class="row"><a class="btn btn-secondary btn-sm" href="#/planner">${icon('plus')}<span>${esc(t('tasksCardPlan'))}</span></a></div>`;
      } else {
        const done = tasks.filter((x) => x.status === 'done' || x.status === 'skipped').length;
        body.innerHTML = `<p class="ht-count">${esc(t('tasksCardCount', { done, total: tasks.length }))}</p>`
          + `<div class="stack ht-list">${tasks.slice(0, SHOWN_TASKS).map((x) => taskCardHtml(x, { compact: true })).join('')}</div>`;
        for (const card of body.querySelectorAll('.task-card')) card.removeAttribute('draggable');
      }
    }, { busy: $('.ht-body') });
  }

  $('.ht-body').addEventListener('click', async (e) => {
    const btn = e.target.closest('button[data-act]');
    const task = btn ? tasks.find((x) => x.id === btn.closest('.task-card')?.dataset.id) : null;
    if (!task) return;
    if (await taskAction({ db, task, action: btn.dataset.act })) fillTasks();
  });

  // -- latest achievement

  function fillAchievement() {
    const progress = getProgress();
    if (Array.isArray(progress?.achievements)) {
      drawLatestAchievement($('.home-ach'), latestAchievement(progress.achievements));
      $('.home-ach').setAttribute('aria-busy', 'false');
      return;
    }
    fill(() => latestUnlock(db), (unlock) => {
      drawLatestAchievement($('.home-ach'), unlock);
    }, { busy: $('.home-ach') });
  }

  placeMascot();
  placePlant();
  if (offerDue) showOffer();
  fillGreeting();
  fillStudy();
  fillDay();
  fillTasks();
  fill(() => homeAutoCard(db), (card) => card && $('.home-auto').replaceChildren(card), { busy: $('.home-auto') });
  fill(() => backupReminderCard(db, { now: Date.now() }), (card) => card && $('.home-remind').replaceChildren(card),
    { busy: $('.home-remind') });
  fillAchievement();
  followChanges(el, () => {
    fillStudy();
    fillTasks();
  });
  return el;
}
