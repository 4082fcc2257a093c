// The database driver of a floating window. The data can be open in the main window only, so every
// statement travels there as a "vemo-db-call" message and comes back as a "vemo-db-reply".

export const CALL_TIMEOUT_MS = 60000;
export const NOT_ANSWERING = 'mainNotAnswering';

const browserTimers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (id) => clearTimeout(id),
};

/**
 * A driver for createDb over the window event bridge `events` ({ label, emitTo, listen }). Each call
 * fails with "mainNotAnswering" when the main window gives no answer within `timeout` ms; a reply
 * that comes later, or one that no call of this page load waits for, is ignored.
 */
export function remoteDriver(events, { timeout = CALL_TIMEOUT_MS, timers = browserTimers } = {}) {
  const waiting = new Map();
  let seq = 0;

  events.listen('vemo-db-reply', (reply, sent) => {
    // Only the main window answers; another floating window cannot settle this window's calls.
    if (sent?.source !== 'main') return;
    const call = reply && typeof reply === 'object' ? waiting.get(reply.id) : undefined;
    if (!call) return;
    waiting.delete(reply.id);
    timers.clearTimeout(call.timer);
    if ('error' in reply) call.reject(new Error(String(reply.error)));
    else call.resolve(reply.result);
  });

  const call = (op, sql = null, params = []) => new Promise((resolve, reject) => {
    const id = `${events.label}:${++seq}`;
    const timer = timers.setTimeout(() => {
      if (!waiting.delete(id)) return;
      reject(new Error(NOT_ANSWERING));
    }, timeout);
    waiting.set(id, { resolve, reject, timer });
    const fail = (e) => {
      if (!waiting.delete(id)) return;
      timers.clearTimeout(timer);
      reject(e);
    };
    try {
      Promise.resolve(events.emitTo('main', 'vemo-db-call', { from: events.label, id, op, sql, params })).catch(fail);
    } catch (e) {
      fail(e);
    }
  });

  return {
    exec: (sql) => call('exec', sql),
    all: (sql, params) => call('all', sql, params ?? []),
    run: (sql, params) => call('run', sql, params ?? []),
    info: () => call('info'),
  };
}
