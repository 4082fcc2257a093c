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

// ---- contrast of the colours as the style sheet pairs them

const channels = (c) => {
  const hex = /^#([0-9a-f]{6})$/i.exec(c);
  if (hex) return [0, 2, 4].map((i) => parseInt(hex[1].slice(i, i + 2), 16)).concat(1);
  const [r, g, b, a = 1] = /\(([^)]+)\)/.exec(c)[1].split(',').map(Number);
  return [r, g, b, a];
};
const over = (fg, bg) => [0, 1, 2].map((i) => fg[i] * fg[3] + bg[i] * (1 - fg[3])).concat(1);
const luminance = (c) => {
  const lin = (v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4);
  return 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2]);
};
const ratio = (a, b) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};
const alpha = (c, a) => [c[0], c[1], c[2], c[3] * a];
const between = (a, b, k) => [0, 1, 2].map((i) => a[i] + (b[i] - a[i]) * k).concat(1);

// What lies under text: the background's three colours, each at the heart of each glow; page glass over
// that; pop-ups (dense glass over the scrim); a field's glass on a card.
function surfaces(vars) {
  const v = (k) => channels(vars[k]);
  const bg = ['--bg0', '--bg1', '--bg2'].map(v);
  const page = bg.flatMap((b) => [b, over(alpha(v('--glow0'), 0.38), b), over(alpha(v('--glow1'), 0.34), b),
    over(alpha(v('--glow2'), 0.26), b)]);
  const glass = page.map((b) => over(v('--glass'), b));
  const popup = page.map((b) => over(alpha(v('--glass-lite'), 0.96), over(v('--scrim'), b)));
  return { page, glass, popup, field: glass.map((g) => over(v('--glass'), g)) };
}

test('text colours keep 4.5:1 (3:1 for large text) on what they are drawn over, in every theme', () => {
  const low = [];
  for (const [id, { dark, vars }] of Object.entries(EXPECTED)) {
    const v = (k) => channels(vars[k]);
    const s = surfaces(vars);
    const check = (what, fg, under, min = 4.5) => {
      const worst = Math.min(...under.map((b) => ratio(fg[3] < 1 ? over(fg, b) : fg, b)));
      if (worst < min) low.push(`${id}: ${what} ${worst.toFixed(2)}`);
    };
    for (const k of ['--text', '--text2', '--muted']) check(`${k} on the page, glass and pop-ups`, v(k), [...s.page, ...s.glass, ...s.popup]);
    check('placeholder (--muted) in a field', v('--muted'), s.field);
    for (const k of ['--link', '--danger', '--warning', '--success', '--info']) check(`${k} on glass and pop-ups`, v(k), [...s.glass, ...s.popup]);
    check('badge: --accent on --accent-soft', v('--accent'), s.glass.map((g) => over(v('--accent-soft'), g)));
    for (const k of ['--accent', '--accent-hover', '--accent-pressed']) check(`button: --on-accent on ${k}`, v('--on-accent'), [v(k)]);
    check('danger button text', dark ? v('--on-accent') : channels('#FFFFFF'), [v('--danger')]);
    // The rail's brand letter (19 px bold) over the middle of the progress gradient it sits on.
    check('rail mark over the progress gradient', v('--on-accent'),
      [0.25, 0.5, 0.75].map((k) => between(v('--progress0'), v('--progress1'), k)), 3);
  }
  assert.deepEqual(low, []);
});

test('a field\'s outline keeps 3:1 against the card around it and its own fill, in every theme', () => {
  // The style sheet's --control-border: --muted at 55% in dark themes, 75% in light ones.
  const low = [];
  for (const [id, { dark, vars }] of Object.entries(EXPECTED)) {
    const s = surfaces(vars);
    const border = alpha(channels(vars['--muted']), dark ? 0.55 : 0.75);
    const worst = Math.min(...s.glass.map((card, i) => {
      const drawn = over(border, s.field[i]);
      return Math.min(ratio(drawn, card), ratio(drawn, s.field[i]));
    }));
    if (worst < 3) low.push(`${id}: ${worst.toFixed(2)}`);
  }
  assert.deepEqual(low, []);
});
