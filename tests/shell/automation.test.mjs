import './own-desktop.mjs';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PAGE_READY, newHome, waitFor } from './support.mjs';
import { startSession } from './webdriver.mjs';

test('the program can be driven through WebKit WebDriver', async () => {
  const { env } = newHome();
  const session = await startSession(env);
  try {
    assert.equal(await session.title(), 'ویمو');
    await waitFor(() => session.execute(PAGE_READY), {
      what: 'the entry module',
    });
    assert.ok(await session.find('#page'));
    assert.equal(await session.execute('return location.origin + location.pathname'), 'vemo://app/index.html');
  } finally {
    await session.close();
  }
});
