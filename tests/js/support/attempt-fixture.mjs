// A database with one of each kind of logged question, made through the
// program's own storage code, for every test that reads attempts:
//
//   const f = await attemptFixture();
//   f.db, f.driver                    the handle and raw driver (memory-driver.mjs)
//   f.book                            continuous, 40 questions, chapters "Part A" 1–20 and "Part B" 21–40
//   f.perChapterBook                  per chapter: "One" (3 questions), "Two" (2), no key
//   f.key                             the book's key, version 1: 1 → 3, 2 → 1, 3 "unknown", 4 "blank"
//   f.attempts.withheld               question 1, chose 1: key-graded wrong, not revealed (at DAY + 3 s)
//   f.attempts.revealed               question 2, chose 2: key-graded wrong, revealed (at DAY + 2 s)
//   f.attempts.selfMarked             question 3, chose 2: the key doesn't know it, marked wrong (at DAY + 1 s)
//   f.DAY, f.NEXT_DAY                 the local day holding all three (epoch ms, half-open)
//
// All three are mistakes by their stored result; only the revealed and the
// self-marked one may be shown.

import { openMemoryDb } from './memory-driver.mjs';
import { addSubject, saveBook, getBook } from '../../../web/js/data/repos.js';
import { saveKeyChanges } from '../../../web/js/data/answer-keys.js';
import { logAttempt } from '../../../web/js/data/attempts.js';

export const DAY = new Date(2025, 2, 21).getTime();
export const NEXT_DAY = new Date(2025, 2, 22).getTime();

export async function attemptFixture() {
  const { db, driver } = await openMemoryDb();
  const subjectId = await addSubject(db, { name: 'Physics', category: 'specialized' });
  const bookId = await saveBook(db, {
    title: 'Physics problems',
    subjectId,
    numbering: 'continuous',
    qTotal: 40,
    chapters: [
      { title: 'Part A', qFrom: 1, qTo: 20 },
      { title: 'Part B', qFrom: 21, qTo: 40 },
    ],
  });
  const perChapterId = await saveBook(db, {
    title: 'Chemistry drills',
    subjectId,
    numbering: 'per_chapter',
    chapters: [
      { title: 'One', qCount: 3 },
      { title: 'Two', qCount: 2 },
    ],
  });
  const key = await saveKeyChanges(db, bookId, [
    { number: 1, value: 3 },
    { number: 2, value: 1 },
    { number: 3, value: 'unknown' },
    { number: 4, value: 'blank' },
  ]);
  const selfMarked = await logAttempt(db, { bookId, number: 3, chosen: 2, selfResult: 'wrong', at: DAY + 1000, sessionId: 'run-1' });
  const revealed = await logAttempt(db, { bookId, number: 2, chosen: 2, reveal: true, at: DAY + 2000, sessionId: 'run-1' });
  const withheld = await logAttempt(db, { bookId, number: 1, chosen: 1, reveal: false, at: DAY + 3000, sessionId: 'run-1' });
  return {
    db,
    driver,
    book: await getBook(db, bookId),
    perChapterBook: await getBook(db, perChapterId),
    key,
    attempts: { withheld, revealed, selfMarked },
    DAY,
    NEXT_DAY,
  };
}
