import test from 'node:test';
import assert from 'node:assert/strict';
import { F_GAIN, RECIPES, SOUND_NAMES, VOWELS, noiseSamples, voice } from '../../../web/js/sound-recipes.js';
import { FakeAudioContext } from './fake-audio.mjs';

// The length of each recipe: the latest end of its notes, or the length it names.
const LENGTHS = {
  giggle1: 0.39, giggle2: 0.45, giggle3: 0.45, laugh: 0.84, cry: 0.92, sigh: 0.49, hi: 0.34, mhm: 0.42,
  hm: 0.5, yay: 0.73, yawn: 0.99, hmm: 0.6, page: 0.21, ding: 0.69, boo: 0.44, stretch: 0.84, tune: 0.72, hmph: 0.28,
};

test('the bank has its eighteen names in order, each with a recipe', () => {
  assert.deepEqual([...SOUND_NAMES], Object.keys(LENGTHS));
  assert.deepEqual(Object.keys(RECIPES).sort(), [...SOUND_NAMES].sort());
});

test('every recipe schedules a playable sound from its start time and reports its length', () => {
  const t0 = 5;
  for (const name of SOUND_NAMES) {
    const ctx = new FakeAudioContext();
    const out = ctx.createGain();
    const length = RECIPES[name](ctx, out, t0);
    assert.ok(Math.abs(length - LENGTHS[name]) < 1e-9, `${name}: ${length}`);

    const sources = [...ctx.of('oscillator'), ...ctx.of('buffer')];
    assert.ok(sources.length > 0, `${name} makes sound`);
    for (const src of sources) {
      assert.ok(src.startedAt >= t0 - 0.035 - 1e-9, `${name} starts at ${src.startedAt}`);
      assert.ok(src.stoppedAt > src.startedAt && src.stoppedAt <= t0 + length + 0.02 + 1e-9, `${name} stops at ${src.stoppedAt}`);
      assert.ok(src.outputs.length > 0, `${name}: a source leads nowhere`);
    }
    // Every node leads to the recipe's output, or modulates a parameter on the way (vibrato).
    const modulates = (node) => node.outputs.some((next) => !next.kind);
    const reaches = (node) => node === out || modulates(node) || node.outputs.some(reaches);
    for (const node of ctx.nodes) {
      if (node === out || node.kind === 'destination') continue;
      assert.ok(reaches(node), `${name}: a ${node.kind} does not reach the output`);
    }
    // Envelopes ramp from near silence and back, never from or to zero (exponential ramps refuse it).
    for (const gain of ctx.of('gain').filter((g) => g !== out && g.gain.events.length > 1 && !modulates(g))) {
      assert.equal(gain.gain.events[0][1], 0.0001, `${name}: an envelope starts at 0.0001`);
      assert.equal(gain.gain.events.at(-1)[1], 0.0001, `${name}: an envelope ends at 0.0001`);
    }
  }
});

// Scheduled events equal up to rounding of the times.
function sameEvents(actual, expected, label) {
  assert.equal(actual.length, expected.length, label);
  actual.forEach((event, i) => event.forEach((v, j) => {
    if (typeof v === 'number') assert.ok(Math.abs(v - expected[i][j]) < 1e-9, `${label} [${i}][${j}]: ${v} vs ${expected[i][j]}`);
    else assert.equal(v, expected[i][j], label);
  }));
}

test('a voice glides its pitch and formants and softens a hum to one formant', () => {
  const ctx = new FakeAudioContext();
  const out = ctx.createGain();
  voice(ctx, out, 1, { d: 0.6, f0: [300, 350, 270], v: ['o', 'a', 'i'], vol: 0.45, attack: 0.04, breath: 0.06, vibrato: 0.01 });
  const [src, lfo] = ctx.of('oscillator');
  assert.equal(src.type, 'sawtooth');
  sameEvents(src.frequency.events, [['set', 300, 1], ['linear', 350, 1.3], ['linear', 270, 1.6]], 'pitch');
  assert.equal(lfo.frequency.value, 5);
  const bands = ctx.of('biquad').filter((b) => b.type === 'bandpass');
  // three formants, plus the breath's band
  assert.equal(bands.length, 4);
  for (let i = 0; i < 3; i++) {
    sameEvents(bands[i].frequency.events, [
      ['set', VOWELS.o[i], 1], ['linear', VOWELS.a[i], 1.2], ['linear', VOWELS.i[i], 1.4],
    ], `formant ${i + 1}`);
    assert.equal(bands[i].Q.value, i === 0 ? 5 : 7);
  }
  const formantGains = ctx.of('gain').filter((g) => g.gain.events.length === 1 && g !== out).map((g) => g.gain.value);
  assert.deepEqual(formantGains.slice(0, 3), F_GAIN.map((f) => f * 3.2));
  const env = ctx.of('gain')[1];
  sameEvents(env.gain.events, [['set', 0.0001, 1], ['linear', 0.45, 1.04], ['set', 0.45, 1.36], ['exp', 0.0001, 1.6]], 'envelope');

  const hum = new FakeAudioContext();
  voice(hum, hum.createGain(), 0, { d: 0.3, f0: 300, v: 'm' });
  const filters = hum.of('biquad');
  assert.deepEqual(filters.map((f) => [f.type, f.frequency.value]), [['lowpass', 700], ['bandpass', VOWELS.m[0]]]);
});

test('the noise is the same every time: the minimal-standard generator from seed 7', () => {
  const a = noiseSamples(1000);
  assert.deepEqual(noiseSamples(1000), a);
  assert.equal(a[0], Math.fround((7 * 16807) / 2147483647 * 2 - 1));
  assert.equal(a[1], Math.fround(((7 * 16807 * 16807) % 2147483647) / 2147483647 * 2 - 1));
  assert.ok(a.every((s) => s >= -1 && s <= 1));
});
