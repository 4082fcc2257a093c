// Sharing an answer key in Chromium: from More's row to a prepared file, the warnings box, the duplicate
// question, saving through the native dialog, and a cancelled send that opens nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarness } from './harness.mjs';
import { addBook, go, startLogApp } from './log-support.mjs';

const h = useHarness();

const BOOK = { title: 'Physics 1', numbering: 'per_chapter', chapters: [{ title: 'Motion', qCount: 5 }, { title: 'Force', qCount: 3 }] };
const KEY = [1, 2, 3, 4, 1].map((value, i) => ({ chapter: 'Motion', number: i + 1, value }));

test('a key with missing answers is prepared after the box is ticked, saved, and asked about the second time', async () => {
  const { page, context } = await startLogApp(h);
  await addBook(page, BOOK, KEY);
  await go(page, 'more');
  await page.click('.more-share');
  await page.waitForSelector('.share-page .sh-pack input');
  assert.equal(await page.getAttribute('.share-page .page-head a', 'href'), '#/more');
  await page.check('.sh-pack input');
  await page.waitForSelector('#sh-make');
  assert.match(await page.textContent('.sh-review'), /3 questions aren't entered yet.*Force: 1–3/s);
  assert.equal(await page.$eval('#sh-make', (b) => b.disabled), true);
  await page.check('#sh-confirm');
  await page.fill('#sh-name', '  Sara \t  T ');
  await page.click('#sh-make');
  await page.waitForSelector('.sh-ready');
  await page.waitForFunction(() => document.querySelectorAll('.sh-history-body .list-row').length === 1);

  await page.evaluate(() => globalThis.vemoBridgeDouble.queueDialog(null));
  await page.click('.sh-ready [data-act="send"]');
  await page.waitForFunction(() => globalThis.vemoBridgeDouble.dialogRequests().length === 1);
  assert.deepEqual(await page.evaluate(() => globalThis.vemoBridgeDouble.openedUrls()), [], 'a cancelled send opens nothing');
  assert.equal(await page.textContent('.sh-result'), '');

  const path = '/home/student/physics.vemo';
  await page.evaluate((p) => globalThis.vemoBridgeDouble.queueDialog(p), path);
  await page.click('.sh-ready [data-act="save"]');
  await page.waitForSelector('.sh-result [data-act="bot"]');
  const file = JSON.parse(await page.evaluate((p) => globalThis.vemoBridgeDouble.fileText(p), path));
  assert.equal(file.contributor, 'Sara T');
  assert.equal(file.answers.length, 5);

  await page.click('.sh-ready [data-act="another"]');
  await page.check('.sh-pack input');
  await page.check('#sh-confirm');
  await page.click('#sh-make');
  await page.waitForSelector('.scrim:not(.closing) .choose');
  assert.match(await page.textContent('.scrim:not(.closing) .choose'), /You prepared this before/);
  await page.click('.scrim:not(.closing) .choose [data-i="0"]');
  await page.waitForFunction(() => !document.querySelector('.scrim:not(.closing)'));
  assert.equal(await page.$$eval('.sh-history-body .list-row', (rows) => rows.length), 1, 'cancelled: nothing recorded');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('from an exam\'s key page the exam is chosen, has no part chooser, and goes to an exam file', async () => {
  const { page, context } = await startLogApp(h);
  const examId = await page.evaluate(async () => {
    const { saveExam, getExam } = await import('/js/data/exams.js');
    const { saveExamKeyChanges } = await import('/js/data/exam-keys.js');
    const db = globalThis.__vemoProbe.db;
    const id = await saveExam(db, {
      name: 'Gaj 3', provider: 'Gaj', numbering: 'booklets', publishedOn: '2026-10-01',
      booklets: [{ title: 'General', sections: [{ title: 'Persian', qFrom: 1, qTo: 3 }] }],
    });
    const [booklet] = (await getExam(db, id)).booklets;
    await saveExamKeyChanges(db, id, [1, 2, 3].map((number) => ({ chapterId: booklet.id, number, value: number })));
    return id;
  });
  await go(page, `exams/${examId}/key`);
  await page.click(`a[href="#/more/share?exam=${examId}"]`);
  await page.waitForSelector('#sh-make');
  assert.equal(await page.getAttribute('.share-page .page-head a', 'href'), `#/exams/${examId}/key`);
  assert.equal(await page.$eval('.sh-pack input', (i) => i.checked), true);
  assert.equal(await page.$('.sh-part *'), null, 'an exam is shared whole');
  assert.deepEqual(await page.$$eval('.sh-details dt', (l) => l.map((x) => x.textContent)), ['Name', 'Provider', 'Exam date', 'Numbering', 'Structure']);
  assert.equal(await page.textContent('.sh-details div:last-child dd'), 'General: Persian');
  assert.equal(await page.$('#sh-confirm'), null, 'complete: nothing to confirm');
  await page.click('#sh-make');
  await page.waitForSelector('.sh-ready');
  assert.equal(await page.textContent('.sh-file'), 'Gaj 3.vemoexam');
  const path = '/home/student/gaj.vemoexam';
  await page.evaluate((p) => globalThis.vemoBridgeDouble.queueDialog(p), path);
  await page.click('.sh-ready [data-act="save"]');
  await page.waitForSelector('.sh-result [data-act="bot"]');
  const file = JSON.parse(await page.evaluate((p) => globalThis.vemoBridgeDouble.fileText(p), path));
  assert.equal(file.format, 'vemoexam');
  assert.deepEqual(file.answers.map((a) => a.value), [1, 2, 3]);
  assert.deepEqual(page.errors, []);
  await context.close();
});
