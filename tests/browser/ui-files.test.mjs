// The file and clipboard helpers in Chromium, on the building-block page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarness } from './harness.mjs';

const h = useHarness();

const DOCS = '/home/student/Documents';

// The kit page with the shell's test double behind the bridge.
async function kitWithDouble() {
  const page = await h.newPage();
  await page.goto(h.url('/__test__/kit.html?bg=0'));
  await page.waitForFunction(() => document.documentElement.dataset.kitReady === '1');
  assert.ok(await page.evaluate(() => Boolean(window.kit.files && window.vemoBridgeDouble)), 'helpers and double loaded');
  await page.evaluate((docs) => {
    window.vemoBridgeDouble.reset();
    window.vemoBridgeDouble.putFolder(docs);
  }, DOCS);
  return page;
}

test('a saved text file arrives byte for byte; a cancelled dialog writes nothing', async () => {
  const page = await kitWithDouble();
  const text = 'VEMO-KEY\r\nکتاب‌ها «فیزیک» 1 2 ۳ ?\n– emoji 🌱 & "quotes" <tags>\n';
  const path = `${DOCS}/physics key.vemo`;
  const got = await page.evaluate(async ({ text, path }) => {
    const { files } = window.kit;
    const double = window.vemoBridgeDouble;
    double.queueDialog(path);
    const saved = await files.saveTextFile('physics key.vemo', text);
    const before = double.paths();
    double.queueDialog(null);
    const cancelled = await files.saveTextFile('other.csv', 'nope', { extension: 'csv', label: 'CSV', mime: 'text/csv' });
    return {
      saved,
      cancelled,
      bytes: [...double.fileBytes(path)],
      unchanged: JSON.stringify(before) === JSON.stringify(double.paths()),
      requests: double.dialogRequests().map((r) => ({ save: r.save, defaultPath: r.defaultPath, filters: r.filters })),
    };
  }, { text, path });
  assert.deepEqual(got.saved, { saved: true, how: 'dialog' });
  assert.deepEqual(Buffer.from(got.bytes), Buffer.from(text, 'utf8'));
  assert.deepEqual(got.cancelled, { saved: false });
  assert.equal(got.unchanged, true, 'cancelling wrote nothing');
  assert.deepEqual(got.requests, [
    { save: true, defaultPath: 'physics key.vemo', filters: [{ name: 'Vemo', extensions: ['vemo'] }] },
    { save: true, defaultPath: 'other.csv', filters: [{ name: 'CSV', extensions: ['csv'] }] },
  ]);
});

test('a backup is saved and opened as bytes, replacing a file that was there, from its folder', async () => {
  const page = await kitWithDouble();
  const got = await page.evaluate(async (docs) => {
    const { files } = window.kit;
    const double = window.vemoBridgeDouble;
    const folder = `${docs}/Vemo Backups`;
    const path = `${folder}/Vemo-backup 1405-08-12.vemobackup`;
    double.putFile(path, 'old contents that are longer than the new ones will be');
    const bytes = new Uint8Array(300).map((_, i) => (i * 37) & 255);
    double.queueDialog(path);
    const saved = await files.saveBinaryFile('Vemo-backup 1405-08-12.vemobackup', bytes);
    const stored = double.fileBytes(path);
    double.queueDialog(path);
    const opened = await files.openBinaryFile({ defaultPath: folder });
    double.queueDialog(null);
    const none = await files.openBinaryFile();
    const open = double.dialogRequests().filter((r) => !r.save);
    return {
      saved,
      stored: stored.length === 300 && stored.every((b, i) => b === bytes[i]),
      name: opened.name,
      same: opened.bytes instanceof Uint8Array && opened.bytes.length === 300 && opened.bytes.every((b, i) => b === bytes[i]),
      none,
      open: open.map((r) => ({ multiple: r.multiple, directory: r.directory, filters: r.filters, defaultPath: r.defaultPath })),
      folder,
    };
  }, DOCS);
  assert.deepEqual(got.saved, { saved: true, how: 'dialog' });
  assert.equal(got.stored, true, 'the old file is replaced whole');
  assert.equal(got.name, 'Vemo-backup 1405-08-12.vemobackup');
  assert.equal(got.same, true);
  assert.equal(got.none, null);
  const filters = [{ name: 'Vemo backup', extensions: ['vemobackup'] }];
  assert.deepEqual(got.open, [
    { multiple: false, directory: false, filters, defaultPath: got.folder },
    { multiple: false, directory: false, filters, defaultPath: undefined },
  ]);
});

test('failures of the dialog or of the file reject with the platform error; saveStyle and platformName', async () => {
  const page = await kitWithDouble();
  const got = await page.evaluate(async (docs) => {
    const { files } = window.kit;
    const double = window.vemoBridgeDouble;
    const message = (p) => p.then(() => 'resolved', (e) => e.message);
    double.queueDialog({ error: 'the dialog could not open' });
    const dialogFailed = await message(files.saveTextFile('a.vemo', 'x'));
    double.queueDialog(`${docs}/gone.vemo`);
    const vanished = await message(files.openTextFile());
    return { dialogFailed, vanished, style: files.saveStyle(), platform: files.platformName() };
  }, DOCS);
  assert.equal(got.dialogFailed, 'the dialog could not open');
  assert.notEqual(got.vanished, 'resolved');
  assert.equal(got.style, 'dialog');
  assert.equal(got.platform, 'windows');
});

// Answers in the other shapes a dialog may give (a record with a path) come through a stand-in module.
const STUB = `
const fsMap = new Map();
const answers = [];
const calls = [];
window.stubBridge = { fsMap, answers, calls };
const next = () => (answers.length ? answers.shift() : null);
export async function dialogSave(o) { calls.push(['dialogSave', o]); return next(); }
export async function dialogOpen(o) { calls.push(['dialogOpen', o]); return next(); }
export async function writeFile(p, bytes) { calls.push(['writeFile', p]); fsMap.set(p, new Uint8Array(bytes)); }
export async function writeTextFile(p, text) { calls.push(['writeTextFile', p]); fsMap.set(p, new TextEncoder().encode(text)); }
export async function readFile(p) { calls.push(['readFile', p]); if (!fsMap.has(p)) throw new Error('not found: ' + p); return new Uint8Array(fsMap.get(p)); }
export async function readTextFile(p) { calls.push(['readTextFile', p]); if (!fsMap.has(p)) throw new Error('not found: ' + p); return new TextDecoder().decode(fsMap.get(p)); }
`;

async function kit() {
  const page = await h.newPage({ bridge: false });
  await page.route('**/js/native.js', (route) => route.fulfill({ contentType: 'text/javascript', body: STUB }));
  await page.goto(h.url('/__test__/kit.html?bg=0'));
  await page.waitForFunction(() => document.documentElement.dataset.kitReady === '1');
  assert.ok(await page.evaluate(() => Boolean(window.kit.files)), 'the file helpers loaded');
  return page;
}

test('opening takes the path in any of its forms and names the file only with a proper extension', async () => {
  const page = await kit();
  const cases = [
    ['C:\\exams\\mock exam 3.vemoexam', 'mock exam 3.vemoexam'],
    [['/tmp/100% sure.txt'], '100% sure.txt'],
    [{ path: 'D:/keys/شیمی.vemo' }, 'شیمی.vemo'],
    ['/tmp/README', ''],
    ['/tmp/archive.tar.gz', 'archive.tar.gz'],
    ['/tmp/odd.x', ''],
    ['/tmp/long.abcdefghijklm', ''],
  ];
  const got = await page.evaluate(async (list) => {
    const { files } = window.kit;
    const bridge = window.stubBridge;
    const out = [];
    for (const [answer] of list) {
      const path = typeof answer === 'string' ? answer : Array.isArray(answer) ? answer[0] : answer.path;
      bridge.fsMap.set(path, new TextEncoder().encode(`text of ${path}`));
      bridge.answers.push(answer);
      const r = await files.openTextFile({ extensions: ['vemoexam', 'json'], label: 'Vemo exam' });
      out.push([r.name, r.text === `text of ${path}`]);
    }
    bridge.answers.push(null);
    out.push(await files.openTextFile());
    out.push(bridge.calls.filter(([op]) => op === 'dialogOpen').at(-1)[1]);
    return out;
  }, cases);
  cases.forEach(([, name], i) => assert.deepEqual(got[i], [name, true], JSON.stringify(cases[i][0])));
  assert.equal(got[cases.length], null, 'a cancelled open gives null');
  assert.deepEqual(got[cases.length + 1].filters, [{ name: 'Vemo', extensions: ['vemo', 'txt', 'json'] }]);
  assert.equal('defaultPath' in got[cases.length + 1], false);
});

test('copyText uses the clipboard, falls back to the copy command when refused, and never rejects', async () => {
  const page = await kitWithDouble();
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.url('') });
  const direct = await page.evaluate(async () => {
    const ok = await window.kit.files.copyText('prompt & «متن»');
    return [ok, await navigator.clipboard.readText()];
  });
  assert.deepEqual(direct, [true, 'prompt & «متن»']);
  // The copy command works only in the focused page, which another test's page may have taken.
  await page.bringToFront();

  const fallback = await page.evaluate(async () => {
    const seen = [];
    navigator.clipboard.writeText = () => Promise.reject(new DOMException('denied', 'NotAllowedError'));
    const input = document.getElementById('kit-input');
    input.focus();
    document.addEventListener('copy', (e) => seen.push(document.getSelection().toString() || e.target.value), { once: true });
    const realExec = document.execCommand.bind(document);
    document.execCommand = (cmd) => { const r = realExec(cmd); seen.push(cmd); return r; };
    const ok = await window.kit.files.copyText('fallback text');
    const pasted = await navigator.clipboard.readText();
    const leftover = document.querySelectorAll('textarea[readonly]').length;
    document.execCommand = () => { throw new Error('no copy here'); };
    const failed = await window.kit.files.copyText('x');
    document.execCommand = () => false;
    const refused = await window.kit.files.copyText('x');
    return { ok, pasted, seen, leftover, failed, refused, focus: document.activeElement.id };
  });
  assert.equal(fallback.ok, true);
  assert.equal(fallback.pasted, 'fallback text');
  assert.ok(fallback.seen.includes('copy'), 'the copy command was asked');
  assert.equal(fallback.leftover, 0, 'the hidden box is removed');
  assert.equal(fallback.failed, false);
  assert.equal(fallback.refused, false);
  assert.equal(fallback.focus, 'kit-input', 'the focus goes back where it was');
});
