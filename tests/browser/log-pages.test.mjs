// The log pages in Chromium: the batch preview and save, the recent list's edit and delete,
// revealing withheld results by one, by run or all, reviewing mistakes, and a look at every tab
// in both languages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarness } from './harness.mjs';
import { pauseClock, waitToast } from './waits.mjs';
import {
  a11yProblems, addBook, axeViolations, go, logSome, setRevealMode, settled, startLogApp, storedAttempts, text,
  PHYSICS,
} from './log-support.mjs';

const h = useHarness();

// 10 → 3, 11 → 4, … : the set "3412 2-31" from 10 is right, right, wrong, wrong, wrong, skipped, right, wrong.
const KEY_10_17 = [3, 4, 3, 3, 3, 1, 3, 2].map((value, i) => ({ number: 10 + i, value }));
const CHEMISTRY = { title: 'Chemistry drills', numbering: 'per_chapter', chapters: [{ title: 'One', qCount: 3 }, { title: 'Two', qCount: 2 }] };

const rowsOf = (page) => page.$$eval('#page .bt-rows > .bt-row', (rows) => rows.map((r) => ({
  q: r.querySelector('.bt-q').textContent,
  chose: r.querySelector('.bt-chose').textContent,
  grade: r.querySelector('.bt-grade .badge')?.textContent ?? null,
  cls: r.className,
})));
const notes = (page) => page.$$eval('#page .bt-notes .note', (n) => n.map((x) => x.textContent));
const saveButton = (page) => page.$eval('#page .bt-save', (b) => ({ label: b.textContent, disabled: b.disabled }));

async function pickBatchBook(page, title) {
  const value = await page.$eval('#page .bt-book', (sel, want) => [...sel.options].find((o) => o.text === want).value, title);
  await page.selectOption('#page .bt-book', value);
  await settled(page);
}

async function typeBatch(page, value) {
  await page.fill('#page .bt-text', value);
  await settled(page);
}

test('a batch "3412 2-31" from question 10 previews 8 rows with 15 skipped and saves them; the start moves to 18; "3x1" blocks saving', async () => {
  const { page, context } = await startLogApp(h);
  await addBook(page, PHYSICS, KEY_10_17);
  await go(page, 'log/batch');
  assert.equal(await page.isDisabled('#page .bt-text'), true, 'disabled until a book is chosen');
  await pickBatchBook(page, 'Physics problems');
  assert.equal(await page.inputValue('#page .bt-start'), '1');
  await page.fill('#page .bt-start', '10');
  await typeBatch(page, '3412 2-31');
  const rows = await rowsOf(page);
  assert.deepEqual(rows.map((r) => r.q), [10, 11, 12, 13, 14, 15, 16, 17].map((n) => `${n < 21 ? '“Part A” · ' : ''}Question ${n}`));
  assert.deepEqual(rows.map((r) => r.grade), ['Correct', 'Correct', 'Wrong', 'Wrong', 'Wrong', 'Skipped', 'Correct', 'Wrong']);
  assert.equal(rows[5].chose, 'You chose: skipped');
  assert.deepEqual(await notes(page), []);
  assert.deepEqual(await saveButton(page), { label: 'Log 8 questions', disabled: false });

  await page.click('#page .bt-rows > .bt-row[data-i="2"] input[type="checkbox"]');
  await page.click('#page .bt-save');
  await waitToast(page, '8 questions logged!');
  await settled(page);
  assert.equal(await page.inputValue('#page .bt-start'), '18');
  assert.equal(await page.inputValue('#page .bt-text'), '');
  const stored = await storedAttempts(page);
  assert.deepEqual(stored.map((r) => [r.number, r.chosen, r.result, r.result_source, r.guessed, r.duration_ms]), [
    [10, 3, 'correct', 'key', 0, null], [11, 4, 'correct', 'key', 0, null], [12, 1, 'wrong', 'key', 1, null],
    [13, 2, 'wrong', 'key', 0, null], [14, 2, 'wrong', 'key', 0, null], [15, null, 'skipped', 'key', 0, null],
    [16, 3, 'correct', 'key', 0, null], [17, 1, 'wrong', 'key', 0, null],
  ]);
  assert.equal(new Set(stored.map((r) => r.session_id)).size, 1, 'one logging run');
  assert.ok(stored.every((r, i) => r.attempted_at === stored[0].attempted_at + i), 'a millisecond apart, in order');

  await typeBatch(page, '3x1');
  const bad = await rowsOf(page);
  assert.deepEqual(bad.map((r) => [r.q, r.chose, r.grade]), [
    ['“Part A” · Question 18', 'You chose: 3', null],
    ['“Part A” · Question 19', 'You chose: x', '“x” isn\'t allowed'],
    ['“Part A” · Question 20', 'You chose: 1', null],
  ]);
  assert.match(bad[1].cls, /\binvalid\b/);
  assert.deepEqual(await notes(page), [
    "1 character isn't allowed (in red). Use only 1–4, ? or -.",
    "2 questions aren't in your key; mark them correct/wrong/skipped, or they won't be saved.",
  ]);
  assert.equal((await saveButton(page)).disabled, true);
  // The start is remembered for the logger and the next visit.
  await go(page, 'log/recent');
  await go(page, 'log/batch');
  assert.equal(await page.inputValue('#page .bt-start'), '18');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a per-chapter batch never spills into the next chapter; unmarked rows are left out of the count; "later" shows "result later" for key-graded rows only', async () => {
  const { page, context } = await startLogApp(h);
  await addBook(page, CHEMISTRY, [{ chapter: 'One', number: 1, value: 2 }]);
  await setRevealMode(page, 'later');
  await go(page, 'log/batch');
  await pickBatchBook(page, 'Chemistry drills');
  assert.deepEqual(await page.$$eval('#page .bt-chapter option', (o) => o.map((x) => x.textContent)), ['1. One', '2. Two']);
  await typeBatch(page, '1234');
  let rows = await rowsOf(page);
  assert.deepEqual(rows.map((r) => [r.q, r.grade]), [
    ['“One” · Question 1', 'result later'],
    ['“One” · Question 2', null],
    ['“One” · Question 3', null],
  ]);
  assert.deepEqual(await notes(page), [
    '1 go past the end of this part and won\'t be saved.',
    "2 questions aren't in your key; mark them correct/wrong/skipped, or they won't be saved.",
  ]);
  assert.match(rows[1].cls, /\bneeds\b/);
  assert.deepEqual(await saveButton(page), { label: 'Log 1 question', disabled: false });
  await page.click('#page .bt-row[data-i="1"] [data-mark="wrong"]');
  rows = await rowsOf(page);
  assert.equal(rows[1].grade, null, 'a mark is a pressed toggle, not a badge');
  assert.equal(await page.getAttribute('#page .bt-row[data-i="1"] [data-mark="wrong"]', 'aria-pressed'), 'true');
  assert.deepEqual(await saveButton(page), { label: 'Log 2 questions', disabled: false });
  // Tapping the chosen mark again clears it.
  await page.click('#page .bt-row[data-i="1"] [data-mark="wrong"]');
  assert.equal((await saveButton(page)).label, 'Log 1 question');
  await page.click('#page .bt-row[data-i="1"] [data-mark="correct"]');
  await page.click('#page .bt-save');
  await waitToast(page, '2 questions logged!');
  await settled(page);
  const stored = await storedAttempts(page);
  assert.deepEqual(stored.map((r) => [r.number, r.chosen, r.result, r.result_source, r.revealed_at === null]), [
    [1, 1, 'wrong', 'key', true], [2, 2, 'correct', 'self', false],
  ]);
  assert.equal(await page.inputValue('#page .bt-start'), '3');
  assert.equal(await text(page, '#page .lg-check-badge'), '1');

  // The second chapter, and a start past its end.
  const two = await page.$eval('#page .bt-chapter', (sel) => sel.options[1].value);
  await page.selectOption('#page .bt-chapter', two);
  assert.equal(await page.inputValue('#page .bt-start'), '1');
  await page.fill('#page .bt-start', '3');
  await typeBatch(page, '12');
  assert.deepEqual(await notes(page), ["That start or end number isn't in this part."]);
  assert.equal((await saveButton(page)).disabled, true);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a continuous book without a total can not be batch-logged; a key changed since the preview refuses the save and shows the new key', async () => {
  const { page, context } = await startLogApp(h);
  await addBook(page, { title: 'Open ended', numbering: 'continuous' });
  const book = await addBook(page, PHYSICS, KEY_10_17);
  await go(page, 'log/batch');
  await pickBatchBook(page, 'Open ended');
  await typeBatch(page, '1');
  assert.deepEqual(await notes(page), ["That start or end number isn't in this part."]);
  await pickBatchBook(page, 'Physics problems');
  await page.fill('#page .bt-start', '10');
  await typeBatch(page, '3');
  assert.equal((await rowsOf(page))[0].grade, 'Correct');
  await page.evaluate(async (id) => {
    const keys = await import('/js/data/answer-keys.js');
    await keys.saveKeyChanges(globalThis.__vemoProbe.db, id, [{ number: 10, value: 1 }]);
  }, book.id);
  await page.click('#page .bt-save');
  await waitToast(page, 'The key just changed; check again, then save.');
  await settled(page);
  assert.equal((await rowsOf(page))[0].grade, 'Wrong', 'the preview now grades with the new key');
  assert.equal(await page.inputValue('#page .bt-text'), '3', 'the typing stays');
  assert.equal((await storedAttempts(page)).length, 0);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('recent attempts are edited and deleted; a withheld result stays withheld through an edit; an unreadable time is an error on its field', async () => {
  const { page, context } = await startLogApp(h);
  const book = await addBook(page, PHYSICS, [{ number: 1, value: 3 }]);
  const base = Date.now() - 60000;
  await logSome(page, book.id, [
    { number: 2, chosen: 4, selfResult: 'wrong', durationMs: 65000, topic: 'Optics', note: 'sign error', at: base },
    { number: 1, chosen: 1, reveal: false, at: base + 1000 },
  ]);
  await go(page, 'log/recent');
  const rows = () => page.$$eval('#page .lg-row', (r) => r.map((x) => [
    x.querySelector('.row-title').textContent, x.querySelector('.row-sub').textContent,
    [...x.querySelectorAll('.badge')].map((b) => b.textContent).join(),
  ]));
  assert.deepEqual(await rows(), [
    ['Physics problems · Question 1', 'You chose: 1', 'not shown yet'],
    ['Physics problems · Question 2', 'You chose: 4 · 1:05 · Optics · sign error', 'Wrong'],
  ]);

  // The withheld one: its option changes, its result stays unseen.
  await page.click('#page .lg-row:nth-child(1) [data-act="edit"]');
  await page.waitForSelector('#overlays .lg-edit');
  assert.equal(await page.$('#overlays .ed-result'), null);
  assert.equal(await text(page, '#overlays .ed-regrade'), "If you change the option, it's re-graded with the same key it was graded with.");
  await page.selectOption('#overlays .ed-chosen', '3');
  await page.fill('#overlays .ed-time', 'soon');
  await page.click('#overlays [data-act="save"]');
  assert.equal(await text(page, '#overlays .field-error'), 'Write the time like 1:30 or 90');
  assert.deepEqual(await a11yProblems(page), []);
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('ed-time')), true);
  assert.equal((await storedAttempts(page))[1].chosen, 1, 'nothing changed');
  await page.fill('#overlays .ed-time', '');
  await page.click('#overlays [data-act="save"]');
  await page.waitForSelector('#overlays .scrim', { state: 'detached' });
  await waitToast(page, 'Saved');
  await settled(page);
  let stored = await storedAttempts(page);
  assert.deepEqual([stored[1].chosen, stored[1].result, stored[1].revealed_at], [3, 'correct', null]);
  assert.deepEqual((await rows())[0], ['Physics problems · Question 1', 'You chose: 3', 'not shown yet']);
  assert.ok(!/Correct|Wrong/.test(await text(page, '#page .lg-row:nth-child(1)')));

  // The self-marked one: result and time.
  await page.click('#page .lg-row:nth-child(2) [data-act="edit"]');
  await page.waitForSelector('#overlays .lg-edit .ed-result');
  assert.equal(await page.inputValue('#overlays .ed-time'), '1:05');
  await page.selectOption('#overlays .ed-result', 'correct');
  await page.fill('#overlays .ed-time', '90');
  await page.check('#overlays .ed-guessed');
  await page.press('#overlays .ed-time', 'Enter');
  await page.waitForSelector('#overlays .scrim', { state: 'detached' });
  await settled(page);
  assert.deepEqual((await rows())[1], ['Physics problems · Question 2', 'You chose: 4 · 1:30 · Optics · sign error', 'Correct,guessed']);

  // Delete asks first.
  await page.click('#page .lg-row:nth-child(1) [data-act="delete"]');
  await page.waitForSelector('#overlays .dialog');
  assert.equal(await text(page, '#overlays .dialog-title'), 'Delete this entry?');
  await page.click('#overlays .dialog [data-act="confirm"]');
  await waitToast(page, 'Deleted');
  await settled(page);
  stored = await storedAttempts(page);
  assert.deepEqual(stored.map((r) => r.number), [2]);
  assert.equal(await page.isVisible('#page .lg-check-badge'), false);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('"Show more" pages the recent list 30 at a time', async () => {
  const { page, context } = await startLogApp(h);
  const book = await addBook(page, PHYSICS);
  await page.evaluate(async (b) => {
    const db = globalThis.__vemoProbe.db;
    await db.transaction(async (tx) => {
      for (let i = 0; i < 61; i += 1) {
        await tx.run(`INSERT INTO attempt (id, book_id, number, chosen, result, result_source, attempted_at, revealed_at)
          VALUES (?, ?, ?, 1, 'correct', 'self', 1000, 1000)`, [crypto.randomUUID(), b, 1 + (i % 40)]);
      }
    });
  }, book.id);
  await go(page, 'log/recent');
  const count = () => page.$$eval('#page .lg-row', (r) => r.length);
  assert.equal(await count(), 30);
  await page.click('#page .lg-more-btn');
  await page.waitForFunction(() => document.querySelectorAll('#page .lg-row').length === 60);
  await settled(page);
  assert.ok(await page.$('#page .lg-more-btn'));
  await page.click('#page .lg-more-btn');
  await page.waitForFunction(() => document.querySelectorAll('#page .lg-row').length === 61);
  await settled(page);
  assert.equal(await page.$('#page .lg-more-btn'), null);
  const ids = await page.$$eval('#page .lg-row', (r) => r.map((x) => x.dataset.id));
  assert.equal(new Set(ids).size, 61, 'no row twice');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('Check my answers groups withheld results by run; "This whole set" reveals all 250 of a run though 200 were loaded; "Just shown" keeps 100', async () => {
  const { page, context } = await startLogApp(h);
  const book = await addBook(page, PHYSICS, Array.from({ length: 40 }, (_, i) => ({ number: i + 1, value: 1 })));
  const t0 = new Date(2025, 2, 21, 8, 5).getTime();
  await page.evaluate(async ([b, at]) => {
    const db = globalThis.__vemoProbe.db;
    const { id: version } = await db.get(`SELECT v.id FROM answer_key_version v JOIN answer_key k ON k.id = v.answer_key_id
      WHERE k.book_id = ?`, [b]);
    await db.transaction(async (tx) => {
      const add = (id, n, run, time) => tx.run(`INSERT INTO attempt (id, book_id, number, chosen, correct_answer, result, result_source,
        key_version_id, attempted_at, session_id) VALUES (?, ?, ?, 2, 1, 'wrong', 'key', ?, ?, ?)`, [id, b, n, version, time, run]);
      for (let i = 0; i < 250; i += 1) await add(crypto.randomUUID(), 1 + (i % 40), 'big-run', at + i);
      await add('loose-one', 5, null, at + 100000);
      await add('small-1', 6, 'small-run', at + 200000);
      await add('small-2', 7, 'small-run', at + 200001);
    });
  }, [book.id, t0]);
  await go(page, 'log/check');
  assert.equal(await text(page, '#page .lg-check-count'), '253 results haven\'t been shown yet.');
  assert.equal(await text(page, '#page .lg-check-badge'), '253');
  const sets = () => page.$$eval('#page .lg-set', (s) => s.map((x) => [
    x.querySelector('.section-title').textContent, x.querySelectorAll('.lg-row').length, Boolean(x.querySelector('[data-act="run"]')),
  ]));
  assert.deepEqual(await sets(), [
    ['A set (2 questions, 08:08)', 2, true],
    ['A set (1 question, 08:06)', 1, false],
    ['A set (197 questions, 08:05)', 197, true],
  ]);
  assert.ok(!/Wrong|Correct answer/.test(await text(page, '#page .lg-check')), 'nothing shows a result yet');

  await page.click('#page .lg-set:nth-of-type(2) [data-act="one"]');
  await page.waitForSelector('#page .lg-just-shown');
  await settled(page);
  assert.equal(await text(page, '#page .lg-check-count'), '252 results haven\'t been shown yet.');

  // The run's 198 newest now fill the 200 loaded, beside the small run.
  assert.equal(await text(page, '#page .lg-set:last-of-type .section-title'), 'A set (198 questions, 08:05)');
  await page.click('#page .lg-set:last-of-type [data-act="run"]');
  await page.waitForFunction(() => document.querySelector('#page .lg-check-count')?.textContent.startsWith('2 '));
  await settled(page);
  assert.equal(await text(page, '#page .lg-check-count'), '2 results haven\'t been shown yet.');
  assert.equal(await page.$$eval('#page .lg-just-shown .lg-row', (r) => r.length), 100);
  const stillHidden = await page.evaluate(async () => (await globalThis.__vemoProbe.db.get(
    "SELECT count(*) AS n FROM attempt WHERE session_id = 'big-run' AND revealed_at IS NULL")).n);
  assert.equal(stillHidden, 0, 'the 50 that were not loaded are revealed too');

  await page.click('#page [data-act="all"]');
  await page.waitForFunction(() => !document.querySelector('#page .lg-check-count'));
  await settled(page);
  assert.equal(await page.$('#page .lg-set'), null);
  assert.equal(await page.isVisible('#page .lg-check-badge'), false);
  assert.equal(await page.$$eval('#page .lg-just-shown .badge', (b) => b[0].textContent), 'Wrong');
  // Once nothing is waiting and nothing was shown here, the page says so.
  await go(page, 'log/recent');
  await go(page, 'log/check');
  assert.equal(await text(page, '#page .lg-check'), "You've seen all your results. Nothing is waiting.");
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('mistakes: only seen wrong, skipped or guessed attempts; "Reviewed it" with undo; "Include reviewed"; filters by book and chapter', async () => {
  const { page, context } = await startLogApp(h, { time: Date.now() });
  const physics = await addBook(page, PHYSICS, [{ number: 1, value: 3 }, { number: 2, value: 1 }]);
  const chemistry = await addBook(page, CHEMISTRY);
  await logSome(page, physics.id, [
    { number: 1, chosen: 1, reveal: false, at: 1000 }, // withheld: never here
    { number: 2, chosen: 2, reveal: true, at: 2000 }, // seen wrong
    { number: 2, chosen: 1, reveal: true, at: 2500 }, // correct, not guessed: never here
    { number: 3, chosen: 1, selfResult: 'correct', guessed: true, at: 3000 }, // guessed
  ]);
  await logSome(page, chemistry.id, [
    { chapterId: chemistry.chapters[1].id, number: 1, selfResult: 'skipped', at: 4000 },
  ]);
  await go(page, 'log/mistakes');
  const titles = () => page.$$eval('#page .lg-row', (r) => r.map((x) => `${x.querySelector('.row-title').textContent} [${
    [...x.querySelectorAll('.badge')].map((b) => b.textContent).join()}]`));
  assert.deepEqual(await titles(), [
    'Chemistry drills · “Two” · Question 1 [Skipped]',
    'Physics problems · Question 3 [Correct,guessed]',
    'Physics problems · Question 2 [Wrong,2 tries]',
  ]);

  // The undo toast stays for as long as the test looks at it: from here only the test moves time.
  await pauseClock(page);
  await page.click('#page .lg-row:has-text("Question 3") [data-act="review"]');
  await page.waitForFunction(() => document.querySelectorAll('#page .lg-row').length === 2);
  await page.waitForSelector('#overlays .undo-toast');
  assert.equal(await text(page, '#overlays .undo-toast span'), 'Marked as reviewed');
  await page.click('#overlays .undo-toast .undo-btn');
  await page.waitForFunction(() => document.querySelectorAll('#page .lg-row').length === 3);
  await settled(page);
  await page.click('#page .lg-row:has-text("Question 3") [data-act="review"]');
  await page.waitForFunction(() => document.querySelectorAll('#page .lg-row').length === 2);
  await page.check('#page .mk-reviewed');
  await page.waitForFunction(() => document.querySelectorAll('#page .lg-row').length === 3);
  await settled(page);
  assert.equal(await text(page, '#page .lg-row:has-text("Question 3") [data-act]'), 'Not reviewed yet');
  await page.click('#page .lg-row:has-text("Question 3") [data-act="unreview"]');
  await page.locator('#page .lg-row:has-text("Question 3") [data-act="review"]').waitFor();

  await page.selectOption('#page .mk-book', chemistry.id);
  await settled(page);
  assert.equal(await page.isVisible('#page .mk-chapter'), true);
  assert.deepEqual(await page.$$eval('#page .mk-chapter option', (o) => o.map((x) => x.textContent)), ['All chapters', 'One', 'Two']);
  assert.deepEqual(await titles(), ['Chemistry drills · “Two” · Question 1 [Skipped]']);
  await page.selectOption('#page .mk-chapter', chemistry.chapters[0].id);
  await settled(page);
  assert.equal(await text(page, '#page .lg-list'), "Nothing to review. (Only results you've seen show up here.)");
  await page.selectOption('#page .mk-book', physics.id);
  await settled(page);
  assert.equal(await page.isVisible('#page .mk-chapter'), false);
  assert.equal((await titles()).length, 2);
  assert.deepEqual(page.errors, []);
  await context.close();
});

for (const lang of ['en', 'fa']) {
  test(`every log tab drawn in ${lang === 'en' ? 'English' : 'Persian'}: named controls and pop-ups, screenshots in test-artifacts`, async () => {
    const { page, context } = await startLogApp(h, { lang, prefs: { reduceMotion: true }, viewport: { width: 1200, height: 1250 } });
    const book = await addBook(page, { ...PHYSICS, title: lang === 'fa' ? 'فیزیک جامع' : PHYSICS.title,
      chapters: [{ title: lang === 'fa' ? 'حرکت' : 'Motion', qFrom: 1, qTo: 20 }, { title: lang === 'fa' ? 'نیرو' : 'Forces', qFrom: 21, qTo: 40 }] },
    [{ number: 1, value: 2 }, { number: 12, value: 3 }, { number: 13, value: 'unknown' }]);
    const base = Date.now() - 3600000;
    await logSome(page, book.id, [
      { number: 10, chosen: 2, selfResult: 'wrong', durationMs: 95000, topic: lang === 'fa' ? 'حرکت پرتابی' : 'Projectiles', at: base },
      { number: 11, chosen: 1, selfResult: 'correct', guessed: true, at: base + 1000 },
      { number: 12, chosen: 2, reveal: true, at: base + 2000, sessionId: 'run' },
      { number: 12, chosen: 3, reveal: false, at: base + 3000, sessionId: 'run' },
      { number: 1, chosen: 4, reveal: false, at: base + 4000 },
    ]);
    await page.evaluate(async () => (await import('/js/data/attempts.js')).setLoggerState(globalThis.__vemoProbe.db, {}));
    await go(page, 'log');
    await page.selectOption('#page .lg-book', book.id);
    await settled(page);
    await page.fill('#page .lg-number', '12');
    await page.press('#page .lg-number', 'Enter');
    await settled(page);
    await page.click('#page .lg-more summary');
    const shots = [];
    const shoot = async (name) => {
      assert.deepEqual(await a11yProblems(page), [], `${name} ${lang}`);
      assert.deepEqual(await axeViolations(page), [], `axe: ${name} ${lang}`);
      await h.shot(page, `log-${name}-${lang}.png`, { fullPage: true, animations: 'disabled' });
      shots.push(name);
    };
    await shoot('one');
    await page.fill('#page .lg-number', '13');
    await page.press('#page .lg-number', 'Enter');
    await settled(page);
    await shoot('one-self');
    await go(page, 'log/batch');
    await page.fill('#page .bt-start', '10');
    await page.fill('#page .bt-text', '3412 2x31');
    await settled(page);
    await shoot('batch');
    await go(page, 'log/recent');
    await shoot('recent');
    await page.click('#page .lg-row [data-act="edit"]');
    await page.waitForSelector('#overlays .lg-edit');
    await shoot('edit');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#overlays .scrim', { state: 'detached' });
    await go(page, 'log/check');
    await shoot('check');
    await go(page, 'log/mistakes');
    await shoot('mistakes');
    await go(page, 'home');
    await page.click('#quick-fab');
    await page.waitForSelector('#overlays .quick-log .logger[aria-busy="false"]');
    await shoot('quick');
    assert.equal(shots.length, 8);
    assert.deepEqual(page.errors, []);
    await context.close();
  });
}
