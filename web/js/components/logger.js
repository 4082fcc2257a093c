// The question logger: choose the question, tap the answer, done. One component serves the log
// page (mode "full"), the quick-log panel and the floating quick-log window (mode "quick").
//
// While a key-graded result is withheld nothing here may hint at it: no colour, sound, mascot
// reaction or right/wrong count, and the answer buttons keep no state after the tap.

import { digits, t } from '../i18n.js';
import { getPrefs } from '../prefs.js';
import { choose, esc, h, icon, openModal, toast } from '../ui.js';
import { hasShell } from '../native.js';
import { onSecond, runningSession, studyBus } from '../study-clock.js';
import { newId } from '../core/ids.js';
import { parseWhole } from '../core/numbers.js';
import { NUMBERING, isWhole } from '../core/question.js';
import {
  checkQuestion, keyStatus, milestoneReached, nextQuestion, parseDuration, stopwatch, timedDuration,
} from '../core/attempts.js';
import { listBooks, listSubjects } from '../data/repos.js';
import {
  dayStats, deleteAttempt, getLoggerState, getRevealMode, keyValueFor, logAttempt, questionInfo, recentTopics,
  setLoggerState, NOTE_MAX, TOPIC_MAX,
} from '../data/attempts.js';

// ---- the study clock, reached only through here: the running session, its pause and resume
// events and the shared one-second tick.

const studyLink = {
  runningId: () => runningSession()?.id ?? null,
  on(name, fn) {
    studyBus.addEventListener(name, fn);
    return () => studyBus.removeEventListener(name, fn);
  },
  onSecond: (fn) => onSecond(fn),
};

export const UNDO_MS = 5000;
const TOAST_CLOSE_MS = 220;
const NUMBER_MAX_CHARS = 6;
const MANUAL_TIME_MAX_CHARS = 10;
const MASCOT_SIZE = 60;
const RESULTS = ['correct', 'wrong', 'skipped'];

// ---- small helpers shared with the log pages and Home

/** The local calendar day holding `date`: from its midnight to the next (23 or 25 hours on a clock change). */
export function todayRange(date = new Date()) {
  const d = new Date(date);
  const from = new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  const to = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1).getTime();
  return { from, to };
}

/** "m:ss", or "h:mm:ss" from an hour on; empty for an unknown duration. */
export function fmtDuration(ms) {
  if (ms === null || ms === undefined || !Number.isFinite(ms)) return '';
  const s = Math.max(0, Math.round(ms / 1000));
  const hours = Math.floor(s / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  const seconds = String(s % 60).padStart(2, '0');
  const text = hours > 0 ? `${hours}:${String(minutes).padStart(2, '0')}:${seconds}` : `${minutes}:${seconds}`;
  return digits(text);
}

/** The chapter always stands next to the number. */
export function questionLabel(book, { chapterId = null, number, labelChapter = null } = {}) {
  const chapter = labelChapter ?? (chapterId ? (book?.chapters ?? []).find((c) => c.id === chapterId) : null);
  return chapter ? t('logQLabelCh', { chapter: chapter.title, n: number }) : t('logQLabel', { n: number });
}

function overlayHost() {
  return document.getElementById('overlays') ?? document.body;
}

/** A toast with an Undo button; pressing it cancels the timer, closes the toast and runs `undo`. */
export function undoToast(text, undo, ms = UNDO_MS) {
  const host = overlayHost();
  for (const old of host.querySelectorAll(':scope > .toast')) old.remove();
  const el = h(`<div class="toast glass undo-toast" role="status"><span>${esc(text)}</span>`
    + `<button type="button" class="btn btn-ghost btn-sm undo-btn">${icon('undo')}<span>${esc(t('logUndo'))}</span></button></div>`);
  let closed = false;
  const close = () => {
    if (closed) return;
    closed = true;
    clearTimeout(timer);
    el.classList.add('closing');
    setTimeout(() => el.remove(), TOAST_CLOSE_MS);
  };
  const timer = setTimeout(close, ms);
  el.querySelector('.undo-btn').addEventListener('click', () => {
    if (closed) return;
    close();
    undo();
  });
  host.appendChild(el);
  return el;
}

// ---- the component

const isPerChapter = (book) => book?.numbering === NUMBERING.PER_CHAPTER;
const countedChapters = (book) => (book?.chapters ?? []).filter((c) => isWhole(c.qCount));
const failText = (e) => t('logFailed', { error: e?.code ?? e?.message ?? String(e) });
const ignore = () => {};

let fieldSeq = 0;

/**
 * `mode` "full" or "quick"; `addMascot` and `mascotSlot` (full page); `onLogged(attempt | null)`;
 * `preset` `{ bookId, chapterId, number }`; `studySessionId`: the study session this logger
 * belongs to. Answers `{ root, sessionId }`.
 */
export function createLogger({
  db, mode = 'full', addMascot = null, mascotSlot = null, onLogged = null, preset = null, studySessionId = null,
} = {}) {
  const full = mode !== 'quick';
  const sessionId = newId();
  const ownStudy = studySessionId ?? null;
  const id = `lg${++fieldSeq}`;

  const root = h(`<div class="logger" data-mode="${full ? 'full' : 'quick'}">
    <div class="card lg-picker">
      <div class="row lg-pickers">
        ${full ? `<div class="field lg-subject-field"><label for="${id}-subject">${esc(t('logSubject'))}</label>`
          + `<select id="${id}-subject" class="lg-subject"></select></div>` : ''}
        <div class="field"><label for="${id}-book">${esc(t('logBook'))}</label><select id="${id}-book" class="lg-book"></select></div>
        <div class="field lg-chapter-field" hidden><label for="${id}-chapter">${esc(t('logChapter'))}</label>`
          + `<select id="${id}-chapter" class="lg-chapter"></select></div>
      </div>
    </div>
    <div class="card lg-question">
      <div class="lg-qrow">
        <button type="button" class="icon-btn lg-prev" aria-label="${esc(t('keyPrev'))}" title="${esc(t('keyPrev'))}">${icon('chevron', 'flip-back')}</button>
        <div class="lg-label" id="${id}-label" aria-live="polite"></div>
        <input class="input lg-number num" id="${id}-number" type="text" inputmode="numeric" maxlength="${NUMBER_MAX_CHARS}"
          autocomplete="off" aria-label="${esc(t('logNumber'))}">
        <button type="button" class="icon-btn lg-next" aria-label="${esc(t('keyNext'))}" title="${esc(t('keyNext'))}">${icon('chevron', 'flip-rtl')}</button>
      </div>
      <p class="lg-history"></p>
      <div class="lg-card" tabindex="-1" aria-labelledby="${id}-label" role="group"></div>
      <p class="lg-result" aria-live="polite"></p>
    </div>
    ${full ? `<details class="card lg-more"><summary>${esc(t('logMore'))}</summary><div class="row lg-extra">
      <div class="field"><label for="${id}-topic">${esc(t('logTopic'))}</label>`
        + `<input id="${id}-topic" class="lg-topic" type="text" maxlength="${TOPIC_MAX}" autocomplete="off" list="${id}-topics">`
        + `<datalist id="${id}-topics"></datalist></div>
      <div class="field"><label for="${id}-time">${esc(t('logManualTime'))}</label>`
        + `<input id="${id}-time" class="lg-time ltr" type="text" maxlength="${MANUAL_TIME_MAX_CHARS}" autocomplete="off"`
        + ` aria-describedby="${id}-time-hint"><span class="field-hint" id="${id}-time-hint">${esc(t('logManualTimeHint'))}</span></div>
      <div class="field lg-note-field"><label for="${id}-note">${esc(t('logNote'))}</label>`
        + `<textarea id="${id}-note" class="lg-note" maxlength="${NOTE_MAX}" rows="2"></textarea></div>
    </div></details>` : ''}
  </div>`);

  const $ = (sel) => root.querySelector(sel);
  const subjectSel = $('.lg-subject');
  const bookSel = $('.lg-book');
  const chapterField = $('.lg-chapter-field');
  const chapterSel = $('.lg-chapter');
  const labelEl = $('.lg-label');
  const numberInput = $('.lg-number');
  const historyEl = $('.lg-history');
  const cardEl = $('.lg-card');
  const resultEl = $('.lg-result');
  const topicInput = $('.lg-topic');
  const timeInput = $('.lg-time');
  const noteInput = $('.lg-note');
  const topicList = full ? root.querySelector(`#${id}-topics`) : null;

  // Working state.
  let subjects = [];
  let books = [];
  let subject = '';
  let book = null;
  let chapterId = null;
  let number = 1;
  let question = null; // the checked question while it is valid
  let keyValue = null;
  let revealMode = 'now';
  let revealNow = true;
  let guessed = false;
  let selfChoice = null;
  let ready = false; // the answer card belongs to the question on screen
  let busy = false;
  let today = 0;
  let day = todayRange();
  let last = null;
  let ending = '';
  let drawSeq = 0;
  let mascot = null;

  // ---- the question clock: stopwatch readings of the page's monotonic clock

  const clock = () => performance.now();
  const hidden = () => document.visibilityState === 'hidden';
  let watch = null;
  let paused = false;
  let pausedByStudy = false;
  let stopTicker = null;
  let everAttached = false;
  let detached = false;
  const unlisten = [];

  // Listeners go away the first time they run after the component has left the page.
  function gone() {
    if (root.isConnected) {
      everAttached = true;
      return false;
    }
    if (!everAttached || detached) return detached;
    detached = true;
    stopTicker?.();
    stopTicker = null;
    for (const off of unlisten.splice(0)) off();
    return true;
  }

  const clockShown = () => getPrefs().showQuestionTimer !== false;

  function showClock() {
    const el = root.querySelector('.lg-clock');
    if (el && watch) el.textContent = fmtDuration(stopwatch.elapsed(watch, clock()));
  }

  function startClock() {
    stopTicker?.();
    stopTicker = null;
    paused = ownStudy !== null && studyLink.runningId() !== ownStudy;
    pausedByStudy = paused;
    const at = clock();
    watch = stopwatch.start(at);
    if (hidden() || paused) watch = stopwatch.pause(watch, at);
    drawPause();
    if (clockShown()) {
      showClock();
      stopTicker = studyLink.onSecond(() => {
        if (gone()) return;
        showClock();
      });
    }
  }

  function stopClock() {
    stopTicker?.();
    stopTicker = null;
    watch = null;
  }

  function setPaused(on, byStudy) {
    paused = on;
    pausedByStudy = on && byStudy;
    if (watch && !hidden()) watch = on ? stopwatch.pause(watch, clock()) : stopwatch.resume(watch, clock());
    drawPause();
  }

  function drawPause() {
    const btn = root.querySelector('.lg-pause');
    if (!btn) return;
    btn.setAttribute('aria-pressed', paused ? 'true' : 'false');
    btn.querySelector('.lg-pause-label').textContent = t(paused ? 'logResume' : 'logPause');
    btn.querySelector('.lg-pause-icon').innerHTML = icon(paused ? 'play' : 'pause');
    showClock();
  }

  function onVisibility() {
    if (gone() || !watch) return;
    if (hidden()) watch = stopwatch.pause(watch, clock());
    else if (!paused) watch = stopwatch.resume(watch, clock());
  }
  document.addEventListener('visibilitychange', onVisibility);
  unlisten.push(() => document.removeEventListener('visibilitychange', onVisibility));

  // A logger with a study session of its own follows only that session.
  const mine = (e) => ownStudy === null || e?.detail?.id === ownStudy;
  unlisten.push(studyLink.on('paused', (e) => {
    if (gone() || !mine(e) || paused) return;
    setPaused(true, true);
  }));
  unlisten.push(studyLink.on('resumed', (e) => {
    if (gone() || !mine(e) || !paused || !pausedByStudy) return;
    setPaused(false, false);
  }));

  // ---- remembering the place

  function remember() {
    const state = { subjectId: subject || null, bookId: book?.id ?? null, chapterId, number };
    track(setLoggerState(db, state).catch(ignore));
  }

  // ---- pickers

  function chooseBook(next) {
    book = next ?? null;
    chapterId = isPerChapter(book) ? (countedChapters(book)[0]?.id ?? null) : null;
    number = 1;
  }

  function visibleBooks() {
    return subject ? books.filter((b) => b.subjectId === subject) : books;
  }

  function drawPickers() {
    if (subjectSel) {
      subjectSel.innerHTML = `<option value="">${esc(t('logAllSubjects'))}</option>`
        + subjects.map((s) => `<option value="${esc(s.id)}">${esc(s.name)}</option>`).join('');
      subjectSel.value = subject;
    }
    const list = visibleBooks();
    bookSel.innerHTML = (book ? '' : `<option value="">${esc(t('logPickBook'))}</option>`)
      + list.map((b) => `<option value="${esc(b.id)}">${esc(b.title)}</option>`).join('');
    bookSel.value = book?.id ?? '';
    const perChapter = isPerChapter(book);
    chapterField.hidden = !perChapter;
    if (perChapter) {
      const counted = countedChapters(book);
      chapterSel.innerHTML = counted.map((c, i) => `<option value="${esc(c.id)}">${esc(`${digits(i + 1)}. ${c.title}`)}</option>`).join('');
      if (chapterId === null) chapterSel.insertAdjacentHTML('afterbegin', `<option value="">${esc(t('logNeedsChapter'))}</option>`);
      chapterSel.value = chapterId ?? '';
    }
  }

  // ---- the question

  // aria-busy is "true" while anything is being read or written (tests wait for it too).
  let pending = 0;
  function track(work) {
    pending += 1;
    root.setAttribute('aria-busy', 'true');
    return Promise.resolve(work).finally(() => {
      pending -= 1;
      if (pending === 0) root.setAttribute('aria-busy', 'false');
    });
  }

  const drawQuestion = () => track(drawQuestionNow());

  function drawQuestionNow() {
    const seq = ++drawSeq;
    ready = false;
    question = null;
    selfChoice = null;
    guessed = false;
    if (!book) {
      stopClock();
      labelEl.textContent = t('logPickBookFirst');
      numberInput.value = '';
      historyEl.textContent = '';
      cardEl.hidden = books.length > 0;
      cardEl.innerHTML = books.length > 0 ? '' : `<p class="muted lg-no-books">${esc(t('logNoBooks'))}</p>`;
      return Promise.resolve();
    }
    cardEl.hidden = false;
    const check = checkQuestion(book, { chapterId, number });
    if (document.activeElement !== numberInput) numberInput.value = digits(number);
    if (!check.ok) {
      stopClock();
      const problem = check.problem === 'needsChapter' ? t('logNeedsChapter')
        : check.problem === 'badNumber' ? t('logBadNumber')
          : t('logPastEnd', { max: check.max });
      labelEl.textContent = problem;
      historyEl.textContent = '';
      cardEl.innerHTML = '';
      return Promise.resolve();
    }
    question = check;
    labelEl.textContent = questionLabel(book, check);
    const forBook = book;
    return Promise.all([
      keyValueFor(db, forBook.id, check.chapterId, check.number),
      questionInfo(db, forBook.id, check.chapterId, check.number),
      full ? recentTopics(db, forBook.id).catch(() => []) : null,
    ]).then(([key, info, topics]) => {
      if (seq !== drawSeq) return;
      keyValue = key.value;
      drawHistory(info);
      revealNow = revealMode === 'now';
      drawCard();
      if (topicList && topics) topicList.innerHTML = topics.map((x) => `<option value="${esc(x)}"></option>`).join('');
      ready = true;
      startClock();
    }, (e) => {
      if (seq !== drawSeq) return;
      toast(failText(e));
    });
  }

  function drawHistory(info) {
    const parts = [];
    if (ending) parts.push(ending);
    ending = '';
    if (info && info.attempts > 0) {
      let text = t('logRepeat', { count: info.attempts });
      if (info.lastSeen) text += ` ${t('logLastWas', { result: t(`res_${info.lastSeen.result}`) })}`;
      parts.push(text);
    }
    historyEl.textContent = parts.join(' · ');
  }

  const toggle = (cls, on, label, extra = '') => `<button type="button" class="chip ${cls}" aria-pressed="${on ? 'true' : 'false'}"${extra}>`
    + `${label}</button>`;

  function togglesHtml(known) {
    const pause = `<button type="button" class="chip lg-pause" aria-pressed="false">`
      + `<span class="lg-pause-icon"></span><span class="lg-pause-label"></span>`
      + `${clockShown() ? '<span class="lg-clock num ltr" aria-hidden="true"></span>' : ''}</button>`;
    return `<div class="row lg-toggles">`
      + toggle('lg-guessed', guessed, esc(t('logGuessed')))
      + (known ? toggle('lg-reveal', revealNow, esc(t('logRevealNow'))) : '')
      + pause
      + '</div>';
  }

  function drawCard() {
    const status = keyStatus(keyValue);
    const known = status === 'known';
    if (known) {
      cardEl.innerHTML = `<div class="ans-row lg-options" data-quiet>`
        + [1, 2, 3, 4].map((n) => `<button type="button" class="ans-btn lg-option" data-choice="${n}"`
          + ` aria-label="${esc(t('logChose', { n }))}">${esc(digits(n))}</button>`).join('')
        + `</div><div class="row lg-skip-row"><button type="button" class="btn btn-secondary lg-skip">${esc(t('logSkipped'))}</button></div>`
        + togglesHtml(true);
    } else {
      const why = status === 'unknown' ? 'logWhyUnknown' : status === 'blank' ? 'logWhyBlank' : 'logWhyMissing';
      cardEl.innerHTML = `<p class="note lg-why">${icon('info')}<span>${esc(t(why))}</span></p>`
        + `<div class="lg-optional"><span class="field-label" id="${id}-optional">${esc(t('logOptionalChoice'))}</span>`
        + `<div class="row lg-self-choice" data-quiet role="group" aria-labelledby="${id}-optional">`
        + [1, 2, 3, 4].map((n) => toggle('lg-pick', false, esc(digits(n)), ` data-pick="${n}" aria-label="${esc(t('logChose', { n }))}"`)).join('')
        + `</div></div><div class="row lg-self" data-quiet>`
        + RESULTS.map((r) => `<button type="button" class="btn btn-secondary lg-mark" data-mark="${r}">${esc(t(`res_${r}`))}</button>`).join('')
        + '</div>'
        + togglesHtml(false);
    }
    drawPause();
  }

  // ---- logging

  async function durationFor() {
    if (full && timeInput.value.trim() !== '') {
      const typed = parseDuration(timeInput.value);
      if (Number.isNaN(typed)) {
        toast(t('logBadDuration'));
        return { ok: false };
      }
      if (typed !== null) return { ok: true, ms: typed };
    }
    const elapsed = watch ? stopwatch.elapsed(watch, clock()) : null;
    const timed = timedDuration(elapsed, { clockShown: clockShown() });
    if (!timed.ask) return { ok: true, ms: timed.durationMs };
    const answer = await choose(t('logLongTitle'), `<p class="dialog-body">${esc(t('logLongBody', { time: fmtDuration(timed.durationMs) }))}</p>`, [
      { value: 'without', label: t('logLongWithout'), kind: 'ghost' },
      { value: 'keep', label: t('logLongKeep'), kind: 'primary' },
    ]);
    if (answer === null) return { ok: false };
    return { ok: true, ms: answer === 'keep' ? timed.durationMs : null };
  }

  function drawResult(attempt) {
    resultEl.className = 'lg-result';
    if (attempt.resultSource === 'key' && attempt.revealedAt === null) {
      resultEl.textContent = t('logSavedHidden');
      return;
    }
    resultEl.classList.add(`res-${attempt.result}`);
    let text = t(`logRes_${attempt.result}`);
    if (attempt.resultSource === 'key' && attempt.result !== 'correct') text += ` ${t('logCorrectIs', { n: digits(attempt.correctAnswer) })}`;
    resultEl.textContent = text;
  }

  // Today's count, read again once the day has changed (a logger left open past midnight).
  async function countLogged() {
    const at = Date.now();
    if (at >= day.from && at < day.to) {
      const before = today;
      today += 1;
      return { before, after: today };
    }
    day = todayRange(new Date(at));
    try {
      today = (await dayStats(db, day.from, day.to)).total;
    } catch {
      today = 1;
    }
    return { before: Math.max(0, today - 1), after: today };
  }

  function log(button, choice) {
    if (!ready || busy || !question) return Promise.resolve();
    busy = true;
    return track(logNow(button, choice));
  }

  async function logNow(button, { chosen = null, selfResult = null }) {
    try {
      const duration = await durationFor();
      if (!duration.ok) return;
      const hadFocus = root.contains(document.activeElement);
      button?.blur();
      const at = question;
      let attempt;
      try {
        attempt = await logAttempt(db, {
          bookId: book.id,
          chapterId: at.chapterId,
          number: at.number,
          chosen,
          selfResult,
          guessed,
          durationMs: duration.ms,
          topic: full ? topicInput.value : null,
          note: full ? noteInput.value : null,
          reveal: revealNow,
          sessionId,
          studySessionId: ownStudy ?? studyLink.runningId(),
        });
      } catch (e) {
        toast(failText(e));
        return;
      }
      if (full) {
        noteInput.value = '';
        timeInput.value = '';
      }
      drawResult(attempt);
      last = { id: attempt.id, chapterId: attempt.chapterId, number: attempt.number };
      undoToast(t('logSaved'), () => undo(last));
      const count = await countLogged();
      const mark = milestoneReached(count.before, count.after);
      if (mark !== null && mascot) {
        mascot.react('celebrate', { sound: true });
        mascot.say(t('logMilestone', { count: mark }));
      }
      moveOn(at);
      drawPickers();
      const drawn = drawQuestion();
      remember();
      if (hadFocus) cardEl.focus({ preventScroll: true });
      onLogged?.(attempt);
      await drawn;
    } finally {
      busy = false;
    }
  }

  function moveOn(at) {
    const next = nextQuestion(book, { chapterId: at.chapterId, number: at.number });
    if (!next) {
      ending = t('logBookEnd');
      return;
    }
    if (isPerChapter(book) && next.chapterId !== at.chapterId) {
      const chapter = book.chapters.find((c) => c.id === next.chapterId);
      ending = t('logNextChapter', { chapter: chapter?.title ?? '' });
    }
    if (next.chapterId !== null) chapterId = next.chapterId;
    number = next.number;
  }

  const undo = (which) => track(undoNow(which));

  async function undoNow(which) {
    if (!which) return;
    try {
      await deleteAttempt(db, which.id);
    } catch (e) {
      toast(failText(e));
      return;
    }
    if (last === which) last = null;
    today = Math.max(0, today - 1);
    if (which.chapterId !== null) chapterId = which.chapterId;
    number = which.number;
    ending = '';
    resultEl.className = 'lg-result';
    resultEl.textContent = '';
    drawPickers();
    drawQuestion();
    remember();
    toast(t('logUndone'));
    onLogged?.(null);
  }

  // ---- controls

  subjectSel?.addEventListener('change', () => {
    subject = subjectSel.value;
    if (subject && book && book.subjectId !== subject) chooseBook(books.find((b) => b.subjectId === subject));
    drawPickers();
    drawQuestion();
    remember();
  });

  bookSel.addEventListener('change', () => {
    chooseBook(books.find((b) => b.id === bookSel.value));
    drawPickers();
    drawQuestion();
    remember();
  });

  chapterSel.addEventListener('change', () => {
    chapterId = chapterSel.value || null;
    number = 1;
    drawPickers();
    drawQuestion();
    remember();
  });

  numberInput.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      numberInput.blur();
    }
  });
  numberInput.addEventListener('blur', () => {
    const typed = parseWhole(numberInput.value);
    if (Number.isInteger(typed) && typed >= 1 && typed !== number && book) {
      number = typed;
      drawQuestion();
      remember();
    } else {
      numberInput.value = book ? digits(number) : '';
    }
  });

  $('.lg-next').addEventListener('click', () => {
    if (!book) return;
    const next = nextQuestion(book, { chapterId, number });
    if (!next) return;
    if (next.chapterId !== null) chapterId = next.chapterId;
    number = next.number;
    drawPickers();
    drawQuestion();
    remember();
  });

  $('.lg-prev').addEventListener('click', () => {
    if (!book || number <= 1) return;
    number -= 1;
    drawQuestion();
    remember();
  });

  cardEl.addEventListener('click', (e) => {
    const btn = e.target instanceof Element ? e.target.closest('button') : null;
    if (!btn || btn.disabled) return;
    if (btn.dataset.choice) {
      log(btn, { chosen: Number(btn.dataset.choice) });
    } else if (btn.classList.contains('lg-skip')) {
      log(btn, { chosen: null });
    } else if (btn.dataset.mark) {
      const mark = btn.dataset.mark;
      log(btn, { chosen: mark === 'skipped' ? null : selfChoice, selfResult: mark });
    } else if (btn.dataset.pick) {
      const pick = Number(btn.dataset.pick);
      selfChoice = selfChoice === pick ? null : pick;
      for (const b of cardEl.querySelectorAll('[data-pick]')) {
        b.setAttribute('aria-pressed', Number(b.dataset.pick) === selfChoice ? 'true' : 'false');
      }
    } else if (btn.classList.contains('lg-guessed')) {
      guessed = !guessed;
      btn.setAttribute('aria-pressed', guessed ? 'true' : 'false');
    } else if (btn.classList.contains('lg-reveal')) {
      revealNow = !revealNow;
      btn.setAttribute('aria-pressed', revealNow ? 'true' : 'false');
    } else if (btn.classList.contains('lg-pause')) {
      setPaused(!paused, false);
    }
  });

  // ---- start

  async function begin() {
    let state = {};
    try {
      [subjects, books, revealMode, state] = await Promise.all([
        listSubjects(db),
        listBooks(db),
        getRevealMode(db),
        getLoggerState(db),
      ]);
    } catch (e) {
      toast(failText(e));
      return;
    }
    try {
      today = (await dayStats(db, day.from, day.to)).total;
    } catch {
      today = 0;
    }
    subject = subjects.some((s) => s.id === state.subjectId) ? state.subjectId : '';
    const presetBook = preset?.bookId ? books.find((b) => b.id === preset.bookId) : null;
    const remembered = books.find((b) => b.id === state.bookId) ?? null;
    const chosen = presetBook ?? remembered ?? (books.length === 1 ? books[0] : null);
    if (presetBook) subject = presetBook.subjectId ?? '';
    if (chosen) {
      chooseBook(chosen);
      const presetChapter = presetBook && isGivenId(preset.chapterId);
      const wanted = presetChapter ? preset.chapterId : state.chapterId;
      if (isPerChapter(chosen) && chosen.chapters.some((c) => c.id === wanted)) chapterId = wanted;
      const rememberedFits = state.bookId === chosen.id
        && (!presetBook || !presetChapter || state.chapterId === chapterId);
      if (isWhole(state.number) && rememberedFits) number = state.number;
      if (presetBook && isWhole(preset.number)) number = preset.number;
    }
    if (full && typeof addMascot === 'function' && mascotSlot && !mascot) {
      mascot = addMascot({ size: MASCOT_SIZE });
      mascotSlot.appendChild(mascot.root);
    }
    drawPickers();
    await drawQuestion();
  }

  root.setAttribute('aria-busy', 'true');
  root.ready = track(begin());
  return { root, sessionId };
}

const isGivenId = (value) => typeof value === 'string' && value !== '';

// ---- the quick-log panel

/** A modal panel with a quick logger; answers the function that closes it. */
export function openQuickLog({ db, onLogged = null, preset = null, studySessionId = null } = {}) {
  const titleId = `ql-title-${++fieldSeq}`;
  const box = h(`<div class="quick-log glass" role="dialog" aria-modal="true" aria-labelledby="${titleId}">
    <div class="ql-head">
      <h2 class="dialog-title" id="${titleId}">${esc(t('quickLogTitle'))}</h2>
      <span class="spacer"></span>
      ${hasShell() ? `<button type="button" class="btn btn-ghost btn-sm ql-mini" data-mini="log" title="${esc(t('miniLogOpenBtnHint'))}">`
        + `${icon('open')}<span>${esc(t('miniLogOpenBtn'))}</span></button>` : ''}
      <a class="btn btn-ghost btn-sm ql-full" href="#/log">${icon('expand')}<span>${esc(t('quickLogFull'))}</span></a>
      <button type="button" class="icon-btn ql-close" aria-label="${esc(t('actionClose'))}" title="${esc(t('actionClose'))}">${icon('close')}</button>
    </div>
  </div>`);
  const logger = createLogger({ db, mode: 'quick', onLogged, preset, studySessionId });
  box.appendChild(logger.root);
  const close = openModal(box, 'quick-wrap');
  box.querySelector('.ql-close').addEventListener('click', () => close());
  box.querySelector('.ql-full').addEventListener('click', () => close());
  // The desktop integration opens the floating window from the attribute; the panel just goes.
  box.querySelector('.ql-mini')?.addEventListener('click', () => setTimeout(close, 0));
  return close;
}
