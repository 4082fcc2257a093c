// A test clock: timers run only when the test moves time forward, in time order, with the
// promise jobs they start settled before the next one. `settle` may wait for more than one turn
// (say, until a database has answered everything the timer asked).

const settle = () => new Promise((resolve) => setImmediate(resolve));

export function fakeClock({ settle: settled = settle } = {}) {
  let time = 0;
  let seq = 0;
  const pending = new Map();
  return {
    get now() {
      return time;
    },
    setTimeout(fn, ms = 0) {
      const id = ++seq;
      pending.set(id, { at: time + Math.max(0, Number(ms) || 0), fn, id });
      return id;
    },
    clearTimeout(id) {
      pending.delete(id);
    },
    get count() {
      return pending.size;
    },
    async advance(ms) {
      const end = time + ms;
      for (;;) {
        await settled();
        const next = [...pending.values()].sort((a, b) => a.at - b.at || a.id - b.id)[0];
        if (!next || next.at > end) break;
        pending.delete(next.id);
        time = next.at;
        next.fn();
      }
      time = end;
      await settled();
    },
  };
}

export { settle };
