// Window ends for Node tests of the messages between windows: each end is the event bridge of one
// window (`label`, `emitTo`, `listen`), delivering on a later turn with the sender's label as the
// shell does; `shell(target, event, payload)` sends the shell's own events (source null).
//
//   const bus = windowBus();
//   const main = bus.end('main'), mini = bus.end('mini-log');
//   bus.sent                       every message handed over: { target, event, payload, source }
//   bus.close('mini-log')          that window is gone: messages to it are lost

export function windowBus() {
  const windows = new Map();
  const sent = [];

  function deliver(target, event, payload, source) {
    sent.push({ target, event, payload, source });
    const listeners = windows.get(target);
    if (!listeners) return;
    const copy = structuredClone(payload);
    setImmediate(() => {
      for (const fn of [...(listeners.get(event) ?? [])]) fn(copy, { event, source });
    });
  }

  function end(label) {
    const listeners = new Map();
    windows.set(label, listeners);
    return {
      label,
      emitTo: async (target, event, payload) => deliver(target, event, payload, label),
      listen(event, fn) {
        if (!listeners.has(event)) listeners.set(event, new Set());
        const entry = (payload, info) => fn(payload, info);
        listeners.get(event).add(entry);
        return () => listeners.get(event)?.delete(entry);
      },
    };
  }

  return {
    end,
    sent,
    shell: (target, event, payload) => deliver(target, event, payload, null),
    close: (label) => windows.delete(label),
  };
}
