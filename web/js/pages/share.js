// The sharing page: choose one answer key, look at its details, answers and warnings, prepare its
// file for the product's bot, then save it or send it; with the history of the files prepared.
// The source key is only read.

import { digits, t } from '../i18n.js';
import { button, choose, esc, h, icon, segmented, toast } from '../ui.js';
import { VERSION } from '../../shared/info.js';
import { CONTRIBUTOR_MAX, shareAllowed } from '../core/share.js';
import { NUMBERING } from '../core/question.js';
import { buildSharePack, inspectPack, listShares, recordShare, sharablePacks } from '../data/share.js';
import { getBook } from '../data/repos.js';
import { openBot, saveFile, sendFile } from '../share-out.js';
import { dateTimeText } from './backup.js';
import { stateClass, symbolOf } from './answers.js';
import { backLink, scopePicker } from './key-files.js';
import { dateText, numberingName } from './exams.js';

const MISSING_SHOWN = 12;
const failed = (e) => toast(t('shareFailed', { error: e?.message ?? String(e) }));

/** The page's choices from the route's query text. */
export function shareQuery(query) {
  const params = new URLSearchParams(String(query ?? ''));
  const exam = params.get('exam') || null;
  const book = params.get('book') || null;
  const given = params.get('side');
  const side = exam ? 'exams' : book ? 'books' : (given === 'exams' || given === 'books' ? given : 'books');
  const fromAnswers = params.get('from') === 'answers';
  let back = '#/more';
  if (exam) back = `#/exams/${encodeURIComponent(exam)}/key`;
  else if (fromAnswers) back = given || book ? `#/answers/${side}` : '#/answers';
  return { side, book, exam, back };
}

function historyHtml(rows) {
  if (rows.length === 0) return `<p class="muted">${esc(t('shareHistoryEmpty'))}</p>`;
  return `<ul class="list">${rows.map((r) => {
    const s = r.stats ?? {};
    const line = t('shareCountsLine', {
      entered: digits(s.entered ?? 0), unknown: digits(s.unknown ?? 0), blank: digits(s.blank ?? 0), missing: digits(s.not_entered ?? 0),
    });
    return `<li class="list-row"><span class="row-lead">${icon(r.kind === 'vemoexam' ? 'exams' : 'books')}</span>`
      + `<span class="row-main"><span class="row-title">${esc(r.title)}</span>`
      + `<span class="row-sub">${esc(dateTimeText(r.at))} · ${esc(line)}</span></span></li>`;
  }).join('')}</ul>`;
}

function detailsHtml(kind, info) {
  const items = kind === 'exam'
    ? [
      ['shareInfoTitle', info.title], ['shareInfoProvider', info.provider], ['shareInfoPublished', dateText(info.publishedOn)],
      ['shareInfoNumbering', numberingName(info.numbering)],
      ['shareInfoStructure', (info.booklets ?? []).map((b) => `${b.title}: ${b.sections.filter(Boolean).join(t('listComma'))}`).join(' · ')],
    ]
    : [
      ['shareInfoTitle', info.title], ['shareInfoSubject', info.subjectName], ['shareInfoAuthor', info.author],
      ['shareInfoPublisher', info.publisher], ['shareInfoYear', info.year == null ? '' : digits(info.year)],
      ['shareInfoNumbering', info.numbering === NUMBERING.PER_CHAPTER ? t('shareNumPerChapter') : t('shareNumContinuous')],
      ['shareInfoChapters', (info.chapters ?? []).filter(Boolean).join(t('listComma'))],
    ];
  const shown = items.filter(([, v]) => v !== null && v !== undefined && String(v) !== '');
  return `<dl class="sh-details">${shown.map(([k, v]) => `<div><dt>${esc(t(k))}</dt><dd dir="auto">${esc(v)}</dd></div>`).join('')}</dl>`;
}

function gridHtml(grid) {
  return grid.map((g, i) => `<details class="sh-group"${i === 0 ? ' open' : ''}>`
    + `<summary>${esc(g.title || t('shareNoChapter'))} <span class="muted small">${esc(t('nQuestions', { count: digits(g.cells.length) }))}</span></summary>`
    + `<div class="cells">${g.cells.map((c) => `<span class="cell ${stateClass(c.value)}"><span>${esc(digits(c.number))}</span>`
      + `<b class="cell-v">${esc(symbolOf(c.value))}</b></span>`).join('')}</div></details>`).join('');
}

function missingText(review) {
  const runs = review.missing.slice(0, MISSING_SHOWN).map((r) => {
    const nums = r.from === r.to ? digits(r.from) : `${digits(r.from)}–${digits(r.to)}`;
    return r.title ? `${r.title}: ${nums}` : nums;
  });
  return runs.join(t('listComma')) + (review.missing.length > MISSING_SHOWN ? '…' : '');
}

function warningsHtml(review) {
  const notes = review.warnings.map((w) => {
    if (w.kind === 'noAnswers') return `<p class="note note-error">${esc(t('shareWarnNoAnswers'))}</p>`;
    if (w.kind === 'notEntered') {
      return `<p class="note note-warn">${esc(t('shareWarnMissing', { n: digits(w.n) }))} <span class="sh-missing" dir="auto">${esc(missingText(review))}</span></p>`;
    }
    if (w.kind === 'unknown') return `<p class="note note-warn">${esc(t('shareWarnUnknown', { n: digits(w.n) }))}</p>`;
    return `<p class="note">${esc(t('shareWarnBlank', { n: digits(w.n) }))}</p>`;
  });
  return notes.length ? notes.join('') : `<p class="note">${esc(t('shareAllGood'))}</p>`;
}

function reviewHtml({ kind, info, review }) {
  const c = review.counts;
  const chips = [['entered', c.entered], ['unknown', c.unknown], ['blank', c.blank], ['notEntered', c.notEntered]]
    .map(([k, n]) => `<span class="badge">${esc(t(`shareCount_${k}`, { n: digits(n) }))}</span>`).join('');
  const confirm = review.needsConfirm && review.canShare
    ? `<label class="check-row sh-confirm"><input type="checkbox" id="sh-confirm"><span>${esc(t('shareConfirmIncomplete'))}</span></label>`
    : '';
  return `<section class="card sh-step" aria-labelledby="sh-s2"><h2 class="section-title" id="sh-s2">${esc(t('shareStep2'))}</h2>${detailsHtml(kind, info)}</section>
    <section class="card sh-step" aria-labelledby="sh-s3"><h2 class="section-title" id="sh-s3">${esc(t('shareStep3'))}</h2>${gridHtml(review.grid)}</section>
    <section class="card sh-step" aria-labelledby="sh-s4"><h2 class="section-title" id="sh-s4">${esc(t('shareStep4'))}</h2>
      <div class="sh-chips">${chips}</div>${warningsHtml(review)}${confirm}</section>
    <section class="card sh-step" aria-labelledby="sh-s5"><h2 class="section-title" id="sh-s5">${esc(t('shareStep5'))}</h2>
      <div class="field"><label for="sh-name">${esc(t('shareContributor'))}</label>
        <input id="sh-name" class="input" type="text" maxlength="${CONTRIBUTOR_MAX}" autocomplete="off" dir="auto"
          placeholder="${esc(t('shareContributorPlaceholder'))}" aria-describedby="sh-name-hint sh-only">
        <span class="field-hint" id="sh-name-hint">${esc(t('shareContributorHint'))}</span>
        <span class="field-hint" id="sh-only">${esc(t('shareOnlyThis'))}</span></div>
      <div>${button(t('shareMake'), { kind: 'primary', attrs: 'id="sh-make"' })}</div></section>`;
}

function readyHtml(built) {
  return `<section class="card sh-ready stack" aria-labelledby="sh-ready-title">
    <h2 class="section-title" id="sh-ready-title">${esc(t('shareReady'))}</h2>
    <p dir="ltr" class="sh-file">${esc(built.fileName)}</p>
    <div class="row">${button(t('shareSendTelegram'), { kind: 'primary', iconName: 'send', attrs: 'data-act="send"' })}
      ${button(t('shareSaveFile'), { kind: 'secondary', iconName: 'download', attrs: 'data-act="save"' })}</div>
    <p class="muted small">${esc(t('shareVpn'))}</p>
    <div class="sh-result" aria-live="polite"></div>
    ${built.duplicate ? `<p class="note">${esc(t('shareDuplicateNote'))}</p>` : ''}
    <div>${button(t('shareAnother'), { kind: 'ghost', attrs: 'data-act="another"' })}</div>
  </section>`;
}

export function sharePage({ db, query = '' }) {
  const q = shareQuery(query);
  const el = h(`<div class="page share-page">
    <div class="page-head">${backLink(q.back)}
      <div><h1 class="page-title">${esc(t('shareTitle'))}</h1><p class="page-sub">${esc(t('shareIntro'))}</p></div></div>
    <div class="sh-steps stack"></div>
    <section class="sh-history" aria-labelledby="sh-history-title">
      <h2 class="section-title" id="sh-history-title">${esc(t('shareHistoryTitle'))}</h2><div class="card sh-history-body" aria-busy="true"></div>
    </section>
  </div>`);
  const steps = el.querySelector('.sh-steps');
  const state = { side: q.side, chosen: q.side === 'exams' ? q.exam : q.book, scope: { kind: 'all' }, inspected: null, built: null, busy: false };
  let drawSeq = 0;
  // An exam is shared whole; a book by the part chosen.
  const packOf = () => (state.side === 'exams'
    ? { kind: 'exam', examId: state.chosen }
    : { kind: 'book', bookId: state.chosen, scope: state.scope });

  const drawHistory = () => listShares(db).then((rows) => {
    const body = el.querySelector('.sh-history-body');
    body.innerHTML = historyHtml(rows);
    body.removeAttribute('aria-busy');
  }, failed);

  async function inspect() {
    const seq = ++drawSeq;
    const slot = steps.querySelector('.sh-review');
    state.inspected = null;
    if (!slot) return;
    if (!state.scope) {
      slot.innerHTML = `<p class="note note-warn">${esc(t('kfPickPart'))}</p>`;
      return;
    }
    try {
      const got = await inspectPack(db, packOf());
      if (seq !== drawSeq) return;
      state.inspected = got;
      slot.innerHTML = reviewHtml(got);
      updateMake();
    } catch {
      if (seq === drawSeq) slot.innerHTML = `<p class="note note-error">${esc(t('shareCantRead'))}</p>`;
    }
  }

  function updateMake() {
    const make = steps.querySelector('#sh-make');
    if (!make || !state.inspected) return;
    make.disabled = !shareAllowed(state.inspected.review, { confirmed: Boolean(steps.querySelector('#sh-confirm')?.checked) });
  }

  async function drawChoice() {
    ++drawSeq;
    const packs = await sharablePacks(db);
    const list = state.side === 'exams' ? packs.exams : packs.books;
    const none = state.side === 'exams' ? t('shareNoExams') : t('shareNoBooks');
    const items = list.map((p) => `<label class="check-row sh-pack"><input type="radio" name="sh-pack" value="${esc(p.id)}"${p.id === state.chosen ? ' checked' : ''}>`
      + `<span><strong dir="auto">${esc(p.title ?? p.name)}</strong> <span class="muted small">${esc(p.subjectName ?? p.provider ?? '')} · ${esc(t('shareEnteredN', { n: digits(p.entered) }))}</span></span></label>`).join('');
    steps.innerHTML = `<section class="card sh-step" aria-labelledby="sh-s1"><h2 class="section-title" id="sh-s1">${esc(t('shareStep1'))}</h2>
      <div class="sh-side"></div>
      ${list.length ? `<div class="stack" role="radiogroup" aria-labelledby="sh-s1">${items}</div>` : `<p class="muted">${esc(none)}</p>`}
      <div class="sh-part"></div></section><div class="sh-review stack"></div>`;
    steps.querySelector('.sh-side').replaceWith(segmented(
      [{ value: 'books', label: t('ansBooks') }, { value: 'exams', label: t('ansExams') }],
      state.side,
      (side) => {
        state.side = side;
        state.chosen = null;
        drawChoice().catch(failed);
      },
      { labelledBy: 'sh-s1' },
    ));
    if (state.chosen && list.some((p) => p.id === state.chosen)) await choosePack(state.chosen);
  }

  async function choosePack(id) {
    state.chosen = id;
    state.scope = { kind: 'all' };
    const part = steps.querySelector('.sh-part');
    if (state.side === 'exams') {
      part.innerHTML = '';
      await inspect();
      return;
    }
    const book = await getBook(db, id);
    if (!book) {
      steps.querySelector('.sh-review').innerHTML = `<p class="note note-error">${esc(t('shareCantRead'))}</p>`;
      return;
    }
    const picker = scopePicker(book, 'sh-scope', { range: false });
    part.innerHTML = `<h3 class="card-title">${esc(t('shareWhichPart'))}</h3>`;
    part.appendChild(picker);
    picker.addEventListener('change', () => {
      state.scope = picker.value();
      inspect();
    });
    await inspect();
  }

  async function prepare() {
    const review = state.inspected?.review;
    if (!review || !shareAllowed(review, { confirmed: Boolean(steps.querySelector('#sh-confirm')?.checked) })) {
      toast(t('shareConfirmFirst'));
      return;
    }
    if (state.busy) return;
    state.busy = true;
    try {
      const built = await buildSharePack(db, packOf(), {
        appVersion: VERSION, contributor: steps.querySelector('#sh-name')?.value ?? '',
      });
      if (built.duplicate) {
        const go = await choose(t('shareDuplicateTitle'), `<p class="dialog-body">${esc(t('shareDuplicateBody', { when: dateTimeText(built.duplicate.at) }))}</p>`, [
          { label: t('actionCancel'), value: 'cancel' },
          { label: t('shareDuplicateGo'), value: 'go', kind: 'primary' },
        ]);
        if (go !== 'go') return;
      }
      await recordShare(db, built);
      state.built = built;
      drawHistory();
      steps.innerHTML = readyHtml(built);
    } catch (e) {
      failed(e);
    } finally {
      state.busy = false;
    }
  }

  async function deliver(btn, act) {
    const b = state.built;
    const file = { fileName: b.fileName, text: b.text, extension: b.kind };
    btn.disabled = true;
    try {
      const result = act === 'send' ? await sendFile(file) : await saveFile(file);
      const saved = act === 'send' ? result.how === 'savedOpened' : result.saved;
      if (!saved) return;
      const area = steps.querySelector('.sh-result');
      area.innerHTML = `<p>${esc(t(act === 'send' ? 'shareDidSavedOpened' : 'shareDidSaved'))}</p>`
        + button(t('shareOpenBot'), { kind: 'secondary', iconName: 'bot', attrs: 'data-act="bot"' });
    } catch (e) {
      failed(e);
    } finally {
      btn.disabled = false;
    }
  }

  steps.addEventListener('change', (e) => {
    const target = e.target;
    if (target.name === 'sh-pack') choosePack(target.value).catch(failed);
    else if (target.id === 'sh-confirm') updateMake();
  });
  steps.addEventListener('click', (e) => {
    const btn = e.target instanceof Element ? e.target.closest('button') : null;
    if (!btn) return;
    if (btn.id === 'sh-make') prepare();
    else if (btn.dataset.act === 'send' || btn.dataset.act === 'save') deliver(btn, btn.dataset.act);
    else if (btn.dataset.act === 'bot') openBot();
    else if (btn.dataset.act === 'another') {
      state.chosen = null;
      state.built = null;
      drawChoice().catch(failed);
    }
  });

  drawChoice().catch(failed);
  drawHistory();
  return el;
}
