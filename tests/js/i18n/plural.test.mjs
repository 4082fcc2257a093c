import test from 'node:test';
import assert from 'node:assert/strict';
import { pluralize, singular } from '../../../web/js/core/plural.js';

const NUMBERING = "{count} answer(s) are recorded for this exam, so its numbering can't change.";

test('marked endings agree with the count', () => {
  const cases = [
    [NUMBERING, 1, "{count} answer is recorded for this exam, so its numbering can't change."],
    [NUMBERING, 3, "{count} answers are recorded for this exam, so its numbering can't change."],
    [NUMBERING, 0, "{count} answers are recorded for this exam, so its numbering can't change."],
    [NUMBERING, '1.0', "{count} answer is recorded for this exam, so its numbering can't change."],
    [NUMBERING, 1.5, "{count} answers are recorded for this exam, so its numbering can't change."],
    ['{count} answer(s)', 0, '{count} answers'],
    ['{count} box(es) weren\'t opened', 1, '{count} box wasn\'t opened'],
    ['{count} box(es) weren\'t opened', 2, '{count} boxes weren\'t opened'],
    ['{count} new match(es)   have come', 1, '{count} new match has come'],
    ['{count} file(s) aren’t saved', 1, '{count} file isn’t saved'],
    ['{count} answer-key file(s) were read', 1, '{count} answer-key file was read'],
    ['{count} logged answer(s)', -1, '{count} logged answers'],
  ];
  for (const [template, count, expected] of cases) {
    assert.equal(pluralize(template, { count }), expected, `${template} with ${count}`);
  }
});

test('written plurals become singular for one only', () => {
  const cases = [
    ['{count} lines have problems', 1, '{count} line has problems'],
    ['{count} lines have problems', 3, '{count} lines have problems'],
    ['{count} more taps…', 1, '{count} more tap…'],
    ['{count} more taps…', '1', '{count} more tap…'],
    ['{count} tries weren\'t enough', 1, '{count} try wasn\'t enough'],
    ['{count} days stays', 1, '{count} days stays'],
    ['{count} plus points', 1, '{count} plus point'],
    ['{count} questions this week', 1, '{count} question this week'],
    ['{count} answer-key entries', 1, '{count} answer-key entry'],
    ['{count} check-ins were made', 1, '{count} check-in was made'],
    ['{s} s', 1, '{s} s'],
    ['{count} same as now', 1, '{count} same as now'],
    ['{m} min {s} s', 1, '{m} min {s} s'],
  ];
  for (const [template, count, expected] of cases) {
    const params = template.includes('{s}') ? { m: count, s: count } : { count };
    assert.equal(pluralize(template, params), expected, `${template} with ${count}`);
  }
});

test('only numbers and number texts count', () => {
  const template = '{count} lines have problems';
  for (const count of ['1 line', 'one', '', null, true, undefined]) {
    assert.equal(pluralize(template, { count }), template, String(count));
  }
  assert.equal(pluralize('{count} answer(s)', { count: 'x' }), '{count} answer(s)');
});

test('each parameter agrees with its own words', () => {
  assert.equal(
    pluralize('{done} answer(s) of {total} question(s)', { done: 1, total: 5 }),
    '{done} answer of {total} questions',
  );
  assert.equal(pluralize('{n} of {total} questions', { n: 1, total: 7 }), '{n} of {total} questions');
  assert.equal(pluralize('{count} lines', {}), '{count} lines');
});

test('singular', () => {
  const cases = [
    ['tries', 'try'], ['copies', 'copy'], ['ties', 'tie'], ['boxes', 'box'], ['classes', 'class'],
    ['matches', 'match'], ['wishes', 'wish'], ['questions', 'question'], ['QUESTIONS', 'QUESTION'],
    ['Tries', 'Try'], ['status', 'status'], ['Status', 'Status'], ['glass', 'glass'], ['minute', 'minute'],
    ['s', 's'],
  ];
  for (const [word, expected] of cases) assert.equal(singular(word), expected, word);
  for (const word of ['is', 'has', 'was', 'this', 'its', 'yes', 'plus', 'status', 'bonus', 'focus',
    'less', 'class', 'pass', 'miss', 'process']) {
    assert.equal(singular(word), word);
  }
});
