// The exams section in Chromium: building a two-booklet exam in the editor, taking it on screen
// against a fake clock (pause, reload, continue, finish), the result per booklet and section with
// negative marking, the same exam on paper, comparing the sittings, and the exam file out and in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarness } from './harness.mjs';
import { finishSetup, open, waitForAnswer, watchHooks } from './app-support.mjs';
import { rows } from './books-support.mjs';
import { axeViolations } from './log-support.mjs';
import { motionEnded, waitToast } from './waits.mjs';

const h = useHarness();

const NAME = '<img src=x onerror=alert(1)>';
const TOP = '#overlays > .scrim:last-child';

async function start({ lang = 'en' } = {}) {
  const page = await h.newPage({ prefs: { lang }, setUp: true });
  await watchHooks(page);
  await page.clock.install();
  await open(page, h);
  await finishSetup(page);
  await page.waitForFunction(() => globalThis.__vemoProbe?.db);
  await page.evaluate(() => window.vemoBridgeDouble.putFolder('/home/student/Documents'));
  return page;
}

const settled = (page) => page.waitForSelector('#page > .page[aria-busy="false"]');
async function go(page, hash, selector) {
  await page.evaluate((x) => {
    location.hash = x;
  }, hash);
  await page.waitForSelector(selector);
  await settled(page);
}
const texts = (page, selector) => page.$$eval(selector, (list) => list.map((x) => x.textContent.trim()));

// The exam's key: question n answers (n % 4) + 1, but General's 8 is cancelled and Special's 4 unknown.
async function enterKey(page, examId) {
  await page.evaluate(async (id) => {
    const { getExam } = await import('/js/data/exams.js');
    const { saveExamKeyChanges } = await import('/js/data/exam-keys.js');
    const db = globalThis.__vemoProbe.db;
    const exam = await getExam(db, id);
    const [general, special] = exam.booklets;
    const changes = [];
    for (let n = 1; n <= 8; n += 1) changes.push({ chapterId: general.id, number: n, value: n === 8 ? 'blank' : (n % 4) + 1 });
    for (let n = 1; n <= 4; n += 1) changes.push({ chapterId: special.id, number: n, value: n === 4 ? 'unknown' : (n % 4) + 1 });
    await saveExamKeyChanges(db, id, changes);
  }, examId);
}

// By hand: Persian 3 right 1 wrong of 4 = (9 − 1) / 12 = 66.7 %; Arabic (weight 2) 1 right, 1 wrong,
// 1 blank, question 8 cancelled = (3 − 1) / 9 = 22.2 %; Maths (weight 3) 1 right, 1 wrong, 1 blank,
// question 4 unknown = 22.2 %. General = (66.7 + 2 × 22.2) / 3 = 37 %; overall (66.7 + 2 × 22.2 + 3 × 22.2) / 6 = 29.6 %.
const TABLE = [
  ['Persian', '3', '1', '0', '0', '66.7%'],
  ['Arabic', '1', '1', '1', '1', '22.2%'],
  ['“General” total', '4', '2', '1', '1', '37%'],
  ['Maths', '1', '1', '1', '1', '22.2%'],
  ['“Special” total', '1', '1', '1', '1', '22.2%'],
];

async function resultTable(page) {
  return page.$$eval('.ex-table tbody tr', (list) => list.map((tr) => [...tr.children].map((c) => c.textContent.trim())));
}

test('a two-booklet exam is built, taken with pause and reload, scored by hand, entered on paper, compared, exported and imported', async () => {
  const page = await start();
  let alerted = false;
  page.on('dialog', (d) => {
    alerted = true;
    d.dismiss();
  });

  // ---- the editor
  await go(page, '#/exams', '.exams-page .empty-title');
  await page.click('.exams-page a[href="#/exams/new"]');
  await page.waitForSelector('#ex-name');
  await settled(page);
  await page.fill('#ex-name', NAME);
  await page.fill('#ex-provider', 'Gaj');
  await page.click('.mode-card[data-mode="booklets"]');
  const sectionKeys = async () => page.$$eval('.ex-section', (l) => l.map((x) => x.dataset.key));
  const bookletKeys = async () => page.$$eval('.ex-booklet-card', (l) => l.map((x) => x.dataset.key));
  let [b1] = await bookletKeys();
  await page.fill(`#ex-${b1}-btitle`, 'General');
  let [s1] = await sectionKeys();
  await page.fill(`#ex-${s1}-title`, 'Persian');
  await page.fill(`#ex-${s1}-from`, '1');
  await page.fill(`#ex-${s1}-to`, '4');
  await page.click(`[data-act="s-add"][data-key="${b1}"]`);
  let s2 = (await sectionKeys())[1];
  assert.equal(await page.inputValue(`#ex-${s2}-from`), '5', 'a new subject starts after the last range');
  await page.fill(`#ex-${s2}-title`, 'Arabic');
  await page.fill(`#ex-${s2}-to`, '8');
  await page.fill(`#ex-${s2}-weight`, '2');
  await page.click('[data-act="b-add"]');
  const b2 = (await bookletKeys())[1];
  await page.fill(`#ex-${b2}-btitle`, 'Special');
  await page.fill(`#ex-${b2}-time`, '60');
  const s3 = (await sectionKeys())[2];
  await page.fill(`#ex-${s3}-title`, 'Maths');
  await page.fill(`#ex-${s3}-to`, '4');
  await page.fill(`#ex-${s3}-weight`, '1٫5');
  await page.fill(`#ex-${s3}-weight`, '3');
  // An overlap shows at once.
  await page.fill(`#ex-${s2}-from`, '4');
  await page.waitForSelector(`#ex-${s2}-err:not([hidden])`);
  assert.equal(await page.textContent(`#ex-${s2}-err`), 'This range overlaps subject 1.');
  await page.fill(`#ex-${s2}-from`, '5');
  await page.waitForSelector(`#ex-${s2}-err`, { state: 'hidden' });
  assert.equal((await texts(page, '.ex-notes-list .note'))[0], 'This exam has 12 questions.');
  await page.click('[data-act="save"]');
  await waitToast(page, 'Exam saved.');
  await page.waitForSelector('.exam-page .ex-structure');
  await settled(page);
  const examId = decodeURIComponent((await page.evaluate(() => location.hash)).split('/')[2]);
  assert.equal(await page.textContent('.exam-page .page-title'), NAME);
  assert.equal(await page.$('img[src="x"]'), null, 'the name is text, never markup');
  assert.deepEqual(await texts(page, '.ex-structure .chip'), ['Persian · 1–4', 'Arabic · 5–8 · weight 2', 'Maths · 1–4 · weight 3']);

  await enterKey(page, examId);

  // ---- taking it on screen
  await page.click('.exam-page a[href$="/take"]');
  await page.waitForSelector('.ex-start [data-act="start"]');
  await page.click('[data-act="start"]');
  await page.waitForSelector('.ex-panel .ex-option');
  await settled(page);
  for (const key of ['2', '3', '4', '2', '2', 'ArrowDown', '1', '1']) await page.keyboard.press(key);
  await waitForAnswer(page, async (id) => {
    const r = await globalThis.__vemoProbe.db.get('SELECT count(*) AS n FROM exam_response re JOIN exam_sitting st ON st.id = re.sitting_id WHERE st.exam_id = ?', [id]);
    return Number(r.n) === 7;
  }, examId);
  assert.equal(await page.textContent('.ex-counts'), '7 of 12 answered, 0 not sure');
  await page.clock.runFor(90_000);
  await page.click('[data-act="pause"]');
  await page.waitForSelector('.ex-paused-card');
  await page.keyboard.press('3');
  await waitToast(page, 'The exam is paused; press Continue first.');
  const pausedAt = await page.textContent('.ex-clock-total');

  await open(page, h, `#/exams/${encodeURIComponent(examId)}/take`);
  await page.waitForSelector('.ex-paused-card');
  await settled(page);
  assert.equal(await page.textContent('.ex-clock-total'), pausedAt, 'a paused clock stays where it was');
  assert.equal(await page.textContent('.ex-counts'), '7 of 12 answered, 0 not sure');
  await page.click('.ex-paused-card [data-act="resume"]');
  await page.waitForSelector('[data-act="pause"]');
  await page.click('.segmented [role="radio"]:nth-of-type(2)');
  await page.waitForFunction(() => document.querySelector('.ex-q-section')?.textContent === 'Maths');
  await page.waitForFunction(() => document.querySelector('.ex-clock-left')?.textContent.endsWith('left'));
  for (const key of ['2', '1', 'ArrowDown', '1']) await page.keyboard.press(key);
  await page.click('[data-act="finish"]');
  await page.waitForSelector(`${TOP} .choose`);
  assert.equal(await page.textContent(`${TOP} .dialog-body`), 'Unanswered: 2 · “not sure”: 0.');
  await page.click(`${TOP} .btn-primary`);
  await page.waitForSelector('.exam-results .ex-table');
  await settled(page);
  assert.equal(await page.textContent('.ex-overall'), '29.6%');
  assert.deepEqual(await resultTable(page), TABLE);
  assert.match(await page.textContent('.ex-result'), /1 question was cancelled in the key and not counted: Arabic: 8/);

  // ---- the same exam on paper
  await go(page, `#/exams/${encodeURIComponent(examId)}/paper`, '.ex-paper-input');
  const inputs = await page.$$('.ex-paper-input');
  await inputs[0].fill('2342');
  await inputs[1].fill('2-11');
  await inputs[2].fill('2?-1');
  assert.equal(await page.isDisabled('[data-act="save"]'), true, 'an invalid character blocks saving');
  await inputs[2].fill('21-19');
  assert.match(await page.locator('.ex-preview').nth(2).textContent(), /1 more than this subject's 4 questions/);
  await page.fill('#ex-paper-time', '95');
  await page.click('[data-act="save"]');
  await page.waitForSelector('.exam-results .ex-table');
  await settled(page);
  assert.equal(await page.textContent('.ex-overall'), '29.6%');
  assert.deepEqual(await resultTable(page), TABLE);
  assert.match(await page.textContent('.exam-results .page-sub'), /On paper · Time: 1 h 35 min/);

  // ---- comparing
  await go(page, '#/exams/compare', '.ex-compare');
  assert.deepEqual(await texts(page, '.ex-compare thead th'), ['Exam', 'Date', 'Overall', 'Persian', 'Arabic', 'Maths']);
  const compared = await page.$$eval('.ex-compare tbody tr', (l) => l.map((tr) => [...tr.children].slice(2).map((c) => c.textContent.trim())));
  assert.deepEqual(compared, [['29.6%', '66.7%', '22.2%', '22.2%'], ['29.6%', '66.7%', '22.2%', '22.2%']]);
  assert.equal(await page.$('img[src="x"]'), null);

  // ---- exporting with answers and without, and importing as a new exam
  await go(page, `#/exams/${encodeURIComponent(examId)}`, '[data-act="export"]');
  const withKey = '/home/student/Documents/with.vemoexam';
  const keyless = '/home/student/Documents/keyless.vemoexam';
  await page.click('[data-act="export"]');
  await page.waitForSelector(`${TOP} .ex-with-key:checked`);
  await page.evaluate((p) => window.vemoBridgeDouble.queueDialog(p), withKey);
  await page.click(`${TOP} .btn-primary`);
  await waitToast(page, `Saved: ${'img src=x onerror=alert(1)'}.vemoexam`);
  const file = JSON.parse(await page.evaluate((p) => window.vemoBridgeDouble.fileText(p), withKey));
  assert.equal(file.exam.name, NAME);
  assert.equal(file.answers.length, 12);
  await page.click('[data-act="export"]');
  await page.waitForSelector(`${TOP} .ex-with-key`);
  await page.uncheck(`${TOP} .ex-with-key`);
  await page.evaluate((p) => window.vemoBridgeDouble.queueDialog(p), keyless);
  await page.click(`${TOP} .btn-primary`);
  await waitForAnswer(page, (p) => window.vemoBridgeDouble.fileText(p), keyless);
  assert.deepEqual(JSON.parse(await page.evaluate((p) => window.vemoBridgeDouble.fileText(p), keyless)).answers, []);
  await waitForAnswer(page, async () => Number((await globalThis.__vemoProbe.db.get("SELECT count(*) AS n FROM import_log WHERE direction = 'export'")).n) === 2);

  await go(page, '#/exams', '.exams-page .ex-tools');
  await page.evaluate((p) => window.vemoBridgeDouble.queueDialog(p), withKey);
  await page.click('.exams-page [data-act="import"]');
  await page.waitForSelector('.exam-import input[name="ex-dest"]');
  await settled(page);
  assert.deepEqual(await page.$$eval('input[name="ex-dest"]', (l) => l.map((x) => [x.value === 'new' ? 'new' : 'same', x.checked, x.disabled])),
    [['new', true, false], ['same', false, false]]);
  await page.click('[data-act="continue"]');
  await page.waitForSelector('.import-review [data-act="save"]:not([disabled])');
  await settled(page);
  await page.click('.import-review [data-act="save"]');
  await page.waitForSelector('.rv-done');
  const exams = await rows(page, 'SELECT id, name FROM exam ORDER BY created_at, rowid');
  assert.equal(exams.length, 2);
  assert.equal(exams[1].name, NAME);
  const entries = await rows(page, `SELECT count(*) AS n FROM answer_entry e JOIN answer_key_version v ON v.id = e.version_id
    JOIN answer_key k ON k.id = v.answer_key_id WHERE k.exam_id = ?`, [exams[1].id]);
  assert.equal(Number(entries[0].n), 12);
  assert.equal(alerted, false, 'no markup from the name ever ran');
  await page.close();
});

// An exam with a key, a paper sitting and an unfinished sitting on screen, straight through storage.
async function seedExam(page) {
  return page.evaluate(async (name) => {
    const exams = await import('/js/data/exams.js');
    const keys = await import('/js/data/exam-keys.js');
    const db = globalThis.__vemoProbe.db;
    const id = await exams.saveExam(db, {
      name, provider: 'قلم‌چی', numbering: 'booklets', publishedOn: '2026-10-25', scoring: { negative: true },
      booklets: [
        { title: 'عمومی', timeLimitMin: 60, sections: [{ title: 'ادبیات', qFrom: 1, qTo: 25 }, { title: 'عربی', qFrom: 26, qTo: 50, weight: 2 }] },
        { title: 'اختصاصی', sections: [{ title: 'ریاضی', qFrom: 1, qTo: 40, weight: 3 }, { title: 'فیزیک', qFrom: 41, qTo: 70 }] },
      ],
    });
    const exam = await exams.getExam(db, id);
    const changes = [];
    for (const b of exam.booklets) for (const s of b.sections) for (let n = s.qFrom; n <= s.qTo; n += 1) changes.push({ chapterId: b.id, number: n, value: (n % 4) + 1 });
    await keys.saveExamKeyChanges(db, id, changes);
    const responses = [];
    for (const b of exam.booklets) for (let n = 1; n <= 40; n += 1) if (n % 5) responses.push({ group: b.id, number: n, chosen: n % 3 ? (n % 4) + 1 : 1, uncertain: n % 7 === 0 });
    const paper = await exams.savePaperSitting(db, { examId: id, takenOn: '2026-10-30', durationMs: 150 * 60000, responses });
    await exams.startSitting(db, id);
    return { id, paper };
  }, NAME);
}

test('an AI reply for an exam is placed on its booklets by their titles and saved through the review', async () => {
  const page = await start();
  const examId = await page.evaluate(async () => {
    const { saveExam } = await import('/js/data/exams.js');
    return saveExam(globalThis.__vemoProbe.db, {
      name: 'Gaj 3', numbering: 'booklets', scoring: { negative: true },
      booklets: [
        { title: 'General', sections: [{ title: 'Persian', qFrom: 1, qTo: 4 }, { title: 'Arabic', qFrom: 5, qTo: 8 }] },
        { title: 'Special', sections: [{ title: 'Maths', qFrom: 1, qTo: 4 }] },
      ],
    });
  });
  await go(page, `#/exams/${encodeURIComponent(examId)}/ai`, '#ai-prompt');
  assert.match(await page.inputValue('#ai-prompt'), /^VEMO-KEY 2$/m);
  await page.click('[data-act="check"]');
  await waitToast(page, "Paste the AI's reply first.");
  // Chatter around the block, a booklet named in other letter case, and an unsure answer.
  await page.fill('#ai-reply', ['Here is the key:', '```', 'VEMO-KEY 2', 'exam: Gaj 3', '# booklet 1: General', '## section 1: Persian (1-4)',
    '1: 2', '2: 3', '## section 2: Arabic (5-8)', '5: 4', '6: ?', '# booklet 2: special', '1: 1', '4: 2', '```'].join('\n'));
  await page.click('[data-act="check"]');
  await page.waitForSelector('.import-review [data-act="save"]:not([disabled])');
  await settled(page);
  assert.match(await page.textContent('.page-sub'), /Gaj 3/);
  await page.click('.import-review [data-act="save"]');
  await page.waitForSelector('.rv-done');
  const booklets = await rows(page, 'SELECT g.id, g.title FROM exam_booklet g WHERE g.exam_id = ? ORDER BY g.sort', [examId]);
  const byId = new Map(booklets.map((b) => [b.id, b.title]));
  const entries = await rows(page, `SELECT e.booklet_id, e.number, e.state, e.answer FROM answer_entry e
    JOIN answer_key_version v ON v.id = e.version_id JOIN answer_key k ON k.id = v.answer_key_id WHERE k.exam_id = ?`, [examId]);
  assert.deepEqual(entries.map((e) => [byId.get(e.booklet_id), e.number, e.state === 'known' ? e.answer : e.state]).sort(),
    [['General', 1, 2], ['General', 2, 3], ['General', 5, 4], ['General', 6, 'unknown'], ['Special', 1, 1], ['Special', 4, 2]].sort());
  const [log] = await rows(page, 'SELECT kind FROM import_log');
  assert.equal(log.kind, 'ai-text');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the exam pages pass axe in both languages, escape the exam name, and are photographed', async () => {
  for (const lang of ['fa', 'en']) {
    const page = await start({ lang });
    const { id, paper } = await seedExam(page);
    const ex = (rest) => `#/exams/${encodeURIComponent(id)}${rest ? `/${rest}` : ''}`;
    const shots = [
      ['list', '#/exams', '.exams-page .ex-row'],
      ['exam', ex(), '.exam-page .ex-structure'],
      ['editor', ex('edit'), '.exam-editor .ex-booklet-card'],
      ['new', '#/exams/new', '.exam-editor #ex-name'],
      ['key', ex('key'), '.exam-key-page .key-parts'],
      ['take', ex('take'), '.exam-take .ex-grid .ex-cell'],
      ['paper', ex('paper'), '.exam-paper .ex-paper-input'],
      ['results', ex(`results/${encodeURIComponent(paper)}`), '.exam-results .ex-table'],
      ['compare', '#/exams/compare', '.exam-compare .ex-compare'],
      ['ai', ex('ai'), '.exam-ai-page #ai-prompt'],
    ];
    for (const [name, hash, selector] of shots) {
      await go(page, hash, selector);
      if (name === 'paper') await page.fill('.ex-paper-input >> nth=0', '1234-12?3412341234123412341');
      await motionEnded(page);
      await h.shot(page, `exams-${name}-${lang}.png`, { fullPage: true });
      assert.equal(await page.$('img[src="x"]'), null, `${name}: the name is text`);
      assert.deepEqual(await axeViolations(page), [], `${name} (${lang})`);
    }
    await page.close();
  }
});
