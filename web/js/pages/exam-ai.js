// The exam's AI page: the prompt that asks an AI chat for the exam's key, and reading its reply
// into the shared review, placed on the exam's booklets or sections.

import { getLang, digits, t } from '../i18n.js';
import { esc, icon, toast } from '../ui.js';
import { parseKeyText } from '../core/key-text.js';
import { sectionLabel } from '../core/exam.js';
import { EXAM_PROMPT_VERSION, buildExamKeyPrompt, examTextInput } from '../core/exam-key-text.js';
import { examKeyBook } from '../core/vemoexam-file.js';
import { getExam, listExams } from '../data/exams.js';
import { examQuestions } from '../data/exam-keys.js';
import { aiPromptFoot, aiReplyCard, onAiKeyClicks, setPendingImport } from './key-files.js';
import { examFrame, examHref, notFound, numberingName } from './exams.js';

const errorText = (e) => e?.code ?? e?.message ?? String(e);

export function examAiKeyPage({ db, examId }) {
  const { el, body, title, done } = examFrame('exam-ai-page', t('aiTitle'), examId ? examHref(examId, 'key') : '#/answers/exams');
  (async () => {
    if (!examId) {
      const exams = (await listExams(db, { includeArchived: false }));
      body.innerHTML = `<p class="page-sub">${esc(t('aiIntro'))}</p><h2 class="section-title">${esc(t('aiExStep1'))}</h2>`
        + (exams.length
          ? `<div class="card list">${exams.map((x) => `<a class="list-row clickable" href="${esc(examHref(x.id, 'ai'))}">`
            + `<span class="row-main"><span class="row-title">${esc(x.name)}</span>${x.provider ? `<span class="row-sub">${esc(x.provider)}</span>` : ''}</span>${icon('chevron')}</a>`).join('')}</div>`
          : `<p class="card empty">${esc(t('ansExamsEmptyBody'))}</p>`);
      return;
    }
    const exam = await getExam(db, examId);
    if (!exam) {
      notFound(body);
      return;
    }
    title.textContent = t('aiTitle');
    const { questions } = examQuestions(exam, 'all');
    const several = exam.booklets.length > 1;
    const structure = exam.booklets.map((b) => {
      const own = b.sections.map((s) => {
        const qs = questions.filter((q) => q.sectionId === s.id);
        return qs.length ? `${sectionLabel(s)} (${digits(qs[0].number)}–${digits(qs[qs.length - 1].number)})` : sectionLabel(s);
      }).join(t('listComma'));
      return `<li>${esc(several ? `${b.title}: ${own}` : own)}</li>`;
    }).join('');
    body.innerHTML = `<h2 class="card-title">${esc(exam.name)}</h2>
      <p class="small muted">${esc(`${numberingName(exam.numbering)} · ${t('nQuestions', { count: questions.length })}`)}</p>
      <ul class="small">${structure}</ul>
      <section class="card stack">
        <h2 class="section-title">${esc(t('aiExStep2', { v: EXAM_PROMPT_VERSION }))}</h2>
        <label class="sr-only" for="ai-prompt">${esc(t('aiPromptLabel'))}</label>
        <textarea class="input prompt-box" id="ai-prompt" readonly rows="8" dir="auto">${esc(buildExamKeyPrompt({ exam, lang: getLang() }))}</textarea>
        ${aiPromptFoot([1, 2, 3, 4, 5, 6].map((n) => (n === 4 ? 'aiExGuide4' : `aiGuide${n}`)))}
      </section>
      ${aiReplyCard(t('aiExStep3'))}`;

    const accept = (name, text) => {
      const read = parseKeyText(text);
      if (!read.ok) {
        toast(t('aiExNotBookFile'));
        return;
      }
      if (read.input.source === 'vemo') {
        toast(t('aiExNotBookFile'));
        return;
      }
      if (read.input.items.length === 0 && read.input.errors.length === 0) {
        toast(t('impNothingFound'));
        return;
      }
      setPendingImport({
        input: examTextInput(read.input, exam), fileName: name, kind: 'ai-text', bookId: null, newBook: null, sel: null, mapGroups: true,
        exam: { id: exam.id, name: exam.name, book: examKeyBook(exam), questions }, newExam: null,
      });
      location.hash = '#/answers/review';
    };
    onAiKeyClicks(body, { accept, extensions: ['txt'] });
  })().catch((e) => toast(t('errGeneric', { error: errorText(e) }))).finally(done);
  return el;
}
