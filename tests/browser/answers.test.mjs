// The answers section in Chromium: the book key page, the key editor (one by one, keyboard, fast
// typing, undo, range clearing, remembered place), saving and opening a key file, the AI page and the
// import review with its blockers, choices and refusals.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarness } from './harness.mjs';
import { finishSetup, open, watchHooks } from './app-support.mjs';
import { TOP, go, rows, seedBook, topText, waitToast } from './books-support.mjs';
import { axeViolations } from './log-support.mjs';
import { afterFrames } from './waits.mjs';

const h = useHarness();

async function start({ lang = 'en' } = {}) {
  const page = await h.newPage({ prefs: { lang }, setUp: true });
  await watchHooks(page);
  await open(page, h);
  await finishSetup(page);
  await page.waitForFunction(() => globalThis.__vemoProbe?.db);
  await page.evaluate(() => window.vemoBridgeDouble.putFolder('/home/student/Documents'));
  return page;
}

const settled = (page) => page.waitForSelector('#page > .page[aria-busy="false"]');
const closedPopups = (page) => page.waitForFunction(() => !document.querySelector('#overlays > .scrim:not(.closing)'));

// The latest version's entries as [chapter index or null, number, value].
async function keyOf(page, bookId) {
  const list = await rows(page, `SELECT e.chapter_id, e.number, e.state, e.answer FROM answer_entry e
    JOIN answer_key_version v ON v.id = e.version_id JOIN answer_key k ON k.id = v.answer_key_id
    WHERE k.book_id = ? AND v.version = (SELECT max(version) FROM answer_key_version WHERE answer_key_id = k.id)
    ORDER BY e.chapter_id, e.number`, [bookId]);
  return list.map((r) => [r.chapter_id, r.number, r.state === 'known' ? r.answer : r.state]);
}

// Waits until the editor has written everything it holds.
async function savedEditor(page) {
  await page.waitForFunction(() => document.querySelector('.ke-status')?.textContent === 'Saved ✓'
    && document.querySelector('.key-editor')?.getAttribute('aria-busy') === 'false');
}

const cells = (page) => page.$$eval('.ke-grid .cell', (list) => list.map((c) => c.querySelector('.cell-v').textContent));

test('fast typing "12?-" fills 1, 2, unknown and blank; the place is remembered and "Continue" opens it again', async () => {
  const page = await start();
  const { id, chapterIds } = await seedBook(page, { title: 'Khilisabz', numbering: 'per_chapter', chapters: [{ title: 'Motion', qCount: 6 }, { title: 'Force', qCount: 4 }] });
  await go(page, `#/answers/${id}`, '.key-parts');
  await settled(page);
  assert.deepEqual(await page.$$eval('.key-parts .row-title', (l) => l.map((x) => x.textContent)), ['Whole book', 'Motion', 'Force']);
  assert.equal(await page.isVisible('.key-resume'), false);

  await page.click(`.key-part[data-scope="c:${chapterIds[0]}"]`);
  await page.waitForSelector('.key-editor .ke-one');
  await settled(page);
  assert.equal(await page.textContent('.ke-scope'), 'Motion');
  await page.click('.ke-mode [data-v="fast"]');
  await page.waitForSelector('.ke-fast');
  assert.equal(await page.inputValue('.ke-fast-start'), '1');
  await page.fill('.fast-input', '12?-');
  assert.equal(await page.textContent('.ke-fast-preview p'), '4 questions: 1 to 4 · 2 answers, 1 don\'t know, 1 no answer');
  await page.click('[data-act="fast-save"]');
  await waitToast(page, '4 answers saved!');
  await savedEditor(page);
  assert.deepEqual(await keyOf(page, id), [[chapterIds[0], 1, 1], [chapterIds[0], 2, 2], [chapterIds[0], 3, 'unknown'], [chapterIds[0], 4, 'blank']]);
  assert.deepEqual(await cells(page), ['1', '2', '?', '–', '', '']);
  assert.equal(await page.inputValue('.ke-fast-start'), '5', 'the start moves past the written run');
  assert.equal(await page.textContent('.ke-entered'), 'Entered: 4 of 6');

  // A character that is not an answer blocks saving; typing past the end is only shown.
  await page.fill('.fast-input', '1x34');
  assert.equal(await page.isDisabled('[data-act="fast-save"]'), true);
  assert.match(await page.textContent('.ke-fast-preview'), /1 characters aren't allowed|1 character isn't allowed/);
  await page.fill('.fast-input', '');

  await page.click('.page-head > .icon-btn');
  await page.waitForSelector('.key-resume');
  assert.equal(await page.textContent('.key-resume .row-sub'), 'Motion, question 5');
  await page.click('.key-resume');
  await page.waitForSelector('.ke-fast');
  assert.equal(await page.getAttribute('.cell.cur', 'aria-label'), 'Question 5: Not entered yet');
  assert.deepEqual(page.errors, []);
});

// A press lands where it was aimed only if the page keeps its height while the student scrolls: a grid
// block that stood in at a guessed size until it came into view shrank the page under the pointer.
test('a short chapter\'s editor keeps its height when its grid comes into view', async () => {
  const page = await start();
  const { id, chapterIds } = await seedBook(page, { title: 'Khilisabz', numbering: 'per_chapter', chapters: [{ title: 'Motion', qCount: 6 }, { title: 'Force', qCount: 4 }] });
  await go(page, `#/answers/${id}`, '.key-parts');
  await page.click(`.key-part[data-scope="c:${chapterIds[0]}"]`);
  await page.waitForSelector('.key-editor .ke-one');
  await page.click('.ke-mode [data-v="fast"]');
  await page.waitForSelector('.ke-fast');
  await afterFrames(page);
  const height = () => page.evaluate(() => document.getElementById('page').scrollHeight);
  const before = await height();
  await page.evaluate(() => { const host = document.getElementById('page'); host.scrollTop = host.scrollHeight; });
  await afterFrames(page);
  assert.equal(await height(), before);
  assert.deepEqual(page.errors, []);
});

test('one by one by keyboard: answers move on, the last stays, quick presses write one batch, undo restores', async () => {
  const page = await start();
  const { id } = await seedBook(page, { title: 'Gaj', numbering: 'continuous', qTotal: 5, chapters: [] });
  await go(page, `#/answers/${id}/all`, '.key-editor .ke-one');
  await settled(page);
  assert.equal(await page.textContent('.ke-qlabel'), 'Question 1');
  await page.locator('.page-title').focus();
  for (const key of ['1', '2', '3', '4', '?']) await page.keyboard.press(key);
  assert.equal(await page.textContent('.ke-qlabel'), 'Question 5', 'the last question stays current');
  await page.keyboard.press('-');
  assert.deepEqual(await cells(page), ['1', '2', '3', '4', '–']);
  await savedEditor(page);
  const versions = await rows(page, 'SELECT count(*) AS n FROM answer_key_version');
  assert.equal(versions[0].n, 1);
  assert.deepEqual((await keyOf(page, id)).map((e) => e[2]), [1, 2, 3, 4, 'blank']);

  await page.keyboard.press('Control+z');
  await waitToast(page, 'Undone.');
  assert.deepEqual(await cells(page), ['1', '2', '3', '4', '?']);
  await page.keyboard.press('Home');
  assert.equal(await page.textContent('.ke-qlabel'), 'Question 1');
  await page.keyboard.press('Backspace');
  assert.equal(await page.textContent('.ke-qvalue'), 'Not entered yet');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.textContent('.ke-qlabel'), 'Question 2', 'in a left-to-right page the right arrow goes on');
  await savedEditor(page);
  assert.deepEqual((await keyOf(page, id)).map((e) => e.slice(1)), [[2, 2], [3, 3], [4, 4], [5, 'unknown']]);

  // Clearing a range asks, clears back to "not entered" and can be undone as one action. The focus leaves
  // the editor before the press, as in the walk below.
  await page.focus('[data-act="clear-range"]');
  await page.click('[data-act="clear-range"]');
  await page.waitForSelector(`${TOP} #ke-r-to`);
  await page.fill(`${TOP} #ke-r-from`, '2');
  await page.fill(`${TOP} #ke-r-to`, '4');
  await page.click(`${TOP} [data-i="1"]`);
  await page.waitForFunction(() => document.querySelector('#overlays > .scrim:not(.closing):last-child .dialog-body')?.textContent.includes('3 answers (2 to 4)'));
  await page.click(`${TOP} [data-i="1"]`);
  await waitToast(page, 'Cleared.');
  assert.deepEqual(await cells(page), ['', '', '', '', '?']);
  await page.click('[data-act="undo"]');
  assert.deepEqual(await cells(page), ['', '2', '3', '4', '?']);
  await savedEditor(page);
  assert.deepEqual(page.errors, []);
});

test('a continuous book asks for its total first, refuses one below its ranges, and checks a chosen range', async () => {
  const page = await start();
  const { id } = await seedBook(page, { title: 'Mabtakeran', numbering: 'continuous', chapters: [{ title: 'One', qFrom: 1, qTo: 120 }] });
  await go(page, `#/answers/${id}/all`, '.key-total-form');
  assert.equal(await page.getAttribute('#key-total', 'placeholder'), 'At least 120 (where the chapter ranges end)');
  await page.fill('#key-total', '100');
  await page.click('.key-total-form [type="submit"]');
  await page.waitForSelector('.key-total-form .field-error:not([hidden])');
  assert.equal(await page.textContent('.key-total-form .field-error'), 'It must be at least 120, because the chapter ranges go that far.');
  assert.equal(await page.getAttribute('#key-total', 'aria-invalid'), 'true');
  await page.fill('#key-total', '۲۰۰');
  await page.click('.key-total-form [type="submit"]');
  await page.waitForSelector('.key-range-form');
  await page.fill('#key-range-from', '30');
  await page.fill('#key-range-to', '20');
  await page.click('.key-range-form [type="submit"]');
  assert.match(await page.textContent('.key-range-error'), /^That range isn't right: numbers must be between 1 and 200/);
  await page.fill('#key-range-from', '20');
  await page.fill('#key-range-to', '30');
  await page.click('.key-range-form [type="submit"]');
  await page.waitForSelector('.key-editor .ke-one');
  await settled(page);
  assert.equal(await page.textContent('.ke-scope'), 'Questions 20–30');
  assert.equal((await cells(page)).length, 11);
  assert.deepEqual(page.errors, []);
});

test('a saved key file opened again as a new book round-trips every entry', async () => {
  const page = await start();
  const { id, chapterIds } = await seedBook(page, { title: 'Physics 1', numbering: 'per_chapter', chapters: [{ title: 'Motion', qCount: 5 }, { title: 'Force', qCount: 4 }], entries: [[0, 1], [0, 5], [1, 2], [1, 3]] });
  await page.evaluate(async ([bookId, chapter]) => {
    const keys = await import('/js/data/answer-keys.js');
    await keys.saveKeyChanges(globalThis.__vemoProbe.db, bookId, [{ chapterId: chapter, number: 4, value: 'unknown' }, { chapterId: chapter, number: 3, value: 'blank' }]);
  }, [id, chapterIds[0]]);
  const before = await keyOf(page, id);
  await go(page, `#/answers/${id}`, '[data-act="export"]');
  await page.click('[data-act="export"]');
  await page.waitForSelector(`${TOP} .kf-export`);
  assert.equal(await topText(page, '.kf-summary'), "4 answers, 1 don't know, 1 no answer, 3 not entered.");
  // Cancelling the save dialog keeps the export dialog and logs nothing.
  await page.evaluate(() => window.vemoBridgeDouble.queueDialog(null));
  await page.click(`${TOP} [data-act="save"]`);
  await page.waitForFunction(() => window.vemoBridgeDouble.dialogRequests().length === 1);
  await page.waitForSelector(`${TOP} [data-act="save"]:not([disabled])`);
  assert.equal((await rows(page, 'SELECT * FROM import_log')).length, 0);
  const path = '/home/student/Documents/Physics 1.vemo';
  await page.evaluate((p) => window.vemoBridgeDouble.queueDialog(p), path);
  await page.click(`${TOP} [data-act="save"]`);
  await waitToast(page, 'Saved: Physics 1.vemo');
  const text = await page.evaluate((p) => window.vemoBridgeDouble.fileText(p), path);
  assert.equal(JSON.parse(text).answers.length, 6);
  const [log] = await rows(page, 'SELECT direction, kind, file_name, summary FROM import_log');
  assert.equal(log.direction, 'export');
  assert.equal(JSON.parse(log.summary).entered, 6);

  // Opened without a book: the destination page suggests the book by its title; a new book is made instead.
  await go(page, '#/answers/books', '[data-act="import"]');
  await settled(page);
  await page.evaluate((p) => window.vemoBridgeDouble.queueDialog(p), path);
  await page.click('[data-act="import"]');
  await page.waitForSelector('.import-destination .imp-choice');
  await settled(page);
  assert.equal(await page.getAttribute(`.imp-choice input[value="${id}"]`, 'checked'), '', 'the book with the same title is chosen');
  await page.check('.imp-choice input[value="__new"]');
  await page.click('[data-act="continue"]');
  await page.waitForSelector('.import-review .rv-save [data-act="save"]');
  await settled(page);
  assert.equal(await page.inputValue('#rv-title'), 'Physics 1');
  await page.fill('#rv-title', 'Physics 1 (copy)');
  await page.click('.rv-save [data-act="save"]');
  await page.waitForSelector('.rv-done');
  const [made] = await rows(page, "SELECT id FROM book WHERE title = 'Physics 1 (copy)'");
  const order = async (bookId) => (await rows(page, 'SELECT id FROM chapter WHERE book_id = ? ORDER BY sort', [bookId])).map((r) => r.id);
  const at = (list) => new Map(list.map((c, i) => [c, i]));
  const oldAt = at(await order(id));
  const newAt = at(await order(made.id));
  const plain = (list, pos) => list.map(([c, n, v]) => [pos.get(c), n, v]).sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  assert.deepEqual(plain(await keyOf(page, made.id), newAt), plain(before, oldAt));
  assert.equal(await page.getAttribute('.rv-done a', 'href'), `#/answers/${made.id}`);
  assert.deepEqual(page.errors, []);
});

const AI_REPLY = `Sure! Here is the key from your photos.
I read every page carefully.

\`\`\`
VEMO-KEY 1
# chapter 1: Motion
1: 2
2: 3 !
3: ?
# chapter 9: Waves
1: 4
\`\`\``;

test('a pasted AI reply is reviewed: chatter is counted, an unknown chapter blocks saving until skipped, then only empties are filled', async () => {
  const page = await start();
  const { id, chapterIds } = await seedBook(page, { title: 'Physics 1', numbering: 'per_chapter', chapters: [{ title: 'Motion', qCount: 5 }, { title: 'Force', qCount: 4 }], entries: [[0, 1]] });
  await go(page, `#/answers/ai/${id}`, '#ai-prompt');
  await settled(page);
  assert.match(await page.inputValue('#ai-prompt'), /^VEMO/m);
  await page.click('[data-act="check"]');
  await waitToast(page, "Paste the AI's reply first.");
  await page.fill('#ai-reply', AI_REPLY);
  await page.click('[data-act="check"]');
  await page.waitForSelector('.import-review .rv-save');
  await settled(page);
  assert.equal(await page.textContent('.rv-ignored'), '2 lines of extra chatter at the start were left out.');
  assert.equal(await page.textContent('.page-sub'), 'AI reply · into “Physics 1”');
  assert.equal(await page.isDisabled('.rv-save [data-act="save"]'), true);
  assert.match(await page.textContent('.rv-save'), /1 input chapters? still needs? a book chapter\./);
  await page.selectOption('select[data-map="1"]', 'skip');
  await page.waitForSelector('.rv-problems');
  assert.match(await page.textContent('.rv-problems'), /its chapter is skipped/);
  // Question 1 holds 2 now (1 + 1 % 4) and the reply says 2; question 2 is unsure.
  assert.equal(await page.textContent('.rv-final'), "2 new answers, 0 replaced, 1 don't know, 1 unchanged");
  await page.click('.rv-save [data-act="save"]');
  await page.waitForSelector('.rv-done');
  assert.deepEqual(await keyOf(page, id), [[chapterIds[0], 1, 2], [chapterIds[0], 2, 3], [chapterIds[0], 3, 'unknown']]);
  const [log] = await rows(page, 'SELECT kind, file_name, summary FROM import_log');
  assert.equal(log.kind, 'ai-text');
  assert.equal(log.file_name, null);
  assert.equal(JSON.parse(log.summary).bookId, id);
  assert.deepEqual(page.errors, []);
});

test('unreadable files and texts are refused with their own reasons and leave no pending import', async () => {
  const page = await start();
  const { id } = await seedBook(page, { title: 'Any', numbering: 'continuous', qTotal: 10, chapters: [] });
  const cases = [
    ['/home/student/Documents/broken.vemo', '{"format":"vemo","version":1,"type":"book-key","book":{"title":"x","numbering":"continuous"},"answers":"no"}', "Part of the file is missing; it's incomplete."],
    ['/home/student/Documents/other.json', '{"hello": 1}', "This file isn't from Vemo."],
    ['/home/student/Documents/newer.vemo', '{"format":"vemo","version":2,"type":"book-key"}', 'This file was made by a newer Vemo. Please update the app first.'],
    ['/home/student/Documents/chat.txt', 'Hello, I could not read the photos.', 'No answers were found in this text.'],
  ];
  await go(page, `#/answers/${id}`, '[data-act="import"]');
  await settled(page);
  for (const [path, content, message] of cases) {
    await page.evaluate(([p, c]) => {
      window.vemoBridgeDouble.putFile(p, c);
      window.vemoBridgeDouble.queueDialog(p);
    }, [path, content]);
    await page.click('[data-act="import"]');
    await page.waitForSelector(`${TOP} .dialog-body`);
    assert.equal(await topText(page, '.dialog-title'), "This file can't be read");
    assert.equal(await topText(page, '.dialog-body'), message, path);
    await page.click(`${TOP} .btn-primary`);
    await closedPopups(page);
  }
  assert.equal(await page.evaluate(() => location.hash), `#/answers/${id}`);
  await go(page, '#/answers/review', '.import-review .empty');
  assert.equal(await page.textContent('.import-review .empty'), 'Nothing to review. Open the file or text again.');
  assert.deepEqual(page.errors, []);
});

for (const lang of ['fa', 'en']) {
  test(`axe finds nothing on the answers pages and their pop-ups with data: ${lang}`, async () => {
    const page = await start({ lang });
    const { id } = await seedBook(page, { title: 'فیزیک ۱', numbering: 'per_chapter', chapters: [{ title: 'حرکت', qCount: 5 }, { title: 'نیرو', qCount: 4 }], entries: [[0, 1], [1, 2]] });
    const { id: longId } = await seedBook(page, { title: 'Gaj', numbering: 'continuous', qTotal: 40, chapters: [{ title: 'A', qFrom: 1, qTo: 20 }] });
    const found = {};
    const check = async (name) => {
      const violations = await axeViolations(page);
      if (violations.length) found[name] = violations;
    };
    const steps = [
      ['books side', async () => go(page, '#/answers/books', '.ans-book-list')],
      ['book key page', async () => go(page, `#/answers/${id}`, '.key-parts')],
      ['continuous key page', async () => go(page, `#/answers/${longId}`, '.key-range-form')],
      ['editor, one by one', async () => go(page, `#/answers/${id}/all`, '.ke-one')],
      ['editor, fast typing', async () => {
        await page.click('.ke-mode [data-v="fast"]');
        await page.fill('.fast-input', '12x4');
      }],
      ['clear a range', async () => {
        // Leaving the typing box can shorten the page's scroll under a press made at its end, so that
        // the release lands elsewhere and no click is made: the focus leaves it before the press.
        await page.focus('[data-act="clear-range"]');
        await page.click('[data-act="clear-range"]');
        await page.waitForSelector(`${TOP} #ke-r-to`);
      }],
      ['export dialog', async () => {
        await page.keyboard.press('Escape');
        await closedPopups(page);
        await go(page, `#/answers/${id}`, '[data-act="export"]');
        await settled(page);
        await page.click('[data-act="export"]');
        await page.waitForSelector(`${TOP} .kf-export`);
        await page.check(`${TOP} input[value="chapters"]`);
      }],
      ['AI page', async () => {
        await page.keyboard.press('Escape');
        await closedPopups(page);
        await go(page, `#/answers/ai/${id}`, '#ai-prompt');
      }],
      ['review', async () => {
        await page.fill('#ai-reply', `chatter\n\`\`\`\nVEMO-KEY 1\n# chapter 1: حرکت\n1: 2\n1: 3\n2: 9\n# chapter 7: x\n1: 1\n\`\`\``);
        await page.click('[data-act="check"]');
        await page.waitForSelector('.import-review .rv-rows');
      }],
      ['leave the review', async () => {
        await settled(page);
        await page.click('.page-head > .icon-btn');
        await page.waitForSelector(`${TOP} .dialog-body`);
      }],
      ['destination', async () => {
        await page.click(`${TOP} [data-act="confirm"]`);
        await closedPopups(page);
        await page.evaluate(async () => {
          const { importFromText } = await import('/js/pages/key-files.js');
          const text = JSON.stringify({ format: 'vemo', version: 1, type: 'book-key', book: { title: 'فیزیک ۱', numbering: 'per_chapter', chapters: [{ title: 'حرکت', q_count: 5 }] }, answers: [{ chapter: 1, number: 1, value: 2 }] });
          await importFromText({ db: globalThis.__vemoProbe.db, bookId: null, name: 'a.vemo', text });
        });
        await page.waitForSelector('.import-destination .imp-choice');
      }],
    ];
    for (const [name, show] of steps) {
      await show();
      await settled(page);
      await check(name);
    }
    assert.deepEqual(found, {});
    assert.deepEqual(page.errors, []);
  });
}
