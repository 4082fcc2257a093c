// The section "Log question": one question at a time, a solved set in one go, the recent list
// with edit and delete, "Check my answers" (where withheld results are revealed) and the
// mistakes to review. Every list row goes through publicView: a withheld result shows nowhere.

import { digits, t } from '../i18n.js';
import { button, dialog, esc, h, icon, openModal, toast } from '../ui.js';
import { newId } from '../core/ids.js';
import { parseWhole } from '../core/numbers.js';
import { NUMBERING, isWhole } from '../core/question.js';
import { entryKey, lookup, scopeQuestions, valueOf } from '../core/answer-key.js';
import { RESULTS, batchAttempts, checkQuestion, parseDuration, planBatch, publicView } from '../core/attempts.js';
import { getBook, listBooks } from '../data/repos.js';
import { loadKey } from '../data/answer-keys.js';
import {
  NOTE_MAX, TOPIC_MAX, deleteAttempt, getAttempt, getLoggerState, getRevealMode, logBatch, mistakes, recentAttempts,
  revealAttempts, setLoggerState, setReviewed, unrevealedAttempts, unrevealedCount, updateAttempt,
} from '../data/attempts.js';
import { createLogger, fmtDuration, questionLabel, undoToast } from '../components/logger.js';
import { busyMark } from './section-frame.js';

const RECENT_PAGE = 30;
const MISTAKES_PAGE = 40;
const CHECK_LOAD = 200;
const JUST_SHOWN_MAX = 100;
const START_MAX_CHARS = 6;

const TABS = [
  { key: 'logTabOne', route: 'log' },
  { key: 'logTabBatch', route: 'log/batch' },
  { key: 'logTabRecent', route: 'log/recent' },
  { key: 'logTabCheck', route: 'log/check' },
  { key: 'logTabMistakes', route: 'log/mistakes' },
];

const failText = (e) => t('logFailed', { error: e?.code ?? e?.message ?? String(e) });
const isPerChapter = (book) => book?.numbering === NUMBERING.PER_CHAPTER;
let seq = 0;
const uid = (name) => `${name}-${++seq}`;

// ---- the frame shared by the five pages

function logFrame(db, route, cls) {
  const tabs = TABS.map((tab) => {
    const here = tab.route === route;
    const badge = tab.route === 'log/check' ? ' <span class="badge lg-check-badge" hidden></span>' : '';
    return `<a class="chip" href="#/${tab.route}"${here ? ' aria-current="page"' : ''}>${esc(t(tab.key))}${badge}</a>`;
  }).join('');
  const el = h(`<div class="page log-page ${esc(cls)}">
    <div class="page-head">
      <h1 class="page-title">${esc(t('navLogQuestion'))}</h1>
      <span class="spacer"></span>
      <div class="lg-mascot-slot"></div>
    </div>
    <nav class="log-tabs" aria-label="${esc(t('navLogQuestion'))}">${tabs}</nav>
    <div class="log-body"></div>
  </div>`);
  const track = busyMark(el);
  return {
    el,
    body: el.querySelector('.log-body'),
    mascotSlot: el.querySelector('.lg-mascot-slot'),
    track,
    badge: () => track(refreshBadge(el, db)),
  };
}

async function refreshBadge(el, db) {
  let count = 0;
  try {
    count = await unrevealedCount(db);
  } catch {
    return;
  }
  const badge = el.querySelector('.lg-check-badge');
  if (!badge) return;
  badge.textContent = digits(count);
  badge.hidden = count === 0;
}

// ---- one attempt as screens may show it

const RESULT_BADGE = { correct: 'res-correct', wrong: 'res-wrong', skipped: 'res-skipped' };

function attemptTitle(a) {
  const label = a.chapterTitle
    ? t('logQLabelCh', { chapter: a.chapterTitle, n: a.number })
    : t('logQLabel', { n: a.number });
  return `${a.bookTitle} · ${label}`;
}

function attemptLine(a) {
  const parts = [a.chosen === null ? t('logSkippedShort') : `${t('logYouChose')}: ${digits(a.chosen)}`];
  if (!a.hidden && a.resultSource === 'key' && a.result !== 'correct' && a.correctAnswer !== null) {
    parts.push(t('logCorrectIs', { n: digits(a.correctAnswer) }));
  }
  if (a.durationMs !== null) parts.push(fmtDuration(a.durationMs));
  if (a.topic) parts.push(a.topic);
  if (a.note) parts.push(a.note);
  return parts.join(' · ');
}

function badgesHtml(a, { tries = false } = {}) {
  const out = [];
  if (a.hidden) out.push(`<span class="badge neutral">${esc(t('logNotShownYet'))}</span>`);
  else out.push(`<span class="badge ${RESULT_BADGE[a.result] ?? ''}">${esc(t(`res_${a.result}`))}</span>`);
  if (a.guessed) out.push(`<span class="badge neutral">${esc(t('logGuessedShort'))}</span>`);
  if (tries && a.tries > 1) out.push(`<span class="badge neutral">${esc(t('logTries', { count: a.tries }))}</span>`);
  return out.join('');
}

/** `actions`: HTML of the row's buttons. */
function attemptRow(attempt, { actions = '', tries = false } = {}) {
  const a = publicView(attempt);
  const titleId = uid('att');
  return `<div class="list-row lg-row" data-id="${esc(a.id)}" role="group" aria-labelledby="${titleId}">`
    + `<div class="row-main"><span class="row-title" id="${titleId}">${esc(attemptTitle(a))}</span>`
    + `<span class="row-sub">${esc(attemptLine(a))}</span>`
    + `<span class="lg-badges">${badgesHtml(a, { tries })}</span></div>`
    + (actions ? `<div class="row-end">${actions}</div>` : '')
    + '</div>';
}

const emptyCard = (key) => `<div class="card empty"><strong class="empty-title">${esc(t(key))}</strong></div>`;

const toolButton = (act, name, label) => `<button type="button" class="icon-btn" data-act="${act}"`
  + ` aria-label="${esc(label)}" title="${esc(label)}">${icon(name)}</button>`;

// Keeps the keyboard near where it was once a list is drawn again.
function refocus(host, id, act, fallback) {
  const row = id ? host.querySelector(`.lg-row[data-id="${CSS.escape(id)}"]`) : null;
  const target = row?.querySelector(`[data-act="${act}"]`) ?? host.querySelector('[data-act]') ?? fallback;
  target?.focus({ preventScroll: true });
}

// ---- Log: one question at a time

export function logPage({ db, addMascot }) {
  const frame = logFrame(db, 'log', 'log-one');
  const logger = createLogger({
    db,
    mode: 'full',
    addMascot,
    mascotSlot: frame.mascotSlot,
    onLogged: () => frame.badge(),
  });
  frame.body.appendChild(logger.root);
  frame.badge();
  return frame.el;
}

// ---- Batch: a solved set typed in a row

export function batchPage({ db }) {
  const frame = logFrame(db, 'log/batch', 'log-batch');
  const ids = { book: uid('bt-book'), chapter: uid('bt-chapter'), start: uid('bt-start'), text: uid('bt-text'), hint: uid('bt-hint') };
  frame.body.innerHTML = `<div class="card stack bt-form">
      <p class="page-sub" id="${ids.hint}">${esc(t('batchHint'))}</p>
      <div class="row">
        <div class="field"><label for="${ids.book}">${esc(t('logBook'))}</label><select id="${ids.book}" class="bt-book"></select></div>
        <div class="field bt-chapter-field" hidden><label for="${ids.chapter}">${esc(t('logChapter'))}</label>`
          + `<select id="${ids.chapter}" class="bt-chapter"></select></div>
        <div class="field bt-start-field"><label for="${ids.start}">${esc(t('keyFastStart'))}</label>`
          + `<input id="${ids.start}" class="bt-start num" type="text" inputmode="numeric" maxlength="${START_MAX_CHARS}" autocomplete="off"></div>
      </div>
      <textarea id="${ids.text}" class="fast-input bt-text" dir="ltr" rows="3" spellcheck="false" autocomplete="off"
        aria-labelledby="${ids.hint}" placeholder="${esc(t('batchPlaceholder'))}" disabled></textarea>
    </div>
    <div class="bt-notes stack" aria-live="polite"></div>
    <div class="bt-preview stack"></div>
    <div class="row bt-actions">${button(t('batchSave', { count: 0 }), { cls: 'bt-save', attrs: 'disabled' })}</div>`;
  const $ = (sel) => frame.body.querySelector(sel);
  const bookSel = $('.bt-book');
  const chapterField = $('.bt-chapter-field');
  const chapterSel = $('.bt-chapter');
  const startInput = $('.bt-start');
  const textBox = $('.bt-text');
  const notesEl = $('.bt-notes');
  const previewEl = $('.bt-preview');
  const saveBtn = $('.bt-save');

  let books = [];
  let book = null;
  let entries = new Map();
  let chapterId = null;
  let start = 1;
  let revealMode = 'now';
  let loggerState = {};
  let selfMarks = new Map();
  let guessedRows = new Set();
  let plan = null;
  let saving = false;
  let loadSeq = 0;

  const counted = () => (book?.chapters ?? []).filter((c) => isWhole(c.qCount));

  function questions() {
    if (!book) return [];
    const scope = isPerChapter(book) ? (chapterId ? `c:${chapterId}` : null) : 'all';
    if (!scope) return [];
    const result = scopeQuestions(book, scope);
    if (!result.ok) return [];
    const at = result.questions.findIndex((q) => q.number === start);
    return at < 0 ? [] : result.questions.slice(at);
  }

  const keyValueOf = (q) => valueOf(lookup(entries, entryKey(q.chapterId, q.number)) ?? null);

  function drawForm() {
    bookSel.innerHTML = (book ? '' : `<option value="">${esc(t('logPickBook'))}</option>`)
      + books.map((b) => `<option value="${esc(b.id)}">${esc(b.title)}</option>`).join('');
    bookSel.value = book?.id ?? '';
    chapterField.hidden = !isPerChapter(book);
    if (isPerChapter(book)) {
      chapterSel.innerHTML = counted().map((c, i) => `<option value="${esc(c.id)}">${esc(`${digits(i + 1)}. ${c.title}`)}</option>`).join('');
      chapterSel.value = chapterId ?? '';
    }
    if (document.activeElement !== startInput) startInput.value = book ? digits(start) : '';
    textBox.disabled = !book;
    drawPreview();
  }

  const note = (kind, text) => `<p class="note ${kind}">${icon(kind === 'note-error' ? 'alert' : 'info')}<span>${esc(text)}</span></p>`;

  function gradeCell(row, label) {
    if (row.invalid) return `<span class="badge danger">${esc(t('batchInvalid', { char: row.char }))}</span>`;
    if (row.grade) {
      const shown = revealMode === 'now' || row.grade.resultSource === 'self';
      return shown
        ? `<span class="badge ${RESULT_BADGE[row.grade.result]}">${esc(t(`res_${row.grade.result}`))}</span>`
        : `<span class="badge neutral">${esc(t('batchGradeLater'))}</span>`;
    }
    const why = row.keyStatus === 'unknown' ? 'logWhyUnknown' : row.keyStatus === 'blank' ? 'logWhyBlank' : 'logWhyMissing';
    const mark = selfMarks.get(row.i) ?? null;
    return `<span class="bt-why small muted">${esc(t(why))}</span>`
      + `<span class="row bt-marks" role="group" aria-label="${esc(label)}" data-quiet>`
      + RESULTS.map((r) => `<button type="button" class="chip" data-mark="${r}" data-i="${row.i}"`
        + ` aria-pressed="${mark === r ? 'true' : 'false'}">${esc(t(`res_${r}`))}</button>`).join('')
      + '</span>';
  }

  function drawPreview() {
    plan = null;
    notesEl.innerHTML = '';
    previewEl.innerHTML = '';
    const text = textBox.value;
    let count = 0;
    if (book && text.trim() !== '') {
      const qs = questions();
      if (qs.length === 0) {
        notesEl.innerHTML = note('note-error', t('keyFastBadStart'));
      } else {
        plan = planBatch({ text, questions: qs, keyValueOf });
        const unmarked = plan.rows.filter((r) => !r.invalid && !r.grade && !selfMarks.has(r.i)).length;
        count = plan.rows.filter((r) => !r.invalid && (r.grade || selfMarks.has(r.i))).length;
        const notes = [];
        if (plan.invalid > 0) notes.push(note('note-error', t('keyFastInvalid', { count: plan.invalid })));
        if (plan.overflow > 0) notes.push(note('note-warn', t('batchOverflow', { count: plan.overflow })));
        if (unmarked > 0) notes.push(note('note-warn', t('batchUnmarked', { count: unmarked })));
        notesEl.innerHTML = notes.join('');
        previewEl.innerHTML = `<div class="card list bt-rows">${plan.rows.map((row) => {
          const check = checkQuestion(book, row);
          const label = questionLabel(book, check.ok ? check : row);
          const chose = row.invalid ? row.char : row.chosen === null ? t('logSkippedShort') : digits(row.chosen);
          const needs = !row.invalid && !row.grade && !selfMarks.has(row.i);
          const cls = ['bt-row', row.invalid ? 'invalid' : '', needs ? 'needs' : ''].filter(Boolean).join(' ');
          const guessId = uid('bt-guess');
          return `<div class="${cls}" data-i="${row.i}">`
            + `<span class="bt-q">${esc(label)}</span>`
            + `<span class="bt-chose">${esc(`${t('logYouChose')}: ${chose}`)}</span>`
            + `<span class="bt-grade">${gradeCell(row, label)}</span>`
            + `<label class="check-row bt-guessed" for="${guessId}"><input type="checkbox" id="${guessId}" data-guess="${row.i}"`
            + `${guessedRows.has(row.i) ? ' checked' : ''}${row.invalid ? ' disabled' : ''}`
            + ` aria-label="${esc(`${label}: ${t('logGuessedShort')}`)}"><span aria-hidden="true">${esc(t('logGuessedShort'))}</span></label>`
            + '</div>';
        }).join('')}</div>`;
      }
    }
    saveBtn.querySelector('span').textContent = t('batchSave', { count });
    saveBtn.disabled = !plan || plan.invalid > 0 || count === 0;
  }

  const chooseBook = (id, opts) => frame.track(chooseBookNow(id, opts));

  async function chooseBookNow(id, { chapter = null, number = null } = {}) {
    const seqNow = ++loadSeq;
    if (!id) {
      book = null;
      entries = new Map();
    } else {
      try {
        const [loaded, key] = await Promise.all([getBook(db, id), loadKey(db, id)]);
        if (seqNow !== loadSeq) return;
        book = loaded;
        entries = key?.entries ?? new Map();
      } catch (e) {
        toast(failText(e));
        return;
      }
    }
    chapterId = isPerChapter(book) ? (counted()[0]?.id ?? null) : null;
    if (chapter && counted().some((c) => c.id === chapter)) chapterId = chapter;
    start = isWhole(number) ? number : 1;
    selfMarks = new Map();
    guessedRows = new Set();
    textBox.value = '';
    drawForm();
  }

  bookSel.addEventListener('change', () => chooseBook(bookSel.value));
  chapterSel.addEventListener('change', () => {
    chapterId = chapterSel.value || null;
    start = 1;
    selfMarks = new Map();
    drawForm();
  });
  startInput.addEventListener('input', () => {
    const typed = parseWhole(startInput.value);
    if (Number.isInteger(typed)) start = typed;
    selfMarks = new Map();
    drawPreview();
  });
  startInput.addEventListener('blur', () => {
    if (book) startInput.value = digits(start);
  });
  textBox.addEventListener('input', () => {
    selfMarks = new Map();
    guessedRows = new Set();
    drawPreview();
  });

  previewEl.addEventListener('click', (e) => {
    const btn = e.target instanceof Element ? e.target.closest('button[data-mark]') : null;
    if (!btn) return;
    const i = Number(btn.dataset.i);
    if (selfMarks.get(i) === btn.dataset.mark) selfMarks.delete(i);
    else selfMarks.set(i, btn.dataset.mark);
    drawPreview();
    previewEl.querySelector(`button[data-mark="${btn.dataset.mark}"][data-i="${i}"]`)?.focus({ preventScroll: true });
  });
  previewEl.addEventListener('change', (e) => {
    const box = e.target instanceof HTMLInputElement && e.target.dataset.guess !== undefined ? e.target : null;
    if (!box) return;
    const i = Number(box.dataset.guess);
    if (box.checked) guessedRows.add(i);
    else guessedRows.delete(i);
  });

  saveBtn.addEventListener('click', () => {
    if (saving || !plan || saveBtn.disabled) return;
    saving = true;
    frame.track(save());
  });

  async function save() {
    try {
      const { attempts } = batchAttempts(plan, { selfMarks, guessed: guessedRows });
      let count;
      try {
        count = await logBatch(db, { bookId: book.id, attempts, reveal: revealMode === 'now', sessionId: newId() });
      } catch (e) {
        if (e?.code === 'keyChanged') {
          toast(t('batchKeyChanged'));
          // The preview shows the key as it is now, so the student can check again.
          try {
            entries = (await loadKey(db, book.id)).entries;
          } catch {
            // The old preview stays; saving again is refused again.
          }
          drawPreview();
        } else {
          toast(failText(e));
        }
        return;
      }
      const lastSaved = attempts[attempts.length - 1];
      start = lastSaved.number + 1;
      if (lastSaved.chapterId !== null) chapterId = lastSaved.chapterId;
      loggerState = { ...loggerState, bookId: book.id, chapterId: lastSaved.chapterId ?? null, number: start };
      setLoggerState(db, loggerState).catch(() => {});
      toast(t('batchSaved', { count }));
      selfMarks = new Map();
      guessedRows = new Set();
      textBox.value = '';
      drawForm();
      frame.badge();
      textBox.focus({ preventScroll: true });
    } catch (e) {
      toast(failText(e));
    } finally {
      saving = false;
    }
  }

  frame.track((async () => {
    try {
      [books, revealMode, loggerState] = await Promise.all([listBooks(db), getRevealMode(db), getLoggerState(db)]);
    } catch (e) {
      toast(failText(e));
      return;
    }
    if (books.some((b) => b.id === loggerState.bookId)) {
      await chooseBook(loggerState.bookId, { chapter: loggerState.chapterId, number: loggerState.number });
    } else {
      drawForm();
    }
  })());
  frame.badge();
  return frame.el;
}

// ---- Recent: edit and delete

function editDialog(db, attempt, onSaved) {
  const a = publicView(attempt);
  const self = attempt.resultSource === 'self';
  const ids = { chosen: uid('ed-chosen'), time: uid('ed-time'), hint: uid('ed-hint'), err: uid('ed-err'), topic: uid('ed-topic'), note: uid('ed-note'), result: uid('ed-result'), title: uid('ed-title') };
  const options = [['', t('logSkippedShort')], ...[1, 2, 3, 4].map((n) => [String(n), digits(n)])]
    .map(([v, label]) => `<option value="${v}"${String(a.chosen ?? '') === v ? ' selected' : ''}>${esc(label)}</option>`).join('');
  const resultField = self
    ? `<div class="field"><label for="${ids.result}">${esc(t('logResult'))}</label><select id="${ids.result}" class="ed-result">`
      + RESULTS.map((r) => `<option value="${r}"${attempt.result === r ? ' selected' : ''}>${esc(t(`res_${r}`))}</option>`).join('')
      + '</select></div>'
    : `<p class="note ed-regrade">${icon('info')}<span>${esc(t('logEditRegrade'))}</span></p>`;
  const box = h(`<form class="dialog glass lg-edit" role="dialog" aria-modal="true" aria-labelledby="${ids.title}" novalidate>
    <h2 class="dialog-title" id="${ids.title}">${esc(t('logEditTitle'))}</h2>
    <p class="muted">${esc(attemptTitle(a))}</p>
    <div class="stack">
      <div class="field"><label for="${ids.chosen}">${esc(t('logYouChose'))}</label><select id="${ids.chosen}" class="ed-chosen">${options}</select></div>
      ${resultField}
      <label class="check-row"><input type="checkbox" class="ed-guessed"${a.guessed ? ' checked' : ''}><span>${esc(t('logGuessed'))}</span></label>
      <div class="field ed-time-field"><label for="${ids.time}">${esc(t('logManualTime'))}</label>
        <input id="${ids.time}" class="ed-time ltr" type="text" maxlength="10" autocomplete="off" value="${esc(fmtDuration(a.durationMs))}"
          aria-describedby="${ids.hint}">
        <span class="field-hint" id="${ids.hint}">${esc(t('logManualTimeHint'))}</span>
        <span class="field-error" id="${ids.err}" hidden></span></div>
      <div class="field"><label for="${ids.topic}">${esc(t('logTopic'))}</label>
        <input id="${ids.topic}" class="ed-topic" type="text" maxlength="${TOPIC_MAX}" autocomplete="off" value="${esc(a.topic ?? '')}"></div>
      <div class="field"><label for="${ids.note}">${esc(t('logNote'))}</label>
        <textarea id="${ids.note}" class="ed-note" maxlength="${NOTE_MAX}" rows="3">${esc(a.note ?? '')}</textarea></div>
    </div>
    <div class="dialog-actions">
      <span class="spacer"></span>
      ${button(t('actionCancel'), { kind: 'ghost', attrs: 'data-act="cancel"' })}
      ${button(t('actionSave'), { kind: 'primary', attrs: 'type="submit" data-act="save"' })}
    </div>
  </form>`);
  const close = openModal(box);
  const $ = (sel) => box.querySelector(sel);
  const timeInput = $('.ed-time');
  const timeError = $('.field-error');
  let saving = false;
  setTimeout(() => $('.ed-chosen').focus(), 30);

  timeInput.addEventListener('input', () => {
    timeError.hidden = true;
    $('.ed-time-field').classList.remove('error');
    timeInput.removeAttribute('aria-invalid');
    timeInput.setAttribute('aria-describedby', ids.hint);
  });

  box.addEventListener('click', (e) => {
    const btn = e.target instanceof Element ? e.target.closest('button[data-act="cancel"]') : null;
    if (btn) close();
  });
  box.addEventListener('submit', async (e) => {
    e.preventDefault();
    if (saving) return;
    const duration = parseDuration(timeInput.value);
    if (Number.isNaN(duration)) {
      timeError.textContent = t('logBadDuration');
      timeError.hidden = false;
      $('.ed-time-field').classList.add('error');
      timeInput.setAttribute('aria-invalid', 'true');
      timeInput.setAttribute('aria-describedby', `${ids.err} ${ids.hint}`);
      timeInput.focus();
      return;
    }
    const chosenText = $('.ed-chosen').value;
    const chosen = chosenText === '' ? null : Number(chosenText);
    const edit = { guessed: $('.ed-guessed').checked, durationMs: duration, topic: $('.ed-topic').value, note: $('.ed-note').value };
    const chosenChanged = chosen !== (attempt.chosen ?? null);
    if (chosenChanged) edit.chosen = chosen;
    if (self) {
      const result = $('.ed-result').value;
      if (result !== attempt.result) edit.selfResult = result;
      else if (chosenChanged) edit.selfResult = attempt.result;
    }
    saving = true;
    try {
      await updateAttempt(db, attempt.id, edit);
    } catch (err) {
      saving = false;
      toast(failText(err));
      return;
    }
    close();
    toast(t('subjectSaved'));
    onSaved();
  });
}

export function recentPage({ db }) {
  const frame = logFrame(db, 'log/recent', 'log-recent');
  frame.body.innerHTML = '<div class="lg-list"></div>';
  const host = frame.body.querySelector('.lg-list');
  let rows = [];
  let full = false;

  const actions = toolButton('edit', 'edit', t('actionEdit')) + toolButton('delete', 'trash', t('actionDelete'));

  function draw() {
    if (rows.length === 0) {
      host.innerHTML = emptyCard('logNoneYet');
      return;
    }
    host.innerHTML = `<div class="card list">${rows.map((r) => attemptRow(r, { actions })).join('')}</div>`
      + (full ? `<div class="row">${button(t('revMore'), { kind: 'ghost', cls: 'lg-more-btn' })}</div>` : '');
  }

  const load = (opts) => frame.track(loadNow(opts));

  async function loadNow({ more = false } = {}) {
    let page;
    try {
      page = await recentAttempts(db, { limit: RECENT_PAGE, cursor: more ? rows[rows.length - 1] : null });
    } catch (e) {
      toast(failText(e));
      return;
    }
    rows = more ? rows.concat(page) : page;
    full = page.length === RECENT_PAGE;
    draw();
  }

  host.addEventListener('click', async (e) => {
    const btn = e.target instanceof Element ? e.target.closest('button') : null;
    if (!btn) return;
    if (btn.classList.contains('lg-more-btn')) {
      const count = rows.length;
      await load({ more: true });
      host.querySelectorAll('.lg-row')[count]?.querySelector('[data-act]')?.focus({ preventScroll: true });
      return;
    }
    const id = btn.closest('.lg-row')?.dataset.id;
    const attempt = rows.find((r) => r.id === id);
    if (!attempt) return;
    if (btn.dataset.act === 'edit') {
      editDialog(db, attempt, async () => {
        await load();
        refocus(host, id, 'edit', frame.el.querySelector('.page-title'));
      });
    } else if (btn.dataset.act === 'delete') {
      const ok = await dialog(t('logDeleteTitle'), t('logDeleteBody'), { confirm: t('actionDelete'), danger: true });
      if (!ok) return;
      try {
        await deleteAttempt(db, id);
      } catch (err) {
        toast(failText(err));
        return;
      }
      toast(t('subjectDeleted'));
      await load();
      frame.badge();
      refocus(host, null, 'edit', frame.el.querySelector('.log-tabs a[aria-current]'));
    }
  });

  load();
  frame.badge();
  return frame.el;
}

// ---- Check my answers: revealing withheld results

const clockText = (at) => {
  const d = new Date(at);
  return digits(`${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`);
};

export function checkPage({ db }) {
  const frame = logFrame(db, 'log/check', 'log-check');
  frame.body.innerHTML = '<div class="lg-check stack"></div>';
  const host = frame.body.querySelector('.lg-check');
  let loaded = [];
  let justShown = [];
  let busy = false;

  function groups() {
    const out = [];
    const byRun = new Map();
    for (const a of loaded) {
      if (a.sessionId === null) {
        out.push({ runId: null, items: [a] });
        continue;
      }
      if (!byRun.has(a.sessionId)) {
        const group = { runId: a.sessionId, items: [] };
        byRun.set(a.sessionId, group);
        out.push(group);
      }
      byRun.get(a.sessionId).items.push(a);
    }
    return out;
  }

  const draw = () => frame.track(drawNow());

  async function drawNow() {
    let count;
    try {
      [loaded, count] = await Promise.all([unrevealedAttempts(db, { limit: CHECK_LOAD }), unrevealedCount(db)]);
    } catch (e) {
      toast(failText(e));
      return;
    }
    const parts = [];
    if (count > 0) {
      parts.push(`<div class="card row lg-check-head"><strong class="lg-check-count">${esc(t('checkCount', { count }))}</strong>`
        + `<span class="spacer"></span>${button(t('checkAll'), { attrs: 'data-act="all"' })}</div>`);
    }
    if (justShown.length > 0) {
      parts.push(`<section class="lg-just-shown"><h2 class="section-title">${esc(t('checkJustShown'))}</h2>`
        + `<div class="card list">${justShown.map((a) => attemptRow(a)).join('')}</div></section>`);
    }
    for (const group of groups()) {
      const oldest = group.items[group.items.length - 1];
      const title = t('checkSession', { count: group.items.length, time: clockText(oldest.attemptedAt) });
      const titleId = uid('ck-set');
      const runButton = group.runId !== null
        ? button(t('checkSessionBtn'), { kind: 'secondary', cls: 'btn-sm', attrs: `data-act="run" data-run="${esc(group.runId)}"` })
        : '';
      parts.push(`<section class="lg-set" aria-labelledby="${titleId}"><div class="row lg-set-head">`
        + `<h2 class="section-title" id="${titleId}">${esc(title)}</h2><span class="spacer"></span>${runButton}</div>`
        + `<div class="card list">${group.items.map((a) => attemptRow(a, {
          actions: button(t('checkOne'), { kind: 'ghost', cls: 'btn-sm', attrs: 'data-act="one"' }),
        })).join('')}</div></section>`);
    }
    if (count === 0 && justShown.length === 0) parts.push(emptyCard('checkNone'));
    host.innerHTML = parts.join('');
    // Each "Show" names its question for screen readers.
    for (const row of host.querySelectorAll('.lg-set .lg-row')) {
      row.querySelector('[data-act="one"]')?.setAttribute('aria-describedby', row.getAttribute('aria-labelledby'));
    }
    frame.badge();
  }

  function reveal(choice, affected) {
    if (busy) return;
    busy = true;
    frame.track(revealNow(choice, affected));
  }

  async function revealNow(choice, affected) {
    try {
      await revealAttempts(db, choice);
      const again = (await Promise.all(affected.map((a) => getAttempt(db, a.id)))).filter(Boolean);
      again.sort((x, y) => (y.revealedAt ?? 0) - (x.revealedAt ?? 0));
      justShown = again.concat(justShown.filter((a) => !again.some((b) => b.id === a.id))).slice(0, JUST_SHOWN_MAX);
    } catch (e) {
      toast(failText(e));
    } finally {
      busy = false;
    }
    await draw();
    (host.querySelector('[data-act="one"]') ?? host.querySelector('.lg-just-shown .section-title')
      ?? frame.el.querySelector('.log-tabs a[aria-current]'))?.focus({ preventScroll: true });
  }

  host.addEventListener('click', (e) => {
    const btn = e.target instanceof Element ? e.target.closest('button[data-act]') : null;
    if (!btn) return;
    if (btn.dataset.act === 'all') {
      reveal({ all: true }, loaded);
    } else if (btn.dataset.act === 'run') {
      const run = btn.dataset.run;
      reveal({ sessionId: run }, loaded.filter((a) => a.sessionId === run));
    } else if (btn.dataset.act === 'one') {
      const id = btn.closest('.lg-row')?.dataset.id;
      const attempt = loaded.find((a) => a.id === id);
      if (attempt) reveal({ ids: [id] }, [attempt]);
    }
  });

  draw();
  return frame.el;
}

// ---- Review mistakes

export function mistakesPage({ db }) {
  const frame = logFrame(db, 'log/mistakes', 'log-mistakes');
  const ids = { book: uid('mk-book'), chapter: uid('mk-chapter'), reviewed: uid('mk-reviewed') };
  frame.body.innerHTML = `<div class="card row mk-filters">
      <div class="field"><label for="${ids.book}">${esc(t('logBook'))}</label><select id="${ids.book}" class="mk-book"></select></div>
      <div class="field mk-chapter-field" hidden><label for="${ids.chapter}">${esc(t('logChapter'))}</label>`
        + `<select id="${ids.chapter}" class="mk-chapter"></select></div>
      <label class="check-row mk-reviewed-row" for="${ids.reviewed}"><input type="checkbox" id="${ids.reviewed}" class="mk-reviewed">`
        + `<span>${esc(t('mistakesShowReviewed'))}</span></label>
    </div>
    <div class="lg-list"></div>`;
  const $ = (sel) => frame.body.querySelector(sel);
  const bookSel = $('.mk-book');
  const chapterField = $('.mk-chapter-field');
  const chapterSel = $('.mk-chapter');
  const reviewedBox = $('.mk-reviewed');
  const host = $('.lg-list');
  let books = [];
  let rows = [];
  let full = false;
  let loadSeq = 0;

  const filters = () => ({
    bookId: bookSel.value || null,
    chapterId: chapterField.hidden ? null : (chapterSel.value || null),
    includeReviewed: reviewedBox.checked,
  });

  function drawFilters() {
    const bookId = bookSel.value;
    bookSel.innerHTML = `<option value="">${esc(t('logAllBooks'))}</option>`
      + books.map((b) => `<option value="${esc(b.id)}">${esc(b.title)}</option>`).join('');
    bookSel.value = bookId;
    const book = books.find((b) => b.id === bookSel.value);
    chapterField.hidden = !isPerChapter(book);
    if (isPerChapter(book)) {
      chapterSel.innerHTML = `<option value="">${esc(t('logAllChapters'))}</option>`
        + book.chapters.map((c) => `<option value="${esc(c.id)}">${esc(c.title)}</option>`).join('');
    }
  }

  function draw() {
    if (rows.length === 0) {
      host.innerHTML = emptyCard('mistakesNone');
      return;
    }
    host.innerHTML = `<div class="card list">${rows.map((r) => attemptRow(r, {
      tries: true,
      actions: r.reviewed
        ? button(t('mistakesUnreview'), { kind: 'ghost', cls: 'btn-sm', attrs: 'data-act="unreview"' })
        : button(t('mistakesReviewed'), { kind: 'secondary', cls: 'btn-sm', attrs: 'data-act="review"' }),
    })).join('')}</div>`
      + (full ? `<div class="row">${button(t('revMore'), { kind: 'ghost', cls: 'lg-more-btn' })}</div>` : '');
    for (const row of host.querySelectorAll('.lg-row')) {
      row.querySelector('[data-act]')?.setAttribute('aria-describedby', row.getAttribute('aria-labelledby'));
    }
  }

  const load = (opts) => frame.track(loadNow(opts));

  async function loadNow({ more = false } = {}) {
    const seqNow = ++loadSeq;
    let page;
    try {
      page = await mistakes(db, { ...filters(), limit: MISTAKES_PAGE, cursor: more ? rows[rows.length - 1] : null });
    } catch (e) {
      toast(failText(e));
      return;
    }
    if (seqNow !== loadSeq) return;
    rows = more ? rows.concat(page) : page;
    full = page.length === MISTAKES_PAGE;
    draw();
  }

  async function mark(id, flag) {
    try {
      await setReviewed(db, id, flag);
    } catch (e) {
      toast(failText(e));
      return false;
    }
    await load();
    return true;
  }

  bookSel.addEventListener('change', () => {
    drawFilters();
    load();
  });
  chapterSel.addEventListener('change', () => load());
  reviewedBox.addEventListener('change', () => load());

  host.addEventListener('click', async (e) => {
    const btn = e.target instanceof Element ? e.target.closest('button') : null;
    if (!btn) return;
    if (btn.classList.contains('lg-more-btn')) {
      const count = rows.length;
      await load({ more: true });
      host.querySelectorAll('.lg-row')[count]?.querySelector('[data-act]')?.focus({ preventScroll: true });
      return;
    }
    const id = btn.closest('.lg-row')?.dataset.id;
    if (!id) return;
    const fallback = frame.el.querySelector('.log-tabs a[aria-current]');
    if (btn.dataset.act === 'review') {
      if (!(await mark(id, true))) return;
      refocus(host, null, 'review', fallback);
      undoToast(t('mistakesMarked'), async () => {
        await mark(id, false);
        refocus(host, id, 'review', fallback);
      });
    } else if (btn.dataset.act === 'unreview') {
      if (await mark(id, false)) refocus(host, id, 'review', fallback);
    }
  });

  frame.track((async () => {
    try {
      books = await listBooks(db);
    } catch (e) {
      toast(failText(e));
      return;
    }
    drawFilters();
    await load();
  })());
  frame.badge();
  return frame.el;
}
