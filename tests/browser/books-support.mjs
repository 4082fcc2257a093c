// Helpers for the browser tests of the books page and the book editor: books, logged answers and
// answer-key entries written straight into the page's database (through the hooks probe), the way
// the logger and the key editor will write them.

/**
 * Saves a book through the repository and adds its records. `draft`: the book (title, numbering,
 * qTotal, subjectName, chapters [{ title, qCount, qFrom, qTo }], archived), `attempts` and
 * `entries` as [chapter index or null, number] pairs, `tasks` and `sessions` counts of plan tasks and
 * study sessions that point at the book. Answers { id, chapterIds }.
 */
export const seedBook = (page, draft) => page.evaluate(seedBookInPage, draft);

/** The page side of `seedBook`, on `globalThis.__vemoProbe.db`: any driver can run it in the page. */
export async function seedBookInPage(s) {
  const repos = await import('/js/data/repos.js');
  const db = globalThis.__vemoProbe.db;
  let subjectId = null;
  if (s.subjectName) {
    const subjects = await repos.listSubjects(db);
    subjectId = subjects.find((x) => x.name === s.subjectName)?.id ?? null;
  }
  const id = await repos.saveBook(db, {
    title: s.title,
    subjectId,
    author: s.author ?? '',
    publisher: s.publisher ?? '',
    numbering: s.numbering ?? 'continuous',
    qTotal: s.qTotal ?? null,
    chapters: (s.chapters ?? []).map((c) => ({ title: c.title, qCount: c.qCount ?? null, qFrom: c.qFrom ?? null, qTo: c.qTo ?? null })),
  });
  const book = await repos.getBook(db, id);
  const chapterIds = book.chapters.map((c) => c.id);
  const chapterOf = (i) => (i === null || i === undefined ? null : chapterIds[i]);
  const at = Date.now();
  await db.transaction(async (tx) => {
    for (const [chapter, number] of s.attempts ?? []) {
      await tx.run(`INSERT INTO attempt (id, book_id, chapter_id, number, result, result_source, attempted_at, revealed_at)
        VALUES (?, ?, ?, ?, 'correct', 'self', ?, ?)`, [crypto.randomUUID(), id, chapterOf(chapter), number, at, at]);
    }
    if ((s.entries ?? []).length > 0) {
      const keyId = crypto.randomUUID();
      const versionId = crypto.randomUUID();
      await tx.run('INSERT INTO answer_key (id, book_id, created_at) VALUES (?, ?, ?)', [keyId, id, at]);
      await tx.run('INSERT INTO answer_key_version (id, answer_key_id, version, created_at) VALUES (?, ?, 1, ?)', [versionId, keyId, at]);
      for (const [chapter, number] of s.entries) {
        await tx.run(`INSERT INTO answer_entry (version_id, chapter_id, number, state, answer) VALUES (?, ?, ?, 'known', ?)`,
          [versionId, chapterOf(chapter), number, 1 + (number % 4)]);
      }
    }
    for (let i = 0; i < (s.tasks ?? 0); i++) {
      await tx.run(`INSERT INTO plan_task (id, title, book_id, created_at, updated_at) VALUES (?, 'Task', ?, ?, ?)`,
        [crypto.randomUUID(), id, at, at]);
    }
    for (let i = 0; i < (s.sessions ?? 0); i++) {
      await tx.run('INSERT INTO study_session (id, book_id, created_at) VALUES (?, ?, ?)', [crypto.randomUUID(), id, at]);
    }
  });
  if (s.archived) await repos.setBookArchived(db, id, true);
  return { id, chapterIds };
}

/** Runs one query on the page's database and answers its rows. */
export const rows = (page, sql, params = []) => page.evaluate(([q, p]) => globalThis.__vemoProbe.db.all(q, p), [sql, params]);

export async function go(page, hash, selector) {
  await page.evaluate((target) => { location.hash = target; }, hash);
  if (selector) await page.waitForSelector(selector);
}

/** Opens the editor of a saved book and waits until its form is drawn. */
export const openEditor = (page, id) => go(page, `#/books/${encodeURIComponent(id)}`, '.book-editor #book-title');

// The dialog on top (closing ones excluded).
export const TOP = '#overlays > .scrim:not(.closing):last-child';

export const topText = (page, sel = '') => page.textContent(`${TOP} ${sel}`.trim());

export async function chapterValues(page) {
  return page.$$eval('.ch-row', (list) => list.map((row) => [...row.querySelectorAll('input')].map((i) => i.value)));
}

/** The texts of the editor's notes, of one kind (".note-error", ".note-warn") or all. */
export const noteTexts = (page, kind = '') => page.$$eval(`.notes .note${kind} .note-text`, (n) => n.map((x) => x.textContent));

export { waitToast } from './waits.mjs';
