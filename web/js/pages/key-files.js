// How answers come into and go out of a book's key: the part chooser, saving a key file,
// opening a key file or a text and deciding where it goes, the AI page that copies a prompt and
// reads the reply, and the review screen through which every import passes before it is saved.
// An import waits in memory as the pending import; nothing is stored before the review saves.

import { digits, getLang, t } from '../i18n.js';
import { button, choose, dialog, esc, h, icon, openModal, toast } from '../ui.js';
import { VERSION } from '../../shared/info.js';
import { copyText, openTextFile, saveTextFile } from '../files.js';
import { AI_SITES, openAiSite } from '../ai-sites.js';
import { parseWhole } from '../core/numbers.js';
import { NUMBERING, isWhole } from '../core/question.js';
import { UNKNOWN, BLANK, progressOf, scopeQuestions } from '../core/answer-key.js';
import { exportQuestions, parseVemoFile } from '../core/vemo-file.js';
import { parseKeyText } from '../core/key-text.js';
import { PROMPT_PROBLEM_TEXT, PROMPT_VERSION, buildKeyPrompt, promptParts, promptProblem } from '../core/key-prompt.js';
import {
  SKIP, bookDraftFromInput, canSaveImport, classifyImport, expectedQuestions, initialMapping, isImportantRow,
  matchSections, newBookTarget, normTitle, planImport, resolveItems, reviewBlockers, suggestBooks,
} from '../core/key-import.js';
import { getBook, listBooks } from '../data/repos.js';
import { loadKey } from '../data/answer-keys.js';
import { exportKeyFile, importIntoBook, importIntoNewBook, logTransfer } from '../data/key-files.js';
import { importIntoExam, importIntoNewExam, loadExamKey } from '../data/exam-keys.js';

const { CONTINUOUS, PER_CHAPTER } = NUMBERING;
const NUMBER_MAX_CHARS = 6;
const TITLE_MAX = 120;
const ROWS_STEP = 200;
const PROBLEMS_OPEN_MAX = 8;
const EXAM_SNIFF_CHARS = 400;

const FILE_ERRORS = {
  notJson: 'impErrNotJson', notVemo: 'impErrNotVemo', newerVersion: 'impErrNewer', wrongType: 'impErrWrongType', missingField: 'impErrMissing',
};
export const fileError = (code) => t(FILE_ERRORS[code] ?? 'impErrNotVemo');
const errorText = (e) => e?.code ?? e?.message ?? String(e);
const keyRoute = (bookId) => `#/answers/${encodeURIComponent(bookId)}`;
let seq = 0;
const uid = (name) => `${name}-${++seq}`;

// ---- the pending import

let pending = null;

export function setPendingImport(next) {
  pending = next ?? null;
}

export const getPendingImport = () => pending;

// ---- the part chooser

const usableChapters = (book) => (book.chapters ?? []).filter((c) => (book.numbering === PER_CHAPTER
  ? isWhole(c.qCount)
  : isWhole(c.qFrom) && isWhole(c.qTo)));

export function scopePicker(book, idPrefix, { range = true } = {}) {
  const chapters = usableChapters(book);
  const withRange = range && book.numbering === CONTINUOUS;
  const name = `${idPrefix}-kind`;
  const radio = (value, label, checked = false) => `<label class="check-row"><input type="radio" name="${esc(name)}" value="${value}"${checked ? ' checked' : ''}>`
    + `<span>${esc(label)}</span></label>`;
  const chapterRows = chapters.map((c, i) => {
    const count = book.numbering === PER_CHAPTER ? t('nQuestions', { count: c.qCount }) : t('keyScopeRange', { from: c.qFrom, to: c.qTo });
    return `<label class="check-row"><input type="checkbox" value="${esc(c.id)}" checked id="${esc(`${idPrefix}-ch-${i}`)}">`
      + `<span>${esc(c.title)} <span class="muted small">${esc(count)}</span></span></label>`;
  }).join('');
  const el = h(`<div class="stack scope-picker">
    <div class="stack" role="radiogroup" aria-label="${esc(t('keyScopesTitle'))}">
      ${radio('all', t('keyScopeAll'), true)}
      ${chapters.length ? radio('chapters', t('kfChapters')) : ''}
      ${withRange ? radio('range', t('keyRangeTitle')) : ''}
    </div>
    <fieldset class="stack sp-chapters" hidden><legend class="sr-only">${esc(t('kfChapters'))}</legend>${chapterRows}</fieldset>
    <div class="row sp-range" hidden>
      <div class="field"><label for="${esc(idPrefix)}-from">${esc(t('keyFrom'))}</label>
        <input class="input num" id="${esc(idPrefix)}-from" inputmode="numeric" maxlength="${NUMBER_MAX_CHARS}" autocomplete="off" value="1"></div>
      <div class="field"><label for="${esc(idPrefix)}-to">${esc(t('keyTo'))}</label>
        <input class="input num" id="${esc(idPrefix)}-to" inputmode="numeric" maxlength="${NUMBER_MAX_CHARS}" autocomplete="off" value="${esc(book.qTotal ?? '')}"></div>
    </div>
  </div>`);
  const kind = () => el.querySelector(`input[name="${CSS.escape(name)}"]:checked`)?.value ?? 'all';
  const show = () => {
    el.querySelector('.sp-chapters').hidden = kind() !== 'chapters';
    el.querySelector('.sp-range').hidden = kind() !== 'range';
  };
  el.addEventListener('change', show);
  el.value = () => {
    const k = kind();
    if (k === 'all') return { kind: 'all' };
    if (k === 'chapters') {
      const chapterIds = [...el.querySelectorAll('.sp-chapters input:checked')].map((i) => i.value);
      return chapterIds.length ? { kind: 'chapters', chapterIds } : null;
    }
    const from = parseWhole(el.querySelector(`#${CSS.escape(idPrefix)}-from`).value);
    const to = parseWhole(el.querySelector(`#${CSS.escape(idPrefix)}-to`).value);
    if (!Number.isInteger(from) || !Number.isInteger(to)) return null;
    return scopeQuestions(book, `r:${from}-${to}`).ok ? { kind: 'range', from, to } : null;
  };
  return el;
}

// ---- saving a key file

export async function openExportDialog({ db, bookId }) {
  let book;
  let entries;
  try {
    book = await getBook(db, bookId);
    if (!book) throw Object.assign(new Error('notFound'), { code: 'notFound' });
    entries = (await loadKey(db, bookId)).entries;
  } catch (e) {
    toast(t('kfSaveFailed', { error: errorText(e) }));
    return;
  }
  const titleId = uid('kf-title');
  const box = h(`<div class="dialog glass stack kf-export" role="dialog" aria-modal="true" aria-labelledby="${titleId}">
    <h2 class="dialog-title" id="${titleId}">${esc(t('kfExportTitle'))}</h2>
    <p class="small muted">${esc(t('kfExportHint'))}</p>
    <div class="kf-picker"></div>
    <p class="kf-summary" role="status"></p>
    <p class="small muted">${esc(t('kfWhereDialog'))}</p>
    <div class="dialog-actions">
      ${button(t('actionCancel'), { kind: 'ghost', attrs: 'data-act="cancel"' })}
      ${button(t('kfSaveFile'), { kind: 'primary', iconName: 'download', attrs: 'data-act="save"' })}
    </div>
  </div>`);
  const picker = scopePicker(book, uid('kf'));
  box.querySelector('.kf-picker').replaceWith(picker);
  const summary = box.querySelector('.kf-summary');
  const save = box.querySelector('[data-act="save"]');
  const refresh = () => {
    const scope = picker.value();
    const part = scope ? exportQuestions(book, scope) : { ok: false };
    if (!part.ok) {
      summary.textContent = t('kfPickPart');
      save.disabled = true;
      return;
    }
    const p = progressOf(part.questions, entries);
    let text = t('kfSummary', { known: p.known, unknown: p.unknown, blank: p.blank, empty: p.empty });
    if (p.entered === 0) text += ` ${t('kfNothingToSave')}`;
    summary.textContent = text;
    save.disabled = p.entered === 0;
  };
  picker.addEventListener('change', refresh);
  picker.addEventListener('input', refresh);
  refresh();
  const close = openModal(box);
  box.querySelector('[data-act="cancel"]').addEventListener('click', () => close());
  save.addEventListener('click', async () => {
    const scope = picker.value();
    if (!scope || save.disabled) return;
    save.disabled = true;
    try {
      const built = await exportKeyFile(db, bookId, scope, { appVersion: VERSION });
      const result = await saveTextFile(built.fileName, built.text, { extension: 'vemo', label: 'Vemo' });
      if (!result.saved) return;
      await logTransfer(db, { direction: 'export', kind: 'vemo', fileName: built.fileName, summary: { bookId, scope, ...built.file.stats } });
      close();
      toast(t('kfSaved', { name: built.fileName }));
    } catch (e) {
      toast(t('kfSaveFailed', { error: errorText(e) }));
    } finally {
      save.disabled = false;
      if (box.isConnected) refresh();
    }
  });
}

// ---- opening a file or a text

function cantRead(text) {
  return choose(t('impCantReadTitle'), `<p class="dialog-body">${esc(text)}</p>`, [{ label: t('actionConfirm'), value: true, kind: 'primary' }]);
}

// The file the student picks, or null when they cancel or it cannot be read (said in a toast).
async function openKeyText(extensions) {
  try {
    return await openTextFile({ extensions, label: 'Vemo' });
  } catch (e) {
    toast(t('kfOpenFailed', { error: errorText(e) }));
    return null;
  }
}

export async function importFromFile({ db, bookId, extensions = ['vemo', 'txt', 'json'] }) {
  const file = await openKeyText(extensions);
  if (!file) return;
  await importFromText({ db, bookId, name: file.name || null, text: file.text });
}

const isExamFile = (name, text) => /\.vemoexam$/i.test(name ?? '')
  || /"format"\s*:\s*"vemoexam"/.test(String(text ?? '').slice(0, EXAM_SNIFF_CHARS));

// The text read as a key file when it looks like one, so a damaged file gets its own reason.
function readImport(name, text) {
  const read = parseKeyText(text);
  if (read.ok && read.input.source !== 'vemo' && (/\.vemo$/i.test(name ?? '') || String(text ?? '').trim().startsWith('{'))) {
    return parseVemoFile(text);
  }
  return read;
}

const hasNothing = (input) => input.items.length === 0 && input.errors.length === 0;

export async function importFromText({ db, bookId, name = null, text }) {
  if (isExamFile(name, text)) {
    // Exam files are opened from the exams side.
    await cantRead(t('impErrWrongType'));
    return;
  }
  const read = readImport(name, text);
  if (!read.ok) {
    await cantRead(fileError(read.error));
    return;
  }
  if (hasNothing(read.input)) {
    await cantRead(t('impNothingFound'));
    return;
  }
  setPendingImport({
    input: read.input, fileName: name, kind: read.input.source === 'vemo' ? 'vemo' : 'ai-text', bookId: bookId ?? null, newBook: null, sel: null,
  });
  location.hash = bookId ? '#/answers/review' : '#/answers/import';
}

// ---- shared page parts

export function backLink(href) {
  return `<a class="icon-btn" href="${esc(href)}" aria-label="${esc(t('actionBack'))}" title="${esc(t('actionBack'))}">`
    + `${icon('chevron', 'flip-back')}</a>`;
}

function frame(cls, title, backHref) {
  const el = h(`<div class="page ${esc(cls)}" aria-busy="true">
    <div class="page-head">${backLink(backHref)}<h1 class="page-title">${esc(title)}</h1><span class="spacer"></span><div class="kf-mascot"></div></div>
    <div class="kf-body stack"></div>
  </div>`);
  return { el, body: el.querySelector('.kf-body'), back: el.querySelector('.page-head > .icon-btn'), done: () => el.setAttribute('aria-busy', 'false') };
}

const numberingShort = (numbering) => (numbering === PER_CHAPTER ? t('modePerChapterShort') : numbering === CONTINUOUS ? t('modeContinuousShort') : null);

// ---- where the answers go

export function importDestinationPage({ db }) {
  const { el, body, done } = frame('import-destination', t('impWhereTitle'), '#/answers/books');
  (async () => {
    const job = pending;
    if (!job) {
      body.innerHTML = `<p class="card empty" role="status">${esc(t('impNothingPending'))}</p>`;
      return;
    }
    const { input } = job;
    const books = await listBooks(db);
    const sub = [
      job.fileName,
      numberingShort(input.meta?.numbering),
      input.sections.length ? t('nChapters', { count: input.sections.length }) : null,
      t('impAnswersInFile', { count: input.items.length }),
      input.contributor ? t('impContributor', { name: input.contributor }) : null,
    ].filter(Boolean).join(' · ');
    const suggested = input.meta?.title ? suggestBooks(books, input.meta.title, normTitle) : [];
    const suggestedIds = new Set(suggested.map((b) => b.id));
    const others = books.filter((b) => !suggestedIds.has(b.id));
    const perChapterFile = input.meta?.numbering === PER_CHAPTER;
    const offersNew = input.source === 'vemo' && (!perChapterFile || input.sections.length > 0);
    const firstChoice = suggested.length ? suggested[0].id : offersNew ? '__new' : null;
    const option = (value, title, line, badge = '') => `<label class="mode-card imp-choice">
      <input type="radio" name="imp-dest" value="${esc(value)}"${value === firstChoice ? ' checked' : ''}>
      <span class="stack"><span class="mode-name">${esc(title)} ${badge}</span>${line ? `<span class="small muted">${esc(line)}</span>` : ''}</span></label>`;
    const bookLine = (b) => [b.subjectName, numberingShort(b.numbering)].filter(Boolean).join(' · ');
    const choices = [
      offersNew ? option('__new', t('impNewBook'), t('impNewBookHint')) : '',
      ...suggested.map((b) => option(b.id, b.title, bookLine(b), `<span class="badge hi">${esc(t('impSuggested'))}</span>`)),
      ...others.map((b) => option(b.id, b.title, bookLine(b))),
    ].join('');
    body.innerHTML = `<section class="card stack">
        <h2 class="card-title">${esc(input.meta?.title || job.fileName || t('impUntitled'))}</h2>
        <p class="small muted">${esc(sub)}</p>
      </section>
      <p class="page-sub">${esc(t('impWhereHint'))}</p>
      ${choices
    ? `<div class="stack" role="radiogroup" aria-label="${esc(t('impWhereTitle'))}">${choices}</div>
         <div>${button(t('impContinue'), { kind: 'primary', attrs: 'data-act="continue"' })}</div>`
    : `<p class="card empty">${esc(t('impNoBooks'))}</p>`}`;
    body.querySelector('[data-act="continue"]')?.addEventListener('click', () => {
      const chosen = body.querySelector('input[name="imp-dest"]:checked')?.value;
      if (!chosen) {
        toast(t('impChooseDest'));
        return;
      }
      if (chosen === '__new') setPendingImport({ ...job, bookId: null, newBook: bookDraftFromInput(input) });
      else setPendingImport({ ...job, bookId: chosen, newBook: null });
      location.hash = '#/answers/review';
    });
  })().catch((e) => toast(t('errGeneric', { error: errorText(e) }))).finally(done);
  return el;
}

// ---- the AI key pages' shared parts

/** The buttons that open the AI chat sites. */
const aiSiteButtons = () => AI_SITES.map((s, i) => button(s.name, { kind: 'secondary', cls: 'btn-sm', iconName: 'globe', attrs: `data-service="${i}"` })).join('');

/** The prompt card's foot: Copy, the steps to follow, the sites and the privacy line. */
export const aiPromptFoot = (guide) => `<div>${button(t('aiCopy'), { kind: 'primary', iconName: 'copy', attrs: 'data-act="copy"' })}</div>
        <ol class="an-questions">${guide.map((key) => `<li>${esc(t(key))}</li>`).join('')}</ol>
        <div class="row"><span>${esc(t('aiOpenSite'))}</span>${aiSiteButtons()}</div>
        <p class="small muted">${esc(t('aiPrivacy'))}</p>`;

/** The card where the AI's reply is pasted, or opened from a file. */
export const aiReplyCard = (heading) => `<section class="card stack">
        <h2 class="section-title"><label for="ai-reply">${esc(heading)}</label></h2>
        <textarea class="input reply-box" id="ai-reply" rows="8" dir="auto" spellcheck="false" placeholder="${esc(t('aiPastePlaceholder'))}"></textarea>
        <div class="row">${button(t('aiCheck'), { kind: 'primary', attrs: 'data-act="check"' })}
          ${button(t('aiOpenFile'), { kind: 'ghost', iconName: 'open', attrs: 'data-act="open"' })}</div>
      </section>`;

/**
 * The clicks of an AI key page: a site button opens its site, Copy copies the prompt (when `canCopy`),
 * Check takes the pasted reply and Open a file of one of `extensions`; `accept(name, text)` reads it.
 */
export function onAiKeyClicks(body, { accept, extensions, canCopy = () => true }) {
  body.addEventListener('click', async (e) => {
    const service = e.target.closest('[data-service]');
    if (service) {
      await openAiSite(service.dataset.service);
      return;
    }
    const act = e.target.closest('[data-act]')?.dataset.act;
    if (act === 'copy' && canCopy()) {
      toast(t((await copyText(body.querySelector('#ai-prompt').value)) ? 'aiCopied' : 'aiCopyFailed'));
    } else if (act === 'check') {
      const text = body.querySelector('#ai-reply').value;
      if (text.trim() === '') toast(t('aiPasteFirst'));
      else accept(null, text);
    } else if (act === 'open') {
      const file = await openKeyText(extensions);
      if (file) accept(file.name || null, file.text);
    }
  });
}

// ---- the book AI page

export function aiKeyPage({ db, bookId }) {
  const { el, body, done } = frame('ai-key-page', t('aiTitle'), bookId ? keyRoute(bookId) : '#/answers/books');
  (async () => {
    if (!bookId) {
      const books = await listBooks(db);
      body.innerHTML = `<p class="page-sub">${esc(t('aiIntro'))}</p><h2 class="section-title">${esc(t('aiStep1'))}</h2>`
        + (books.length
          ? `<div class="card list">${books.map((b) => `<a class="list-row clickable" href="#/answers/ai/${esc(encodeURIComponent(b.id))}">`
            + `<span class="row-main"><span class="row-title">${esc(b.title)}</span>${b.subjectName ? `<span class="row-sub">${esc(b.subjectName)}</span>` : ''}</span>${icon('chevron')}</a>`).join('')}</div>`
          : `<p class="card empty">${esc(t('answersEmptyBody'))}</p>`);
      return;
    }
    const book = await getBook(db, bookId);
    if (!book) {
      body.innerHTML = `<p class="card empty" role="status">${esc(t('bookNotFound'))}</p>`;
      return;
    }
    if (book.numbering === CONTINUOUS && !isWhole(book.qTotal)) {
      body.innerHTML = `<div class="card stack"><p>${esc(t('aiNeedsTotal'))}</p>`
        + `<div><a class="btn btn-primary" href="${esc(keyRoute(bookId))}"><span>${esc(t('aiGoSetTotal'))}</span></a></div></div>`;
      return;
    }
    body.innerHTML = `<h2 class="card-title">${esc(book.title)}</h2>
      <section class="card stack"><h2 class="section-title">${esc(t('aiStep2'))}</h2><div class="ai-picker"></div></section>
      <section class="card stack">
        <h2 class="section-title">${esc(t('aiStep3', { v: PROMPT_VERSION }))}</h2>
        <p class="small muted ai-parts"></p>
        <label class="sr-only" for="ai-prompt">${esc(t('aiPromptLabel'))}</label>
        <textarea class="input prompt-box" id="ai-prompt" readonly rows="8" dir="auto"></textarea>
        ${aiPromptFoot([1, 2, 3, 4, 5, 6].map((n) => `aiGuide${n}`))}
      </section>
      ${aiReplyCard(t('aiStep4'))}`;
    const picker = scopePicker(book, 'ai');
    body.querySelector('.ai-picker').replaceWith(picker);
    const promptBox = body.querySelector('#ai-prompt');
    const copy = body.querySelector('[data-act="copy"]');
    const partsLine = body.querySelector('.ai-parts');
    const refresh = () => {
      const sel = picker.value();
      const problem = promptProblem(book, sel);
      copy.disabled = problem !== null;
      if (problem !== null) {
        promptBox.value = t(PROMPT_PROBLEM_TEXT[problem]);
        partsLine.textContent = '';
        return;
      }
      promptBox.value = buildKeyPrompt({ book, sel, lang: getLang() });
      partsLine.textContent = promptParts(book, sel).map((part) => {
        const own = part.count !== undefined ? t('nQuestions', { count: part.count }) : t('keyScopeRange', { from: part.from, to: part.to });
        return part.title !== undefined ? `${part.title}: ${own}` : own;
      }).join(' · ');
    };
    picker.addEventListener('change', refresh);
    picker.addEventListener('input', refresh);
    refresh();

    const accept = (name, text) => {
      const read = parseKeyText(text);
      if (!read.ok) {
        toast(fileError(read.error));
        return;
      }
      if (hasNothing(read.input)) {
        toast(t('impNothingFound'));
        return;
      }
      setPendingImport({
        input: read.input, fileName: name, kind: read.input.source === 'vemo' ? 'vemo' : 'ai-text', bookId, newBook: null, sel: picker.value(),
      });
      location.hash = '#/answers/review';
    };
    onAiKeyClicks(body, { accept, extensions: ['txt', 'vemo', 'json'], canCopy: () => !copy.disabled });
  })().catch((e) => toast(t('errGeneric', { error: errorText(e) }))).finally(done);
  return el;
}

// ---- the review screen

const PROBLEM_TEXT = {
  unmapped: 'revPUnmapped', skipped: 'revPSkipped', outOfRange: 'revPOutOfRange', needsRange: 'revPNeedsRange',
  unrecognized: 'revPUnrecognized', badValue: 'revPBadValue', badNumber: 'revPBadNumber', badChapter: 'revPBadChapter',
};
const problemText = (kind) => t(PROBLEM_TEXT[kind] ?? 'revPUnrecognized');
const valueText = (value) => (value === UNKNOWN ? t('keyUnknown') : value === BLANK ? t('keyBlank') : value === null || value === undefined ? '—' : digits(value));
const ROW_VALUES = [1, 2, 3, 4, UNKNOWN, BLANK];
const STATUS_TEXT = { new: 'revNew', same: 'revSame', different: 'revDifferent', conflict: 'revConflict' };
// A choice list's value: digits stay numbers.
const readChoice = (text) => (/^[1-4]$/.test(text) ? Number(text) : text);
const SAVE_ERRORS = { invalid: 'revNewBookInvalid', entry_identity: 'revIdentityError' };

export function importReviewPage({ db, addMascot }) {
  const job = pending;
  // An exam file's answers go to an exam (job.exam, seen as a book), or to a new exam (job.newExam).
  const examKeyRoute = (id) => `#/exams/${encodeURIComponent(id)}/key`;
  const doneRoute = (id) => (job?.exam ? examKeyRoute(id) : keyRoute(id));
  const back = job?.exam ? (job.exam.id ? examKeyRoute(job.exam.id) : '#/exams') : job?.bookId ? keyRoute(job.bookId) : '#/answers/books';
  const { el, body, done, back: backEl } = frame('import-review', t('revTitle'), back);
  let saved = false;

  backEl.addEventListener('click', async (e) => {
    if (saved || !job) return;
    e.preventDefault();
    const leave = await dialog(t('revLeaveTitle'), t('revLeaveBody'), { confirm: t('revLeaveConfirm'), cancel: t('leaveStay'), danger: true });
    if (leave) location.hash = back;
  });

  (async () => {
    if (!job) {
      body.innerHTML = `<p class="card empty" role="status">${esc(t('impNothingPending'))}</p>`;
      return;
    }
    const { input } = job;
    let target;
    let entries = new Map();
    if (job.exam) {
      target = job.exam.book;
      if (job.exam.id) entries = (await loadExamKey(db, job.exam.id)).entries;
    } else if (job.newBook) target = newBookTarget(job.newBook);
    else {
      target = await getBook(db, job.bookId);
      if (!target) {
        body.innerHTML = `<p class="card empty" role="status">${esc(t('bookNotFound'))}</p>`;
        return;
      }
      entries = (await loadKey(db, job.bookId)).entries;
    }
    const source = [
      input.source === 'vemoexam' ? t('exRevSource') : input.source === 'vemo' ? t('revSourceFile') : t('revSourceAi'),
      job.fileName,
      job.newExam ? t('exRevIntoNew') : job.newBook ? t('revIntoNew') : t('revInto', { title: target.title }),
    ].filter(Boolean).join(' · ');

    const match = matchSections(input, target);
    const mapping = initialMapping(match);
    const edits = new Map();
    const conflictChoice = new Map();
    let policy = 'fillEmpty';
    let unsureAsUnknown = false;
    let filter = 'important';
    let shown = ROWS_STEP;
    let review;
    let plan;
    const chapterTitle = new Map(target.chapters.map((c) => [c.id, c.title]));
    const perChapter = target.numbering === PER_CHAPTER;

    body.innerHTML = `<p class="page-sub">${esc(source)}</p>
      ${job.newBook ? `<section class="card stack rv-new-book">
        <div class="field"><label for="rv-title">${esc(t('revNewBookTitle'))}</label>
          <input class="input" id="rv-title" maxlength="${TITLE_MAX}" value="${esc(job.newBook.title)}" autocomplete="off"></div>
        <p class="small muted">${esc(t('revNewBookHint', { count: target.chapters.length }))}</p></section>` : ''}
      <div class="rv-map-slot"></div>
      <section class="card stack rv-compare"></section>
      <section class="card stack rv-rows-card">
        <div class="rv-filter-slot"></div>
        <div class="rv-rows"></div>
      </section>
      <section class="card stack rv-save"></section>`;

    function recompute() {
      const resolved = resolveItems(input, target, mapping);
      const expected = expectedQuestions({ input, book: target, mapping, match, sel: job.sel, examQuestions: job.exam?.questions ?? null, newBook: Boolean(job.newBook) });
      review = classifyImport({ resolved, entries, expected, parseErrors: input.errors });
    }
    const replan = () => {
      plan = planImport(review, { policy, conflictChoice, unsureAsUnknown, edits });
    };

    function drawMapping() {
      const slot = body.querySelector('.rv-map-slot');
      if (!match.needed) {
        slot.innerHTML = '';
        return;
      }
      const options = (row) => {
        const value = mapping.get(row.key);
        const opt = (v, label) => `<option value="${esc(v)}"${v === (value ?? '') ? ' selected' : ''}>${esc(label)}</option>`;
        return opt('', t('revChoose')) + target.chapters.map((c, i) => opt(c.id, `${digits(i + 1)}. ${c.title}`)).join('') + opt(SKIP, t('revSkipChapter'));
      };
      const rows = match.rows.map((row, i) => {
        const id = `rv-map-${i}`;
        const none = !mapping.has(row.key) || mapping.get(row.key) === null;
        const suggestion = none && row.suggestion
          ? button(t('revUseSuggestion', { title: row.suggestion.title }), { kind: 'ghost', cls: 'btn-sm', attrs: `data-suggest="${i}"` }) : '';
        const line = t('impAnswersInFile', { count: row.count }) + (row.how === 'exact' && row.mapped ? ` · ${t('revExact')}` : '');
        return `<div class="rv-map-row${none ? ' needs' : ''}">
          <span class="row-main"><span class="row-title">${esc(row.label ?? t('revNoHeading'))}</span><span class="row-sub">${esc(line)}</span></span>
          <span class="field"><label for="${id}">${esc(t('revMapLabel'))}</label>
          <select class="input" id="${id}" data-map="${i}"${none ? ' aria-invalid="true"' : ''}>${options(row)}</select></span>${suggestion}</div>`;
      }).join('');
      slot.innerHTML = `<section class="card stack rv-map"><h2 class="card-title">${esc(t(job.exam ? 'revMapTitleExam' : 'revMapTitle'))}</h2>
        <p class="small muted">${esc(t(job.exam ? 'revMapHintExam' : 'revMapHint'))}</p>${rows}</section>`;
    }

    function missingText() {
      return review.missing.map((m) => {
        const list = m.runs.map(([a, b]) => (a === b ? digits(a) : `${digits(a)}–${digits(b)}`)).join(t('listComma'));
        return perChapter && m.chapterId ? `${chapterTitle.get(m.chapterId) ?? ''}: ${list}` : list;
      }).join(' · ');
    }

    function drawCompare() {
      const c = review.counts;
      const chips = ['new', 'same', 'different', 'conflict', 'unsure', 'unknown']
        .map((k) => `<span class="badge">${esc(t(`revCount_${k}`, { count: c[k] }))}</span>`).join('');
      const problems = review.problems.length
        ? `<details class="rv-problems"${review.problems.length <= PROBLEMS_OPEN_MAX ? ' open' : ''}>
            <summary>${esc(t('revProblems', { count: review.problems.length }))}</summary>
            <ul>${review.problems.map((p) => `<li>${esc(t('revLine', { n: p.lineNo }))}: <span class="ltr" dir="auto">${esc(p.raw)}</span> — ${esc(problemText(p.kind))}</li>`).join('')}</ul>
          </details>` : '';
      const policyOption = (value, key) => `<label class="check-row"><input type="radio" name="rv-policy" value="${value}"${policy === value ? ' checked' : ''}><span>${esc(t(key))}</span></label>`;
      const hasUnsure = review.rows.some((r) => r.unsure);
      body.querySelector('.rv-compare').innerHTML = `<h2 class="card-title">${esc(t('revCompareTitle'))}</h2>
        <div class="row">${chips}</div>
        ${problems}
        ${input.ignored ? `<p class="note">${icon('info')}<span class="rv-ignored">${esc(t('revIgnored', { count: input.ignored }))}</span></p>` : ''}
        ${review.missing.length ? `<p class="small rv-missing">${esc(t('revMissing', { list: missingText() }))}</p>` : ''}
        ${review.existingNotInInput ? `<p class="small muted">${esc(t('revExistingNotIn', { count: review.existingNotInInput }))}</p>` : ''}
        <fieldset class="stack"><legend>${esc(t('revPolicyLabel'))}</legend>
          ${policyOption('fillEmpty', 'revFillEmpty')}${policyOption('replaceAll', 'revReplaceAll')}${policyOption('pick', 'revPick')}</fieldset>
        ${hasUnsure ? `<label class="check-row"><input type="checkbox" class="rv-unsure"${unsureAsUnknown ? ' checked' : ''}><span>${esc(t('revUnsureAsUnknown'))}</span></label>` : ''}`;
    }

    const isEdited = (row) => edits.has(row.key) || conflictChoice.has(row.key);

    function rowHtml(row, i) {
      const question = t('keyQuestion', { n: row.number });
      const label = perChapter && row.chapterId ? `${chapterTitle.get(row.chapterId) ?? ''} · ${question}` : question;
      const chosen = edits.has(row.key) ? edits.get(row.key) : conflictChoice.get(row.key);
      const needs = row.conflict && chosen === undefined;
      const auto = row.conflict
        ? t('revChoose')
        : row.status === 'different' && policy !== 'replaceAll' ? t('revKeepCurrent', { v: valueText(row.current) }) : t('revAsFile', { v: valueText(row.value) });
      const opt = (v, text) => `<option value="${esc(v)}"${String(v) === String(chosen ?? '') ? ' selected' : ''}>${esc(text)}</option>`;
      const options = opt('', auto) + ROW_VALUES.map((v) => opt(v, valueText(v))).join('') + opt(SKIP, t('revSkipRow'));
      const id = `rv-row-${i}`;
      return `<div class="rv-row st-${row.status}${needs ? ' needs' : ''}">
        <span class="row-main"><span class="row-title">${esc(label)}</span>
          <span class="row-sub">${esc(row.lines.map((n) => t('revLine', { n })).join(t('listComma')))}</span></span>
        <span>${esc(t('revInFile'))}: <b class="rv-new">${esc(row.values.map(valueText).join(' / '))}</b>${row.unsure ? ' <span class="badge warn">!</span>' : ''}</span>
        <span class="muted">${esc(t('revNow'))}: ${esc(valueText(row.current))}</span>
        <span class="badge st-${row.status}">${esc(t(STATUS_TEXT[row.status]))}</span>
        ${row.duplicate ? `<span class="badge">${esc(t('revDuplicate'))}</span>` : ''}
        <label class="sr-only" for="${id}">${esc(label)}</label>
        <select class="input" id="${id}" data-row="${esc(row.key)}"${needs ? ' aria-invalid="true"' : ''}>${options}</select>
      </div>`;
    }

    function drawRows() {
      const slot = body.querySelector('.rv-filter-slot');
      slot.innerHTML = `<div class="row" role="group" aria-label="${esc(t('revCompareTitle'))}">
        <button type="button" class="chip" data-filter="important" aria-pressed="${filter === 'important'}">${esc(t('revFilterImportant'))}</button>
        <button type="button" class="chip" data-filter="all" aria-pressed="${filter === 'all'}">${esc(t('revFilterAll'))}</button></div>`;
      const list = review.rows.filter((row) => filter === 'all' || isImportantRow(row, { edited: isEdited(row) }));
      const rows = body.querySelector('.rv-rows');
      if (list.length === 0) {
        rows.innerHTML = `<p class="muted">${esc(t('revNoRowsHere'))}</p>`;
        return;
      }
      rows.innerHTML = list.slice(0, shown).map(rowHtml).join('')
        + (list.length > shown ? `<div>${button(t('revMore'), { kind: 'ghost', attrs: 'data-act="more"' })}</div>` : '');
    }

    function drawSave() {
      replan();
      const blockers = reviewBlockers(match, mapping, plan);
      const creates = Boolean(job.newBook || job.newExam);
      const canSave = canSaveImport({ blockers, plan, creates });
      const s = plan.summary;
      let final = t('revFinal', { added: s.added, replaced: s.replaced, unknown: s.unknown });
      if (s.kept > 0) final += t('listComma') + t('revKept', { count: s.kept });
      body.querySelector('.rv-save').innerHTML = `<p class="rv-final" role="status">${esc(final)}</p>
        ${blockers.unmapped ? `<p class="note error">${icon('alert')}<span>${esc(t('revBlockUnmapped', { count: blockers.unmapped }))}</span></p>` : ''}
        ${blockers.conflicts ? `<p class="note error">${icon('alert')}<span>${esc(t('revBlockConflicts', { count: blockers.conflicts }))}</span></p>` : ''}
        <div>${button(t('revSave'), { kind: 'primary', attrs: `data-act="save"${canSave ? '' : ' disabled'}` })}</div>`;
    }

    function redrawAll() {
      const focusedId = document.activeElement?.id;
      recompute();
      drawMapping();
      drawCompare();
      drawRows();
      drawSave();
      if (focusedId) document.getElementById(focusedId)?.focus({ preventScroll: true });
    }

    async function save(button$) {
      replan();
      if (plan.unresolved.length) return;
      if (policy === 'replaceAll' && plan.summary.replaced > 0) {
        const sure = await dialog(t('revReplaceTitle'), t('revReplaceBody', { count: plan.summary.replaced }), { confirm: t('revReplaceConfirm'), danger: true });
        if (!sure) return;
      }
      const log = { kind: job.kind, fileName: job.fileName, summary: { ...plan.summary, source: input.source, packId: input.packId ?? null } };
      button$.disabled = true;
      el.setAttribute('aria-busy', 'true');
      let bookId = job.exam ? job.exam.id : job.bookId;
      try {
        if (job.newExam) bookId = await importIntoNewExam(db, job.newExam, plan.changes, log);
        else if (job.exam) await importIntoExam(db, job.exam.id, plan.changes, log);
        else if (job.newBook) {
          const typed = body.querySelector('#rv-title').value.trim();
          bookId = await importIntoNewBook(db, { ...job.newBook, title: typed || job.newBook.title }, plan.changes, log);
        } else {
          await importIntoBook(db, job.bookId, plan.changes, log);
        }
      } catch (e) {
        const code = e?.code;
        toast(t('revSaveFailed', { error: SAVE_ERRORS[code] ? t(SAVE_ERRORS[code]) : errorText(e) }));
        button$.disabled = false;
        el.setAttribute('aria-busy', 'false');
        return;
      }
      saved = true;
      setPendingImport(null);
      const s = plan.summary;
      let final = t('revFinal', { added: s.added, replaced: s.replaced, unknown: s.unknown });
      if (s.kept > 0) final += t('listComma') + t('revKept', { count: s.kept });
      body.innerHTML = `<section class="card empty stack rv-done">
        <div class="rv-done-mascot"></div>
        <h2 class="empty-title">${esc(t('revDoneTitle'))}</h2>
        <p>${esc(final)}</p>
        <div><a class="btn btn-primary" href="${esc(doneRoute(bookId))}"><span>${esc(t('revGoKey'))}</span></a></div>
      </section>`;
      backEl.setAttribute('href', doneRoute(bookId));
      let mascot = null;
      try {
        mascot = addMascot({ size: 170 });
        body.querySelector('.rv-done-mascot').appendChild(mascot.root);
      } catch {
        mascot = null;
      }
      setTimeout(() => {
        mascot?.react('celebrate', { sound: true });
        mascot?.sayFrom('mascotImportDone', 3);
      }, 250);
      el.setAttribute('aria-busy', 'false');
      body.querySelector('.rv-done a')?.focus();
    }

    body.addEventListener('change', (e) => {
      const target$ = e.target;
      if (target$.matches('select[data-map]')) {
        const row = match.rows[Number(target$.dataset.map)];
        if (target$.value === '') mapping.delete(row.key);
        else mapping.set(row.key, target$.value);
        redrawAll();
      } else if (target$.matches('input[name="rv-policy"]')) {
        policy = target$.value;
        redrawAll();
      } else if (target$.matches('.rv-unsure')) {
        unsureAsUnknown = target$.checked;
        drawSave();
      } else if (target$.matches('select[data-row]')) {
        const key = target$.dataset.row;
        const row = review.rows.find((r) => r.key === key);
        edits.delete(key);
        conflictChoice.delete(key);
        if (target$.value !== '') {
          const value = readChoice(target$.value);
          if (row.conflict) conflictChoice.set(key, value);
          else edits.set(key, value);
        }
        target$.closest('.rv-row').classList.toggle('needs', row.conflict && target$.value === '');
        if (row.conflict && target$.value !== '') target$.removeAttribute('aria-invalid');
        drawSave();
      }
    });
    body.addEventListener('click', (e) => {
      const suggest = e.target.closest('[data-suggest]');
      if (suggest) {
        const row = match.rows[Number(suggest.dataset.suggest)];
        mapping.set(row.key, row.suggestion.id);
        redrawAll();
        body.querySelector(`select[data-map="${suggest.dataset.suggest}"]`)?.focus();
        return;
      }
      const chip = e.target.closest('[data-filter]');
      if (chip) {
        filter = chip.dataset.filter;
        shown = ROWS_STEP;
        drawRows();
        body.querySelector(`[data-filter="${filter}"]`)?.focus();
        return;
      }
      const act = e.target.closest('[data-act]');
      if (act?.dataset.act === 'more') {
        shown += ROWS_STEP;
        drawRows();
      } else if (act?.dataset.act === 'save' && !act.disabled) save(act);
    });

    redrawAll();
  })().catch((e) => toast(t('errGeneric', { error: errorText(e) }))).finally(done);
  return el;
}
