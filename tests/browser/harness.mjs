// Browser test harness: serves web/ from the program's own asset table (the built vemo-serve, same rules
// and policy as the shell) and drives Debian's Chromium through playwright-core.
//
//   const h = await startHarness();
//   const page = await h.newPage({ prefs: { lang: 'en' } });
//   await page.goto(h.url('/index.html'));
//   ... page.errors holds the page's uncaught errors and console errors ...
//   await h.close();
//
// Test fixture pages live in tests/browser/fixtures/ and are served under "/__test__/" with the same
// Content-Security-Policy as the program's pages.
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, afterEach, before, beforeEach } from 'node:test';
import { chromium } from 'playwright-core';
import { finishSetup, ready } from './app-support.mjs';

export { extendModule } from './app-support.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const ROOT = join(here, '..', '..');
export const BUILD_DIR = process.env.VEMO_BUILD_DIR || join(ROOT, 'build');
export const ARTIFACTS = join(ROOT, 'test-artifacts');
const BRIDGE_DOUBLE = join(here, 'bridge-double.js');
const BRIDGE_PAGE_SIDE = join(ROOT, 'native/src/bridge.js');

// The bridge's test double around the very page side the shell installs, checking calls against the
// shell's own operation table.
export function bridgeDoubleScript() {
  const double = readFileSync(BRIDGE_DOUBLE, 'utf8');
  const pageSide = readFileSync(BRIDGE_PAGE_SIDE, 'utf8');
  const tableFile = join(BUILD_DIR, 'bridge-operations.json');
  if (!existsSync(tableFile)) throw new Error(`${tableFile} is missing: build the program first (tools/build.sh)`);
  const table = JSON.stringify(JSON.parse(readFileSync(tableFile, 'utf8')));
  for (const mark of ['/* BRIDGE_PAGE_SIDE */', '/* BRIDGE_OPERATIONS */ {}']) {
    if (!double.includes(mark)) throw new Error(`bridge-double.js lost its mark ${mark}`);
  }
  return double
    .replace('/* BRIDGE_PAGE_SIDE */', () => pageSide)
    .replace('/* BRIDGE_OPERATIONS */ {}', () => table);
}

export const CHROMIUM = '/usr/bin/chromium';
// Page tests run Chromium's headless shell (Debian's chromium-headless-shell: the same engine without
// the browser's own windows), which costs a test much less processor time than the browser itself in
// its headless mode; benchmarks keep the browser. VEMO_TEST_CHROMIUM names another build for the tests.
const TEST_CHROMIUM = process.env.VEMO_TEST_CHROMIUM || '/usr/bin/chromium-headless-shell';
export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-dev-shm-usage',
];

// How long any wait or action may take before it fails. Generous: a loaded machine only makes a
// passing test slower, and a wait that holds this long has truly not seen its state.
export const PATIENCE_MS = 90000;

// `make()`'s answer, kept under `key` in the run's VEMO_SETUP_CACHE folder when there is one: written
// whole under a new name and then renamed, so a file that another test process reads is complete.
async function cachedSetUp(key, make) {
  const folder = process.env.VEMO_SETUP_CACHE;
  if (!folder) return make();
  const file = join(folder, `${createHash('sha256').update(key).digest('hex').slice(0, 16)}.json`);
  if (existsSync(file)) return JSON.parse(readFileSync(file, 'utf8'));
  const value = await make();
  mkdirSync(folder, { recursive: true });
  const part = `${file}.${process.pid}`;
  writeFileSync(part, JSON.stringify(value));
  renameSync(part, file);
  return value;
}

// `files` holds what the tests make for their pages, served under "/__test__/" beside the fixtures;
// `tails` what they append to the program's modules (see `extendModule`).
export async function startServer({ fixtures = join(here, 'fixtures') } = {}) {
  const store = mkdtempSync(join(tmpdir(), 'vemo-serve-'));
  const made = mkdtempSync(join(tmpdir(), 'vemo-serve-made-'));
  const files = join(made, 'files');
  const tails = join(made, 'tails');
  mkdirSync(files);
  mkdirSync(tails);
  const binary = join(BUILD_DIR, 'vemo-serve');
  if (!existsSync(binary)) throw new Error(`${binary} is missing: build the program first (tools/build.sh)`);
  const child = spawn(binary, ['--port', '0', '--store', store, '--fixtures', fixtures, '--fixtures', files, '--tails', tails], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /listening on (\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    child.on('exit', (code) => reject(new Error(`vemo-serve ended with ${code}`)));
  });
  return {
    port,
    store,
    files,
    tails,
    origin: `http://127.0.0.1:${port}`,
    close() {
      child.kill();
      rmSync(store, { recursive: true, force: true });
      rmSync(made, { recursive: true, force: true });
    },
  };
}

// Every toast a page shows is written down as it appears: on a busy machine one may come and go
// before a test's wait for it starts.
const TOAST_LOG = `globalThis.__vemoToastLog = [];
new MutationObserver((changes) => {
  for (const c of changes) {
    for (const el of c.addedNodes) if (el.classList?.contains('toast')) globalThis.__vemoToastLog.push(el.textContent);
  }
}).observe(document, { childList: true, subtree: true });`;

// Screenshots are for a person to look at, and a tall one costs seconds: a run takes them only when
// VEMO_SCREENSHOTS is set (tools/test.sh --screenshots).
export const SCREENSHOTS = Boolean(process.env.VEMO_SCREENSHOTS);

// An init script that adds `css` to every document of a page, beside the program's own styles.
const extraStyle = (css) => `{
  const sheet = new CSSStyleSheet();
  sheet.replaceSync(${JSON.stringify(css)});
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
}`;

// The endless loops that only decorate (the background's shapes, the mascot's breath and leaves, the
// plant's sway) keep a page drawing frames, and under software drawing every frame of this page costs
// the compositor tens of milliseconds: a core per open page. Pages under test hold them where they
// stand unless a test asks for `motion`; every other animation runs as in the program.
const STILL_LOOPS = extraStyle('.bg-geo .geo, .m-breathe, .m-leaves, .pl-top { animation-play-state: paused !important; }');

// The glass's blur and the shapes behind it make every frame of the page, even one that only a small
// change calls for, several times dearer to draw in software (the blur about eight times). Pages under
// test are drawn without them unless a test asks for the whole `look`, as runs that take pictures and
// tests of motion do; no other test looks at them.
const PLAIN_LOOK = extraStyle('.bg-geo { display: none !important; }'
  + '*, ::before, ::after { backdrop-filter: none !important; -webkit-backdrop-filter: none !important; }');

// Runs in a page of the origin: empties the origin's storage, then writes private files (directories
// and files, parents first, as a stored state lists them; a file's bytes served at its `url`).
async function resetOriginStorage(entries) {
  localStorage.clear();
  sessionStorage.clear();
  for (const { name } of await indexedDB.databases()) indexedDB.deleteDatabase(name);
  const root = await navigator.storage.getDirectory();
  for await (const name of root.keys()) await root.removeEntry(name, { recursive: true });
  for (const { path, type, url } of entries) {
    const parts = path.split('/');
    let folder = root;
    for (const part of parts.slice(0, -1)) folder = await folder.getDirectoryHandle(part, { create: true });
    const name = parts.at(-1);
    if (type === 'directory') {
      await folder.getDirectoryHandle(name, { create: true });
      continue;
    }
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${url}: ${response.status}`);
    const writable = await (await folder.getFileHandle(name, { create: true })).createWritable();
    await writable.write(await response.arrayBuffer());
    await writable.close();
  }
}

// `persistent` gives every context a browser of its own on a profile folder, as the program's web
// view has: the origin-private storage of an off-the-record context is kept in memory behind
// another path, and its commits cost several times more. Benchmarks use it; tests need not.
//
// `reuse` lets the tests of a file take one context in turn (through the internal calls that Playwright's own
// test runner makes for this; package-lock.json pins playwright-core): Playwright resets it between them (pages,
// scripts, routes, clock, cookies and the origin's storage, its private files included), and a page kept
// open on the origin holds its renderer process, so that the next test's page starts in a warm one
// (with `--process-per-site`) instead of a new process compiling every module again. A test that opens
// a second context while the first is open gets a context of its own.
export async function startHarness({ fixtures, persistent = false, reuse = false, executablePath = CHROMIUM, args = [] } = {}) {
  const server = await startServer({ fixtures });
  // The headless shell is headless by itself and takes no mode.
  const mode = executablePath.endsWith('headless-shell') ? [] : ['--headless=new'];
  const launch = { executablePath, args: [...CHROMIUM_ARGS, ...mode, ...(reuse ? ['--process-per-site'] : []), ...args] };
  const browser = persistent ? null : await chromium.launch(launch);
  const contexts = [];
  const profiles = [];
  // The test holding the shared context, if any.
  let sharedTaken = null;
  // A stored state that gives the origin these private files and nothing else.
  const originState = (opfs = []) => ({ cookies: [], origins: [{ origin: server.origin, localStorage: [], opfs }] });

  // The last test's database worker may still hold its files for a moment after its page closed.
  async function whileFilesHeld(step) {
    for (let attempt = 1; ; attempt += 1) {
      try {
        return await step();
      } catch (e) {
        if (attempt === 20) throw e;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    }
  }

  async function takeShared({ files, ...options }) {
    const taken = {};
    sharedTaken = taken;
    let context;
    let holder;
    try {
      // The reset clears cookies, cache, scripts, routes and clock. Given no origin, it leaves the
      // origin's storage to the page kept there: Playwright would navigate and intercept to reach it,
      // and restore the files by parsing a script that holds them all, where the page fetches them
      // from the server in a tenth of the time.
      context = await browser._newContextForReuse({ ...options, storageState: { cookies: [], origins: [] } });
      // The page kept on the origin: made with the context, then kept through every reset.
      holder = context.pages()[0] ?? await context.newPage();
      await holder.goto(server.origin + '/__test__/blank.html');
      await whileFilesHeld(() => holder.evaluate(resetOriginStorage, files?.served ?? []));
    } catch (e) {
      sharedTaken = null;
      throw e;
    }
    const pages = context.pages.bind(context);
    context.pages = () => pages().filter((p) => p !== holder);
    // A clock left paused is resumed by Playwright after the hand-back, late enough to land in the next
    // test's reset clock: it is resumed here instead, before the hand-back.
    let paused = false;
    const pauseAt = context.clock.pauseAt.bind(context.clock);
    context.clock.pauseAt = (...a) => {
      paused = true;
      return pauseAt(...a);
    };
    // Closing it hands it back for the next test.
    context.close = async () => {
      if (sharedTaken !== taken) return;
      if (paused) await context.clock.resume().catch(() => {});
      for (const p of context.pages()) await p.close().catch(() => {});
      await browser._disconnectFromReusedContext('test ended');
      sharedTaken = null;
    };
    return context;
  }

  // `files`: the origin's private files to start from (see `setUpFiles`).
  async function openContext({ files, ...options }) {
    if (!persistent && reuse && !sharedTaken) return takeShared({ files, ...options });
    const stored = files ? { storageState: originState(files.opfs) } : {};
    if (!persistent) return browser.newContext({ ...options, ...stored });
    const profile = mkdtempSync(join(tmpdir(), 'vemo-profile-'));
    profiles.push(profile);
    const context = await chromium.launchPersistentContext(profile, { ...launch, ...options });
    for (const p of context.pages()) await p.close();
    // A persistent context takes no stored state at launch; it is set once the context is open.
    if (files) await context.setStorageState(stored.storageState);
    return context;
  }

  // `prefs` are stored before the page starts. They say the first start's speed test has run: on a busy
  // machine its frames come late and it would turn Light mode on in the middle of a test. Unless a test
  // asks for `motion`, they also turn the mascot's animations off (its cheers and reactions draw frames
  // for seconds after every step) and the student's "reduce motion" on: under software drawing every
  // frame of a pop-up growing in, a page sliding in or a press's ripple redraws the whole window, and
  // those frames took a third of the page tests' processor time. Tests of motion ask for `motion`, or
  // for `reduceMotion: false` to see the program move while the mascot keeps still. A test of the speed
  // test, or of the stored record as a whole, passes `liteChecked: undefined` (and `mascotAnimations`
  // and `reduceMotion` undefined).
  // `setUp` (true, or the setup's `track` and `name`) starts the context from what first-launch setup in
  // the preferences' language leaves behind; `finishSetup` then only waits for Home.
  async function newContext({ prefs, bridge = true, motion = false, look = motion || SCREENSHOTS, viewport = { width: 1200, height: 800 }, setUp, ...options } = {}) {
    const files = setUp ? await setUpFiles({ lang: prefs?.lang ?? 'fa', ...(setUp === true ? {} : setUp) }) : undefined;
    const context = await openContext({ viewport, ...options, files });
    context.vemoSetUp = Boolean(setUp);
    context.setDefaultTimeout(PATIENCE_MS);
    contexts.push(context);
    if (prefs) await storePrefs(context, prefs, { motion });
    if (bridge) await context.addInitScript({ content: bridgeDoubleScript() });
    await context.addInitScript({ content: TOAST_LOG });
    if (!motion) await context.addInitScript({ content: STILL_LOOPS });
    if (!look) await context.addInitScript({ content: PLAIN_LOOK });
    context.vemoExtendModule = extendModule;
    const wrapNewPage = context.newPage.bind(context);
    context.newPage = async () => watch(await wrapNewPage());
    return context;
  }

  // The preferences of the context's first document, kept by its later ones (see `newContext`).
  function storePrefs(context, prefs, { motion = false } = {}) {
    return context.addInitScript((text) => {
      if (!sessionStorage.getItem('vemo.test.prefsSet')) {
        localStorage.setItem('vemo.prefs.v1', text);
        sessionStorage.setItem('vemo.test.prefsSet', '1');
      }
    }, JSON.stringify({ liteChecked: true, ...(motion ? {} : { mascotAnimations: false, reduceMotion: true }), ...prefs }));
  }

  // What tests append to modules: each piece once, run only in the documents of the pages that asked.
  const tailIds = new Map();
  async function extendModule(target, path, code) {
    const key = JSON.stringify([path, code]);
    if (!tailIds.has(key)) {
      const id = `tail${tailIds.size}`;
      tailIds.set(key, id);
      const file = join(server.tails, path);
      mkdirSync(dirname(file), { recursive: true });
      appendFileSync(file, `if (globalThis.__vemoTails?.has(${JSON.stringify(id)})) {\n${code}\n}\n`);
    }
    await target.addInitScript((id) => {
      (globalThis.__vemoTails ??= new Set()).add(id);
    }, tailIds.get(key));
  }

  // What first-launch setup leaves in the origin's storage (the database's files), made once for each
  // kind of setup that tests ask for. A context started from it opens on Home as after setup by hand,
  // without the nine migrations and the setup pages. Within one run of the suite the test files share
  // them through the folder VEMO_SETUP_CACHE names (tools/test.sh makes one for each run). Answers
  // `opfs`, the entries as a stored state lists them, and `served`, the same with each file's bytes
  // written to the server's files and served at its `url`.
  const setUps = new Map();
  function setUpFiles({ lang, track = 'science', name = '' }) {
    const key = JSON.stringify([lang, track, name]);
    if (!setUps.has(key)) {
      const folder = `set-up-${setUps.size}`;
      setUps.set(key, cachedSetUp(key, () => makeSetUp({ lang, track, name })).then((opfs) => {
        mkdirSync(join(server.files, folder));
        const served = opfs.map(({ path, type, base64 }, i) => {
          if (type === 'directory') return { path, type };
          writeFileSync(join(server.files, folder, String(i)), Buffer.from(base64, 'base64'));
          return { path, type, url: `${server.origin}/__test__/${folder}/${i}` };
        });
        return { opfs, served };
      }));
    }
    return setUps.get(key);
  }

  async function makeSetUp({ lang, track, name }) {
    // Persistent contexts have no shared browser: the setup gets a profile of its own.
    const context = browser ? await browser.newContext() : await openContext({});
    try {
      await storePrefs(context, { lang });
      await context.addInitScript({ content: bridgeDoubleScript() });
      await context.addInitScript({ content: STILL_LOOPS + PLAIN_LOOK });
      const page = await context.newPage();
      page.setDefaultTimeout(PATIENCE_MS);
      await page.goto(server.origin + '/index.html');
      await ready(page);
      await finishSetup(page, { name, track });
      // The database worker lets its files go with the page. Only the files are kept: local storage
      // holds this context's preferences and the bridge double's record, which are each test's own.
      await page.close();
      const stored = await context.storageState({ opfs: true });
      const opfs = stored.origins.find((o) => o.origin === server.origin)?.opfs;
      if (!opfs?.length) throw new Error('setup left no database files');
      return opfs;
    } finally {
      await context.close();
    }
  }

  function watch(page) {
    page.errors = [];
    page.on('pageerror', (e) => page.errors.push(`pageerror: ${e.stack || e.message}`));
    page.on('console', (m) => {
      if (m.type() === 'error') page.errors.push(`console: ${m.text()}`);
    });
    return page;
  }

  async function newPage(options) {
    const context = await newContext(options);
    return context.newPage();
  }

  return {
    browser,
    server,
    url: (path = '/') => server.origin + path,
    newContext,
    newPage,
    artifact(name) {
      mkdirSync(ARTIFACTS, { recursive: true });
      return join(ARTIFACTS, name);
    },
    /** Saves a screenshot of the page as test-artifacts/`name`, in a run that takes screenshots. */
    async shot(page, name, options = {}) {
      if (SCREENSHOTS) await page.screenshot({ ...options, path: this.artifact(name) });
    },
    /** How many contexts are open: a mark for `closeContexts`. */
    openContexts: () => contexts.length,
    /** Closes the contexts opened since `mark`: a page left open goes on running its timers and drawing. */
    async closeContexts(mark = 0) {
      for (const c of contexts.splice(mark)) await c.close().catch(() => {});
    },
    async resetStore() {
      await fetch(server.origin + '/__vemo/fs/reset', { method: 'POST' });
    },
    async close() {
      await this.closeContexts();
      await browser?.close();
      server.close();
      for (const p of profiles) rmSync(p, { recursive: true, force: true });
    },
  };
}

// Tests run SQLite's engine on the baseline compiler only: on every page start the optimising tier
// compiles the same hot functions again, the largest single piece of the start's background work, and
// tests measure no speed (the benchmarks keep it).
const TEST_ARGS = ['--js-flags=--liftoff-only'];

/**
 * A test file's harness: started before its first test and closed after its last, with the pages each
 * test opened closed when it ends, so that the ones before it do not run on beside the next.
 */
export function useHarness(options = {}) {
  const h = {};
  // A test's subtests see the hooks too: each closes only what was opened since it began.
  const marks = [];
  before(async () => {
    Object.assign(h, await startHarness({ reuse: true, executablePath: TEST_CHROMIUM, ...options, args: [...TEST_ARGS, ...(options.args ?? [])] }));
  });
  beforeEach(() => {
    marks.push(h.openContexts());
  });
  afterEach(() => h.closeContexts(marks.pop()));
  after(() => h.close?.());
  return h;
}
