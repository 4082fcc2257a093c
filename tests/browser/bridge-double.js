// A stand-in for the desktop shell in the browser tests. Added as an init script to every page, it
// installs the same global bridge object that the shell installs (its page side is the shell's own
// native/src/bridge.js, which the harness puts in at the mark near the end of this file when it loads it),
// answered by an in-memory shell that follows the shell's rules:
// the permission table by window label, the file scope with its ".." and link checks, picked files and
// folders added at run time, the URL scope, the app commands and the device plugin.
//
// Everything the stand-in keeps lives in the page origin's local storage, so every page of one test
// (one browser context) sees the same files, windows and records, and a reload is a restart. Events
// between pages travel over a BroadcastChannel.
//
// The window label: "?label=…" in the page address, else "mini-log" for mini.html, else "main".
//
// Tests steer it through window.vemoBridgeDouble (see the end of this file): queue dialog answers, put
// and read files, read the recorded app-command calls, notifications and opened addresses, send the
// shell's own events (tray, shortcut, close button).
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, 'vemoBridge')) return;
  if (!/^https?:$/.test(location.protocol)) return;
  try {
    localStorage.getItem('x');
  } catch (e) {
    return;
  }

  var STATE_KEY = '__vemoBridgeDouble.v1';
  var CHANNEL = 'vemo-bridge-double';
  var HOME = '/home/student';
  var DOCS = HOME + '/Documents';
  var CLOSE_EVENT = 'vemo://close-requested';
  var FLOATING = ['mini-log', 'mini-timer', 'mini-todo'];
  var BUILTIN_TRAY = {
    open: '\u0628\u0627\u0632 \u06a9\u0631\u062f\u0646 \u0648\u06cc\u0645\u0648',
    'mini-log': '\u062b\u0628\u062a \u0633\u0631\u06cc\u0639 \u0634\u0646\u0627\u0648\u0631',
    'mini-timer': '\u062a\u0627\u06cc\u0645\u0631 \u06a9\u0648\u0686\u06a9',
    'mini-todo': '\u06a9\u0627\u0631\u0647\u0627\u06cc \u0627\u0645\u0631\u0648\u0632',
    'timer-toggle': '\u0634\u0631\u0648\u0639 / \u062a\u0648\u0642\u0641 \u062a\u0627\u06cc\u0645\u0631',
    quit: '\u062e\u0631\u0648\u062c \u0627\u0632 \u0648\u06cc\u0645\u0648',
  };
  var TRAY_ORDER = ['open', 'mini-log', 'mini-timer', 'mini-todo', 'timer-toggle', 'quit'];
  var MINI_SIZES = { log: [400, 620], timer: [320, 220], todo: [340, 440] };
  var ANDROID_ACTIONS = ['takeAction', 'setLabels', 'overlayStatus', 'overlayRequest', 'bubbleStart', 'bubbleStop',
    'widgetUpdate', 'liveTimerShow', 'liveTimerHide', 'alarmSchedule', 'alarmCancel', 'alarmStatus',
    'exactAlarmRequest', 'batterySettings'];
  var PLUGIN_ARGS = {
    share: ['name', 'data', 'mime', 'title'],
    read_file: ['folder', 'name'],
    write_file: ['folder', 'name', 'data'],
    list_files: ['folder'],
    delete_file: ['folder', 'name'],
    pick_folder: [],
    android_call: ['name'],
  };
  var PLUGIN_PREFIX = 'plugin:vemo-device|';
  var ERRNO = {
    ENOENT: 'No such file or directory',
    EEXIST: 'File exists',
    ENOTDIR: 'Not a directory',
    EISDIR: 'Is a directory',
    ENOTEMPTY: 'Directory not empty',
  };

  // Which group may call what, {op: "main" | "floating" | "both"}: the shell's own table as the build
  // writes it (build/bridge-operations.json), put in at this mark by the harness. Everything else is refused
  // for every window; operations the shell lists but does not offer answer "unknown operation" once
  // allowed, as the shell does.
  var BOTH = 'both', MAIN = 'main', FLOAT = 'floating';
  var PERMISSIONS = /* BRIDGE_OPERATIONS */ {};

  function groupOf(label) {
    if (label === 'main') return MAIN;
    if (FLOATING.indexOf(label) >= 0) return FLOAT;
    return null;
  }
  function allowed(label, op) {
    var group = groupOf(label);
    var given = Object.prototype.hasOwnProperty.call(PERMISSIONS, op) ? PERMISSIONS[op] : null;
    return !!group && !!given && (given === BOTH || given === group);
  }

  function windowLabel() {
    var asked = new URLSearchParams(location.search).get('label');
    if (asked) return asked;
    return /\/mini\.html$/.test(location.pathname) ? 'mini-log' : 'main';
  }
  var LABEL = windowLabel();

  // --- state --------------------------------------------------------------------------------------------

  function now() {
    return Date.now();
  }

  function freshState() {
    var nodes = {};
    ['/', '/home', HOME].forEach(function (p) {
      nodes[p] = { t: 'd', m: now() };
    });
    return {
      nodes: nodes,
      scope: [],
      dialogAnswers: [],
      dialogRequests: [],
      calls: [],
      notifications: [],
      permission: 'granted',
      permissionOnRequest: 'granted',
      urls: [],
      urlError: null,
      windows: { main: { visible: true, minimized: false, onTop: false, focused: true } },
      closeListened: {},
      pendingClose: {},
      nextCloseId: 0,
      tray: Object.assign({}, BUILTIN_TRAY),
      shortcutOk: true,
      softwareRendering: false,
      quit: false,
      openPages: false,
      destroyed: [],
    };
  }

  function load() {
    var text = localStorage.getItem(STATE_KEY);
    if (text) {
      try {
        return JSON.parse(text);
      } catch (e) {
        // a broken record is a fresh start
      }
    }
    return freshState();
  }
  function save(state) {
    localStorage.setItem(STATE_KEY, JSON.stringify(state));
  }
  function update(fn) {
    var state = load();
    var result = fn(state);
    save(state);
    return result;
  }

  // --- answers ------------------------------------------------------------------------------------------

  function ok(value) {
    return { ok: true, value: value === undefined ? null : value };
  }
  function fail(error, code) {
    var r = { ok: false, error: error };
    if (code) r.code = code;
    return r;
  }
  function forbidden(text) {
    return fail(text, 'forbidden');
  }
  function notAllowed(op, label) {
    return forbidden('not allowed: ' + op + ' for the window "' + label + '"');
  }
  function badArgs(op, why) {
    return fail('invalid args for `' + op + '`: ' + why, 'invalid-args');
  }
  function errnoFailure(code, given) {
    return fail(ERRNO[code] + ': ' + given, code);
  }

  function typeText(v) {
    if (v === null || v === undefined) return 'null';
    if (typeof v === 'boolean') return 'a boolean';
    if (typeof v === 'number') return 'a number';
    if (typeof v === 'string') return 'a text';
    if (Array.isArray(v)) return 'a list';
    return 'an object';
  }
  function isObject(v) {
    return v !== null && typeof v === 'object' && !Array.isArray(v);
  }

  // Named arguments, failing as the shell's typed argument reader does; the first problem wins.
  function Args(command, args) {
    this.command = command;
    this.args = args;
    this.error = null;
  }
  Args.prototype.failWith = function (key, why) {
    if (!this.error) this.error = fail('invalid args `' + key + '` for command `' + this.command + '`: ' + why, 'invalid-args');
  };
  Args.prototype.has = function (key) {
    return isObject(this.args) && this.args[key] !== undefined && this.args[key] !== null;
  };
  Args.prototype.typed = function (key, required, kind, expected) {
    if (!isObject(this.args)) {
      this.failWith(key, 'the arguments are not an object');
      return undefined;
    }
    if (!this.has(key)) {
      if (required) this.failWith(key, 'missing required key ' + key + ' (' + expected + ')');
      return undefined;
    }
    var v = this.args[key];
    if (typeof v !== kind) {
      this.failWith(key, 'invalid type: ' + typeText(v) + ', expected ' + expected);
      return undefined;
    }
    return v;
  };
  Args.prototype.text = function (key, required) {
    return this.typed(key, required !== false, 'string', 'a text');
  };
  Args.prototype.bool = function (key, required) {
    return this.typed(key, required !== false, 'boolean', 'a boolean');
  };
  Args.prototype.number = function (key, required) {
    return this.typed(key, required !== false, 'number', 'a number');
  };
  Args.prototype.any = function (key) {
    return isObject(this.args) && this.args[key] !== undefined ? this.args[key] : null;
  };
  function notAnObject(command, args) {
    if (isObject(args)) return null;
    return fail('invalid args for command `' + command + '`: expected an object of named arguments, got ' + typeText(args),
      'invalid-args');
  }

  // --- paths and the scope ------------------------------------------------------------------------------

  function split(path) {
    return path.split('/').filter(function (p) {
      return p !== '';
    });
  }
  function parentOf(path) {
    var i = path.lastIndexOf('/');
    return i <= 0 ? '/' : path.slice(0, i);
  }
  function childOf(folder, name) {
    return folder === '/' ? '/' + name : folder + '/' + name;
  }
  function normalizePath(path) {
    if (typeof path !== 'string' || path === '' || path[0] !== '/' || path.indexOf('\0') >= 0) return null;
    var out = '';
    var parts = split(path);
    for (var i = 0; i < parts.length; i++) {
      if (parts[i] === '.') continue;
      if (parts[i] === '..') return null;
      out += '/' + parts[i];
    }
    return out || '/';
  }
  function resolveLinks(nodes, normalized) {
    var rest = split(normalized);
    var real = '/';
    var missing = false;
    var hops = 0;
    while (rest.length) {
      var part = rest.shift();
      if (part === '.') continue;
      if (part === '..') {
        real = parentOf(real);
        continue;
      }
      var next = childOf(real, part);
      if (missing) {
        real = next;
        continue;
      }
      var node = nodes[next];
      if (!node) {
        missing = true;
        real = next;
        continue;
      }
      if (node.t !== 'l') {
        real = next;
        continue;
      }
      if (++hops > 40) return null;
      if (node.to[0] === '/') real = '/';
      rest = split(node.to).concat(rest);
    }
    return real;
  }
  function isUnder(path, folder) {
    if (folder === '/') return true;
    return path.length > folder.length && path.slice(0, folder.length) === folder && path[folder.length] === '/';
  }
  function matches(kind, root, path) {
    if (kind === 'file') return path === root;
    if (kind === 'folder') return path === root || isUnder(path, root);
    return path === root || (path !== '/' && parentOf(path) === root);
  }
  function rules(state) {
    return [{ kind: 'entries', path: DOCS + '/Vemo Backups' }].concat(state.scope);
  }
  function checkScope(state, path) {
    var normalized = normalizePath(path);
    if (normalized === null) {
      return { ok: false, error: 'forbidden path: ' + path + ' (an absolute path without ".." is required)' };
    }
    var resolved;
    var list = rules(state);
    for (var i = 0; i < list.length; i++) {
      var rule = list[i];
      if (!matches(rule.kind, rule.path, normalized)) continue;
      if (resolved === undefined) resolved = resolveLinks(state.nodes, normalized);
      if (resolved === null) break;
      var root = resolveLinks(state.nodes, rule.path);
      if (root !== null && matches(rule.kind, root, resolved)) return { ok: true, resolved: resolved };
    }
    return { ok: false, error: 'forbidden path: ' + normalized };
  }
  function addToScope(state, kind, path) {
    var n = normalizePath(path);
    if (n === null) return;
    var known = state.scope.some(function (r) {
      return r.kind === kind && r.path === n;
    });
    if (!known) state.scope.push({ kind: kind, path: n });
  }

  function joinPaths(parts) {
    var absolute = false;
    var out = [];
    parts.forEach(function (part) {
      if (part[0] === '/') {
        absolute = true;
        out = [];
      }
      part.split('/').forEach(function (piece) {
        if (piece === '' || piece === '.') return;
        if (piece === '..') {
          if (out.length && out[out.length - 1] !== '..') out.pop();
          else if (!absolute) out.push(piece);
          return;
        }
        out.push(piece);
      });
    });
    var joined = (absolute ? '/' : '') + out.join('/');
    return joined === '' ? '.' : joined;
  }

  function urlAllowed(url) {
    for (var i = 0; i < url.length; i++) {
      var c = url.charCodeAt(i);
      if (c <= 0x20 || c === 0x7f) return false;
    }
    var m = /^([A-Za-z][A-Za-z0-9+.-]*):/.exec(url);
    if (!m) return false;
    var scheme = m[1].toLowerCase();
    var rest = url.slice(m[0].length);
    if (scheme === 'mailto' || scheme === 'tel') return true;
    if (scheme === 'http' || scheme === 'https') return rest.slice(0, 2) === '//';
    return false;
  }

  function validEventName(name) {
    return name.length > 0 && name.length <= 256 && /^[A-Za-z0-9\-\/:_]+$/.test(name);
  }

  // --- bytes --------------------------------------------------------------------------------------------

  function bytesToBase64(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }
  function base64ToBytes(text) {
    var raw = atob(text);
    var bytes = new Uint8Array(raw.length);
    for (var i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }
  function strictBase64(text) {
    if (text.length % 4 !== 0 || !/^[A-Za-z0-9+/]*={0,2}$/.test(text)) return null;
    try {
      return base64ToBytes(text);
    } catch (e) {
      return null;
    }
  }
  function utf8(text) {
    return new TextEncoder().encode(text);
  }
  function byteOrder(a, b) {
    var x = utf8(a), y = utf8(b);
    for (var i = 0; i < Math.min(x.length, y.length); i++) if (x[i] !== y[i]) return x[i] - y[i];
    return x.length - y.length;
  }

  // --- files --------------------------------------------------------------------------------------------

  function childrenOf(nodes, folder) {
    return Object.keys(nodes).filter(function (p) {
      return p !== '/' && parentOf(p) === folder;
    });
  }
  // The folder a new entry goes into: it must exist and be a folder.
  function parentProblem(nodes, real) {
    var parent = nodes[parentOf(real)];
    if (!parent) return 'ENOENT';
    if (parent.t !== 'd') return 'ENOTDIR';
    return null;
  }
  function fileOp(state, op, given, real, extra) {
    var nodes = state.nodes;
    var node = nodes[real];
    switch (op) {
      case 'fs:exists':
        return ok(!!node);
      case 'fs:mkdir': {
        if (!extra.recursive) {
          if (node) return errnoFailure('EEXIST', given);
          var problem = parentProblem(nodes, real);
          if (problem) return errnoFailure(problem, given);
          nodes[real] = { t: 'd', m: now() };
          return ok(null);
        }
        var path = '';
        var parts = split(real);
        for (var i = 0; i < parts.length; i++) {
          path += '/' + parts[i];
          if (!nodes[path]) nodes[path] = { t: 'd', m: now() };
          else if (nodes[path].t !== 'd') return errnoFailure('ENOTDIR', given);
        }
        return ok(null);
      }
      case 'fs:read_dir': {
        if (!node) return errnoFailure('ENOENT', given);
        if (node.t !== 'd') return errnoFailure('ENOTDIR', given);
        var entries = childrenOf(nodes, real).map(function (p) {
          var n = nodes[p];
          return { name: p.slice(p.lastIndexOf('/') + 1), isFile: n.t === 'f', isDirectory: n.t === 'd', isSymlink: n.t === 'l' };
        });
        entries.sort(function (a, b) {
          return byteOrder(a.name, b.name);
        });
        return ok(entries);
      }
      case 'fs:read_file':
      case 'fs:read_text_file': {
        if (!node) return errnoFailure('ENOENT', given);
        if (node.t === 'd') return errnoFailure('EISDIR', given);
        if (op === 'fs:read_file') return ok(node.d);
        return ok(new TextDecoder('utf-8').decode(base64ToBytes(node.d)));
      }
      case 'fs:remove': {
        if (!node) return errnoFailure('ENOENT', given);
        if (node.t === 'd' && childrenOf(nodes, real).length) return errnoFailure('ENOTEMPTY', given);
        delete nodes[real];
        return ok(null);
      }
      case 'fs:stat': {
        if (!node) return errnoFailure('ENOENT', given);
        return ok({ size: node.t === 'd' ? 4096 : base64ToBytes(node.d).length, mtime: node.m, isFile: node.t === 'f',
          isDirectory: node.t === 'd' });
      }
      default: {
        if (node && node.t === 'd') return errnoFailure('EISDIR', given);
        var problem2 = parentProblem(nodes, real);
        if (problem2) return errnoFailure(problem2, given);
        nodes[real] = { t: 'f', d: bytesToBase64(extra.bytes), m: now() };
        return ok(null);
      }
    }
  }

  // --- windows and events -------------------------------------------------------------------------------

  var channel = typeof BroadcastChannel === 'function' ? new BroadcastChannel(CHANNEL) : null;
  var bridgeDeliver = null;

  function deliverHere(message) {
    // Events arrive on their own turn, as they do from the shell.
    setTimeout(function () {
      if (bridgeDeliver) bridgeDeliver(JSON.stringify(message));
    }, 0);
  }
  function sendTo(target, message) {
    if (target === LABEL) deliverHere(message);
    else if (channel) channel.postMessage({ target: target, message: message });
  }
  if (channel) {
    channel.onmessage = function (e) {
      var m = e.data;
      if (!m) return;
      if (m.target === LABEL) {
        if (m.message) deliverHere(m.message);
        if (m.closePage) tryClosePage();
      }
    };
  }
  function deliverEvent(state, target, event, payload, source) {
    if (!state.windows[target]) return false;
    sendTo(target, { kind: 'event', event: event, payload: payload === undefined ? null : payload, source: source || null });
    return true;
  }

  function tryClosePage() {
    try {
      window.close();
    } catch (e) {
      // only pages the stand-in opened itself can close
    }
  }

  function destroyWindow(state, label) {
    if (!state.windows[label]) return;
    delete state.windows[label];
    delete state.closeListened[label];
    delete state.pendingClose[label];
    state.destroyed.push(label);
    if (label === 'main') {
      state.quit = true;
    } else if (label.slice(0, 5) === 'mini-') {
      deliverEvent(state, 'main', 'vemo-window-closed', { label: label }, null);
    }
    if (label === LABEL) setTimeout(tryClosePage, 0);
    else if (channel) channel.postMessage({ target: label, closePage: true });
  }

  // The close button: the page decides when it listens, else the window goes.
  function requestClose(state, label) {
    if (!state.windows[label]) return;
    if (!state.closeListened[label]) {
      destroyWindow(state, label);
      return;
    }
    if (state.pendingClose[label]) return;
    var id = ++state.nextCloseId;
    state.pendingClose[label] = id;
    sendTo(label, { kind: 'close-requested', id: id });
  }

  function showMain(state) {
    var main = state.windows.main;
    if (!main) return;
    main.visible = true;
    main.minimized = false;
    main.focused = true;
  }

  function trayChoice(state, id) {
    if (id === 'open') showMain(state);
    else if (id === 'quit') state.quit = true;
    else deliverEvent(state, 'main', 'vemo-tray', id, null);
  }

  // --- app commands and the device plugin -------------------------------------------------------------

  function appCommand(state, label, name, raw) {
    var a = new Args(name, raw);
    var bad = notAnObject(name, raw);
    if (bad) return bad;
    state.calls.push({ label: label, command: name, args: raw });
    if (name === 'main_show') {
      showMain(state);
      return ok(null);
    }
    if (name === 'mini_open' || name === 'mini_set_on_top') {
      var kind = a.text('kind');
      var onTop = a.bool('onTop');
      if (a.error) return a.error;
      var target = 'mini-' + kind;
      if (name === 'mini_set_on_top') {
        if (state.windows[target]) state.windows[target].onTop = onTop;
        return ok(null);
      }
      if (!Object.prototype.hasOwnProperty.call(MINI_SIZES, kind)) return fail('unknown window');
      var existing = state.windows[target];
      if (existing) {
        existing.visible = true;
        existing.minimized = false;
        existing.onTop = onTop;
        existing.focused = true;
        return ok(null);
      }
      state.windows[target] = { visible: true, minimized: false, onTop: onTop, focused: true,
        width: MINI_SIZES[kind][0], height: MINI_SIZES[kind][1] };
      if (state.openPages) window.open('/mini.html?label=' + encodeURIComponent(target), '_blank', 'noopener');
      return ok(null);
    }
    if (name === 'tray_texts') {
      if (!a.has('texts')) {
        return fail('invalid args `texts` for command `tray_texts`: missing required key texts (an object of texts)',
          'invalid-args');
      }
      var texts = raw.texts;
      if (!isObject(texts)) {
        return fail('invalid args `texts` for command `tray_texts`: invalid type: ' + typeText(texts) +
          ', expected an object of texts', 'invalid-args');
      }
      var keys = Object.keys(texts);
      for (var i = 0; i < keys.length; i++) {
        if (typeof texts[keys[i]] !== 'string') {
          return fail('invalid args `texts` for command `tray_texts`: invalid type: ' + typeText(texts[keys[i]]) +
            ' for `' + keys[i] + '`, expected a text', 'invalid-args');
        }
      }
      TRAY_ORDER.forEach(function (id) {
        if (Object.prototype.hasOwnProperty.call(texts, id)) state.tray[id] = texts[id];
      });
      return ok(null);
    }
    if (name === 'shortcut_state') return ok({ key: 'Ctrl+Shift+L', ok: state.shortcutOk === true });
    if (name === 'render_state') return ok({ software: state.softwareRendering === true });
    state.quit = true; // app_quit
    return ok(null);
  }

  function pluginCommand(name, raw) {
    if (!Object.prototype.hasOwnProperty.call(PLUGIN_ARGS, name)) {
      return fail('plugin vemo-device command ' + name + ' not found', 'unknown-command');
    }
    var bad = notAnObject(name, raw);
    if (bad) return bad;
    var a = new Args(name, raw);
    var request = {};
    var keys = PLUGIN_ARGS[name];
    for (var i = 0; i < keys.length; i++) {
      var v = a.text(keys[i]);
      if (a.error) return a.error;
      request[keys[i]] = v;
    }
    if (name === 'android_call' && ANDROID_ACTIONS.indexOf(request.name) < 0) return fail('not allowed');
    return fail('only on Android');
  }

  function invoke(state, label, args) {
    var a = new Args('invoke', args);
    var command = a.text('command');
    if (a.error) return a.error;
    var commandArgs = args.args === undefined || args.args === null ? {} : args.args;
    if (['main_show', 'mini_open', 'mini_set_on_top', 'tray_texts', 'shortcut_state', 'render_state',
      'app_quit'].indexOf(command) >= 0) {
      return appCommand(state, label, command, commandArgs);
    }
    if (command.indexOf(PLUGIN_PREFIX) === 0) {
      var name = command.slice(PLUGIN_PREFIX.length);
      var permitted = Object.prototype.hasOwnProperty.call(PLUGIN_ARGS, name) ? allowed(label, command) : label === 'main';
      if (!permitted) return notAllowed(command, label);
      state.calls.push({ label: label, command: command, args: commandArgs });
      return pluginCommand(name, commandArgs);
    }
    return fail('command ' + command + ' not found', 'unknown-command');
  }

  // --- the shell's dispatcher -------------------------------------------------------------------------

  var FILE_OPS = ['fs:exists', 'fs:mkdir', 'fs:read_dir', 'fs:read_file', 'fs:read_text_file', 'fs:remove', 'fs:stat',
    'fs:write_file', 'fs:write_text_file'];
  var WINDOW_OPS = ['window:show', 'window:hide', 'window:unminimize', 'window:set_focus', 'window:destroy', 'window:close',
    'window:set_always_on_top'];

  function dialog(state, label, op, args) {
    var a = new Args(op, args);
    var request = {
      save: op === 'dialog:save',
      multiple: a.bool('multiple', false) === true,
      directory: a.bool('directory', false) === true,
      recursive: a.bool('recursive', false) !== false,
      title: a.text('title', false) || '',
      defaultPath: a.text('defaultPath', false),
    };
    if (a.error) return a.error;
    var filters = a.any('filters');
    var fine = filters === null || (Array.isArray(filters) && filters.every(function (f) {
      return isObject(f) && typeof f.name === 'string' && Array.isArray(f.extensions) &&
        f.extensions.every(function (e) {
          return typeof e === 'string';
        });
    }));
    if (!fine) return badArgs(op, '`filters` must be a list of {name, extensions}');
    request.filters = filters || [];
    if (request.save) request.multiple = request.directory = false;
    if (request.defaultPath === undefined) delete request.defaultPath;
    request.label = label;
    state.dialogRequests.push(request);
    var answer = state.dialogAnswers.length ? state.dialogAnswers.shift() : null;
    if (answer && typeof answer === 'object' && !Array.isArray(answer) && answer.error) return fail(answer.error);
    var paths = answer === null || answer === undefined ? null : Array.isArray(answer) ? answer : [answer];
    if (!paths || !paths.length) return ok(null);
    paths.forEach(function (p) {
      addToScope(state, request.directory ? (request.recursive ? 'folder' : 'entries') : 'file', p);
    });
    return ok(request.multiple ? paths : paths[0]);
  }

  function dispatch(state, label, op, args) {
    if (op === 'invoke') return invoke(state, label, args);
    if (!allowed(label, op)) return notAllowed(op, label);
    var a = new Args(op, args);
    if (op === 'event:emit_to' || op === 'event:emit') {
      var event = a.text('event');
      var target = op === 'event:emit_to' ? a.text('target') : '';
      if (a.error) return a.error;
      if (!validEventName(event)) {
        return badArgs(op, 'an event name may hold only letters, digits, "-", "/", ":" and "_"');
      }
      if (event === CLOSE_EVENT) return badArgs(op, 'that event belongs to the shell');
      var payload = a.any('payload');
      if (op === 'event:emit_to') deliverEvent(state, target, event, payload, label);
      else Object.keys(state.windows).forEach(function (l) {
        deliverEvent(state, l, event, payload, label);
      });
      return ok(null);
    }
    if (op === 'event:listen' || op === 'event:unlisten') {
      var name = a.text('event');
      if (a.error) return a.error;
      if (name === CLOSE_EVENT) {
        state.closeListened[label] = op === 'event:listen';
        if (op === 'event:unlisten') delete state.pendingClose[label];
      }
      return ok(null);
    }
    if (op === 'event:answer_close_request') {
      var id = a.number('id');
      var close = a.bool('close');
      if (a.error) return a.error;
      if (state.pendingClose[label] && state.pendingClose[label] === Math.trunc(id)) {
        delete state.pendingClose[label];
        if (close) destroyWindow(state, label);
      }
      return ok(null);
    }
    if (WINDOW_OPS.indexOf(op) >= 0) {
      var flag = false;
      if (op === 'window:set_always_on_top') {
        flag = a.bool('onTop');
        if (a.error) return a.error;
      }
      var w = state.windows[label];
      if (!w) return fail('unknown window');
      if (op === 'window:show') w.visible = true;
      else if (op === 'window:hide') w.visible = false;
      else if (op === 'window:unminimize') w.minimized = false;
      else if (op === 'window:set_focus') w.focused = true;
      else if (op === 'window:set_always_on_top') w.onTop = flag;
      else if (op === 'window:destroy') destroyWindow(state, label);
      else requestClose(state, label);
      return ok(null);
    }
    if (op === 'path:document_dir') return ok(DOCS);
    if (op === 'path:join') {
      var parts = a.any('parts');
      if (!Array.isArray(parts) || !parts.every(function (p) {
        return typeof p === 'string';
      })) {
        return badArgs(op, '`parts` must be a list of texts');
      }
      return ok(joinPaths(parts));
    }
    if (op === 'dialog:open' || op === 'dialog:save') return dialog(state, label, op, args);
    if (op.slice(0, 3) === 'fs:') {
      if (FILE_OPS.indexOf(op) < 0) return fail('unknown operation ' + op, 'unknown-command');
      var path = a.text('path');
      var extra = {};
      if (op === 'fs:mkdir') extra.recursive = a.bool('recursive', false) === true;
      if (op === 'fs:write_text_file') {
        var text = a.text('text');
        if (text !== undefined) extra.bytes = utf8(text);
      }
      if (op === 'fs:write_file') {
        var data = a.text('data');
        if (data !== undefined) {
          extra.bytes = strictBase64(data);
          if (extra.bytes === null && !a.error) return badArgs(op, '`data` must be base64 text');
        }
      }
      if (a.error) return a.error;
      var check = checkScope(state, path);
      if (!check.ok) return forbidden(check.error);
      return fileOp(state, op, path, check.resolved, extra);
    }
    if (op === 'notification:is_permission_granted') return ok(state.permission === 'granted');
    if (op === 'notification:request_permission') {
      if (state.permission === 'default') state.permission = state.permissionOnRequest;
      return ok(state.permission === 'granted' ? 'granted' : 'denied');
    }
    if (op === 'notification:notify') {
      var title = a.text('title');
      var body = a.text('body', false);
      if (a.error) return a.error;
      if (state.permission !== 'granted') return forbidden('notifications are not available on this system');
      state.notifications.push({ title: title, body: body === undefined ? '' : body });
      return ok(null);
    }
    if (op === 'opener:open_url') {
      var url = a.text('url');
      if (a.error) return a.error;
      if (!urlAllowed(url)) return forbidden('not allowed to open the URL: ' + url);
      if (state.urlError) return fail(state.urlError);
      state.urls.push(url);
      return ok(null);
    }
    return fail('unknown operation ' + op, 'unknown-command');
  }

  function post(text) {
    var request;
    try {
      request = JSON.parse(text);
    } catch (e) {
      request = null;
    }
    var answer;
    if (!isObject(request) || typeof request.op !== 'string') {
      answer = fail('bad bridge request: expected {"op": text, "args": object}', 'invalid-args');
    } else {
      var args = request.args === undefined || request.args === null ? {} : request.args;
      answer = isObject(args)
        ? update(function (state) {
          return dispatch(state, LABEL, request.op, args);
        })
        : badArgs(request.op, 'the arguments must be an object');
    }
    // Answers come back on a later turn, as the shell's do.
    return new Promise(function (resolve) {
      setTimeout(function () {
        resolve(JSON.stringify(answer));
      }, 0);
    });
  }

  // This page is an open window; a floating page that goes away is a destroyed window.
  update(function (state) {
    if (!state.windows[LABEL]) state.windows[LABEL] = { visible: true, minimized: false, onTop: false, focused: true };
    delete state.closeListened[LABEL];
    delete state.pendingClose[LABEL];
  });
  if (LABEL !== 'main') {
    addEventListener('pagehide', function (e) {
      if (e.persisted) return;
      update(function (state) {
        destroyWindow(state, LABEL);
      });
    });
  }

  // --- the tests' handle --------------------------------------------------------------------------------

  function toStoredBytes(content) {
    if (typeof content === 'string') return utf8(content);
    if (content instanceof Uint8Array) return content;
    if (Array.isArray(content)) return Uint8Array.from(content);
    if (content instanceof ArrayBuffer) return new Uint8Array(content);
    throw new TypeError('content must be text or bytes');
  }
  function ensureFolders(nodes, folder) {
    var path = '';
    split(folder).forEach(function (part) {
      path += '/' + part;
      if (!nodes[path]) nodes[path] = { t: 'd', m: now() };
    });
  }
  function copy(v) {
    return JSON.parse(JSON.stringify(v));
  }

  var control = {
    label: LABEL,
    documents: DOCS,
    // Forgets everything: files, scope, windows, records. `options` overrides parts of the fresh state
    // (openPages, permission, permissionOnRequest, shortcutOk, softwareRendering, urlError).
    reset: function (options) {
      var state = freshState();
      Object.assign(state, options || {});
      if (!state.windows[LABEL]) state.windows[LABEL] = { visible: true, minimized: false, onTop: false, focused: true };
      save(state);
    },
    configure: function (options) {
      update(function (state) {
        Object.assign(state, options || {});
      });
    },
    state: function () {
      return copy(load());
    },
    // The next dialog's answer: a path, a list of paths, null (cancelled) or { error }.
    queueDialog: function (answer) {
      update(function (state) {
        state.dialogAnswers.push(answer === undefined ? null : answer);
      });
    },
    dialogRequests: function () {
      return copy(load().dialogRequests);
    },
    putFile: function (path, content) {
      var bytes = toStoredBytes(content);
      update(function (state) {
        ensureFolders(state.nodes, parentOf(path));
        state.nodes[path] = { t: 'f', d: bytesToBase64(bytes), m: now() };
      });
    },
    putFolder: function (path) {
      update(function (state) {
        ensureFolders(state.nodes, path);
      });
    },
    symlink: function (path, target) {
      update(function (state) {
        ensureFolders(state.nodes, parentOf(path));
        state.nodes[path] = { t: 'l', to: target, m: now() };
      });
    },
    // The bytes at a path (links not followed), or null.
    fileBytes: function (path) {
      var node = load().nodes[path];
      return node && node.t === 'f' ? base64ToBytes(node.d) : null;
    },
    fileText: function (path) {
      var bytes = control.fileBytes(path);
      return bytes ? new TextDecoder('utf-8').decode(bytes) : null;
    },
    paths: function () {
      return Object.keys(load().nodes).sort(byteOrder);
    },
    scope: function () {
      return copy(load().scope);
    },
    calls: function () {
      return copy(load().calls);
    },
    notifications: function () {
      return copy(load().notifications);
    },
    openedUrls: function () {
      return copy(load().urls);
    },
    windows: function () {
      return copy(load().windows);
    },
    trayLabels: function () {
      var tray = load().tray;
      return TRAY_ORDER.map(function (id) {
        return { id: id, label: tray[id] };
      });
    },
    quitRequested: function () {
      return load().quit === true;
    },
    // The shell's own events.
    chooseTray: function (id) {
      update(function (state) {
        trayChoice(state, String(id));
      });
    },
    pressShortcut: function () {
      update(function (state) {
        deliverEvent(state, 'main', 'vemo-tray', 'mini-log', null);
      });
    },
    emitFromShell: function (target, event, payload) {
      update(function (state) {
        deliverEvent(state, target, event, payload, null);
      });
    },
    requestClose: function (label) {
      update(function (state) {
        requestClose(state, label || LABEL);
      });
    },
  };
  Object.defineProperty(window, 'vemoBridgeDouble', { value: Object.freeze(control), enumerable: false });

  // The page side, exactly as the shell installs it: the harness puts native/src/bridge.js here.
  /* BRIDGE_PAGE_SIDE */

  installVemoBridge(LABEL, post);
  bridgeDeliver = window.vemoBridge.deliver;
})();
