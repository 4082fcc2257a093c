// Reference books: the list of the student's books grouped by subject, and the book editor
// (details, numbering, chapters) with the checks that protect logged questions and key entries.

import { digits, t } from '../i18n.js';
import { button, dialog, esc, focusSoon, h, icon, choose, setLeaveGuard, switchEl, toast } from '../ui.js';
import { normalizeDigits, parseWhole } from '../core/numbers.js';
import { NUMBERING, isWhole } from '../core/question.js';
import { LIMITS, chapterEditImpact, convertDraftChapters, sumRecords, validateBookDraft } from '../core/books.js';
import {
  bookRecords,
  getBook,
  listBooks,
  listSubjects,
  saveBook,
  setBookSubject,
} from '../data/repos.js';
import { routeOf } from '../router.js';
import {
  askChapterDelete,
  changeArchived,
  failureText,
  notice,
  runBookDelete,
  runNumberingConversion,
} from './book-flows.js';
import { blockerText, changesChapterText, formWarningText, recordsText } from './book-texts.js';

export { recordsText };

const { CONTINUOUS, PER_CHAPTER } = NUMBERING;

// Kept while the program runs; every launch starts with an empty search and archived books hidden.
const listState = { query: '', showArchived: false };
// What a save leaves for the list's mascot: "first" (the student's first book) or "saved".
let pendingCheer = null;

const subjectLabel = (s) => (s.grade ? `${s.name} · ${t('gradeN', { grade: s.grade })}` : s.name);
const bookRoute = (id) => `#/books/${encodeURIComponent(id)}`;
// Typed Persian may carry the zero-width non-joiner or not; a search matches either way.
const searchable = (text) => String(text ?? '').replace(/\u200c/g, '').toLowerCase();

function subjectOptions(subjects, chosen) {
  const option = (value, label) => `<option value="${esc(value)}"${value === chosen ? ' selected' : ''}>${esc(label)}</option>`;
  return option('', t('booksNoSubject')) + subjects.map((s) => option(s.id, subjectLabel(s))).join('');
}

// ---------------------------------------------------------------------------
// The list

function matchingBooks(books, state) {
  const query = searchable(state.query.trim());
  return books.filter((b) => (state.showArchived || !b.archived)
    && (query === '' || [b.title, b.author, b.publisher, b.subjectName].some((v) => v && searchable(v).includes(query))));
}

// One group per subject in the subjects' order, then the books without a (still existing) subject.
function groupBooks(books, subjects) {
  const bySubject = new Map(subjects.map((s) => [s.id, []]));
  const loose = [];
  for (const book of books) (bySubject.get(book.subjectId) ?? loose).push(book);
  const groups = subjects.filter((s) => bySubject.get(s.id).length > 0)
    .map((s) => ({ title: subjectLabel(s), books: bySubject.get(s.id) }));
  if (loose.length > 0) groups.push({ title: t('booksNoSubject'), books: loose });
  return groups;
}

function cardHtml(book, n, subjectName) {
  const titleId = `book-t-${n}`;
  const meta = [subjectName, book.author, book.publisher].filter(Boolean).join(' · ');
  const chips = [t(book.numbering === PER_CHAPTER ? 'modePerChapterShort' : 'modeContinuousShort'),
    t('nChapters', { count: book.chapterCount })];
  if (book.total !== null) chips.push(t('nQuestions', { count: book.total }));
  // Text buttons only: a shelf of 200 cards draws faster without 600 drawings.
  const about = `aria-describedby="${titleId}"`;
  const actions = [
    `<a class="btn btn-secondary btn-sm" href="${esc(bookRoute(book.id))}" data-act="edit" ${about}><span>${esc(t('actionEdit'))}</span></a>`,
    book.archived ? '' : `<a class="btn btn-ghost btn-sm" href="#/answers/${esc(encodeURIComponent(book.id))}" data-act="key" ${about}>`
      + `<span>${esc(t('bookKeyShortcut'))}</span></a>`,
    book.subjectId ? '' : button(t('bookPickSubject'), { kind: 'ghost', cls: 'btn-sm', attrs: `data-act="subject" ${about}` }),
    button(t(book.archived ? 'actionUnarchive' : 'actionArchive'), {
      kind: 'ghost', cls: 'btn-sm', attrs: `data-act="${book.archived ? 'unarchive' : 'archive'}" ${about}`,
    }),
  ].join('');
  return `<article class="card book-card${book.archived ? ' archived' : ''}" data-id="${esc(book.id)}">`
    + '<div class="book-head">'
    + `<h3 class="book-title"><span class="book-open" role="button" tabindex="0" id="${titleId}">${esc(book.title)}</span></h3>`
    + (meta ? `<p class="book-meta">${esc(meta)}</p>` : '')
    + '</div>'
    + `<div class="row book-chips">${chips.map((c) => `<span class="badge">${esc(c)}</span>`).join('')}`
    + (book.archived ? `<span class="badge warn">${esc(t('archivedBadge'))}</span>` : '')
    + '</div>'
    + `<div class="row book-actions">${actions}</div>`
    + '</article>';
}

function listHtml(books, subjects) {
  const names = new Map(subjects.map((s) => [s.id, subjectLabel(s)]));
  let n = 0;
  return groupBooks(books, subjects).map((g) => '<section class="book-group">'
    + `<h2 class="section-title">${esc(g.title)} <span class="group-count">${esc(digits(g.books.length))}</span></h2>`
    + `<div class="book-grid">${g.books.map((b) => cardHtml(b, ++n, names.get(b.subjectId) ?? null)).join('')}</div>`
    + '</section>').join('');
}

export function booksPage({ db, addMascot }) {
  const el = h(`<div class="page books-page">
    <div class="page-head books-head">
      <h1 class="page-title">${esc(t('navBooks'))}</h1>
      <span class="spacer"></span>
      <div class="books-cheer"></div>
      ${button(t('bookAdd'), { kind: 'primary', iconName: 'plus', attrs: 'id="book-add" data-act="add" hidden' })}
    </div>
    <div class="row books-tools" role="search" hidden>
      <div class="field books-search-field">
        <label class="sr-only" for="books-search">${esc(t('booksSearch'))}</label>
        <input type="search" class="input" id="books-search" autocomplete="off"
          placeholder="${esc(t('booksSearch'))}" value="${esc(listState.query)}">
      </div>
      <label class="check-row books-archived" for="books-archived">
        ${switchEl(listState.showArchived, 'id="books-archived"')}<span>${esc(t('booksShowArchived'))}</span>
      </label>
    </div>
    <div class="books-body"></div>
  </div>`);
  const addButton = el.querySelector('#book-add');
  const tools = el.querySelector('.books-tools');
  const body = el.querySelector('.books-body');
  const search = el.querySelector('#books-search');
  const archivedSwitch = el.querySelector('#books-archived');
  let books = [];
  let subjects = [];
  let busy = false;

  async function load() {
    try {
      [books, subjects] = await Promise.all([listBooks(db, { includeArchived: true }), listSubjects(db)]);
      return true;
    } catch (e) {
      toast(failureText(e));
      return false;
    }
  }

  function drawEmpty() {
    body.innerHTML = `<div class="card empty stack books-empty">
      <div class="books-empty-mascot"></div>
      <h2 class="empty-title">${esc(t('booksEmptyTitle'))}</h2>
      <p>${esc(t('booksEmptyBody'))}</p>
      <div>${button(t('bookAdd'), { kind: 'primary', iconName: 'plus', attrs: 'id="book-add-empty" data-act="add"' })}</div>
    </div>`;
    try {
      body.querySelector('.books-empty-mascot').appendChild(addMascot({ size: 190, mood: 'think' }).root);
    } catch {
      // The page works without its mascot.
    }
  }

  function draw() {
    const none = books.length === 0;
    addButton.hidden = none;
    tools.hidden = none;
    if (none) {
      drawEmpty();
      return;
    }
    const shown = matchingBooks(books, listState);
    if (shown.length > 0) {
      body.innerHTML = listHtml(shown, subjects);
      return;
    }
    const query = listState.query.trim();
    const text = query ? t('booksNoMatch', { query }) : t('booksAllArchived');
    body.innerHTML = `<p class="card empty books-none" role="status">${esc(text)}</p>`;
  }

  function cheer() {
    if (!pendingCheer) return;
    const kind = pendingCheer;
    pendingCheer = null;
    let mascot;
    try {
      mascot = addMascot({ size: 92 });
    } catch {
      return;
    }
    el.querySelector('.books-cheer').appendChild(mascot.root);
    setTimeout(() => {
      mascot.react(kind === 'first' ? 'celebrate' : 'nod', { sound: true });
      mascot.sayFrom(kind === 'first' ? 'mascotFirstBook' : 'mascotBookSaved', 3);
    }, 350);
  }

  // Draws again with fresh data and keeps the keyboard where it was, as far as it still exists.
  async function reload(id, act) {
    if (!(await load())) return;
    draw();
    const card = body.querySelector(`.book-card[data-id="${CSS.escape(id)}"]`);
    const target = card?.querySelector(`[data-act="${act}"]`) ?? card?.querySelector('[data-act="edit"]') ?? search;
    target.focus({ preventScroll: true });
  }

  async function pickSubject(book) {
    const body = `<p class="choose-text">${esc(book.title)}</p>
      <div class="field"><label for="book-pick-subject">${esc(t('bookSubjectLabel'))}</label>
      <select id="book-pick-subject" class="input">${subjectOptions(subjects, '')}</select></div>`;
    const asked = choose(t('bookPickSubjectTitle'), body, [
      { value: false, label: t('actionCancel'), kind: 'ghost' },
      { value: true, label: t('actionSave'), kind: 'primary' },
    ], { cls: 'book-pick', read: (box) => box.querySelector('select').value });
    focusSoon(() => document.getElementById('book-pick-subject'), 40);
    const answer = await asked;
    if (!answer?.value) return;
    try {
      await setBookSubject(db, book.id, answer.data || null);
    } catch (e) {
      toast(failureText(e));
      return;
    }
    toast(t('bookSubjectSaved'));
    await reload(book.id, 'edit');
  }

  async function archive(book, archived) {
    if (await changeArchived(db, book.id, archived)) await reload(book.id, archived ? 'unarchive' : 'archive');
  }

  const bookOf = (target) => books.find((b) => b.id === target.closest('.book-card')?.dataset.id);
  const open = (book) => {
    if (book) location.hash = bookRoute(book.id);
  };

  el.addEventListener('click', async (e) => {
    const target = e.target instanceof Element ? e.target : null;
    if (!target) return;
    const act = target.closest('button[data-act]');
    if (act?.dataset.act === 'add') {
      location.hash = '#/books/new';
      return;
    }
    if (act && !act.disabled && !busy) {
      const book = bookOf(act);
      if (!book) return;
      busy = true;
      try {
        if (act.dataset.act === 'subject') await pickSubject(book);
        else if (act.dataset.act === 'archive') await archive(book, true);
        else if (act.dataset.act === 'unarchive') await archive(book, false);
      } finally {
        busy = false;
      }
      return;
    }
    if (target.closest('.book-head')) open(bookOf(target));
  });
  el.addEventListener('keydown', (e) => {
    const head = e.target instanceof Element ? e.target.closest('.book-open') : null;
    if (!head || (e.key !== 'Enter' && e.key !== ' ')) return;
    e.preventDefault();
    open(bookOf(head));
  });
  search.addEventListener('input', () => {
    listState.query = search.value;
    draw();
  });
  archivedSwitch.addEventListener('click', () => {
    listState.showArchived = archivedSwitch.getAttribute('aria-checked') !== 'true';
    archivedSwitch.setAttribute('aria-checked', String(listState.showArchived));
    draw();
  });

  load().then((ok) => {
    if (!ok) return;
    draw();
    cheer();
  });
  return el;
}

// ---------------------------------------------------------------------------
// The editor

const DETAIL_ERRORS = {
  title: { titleRequired: 'errBookTitle', tooLong: 'errNameTooLong' },
  year: { badYear: 'errBookYear' },
  qTotal: { badTotal: 'errBookTotal' },
  author: { tooLong: 'errNameTooLong' },
  publisher: { tooLong: 'errNameTooLong' },
  description: { tooLong: 'errNameTooLong' },
};
const ROW_ERRORS = {
  outOfTotal: 'errChapterOutOfTotal',
  chapterTitleRequired: 'errChapterTitle',
  badCount: 'errChapterCount',
  badRange: 'errChapterRange',
  tooLong: 'errNameTooLong',
};
const TITLE_CODES = new Set(['chapterTitleRequired', 'tooLong']);
const NUMBER_MAX = 6;
const TOTAL_MAX = 7;
const YEAR_MAX = 6;

const numberText = (value) => (value === null || value === undefined ? '' : digits(value));

let rowSeq = 0;
function newRow({ chapterId = null, title = '', count = '', from = '', to = '' } = {}) {
  const row = { key: `r${++rowSeq}`, chapterId, title, count, from, to };
  row.initial = rowValues(row);
  return row;
}
const rowValues = (r) => [r.title, r.count, r.from, r.to].join('\u0000');

function formOf(book, subjects) {
  if (!book) {
    return {
      title: '', subjectId: '', author: '', publisher: '', year: '', description: '',
      numbering: CONTINUOUS, total: '', rows: [],
    };
  }
  const known = new Set(subjects.map((s) => s.id));
  return {
    title: book.title,
    subjectId: known.has(book.subjectId) ? book.subjectId : '',
    author: book.author ?? '',
    publisher: book.publisher ?? '',
    year: numberText(book.year),
    description: book.description ?? '',
    numbering: book.numbering,
    total: numberText(book.qTotal),
    rows: book.chapters.map((c) => newRow({
      chapterId: c.id, title: c.title, count: numberText(c.qCount), from: numberText(c.qFrom), to: numberText(c.qTo),
    })),
  };
}

// Compared with its state at loading to tell unsaved changes; digits of every alphabet count alike.
const snapshotOf = (form) => normalizeDigits(JSON.stringify([
  form.title, form.subjectId, form.author, form.publisher, form.year, form.description, form.numbering, form.total,
  form.rows.map((r) => [r.chapterId, r.title, r.count, r.from, r.to]),
]));

function draftOf(form, id) {
  const cont = form.numbering === CONTINUOUS;
  return {
    id: id ?? null,
    title: form.title,
    subjectId: form.subjectId || null,
    author: form.author,
    publisher: form.publisher,
    year: parseWhole(form.year),
    description: form.description,
    numbering: form.numbering,
    qTotal: cont ? parseWhole(form.total) : null,
    chapters: form.rows.map((r) => ({
      id: r.chapterId,
      title: r.title,
      qCount: cont ? null : parseWhole(r.count),
      qFrom: cont ? parseWhole(r.from) : null,
      qTo: cont ? parseWhole(r.to) : null,
    })),
  };
}

function fieldHtml({ id, name, label, value, max, hint = '', placeholder = '', numeric = false, wide = false, multiline = false }) {
  const described = [hint ? `${id}-hint` : '', `${id}-err`].filter(Boolean).join(' ');
  const attrs = `id="${id}" data-field="${name}" maxlength="${max}" aria-describedby="${described}"`
    + (placeholder ? ` placeholder="${esc(placeholder)}"` : '');
  const control = multiline
    ? `<textarea class="input" ${attrs} rows="3">${esc(value)}</textarea>`
    : `<input class="input" type="text" autocomplete="off" ${attrs}${numeric ? ' inputmode="numeric"' : ''} value="${esc(value)}">`;
  return `<div class="field${wide ? ' wide' : ''}" data-for="${name}">`
    + `<label for="${id}">${esc(label)}</label>${control}`
    + (hint ? `<span class="field-hint" id="${id}-hint">${esc(hint)}</span>` : '')
    + `<span class="field-error" id="${id}-err" hidden></span></div>`;
}

function modeCardHtml(mode, chosen) {
  const line = (n, numbers) => `<span class="mode-ex-ch"><span class="mode-ex-name">${esc(t('modeExampleChapter', { n }))}</span>`
    + ` ${esc(digits(numbers))} …</span>`;
  const example = mode === CONTINUOUS ? line(1, '1 2 3') + line(2, '4 5 6') : line(1, '1 2 3') + line(2, '1 2 3');
  return `<label class="mode-card" data-mode="${mode}">`
    + `<input type="radio" name="book-numbering" value="${mode}"${mode === chosen ? ' checked' : ''}>`
    + `<span class="mode-text"><span class="mode-name">${esc(t(mode === CONTINUOUS ? 'modeContinuous' : 'modePerChapter'))}</span>`
    + `<span class="mode-example" aria-hidden="true">${example}</span></span></label>`;
}

function rowHtml(row, index, count, cont, records) {
  const k = row.key;
  const err = `ch-${k}-err`;
  const input = (f, label, max, numeric) => `<label class="${f === 'title' ? 'sr-only' : 'ch-lab'}" for="ch-${k}-${f}">${esc(label)}</label>`
    + `<input class="input ch-${f}" type="text" autocomplete="off" id="ch-${k}-${f}" data-f="${f}" maxlength="${max}"`
    + `${numeric ? ' inputmode="numeric"' : ''} aria-describedby="${err}" value="${esc(row[f])}">`;
  const numbers = cont
    ? input('from', t('chapterFromLabel'), NUMBER_MAX, true) + input('to', t('chapterToLabel'), NUMBER_MAX, true)
    : input('count', t('chapterCountLabel'), NUMBER_MAX, true);
  const tool = (act, name, label, off) => `<button type="button" class="icon-btn" data-act="${act}"`
    + ` aria-label="${esc(label)}" title="${esc(label)}"${off ? ' disabled' : ''}>${icon(name)}</button>`;
  const badge = records
    ? `<span class="badge ch-records">${esc(t('chapterRecordsBadge', { count: records.questions }))}</span>` : '';
  return `<div class="ch-row" data-key="${k}" role="group" aria-label="${esc(t('chapterDefaultTitle', { n: index + 1 }))}">`
    + `<span class="ch-num" aria-hidden="true">${esc(digits(index + 1))}</span>`
    + `<div class="ch-main">${input('title', t('chapterTitleLabel'), LIMITS.chapterTitle, false)}${badge}</div>`
    + `<div class="ch-counts">${numbers}</div>`
    + `<div class="ch-tools">${tool('up', 'up', t('actionMoveUp'), index === 0)}`
    + `${tool('down', 'down', t('actionMoveDown'), index === count - 1)}`
    + `${tool('remove', 'trash', t('actionDelete'), false)}</div>`
    + `<p class="field-error ch-error" id="${err}" hidden></p>`
    + '</div>';
}

function noteHtml(kind, text, extra = '') {
  const cls = kind === 'error' ? 'note note-error' : kind === 'warn' ? 'note note-warn' : 'note';
  return `<div class="${cls}" data-kind="${kind}">${icon(kind === 'info' ? 'info' : 'alert')}`
    + `<span class="note-text">${esc(text)}</span>${extra}</div>`;
}

function setError(input, box, text) {
  const on = Boolean(text);
  box.textContent = on ? text : '';
  box.hidden = !on;
  input.closest('.field')?.classList.toggle('error', on);
  if (on) input.setAttribute('aria-invalid', 'true');
  else input.removeAttribute('aria-invalid');
}

export function bookEditorPage({ db, id = null }) {
  const route = routeOf(location.hash);
  const el = h(`<div class="page book-editor">
    <div class="page-head">
      <a class="icon-btn" href="#/books" aria-label="${esc(t('actionBack'))}" title="${esc(t('actionBack'))}">${icon('chevron', 'flip-back')}</a>
      <h1 class="page-title">${esc(t(id === null ? 'bookNewTitle' : 'bookEditTitle'))}</h1>
    </div>
    <div class="book-editor-body"></div>
  </div>`);
  const host = el.querySelector('.book-editor-body');
  let subjects = [];
  let book = null;
  let records = [];
  let hadNoBooks = false;
  let form = null;
  let snapshot = '';
  let showErrors = false;
  let busy = false;
  let lastNotes = '';
  let rowRecords = new Map();

  const dirty = () => form !== null && snapshotOf(form) !== snapshot;
  setLeaveGuard({ route, dirty });

  async function load() {
    const [subs, all] = await Promise.all([
      listSubjects(db),
      id === null ? listBooks(db, { includeArchived: true }) : null,
    ]);
    subjects = subs;
    hadNoBooks = all !== null && all.length === 0;
    if (id !== null) {
      book = await getBook(db, id);
      if (!book) {
        form = null;
        return false;
      }
      records = await bookRecords(db, id);
    }
    form = formOf(book, subjects);
    snapshot = snapshotOf(form);
    rowRecords = recordsByChapter(book, records);
    return true;
  }

  // A saved chapter's records: stored with it, or, in a continuous book, numbered inside its saved range.
  function recordsByChapter(saved, list) {
    const sums = new Map();
    if (!saved || list.length === 0) return sums;
    for (const chapter of saved.chapters) {
      const ranged = saved.numbering === CONTINUOUS && isWhole(chapter.qFrom) && isWhole(chapter.qTo);
      const own = list.filter((r) => r.chapterId === chapter.id
        || (ranged && r.number >= chapter.qFrom && r.number <= chapter.qTo));
      if (own.length > 0) sums.set(chapter.id, sumRecords(own));
    }
    return sums;
  }

  const q = (sel) => host.querySelector(sel);
  const cont = () => form.numbering === CONTINUOUS;

  function formHtml() {
    const saved = book !== null;
    return `<form class="stack book-form-wrap" novalidate>
      <section class="card book-form">
        ${fieldHtml({ id: 'book-title', name: 'title', label: t('bookTitleLabel'), value: form.title, max: LIMITS.title, hint: t('bookTitleHint'), wide: true })}
        <div class="field" data-for="subjectId">
          <label for="book-subject">${esc(t('bookSubjectLabel'))}</label>
          <select class="input" id="book-subject" data-field="subjectId">${subjectOptions(subjects, form.subjectId)}</select>
        </div>
        ${fieldHtml({ id: 'book-year', name: 'year', label: t('bookYearLabel'), value: form.year, max: YEAR_MAX, hint: t('bookYearHint'), numeric: true })}
        ${fieldHtml({ id: 'book-author', name: 'author', label: t('bookAuthorLabel'), value: form.author, max: LIMITS.text })}
        ${fieldHtml({ id: 'book-publisher', name: 'publisher', label: t('bookPublisherLabel'), value: form.publisher, max: LIMITS.text })}
        ${fieldHtml({ id: 'book-desc', name: 'description', label: t('bookDescLabel'), value: form.description, max: LIMITS.description, hint: t('bookDescHint'), wide: true, multiline: true })}
      </section>
      <section class="card stack book-numbering" aria-labelledby="book-numbering-title">
        <h2 class="card-title" id="book-numbering-title">${esc(t('numberingTitle'))}</h2>
        <fieldset class="numbering-q">
          <legend>${esc(t('numberingQuestion'))}</legend>
          <div class="mode-cards">${modeCardHtml(CONTINUOUS, form.numbering)}${modeCardHtml(PER_CHAPTER, form.numbering)}</div>
        </fieldset>
        <div class="book-total">${fieldHtml({ id: 'book-total', name: 'qTotal', label: t('qTotalLabel'), value: form.total, max: TOTAL_MAX, placeholder: t('qTotalHint'), numeric: true })}</div>
      </section>
      <section class="card stack book-chapters" aria-labelledby="book-chapters-title">
        <h2 class="card-title" id="book-chapters-title">${esc(t('chaptersTitle'))}</h2>
        <p class="muted small chapters-hint" id="book-chapters-hint"></p>
        <div class="ch-list"></div>
        <div>${button(t('chapterAdd'), { kind: 'secondary', iconName: 'plus', attrs: 'id="chapter-add" data-act="add-chapter"' })}</div>
      </section>
      <div class="notes stack" aria-live="polite"></div>
      <div class="row book-actions">
        ${saved ? button(t('actionDelete'), { kind: 'danger', iconName: 'trash', attrs: 'data-act="delete-book"' }) : ''}
        ${saved ? button(t(book.archived ? 'actionUnarchive' : 'actionArchive'), { kind: 'ghost', iconName: 'archive', attrs: `data-act="${book.archived ? 'unarchive' : 'archive'}"` }) : ''}
        <span class="spacer"></span>
        ${button(t('actionCancel'), { kind: 'ghost', attrs: 'data-act="cancel"' })}
        ${button(t('actionSave'), { kind: 'primary', iconName: 'check', attrs: 'type="submit" data-act="save"' })}
      </div>
    </form>`;
  }

  function drawMode() {
    q('.book-total').hidden = !cont();
    q('.chapters-hint').textContent = t(cont() ? 'chaptersHintCont' : 'chaptersHintPer');
    for (const radio of host.querySelectorAll('input[name="book-numbering"]')) radio.checked = radio.value === form.numbering;
  }

  function drawRows() {
    const list = q('.ch-list');
    list.innerHTML = form.rows.length === 0
      ? `<p class="muted chapters-none">${esc(t('chaptersNone'))}</p>`
      : form.rows.map((r, i) => rowHtml(r, i, form.rows.length, cont(), r.chapterId ? rowRecords.get(r.chapterId) : null)).join('');
  }

  function draw() {
    if (!form) {
      host.innerHTML = `<div class="card empty stack book-missing" role="status">
        <strong class="empty-title">${esc(t('bookNotFound'))}</strong>
        <div><a class="btn btn-secondary" href="#/books"><span>${esc(t('navBooks'))}</span></a></div>
      </div>`;
      return;
    }
    host.innerHTML = formHtml();
    lastNotes = '';
    drawMode();
    drawRows();
    check();
  }

  const rowName = (row, index) => row.title.trim() || t('chapterDefaultTitle', { n: index + 1 });

  function rowErrorText(error) {
    if (error.code === 'overlap') return t('errChapterOverlap', { other: rowName(form.rows[error.other], error.other) });
    if (error.code === 'outOfTotal') return t('errChapterOutOfTotal', { total: error.total });
    return t(ROW_ERRORS[error.code] ?? 'errChapterRange');
  }

  function showErrorsOf(errors) {
    for (const [field, texts] of Object.entries(DETAIL_ERRORS)) {
      const input = q(`[data-field="${field}"]`);
      const found = showErrors ? errors.find((e) => e.field === field) : null;
      const text = found ? (texts[found.code] ? t(texts[found.code]) : t('errGeneric', { error: found.code })) : '';
      setError(input, q(`#${input.id}-err`), text);
    }
    form.rows.forEach((row, index) => {
      const box = q(`.ch-row[data-key="${row.key}"]`);
      const found = showErrors ? errors.find((e) => e.field === 'chapter' && e.index === index) : null;
      const onTitle = Boolean(found) && TITLE_CODES.has(found.code);
      for (const input of box.querySelectorAll('input')) {
        const on = Boolean(found) && (input.dataset.f === 'title') === onTitle;
        if (on) input.setAttribute('aria-invalid', 'true');
        else input.removeAttribute('aria-invalid');
      }
      const message = box.querySelector('.ch-error');
      message.textContent = found ? rowErrorText(found) : '';
      message.hidden = !found;
    });
  }

  function showNotes(impact, warnings) {
    const notes = [
      ...impact.blockers.map((b) => noteHtml('error', blockerText(b))),
      ...impact.warnings.filter((w) => w.kind === 'changesChapter').map((w) => noteHtml('warn', changesChapterText(w))),
      ...warnings.map((w) => noteHtml('info', formWarningText(w), w.code === 'order'
        ? button(t('chaptersSortByNumber'), { kind: 'secondary', cls: 'btn-sm', attrs: 'data-act="sort"' }) : '')),
    ].join('');
    // Rewritten only when it changes, so a screen reader hears each note once.
    if (notes === lastNotes) return;
    lastNotes = notes;
    q('.notes').innerHTML = notes;
  }

  // The checks of every keystroke: form errors (shown after the first Save), then what the edit
  // would do to the saved book's records.
  function check() {
    const draft = draftOf(form, book?.id);
    const { errors, warnings } = validateBookDraft(draft);
    let impact = { blockers: [], warnings: [] };
    if (book && records.length > 0 && form.numbering === book.numbering && errors.length === 0) {
      impact = chapterEditImpact({
        numbering: form.numbering, oldChapters: book.chapters, newChapters: draft.chapters, qTotal: draft.qTotal, records,
      });
    }
    showErrorsOf(errors);
    showNotes(impact, warnings);
    return { draft, errors, impact };
  }

  async function reloadEditor() {
    showErrors = false;
    try {
      await load();
    } catch (e) {
      toast(failureText(e));
      return;
    }
    draw();
  }

  const rowIndex = (key) => form.rows.findIndex((r) => r.key === key);
  const focusRow = (key, sel) => q(`.ch-row[data-key="${key}"] ${sel}`)?.focus();

  function addChapter() {
    const previous = form.rows[form.rows.length - 1];
    const end = previous ? parseWhole(previous.to) : null;
    const row = newRow({
      title: t('chapterDefaultTitle', { n: form.rows.length + 1 }),
      from: cont() && isWhole(end) ? digits(end + 1) : '',
    });
    form.rows.push(row);
    drawRows();
    check();
    const title = q(`#ch-${row.key}-title`);
    title.focus();
    title.select();
  }

  function moveRow(key, delta) {
    const from = rowIndex(key);
    const to = from + delta;
    if (from < 0 || to < 0 || to >= form.rows.length) return;
    [form.rows[from], form.rows[to]] = [form.rows[to], form.rows[from]];
    drawRows();
    check();
    const same = q(`.ch-row[data-key="${key}"] [data-act="${delta < 0 ? 'up' : 'down'}"]`);
    (same && !same.disabled ? same : q(`.ch-row[data-key="${key}"] [data-act="${delta < 0 ? 'down' : 'up'}"]`))?.focus();
  }

  async function removeRow(key) {
    const index = rowIndex(key);
    const row = form.rows[index];
    if (!row) return;
    const answer = await askChapterDelete({
      name: rowName(row, index),
      records: row.chapterId ? rowRecords.get(row.chapterId) ?? null : null,
      mode: book?.numbering,
      saved: row.chapterId !== null,
      untouched: rowValues(row) === row.initial,
    });
    if (answer === 'rename') {
      const title = q(`#ch-${key}-title`);
      title?.focus();
      title?.select();
      return;
    }
    if (answer !== 'delete' || rowIndex(key) < 0) return;
    form.rows.splice(rowIndex(key), 1);
    drawRows();
    check();
    const next = form.rows[Math.min(index, form.rows.length - 1)];
    if (next) focusRow(next.key, '[data-act="remove"]');
    else q('#chapter-add').focus();
  }

  function sortRows() {
    const start = (r) => {
      const n = parseWhole(r.from);
      return Number.isInteger(n) ? n : Infinity;
    };
    form.rows = form.rows.map((r, i) => ({ r, i })).sort((a, b) => start(a.r) - start(b.r) || a.i - b.i).map((x) => x.r);
    drawRows();
    check();
    if (form.rows[0]) focusRow(form.rows[0].key, 'input');
  }

  // The form carries its chapters over to the other numbering; nothing is stored until Save.
  function carryOver(to) {
    const moved = convertDraftChapters(draftOf(form, book?.id).chapters, to);
    form.rows.forEach((row, i) => {
      row.count = numberText(moved[i].qCount);
      row.from = numberText(moved[i].qFrom);
      row.to = numberText(moved[i].qTo);
    });
    const last = moved[moved.length - 1];
    if (to === CONTINUOUS && form.total.trim() === '' && last && isWhole(last.qTo)) {
      form.total = digits(last.qTo);
      q('#book-total').value = form.total;
    }
    form.numbering = to;
    drawMode();
    drawRows();
    check();
  }

  async function switchMode(to) {
    if (to === form.numbering) return;
    if (book && book.numbering !== to && records.length > 0) {
      drawMode();
      q(`input[name="book-numbering"][value="${form.numbering}"]`).focus();
      if (dirty()) {
        await notice(t('convTitle'), `<p class="choose-text">${esc(t('convSaveFirst'))}</p>`);
        return;
      }
      if (await runNumberingConversion(db, book.id, to)) {
        await reloadEditor();
        q('input[name="book-numbering"]:checked')?.focus();
      }
      return;
    }
    carryOver(to);
  }

  async function refused(error) {
    switch (error?.code) {
      case 'recordsWouldBreak':
        await reloadEditor();
        showErrors = true;
        check();
        toast(t('bookFixFirst'));
        return;
      case 'chapter_has_records': toast(t('blockRemovedShort')); return;
      case 'chapter_count_below_records': toast(t('errDbCountBelow')); return;
      case 'book_total_below_records': toast(t('errDbTotalBelow')); return;
      default: toast(failureText(error));
    }
  }

  async function save() {
    showErrors = true;
    const { draft, errors, impact } = check();
    if (errors.length > 0) {
      host.querySelector('[aria-invalid="true"]')?.focus();
      toast(t('bookFixFirst'));
      return;
    }
    if (impact.blockers.length > 0) {
      q('.notes').scrollIntoView({ block: 'nearest' });
      toast(t('bookFixFirst'));
      return;
    }
    const moves = impact.warnings.filter((w) => w.kind === 'changesChapter');
    if (moves.length > 0) {
      const ok = await dialog(t('bookChangesTitle'), moves.map(changesChapterText).join('\n\n'), {
        confirm: t('bookChangesConfirm'),
        cancel: t('actionCancel'),
      });
      if (!ok) return;
    }
    try {
      await saveBook(db, draft);
    } catch (e) {
      await refused(e);
      return;
    }
    pendingCheer = book === null && hadNoBooks ? 'first' : 'saved';
    toast(t('bookSaved'));
    setLeaveGuard(null);
    location.hash = '#/books';
  }

  async function archive(archived) {
    if (dirty()) {
      toast(t('convSaveFirst'));
      return;
    }
    if (!(await changeArchived(db, book.id, archived))) return;
    await reloadEditor();
    q(`[data-act="${archived ? 'unarchive' : 'archive'}"]`)?.focus();
  }

  async function removeBook() {
    const outcome = await runBookDelete(db, book);
    if (!outcome) return;
    setLeaveGuard(null);
    location.hash = '#/books';
  }

  // One action at a time: a second click while a dialog or a write is under way does nothing.
  async function once(work) {
    if (busy) return;
    busy = true;
    try {
      await work();
    } finally {
      busy = false;
    }
  }

  host.addEventListener('input', (e) => {
    const target = e.target;
    if (!form || !(target instanceof HTMLElement)) return;
    if (target.dataset.field) {
      form[target.dataset.field === 'qTotal' ? 'total' : target.dataset.field] = target.value;
    } else if (target.dataset.f) {
      const row = form.rows[rowIndex(target.closest('.ch-row')?.dataset.key)];
      if (!row) return;
      row[target.dataset.f] = target.value;
    } else {
      return;
    }
    check();
  });
  host.addEventListener('change', (e) => {
    if (e.target instanceof HTMLInputElement && e.target.name === 'book-numbering' && e.target.checked) {
      once(() => switchMode(e.target.value));
    }
  });
  host.addEventListener('submit', (e) => {
    e.preventDefault();
    once(save);
  });
  host.addEventListener('click', (e) => {
    const btn = e.target instanceof Element ? e.target.closest('button[data-act]') : null;
    if (!btn || btn.disabled || !form) return;
    const key = btn.closest('.ch-row')?.dataset.key;
    switch (btn.dataset.act) {
      case 'add-chapter': addChapter(); break;
      case 'up': moveRow(key, -1); break;
      case 'down': moveRow(key, 1); break;
      case 'remove': once(() => removeRow(key)); break;
      case 'sort': sortRows(); break;
      case 'cancel': location.hash = '#/books'; break;
      case 'archive': once(() => archive(true)); break;
      case 'unarchive': once(() => archive(false)); break;
      case 'delete-book': once(removeBook); break;
      default: break;
    }
  });

  load().then((found) => {
    if (!found) form = null;
    draw();
    if (found && id === null) focusSoon(() => q('#book-title'), 60);
  }, (e) => {
    toast(failureText(e));
  });
  return el;
}
