// How much CPU the real program and its web view's processes use, sampled over 30 s each: on the
// welcome page of a first launch, on Home while the background moves (the first minute after a
// start or an interaction), and on Home at rest (the background still); then their memory at rest.
// Home has 100,000 logged questions, 2,000 study sessions and 200 exam sittings.
//
//   tools/with-display.sh node tools/bench-cpu.mjs [--seconds 30] [--no-dmabuf]
//
// --no-dmabuf starts the program with WebKit's DMA-BUF renderer disabled. Figures are cores: 1.00
// is one core busy all the time. The program runs under WebKit's WebDriver, which starts it.
import { loadavg } from 'node:os';
import { PAGE_READY, newHome, sleep, waitFor } from '../tests/shell/support.mjs';
import { startSession } from '../tests/shell/webdriver.mjs';
import { makeAttemptsHome } from '../tests/fixtures/attempts-home.mjs';
import { commandName, cpuSeconds, memoryMiB, processTree, programPid } from './bench-processes.mjs';

const at = process.argv.indexOf('--seconds');
const SECONDS = at > 0 ? Number(process.argv[at + 1]) : 30;
const extraEnv = process.argv.includes('--no-dmabuf') ? { WEBKIT_DISABLE_DMABUF_RENDERER: '1' } : {};
const MOVING = 'return !document.getElementById("bg-geo").classList.contains("still")';
// At rest: a minute without input (the document's "at-rest"), every mascot dozing, no celebration up.
const RESTING = `return document.documentElement.classList.contains('at-rest') && !document.querySelector('.cel-banner')
  && [...document.querySelectorAll('.mascot')].every((m) => m.classList.contains('still'))`;
const LITE = 'return document.documentElement.classList.contains("lite")';
const SETTLE_MS = 5000;

// CPU of the process tree over the sampling time, by command name.
async function sampleCpu(root) {
  const before = cpuSeconds(processTree(root));
  const started = performance.now();
  await sleep(SECONDS * 1000);
  const after = cpuSeconds(processTree(root));
  const seconds = (performance.now() - started) / 1000;
  const byName = new Map();
  for (const [pid, used] of after) {
    const name = commandName(pid);
    byName.set(name, (byName.get(name) ?? 0) + (used - (before.get(pid) ?? 0)) / seconds);
  }
  return byName;
}

const cores = (x) => x.toFixed(2);
// A first start of the home: its first recount and celebrations happen, and the one-time speed test
// is marked done with Light mode off, so the measured start draws the full glass and moving shapes.
async function firstStart(home) {
  const session = await startSession({ ...home.env, ...extraEnv });
  try {
    await waitFor(() => session.execute(PAGE_READY), { timeout: 60000, what: 'the first page' });
    await sleep(8000);
    await session.execute("return import('/js/prefs.js').then((m) => { m.setPref('liteChecked', true); m.setPref('lite', false); return true; })");
  } finally {
    await session.close();
  }
}

function reportCpu(label, byName) {
  const total = [...byName.values()].reduce((a, b) => a + b, 0);
  const parts = [...byName].sort((a, b) => b[1] - a[1]).map(([name, c]) => `${name} ${cores(c)}`).join(', ');
  console.log(`${label}: ${cores(total)} cores (${parts})`);
}

async function withProgram(home, fn) {
  const session = await startSession({ ...home.env, ...extraEnv });
  try {
    const pid = await waitFor(() => programPid(home.home), { timeout: 20000, what: 'the program process' });
    await waitFor(() => session.execute(PAGE_READY), { timeout: 60000, what: 'the first page' });
    return await fn(session, pid);
  } finally {
    await session.close();
  }
}

console.log(`load average at the start: ${loadavg().map((x) => x.toFixed(1)).join(', ')}`);
if (extraEnv.WEBKIT_DISABLE_DMABUF_RENDERER) console.log('DMA-BUF renderer disabled');

await withProgram(newHome(), async (session, pid) => {
  const cpu = await sampleCpu(pid);
  reportCpu(`welcome page of a first launch, ${SECONDS} s (Light mode at the end: ${await session.execute(LITE)})`, cpu);
});

const home = await makeAttemptsHome({ count: 100000, sessions: 2000, sittings: 200 });
await firstStart(home);
await withProgram(home, async (session, pid) => {
  await waitFor(async () => (await session.execute('return document.querySelector("#page").dataset.route')) === 'home',
    { what: 'Home' });
  const movingAtStart = await session.execute(MOVING);
  const moving = await sampleCpu(pid);
  const movingAtEnd = await session.execute(MOVING);
  reportCpu(`Home while the background moves (moving at the start: ${movingAtStart}, at the end: ${movingAtEnd}; `
    + `Light mode: ${await session.execute(LITE)})`, moving);
  await waitFor(() => session.execute(RESTING), { timeout: 300000, interval: 500, what: 'the window to rest' });
  // The frames already on their way when the shapes stopped, and the layers' last drawing, take about
  // a second more; the figure is the rest after them.
  await sleep(SETTLE_MS);
  reportCpu('Home at rest', await sampleCpu(pid));
  const memory = memoryMiB(processTree(pid));
  let rss = 0;
  let pss = 0;
  const rows = [];
  for (const [p, m] of memory) {
    rss += m.rss;
    pss += m.pss ?? m.rss;
    rows.push(`${commandName(p)} ${m.rss.toFixed(0)} MiB`);
  }
  console.log(`memory at rest on Home: resident ${rss.toFixed(0)} MiB in all, ${pss.toFixed(0)} MiB with shared pages counted once`
    + ` (${rows.join(', ')})`);
});
console.log(`load average at the end: ${loadavg().map((x) => x.toFixed(1)).join(', ')}`);
