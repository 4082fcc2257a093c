import test from 'node:test';
import assert from 'node:assert/strict';
import {
  GIGGLES, MOODS, MOOD_SOUNDS, TAP_CRY_AT, TAP_LAUGH_AT, TAP_WINDOW_MS, pivotOrigin, tapSound,
} from '../../../web/js/core/mascot-moves.js';
import { RECIPES, SOUND_NAMES } from '../../../web/js/sound-recipes.js';

const fixed = (value) => () => value;

test('tapSound counts the taps of the last four seconds', () => {
  const seven = [0, 500, 1000, 1500, 2000, 2500, 3000];
  const cases = [
    // taps, asked at, expected (a giggle when null)
    [[0, 1000, 2000], 2000, 'laugh'],
    [[0, 1000, 2000], 4500, null],
    [[0, 1000, 2000], 4000, 'laugh'], // a tap exactly 4,000 ms old still counts
    [[0, 1000, 2000], 4001, null],
    [seven, 3000, 'cry'],
    [seven, 4000, 'cry'],
    [seven, 4001, 'laugh'], // the first tap has dropped out: six remain
    [[3000, 3500, 4000, 7000], 7000, 'laugh'],
    [[...seven.slice(1), 7000], 7000, null], // only 3000 and 7000 are recent
    [[5000], 5000, null],
    [[0, 10, 20, 30, 40, 50], 50, 'laugh'],
  ];
  for (const [taps, now, expected] of cases) {
    const sound = tapSound(taps, now, fixed(0.5));
    if (expected) assert.equal(sound, expected, `${taps} at ${now}`);
    else assert.ok(GIGGLES.includes(sound), `${taps} at ${now} gave ${sound}`);
  }
  assert.equal(TAP_LAUGH_AT, 3);
  assert.equal(TAP_CRY_AT, 7);
  assert.equal(TAP_WINDOW_MS, 4000);
});

test('a single tap picks its giggle from rnd, and an rnd of exactly 1 is still a giggle', () => {
  const cases = [[0, 'giggle1'], [0.33, 'giggle1'], [0.34, 'giggle2'], [0.67, 'giggle3'], [0.999, 'giggle3'], [1, 'giggle1']];
  for (const [r, expected] of cases) assert.equal(tapSound([100], 100, fixed(r)), expected, `rnd ${r}`);
});

test('every mood has a sound, and every sound is one of the bank with a recipe', () => {
  assert.equal(MOODS.length, 14);
  assert.deepEqual(Object.keys(MOOD_SOUNDS), [...MOODS]);
  assert.equal(MOOD_SOUNDS.happy, GIGGLES[0]);
  for (const sound of [...Object.values(MOOD_SOUNDS), ...GIGGLES, 'laugh', 'cry']) {
    assert.ok(SOUND_NAMES.includes(sound), sound);
    assert.equal(typeof RECIPES[sound], 'function', sound);
  }
});

test('a pivot becomes a transform origin in percent of the drawing, with two decimals', () => {
  const cases = [
    ['470,1290', '48.75% 94.62%'],
    ['80,410', '0.00% 0.00%'],
    ['880,1340', '100.00% 100.00%'],
    [[446, 866], '45.75% 49.03%'],
    [null, '50% 50%'],
    ['', '50% 50%'],
  ];
  for (const [pivot, origin] of cases) assert.equal(pivotOrigin(pivot), origin, String(pivot));
});
