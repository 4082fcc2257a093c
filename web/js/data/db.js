// The page side of the database: the driver that talks to the worker, and
// openDatabase, which start-up calls once.

import { createDb } from './queue.js';
import { sharedDriver } from './shared-driver.js';
import { migrate } from './schema.js';
import { engineError } from './errors.js';

const messageOf = (e) => (e instanceof Error ? e.message : String(e));

// The worker the page's pre-flight started (the first opening takes it, once).
function takeEarlyWorker() {
  const early = globalThis.vemoEarlyWorker;
  if (!early || typeof early !== 'object') return null;
  globalThis.vemoEarlyWorker = null;
  return early;
}

/**
 * The driver over the database worker. `fs: "shell"` (tests only) makes the
 * worker use the shell's file store even where the engine's own access handles
 * work.
 */
export function workerDriver({ fs } = {}) {
  const url = new URL('./worker.js', import.meta.url);
  if (fs === 'shell') url.searchParams.set('fs', 'shell');
  const pending = new Map();
  let seq = 0;
  let broken = null;
  let worker;
  const early = fs === undefined ? takeEarlyWorker() : null;
  try {
    worker = early?.worker ?? new Worker(url, { type: 'module' });
  } catch (e) {
    broken = new Error(`database engine failed to start: ${messageOf(e) || 'unknown error'}`);
  }
  if (early?.error) broken = new Error(`database engine failed to start: ${early.error.message || 'unknown error'}`);

  if (worker) {
    worker.addEventListener('message', (ev) => {
      const reply = ev.data;
      const call = reply && pending.get(reply.id);
      if (!call) return;
      pending.delete(reply.id);
      if ('error' in reply) call.reject(engineError(reply.error));
      else call.resolve(reply.result);
    });
    worker.addEventListener('error', (ev) => {
      ev.preventDefault?.();
      if (broken) return;
      broken = new Error(`database engine failed to start: ${ev?.message || 'unknown error'}`);
      for (const call of pending.values()) call.reject(broken);
      pending.clear();
    });
  }

  const post = (op, sql = null, params = null, target) => {
    if (broken) return Promise.reject(broken);
    const id = ++seq;
    return new Promise((resolve, reject) => {
      const msg = { id, op, sql, params };
      if (target !== undefined) msg.target = target;
      pending.set(id, { resolve, reject });
      try {
        worker.postMessage(msg);
      } catch (e) {
        // e.g. a parameter that cannot be copied to the worker
        pending.delete(id);
        reject(e);
      }
    });
  };

  return {
    exec: (sql) => post('exec', sql),
    all: (sql, params) => post('all', sql, params ?? []),
    run: (sql, params) => post('run', sql, params ?? []),
    batch: (statements) => post('batch', null, statements),
    info: () => post('info'),
    async scratch() {
      const key = await post('scratch-open');
      return {
        exec: (sql) => post('exec', sql, null, key),
        all: (sql, params) => post('all', sql, params ?? [], key),
        run: (sql, params) => post('run', sql, params ?? [], key),
        close: () => post('scratch-close', null, null, key),
      };
    },
  };
}

function mark(name, startTime) {
  try {
    performance.mark(name, startTime === undefined ? undefined : { startTime });
  } catch {
    // Timing marks are for the start-up figures only.
  }
}

// The worker's steps as marks on the page's clock: started, engine ready, storage ready, file open.
function markOpening(times) {
  if (!times || typeof times !== 'object' || typeof performance?.timeOrigin !== 'number') return;
  for (const [step, epochMs] of Object.entries(times)) {
    if (Number.isFinite(epochMs)) mark(`vemo-data-${step}`, Math.max(0, epochMs - performance.timeOrigin));
  }
  mark('vemo-data-answered');
}

/**
 * Opens the student's database. Never throws: the store has `db` null and an
 * `error` when the data cannot be used.
 */
export async function openDatabase(options = {}) {
  try {
    const driver = workerDriver(options);
    const shared = sharedDriver(driver);
    const db = createDb(shared.side('main'));
    const info = await driver.info();
    markOpening(info.times);
    if (info.storage === 'memory') {
      // An empty in-memory database would look like a first launch and lose
      // whatever the student typed next: never used.
      return { db: null, info, error: info.reason || 'memory' };
    }
    await migrate(db);
    mark('vemo-data-migrated');
    if (info.storage === 'device' && typeof globalThis.navigator?.storage?.persist === 'function') {
      try {
        info.persisted = (await navigator.storage.persist()) === true;
      } catch {
        info.persisted = false;
      }
    }
    return { db, info, shared };
  } catch (e) {
    return { db: null, info: { storage: 'none' }, error: messageOf(e) };
  }
}
