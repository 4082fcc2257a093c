// Where a benchmark runs: SQLite in Node on an in-memory database, or headless Chromium's
// origin-private storage (needs tools/build.sh). `bench(base, db, options)` must be
// self-contained, since it is sent to the page as text; `base` is the URL that "js/" hangs under.
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

async function inNode(bench, options) {
  const here = dirname(fileURLToPath(import.meta.url));
  const { openMemoryDb } = await import(pathToFileURL(join(here, '..', 'tests', 'js', 'support', 'memory-driver.mjs')).href);
  const { db, driver } = await openMemoryDb();
  try {
    const base = pathToFileURL(join(here, '..', 'web', '/')).href;
    return { storage: 'SQLite in Node, in memory', result: await bench(base, db, options) };
  } finally {
    driver.close();
  }
}

async function inChromium(bench, options) {
  const { startHarness } = await import('../tests/browser/harness.mjs');
  const { PLAIN_PAGE } = await import('../tests/shell/support.mjs');
  const h = await startHarness();
  try {
    await h.resetStore();
    const context = await h.newContext({ bridge: false });
    const page = await context.newPage();
    await page.goto(h.url(PLAIN_PAGE));
    const result = await page.evaluate(`(async () => {
      const { openDatabase } = await import('/js/data/db.js');
      const store = await openDatabase();
      if (!store.db) throw new Error('no database: ' + store.error);
      if (store.info.storage !== 'device') throw new Error('database not on the device: ' + store.info.storage);
      return (${bench.toString()})('/', store.db, ${JSON.stringify(options)});
    })()`);
    return { storage: "headless Chromium's origin-private storage", result };
  } finally {
    await h.close();
  }
}

/** `{ storage, result }` of the benchmark run where `where` says ("node" or "chromium"). */
export const runBench = (where, bench, options) => (where === 'chromium' ? inChromium(bench, options) : inNode(bench, options));
