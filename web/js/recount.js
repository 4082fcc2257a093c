// When the plant and achievements are recounted, and when their celebrations may show. Timers come
// in from outside, so tests run all of it on a fake clock.

export const RECOUNT_DELAY_MS = 900;
export const FIRST_RECOUNT_MS = 4000;
export const CELEBRATE_RETRY_MS = 2500;
export const CELEBRATE_AFTER_ROUTE_MS = 600;

// The recount's own bookkeeping and restore points never call for another recount.
export const QUIET_TABLES = Object.freeze(['settings', 'growth_log', 'achievement', 'restore_point']);

const ignore = () => {};

/** The write tags that call for a recount. */
export function recountTags(tags) {
  return [...(tags ?? [])].filter((tag) => {
    const text = String(tag);
    return !QUIET_TABLES.some((name) => text.endsWith(`:${name}`));
  });
}

/**
 * `ready()`: a database is open and setup is done. `refresh({ onlyNewQuestions, quietly })`: the
 * recount itself. `show(result)`: puts a result on screen.
 */
export function createRecounter({ ready, refresh, show = ignore, timers = globalThis }) {
  let progress = null;
  let busy = null;
  let again = false;
  let full = true;
  let quiet = false;
  let recountTimer = null;
  let firstTimer = null;

  function run({ quietly = false, full: wantFull = false } = {}) {
    if (!ready()) return Promise.resolve(null);
    if (quietly) quiet = true;
    if (wantFull) full = true;
    if (busy) {
      again = true;
      return busy;
    }
    const onlyNewQuestions = !full;
    const quietNow = quiet;
    full = false;
    quiet = false;
    const current = (async () => {
      let result = null;
      try {
        result = (await refresh({ onlyNewQuestions, quietly: quietNow })) ?? null;
      } catch {
        result = null;
      }
      if (result) {
        progress = result;
        try {
          show(result);
        } catch {
          // showing is best effort; the result stands
        }
      } else {
        // What a failed recount was asked to do is still owed by the next one.
        if (!onlyNewQuestions) full = true;
        if (quietNow) quiet = true;
      }
      return result;
    })();
    busy = current;
    current.then(() => {
      busy = null;
      if (again) {
        again = false;
        run();
      }
    });
    return current;
  }

  function onWrite(tags) {
    const left = recountTags(tags);
    if (left.length === 0) return;
    // Only newly logged questions allow counting just today's questions again.
    if (left.some((tag) => tag !== 'insert:attempt')) full = true;
    if (recountTimer !== null) timers.clearTimeout(recountTimer);
    recountTimer = timers.setTimeout(() => {
      recountTimer = null;
      run();
    }, RECOUNT_DELAY_MS);
  }

  // The first full recount waits until the student has stayed on one page for a while.
  function startSoon() {
    if (progress || !ready()) return;
    if (firstTimer !== null) timers.clearTimeout(firstTimer);
    firstTimer = timers.setTimeout(() => {
      firstTimer = null;
      if (!progress) run({ full: true });
    }, FIRST_RECOUNT_MS);
  }

  function cancelPending() {
    if (recountTimer !== null) timers.clearTimeout(recountTimer);
    recountTimer = null;
  }

  return {
    run,
    onWrite,
    startSoon,
    cancelPending,
    get progress() {
      return progress;
    },
    get running() {
      return busy !== null;
    },
  };
}

/**
 * Celebrations wait while they would interrupt: `blocked()` says so. `mark(codes)` stores them as
 * celebrated; `show({ codes, stage })` puts up the banner. `enabled()`: a database is open.
 */
export function createCelebrations({ blocked, mark = async () => {}, show = ignore, enabled = () => true, timers = globalThis }) {
  let pending = null;
  let timer = null;

  function attempt() {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
    if (!pending || !enabled()) return;
    if (blocked()) {
      timer = timers.setTimeout(attempt, CELEBRATE_RETRY_MS);
      return;
    }
    const due = pending;
    pending = null;
    try {
      Promise.resolve(mark(due.codes)).catch(ignore);
    } catch {
      // a failed mark only means the codes come back with the next recount
    }
    show(due);
  }

  /** Adds what a recount result asks to celebrate, and tries to show it. */
  function add(result) {
    const codes = Array.isArray(result?.celebrate) ? result.celebrate : [];
    const stageUp = Boolean(result?.stageUp);
    if (!stageUp && codes.length === 0) return;
    const merged = [...(pending?.codes ?? [])];
    for (const code of codes) if (!merged.includes(code)) merged.push(code);
    const stage = stageUp ? (result.plant?.stage ?? null) : (pending?.stage ?? null);
    pending = { codes: merged, stage };
    attempt();
  }

  function afterRoute() {
    if (!pending) return;
    if (timer !== null) timers.clearTimeout(timer);
    timer = timers.setTimeout(attempt, CELEBRATE_AFTER_ROUTE_MS);
  }

  return {
    add,
    attempt,
    afterRoute,
    get pending() {
      return pending;
    },
  };
}
