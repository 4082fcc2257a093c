// Helpers for the browser tests of the timer and planner pages: waits for the pages' own busy mark,
// and records made through the program's own storage code.

/** Goes to a route and waits until its page is drawn and has nothing left to read or write. */
export async function goTo(page, route) {
  await recordToasts(page);
  await page.evaluate((r) => { location.hash = `#/${r}`; }, route);
  await settledOn(page, route);
}

export const settledOn = (page, route) => page.waitForFunction((r) => {
  const host = document.querySelector('#page');
  return host?.dataset.route === r && host.querySelector('.page') && !host.querySelector('[aria-busy="true"]');
}, route);

// Every toast the page shows is written down, so a test never misses one that came and went.
const recordToasts = (page) => page.evaluate(() => {
  if (globalThis.__vemoToasts) return;
  globalThis.__vemoToasts = [];
  new MutationObserver((changes) => {
    for (const c of changes) {
      for (const el of c.addedNodes) if (el.classList?.contains('toast')) globalThis.__vemoToasts.push(el.textContent);
    }
  }).observe(document.getElementById('overlays'), { childList: true });
});

/** The text of the first toast since the last call that holds `want`, once there is one. */
export const toastWith = (page, want) => page.waitForFunction((w) => {
  const list = globalThis.__vemoToasts;
  const at = list.findIndex((text) => text.includes(w));
  return at >= 0 ? list.splice(0, at + 1)[at] : null;
}, want).then((v) => v.jsonValue());

/** The toasts shown since the last look, and forgets them. */
export const newToasts = (page) => page.evaluate(() => globalThis.__vemoToasts.splice(0));

/** Saves a plan task through the storage code; answers its id. */
export const addTask = (page, draft) => page.evaluate(async (d) => {
  const { saveTask } = await import('/js/data/planner.js');
  return (await saveTask(globalThis.__vemoProbe.db, d)).id;
}, draft);

/** Calls an action of the study clock, as the pages do. */
export const clockDoes = (page, action, arg) => page.evaluate(async ([a, x]) => {
  const clock = await import('/js/study-clock.js');
  const result = await clock[a](x);
  return result && typeof result === 'object' ? { id: result.id ?? null, ms: result.ms ?? null, removed: result.removed ?? null } : result;
}, [action, arg]);

export const rows = (page, sql, params = []) => page.evaluate(
  async ([s, p]) => globalThis.__vemoProbe.db.all(s, p),
  [sql, params],
);

/** Chooses the option whose text is `label` in a select. */
export async function selectByText(page, selector, label) {
  const value = await page.$eval(selector, (sel, want) => [...sel.options].find((o) => o.text === want)?.value, label);
  if (value === undefined) throw new Error(`${selector} has no option ${label}`);
  await page.selectOption(selector, value);
}
