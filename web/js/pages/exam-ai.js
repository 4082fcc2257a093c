// The exam's AI page: the prompt that asks an AI chat for the exam's key, and reading its reply
// into the shared review, placed on the exam's booklets or sections.

import { getLang, digits, t } from '../i18n.js';
import { button, esc, icon, toast } from '../ui.js';
import { copyText, openTextFile } from '../files.js';
import { openUrl } from '../native.js';
import { parseKeyText } from '../core/key-text.js';
import { sectionLabel } from '../core/exam.js';
import { EXAM_PROMPT_VERSION, buildExamKeyPrompt, examTextInput } from '../core/exam-key-text.js';
import { examKeyBook } from '../core/vemoexam-file.js';
import { getExam, listExams } from '../data/exams.js';
import { examQuestions } from '../data/exam-keys.js';
import { setPendingImport } from './key-files.js';
import { AI_SITES } from '../ai-sites.js';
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
    const services = AI_SITES.map((s, i) => button(s.name, { kind: 'secondary', cls: 'btn-sm', iconName: 'globe', attrs: `data-service="${i}"` })).join('');
    const guide = [1, 2, 3, 4, 5, 6].map((n) => `<li>${esc(t(n === 4 ? 'aiExGuide4' : `aiGuide${n}`))}</li>`).join('');
    body.innerHTML = `<h2 class="card-title">${esc(exam.name)}</h2>
      <p class="small muted">${esc(`${numberingName(exam.numbering)} · ${t('nQuestions', { count: questions.length })}`)}</p>
      <ul class="small">${structure}</ul>
      <section class="card stack">
        <h2 class="section-title">${esc(t('aiExStep2', { v: EXAM_PROMPT_VERSION }))}</h2>
        <label class="sr-only" for="ai-prompt">${esc(t('aiPromptLabel'))}</label>
        <textarea class="input prompt-box" id="ai-prompt" readonly rows="8" dir="auto">${esc(buildExamKeyPrompt({ exam, lang: getLang() }))}</textarea>
        <div>${button(t('aiCopy'), { kind: 'primary', iconName: 'copy', attrs: 'data-act="copy"' })}</div>
        <ol class="an-questions">${guide}</ol>
        <div class="row"><span>${esc(t('aiOpenSite'))}</span>${services}</div>
        <p class="small muted">${esc(t('aiPrivacy'))}</p>
      </section>
      <section class="card stack">
        <h2 class="section-title"><label for="ai-reply">${esc(t('aiExStep3'))}</label></h2>
        <textarea class="input reply-box" id="ai-reply" rows="8" dir="auto" spellcheck="false" placeholder="${esc(t('aiPastePlaceholder'))}"></textarea>
        <div class="row">${button(t('aiCheck'), { kind: 'primary', attrs: 'data-act="check"' })}
          ${button(t('aiOpenFile'), { kind: 'ghost', iconName: 'open', attrs: 'data-act="open"' })}</div>
      </section>`;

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
    body.addEventListener('click', async (e) => {
      const service = e.target.closest('[data-service]');
      if (service) {
        try {
          await openUrl(AI_SITES[Number(service.dataset.service)].url);
        } catch {
          toast(t('linkOpenFailed'));
        }
        return;
      }
      const act = e.target.closest('[data-act]')?.dataset.act;
      if (act === 'copy') toast(t((await copyText(body.querySelector('#ai-prompt').value)) ? 'aiCopied' : 'aiCopyFailed'));
      else if (act === 'check') {
        const text = body.querySelector('#ai-reply').value;
        if (text.trim() === '') toast(t('aiPasteFirst'));
        else accept(null, text);
      } else if (act === 'open') {
        let file;
        try {
          file = await openTextFile({ extensions: ['txt'], label: 'Vemo' });
        } catch (err) {
          toast(t('kfOpenFailed', { error: errorText(err) }));
          return;
        }
        if (file) accept(file.name || null, file.text);
      }
    });
  })().catch((e) => toast(t('errGeneric', { error: errorText(e) }))).finally(done);
  return el;
}
