// The exams section: the list, one exam's page (sittings, key progress, structure, actions),
// the exam's key page and key editor, saving an exam file and choosing where an opened one goes.
// Exam names and texts may come from other students' files: every one goes through esc.

import { digits, percentText, t } from '../i18n.js';
import { button, choose, esc, h, icon, toast } from '../ui.js';
import { VERSION } from '../../shared/info.js';
import { jalaliText } from '../core/study.js';
import { fmtPercent, groupExams, sameStructure, sectionLabel, structureOf, EXAM_NUMBERING } from '../core/exam.js';
import { progressOf } from '../core/answer-key.js';
import { examImportInput, examKeyBook, parseVemoExamFile } from '../core/vemoexam-file.js';
import {
  deleteExam, examUsage, getExam, gradeUngraded, listExams, setExamArchived, sittingResult,
} from '../data/exams.js';
import {
  examKeyProgress, examQuestions, exportExamFile, loadExamKey, logExamExport, saveExamKeyChanges, templateFromExam,
} from '../data/exam-keys.js';
import { getEditorState, setEditorState } from '../data/answer-keys.js';
import { openTextFile, saveTextFile } from '../files.js';
import { backLink, setPendingImport } from './key-files.js';
import { keyEditorPage, progressText } from './answers.js';

const KEY_FROM = 'vemo.examKeyFrom';
const TEMPLATE_NAME_MAX = 120;
const errorText = (e) => e?.code ?? e?.message ?? String(e);

// ---- helpers the exam pages share

export const examHref = (id, rest) => `#/exams/${encodeURIComponent(id)}${rest ? `/${rest}` : ''}`;

export function pct(p) {
  const text = fmtPercent(p);
  return text === null ? '—' : percentText(text, p < 0 && text !== '0');
}

export const dateText = (iso) => (typeof iso === 'string' && iso !== '' ? digits(jalaliText(iso)) : '');

export function sittingSummaryText(sitting, overall) {
  if (sitting.keyVersionId === null) return t('exNoKeyShort');
  if (sitting.revealedAt === null) return t('exHiddenShort');
  return t('exOverall', { p: pct(overall) });
}

const NUMBERING_NAME = {
  [EXAM_NUMBERING.CONTINUOUS]: 'exNumContinuous',
  [EXAM_NUMBERING.BOOKLETS]: 'exNumBooklets',
  [EXAM_NUMBERING.PER_SUBJECT]: 'exNumPerSubject',
};
export const numberingName = (numbering) => t(NUMBERING_NAME[numbering] ?? 'exNumContinuous');

export function examFrame(cls, title, backHref) {
  const el = h(`<div class="page ${esc(cls)}" aria-busy="true">
    <div class="page-head">${backHref ? backLink(backHref) : ''}<h1 class="page-title">${esc(title)}</h1><span class="spacer"></span><div class="ex-mascot"></div></div>
    <div class="ex-body stack"><div class="card" aria-hidden="true">…</div></div>
  </div>`);
  return {
    el,
    body: el.querySelector('.ex-body'),
    head: el.querySelector('.page-head'),
    title: el.querySelector('.page-title'),
    done: () => el.setAttribute('aria-busy', 'false'),
  };
}

export const notFound = (body) => {
  body.innerHTML = `<p class="card empty" role="status">${esc(t('examNotFound'))}</p>`;
};

function placeMascot(slot, addMascot, options) {
  try {
    const mascot = addMascot(options);
    slot.appendChild(mascot.root);
    return mascot;
  } catch {
    return null;
  }
}

const unfinishedApp = (exam) => (exam.sittings ?? []).some((s) => s.mode === 'app' && s.finishedAt === null);
const finishedSittings = (exam) => (exam.sittings ?? []).filter((s) => s.finishedAt !== null);
const join = (parts) => parts.filter((p) => p !== null && p !== undefined && p !== '').join(' · ');

// The overall percentage of a finished sitting, scored only when graded and revealed.
async function overallOf(db, sitting) {
  if (sitting.keyVersionId === null || sitting.revealedAt === null) return null;
  return (await sittingResult(db, sitting.id))?.score.overall.percent ?? null;
}

function keyBar(done, total, label) {
  const width = total ? Math.min(100, Math.round((done / total) * 1000) / 10) : 0;
  return `<div class="progress" role="progressbar" aria-label="${esc(label)}" aria-valuemin="0" aria-valuemax="${total}"`
    + ` aria-valuenow="${Math.min(done, total)}"><span class="progress-fill" style="width: ${width}%"></span></div>`;
}

// A dialog that lists exams to choose one; answers the exam id or null.
export async function pickExam(title, exams) {
  if (exams.length === 0) return null;
  const options = exams.map((exam, i) => `<label class="check-row ex-pick"><input type="radio" name="ex-pick" value="${esc(exam.id)}"${i === 0 ? ' checked' : ''}>
    <span class="stack"><span class="row-title">${esc(exam.name)}</span><span class="row-sub">${esc(join([exam.provider, dateText(exam.publishedOn ?? exam.takenOn)]))}</span></span></label>`).join('');
  const answer = await choose(title, `<fieldset class="stack ex-pick-list"><legend class="sr-only">${esc(title)}</legend>${options}</fieldset>`, [
    { label: t('actionCancel'), value: null },
    { label: t('impContinue'), value: 'go', kind: 'primary' },
  ], { read: (box) => box.querySelector('input[name="ex-pick"]:checked')?.value ?? null });
  return answer?.value === 'go' ? answer.data : null;
}

// ---- the exam list

export function examsPage({ db, addMascot }) {
  const { el, body, done } = examFrame('exams-page', t('navExams'), null);
  let showArchived = false;
  let exams = [];
  let progress = new Map();
  const summaries = new Map();

  function row(exam, taken) {
    const entered = progress.get(exam.id)?.entered ?? 0;
    const total = examQuestions(exam, 'all').questions.length;
    const sub = join([
      exam.provider,
      dateText(exam.publishedOn ?? exam.takenOn),
      t('nQuestions', { count: total }),
      entered > 0 ? t('exKeyProgress', { done: entered, total }) : t('exNoKey'),
    ]);
    const going = unfinishedApp(exam) ? `<span class="badge">${esc(t('exGoing'))}</span>` : '';
    const summary = taken && summaries.has(exam.id) ? `<span class="badge">${esc(summaries.get(exam.id))}</span>` : '';
    return `<a class="list-row clickable ex-row" href="${esc(examHref(exam.id))}">
      <span class="row-main"><span class="row-title">${esc(exam.name)}</span><span class="row-sub">${esc(sub)}</span></span>
      ${going}${summary}${icon('chevron')}</a>`;
  }

  function group(titleKey, list, taken = false) {
    if (list.length === 0) return '';
    return `<section class="stack ex-group"><h2 class="section-title">${esc(t(titleKey))}</h2>
      <div class="card list">${list.map((exam) => row(exam, taken)).join('')}</div></section>`;
  }

  function draw() {
    if (exams.length === 0) {
      body.innerHTML = `<div class="card empty stack">
        <div class="ex-empty-mascot"></div>
        <h2 class="empty-title">${esc(t('exEmptyTitle'))}</h2>
        <p>${esc(t('exEmptyBody'))}</p>
        <div class="row"><a class="btn btn-primary" id="ex-new" href="#/exams/new"><span>${esc(t('exNew'))}</span></a>
        ${button(t('exImport'), { kind: 'secondary', iconName: 'open', attrs: 'data-act="import"' })}</div></div>`;
      placeMascot(body.querySelector('.ex-empty-mascot'), addMascot, { size: 190, mood: 'peek', signature: 'peek' });
      return;
    }
    const groups = groupExams(exams);
    const archivedBox = groups.archived.length
      ? `<label class="check-row ex-show-archived"><input type="checkbox" class="ex-archived-tick"${showArchived ? ' checked' : ''}>
          <span>${esc(t('exShowArchived', { count: groups.archived.length }))}</span></label>` : '';
    body.innerHTML = `<div class="row ex-tools">
        <a class="btn btn-primary btn-sm" id="ex-new" href="#/exams/new">${icon('plus')}<span>${esc(t('exNew'))}</span></a>
        ${button(t('exTake'), { kind: 'secondary', cls: 'btn-sm', iconName: 'play', attrs: 'id="ex-take" data-act="take"' })}
        ${button(t('exPaper'), { kind: 'secondary', cls: 'btn-sm', attrs: 'data-act="paper"' })}
        <a class="btn btn-secondary btn-sm" id="ex-compare" href="#/exams/compare"><span>${esc(t('exCompare'))}</span></a>
        ${button(t('exImport'), { kind: 'ghost', cls: 'btn-sm', iconName: 'open', attrs: 'data-act="import"' })}
      </div>
      ${group('exGroupActive', groups.active)}${group('exGroupUpcoming', groups.upcoming)}${group('exGroupTaken', groups.taken, true)}
      ${archivedBox}${showArchived ? group('exGroupArchived', groups.archived) : ''}`;
  }

  async function pickAndGo(titleKey, rest) {
    const open = exams.filter((exam) => !exam.archived);
    if (open.length === 0) {
      toast(t('exNoneYet'));
      return;
    }
    const id = await pickExam(t(titleKey), open);
    if (id) location.hash = examHref(id, rest);
  }

  body.addEventListener('click', (e) => {
    const act = e.target.closest('[data-act]')?.dataset.act;
    if (act === 'import') importExamFile({ db, examId: null });
    else if (act === 'take') pickAndGo('exPickTake', 'take');
    else if (act === 'paper') pickAndGo('exPickPaper', 'paper');
  });
  body.addEventListener('change', (e) => {
    if (!e.target.matches('.ex-archived-tick')) return;
    showArchived = e.target.checked;
    draw();
    body.querySelector('.ex-archived-tick')?.focus();
  });

  (async () => {
    try {
      [exams, progress] = await Promise.all([listExams(db), examKeyProgress(db)]);
      for (const exam of groupExams(exams).taken) {
        const [newest] = finishedSittings(exam);
        summaries.set(exam.id, sittingSummaryText(newest, await overallOf(db, newest)));
      }
      draw();
    } catch (e) {
      toast(t('errGeneric', { error: errorText(e) }));
    }
  })().finally(done);
  return el;
}

// ---- one exam's page

function structureHtml(exam) {
  const perSubject = exam.numbering === EXAM_NUMBERING.PER_SUBJECT;
  const booklets = exam.booklets.map((booklet) => {
    const chips = booklet.sections.map((s) => {
      const size = perSubject ? t('nQuestions', { count: s.qCount }) : `${digits(s.qFrom)}–${digits(s.qTo)}`;
      const weight = s.weight !== 1 ? ` · ${t('exWeightShort', { w: digits(s.weight) })}` : '';
      return `<span class="chip static">${esc(`${sectionLabel(s)} · ${size}${weight}`)}</span>`;
    }).join('');
    const limit = booklet.timeLimitMin ? ` <span class="muted small">${esc(t('exMinutes', { count: booklet.timeLimitMin }))}</span>` : '';
    return `<div class="stack ex-booklet"><h3 class="row-title">${esc(booklet.title)}${limit}</h3><div class="row">${chips}</div></div>`;
  }).join('');
  const scoring = exam.scoring.negative ? t('exScoringNegative') : t('exScoringPlain');
  return `<section class="card stack ex-structure"><h2 class="card-title">${esc(t('exStructureTitle'))}</h2>${booklets}
    <p class="small">${esc(scoring)}</p>${exam.notes ? `<p class="small muted ex-notes">${esc(exam.notes)}</p>` : ''}</section>`;
}

export function examPage({ db, id, addMascot }) {
  const { el, body, title, done } = examFrame('exam-page', t('navExams'), '#/exams');
  try {
    sessionStorage.removeItem(KEY_FROM);
  } catch {
    // Session storage may be unavailable; the key page then leads back here anyway.
  }
  let exam = null;

  async function draw() {
    el.setAttribute('aria-busy', 'true');
    try {
      await gradeUngraded(db, id);
      exam = (await listExams(db)).find((x) => x.id === id) ?? null;
      if (!exam) {
        notFound(body);
        return;
      }
      title.textContent = exam.name;
      const { entries } = await loadExamKey(db, id);
      const p = progressOf(examQuestions(exam, 'all').questions, entries);
      const sittings = finishedSittings(exam);
      const overall = await Promise.all(sittings.map((s) => overallOf(db, s)));
      const sub = join([exam.provider, dateText(exam.publishedOn), numberingName(exam.numbering), exam.archived ? t('exArchivedBadge') : null]);
      const going = unfinishedApp(exam);
      const main = going
        ? `<a class="card list-row clickable ex-resume" href="${esc(examHref(id, 'take'))}"><span class="row-lead">${icon('play')}</span>
            <span class="row-main"><span class="row-title">${esc(t('exResume'))}</span><span class="row-sub">${esc(t('exResumeHint'))}</span></span></a>`
        : '';
      const sittingRows = sittings.map((s, i) => `<a class="list-row clickable ex-sitting" href="${esc(examHref(id, `results/${encodeURIComponent(s.id)}`))}">
          <span class="row-main"><span class="row-title">${esc(dateText(s.takenOn) || '—')}</span>
          <span class="row-sub">${esc(s.mode === 'paper' ? t('exModePaper') : t('exModeApp'))}</span></span>
          <span class="badge">${esc(sittingSummaryText(s, overall[i]))}</span>${icon('chevron')}</a>`).join('');
      body.innerHTML = `<p class="page-sub ex-sub">${esc(sub)}</p>
        ${main}
        <div class="row ex-tools">
          ${going ? '' : `<a class="btn btn-primary" href="${esc(examHref(id, 'take'))}">${icon('play')}<span>${esc(t('exTakeThis'))}</span></a>`}
          <a class="btn btn-secondary" href="${esc(examHref(id, 'paper'))}"><span>${esc(t('exPaper'))}</span></a>
          <a class="btn btn-secondary" href="${esc(examHref(id, 'key'))}"><span>${esc(t('exKey'))}</span></a>
          <a class="btn btn-ghost" href="${esc(examHref(id, 'edit'))}"><span>${esc(t('actionEdit'))}</span></a>
        </div>
        <section class="card stack ex-key-card"><h2 class="card-title">${esc(t('exKeyTitle'))}</h2>
          <p class="small">${esc(p.entered > 0 ? t('exKeyProgress', { done: p.entered, total: p.total }) : t('exNoKeyYet'))}</p>
          ${keyBar(p.entered, p.total, t('exKeyTitle'))}</section>
        <section class="stack"><h2 class="section-title">${esc(t('exSittingsTitle'))}</h2>
          ${sittings.length ? `<div class="card list">${sittingRows}</div>` : `<p class="card muted">${esc(t('exNoSittings'))}</p>`}</section>
        ${structureHtml(exam)}
        <div class="row ex-more">
          ${button(t('exExport'), { kind: 'secondary', cls: 'btn-sm', iconName: 'download', attrs: 'data-act="export"' })}
          ${button(t('exSaveTemplate'), { kind: 'ghost', cls: 'btn-sm', attrs: 'data-act="template"' })}
          <a class="btn btn-ghost btn-sm" href="#/exams/new/copy:${esc(encodeURIComponent(id))}"><span>${esc(t('exCopyThis'))}</span></a>
          ${button(exam.archived ? t('actionUnarchive') : t('actionArchive'), { kind: 'ghost', cls: 'btn-sm', attrs: 'data-act="archive"' })}
          ${button(t('actionDelete'), { kind: 'danger', cls: 'btn-sm', attrs: 'data-act="delete"' })}
        </div>`;
    } catch (e) {
      toast(t('errGeneric', { error: errorText(e) }));
    } finally {
      el.setAttribute('aria-busy', 'false');
    }
  }

  async function archive(value) {
    await setExamArchived(db, id, value);
    toast(t(value ? 'exArchived' : 'exUnarchived'));
    await draw();
  }

  async function saveTemplate() {
    const preset = exam.provider ? `${exam.provider} — ${numberingName(exam.numbering)}` : exam.name;
    const answer = await choose(t('exSaveTemplate'), `<p class="small muted">${esc(t('exTemplateHint'))}</p>
      <div class="field"><label for="ex-template-name">${esc(t('exTemplateName'))}</label>
      <input class="input" id="ex-template-name" maxlength="${TEMPLATE_NAME_MAX}" value="${esc(preset)}" autocomplete="off"></div>`,
    [{ label: t('actionCancel'), value: null }, { label: t('actionSave'), value: 'save', kind: 'primary' }],
    { read: (box) => box.querySelector('#ex-template-name').value });
    if (answer?.value !== 'save') return;
    try {
      await templateFromExam(db, id, answer.data);
      toast(t('exTemplateSaved'));
    } catch (e) {
      toast(e?.code === 'nameRequired' ? t('exErrName') : t('errGeneric', { error: errorText(e) }));
    }
  }

  async function remove() {
    const usage = await examUsage(db, id);
    const items = [t('exDelStructure', { booklets: usage.booklets, sections: usage.sections })];
    if (usage.answerEntries > 0) items.push(t('exDelKey', { count: usage.answerEntries }));
    if (usage.sittings > 0) items.push(t('exDelSittings', { count: usage.sittings, responses: usage.responses }));
    const kept = usage.studySessions > 0 ? `<p class="small">${esc(t('exDelKept', { count: usage.studySessions }))}</p>` : '';
    const actions = [{ label: t('actionCancel'), value: null }];
    if (!exam.archived && usage.sittings > 0) actions.push({ label: t('actionArchive'), value: 'archive' });
    actions.push({ label: t('actionDeleteForever'), value: 'delete', kind: 'danger', needsCheck: true });
    const answer = await choose(t('exDeleteTitle', { name: exam.name }),
      `<p class="dialog-body">${esc(t('bookDeleteWhat'))}</p><ul>${items.map((i) => `<li>${esc(i)}</li>`).join('')}</ul>${kept}`,
      actions, { check: t('bookDeleteCheck') });
    if (answer === 'archive') await archive(true);
    else if (answer === 'delete') {
      await deleteExam(db, id);
      toast(t('exDeleted'));
      location.hash = '#/exams';
    }
  }

  body.addEventListener('click', (e) => {
    const act = e.target.closest('[data-act]')?.dataset.act;
    if (!act || !exam) return;
    const run = {
      export: () => openExamExport({ db, examId: id }),
      template: saveTemplate,
      archive: () => archive(!exam.archived),
      delete: remove,
    }[act];
    run?.().catch((err) => toast(t('errGeneric', { error: errorText(err) })));
  });

  draw().finally(done);
  return el;
}

// ---- the exam's key

function scopeTitle(exam, scope) {
  if (scope === 'all') return t('exKeyWhole');
  if (scope.startsWith('b:')) return exam.booklets.find((b) => b.id === scope.slice(2))?.title ?? '';
  for (const booklet of exam.booklets) {
    const section = booklet.sections.find((s) => `s:${s.id}` === scope);
    if (section) return sectionLabel(section);
  }
  return '';
}

export function examKeySource(db, examId) {
  const stateId = `exam:${examId}`;
  return {
    stateId,
    backHref: examHref(examId, 'key'),
    notFoundText: 'examNotFound',
    async load(scope) {
      const exam = await getExam(db, examId);
      if (!exam) return { ok: false, problem: 'notFound' };
      const part = examQuestions(exam, scope);
      if (!part.ok) return { ok: false, problem: part.problem, title: exam.name };
      const bookletTitle = new Map(exam.booklets.map((b) => [b.id, b.title]));
      const sectionTitle = new Map();
      for (const b of exam.booklets) for (const s of b.sections) sectionTitle.set(s.id, sectionLabel(s));
      const both = scope === 'all' && exam.booklets.length > 1 && exam.numbering !== EXAM_NUMBERING.PER_SUBJECT;
      return {
        ok: true,
        title: exam.name,
        scopeLabel: scopeTitle(exam, scope),
        multi: true,
        questions: part.questions,
        headOf: (q) => (both ? `${bookletTitle.get(q.bookletId)} · ${q.head}` : q.head),
        groupTitle: (group) => bookletTitle.get(group) ?? sectionTitle.get(group) ?? '',
      };
    },
    loadEntries: async () => (await loadExamKey(db, examId)).entries,
    save: (changes) => saveExamKeyChanges(db, examId, changes),
    getState: () => getEditorState(db, stateId),
    setState: (state) => setEditorState(db, stateId, state),
  };
}

// The route gives the scope already decoded.
export function examKeyEditorPage({ db, examId, scope, addMascot }) {
  return keyEditorPage({ db, bookId: null, scope, addMascot, source: examKeySource(db, examId) });
}

function readFrom(id) {
  try {
    return sessionStorage.getItem(KEY_FROM) === id;
  } catch {
    return false;
  }
}

export function examKeyPage({ db, id, from }) {
  if (from === 'answers') {
    try {
      sessionStorage.setItem(KEY_FROM, id);
    } catch {
      // Without session storage the back button leads to the exam's page.
    }
  }
  const back = readFrom(id) ? '#/answers/exams' : examHref(id);
  const { el, body, title, done } = examFrame('exam-key-page', t('exKeyTitle'), back);
  const stateId = `exam:${id}`;

  (async () => {
    const exam = await getExam(db, id);
    if (!exam) {
      notFound(body);
      return;
    }
    title.textContent = exam.name;
    let state = await getEditorState(db, stateId);
    const { entries } = await loadExamKey(db, id);
    const several = exam.booklets.length > 1;
    const editorHref = (scope) => examHref(id, `key/${encodeURIComponent(scope)}`);
    const part = (label, scope, extra = '') => {
      const { questions } = examQuestions(exam, scope);
      const p = progressOf(questions, entries);
      const complete = p.total > 0 && p.empty === 0;
      return `<a class="list-row clickable key-part" href="${esc(editorHref(scope))}" data-scope="${esc(scope)}">
        <span class="row-main"><span class="row-title">${esc(label)}</span><span class="row-sub">${esc(join([progressText(p.entered, p.total), extra]))}</span>${keyBar(p.entered, p.total, label)}</span>
        ${complete ? `<span class="badge">${esc(t('keyDoneBadge'))}</span>` : ''}${icon('chevron')}</a>`;
    };
    const rows = [part(t('exKeyWhole'), 'all')];
    if (several) for (const b of exam.booklets) rows.push(part(b.title, `b:${b.id}`));
    for (const b of exam.booklets) {
      for (const s of b.sections) {
        const { questions } = examQuestions(exam, `s:${s.id}`);
        const range = exam.numbering !== EXAM_NUMBERING.PER_SUBJECT && questions.length
          ? t('keyScopeRange', { from: questions[0].number, to: questions[questions.length - 1].number }) : '';
        rows.push(part(several ? `${sectionLabel(s)} · ${b.title}` : sectionLabel(s), `s:${s.id}`, range));
      }
    }
    const resumeAt = state.last && state.pos?.[state.last] && examQuestions(exam, state.last).ok ? state.last : null;
    const resume = resumeAt
      ? `<a class="card list-row clickable key-resume" href="${esc(editorHref(resumeAt))}"><span class="row-lead">${icon('play')}</span>
          <span class="row-main"><span class="row-title">${esc(t('keyResume'))}</span>
          <span class="row-sub">${esc(t('keyResumeAt', { scope: scopeTitle(exam, resumeAt), number: state.pos[resumeAt].number }))}</span></span></a>` : '';
    const mode = state.mode ?? 'one';
    const modeCard = (value, name, hint) => `<button type="button" class="mode-card key-mode" data-mode="${value}" aria-pressed="${mode === value}">
      <span class="stack"><span class="mode-name">${esc(name)}</span><span class="mode-text small muted">${esc(hint)}</span></span></button>`;
    body.innerHTML = `${resume}
      <p class="note">${icon('info')}<span>${esc(t('exKeyHint'))}</span></p>
      <div class="row ans-tools">
        ${button(t('exExport'), { kind: 'secondary', cls: 'btn-sm', iconName: 'download', attrs: 'data-act="export"' })}
        ${button(t('exImport'), { kind: 'secondary', cls: 'btn-sm', iconName: 'open', attrs: 'data-act="import"' })}
        <a class="btn btn-secondary btn-sm" href="${esc(examHref(id, 'ai'))}">${icon('sparkle')}<span>${esc(t('aiTitle'))}</span></a>
        <a class="btn btn-ghost btn-sm" href="#/more/share?exam=${esc(encodeURIComponent(id))}">${icon('send')}<span>${esc(t('shareShort'))}</span></a>
      </div>
      <section class="card stack"><h2 class="card-title">${esc(t('keyModeQuestion'))}</h2>
        <div class="mode-cards">${modeCard('one', t('keyModeOne'), t('keyModeOneHint'))}${modeCard('fast', t('keyModeFast'), t('keyModeFastHint'))}</div></section>
      <section class="stack"><h2 class="section-title">${esc(t('keyScopesTitle'))}</h2><div class="card list key-parts">${rows.join('')}</div></section>`;
    body.addEventListener('click', async (e) => {
      const act = e.target.closest('[data-act]')?.dataset.act;
      if (act === 'export') openExamExport({ db, examId: id });
      else if (act === 'import') importExamFile({ db, examId: id });
      const card = e.target.closest('.key-mode');
      if (!card) return;
      for (const c of body.querySelectorAll('.key-mode')) c.setAttribute('aria-pressed', String(c === card));
      state = { ...state, mode: card.dataset.mode };
      try {
        await setEditorState(db, stateId, state);
      } catch (err) {
        toast(t('keySaveFailed', { error: errorText(err) }));
      }
    });
  })().catch((e) => toast(t('errGeneric', { error: errorText(e) }))).finally(done);
  return el;
}

// ---- saving an exam file

export async function openExamExport({ db, examId }) {
  let exam;
  let p;
  try {
    exam = await getExam(db, examId);
    if (!exam) throw Object.assign(new Error('notFound'), { code: 'notFound' });
    p = progressOf(examQuestions(exam, 'all').questions, (await loadExamKey(db, examId)).entries);
  } catch (e) {
    toast(t('kfSaveFailed', { error: errorText(e) }));
    return;
  }
  const hasKey = p.entered > 0;
  const answer = await choose(t('exExportTitle'), `<p class="small muted">${esc(t('exExportHint'))}</p>
    <label class="check-row"><input type="checkbox" class="ex-with-key"${hasKey ? ' checked' : ' disabled'}>
      <span>${esc(hasKey ? t('exExportWithKey', { known: p.known, unknown: p.unknown, blank: p.blank, empty: p.empty }) : t('exExportNoKey'))}</span></label>
    <p class="small muted">${esc(t('kfWhereDialog'))}</p>`,
  [{ label: t('actionCancel'), value: null }, { label: t('kfSaveFile'), value: 'save', kind: 'primary' }],
  { read: (box) => box.querySelector('.ex-with-key').checked });
  if (answer?.value !== 'save') return;
  let built;
  try {
    built = await exportExamFile(db, examId, { includeAnswers: answer.data, appVersion: VERSION });
    const result = await saveTextFile(built.fileName, built.text, { extension: 'vemoexam', label: 'Vemo exam' });
    // Cancelled: the dialog is asked again, so nothing is lost.
    if (!result.saved) {
      await openExamExport({ db, examId });
      return;
    }
  } catch (e) {
    toast(t('kfSaveFailed', { error: errorText(e) }));
    return;
  }
  // The file is saved: a log row that cannot be written is no reason to say otherwise.
  logExamExport(db, { fileName: built.fileName, summary: { examId, ...built.file.stats } }).catch(() => {});
  toast(t('kfSaved', { name: built.fileName }));
}

// ---- opening an exam file

let pendingExamFile = null;

const FILE_ERRORS = {
  notJson: 'impErrNotJson',
  notVemoExam: 'exImpErrNotExam',
  isBookKey: 'exImpErrBookKey',
  newerVersion: 'impErrNewer',
  // The book-key text would be wrong here: this is an exam file of another kind.
  wrongType: 'exImpErrNotExam',
  missingField: 'impErrMissing',
  badStructure: 'exImpErrStructure',
};

export async function startExamImport({ text, fileName = null, examId = null }) {
  const read = parseVemoExamFile(text);
  if (!read.ok) {
    await choose(t('impCantReadTitle'), `<p class="dialog-body">${esc(t(FILE_ERRORS[read.error] ?? 'exImpErrNotExam'))}</p>`,
      [{ label: t('actionConfirm'), value: true, kind: 'primary' }]);
    return;
  }
  pendingExamFile = { file: read.file, fileName, examId };
  location.hash = '#/exams/import';
}

export async function importExamFile({ examId = null } = {}) {
  let file;
  try {
    file = await openTextFile({ extensions: ['vemoexam', 'json'], label: 'Vemo exam' });
  } catch (e) {
    toast(t('kfOpenFailed', { error: errorText(e) }));
    return;
  }
  if (!file) return;
  await startExamImport({ text: file.text, fileName: file.name || null, examId });
}

// The draft of a new exam from a file: no day taken, no notes, subjects matched by name on saving.
const draftFromFile = (exam) => ({
  name: exam.name,
  provider: exam.provider,
  publishedOn: exam.publishedOn,
  takenOn: null,
  notes: null,
  numbering: exam.numbering,
  scoring: exam.scoring,
  booklets: exam.booklets.map((b) => ({
    title: b.title,
    timeLimitMin: b.timeLimitMin,
    sections: b.sections.map((s) => ({ subjectId: null, subjectName: s.subjectName, title: s.title, qFrom: s.qFrom, qTo: s.qTo, qCount: s.qCount, weight: s.weight })),
  })),
});

// Provisional ids, so the draft can be seen as a book; its groups become "new:0", "new:1"…
function provisional(draft) {
  let n = 0;
  const booklets = draft.booklets.map((b, i) => ({
    ...b,
    id: `b${i}`,
    sections: b.sections.map((s, j) => ({ ...s, id: `b${i}s${j}`, qFrom: s.qFrom ?? 1, qTo: s.qTo })),
  }));
  const exam = { ...draft, id: null, booklets };
  const book = examKeyBook(exam);
  const ids = new Map(book.chapters.map((c) => [c.id, `new:${n++}`]));
  return {
    book: { ...book, chapters: book.chapters.map((c) => ({ ...c, id: ids.get(c.id) })) },
    questions: examQuestions(exam, 'all').questions.map((q) => ({ ...q, chapterId: ids.get(q.chapterId) })),
  };
}

export function examImportPage({ db }) {
  const { el, body, done } = examFrame('exam-import', t('impWhereTitle'), '#/exams');
  const job = pendingExamFile;
  (async () => {
    if (!job) {
      body.innerHTML = `<p class="card empty" role="status">${esc(t('impNothingPending'))}</p>`;
      return;
    }
    const { file } = job;
    const exams = await listExams(db);
    const matches = exams.filter((exam) => sameStructure(structureOf(exam), file.exam));
    const questions = file.exam.booklets.reduce((n, b) => n + b.sections.reduce((m, s) => m + ((s.qTo ?? 0) - (s.qFrom ?? 1) + 1), 0), 0);
    const hasAnswers = file.answers.length > 0;
    const first = matches.some((m) => m.id === job.examId) ? job.examId : 'new';
    const choice = (value, label, hint, disabled = false) => `<label class="check-row ex-dest${disabled ? ' off' : ''}">
      <input type="radio" name="ex-dest" value="${esc(value)}"${value === first && !disabled ? ' checked' : ''}${disabled ? ' disabled' : ''}>
      <span class="stack"><span class="row-title">${esc(label)}</span><span class="row-sub">${esc(hint)}</span></span></label>`;
    body.innerHTML = `<section class="card stack"><h2 class="card-title">${esc(file.exam.name)}</h2>
        <p class="small muted">${esc(join([job.fileName, file.exam.provider, numberingName(file.exam.numbering), t('nQuestions', { count: questions }),
    t('impAnswersInFile', { count: file.answers.length }), file.contributor ? t('impContributor', { name: file.contributor }) : null]))}</p></section>
      <p>${esc(t('exImpWhereHint'))}</p>
      <fieldset class="card stack"><legend class="sr-only">${esc(t('impWhereTitle'))}</legend>
        ${choice('new', t('exImpNew'), t('exImpNewHint'))}
        ${matches.map((m) => choice(m.id, t('exImpInto', { name: m.name }), hasAnswers ? t('exImpSameStructure') : t('exImpNoAnswers'), !hasAnswers)).join('')}
      </fieldset>
      ${matches.length ? '' : `<p class="small muted">${esc(t('exImpNoMatch'))}</p>`}
      <div>${button(t('impContinue'), { kind: 'primary', attrs: 'data-act="continue"' })}</div>`;
    body.querySelector('[data-act="continue"]').addEventListener('click', async () => {
      const value = body.querySelector('input[name="ex-dest"]:checked')?.value;
      if (!value) {
        toast(t('impChooseDest'));
        return;
      }
      const input = examImportInput(file);
      if (value === 'new') {
        const draft = draftFromFile(file.exam);
        const { book, questions: qs } = provisional(draft);
        setPendingImport({ input, fileName: job.fileName, kind: 'vemoexam', bookId: null, newBook: null, sel: null,
          exam: { id: null, name: draft.name, book, questions: qs }, newExam: draft });
      } else {
        const exam = await getExam(db, value);
        if (!exam) {
          notFound(body);
          return;
        }
        setPendingImport({ input, fileName: job.fileName, kind: 'vemoexam', bookId: null, newBook: null, sel: null,
          exam: { id: exam.id, name: exam.name, book: examKeyBook(exam), questions: examQuestions(exam, 'all').questions }, newExam: null });
      }
      pendingExamFile = null;
      location.hash = '#/answers/review';
    });
  })().catch((e) => toast(t('errGeneric', { error: errorText(e) }))).finally(done);
  return el;
}
