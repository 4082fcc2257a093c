// Taking an exam: the answer sheet on screen (a clock on real timestamps, every answer saved as
// it is given), paper entry afterwards, one sitting's result, and the table comparing sittings.

import { digits, t } from '../i18n.js';
import { button, choose, dialog, esc, segmented, toast } from '../ui.js';
import { normalizeDigits, parseWhole } from '../core/numbers.js';
import { entryKey } from '../core/answer-key.js';
import { runs } from '../core/key-import.js';
import { jalaliText, parseJalaliDate, isoDay } from '../core/study.js';
import {
  EXAM_HEARTBEAT_MS, EXAM_NUMBERING, bookletCountdown, examQuestions, parseExamDuration, parsePaperAnswers, sectionLabel, sittingTime,
} from '../core/exam.js';
import {
  activeSittings, compareSittings, countSittingAsStudy, deleteSitting, finishSitting, getExam, getSitting, gradeSitting, listProviders,
  pauseSitting, resumeSitting, revealSitting, savePaperSitting, saveSittingPosition, setResponse, sittingResult, startSitting,
  switchBooklet, writeExamHeartbeat,
} from '../data/exams.js';
import { getRevealMode } from '../data/attempts.js';
import { fmtTimer, onSecond } from '../study-clock.js';
import { playSound } from '../sound.js';
import { dateText, examFrame, examHref, notFound, pct } from './exams.js';

const errorText = (e) => e?.code ?? e?.message ?? String(e);
const PLACE_MS = 600;
const DATE_MAX = 12;
const DURATION_MAX = 20;
const WARNED = (sittingId, bookletId) => `vemo.examWarned.${sittingId}.${bookletId}`;
const DIGIT_KEYS = { 1: 1, 2: 2, 3: 3, 4: 4, '۱': 1, '۲': 2, '۳': 3, '۴': 4, '١': 1, '٢': 2, '٣': 3, '٤': 4 };
const resultHref = (examId, sittingId) => examHref(examId, `results/${encodeURIComponent(sittingId)}?done`);

function remembered(key) {
  try {
    return sessionStorage.getItem(key) === '1';
  } catch {
    return false;
  }
}
function remember(key) {
  try {
    sessionStorage.setItem(key, '1');
  } catch {
    // The warning may then show again after a reload.
  }
}

const popupOpen = () => Boolean(document.querySelector('#overlays .scrim:not(.closing)'));
const typing = (el) => el instanceof HTMLElement && (el.matches('input, textarea, select') || el.isContentEditable);

// ---- the answer sheet

export function examTakePage({ db, id }) {
  const { el, body, title, head, done } = examFrame('exam-take', t('exTake'), examHref(id));
  const state = el.querySelector('.ex-mascot');
  let exam = null;
  let perBooklet = new Map();
  let all = [];
  let sitting = null;
  let bookletId = null;
  let index = 0;
  const warned = new Set();
  let chain = Promise.resolve();
  let unsubscribe = null;
  let beat = null;
  let placeTimer = null;
  let stopped = false;
  const several = () => exam.booklets.length > 1;
  const list = () => perBooklet.get(bookletId) ?? [];
  const current = () => list()[index];
  const keyOf = (q) => entryKey(q.chapterId, q.number);
  const responseOf = (q) => sitting.responses.get(keyOf(q)) ?? null;
  const running = () => sitting.segments.some((s) => s.endedAt === null);
  const queue = (fn) => {
    const next = chain.then(fn);
    chain = next.catch(() => {});
    return next;
  };

  function heartbeat() {
    if (!sitting || !running() || stopped) return;
    writeExamHeartbeat(db, Date.now()).catch(() => {});
  }

  function tick(now) {
    if (!el.isConnected || !sitting) return;
    const time = sittingTime(sitting.segments, now);
    const total = body.querySelector('.ex-clock-total');
    if (total) total.textContent = digits(fmtTimer(time.totalMs));
    const booklet = exam.booklets.find((b) => b.id === bookletId);
    const line = body.querySelector('.ex-clock-left');
    const countdown = booklet ? bookletCountdown(booklet.timeLimitMin, time.byBooklet.get(bookletId) ?? 0) : null;
    if (line) {
      line.classList.toggle('over', Boolean(countdown?.over));
      line.textContent = !countdown ? '' : countdown.over
        ? t('exOverTime', { time: digits(fmtTimer(countdown.overMs)) })
        : t('exTimeLeft', { time: digits(fmtTimer(countdown.leftMs)) });
    }
    if (countdown?.over && time.running && !warned.has(bookletId)) {
      warned.add(bookletId);
      remember(WARNED(sitting.id, bookletId));
      try {
        playSound('ding');
      } catch {
        // Sound is a nicety.
      }
      choose(t('exTimeUpTitle', { booklet: booklet.title }), `<p class="dialog-body">${esc(t('exTimeUpBody'))}</p>`, [
        { label: t('exKeepGoing'), value: 'keep' }, { label: t('exFinishNow'), value: 'finish', kind: 'primary' },
      ]).then((answer) => {
        if (answer === 'finish') finish();
      });
    }
  }

  function startClock() {
    unsubscribe?.();
    unsubscribe = onSecond((now) => tick(now));
    clearInterval(beat);
    beat = setInterval(heartbeat, EXAM_HEARTBEAT_MS);
    heartbeat();
    tick(Date.now());
  }

  function stop() {
    if (stopped) return;
    stopped = true;
    unsubscribe?.();
    clearInterval(beat);
    clearTimeout(placeTimer);
    window.removeEventListener('keydown', onKey);
    window.removeEventListener('hashchange', onLeave);
    document.removeEventListener('visibilitychange', onHidden);
    window.removeEventListener('pagehide', heartbeat);
  }

  function onHidden() {
    if (document.visibilityState === 'hidden') heartbeat();
  }

  function onLeave() {
    if (location.hash.startsWith(`${examHref(id)}/take`)) return;
    const wasRunning = sitting && running() && sitting.finishedAt === null;
    stop();
    if (wasRunning) {
      pauseSitting(db, sitting.id).then(() => toast(t('exPausedOnLeave'))).catch(() => {});
    }
  }

  // ---- drawing

  const symbol = (r) => (r?.chosen ? digits(r.chosen) : '');
  const cellClass = (q, i) => {
    const r = responseOf(q);
    return ['ex-cell', r?.chosen ? 'answered' : 'empty', r?.uncertain ? 'unsure' : '', i === index ? 'current' : ''].filter(Boolean).join(' ');
  };
  const cellLabel = (q) => t('exCellLabel', { n: digits(q.number), v: symbol(responseOf(q)) || t('exNotAnswered') });

  function counts() {
    let answered = 0;
    let unsure = 0;
    for (const r of sitting.responses.values()) {
      if (r.chosen) answered += 1;
      if (r.uncertain) unsure += 1;
    }
    return { answered, unsure, total: all.length };
  }

  function drawCounts() {
    const c = counts();
    body.querySelector('.ex-counts').textContent = t('exCounts', { answered: c.answered, total: c.total, unsure: c.unsure });
    body.querySelector('[data-act="list-empty"] span').textContent = t('exListUnanswered', { count: c.total - c.answered });
    body.querySelector('[data-act="list-unsure"] span').textContent = t('exListUnsure', { count: c.unsure });
  }

  function drawCell(i) {
    const q = list()[i];
    const cell = body.querySelector(`.ex-cell[data-i="${i}"]`);
    if (!q || !cell) return;
    cell.className = cellClass(q, i);
    cell.setAttribute('aria-label', cellLabel(q));
    cell.querySelector('.ex-cell-v').textContent = symbol(responseOf(q));
    if (i === index) cell.setAttribute('aria-current', 'true');
    else cell.removeAttribute('aria-current');
  }

  function drawPanel() {
    const q = current();
    const panel = body.querySelector('.ex-panel');
    if (!q) {
      panel.innerHTML = '';
      return;
    }
    const r = responseOf(q);
    const paused = !running();
    const options = [1, 2, 3, 4].map((n) => `<button type="button" class="ex-option" data-option="${n}" aria-pressed="${r?.chosen === n}"
      aria-label="${esc(t('exOption', { n: digits(n) }))}">${esc(digits(n))}</button>`).join('');
    panel.innerHTML = `${paused ? `<div class="card ex-paused-card" role="status"><h2 class="card-title">${esc(t('exPausedTitle'))}</h2>
        <p>${esc(t('exPausedBody'))}</p>${button(t('exResumeClock'), { kind: 'primary', iconName: 'play', attrs: 'data-act="resume"' })}</div>` : ''}
      <div class="card stack ex-question">
        <p class="small muted ex-q-section">${esc(q.head)}</p>
        <h2 class="card-title ex-q-number">${esc(t('keyQuestion', { n: digits(q.number) }))}</h2>
        <p class="ex-q-chosen">${esc(r?.chosen ? t('exChosen', { v: digits(r.chosen) }) : t('exNotAnswered'))}</p>
        <div class="row ex-options" role="group" aria-label="${esc(t('keyQuestion', { n: digits(q.number) }))}">${options}</div>
        <div class="row">
          <button type="button" class="btn btn-ghost btn-sm" data-act="unsure" aria-pressed="${Boolean(r?.uncertain)}"><span>${esc(t('exUnsure'))}</span></button>
          ${button(t('keyClear'), { kind: 'ghost', cls: 'btn-sm', attrs: 'data-act="clear"' })}
          <span class="spacer"></span>
          ${button(t('keyPrev'), { kind: 'secondary', cls: 'btn-sm', attrs: `data-act="prev"${index === 0 ? ' disabled' : ''}` })}
          ${button(t('keyNext'), { kind: 'secondary', cls: 'btn-sm', attrs: `data-act="next"${index >= list().length - 1 ? ' disabled' : ''}` })}
        </div>
        <form class="row ex-goto" novalidate><label class="sr-only" for="ex-goto">${esc(t('keyJump'))}</label>
          <input class="input num" id="ex-goto" inputmode="numeric" maxlength="4" autocomplete="off" placeholder="${esc(t('keyJump'))}">
          ${button(t('keyRangeGo'), { kind: 'ghost', cls: 'btn-sm', attrs: 'type="submit"' })}</form>
      </div>`;
  }

  function drawRunState() {
    const on = running();
    el.classList.toggle('paused', !on);
    state.textContent = on ? t('exRunning') : t('exPaused');
    const toggle = body.querySelector('.ex-toggle');
    if (toggle) toggle.outerHTML = on
      ? button(t('exPause'), { kind: 'secondary', cls: 'ex-toggle', iconName: 'pause', attrs: 'data-act="pause"' })
      : button(t('exResumeClock'), { kind: 'primary', cls: 'ex-toggle', iconName: 'play', attrs: 'data-act="resume"' });
  }

  function drawGrid() {
    const sections = [];
    list().forEach((q, i) => {
      const last = sections[sections.length - 1];
      if (!last || last.id !== q.sectionId) sections.push({ id: q.sectionId, head: q.head, cells: [] });
      sections[sections.length - 1].cells.push(`<button type="button" class="${cellClass(q, i)}" data-i="${i}" aria-label="${esc(cellLabel(q))}"${i === index ? ' aria-current="true"' : ''}>
        <span class="ex-cell-n">${esc(digits(q.number))}</span><span class="ex-cell-v">${esc(symbol(responseOf(q)))}</span></button>`);
    });
    body.querySelector('.ex-grid').innerHTML = sections.map((s) => `<div class="ex-grid-group"><h3 class="small">${esc(s.head)}</h3>
      <div class="ex-cells">${s.cells.join('')}</div></div>`).join('');
  }

  function drawChips() {
    const slot = body.querySelector('.ex-chips');
    const booklet = exam.booklets.find((b) => b.id === bookletId);
    const q = current();
    slot.innerHTML = booklet && booklet.sections.length > 1 ? booklet.sections.map((s) => `<button type="button" class="chip" data-section="${esc(s.id)}"
      aria-pressed="${q?.sectionId === s.id}">${esc(sectionLabel(s))}</button>`).join('') : '';
  }

  function drawSheet() {
    body.innerHTML = `<div class="ex-tabs"></div>
      <div class="row ex-clock" aria-live="off"><span class="ex-clock-total ltr"></span><span class="ex-clock-left"></span></div>
      <div class="row ex-chips"></div>
      <div class="ex-panel"></div>
      <div class="row ex-actions">
        <button type="button" class="btn btn-secondary btn-sm" data-act="list-empty"><span></span></button>
        <button type="button" class="btn btn-secondary btn-sm" data-act="list-unsure"><span></span></button>
        <span class="spacer"></span>
        <span class="ex-toggle"></span>
        ${button(t('exFinish'), { kind: 'primary', iconName: 'check', attrs: 'data-act="finish"' })}
      </div>
      <section class="card stack ex-grid-card"><h2 class="card-title">${esc(t('exGridTitle'))}</h2>
        <p class="small ex-counts"></p>
        <p class="row small muted ex-legend"><span class="ex-cell empty"></span>${esc(t('exLegendEmpty'))} <span class="ex-cell answered"></span>${esc(t('exLegendAnswered'))}
          <span class="ex-cell unsure"></span>${esc(t('exLegendUnsure'))}</p>
        <div class="ex-grid"></div></section>`;
    if (several()) {
      const tabs = segmented(exam.booklets.map((b) => ({ value: b.id, label: b.title })), bookletId, (v) => switchTo(v, 0), { label: t('exStructureTitle') });
      body.querySelector('.ex-tabs').replaceWith(tabs);
    }
    drawChips();
    drawPanel();
    drawGrid();
    drawCounts();
    drawRunState();
    tick(Date.now());
    body.querySelector('.ex-cell.current')?.scrollIntoView({ block: 'nearest' });
  }

  // ---- moving

  function savePlace(now = false) {
    clearTimeout(placeTimer);
    const place = () => queue(() => saveSittingPosition(db, sitting.id, { bookletId, index })).catch(() => {});
    if (now) place();
    else placeTimer = setTimeout(place, PLACE_MS);
  }

  function goTo(i) {
    const old = index;
    index = Math.max(0, Math.min(list().length - 1, i));
    drawCell(old);
    drawCell(index);
    const cell = body.querySelector('.ex-cell.current');
    const grid = body.querySelector('.ex-grid');
    if (cell && grid) {
      const margin = 8;
      const top = cell.offsetTop - grid.offsetTop;
      if (top < grid.scrollTop + margin) grid.scrollTop = top - margin;
      else if (top + cell.offsetHeight > grid.scrollTop + grid.clientHeight - margin) grid.scrollTop = top + cell.offsetHeight - grid.clientHeight + margin;
    }
    drawPanel();
    drawChips();
    savePlace();
  }

  async function switchTo(next, i) {
    if (next === bookletId) {
      goTo(i);
      return;
    }
    if (running()) {
      await queue(() => switchBooklet(db, sitting.id, next));
      sitting = await getSitting(db, sitting.id);
    }
    bookletId = next;
    index = Math.max(0, Math.min(list().length - 1, i));
    drawSheet();
    savePlace(true);
  }

  // ---- answering

  function setAnswer(kind, option) {
    const q = current();
    if (!q) return;
    if (!running()) {
      toast(t('exPausedToast'));
      return;
    }
    const key = keyOf(q);
    const before = sitting.responses.get(key) ?? null;
    const chosen = kind === 'option' ? option : kind === 'clear' ? null : before?.chosen ?? null;
    const uncertain = kind === 'unsure' ? !before?.uncertain : Boolean(before?.uncertain);
    const apply = (r) => {
      if (r && (r.chosen || r.uncertain)) sitting.responses.set(key, r);
      else sitting.responses.delete(key);
    };
    apply({ chosen, uncertain });
    const at = index;
    drawCell(at);
    drawCounts();
    queue(() => setResponse(db, sitting.id, exam, { group: q.chapterId, number: q.number, chosen, uncertain })).catch((e) => {
      toast(t('exSaveFailed', { error: errorText(e) }));
      apply(before);
      drawCell(at);
      drawCounts();
      if (index === at) drawPanel();
    });
    if (kind === 'option' && index < list().length - 1) goTo(index + 1);
    else drawPanel();
  }

  async function pause() {
    await queue(() => pauseSitting(db, sitting.id));
    sitting = await getSitting(db, sitting.id);
    drawRunState();
    drawPanel();
    tick(Date.now());
  }

  async function resume() {
    await queue(() => resumeSitting(db, sitting.id, { bookletId }));
    sitting = await getSitting(db, sitting.id);
    heartbeat();
    drawRunState();
    drawPanel();
    tick(Date.now());
  }

  function showList(kind) {
    const wanted = all.filter((q) => {
      const r = responseOf(q);
      return kind === 'empty' ? !r?.chosen : Boolean(r?.uncertain);
    });
    const titleOf = (q) => {
      const booklet = exam.booklets.find((b) => b.id === q.bookletId);
      return several() ? `${booklet.title} · ${digits(q.number)}` : digits(q.number);
    };
    const chips = wanted.length
      ? `<div class="row ex-list">${wanted.map((q) => `<button type="button" class="chip" data-go="${esc(q.bookletId)}|${q.number}|${esc(q.chapterId)}">${esc(titleOf(q))}</button>`).join('')}</div>`
      : `<p class="dialog-body">${esc(t(kind === 'empty' ? 'exListEmptyNone' : 'exListUnsureNone'))}</p>`;
    const asked = choose(t(kind === 'empty' ? 'exListEmptyTitle' : 'exListUnsureTitle'), chips, [{ label: t('actionConfirm'), value: null, kind: 'primary' }]);
    const boxes = document.querySelectorAll('#overlays .choose');
    const box = boxes[boxes.length - 1];
    box?.addEventListener('click', (e) => {
      const chip = e.target.closest('[data-go]');
      if (!chip) return;
      const [bid, number, group] = chip.dataset.go.split('|');
      box.querySelector('.choose-actions button')?.click();
      const target = perBooklet.get(bid).findIndex((q) => q.number === Number(number) && q.chapterId === group);
      asked.then(() => switchTo(bid, target));
    });
  }

  async function finish() {
    await chain;
    const c = counts();
    const unanswered = c.total - c.answered;
    const later = (await getRevealMode(db)) === 'later';
    const text = unanswered > 0 || c.unsure > 0 ? t('exFinishCounts', { unanswered, unsure: c.unsure }) : t('exFinishAll');
    const answer = await choose(t('exFinishTitle'), `<p class="dialog-body">${esc(text)}</p>
      <fieldset class="stack"><legend class="sr-only">${esc(t('exFinishTitle'))}</legend>
        <label class="check-row"><input type="radio" name="ex-reveal" value="now"${later ? '' : ' checked'}><span>${esc(t('exRevealNow'))}</span></label>
        <label class="check-row"><input type="radio" name="ex-reveal" value="later"${later ? ' checked' : ''}><span>${esc(t('exRevealLater'))}</span></label></fieldset>
      <label class="check-row"><input type="checkbox" class="ex-count-study"><span>${esc(t('exCountStudy'))}</span></label>`,
    [{ label: t('exBackToExam'), value: null }, { label: t('exFinish'), value: 'finish', kind: 'primary' }],
    { read: (box) => ({ reveal: box.querySelector('input[name="ex-reveal"]:checked')?.value !== 'later', count: box.querySelector('.ex-count-study').checked }) });
    if (answer?.value !== 'finish') return;
    try {
      await finishSitting(db, sitting.id, { reveal: answer.data.reveal });
    } catch (e) {
      toast(t('exSaveFailed', { error: errorText(e) }));
      return;
    }
    stop();
    if (answer.data.count) {
      try {
        await countSittingAsStudy(db, sitting.id);
        toast(t('exCountedStudy'));
      } catch (e) {
        toast(t(e?.code === 'overlap' ? 'exCountOverlap' : 'exCountFailed'));
      }
    }
    location.hash = resultHref(id, sitting.id);
  }

  // ---- keys and clicks

  function onKey(e) {
    if (!sitting || popupOpen() || typing(e.target) || e.ctrlKey || e.altKey || e.metaKey) return;
    if ((e.key === 'Enter' || e.key === ' ') && e.target instanceof HTMLElement && e.target.closest('button')) return;
    const rtl = getComputedStyle(el).direction === 'rtl';
    const forward = rtl ? 'ArrowLeft' : 'ArrowRight';
    const backward = rtl ? 'ArrowRight' : 'ArrowLeft';
    let acted = true;
    if (DIGIT_KEYS[e.key]) setAnswer('option', DIGIT_KEYS[e.key]);
    else if (e.key === 'Backspace' || e.key === 'Delete') setAnswer('clear');
    else if (e.key === 'ArrowDown' || e.key === 'Enter' || e.key === forward) goTo(index + 1);
    else if (e.key === 'ArrowUp' || e.key === backward) goTo(index - 1);
    else acted = false;
    if (acted) e.preventDefault();
  }

  body.addEventListener('click', (e) => {
    if (!sitting) return;
    const option = e.target.closest('[data-option]');
    if (option) return setAnswer('option', Number(option.dataset.option));
    const cell = e.target.closest('.ex-cell[data-i]');
    if (cell) return goTo(Number(cell.dataset.i));
    const chip = e.target.closest('[data-section]');
    if (chip) return goTo(list().findIndex((q) => q.sectionId === chip.dataset.section));
    const act = e.target.closest('[data-act]')?.dataset.act;
    const run = {
      unsure: () => setAnswer('unsure'),
      clear: () => setAnswer('clear'),
      prev: () => goTo(index - 1),
      next: () => goTo(index + 1),
      pause,
      resume,
      finish,
      'list-empty': () => showList('empty'),
      'list-unsure': () => showList('unsure'),
    }[act];
    const done$ = run?.();
    if (done$ instanceof Promise) done$.catch((err) => toast(t('exSaveFailed', { error: errorText(err) })));
    return undefined;
  });
  body.addEventListener('submit', (e) => {
    if (!e.target.matches('.ex-goto')) return;
    e.preventDefault();
    const input = e.target.querySelector('input');
    const number = parseWhole(input.value);
    const at = list().findIndex((q) => q.number === number);
    input.value = '';
    input.blur();
    if (at < 0) toast(t('keyRangeBad'));
    else goTo(at);
  });

  async function openSheet(sittingId) {
    sitting = await getSitting(db, sittingId);
    const place = sitting.position ?? {};
    bookletId = perBooklet.has(place.bookletId) ? place.bookletId : exam.booklets[0].id;
    index = Math.max(0, Math.min(list().length - 1, Number.isInteger(place.index) ? place.index : 0));
    for (const b of exam.booklets) if (remembered(WARNED(sitting.id, b.id))) warned.add(b.id);
    window.addEventListener('keydown', onKey);
    window.addEventListener('hashchange', onLeave);
    document.addEventListener('visibilitychange', onHidden);
    window.addEventListener('pagehide', heartbeat);
    drawSheet();
    startClock();
  }

  (async () => {
    exam = await getExam(db, id);
    if (!exam) {
      notFound(body);
      return;
    }
    title.textContent = exam.name;
    all = examQuestions(exam, 'all').questions;
    perBooklet = new Map(exam.booklets.map((b) => [b.id, all.filter((q) => q.bookletId === b.id)]));
    const open = (await activeSittings(db)).find((s) => s.examId === id);
    if (open) {
      await openSheet(open.id);
      return;
    }
    const later = (await getRevealMode(db)) === 'later';
    const lines = exam.booklets.map((b) => `<li>${esc([b.title, t('nQuestions', { count: perBooklet.get(b.id).length }), b.timeLimitMin ? t('exMinutes', { count: b.timeLimitMin }) : null].filter(Boolean).join(' · '))}</li>`).join('');
    body.innerHTML = `<section class="card stack ex-start"><h2 class="card-title">${esc(exam.name)}</h2>
      <p>${esc(t('exStartBody'))}</p><ul>${lines}</ul><p class="small muted">${esc(t(later ? 'exStartRevealLater' : 'exStartRevealNow'))}</p>
      <div>${button(t('exStart'), { kind: 'primary', iconName: 'play', attrs: 'data-act="start"' })}</div></section>`;
    body.querySelector('[data-act="start"]').addEventListener('click', async (e) => {
      e.stopPropagation();
      try {
        await openSheet(await startSitting(db, id));
      } catch (err) {
        toast(t('exSaveFailed', { error: errorText(err) }));
      }
    });
  })().catch((e) => toast(t('errGeneric', { error: errorText(e) }))).finally(done);
  head.querySelector('.ex-mascot').setAttribute('role', 'status');
  return el;
}

// ---- paper entry

export function paperEntryPage({ db, id }) {
  const { el, body, title, done } = examFrame('exam-paper', t('exPaper'), examHref(id));
  let exam = null;
  const unsure = new Set();
  const readings = new Map();
  let sections = [];

  function preview(section) {
    const reading = readings.get(section.id);
    const slot = body.querySelector(`.ex-preview[data-section="${CSS.escape(section.id)}"]`);
    if (!reading || reading.items.length === 0) {
      slot.innerHTML = `<p class="small muted">${esc(t('exPaperEmpty', { count: section.questions.length }))}</p>`;
      return;
    }
    const notes = [];
    if (reading.invalid) notes.push(`<p class="note error small">${esc(t('exPaperInvalid', { count: reading.invalid }))}</p>`);
    if (reading.overflow) notes.push(`<p class="note warn small">${esc(t('exPaperOverflow', { count: reading.overflow, count2: section.questions.length }))}</p>`);
    const short = section.questions.length - Math.min(reading.count, reading.items.length);
    if (short > 0 && reading.items.length < section.questions.length) notes.push(`<p class="small muted">${esc(t('exPaperShort', { count: short }))}</p>`);
    const cells = reading.items.map((item) => {
      const q = section.questions[item.index];
      if (!q) return `<span class="ex-pcell over">+${esc(item.char)}</span>`;
      const key = entryKey(q.chapterId, q.number);
      const shown = item.invalid ? item.char : item.chosen ? digits(item.chosen) : '–';
      return `<button type="button" class="ex-pcell${item.invalid ? ' bad' : ''}${unsure.has(key) ? ' unsure' : ''}" data-key="${esc(key)}"
        aria-pressed="${unsure.has(key)}" title="${esc(t('exPaperTapUnsure'))}" aria-label="${esc(`${t('keyQuestion', { n: digits(q.number) })}: ${shown} · ${t('exPaperTapUnsure')}`)}">
        <span class="ex-cell-n">${esc(digits(q.number))}</span><span>${esc(shown)}</span></button>`;
    }).join('');
    slot.innerHTML = `${notes.join('')}<div class="row ex-pcells">${cells}</div>`;
  }

  function collect() {
    const responses = [];
    let answered = 0;
    let marked = 0;
    let invalid = 0;
    for (const section of sections) {
      const reading = readings.get(section.id);
      if (!reading) continue;
      invalid += reading.invalid;
      for (const item of reading.items) {
        const q = section.questions[item.index];
        if (!q || item.invalid) continue;
        const key = entryKey(q.chapterId, q.number);
        const uncertain = unsure.has(key);
        if (item.chosen) answered += 1;
        if (uncertain) marked += 1;
        if (item.chosen || uncertain) responses.push({ group: q.chapterId, number: q.number, chosen: item.chosen, uncertain });
      }
    }
    const total = sections.reduce((n, s) => n + s.questions.length, 0);
    return { responses, answered, unanswered: total - answered, unsure: marked, invalid };
  }

  function summary() {
    const c = collect();
    body.querySelector('.ex-paper-summary').textContent = t('exPaperSummary', { answered: c.answered, unanswered: c.unanswered, unsure: c.unsure });
    body.querySelector('[data-act="save"]').disabled = c.invalid > 0;
  }

  async function save() {
    const dayField = body.querySelector('#ex-paper-day');
    const timeField = body.querySelector('#ex-paper-time');
    const day = parseJalaliDate(dayField.value);
    if (Number.isNaN(day)) {
      toast(t('exErrDate'));
      dayField.focus();
      return;
    }
    const duration = parseExamDuration(timeField.value);
    if (Number.isNaN(duration)) {
      toast(t('exErrDuration'));
      timeField.focus();
      return;
    }
    const c = collect();
    if (c.invalid > 0) {
      toast(t('exPaperFixFirst'));
      return;
    }
    if (c.answered === 0) {
      const sure = await dialog(t('exPaperNoneTitle'), t('exPaperNoneBody'), { confirm: t('exPaperSaveAnyway') });
      if (!sure) return;
    }
    const reveal = body.querySelector('input[name="ex-paper-reveal"]:checked')?.value !== 'later';
    try {
      const sittingId = await savePaperSitting(db, { examId: id, takenOn: day, durationMs: duration, responses: c.responses, reveal });
      toast(t('exPaperSaved'));
      location.hash = resultHref(id, sittingId);
    } catch (e) {
      toast(t('exSaveFailed', { error: errorText(e) }));
    }
  }

  (async () => {
    exam = await getExam(db, id);
    if (!exam) {
      notFound(body);
      return;
    }
    title.textContent = exam.name;
    const later = (await getRevealMode(db)) === 'later';
    const { questions } = examQuestions(exam, 'all');
    sections = [];
    for (const b of exam.booklets) for (const s of b.sections) sections.push({ id: s.id, booklet: b, section: s, questions: questions.filter((q) => q.sectionId === s.id) });
    const several = exam.booklets.length > 1;
    const cards = exam.booklets.map((b) => {
      const own = sections.filter((s) => s.booklet === b);
      const cardsHtml = own.map((s) => {
        const range = s.questions.length ? t('keyScopeRange', { from: s.questions[0].number, to: s.questions[s.questions.length - 1].number }) : '';
        const fieldId = `ex-paper-${s.id}`;
        return `<section class="card stack ex-paper-section"><h3 class="card-title">${esc(sectionLabel(s.section))}</h3><p class="small muted">${esc(range)}</p>
          <label class="sr-only" for="${esc(fieldId)}">${esc(sectionLabel(s.section))}</label>
          <input class="input ltr ex-paper-input" dir="ltr" spellcheck="false" autocomplete="off" id="${esc(fieldId)}" data-section="${esc(s.id)}" placeholder="${esc(t('exPaperPlaceholder'))}">
          <div class="ex-preview" data-section="${esc(s.id)}"></div></section>`;
      }).join('');
      return several ? `<h2 class="section-title">${esc(b.title)}</h2>${cardsHtml}` : cardsHtml;
    }).join('');
    const taken = exam.takenOn ?? isoDay(Date.now());
    body.innerHTML = `<p class="note">${esc(t('exPaperHint'))}</p>
      <section class="card stack">
        <div class="field"><label for="ex-paper-day">${esc(t('exTakenLabel'))}</label><input class="input" id="ex-paper-day" maxlength="${DATE_MAX}" inputmode="numeric" autocomplete="off" value="${esc(digits(jalaliText(taken)))}"></div>
        <div class="field"><label for="ex-paper-time">${esc(t('exPaperTime'))}</label><input class="input" id="ex-paper-time" maxlength="${DURATION_MAX}" autocomplete="off" aria-describedby="ex-paper-time-hint">
          <span class="field-hint" id="ex-paper-time-hint">${esc(t('exPaperTimeHint'))}</span></div>
      </section>
      ${cards}
      <section class="card stack"><fieldset class="stack"><legend>${esc(t('exFinishTitle'))}</legend>
        <label class="check-row"><input type="radio" name="ex-paper-reveal" value="now"${later ? '' : ' checked'}><span>${esc(t('exRevealNow'))}</span></label>
        <label class="check-row"><input type="radio" name="ex-paper-reveal" value="later"${later ? ' checked' : ''}><span>${esc(t('exRevealLater'))}</span></label></fieldset>
        <p class="ex-paper-summary" role="status"></p>
        <div>${button(t('exPaperSave'), { kind: 'primary', iconName: 'check', attrs: 'data-act="save"' })}</div></section>`;
    for (const s of sections) preview(s);
    summary();
    body.addEventListener('input', (e) => {
      const input = e.target.closest('.ex-paper-input');
      if (!input) return;
      const s = sections.find((x) => x.id === input.dataset.section);
      readings.set(s.id, parsePaperAnswers(normalizeDigits(input.value), { available: s.questions.length }));
      preview(s);
      summary();
    });
    body.addEventListener('click', (e) => {
      const cell = e.target.closest('.ex-pcell[data-key]');
      if (cell) {
        const key = cell.dataset.key;
        if (unsure.has(key)) unsure.delete(key);
        else unsure.add(key);
        cell.classList.toggle('unsure', unsure.has(key));
        cell.setAttribute('aria-pressed', String(unsure.has(key)));
        summary();
        return;
      }
      if (e.target.closest('[data-act="save"]')) save();
    });
  })().catch((e) => toast(t('errGeneric', { error: errorText(e) }))).finally(done);
  return el;
}

// ---- one sitting's result

function timeText(ms) {
  if (ms === null || ms === undefined) return t('exTimeUnknown');
  const minutes = Math.max(1, Math.round(ms / 60000));
  return minutes >= 60 ? t('exHoursMinutes', { h: Math.floor(minutes / 60), m: minutes % 60 }) : t('exMinutes', { count: minutes });
}

const valueText = (v) => (v === null || v === undefined ? '—' : v === 'unknown' ? t('keyUnknown') : v === 'blank' ? t('keyBlank') : digits(v));
const OUTCOME_TEXT = { correct: 'exOutCorrect', wrong: 'exOutWrong', unanswered: 'exOutUnanswered', cancelled: 'exOutCancelled', unknown: 'exOutUnknown', notEntered: 'exOutNotEntered' };
const percentCell = (p) => `<span class="${p !== null && p < 0 ? 'negative' : ''}">${esc(pct(p))}</span>`;

function excludedList(exam, items) {
  const groups = [];
  for (const item of items) {
    const last = groups[groups.length - 1];
    if (!last || last.sectionId !== item.sectionId) groups.push({ sectionId: item.sectionId, head: item.head, numbers: [] });
    groups[groups.length - 1].numbers.push(item.number);
  }
  return groups.map((g) => `${g.head}: ${runs(g.numbers).map(([a, b]) => (a === b ? digits(a) : `${digits(a)}–${digits(b)}`)).join(t('listComma'))}`).join(' · ');
}

export function examResultsPage({ db, id, sittingId, justDone, addMascot }) {
  const { el, body, title, done } = examFrame('exam-results', t('exCompareTitle'), examHref(id));
  let filter = 'all';
  let cheered = false;
  let result = null;

  function cheer() {
    if (cheered) return;
    cheered = true;
    let mascot = null;
    try {
      mascot = addMascot({ size: 64 });
      el.querySelector('.ex-mascot').appendChild(mascot.root);
    } catch {
      return;
    }
    setTimeout(() => {
      mascot?.react?.('nod', { sound: true });
      mascot?.sayFrom?.('mascotExamDone', 3);
    }, 300);
  }

  function reviewHtml(score, graded) {
    const several = result.exam.booklets.length > 1 && result.exam.numbering !== EXAM_NUMBERING.PER_SUBJECT;
    const titleOf = new Map(result.exam.booklets.map((b) => [b.id, b.title]));
    const keep = {
      all: () => true,
      wrong: (q) => q.outcome === 'wrong',
      blank: (q) => q.chosen === null,
      unsure: (q) => q.uncertain,
    }[filter];
    const items = score.review.filter(keep).map((q) => `<li class="ex-review-item">
        <span class="row-title">${esc([several ? titleOf.get(q.bookletId) : null, q.head, t('keyQuestion', { n: digits(q.number) })].filter(Boolean).join(' · '))}</span>
        ${q.uncertain ? `<span class="badge warn">${esc(t('exUnsureShort'))}</span>` : ''}
        <span>${esc(t('exYours', { v: q.chosen ? digits(q.chosen) : '—' }))}</span>
        ${graded ? `<span>${esc(t('exKeySays', { v: valueText(q.key) }))}</span><span class="badge out-${esc(q.outcome)}">${esc(t(OUTCOME_TEXT[q.outcome]))}</span>` : ''}</li>`).join('');
    const chips = ['all', ...(graded ? ['wrong'] : []), 'blank', 'unsure'].map((f) => `<button type="button" class="chip" data-filter="${f}" aria-pressed="${filter === f}">${esc(t(`exFilter_${f}`))}</button>`).join('');
    return `<div class="row" role="group" aria-label="${esc(t('exReviewTitle'))}">${chips}</div>
      ${items ? `<ul class="stack ex-review">${items}</ul>` : `<p class="muted">${esc(t('revNoRowsHere'))}</p>`}`;
  }

  function tableHtml(score) {
    const several = score.booklets.length > 1;
    const row = (r, cls = '', label = r.title) => `<tr class="${cls}"><th scope="row">${esc(label)}</th><td>${esc(digits(r.correct))}</td><td>${esc(digits(r.wrong))}</td>
      <td>${esc(digits(r.blankCounted))}</td><td>${esc(digits(r.cancelled + r.unknownKey + r.notEntered))}</td><td>${percentCell(r.percent)}</td></tr>`;
    const rows = score.booklets.map((b) => score.sections.filter((s) => s.bookletId === b.bookletId).map((s) => row(s)).join('')
      + (several ? row(b, 'ex-booklet-total', t('exBookletTotal', { booklet: b.title })) : '')).join('');
    return `<div class="table-wrap"><table class="table ex-table"><thead><tr><th scope="col">${esc(t('exColSubject'))}</th><th scope="col">${esc(t('exColCorrect'))}</th>
      <th scope="col">${esc(t('exColWrong'))}</th><th scope="col">${esc(t('exColBlank'))}</th><th scope="col">${esc(t('exColExcluded'))}</th><th scope="col">${esc(t('exColPercent'))}</th></tr></thead>
      <tbody>${rows}</tbody></table></div>`;
  }

  function draw() {
    const { sitting, exam, shown, keyState } = result;
    title.textContent = exam.name;
    const head = [dateText(sitting.takenOn), sitting.mode === 'paper' ? t('exModePaper') : t('exModeApp'), t('exTimeUsed', { time: timeText(result.timeMs) })].filter(Boolean).join(' · ');
    const o = shown.overall;
    const chips = `<div class="row"><span class="badge">${esc(t('exStatAnswered', { count: o.answered }))}</span>
      <span class="badge">${esc(t('exStatUnanswered', { count: o.unanswered }))}</span><span class="badge">${esc(t('exStatUnsure', { count: o.uncertain }))}</span></div>`;
    let main;
    if (!result.revealed && (keyState === 'graded' || keyState === 'newer')) {
      main = `<p>${esc(t('exHiddenBody'))}</p><div>${button(t('exShowResult'), { kind: 'primary', attrs: 'data-act="reveal"' })}</div>`;
    } else if (!shown.graded) {
      main = keyState === 'available'
        ? `<p>${esc(t('exKeyAvailable'))}</p><div>${button(t('exGradeNow'), { kind: 'primary', attrs: 'data-act="grade"' })}</div>`
        : `<p>${esc(t('exNeedsKey'))}</p><div><a class="btn btn-secondary" href="${esc(examHref(id, 'key'))}"><span>${esc(t('exEnterKey'))}</span></a></div>`;
      main += `<h2 class="section-title">${esc(t('exYourAnswers'))}</h2>${reviewHtml(shown, false)}`;
    } else {
      const u = shown.uncertain;
      const excl = [['cancelled', 'exExclCancelled'], ['unknown', 'exExclUnknown'], ['notEntered', 'exExclNotEntered']]
        .filter(([k]) => shown.excluded[k].length).map(([k, key]) => `<p class="small ex-excluded">${esc(t(key, { count: shown.excluded[k].length, list: excludedList(exam, shown.excluded[k]) }))}</p>`).join('');
      main = `<p class="small muted">${esc(t('exOverallLabel'))}</p>
        <p class="ex-overall${o.percent !== null && o.percent < 0 ? ' negative' : ''}">${esc(pct(o.percent))}</p>
        <p class="small">${esc(t(shown.negative ? 'exScoringNegative' : 'exScoringPlain'))}</p>
        ${u.total ? `<p class="small">${esc(t('exUnsureOutcome', { total: u.total, correct: u.correct, wrong: u.wrong, unanswered: u.unanswered }))}</p>` : ''}
        ${keyState === 'newer' ? `<p class="note warn">${esc(t('exKeyChanged'))} ${button(t('exRegrade'), { kind: 'ghost', cls: 'btn-sm', attrs: 'data-act="grade"' })}</p>` : ''}
        ${excl}
        <h2 class="section-title">${esc(t('exBySubject'))}</h2>${tableHtml(shown)}
        <h2 class="section-title">${esc(t('exReviewTitle'))}</h2>${reviewHtml(shown, true)}`;
    }
    const counted = sitting.studySessionId !== null
      ? `<span class="badge">${esc(t('exCountedBadge'))}</span>`
      : sitting.mode === 'app' ? button(t('exCountStudyBtn'), { kind: 'secondary', cls: 'btn-sm', attrs: 'data-act="count"' }) : '';
    body.innerHTML = `<p class="page-sub">${esc(head)}</p><section class="card stack ex-result">${chips}${main}</section>
      <div class="row">${counted}<a class="btn btn-secondary btn-sm" href="#/exams/compare"><span>${esc(t('exCompare'))}</span></a>
      ${button(t('exDeleteSitting'), { kind: 'danger', cls: 'btn-sm', attrs: 'data-act="delete"' })}</div>`;
  }

  async function load() {
    result = await sittingResult(db, sittingId);
    if (!result || result.sitting.examId !== id) {
      result = null;
      notFound(body);
      return;
    }
    draw();
  }

  body.addEventListener('click', async (e) => {
    const chip = e.target.closest('[data-filter]');
    if (chip) {
      filter = chip.dataset.filter;
      draw();
      body.querySelector(`[data-filter="${filter}"]`)?.focus();
      return;
    }
    const act = e.target.closest('[data-act]')?.dataset.act;
    try {
      if (act === 'reveal') {
        await revealSitting(db, sittingId);
        await load();
        cheer();
      } else if (act === 'grade') {
        await gradeSitting(db, sittingId);
        toast(t('exGraded'));
        await load();
      } else if (act === 'count') {
        try {
          await countSittingAsStudy(db, sittingId);
          toast(t('exCountedStudy'));
        } catch (err) {
          const key = { overlap: 'exCountOverlap', noRealTimes: 'exCountPaper', already: 'exCountedBadge' }[err?.code] ?? 'exCountFailed';
          toast(t(key));
        }
        await load();
      } else if (act === 'delete') {
        const sure = await dialog(t('exDeleteSittingTitle'), t('exDeleteSittingBody'), { confirm: t('actionDeleteForever'), danger: true });
        if (!sure) return;
        await deleteSitting(db, sittingId);
        toast(t('exSittingDeleted'));
        location.hash = examHref(id);
      }
    } catch (err) {
      toast(t('errGeneric', { error: errorText(err) }));
    }
  });

  load().then(() => {
    if (justDone && result?.revealed) cheer();
  }).catch((e) => toast(t('errGeneric', { error: errorText(e) }))).finally(done);
  return el;
}

// ---- comparing sittings

export function comparePage({ db }) {
  const { el, body, done } = examFrame('exam-compare', t('exCompareTitle'), '#/exams');
  let provider = null;
  let providers = [];

  async function draw() {
    el.setAttribute('aria-busy', 'true');
    try {
      const rows = await compareSittings(db, { provider });
      const chips = providers.length
        ? `<div class="row" role="group" aria-label="${esc(t('exProviderLabel'))}">${[null, ...providers].map((p) => `<button type="button" class="chip" data-provider="${esc(p ?? '')}"
            aria-pressed="${p === provider}">${esc(p ?? t('exAllProviders'))}</button>`).join('')}</div>` : '';
      if (rows.length === 0) {
        body.innerHTML = `<p class="small muted">${esc(t('exCompareHint'))}</p>${chips}<p class="card muted">${esc(t('exCompareEmpty'))}</p>`;
        return;
      }
      const labels = [];
      for (const row of rows) for (const label of row.bySubject.keys()) if (!labels.includes(label)) labels.push(label);
      const cell = (row, value, has) => {
        if (!row.revealed && row.graded) return esc(t('exHiddenShort'));
        if (!row.graded) return esc(t('exNoKeyShort'));
        return has ? percentCell(value) : '—';
      };
      const body$ = rows.map((row) => `<tr class="clickable" data-href="${esc(examHref(row.examId, `results/${encodeURIComponent(row.sittingId)}`))}">
          <th scope="row"><a href="${esc(examHref(row.examId, `results/${encodeURIComponent(row.sittingId)}`))}">${esc(row.provider ? `${row.examName} · ${row.provider}` : row.examName)}</a></th>
          <td>${esc(dateText(row.takenOn) || '—')}</td><td>${cell(row, row.overall, true)}</td>
          ${labels.map((l) => `<td>${cell(row, row.bySubject.get(l), row.bySubject.has(l))}</td>`).join('')}</tr>`).join('');
      body.innerHTML = `<p class="small muted">${esc(t('exCompareHint'))}</p>${chips}
        <div class="table-wrap"><table class="table ex-compare"><thead><tr><th scope="col">${esc(t('exColExam'))}</th><th scope="col">${esc(t('exColDate'))}</th>
          <th scope="col">${esc(t('exColOverall'))}</th>${labels.map((l) => `<th scope="col">${esc(l)}</th>`).join('')}</tr></thead><tbody>${body$}</tbody></table></div>
        <p class="small muted">${esc(t('exCompareNote'))}</p>`;
    } finally {
      el.setAttribute('aria-busy', 'false');
    }
  }

  body.addEventListener('click', (e) => {
    const chip = e.target.closest('[data-provider]');
    if (chip) {
      provider = chip.dataset.provider || null;
      draw().then(() => body.querySelector(`[data-provider="${CSS.escape(provider ?? '')}"]`)?.focus());
      return;
    }
    const row = e.target.closest('tr[data-href]');
    if (row && !e.target.closest('a')) location.hash = row.dataset.href;
  });

  (async () => {
    providers = await listProviders(db);
    await draw();
  })().catch((e) => toast(t('errGeneric', { error: errorText(e) }))).finally(done);
  return el;
}

