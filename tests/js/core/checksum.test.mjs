import test from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { canonicalJson, sha256Text } from '../../../web/js/core/checksum.js';

test('canonical JSON sorts members by UTF-16 code units at every level and keeps array order', () => {
  const cases = [
    [{ b: 1, a: [3, { d: null, c: true }] }, '{"a":[3,{"c":true,"d":null}],"b":1}'],
    // Integer-like names sort as text: "10" before "9", as no object would keep them.
    [{ 9: 'x', 10: 'y', a: 'z' }, '{"10":"y","9":"x","a":"z"}'],
    // U+FF21 is above the surrogate pair of U+1F600 by code point, below it by code unit.
    [{ '\uff21': 1, '\u{1f600}': 2, Z: 3, a: 4 }, '{"Z":3,"a":4,"\u{1f600}":2,"\uff21":1}'],
    [{ 'فیزیک': 'جامع', text: 'line\nbreak "q"' }, '{"text":"line\\nbreak \\"q\\"","فیزیک":"جامع"}'],
    [[], '[]'],
    [{}, '{}'],
    ['plain', '"plain"'],
    [2.5, '2.5'],
    [null, 'null'],
  ];
  for (const [value, expected] of cases) assert.equal(canonicalJson(value), expected);
});

test('canonical JSON gives one text for the same content in any member order', () => {
  const one = { book: { title: 'T', chapters: [{ title: 'A', q_count: 2 }] }, answers: [{ number: 1, value: 2 }] };
  const two = { answers: [{ value: 2, number: 1 }], book: { chapters: [{ q_count: 2, title: 'A' }], title: 'T' } };
  assert.equal(canonicalJson(one), canonicalJson(two));
  assert.deepEqual(JSON.parse(canonicalJson(one)), one);
});

test('canonical JSON leaves out what JSON leaves out', () => {
  assert.equal(canonicalJson({ a: undefined, b: () => 1, c: [undefined, Infinity], d: new Date(0) }),
    '{"c":[null,null],"d":"1970-01-01T00:00:00.000Z"}');
});

test('sha256Text is the lowercase hex digest of the UTF-8 bytes', async () => {
  assert.equal(await sha256Text(''), 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855');
  assert.equal(await sha256Text('abc'), 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
  for (const text of ['کلید جواب‌ها', '\u{1f600} and ©', canonicalJson({ b: 'ب', a: 1 })]) {
    const expected = createHash('sha256').update(Buffer.from(text, 'utf8')).digest('hex');
    assert.equal(await sha256Text(text), expected);
  }
});
