// The answers section: the start page, the books side with key progress, the exams side,
// a book's key page (total, entry mode, parts, "Continue") and the key editor, which saves
// every change in batches and remembers the place per book or exam.

import { digits, getLang, t } from '../i18n.js';
import { button, choose, esc, h, icon, segmented, toast, fieldError } from '../ui.js';
import { parseWhole, normalizeDigits } from '../core/numbers.js';
import { NUMBERING, isWhole } from '../core/question.js';
import {
  UNKNOWN, BLANK, entryKey, lookup, nextEmpty, parseFastTyping, progressOf, scopeQuestions, toEntry, valueOf,
} from '../core/answer-key.js';
import { getBook, listBooks } from '../data/repos.js';
import { getEditorState, keyProgress, loadKey, saveKeyChanges, setBookTotal, setEditorState } from '../data/answer-keys.js';
import { backLink, importFromFile, openExportDialog } from './key-files.js';

const { CONTINUOUS, PER_CHAPTER } = NUMBERING;
const SAVE_MS = 400;
const PLACE_MS = 800;
const UNDO_MAX = 50;
const NUMBER_MAX_CHARS = 6;
// Past this many cells the grid's blocks are laid out only near its window. More cells than this fill the
// grid's full height at any width: 44 px cells in the widest page's grid make more than ten rows of them.
const LAZY_GRID_CELLS = 200;

const errorText = (e) => e?.code ?? e?.message ?? String(e);
const keyRoute = (bookId) => `#/answers/${encodeURIComponent(bookId)}`;
const editorRoute = (bookId, scope) => `${keyRoute(bookId)}/${encodeURIComponent(scope)}`;

// Set by "Continue"; the editor reads and clears it, and its mascot nods.
let resuming = false;

function pageFrame(cls, title, backHref) {
  const el = h(`<div class="page ${esc(cls)}" aria-busy="true">
    <div class="page-head">
      ${backHref ? backLink(backHref) : ''}
      <h1 class="page-title">${esc(title)}</h1>
      <span class="spacer"></span>
      <div class="ans-mascot"></div>
    </div>
    <div class="ans-body"></div>
  </div>`);
  return { el, body: el.querySelector('.ans-body'), head: el.querySelector('.page-head'), done: () => el.setAttribute('aria-busy', 'false') };
}

function placeMascot(slot, addMascot, options) {
  try {
    const mascot = addMascot(options);
    slot.appendChild(mascot.root);
    return mascot;
  } catch {
    // The page works without its mascot.
    return null;
  }
}

// ---- progress

export function progressText(done, total) {
  if (done === 0) return t('keyProgressNone');
  return total === null ? t('keyProgressNoTotal', { done }) : t('keyProgressOf', { done, total });
}

function keyBar(done, total, label) {
  const pct = total ? Math.min(100, Math.round((done / total) * 1000) / 10) : 0;
  const max = total ?? 0;
  return `<div class="progress" role="progressbar" aria-label="${esc(label)}" aria-valuemin="0" aria-valuemax="${max}"`
    + ` aria-valuenow="${Math.min(done, max)}"><span class="progress-fill" style="width: ${pct}%"></span></div>`;
}

// ---- the start page and the two sides

export function answersPage({ db, addMascot }) {
  const { el, body, done } = pageFrame('answers-page', t('navAnswerKeys'), null);
  body.innerHTML = `<p class="page-sub">${esc(t('ansChooseHint'))}</p>
    <div class="grid ans-sides">
      <a class="ans-choice" id="ans-books" href="#/answers/books"><span class="row-title">${esc(t('ansBooks'))}</span><span class="row-sub ans-books-sub"></span></a>
      <a class="ans-choice" href="#/answers/exams"><span class="row-title">${esc(t('ansExams'))}</span><span class="row-sub ans-exams-sub"></span></a>
    </div>
    <div class="card list"><a class="list-row clickable" href="#/more/share?from=answers">
      <span class="row-lead">${icon('send')}</span>
      <span class="row-main"><span class="row-title">${esc(t('shareTitle'))}</span><span class="row-sub">${esc(t('shareRowHint'))}</span></span>
    </a></div>
    <div class="ans-start-mascot"></div>`;
  placeMascot(body.querySelector('.ans-start-mascot'), addMascot, { size: 150, mood: 'check', signature: 'check' });
  (async () => {
    let books = 0;
    let exams = 0;
    try {
      books = Number((await db.get('SELECT count(*) AS n FROM book WHERE archived = 0')).n);
      exams = Number((await db.get('SELECT count(*) AS n FROM exam WHERE archived = 0')).n);
    } catch {
      // The counts are only a hint.
    }
    body.querySelector('.ans-books-sub').textContent = books ? t('ansBooksSub', { n: books }) : t('ansNoBooksYet');
    body.querySelector('.ans-exams-sub').textContent = exams ? t('ansExamsSub', { n: exams }) : t('ansNoExamsYet');
  })().finally(done);
  return el;
}

export function answersBooksPage({ db, addMascot }) {
  const { el, body, done } = pageFrame('answers-page answers-books', t('ansBooksTitle'), '#/answers');
  (async () => {
    let books;
    let progress;
    try {
      [books, progress] = await Promise.all([listBooks(db), keyProgress(db)]);
    } catch (e) {
      toast(t('errGeneric', { error: errorText(e) }));
      return;
    }
    if (books.length === 0) {
      body.innerHTML = `<div class="card empty stack">
        <div class="ans-empty-mascot"></div>
        <h2 class="empty-title">${esc(t('answersEmptyTitle'))}</h2>
        <p>${esc(t('answersEmptyBody'))}</p>
        <div class="row"><a class="btn btn-primary" id="answers-go-books" href="#/books"><span>${esc(t('answersGoBooks'))}</span></a>
        ${button(t('kfImport'), { kind: 'secondary', iconName: 'open', attrs: 'id="answers-import" data-act="import"' })}</div>
      </div>`;
      placeMascot(body.querySelector('.ans-empty-mascot'), addMascot, { size: 190, mood: 'check', signature: 'check' });
    } else {
      const rows = books.map((book) => {
        const entered = progress.get(book.id)?.entered ?? 0;
        const sub = [book.subjectName, progressText(entered, book.total)].filter(Boolean).join(' · ');
        const bar = book.total !== null ? keyBar(entered, book.total, book.title) : '';
        return `<a class="list-row clickable" href="${esc(keyRoute(book.id))}">
          <span class="row-main"><span class="row-title">${esc(book.title)}</span><span class="row-sub">${esc(sub)}</span>${bar}</span>
          ${icon('chevron')}</a>`;
      }).join('');
      body.innerHTML = `<p class="page-sub">${esc(t('answersHint'))}</p>
        <div class="row ans-tools">
          <a class="btn btn-secondary btn-sm" id="answers-ai" href="#/answers/ai">${icon('sparkle')}<span>${esc(t('aiTitle'))}</span></a>
          ${button(t('kfImport'), { kind: 'secondary', cls: 'btn-sm', iconName: 'open', attrs: 'id="answers-import" data-act="import"' })}
          <a class="btn btn-ghost btn-sm" href="#/more/share?from=answers&amp;side=books">${icon('send')}<span>${esc(t('shareShort'))}</span></a>
        </div>
        <div class="card list ans-book-list">${rows}</div>`;
    }
    body.querySelector('[data-act="import"]').addEventListener('click', () => importFromFile({ db, bookId: null }));
  })().finally(done);
  return el;
}

export function answersExamsPage({ db, addMascot }) {
  const { el, body, done } = pageFrame('answers-exams', t('ansExamsTitle'), '#/answers');
  (async () => {
    let exams = [];
    try {
      exams = await db.all('SELECT id, name, provider FROM exam WHERE archived = 0 ORDER BY name COLLATE NOCASE');
    } catch {
      exams = [];
    }
    if (exams.length === 0) {
      body.innerHTML = `<div class="card empty stack">
        <div class="ans-empty-mascot"></div>
        <h2 class="empty-title">${esc(t('ansExamsEmptyTitle'))}</h2>
        <p>${esc(t('ansExamsEmptyBody'))}</p>
        <div class="row"><a class="btn btn-primary" href="#/exams/new"><span>${esc(t('exNew'))}</span></a>
        <a class="btn btn-secondary" href="#/exams/import"><span>${esc(t('exImport'))}</span></a></div>
      </div>`;
      placeMascot(body.querySelector('.ans-empty-mascot'), addMascot, { size: 190, mood: 'peek', signature: 'peek' });
      return;
    }
    const rows = exams.map((exam) => `<a class="list-row clickable" href="#/exams/${esc(encodeURIComponent(exam.id))}/key?from=answers">
      <span class="row-main"><span class="row-title">${esc(exam.name)}</span>${exam.provider ? `<span class="row-sub">${esc(exam.provider)}</span>` : ''}</span>
      ${icon('chevron')}</a>`).join('');
    body.innerHTML = `<p class="page-sub">${esc(t('ansExamsHint'))}</p>
      <div class="row ans-tools">
        <a class="btn btn-secondary btn-sm" href="#/answers/exams/ai">${icon('sparkle')}<span>${esc(t('aiTitle'))}</span></a>
        <a class="btn btn-secondary btn-sm" href="#/exams/import">${icon('open')}<span>${esc(t('exImport'))}</span></a>
        <a class="btn btn-ghost btn-sm" href="#/more/share?from=answers&amp;side=exams">${icon('send')}<span>${esc(t('shareShort'))}</span></a>
        <a class="btn btn-ghost btn-sm" href="#/exams/new">${icon('plus')}<span>${esc(t('exNew'))}</span></a>
      </div>
      <div class="card list">${rows}</div>
      <p class="note">${icon('info')}<span>${esc(t('ansExamsDiff'))}</span></p>`;
  })().finally(done);
  return el;
}

// ---- a book's key page

function scopeName(book, scope) {
  if (scope === 'all') return t('keyScopeAll');
  if (scope.startsWith('c:')) return book.chapters.find((c) => c.id === scope.slice(2))?.title ?? '';
  const range = /^r:([0-9]+)-([0-9]+)$/.exec(normalizeDigits(scope));
  return range ? t('keyScopeRange', { from: range[1], to: range[2] }) : '';
}

export function bookKeyPage({ db, bookId }) {
  const { el, body, done } = pageFrame('book-key-page', t('navAnswerKeys'), '#/answers/books');
  const title = el.querySelector('.page-title');
  let book = null;
  let entries$ = new Map();

  async function draw() {
    el.setAttribute('aria-busy', 'true');
    try {
      book = await getBook(db, bookId);
      if (!book) {
        body.innerHTML = `<p class="card empty" role="status">${esc(t('bookNotFound'))}</p>`;
        return;
      }
      title.textContent = book.title;
      if (book.numbering === CONTINUOUS && !isWhole(book.qTotal)) {
        drawTotal();
        return;
      }
      const [{ entries }, state] = await Promise.all([loadKey(db, bookId), getEditorState(db, bookId)]);
      drawParts(entries, state);
    } catch (e) {
      toast(t('errGeneric', { error: errorText(e) }));
    } finally {
      el.setAttribute('aria-busy', 'false');
    }
  }

  function drawTotal() {
    const reach = Math.max(0, ...book.chapters.map((c) => (isWhole(c.qTo) ? c.qTo : 0)));
    const placeholder = reach > 0 ? t('keyNeedsTotalMin', { min: reach }) : t('qTotalHint');
    body.innerHTML = `<form class="card stack key-total-form" novalidate>
      <h2 class="card-title">${esc(t('keyNeedsTotalTitle'))}</h2>
      <p>${esc(t('keyNeedsTotalBody'))}</p>
      <div class="field"><label for="key-total">${esc(t('keyTotalLabel'))}</label>
        <input class="input num" id="key-total" inputmode="numeric" maxlength="${NUMBER_MAX_CHARS}" autocomplete="off" placeholder="${esc(placeholder)}">
        <span class="field-error" hidden></span></div>
      <div>${button(t('actionSave'), { kind: 'primary', attrs: 'type="submit"' })}</div>
    </form>`;
    const form = body.querySelector('form');
    const input = form.querySelector('#key-total');
    const error = fieldError(input, form.querySelector('.field-error'));
    form.addEventListener('submit', async (e) => {
      e.preventDefault();
      error.clear();
      const total = parseWhole(input.value);
      el.setAttribute('aria-busy', 'true');
      try {
        await setBookTotal(db, bookId, Number.isInteger(total) ? total : NaN);
        toast(t('keyTotalSaved'));
        await draw();
      } catch (err) {
        if (err?.code === 'rangesPastTotal') error.show(t('errTotalBelowRanges', { max: err.fields?.max ?? reach }));
        else if (err?.code === 'book_total_below_records') error.show(t('errTotalBelowEntries'));
        else error.show(t('errBookTotal'));
        input.focus();
      } finally {
        el.setAttribute('aria-busy', 'false');
      }
    });
  }

  function partRow(label, scope, questions, extra = '') {
    const p = progressOf(questions, entries$);
    const complete = p.total > 0 && p.empty === 0;
    const sub = [progressText(p.entered, p.total), extra].filter(Boolean).join(' · ');
    return `<a class="list-row clickable key-part" href="${esc(editorRoute(bookId, scope))}" data-scope="${esc(scope)}">
      <span class="row-main"><span class="row-title">${esc(label)}</span><span class="row-sub">${esc(sub)}</span>${keyBar(p.entered, p.total, label)}</span>
      ${complete ? `<span class="badge">${esc(t('keyDoneBadge'))}</span>` : ''}${icon('chevron')}</a>`;
  }

  function drawParts(entries, state) {
    entries$ = entries;
    const perChapter = book.numbering === PER_CHAPTER;
    const rows = [];
    const all = scopeQuestions(book, 'all');
    rows.push(partRow(t('keyScopeAll'), 'all', all.questions));
    for (const chapter of book.chapters) {
      const part = scopeQuestions(book, `c:${chapter.id}`);
      if (perChapter) {
        if (part.ok) rows.push(partRow(chapter.title, `c:${chapter.id}`, part.questions));
        else {
          rows.push(`<div class="list-row key-part off"><span class="row-main"><span class="row-title">${esc(chapter.title)}</span>`
            + `<span class="row-sub">${esc(t('keyChapterNoCount'))}</span></span></div>`);
        }
      } else if (part.ok) {
        rows.push(partRow(chapter.title, `c:${chapter.id}`, part.questions, t('keyScopeRange', { from: chapter.qFrom, to: chapter.qTo })));
      }
    }
    const resumeAt = state.last && state.pos?.[state.last] && scopeQuestions(book, state.last).ok ? state.last : null;
    const resume = resumeAt
      ? `<a class="card list-row clickable key-resume" href="${esc(editorRoute(bookId, resumeAt))}">
          <span class="row-lead">${icon('play')}</span>
          <span class="row-main"><span class="row-title">${esc(t('keyResume'))}</span>
          <span class="row-sub">${esc(t('keyResumeAt', { scope: scopeName(book, resumeAt), number: state.pos[resumeAt].number }))}</span></span></a>`
      : '';
    const mode = state.mode ?? 'one';
    const modeCard = (value, name, hint, picture) => `<button type="button" class="mode-card key-mode" data-mode="${value}" aria-pressed="${mode === value}">
      <span class="stack"><span class="mode-name">${esc(name)}</span><span class="mode-text small muted">${esc(hint)}</span>${picture}</span></button>`;
    const onePicture = `<span class="row key-mode-pic" aria-hidden="true">${[1, 2, 3, 4].map((n) => `<span class="badge${n === 3 ? ' hi' : ''}">${esc(digits(n))}</span>`).join('')}</span>`;
    const fastPicture = `<span class="mode-example ltr" aria-hidden="true">${esc(t('keyModeFastExample'))}</span>`;
    const range = book.numbering === CONTINUOUS
      ? `<form class="card stack key-range-form" novalidate>
          <h2 class="card-title">${esc(t('keyRangeTitle'))}</h2>
          <div class="row">
            <div class="field"><label for="key-range-from">${esc(t('keyFrom'))}</label><input class="input num" id="key-range-from" inputmode="numeric" maxlength="${NUMBER_MAX_CHARS}" autocomplete="off"></div>
            <div class="field"><label for="key-range-to">${esc(t('keyTo'))}</label><input class="input num" id="key-range-to" inputmode="numeric" maxlength="${NUMBER_MAX_CHARS}" autocomplete="off"></div>
          </div>
          <p class="field-error key-range-error" hidden></p>
          <div>${button(t('keyRangeGo'), { kind: 'secondary', attrs: 'type="submit"' })}</div>
        </form>`
      : '';
    body.innerHTML = `${resume}
      <div class="row ans-tools">
        <a class="btn btn-secondary btn-sm" href="#/answers/ai/${esc(encodeURIComponent(bookId))}">${icon('sparkle')}<span>${esc(t('aiTitle'))}</span></a>
        ${button(t('kfExport'), { kind: 'secondary', cls: 'btn-sm', iconName: 'download', attrs: 'data-act="export"' })}
        ${button(t('kfImport'), { kind: 'secondary', cls: 'btn-sm', iconName: 'open', attrs: 'data-act="import"' })}
      </div>
      <section class="card stack">
        <h2 class="card-title">${esc(t('keyModeQuestion'))}</h2>
        <div class="mode-cards">${modeCard('one', t('keyModeOne'), t('keyModeOneHint'), onePicture)}${modeCard('fast', t('keyModeFast'), t('keyModeFastHint'), fastPicture)}</div>
      </section>
      <section class="stack">
        <h2 class="section-title">${esc(t('keyScopesTitle'))}</h2>
        <div class="card list key-parts">${rows.join('')}</div>
        ${all.missing?.length ? `<p class="note warn">${icon('alert')}<span>${esc(t('keyMissingCounts'))}</span></p>` : ''}
      </section>
      ${range}`;

    body.querySelector('.key-resume')?.addEventListener('click', () => {
      resuming = true;
    });
    body.querySelector('[data-act="export"]').addEventListener('click', () => openExportDialog({ db, bookId }));
    body.querySelector('[data-act="import"]').addEventListener('click', () => importFromFile({ db, bookId }));
    for (const card of body.querySelectorAll('.key-mode')) {
      card.addEventListener('click', async () => {
        for (const c of body.querySelectorAll('.key-mode')) c.setAttribute('aria-pressed', String(c === card));
        const next = { ...state, mode: card.dataset.mode };
        state = next;
        try {
          await setEditorState(db, bookId, next);
        } catch (e) {
          toast(t('keySaveFailed', { error: errorText(e) }));
        }
      });
    }
    const form = body.querySelector('.key-range-form');
    if (form) {
      const note = form.querySelector('.key-range-error');
      const fromField = form.querySelector('#key-range-from');
      const error = fieldError(fromField, note);
      form.addEventListener('submit', (e) => {
        e.preventDefault();
        const from = parseWhole(fromField.value);
        const to = parseWhole(form.querySelector('#key-range-to').value);
        const scope = `r:${from}-${to}`;
        if (Number.isInteger(from) && Number.isInteger(to) && scopeQuestions(book, scope).ok) {
          error.clear();
          location.hash = editorRoute(bookId, scope);
        } else {
          error.show(t('errRange', { max: book.qTotal }));
        }
      });
    }
  }

  draw().finally(done);
  return el;
}

// ---- the key editor

export function bookKeySource(db, bookId) {
  return {
    stateId: bookId,
    backHref: keyRoute(bookId),
    notFoundText: 'bookNotFound',
    async load(scope) {
      const book = await getBook(db, bookId);
      if (!book) return { ok: false, problem: 'notFound' };
      const part = scopeQuestions(book, scope);
      if (!part.ok) return { ok: false, problem: part.problem, title: book.title };
      const titles = new Map(book.chapters.map((c) => [c.id, c.title]));
      const multi = scope === 'all' && book.numbering === PER_CHAPTER;
      return {
        ok: true,
        title: book.title,
        scopeLabel: scopeName(book, scope),
        multi,
        questions: part.questions,
        headOf: (q) => (multi ? titles.get(q.chapterId) ?? '' : ''),
        groupTitle: (id) => titles.get(id) ?? '',
      };
    },
    loadEntries: async () => (await loadKey(db, bookId)).entries,
    save: (batch) => saveKeyChanges(db, bookId, batch),
    getState: () => getEditorState(db, bookId),
    setState: (state) => setEditorState(db, bookId, state),
  };
}

const unknownSymbol = () => (getLang() === 'fa' ? '؟' : '?');
export const symbolOf = (value) => (value === null ? '' : value === UNKNOWN ? unknownSymbol() : value === BLANK ? '–' : digits(value));
export const stateClass = (value) => (value === null ? 's-e' : value === UNKNOWN ? 's-u' : value === BLANK ? 's-b' : 's-k');
export const valueText = (value) => (value === null ? t('keyNotEntered') : value === UNKNOWN ? t('keyUnknown') : value === BLANK ? t('keyBlank') : digits(value));

const KEY_VALUES = { 1: 1, 2: 2, 3: 3, 4: 4, '?': UNKNOWN, '؟': UNKNOWN, '-': BLANK, _: BLANK };

export function keyEditorPage({ db, bookId, scope, addMascot, source = bookKeySource(db, bookId) }) {
  const el = h(`<div class="page key-editor" aria-busy="true">
    <div class="page-head">
      ${backLink(source.backHref)}
      <h1 class="page-title">${esc(t('navAnswerKeys'))}</h1>
      <span class="spacer"></span>
      <div class="ke-mascot"></div>
    </div>
    <p class="page-sub ke-scope"></p>
    <div class="ke-body stack"></div>
  </div>`);
  const titleEl = el.querySelector('.page-title');
  const body = el.querySelector('.ke-body');
  const back = el.querySelector('.page-head > .icon-btn');

  let info = null;
  let questions = [];
  let entries = new Map();
  let editorState = { mode: null, last: null, pos: {} };
  let mode = 'one';
  let index = 0;
  let fastStart = 0;
  const undoStack = [];
  const pending = new Map();
  let saveTimer = null;
  let placeTimer = null;
  let chain = Promise.resolve();
  let wasComplete = false;
  let mascot = null;
  let work = 0;
  const indexOf = new Map();

  const track = (promise) => {
    work += 1;
    el.setAttribute('aria-busy', 'true');
    return Promise.resolve(promise).finally(() => {
      work -= 1;
      if (work === 0) el.setAttribute('aria-busy', 'false');
    });
  };
  const valueAt = (i) => valueOf(lookup(entries, entryKey(questions[i].chapterId, questions[i].number)));
  const labelOf = (i) => {
    const q = questions[i];
    const head = info.multi ? info.headOf(q) : '';
    const own = t('keyQuestion', { n: q.number });
    return head ? `${head} · ${own}` : own;
  };
  const groupOf = (i) => (info.multi ? questions[i].chapterId : null);
  // The question with this number in the given question's group (or anywhere in the part).
  const findNumber = (number, nearIndex) => {
    if (!Number.isInteger(number)) return -1;
    const group = groupOf(nearIndex);
    return questions.findIndex((q) => q.number === number && (!info.multi || q.chapterId === group));
  };

  // ---- saving

  function placeState() {
    const q = questions[index];
    editorState = {
      ...editorState,
      mode,
      last: scope,
      pos: { ...editorState.pos, [scope]: { chapterId: q?.chapterId ?? null, number: q?.number ?? null } },
    };
    return editorState;
  }

  function setStatus(text) {
    const status = body.querySelector('.ke-status');
    if (status) status.textContent = text;
  }

  function flush() {
    clearTimeout(saveTimer);
    saveTimer = null;
    if (pending.size === 0) return chain;
    const batch = [...pending.values()];
    pending.clear();
    const state = placeState();
    setStatus(t('keySaving'));
    chain = chain.then(() => track((async () => {
      try {
        await source.save(batch);
        await source.setState(state);
        if (pending.size === 0) setStatus(t('keySaved'));
      } catch (e) {
        toast(t('keySaveFailed', { error: errorText(e) }));
        try {
          entries = await source.loadEntries();
        } catch {
          // The grid keeps what it shows.
        }
        setStatus('');
        drawAll();
      }
    })()));
    return chain;
  }

  function savePlace() {
    clearTimeout(placeTimer);
    placeTimer = null;
    if (!info?.ok) return;
    const state = placeState();
    chain = chain.then(() => track(source.setState(state).catch(() => {})));
  }

  function apply(list, { undo = false } = {}) {
    const before = [];
    const changes = [];
    for (const { at, value } of list) {
      const q = questions[at];
      const key = entryKey(q.chapterId, q.number);
      const old = valueOf(lookup(entries, key));
      if (old === value) continue;
      const change = { chapterId: q.chapterId ?? null, number: q.number, value };
      changes.push(change);
      before.push({ at, value: old });
      const entry = toEntry(value);
      if (entry === null) entries.delete(key);
      else entries.set(key, entry);
      pending.set(key, change);
    }
    if (changes.length === 0) return 0;
    if (!undo) {
      const seen = new Set();
      undoStack.push(before.filter((b) => !seen.has(b.at) && seen.add(b.at)));
      if (undoStack.length > UNDO_MAX) undoStack.shift();
    }
    for (const { at } of before) drawCell(at);
    setStatus('');
    drawCounts();
    drawUndo();
    clearTimeout(saveTimer);
    saveTimer = setTimeout(flush, SAVE_MS);
    return changes.length;
  }

  // ---- drawing

  function cellHtml(i) {
    const value = valueAt(i);
    const q = questions[i];
    const cur = i === index ? ' cur' : '';
    return `<button type="button" class="cell ${stateClass(value)}${cur}" data-i="${i}" tabindex="${i === index ? '0' : '-1'}"`
      + ` aria-label="${esc(t('keyCellLabel', { n: q.number, v: valueText(value) }))}"><span>${esc(digits(q.number))}</span>`
      + `<b class="cell-v">${esc(symbolOf(value))}</b></button>`;
  }

  function cellEl(i) {
    return body.querySelector(`.cell[data-i="${i}"]`);
  }

  function drawCell(i) {
    const old = cellEl(i);
    if (old) old.replaceWith(h(cellHtml(i)));
  }

  function drawGrid() {
    const grid = body.querySelector('.ke-grid');
    const parts = [];
    let open = false;
    let head = null;
    const blockClass = questions.length > LAZY_GRID_CELLS ? 'cells lazy' : 'cells';
    questions.forEach((q, i) => {
      const heading = info.multi ? info.headOf(q) : null;
      if (i === 0 || heading !== head) {
        if (open) parts.push('</div>');
        if (info.multi) parts.push(`<h3 class="group-title">${esc(heading)}</h3>`);
        parts.push(`<div class="${blockClass}">`);
        open = true;
        head = heading;
      }
      parts.push(cellHtml(i));
    });
    if (open) parts.push('</div>');
    grid.innerHTML = parts.join('');
  }

  function drawCounts() {
    const p = progressOf(questions, entries);
    body.querySelector('.ke-entered').textContent = t('keyStatEntered', { n: p.entered, total: p.total });
    body.querySelector('.ke-bar').innerHTML = keyBar(p.entered, p.total, t('keyStatEntered', { n: p.entered, total: p.total }));
    body.querySelector('.ke-chips').innerHTML = [
      t('keyStatEmpty', { n: p.empty }), t('keyStatUnknown', { n: p.unknown }), t('keyStatBlank', { n: p.blank }),
    ].map((text) => `<span class="badge">${esc(text)}</span>`).join('');
    const complete = p.total > 0 && p.empty === 0;
    if (complete && !wasComplete && mascot) {
      mascot.react('celebrate', { sound: true });
      mascot.sayFrom('mascotKeyDone', 3);
    }
    wasComplete = complete;
  }

  function drawUndo() {
    const undoBtn = body.querySelector('[data-act="undo"]');
    if (undoBtn) undoBtn.disabled = undoStack.length === 0;
  }

  function drawQuestion() {
    const panel = body.querySelector('.ke-one');
    if (!panel) return;
    const value = valueAt(index);
    panel.querySelector('.ke-qlabel').textContent = labelOf(index);
    panel.querySelector('.ke-qvalue').textContent = value === null ? t('keyNotEntered') : t('keyCurrentValue', { v: valueText(value) });
    for (const b of panel.querySelectorAll('.ans-btn')) {
      const v = b.dataset.v;
      const own = v === UNKNOWN || v === BLANK ? v : Number(v);
      b.setAttribute('aria-pressed', String(own === value));
    }
    panel.querySelector('[data-act="prev"]').disabled = index === 0;
    panel.querySelector('[data-act="next"]').disabled = index >= questions.length - 1;
  }

  function keepVisible() {
    const grid = body.querySelector('.ke-grid');
    const cell = cellEl(index);
    if (!grid || !cell) return;
    const g = grid.getBoundingClientRect();
    const c = cell.getBoundingClientRect();
    if (c.top < g.top + 8) grid.scrollTop -= g.top + 8 - c.top;
    else if (c.bottom > g.bottom - 8) grid.scrollTop += c.bottom - (g.bottom - 8);
  }

  function go(next, { place = true } = {}) {
    const old = index;
    index = Math.max(0, Math.min(questions.length - 1, next));
    for (const i of new Set([old, index])) drawCell(i);
    keepVisible();
    drawQuestion();
    if (place) {
      clearTimeout(placeTimer);
      placeTimer = setTimeout(savePlace, PLACE_MS);
    }
  }

  function choose1(value) {
    const last = index >= questions.length - 1;
    if (valueAt(index) !== value) apply([{ at: index, value }]);
    if (!last) go(index + 1);
  }

  function undo() {
    const action = undoStack.pop();
    if (!action) {
      toast(t('keyUndoEmpty'));
      drawUndo();
      return;
    }
    apply(action, { undo: true });
    drawUndo();
    go(action[0].at);
    toast(t('keyUndone'));
  }

  function drawAll() {
    drawGrid();
    drawCounts();
    drawQuestion();
    drawUndo();
    if (mode === 'fast') drawFast();
  }

  // ---- fast typing

  function fastBounds() {
    const panel = body.querySelector('.ke-fast');
    const startNumber = parseWhole(panel.querySelector('.ke-fast-start').value);
    const endText = panel.querySelector('.ke-fast-end').value;
    const start = findNumber(startNumber, fastStart);
    if (start < 0) return null;
    const endNumber = parseWhole(endText);
    const end = endNumber === null ? questions.length - 1 : findNumber(endNumber, start);
    if (end < 0 || end < start) return null;
    return { start, end };
  }

  function drawFast() {
    const panel = body.querySelector('.ke-fast');
    if (!panel) return null;
    const preview = panel.querySelector('.ke-fast-preview');
    const save = panel.querySelector('[data-act="fast-save"]');
    save.disabled = true;
    const bounds = fastBounds();
    if (!bounds) {
      preview.innerHTML = `<p class="note warn">${icon('alert')}<span>${esc(t('keyFastBadStart'))}</span></p>`;
      return null;
    }
    const text = panel.querySelector('.fast-input').value;
    const read = parseFastTyping(text, { available: bounds.end - bounds.start + 1 });
    if (read.items.length === 0) {
      preview.innerHTML = `<p class="muted">${esc(t('keyFastEmpty'))}</p>`;
      return null;
    }
    const lines = [];
    if (read.count > 0) {
      const from = questions[bounds.start].number;
      const to = questions[bounds.start + read.count - 1].number;
      lines.push(`<p>${esc(t('keyFastSummary', { count: read.count, from, to }))} · ${esc(t('keyFastCounts', read))}</p>`);
    }
    if (read.invalid > 0) lines.push(`<p class="note error">${icon('alert')}<span>${esc(t('keyFastInvalid', { count: read.invalid }))}</span></p>`);
    if (read.overflow > 0) lines.push(`<p class="note warn">${icon('alert')}<span>${esc(t('keyFastOverflow', { count: read.overflow, where: labelOf(bounds.end) }))}</span></p>`);
    if (info.multi && read.count > 0) {
      const a = questions[bounds.start];
      const b = questions[bounds.start + read.count - 1];
      if (a.chapterId !== b.chapterId) lines.push(`<p class="note warn">${icon('alert')}<span>${esc(t('keyFastCrosses', { from: info.headOf(a), to: info.headOf(b) }))}</span></p>`);
    }
    let overwrite = 0;
    for (const item of read.items) {
      if (item.index >= read.count || item.invalid) continue;
      const old = valueAt(bounds.start + item.index);
      if (old !== null && old !== item.value) overwrite += 1;
    }
    if (overwrite > 0) lines.push(`<p class="note warn">${icon('alert')}<span>${esc(t('keyFastOverwrite', { count: overwrite }))}</span></p>`);
    const chips = read.items.map((item) => {
      const past = item.index >= read.count;
      const number = past ? '+' : digits(questions[bounds.start + item.index].number);
      const sym = item.invalid ? item.char : symbolOf(item.value);
      const cls = item.invalid ? ' class="bad"' : past ? ' class="over"' : '';
      return `<span${cls}><small>${esc(number)}</small>&nbsp;${esc(sym)}</span>`;
    }).join('');
    preview.innerHTML = `${lines.join('')}<div class="pv" aria-hidden="true">${chips}</div>`;
    save.disabled = !(read.count > 0 && read.invalid === 0);
    return { bounds, read };
  }

  function saveFast() {
    const drawn = drawFast();
    if (!drawn || drawn.read.invalid > 0 || drawn.read.count === 0) return;
    const { bounds, read } = drawn;
    const list = read.items.filter((item) => item.index < read.count).map((item) => ({ at: bounds.start + item.index, value: item.value }));
    apply(list);
    const panel = body.querySelector('.ke-fast');
    panel.querySelector('.fast-input').value = '';
    const next = Math.min(questions.length - 1, bounds.start + read.count);
    fastStart = next;
    panel.querySelector('.ke-fast-start').value = String(questions[next].number);
    panel.querySelector('.ke-fast-end').value = '';
    go(next, { place: false });
    flush();
    drawFast();
    toast(t('keyFastSaved', { count: read.count }));
  }

  // ---- panels

  function onePanel() {
    const answer = (v, cls, label) => `<button type="button" class="ans-btn${cls}" data-v="${v}" aria-pressed="false">${esc(label)}</button>`;
    return `<section class="card stack ke-one" aria-labelledby="ke-qlabel">
      <h2 class="card-title ke-qlabel" id="ke-qlabel"></h2>
      <p class="ke-qvalue muted" aria-live="polite"></p>
      <div class="ans-row" role="group" aria-labelledby="ke-qlabel">${[1, 2, 3, 4].map((n) => answer(n, '', digits(n))).join('')}</div>
      <div class="row">${answer(UNKNOWN, ' unknown', t('keyUnknown'))}${answer(BLANK, ' blank', t('keyBlank'))}
        ${button(t('keyClear'), { kind: 'ghost', attrs: 'data-act="clear"' })}</div>
      <div class="row">
        ${button(t('keyPrev'), { kind: 'secondary', attrs: 'data-act="prev"' })}
        ${button(t('keyNext'), { kind: 'secondary', attrs: 'data-act="next"' })}
        ${button(t('keyFirstEmpty'), { kind: 'ghost', attrs: 'data-act="first-empty"' })}
        ${button(t('keyUndo'), { kind: 'ghost', iconName: 'undo', attrs: 'data-act="undo"' })}
      </div>
      <form class="row ke-jump" novalidate>
        <div class="field"><label for="ke-jump">${esc(t('keyJump'))}</label>
        <input class="input num" id="ke-jump" inputmode="numeric" maxlength="${NUMBER_MAX_CHARS}" autocomplete="off"></div>
        ${button(t('keyRangeGo'), { kind: 'secondary', attrs: 'type="submit"' })}
      </form>
      <p class="small muted">${esc(t('keyShortcuts'))}</p>
    </section>`;
  }

  function fastPanel() {
    return `<section class="card stack ke-fast">
      <div class="row">
        <div class="field"><label for="ke-fast-start">${esc(t('keyFastStart'))}</label>
          <input class="input num ke-fast-start" id="ke-fast-start" inputmode="numeric" maxlength="${NUMBER_MAX_CHARS}" autocomplete="off" value="${esc(questions[fastStart].number)}"></div>
        <div class="field"><label for="ke-fast-end">${esc(t('keyFastEnd'))}</label>
          <input class="input num ke-fast-end" id="ke-fast-end" inputmode="numeric" maxlength="${NUMBER_MAX_CHARS}" autocomplete="off"></div>
      </div>
      <div class="field"><label for="ke-fast-text">${esc(t('keyModeFast'))}</label>
        <textarea class="input fast-input" id="ke-fast-text" dir="ltr" spellcheck="false" autocomplete="off"
          placeholder="${esc(t('keyFastPlaceholder'))}" aria-describedby="ke-fast-hint"></textarea>
        <span class="field-hint" id="ke-fast-hint">${esc(t('keyFastHint'))}</span></div>
      <div class="ke-fast-preview" aria-live="polite"></div>
      <div>${button(t('keyFastSave'), { kind: 'primary', attrs: 'data-act="fast-save" disabled' })}</div>
    </section>`;
  }

  function drawPanel() {
    const slot = body.querySelector('.ke-panel');
    slot.innerHTML = mode === 'one' ? onePanel() : fastPanel();
    if (mode === 'one') drawQuestion();
    else drawFast();
    drawUndo();
  }

  function setMode(next) {
    if (next === mode) return;
    mode = next;
    if (mode === 'fast') fastStart = index;
    drawPanel();
    savePlace();
  }

  // ---- range tools

  async function askRange(title, confirmLabel, danger = false) {
    const group = info.multi ? info.headOf(questions[index]) : '';
    const bodyHtml = `<div class="stack">
      ${group ? `<p>${esc(t('keyRangeInChapter', { chapter: group }))}</p>` : ''}
      <div class="row">
        <div class="field"><label for="ke-r-from">${esc(t('keyFrom'))}</label><input class="input num" id="ke-r-from" inputmode="numeric" maxlength="${NUMBER_MAX_CHARS}" value="${esc(questions[index].number)}"></div>
        <div class="field"><label for="ke-r-to">${esc(t('keyTo'))}</label><input class="input num" id="ke-r-to" inputmode="numeric" maxlength="${NUMBER_MAX_CHARS}"></div>
      </div></div>`;
    const answer = await choose(title, bodyHtml, [
      { label: t('actionCancel'), value: 'cancel' },
      { label: confirmLabel, value: 'go', kind: danger ? 'danger' : 'primary' },
    ], { read: (box) => ({ from: box.querySelector('#ke-r-from').value, to: box.querySelector('#ke-r-to').value }) });
    if (!answer || answer.value !== 'go') return null;
    const from = findNumber(parseWhole(answer.data.from), index);
    const to = findNumber(parseWhole(answer.data.to), index);
    if (from < 0 || to < 0 || to < from) {
      toast(t('keyRangeBad'));
      return null;
    }
    return { from, to };
  }

  async function clearRange() {
    const range = await askRange(t('keyClearRangeTitle'), t('actionDelete'));
    if (!range) return;
    const list = [];
    for (let i = range.from; i <= range.to; i += 1) if (valueAt(i) !== null) list.push({ at: i, value: null });
    if (list.length === 0) {
      toast(t('keyClearRangeNone'));
      return;
    }
    const sure = await choose(t('keyClearRange'), `<p class="dialog-body">${esc(t('keyClearRangeConfirm', {
      count: list.length, from: questions[range.from].number, to: questions[range.to].number,
    }))}</p>`, [{ label: t('actionCancel'), value: false }, { label: t('actionDelete'), value: true, kind: 'danger' }]);
    if (sure !== true) return;
    apply(list);
    flush();
    toast(t('keyCleared'));
  }

  async function fastRange() {
    const range = await askRange(t('keyFastRange'), t('keyRangeGo'));
    if (!range) return;
    index = range.from;
    fastStart = range.from;
    if (mode !== 'fast') {
      mode = 'fast';
      body.querySelector('.ke-mode [data-v="fast"]')?.click();
    }
    drawPanel();
    const panel = body.querySelector('.ke-fast');
    panel.querySelector('.ke-fast-start').value = String(questions[range.from].number);
    panel.querySelector('.ke-fast-end').value = String(questions[range.to].number);
    drawGrid();
    drawFast();
    panel.querySelector('.fast-input').focus();
    savePlace();
  }

  // ---- keyboard

  function onKey(e) {
    if (!el.isConnected) {
      window.removeEventListener('keydown', onKey);
      return;
    }
    if (mode !== 'one' || questions.length === 0 || e.defaultPrevented) return;
    if (document.querySelector('#overlays > .scrim:not(.closing)')) return;
    const target = e.target;
    if (target instanceof Element && target.closest('input, textarea, select, [contenteditable="true"]')) return;
    if ((e.ctrlKey || e.metaKey) && !e.altKey && (e.key === 'z' || e.key === 'Z')) {
      e.preventDefault();
      undo();
      return;
    }
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if ((e.key === 'Enter' || e.key === ' ') && target instanceof Element && target.closest('button, a')) return;
    const key = normalizeDigits(e.key);
    const rtl = getComputedStyle(el).direction === 'rtl';
    let handled = true;
    if (Object.prototype.hasOwnProperty.call(KEY_VALUES, key)) choose1(KEY_VALUES[key]);
    else if (key === 'Backspace' || key === 'Delete') apply([{ at: index, value: null }]) || drawQuestion();
    else if (key === 'Enter' || key === 'ArrowDown') go(index + 1);
    else if (key === 'ArrowUp') go(index - 1);
    else if (key === 'ArrowLeft') go(index + (rtl ? 1 : -1));
    else if (key === 'ArrowRight') go(index + (rtl ? -1 : 1));
    else if (key === 'Home') go(0);
    else if (key === 'End') go(questions.length - 1);
    else handled = false;
    if (handled) {
      e.preventDefault();
      drawQuestion();
    }
  }

  function onLeave() {
    if (!el.isConnected) {
      window.removeEventListener('hashchange', onLeave);
      window.removeEventListener('pagehide', onLeave);
      document.removeEventListener('visibilitychange', onVisibility);
    }
    flush();
  }
  function onVisibility() {
    if (document.visibilityState === 'hidden' || !el.isConnected) onLeave();
  }

  // ---- building

  function build() {
    const modes = segmented([{ value: 'one', label: t('keyModeOne') }, { value: 'fast', label: t('keyModeFast') }], mode,
      (v) => setMode(v), { label: t('keyModeQuestion') });
    modes.classList.add('ke-mode');
    body.innerHTML = `<div class="ke-mode-slot"></div>
      <section class="card stack ke-counts">
        <p class="row"><strong class="ke-entered"></strong><span class="spacer"></span><span class="ke-status small muted" role="status"></span></p>
        <div class="ke-bar"></div>
        <div class="row ke-chips"></div>
      </section>
      <div class="ke-panel"></div>
      <section class="card stack ke-grid-card">
        <div class="row"><h2 class="card-title">${esc(t('keyGridTitle'))}</h2><span class="spacer"></span>
          ${button(t('keyClearRange'), { kind: 'ghost', cls: 'btn-sm', attrs: 'data-act="clear-range"' })}
          ${button(t('keyFastRange'), { kind: 'ghost', cls: 'btn-sm', attrs: 'data-act="fast-range"' })}</div>
        <div class="ke-grid"></div>
        <p class="row small muted ke-legend" aria-hidden="true"><span class="cell s-e">&nbsp;</span>${esc(t('keyLegendEmpty'))}
          <span class="cell s-k">${esc(digits(1))}</span>${esc(t('keyLegendKnown'))}
          <span class="cell s-u">${esc(unknownSymbol())}</span>${esc(t('keyUnknown'))}
          <span class="cell s-b">–</span>${esc(t('keyBlank'))}</p>
      </section>`;
    body.querySelector('.ke-mode-slot').replaceWith(modes);
    drawGrid();
    drawCounts();
    drawPanel();

    body.addEventListener('click', (e) => {
      const cell = e.target.closest('.cell[data-i]');
      if (cell && cell.closest('.ke-grid')) {
        const i = Number(cell.dataset.i);
        if (mode === 'fast') {
          fastStart = i;
          const start = body.querySelector('.ke-fast-start');
          if (start) start.value = String(questions[i].number);
          drawFast();
        }
        go(i);
        return;
      }
      const ans = e.target.closest('.ans-btn[data-v]');
      if (ans) {
        const v = ans.dataset.v;
        choose1(v === UNKNOWN || v === BLANK ? v : Number(v));
        return;
      }
      const act = e.target.closest('[data-act]')?.dataset.act;
      if (act === 'clear') {
        apply([{ at: index, value: null }]);
        drawQuestion();
      } else if (act === 'prev') go(index - 1);
      else if (act === 'next') go(index + 1);
      else if (act === 'undo') undo();
      else if (act === 'first-empty') {
        const at = nextEmpty(questions, entries, index);
        if (at < 0) toast(t('keyAllDone'));
        else go(at);
      } else if (act === 'fast-save') saveFast();
      else if (act === 'clear-range') clearRange();
      else if (act === 'fast-range') fastRange();
    });
    body.addEventListener('submit', (e) => {
      if (!e.target.closest('.ke-jump')) return;
      e.preventDefault();
      const at = findNumber(parseWhole(body.querySelector('#ke-jump').value), index);
      if (at < 0) toast(t('keyRangeBad'));
      else go(at);
    });
    body.addEventListener('input', (e) => {
      if (!e.target.closest('.ke-fast')) return;
      if (e.target.classList.contains('ke-fast-start')) {
        const at = findNumber(parseWhole(e.target.value), fastStart);
        if (at >= 0) fastStart = at;
      }
      drawFast();
    });
    requestAnimationFrame(keepVisible);
  }

  function showProblem(text) {
    body.innerHTML = `<p class="card empty" role="status">${esc(text)}</p>`;
  }

  track((async () => {
    let loaded;
    try {
      loaded = await source.load(scope);
    } catch (e) {
      showProblem(t('errGeneric', { error: errorText(e) }));
      return;
    }
    if (!loaded.ok) {
      if (loaded.problem === 'notFound') {
        showProblem(t(source.notFoundText));
        return;
      }
      titleEl.textContent = loaded.title ?? titleEl.textContent;
      if (loaded.problem === 'needsTotal') {
        location.replace(source.backHref);
        return;
      }
      showProblem(t(loaded.problem === 'chapterMissingCount' ? 'keyChapterNoCount' : 'keyBadScope'));
      return;
    }
    titleEl.textContent = loaded.title;
    el.querySelector('.ke-scope').textContent = loaded.scopeLabel;
    if (loaded.questions.length === 0) {
      showProblem(t('keyBadScope'));
      return;
    }
    info = loaded;
    questions = loaded.questions;
    questions.forEach((q, i) => indexOf.set(entryKey(q.chapterId, q.number), i));
    const [stored, state] = await Promise.all([source.loadEntries(), source.getState()]);
    entries = stored instanceof Map ? new Map(stored) : new Map(Object.entries(stored ?? {}));
    editorState = state ?? { mode: null, last: null, pos: {} };
    mode = editorState.mode ?? 'one';
    const pos = editorState.pos?.[scope];
    const at = pos ? indexOf.get(entryKey(pos.chapterId ?? null, pos.number)) : undefined;
    if (at !== undefined) index = at;
    else {
      const empty = nextEmpty(questions, entries, 0);
      index = empty < 0 ? 0 : empty;
    }
    fastStart = index;
    const p = progressOf(questions, entries);
    wasComplete = p.total > 0 && p.empty === 0;
    mascot = placeMascot(el.querySelector('.ke-mascot'), addMascot, { size: 64 });
    if (resuming) {
      resuming = false;
      setTimeout(() => mascot?.react('nod', { sound: true }), 300);
    }
    build();
    window.addEventListener('keydown', onKey);
    window.addEventListener('hashchange', onLeave);
    window.addEventListener('pagehide', onLeave);
    document.addEventListener('visibilitychange', onVisibility);
    back.addEventListener('click', async (e) => {
      e.preventDefault();
      await flush();
      location.hash = source.backHref;
    });
    if (editorState.mode === null || editorState.last !== scope) savePlace();
  })());
  return el;
}
