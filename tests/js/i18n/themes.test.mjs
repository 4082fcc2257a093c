import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { THEMES, THEME_ORDER, resolveTheme, applyTheme, themeVariables } from '../../../web/js/themes.js';

const EXPECTED = JSON.parse(readFileSync(new URL('../../data/themes.json', import.meta.url), 'utf8'));

function fakeRoot() {
  const vars = {};
  const attributes = {};
  return {
    vars,
    attributes,
    style: { setProperty: (name, value) => { vars[name] = value; }, colorScheme: '' },
    setAttribute: (name, value) => { attributes[name] = value; },
  };
}

function withSystemDark(dark, fn) {
  globalThis.matchMedia = (query) => ({ matches: query === '(prefers-color-scheme: dark)' && dark });
  try {
    fn();
  } finally {
    delete globalThis.matchMedia;
  }
}

test('the five themes carry exactly the listed colours', () => {
  assert.deepEqual(Object.keys(THEMES), Object.keys(EXPECTED));
  assert.deepEqual(THEME_ORDER, ['system', ...Object.keys(EXPECTED)]);
  for (const [id, { dark, vars }] of Object.entries(EXPECTED)) {
    assert.equal(THEMES[id].dark, dark, id);
    assert.deepEqual(themeVariables(id), vars, id);
  }
});

test('applyTheme sets every variable, the theme and the colour scheme', () => {
  for (const [id, { dark, vars }] of Object.entries(EXPECTED)) {
    const root = fakeRoot();
    applyTheme(id, root);
    assert.deepEqual(root.vars, vars, id);
    assert.deepEqual(root.attributes, { 'data-theme': id, 'data-dark': dark ? '1' : '0' }, id);
    assert.equal(root.style.colorScheme, dark ? 'dark' : 'light', id);
  }
  const peach = fakeRoot();
  applyTheme('peachMint', peach);
  assert.equal(peach.attributes['data-dark'], '0');
  assert.equal(peach.vars['--on-accent'], '#FFFFFF');
});

test('an unknown theme id draws the default theme', () => {
  const root = fakeRoot();
  applyTheme('neon', root);
  assert.equal(root.attributes['data-theme'], 'midnightForest');
  assert.equal(root.vars['--bg0'], EXPECTED.midnightForest.vars['--bg0']);
});

test('resolveTheme follows the system only for "system"', () => {
  for (const dark of [true, false]) {
    withSystemDark(dark, () => {
      assert.equal(resolveTheme('system'), dark ? 'dusk' : 'peachMint');
      assert.equal(resolveTheme('ink'), 'ink');
      assert.equal(resolveTheme('peachMint'), 'peachMint');
    });
  }
});
