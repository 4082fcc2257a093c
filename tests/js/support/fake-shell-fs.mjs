// An in-process stand-in for the shell's file store behind "/__vemo/fs/", and
// a synchronous XMLHttpRequest that talks to it, for Node tests of the
// database worker's shell storage.

// The most one ranged read answers, as in the shell.
const READ_MAX = 256 * 1024;

const NAME_OK = (n) => typeof n === 'string' && n !== '' && n !== '.' && n !== '..' &&
  !/[/\\\0]/.test(n) && new TextEncoder().encode(n).byteLength <= 255;

export class FakeShellStore {
  constructor() {
    this.files = new Map(); // name -> Uint8Array (what is "on disk")
    this.handles = new Map(); // handle -> name
    this.next = 1;
    this.requests = []; // "METHOD path" of every request
    this.pingAnswer = 'ok';
    this.failSyncs = 0; // answer the next n sync requests with 500
    this.heldElsewhere = false; // another copy of the program holds the folder
  }

  /** The shell closes a page's handles when it is reloaded or closed. */
  closeAll() {
    this.handles.clear();
  }

  count(path) {
    return this.requests.filter((r) => r.endsWith(` ${path}`)).length;
  }

  #heldBy(name) {
    for (const [h, n] of this.handles) if (n === name) return h;
    return null;
  }

  handle(method, url, body) {
    const u = new URL(url);
    const path = u.pathname.startsWith('/__vemo/fs/') ? u.pathname.slice('/__vemo/fs/'.length) : null;
    this.requests.push(`${method} ${path}`);
    const text = (status, t = '') => ({ status, body: new TextEncoder().encode(t) });
    const json = (v) => text(200, JSON.stringify(v));
    if (this.heldElsewhere) {
      return text(409, 'NoModificationAllowedError: the data is in use by another running copy of the program');
    }
    const name = u.searchParams.get('name');
    const needName = () => (NAME_OK(name) ? null : text(400, 'bad name'));
    switch (`${method} ${path}`) {
      case 'GET ping':
        return text(200, this.pingAnswer);
      case 'GET list':
        return json([...this.files].map(([n, b]) => ({ name: n, size: b.byteLength })));
      case 'GET read': {
        const bad = needName();
        if (bad) return bad;
        const f = this.files.get(name);
        if (!f) return text(404);
        if (!u.searchParams.has('offset')) return { status: 200, body: f.slice() };
        const offset = Number(u.searchParams.get('offset'));
        const length = Number(u.searchParams.get('length'));
        if (length > READ_MAX) return text(400, 'bad range: longer than one read may be');
        return { status: 200, body: f.slice(offset, offset + length) };
      }
      case 'POST open': {
        const bad = needName();
        if (bad) return bad;
        if (!this.files.has(name)) {
          if (u.searchParams.get('create') !== '1') return text(404);
          this.files.set(name, new Uint8Array(0));
        }
        if (this.#heldBy(name)) return text(409, 'NoModificationAllowedError: the file is locked by another handle');
        const h = `h${this.next++}`;
        this.handles.set(h, name);
        return json({ handle: h, size: this.files.get(name).byteLength });
      }
      case 'POST sync': {
        const f = this.handles.get(u.searchParams.get('handle'));
        if (!f) return text(404);
        if (this.failSyncs > 0) {
          this.failSyncs--;
          return text(500, 'disk full');
        }
        let data = this.files.get(f);
        const bytes = body ? new Uint8Array(body.buffer ?? body, body.byteOffset ?? 0, body.byteLength) : new Uint8Array(0);
        const dv = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        for (let at = 0; at < bytes.byteLength;) {
          const kind = dv.getUint8(at);
          if (kind === 1) {
            const off = dv.getFloat64(at + 1, true);
            const len = dv.getUint32(at + 9, true);
            const end = off + len;
            if (end > data.byteLength) {
              const grown = new Uint8Array(end);
              grown.set(data);
              data = grown;
            }
            data.set(bytes.subarray(at + 13, at + 13 + len), off);
            at += 13 + len;
          } else if (kind === 2) {
            const size = dv.getFloat64(at + 1, true);
            const next = new Uint8Array(size);
            next.set(data.subarray(0, Math.min(size, data.byteLength)));
            data = next;
            at += 9;
          } else {
            return text(400, 'bad ops');
          }
        }
        this.files.set(f, data);
        return json({ size: data.byteLength });
      }
      case 'POST close':
        this.handles.delete(u.searchParams.get('handle'));
        return text(200);
      case 'POST remove': {
        const bad = needName();
        if (bad) return bad;
        if (!this.files.has(name)) return text(404);
        if (this.#heldBy(name)) return text(409, 'NoModificationAllowedError: the file is locked by another handle');
        this.files.delete(name);
        return text(200);
      }
      default:
        return text(404);
    }
  }
}

/** A synchronous XMLHttpRequest class answered by `store`. */
export function fakeXhr(store) {
  return class XMLHttpRequest {
    responseType = '';
    status = 0;
    response = null;
    responseText = '';
    open(method, url, async = true) {
      if (async !== false) throw new Error('the file store is only used synchronously');
      this.method = method;
      this.url = url;
    }
    send(body = null) {
      const res = store.handle(this.method, this.url, body);
      this.status = res.status;
      if (this.responseType === 'arraybuffer') {
        this.response = res.body.buffer.slice(res.body.byteOffset, res.body.byteOffset + res.body.byteLength);
      } else {
        this.responseText = new TextDecoder().decode(res.body);
        this.response = this.responseText;
      }
    }
  };
}

/** Globals of a worker for the shell storage: location, navigator.storage, StorageManager. */
export function workerGlobals(store) {
  class StorageManager {}
  globalThis.StorageManager = StorageManager;
  Object.defineProperty(globalThis, 'navigator', { configurable: true, writable: true, value: { storage: new StorageManager() } });
  globalThis.location = { href: 'http://vemo.test/js/data/worker.js' };
  globalThis.XMLHttpRequest = fakeXhr(store);
}
