// The prompt a student copies into an AI chat, with photos of a book's answer
// pages, so that the reply comes back as "VEMO-KEY 1" text. The rules and the
// output-format block are shared with the exam prompt.

import { NUMBERING, isWhole } from './question.js';
import { persianDigits } from './numbers.js';
import { KEY_TEXT_VERSION } from './key-text.js';

export const PROMPT_VERSION = 1;

const FENCE = '```';

// ---- parts

export function promptParts(book, sel) {
  const chapters = book?.chapters ?? [];
  const kind = sel?.kind;
  const chosen = (chapter) => kind === 'all' || (kind === 'chapters' && (sel.chapterIds ?? []).includes(chapter.id));
  const title = (chapter) => (typeof chapter.title === 'string' ? chapter.title : '');

  if (book?.numbering === NUMBERING.PER_CHAPTER) {
    if (kind !== 'all' && kind !== 'chapters') return [];
    const parts = [];
    chapters.forEach((chapter, i) => {
      if (chosen(chapter) && isWhole(chapter.qCount)) parts.push({ index: i + 1, title: title(chapter), count: chapter.qCount });
    });
    return parts;
  }
  if (book?.numbering !== NUMBERING.CONTINUOUS) return [];
  if (kind === 'range') {
    return isWhole(sel.from) && Number.isInteger(sel.to) && sel.to >= sel.from ? [{ from: sel.from, to: sel.to }] : [];
  }
  if (kind === 'chapters') {
    const parts = [];
    chapters.forEach((chapter, i) => {
      if (chosen(chapter) && isWhole(chapter.qFrom) && isWhole(chapter.qTo)) {
        parts.push({ index: i + 1, title: title(chapter), from: chapter.qFrom, to: chapter.qTo });
      }
    });
    return parts;
  }
  if (kind === 'all') return isWhole(book.qTotal) ? [{ from: 1, to: book.qTotal }] : [];
  return [];
}

export const promptTotal = (parts) =>
  parts.reduce((sum, part) => sum + (part.count ?? part.to - part.from + 1), 0);

// Why a prompt cannot be copied, or null: a prompt that asks for no question
// would only get an empty reply. Each reason has the text key a page shows.
export const PROMPT_PROBLEM_TEXT = Object.freeze({
  noPart: 'kfPickPart',
  needsTotal: 'aiNeedsTotal',
  noQuestions: 'keyChapterNoCount',
});

export function promptProblem(book, sel) {
  if (!['all', 'chapters', 'range'].includes(sel?.kind)) return 'noPart';
  if (book?.numbering === NUMBERING.CONTINUOUS && sel.kind === 'all' && !isWhole(book.qTotal)) return 'needsTotal';
  return promptParts(book, sel).length === 0 ? 'noQuestions' : null;
}

// ---- texts shared with the exam prompt

const RULES = {
  en: [
    '1. Write only answers you can actually see in the photos. Never guess, and never invent questions that are missing.',
    '2. If the key uses letters, convert them: الف or A = 1, ب or B = 2, ج or C = 3, د or D = 4. Write digits as 0–9.',
    '4. If an answer is unreadable or missing from the photos, write ? instead of the answer.',
    '5. If you read an answer but are not completely sure, add a space and ! after it (for example "4: 2 !").',
    '6. Write - only when the key itself says a question was cancelled or has no answer.',
    '7. Reply with ONLY the text below, inside one code block. Nothing before or after it.',
  ],
  fa: [
    '۱. فقط جواب‌هایی رو بنویس که واقعاً تو عکس‌ها دیده می‌شن. هیچ جوابی رو حدس نزن و سؤالی رو که نیست از خودت نساز.',
    '۲. اگه جواب‌ها با حرف نوشته شدن، تبدیلشون کن: الف=1، ب=2، ج=3، د=4 (A=1، B=2، C=3، D=4). عددها رو با رقم انگلیسی (0 تا 9) بنویس.',
    '۴. اگه جوابی خونده نمی‌شه یا تو عکس‌ها نیست، به‌جای جواب ? بنویس.',
    '۵. اگه جوابی رو خوندی ولی کامل مطمئن نیستی، بعدش یه فاصله و ! بذار (مثلاً «4: 2 !»).',
    '۶. فقط وقتی - بنویس که خود پاسخنامه گفته اون سؤال حذف شده یا جواب نداره.',
    '۷. جوابت فقط و فقط متن پایین باشه، داخل یه code block. هیچ توضیحی قبل یا بعدش ننویس.',
  ],
};

export const promptLang = (lang) => (lang === 'fa' ? 'fa' : 'en');

// Rules 1 to 7, with the prompt's own rule 3.
export function promptRules(lang, rule3) {
  const [one, two, ...rest] = RULES[promptLang(lang)];
  return [one, two, rule3, ...rest];
}

// In English in both languages: the reply must be read by the same rules.
export function outputFormatBlock({ version, example, notes }) {
  return [
    'Output format (follow exactly):',
    FENCE,
    ...example,
    FENCE,
    '- One line per question: <number>: <answer>, where <answer> is 1, 2, 3, 4, ? or -',
    '- Add " !" after an answer you are not sure about.',
    ...notes,
    `- The first line must be "VEMO-KEY ${version}".`,
  ];
}

// The answers of the example: the first part shows four kinds of answer lines.
export const exampleFirstAnswers = (from) => [`${from}: 3`, `${from + 1}: 4`, `${from + 2}: ?`, `${from + 3}: 2 !`];
export const exampleOtherAnswers = (from) => [`${from}: 1`, `${from + 1}: -`];

// ---- the book prompt

const TEXT = {
  en: {
    head: (v) => `Vemo answer-key prompt, version ${v}`,
    ask: 'I will send you photos of the answer key (answer pages) of a Konkur test book. Read them and write the answers in the exact text format below.',
    book: (title) => `Book: "${title}"`,
    perChapter: 'Numbering: every chapter starts again from 1 (per-chapter)',
    continuous: 'Numbering: question numbers run straight through the whole book (continuous)',
    need: (total) => `What I need (${total} questions):`,
    counted: (p) => `- chapter ${p.index}: "${p.title}" — questions 1 to ${p.count}`,
    ranged: (p) => `- chapter ${p.index}: "${p.title}" — questions ${p.from} to ${p.to}`,
    range: (p) => `- questions ${p.from} to ${p.to}`,
    rules: 'Rules:',
    rule3PerChapter: '3. Keep the chapters and the book\'s numbering exactly. Question 5 of chapter 1 and question 5 of chapter 2 are different questions: never merge them.',
    rule3Continuous: '3. Keep the book\'s numbering exactly (for example 127), not a number inside a chapter.',
    send: 'I will now send the photos of the answer pages.',
  },
  fa: {
    head: (v) => `پرامپت جوابنامهٔ ویمو — نسخه پرامپت ${persianDigits(v)} (Vemo prompt v${v})`,
    ask: 'می‌خوام پاسخنامهٔ (کلید) یه کتاب تست کنکور رو از روی عکس‌هایی که برات می‌فرستم بخونی و دقیقاً به قالب متنی پایین بنویسی.',
    book: (title) => `کتاب: «${title}»`,
    perChapter: 'شماره‌گذاری: هر فصل شماره‌هاش از ۱ شروع می‌شه (per-chapter)',
    continuous: 'شماره‌گذاری: شماره سؤال‌ها از اول تا آخر کتاب پشت سر هم می‌ره (continuous)',
    need: (total) => `چیزی که لازم دارم (${persianDigits(total)} سؤال):`,
    counted: (p) => `- فصل ${persianDigits(p.index)} (chapter ${p.index}): «${p.title}» — سؤال ۱ تا ${persianDigits(p.count)}`,
    ranged: (p) =>
      `- فصل ${persianDigits(p.index)} (chapter ${p.index}): «${p.title}» — سؤال ${persianDigits(p.from)} تا ${persianDigits(p.to)}`,
    range: (p) => `- سؤال ${persianDigits(p.from)} تا ${persianDigits(p.to)}`,
    rules: 'قانون‌ها:',
    rule3PerChapter: '۳. مرز فصل‌ها و شماره‌گذاری کتاب رو دقیقاً نگه دار. سؤال ۵ فصل ۱ و سؤال ۵ فصل ۲ دو سؤال جدان؛ هیچ‌وقت قاطیشون نکن.',
    rule3Continuous: '۳. شمارهٔ سؤال‌ها رو همون‌طور که تو کتاب چاپ شده بنویس (مثلاً 127)، نه شمارهٔ داخل فصل.',
    send: 'حالا عکس‌های پاسخنامه رو برات می‌فرستم.',
  },
};

const chapterHeading = (part) => `# chapter ${part.index}: ${part.title}`;

function bookExample(book, parts, perChapter) {
  const lines = [
    `VEMO-KEY ${KEY_TEXT_VERSION}`,
    `book: ${book.title}`,
    `numbering: ${perChapter ? 'per-chapter' : 'continuous'}`,
  ];
  if (perChapter) {
    parts.slice(0, 2).forEach((part, i) => {
      lines.push(chapterHeading(part), ...(i === 0 ? exampleFirstAnswers(1) : exampleOtherAnswers(1)));
    });
  } else if (parts.length > 0) {
    const [first] = parts;
    if (first.index !== undefined) lines.push(chapterHeading(first));
    lines.push(...exampleFirstAnswers(first.from));
  }
  return lines;
}

const BOOK_NOTES = {
  perChapter: '- Start every chapter with "# chapter <n>: <title>" using the chapter number and title exactly as listed above. Numbers restart at 1 in every chapter.',
  continuous: '- Use the book-wide question numbers exactly as printed in the book. "# chapter" lines are optional separators.',
};

export function buildKeyPrompt({ book, sel, lang = 'fa' }) {
  const text = TEXT[promptLang(lang)];
  const perChapter = book.numbering === NUMBERING.PER_CHAPTER;
  const parts = promptParts(book, sel);
  const partLine = (part) => (part.count !== undefined ? text.counted(part) : part.index !== undefined ? text.ranged(part) : text.range(part));
  return [
    text.head(PROMPT_VERSION),
    '',
    text.ask,
    '',
    text.book(book.title),
    perChapter ? text.perChapter : text.continuous,
    text.need(promptTotal(parts)),
    ...parts.map(partLine),
    '',
    text.rules,
    ...promptRules(lang, perChapter ? text.rule3PerChapter : text.rule3Continuous),
    '',
    ...outputFormatBlock({
      version: KEY_TEXT_VERSION,
      example: bookExample(book, parts, perChapter),
      notes: [perChapter ? BOOK_NOTES.perChapter : BOOK_NOTES.continuous],
    }),
    '',
    text.send,
  ].join('\n');
}
