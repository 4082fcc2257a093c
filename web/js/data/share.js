// The storage side of sharing answer keys: which keys can be shared, inspecting one, building its
// file and the history of the files prepared (rows of import_log). The source key is only read.

import { ValidationError } from './errors.js';
import { getBook, listBooks } from './repos.js';
import { keyProgress, loadKey } from './answer-keys.js';
import { exportKeyFile } from './key-files.js';
import { getExam } from './exams.js';
import { examKeyProgress, exportExamFile, loadExamKey } from './exam-keys.js';
import { examGroups } from '../core/vemoexam-file.js';
import { examQuestions, sectionLabel } from '../core/exam.js';
import { entryKey, lookup, valueOf } from '../core/answer-key.js';
import { exportQuestions } from '../core/vemo-file.js';
import { NUMBERING } from '../core/question.js';
import { cleanContributor, packFingerprint, reviewPack } from '../core/share.js';
import { newId, now } from '../core/ids.js';

const subjectName = async (db, id) => (id ? (await db.get('SELECT name FROM subject WHERE id = ?', [id]))?.name ?? '' : '');

// An exam's date in the lists: when it was taken, else when it was published.
const examDate = (exam) => exam.taken_on ?? exam.published_on ?? null;
// Only what the list shows of each exam (not its structure or sittings).
const EXAMS_TO_SHARE = 'SELECT id, name, provider, taken_on, published_on FROM exam';

/** The keys that can be shared: books not archived and exams, each whose latest key version holds an entry. */
export async function sharablePacks(db) {
  const [books, progress, exams, examProgress] = await Promise.all([listBooks(db), keyProgress(db), db.all(EXAMS_TO_SHARE), examKeyProgress(db)]);
  const shared = books
    .filter((b) => (progress.get(b.id)?.entered ?? 0) > 0)
    .map((b) => ({ id: b.id, title: b.title, subjectName: b.subjectName ?? '', entered: progress.get(b.id).entered }));
  const sharedExams = exams
    .filter((x) => (examProgress.get(x.id)?.entered ?? 0) > 0)
    .sort((a, b) => {
      const [dateA, dateB] = [examDate(a), examDate(b)];
      if (dateA !== dateB) return dateA === null ? 1 : dateB === null ? -1 : (dateA < dateB ? 1 : -1);
      return a.name.localeCompare(b.name);
    })
    .map((x) => ({ id: x.id, name: x.name, provider: x.provider ?? '', entered: examProgress.get(x.id).entered }));
  return { books: shared, exams: sharedExams };
}

// In a continuous book a question belongs to the first chapter whose range holds it.
function groupOfQuestion(book) {
  if (book.numbering === NUMBERING.PER_CHAPTER) return (q) => q.chapterId;
  return (q) => book.chapters.find((c) => Number.isInteger(c.qFrom) && Number.isInteger(c.qTo)
    && q.number >= c.qFrom && q.number <= c.qTo)?.id ?? '';
}

async function inspectBook(db, pack) {
  const book = await getBook(db, pack.bookId);
  if (!book) throw new ValidationError('notFound');
  const [subject, { entries }] = await Promise.all([subjectName(db, book.subjectId), loadKey(db, book.id)]);
  const scoped = exportQuestions(book, pack.scope);
  if (!scoped.ok) throw new ValidationError('badScope');
  const group = groupOfQuestion(book);
  const review = reviewPack({
    groups: [...book.chapters.map((c) => ({ id: c.id, title: c.title })), { id: '', title: '' }],
    questions: scoped.questions.map((q) => ({ group: group(q), number: q.number, chapterId: q.chapterId })),
    valueOf: (q) => valueOf(lookup(entries, entryKey(q.chapterId, q.number))),
  });
  return {
    kind: 'book',
    info: {
      title: book.title,
      subjectName: subject,
      author: book.author ?? '',
      publisher: book.publisher ?? '',
      year: book.year ?? null,
      numbering: book.numbering,
      chapters: book.chapters.map((c) => c.title),
    },
    review,
  };
}

async function inspectExam(db, pack) {
  const exam = await getExam(db, pack.examId);
  if (!exam) throw new ValidationError('notFound');
  const { entries } = await loadExamKey(db, exam.id);
  const { questions } = examQuestions(exam, 'all');
  const review = reviewPack({
    groups: examGroups(exam).map((g) => ({ id: g.id, title: g.title })),
    questions: questions.map((q) => ({ group: q.chapterId, number: q.number })),
    valueOf: (q) => valueOf(lookup(entries, entryKey(q.group, q.number))),
  });
  return {
    kind: 'exam',
    info: {
      title: exam.name,
      provider: exam.provider ?? '',
      publishedOn: exam.publishedOn ?? null,
      numbering: exam.numbering,
      booklets: exam.booklets.map((b) => ({ title: b.title, sections: b.sections.map((sec) => sectionLabel(sec) ?? '') })),
    },
    review,
  };
}

export async function inspectPack(db, pack) {
  if (pack?.kind === 'book') return inspectBook(db, pack);
  if (pack?.kind === 'exam') return inspectExam(db, pack);
  throw new ValidationError('notFound');
}

/** The file of a pack, its fingerprint and the newest earlier preparation of the same content. Writes nothing. */
export async function buildSharePack(db, pack, { appVersion, contributor = '' } = {}) {
  const name = cleanContributor(contributor);
  let built;
  if (pack?.kind === 'book') {
    built = { ...(await exportKeyFile(db, pack.bookId, pack.scope, { appVersion, contributor: name })), kind: 'vemo' };
  } else if (pack?.kind === 'exam') {
    built = { ...(await exportExamFile(db, pack.examId, { includeAnswers: true, appVersion, contributor: name })), kind: 'vemoexam' };
  } else {
    throw new ValidationError('notFound');
  }
  const fingerprint = await packFingerprint(built.file);
  const duplicate = (await listShares(db)).find((row) => row.fingerprint === fingerprint) ?? null;
  return { ...built, fingerprint, duplicate };
}

export async function recordShare(db, built) {
  const id = newId();
  const { file } = built;
  const summary = {
    share: true,
    fingerprint: built.fingerprint,
    title: file.book?.title ?? file.exam?.name ?? '',
    scope: file.scope ?? { kind: 'all' },
    stats: file.stats ?? {},
    contributor: Boolean(file.contributor),
    saved: false,
  };
  await db.transaction((tx) => tx.run(
    'INSERT INTO import_log (id, direction, kind, file_name, summary, created_at) VALUES (?, ?, ?, ?, ?, ?)',
    [id, 'export', built.kind, built.fileName, JSON.stringify(summary), now()],
  ));
  return id;
}

function readSummary(text) {
  try {
    const value = JSON.parse(text);
    return value && typeof value === 'object' && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

/** The files prepared for sharing, newest first. */
export async function listShares(db) {
  const rows = await db.all(
    `SELECT id, kind, file_name, summary, created_at FROM import_log
      WHERE direction = 'export' ORDER BY created_at DESC, rowid DESC`,
  );
  const shares = [];
  for (const row of rows) {
    const s = readSummary(row.summary);
    if (s?.share !== true) continue;
    shares.push({
      id: row.id,
      at: row.created_at,
      kind: row.kind,
      fileName: row.file_name,
      title: String(s.title ?? ''),
      scope: s.scope ?? { kind: 'all' },
      stats: s.stats ?? {},
      fingerprint: String(s.fingerprint ?? ''),
    });
  }
  return shares;
}
