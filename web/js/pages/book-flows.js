// The book editor's three careful flows, which can touch logged questions and answer-key
// entries: the guided numbering conversion, deleting a chapter row and deleting the book.
// Each says how many records it touches and never changes anything without the student's word.

import { t } from '../i18n.js';
import { choose, dialog, esc, toast } from '../ui.js';
import { NUMBERING } from '../core/question.js';
import {
  bookRecords,
  bookUsage,
  convertNumbering,
  deleteBook,
  previewNumberingConversion,
  setBookArchived,
} from '../data/repos.js';
import { sumRecords } from '../core/books.js';
import { problemText, recordsText } from './book-texts.js';

export const failureText = (e) => t('errGeneric', { error: e?.message ?? String(e) });

const para = (text, cls = '') => `<p${cls ? ` class="${cls}"` : ''}>${esc(text)}</p>`;

/** Archives a book or brings it back, with its toast; answers whether that worked. */
export async function changeArchived(db, bookId, archived) {
  try {
    await setBookArchived(db, bookId, archived);
  } catch (e) {
    toast(failureText(e));
    return false;
  }
  toast(t(archived ? 'bookArchived' : 'bookUnarchived'));
  return true;
}

/** A message with the one button "Got it". */
export function notice(title, bodyHtml) {
  return choose(title, bodyHtml, [{ value: true, label: t('actionConfirm'), kind: 'primary' }]);
}

function previewHtml({ plan, records }, to) {
  const toCont = to === NUMBERING.CONTINUOUS;
  const rows = plan.preview.map((p) => `<li>${esc(t(toCont ? 'convRowToCont' : 'convRowToPer', {
    title: p.title, oldFrom: p.oldFrom, oldTo: p.oldTo, newFrom: p.newFrom, newTo: p.newTo,
  }))}</li>`).join('');
  const examples = plan.examples.slice(0, 3).map((x) => `<li>${esc(t(toCont ? 'convExampleToCont' : 'convExampleToPer', {
    title: x.title, old: x.oldNumber, new: x.newNumber,
  }))}</li>`).join('');
  return `<div class="choose-text conv-preview">${para(t('convImpact', { records: recordsText(records) }))}`
    + `${para(t('convPreviewTitle'))}<ul class="conv-list conv-rows">${rows}</ul>`
    + (examples ? `${para(t('convExamplesTitle'))}<ul class="conv-list conv-examples">${examples}</ul>` : '')
    + '</div>';
}

/**
 * The guided conversion of a saved book that has records: the plan, then the student's choice.
 * Answers true when the book was converted (the editor then loads it again).
 */
export async function runNumberingConversion(db, bookId, to) {
  let preview;
  try {
    preview = await previewNumberingConversion(db, bookId, to);
  } catch (e) {
    toast(failureText(e));
    return false;
  }
  if (!preview.plan.ok) {
    const body = `<div class="choose-text conv-problems">${preview.plan.problems.map((p) => para(problemText(p))).join('')}</div>`;
    await notice(t('convImpossibleTitle'), body);
    return false;
  }
  const go = await choose(t('convTitle'), previewHtml(preview, to), [
    { value: false, label: t('actionCancel'), kind: 'ghost' },
    { value: true, label: t('convDo'), kind: 'primary' },
  ], { cls: 'conv-dialog' });
  if (!go) return false;
  try {
    await convertNumbering(db, bookId, to);
  } catch (e) {
    const first = Array.isArray(e?.problems) ? e.problems[0] : null;
    toast(first ? problemText(first) : failureText(e));
    return false;
  }
  toast(t('convDone'));
  return true;
}

/**
 * Deleting a chapter row. `records` are the row's record sums (null when it has none),
 * `mode` the saved book's numbering. Answers "delete", "rename" or null.
 */
export async function askChapterDelete({ name, records, mode, saved, untouched }) {
  if (records) {
    const key = mode === NUMBERING.PER_CHAPTER ? 'chDeleteBlockedPer' : 'chDeleteBlockedCont';
    const answer = await choose(t('chDeleteBlockedTitle'), para(t(key, { title: name, records: recordsText(records) })), [
      { value: null, label: t('chLeave'), kind: 'ghost' },
      { value: 'rename', label: t('chRename'), kind: 'primary' },
    ]);
    return answer ?? null;
  }
  if (!saved && untouched) return 'delete';
  const ok = await dialog(t('chDeleteTitle', { title: name }), t(saved ? 'chDeleteBody' : 'chDeleteBodyNew'), {
    confirm: t('actionDelete'),
    cancel: t('actionCancel'),
    danger: true,
  });
  return ok ? 'delete' : null;
}

function deleteWhatHtml(usage) {
  const removed = [];
  if (usage.chapters > 0) removed.push(t('nChapters', { count: usage.chapters }));
  if (usage.answerKeys > 0) removed.push(t('delKeys', { count: usage.answerKeys, entries: usage.answerEntries }));
  if (usage.attempts > 0) removed.push(t('nAttempts', { count: usage.attempts }));
  let html = removed.length > 0
    ? `${para(t('bookDeleteWhat'))}<ul class="conv-list book-delete-list">${removed.map((x) => `<li>${esc(x)}</li>`).join('')}</ul>`
    : para(t('bookDeleteOnlyBook'));
  if (usage.planTasks > 0 || usage.sessions > 0) {
    html += para(t('bookDeleteKept', { tasks: usage.planTasks, sessions: usage.sessions }), 'muted small');
  }
  return `<div class="choose-text">${html}</div>`;
}

/**
 * Deleting the book, suggesting the archive first when it holds records.
 * Answers "archived", "deleted" or null (nothing changed).
 */
export async function runBookDelete(db, book) {
  let usage;
  let records;
  try {
    [usage, records] = await Promise.all([bookUsage(db, book.id), bookRecords(db, book.id)]);
  } catch (e) {
    toast(failureText(e));
    return null;
  }
  if ((usage.attempts > 0 || usage.answerEntries > 0) && !book.archived) {
    const choice = await choose(t('bookDeleteSuggestTitle'), para(t('bookDeleteSuggestArchive', {
      records: recordsText(sumRecords(records)),
    })), [
      { value: null, label: t('actionCancel'), kind: 'ghost' },
      { value: 'delete', label: t('bookDeleteAnyway'), kind: 'ghost' },
      { value: 'archive', label: t('actionArchive'), kind: 'primary' },
    ]);
    if (!choice) return null;
    if (choice === 'archive') return (await changeArchived(db, book.id, true)) ? 'archived' : null;
  }
  const sure = await choose(t('bookDeleteTitle', { title: book.title }), deleteWhatHtml(usage), [
    { value: false, label: t('actionCancel'), kind: 'ghost' },
    { value: true, label: t('actionDeleteForever'), kind: 'danger', needsCheck: true },
  ], { check: t('bookDeleteCheck'), cls: 'book-delete' });
  if (!sure) return null;
  try {
    await deleteBook(db, book.id);
  } catch (e) {
    toast(failureText(e));
    return null;
  }
  toast(t('bookDeleted'));
  return 'deleted';
}
