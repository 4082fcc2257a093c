import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarness } from './harness.mjs';
import { finishSetup, open, watchHooks } from './app-support.mjs';
import { TOP, chapterValues, go, noteTexts, openEditor, rows, seedBook, topText, waitToast } from './books-support.mjs';
import { motionEnded, watchFor } from './waits.mjs';

const h = useHarness();

async function start({ lang = 'en', viewport } = {}) {
  const page = await h.newPage({ prefs: { lang }, setUp: true, ...(viewport ? { viewport } : {}) });
  await watchHooks(page);
  await open(page, h);
  await finishSetup(page);
  await page.waitForFunction(() => globalThis.__vemoProbe?.db);
  return page;
}

// Every mood the list's cheering mascot shows, in order, however briefly.
async function watchCheers(page) {
  await page.evaluate(() => {
    globalThis.__cheers = [];
    new MutationObserver((changes) => {
      for (const c of changes) {
        if (c.target.closest?.('.books-cheer')) globalThis.__cheers.push(c.target.dataset.mood);
      }
    }).observe(document.getElementById('page'), { subtree: true, attributes: true, attributeFilter: ['data-mood'] });
  });
}

const closedPopups = (page) => page.waitForFunction(() => !document.querySelector('#overlays > .scrim:not(.closing)'));

async function newBook(page, { title, subject = '' }) {
  await page.click('#book-add:visible, #book-add-empty:visible');
  await page.waitForSelector('.book-editor #book-title');
  await page.fill('#book-title', title);
  if (subject) await page.selectOption('#book-subject', { label: subject });
  await page.click('[data-act="save"]');
  await page.waitForSelector('.books-page .book-card');
}

test('the first book is celebrated and a later one nodded; search finds a book by its subject; archived ones hide', async () => {
  const page = await start();
  // The empty shelf's mascot thinks for a moment once it has arrived.
  const thought = await watchFor(page, '.books-empty .mascot[data-mood="think"]');
  await go(page, '#/books', '#book-add-empty');
  assert.equal(await page.textContent('.books-empty .empty-title'), 'Your shelf is still empty');
  assert.equal(await page.isVisible('#book-add'), false, 'no head button on an empty shelf');
  assert.equal(await page.isVisible('.books-tools'), false);
  await thought();
  await watchCheers(page);

  await newBook(page, { title: 'Khilisabz Q&A "<b>"', subject: 'Biology' });
  await page.waitForFunction(() => globalThis.__cheers.includes('celebrate'));
  const first = await page.textContent('.books-cheer .m-bubble');
  assert.ok(['Your first book! The shelf is off to a great start 📚', "Yay, a book! Let's solve some questions from it.",
    'First book on the shelf. Here we go!'].includes(first), first);
  assert.equal(await page.textContent('.book-card .book-open'), 'Khilisabz Q&A "<b>"', 'typed text shows as typed');

  await page.evaluate(() => { globalThis.__cheers.length = 0; });
  await newBook(page, { title: 'Gaj physics' });
  await page.waitForFunction(() => globalThis.__cheers.includes('nod'));
  assert.equal((await page.evaluate(() => globalThis.__cheers)).includes('celebrate'), false);
  assert.ok(['Saved!', "All set, the book's up to date.", "Got it, everything's in place."]
    .includes(await page.textContent('.books-cheer .m-bubble')));

  const groups = () => page.$$eval('.book-group', (gs) => gs.map((g) => [
    g.querySelector('.section-title').textContent, [...g.querySelectorAll('.book-open')].map((b) => b.textContent)]));
  assert.deepEqual(await groups(), [['Biology 1', ['Khilisabz Q&A "<b>"']], ['No subject 1', ['Gaj physics']]]);
  // The card line names the subject; Choose subject only where there is none.
  assert.equal(await page.textContent('.book-card .book-meta'), 'Biology');
  assert.deepEqual(await page.$$eval('[data-act="subject"]', (b) => b.length), 1);

  await page.fill('#books-search', '  BIOL ');
  assert.deepEqual(await groups(), [['Biology 1', ['Khilisabz Q&A "<b>"']]]);
  await page.fill('#books-search', 'atlas');
  assert.equal(await page.textContent('.books-none'), 'No book matches “atlas”.');

  // The search is kept while the program runs.
  await go(page, '#/home');
  await go(page, '#/books', '.books-none');
  assert.equal(await page.inputValue('#books-search'), 'atlas');
  await page.fill('#books-search', '');

  for (const id of await page.$$eval('.book-card', (cards) => cards.map((c) => c.dataset.id))) {
    await page.click(`.book-card[data-id="${id}"] [data-act="archive"]`);
    await waitToast(page, 'Archived. Bring it back any time from “Show archived”.');
    await page.waitForSelector(`.book-card[data-id="${id}"]`, { state: 'detached' });
  }
  await page.waitForSelector('.books-none');
  assert.equal(await page.textContent('.books-none'),
    'All your books are archived. Turn on “Show archived” to see them.');
  await page.click('label[for="books-archived"]');
  assert.equal(await page.getAttribute('#books-archived', 'aria-checked'), 'true');
  assert.equal(await page.$$eval('.book-card.archived', (c) => c.length), 2);
  assert.equal(await page.$$eval('.book-card [data-act="key"]', (c) => c.length), 0, 'no answer key on archived books');
  assert.equal(await page.textContent('.book-card .badge.warn'), 'Archived');
  await page.click('.book-card [data-act="unarchive"]');
  await waitToast(page, "It's back, with everything in place.");
  await page.waitForFunction(() => document.querySelectorAll('.book-card:not(.archived)').length === 1);
  assert.equal(await page.$$eval('.book-card', (c) => c.length), 2);
  assert.deepEqual(page.errors, []);
});

test('the list: choose a subject, the answer-key shortcut, and the card head opening the editor by keyboard', async () => {
  const page = await start();
  const { id } = await seedBook(page, { title: 'Loose', numbering: 'per_chapter', chapters: [{ title: 'A', qCount: 10 }, { title: 'B', qCount: 5 }] });
  await go(page, '#/books', '.book-card');
  assert.deepEqual(await page.$$eval('.book-card .badge', (b) => b.map((x) => x.textContent)),
    ['Each chapter from 1', 'Chapters: 2', 'Questions: 15']);
  assert.equal(await page.getAttribute('.book-card [data-act="key"]', 'href'), `#/answers/${id}`);
  // Every card action names its book to a screen reader.
  const titleId = await page.getAttribute('.book-open', 'id');
  assert.deepEqual(await page.$$eval('.book-actions > *', (b) => [...new Set(b.map((x) => x.getAttribute('aria-describedby')))]), [titleId]);

  await page.click('[data-act="subject"]');
  await page.waitForSelector(`${TOP} #book-pick-subject`);
  assert.equal(await topText(page, '.dialog-title'), 'Which subject is this book for?');
  await page.waitForFunction(() => document.activeElement?.id === 'book-pick-subject');
  await page.selectOption('#book-pick-subject', { label: 'Chemistry' });
  await page.click(`${TOP} .btn-primary`);
  await waitToast(page, 'Subject changed.');
  await page.waitForFunction(() => document.querySelector('.book-group .section-title')?.textContent === 'Chemistry 1');
  assert.equal(await page.$('[data-act="subject"]'), null);

  await page.focus('.book-open');
  await page.keyboard.press('Space');
  await page.waitForSelector('.book-editor #book-title');
  assert.equal(await page.evaluate(() => location.hash), `#/books/${id}`);
  assert.equal(await page.inputValue('#book-title'), 'Loose');
  assert.equal(await page.$eval('#book-subject', (s) => s.selectedOptions[0].textContent), 'Chemistry');
  assert.deepEqual(page.errors, []);
});

test('a year typed in Persian digits reads 1404; "1404a" is refused, but only after the first Save', async () => {
  const page = await start();
  await go(page, '#/books/new', '#book-title');
  await page.waitForFunction(() => document.activeElement?.id === 'book-title');
  await page.fill('#book-year', '1404a');
  assert.equal(await page.isVisible('#book-year-err'), false, 'no error while typing in a fresh form');
  assert.equal(await page.getAttribute('#book-year', 'aria-invalid'), null);
  await page.click('[data-act="save"]');
  await waitToast(page, 'Fix the problems marked in red first.');
  assert.equal(await page.textContent('#book-title-err'), "Write the book's title");
  assert.equal(await page.textContent('#book-year-err'), 'Write the Solar Hijri year, e.g. 1404');
  assert.equal(await page.getAttribute('#book-year', 'aria-invalid'), 'true');
  assert.match(await page.getAttribute('#book-year', 'aria-describedby'), /\bbook-year-err\b/);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'book-title', 'the cursor goes to the first field in error');

  // Then the checks are live, and the caret stays where it was.
  await page.fill('#book-title', 'Mabtakeran');
  assert.equal(await page.isVisible('#book-title-err'), false);
  await page.focus('#book-year');
  await page.keyboard.press('End');
  await page.keyboard.press('Backspace');
  assert.equal(await page.isVisible('#book-year-err'), false);
  await page.keyboard.type('9');
  assert.equal(await page.textContent('#book-year-err'), 'Write the Solar Hijri year, e.g. 1404');
  assert.deepEqual(await page.$eval('#book-year', (i) => [document.activeElement === i, i.selectionStart]), [true, 5]);
  await page.fill('#book-year', '۱۴۰۴');
  await page.press('#book-year', 'Enter');
  await page.waitForSelector('.books-page .book-card');
  assert.deepEqual(await rows(page, 'SELECT title, year FROM book'), [{ title: 'Mabtakeran', year: 1404 }]);
  assert.deepEqual(page.errors, []);
});

test('chapters: after a 1–40 row a new one starts at 41; overlapping ranges are refused and the second row marked', async () => {
  const page = await start();
  await go(page, '#/books/new', '#book-title');
  await page.fill('#book-title', 'Ranges');
  assert.equal(await page.textContent('.chapters-none'), 'No chapters yet.');
  await page.click('#chapter-add');
  assert.equal(await page.evaluate(() => document.activeElement.id.endsWith('-title')), true, 'the cursor goes to the new title');
  await page.fill('.ch-row:nth-child(1) .ch-from', '1');
  await page.fill('.ch-row:nth-child(1) .ch-to', '40');
  await page.click('#chapter-add');
  assert.deepEqual(await chapterValues(page), [['Chapter 1', '1', '40'], ['Chapter 2', '41', '']]);
  await page.fill('.ch-row:nth-child(2) .ch-from', '30');
  await page.fill('.ch-row:nth-child(2) .ch-to', '60');
  assert.equal(await page.isVisible('.ch-row:nth-child(2) .ch-error'), false);
  await page.click('[data-act="save"]');
  await waitToast(page, 'Fix the problems marked in red first.');
  assert.equal(await page.textContent('.ch-row:nth-child(2) .ch-error'), 'This range overlaps “Chapter 1”');
  assert.equal(await page.isVisible('.ch-row:nth-child(1) .ch-error'), false);
  assert.deepEqual(await page.$$eval('.ch-row:nth-child(2) input', (l) => l.map((i) => i.getAttribute('aria-invalid'))),
    [null, 'true', 'true'], 'the number fields are marked, not the title');
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('ch-from')), true);
  assert.equal(await rows(page, 'SELECT count(*) AS n FROM book').then((r) => r[0].n), 0);

  // Out of order: a warning with its own sort button; sorting mends the order.
  await page.fill('.ch-row:nth-child(2) .ch-from', '41');
  await page.fill('.ch-row:nth-child(2) .ch-to', '60');
  await page.click('.ch-row:nth-child(2) [data-act="up"]');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.act), 'down', 'the focus follows the moved row');
  assert.deepEqual(await noteTexts(page), ["The chapters aren't in number order."]);
  await page.click('.notes [data-act="sort"]');
  assert.deepEqual(await chapterValues(page), [['Chapter 1', '1', '40'], ['Chapter 2', '41', '60']]);
  await page.fill('#book-total', '100');
  assert.deepEqual(await noteTexts(page),
    ["Questions 61–100 aren't in any chapter. That's allowed, just so you know."]);
  await page.fill('.ch-row:nth-child(2) .ch-to', '120');
  assert.equal(await page.textContent('.ch-row:nth-child(2) .ch-error'), "This range goes past the book's total (100)");
  await page.fill('.ch-row:nth-child(2) .ch-to', '100');
  await page.click('[data-act="save"]');
  await page.waitForSelector('.books-page .book-card');
  assert.deepEqual(await rows(page, 'SELECT title, q_from, q_to FROM chapter ORDER BY sort'),
    [{ title: 'Chapter 1', q_from: 1, q_to: 40 }, { title: 'Chapter 2', q_from: 41, q_to: 100 }]);
  assert.deepEqual(page.errors, []);
});

test('leaving the editor with unsaved edits asks: Stay keeps them, Discard leaves; undone edits do not ask', async () => {
  const page = await start();
  const { id } = await seedBook(page, { title: 'Guarded', qTotal: 120 });
  await openEditor(page, id);
  assert.equal(await page.inputValue('#book-total'), '120');
  await page.fill('#book-total', '121');
  await page.click('.page-head a[href="#/books"]');
  await page.waitForSelector(`${TOP} .dialog`);
  assert.equal(await topText(page, '.dialog-title'), "Changes aren't saved");
  assert.equal(await topText(page, '.dialog-body'), 'If you leave, your changes will be lost.');
  await page.click(`${TOP} [data-act="cancel"]`);
  await closedPopups(page);
  assert.equal(await page.evaluate(() => location.hash), `#/books/${id}`);
  assert.equal(await page.inputValue('#book-total'), '121');

  await page.click('[data-act="cancel"]');
  await page.waitForSelector(`${TOP} .btn-danger`);
  assert.equal(await topText(page, '.btn-danger'), 'Discard changes');
  await page.click(`${TOP} .btn-danger`);
  await page.waitForSelector('.books-page .book-card');
  assert.deepEqual(await rows(page, 'SELECT q_total FROM book'), [{ q_total: 120 }]);

  // Digits of another alphabet, or an edit typed and taken back, are no change.
  await openEditor(page, id);
  await page.fill('#book-total', '۱۲۰');
  await page.fill('#book-title', 'Guarded!');
  await page.fill('#book-title', 'Guarded');
  await page.click('[data-act="cancel"]');
  await page.waitForSelector('.books-page .book-card');
  assert.deepEqual(page.errors, []);
});

test('a per-chapter book of 40 and 45 questions converts to continuous (41–85, question 3 of chapter 2 → 43) and back', async () => {
  const page = await start();
  const { id, chapterIds } = await seedBook(page, {
    title: 'Convertible', numbering: 'per_chapter',
    chapters: [{ title: 'Cells', qCount: 40 }, { title: 'Genes', qCount: 45 }],
    attempts: [[1, 3], [1, 3], [0, 7]], entries: [[1, 3], [1, 45]],
  });
  await openEditor(page, id);
  assert.deepEqual(await page.$$eval('.ch-records', (b) => b.map((x) => x.textContent)), ['Logged questions: 1', 'Logged questions: 2']);
  await page.click('.mode-card[data-mode="continuous"] input');
  await page.waitForSelector(`${TOP} .conv-dialog`);
  assert.equal(await topText(page, '.dialog-title'), 'Change the numbering?');
  assert.equal(await page.textContent(`${TOP} .conv-preview > p`),
    "This book has 3 logged answers, and 2 answer-key entries. They get relabelled with the new numbers; the answers themselves don't change at all.");
  assert.deepEqual(await page.$$eval(`${TOP} .conv-rows li`, (l) => l.map((x) => x.textContent)),
    ['Cells: questions 1–40 → questions 1–40', 'Genes: questions 1–45 → questions 41–85']);
  assert.deepEqual(await page.$$eval(`${TOP} .conv-examples li`, (l) => l.map((x) => x.textContent)),
    ['Cells, question 7 → question 7', 'Genes, question 3 → question 43']);
  // Nothing changes until Convert; the form keeps showing the stored mode.
  assert.equal(await page.isChecked('.mode-card[data-mode="per_chapter"] input'), true);
  await page.click(`${TOP} .btn-primary`);
  await waitToast(page, 'Done! The numbers were converted.');
  await page.waitForFunction(() => document.querySelector('.mode-card[data-mode="continuous"] input')?.checked);
  assert.deepEqual(await chapterValues(page), [['Cells', '1', '40'], ['Genes', '41', '85']]);
  assert.equal(await page.inputValue('#book-total'), '85');
  const records = () => rows(page, `SELECT chapter_id AS c, number AS n FROM attempt UNION ALL
    SELECT chapter_id, number FROM answer_entry ORDER BY 2, 1`);
  assert.deepEqual(await records(), [{ c: null, n: 7 }, { c: null, n: 43 }, { c: null, n: 43 }, { c: null, n: 43 }, { c: null, n: 85 }]);

  await page.click('.mode-card[data-mode="per_chapter"] input');
  await page.waitForSelector(`${TOP} .conv-dialog`);
  assert.deepEqual(await page.$$eval(`${TOP} .conv-rows li`, (l) => l.map((x) => x.textContent)),
    ['Questions 1–40 → Cells, questions 1–40', 'Questions 41–85 → Genes, questions 1–45']);
  assert.deepEqual(await page.$$eval(`${TOP} .conv-examples li`, (l) => l.map((x) => x.textContent)),
    ['Question 7 → Cells, question 7', 'Question 43 → Genes, question 3']);
  await page.click(`${TOP} .btn-primary`);
  await waitToast(page, 'Done! The numbers were converted.');
  await page.waitForFunction(() => document.querySelector('.mode-card[data-mode="per_chapter"] input')?.checked);
  assert.deepEqual(await chapterValues(page), [['Cells', '40'], ['Genes', '45']]);
  assert.deepEqual(await records(), [{ c: chapterIds[1], n: 3 }, { c: chapterIds[1], n: 3 }, { c: chapterIds[1], n: 3 },
    { c: chapterIds[0], n: 7 }, { c: chapterIds[1], n: 45 }].sort((a, b) => a.n - b.n || String(a.c).localeCompare(String(b.c))));

  // With unsaved edits the conversion only asks to save first.
  await page.fill('.ch-row:nth-child(1) .ch-title', 'Cells!');
  await page.click('.mode-card[data-mode="continuous"] input');
  await page.waitForSelector(`${TOP} .choose`);
  assert.equal(await topText(page, '.choose-text'), 'Save your changes first, then do this.');
  assert.deepEqual(await page.$$eval(`${TOP} button`, (b) => b.map((x) => x.textContent)), ['Got it']);
  await page.click(`${TOP} .btn-primary`);
  await closedPopups(page);
  assert.equal(await page.isChecked('.mode-card[data-mode="per_chapter"] input'), true);
  assert.deepEqual(await rows(page, 'SELECT numbering FROM book'), [{ numbering: 'per_chapter' }]);
  assert.deepEqual(page.errors, []);
});

test('a continuous book with a record at 90 and ranges ending at 85 cannot be converted', async () => {
  const page = await start();
  const { id } = await seedBook(page, {
    title: 'Stuck', chapters: [{ title: 'One', qFrom: 1, qTo: 40 }, { title: 'Two', qFrom: 41, qTo: 85 }], attempts: [[null, 90], [null, 12]],
  });
  await openEditor(page, id);
  await page.click('.mode-card[data-mode="per_chapter"] input');
  await page.waitForSelector(`${TOP} .conv-problems`);
  assert.equal(await topText(page, '.dialog-title'), "This can't be converted yet");
  assert.deepEqual(await page.$$eval(`${TOP} .conv-problems p`, (p) => p.map((x) => x.textContent)),
    ["1 logged answer (question 90) aren't inside any chapter. Set the chapter ranges so they cover all of them, then convert."]);
  await page.click(`${TOP} .btn-primary`);
  await closedPopups(page);
  assert.equal(await page.isChecked('.mode-card[data-mode="continuous"] input'), true);
  assert.deepEqual(await rows(page, 'SELECT number FROM attempt ORDER BY number'), [{ number: 12 }, { number: 90 }]);
  assert.deepEqual(page.errors, []);
});

test('without records a numbering switch carries the chapters over in the form: 10, 20, 5 ↔ 1–10, 11–30, 31–35', async () => {
  const page = await start({ lang: 'fa' });
  await go(page, '#/books/new', '#book-title');
  await page.fill('#book-title', 'کتاب');
  await page.check('.mode-card[data-mode="per_chapter"] input');
  assert.equal(await page.isVisible('#book-total'), false);
  assert.equal(await page.textContent('.chapters-hint'), 'برای هر فصل تعداد سؤال‌هاش رو بنویس؛ شماره‌ها تو هر فصل از ۱ شروع می‌شن.');
  for (const count of ['10', '۲۰', '5']) {
    await page.click('#chapter-add');
    await page.fill('.ch-row:last-child .ch-count', count);
  }
  await page.check('.mode-card[data-mode="continuous"] input');
  assert.deepEqual(await chapterValues(page), [['فصل ۱', '۱', '۱۰'], ['فصل ۲', '۱۱', '۳۰'], ['فصل ۳', '۳۱', '۳۵']]);
  assert.equal(await page.inputValue('#book-total'), '۳۵');
  await page.check('.mode-card[data-mode="per_chapter"] input');
  assert.deepEqual(await chapterValues(page), [['فصل ۱', '۱۰'], ['فصل ۲', '۲۰'], ['فصل ۳', '۵']]);
  await page.click('[data-act="save"]');
  await page.waitForSelector('.books-page .book-card');
  assert.deepEqual(await rows(page, 'SELECT numbering, q_total FROM book'), [{ numbering: 'per_chapter', q_total: null }]);
  assert.deepEqual(await rows(page, 'SELECT q_count FROM chapter ORDER BY sort'), [{ q_count: 10 }, { q_count: 20 }, { q_count: 5 }]);
  assert.deepEqual(page.errors, []);
});

test('chapter rows: one holding logged questions cannot go; an empty new one goes at once; others ask', async () => {
  const page = await start();
  const { id } = await seedBook(page, {
    title: 'Rows', numbering: 'per_chapter', chapters: [{ title: 'Held', qCount: 20 }, { title: 'Free', qCount: 10 }], attempts: [[0, 12]],
  });
  await openEditor(page, id);
  await page.click('.ch-row:nth-child(1) [data-act="remove"]');
  await page.waitForSelector(`${TOP} .choose`);
  assert.equal(await topText(page, '.dialog-title'), "This chapter can't be deleted");
  assert.match(await topText(page, '.choose > p'), /^“Held” has 1 logged answer\. If it were deleted, its questions would get mixed up/);
  await page.click(`${TOP} .btn-primary`);
  await closedPopups(page);
  assert.deepEqual(await page.evaluate(() => {
    const a = document.activeElement;
    return [a.classList.contains('ch-title'), a.value.slice(a.selectionStart, a.selectionEnd)];
  }), [true, 'Held'], 'Rename selects the title');

  await page.click('#chapter-add');
  await page.click('.ch-row:nth-child(3) [data-act="remove"]');
  assert.equal(await page.$$eval('.ch-row', (r) => r.length), 2, 'an untouched new row goes without asking');
  assert.equal(await page.$(`${TOP}`), null);

  await page.click('#chapter-add');
  await page.fill('.ch-row:nth-child(3) .ch-count', '8');
  await page.click('.ch-row:nth-child(3) [data-act="remove"]');
  await page.waitForSelector(`${TOP} .dialog`);
  assert.equal(await topText(page, '.dialog-title'), 'Delete “Chapter 3”?');
  assert.equal(await topText(page, '.dialog-body'), "This chapter isn't saved yet.");
  await page.click(`${TOP} .btn-danger`);
  await closedPopups(page);

  await page.click('.ch-row:nth-child(2) [data-act="remove"]');
  await page.waitForSelector(`${TOP} .dialog`);
  assert.equal(await topText(page, '.dialog-body'), "No questions are logged in it yet. It's removed when you save.");
  await page.click(`${TOP} .btn-danger`);
  await closedPopups(page);
  assert.deepEqual(await chapterValues(page), [['Held', '20']]);
  assert.equal((await rows(page, 'SELECT count(*) AS n FROM chapter'))[0].n, 2, 'removed from storage only when saved');

  // Shrinking the held chapter under its logged question blocks the save.
  await page.fill('.ch-row:nth-child(1) .ch-count', '10');
  assert.deepEqual(await noteTexts(page, '.note-error'),
    ["In “Held”, questions up to 12 are logged (1 logged answer), so it can't have fewer than 12 questions."]);
  await page.click('[data-act="save"]');
  await waitToast(page, 'Fix the problems marked in red first.');
  await page.fill('.ch-row:nth-child(1) .ch-count', '12');
  await page.click('[data-act="save"]');
  await page.waitForSelector('.books-page .book-card');
  assert.deepEqual(await rows(page, 'SELECT title, q_count FROM chapter'), [{ title: 'Held', q_count: 12 }]);
  assert.deepEqual(page.errors, []);
});

test('a saved continuous book: a logged question left outside every chapter blocks; one changing chapter asks first', async () => {
  const page = await start();
  const { id, chapterIds } = await seedBook(page, {
    title: 'Ranged', qTotal: 100, chapters: [{ title: 'A', qFrom: 1, qTo: 60 }, { title: 'B', qFrom: 61, qTo: 100 }], attempts: [[null, 55]],
  });
  await openEditor(page, id);
  await page.fill('.ch-row:nth-child(1) .ch-to', '50');
  assert.deepEqual(await noteTexts(page, '.note-error'),
    ['With these ranges, 1 logged answer (question 55) would fall outside every chapter. Set the ranges so they still cover these numbers.']);
  await page.click('[data-act="save"]');
  await waitToast(page, 'Fix the problems marked in red first.');

  await page.fill('.ch-row:nth-child(2) .ch-from', '51');
  assert.equal(await page.$('.notes .note-error'), null);
  assert.deepEqual(await noteTexts(page, '.note-warn'),
    ["1 logged answer (question 55) will belong to a different chapter. The questions themselves don't change, only their chapter."]);
  await page.click('[data-act="save"]');
  await page.waitForSelector(`${TOP} .dialog`);
  assert.equal(await topText(page, '.dialog-title'), 'Some questions change chapter');
  assert.equal(await topText(page, '[data-act="confirm"]'), 'OK, save');
  await page.click(`${TOP} [data-act="confirm"]`);
  await page.waitForSelector('.books-page .book-card');
  assert.deepEqual(await rows(page, 'SELECT id, q_from, q_to FROM chapter ORDER BY sort'),
    [{ id: chapterIds[0], q_from: 1, q_to: 50 }, { id: chapterIds[1], q_from: 51, q_to: 100 }]);

  // The total cannot fall below a logged number.
  await openEditor(page, id);
  await page.fill('#book-total', '54');
  await page.fill('.ch-row:nth-child(2) .ch-to', '54');
  assert.deepEqual(await noteTexts(page, '.note-error'),
    ["Questions up to 55 are logged (1 logged answer), so the total can't be less than 55.",
      'With these ranges, 1 logged answer (question 55) would fall outside every chapter. Set the ranges so they still cover these numbers.']);
  assert.deepEqual(page.errors, []);
});

test('records logged while the editor is open: the refused save reloads the stored book', async () => {
  const page = await start();
  const { id } = await seedBook(page, { title: 'Race', qTotal: 100, chapters: [{ title: 'A', qFrom: 1, qTo: 100 }] });
  await openEditor(page, id);
  await page.fill('#book-total', '50');
  await page.fill('.ch-row:nth-child(1) .ch-to', '50');
  await page.evaluate((bookId) => globalThis.__vemoProbe.db.run(`INSERT INTO attempt (id, book_id, number, result, result_source,
    attempted_at, revealed_at) VALUES ('late', ?, 70, 'correct', 'self', 1, 1)`, [bookId]), id);
  await page.click('[data-act="save"]');
  await waitToast(page, 'Fix the problems marked in red first.');
  await page.waitForFunction(() => document.querySelector('#book-total').value === '100');
  assert.deepEqual(await chapterValues(page), [['A', '1', '100']]);
  assert.equal(await page.textContent('.ch-records'), 'Logged questions: 1');
  assert.deepEqual(await rows(page, 'SELECT q_total FROM book'), [{ q_total: 100 }]);
  assert.deepEqual(page.errors, []);
});

test('deleting a book: archive offered first, "Delete for good" waits for the tick, the counts are listed', async () => {
  const page = await start();
  const { id } = await seedBook(page, {
    title: 'Doomed', numbering: 'per_chapter', chapters: [{ title: 'A', qCount: 10 }, { title: 'B', qCount: 10 }],
    attempts: [[0, 1], [0, 2], [1, 1]], entries: [[0, 1], [0, 2], [1, 3], [1, 4]], tasks: 2, sessions: 1,
  });
  await openEditor(page, id);
  await page.click('[data-act="delete-book"]');
  await page.waitForSelector(`${TOP} .choose`);
  assert.equal(await topText(page, '.dialog-title'), 'Archive instead?');
  assert.equal(await topText(page, '.choose > p'), 'This book has 3 logged answers, and 4 answer-key entries. If you just don\'t want to see it, archive it: everything is kept and you can bring it back any time.');
  assert.deepEqual(await page.$$eval(`${TOP} .choose-actions button`, (b) => b.map((x) => x.textContent)), ['Cancel', 'No, delete it', 'Archive']);
  await page.click(`${TOP} .choose-actions button:nth-child(2)`);
  await page.waitForSelector(`${TOP} .book-delete`);
  assert.equal(await topText(page, '.dialog-title'), 'Delete “Doomed”?');
  assert.deepEqual(await page.$$eval(`${TOP} .book-delete-list li`, (l) => l.map((x) => x.textContent)),
    ['Chapters: 2', 'Answer keys: 1 (4 answers)', '3 logged answers']);
  assert.equal(await topText(page, '.choose-text > p:first-child'), 'These will be removed for good:');
  assert.equal(await topText(page, '.choose-text .muted'), '2 plan tasks and 1 study session stay, just no longer linked to this book.');
  const forever = `${TOP} .btn-danger`;
  assert.equal(await topText(page, '.btn-danger'), 'Delete for good');
  assert.equal(await page.isDisabled(forever), true);
  await page.check(`${TOP} .choose-check input`);
  assert.equal(await page.isDisabled(forever), false);
  await page.uncheck(`${TOP} .choose-check input`);
  assert.equal(await page.isDisabled(forever), true);
  await page.click(`${TOP} .btn-ghost`);
  await closedPopups(page);
  assert.equal((await rows(page, 'SELECT count(*) AS n FROM book'))[0].n, 1);

  // Archive from the suggestion.
  await page.click('[data-act="delete-book"]');
  await page.waitForSelector(`${TOP} .choose`);
  await page.click(`${TOP} .btn-primary`);
  await page.waitForSelector('.books-page');
  await waitToast(page, 'Archived. Bring it back any time from “Show archived”.');
  assert.deepEqual(await rows(page, 'SELECT archived FROM book'), [{ archived: 1 }]);

  // An archived book goes straight to the final question.
  await openEditor(page, id);
  await page.click('[data-act="delete-book"]');
  await page.waitForSelector(`${TOP} .book-delete`);
  await page.check(`${TOP} .choose-check input`);
  await page.click(`${TOP} .btn-danger`);
  await waitToast(page, 'Book deleted.');
  await page.waitForSelector('.books-page #book-add-empty');
  assert.deepEqual(await rows(page, `SELECT (SELECT count(*) FROM book) AS books, (SELECT count(*) FROM attempt) AS attempts,
    (SELECT count(*) FROM answer_entry) AS entries, (SELECT count(*) FROM plan_task WHERE book_id IS NULL) AS tasks`),
  [{ books: 0, attempts: 0, entries: 0, tasks: 2 }]);

  // A book with nothing logged says so.
  const empty = await seedBook(page, { title: 'Bare' });
  await openEditor(page, empty.id);
  await page.click('[data-act="delete-book"]');
  await page.waitForSelector(`${TOP} .book-delete`);
  assert.equal(await topText(page, '.choose-text'), 'Only the book itself is removed; nothing has been logged for it yet.');
  assert.deepEqual(page.errors, []);
});

test('archive in the editor waits for unsaved changes; a missing book says so', async () => {
  const page = await start();
  const { id } = await seedBook(page, { title: 'Shelf' });
  await openEditor(page, id);
  await page.fill('#book-author', 'Someone');
  await page.click('[data-act="archive"]');
  await waitToast(page, 'Save your changes first, then do this.');
  await page.fill('#book-author', '');
  await page.click('[data-act="archive"]');
  await waitToast(page, 'Archived. Bring it back any time from “Show archived”.');
  await page.waitForSelector('[data-act="unarchive"]');
  assert.deepEqual(await rows(page, 'SELECT archived FROM book'), [{ archived: 1 }]);
  await go(page, '#/books/nope%20here', '.book-missing');
  assert.equal(await page.textContent('.book-missing .empty-title'), "This book wasn't found; it may have been deleted.");
  assert.deepEqual(page.errors, []);
});

test('screen readers: every field has a label, errors are tied to their fields, pages have headings', async () => {
  const page = await start();
  const { id } = await seedBook(page, { title: 'Labelled', chapters: [{ title: 'A', qFrom: 1, qTo: 10 }] });
  for (const hash of ['#/books', `#/books/${id}`]) {
    await go(page, hash, hash === '#/books' ? '.book-card' : '.ch-row');
    const problems = await page.evaluate(() => {
      const out = [];
      const root = document.getElementById('page');
      for (const el of root.querySelectorAll('input, select, textarea, button, a[href], [role="button"]')) {
        if (el.closest('[hidden]')) continue;
        const labelled = el.labels?.length || el.getAttribute('aria-label') || el.getAttribute('aria-labelledby')
          || (el.textContent.trim() && !['INPUT', 'SELECT', 'TEXTAREA'].includes(el.tagName));
        if (!labelled) out.push(`no name: ${el.outerHTML.slice(0, 80)}`);
        for (const ref of (el.getAttribute('aria-describedby') || '').split(/\s+/).filter(Boolean)) {
          if (!document.getElementById(ref)) out.push(`missing description ${ref}`);
        }
      }
      const ids = [...root.querySelectorAll('[id]')].map((e) => e.id);
      if (new Set(ids).size !== ids.length) out.push('duplicate ids');
      if (!root.querySelector('h1')) out.push('no h1');
      return out;
    });
    assert.deepEqual(problems, [], hash);
  }
  assert.equal(await page.getAttribute('.ch-row', 'role'), 'group');
  assert.equal(await page.getAttribute('.ch-row', 'aria-label'), 'Chapter 1');
  assert.match(await page.getAttribute('.ch-row .ch-from', 'aria-describedby'), /-err$/);
  assert.equal(await page.textContent('.numbering-q > legend'), "How are this book's questions numbered?");
});

// Whether any control of the page lies under the quick-log button once the page is scrolled to its end.
async function controlsUnderFab(page) {
  return page.evaluate(() => {
    const host = document.getElementById('page');
    host.scrollTop = host.scrollHeight;
    const fab = document.getElementById('quick-fab').getBoundingClientRect();
    return [...host.querySelectorAll('button, a[href], input, select, [role="button"]')].filter((el) => {
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.left < fab.right && r.right > fab.left && r.top < fab.bottom && r.bottom > fab.top;
    }).map((el) => el.textContent.trim() || el.outerHTML.slice(0, 60));
  });
}

for (const viewport of [{ width: 1200, height: 800 }, { width: 420, height: 780 }]) {
  test(`no control of the books page under the quick-log button at ${viewport.width} px`, async () => {
    const page = await start({ viewport });
    for (let i = 0; i < 9; i++) await seedBook(page, { title: `Book ${i + 1}` });
    await go(page, '#/books', '.book-card');
    await page.waitForSelector('#quick-fab');
    assert.deepEqual(await controlsUnderFab(page), []);
    assert.deepEqual(page.errors, []);
  });
}

for (const lang of ['en', 'fa']) {
  test(`screenshots of the list and the editor (${lang})`, async () => {
    const page = await start({ lang, viewport: { width: 1200, height: 1400 } });
    const fa = lang === 'fa';
    const { id } = await seedBook(page, {
      title: fa ? 'زیست‌شناسی جامع خیلی سبز' : 'Khilisabz Biology', subjectName: fa ? 'زیست‌شناسی' : 'Biology',
      author: fa ? 'گروه مؤلفان' : 'A. Author', publisher: fa ? 'خیلی سبز' : 'Khilisabz', qTotal: 100,
      chapters: [{ title: fa ? 'یاخته' : 'Cells', qFrom: 1, qTo: 60 }, { title: fa ? 'ژن' : 'Genes', qFrom: 61, qTo: 100 }],
      attempts: [[null, 55], [null, 70]],
    });
    await seedBook(page, { title: fa ? 'شیمی گاج' : 'Gaj Chemistry', subjectName: fa ? 'شیمی' : 'Chemistry', numbering: 'per_chapter',
      chapters: [{ title: fa ? 'اتم' : 'Atoms', qCount: 120 }] });
    await seedBook(page, { title: fa ? 'جزوهٔ قدیمی' : 'Old notes', archived: true });
    await go(page, '#/books', '.book-card');
    await page.click('#books-archived');
    await motionEnded(page);
    await h.shot(page, `books-list-${lang}.png`);
    await openEditor(page, id);
    await page.fill('.ch-row:nth-child(1) .ch-to', '50');
    await page.fill('#book-year', '14o4');
    await page.click('[data-act="save"]');
    await page.fill('#book-year', '1404');
    await motionEnded(page);
    await h.shot(page, `books-editor-${lang}.png`);
    // Back to the stored values, so the conversion may start.
    await page.fill('.ch-row:nth-child(1) .ch-to', '60');
    await page.fill('#book-year', '');
    await page.click('.mode-card[data-mode="per_chapter"] input');
    await page.waitForSelector(`${TOP} .conv-dialog`);
    await motionEnded(page);
    await h.shot(page, `books-convert-${lang}.png`);
    assert.deepEqual(page.errors, []);
  });
}
