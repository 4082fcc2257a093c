// Driving the real program under the test display: start it with a private home, find its windows with the
// standard X tools, and stop it.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const ROOT = join(here, '..', '..');
export const BUILD_DIR = process.env.VEMO_BUILD_DIR || join(ROOT, 'build');
export const PROGRAM = join(BUILD_DIR, 'vemo');
export const MAIN_TITLE = 'ویمو — Vemo';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function newHome() {
  const home = mkdtempSync(join(tmpdir(), 'vemo-home-'));
  return {
    home,
    env: {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CACHE_HOME: join(home, '.cache'),
      VEMO_CONSOLE: '1',
    },
    stateFile: join(home, '.config/app.vemo.desktop/.window-state.json'),
  };
}

export function launch(env, args = []) {
  const child = spawn(PROGRAM, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  child.output = '';
  child.stdout.on('data', (d) => (child.output += d));
  child.stderr.on('data', (d) => (child.output += d));
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return child;
}

export function x(tool, ...args) {
  try {
    return execFileSync(tool, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  } catch {
    return '';
  }
}

export function windowsNamed(name) {
  return x('xdotool', 'search', '--onlyvisible', '--name', `^${name}$`).split('\n').filter(Boolean);
}

// Answers whether the program's page has drawn its first page.
export const PAGE_READY = 'return document.documentElement.dataset.ready === "1"';

// Waits for what the program shows. The deadline is generous: a loaded machine only makes a passing
// test slower, and a state not seen in a minute is truly not there.
export async function waitFor(fn, { timeout = 60000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

// Finds and clicks `css` once it is there. A page that redraws (a ticking timer) can replace the
// element between the find and the click; the driver then reports it stale, and the click is tried
// again on the new one.
export async function clickWhenThere(session, css) {
  await waitFor(async () => {
    const el = await session.find(css).catch(() => null);
    if (!el) return false;
    try {
      await session.click(el);
      return true;
    } catch (err) {
      if (/stale element/i.test(String(err?.message ?? err))) return false;
      throw err;
    }
  }, { what: css });
}

// Moves the main window from the program's page to the bare floating-window page, for a test that opens the
// database there itself. The program's page has drawn first, so its worker has the files and lets them go
// as it leaves: one left while it is still taking them can leave them held for the page that follows.
export async function openBarePage(session) {
  await waitFor(() => session.execute(PAGE_READY).catch(() => false), { what: 'the program\'s page' });
  await session.execute("location.href = 'mini.html'");
  // A script sent while the page is being replaced may fail: it is asked again.
  await waitFor(() => session.execute(
    "return location.pathname === '/mini.html' && document.documentElement.dataset.ready === '1'").catch(() => false),
  { what: 'a bare page' });
}

// Waits for the answer an opening script leaves on window.__open. Stuck, it tells how far the opening came
// (the page's marks of the worker's answer and of the schema) and what the program wrote.
export async function openedDatabase(session) {
  try {
    return await waitFor(() => session.execute('return window.__open'), { what: 'the database' });
  } catch (e) {
    const marks = await session.execute(
      "return performance.getEntriesByType('mark').map((m) => m.name).filter((n) => n.startsWith('vemo-data-')).join(', ')",
    ).catch((err) => `unread (${err.message})`);
    throw new Error(`${e.message}; the page's marks: ${marks || 'none'}; the program wrote: ${session.output().trim() || 'nothing'}`);
  }
}

// A plain document of the program's origin that opens no database itself, so
// a script run there has the data file to itself (the main page's hold on it
// ends when the page goes). Loaded afresh on each call.
export const PLAIN_PAGE = '/js/compat.js';

export async function openPlainPage(session) {
  await session.execute(`location.href = ${JSON.stringify(PLAIN_PAGE)} + '?' + Date.now()`);
  await waitFor(async () => (await session.execute('return location.pathname + document.readyState')) === `${PLAIN_PAGE}complete`,
    { what: 'the plain page' });
}

export function geometry(id) {
  const info = x('xwininfo', '-id', id);
  const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)?.[1]);
  return { x: num('Absolute upper-left X'), y: num('Absolute upper-left Y'), width: num('Width'), height: num('Height') };
}

export function screenSize() {
  const m = /dimensions:\s+(\d+)x(\d+)/.exec(x('xdpyinfo'));
  return { width: Number(m[1]), height: Number(m[2]) };
}

export function netState(id) {
  return x('xprop', '-id', id, '_NET_WM_STATE');
}

export async function mainWindow() {
  return waitFor(() => windowsNamed(MAIN_TITLE)[0], { what: 'the main window' });
}

export async function closeWindow(id) {
  x('wmctrl', '-i', '-c', `0x${Number(id).toString(16)}`);
}

export function readState(file) {
  return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null;
}
