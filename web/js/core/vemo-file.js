// The book key file (".vemo"): the questions of an export scope, building the
// file, its exact text and name, and reading one that another student made.

import { NUMBERING, isWhole } from './question.js';
import { LIMITS } from './books.js';
import { UNKNOWN, BLANK, entryKey, lookup, scopeQuestions, valueOf } from './answer-key.js';

export const VEMO_FORMAT = 'vemo';
export const VEMO_VERSION = 1;
export const VEMO_TYPE_BOOK_KEY = 'book-key';

export const CONTRIBUTOR_MAX = 40;
const FILE_NAME_MAX = 80;

// Cut by characters, never through the middle of a surrogate pair.
export function cutText(text, max) {
  if (text.length <= max) return text;
  const cut = Array.from(text);
  return cut.length <= max ? text : cut.slice(0, max).join('');
}

const nonEmpty = (value) => (typeof value === 'string' && value.trim() !== '' ? value.trim() : null);

// A number no book can hold is no question count or number at all: it would only
// make a review walk that many questions.
const isQuestionNumber = (value) => isWhole(value) && value <= LIMITS.maxQuestions;
const questionNumberOrNull = (value) => (isQuestionNumber(value) ? value : null);

// ---- the questions of an export scope

function chosenChapters(book, chapterIds) {
  const wanted = new Set(Array.isArray(chapterIds) ? chapterIds : []);
  return (book?.chapters ?? []).filter((chapter) => wanted.has(chapter.id));
}

export function exportQuestions(book, scope) {
  const kind = scope?.kind;
  if (kind === 'all') {
    const { ok, questions, problem } = scopeQuestions(book, 'all');
    return ok ? { ok, questions } : { ok, questions: [], problem };
  }
  if (kind === 'chapters') {
    const chapters = chosenChapters(book, scope.chapterIds);
    if (chapters.length === 0) return { ok: false, questions: [], problem: 'badScope' };
    const seen = new Set();
    const questions = [];
    for (const chapter of chapters) {
      const part = scopeQuestions(book, `c:${chapter.id}`);
      if (!part.ok) return { ok: false, questions: [], problem: 'badScope' };
      // Old continuous chapters may overlap; a question is written once.
      for (const question of part.questions) {
        const key = entryKey(question.chapterId, question.number);
        if (seen.has(key)) continue;
        seen.add(key);
        questions.push(question);
      }
    }
    return { ok: true, questions };
  }
  if (kind === 'range') {
    const { ok, questions, problem } = scopeQuestions(book, `r:${scope.from}-${scope.to}`);
    return ok ? { ok, questions } : { ok, questions: [], problem };
  }
  return { ok: false, questions: [], problem: 'badScope' };
}

// ---- writing

function fileScope(book, scope) {
  if (scope.kind === 'chapters') {
    const wanted = new Set(scope.chapterIds);
    const chapters = [];
    book.chapters.forEach((chapter, i) => {
      if (wanted.has(chapter.id)) chapters.push(i + 1);
    });
    return { kind: 'chapters', chapters };
  }
  if (scope.kind === 'range') return { kind: 'range', from: scope.from, to: scope.to };
  return { kind: 'all' };
}

function fileChapter(chapter, perChapter) {
  const title = typeof chapter.title === 'string' ? chapter.title : '';
  if (perChapter) return { title, q_count: chapter.qCount ?? null };
  return { title, q_from: chapter.qFrom ?? null, q_to: chapter.qTo ?? null };
}

export function buildVemoFile({ book, scope, entries, appVersion, createdAt, packId, contributor = '' }) {
  const { ok, questions, problem } = exportQuestions(book, scope);
  if (!ok) throw new Error(`cannot export this scope: ${problem}`);
  const perChapter = book.numbering === NUMBERING.PER_CHAPTER;
  const position = new Map(book.chapters.map((chapter, i) => [chapter.id, i + 1]));

  const stats = { questions: questions.length, entered: 0, known: 0, unknown: 0, blank: 0, not_entered: 0 };
  const answers = [];
  for (const question of questions) {
    const value = valueOf(lookup(entries, entryKey(question.chapterId, question.number)));
    if (value === null) {
      stats.not_entered += 1;
      continue;
    }
    stats.entered += 1;
    if (value === UNKNOWN) stats.unknown += 1;
    else if (value === BLANK) stats.blank += 1;
    else stats.known += 1;
    answers.push(
      perChapter
        ? { chapter: position.get(question.chapterId), number: question.number, value }
        : { number: question.number, value },
    );
  }

  return {
    format: VEMO_FORMAT,
    version: VEMO_VERSION,
    type: VEMO_TYPE_BOOK_KEY,
    pack_id: packId,
    app_version: appVersion,
    created_at: new Date(createdAt).toISOString(),
    contributor: cutText(String(contributor ?? '').trim(), CONTRIBUTOR_MAX),
    book: {
      title: book.title,
      subject: nonEmpty(book.subjectName),
      author: nonEmpty(book.author),
      publisher: nonEmpty(book.publisher),
      year: Number.isInteger(book.year) ? book.year : null,
      numbering: book.numbering,
      q_total: perChapter ? null : (book.qTotal ?? null),
      chapters: book.chapters.map((chapter) => fileChapter(chapter, perChapter)),
    },
    scope: fileScope(book, scope),
    answers,
    stats,
  };
}

export function serializeVemo(obj) {
  return `${JSON.stringify(obj, null, 1)}\n`;
}

// Characters that Windows refuses in a file name, and control characters.
const UNSAFE_NAME_CHARS = /[\\/:*?"<>|\u0000-\u001f]/g;

export function safeFileName(title, fallback, extension) {
  const text = typeof title === 'string' && title !== '' ? title : fallback;
  const cleaned = cutText(text.replace(UNSAFE_NAME_CHARS, ' ').replace(/\s+/g, ' ').trim(), FILE_NAME_MAX);
  return `${cleaned === '' ? fallback : cleaned}${extension}`;
}

export function vemoFileName(title) {
  return safeFileName(title, 'vemo', '.vemo');
}

// ---- reading

const refuse = (error, extra = {}) => ({ ok: false, error, ...extra });

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// The JSON object of a file, or the refusal; a byte-order mark before it is dropped.
export function readJsonObject(raw) {
  const text = typeof raw === 'string' ? raw.replace(/^\ufeff/, '') : '';
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return { ok: false, error: 'notJson' };
  }
  return { ok: true, value };
}

const NUMERIC_TEXT = /^[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:e[+-]?[0-9]+)?$/i;

// A version as a number (a numeric text counts, null counts as 0), or null when
// there is none to read.
export function readFileVersion(value) {
  if (value === null) return 0;
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && NUMERIC_TEXT.test(value.trim())) {
    const number = Number(value.trim());
    return Number.isFinite(number) ? number : null;
  }
  return null;
}

// An answer's value as files carry it: the number 1–4, a text "1" to "4", or
// "unknown" or "blank" in any case; null for anything else.
export function readFileValue(value) {
  if (typeof value === 'number') return Number.isInteger(value) && value >= 1 && value <= 4 ? value : null;
  if (typeof value !== 'string') return null;
  const text = value.trim().toLowerCase();
  if (text.length === 1 && text >= '1' && text <= '4') return Number(text);
  if (text === UNKNOWN || text === BLANK) return text;
  return null;
}

// An answer's own JSON text; one nested too deeply to write back is shown empty.
export function rawJson(value) {
  try {
    return JSON.stringify(value) ?? '';
  } catch {
    return '';
  }
}

function readSection(chapter, i, perChapter) {
  const index = i + 1;
  const title = nonEmpty(chapter?.title) ?? `#${index}`;
  if (perChapter) return { index, title, qCount: questionNumberOrNull(chapter?.q_count), qFrom: null, qTo: null };
  return { index, title, qCount: null, qFrom: questionNumberOrNull(chapter?.q_from), qTo: questionNumberOrNull(chapter?.q_to) };
}

function readAnswer(answer, i, perChapter, sectionCount) {
  const lineNo = i + 1;
  const raw = rawJson(answer);
  const fields = isObject(answer) ? answer : {};
  const { number, chapter } = fields;
  if (!isQuestionNumber(number)) return { error: { lineNo, raw, reason: 'badNumber' } };
  const value = readFileValue(fields.value);
  if (value === null) return { error: { lineNo, raw, reason: 'badValue' } };
  if (perChapter && !(Number.isInteger(chapter) && chapter >= 1 && chapter <= sectionCount)) {
    return { error: { lineNo, raw, reason: 'badChapter' } };
  }
  return { item: { section: perChapter ? chapter - 1 : null, number, value, unsure: false, lineNo, raw } };
}

export function parseVemoFile(raw) {
  const json = readJsonObject(raw);
  if (!json.ok) return json;
  const file = json.value;
  if (!isObject(file) || file.format !== VEMO_FORMAT) return refuse('notVemo');
  const version = 'version' in file ? readFileVersion(file.version) : null;
  if (version === null) return refuse('missingField', { field: 'version' });
  if (Math.trunc(version) > VEMO_VERSION) return refuse('newerVersion', { version });
  if (file.type !== VEMO_TYPE_BOOK_KEY) return refuse('wrongType', { type: file.type ?? null });

  const { book, answers } = file;
  if (!isObject(book)) return refuse('missingField', { field: 'book' });
  const title = nonEmpty(book.title);
  if (title === null) return refuse('missingField', { field: 'book.title' });
  const { numbering } = book;
  if (numbering !== NUMBERING.PER_CHAPTER && numbering !== NUMBERING.CONTINUOUS) {
    return refuse('missingField', { field: 'book.numbering' });
  }
  if (!Array.isArray(answers)) return refuse('missingField', { field: 'answers' });

  const perChapter = numbering === NUMBERING.PER_CHAPTER;
  const chapters = Array.isArray(book.chapters) ? book.chapters : [];
  const sections = chapters.map((chapter, i) => readSection(chapter, i, perChapter));
  const items = [];
  const errors = [];
  answers.forEach((answer, i) => {
    const read = readAnswer(answer, i, perChapter, sections.length);
    if (read.item) items.push(read.item);
    else errors.push(read.error);
  });

  return {
    ok: true,
    input: {
      source: 'vemo',
      version,
      packId: nonEmpty(file.pack_id),
      contributor: nonEmpty(file.contributor),
      meta: {
        title,
        subject: nonEmpty(book.subject),
        author: nonEmpty(book.author),
        publisher: nonEmpty(book.publisher),
        year: isWhole(book.year) ? book.year : null,
        numbering,
        qTotal: perChapter ? null : questionNumberOrNull(book.q_total),
      },
      sections,
      items,
      errors,
    },
  };
}
