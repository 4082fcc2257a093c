// The browser build of the SQLite engine, loaded afresh as a new page's
// worker would load it (each call a new module instance), for Node tests of
// the pooled file system over a stand-in of its storage.
import { readFileSync } from 'node:fs';

const DIST = new URL('../../../node_modules/@sqlite.org/sqlite-wasm/dist/', import.meta.url);
const WASM = readFileSync(new URL('sqlite3.wasm', DIST));
let pages = 0;

export async function loadPageEngine() {
  const quiet = () => {};
  globalThis.sqlite3ApiConfig = { log: quiet, warn: quiet, error: quiet, debug: quiet, disable: { vfs: { opfs: true, 'opfs-vfs': true, 'opfs-wl': true } } };
  const { default: init } = await import(new URL(`index.mjs?page=${++pages}`, DIST).href);
  return init({
    print: quiet,
    printErr: quiet,
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(WASM, imports).then((r) => done(r.instance, r.module));
      return {};
    },
  });
}
