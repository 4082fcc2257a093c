import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarness } from './harness.mjs';

const h = useHarness();

test('unknown paths and "/" answer with the main page; the policy header is on pages only', async () => {
  const index = await (await fetch(h.url('/index.html'))).text();
  for (const path of ['/', '/no/such/module.js', '/js/nothing-here']) {
    const res = await fetch(h.url(path));
    assert.equal(res.status, 200, path);
    assert.equal(await res.text(), index, path);
  }
  const csp = (path) => fetch(h.url(path)).then((r) => r.headers.get('content-security-policy'));
  assert.match(await csp('/index.html'), /script-src 'self' 'wasm-unsafe-eval'( 'sha256-[A-Za-z0-9+/=]+')+;/);
  assert.match(await csp('/mini.html'), /^default-src 'self';/);
  for (const path of ['/js/compat.js', '/vendor/sqlite/sqlite3.wasm', '/icons/icon-192.png']) {
    assert.equal(await csp(path), null, path);
  }
  const wasm = await fetch(h.url('/vendor/sqlite/sqlite3.wasm'));
  assert.equal(wasm.headers.get('content-type'), 'application/wasm');
  // The engine's package files that the program never loads are not embedded: the main page answers.
  for (const path of ['/vendor/sqlite/sqlite3-worker1.mjs', '/vendor/sqlite/sqlite3-opfs-async-proxy.js']) {
    assert.equal(await (await fetch(h.url(path))).text(), index, path);
  }
  const js = await fetch(h.url('/js/compat.js'));
  assert.equal(js.headers.get('content-type'), 'text/javascript; charset=utf-8');
});

test('the policy refuses inline scripts, eval and other origins, and allows compiling the engine', async () => {
  const page = await h.newPage({ bridge: false });
  await page.goto(h.url('/__test__/policy.html'));
  const result = await page.waitForFunction(() => window.policyResult).then((r) => r.jsonValue());
  assert.deepEqual(result, { inlineRan: false, evalRan: false, sqlite: '3.54.1', foreignFetch: false });
});

test('the pre-flight loads the entry module when the engine has everything', async () => {
  const page = await h.newPage({ bridge: false });
  await page.goto(h.url('/index.html'));
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  const scripts = await page.evaluate(() =>
    [...document.body.querySelectorAll('script')].map((s) => [s.getAttribute('src'), s.type]),
  );
  assert.deepEqual(scripts.at(-1), ['js/app.js', 'module']);
  // The window title names the page, then the program.
  assert.match(await page.title(), /(^|· )ویمو$/);
  assert.deepEqual(page.errors, []);
});

async function explanation(prefs, hide) {
  const page = await h.newPage({ bridge: false, prefs });
  await page.addInitScript((names) => {
    for (const name of names) {
      if (name === 'css') CSS.supports = () => false;
      if (name === 'workers') delete window.Worker;
      if (name === 'opfs') StorageManager.prototype.getDirectory = undefined;
    }
  }, hide);
  await page.goto(h.url('/index.html'));
  await page.waitForSelector('#compat-retry');
  return page.evaluate(() => ({
    lang: document.documentElement.lang,
    dir: document.documentElement.dir,
    title: document.title,
    missing: document.querySelector('.compat-page p:last-of-type').textContent,
    modules: document.querySelectorAll('script[type="module"]').length,
  }));
}

test('a missing feature shows the explanation page in the stored language and loads nothing', async () => {
  const cases = [
    [{ lang: 'en' }, ['css'], 'en', 'ltr', 'Update your browser', 'Missing: modern CSS (color-mix)'],
    [{ lang: 'fa' }, ['opfs', 'workers'], 'fa', 'rtl', 'مرورگرت رو به‌روز کن',
      'چیزهایی که کمه: Web Worker، حافظهٔ فایل خصوصی (OPFS)'],
    [undefined, ['css'], 'fa', 'rtl', 'مرورگرت رو به‌روز کن', 'چیزهایی که کمه: CSS جدید (color-mix)'],
  ];
  for (const [prefs, hide, lang, dir, title, missing] of cases) {
    assert.deepEqual(await explanation(prefs, hide), { lang, dir, title, missing, modules: 0 }, hide.join());
  }
});

test('a broken preference record gives the Persian explanation page', async () => {
  const page = await h.newPage({ bridge: false });
  await page.addInitScript(() => {
    localStorage.setItem('vemo.prefs.v1', '{not json');
    CSS.supports = () => false;
  });
  await page.goto(h.url('/index.html'));
  await page.waitForSelector('#compat-retry');
  assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
});
