import test from 'node:test';
import assert from 'node:assert/strict';
import { setPref } from '../../../web/js/prefs.js';
import { ensurePermission, notificationId, notify, notifySupport } from '../../../web/js/notify.js';

// The shell's bridge as a page sees it, with a system permission that the test sets.
function fakeShell({ granted = false, answer = 'granted', fail = false } = {}) {
  const sent = [];
  const state = { granted };
  globalThis.vemoBridge = {
    label: 'main',
    listen: () => () => {},
    async call(op, args) {
      if (fail) throw new Error('the service went away');
      if (op === 'notification:is_permission_granted') return state.granted;
      if (op === 'notification:request_permission') {
        state.granted = answer === 'granted';
        return answer;
      }
      if (op === 'notification:notify') {
        sent.push(args);
        return null;
      }
      throw new Error(`unexpected ${op}`);
    },
  };
  return { sent, state };
}

test.afterEach(() => {
  delete globalThis.vemoBridge;
  setPref('notifications', false);
});

test('without the shell nothing is supported, asked or sent', async () => {
  assert.equal(notifySupport(), 'none');
  setPref('notifications', true);
  assert.equal(await ensurePermission(), false);
  assert.equal(await notify({ title: 'x' }), false);
});

test('with the preference off nothing is sent, even with the permission granted', async () => {
  const shell = fakeShell({ granted: true });
  assert.equal(notifySupport(), 'native');
  assert.equal(await notify({ title: 'Time’s up!', body: 'You studied 25:00.' }), false);
  assert.deepEqual(shell.sent, []);
  setPref('notifications', true);
  assert.equal(await notify({ title: 'Time’s up!', body: 'You studied 25:00.' }), true);
  assert.deepEqual(shell.sent, [{ title: 'Time’s up!', body: 'You studied 25:00.' }]);
});

test('a permission withdrawn in the system: nothing is sent and the preference stays on', async () => {
  const shell = fakeShell({ granted: true });
  setPref('notifications', true);
  shell.state.granted = false;
  assert.equal(await notify({ title: 'x' }), false);
  assert.deepEqual(shell.sent, []);
});

test('asking for permission: already granted, granted now, refused, or a failing service', async () => {
  fakeShell({ granted: true });
  assert.equal(await ensurePermission(), true);
  fakeShell({ granted: false, answer: 'granted' });
  assert.equal(await ensurePermission(), true);
  fakeShell({ granted: false, answer: 'denied' });
  assert.equal(await ensurePermission(), false);
  fakeShell({ fail: true });
  assert.equal(await ensurePermission(), false);
  setPref('notifications', true);
  assert.equal(await notify({ title: 'x' }), false);
});

test('notification ids are stable numbers from 1 to 2,000,000,000', () => {
  assert.equal(notificationId(''), 8);
  assert.equal(notificationId('a'), ((7 * 31 + 97) % 2000000000) + 1);
  // Worked out by hand with 32-bit wrapping at every step.
  assert.equal(notificationId('session-1:end:1700000000000'), 64467653);
  assert.equal(notificationId('جلسه'), 55126676);
  const key = 'task:1d2c:2026-11-02:960:10';
  assert.equal(notificationId(key), notificationId(key));
  for (const k of [key, 'x'.repeat(500), 'جلسه:end:1700000000000']) {
    const id = notificationId(k);
    assert.ok(Number.isInteger(id) && id >= 1 && id <= 2000000000, `${k}: ${id}`);
  }
});
