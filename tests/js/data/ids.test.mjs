import { test } from 'node:test';
import assert from 'node:assert/strict';
import { newId, now } from '../../../web/js/core/ids.js';

const V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

test('ids are random UUID v4 texts, also where randomUUID is missing', () => {
  const seen = new Set();
  for (let i = 0; i < 500; i++) seen.add(newId());
  assert.equal(seen.size, 500);
  for (const id of seen) assert.match(id, V4);
  const { randomUUID } = crypto;
  try {
    Object.defineProperty(crypto, 'randomUUID', { value: undefined, configurable: true, writable: true });
    for (let i = 0; i < 200; i++) assert.match(newId(), V4);
  } finally {
    Object.defineProperty(crypto, 'randomUUID', { value: randomUUID, configurable: true, writable: true });
  }
});

test('now is whole epoch milliseconds', () => {
  const before = Date.now();
  const t = now();
  const after = Date.now();
  assert.ok(Number.isInteger(t));
  assert.ok(t >= before && t <= after, `${before} ≤ ${t} ≤ ${after}`);
});
