// A look at the files of SQLite's pooled file system (opfs-sahpool) before it
// is installed. The pool keeps its files under "<folder>/.opaque/" with random
// names; each starts with a 4096-byte header (the name it holds as UTF-8 in the
// first 512 bytes, ended by a zero byte; its open flags, a big-endian 32-bit
// number at 512; a digest of those 516 bytes, two 32-bit words at 516) and the
// file's contents follow the header. On installation the pool takes a file
// whose header it cannot read for a free one and truncates it to the header,
// which would erase whatever it held, so such a file stops the opening here
// instead. The files are only read: no handle, no lock, not a byte changed.

const HEADER = 4096;
const NAME_BYTES = 512;
const DIGESTED = 516;
const HEADER_READ = DIGESTED + 8;

export class StorageDamagedError extends Error {
  constructor(message) {
    super(message);
    this.name = 'StorageDamagedError';
    this.code = 'storageDamaged';
  }
}

// The pool's digest of a header; without its flag the pool stores zeros.
function digest(body, flags, capi) {
  if (!(flags & capi.SQLITE_OPEN_MEMORY)) return [0, 0];
  let h1 = 3735928559;
  let h2 = 1103547991;
  for (const v of body) {
    h1 = Math.imul(h1 ^ v, 2654435761);
    h2 = Math.imul(h2 ^ v, 104729);
  }
  return [h1 >>> 0, h2 >>> 0];
}

/**
 * Why the pool would empty a file of `size` bytes whose header starts with
 * `head` (at least 524 bytes), or null when it keeps the file or the file
 * holds nothing after its header.
 */
export function headerFault(head, size, capi) {
  if (size <= HEADER) return null;
  if (head.byteLength < HEADER_READ) return 'its header is incomplete';
  const body = head.subarray(0, DIGESTED);
  const flags = new DataView(body.buffer, body.byteOffset, DIGESTED).getUint32(NAME_BYTES);
  // The digest is stored in the byte order of the machine, as the pool reads it.
  const stored = new Uint32Array(head.slice(DIGESTED, HEADER_READ).buffer);
  const expected = digest(body, flags, capi);
  if (stored[0] !== expected[0] || stored[1] !== expected[1]) return 'its header cannot be read';
  // A header that names nothing marks a free file, which never holds data.
  if (body[0] === 0) return 'its header names no file';
  // A temporary file of the engine's (or one of no kind it keeps) is thrown
  // away by design; its contents were never the student's records.
  return null;
}

async function folderOf(dir, name) {
  try {
    return await dir.getDirectoryHandle(name);
  } catch (e) {
    if (e?.name === 'NotFoundError') return null;
    throw e;
  }
}

/**
 * Reads the header of every file of the pool in `folder` (".vemo") under
 * `root`, and throws a StorageDamagedError naming the first file that holds
 * data behind a header the pool would not read. A pool not made yet is fine.
 */
export async function checkPoolFiles(root, { folder, capi }) {
  let dir = root;
  for (const part of [...folder.split('/').filter(Boolean), '.opaque']) {
    dir = await folderOf(dir, part);
    if (!dir) return;
  }
  const files = [];
  for await (const [name, handle] of dir.entries()) if (handle.kind === 'file') files.push([name, handle]);
  const faults = await Promise.all(files.map(async ([name, handle]) => {
    const file = await handle.getFile();
    if (file.size <= HEADER) return null;
    const head = new Uint8Array(await file.slice(0, HEADER_READ).arrayBuffer());
    const fault = headerFault(head, file.size, capi);
    return fault && `${folder}/.opaque/${name} holds ${file.size - HEADER} bytes of data, but ${fault}`;
  }));
  const first = faults.find(Boolean);
  if (first) throw new StorageDamagedError(`the database storage is damaged: ${first}; nothing was changed`);
}
