// The front end's only way to the desktop shell. The shell installs one global bridge object in every
// page before the page's scripts run; this module wraps it. Outside the desktop program (a plain browser)
// every call fails with the code "unavailable" and listening does nothing.

const UNAVAILABLE = 'the desktop shell is not available here';

function bridge() {
  const b = globalThis.vemoBridge;
  return b && typeof b.call === 'function' ? b : null;
}

function call(op, args = {}) {
  const b = bridge();
  if (!b) {
    const error = new Error(UNAVAILABLE);
    error.code = 'unavailable';
    return Promise.reject(error);
  }
  return b.call(op, args);
}

// Whether this page runs inside the desktop program.
export function hasShell() {
  return bridge() !== null;
}

// This window's label ("main", "mini-log", "mini-timer", "mini-todo"), or null outside the program.
export function currentLabel() {
  const b = bridge();
  return b ? b.label : null;
}

// A native command with one object of named arguments.
export function invoke(command, args = {}) {
  return call('invoke', { command: String(command), args });
}

// --- events between windows ---------------------------------------------------------------------------

export function emitTo(label, event, payload = null) {
  return call('event:emit_to', { target: String(label), event: String(event), payload });
}

// `fn(payload, { event, source })` for every event of that name sent to this window; `source` is the
// sending window's label, null for the shell's own events. Returns the function that stops listening.
export function listen(event, fn) {
  const b = bridge();
  return b ? b.listen(event, fn) : () => {};
}

// --- this window --------------------------------------------------------------------------------------

export function hideWindow() {
  return call('window:hide');
}

export function showWindow() {
  return call('window:show');
}

export function destroyWindow() {
  return call('window:destroy');
}

// A floating window closing itself, as its close button would.
export function closeWindow() {
  return call('window:close');
}

export function setAlwaysOnTop(onTop) {
  return call('window:set_always_on_top', { onTop: onTop === true });
}

// `fn(event)` when the student asks to close this window; `event.preventDefault()` keeps it open. The
// window waits for every handler (a returned promise included) before it closes. Returns the function
// that removes the handler.
export function onCloseRequested(fn) {
  const b = bridge();
  return b ? b.onCloseRequested(fn) : () => {};
}

// --- dialogs ------------------------------------------------------------------------------------------

// The picked path, a list of paths when `multiple`, or null when the student cancelled. A picked file, or
// a picked folder with everything below it, may then be read and written.
export function dialogOpen({ multiple = false, directory = false, recursive = true, filters = [], defaultPath, title } = {}) {
  const args = { multiple: multiple === true, directory: directory === true, recursive: recursive !== false, filters };
  if (defaultPath) args.defaultPath = String(defaultPath);
  if (title) args.title = String(title);
  return call('dialog:open', args);
}

// The chosen path, or null when the student cancelled.
export function dialogSave({ defaultPath, filters = [], title } = {}) {
  const args = { filters };
  if (defaultPath) args.defaultPath = String(defaultPath);
  if (title) args.title = String(title);
  return call('dialog:save', args);
}

// --- files --------------------------------------------------------------------------------------------

const CHUNK = 0x8000;

function toBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  if (Array.isArray(data)) return Uint8Array.from(data);
  throw new TypeError('bytes must be a Uint8Array, an ArrayBuffer or a list of numbers');
}

function bytesToBase64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += CHUNK) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK));
  }
  return btoa(text);
}

function base64ToBytes(text) {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

export function exists(path) {
  return call('fs:exists', { path: String(path) });
}

export function mkdir(path, { recursive = false } = {}) {
  return call('fs:mkdir', { path: String(path), recursive: recursive === true });
}

// [{ name, isFile, isDirectory, isSymlink }] by name.
export function readDir(path) {
  return call('fs:read_dir', { path: String(path) });
}

export async function readFile(path) {
  return base64ToBytes(await call('fs:read_file', { path: String(path) }));
}

export function readTextFile(path) {
  return call('fs:read_text_file', { path: String(path) });
}

// A file or an empty folder.
export function remove(path) {
  return call('fs:remove', { path: String(path) });
}

// { size, mtime (epoch ms), isFile, isDirectory }
export function stat(path) {
  return call('fs:stat', { path: String(path) });
}

export async function writeFile(path, bytes) {
  const data = bytesToBase64(toBytes(bytes));
  return call('fs:write_file', { path: String(path), data });
}

export function writeTextFile(path, text) {
  return call('fs:write_text_file', { path: String(path), text: String(text) });
}

// --- paths --------------------------------------------------------------------------------------------

export function documentDir() {
  return call('path:document_dir');
}

export function join(...parts) {
  return call('path:join', { parts: parts.map(String) });
}

// --- notifications ------------------------------------------------------------------------------------

export function isPermissionGranted() {
  return call('notification:is_permission_granted');
}

// "granted" or "denied".
export function requestPermission() {
  return call('notification:request_permission');
}

export function sendNotification(options) {
  const { title, body } = typeof options === 'string' ? { title: options } : options || {};
  const args = { title: String(title ?? '') };
  if (body != null) args.body = String(body);
  return call('notification:notify', args);
}

// --- the default browser ------------------------------------------------------------------------------

// Web, e-mail and telephone addresses only.
export function openUrl(url) {
  return call('opener:open_url', { url: String(url) });
}
