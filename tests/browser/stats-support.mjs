// Helpers for the browser tests of the statistics and AI pages: the hand-counted records of
// tests/js/support/stats-fixture.mjs written into the program's own database, and waits for a
// statistics tab to finish drawing.
import { statsStatements } from '../js/support/stats-fixture.mjs';

/** Writes the fixture's records into the page's database. */
export const seedStats = (page) => page.evaluate(async (statements) => {
  const db = globalThis.__vemoProbe.db;
  for (const [sql, params] of statements) await db.run(sql, params);
}, statsStatements());

/** Waits until the statistics page shows `route` and its latest load has drawn. */
export async function statsReady(page, route) {
  await page.waitForFunction((r) => {
    const page = document.querySelector('#page');
    const content = page?.querySelector('.stats-page .st-content');
    return page?.dataset.route === r && content && content.getAttribute('aria-busy') === 'false'
      && content.dataset.drawn === content.dataset.load;
  }, route);
}

export async function goStats(page, route) {
  await page.evaluate((r) => { location.hash = `#/${r}`; }, route);
  await statsReady(page, route);
}

export const statsText = (page) => page.$eval('#page .st-content', (el) => el.innerText);
