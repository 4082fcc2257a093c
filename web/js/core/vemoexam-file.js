// The exam file (".vemoexam"): one mock exam's structure and, when wanted, its key, for other
// students to build the same exam. It never carries the student's own answers, results, days,
// notes or ids. Also the exam's key groups in the shapes the shared import review reads.

import { isWhole } from './question.js';
import { UNKNOWN, BLANK, entryKey, lookup, valueOf } from './answer-key.js';
import { CONTRIBUTOR_MAX, cutText, readJsonObject, readFileVersion, readFileValue, rawJson, safeFileName } from './vemo-file.js';
import { EXAM_LIMITS, EXAM_NUMBERING, EXAM_NUMBERINGS, checkStructure, examQuestions, normalizeScoring, sectionLabel } from './exam.js';

export const VEMOEXAM_FORMAT = 'vemoexam';
export const VEMOEXAM_VERSION = 1;
export const VEMOEXAM_TYPE = 'exam';

const PACK_ID_MAX = 200;

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const nonEmpty = (value) => (typeof value === 'string' && value.trim() !== '' ? value.trim() : null);
const cutOrNull = (value, max) => {
  const text = nonEmpty(value);
  return text === null ? null : cutText(text, max);
};
const perSubject = (exam) => exam?.numbering === EXAM_NUMBERING.PER_SUBJECT;
const DAY_TEXT = /^[0-9]{4}-[0-9]{2}-[0-9]{2}$/;

// ---- writing

export function buildVemoExamFile({ exam, entries, appVersion, createdAt, packId, contributor = '' }) {
  const { questions } = examQuestions(exam, 'all');
  const bySubject = perSubject(exam);
  const bookletAt = new Map(exam.booklets.map((b, i) => [b.id, i + 1]));
  const sectionAt = new Map();
  for (const booklet of exam.booklets) booklet.sections.forEach((s, i) => sectionAt.set(s.id, i + 1));

  const stats = { questions: questions.length, entered: 0, known: 0, unknown: 0, blank: 0, not_entered: 0 };
  const answers = [];
  for (const question of questions) {
    const value = entries ? valueOf(lookup(entries, entryKey(question.chapterId, question.number))) : null;
    if (value === null) {
      stats.not_entered += 1;
      continue;
    }
    stats.entered += 1;
    if (value === UNKNOWN) stats.unknown += 1;
    else if (value === BLANK) stats.blank += 1;
    else stats.known += 1;
    const booklet = bookletAt.get(question.bookletId);
    answers.push(bySubject
      ? { booklet, section: sectionAt.get(question.sectionId), number: question.number, value }
      : { booklet, number: question.number, value });
  }

  return {
    format: VEMOEXAM_FORMAT,
    version: VEMOEXAM_VERSION,
    type: VEMOEXAM_TYPE,
    pack_id: packId,
    app_version: appVersion,
    created_at: new Date(createdAt).toISOString(),
    contributor: cutText(String(contributor ?? '').trim(), CONTRIBUTOR_MAX),
    exam: {
      name: exam.name,
      provider: nonEmpty(exam.provider),
      published_on: typeof exam.publishedOn === 'string' && DAY_TEXT.test(exam.publishedOn) ? exam.publishedOn : null,
      numbering: exam.numbering,
      scoring: { negative: normalizeScoring(exam.scoring).negative },
      booklets: exam.booklets.map((booklet) => ({
        title: booklet.title,
        time_limit_min: isWhole(booklet.timeLimitMin) ? booklet.timeLimitMin : null,
        sections: booklet.sections.map((s) => ({
          subject: nonEmpty(s.subjectName),
          title: nonEmpty(s.title),
          q_from: bySubject ? 1 : s.qFrom,
          q_to: bySubject ? s.qTo - s.qFrom + 1 : s.qTo,
          weight: Number.isFinite(s.weight) && s.weight > 0 ? s.weight : 1,
        })),
      })),
    },
    answers,
    stats,
  };
}

export function serializeVemoExam(obj) {
  return `${JSON.stringify(obj, null, 1)}\n`;
}

export function vemoExamFileName(name) {
  return safeFileName(name, 'exam', '.vemoexam');
}

// ---- reading

const refuse = (error, extra = {}) => ({ ok: false, error, ...extra });
const wholeOrNull = (value) => (isWhole(value) ? value : null);

function readSection(raw, s, bySubject) {
  const section = isObject(raw) ? raw : {};
  const subjectName = cutOrNull(section.subject, EXAM_LIMITS.title);
  const title = cutOrNull(section.title, EXAM_LIMITS.title) ?? subjectName ?? `#${s + 1}`;
  const qTo = wholeOrNull(section.q_to);
  const qFrom = bySubject ? 1 : wholeOrNull(section.q_from);
  const { weight } = section;
  return {
    subjectName,
    title,
    qFrom,
    qTo,
    qCount: bySubject ? qTo : undefined,
    weight: typeof weight === 'number' && Number.isFinite(weight) && weight > 0 && weight <= EXAM_LIMITS.weightMax ? weight : 1,
  };
}

function readBooklet(raw, b, bySubject) {
  const booklet = isObject(raw) ? raw : {};
  const sections = Array.isArray(booklet.sections) ? booklet.sections.slice(0, EXAM_LIMITS.sections + 1) : [];
  return {
    title: cutOrNull(booklet.title, EXAM_LIMITS.title) ?? `#${b + 1}`,
    timeLimitMin: wholeOrNull(booklet.time_limit_min),
    sections: sections.map((s, i) => readSection(s, i, bySubject)),
  };
}

function readAnswer(raw, i, exam) {
  const lineNo = i + 1;
  const fields = isObject(raw) ? raw : {};
  const fail = (reason) => ({ error: { lineNo, raw: rawJson(raw), reason } });
  const { booklet, section, number } = fields;
  if (!(Number.isInteger(booklet) && booklet >= 1 && booklet <= exam.booklets.length)) return fail('badBooklet');
  const bySubject = perSubject(exam);
  if (bySubject && !(Number.isInteger(section) && section >= 1 && section <= exam.booklets[booklet - 1].sections.length)) {
    return fail('badChapter');
  }
  if (!isWhole(number)) return fail('badNumber');
  const value = readFileValue(fields.value);
  if (value === null) return fail('badValue');
  return { item: { booklet: booklet - 1, section: bySubject ? section - 1 : null, number, value, lineNo, raw: rawJson(raw) } };
}

export function parseVemoExamFile(raw) {
  const json = readJsonObject(raw);
  if (!json.ok) return json;
  const file = json.value;
  if (!isObject(file)) return refuse('notVemoExam');
  if (file.format === 'vemo') return refuse('isBookKey');
  if (file.format !== VEMOEXAM_FORMAT) return refuse('notVemoExam');
  const version = 'version' in file ? readFileVersion(file.version) : null;
  if (version === null) return refuse('missingField', { field: 'version' });
  if (Math.trunc(version) > VEMOEXAM_VERSION) return refuse('newerVersion', { version });
  if (file.type !== VEMOEXAM_TYPE) return refuse('wrongType', { type: file.type ?? null });

  const source = file.exam;
  if (!isObject(source)) return refuse('missingField', { field: 'exam' });
  const name = cutOrNull(source.name, EXAM_LIMITS.name);
  if (name === null) return refuse('missingField', { field: 'exam.name' });
  if (!EXAM_NUMBERINGS.includes(source.numbering)) return refuse('missingField', { field: 'exam.numbering' });
  if (!Array.isArray(source.booklets) || source.booklets.length === 0) return refuse('missingField', { field: 'exam.booklets' });

  const { numbering } = source;
  const bySubject = numbering === EXAM_NUMBERING.PER_SUBJECT;
  const booklets = source.booklets.slice(0, EXAM_LIMITS.booklets + 1).map((b, i) => readBooklet(b, i, bySubject));
  if (checkStructure({ numbering, booklets }).errors.length > 0) return refuse('badStructure');

  const exam = {
    name,
    provider: cutOrNull(source.provider, EXAM_LIMITS.provider),
    publishedOn: typeof source.published_on === 'string' && DAY_TEXT.test(source.published_on.trim()) ? source.published_on.trim() : null,
    numbering,
    scoring: normalizeScoring(isObject(source.scoring) ? source.scoring : {}),
    booklets,
  };
  const answers = [];
  const errors = [];
  (Array.isArray(file.answers) ? file.answers : []).forEach((answer, i) => {
    const read = readAnswer(answer, i, exam);
    if (read.item) answers.push(read.item);
    else errors.push(read.error);
  });
  return {
    ok: true,
    file: {
      version,
      packId: cutOrNull(file.pack_id, PACK_ID_MAX),
      contributor: cutOrNull(file.contributor, CONTRIBUTOR_MAX),
      exam,
      answers,
      errors,
    },
  };
}

// ---- the exam's key groups, for the review

export function examGroups(exam) {
  const groups = [];
  for (const booklet of exam?.booklets ?? []) {
    if (perSubject(exam)) {
      for (const section of booklet.sections ?? []) groups.push({ id: section.id, title: sectionLabel(section), bookletId: booklet.id });
    } else {
      groups.push({ id: booklet.id, title: booklet.title, bookletId: booklet.id });
    }
  }
  return groups;
}

export function examKeyBook(exam) {
  const { questions } = examQuestions(exam, 'all');
  const numbers = new Map();
  for (const q of questions) {
    if (!numbers.has(q.chapterId)) numbers.set(q.chapterId, new Set());
    numbers.get(q.chapterId).add(q.number);
  }
  return {
    id: exam.id,
    title: exam.name,
    numbering: 'per_chapter',
    qTotal: null,
    chapters: examGroups(exam).map((group) => {
      const set = numbers.get(group.id) ?? new Set();
      return { id: group.id, title: group.title, qCount: set.size === 0 ? 0 : Math.max(...set), numbers: set };
    }),
  };
}

export function examImportInput(file) {
  const { exam } = file;
  const bySubject = perSubject(exam);
  const sections = [];
  const firstSection = [];
  exam.booklets.forEach((booklet) => {
    firstSection.push(sections.length);
    if (bySubject) for (const s of booklet.sections) sections.push({ title: sectionLabel(s), qCount: s.qTo });
    else sections.push({ title: booklet.title });
  });
  return {
    source: 'vemoexam',
    version: file.version,
    packId: file.packId,
    contributor: file.contributor,
    meta: { title: exam.name, numbering: 'per_chapter' },
    errors: file.errors,
    sections: sections.map((s, i) => ({ ...s, index: i + 1 })),
    // The review reads an item's section as an index into `sections` (0-based).
    items: file.answers.map((a) => ({
      section: bySubject ? firstSection[a.booklet] + a.section : a.booklet,
      number: a.number,
      value: a.value,
      unsure: false,
      lineNo: a.lineNo,
      raw: a.raw,
    })),
  };
}
