import test from 'node:test';
import assert from 'node:assert/strict';
import { inLang } from '../support/in-lang.mjs';
import { blockerText, changesChapterText, formWarningText, numbersText, problemText, recordsText } from '../../../web/js/pages/book-texts.js';

test('the records text names attempts and key entries, joined, with a plain 0 when there is nothing', () => {
  inLang('en', () => {
    for (const [sums, text] of [
      [{ attempts: 3, entries: 2 }, '3 logged answers, and 2 answer-key entries'],
      [{ attempts: 1, entries: 0 }, '1 logged answer'],
      [{ attempts: 0, entries: 1 }, '1 answer-key entry'],
      [{ attempts: 0, entries: 0 }, '0 logged answers'],
      [null, '0 logged answers'],
    ]) assert.equal(recordsText(sums), text, JSON.stringify(sums));
  });
  inLang('fa', () => {
    assert.equal(recordsText({ attempts: 12, entries: 3 }), '۱۲ جواب ثبت‌شده و ۳ جواب تو کلید');
    assert.equal(numbersText([5, 12, 40]), '۵، ۱۲، ۴۰');
  });
});

test('every conversion problem has its own sentence; an unknown kind shows as itself', () => {
  inLang('en', () => {
    const sums = { attempts: 2, entries: 0 };
    assert.equal(problemText({ kind: 'chapterMissingCount', chapters: [{ title: 'Cells' }, { title: 'Genes' }] }),
      'These chapters have no question count: “Cells”, “Genes”. Add their counts and save first.');
    assert.equal(problemText({ kind: 'recordsWithoutChapter', ...sums }),
      "2 logged answers aren't linked to any chapter, so their new numbers can't be worked out.");
    assert.equal(problemText({ kind: 'recordBeyondCount', title: 'Cells', count: 10, ...sums }),
      "In “Cells”, something above question 10 is logged (2 logged answers). Fix this chapter's count first.");
    assert.equal(problemText({ kind: 'noChapters' }), 'This book has no chapters. Add the chapters with their ranges (from – to) first.');
    assert.equal(problemText({ kind: 'chapterMissingRange', chapters: [{ title: 'A' }] }),
      'These chapters have no range: “A”. Give each one a “from” and “to” and save.');
    assert.equal(problemText({ kind: 'rangesInvalid', problems: [] }),
      "The chapter ranges aren't right (incomplete or overlapping). Fix them first.");
    assert.equal(problemText({ kind: 'recordsOutsideChapters', numbers: [86, 90], ...sums }),
      "2 logged answers (question 86, 90) aren't inside any chapter. Set the chapter ranges so they cover all of them, then convert.");
    assert.equal(problemText({ kind: 'somethingNew' }), 'somethingNew');
  });
  inLang('fa', () => {
    assert.equal(problemText({ kind: 'chapterMissingRange', chapters: [{ title: 'یاخته' }, { title: 'ژن' }] }),
      'این فصل‌ها بازه ندارن: «یاخته»، «ژن». برای هر کدوم «از» و «تا» بنویس و ذخیره کن.');
  });
});

test('blockers and warnings read their numbers and records', () => {
  inLang('en', () => {
    const sums = { attempts: 1, entries: 1 };
    assert.equal(blockerText({ kind: 'removedWithRecords', title: 'Cells', ...sums }),
      '“Cells” has 1 logged answer, and 1 answer-key entry, so it can\'t be deleted. You can rename it or leave it.');
    assert.equal(blockerText({ kind: 'shrinkBelowRecords', title: 'Cells', maxNumber: 12, ...sums }),
      "In “Cells”, questions up to 12 are logged (1 logged answer, and 1 answer-key entry), so it can't have fewer than 12 questions.");
    assert.equal(blockerText({ kind: 'beyondTotal', maxNumber: 90, attempts: 4, entries: 0 }),
      "Questions up to 90 are logged (4 logged answers), so the total can't be less than 90.");
    assert.equal(blockerText({ kind: 'leftOutside', numbers: [35, 36], attempts: 2, entries: 0 }),
      'With these ranges, 2 logged answers (question 35, 36) would fall outside every chapter. Set the ranges so they still cover these numbers.');
    assert.equal(changesChapterText({ numbers: [55], attempts: 1, entries: 0 }),
      "1 logged answer (question 55) will belong to a different chapter. The questions themselves don't change, only their chapter.");
    assert.equal(formWarningText({ code: 'gap', from: 86, to: 100 }), "Questions 86–100 aren't in any chapter. That's allowed, just so you know.");
    assert.equal(formWarningText({ code: 'noChapters' }), "This book has no chapters yet. That's fine, but chapters make your statistics sharper.");
  });
});
