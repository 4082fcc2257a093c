// Copies what the front end needs from npm packages into web/ (git-ignored copies).
import { copyFileSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const sqlite = join(root, 'node_modules/@sqlite.org/sqlite-wasm');
const fonts = join(root, 'node_modules/vazirmatn/fonts/ttf');

function copyIfChanged(from, to) {
  mkdirSync(dirname(to), { recursive: true });
  if (existsSync(to) && readFileSync(to).equals(readFileSync(from))) return;
  copyFileSync(from, to);
}
function writeIfChanged(to, text) {
  mkdirSync(dirname(to), { recursive: true });
  if (existsSync(to) && readFileSync(to, 'utf8') === text) return;
  writeFileSync(to, text);
}

const version = JSON.parse(readFileSync(join(sqlite, 'package.json'), 'utf8')).version;
if (version !== '3.54.1-build1') throw new Error(`unexpected @sqlite.org/sqlite-wasm ${version}`);
const vendor = join(root, 'web/vendor/sqlite');
// Only the files the worker loads: the engine and its WebAssembly (not the
// package's deprecated worker script, nor the asynchronous proxy of the
// origin-storage file system, which the worker disables). Everything in the
// folder is embedded in the program, so nothing else may stay there.
const engineFiles = ['index.mjs', 'sqlite3.wasm'];
for (const name of engineFiles) copyIfChanged(join(sqlite, 'dist', name), join(vendor, name));
copyIfChanged(join(sqlite, 'README.md'), join(vendor, 'README.md'));
writeIfChanged(join(vendor, 'entry.js'), "export { default } from './index.mjs';\nexport * from './index.mjs';\n");
const kept = new Set([...engineFiles, 'README.md', 'entry.js']);
for (const name of readdirSync(vendor)) {
  if (!kept.has(name)) rmSync(join(vendor, name), { recursive: true, force: true });
}

for (const weight of ['Regular', 'Medium', 'Bold']) {
  copyIfChanged(join(fonts, `Vazirmatn-${weight}.ttf`), join(root, `web/shared/fonts/Vazirmatn-${weight}.ttf`));
}
