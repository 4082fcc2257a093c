// The logger's small helpers that the log pages and Home share: the local day, duration text and
// question labels.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setLang } from '../../../web/js/i18n.js';
import { fmtDuration, questionLabel, todayRange } from '../../../web/js/components/logger.js';

const HOUR = 3600000;

test('todayRange runs from local midnight to the next, 23 or 25 hours on a clock change', () => {
  const zone = process.env.TZ;
  process.env.TZ = 'America/New_York';
  try {
    const cases = [
      [new Date(2025, 2, 9, 15, 0), 23, new Date(2025, 2, 10)],
      [new Date(2025, 10, 2, 0, 30), 25, new Date(2025, 10, 3)],
      [new Date(2025, 5, 1, 23, 59, 59), 24, new Date(2025, 5, 2)],
    ];
    for (const [at, hours, next] of cases) {
      const { from, to } = todayRange(at);
      assert.equal((to - from) / HOUR, hours, at.toString());
      assert.equal(to, next.getTime());
      assert.ok(from <= at.getTime() && at.getTime() < to);
      assert.equal(new Date(from).getHours(), 0);
    }
  } finally {
    process.env.TZ = zone;
  }
});

test('fmtDuration: m:ss under an hour, h:mm:ss from one, rounded seconds, Persian digits in Persian, empty when unknown', () => {
  setLang('en');
  const cases = [[null, ''], [undefined, ''], [0, '0:00'], [499, '0:00'], [500, '0:01'], [65000, '1:05'],
    [59 * 60000 + 59499, '59:59'], [3599500, '1:00:00'], [3723000, '1:02:03'], [36000000, '10:00:00']];
  for (const [ms, want] of cases) assert.equal(fmtDuration(ms), want, String(ms));
  setLang('fa');
  assert.equal(fmtDuration(3723000), '۱:۰۲:۰۳');
  setLang('en');
});

test('questionLabel puts the chapter next to the number: the label chapter, else the stored chapter, else none', () => {
  setLang('en');
  const book = { chapters: [{ id: 'c1', title: 'Motion' }, { id: 'c2', title: 'Forces' }] };
  assert.equal(questionLabel(book, { chapterId: 'c2', number: 4 }), '“Forces” · Question 4');
  assert.equal(questionLabel(book, { chapterId: null, number: 12, labelChapter: book.chapters[0] }), '“Motion” · Question 12');
  assert.equal(questionLabel(book, { chapterId: null, number: 7 }), 'Question 7');
  assert.equal(questionLabel(book, { chapterId: 'gone', number: 7 }), 'Question 7');
  setLang('fa');
  assert.equal(questionLabel(book, { chapterId: 'c1', number: 12 }), '«Motion» · سؤال ۱۲');
  setLang('en');
});
