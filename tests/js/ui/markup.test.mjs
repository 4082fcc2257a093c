import test from 'node:test';
import assert from 'node:assert/strict';
import { esc, icon, button, switchEl, progressBar, ICON_NAMES } from '../../../web/js/ui.js';

test('esc replaces exactly the four characters that break text and double-quoted attributes', () => {
  const cases = [
    ['Tom & Jerry', 'Tom &amp; Jerry'],
    ['<b>bold</b>', '&lt;b&gt;bold&lt;/b&gt;'],
    ['say "hi"', 'say &quot;hi&quot;'],
    ["it's", "it's"],
    ['&amp;', '&amp;amp;'],
    ['کتاب‌ها & «تست»', 'کتاب‌ها &amp; «تست»'],
    ['', ''],
    [42, '42'],
    [0, '0'],
    [false, 'false'],
    [null, ''],
    [undefined, ''],
  ];
  for (const [input, expected] of cases) {
    assert.equal(esc(input), expected, `esc(${JSON.stringify(input)})`);
  }
});

test('the icon set has its 44 names, each a stroked drawing; an unknown name draws nothing', () => {
  assert.equal(ICON_NAMES.length, 44);
  assert.equal(new Set(ICON_NAMES).size, 44);
  for (const name of ['home', 'copyweek', 'chevron', 'humanities', 'free', 'bot', 'expand']) {
    assert.ok(ICON_NAMES.includes(name), name);
  }
  for (const name of ICON_NAMES) {
    const svg = icon(name);
    assert.match(svg, /^<svg class="icon" viewBox="0 0 24 24" aria-hidden="true"/, name);
    assert.match(svg, /stroke-width="1\.8"/, name);
    assert.match(svg, /<(path|circle|rect|ellipse) /, `${name} draws something`);
    assert.doesNotMatch(svg, /fill="(?!none)/, `${name} has no filled parts`);
  }
  const empty = icon('no-such-icon', 'x');
  assert.match(empty, /^<svg class="icon x"[^>]*><\/svg>$/);
});

test('button writes kind, classes, attributes, icon and an escaped label', () => {
  const html = button('A & "B"', { kind: 'danger', iconName: 'trash', cls: 'btn-sm', attrs: 'id="del" disabled' });
  assert.match(html, /^<button class="btn btn-danger btn-sm" type="button" id="del" disabled><svg class="icon"/);
  assert.match(html, /<span>A &amp; &quot;B&quot;<\/span><\/button>$/);
  assert.equal(button('x'), '<button class="btn btn-primary" type="button"><span>x</span></button>');
  // A caller that sets its own type keeps it.
  assert.match(button('Go', { attrs: 'type="submit"' }), /^<button class="btn btn-primary" type="submit">/);
});

test('switchEl is a switch-role button with its checked state', () => {
  assert.equal(switchEl(true, 'id="s"'), '<button type="button" class="switch" role="switch" aria-checked="true" id="s"></button>');
  assert.match(switchEl(0), /aria-checked="false"/);
});

test('a progress bar is named and says its value, kept between 0 and 100', () => {
  for (const [fraction, pct] of [[0.624, 62], [1.7, 100], [-1, 0], ['x', 0]]) {
    const html = progressBar(fraction, 'Key "A&B"');
    assert.match(html, /role="progressbar" aria-label="Key &quot;A&amp;B&quot;"/);
    assert.match(html, new RegExp(`aria-valuenow="${pct}"><span class="progress-fill" style="width: ${pct}%">`));
  }
});
