// The question logger in Chromium: grading against the key, withheld results that leave no trace,
// the question clock on a fake clock, undo, moving on, milestones and the quick-log panel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarness } from './harness.mjs';
import { settled as motionSettled, waitToast } from './waits.mjs';
import {
  addBook, go, moods, onQuestion, pauseClock, runSql, seedAttempts, setRevealMode, settled, startLogApp, storedAttempts,
  text, watchMoods,
  PHYSICS,
} from './log-support.mjs';

const h = useHarness();

const KEY_12 = [{ number: 12, value: 3 }];
const CHEMISTRY = {
  title: 'Chemistry drills',
  numbering: 'per_chapter',
  chapters: [{ title: 'One', qCount: 3 }, { title: 'Empty', qCount: 1 }, { title: 'Two', qCount: 2 }],
};
// A chapter whose count is not known yet (a book editor may leave it so).
const uncount = (page, title) => runSql(page, 'UPDATE chapter SET q_count = NULL WHERE title = ?', [title]);

async function toQuestion(page, n) {
  await page.fill('#page .lg-number', String(n));
  await page.press('#page .lg-number', 'Enter');
  await onQuestion(page, `Question ${n}`);
}

async function chooseBook(page, title) {
  const value = await page.$eval('#page .lg-book', (sel, want) => [...sel.options].find((o) => o.text === want).value, title);
  await page.selectOption('#page .lg-book', value);
  await page.waitForFunction(() => document.querySelector('#page .logger').getAttribute('aria-busy') === 'false');
}

// Reduced motion still lets a colour change run for a frame: the line is read once it has settled.
const resultLine = async (page) => {
  await motionSettled(page, '#page .lg-result');
  return page.$eval('#page .lg-result', (el) => ({
    text: el.textContent,
    cls: el.className,
    color: getComputedStyle(el).color,
  }));
};

const themeColor = (page, name) => page.evaluate((n) => {
  const probe = document.createElement('span');
  probe.style.color = `var(${n})`;
  document.body.appendChild(probe);
  const c = getComputedStyle(probe).color;
  probe.remove();
  return c;
}, name);

test('a known key grades the tap: "Wrong. Correct answer: 3" in red, Saved with Undo, on to 13; back on 12 the history quotes it', async () => {
  const { page, context } = await startLogApp(h);
  await addBook(page, PHYSICS, KEY_12);
  await go(page, 'log');
  await chooseBook(page, 'Physics problems');
  await toQuestion(page, 12);
  assert.equal(await page.$$eval('#page .lg-option', (b) => b.map((x) => x.getAttribute('aria-label')).join()),
    'Option 1,Option 2,Option 3,Option 4');
  assert.equal(await page.getAttribute('#page .lg-reveal', 'aria-pressed'), 'true', 'reveal mode "now"');

  await page.click('#page .lg-option[data-choice="2"]');
  await onQuestion(page, '“Part A” · Question 13');
  const line = await resultLine(page);
  assert.equal(line.text, 'Wrong. Correct answer: 3');
  assert.match(line.cls, /\bres-wrong\b/);
  assert.equal(line.color, await themeColor(page, '--danger'));
  assert.equal(await text(page, '#overlays .undo-toast'), 'SavedUndo');
  assert.equal(await page.$$eval('#page .lg-option[aria-pressed]', (b) => b.length), 0, 'the buttons keep no state');
  assert.ok(!(await page.evaluate(() => document.activeElement?.classList.contains('lg-option'))));

  await page.click('#page .lg-prev');
  await onQuestion(page, 'Question 12');
  assert.equal(await text(page, '#page .lg-history'), "You've solved it 1 time before. Last time: Wrong.");
  const [stored] = await storedAttempts(page);
  assert.deepEqual(
    [stored.number, stored.chosen, stored.correct_answer, stored.result, stored.result_source, stored.revealed_at !== null],
    [12, 2, 3, 'wrong', 'key', true],
  );
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('with "later" the saved line is neutral: no colour, no sound, no mascot reaction; the Check badge shows 1 and Show reveals it into the mistakes', async () => {
  const { page, context } = await startLogApp(h);
  await addBook(page, PHYSICS, KEY_12);
  await setRevealMode(page, 'later');
  await go(page, 'log');
  await chooseBook(page, 'Physics problems');
  await toQuestion(page, 12);
  assert.equal(await page.getAttribute('#page .lg-reveal', 'aria-pressed'), 'false');
  await page.waitForFunction(() => document.querySelector('#page .mascot'));
  await watchMoods(page);
  const soundsBefore = await page.evaluate(() => globalThis.__vemoSounds);
  await page.click('#page .lg-option[data-choice="2"]');
  await onQuestion(page, 'Question 13');
  await settled(page);

  const line = await resultLine(page);
  assert.equal(line.text, "Saved. You'll see the result later in “Check my answers”.");
  assert.equal(line.cls, 'lg-result');
  assert.equal(line.color, await themeColor(page, '--text2'));
  assert.equal(await page.evaluate(() => globalThis.__vemoSounds), soundsBefore, 'no sound');
  assert.deepEqual(await moods(page), [], 'the mascot did not react');
  assert.equal(await text(page, '#page .lg-check-badge'), '1');
  assert.equal(await page.isVisible('#page .lg-check-badge'), true);

  // Nothing on screen knows: the question's history quotes no result.
  await page.click('#page .lg-prev');
  await onQuestion(page, 'Question 12');
  assert.equal(await text(page, '#page .lg-history'), "You've solved it 1 time before.");
  const html = await page.$eval('#page', (el) => el.innerHTML);
  assert.ok(!/res-wrong|Wrong|Correct answer/.test(html), 'no trace of the withheld result');

  await go(page, 'log/mistakes');
  assert.equal(await text(page, '#page .lg-list'), 'Nothing to review. (Only results you\'ve seen show up here.)');
  await go(page, 'log/check');
  assert.equal(await text(page, '#page .lg-check-count'), '1 result hasn\'t been shown yet.');
  assert.equal(await page.$$eval('#page .lg-set .badge', (b) => b.map((x) => x.textContent).join()), 'not shown yet');
  await page.click('#page .lg-set [data-act="one"]');
  await page.waitForSelector('#page .lg-just-shown');
  await settled(page);
  assert.equal(await page.$$eval('#page .lg-just-shown .badge', (b) => b.map((x) => x.textContent).join()), 'Wrong');
  assert.equal(await page.isVisible('#page .lg-check-badge'), false, 'the badge hides at 0');
  await go(page, 'log/mistakes');
  assert.deepEqual(await page.$$eval('#page .lg-row .row-title', (r) => r.map((x) => x.textContent)),
    ['Physics problems · Question 12']);
  assert.match(await text(page, '#page .lg-row .row-sub'), /^You chose: 2 · Correct answer: 3/);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('the question clock on a fake clock: 45 minutes unseen is stored as unknown, seen it asks; a typed 2m beats a 10-minute stopwatch; hidden time and a pause never count', async () => {
  const start = new Date(2025, 2, 21, 9, 0).getTime();
  const { page, context } = await startLogApp(h, { time: start, prefs: { showQuestionTimer: false } });
  await pauseClock(page);
  await addBook(page, PHYSICS, KEY_12);
  await go(page, 'log');
  await chooseBook(page, 'Physics problems');
  await toQuestion(page, 12);
  assert.equal(await page.$('#page .lg-clock'), null, 'the clock is hidden');

  await page.clock.fastForward('45:00');
  await page.click('#page .lg-option[data-choice="3"]');
  await onQuestion(page, 'Question 13');
  assert.equal(await page.$('#overlays .choose'), null, 'nothing was asked');
  let rows = await storedAttempts(page);
  assert.deepEqual(rows.map((r) => r.duration_ms), [null]);

  // With the clock shown the long time is asked about; closing the question saves nothing.
  await page.evaluate(async () => (await import('/js/prefs.js')).setPref('showQuestionTimer', true));
  await go(page, 'log/recent');
  await go(page, 'log');
  await onQuestion(page, 'Question 13');
  assert.ok(await page.$('#page .lg-clock'));
  await page.clock.fastForward('45:00');
  await page.click('#page .lg-mark[data-mark="wrong"]');
  await page.waitForSelector('#overlays .choose');
  assert.equal(await text(page, '#overlays .choose .dialog-title'), "That's a long time");
  assert.equal(await text(page, '#overlays .choose .dialog-body'),
    'This question took 45:00. Maybe you forgot to pause the time. Save it with this time?');
  await page.keyboard.press('Escape');
  await page.clock.runFor(250);
  await page.waitForSelector('#overlays .choose', { state: 'detached' });
  await settled(page);
  assert.equal((await storedAttempts(page)).length, 1, 'dismissed: nothing saved');
  await page.click('#page .lg-mark[data-mark="wrong"]');
  await page.click('#overlays .choose button:has-text("Yes, with this time")');
  await onQuestion(page, 'Question 14');
  await page.clock.runFor(250);
  rows = await storedAttempts(page);
  assert.equal(rows[1].duration_ms, 45 * 60000 + 250, 'the time until the tap, with the 250 ms the first question stayed open');

  // A typed time wins over the stopwatch.
  await page.clock.fastForward('10:00');
  await page.click('#page .lg-more summary');
  await page.fill('#page .lg-time', '2m');
  await page.click('#page .lg-mark[data-mark="correct"]');
  await onQuestion(page, 'Question 15');
  rows = await storedAttempts(page);
  assert.equal(rows[2].duration_ms, 120000);
  assert.equal(await page.inputValue('#page .lg-time'), '', 'the manual time is emptied');

  // Ten minutes behind a hidden page and ten paused ones count nothing.
  const setHidden = (hidden) => page.evaluate((on) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (on ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  await page.clock.fastForward('00:20');
  await setHidden(true);
  await page.clock.fastForward('10:00');
  await setHidden(false);
  await page.click('#page .lg-pause');
  assert.equal(await text(page, '#page .lg-pause .lg-pause-label'), 'Resume time');
  assert.equal(await page.getAttribute('#page .lg-pause', 'aria-pressed'), 'true');
  await page.clock.fastForward('10:00');
  assert.equal(await text(page, '#page .lg-clock'), '0:20');
  await page.click('#page .lg-pause');
  await page.clock.fastForward('00:05');
  await page.waitForFunction(() => document.querySelector('#page .lg-clock').textContent === '0:25', null, { polling: 50 });
  await page.click('#page .lg-mark[data-mark="wrong"]');
  await onQuestion(page, 'Question 16');
  rows = await storedAttempts(page);
  assert.equal(rows[3].duration_ms, 25000);

  // Unreadable manual time: a toast, nothing saved.
  await page.fill('#page .lg-time', 'soon');
  await page.click('#page .lg-mark[data-mark="wrong"]');
  await waitToast(page, 'Write the time like 1:30 or 90');
  assert.equal((await storedAttempts(page)).length, 4);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('Undo within 5 seconds deletes the attempt and returns to its question; once the toast has closed it is no longer offered', async () => {
  const { page, context } = await startLogApp(h, { time: new Date(2025, 2, 21, 9, 0).getTime() });
  await pauseClock(page);
  await addBook(page, PHYSICS, KEY_12);
  await go(page, 'log');
  await chooseBook(page, 'Physics problems');
  await toQuestion(page, 12);
  await page.click('#page .lg-option[data-choice="3"]');
  await onQuestion(page, 'Question 13');
  assert.equal((await resultLine(page)).text, 'Correct! ✓');
  await page.clock.fastForward('00:04');
  await page.click('#overlays .undo-toast .undo-btn');
  await onQuestion(page, 'Question 12');
  await waitToast(page, 'Undone.');
  assert.equal((await storedAttempts(page)).length, 0);
  assert.equal((await resultLine(page)).text, '');
  assert.equal(await text(page, '#page .lg-history'), '');

  await page.click('#page .lg-option[data-choice="1"]');
  await onQuestion(page, 'Question 13');
  await page.clock.runFor(5300);
  await page.waitForSelector('#overlays .undo-toast', { state: 'detached' });
  assert.equal((await storedAttempts(page)).length, 1);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('per-chapter books move on by chapter: chapter ends lead to the next counted chapter with a note, the book end keeps the question', async () => {
  const { page, context } = await startLogApp(h);
  const book = await addBook(page, CHEMISTRY);
  await uncount(page, 'Empty');
  await go(page, 'log');
  // Exactly one book: chosen at start.
  await onQuestion(page, '“One” · Question 1');
  assert.deepEqual(await page.$$eval('#page .lg-chapter option', (o) => o.map((x) => x.textContent)), ['1. One', '2. Two']);
  assert.equal(await text(page, '#page .lg-why'), "This answer isn't in your key; tell Vemo how it went.");
  await toQuestion(page, 3);
  await page.click('#page .lg-pick[data-pick="2"]');
  await page.click('#page .lg-mark[data-mark="correct"]');
  await onQuestion(page, '“Two” · Question 1');
  assert.equal(await text(page, '#page .lg-history'), 'On to the next chapter: “Two”');
  assert.equal(await page.inputValue('#page .lg-chapter'), book.chapters[2].id);
  await page.click('#page .lg-next');
  await onQuestion(page, '“Two” · Question 2');
  await page.click('#page .lg-mark[data-mark="skipped"]');
  await page.waitForFunction(() => document.querySelector('#page .lg-history').textContent.startsWith("That was the book's last question."));
  await onQuestion(page, '“Two” · Question 2');
  assert.equal((await resultLine(page)).text, 'Skipped.');
  const rows = await storedAttempts(page);
  assert.deepEqual(rows.map((r) => [r.number, r.chosen, r.result, r.result_source]), [[3, 2, 'correct', 'self'], [2, null, 'skipped', 'self']]);
  assert.equal(rows[0].chapter_id, book.chapters[0].id);
  // Previous never crosses into the previous chapter.
  await page.click('#page .lg-prev');
  await onQuestion(page, '“Two” · Question 1');
  await page.click('#page .lg-prev');
  await settled(page);
  assert.match(await text(page, '#page .lg-label'), /“Two” · Question 1/);
  // Past the chapter's end.
  await toQuestion(page, 1);
  await page.fill('#page .lg-number', '9');
  await page.press('#page .lg-number', 'Enter');
  await page.waitForFunction(() => document.querySelector('#page .lg-label').textContent === "That number isn't in this part (up to 2)");
  assert.equal(await page.$$eval('#page .lg-card button', (b) => b.length), 0);

  // The place is remembered across a restart.
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  await settled(page);
  assert.equal(await text(page, '#page .lg-label'), "That number isn't in this part (up to 2)");
  assert.equal(await page.inputValue('#page .lg-number'), '9');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a per-chapter book without a counted chapter asks for the chapter; no books at all points to Reference books', async () => {
  const { page, context } = await startLogApp(h);
  await go(page, 'log');
  assert.equal(await text(page, '#page .lg-label'), 'Choose a book first');
  assert.equal(await text(page, '#page .lg-card'), 'No books yet. Add one in “Reference books”.');
  await addBook(page, { title: 'Uncounted', numbering: 'per_chapter', chapters: [{ title: 'Only', qCount: 5 }] });
  await uncount(page, 'Only');
  await go(page, 'log/recent');
  await go(page, 'log');
  assert.equal(await text(page, '#page .lg-label'), 'Choose the chapter');
  assert.equal(await page.$$eval('#page .lg-card button', (b) => b.length), 0);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('the 25th question of the day makes the page mascot celebrate once, the 75th does not; a logger left open past midnight counts the new day', async () => {
  const morning = new Date(2025, 2, 21, 9, 0).getTime();
  const { page, context } = await startLogApp(h, { time: morning });
  await pauseClock(page);
  const book = await addBook(page, PHYSICS);
  await seedAttempts(page, book.id, 23, morning - 3600000);
  // Yesterday's questions never count.
  await seedAttempts(page, book.id, 40, morning - 24 * 3600000);
  await watchMoods(page);
  await go(page, 'log');
  await onQuestion(page, 'Question 1');
  const mark = (result = 'wrong') => page.click(`#page .lg-mark[data-mark="${result}"]`);
  await mark();
  await onQuestion(page, 'Question 2');
  assert.deepEqual(await moods(page), [], '24: nothing');
  await mark();
  await onQuestion(page, 'Question 3');
  assert.deepEqual(await moods(page), ['celebrate'], '25: celebrates');
  assert.equal(await text(page, '#page .mascot .m-bubble'), '25 questions today! Keep going.');

  // 74 → 75 is no milestone.
  await seedAttempts(page, book.id, 48, morning + 60000);
  await go(page, 'log/recent');
  await go(page, 'log');
  await onQuestion(page, 'Question 3');
  await mark('correct');
  await onQuestion(page, 'Question 4');
  await mark('correct');
  await onQuestion(page, 'Question 5');
  assert.deepEqual(await moods(page), ['celebrate'], '75: nothing');

  // Opened at 23:59 with 24 logged that evening: the first question after midnight is the new
  // day's first, not the old day's 25th.
  await runSql(page, 'DELETE FROM attempt');
  await page.clock.setSystemTime(new Date(2025, 2, 21, 23, 59));
  await seedAttempts(page, book.id, 24, new Date(2025, 2, 21, 23, 0).getTime());
  await go(page, 'log/recent');
  await go(page, 'log');
  await onQuestion(page, 'Question 5');
  await page.clock.fastForward('02:00');
  await mark('correct');
  await onQuestion(page, 'Question 6');
  assert.deepEqual(await moods(page), ['celebrate'], 'no celebration for yesterday\'s count');

  // And the new day's count is read afresh: 24 logged elsewhere after midnight make this the 25th.
  await page.clock.setSystemTime(new Date(2025, 2, 22, 23, 59));
  await go(page, 'log/recent');
  await go(page, 'log');
  await onQuestion(page, 'Question 6');
  await page.clock.fastForward('02:00');
  await seedAttempts(page, book.id, 24, new Date(2025, 2, 23, 0, 0, 30).getTime());
  await mark('correct');
  await onQuestion(page, 'Question 7');
  assert.deepEqual(await moods(page), ['celebrate', 'celebrate']);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('the quick-log panel opens from the quick-log button as a named dialog over it, logs in quick mode and leads to the full page', async () => {
  const { page, context } = await startLogApp(h);
  await addBook(page, PHYSICS, KEY_12);
  await go(page, 'home');
  await page.waitForSelector('#quick-fab');
  await page.click('#quick-fab');
  await page.waitForSelector('#overlays .quick-log .logger[aria-busy="false"]');
  const name = await page.$eval('#overlays .quick-log', (box) => document.getElementById(box.getAttribute('aria-labelledby')).textContent);
  assert.equal(name, 'Quick log');
  assert.equal(await page.$('#overlays .quick-log .lg-subject'), null, 'no subject list');
  assert.equal(await page.$('#overlays .quick-log .lg-more'), null, 'no extra fields');
  assert.equal(await page.$('#overlays .quick-log .mascot'), null, 'no mascot');
  // Nothing of the panel sits under the button: the panel's backdrop covers it.
  const cover = await page.evaluate(() => {
    const r = document.querySelector('#quick-fab').getBoundingClientRect();
    return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.id ?? 'inside';
  });
  assert.notEqual(cover, 'quick-fab');

  const value = await page.$eval('#overlays .lg-book', (sel) => [...sel.options].find((o) => o.text === 'Physics problems').value);
  await page.selectOption('#overlays .lg-book', value);
  await onQuestion(page, 'Question 1', '#overlays');
  await page.click('#overlays .lg-mark[data-mark="correct"]');
  await onQuestion(page, 'Question 2', '#overlays');
  assert.equal((await storedAttempts(page)).length, 1);
  await page.click('#overlays .ql-full');
  await page.waitForFunction(() => location.hash === '#/log' && !document.querySelector('#overlays .scrim:not(.closing)'));
  await settled(page);
  assert.equal(await page.$('#quick-fab'), null, 'no quick-log button on the log pages');
  await onQuestion(page, 'Question 2');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('the question clock follows the study session: its pause and resume, never undoing the student\'s own pause; a logger of a paused session starts paused', async () => {
  const { page, context } = await startLogApp(h, { time: new Date(2025, 2, 21, 9, 0).getTime() });
  await pauseClock(page);
  await addBook(page, PHYSICS);
  const study = (action, id) => page.evaluate(async ([a, sid]) => {
    const clock = await import('/js/study-clock.js');
    if (a === 'start') return (await clock.start({})).id;
    return clock[a](sid);
  }, [action, id]);
  const sessionId = await study('start');
  await go(page, 'log');
  await onQuestion(page, 'Question 1');
  const clockText = () => text(page, '#page .lg-clock');
  const label = () => text(page, '#page .lg-pause-label');

  await page.clock.fastForward('00:10');
  await study('pause', sessionId);
  assert.equal(await label(), 'Resume time', 'the session paused the question clock');
  await page.clock.fastForward('05:00');
  await study('resume', sessionId);
  assert.equal(await label(), 'Pause time');
  await page.clock.fastForward('00:05');
  await page.waitForFunction(() => document.querySelector('#page .lg-clock').textContent === '0:15', null, { polling: 50 });

  // The student's own pause outlasts the session's pause and resume.
  await page.click('#page .lg-pause');
  await study('pause', sessionId);
  await study('resume', sessionId);
  assert.equal(await label(), 'Resume time');
  await page.clock.fastForward('03:00');
  assert.equal(await clockText(), '0:15');
  await page.click('#page .lg-pause');
  await page.click('#page .lg-mark[data-mark="correct"]');
  await onQuestion(page, 'Question 2');
  let rows = await storedAttempts(page);
  assert.deepEqual(rows.map((r) => [r.duration_ms, r.study_session_id]), [[15000, sessionId]]);

  // A quick log of a paused session starts paused and runs again when the session resumes.
  await study('pause', sessionId);
  await go(page, 'home');
  await page.evaluate(async (sid) => {
    const { openQuickLog } = await import('/js/components/logger.js');
    openQuickLog({ db: globalThis.__vemoProbe.db, studySessionId: sid });
  }, sessionId);
  await onQuestion(page, 'Question 2', '#overlays');
  assert.equal(await text(page, '#overlays .lg-pause-label'), 'Resume time');
  await page.clock.fastForward('02:00');
  await study('resume', sessionId);
  assert.equal(await text(page, '#overlays .lg-pause-label'), 'Pause time');
  await page.clock.fastForward('00:07');
  await page.click('#overlays .lg-mark[data-mark="wrong"]');
  await onQuestion(page, 'Question 3', '#overlays');
  rows = await storedAttempts(page);
  assert.deepEqual(rows.map((r) => [r.duration_ms, r.study_session_id]), [[15000, sessionId], [7000, sessionId]]);
  assert.deepEqual(page.errors, []);
  await context.close();
});
