// One database connection shared by the main window and the floating windows.
// Each user is a side with its own driver view; a transaction belongs to the
// side that began it, and every other side's calls wait until it ends.

const headOf = (op, sql) => (op === 'exec' && typeof sql === 'string' ? sql.trim().slice(0, 8).toUpperCase() : '');

export function sharedDriver(base) {
  let owner = null;
  let waiting = [];
  const views = new Map();

  const free = () => {
    owner = null;
    const woken = waiting;
    waiting = [];
    for (const wake of woken) wake();
  };

  async function call(name, op, sql, params) {
    while (owner !== null && owner !== name) {
      await new Promise((resolve) => waiting.push(resolve));
    }
    // From here to the lock being taken (or the call being sent) there is no
    // await: no other side can slip in between the check and the take.
    const head = headOf(op, sql);
    if (head.startsWith('BEGIN')) {
      const stale = owner === name;
      owner = name;
      if (stale) await base.exec('ROLLBACK').catch(() => {});
      try {
        return await base.exec(sql);
      } catch (e) {
        if (owner === name) free();
        throw e;
      }
    }
    const ends = head.startsWith('ROLLBACK') || head.startsWith('COMMIT');
    let failed = false;
    try {
      return await (op === 'batch' ? base.batch(params) : base[op](sql, params));
    } catch (e) {
      failed = true;
      throw e;
    } finally {
      // A failed COMMIT leaves the engine's transaction open: the lock stays
      // until the side's ROLLBACK (or release), so no other side's statement
      // can land inside a transaction that is about to be rolled back.
      const committedOrRolledBack = head.startsWith('ROLLBACK') || (ends && !failed);
      if (committedOrRolledBack && owner === name) free();
    }
  }

  function side(name) {
    let view = views.get(name);
    if (view) return view;
    view = {
      exec: (sql) => call(name, 'exec', sql),
      all: (sql, params) => call(name, 'all', sql, params),
      run: (sql, params) => call(name, 'run', sql, params),
      info: () => base.info(),
    };
    if (typeof base.batch === 'function') view.batch = (statements) => call(name, 'batch', null, statements);
    if (typeof base.scratch === 'function') view.scratch = () => base.scratch();
    views.set(name, view);
    return view;
  }

  async function release(name) {
    if (owner !== name) return;
    await base.exec('ROLLBACK').catch(() => {});
    if (owner === name) free();
  }

  return {
    info: () => base.info(),
    side,
    release,
  };
}
