import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { STRINGS } from '../../../web/shared/l10n.js';

const KEYS = readFileSync(new URL('../../data/string-keys.txt', import.meta.url), 'utf8')
  .split('\n').filter(Boolean);
const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;
const placeholders = (text) => [...text.matchAll(PLACEHOLDER)].map((m) => m[1]);

test('the key list holds 1,827 distinct keys', () => {
  assert.equal(KEYS.length, 1827);
  assert.equal(new Set(KEYS).size, KEYS.length);
  for (const key of KEYS) assert.match(key, /^[a-z][A-Za-z0-9_]*$/);
});

test('both languages hold exactly the listed keys, in order', () => {
  assert.deepEqual(Object.keys(STRINGS), ['fa', 'en']);
  for (const lang of ['fa', 'en']) {
    const keys = Object.keys(STRINGS[lang]);
    const missing = KEYS.filter((key) => !Object.hasOwn(STRINGS[lang], key));
    const extra = keys.filter((key) => !KEYS.includes(key));
    assert.deepEqual({ missing, extra }, { missing: [], extra: [] }, lang);
    assert.deepEqual(keys, KEYS, `${lang} order`);
  }
});

test('Persian and English use the same placeholders in the same order', () => {
  const differ = KEYS
    .filter((key) => Object.hasOwn(STRINGS.fa, key) && Object.hasOwn(STRINGS.en, key))
    .filter((key) => placeholders(STRINGS.fa[key]).join() !== placeholders(STRINGS.en[key]).join());
  assert.deepEqual(differ, []);
});

test('no text is empty or holds markup', () => {
  const bad = [];
  for (const lang of ['fa', 'en']) {
    for (const [key, text] of Object.entries(STRINGS[lang])) {
      if (typeof text !== 'string' || text.trim() === '') bad.push(`${lang}.${key}: empty`);
      else if (/[<>]|&[#A-Za-z0-9]+;/.test(text)) bad.push(`${lang}.${key}: markup`);
    }
  }
  assert.deepEqual(bad, []);
});

test('each language is named in its own script in both tables', () => {
  for (const lang of ['fa', 'en']) {
    assert.equal(STRINGS[lang].languagePersian, 'فارسی');
    assert.equal(STRINGS[lang].languageEnglish, 'English');
  }
  assert.equal(STRINGS.fa.appTitle, 'ویمو');
  assert.equal(STRINGS.en.appTitle, 'Vemo');
});

test('web/shared/l10n.js is what the fragments make', () => {
  const run = spawnSync(process.execPath, ['tools/build-strings.mjs', '--check'], {
    cwd: fileURLToPath(new URL('../../../', import.meta.url)),
    encoding: 'utf8',
  });
  assert.equal(run.status, 0, run.stderr);
});
