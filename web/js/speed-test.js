// The one-time check for a slow device: time the animation frames and, when they come too far
// apart, suggest Light mode. Frames drawn on the processor (no GPU) may come on time only because
// drawing them takes every core; such a device counts as slow too.

export const SPEED_TEST_DELAY_MS = 1500;
export const MAX_GAPS = 120;
export const MIN_GAPS = 30;
export const SLOW_MEDIAN_MS = 24;

/**
 * `null` when too few gaps were measured to decide; else whether the device is slow. `software`: the
 * shell says the frames are drawn on the processor.
 */
export function speedVerdict(gaps, { software = false } = {}) {
  if (!Array.isArray(gaps) || gaps.length < MIN_GAPS) return null;
  const sorted = [...gaps].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return { median, slow: median > SLOW_MEDIAN_MS || software === true };
}

/**
 * Waits `SPEED_TEST_DELAY_MS`, then records the gaps between frames while fewer than `MAX_GAPS`
 * were recorded and the page is visible. Resolves with the gaps.
 */
export function measureFrames({
  timers = globalThis,
  requestFrame = (fn) => globalThis.requestAnimationFrame(fn),
  visible = () => globalThis.document?.visibilityState !== 'hidden',
} = {}) {
  return new Promise((resolve) => {
    timers.setTimeout(() => {
      const gaps = [];
      let last = null;
      const frame = (time) => {
        if (last !== null) gaps.push(time - last);
        last = time;
        if (gaps.length < MAX_GAPS && visible()) requestFrame(frame);
        else resolve(gaps);
      };
      if (!visible()) resolve(gaps);
      else requestFrame(frame);
    }, SPEED_TEST_DELAY_MS);
  });
}
