// One small set of bridge calls, run through web/js/native.js both in the real shell and against the
// browser tests' stand-in; the two answers must be the same. Each function runs inside a page (its source
// is sent there), so it may use nothing from this module's scope.

// From the main window: commands, files in and beside the backup folder, addresses, events.
export async function mainProbe() {
  const n = await import('/js/native.js');
  const docs = await n.documentDir();
  const norm = (v) => JSON.parse(JSON.stringify(v === undefined ? null : v).split(docs).join('$DOC'));
  const run = async (f) => {
    try {
      return { value: norm(await f()) };
    } catch (e) {
      return { error: norm(e.message), code: e.code === undefined ? null : e.code };
    }
  };
  const backups = await n.join(docs, 'Vemo Backups');
  const r = {};
  r.label = n.currentLabel();
  r.docsIsAbsolute = docs.startsWith('/') && !docs.endsWith('/');
  r.join = await run(() => n.join(docs, 'a', '..', 'Vemo Backups', './x/'));
  r.shortcut = await run(() => n.invoke('shortcut_state'));
  r.kindCaps = await run(() => n.invoke('mini_open', { kind: 'LOG', onTop: true }));
  r.kindEmpty = await run(() => n.invoke('mini_open', { kind: '', onTop: true }));
  r.onTopText = await run(() => n.invoke('mini_open', { kind: 'log', onTop: 'yes' }));
  r.kindMissing = await run(() => n.invoke('mini_open', { onTop: true }));
  r.unknownCommand = await run(() => n.invoke('mini_close'));
  r.tray = await run(() => n.invoke('tray_texts', { texts: { open: 'Open Vemo', nothing: 'x' } }));
  r.trayBad = await run(() => n.invoke('tray_texts', { texts: { open: 1 } }));
  r.trayMissing = await run(() => n.invoke('tray_texts', {}));
  r.setOnTopClosed = await run(() => n.invoke('mini_set_on_top', { kind: 'timer', onTop: false }));
  r.pluginWrongCase = await run(() => n.invoke('plugin:vemo-device|android_call', { name: 'takeaction' }));
  r.pluginAllowed = await run(() => n.invoke('plugin:vemo-device|android_call', { name: 'takeAction' }));
  r.pluginPick = await run(() => n.invoke('plugin:vemo-device|pick_folder'));
  r.pluginShareNoTitle = await run(() =>
    n.invoke('plugin:vemo-device|share', { name: 'a.vemo', data: 'x', mime: 'text/plain' }));
  r.pluginUnknown = await run(() => n.invoke('plugin:vemo-device|nope'));
  r.existsBefore = await run(() => n.exists(backups));
  r.mkdir = await run(() => n.mkdir(backups, { recursive: true }));
  r.writeText = await run(() => n.writeTextFile(backups + '/a.txt', 'سلام\n'));
  r.readText = await run(() => n.readTextFile(backups + '/a.txt'));
  r.writeBytes = await run(() => n.writeFile(backups + '/b.bin', new Uint8Array([0, 1, 2, 255])));
  r.readBytes = await run(async () => Array.from(await n.readFile(backups + '/b.bin')));
  r.stat = await run(async () => {
    const s = await n.stat(backups + '/a.txt');
    return { size: s.size, isFile: s.isFile, isDirectory: s.isDirectory, mtime: typeof s.mtime };
  });
  r.sub = await run(() => n.mkdir(backups + '/sub'));
  r.deep = await run(() => n.writeTextFile(backups + '/sub/c.txt', 'x'));
  r.list = await run(() => n.readDir(backups));
  r.beside = await run(() => n.writeTextFile(docs + '/beside.txt', 'x'));
  r.dotdot = await run(() => n.readTextFile(backups + '/../beside.txt'));
  r.relative = await run(() => n.exists('Documents/Vemo Backups'));
  r.missing = await run(() => n.readTextFile(backups + '/missing.txt'));
  r.readFolder = await run(() => n.readFile(backups));
  r.removeFull = await run(() => n.remove(backups));
  r.remove = await run(() => n.remove(backups + '/a.txt'));
  r.existsAfter = await run(() => n.exists(backups + '/a.txt'));
  r.mkdirAgain = await run(() => n.mkdir(backups + '/sub'));
  r.writeData = await run(() => window.vemoBridge.call('fs:write_file', { path: backups + '/c', data: '!!' }));
  r.urlFile = await run(() => n.openUrl('file:///etc/passwd'));
  r.urlScheme = await run(() => n.openUrl('javascript:alert(1)'));
  r.urlSpace = await run(() => n.openUrl('https://example.org/a b'));
  r.badEvent = await run(() => n.emitTo('main', 'bad name', 1));
  r.closeEvent = await run(() => n.emitTo('main', 'vemo://close-requested', 1));
  r.nobody = await run(() => n.emitTo('mini-todo', 'vemo-db-changed', { tables: [] }));
  r.echo = await new Promise((resolve) => {
    const off = n.listen('vemo-echo', (payload, info) => {
      off();
      resolve({ payload, source: info.source, event: info.event });
    });
    n.emitTo('main', 'vemo-echo', { a: [1, 'ب', null] });
  });
  r.messageBox = await run(() => window.vemoBridge.call('dialog:message', { message: 'x' }));
  r.closeAlwaysOnTop = await run(() => n.setAlwaysOnTop(true));
  r.badRequest = await run(() => window.vemoBridge.call('fs:exists', { path: 7 }));
  r.badArgsShape = await run(() => window.vemoBridge.call('fs:exists', [1]));
  r.listedNotOffered = await run(() => window.vemoBridge.call('app:name'));
  r.badFilters = await run(() => n.dialogOpen({ filters: 'vemo' }));
  r.notifyNoTitle = await run(() => window.vemoBridge.call('notification:notify', { body: 'x' }));
  r.permission = await run(() => n.isPermissionGranted());
  return r;
}

// From a floating window: events and the app commands, nothing of files, dialogs or notifications.
export async function floatingProbe() {
  const n = await import('/js/native.js');
  const run = async (f) => {
    try {
      return { value: await f() };
    } catch (e) {
      return { error: e.message, code: e.code === undefined ? null : e.code };
    }
  };
  const docs = await n.documentDir();
  const r = {};
  r.label = n.currentLabel();
  r.shortcut = await run(() => n.invoke('shortcut_state'));
  r.setOnTop = await run(() => n.invoke('mini_set_on_top', { kind: 'todo', onTop: true }));
  r.own = await run(() => n.setAlwaysOnTop(true));
  r.emit = await run(() => n.emitTo('main', 'vemo-db-call', { from: 'mini-log', id: 'mini-log:1', op: 'info' }));
  r.write = await run(() => n.writeTextFile(docs + '/Vemo Backups/x.txt', 'x'));
  r.exists = await run(() => n.exists(docs));
  r.dialog = await run(() => n.dialogSave({ defaultPath: 'x.vemo' }));
  r.notify = await run(() => n.sendNotification({ title: 't', body: 'b' }));
  r.permission = await run(() => n.isPermissionGranted());
  r.url = await run(() => n.openUrl('https://example.org/'));
  r.hide = await run(() => n.hideWindow());
  r.destroy = await run(() => n.destroyWindow());
  r.plugin = await run(() => n.invoke('plugin:vemo-device|pick_folder'));
  r.pluginUnknown = await run(() => n.invoke('plugin:vemo-device|nope'));
  return r;
}
