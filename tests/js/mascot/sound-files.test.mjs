import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { SOUND_NAMES } from '../../../web/js/sound-recipes.js';

const DIR = new URL('../../../web/sounds/', import.meta.url);
const BITRATES = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]; // MPEG-1 Layer III, kbit/s
const RATES = [44100, 48000, 32000];

function header(bytes, at) {
  if (bytes[at] !== 0xff || (bytes[at + 1] & 0xe0) !== 0xe0) return null;
  const b1 = bytes[at + 1];
  const b2 = bytes[at + 2];
  const b3 = bytes[at + 3];
  const version = (b1 >> 3) & 3; // 3: MPEG-1
  const layer = (b1 >> 1) & 3; // 1: Layer III
  const kbps = BITRATES[b2 >> 4];
  const rate = RATES[(b2 >> 2) & 3];
  const padding = (b2 >> 1) & 1;
  const mode = b3 >> 6; // 3: mono
  return { version, layer, kbps, rate, mode, length: Math.floor((144000 * kbps) / rate) + padding };
}

// Every frame of the file, after an ID3v2 tag if there is one and before an ID3v1 tag.
function frames(bytes) {
  let at = 0;
  if (bytes.subarray(0, 3).toString('latin1') === 'ID3') {
    at = 10 + ((bytes[6] << 21) | (bytes[7] << 14) | (bytes[8] << 7) | bytes[9]);
  }
  let end = bytes.length;
  if (end >= 128 && bytes.subarray(end - 128, end - 125).toString('latin1') === 'TAG') end -= 128;
  const list = [];
  while (at < end) {
    const h = header(bytes, at);
    if (!h) throw new Error(`no frame header at byte ${at}`);
    list.push(h);
    at += h.length;
  }
  assert.equal(at, end, 'the last frame ends with the file');
  return list;
}

test('the bank holds exactly one recording per sound name', () => {
  const files = readdirSync(DIR).filter((f) => f.endsWith('.mp3')).sort();
  assert.deepEqual(files, SOUND_NAMES.map((n) => `${n}.mp3`).sort());
});

test('every recording is MPEG-1 Layer III, 44.1 kHz, 64 kbit/s, mono, in every frame', () => {
  let total = 0;
  for (const name of SOUND_NAMES) {
    const bytes = readFileSync(new URL(`${name}.mp3`, DIR));
    total += bytes.length;
    const list = frames(bytes);
    assert.ok(list.length >= 5, `${name}: ${list.length} frames`);
    for (const [i, f] of list.entries()) {
      assert.deepEqual(
        { version: f.version, layer: f.layer, kbps: f.kbps, rate: f.rate, mode: f.mode },
        { version: 3, layer: 1, kbps: 64, rate: 44100, mode: 3 },
        `${name} frame ${i}`,
      );
    }
  }
  assert.ok(total < 200 * 1024, `the bank is ${total} bytes`);
});
