// The browser tests' stand-in for the shell: the page side is the shell's own, and its in-memory shell
// keeps the shell's rules, so page tests meet what the desktop program does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { useHarness } from './harness.mjs';
import { floatingProbe, mainProbe } from './bridge-probe.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const DOCS = '/home/student/Documents';
const BACKUPS = `${DOCS}/Vemo Backups`;

const h = useHarness({ fixtures: join(here, 'bridge-fixtures') });

async function open(path = '/__test__/blank.html', context) {
  const ctx = context ?? (await h.newContext());
  const page = await ctx.newPage();
  await page.goto(h.url(path));
  return page;
}

// Runs `fn(native, arg)` in the page with web/js/native.js loaded. The function travels as source text
// and is evaluated by the browser itself, outside the page's policy (which refuses eval).
function withNative(page, fn, arg) {
  return page.evaluate(
    `(async () => { const n = await import('/js/native.js'); return (${fn.toString()})(n, ${JSON.stringify(arg ?? null)}); })()`,
  );
}

test('the main probe gives what the shell’s rules give', async () => {
  const page = await open();
  await page.evaluate(() => window.vemoBridgeDouble.configure({ permission: 'denied' }));
  const r = await page.evaluate(`(${mainProbe.toString()})()`);
  assert.equal(r.label, 'main');
  assert.deepEqual(r.shortcut, { value: { key: 'Ctrl+Shift+L', ok: true } });
  assert.deepEqual(r.kindCaps, { error: 'unknown window', code: null });
  assert.equal(r.onTopText.code, 'invalid-args');
  assert.match(r.onTopText.error, /`onTop`/);
  assert.deepEqual(r.pluginWrongCase, { error: 'not allowed', code: null });
  assert.deepEqual(r.pluginAllowed, { error: 'only on Android', code: null });
  assert.equal(r.pluginShareNoTitle.code, 'invalid-args');
  assert.deepEqual(r.readText, { value: 'سلام\n' });
  assert.deepEqual(r.readBytes, { value: [0, 1, 2, 255] });
  assert.deepEqual(r.stat, { value: { size: 9, isFile: true, isDirectory: false, mtime: 'number' } });
  assert.deepEqual(r.beside, { error: 'forbidden path: $DOC/beside.txt', code: 'forbidden' });
  assert.equal(r.deep.code, 'forbidden');
  assert.equal(r.dotdot.code, 'forbidden');
  assert.equal(r.missing.code, 'ENOENT');
  assert.equal(r.removeFull.code, 'ENOTEMPTY');
  assert.deepEqual(r.echo, { payload: { a: [1, 'ب', null] }, source: 'main', event: 'vemo-echo' });
  assert.equal(r.messageBox.code, 'forbidden');
  assert.deepEqual(r.permission, { value: false });
  assert.deepEqual(page.errors, []);
});

test('a floating window gets events and app commands, never files, dialogs or notifications', async () => {
  const page = await open('/__test__/blank.html?label=mini-log');
  const r = await page.evaluate(`(${floatingProbe.toString()})()`);
  assert.equal(r.label, 'mini-log');
  assert.deepEqual(r.emit, { value: null });
  assert.deepEqual(r.own, { value: null });
  for (const key of ['write', 'exists', 'dialog', 'notify', 'permission', 'url', 'hide', 'destroy', 'plugin']) {
    assert.equal(r[key].code, 'forbidden', key);
    assert.match(r[key].error, /^not allowed: .* for the window "mini-log"$/, key);
  }
  const requests = await page.evaluate(() => window.vemoBridgeDouble.dialogRequests());
  assert.deepEqual(requests, []);
});

test('what the student picks may be read and written, also after a restart', async () => {
  const page = await open();
  const picked = `${DOCS}/keys/Physics key.vemo`;
  await page.evaluate((p) => {
    window.vemoBridgeDouble.putFolder('/home/student/Documents/keys');
    window.vemoBridgeDouble.queueDialog(p);
  }, picked);
  const saved = await withNative(
    page,
    async (n, p) => {
      const path = await n.dialogSave({ defaultPath: 'Physics key.vemo', filters: [{ name: 'Vemo', extensions: ['vemo'] }] });
      await n.writeTextFile(path, 'VEMO-KEY');
      let sibling;
      try {
        await n.writeTextFile(p.replace('Physics', 'Other'), 'x');
      } catch (e) {
        sibling = e.code;
      }
      return { path, sibling, cancelled: await n.dialogSave({ defaultPath: 'x.vemo' }) };
    },
    picked,
  );
  assert.deepEqual(saved, { path: picked, sibling: 'forbidden', cancelled: null });
  const requests = await page.evaluate(() => window.vemoBridgeDouble.dialogRequests());
  assert.equal(requests[0].save, true);
  assert.equal(requests[0].defaultPath, 'Physics key.vemo');
  assert.deepEqual(requests[0].filters, [{ name: 'Vemo', extensions: ['vemo'] }]);

  // A restart of the program is a reload here: the pick is still allowed.
  await page.reload();
  const text = await withNative(page, (n, p) => n.readTextFile(p), picked);
  assert.equal(text, 'VEMO-KEY');

  await page.evaluate(() => window.vemoBridgeDouble.queueDialog('/media/usb/backups'));
  const folder = await withNative(page, async (n) => {
    const dir = await n.dialogOpen({ directory: true });
    await n.mkdir(dir + '/2024/05', { recursive: true });
    await n.writeFile(dir + '/2024/05/x.vemobackup', [1, 2, 3]);
    return { dir, listed: await n.readDir(dir + '/2024/05') };
  });
  assert.equal(folder.dir, '/media/usb/backups');
  assert.deepEqual(folder.listed, [{ name: 'x.vemobackup', isFile: true, isDirectory: false, isSymlink: false }]);
  assert.deepEqual(
    await page.evaluate(() => window.vemoBridgeDouble.scope()),
    [
      { kind: 'file', path: picked },
      { kind: 'folder', path: '/media/usb/backups' },
    ],
  );
});

test('a link inside the backup folder cannot lead outside it', async () => {
  const page = await open();
  await page.evaluate(
    ([backups]) => {
      const d = window.vemoBridgeDouble;
      d.putFile('/home/student/secret.txt', 'secret');
      d.putFolder(backups);
      d.symlink(backups + '/out', '/home/student/secret.txt');
      d.symlink(backups + '/inside', 'real.txt');
      d.putFile(backups + '/real.txt', 'ok');
    },
    [BACKUPS],
  );
  const r = await withNative(
    page,
    async (n, backups) => {
      const attempt = (f) => f().then((v) => ({ v }), (e) => ({ code: e.code, error: e.message }));
      return {
        out: await attempt(() => n.readTextFile(backups + '/out')),
        inside: await attempt(() => n.readTextFile(backups + '/inside')),
        list: await n.readDir(backups),
      };
    },
    BACKUPS,
  );
  assert.deepEqual(r.out, { code: 'forbidden', error: `forbidden path: ${BACKUPS}/out` });
  assert.deepEqual(r.inside, { v: 'ok' });
  assert.deepEqual(
    r.list.map((e) => [e.name, e.isSymlink]),
    [
      ['inside', true],
      ['out', true],
      ['real.txt', false],
    ],
  );
});

test('the file helpers save and open through the stand-in', async () => {
  const page = await open();
  const path = `${DOCS}/Exam 1.vemoexam`;
  await page.evaluate((p) => {
    window.vemoBridgeDouble.putFolder('/home/student/Documents');
    window.vemoBridgeDouble.queueDialog(p);
    window.vemoBridgeDouble.queueDialog([p]);
    window.vemoBridgeDouble.queueDialog(null);
  }, path);
  const r = await page.evaluate(async () => {
    const files = await import('/js/files.js');
    return {
      saved: await files.saveTextFile('Exam 1.vemoexam', '{"v":1}', { extension: 'vemoexam', label: 'Vemo exam' }),
      opened: await files.openTextFile({ extensions: ['vemoexam', 'json'], label: 'Vemo exam' }),
      cancelled: await files.openTextFile(),
    };
  });
  assert.deepEqual(r, {
    saved: { saved: true, how: 'dialog' },
    opened: { name: 'Exam 1.vemoexam', text: '{"v":1}' },
    cancelled: null,
  });
  assert.equal(await page.evaluate((p) => window.vemoBridgeDouble.fileText(p), path), '{"v":1}');
});

test('events travel between the pages of one test, with the sender’s label', async () => {
  const context = await h.newContext();
  const main = await open('/__test__/blank.html', context);
  const mini = await open('/__test__/blank.html?label=mini-log', context);
  await main.evaluate(async () => {
    const n = await import('/js/native.js');
    window.got = [];
    n.listen('vemo-db-call', (payload, info) => {
      window.got.push([payload, info.source]);
      n.emitTo(info.source, 'vemo-db-reply', { id: payload.id, result: null });
    });
  });
  const reply = await mini.evaluate(async () => {
    const n = await import('/js/native.js');
    return new Promise((resolve) => {
      n.listen('vemo-db-reply', (payload, info) => resolve([payload, info.source]));
      n.emitTo('main', 'vemo-db-call', { from: 'mini-log', id: 'mini-log:1', op: 'info' });
    });
  });
  assert.deepEqual(reply, [{ id: 'mini-log:1', result: null }, 'main']);
  assert.deepEqual(await main.evaluate(() => window.got), [[{ from: 'mini-log', id: 'mini-log:1', op: 'info' }, 'mini-log']]);

  // A floating window that goes away is reported to the main window.
  await main.evaluate(async () => {
    const n = await import('/js/native.js');
    window.gone = [];
    n.listen('vemo-window-closed', (payload, info) => window.gone.push([payload, info.source]));
  });
  await mini.close();
  await main.waitForFunction(() => window.gone.length === 1);
  assert.deepEqual(await main.evaluate(() => window.gone), [[{ label: 'mini-log' }, null]]);
  assert.equal('mini-log' in (await main.evaluate(() => window.vemoBridgeDouble.windows())), false);
});

test('mini_open opens one floating page per kind when asked to', async () => {
  const context = await h.newContext();
  const main = await open('/__test__/blank.html', context);
  await main.evaluate(() => window.vemoBridgeDouble.configure({ openPages: true }));
  const popup = context.waitForEvent('page');
  await withNative(main, (n) => n.invoke('mini_open', { kind: 'log', onTop: true }));
  const mini = await popup;
  await mini.waitForURL(/\/mini\.html\?label=mini-log$/);
  await mini.waitForFunction(() => window.vemoBridge !== undefined);
  assert.equal(await mini.evaluate(() => window.vemoBridge.label), 'mini-log');
  await withNative(main, (n) => n.invoke('mini_open', { kind: 'log', onTop: false }));
  const windows = await main.evaluate(() => window.vemoBridgeDouble.windows());
  assert.deepEqual(windows['mini-log'], { visible: true, minimized: false, onTop: false, focused: true, width: 400, height: 620 });
  assert.equal(context.pages().length, 2);
  const calls = await main.evaluate(() => window.vemoBridgeDouble.calls());
  assert.deepEqual(
    calls.map((c) => [c.label, c.command, c.args.kind]),
    [
      ['main', 'mini_open', 'log'],
      ['main', 'mini_open', 'log'],
    ],
  );
});

test('the close button waits for the page, and goes through when nobody stops it', async () => {
  const page = await open();
  await withNative(page, (n) => {
    window.asked = 0;
    window.stopClose = n.onCloseRequested((event) => {
      window.asked++;
      event.preventDefault();
    });
  });
  await page.waitForFunction(() => window.vemoBridgeDouble.state().closeListened.main === true);
  await page.evaluate(() => window.vemoBridgeDouble.requestClose('main'));
  await page.waitForFunction(() => window.asked === 1);
  await page.waitForFunction(() => !window.vemoBridgeDouble.state().pendingClose.main);
  assert.equal(await page.evaluate(() => window.vemoBridgeDouble.quitRequested()), false);

  await page.evaluate(() => window.stopClose());
  await page.waitForFunction(() => window.vemoBridgeDouble.state().closeListened.main === false);
  await page.evaluate(() => window.vemoBridgeDouble.requestClose('main'));
  assert.equal(await page.evaluate(() => window.vemoBridgeDouble.quitRequested()), true);
  assert.deepEqual(await page.evaluate(() => window.vemoBridgeDouble.state().destroyed), ['main']);
});

test('tray choices and the shortcut reach the main page; open and quit stay with the shell', async () => {
  const page = await open();
  await withNative(page, (n) => {
    window.tray = [];
    n.listen('vemo-tray', (id, info) => window.tray.push([id, info.source]));
  });
  await page.evaluate(() => {
    const d = window.vemoBridgeDouble;
    d.chooseTray('mini-timer');
    d.chooseTray('timer-toggle');
    d.pressShortcut();
    d.chooseTray('open');
  });
  await page.waitForFunction(() => window.tray.length === 3);
  assert.deepEqual(await page.evaluate(() => window.tray), [
    ['mini-timer', null],
    ['timer-toggle', null],
    ['mini-log', null],
  ]);
  await withNative(page, (n) => n.invoke('tray_texts', { texts: { open: 'Open Vemo', quit: 'Quit Vemo', x: 'y' } }));
  const labels = await page.evaluate(() => window.vemoBridgeDouble.trayLabels());
  assert.deepEqual(labels.map((l) => l.id), ['open', 'mini-log', 'mini-timer', 'mini-todo', 'timer-toggle', 'quit']);
  assert.equal(labels[0].label, 'Open Vemo');
  assert.equal(labels[1].label, 'ثبت سریع شناور');
  assert.equal(labels[5].label, 'Quit Vemo');
  await page.evaluate(() => window.vemoBridgeDouble.chooseTray('quit'));
  assert.equal(await page.evaluate(() => window.vemoBridgeDouble.quitRequested()), true);
});

test('notifications follow the permission; addresses are recorded', async () => {
  const page = await open();
  await page.evaluate(() => window.vemoBridgeDouble.configure({ permission: 'default', permissionOnRequest: 'granted' }));
  const r = await withNative(page, async (n) => ({
    before: await n.isPermissionGranted(),
    asked: await n.requestPermission(),
    sent: await n.sendNotification({ title: 'Reminder: Physics', body: 'Starts in 5 minutes.' }),
    opened: await n.openUrl('https://t.me/vemo'),
  }));
  assert.deepEqual(r, { before: false, asked: 'granted', sent: null, opened: null });
  assert.deepEqual(await page.evaluate(() => window.vemoBridgeDouble.notifications()), [
    { title: 'Reminder: Physics', body: 'Starts in 5 minutes.' },
  ]);
  assert.deepEqual(await page.evaluate(() => window.vemoBridgeDouble.openedUrls()), ['https://t.me/vemo']);

  await page.evaluate(() => window.vemoBridgeDouble.configure({ permission: 'denied' }));
  const denied = await withNative(page, (n) =>
    n.sendNotification({ title: 't' }).then(
      () => 'sent',
      (e) => e.code,
    ),
  );
  assert.equal(denied, 'forbidden');
});

test('without a shell the wrapper says so instead of throwing at import', async () => {
  const page = await h.newPage({ bridge: false });
  await page.goto(h.url('/__test__/blank.html'));
  const r = await page.evaluate(async () => {
    const n = await import('/js/native.js');
    const off = n.listen('vemo-tray', () => {});
    off();
    return {
      has: n.hasShell(),
      label: n.currentLabel(),
      error: await n.invoke('shortcut_state').then(
        () => null,
        (e) => e.code,
      ),
    };
  });
  assert.deepEqual(r, { has: false, label: null, error: 'unavailable' });
});
