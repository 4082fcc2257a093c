// The script bridge of the real program under the test display: the shortcut, the floating windows and
// their events, the permissions by window, the file scope, notifications, addresses and the tray.
import './own-desktop.mjs';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { MAIN_TITLE, closeWindow, geometry, netState, newHome, readState, waitFor, windowsNamed, x } from './support.mjs';
import { startSession } from './webdriver.mjs';
import {
  attempt, bridgeReady, fakeBrowser, inPage, startHelper, switchToLabel, windowNamed,
} from './bridge-support.mjs';

async function withProgram(setup, body) {
  const home = newHome();
  if (setup) await setup(home);
  const session = await startSession(home.env);
  try {
    await bridgeReady(session);
    await body(session, home);
  } finally {
    await session.close();
  }
}

const collect = (event) =>
  `(n) => { window.seen = window.seen || {}; const list = (window.seen[${JSON.stringify(event)}] = []);
     n.listen(${JSON.stringify(event)}, (payload, info) => list.push([payload, info.source])); }`;
const seen = (session, event) => session.execute(`return (window.seen || {})[${JSON.stringify(event)}] || []`);
// A call through the bridge and back: the shell takes a window's calls in order, so once it answers,
// every call the page made before it has been handled.
const roundTrip = (session) => inPage(session, (n) => n.invoke('shortcut_state'));

test('Ctrl+Shift+L reaches the main page as "vemo-tray" "mini-log"; the shortcut works', async () => {
  await withProgram(null, async (s) => {
    assert.deepEqual(await inPage(s, (n) => n.invoke('shortcut_state')), { key: 'Ctrl+Shift+L', ok: true });
    await inPage(s, collect('vemo-tray'));
    x('xdotool', 'key', 'ctrl+shift+l');
    await waitFor(async () => (await seen(s, 'vemo-tray')).length === 1, { what: 'the shortcut event' });
    // Other keys give nothing: the shortcut pressed once more after them is the second event.
    x('xdotool', 'key', 'ctrl+shift+k', 'ctrl+l', 'ctrl+shift+l');
    await waitFor(async () => (await seen(s, 'vemo-tray')).length >= 2, { what: 'the shortcut event again' });
    assert.deepEqual(await seen(s, 'vemo-tray'), [['mini-log', null], ['mini-log', null]]);
  });
});

test('drawing on the processor is reported, and the speed test of a first start then turns Light mode on', async () => {
  // Mesa told to draw in software: so on every machine, with or without a GPU.
  await withProgram((home) => { home.env.LIBGL_ALWAYS_SOFTWARE = '1'; }, async (s) => {
    assert.deepEqual(await inPage(s, (n) => n.invoke('render_state')), { software: true });
    await waitFor(() => s.execute("return document.documentElement.classList.contains('lite')"),
      { what: 'Light mode from the speed test' });
    const prefs = await s.execute("return JSON.parse(localStorage.getItem('vemo.prefs.v1') || '{}')");
    assert.deepEqual([prefs.liteChecked, prefs.lite], [true, true]);
  });
});

test('with another program holding Ctrl+Shift+L the flag is false and nothing arrives', async () => {
  const holder = await startHelper('vemo-test-grab-key');
  try {
    assert.equal(holder.first, 'held');
    await withProgram(null, async (s) => {
      assert.deepEqual(await inPage(s, (n) => n.invoke('shortcut_state')), { key: 'Ctrl+Shift+L', ok: false });
      await inPage(s, collect('vemo-tray'));
      x('xdotool', 'key', 'ctrl+shift+l');
      // The press went to the program holding the keys.
      await waitFor(() => holder.lines.includes('pressed'), { what: 'the holder to take the press' });
      await roundTrip(s);
      assert.deepEqual(await seen(s, 'vemo-tray'), []);
    });
  } finally {
    await holder.stop();
  }
});

test('mini_open twice leaves one 400 × 620 window; closing it is reported; its size is remembered', async () => {
  await withProgram(null, async (s) => {
    await inPage(s, collect('vemo-window-closed'));
    assert.equal(await inPage(s, (n) => n.invoke('mini_open', { kind: 'log', onTop: true })), null);
    const [id] = await windowNamed('Vemo');
    await waitFor(() => geometry(id).width === 400, { what: 'the floating window’s size' });
    assert.equal(geometry(id).height, 620);
    await waitFor(() => netState(id).includes('_NET_WM_STATE_ABOVE'), { what: 'always on top' });

    x('xdotool', 'windowsize', id, '450', '660');
    await waitFor(() => geometry(id).width === 450, { what: 'the resize' });
    assert.equal(await inPage(s, (n) => n.invoke('mini_open', { kind: 'log', onTop: false })), null);
    // The window's answer to the second call shows it was handled.
    await waitFor(() => !netState(id).includes('_NET_WM_STATE_ABOVE'), { what: 'no longer on top' });
    assert.deepEqual(windowsNamed('Vemo'), [id], 'still the one window');
    assert.deepEqual([geometry(id).width, geometry(id).height], [450, 660], 'not resized by the second call');

    // The floating page knows its own label.
    await switchToLabel(s, 'mini-log');
    assert.equal(await s.execute('return location.href'), 'vemo://app/mini.html');
    await switchToLabel(s, 'main');

    await closeWindow(id);
    await waitFor(async () => (await seen(s, 'vemo-window-closed')).length === 1, { what: 'the closing event' });
    assert.deepEqual(await seen(s, 'vemo-window-closed'), [[{ label: 'mini-log' }, null]]);
    await waitFor(() => windowsNamed('Vemo').length === 0, { what: 'the window to go' });

    await inPage(s, (n) => n.invoke('mini_open', { kind: 'log', onTop: true }));
    const [again] = await windowNamed('Vemo');
    await waitFor(() => geometry(again).width === 450, { what: 'the remembered size' });
    assert.equal(geometry(again).height, 660);

    await inPage(s, (n) => n.invoke('mini_open', { kind: 'timer', onTop: true }));
    const both = await windowNamed('Vemo', 2);
    const timer = both.find((w) => w !== again);
    await waitFor(() => geometry(timer).width === 320, { what: 'the timer’s size' });
    assert.equal(geometry(timer).height, 220);
    assert.equal((await attempt(s, (n) => n.invoke('mini_open', { kind: 'LOG', onTop: true }))).error, 'unknown window');
  });
});

test('a floating window may send events and app commands but not touch files', async () => {
  await withProgram(null, async (s, home) => {
    const folder = join(home.home, 'Documents/Vemo Backups');
    mkdirSync(folder, { recursive: true });
    await inPage(s, collect('vemo-db-call'));
    await inPage(s, (n) => n.invoke('mini_open', { kind: 'todo', onTop: false }));
    await switchToLabel(s, 'mini-todo');
    const write = await attempt(s, (n, path) => n.writeTextFile(path, 'x'), join(folder, 'from-mini.txt'));
    assert.deepEqual(write, { error: 'not allowed: fs:write_text_file for the window "mini-todo"', code: 'forbidden' });
    assert.equal(existsSync(join(folder, 'from-mini.txt')), false);
    assert.equal((await attempt(s, (n) => n.isPermissionGranted())).code, 'forbidden');
    assert.equal((await attempt(s, (n) => n.hideWindow())).code, 'forbidden');
    assert.equal((await attempt(s, (n) => n.invoke('plugin:vemo-device|pick_folder'))).code, 'forbidden');
    assert.deepEqual(await attempt(s, (n) => n.invoke('mini_set_on_top', { kind: 'todo', onTop: true })), { value: null });
    await inPage(s, (n) => n.emitTo('main', 'vemo-db-call', { from: 'mini-todo', id: 'mini-todo:probe', op: 'info' }));
    await switchToLabel(s, 'main');
    // The to-do window's own database calls arrive too; this one has an id of its own.
    const ours = async () => (await seen(s, 'vemo-db-call')).filter(([payload]) => payload?.id === 'mini-todo:probe');
    await waitFor(async () => (await ours()).length === 1, { what: 'the call to arrive' });
    assert.deepEqual(await ours(), [[{ from: 'mini-todo', id: 'mini-todo:probe', op: 'info' }, 'mini-todo']]);

    // It may close itself, as its close button would; the main window hears of it.
    await inPage(s, collect('vemo-window-closed'));
    await switchToLabel(s, 'mini-todo');
    // Closed a moment after the script returns, so WebDriver can still collect its result.
    await inPage(s, (n) => {
      setTimeout(() => n.closeWindow(), 300);
    });
    await switchToLabel(s, 'main');
    await waitFor(async () => (await seen(s, 'vemo-window-closed')).length === 1, { what: 'the closing event' });
    assert.deepEqual(await seen(s, 'vemo-window-closed'), [[{ label: 'mini-todo' }, null]]);
  });
});

test('app_quit answers and then ends the program with every window, states saved', async () => {
  await withProgram(null, async (s, home) => {
    await inPage(s, (n) => n.invoke('mini_open', { kind: 'timer', onTop: true }));
    await windowNamed('Vemo');
    // The program ends right after its answer, too soon for WebDriver to collect the page's result.
    await inPage(s, (n) => {
      setTimeout(() => n.invoke('app_quit'), 300);
    });
    await waitFor(() => windowsNamed(MAIN_TITLE).length === 0 && windowsNamed('Vemo').length === 0, {
      what: 'every window to go',
    });
    const saved = await waitFor(() => readState(home.stateFile), { what: 'the window states' });
    assert.ok(saved.main && saved['mini-timer'], JSON.stringify(saved));
    assert.equal(saved['mini-timer'].width, 320);
  });
});

test('the main window writes into "Vemo Backups" without a dialog, and not next to it', async () => {
  await withProgram(null, async (s, home) => {
    const docs = join(home.home, 'Documents');
    assert.equal(await inPage(s, (n) => n.documentDir()), docs);
    const r = await inPage(
      s,
      async (n, d) => {
        const folder = await n.join(d, 'Vemo Backups');
        const out = { mkdir: await n.mkdir(folder, { recursive: true }) };
        out.write = await n.writeFile(folder + '/Vemo-auto-1403-05-01-0930.vemobackup', new Uint8Array([80, 75, 3, 4]));
        out.list = await n.readDir(folder);
        out.stat = await n.stat(folder + '/Vemo-auto-1403-05-01-0930.vemobackup');
        out.beside = await n.writeTextFile(d + '/beside.vemobackup', 'x').catch((e) => [e.code, e.message]);
        return out;
      },
      docs,
    );
    assert.equal(r.write, null);
    assert.deepEqual(r.list.map((e) => e.name), ['Vemo-auto-1403-05-01-0930.vemobackup']);
    assert.equal(r.stat.size, 4);
    assert.ok(Math.abs(r.stat.mtime - Date.now()) < 60000, 'a modification time in epoch milliseconds');
    assert.deepEqual([...readFileSync(join(docs, 'Vemo Backups/Vemo-auto-1403-05-01-0930.vemobackup'))], [80, 75, 3, 4]);
    assert.deepEqual(r.beside, ['forbidden', `forbidden path: ${docs}/beside.vemobackup`]);
    assert.equal(existsSync(join(docs, 'beside.vemobackup')), false);
  });
});

test('a folder kept in ".persisted-scope" is writable after a restart', async () => {
  let chosen;
  await withProgram(
    (home) => {
      chosen = join(home.home, 'usb/backups');
      mkdirSync(chosen, { recursive: true });
      const config = join(home.home, '.config/app.vemo.desktop');
      mkdirSync(config, { recursive: true });
      writeFileSync(join(config, '.persisted-scope'), JSON.stringify({ version: 1, allowed: [{ kind: 'folder', path: chosen }] }));
    },
    async (s) => {
      const r = await attempt(s, (n, dir) => n.mkdir(dir + '/2025/05', { recursive: true }).then(() => n.writeTextFile(dir + '/2025/05/a.txt', 'ok')), chosen);
      assert.deepEqual(r, { value: null });
      assert.equal(readFileSync(join(chosen, '2025/05/a.txt'), 'utf8'), 'ok');
      assert.equal((await attempt(s, (n, dir) => n.writeTextFile(dir + '-other/a.txt', 'x'), chosen)).code, 'forbidden');
    },
  );
});

test('a file picked in the save dialog may be written, and still after a restart', async () => {
  const home = newHome();
  const target = join(home.home, 'Desktop/physics key.vemo');
  mkdirSync(join(home.home, 'Desktop'), { recursive: true });
  for (let run = 0; run < 2; run++) {
    const s = await startSession(home.env);
    try {
      await bridgeReady(s);
      if (run === 0) {
        await inPage(s, (n) => {
          window.saving = n.dialogSave({ title: 'Save a key file', defaultPath: 'key.vemo', filters: [{ name: 'Vemo', extensions: ['vemo'] }] });
        });
        const [dialog] = await windowNamed('Save a key file');
        x('xdotool', 'windowactivate', '--sync', dialog);
        await waitFor(() => x('xdotool', 'getactivewindow') === dialog, { what: 'the dialog to take the keys' });
        x('xdotool', 'key', '--clearmodifiers', 'ctrl+a');
        x('xdotool', 'type', '--delay', '20', target);
        x('xdotool', 'key', 'Return');
        assert.equal(await s.execute('return window.saving'), target);
      }
      const r = await attempt(s, (n, p) => n.writeTextFile(p, 'VEMO-KEY').then(() => n.readTextFile(p)), target);
      assert.deepEqual(r, { value: 'VEMO-KEY' }, `run ${run}`);
      const sibling = await attempt(s, (n, p) => n.writeTextFile(p.replace('physics', 'chemistry'), 'x'), target);
      assert.equal(sibling.code, 'forbidden');
    } finally {
      await s.close();
    }
  }
  const kept = JSON.parse(readFileSync(join(home.home, '.config/app.vemo.desktop/.persisted-scope'), 'utf8'));
  assert.deepEqual(kept.allowed, [{ kind: 'file', path: target }]);
});

test('the close button waits for the page; without a handler the program ends', async () => {
  await withProgram(null, async (s, home) => {
    const [id] = await windowNamed(MAIN_TITLE);
    await inPage(s, (n) => {
      window.asked = 0;
      window.stopClosing = n.onCloseRequested((event) => {
        window.asked++;
        event.preventDefault();
      });
    });
    await roundTrip(s);
    await closeWindow(id);
    await waitFor(() => s.execute('return window.asked === 1'), { what: 'the page to be asked' });
    // The page's answer went before this call.
    await roundTrip(s);
    assert.deepEqual(windowsNamed(MAIN_TITLE), [id], 'the page kept its window');

    // A page may hide its window and show it again; the program goes on.
    await inPage(s, (n) => n.hideWindow());
    await waitFor(() => windowsNamed(MAIN_TITLE).length === 0, { what: 'hidden' });
    await inPage(s, (n) => n.invoke('main_show'));
    await windowNamed(MAIN_TITLE);

    await inPage(s, () => window.stopClosing());
    await roundTrip(s);
    await closeWindow(id);
    await waitFor(() => windowsNamed(MAIN_TITLE).length === 0, { what: 'the program to end' });
    await waitFor(() => readState(home.stateFile)?.main, { what: 'window states saved at exit' });
  });
});

test('notifications need a notification service; what they say is shown as text', async () => {
  await withProgram(null, async (s) => {
    assert.deepEqual(await attempt(s, (n) => n.isPermissionGranted()), { value: false });
    assert.deepEqual(await attempt(s, (n) => n.requestPermission()), { value: 'denied' });
    assert.equal((await attempt(s, (n) => n.sendNotification({ title: 't' }))).code, 'forbidden');
    const service = await startHelper('vemo-test-notifyd');
    try {
      assert.deepEqual(await attempt(s, (n) => n.requestPermission()), { value: 'granted' });
      await inPage(s, (n) => n.sendNotification({ title: 'Reminder: <b>Physics</b>', body: 'Starts in 5 <minutes> & more' }));
      await waitFor(() => service.json().length === 1, { what: 'the notification' });
      assert.deepEqual(service.json(), [
        { app: 'Vemo', summary: 'Reminder: <b>Physics</b>', body: 'Starts in 5 &lt;minutes&gt; &amp; more' },
      ]);
    } finally {
      await service.stop();
    }
  });
});

test('web, mail and telephone addresses open in the default browser; a file path does not', async () => {
  let browser;
  await withProgram(
    (home) => {
      browser = fakeBrowser(home.home);
    },
    async (s) => {
      for (const url of ['https://t.me/vemo_bot?start=a%20b', 'mailto:help@example.org']) {
        assert.deepEqual(await attempt(s, (n, u) => n.openUrl(u), url), { value: null }, url);
      }
      for (const url of ['file:///etc/passwd', '/etc/passwd', 'javascript:alert(1)', 'https://x.org/ --new-window']) {
        assert.equal((await attempt(s, (n, u) => n.openUrl(u), url)).code, 'forbidden', url);
      }
      await waitFor(() => browser.opened().length === 2, { what: 'the browser to be started' });
      assert.deepEqual(browser.opened().sort(), ['https://t.me/vemo_bot?start=a%20b', 'mailto:help@example.org']);
    },
  );
});

test('the page’s own alert and confirm boxes are refused without waiting for anyone', async () => {
  await withProgram(null, async (s) => {
    // A box that waited for someone would hold the script, and this call would fail on the driver's own deadline.
    assert.equal(await s.execute('alert("x"); return confirm("sure?");'), false);
  });
});

test('the tray: id "vemo", title "Vemo", six items and three separators; choices reach the page', async () => {
  const watcher = await startHelper('vemo-test-sni-watcher');
  try {
    await withProgram(null, async (s) => {
      await inPage(s, collect('vemo-tray'));
      const [reg] = await waitFor(() => (watcher.json().length ? watcher.json() : null), { what: 'the tray item' });
      const path = reg.item;
      const gdbus = (...args) => x('gdbus', 'call', '--session', '--dest', reg.sender, ...args);
      const prop = (name) => gdbus('--object-path', path, '--method', 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', name);
      assert.match(prop('Id'), /'vemo'/);
      assert.match(prop('Title'), /'Vemo'/);
      const menuPath = /objectpath '([^']+)'/.exec(prop('Menu'))[1];
      const layout = () => gdbus('--object-path', menuPath, '--method', 'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '@as []');
      const entries = () =>
        [...layout().matchAll(/\((\d+), \{([^}]*)\}, @av \[\]\)/g)].map(([, itemId, props]) => ({
          id: Number(itemId),
          label: /'label': <'([^']*)'>/.exec(props)?.[1] ?? null,
          separator: /'type': <'separator'>/.test(props),
        }));
      const shown = entries();
      assert.deepEqual(
        shown.map((e) => (e.separator ? '|' : e.label)),
        ['باز کردن ویمو', '|', 'ثبت سریع شناور', 'تایمر کوچک', 'کارهای امروز', '|', 'شروع / توقف تایمر', '|', 'خروج از ویمو'],
      );

      await inPage(s, (n) => n.invoke('tray_texts', { texts: { open: 'Open Vemo', 'mini-timer': 'Mini timer', nothing: 'x' } }));
      await waitFor(() => entries()[0].label === 'Open Vemo', { what: 'the new label' });
      assert.deepEqual(entries().map((e) => (e.separator ? '|' : e.label)).slice(0, 4), ['Open Vemo', '|', 'ثبت سریع شناور', 'Mini timer']);

      const click = (index) =>
        gdbus('--object-path', menuPath, '--method', 'com.canonical.dbusmenu.Event', '--', String(shown[index].id), 'clicked', '<0>', '0');
      click(3);
      click(6);
      await waitFor(async () => (await seen(s, 'vemo-tray')).length === 2, { what: 'the tray choices' });
      assert.deepEqual(await seen(s, 'vemo-tray'), [['mini-timer', null], ['timer-toggle', null]]);

      // "open" brings a hidden main window back; "quit" ends the program.
      await inPage(s, (n) => n.hideWindow());
      await waitFor(() => windowsNamed(MAIN_TITLE).length === 0, { what: 'hidden' });
      click(0);
      await windowNamed(MAIN_TITLE);
      click(8);
      await waitFor(() => windowsNamed(MAIN_TITLE).length === 0, { what: 'the program to quit' });
    });
  } finally {
    await watcher.stop();
  }
});
