import './own-desktop.mjs';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';
import {
  MAIN_TITLE, closeWindow, geometry, launch, mainWindow, netState, newHome, readState, screenSize, waitFor, windowsNamed,
  x,
} from './support.mjs';

test('first start: one centred 1200 × 800 window that will not shrink below 760 × 560', async () => {
  const { env, stateFile } = newHome();
  const app = launch(env);
  const id = await mainWindow();
  const g = await waitFor(() => (geometry(id).width === 1200 ? geometry(id) : null), { what: 'the first size' });
  assert.equal(g.height, 800);
  const screen = screenSize();
  assert.ok(Math.abs(g.x + g.width / 2 - screen.width / 2) <= 16, `centred across: ${JSON.stringify(g)}`);
  assert.ok(Math.abs(g.y + g.height / 2 - screen.height / 2) <= 40, `centred down: ${JSON.stringify(g)}`);

  // The window asks for its least size, and the window manager's answer to a smaller one keeps it.
  assert.match(x('xprop', '-id', id, 'WM_NORMAL_HINTS'), /minimum size: 760 by 560/);
  x('xdotool', 'windowsize', id, '400', '300');
  const small = await waitFor(() => {
    const g = geometry(id);
    return g.width !== 1200 || g.height !== 800 ? g : null;
  }, { what: 'the answer to the resize' });
  assert.ok(small.width >= 760 && small.height >= 560, `shrunk to ${small.width} × ${small.height}`);

  // A second launch hands over to the first and ends at once, opening nothing: it brings the main
  // window back, and that window only.
  x('xdotool', 'windowminimize', id);
  await waitFor(() => windowsNamed(MAIN_TITLE).length === 0, { what: 'the window minimised' });
  const second = launch(env, ['some-file.vemo']);
  assert.deepEqual(await second.exited, { code: 0, signal: null });
  await waitFor(() => windowsNamed(MAIN_TITLE).length > 0, { what: 'the main window back' });
  assert.deepEqual(windowsNamed(MAIN_TITLE), [id]);

  await closeWindow(id);
  assert.deepEqual(await app.exited, { code: 0, signal: null }, app.output);
  const saved = readState(stateFile);
  assert.ok(saved?.main, 'the main window state is written at exit');
  assert.equal(saved.main.maximized, false);
  assert.ok(saved.main.width >= 760);
});

test('a maximised main window opens maximised next time', async () => {
  const { env, stateFile } = newHome();
  let app = launch(env);
  let id = await mainWindow();
  x('wmctrl', '-i', '-r', `0x${Number(id).toString(16)}`, '-b', 'add,maximized_vert,maximized_horz');
  await waitFor(() => netState(id).includes('MAXIMIZED_HORZ'), { what: 'maximised' });
  await closeWindow(id);
  assert.equal((await app.exited).code, 0);
  assert.equal(readState(stateFile).main.maximized, true);

  app = launch(env);
  id = await mainWindow();
  await waitFor(() => netState(id).includes('MAXIMIZED_HORZ'), { what: 'maximised again' });
  await closeWindow(id);
  assert.equal((await app.exited).code, 0);
});

test('a corrupt window-state file gives a normal first start', async () => {
  const { env, stateFile } = newHome();
  mkdirSync(dirname(stateFile), { recursive: true });
  writeFileSync(stateFile, '{"main": {"width": 9');
  const app = launch(env);
  const id = await mainWindow();
  await waitFor(() => geometry(id).width === 1200, { what: 'the configured size' });
  await closeWindow(id);
  assert.equal((await app.exited).code, 0);
  assert.ok(readState(stateFile).main);
});

test('a remembered size far larger than the screen opens as a window that fits it', async () => {
  const { env, stateFile } = newHome();
  mkdirSync(dirname(stateFile), { recursive: true });
  writeFileSync(stateFile, JSON.stringify({
    main: { x: 0, y: 0, width: 100000, height: 100000, maximized: false, decorated: true, fullscreen: false },
  }));
  const app = launch(env);
  const id = await mainWindow();
  const screen = screenSize();
  const g = await waitFor(() => {
    const now = geometry(id);
    return now.width > 0 && now.width <= screen.width && now.height <= screen.height ? now : null;
  }, { what: 'a window within the screen' });
  assert.ok(g.x >= 0 && g.y >= 0 && g.x + g.width <= screen.width && g.y + g.height <= screen.height, JSON.stringify(g));
  assert.ok(g.width >= 760 && g.height >= 560, JSON.stringify(g));
  await closeWindow(id);
  assert.equal((await app.exited).code, 0, app.output);
  const saved = readState(stateFile).main;
  assert.ok(saved.width <= screen.width && saved.height <= screen.height, `saved as ${JSON.stringify(saved)}`);
});
