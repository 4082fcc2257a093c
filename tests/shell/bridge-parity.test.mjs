// The browser tests' stand-in for the shell must answer as the shell does: the same bridge calls, run
// through web/js/native.js in the real program and in Chromium against the stand-in, give the same answers.
import './own-desktop.mjs';
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { ROOT, newHome } from './support.mjs';
import { startSession } from './webdriver.mjs';
import { bridgeReady, inPage, runProbe, switchToLabel } from './bridge-support.mjs';
import { startHarness } from '../browser/harness.mjs';
import { floatingProbe, mainProbe } from '../browser/bridge-probe.mjs';

let h;
before(async () => {
  h = await startHarness({ fixtures: join(ROOT, 'tests/browser/bridge-fixtures') });
});
after(() => h?.close());

async function inDouble(path, probe) {
  const page = await h.newPage();
  await page.goto(h.url(path));
  // As on the test display, which has no notification service.
  await page.evaluate(() => window.vemoBridgeDouble.configure({ permission: 'denied' }));
  const result = await page.evaluate(`(${probe.toString()})()`);
  assert.deepEqual(page.errors, []);
  return result;
}

test('the main window’s calls answer alike in the shell and in the stand-in', async () => {
  const session = await startSession(newHome().env);
  let real;
  try {
    await bridgeReady(session);
    real = await runProbe(session, mainProbe);
  } finally {
    await session.close();
  }
  const double = await inDouble('/__test__/blank.html', mainProbe);
  assert.deepEqual(double, real);
  // The probe means something: files were written and refused on both sides.
  assert.deepEqual(real.readBytes, { value: [0, 1, 2, 255] });
  assert.equal(real.beside.code, 'forbidden');
});

test('a floating window’s calls answer alike in the shell and in the stand-in', async () => {
  const session = await startSession(newHome().env);
  let real;
  try {
    await bridgeReady(session);
    await inPage(session, (n) => n.invoke('mini_open', { kind: 'log', onTop: false }));
    await switchToLabel(session, 'mini-log');
    real = await runProbe(session, floatingProbe);
  } finally {
    await session.close();
  }
  const double = await inDouble('/__test__/blank.html?label=mini-log', floatingProbe);
  assert.deepEqual(double, real);
  assert.equal(real.write.code, 'forbidden');
});
