import test from 'node:test';
import assert from 'node:assert/strict';
import { SHAPES, shapeDelay, shapeMarkup } from '../../../web/js/background.js';

test('the eleven shapes start at staggered points of their cycles', () => {
  assert.equal(SHAPES.length, 11);
  const delays = SHAPES.map((s, i) => shapeDelay(i, s.period));
  assert.deepEqual(delays.map((d) => d + 0), [0, -7.3, -14.6, -21.9, -29.2, -36.5, -43.8, -7.1, -8.4, -17.7, -7]);
});

test('each shape carries its own size, place and motion as style variables', () => {
  const html = shapeMarkup(SHAPES[1], 1);
  assert.match(html, /^<div class="geo geo-hex c1" style="--s:30vmin;--x:78%;--y:72%;--dx:-5vmin;--dy:-4vmin;--r:-40deg;--t:64s;--delay:-7.3s">/);
  assert.match(shapeMarkup(SHAPES[3], 3), /(<circle cx="\d+" cy="\d+" r="1\.8"\/>){36}/);
});

test('gradient ids are unique, so several drawings can share a page', () => {
  const ids = [shapeMarkup(SHAPES[1], 1), shapeMarkup(SHAPES[10], 10), shapeMarkup(SHAPES[1], 1)]
    .flatMap((html) => [...html.matchAll(/id="([^"]+)"/g)].map((m) => m[1]));
  assert.equal(ids.length, 3);
  assert.equal(new Set(ids).size, 3);
});
