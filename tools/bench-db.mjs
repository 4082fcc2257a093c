// Times the database through the page's own handle `db`: a one-row insert
// transaction, a 10,000-row transaction (a statement at a time, and as one
// batch), and opening a 20 MB database. Prints
// the median of each.
//
//   node tools/bench-db.mjs              headless Chromium, its own origin-private storage
//   node tools/bench-db.mjs --fs=shell   headless Chromium over the shell's file store (loopback server)
//   tools/with-display.sh node tools/bench-db.mjs --in=shell
//                                        the real program, on its own storage
//   --runs=9                             runs per measure (default 7)
//
// Needs the built program (tools/build.sh).
import { startHarness } from '../tests/browser/harness.mjs';
import { PAGE_READY, PLAIN_PAGE, newHome, openPlainPage, waitFor } from '../tests/shell/support.mjs';
import { startSession } from '../tests/shell/webdriver.mjs';

const arg = (name, fallback) => {
  const hit = process.argv.find((a) => a.startsWith(`--${name}=`));
  return hit ? hit.slice(name.length + 3) : fallback;
};
const inShell = arg('in', '') === 'shell';
const fs = arg('fs', '');
const runs = Number(arg('runs', '7'));

// What runs in the plain page, each the body of an async function given `args`.
const SCRIPTS = {
  open: `const { openDatabase } = await import('/js/data/db.js');
    const started = performance.now();
    const store = await openDatabase(args[0] ? { fs: args[0] } : {});
    const ms = performance.now() - started;
    if (!store.db) return { error: store.error, storage: store.info.storage };
    self.benchDb = store.db;
    await store.db.exec('CREATE TABLE IF NOT EXISTS bench (id INTEGER PRIMARY KEY, a TEXT, b INTEGER)');
    return { ms, storage: store.info.storage };`,
  oneRow: `const times = [];
    for (let i = 0; i < args[0]; i++) {
      const t = performance.now();
      await self.benchDb.transaction(async (tx) => tx.run('INSERT INTO bench (a, b) VALUES (?, ?)', ['one row', i]));
      times.push(performance.now() - t);
    }
    return times;`,
  manyRows: `const t = performance.now();
    await self.benchDb.transaction(async (tx) => {
      for (let i = 0; i < 10000; i++) await tx.run('INSERT INTO bench (a, b) VALUES (?, ?)', ['row ' + i, i]);
    });
    return performance.now() - t;`,
  manyRowsBatched: `const t = performance.now();
    await self.benchDb.transaction((tx) => tx.batch(
      Array.from({ length: 10000 }, (_, i) => ['INSERT INTO bench (a, b) VALUES (?, ?)', ['row ' + i, i]])));
    return performance.now() - t;`,
  grow: `await self.benchDb.exec('DELETE FROM bench');
    await self.benchDb.exec(\`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
      INSERT INTO bench (a, b) SELECT hex(randomblob(500)), i FROM n\`);
    const r = await self.benchDb.get('SELECT page_count * page_size AS bytes FROM pragma_page_count(), pragma_page_size()');
    return r.bytes;`,
  drop: `await self.benchDb.exec('DROP TABLE bench; VACUUM'); return null;`,
};

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

// A target: `visit()` loads the plain page afresh (which lets go of the data
// file), `run(name, ...args)` runs one of the scripts there.
async function chromiumTarget() {
  const h = await startHarness();
  await h.resetStore();
  const context = await h.newContext({ bridge: false });
  const page = await context.newPage();
  return {
    name: fs === 'shell' ? "headless Chromium over the shell's file store" : "headless Chromium's origin-private storage",
    async visit() {
      await page.goto('about:blank');
      if (fs === 'shell') await h.resetStore();
      await page.goto(h.url(PLAIN_PAGE));
    },
    run: (name, ...args) => page.evaluate(`(async (args) => { ${SCRIPTS[name]} })(${JSON.stringify(args)})`),
    close: () => h.close(),
  };
}

async function shellTarget() {
  const { env } = newHome();
  const session = await startSession(env);
  await waitFor(() => session.execute(PAGE_READY),
    { timeout: 60000, what: 'the program' });
  return {
    name: "the real program, on the shell's file store",
    visit: () => openPlainPage(session),
    run: (name, ...args) => session.execute(`return (async (args) => { ${SCRIPTS[name]} })(Array.from(arguments))`, args),
    close: () => session.close(),
  };
}

const target = inShell ? await shellTarget() : await chromiumTarget();
try {
  const open = async () => {
    await target.visit();
    const r = await target.run('open', inShell ? '' : fs);
    if (r.storage !== 'device') throw new Error(`database not on the device: ${JSON.stringify(r)}`);
    return r.ms;
  };
  await open();
  const one = await target.run('oneRow', Math.max(runs, 21));
  const many = [];
  for (let i = 0; i < runs; i++) many.push(await target.run('manyRows'));
  const batched = [];
  for (let i = 0; i < runs; i++) batched.push(await target.run('manyRowsBatched'));
  const size = await target.run('grow');
  const opens = [];
  for (let i = 0; i < runs; i++) opens.push(await open());
  await target.run('drop');

  const fmt = (ms) => `${ms.toFixed(1)} ms`;
  console.log(`storage: ${target.name}`);
  console.log(`one-row insert transaction (median of ${one.length}): ${fmt(median(one))}`);
  console.log(`10,000-row transaction, a statement at a time (median of ${many.length}): ${fmt(median(many))}`);
  console.log(`10,000-row transaction, one batch (median of ${batched.length}): ${fmt(median(batched))}`);
  console.log(`opening a ${(size / 1048576).toFixed(1)} MB database (median of ${opens.length}): ${fmt(median(opens))}`);
} finally {
  await target.close();
}
