// The exam form: details, numbering style, negative marking, and the booklets with their
// sections (subject, title, range or count, weight). Problems show as the student types;
// recorded answers are protected; a structure can be copied from an exam or a template.

import { digits, t } from '../i18n.js';
import { button, choose, esc, focusSoon, h, icon, setLeaveGuard, switchEl, toast } from '../ui.js';
import { normalizeDigits, parseWhole } from '../core/numbers.js';
import { jalaliText, parseJalaliDate } from '../core/study.js';
import {
  DEFAULT_PROVIDERS, EXAM_LIMITS, EXAM_NUMBERING, EXAM_NUMBERINGS, draftFromStructure, examQuestions, sectionCount,
  structureEditImpact, structureOf, validateExamDraft,
} from '../core/exam.js';
import { listSubjects } from '../data/repos.js';
import { examRecords, getExam, listExams, listProviders, saveExam } from '../data/exams.js';
import { deleteTemplate, listTemplates, renameTemplate } from '../data/exam-keys.js';
import { routeOf } from '../router.js';
import { examFrame, examHref, notFound, numberingName, pickExam } from './exams.js';

const { CONTINUOUS, PER_SUBJECT } = EXAM_NUMBERING;
const NUMBER_MAX = 4;
const DATE_MAX = 12;
const TEMPLATE_NAME_MAX = 120;
const errorText = (e) => e?.code ?? e?.message ?? String(e);

let rowKeys = 0;
const nextKey = () => `r${++rowKeys}`;
const shown = (n) => (Number.isFinite(n) ? digits(n) : '');

const emptySection = (from) => ({ key: nextKey(), id: null, subjectId: '', title: '', from: from === null ? '' : shown(from), to: '', count: '', weight: '' });
const emptyBooklet = (perSubject) => ({ key: nextKey(), id: null, title: '', time: '', sections: [emptySection(perSubject ? null : 1)] });

// A weight as typed: Persian or ASCII digits, "٫" or "," as the decimal point; empty weighs 1.
export function readWeight(text) {
  const clean = normalizeDigits(String(text ?? '')).trim().replace('٫', '.').replace(',', '.');
  if (clean === '') return 1;
  return /^[0-9]+(\.[0-9]+)?$/.test(clean) ? Number(clean) : NaN;
}

const readDate = (text) => parseJalaliDate(text);

function rowsFromStructure(structure, subjects, perSubject) {
  const names = new Map(subjects.map((s) => [s.id, s.name]));
  return structure.booklets.map((b) => ({
    key: nextKey(),
    id: b.id ?? null,
    title: b.title ?? '',
    time: b.timeLimitMin ? shown(b.timeLimitMin) : '',
    sections: b.sections.map((s) => {
      const subjectName = s.subjectId ? names.get(s.subjectId) ?? s.subjectName : null;
      const count = perSubject ? sectionCount(s) || s.qCount || null : null;
      return {
        key: nextKey(),
        id: s.id ?? null,
        subjectId: s.subjectId ?? '',
        title: subjectName && s.title === subjectName ? '' : s.title ?? '',
        from: perSubject ? '' : shown(s.qFrom),
        to: perSubject ? '' : shown(s.qTo),
        count: perSubject ? shown(count) : '',
        weight: s.weight && s.weight !== 1 ? shown(s.weight) : '',
      };
    }),
  }));
}

export function examEditorPage({ db, id = null, from = null }) {
  const route = routeOf(location.hash);
  const editing = id !== null;
  const { el, body, done } = examFrame('exam-editor', t(editing ? 'exEditTitle' : 'exNewTitle'), editing ? examHref(id) : '#/exams');
  let form = null;
  let stored = null;
  let records = [];
  let subjects = [];
  let providers = [];
  let tried = false;
  let snapshot = '';
  const snapshotOf = () => JSON.stringify(form);
  setLeaveGuard({ route, dirty: () => form !== null && snapshotOf() !== snapshot });

  const perSubject = () => form.numbering === PER_SUBJECT;
  const subjectName = (sid) => subjects.find((s) => s.id === sid)?.name ?? null;
  const bookletTitle = (b, i) => b.title.trim() || (form.numbering === CONTINUOUS ? t('exBookletDefault') : t('exBookletN', { n: i + 1 }));

  function draft() {
    return {
      id: stored?.id ?? null,
      name: form.name,
      provider: form.provider,
      publishedOn: readDate(form.published),
      takenOn: readDate(form.taken),
      notes: form.notes,
      numbering: form.numbering,
      scoring: { negative: form.negative },
      booklets: form.booklets.map((b, i) => ({
        id: b.id,
        title: bookletTitle(b, i),
        timeLimitMin: b.time.trim() === '' ? null : parseWhole(b.time),
        sections: b.sections.map((s) => {
          const base = { id: s.id, subjectId: s.subjectId || null, subjectName: subjectName(s.subjectId), title: s.title.trim(), weight: readWeight(s.weight) };
          if (perSubject()) {
            const count = parseWhole(s.count);
            return { ...base, qFrom: 1, qTo: count, qCount: count };
          }
          return { ...base, qFrom: parseWhole(s.from), qTo: parseWhole(s.to) };
        }),
      })),
    };
  }

  // ---- drawing

  const numberingCard = (value) => {
    const example = {
      [CONTINUOUS]: `${t('exExampleFa')} 1–25 · ${t('exExampleAr')} 26–50`,
      [EXAM_NUMBERING.BOOKLETS]: `${t('exExampleGeneral')} 1–50 · ${t('exExampleSpecial')} 1–60`,
      [PER_SUBJECT]: `${t('exExampleFa')} 1–25 · ${t('exExampleAr')} 1–25`,
    }[value];
    return `<label class="mode-card" data-mode="${value}"><input type="radio" name="ex-numbering" value="${value}"${form.numbering === value ? ' checked' : ''}>
      <span class="mode-text"><span class="mode-name">${esc(numberingName(value))}</span><span class="small muted">${esc(t(`exNumHint_${value}`))}</span>
      <span class="mode-example" aria-hidden="true">${esc(digits(example))}</span></span></label>`;
  };

  const field = (idName, label, value, max, { hint = '', numeric = false, multiline = false, list = '' } = {}) => {
    const attrs = `id="ex-${idName}" data-field="${idName}" maxlength="${max}" aria-describedby="ex-${idName}-err${hint ? ` ex-${idName}-hint` : ''}"${list ? ` list="${list}"` : ''}`;
    const control = multiline
      ? `<textarea class="input" ${attrs} rows="3">${esc(value)}</textarea>`
      : `<input class="input" type="text" autocomplete="off" ${attrs}${numeric ? ' inputmode="numeric"' : ''} value="${esc(value)}">`;
    return `<div class="field" data-for="${idName}"><label for="ex-${idName}">${esc(label)}</label>${control}
      ${hint ? `<span class="field-hint" id="ex-${idName}-hint">${esc(hint)}</span>` : ''}<span class="field-error" id="ex-${idName}-err" hidden></span></div>`;
  };

  function sectionRecords(b, s) {
    if (!s.id) return 0;
    if (perSubject()) return records.filter((r) => r.sectionId === s.id).length;
    const qFrom = parseWhole(s.from);
    const qTo = parseWhole(s.to);
    return records.filter((r) => r.bookletId === b.id && r.number >= qFrom && r.number <= qTo).length;
  }

  function sectionHtml(b, s, i, count) {
    const k = s.key;
    const tool = (act, name, label, off) => `<button type="button" class="icon-btn" data-act="${act}" data-key="${k}" aria-label="${esc(label)}" title="${esc(label)}"${off ? ' disabled' : ''}>${icon(name)}</button>`;
    const input = (f, label, max, numeric = true, placeholder = '') => `<span class="field ex-f-${f}"><label for="ex-${k}-${f}">${esc(label)}</label>
      <input class="input" type="text" autocomplete="off" id="ex-${k}-${f}" data-sf="${f}" data-key="${k}" maxlength="${max}"${numeric ? ' inputmode="numeric"' : ''}
        aria-describedby="ex-${k}-err"${placeholder ? ` placeholder="${esc(placeholder)}"` : ''} value="${esc(s[f])}"></span>`;
    const options = `<option value="">${esc(t('booksNoSubject'))}</option>`
      + subjects.map((sub) => `<option value="${esc(sub.id)}"${sub.id === s.subjectId ? ' selected' : ''}>${esc(sub.name)}</option>`).join('');
    const numbers = perSubject() ? input('count', t('chapterCountLabel'), NUMBER_MAX) : input('from', t('chapterFromLabel'), NUMBER_MAX) + input('to', t('chapterToLabel'), NUMBER_MAX);
    const recorded = sectionRecords(b, s);
    return `<div class="ex-section" data-key="${k}"><span class="ex-pos">${esc(digits(i + 1))}</span>
      <span class="field"><label for="ex-${k}-subject">${esc(t('exSectionSubject'))}</label><select class="input" id="ex-${k}-subject" data-sf="subjectId" data-key="${k}">${options}</select></span>
      ${input('title', t('exSectionTitle'), EXAM_LIMITS.title, false, subjectName(s.subjectId) ?? t('exSectionTitle'))}
      ${numbers}${input('weight', t('exWeight'), NUMBER_MAX, false, '1')}
      <span class="ex-tools">${tool('s-up', 'up', t('actionMoveUp'), i === 0)}${tool('s-down', 'down', t('actionMoveDown'), i === count - 1)}${tool('s-del', 'trash', t('actionDelete'), false)}</span>
      ${recorded ? `<span class="badge">${esc(t('exSectionRecords', { count: recorded }))}</span>` : ''}
      <span class="field-error" id="ex-${k}-err" hidden></span></div>`;
  }

  function bookletHtml(b, i) {
    const k = b.key;
    const count = form.booklets.length;
    const tool = (act, name, label, off) => `<button type="button" class="icon-btn" data-act="${act}" data-key="${k}" aria-label="${esc(label)}" title="${esc(label)}"${off ? ' disabled' : ''}>${icon(name)}</button>`;
    const placeholder = form.numbering === CONTINUOUS ? t('exBookletDefault') : t('exBookletTitle');
    return `<section class="card stack ex-booklet-card" data-key="${k}"><div class="row">
        <span class="ex-pos">${esc(digits(i + 1))}</span>
        <span class="field"><label for="ex-${k}-btitle">${esc(t('exBookletTitle'))}</label><input class="input" type="text" id="ex-${k}-btitle" data-bf="title" data-key="${k}" maxlength="${EXAM_LIMITS.title}" placeholder="${esc(placeholder)}" value="${esc(b.title)}" autocomplete="off"></span>
        <span class="field"><label for="ex-${k}-time">${esc(t('exTimeLimit'))}</label><input class="input" type="text" inputmode="numeric" id="ex-${k}-time" data-bf="time" data-key="${k}" maxlength="${NUMBER_MAX}" placeholder="${esc(t('exTimeLimitHint'))}" value="${esc(b.time)}" autocomplete="off"></span>
        <span class="ex-tools">${tool('b-up', 'up', t('actionMoveUp'), i === 0)}${tool('b-down', 'down', t('actionMoveDown'), i === count - 1)}</span>
        ${button(t('exDeleteBooklet'), { kind: 'ghost', cls: 'btn-sm', iconName: 'trash', attrs: `data-act="b-del" data-key="${k}"` })}
      </div>
      <div class="stack ex-sections">${b.sections.length ? b.sections.map((s, j) => sectionHtml(b, s, j, b.sections.length)).join('') : `<p class="muted">${esc(t('exNoSections'))}</p>`}</div>
      <div>${button(t('exAddSection'), { kind: 'secondary', cls: 'btn-sm', iconName: 'plus', attrs: `data-act="s-add" data-key="${k}"` })}</div></section>`;
  }

  function drawBooklets() {
    const slot = body.querySelector('.ex-booklets');
    slot.innerHTML = form.booklets.map(bookletHtml).join('');
    body.querySelector('[data-act="b-add"]').hidden = form.numbering === CONTINUOUS && form.booklets.length >= 1;
    check();
  }

  function draw() {
    const suggestions = [...new Set([...providers, ...DEFAULT_PROVIDERS])];
    body.innerHTML = `<form class="stack ex-form" novalidate>
      ${editing ? '' : `<div class="row">${button(t('exCopyFrom'), { kind: 'secondary', cls: 'btn-sm', attrs: 'data-act="copy"' })}
        ${button(t('exFromTemplate'), { kind: 'secondary', cls: 'btn-sm', attrs: 'data-act="template"' })}</div>
        <p class="small muted">${esc(t('exNoHardcoded'))}</p>`}
      <section class="card stack">
        ${field('name', t('exNameLabel'), form.name, EXAM_LIMITS.name, { hint: t('exNameHint') })}
        ${field('provider', t('exProviderLabel'), form.provider, EXAM_LIMITS.provider, { hint: t('exProviderHint'), list: 'ex-providers' })}
        <datalist id="ex-providers">${suggestions.map((p) => `<option value="${esc(p)}"></option>`).join('')}</datalist>
        ${field('published', t('exPublishedLabel'), form.published, DATE_MAX, { hint: t('exDateHint'), numeric: true })}
        ${field('taken', t('exTakenLabel'), form.taken, DATE_MAX, { hint: t('exDateHint'), numeric: true })}
        ${field('notes', t('exNotesLabel'), form.notes, EXAM_LIMITS.notes, { multiline: true })}
      </section>
      <section class="card stack"><h2 class="card-title">${esc(t('exNumberingTitle'))}</h2>
        <fieldset><legend>${esc(t('exNumberingQuestion'))}</legend><div class="mode-cards">${EXAM_NUMBERINGS.map(numberingCard).join('')}</div></fieldset>
        <label class="check-row ex-negative">${switchEl(form.negative, 'id="ex-negative" data-act="negative"')}<span class="stack"><span>${esc(t('exNegativeLabel'))}</span><span class="small muted">${esc(t('exNegativeHint'))}</span></span></label>
      </section>
      <section class="stack"><h2 class="section-title">${esc(t('exStructureTitle'))}</h2><div class="stack ex-booklets"></div>
        <div>${button(t('exAddBooklet'), { kind: 'secondary', iconName: 'plus', attrs: 'data-act="b-add"' })}</div></section>
      <div class="notes stack ex-notes-list" aria-live="polite"></div>
      <div class="row"><span class="spacer"></span>
        <a class="btn btn-ghost" href="${esc(editing ? examHref(id) : '#/exams')}"><span>${esc(t('actionCancel'))}</span></a>
        ${button(t('actionSave'), { kind: 'primary', iconName: 'check', attrs: 'type="submit" data-act="save"' })}</div>
    </form>`;
    drawBooklets();
  }

  // ---- checking

  const note = (kind, text, extra = '') => `<p class="note ${kind}">${icon(kind === 'error' ? 'alert' : 'info')}<span>${esc(text)}</span>${extra}</p>`;
  const SECTION_ERRORS = { badRange: 'errChapterRange', badCount: 'errChapterCount', noSectionTitle: 'exErrSectionTitle', badWeight: 'exErrWeight' };
  const AT_ONCE = new Set(['overlap', 'badWeight']);
  const sectionName = (s) => s.title.trim() || subjectName(s.subjectId) || '';

  function check() {
    const d = draft();
    const { errors, warnings } = validateExamDraft(d);
    const blockers = editing && stored ? structureEditImpact({ oldExam: stored, draft: d, records }).blockers : [];
    const setError = (idName, text) => {
      const errEl = body.querySelector(`#ex-${idName}-err`);
      const input = body.querySelector(`#ex-${idName}`);
      if (!errEl) return;
      errEl.hidden = !text;
      errEl.textContent = text ?? '';
      input?.setAttribute('aria-invalid', text ? 'true' : 'false');
    };
    const fieldErrors = new Map();
    const rowErrors = new Map();
    const notes = [note('info', t('exTotalQuestions', { count: examQuestions(d, 'all').questions.length }))];
    for (const error of errors) {
      if (error.field) {
        const name = { name: 'name', provider: 'provider', notes: 'notes', publishedOn: 'published', takenOn: 'taken' }[error.field];
        const text = error.code === 'nameRequired' ? t('exErrName') : error.code === 'tooLong' ? t('errNameTooLong') : t('exErrDate');
        if (name && !fieldErrors.has(name)) fieldErrors.set(name, text);
        continue;
      }
      if (error.section !== undefined) {
        if (!tried && !AT_ONCE.has(error.code)) continue;
        const row = form.booklets[error.booklet]?.sections[error.section];
        if (!row || rowErrors.has(row.key)) continue;
        rowErrors.set(row.key, error.code === 'overlap' ? t('exErrOverlap', { other: digits(error.other + 1) }) : t(SECTION_ERRORS[error.code] ?? 'errChapterRange'));
        continue;
      }
      if (error.code === 'emptyBooklet' && !tried) continue;
      const booklet = digits((error.booklet ?? 0) + 1);
      const text = {
        continuousOneBooklet: () => t('exErrOneBooklet'),
        noBooklets: () => t('exErrNoBooklets'),
        emptyBooklet: () => t('exErrEmptyBooklet', { booklet }),
        badTimeLimit: () => t('exErrTimeLimit', { booklet }),
        noBookletTitle: () => t('exErrBookletTitle', { booklet }),
      }[error.code]?.() ?? t('exErrTooMany', { max: EXAM_LIMITS.maxQuestions });
      notes.push(note('error', text));
    }
    const oldBooklet = (bid) => stored?.booklets.find((b) => b.id === bid);
    for (const blocker of blockers) {
      const b = form.booklets.find((x) => x.id === blocker.bookletId);
      const bName = b ? bookletTitle(b, form.booklets.indexOf(b)) : oldBooklet(blocker.bookletId)?.title ?? '';
      let sName = '';
      for (const x of form.booklets) for (const s of x.sections) if (s.id === blocker.sectionId) sName = sectionName(s);
      if (!sName) for (const x of stored.booklets) for (const s of x.sections) if (s.id === blocker.sectionId) sName = s.title;
      const text = {
        numberingChange: () => t('exBlockNumbering', { count: blocker.count }),
        bookletRemoved: () => t('exBlockBooklet', { booklet: bName, count: blocker.count }),
        sectionRemoved: () => t('exBlockSection', { section: sName, count: blocker.count }),
        countBelow: () => t('exBlockCount', { section: sName, count: blocker.count }),
        uncovered: () => t('exBlockUncovered', { booklet: bName, count: blocker.count }),
      }[blocker.code]?.() ?? t('exErrDbRecords');
      notes.push(note('error', text));
    }
    for (const warning of warnings) {
      const b = form.booklets[warning.booklet];
      const name = b ? b.title.trim() || digits(warning.booklet + 1) : '';
      if (warning.code === 'gap') notes.push(note('warn', t('exWarnGap', { booklet: name, from: digits(warning.from), to: digits(warning.to) })));
      else if (warning.code === 'unordered') {
        notes.push(note('warn', t('exWarnOrder'), button(t('exSortRanges'), { kind: 'ghost', cls: 'btn-sm', attrs: `data-act="sort" data-key="${b?.key ?? ''}"` })));
      }
    }
    for (const idName of ['name', 'provider', 'notes', 'published', 'taken']) setError(idName, tried ? fieldErrors.get(idName) : null);
    for (const b of form.booklets) for (const s of b.sections) setError(s.key, rowErrors.get(s.key) ?? null);
    body.querySelector('.ex-notes-list').innerHTML = notes.join('');
    return { ok: errors.length === 0 && blockers.length === 0, d };
  }

  // ---- editing

  const findBooklet = (key) => form.booklets.find((b) => b.key === key);
  const findSection = (key) => {
    for (const b of form.booklets) {
      const i = b.sections.findIndex((s) => s.key === key);
      if (i >= 0) return { b, i, s: b.sections[i] };
    }
    return null;
  };
  const swap = (list, i, j) => {
    if (j < 0 || j >= list.length) return;
    [list[i], list[j]] = [list[j], list[i]];
  };

  function changeNumbering(next) {
    const before = form.numbering;
    if (before === next) return;
    if (next === PER_SUBJECT) {
      for (const b of form.booklets) {
        for (const s of b.sections) {
          const qFrom = parseWhole(s.from);
          const qTo = parseWhole(s.to);
          s.count = Number.isInteger(qFrom) && Number.isInteger(qTo) && qTo >= qFrom ? shown(qTo - qFrom + 1) : '';
        }
      }
    } else if (before === PER_SUBJECT) {
      for (const b of form.booklets) {
        let at = 1;
        for (const s of b.sections) {
          const count = parseWhole(s.count);
          if (!Number.isInteger(count) || count < 1) continue;
          s.from = shown(at);
          s.to = shown(at + count - 1);
          at += count;
        }
      }
    }
    form.numbering = next;
    drawBooklets();
  }

  async function recordsRefusal(count, key) {
    await choose(t('exCantDeleteTitle'), `<p class="dialog-body">${esc(t(key, { count }))}</p>`, [{ label: t('actionConfirm'), value: true, kind: 'primary' }]);
  }

  function applyStructure(structure) {
    const made = draftFromStructure(structure, subjects);
    form.numbering = made.numbering;
    form.negative = made.scoring.negative;
    form.booklets = rowsFromStructure(made, subjects, made.numbering === PER_SUBJECT).map((b) => ({ ...b, id: null, sections: b.sections.map((s) => ({ ...s, id: null })) }));
    draw();
    toast(t('exCopied'));
  }

  async function copyExam() {
    const others = (await listExams(db)).filter((exam) => exam.id !== id);
    if (others.length === 0) {
      toast(t('exNoneToCopy'));
      return;
    }
    const chosen = await pickExam(t('exCopyFrom'), others);
    const exam = chosen ? others.find((x) => x.id === chosen) : null;
    if (exam) applyStructure(structureOf(exam));
  }

  async function fromTemplate() {
    let templates = await listTemplates(db);
    if (templates.length === 0) {
      await choose(t('exFromTemplate'), `<p class="dialog-body">${esc(t('exNoTemplates'))}</p>`, [{ label: t('actionConfirm'), value: true, kind: 'primary' }]);
      return;
    }
    const rowHtml = (tpl, i) => `<div class="row ex-template" data-id="${esc(tpl.id)}">
      <label class="check-row"><input type="radio" name="ex-template" value="${esc(tpl.id)}"${i === 0 ? ' checked' : ''}>
        <span class="stack"><span class="row-title ex-template-name">${esc(tpl.name)}</span><span class="row-sub">${esc(numberingName(tpl.structure.numbering))}</span></span></label>
      <button type="button" class="btn btn-ghost btn-sm" data-tpl="rename"><span>${esc(t('exTemplateRename'))}</span></button>
      <button type="button" class="icon-btn" data-tpl="delete" aria-label="${esc(t('actionDelete'))}" title="${esc(t('actionDelete'))}">${icon('trash')}</button></div>`;
    const asked = choose(t('exFromTemplate'), `<div class="stack ex-templates">${templates.map(rowHtml).join('')}</div>`, [
      { label: t('actionCancel'), value: null }, { label: t('impContinue'), value: 'go', kind: 'primary' },
    ], {
      read: (box) => box.querySelector('input[name="ex-template"]:checked')?.value ?? null,
      cls: 'ex-template-picker',
    });
    const boxes = document.querySelectorAll('.ex-template-picker');
    templateTools(boxes[boxes.length - 1]);
    const answer = await asked;
    if (answer?.value === 'go' && answer.data) {
      templates = await listTemplates(db);
      const tpl = templates.find((x) => x.id === answer.data);
      if (tpl) applyStructure(tpl.structure);
    }
  }

  // Rename and delete act inside the open picker.
  const templateTools = (box) => box?.addEventListener('click', async (e) => {
    const act = e.target.closest('[data-tpl]');
    if (!act) return;
    const rowEl = act.closest('.ex-template');
    const tplId = rowEl.dataset.id;
    if (act.dataset.tpl === 'delete') {
      await deleteTemplate(db, tplId);
      rowEl.remove();
      toast(t('exTemplateDeleted'));
      return;
    }
    const nameEl = rowEl.querySelector('.ex-template-name');
    if (rowEl.querySelector('.ex-template-field')) return;
    const fieldId = `ex-tpl-${tplId}`;
    const wrap = h(`<span class="row ex-template-field"><label class="sr-only" for="${esc(fieldId)}">${esc(t('exTemplateName'))}</label>
      <input class="input" id="${esc(fieldId)}" maxlength="${TEMPLATE_NAME_MAX}" value="${esc(nameEl.textContent)}" autocomplete="off">
      <button type="button" class="btn btn-secondary btn-sm"><span>${esc(t('actionSave'))}</span></button></span>`);
    rowEl.appendChild(wrap);
    const input = wrap.querySelector('input');
    const save = async () => {
      try {
        nameEl.textContent = await renameTemplate(db, tplId, input.value);
        wrap.remove();
        toast(t('exTemplateRenamed'));
      } catch (err) {
        toast(err?.code === 'nameRequired' ? t('exErrName') : t('errGeneric', { error: errorText(err) }));
      }
    };
    wrap.querySelector('button').addEventListener('click', save);
    input.addEventListener('keydown', (ev) => {
      if (ev.key !== 'Enter') return;
      ev.preventDefault();
      ev.stopPropagation();
      save();
    });
    input.focus();
  });

  async function onAct(act, key) {
    if (act === 'copy') return copyExam();
    if (act === 'template') return fromTemplate();
    if (act === 'negative') {
      form.negative = !form.negative;
      body.querySelector('#ex-negative').setAttribute('aria-checked', String(form.negative));
      return undefined;
    }
    if (act === 'b-add') {
      form.booklets.push(emptyBooklet(perSubject()));
      drawBooklets();
      focusSoon(() => body.querySelector(`#ex-${form.booklets[form.booklets.length - 1].key}-btitle`));
      return undefined;
    }
    if (act === 'sort') {
      const b = findBooklet(key);
      if (b) b.sections.sort((x, y) => (parseWhole(x.from) || 0) - (parseWhole(y.from) || 0));
      drawBooklets();
      return undefined;
    }
    if (act.startsWith('b-')) {
      const i = form.booklets.findIndex((b) => b.key === key);
      if (i < 0) return undefined;
      if (act === 'b-up') swap(form.booklets, i, i - 1);
      if (act === 'b-down') swap(form.booklets, i, i + 1);
      if (act === 'b-del') {
        const b = form.booklets[i];
        const count = b.id ? records.filter((r) => r.bookletId === b.id).length : 0;
        if (count > 0) return recordsRefusal(count, 'exCantDeleteBooklet');
        form.booklets.splice(i, 1);
      }
      drawBooklets();
      return undefined;
    }
    if (act === 's-add') {
      const b = findBooklet(key);
      const top = Math.max(0, ...b.sections.map((s) => parseWhole(s.to)).filter(Number.isInteger));
      b.sections.push(emptySection(perSubject() ? null : top + 1));
      drawBooklets();
      focusSoon(() => body.querySelector(`#ex-${b.sections[b.sections.length - 1].key}-subject`));
      return undefined;
    }
    const found = findSection(key);
    if (!found) return undefined;
    if (act === 's-up') swap(found.b.sections, found.i, found.i - 1);
    if (act === 's-down') swap(found.b.sections, found.i, found.i + 1);
    if (act === 's-del') {
      const count = perSubject() ? sectionRecords(found.b, found.s) : 0;
      if (count > 0) return recordsRefusal(count, 'exCantDeleteSection');
      found.b.sections.splice(found.i, 1);
    }
    drawBooklets();
    return undefined;
  }

  async function save() {
    tried = true;
    const { ok, d } = check();
    if (!ok) {
      body.querySelector('[aria-invalid="true"], .note.error')?.scrollIntoView({ block: 'center' });
      toast(t('bookFixFirst'));
      return;
    }
    try {
      const saved = await saveExam(db, d);
      toast(t('exSaved'));
      setLeaveGuard(null);
      location.hash = examHref(saved);
    } catch (e) {
      const code = String(e?.code ?? '');
      if (code === 'recordsWouldBreak') {
        records = await examRecords(db, id);
        check();
        toast(t('bookFixFirst'));
      } else if (code.includes('has_records') || code.includes('below_records')) toast(t('exErrDbRecords'));
      else toast(t('errGeneric', { error: errorText(e) }));
    }
  }

  body.addEventListener('click', (e) => {
    const target = e.target.closest('[data-act]');
    if (!target || target.dataset.act === 'save') return;
    e.preventDefault();
    Promise.resolve(onAct(target.dataset.act, target.dataset.key)).catch((err) => toast(t('errGeneric', { error: errorText(err) })));
  });
  body.addEventListener('submit', (e) => {
    e.preventDefault();
    save();
  });
  body.addEventListener('input', (e) => {
    const target = e.target;
    if (target.dataset.field) form[target.dataset.field] = target.value;
    else if (target.dataset.bf) findBooklet(target.dataset.key)[target.dataset.bf] = target.value;
    else if (target.dataset.sf && target.dataset.sf !== 'subjectId') findSection(target.dataset.key).s[target.dataset.sf] = target.value;
    else return;
    check();
  });
  body.addEventListener('change', (e) => {
    const target = e.target;
    if (target.name === 'ex-numbering') changeNumbering(target.value);
    else if (target.dataset.sf === 'subjectId') {
      findSection(target.dataset.key).s.subjectId = target.value;
      drawBooklets();
      body.querySelector(`#${CSS.escape(target.id)}`)?.focus();
    }
  });

  (async () => {
    [subjects, providers] = await Promise.all([listSubjects(db), listProviders(db)]);
    form = { name: '', provider: '', published: '', taken: '', notes: '', numbering: CONTINUOUS, negative: true, booklets: [emptyBooklet(false)] };
    if (editing) {
      stored = await getExam(db, id);
      if (!stored) {
        form = null;
        notFound(body);
        return;
      }
      records = await examRecords(db, id);
      const day = (iso) => (iso ? digits(jalaliText(iso)) : '');
      form = {
        name: stored.name,
        provider: stored.provider ?? '',
        published: day(stored.publishedOn),
        taken: day(stored.takenOn),
        notes: stored.notes ?? '',
        numbering: stored.numbering,
        negative: stored.scoring.negative,
        booklets: rowsFromStructure(stored, subjects, stored.numbering === PER_SUBJECT),
      };
    } else if (from && from.startsWith('copy:')) {
      const source = await getExam(db, from.slice(5));
      if (source) {
        const made = draftFromStructure(structureOf(source), subjects);
        form.numbering = made.numbering;
        form.negative = made.scoring.negative;
        form.booklets = rowsFromStructure(made, subjects, made.numbering === PER_SUBJECT).map((b) => ({ ...b, id: null, sections: b.sections.map((s) => ({ ...s, id: null })) }));
      }
    }
    draw();
    snapshot = snapshotOf();
    if (!editing) focusSoon(() => body.querySelector('#ex-name'));
  })().catch((e) => toast(t('errGeneric', { error: errorText(e) }))).finally(done);
  return el;
}
