// How long the real program takes from its process start to the first drawn page, against the
// floor: a bare web view (WebKitGTK's MiniBrowser) from its process start to the first paint of a
// blank local page, measured in the same run, so each case's ratio to it means the same on a busy
// machine as on a quiet one.
//
//   tools/with-display.sh node tools/bench-startup.mjs [--runs 5] [--attempts 100000] [--sessions 2000] [--sittings 200]
//
// Cases: the very first launch (empty data, setup page), a later start with setup done and no
// records, and a start with the given records (Home with every card). The program is started
// through WebKit's WebDriver (which starts it itself); its process start is read from /proc, the
// first drawn page from the page's own performance marks, both on the same clock.
//
// Beside the floor, the same bare web view with the database engine alone: a worker that starts the
// program's SQLite build and opens a database in memory before the page paints, the least that any
// start of the program takes.
import { mkdtempSync, readFileSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { loadavg, tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { PAGE_READY, newHome, sleep, waitFor } from '../tests/shell/support.mjs';
import { startSession } from '../tests/shell/webdriver.mjs';
import { makeAttemptsHome } from '../tests/fixtures/attempts-home.mjs';
import { programPid, startedAt } from './bench-processes.mjs';

const arg = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const RUNS = arg('runs', 5);
const ATTEMPTS = arg('attempts', 100000);
const SESSIONS = arg('sessions', 2000);
const SITTINGS = arg('sittings', 200);
const MINI_BROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

const MARKS = `const at = (n) => performance.getEntriesByName(n)[0]?.startTime ?? null;
return { origin: performance.timeOrigin, start: at('vemo-start'), data: at('vemo-data-open'),
  first: at('vemo-first-page'), route: document.querySelector('#page').dataset.route || null,
  steps: ['worker', 'engine', 'storage', 'opened', 'answered', 'migrated'].map((s) => at('vemo-data-' + s)) };`;

// The steps of opening the data, each from the one before (from the app module's start).
const DATA_STEPS = ['to the worker\'s start', 'engine compiled', 'storage ready', 'file opened', 'answer back',
  'migrations checked', 'the rest'];

async function once(env, home) {
  const session = await startSession(env);
  try {
    const pid = await waitFor(() => programPid(home), { timeout: 20000, what: 'the program process' });
    const began = startedAt(pid);
    await waitFor(() => session.execute(PAGE_READY),
      { timeout: 60000, what: 'the first page' });
    const m = await session.execute(MARKS);
    return {
      total: m.origin + m.first - began,
      toPage: m.origin - began,
      toModule: m.start,
      data: m.data - m.start,
      draw: m.first - m.data,
      route: m.route,
      dataSteps: [m.start, ...m.steps, m.data].slice(1).map((t, i, all) => t - (i === 0 ? m.start : all[i - 1])),
    };
  } finally {
    await session.close();
  }
}

async function finishSetup(env) {
  const session = await startSession(env);
  try {
    await waitFor(() => session.execute(PAGE_READY), { timeout: 60000 });
    for (const css of ['#welcome-skip', '.track-card[data-track="science"]', '#welcome-start']) {
      await session.click(await waitFor(() => session.find(css).catch(() => null), { what: css }));
    }
    await waitFor(async () => (await session.execute('return location.hash')) === '#/home', { what: 'Home' });
    await sleep(300);
  } finally {
    await session.close();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${Math.round(x)} ms`;

function report(name, rows) {
  const pick = (k) => rows.map((r) => r[k]);
  console.log(`\n${name} (${rows.length} runs, first page: ${rows[0].route})`);
  const mid = median(pick('total'));
  console.log(`  process start → first page: median ${ms(mid)} (${(mid / floorMs).toFixed(2)}× the floor), `
    + `min ${ms(Math.min(...pick('total')))}, max ${ms(Math.max(...pick('total')))}`);
  console.log(`  of which: to the page's start ${ms(median(pick('toPage')))}, to the app module ${ms(median(pick('toModule')))}, `
    + `opening the data ${ms(median(pick('data')))}, drawing ${ms(median(pick('draw')))}`);
  const steps = DATA_STEPS.map((name, i) => `${name} ${ms(median(rows.map((r) => r.dataSteps[i])))}`);
  console.log(`  opening the data: ${steps.join(', ')}`);
}

// The floor: the page tells a local server the time of its first frame after loading; with
// `engine`, after its worker has started SQLite and opened a database.
const VENDOR = new URL('../web/vendor/sqlite/', import.meta.url).pathname;
const TYPES = { '.js': 'text/javascript', '.mjs': 'text/javascript', '.wasm': 'application/wasm' };
const PAINTED = `requestAnimationFrame(() => setTimeout(() => fetch('/painted?at=' + (performance.timeOrigin + performance.now()))))`;
const FLOOR_PAGES = {
  blank: `<!doctype html><title>blank</title><script>addEventListener('load', () => ${PAINTED});</script>`,
  engine: `<!doctype html><title>engine</title><script>
    const worker = new Worker('/engine-worker.js', { type: 'module' });
    worker.onmessage = () => ${PAINTED};</script>`,
};
const ENGINE_WORKER = `import sqlite3InitModule from '/vendor/sqlite/entry.js';
const sqlite3 = await sqlite3InitModule({ print() {}, printErr() {} });
const db = new sqlite3.oo1.DB(':memory:');
db.exec('CREATE TABLE t (a); INSERT INTO t VALUES (1)');
postMessage(db.selectValue('SELECT a FROM t'));`;

async function floorRuns(runs, page = 'blank') {
  let reported = null;
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname === '/painted') {
      reported = Number(url.searchParams.get('at'));
      res.end();
      return;
    }
    if (url.pathname === '/engine-worker.js') {
      res.setHeader('content-type', 'text/javascript');
      res.end(ENGINE_WORKER);
      return;
    }
    if (url.pathname.startsWith('/vendor/sqlite/') && !url.pathname.includes('..')) {
      const name = url.pathname.slice('/vendor/sqlite/'.length);
      res.setHeader('content-type', TYPES[extname(name)] ?? 'application/octet-stream');
      res.end(readFileSync(join(VENDOR, name)));
      return;
    }
    res.setHeader('content-type', 'text/html; charset=utf-8');
    res.end(FLOOR_PAGES[page]);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const home = mkdtempSync(join(tmpdir(), 'vemo-floor-'));
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache') };
  const times = [];
  try {
    for (let i = 0; i < runs + 1; i++) {
      reported = null;
      const child = spawn(MINI_BROWSER, [`http://127.0.0.1:${server.address().port}/`], { env, stdio: 'ignore' });
      try {
        const began = await waitFor(() => {
          try {
            return startedAt(child.pid);
          } catch {
            return null;
          }
        }, { timeout: 20000, what: 'the bare web view' });
        const at = await waitFor(() => reported, { timeout: 60000, what: 'the bare page' });
        // The first start fills the web view's caches; the floor is a warm start, as the program's restarts are.
        if (i > 0) times.push({ total: at - began });
      } finally {
        const ended = new Promise((resolve) => child.once('exit', resolve));
        child.kill();
        await ended;
      }
    }
  } finally {
    server.close();
  }
  return times;
}

const floor = await floorRuns(RUNS);
const floorMs = median(floor.map((r) => r.total));
const engine = await floorRuns(RUNS, 'engine');
const engineMs = median(engine.map((r) => r.total));
console.log(`load average at the start: ${loadavg().map((x) => x.toFixed(1)).join(', ')}`);
console.log(`\nfloor: a bare web view, process start → first paint of a blank local page (${floor.length} runs): `
  + `median ${ms(floorMs)}, min ${ms(Math.min(...floor.map((r) => r.total)))}`);
console.log(`the same with the database engine alone (SQLite started in a worker, a database opened in memory): `
  + `median ${ms(engineMs)} (${(engineMs / floorMs).toFixed(2)}× the floor), min ${ms(Math.min(...engine.map((r) => r.total)))}`);

const first = [];
for (let i = 0; i < RUNS; i++) {
  const { env, home } = newHome();
  first.push(await once(env, home));
}
report('first launch, empty data', first);

const setUp = newHome();
await finishSetup(setUp.env);
const empty = [];
for (let i = 0; i < RUNS; i++) empty.push(await once(setUp.env, setUp.home));
report('setup done, no records', empty);

const big = await makeAttemptsHome({ count: ATTEMPTS, sessions: SESSIONS, sittings: SITTINGS });
const full = [];
for (let i = 0; i < RUNS; i++) full.push(await once(big.env, big.home));
report(`setup done, ${ATTEMPTS} logged questions, ${SESSIONS} study sessions, ${SITTINGS} exam sittings`, full);
console.log(`\nload average at the end: ${loadavg().map((x) => x.toFixed(1)).join(', ')}`);
