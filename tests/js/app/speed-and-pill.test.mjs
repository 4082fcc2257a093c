import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fakeClock } from './fake-clock.mjs';
import { measureFrames, speedVerdict, MAX_GAPS, SPEED_TEST_DELAY_MS } from '../../../web/js/speed-test.js';
import { pillFrames } from '../../../web/js/nav.js';

const gaps = (n, value) => Array.from({ length: n }, (_, i) => (typeof value === 'function' ? value(i) : value));

test('the speed verdict: too few gaps decide nothing; the median is the middle after sorting', () => {
  assert.equal(speedVerdict(gaps(29, 50)), null);
  assert.equal(speedVerdict([]), null);
  assert.deepEqual(speedVerdict(gaps(30, 24)), { median: 24, slow: false }, 'exactly 24 ms is not slow');
  assert.deepEqual(speedVerdict(gaps(30, 25)), { median: 25, slow: true });
  // 31 gaps, 15 fast and 16 slow: index 15 of the sorted list is the first slow one.
  assert.deepEqual(speedVerdict(gaps(31, (i) => (i % 2 ? 16 : 40))), { median: 40, slow: true });
  assert.deepEqual(speedVerdict(gaps(30, (i) => (i % 2 ? 16 : 40))), { median: 40, slow: true });
  assert.deepEqual(speedVerdict(gaps(31, (i) => (i % 2 ? 40 : 16))), { median: 16, slow: false });
});

test('frames drawn on the processor make a slow device however fast they come, once enough were measured', () => {
  assert.deepEqual(speedVerdict(gaps(30, 16), { software: true }), { median: 16, slow: true });
  assert.deepEqual(speedVerdict(gaps(30, 16), { software: false }), { median: 16, slow: false });
  assert.equal(speedVerdict(gaps(29, 16), { software: true }), null);
});

function frames(step, { hideAfter = Infinity } = {}) {
  let t = 0;
  let calls = 0;
  return {
    requestFrame: (fn) => {
      calls++;
      t += step;
      queueMicrotask(() => fn(t));
    },
    visible: () => calls < hideAfter,
  };
}

test('frames are measured 1.5 s after start, up to 120 gaps, and stop when the window hides', async () => {
  const clock = fakeClock();
  const f = frames(20);
  const done = measureFrames({ timers: clock, ...f });
  let result = null;
  done.then((g) => { result = g; });
  await clock.advance(SPEED_TEST_DELAY_MS - 1);
  assert.equal(result, null);
  await clock.advance(1);
  await new Promise((r) => setImmediate(r));
  assert.equal(result.length, MAX_GAPS);
  assert.ok(result.every((g) => g === 20));

  const hidden = fakeClock();
  const h = frames(20, { hideAfter: 10 });
  const short = measureFrames({ timers: hidden, ...h });
  await hidden.advance(SPEED_TEST_DELAY_MS);
  const few = await short;
  assert.ok(few.length < 30);
  assert.equal(speedVerdict(few), null);
});

test('the pill stretches ahead and catches up with a small overshoot', () => {
  // Forward: from 0 (44 long) to 94 (44 long).
  assert.deepEqual(pillFrames({ pos: 0, len: 44 }, { pos: 94, len: 44 }), [
    { offset: 0, pos: 0, scale: 1 },
    { offset: 0.4, pos: 14.1, scale: round4((138 - 14.1) / 44) },
    { offset: 0.75, pos: 94 - 1.32, scale: 1.06 },
    { offset: 1, pos: 94, scale: 1 },
  ]);
  // Back, with a different length: from 200 (60) to 20 (40).
  const back = pillFrames({ pos: 200, len: 60 }, { pos: 20, len: 40 });
  assert.equal(back[0].scale, 1.5);
  assert.equal(back[1].pos, 20);
  assert.equal(back[1].scale, round4((260 - 0.15 * (260 - 60) - 20) / 40));
  assert.equal(back[3].pos, 20);
});

function round4(x) {
  return Math.round(x * 10000) / 10000;
}
