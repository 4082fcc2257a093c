// Waits for states of a page, never for a number of milliseconds: however busy the machine, a check
// made after one of these sees the state it waited for.

/**
 * Resolves once no animation of the element is running: each one has finished, was cancelled or
 * replaced, or is held paused. Fails at once when nothing matches the selector.
 */
export const settled = (page, selector) => page.waitForFunction((sel) => {
  const el = document.querySelector(sel);
  if (!el) throw new Error(`nothing matches ${sel}`);
  return el.getAnimations().every((a) => a.playState !== 'running');
}, selector);

/**
 * Resolves after the page has drawn `count` more frames, so that whatever a change calls for before
 * the next paint (layout, size observers, animation frames) has happened. On a page whose fake clock
 * is paused, frames come only as the test runs the clock.
 */
export const afterFrames = (page, count = 2) => page.evaluate((n) => new Promise((resolve) => {
  const step = (left) => (left === 0 ? resolve() : requestAnimationFrame(() => step(left - 1)));
  step(n);
}), count);

/** Resolves once every animation on the page that comes to an end has ended; endless ones go on. */
export const motionEnded = (page) => page.waitForFunction(() => document.getAnimations()
  .every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().endTime === Infinity));

/**
 * Stops the page's fake clock a second on from its now, or at `at`: from there only the test moves
 * time. A busy machine may pass that second before the pause lands, so it tries again from the new now.
 */
export async function pauseClock(page, { at = null } = {}) {
  if (at !== null) {
    await page.clock.pauseAt(at);
    return;
  }
  for (;;) {
    const now = await page.evaluate(() => Date.now());
    try {
      await page.clock.pauseAt(now + 1000);
      return;
    } catch (e) {
      if (!String(e?.message).includes('to the past')) throw e;
    }
  }
}

/**
 * Resolves once a toast reading exactly `text` has been shown since the last toast waited for, whether
 * or not it is still on screen; the toasts up to it are then forgotten.
 */
export async function waitToast(page, text) {
  try {
    await page.waitForFunction((want) => {
      const log = globalThis.__vemoToastLog;
      const at = log.indexOf(want);
      if (at >= 0) log.splice(0, at + 1);
      return at >= 0;
    }, text);
  } catch (e) {
    const shown = await page.evaluate(() => globalThis.__vemoToastLog).catch(() => '?');
    // An error in the page is the likely reason a toast never came.
    const errors = page.errors?.length ? `; the page's errors: ${page.errors.join('\n')}` : '';
    throw new Error(`no toast "${text}"; shown since the last one waited for: ${JSON.stringify(shown)}${errors}`, { cause: e });
  }
}

/**
 * From now on notes whether anything matches `selector`, however briefly; answers a wait that resolves
 * once something has. For states that come and go on the page's own timers (a mood, a speech bubble),
 * which a look on a busy machine may come too late to see.
 */
export async function watchFor(page, selector) {
  await page.evaluate((sel) => {
    const seen = (globalThis.__vemoSeen ??= {});
    seen[sel] = Boolean(document.querySelector(sel));
    if (seen[sel]) return;
    new MutationObserver((_, observer) => {
      if (!document.querySelector(sel)) return;
      seen[sel] = true;
      observer.disconnect();
    }).observe(document.body, { subtree: true, childList: true, attributes: true });
  }, selector);
  return () => page.waitForFunction((sel) => globalThis.__vemoSeen?.[sel] === true, selector);
}
