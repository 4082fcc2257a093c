// The exam side of answer-key text: the prompt that asks an AI chat for an exam's key as
// "VEMO-KEY 2" text, and placing such a reply on the exam's groups (its sections in a
// per-subject exam, else its booklets) as an import input for the shared review.

import { KEY_TEXT_VERSION_EXAM } from './key-text.js';
import { normTitle } from './key-import.js';
import { exampleFirstAnswers, exampleOtherAnswers, outputFormatBlock, promptLang, promptRules } from './key-prompt.js';
import { EXAM_NUMBERING, sectionCount, sectionLabel } from './exam.js';

export const EXAM_PROMPT_VERSION = 2;

const { CONTINUOUS, BOOKLETS, PER_SUBJECT } = EXAM_NUMBERING;
const persianDigits = (n) => String(n).replace(/[0-9]/g, (d) => '۰۱۲۳۴۵۶۷۸۹'[d]);
const trimmed = (value) => (typeof value === 'string' ? value.trim() : '');

// ---- the prompt

export function examPromptParts(exam) {
  const bySubject = exam.numbering === PER_SUBJECT;
  return (exam.booklets ?? []).map((booklet, b) => ({
    index: b + 1,
    title: trimmed(booklet.title) || String(b + 1),
    sections: (booklet.sections ?? []).map((section, s) => {
      const count = sectionCount(section);
      return {
        index: s + 1,
        title: sectionLabel(section) || String(s + 1),
        from: bySubject ? 1 : section.qFrom,
        to: bySubject ? count : section.qTo,
        count,
      };
    }),
  }));
}

const TEXT = {
  en: {
    head: (v) => `Vemo exam answer-key prompt, version ${v}`,
    ask: 'I will send you photos of the answer sheet (answer key) of a Konkur practice exam. Read them and write the answers in the exact text format below.',
    exam: (name, provider) => `Exam: "${name}"${provider ? ` (${provider})` : ''}`,
    [PER_SUBJECT]: 'Numbering: every section starts again from 1 (per-subject)',
    [BOOKLETS]: 'Numbering: every booklet starts again from 1 (booklets)',
    [CONTINUOUS]: 'Numbering: question numbers run straight through the whole exam (continuous)',
    structure: (total) => `Structure (${total} questions):`,
    booklet: (p) => `- booklet ${p.index}: "${p.title}"`,
    section: (p) => `  - section ${p.index}: "${p.title}" — questions ${p.from} to ${p.to}`,
    rules: 'Rules:',
    rule3PerSubject: '3. Keep the booklets, the sections and the exam\'s numbering exactly. Question 5 of one section and question 5 of another are different questions: never merge them.',
    rule3Other: '3. Keep the booklets, the sections and the exam\'s numbering exactly (the numbers printed on the sheet). Never merge questions of different booklets or sections.',
    send: 'I will now send the photos of the answer sheet.',
  },
  fa: {
    head: (v) => `پرامپت جوابنامهٔ آزمون ویمو — نسخه پرامپت ${persianDigits(v)} (Vemo exam prompt v${v})`,
    ask: 'می‌خوام پاسخنامهٔ (کلید) یه آزمون آزمایشی کنکور رو از روی عکس‌هایی که برات می‌فرستم بخونی و دقیقاً به قالب متنی پایین بنویسی.',
    exam: (name, provider) => `آزمون: «${name}»${provider ? ` (${provider})` : ''}`,
    [PER_SUBJECT]: 'شماره‌گذاری: هر بخش (درس) شماره‌هاش از ۱ شروع می‌شه (per-subject)',
    [BOOKLETS]: 'شماره‌گذاری: هر دفترچه شماره‌هاش از ۱ شروع می‌شه (booklets)',
    [CONTINUOUS]: 'شماره‌گذاری: شماره سؤال‌ها از اول تا آخر آزمون پشت سر هم می‌ره (continuous)',
    structure: (total) => `ساختار آزمون (${persianDigits(total)} سؤال):`,
    booklet: (p) => `- دفترچهٔ ${persianDigits(p.index)} (booklet ${p.index}): «${p.title}»`,
    section: (p) => `  - بخش ${persianDigits(p.index)} (section ${p.index}): «${p.title}» — سؤال ${persianDigits(p.from)} تا ${persianDigits(p.to)}`,
    rules: 'قانون‌ها:',
    rule3PerSubject: '۳. مرز دفترچه‌ها و بخش‌ها و شماره‌گذاری آزمون رو دقیقاً نگه دار. سؤال ۵ یه بخش و سؤال ۵ یه بخش دیگه دو سؤال جدان؛ هیچ‌وقت قاطیشون نکن.',
    rule3Other: '۳. مرز دفترچه‌ها و بخش‌ها رو نگه دار و شمارهٔ سؤال‌ها رو همون‌طور که روی پاسخنامه چاپ شده بنویس. سؤال‌های دو دفترچه یا دو بخش رو هیچ‌وقت قاطی نکن.',
    send: 'حالا عکس‌های پاسخنامه رو برات می‌فرستم.',
  },
};

const NUMBERING_WORD = { [PER_SUBJECT]: 'per-subject', [BOOKLETS]: 'booklets', [CONTINUOUS]: 'continuous' };
const NUMBERING_NOTE = {
  [PER_SUBJECT]: '- Numbers restart at 1 in every section.',
  [BOOKLETS]: '- Numbers restart in every booklet and run through its sections.',
  [CONTINUOUS]: '- Numbers run straight through the whole exam.',
};
const HEADINGS_NOTE = '- Start every booklet with "# booklet <n>: <title>" and every section inside it with "## section <n>: <title> (<first>-<last>)", using the numbers, titles and ranges exactly as listed above.';

function examExample(exam, parts) {
  const lines = [`VEMO-KEY ${KEY_TEXT_VERSION_EXAM}`, `exam: ${exam.name}`, `numbering: ${NUMBERING_WORD[exam.numbering]}`];
  let first = true;
  parts.slice(0, 2).forEach((booklet, b) => {
    lines.push(`# booklet ${booklet.index}: ${booklet.title}`);
    for (const section of booklet.sections.slice(0, b === 0 ? 2 : 1)) {
      lines.push(`## section ${section.index}: ${section.title} (${section.from}-${section.to})`);
      lines.push(...(first ? exampleFirstAnswers(section.from) : exampleOtherAnswers(section.from)));
      first = false;
    }
  });
  return lines;
}

export function buildExamKeyPrompt({ exam, lang = 'fa' }) {
  const text = TEXT[promptLang(lang)];
  const parts = examPromptParts(exam);
  const total = parts.reduce((n, b) => n + b.sections.reduce((m, s) => m + s.count, 0), 0);
  const provider = trimmed(exam.provider);
  return [
    text.head(EXAM_PROMPT_VERSION),
    '',
    text.ask,
    '',
    text.exam(exam.name, provider),
    text[exam.numbering] ?? text[CONTINUOUS],
    text.structure(total),
    ...parts.flatMap((b) => [text.booklet(b), ...b.sections.map(text.section)]),
    '',
    text.rules,
    ...promptRules(lang, exam.numbering === PER_SUBJECT ? text.rule3PerSubject : text.rule3Other),
    '',
    ...outputFormatBlock({ version: KEY_TEXT_VERSION_EXAM, example: examExample(exam, parts), notes: [HEADINGS_NOTE, NUMBERING_NOTE[exam.numbering]] }),
    '',
    text.send,
  ].join('\n');
}

// ---- placing a reply on the exam's groups

// A normalised title shared by two different groups identifies neither.
function titleIndex(entries) {
  const index = new Map();
  for (const [title, group] of entries) {
    const key = normTitle(title ?? '');
    if (key === '') continue;
    index.set(key, index.has(key) && index.get(key) !== group ? null : group);
  }
  return index;
}
const identified = (index, title) => {
  const key = normTitle(title ?? '');
  return key === '' ? null : index.get(key) ?? null;
};

export function examTextInput(input, exam) {
  const headings = input.sections ?? [];
  const booklets = exam.booklets ?? [];
  const bySubject = exam.numbering === PER_SUBJECT;
  const bookletOf = new Map();
  const sectionEntries = [];
  booklets.forEach((booklet) => {
    for (const section of booklet.sections ?? []) {
      bookletOf.set(section.id, booklet);
      sectionEntries.push([section.title, section], [section.subjectName, section]);
    }
  });
  const bookletIndex = titleIndex(booklets.map((b) => [b.title, b]));
  const sectionIndex = titleIndex(sectionEntries);
  const isParent = new Set(headings.map((x) => x.parent).filter((p) => p !== null && p !== undefined));
  const isBookletHeading = (i) => headings[i].kind === 'booklet' || (headings[i].kind !== 'section' && isParent.has(i));
  const bookletHeadingOf = (i) => {
    for (let at = i; at !== null && at !== undefined; at = headings[at].parent) if (isBookletHeading(at)) return at;
    return null;
  };

  const sections = [];
  const placeOf = new Map();
  const place = (key, make) => {
    if (!placeOf.has(key)) {
      placeOf.set(key, sections.length);
      sections.push(make());
    }
    return placeOf.get(key);
  };
  const position = new Map(booklets.map((b, i) => [b.id, i + 1]));

  const items = (input.items ?? []).map((item) => {
    const h = item.section;
    const heading = h === null || h === undefined ? null : headings[h];
    if (bySubject) {
      if (!heading) return { ...item, section: null };
      const section = identified(sectionIndex, heading.title);
      return { ...item, section: place(`h${h}`, () => ({ title: section ? sectionLabel(section) : heading.title, qCount: null })) };
    }
    const bh = heading ? bookletHeadingOf(h) : null;
    let booklet = bh !== null ? identified(bookletIndex, headings[bh].title) : null;
    if (!booklet && bh === null) {
      const section = heading ? identified(sectionIndex, heading.title) : null;
      if (section) booklet = bookletOf.get(section.id);
      else if (booklets.length === 1) [booklet] = booklets;
      else if (exam.numbering === CONTINUOUS) {
        booklet = booklets.find((b) => (b.sections ?? []).some((s) => item.number >= s.qFrom && item.number <= s.qTo)) ?? null;
      }
    }
    if (booklet) return { ...item, section: place(`b${booklet.id}`, () => ({ title: booklet.title, index: position.get(booklet.id) })) };
    if (bh !== null) return { ...item, section: place(`h${bh}`, () => ({ title: headings[bh].title, index: headings[bh].index })) };
    if (heading) return { ...item, section: place(`h${h}`, () => ({ title: heading.title })) };
    return { ...item, section: null };
  });

  return {
    ...input,
    meta: { ...(input.meta ?? {}), numbering: 'per_chapter' },
    sections: sections.map((s, i) => ({ ...s, index: Number.isInteger(s.index) ? s.index : i + 1 })),
    items,
  };
}
