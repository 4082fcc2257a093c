import test from 'node:test';
import assert from 'node:assert/strict';
import { normalizeDigits, parseWhole, persianDigits } from '../../../web/js/core/numbers.js';

test('parseWhole reads every digit alphabet and refuses what is not a whole number', () => {
  const cases = [
    ['۱۲٬۳۴۵', 12345],
    ['١٢٣', 123],
    ['123', 123],
    [' 7 ', 7],
    ['1,000', 1000],
    ['', null],
    ['   ', null],
    [null, null],
    ['-3', NaN],
    ['1.5', NaN],
    ['12a', NaN],
    ['1 2', NaN],
  ];
  for (const [input, expected] of cases) {
    assert.deepEqual(parseWhole(input), expected, `parseWhole(${JSON.stringify(input)})`);
  }
});

test('normalizeDigits changes digits only', () => {
  assert.equal(normalizeDigits('۰۹٫٥a'), '09٫5a');
  assert.equal(normalizeDigits(undefined), '');
});

test('persianDigits writes ASCII digits only as Persian digits', () => {
  assert.equal(persianDigits(1403), '۱۴۰۳');
  assert.equal(persianDigits('v10 (٣)'), 'v۱۰ (٣)');
  assert.equal(normalizeDigits(persianDigits('0123456789')), '0123456789');
});
