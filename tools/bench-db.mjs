// Times the database in headless Chromium through the page's own handle `db`:
// a one-row insert transaction, a 10,000-row transaction, and opening a 20 MB
// database. Prints the median of each.
//
//   node tools/bench-db.mjs              the engine's own origin-private storage
//   node tools/bench-db.mjs --fs=shell   the shell's file store (loopback server)
//   node tools/bench-db.mjs --runs=9     runs per measure (default 7)
//
// Needs the built program (tools/build.sh) for the loopback server.
import { startHarness } from '../tests/browser/harness.mjs';

const arg = (name, fallback) => {
  const hit = process.argv.find((a) => a.startsWith(`--${name}=`));
  return hit ? hit.slice(name.length + 3) : fallback;
};
const fs = arg('fs', '');
const runs = Number(arg('runs', '7'));
const query = fs ? `?fs=${encodeURIComponent(fs)}` : '';

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

const h = await startHarness();
try {
  await h.resetStore();
  const context = await h.newContext({ bridge: false });
  const page = await context.newPage();
  const open = async () => {
    await page.goto(h.url(`/__test__/db.html${query}`));
    const r = await page.waitForFunction(() => window.dbResult, null, { timeout: 60000 }).then((x) => x.jsonValue());
    if (r.storage !== 'device') throw new Error(`database not on the device: ${JSON.stringify(r)}`);
    return r;
  };
  const reopen = async () => {
    // The shell lets go of a page's handles when the page goes away.
    await page.goto('about:blank');
    if (fs === 'shell') await h.resetStore();
    return open();
  };

  await open();
  await page.evaluate(() => window.vemoStore.db.exec('CREATE TABLE IF NOT EXISTS bench (id INTEGER PRIMARY KEY, a TEXT, b INTEGER)'));

  const one = await page.evaluate(async (n) => {
    const { db } = window.vemoStore;
    const times = [];
    for (let i = 0; i < n; i++) {
      const t = performance.now();
      await db.transaction(async (tx) => tx.run('INSERT INTO bench (a, b) VALUES (?, ?)', ['one row', i]));
      times.push(performance.now() - t);
    }
    return times;
  }, Math.max(runs, 21));

  const many = await page.evaluate(async (n) => {
    const { db } = window.vemoStore;
    const times = [];
    for (let r = 0; r < n; r++) {
      const t = performance.now();
      await db.transaction(async (tx) => {
        for (let i = 0; i < 10000; i++) await tx.run('INSERT INTO bench (a, b) VALUES (?, ?)', [`row ${i}`, i]);
      });
      times.push(performance.now() - t);
    }
    return times;
  }, runs);

  // Grow the file to about 20 MB, then time opening it.
  await page.evaluate(async () => {
    const { db } = window.vemoStore;
    await db.exec('DELETE FROM bench');
    await db.exec(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
      INSERT INTO bench (a, b) SELECT hex(randomblob(500)), i FROM n`);
  });
  const size = await page.evaluate(async () => {
    const { db } = window.vemoStore;
    const r = await db.get('SELECT page_count * page_size AS bytes FROM pragma_page_count(), pragma_page_size()');
    return r.bytes;
  });
  const opens = [];
  for (let i = 0; i < runs; i++) opens.push((await reopen()).ms);
  await page.evaluate(() => window.vemoStore.db.exec('DROP TABLE bench; VACUUM'));

  const fmt = (ms) => `${ms.toFixed(1)} ms`;
  console.log(`storage: ${fs === 'shell' ? "the shell's file store" : "Chromium's origin-private storage"}`);
  console.log(`one-row insert transaction (median of ${one.length}): ${fmt(median(one))}`);
  console.log(`10,000-row transaction (median of ${many.length}): ${fmt(median(many))}`);
  console.log(`opening a ${(size / 1048576).toFixed(1)} MB database (median of ${opens.length}): ${fmt(median(opens))}`);
} finally {
  await h.close();
}
