// Inside the database worker only. Where the web view has origin-private
// storage but no working synchronous access handles (WebKitGTK answers
// createSyncAccessHandle with NotSupportedError), the shell keeps the files
// instead, behind "/__vemo/fs/" on the page's own origin, and this module puts
// the small part of the origin-private file-system interface that SQLite's
// pooled file system uses on top of it. SQLite's code then runs unchanged.
//
// The shell's store is one flat folder, so the directory tree is mapped onto
// file names: the path parts are joined with "~", and inside a part "%" is
// written "%25" and "~" "%7E" (so "a~b" names file "b" in folder "a", and the
// pool's ".vemo/.opaque/x1y2" is stored as ".vemo~.opaque~x1y2"). Folders are
// not stored: a folder exists while a file lies under it, or after it was made
// by this page.
//
// An access handle keeps the file in memory, read from the shell a block at a
// time as it is first needed (a large file would take long to read whole, and
// opening the database reads little of it). Writes are buffered until the next
// flush or truncate, which sends them as one "sync" request; nothing counts
// as flushed before the shell answered 200, and a flush that failed keeps its
// changes for the next one.

const BASE = '/__vemo/fs/';
const PAGE = 4096;
// The shell answers at most one block to a read.
const BLOCK = 256 * 1024;
const SEP = '~';

function fsError(name, message) {
  if (typeof DOMException === 'function') return new DOMException(message, name);
  const e = new Error(message);
  e.name = name;
  return e;
}

const encodePart = (p) => p.replace(/%/g, '%25').replace(/~/g, '%7E');
const decodePart = (p) => p.replace(/%7E/gi, '~').replace(/%25/g, '%');
const flatName = (parts) => parts.map(encodePart).join(SEP);

function checkPart(name) {
  if (typeof name !== 'string' || name === '' || name === '.' || name === '..' || /[/\\\0]/.test(name)) {
    throw new TypeError(`invalid file name: ${name}`);
  }
}

function query(params) {
  const q = Object.entries(params ?? {}).map(([k, v]) => `${encodeURIComponent(k)}=${encodeURIComponent(v)}`);
  return q.length ? `?${q.join('&')}` : '';
}

/** A synchronous request to the shell's file store. */
function request(method, path, params, { body = null, binary = false } = {}) {
  const xhr = new XMLHttpRequest();
  const url = new URL(BASE + path + query(params), globalThis.location?.href);
  xhr.open(method, url.href, false);
  if (binary) xhr.responseType = 'arraybuffer';
  try {
    xhr.send(body);
  } catch (e) {
    throw fsError('NetworkError', `file store unreachable: ${e?.message ?? e}`);
  }
  return {
    status: xhr.status,
    text: binary ? '' : String(xhr.responseText ?? ''),
    bytes: binary && xhr.response ? new Uint8Array(xhr.response) : null,
  };
}

// The status tells what went wrong; only where it says nothing more is a
// name at the start of the shell's text ("InvalidStateError: …") taken.
function failure(res, what) {
  const text = res.text || `file store answered ${res.status}`;
  if (res.status === 404) return fsError('NotFoundError', `${what}: not found`);
  if (res.status === 409) return fsError('NoModificationAllowedError', text);
  const m = /^(\w+Error):/.exec(text);
  return fsError(m ? m[1] : 'InvalidModificationError', text);
}

function listEntries() {
  const res = request('GET', 'list');
  if (res.status !== 200) throw failure(res, 'list');
  const list = JSON.parse(res.text);
  return Array.isArray(list) ? list.map((f) => ({ name: String(f.name), size: Number(f.size) || 0 })) : [];
}

const listFiles = () => listEntries().map((f) => f.name);

// The part of a File that reading the start of a file needs: its size, and
// the bytes of a range, read from the shell without opening a handle.
class StoreFile {
  #from;
  #to;

  constructor(name, from, to) {
    this.name = name;
    this.size = Math.max(0, to - from);
    this.#from = from;
    this.#to = to;
  }

  slice(start = 0, end = this.size) {
    const at = (n) => Math.min(this.#to, this.#from + Math.max(0, n));
    return new StoreFile(this.name, at(start), at(end));
  }

  async arrayBuffer() {
    const offset = this.#from;
    const end = this.#to;
    if (end <= offset) return new ArrayBuffer(0);
    const res = request('GET', 'read', { name: this.name, offset, length: end - offset }, { binary: true });
    if (res.status !== 200) throw failure(res, this.name);
    return res.bytes.slice().buffer;
  }
}

const asBytes = (view) => (view instanceof Uint8Array
  ? view
  : new Uint8Array(view.buffer ?? view, view.byteOffset ?? 0, view.byteLength));

function encodeOps(ops) {
  let total = 0;
  for (const op of ops) total += op.kind === 1 ? 13 + op.bytes.byteLength : 9;
  const body = new Uint8Array(total);
  const dv = new DataView(body.buffer);
  let at = 0;
  for (const op of ops) {
    dv.setUint8(at, op.kind);
    if (op.kind === 1) {
      dv.setFloat64(at + 1, op.offset, true);
      dv.setUint32(at + 9, op.bytes.byteLength, true);
      body.set(op.bytes, at + 13);
      at += 13 + op.bytes.byteLength;
    } else {
      dv.setFloat64(at + 1, op.size, true);
      at += 9;
    }
  }
  return body;
}

class SyncAccessHandle {
  #store;
  #name;
  #handle;
  #data;
  #size;
  #disk; // the size the shell last confirmed
  // Bytes below #source that are not yet in memory are still the shell's as
  // opened; every page that was written or truncated is in memory.
  #source;
  #present; // 1 for each page below #source that is in memory
  #truncLow = Infinity; // lowest size truncated to since the last flush
  #dirty = new Set(); // pages written since the last flush
  #pos = 0;
  #closed = false;

  constructor(store, name, handle, size) {
    this.#store = store;
    this.#name = name;
    this.#handle = handle;
    this.#size = size;
    this.#disk = size;
    this.#source = size;
    this.#present = new Uint8Array(Math.ceil(size / PAGE));
    this.#data = new Uint8Array(Math.max(PAGE, size));
  }

  // Brings the shell's bytes of the pages over [from, end) that are not in
  // memory yet, a block at a time (the most that one read answers); pages of
  // the block that were written meanwhile keep their new bytes.
  #load(from, end) {
    const last = Math.min(end, this.#source);
    if (from >= last) return;
    const stop = Math.ceil(last / PAGE);
    for (let p = Math.floor(from / PAGE); p < stop; p++) {
      if (this.#present[p]) continue;
      const offset = Math.floor((p * PAGE) / BLOCK) * BLOCK;
      const length = Math.min(offset + BLOCK, this.#source) - offset;
      const res = request('GET', 'read', { name: this.#name, offset, length }, { binary: true });
      if (res.status !== 200) throw failure(res, this.#name);
      if ((res.bytes?.byteLength ?? 0) !== length) {
        throw fsError('InvalidStateError', `file store gave ${res.bytes?.byteLength ?? 0} bytes of ${this.#name}, expected ${length}`);
      }
      for (let q = offset / PAGE, at = 0; at < length; q++, at += PAGE) {
        if (this.#present[q]) continue;
        this.#data.set(res.bytes.subarray(at, Math.min(at + PAGE, length)), offset + at);
        this.#present[q] = 1;
      }
    }
  }

  #open() {
    if (this.#closed) throw fsError('InvalidStateError', 'the access handle is closed');
  }

  // Bytes from #size to the end of #data are always zero.
  #reserve(n) {
    if (n <= this.#data.byteLength) return;
    let cap = this.#data.byteLength;
    while (cap < n) cap *= 2;
    const next = new Uint8Array(cap);
    next.set(this.#data.subarray(0, this.#size));
    this.#data = next;
  }

  read(view, { at } = {}) {
    this.#open();
    const dst = asBytes(view);
    const from = at === undefined ? this.#pos : Number(at);
    const n = Math.max(0, Math.min(dst.byteLength, this.#size - from));
    if (n > 0) {
      this.#load(from, from + n);
      dst.set(this.#data.subarray(from, from + n));
    }
    this.#pos = from + n;
    return n;
  }

  write(view, { at } = {}) {
    this.#open();
    const src = asBytes(view);
    const from = at === undefined ? this.#pos : Number(at);
    const end = from + src.byteLength;
    // Only the pages the write covers in part need their other bytes: a
    // checkpoint writes whole pages, and reading their blocks first would cost
    // a request each.
    const head = Math.ceil(from / PAGE);
    const tail = Math.floor(end / PAGE);
    if (head > tail) {
      this.#load(from, end);
    } else {
      this.#load(from, head * PAGE);
      this.#load(tail * PAGE, end);
      this.#present.fill(1, head, Math.min(tail, this.#present.length));
    }
    this.#reserve(end);
    this.#data.set(src, from);
    if (end > this.#size) this.#size = end;
    for (let p = Math.floor(from / PAGE); p * PAGE < end; p++) this.#dirty.add(p);
    this.#pos = end;
    return src.byteLength;
  }

  truncate(size) {
    this.#open();
    const n = Number(size);
    if (!Number.isSafeInteger(n) || n < 0) throw new TypeError(`invalid size: ${size}`);
    const shrinks = n < this.#size;
    if (shrinks) {
      this.#load(n, n + 1);
      this.#source = Math.min(this.#source, n);
      this.#data.fill(0, n, this.#size);
      this.#truncLow = Math.min(this.#truncLow, n);
    } else {
      this.#reserve(n);
    }
    this.#size = n;
    if (this.#pos > n) this.#pos = n;
    // A shrinking truncate goes to the shell at once (with what was written
    // before it): an emptied log left long on disk would be read again whole
    // at the next start.
    if (shrinks) this.#sync();
  }

  getSize() {
    this.#open();
    return this.#size;
  }

  flush() {
    this.#open();
    this.#sync();
  }

  #sync() {
    const size = this.#size;
    const truncated = Math.min(this.#truncLow, this.#disk);
    if (truncated === this.#disk && size === this.#disk && this.#dirty.size === 0) return;
    const ops = [];
    let disk = this.#disk;
    if (truncated < disk) {
      ops.push({ kind: 2, size: truncated });
      disk = truncated;
    }
    if (size !== disk) ops.push({ kind: 2, size });
    const pages = [...this.#dirty].sort((a, b) => a - b);
    for (let i = 0; i < pages.length; ) {
      let j = i;
      while (j + 1 < pages.length && pages[j + 1] === pages[j] + 1) j++;
      const start = pages[i] * PAGE;
      const end = Math.min((pages[j] + 1) * PAGE, size);
      if (end > start) ops.push({ kind: 1, offset: start, bytes: this.#data.subarray(start, end) });
      i = j + 1;
    }
    const res = request('POST', 'sync', { handle: this.#handle }, { body: encodeOps(ops) });
    if (res.status !== 200) throw failure(res, this.#name);
    const answered = Number(JSON.parse(res.text)?.size);
    if (answered !== size) {
      throw fsError('InvalidStateError', `file store holds ${answered} bytes of ${this.#name}, expected ${size}`);
    }
    this.#disk = size;
    this.#truncLow = Infinity;
    this.#dirty.clear();
  }

  close() {
    if (this.#closed) return;
    this.#sync();
    this.#closed = true;
    this.#store.held.delete(this.#name);
    request('POST', 'close', { handle: this.#handle });
  }
}

class FileHandle {
  constructor(store, parts) {
    this.kind = 'file';
    this.name = parts[parts.length - 1];
    this._store = store;
    this._parts = parts;
  }

  async createSyncAccessHandle() {
    const store = this._store;
    const name = flatName(this._parts);
    if (store.held.has(name)) {
      throw fsError('NoModificationAllowedError',
        'Access Handles cannot be created if there is another open Access Handle for the same file.');
    }
    const res = request('POST', 'open', { name });
    if (res.status !== 200) throw failure(res, name);
    const { handle, size } = JSON.parse(res.text);
    const sah = new SyncAccessHandle(store, name, String(handle), Number(size) || 0);
    store.held.add(name);
    return sah;
  }

  async getFile() {
    const name = flatName(this._parts);
    const entry = listEntries().find((f) => f.name === name);
    if (!entry) throw fsError('NotFoundError', `${name}: not found`);
    return new StoreFile(name, 0, entry.size);
  }

  async isSameEntry(other) {
    return other instanceof FileHandle && flatName(other._parts) === flatName(this._parts);
  }
}

class DirectoryHandle {
  constructor(store, parts) {
    this.kind = 'directory';
    this.name = parts.length ? parts[parts.length - 1] : '';
    this._store = store;
    this._parts = parts;
  }

  // The direct children of this folder, from the shell's listing.
  #children() {
    const prefix = this._parts.length ? flatName(this._parts) + SEP : '';
    const files = new Set();
    const dirs = new Set();
    for (const flat of listFiles()) {
      if (!flat.startsWith(prefix)) continue;
      const rest = flat.slice(prefix.length).split(SEP);
      if (rest.length === 1) files.add(decodePart(rest[0]));
      else dirs.add(decodePart(rest[0]));
    }
    for (const d of this._store.dirs) {
      if (d.startsWith(prefix) && !d.slice(prefix.length).includes(SEP)) dirs.add(decodePart(d.slice(prefix.length)));
    }
    return { files, dirs };
  }

  async getDirectoryHandle(name, { create = false } = {}) {
    checkPart(name);
    const { files, dirs } = this.#children();
    if (files.has(name)) throw fsError('TypeMismatchError', `${name} is a file`);
    const parts = [...this._parts, name];
    if (!dirs.has(name)) {
      if (!create) throw fsError('NotFoundError', `${name}: not found`);
      for (let i = 1; i <= parts.length; i++) this._store.dirs.add(flatName(parts.slice(0, i)));
    }
    return new DirectoryHandle(this._store, parts);
  }

  async getFileHandle(name, { create = false } = {}) {
    checkPart(name);
    const parts = [...this._parts, name];
    const flat = flatName(parts);
    if (new TextEncoder().encode(flat).byteLength > 255) throw new TypeError(`file name too long: ${flat}`);
    const { files, dirs } = this.#children();
    if (dirs.has(name)) throw fsError('TypeMismatchError', `${name} is a folder`);
    if (!files.has(name)) {
      if (!create) throw fsError('NotFoundError', `${name}: not found`);
      const res = request('POST', 'open', { name: flat, create: 1 });
      if (res.status !== 200) throw failure(res, flat);
      request('POST', 'close', { handle: String(JSON.parse(res.text).handle) });
    }
    return new FileHandle(this._store, parts);
  }

  async removeEntry(name, { recursive = false } = {}) {
    checkPart(name);
    const { files, dirs } = this.#children();
    const flat = flatName([...this._parts, name]);
    if (files.has(name)) {
      const res = request('POST', 'remove', { name: flat });
      if (res.status !== 200) throw failure(res, flat);
      return;
    }
    if (!dirs.has(name)) throw fsError('NotFoundError', `${name}: not found`);
    const under = listFiles().filter((f) => f.startsWith(flat + SEP));
    if (under.length && !recursive) throw fsError('InvalidModificationError', `${name} is not empty`);
    for (const f of under) {
      const res = request('POST', 'remove', { name: f });
      if (res.status !== 200 && res.status !== 404) throw failure(res, f);
    }
    for (const d of [...this._store.dirs]) {
      if (d === flat || d.startsWith(flat + SEP)) this._store.dirs.delete(d);
    }
  }

  async* entries() {
    const { files, dirs } = this.#children();
    for (const f of files) yield [f, new FileHandle(this._store, [...this._parts, f])];
    for (const d of dirs) yield [d, new DirectoryHandle(this._store, [...this._parts, d])];
  }

  async* keys() {
    for await (const [name] of this.entries()) yield name;
  }

  async* values() {
    for await (const [, handle] of this.entries()) yield handle;
  }

  [Symbol.asyncIterator]() {
    return this.entries();
  }

  async isSameEntry(other) {
    return other instanceof DirectoryHandle && flatName(other._parts) === flatName(this._parts);
  }
}

/** Whether the engine's own synchronous access handles work here. */
async function nativeHandlesWork() {
  try {
    if (typeof globalThis.FileSystemFileHandle?.prototype?.createSyncAccessHandle !== 'function') return false;
    const root = await navigator.storage.getDirectory();
    const probe = `.vemo-probe-${Math.random().toString(36).slice(2)}`;
    const file = await root.getFileHandle(probe, { create: true });
    try {
      const handle = await file.createSyncAccessHandle();
      handle.close();
      return true;
    } finally {
      await root.removeEntry(probe).catch(() => {});
    }
  } catch {
    return false;
  }
}

function shellAnswers() {
  try {
    if (typeof XMLHttpRequest !== 'function') return false;
    const res = request('GET', 'ping');
    // 409: another copy of the program holds the store. It is installed all
    // the same, so opening fails the way a file held by another tab does.
    return (res.status === 200 && res.text === 'ok') || res.status === 409;
  } catch {
    return false;
  }
}

/** Puts the shell's file store behind the origin-private file-system entry point. */
export function installShellStorage() {
  const store = { held: new Set(), dirs: new Set() };
  const root = new DirectoryHandle(store, []);
  // WebKit makes navigator.storage anew, so the entry point goes on the prototype.
  Object.defineProperty(StorageManager.prototype, 'getDirectory', {
    configurable: true,
    writable: true,
    value: async function getDirectory() {
      return root;
    },
  });
  // SQLite looks for these names before it uses the interface.
  if (typeof globalThis.FileSystemHandle !== 'function') globalThis.FileSystemHandle = class FileSystemHandle {};
  if (typeof globalThis.FileSystemDirectoryHandle !== 'function') globalThis.FileSystemDirectoryHandle = DirectoryHandle;
  if (typeof globalThis.FileSystemFileHandle?.prototype?.createSyncAccessHandle !== 'function') {
    globalThis.FileSystemFileHandle = FileHandle;
  }
  return root;
}

/**
 * Installs the shell's store when the engine's own access handles do not work
 * (or when `force` asks for it) and the shell answers. Returns whether it did.
 */
export async function prepareShellStorage({ force = false } = {}) {
  if (typeof globalThis.StorageManager !== 'function' || !globalThis.navigator?.storage) return false;
  if (!force && (await nativeHandlesWork())) return false;
  if (!shellAnswers()) return false;
  installShellStorage();
  return true;
}
