import test from 'node:test';
import assert from 'node:assert/strict';
import { inLang } from '../support/in-lang.mjs';
import { cheer, clockText, hoursText, sentenceText } from '../../../web/js/pages/timer.js';

const MIN = 60000;

test('hoursText rounds to the nearest minute and says it in words, in the interface digits', () => {
  const table = [
    [0, '0 min', '۰ دقیقه'],
    [undefined, '0 min', '۰ دقیقه'],
    [29 * 1000, 'Under a minute', 'کمتر از یه دقیقه'],
    [30 * 1000, '1 min', '۱ دقیقه'],
    [59 * MIN, '59 min', '۵۹ دقیقه'],
    [60 * MIN, '1 h', '۱ ساعت'],
    [90 * MIN, '1 h 30 min', '۱ ساعت و ۳۰ دقیقه'],
    [119.6 * MIN, '2 h', '۲ ساعت'],
    [25 * 60 * MIN + 5 * MIN, '25 h 5 min', '۲۵ ساعت و ۵ دقیقه'],
  ];
  for (const [ms, en, fa] of table) {
    inLang('en', () => assert.equal(hoursText(ms), en, `en ${ms}`));
    inLang('fa', () => assert.equal(hoursText(ms), fa, `fa ${ms}`));
  }
});

test('sentenceText writes "Under a minute" in lower case inside a sentence, with its capital where one starts', () => {
  const table = [
    ['You studied Under a minute today.', 'You studied under a minute today.'],
    ['Under a minute of real focus, well done!', 'Under a minute of real focus, well done!'],
    ['Under a minute of the 2 h you planned. So far Under a minute', 'Under a minute of the 2 h you planned. So far under a minute'],
    ['Great! Under a minute more', 'Great! Under a minute more'],
    ['Studied today: Under a minute.', 'Studied today: under a minute.'],
    ['You studied 5 min today.', 'You studied 5 min today.'],
  ];
  inLang('en', () => {
    for (const [text, want] of table) assert.equal(sentenceText(text), want, text);
  });
  inLang('fa', () => assert.equal(sentenceText('امروز کمتر از یه دقیقه درس خوندی.'), 'امروز کمتر از یه دقیقه درس خوندی.'));
});

test('clockText shows the timer digits, Persian ones in Persian', () => {
  inLang('en', () => {
    assert.equal(clockText(61 * 1000), '01:01');
    assert.equal(clockText(3600 * 1000 + 5000), '1:00:05');
  });
  inLang('fa', () => assert.equal(clockText(25 * MIN), '۲۵:۰۰'));
});

test('cheer: a done task always, a session only from 25 minutes, never without a mascot', () => {
  const seen = [];
  const mascot = { react: (mood, opts) => seen.push(['react', mood, opts.sound]), say: (text) => seen.push(['say', text]) };
  inLang('en', () => {
    cheer(null, { ms: 60 * MIN });
    cheer(mascot, { ms: 24 * MIN + 59 * 1000 });
    assert.deepEqual(seen, []);
    cheer(mascot, { ms: 25 * MIN });
    assert.deepEqual(seen[0], ['react', 'celebrate', true]);
    assert.match(seen[1][1], /25 min/);
    cheer(mascot, { ms: 0, taskDone: true });
    assert.deepEqual(seen[2], ['react', 'celebrate', true]);
    assert.ok(['Another one ticked off! Well done 👏', 'Task done, nice work!', 'One more step forward 💪'].includes(seen[3][1]));
  });
});
