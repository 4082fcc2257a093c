// More → Subjects: rename, add, remove and reorder the subjects, grouped by category.

import { digits, t } from '../i18n.js';
import { button, dialog, esc, fieldError, h, icon, openModal, segmented, toast } from '../ui.js';
import { addSubject, deleteSubject, listSubjects, moveSubject, subjectUsage, updateSubject } from '../data/repos.js';
import { CATEGORIES, GRADES } from '../core/tracks.js';

const CATEGORY_KEYS = { specialized: 'categorySpecialized', general: 'categoryGeneral', other: 'categoryOther' };
const NAME_MAX = 80;
// Refusals that belong under the name field; anything else is a toast.
const NAME_ERRORS = { nameRequired: 'errNameRequired', duplicateName: 'errDuplicateName', nameTooLong: 'errNameTooLong' };

const failureText = (e) => t('errGeneric', { error: e?.message ?? String(e) });

function rowHtml(subject, index, count) {
  const grade = subject.grade ? `<span class="row-sub">${esc(t('gradeN', { grade: subject.grade }))}</span>` : '';
  const tool = (act, name, label, off) => `<button type="button" class="icon-btn" data-act="${act}"`
    + ` aria-label="${esc(label)}" title="${esc(label)}"${off ? ' disabled' : ''}>${icon(name)}</button>`;
  return `<div class="subject-row" data-id="${esc(subject.id)}">`
    + `<div class="subject-name"><span class="row-title">${esc(subject.name)}</span>${grade}</div>`
    + tool('up', 'up', t('actionMoveUp'), index === 0)
    + tool('down', 'down', t('actionMoveDown'), index === count - 1)
    + tool('edit', 'edit', t('actionEdit'), false)
    + '</div>';
}

function groupHtml(category, subjects) {
  const rows = subjects.length
    ? subjects.map((s, i) => rowHtml(s, i, subjects.length)).join('')
    : `<p class="subject-row muted subjects-empty">${esc(t('subjectsEmptyGroup'))}</p>`;
  return `<section class="subject-group" data-category="${esc(category)}">`
    + `<h2 class="section-title">${esc(t(CATEGORY_KEYS[category]))}</h2>`
    + `<div class="card list">${rows}`
    + `<button type="button" class="list-row clickable subject-add" data-add="${esc(category)}">`
    + `<span class="row-lead">${icon('plus')}</span><span class="row-main"><span class="row-title">${esc(t('subjectAdd'))}</span></span>`
    + '</button></div></section>';
}

function deleteBody(usage) {
  const others = usage.examSections + usage.planTasks + usage.sessions;
  if (usage.books > 0 && others > 0) return t('subjectDeleteUsedBooksAndMore', { books: usage.books, count: others });
  if (usage.books > 0) return t('subjectDeleteUsedBooks', { books: usage.books });
  if (others > 0) return t('subjectDeleteUsed', { count: others });
  return t('subjectDeleteBody');
}

export function subjectsPage({ db }) {
  const el = h(`<div class="page subjects-page">
    <div class="page-head">
      <a class="icon-btn" href="#/more" aria-label="${esc(t('actionBack'))}" title="${esc(t('actionBack'))}">${icon('chevron', 'flip-ltr')}</a>
      <div>
        <h1 class="page-title">${esc(t('subjectsTitle'))}</h1>
        <p class="page-sub">${esc(t('subjectsHint'))}</p>
      </div>
    </div>
    <div class="subject-groups"></div>
  </div>`);
  const host = el.querySelector('.subject-groups');
  let subjects = [];
  let busy = false;

  async function draw() {
    try {
      subjects = await listSubjects(db);
    } catch (e) {
      toast(failureText(e));
      return;
    }
    host.innerHTML = CATEGORIES.map((cat) => groupHtml(cat, subjects.filter((s) => s.category === cat))).join('');
  }

  // A redraw replaces the rows; the keyboard goes on from the row it was working on (or, when that
  // row is gone, from its group's add row) instead of falling back to the start of the window.
  function refocus(id, category) {
    const row = id ? host.querySelector(`.subject-row[data-id="${CSS.escape(id)}"]`) : null;
    const target = row?.querySelector('[data-act="edit"]')
      ?? host.querySelector(`.subject-add[data-add="${CSS.escape(category ?? '')}"]`);
    target?.focus({ preventScroll: false });
  }

  async function move(id, delta) {
    if (busy) return;
    busy = true;
    try {
      await moveSubject(db, id, delta);
    } catch (e) {
      toast(failureText(e));
    } finally {
      busy = false;
    }
    await draw();
    // Keep the keyboard on the row that moved.
    const row = host.querySelector(`.subject-row[data-id="${CSS.escape(id)}"]`);
    const again = row?.querySelector(`[data-act="${delta < 0 ? 'up' : 'down'}"]:not(:disabled)`)
      ?? row?.querySelector('[data-act="edit"]');
    again?.focus({ preventScroll: true });
  }

  function openForm(subject, category) {
    let chosenCategory = subject?.category ?? category;
    let chosenGrade = subject?.grade ?? null;
    const box = h(`<form class="dialog glass subject-form" role="dialog" aria-modal="true" aria-labelledby="subject-form-title" novalidate>
      <h2 class="dialog-title" id="subject-form-title">${esc(t(subject ? 'subjectEdit' : 'subjectAdd'))}</h2>
      <div class="row subject-fields">
        <div class="field subject-name-field">
          <label for="subject-name">${esc(t('subjectName'))}</label>
          <input class="input" id="subject-name" type="text" maxlength="${NAME_MAX}" autocomplete="off"
            placeholder="${esc(t('subjectNameHint'))}" value="${esc(subject?.name ?? '')}">
          <span class="field-error" id="subject-name-error" hidden></span>
        </div>
        <div class="field subject-category-field"><span class="field-label" id="subject-category-label">${esc(t('subjectCategory'))}</span></div>
        <div class="field subject-grade-field"><span class="field-label" id="subject-grade-label">${esc(t('subjectGrade'))}</span></div>
      </div>
      <div class="dialog-actions">
        ${subject ? button(t('actionDelete'), { kind: 'danger', attrs: 'data-act="delete"' }) : ''}
        <span class="spacer"></span>
        ${button(t('actionCancel'), { kind: 'ghost', attrs: 'data-act="cancel"' })}
        ${button(t('actionSave'), { kind: 'primary', attrs: 'type="submit" data-act="save"' })}
      </div>
    </form>`);
    box.querySelector('.subject-category-field').appendChild(segmented(
      CATEGORIES.map((c) => ({ value: c, label: t(CATEGORY_KEYS[c]) })),
      chosenCategory,
      (v) => { chosenCategory = v; },
      { labelledBy: 'subject-category-label' },
    ));
    box.querySelector('.subject-grade-field').appendChild(segmented(
      [{ value: '', label: t('gradeAll') }, ...GRADES.map((g) => ({ value: String(g), label: digits(g) }))],
      chosenGrade === null ? '' : String(chosenGrade),
      (v) => { chosenGrade = v === '' ? null : Number(v); },
      { labelledBy: 'subject-grade-label' },
    ));
    const input = box.querySelector('#subject-name');
    const nameError = fieldError(input, box.querySelector('#subject-name-error'));
    const close = openModal(box);
    let saving = false;
    setTimeout(() => {
      input.focus();
      input.select();
    }, 30);

    const showError = (key) => {
      nameError.show(t(key));
      input.focus();
    };
    input.addEventListener('input', () => nameError.clear());

    async function save() {
      if (saving) return;
      saving = true;
      const data = { name: input.value, category: chosenCategory, grade: chosenGrade };
      let savedId = subject?.id ?? null;
      try {
        if (subject) await updateSubject(db, subject.id, data);
        else savedId = await addSubject(db, data);
      } catch (e) {
        saving = false;
        if (NAME_ERRORS[e?.code]) showError(NAME_ERRORS[e.code]);
        else toast(failureText(e));
        return;
      }
      close();
      toast(t('subjectSaved'));
      await draw();
      refocus(savedId, chosenCategory);
    }

    async function remove() {
      let usage;
      try {
        usage = await subjectUsage(db, subject.id);
      } catch (e) {
        toast(failureText(e));
        return;
      }
      close();
      const ok = await dialog(t('subjectDeleteTitle', { name: subject.name }), deleteBody(usage), {
        confirm: t('actionDelete'),
        cancel: t('actionCancel'),
        danger: true,
      });
      if (!ok) return;
      try {
        await deleteSubject(db, subject.id);
      } catch (e) {
        toast(failureText(e));
        return;
      }
      toast(t('subjectDeleted'));
      await draw();
      refocus(null, subject.category);
    }

    box.addEventListener('submit', (e) => {
      e.preventDefault();
      save();
    });
    box.addEventListener('click', (e) => {
      const btn = e.target instanceof Element ? e.target.closest('button[data-act]') : null;
      if (!btn || btn.disabled) return;
      if (btn.dataset.act === 'cancel') close();
      else if (btn.dataset.act === 'delete') remove();
    });
  }

  host.addEventListener('click', (e) => {
    const btn = e.target instanceof Element ? e.target.closest('button') : null;
    if (!btn || btn.disabled) return;
    if (btn.dataset.add) {
      openForm(null, btn.dataset.add);
      return;
    }
    const id = btn.closest('.subject-row')?.dataset.id;
    const subject = subjects.find((s) => s.id === id);
    if (!subject) return;
    if (btn.dataset.act === 'up') move(id, -1);
    else if (btn.dataset.act === 'down') move(id, 1);
    else if (btn.dataset.act === 'edit') openForm(subject, subject.category);
  });

  draw();
  return el;
}
