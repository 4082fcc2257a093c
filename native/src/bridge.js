function installVemoBridge(LABEL, post) {
  // The page's side of the script bridge, installed before the page's own scripts. `post` hands one JSON
  // text to the shell and resolves with the shell's JSON answer. The same text runs in the browser tests'
  // stand-in for the shell, so both sides meet exactly this object.
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, 'vemoBridge')) return;

  var CLOSE_EVENT = 'vemo://close-requested';
  var listeners = new Map();
  var closeHandlers = new Set();

  function failure(reply) {
    var error = new Error(reply && typeof reply.error === 'string' ? reply.error : 'the shell gave no answer');
    if (reply && typeof reply.code === 'string') error.code = reply.code;
    return error;
  }

  function call(op, args) {
    var text;
    try {
      text = JSON.stringify({ op: String(op), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(e);
    }
    return Promise.resolve()
      .then(function () {
        return post(text);
      })
      .then(function (answer) {
        var reply = typeof answer === 'string' ? JSON.parse(answer) : answer;
        if (reply && reply.ok === true) return reply.value === undefined ? null : reply.value;
        throw failure(reply);
      });
  }

  function report(error) {
    // A listener's failure must not stop the others; it still surfaces as the page's own error.
    setTimeout(function () {
      throw error;
    }, 0);
  }

  // Every event addressed to this window reaches the page; listening is only the page's own bookkeeping.
  function listen(event, fn) {
    var name = String(event);
    if (typeof fn !== 'function') throw new TypeError('listen needs a function');
    var set = listeners.get(name);
    if (!set) listeners.set(name, (set = new Set()));
    var entry = { fn: fn };
    set.add(entry);
    var done = false;
    return function unlisten() {
      if (done) return;
      done = true;
      set.delete(entry);
      if (set.size === 0 && listeners.get(name) === set) listeners.delete(name);
    };
  }

  // The window's close button waits for the page while at least one handler is registered.
  function onCloseRequested(fn) {
    if (typeof fn !== 'function') throw new TypeError('onCloseRequested needs a function');
    var entry = { fn: fn };
    closeHandlers.add(entry);
    if (closeHandlers.size === 1) call('event:listen', { event: CLOSE_EVENT }).catch(report);
    var done = false;
    return function unlisten() {
      if (done) return;
      done = true;
      closeHandlers.delete(entry);
      if (closeHandlers.size === 0) call('event:unlisten', { event: CLOSE_EVENT }).catch(report);
    };
  }

  function closeRequested(id) {
    var prevented = false;
    var event = Object.freeze({
      label: LABEL,
      preventDefault: function () {
        prevented = true;
      },
      isPreventDefault: function () {
        return prevented;
      },
    });
    var handlers = Array.from(closeHandlers);
    var chain = Promise.resolve();
    handlers.forEach(function (entry) {
      chain = chain.then(function () {
        return Promise.resolve()
          .then(function () {
            return entry.fn(event);
          })
          .catch(report);
      });
    });
    // With no handler left by now the window simply closes.
    return chain.then(function () {
      return call('event:answer_close_request', { id: id, close: !prevented });
    });
  }

  function deliver(message) {
    var m = typeof message === 'string' ? JSON.parse(message) : message;
    if (!m || typeof m !== 'object') return;
    if (m.kind === 'close-requested') {
      closeRequested(m.id).catch(report);
      return;
    }
    if (m.kind !== 'event') return;
    var set = listeners.get(m.event);
    if (!set) return;
    var info = Object.freeze({ event: m.event, source: m.source === undefined ? null : m.source });
    Array.from(set).forEach(function (entry) {
      try {
        entry.fn(m.payload === undefined ? null : m.payload, info);
      } catch (e) {
        report(e);
      }
    });
  }

  var bridge = Object.freeze({
    label: LABEL,
    call: call,
    listen: listen,
    onCloseRequested: onCloseRequested,
    deliver: deliver,
  });
  Object.defineProperty(window, 'vemoBridge', { value: bridge, enumerable: false, configurable: false, writable: false });
}
