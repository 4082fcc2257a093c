// Times backups of a large database: 100,000 attempts, 2,000 study sessions
// and 200 exam sittings with their responses. Making a backup, reading and
// checking it, restoring it by replace (into an empty database and over the
// same records, each with its safety copy) and by merge (into an empty
// database and into the same records, where every row is looked up and found).
// Prints the median of each.
//
//   node tools/bench-backup.mjs              in Node, over an in-memory database
//   node tools/bench-backup.mjs --in=chromium
//                                            headless Chromium, its own origin-private storage
//                                            (needs the built program, tools/build.sh)
//   tools/with-display.sh node tools/bench-backup.mjs --in=shell
//                                            the real program (needs tools/build.sh)
//   --runs=5                                 runs per measure (default 3)
//   --only=make,read,replaceFull             these measures only (make and read always run: the
//                                            others restore what they made)
//   --profile=memory                         Chromium only: an off-the-record profile, as the page
//                                            tests have (default: a profile on disk)
//   --cache=-65536                           Chromium only: the engine's page cache for the run
//                                            (PRAGMA cache_size; negative is KiB)
//
// In Node the process's processor time is printed too: on a busy machine it
// stays close to what the clock shows on an idle one.

const arg = (name, fallback) => {
  const hit = process.argv.find((a) => a.startsWith(`--${name}=`));
  return hit ? hit.slice(name.length + 3) : fallback;
};
const where = arg('in', 'node');
const runs = Number(arg('runs', '3'));
const only = arg('only', '') ? new Set(['make', 'read', ...arg('only', '').split(',')]) : null;

// The records, written straight by SQL. Runs as the body of an async function given `db`.
const FILL = `
  const T = 1767000000000;
  const uuid = "lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(2)) || '-' || hex(randomblob(6)))";
  await db.transaction(async (tx) => {
    await tx.exec(\`
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10)
      INSERT INTO subject (id, name, category, sort, created_at, updated_at)
        SELECT 's' || i, 'Subject ' || i, 'specialized', i, \${T}, \${T} FROM n;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)
      INSERT INTO book (id, title, subject_id, numbering, created_at, updated_at, description)
        SELECT 'b' || i, 'Book ' || i, 's' || (1 + i % 10), 'continuous', \${T}, \${T}, 'کتاب تست شماره ' || i FROM n;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
      INSERT INTO study_session (id, subject_id, book_id, created_at, mode, finished_at, updated_at, notes)
        SELECT 'ss' || i, 's' || (1 + i % 10), 'b' || (1 + i % 20), \${T} + i * 3600000, 'stopwatch',
          \${T} + i * 3600000 + 2700000, \${T} + i * 3600000 + 2700000, CASE WHEN i % 7 = 0 THEN 'خوب بود' END FROM n;
      INSERT INTO session_segment (id, session_id, started_at, ended_at)
        SELECT \${uuid}, id, created_at, created_at + 1200000 FROM study_session;
      INSERT INTO session_segment (id, session_id, started_at, ended_at)
        SELECT \${uuid}, id, created_at + 1500000, created_at + 2700000 FROM study_session;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
      INSERT INTO attempt (id, book_id, number, chosen, result, result_source, guessed, duration_ms, attempted_at,
          reviewed, topic, revealed_at, session_id, study_session_id)
        SELECT \${uuid}, 'b' || (1 + i % 20), 1 + i % 400, 1 + i % 4,
          CASE i % 3 WHEN 0 THEN 'correct' WHEN 1 THEN 'wrong' ELSE 'skipped' END, 'self', i % 5 = 0,
          CASE WHEN i % 4 = 0 THEN NULL ELSE 20000 + i % 90000 END, \${T} + i * 60000, i % 9 = 0,
          CASE WHEN i % 6 = 0 THEN 'topic ' || (i % 40) END, \${T} + i * 60000, 'run-' || (i / 25),
          CASE WHEN i % 2 = 0 THEN 'ss' || (1 + i % 2000) END FROM n;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10)
      INSERT INTO exam (id, name, numbering, created_at, updated_at) SELECT 'e' || i, 'Mock ' || i, 'booklets', \${T}, \${T} FROM n;
      INSERT INTO exam_booklet (id, exam_id, sort, title) SELECT 'bl' || substr(id, 2), id, 0, 'General' FROM exam;
      INSERT INTO exam_section (id, booklet_id, subject_id, title, q_from, q_to) SELECT 'sec' || substr(id, 3), id, 's1', 'All', 1, 50 FROM exam_booklet;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
      INSERT INTO exam_sitting (id, exam_id, started_at, finished_at, revealed_at, updated_at)
        SELECT 'st' || i, 'e' || (1 + i % 10), \${T} + i * 86400000, \${T} + i * 86400000 + 7200000,
          \${T} + i * 86400000 + 7200000, \${T} + i * 86400000 + 7200000 FROM n;
      INSERT INTO exam_segment (id, sitting_id, booklet_id, started_at, ended_at)
        SELECT \${uuid}, id, 'bl' || substr(exam_id, 2), started_at, finished_at FROM exam_sitting;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50)
      INSERT INTO exam_response (sitting_id, booklet_id, number, chosen, uncertain)
        SELECT s.id, 'bl' || substr(s.exam_id, 2), n.i, CASE WHEN n.i % 5 = 0 THEN NULL ELSE 1 + n.i % 4 END, n.i % 7 = 0
        FROM exam_sitting s, n;
      INSERT INTO settings (key, value) VALUES ('track', '"math"'), ('setupDoneAt', '1767000000000');
    \`);
  });
  const n = (t) => db.get('SELECT count(*) AS n FROM ' + t).then((r) => r.n);
  return { attempts: await n('attempt'), sessions: await n('study_session'), sittings: await n('exam_sitting'),
    responses: await n('exam_response'), segments: await n('session_segment') };`;

// Each measure, the body of an async function given `db`, `empty()` (a new empty
// database at the newest version), `B` (the backup module) and `state`.
const MEASURES = {
  make: `const t = performance.now();
    const made = await B.makeBackup(db, { appVersion: 'bench', platform: 'linux' });
    const ms = performance.now() - t;
    state.bytes = made.bytes;
    return { ms, size: made.size, gzip: made.gzip };`,
  read: `const t = performance.now();
    state.read = await B.readBackup(state.bytes);
    return { ms: performance.now() - t };`,
  replaceEmpty: `const target = await empty();
    const t = performance.now();
    await B.restoreReplace(target, state.read, { appVersion: 'bench', platform: 'linux' });
    return { ms: performance.now() - t };`,
  replaceFull: `const t = performance.now();
    await B.restoreReplace(db, state.read, { appVersion: 'bench', platform: 'linux' });
    const ms = performance.now() - t;
    await db.exec('DELETE FROM restore_point');
    return { ms };`,
  mergeEmpty: `const target = await empty();
    const t = performance.now();
    const r = await B.restoreMerge(target, state.read, { appVersion: 'bench', platform: 'linux' });
    return { ms: performance.now() - t, added: r.report.attempt.added };`,
  mergeSame: `const t = performance.now();
    const r = await B.restoreMerge(db, state.read, { appVersion: 'bench', platform: 'linux', dryRun: true });
    return { ms: performance.now() - t, same: r.report.attempt.same };`,
};

const LABELS = {
  make: 'making a backup (read, build, checksum, gzip)',
  read: 'reading and checking it',
  replaceEmpty: 'restoring by replace into an empty database',
  replaceFull: 'restoring by replace over the same records (safety copy of them first)',
  mergeEmpty: 'restoring by merge into an empty database',
  mergeSame: 'restoring by merge into the same records (every row looked up, a dry run)',
};

async function nodeTarget() {
  const { openMemoryDb } = await import('../tests/js/support/memory-driver.mjs');
  const B = await import('../web/js/data/backup.js');
  const drivers = [];
  const empty = async () => {
    const { db, driver } = await openMemoryDb();
    drivers.push(driver);
    return db;
  };
  const db = await empty();
  const state = {};
  const body = (text) => new Function('db', 'empty', 'B', 'state', `return (async () => { ${text} })();`);
  return {
    name: 'Node, in-memory database',
    fill: () => body(FILL)(db, empty, B, state),
    // On a busy machine the process's own processor time tells more than the clock.
    run: async (name) => {
      const before = process.cpuUsage();
      const r = await body(MEASURES[name])(db, empty, B, state);
      const used = process.cpuUsage(before);
      while (drivers.length > 1) drivers.pop().close();
      return { ...r, cpu: (used.user + used.system) / 1000 };
    },
    close: () => drivers.forEach((d) => d.close()),
  };
}

// In Chromium the main database is the program's own file in origin-private
// storage; the empty targets are scratch databases of the same worker. The
// profile is on disk, as a student's is: an off-the-record one (what page tests
// use) keeps origin-private files in the browser process's memory and sends
// every single read and write there as a message, which costs milliseconds each.
async function chromiumPage() {
  const { startHarness } = await import('../tests/browser/harness.mjs');
  const { PLAIN_PAGE } = await import('../tests/shell/support.mjs');
  const persistent = arg('profile', 'disk') !== 'memory';
  const h = await startHarness({ persistent });
  const context = await h.newContext({ bridge: false });
  const page = await context.newPage();
  await page.goto(h.url(PLAIN_PAGE));
  return { page, profile: persistent ? 'profile on disk' : 'off-the-record profile', close: () => h.close() };
}

// On a plain page of the program's origin, through `evaluate` (an expression's text in, its value
// out): the program's database opened and emptied, and the measures run there.
async function pageTarget(evaluate, name, close) {
  const opened = await evaluate(`(async () => {
    const { openDatabase } = await import('/js/data/db.js');
    const { migrate } = await import('/js/data/schema.js');
    const store = await openDatabase();
    if (!store.db) return { error: store.error };
    const cache = ${JSON.stringify(arg('cache', ''))};
    if (cache) await store.db.exec('PRAGMA cache_size = ' + Number(cache));
    self.bench = { db: store.db, B: await import('/js/data/backup.js'), state: {}, scratches: [],
      empty: async () => { const s = await store.db.scratch(); await migrate(s); self.bench.scratches.push(s); return s; } };
    const tables = ['restore_point', ...(await import('/js/core/backup-plan.js')).DATA_TABLES.slice().reverse()];
    for (const t of tables) await store.db.exec('DELETE FROM ' + t);
    await store.db.exec('DELETE FROM settings');
    return { storage: store.info.storage };
  })()`);
  if (opened.storage !== 'device') throw new Error(`database not on the device: ${JSON.stringify(opened)}`);
  const call = (text) => evaluate(`(async () => { const { db, B, state, empty } = self.bench;
    try { ${text} } finally { for (const s of self.bench.scratches.splice(0)) await s.close(); } })()`);
  return { name, fill: () => call(FILL), run: (measure) => call(MEASURES[measure]), close };
}

async function chromiumTarget() {
  const { page, profile, close } = await chromiumPage();
  return pageTarget((text) => page.evaluate(text), `headless Chromium, origin-private storage, ${profile} (targets: scratch databases)`, close);
}

// The real program, started through WebKit's WebDriver with a home of its own.
async function shellTarget() {
  const { PAGE_READY, newHome, openPlainPage, waitFor } = await import('../tests/shell/support.mjs');
  const { startSession } = await import('../tests/shell/webdriver.mjs');
  const session = await startSession(newHome().env);
  await waitFor(() => session.execute(PAGE_READY), { what: 'the program' });
  await session.setScriptTimeout(30 * 60 * 1000);
  await openPlainPage(session);
  return pageTarget((text) => session.execute(`return ${text}`), 'the real program, its own store (targets: scratch databases)',
    () => session.close());
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

const targets = { chromium: chromiumTarget, shell: shellTarget, node: nodeTarget };
const target = await (targets[where] ?? nodeTarget)();
try {
  const sizes = await target.fill();
  console.log(`${target.name}: ${JSON.stringify(sizes)}`);
  const names = Object.keys(MEASURES).filter((k) => !only || only.has(k));
  const times = Object.fromEntries(names.map((k) => [k, []]));
  const cpu = Object.fromEntries(names.map((k) => [k, []]));
  let facts = {};
  for (let i = 0; i < runs; i += 1) {
    for (const name of names) {
      const r = await target.run(name);
      process.stderr.write(`  ${name}: ${r.ms.toFixed(0)} ms\n`);
      times[name].push(r.ms);
      if (r.cpu !== undefined) cpu[name].push(r.cpu);
      facts = { ...facts, ...r };
    }
  }
  console.log(`file: ${(facts.size / 1048576).toFixed(2)} MB, ${facts.gzip ? 'gzip' : 'plain'}; merge added ${facts.added}, found ${facts.same} attempts`);
  for (const [name, ms] of Object.entries(times)) {
    const processor = cpu[name].length ? ` (processor time ${median(cpu[name]).toFixed(0)} ms, including setting up the target)` : '';
    console.log(`${LABELS[name]} (median of ${ms.length}): ${median(ms).toFixed(0)} ms${processor}`);
  }
} finally {
  await target.close();
}
