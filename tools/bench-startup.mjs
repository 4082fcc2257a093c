// How long the real program takes from its process start to the first drawn page.
//
//   tools/with-display.sh node tools/bench-startup.mjs [--runs 5] [--attempts 50000]
//
// Cases: the very first launch (empty data, setup page), a later start with setup done and no
// records, and a start with the given number of logged questions. The program is started through
// WebKit's WebDriver (which starts it itself); its process start is read from /proc, the first
// drawn page from the page's own performance marks, both on the same clock.
import { readFileSync, readdirSync, realpathSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { PROGRAM, newHome, sleep, waitFor } from '../tests/shell/support.mjs';
import { startSession } from '../tests/shell/webdriver.mjs';
import { makeAttemptsHome } from '../tests/fixtures/attempts-home.mjs';

const arg = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const RUNS = arg('runs', 5);
const ATTEMPTS = arg('attempts', 50000);
const TICKS = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim()) || 100;
const program = realpathSync(PROGRAM);

// The program's process for this home: its executable and its HOME.
function programPid(home) {
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (realpathSync(`/proc/${name}/exe`) !== program) continue;
      const env = readFileSync(`/proc/${name}/environ`, 'utf8').split('\0');
      if (env.includes(`HOME=${home}`)) return Number(name);
    } catch {
      // gone, or not ours
    }
  }
  return null;
}

// The process start as epoch milliseconds (to the kernel's tick, 10 ms).
function startedAt(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const startTicks = Number(fields[19]);
  const uptime = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  const now = Date.now();
  return now - (uptime - startTicks / TICKS) * 1000;
}

const MARKS = `const at = (n) => performance.getEntriesByName(n)[0]?.startTime ?? null;
return { origin: performance.timeOrigin, start: at('vemo-start'), data: at('vemo-data-open'),
  first: at('vemo-first-page'), route: document.querySelector('#page').dataset.route || null };`;

async function once(env, home) {
  const session = await startSession(env);
  try {
    const pid = await waitFor(() => programPid(home), { timeout: 20000, what: 'the program process' });
    const began = startedAt(pid);
    await waitFor(() => session.execute('return document.documentElement.dataset.ready === "1"'),
      { timeout: 60000, what: 'the first page' });
    const m = await session.execute(MARKS);
    return {
      total: m.origin + m.first - began,
      toPage: m.origin - began,
      toModule: m.start,
      data: m.data - m.start,
      draw: m.first - m.data,
      route: m.route,
    };
  } finally {
    await session.close();
  }
}

async function finishSetup(env) {
  const session = await startSession(env);
  try {
    await waitFor(() => session.execute('return document.documentElement.dataset.ready === "1"'), { timeout: 60000 });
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
  console.log(`  process start → first page: median ${ms(median(pick('total')))}, `
    + `min ${ms(Math.min(...pick('total')))}, max ${ms(Math.max(...pick('total')))}`);
  console.log(`  of which: to the page's start ${ms(median(pick('toPage')))}, to the app module ${ms(median(pick('toModule')))}, `
    + `opening the data ${ms(median(pick('data')))}, drawing ${ms(median(pick('draw')))}`);
}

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

const big = await makeAttemptsHome({ count: ATTEMPTS });
const full = [];
for (let i = 0; i < RUNS; i++) full.push(await once(big.env, big.home));
report(`setup done, ${ATTEMPTS} logged questions`, full);
