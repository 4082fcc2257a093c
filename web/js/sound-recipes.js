// A synthesised stand-in for every recorded sound: a small child-like voice made by
// formant synthesis, plus chimes and paper noise. Each recipe schedules its notes on
// `out` from `t0` and returns its length in seconds, so it can replace a recording.

export const SOUND_NAMES = Object.freeze([
  'giggle1', 'giggle2', 'giggle3', 'laugh', 'cry', 'sigh', 'hi', 'mhm', 'hm',
  'yay', 'yawn', 'hmm', 'page', 'ding', 'boo', 'stretch', 'tune', 'hmph',
]);

// Three formant frequencies (Hz) per vowel; "m" is a closed-mouth hum.
export const VOWELS = Object.freeze({
  a: [1000, 1600, 3100],
  e: [650, 2300, 3100],
  i: [420, 2800, 3500],
  o: [620, 1050, 2900],
  u: [440, 1000, 2700],
  m: [300, 1250, 2600],
});
export const F_GAIN = Object.freeze([1, 0.45, 0.14]);

// Exponential ramps cannot start at 0.
const QUIET = 0.0001;
const NOISE_SECONDS = 0.25;
const noiseBuffers = new WeakMap();

// The same noise every time: minimal-standard generator, seed 7.
export function noiseSamples(count) {
  const out = new Float32Array(count);
  let seed = 7;
  for (let i = 0; i < count; i++) {
    seed = (seed * 16807) % 2147483647;
    out[i] = (seed / 2147483647) * 2 - 1;
  }
  return out;
}

function noiseBuffer(ctx) {
  let buffer = noiseBuffers.get(ctx);
  if (!buffer) {
    const length = Math.round(ctx.sampleRate * NOISE_SECONDS);
    buffer = ctx.createBuffer(1, length, ctx.sampleRate);
    buffer.getChannelData(0).set(noiseSamples(length));
    noiseBuffers.set(ctx, buffer);
  }
  return buffer;
}

export function ping(ctx, out, t, { f, len = 0.5, vol = 0.35 }) {
  const osc = ctx.createOscillator();
  osc.type = 'sine';
  osc.frequency.setValueAtTime(f, t);
  const gain = ctx.createGain();
  gain.gain.setValueAtTime(QUIET, t);
  gain.gain.linearRampToValueAtTime(vol, t + 0.004);
  gain.gain.exponentialRampToValueAtTime(QUIET, t + len);
  osc.connect(gain).connect(out);
  osc.start(t);
  osc.stop(t + len + 0.02);
  return t + len;
}

export function noise(ctx, out, t, { len, f, q = 1, vol = 0.3, sweep = 1.6 }) {
  const src = ctx.createBufferSource();
  src.buffer = noiseBuffer(ctx);
  const band = ctx.createBiquadFilter();
  band.type = 'bandpass';
  band.Q.setValueAtTime(q, t);
  band.frequency.setValueAtTime(f, t);
  if (sweep !== 1) band.frequency.exponentialRampToValueAtTime(f * sweep, t + len);
  const gain = ctx.createGain();
  gain.gain.setValueAtTime(QUIET, t);
  gain.gain.linearRampToValueAtTime(vol, t + 0.008);
  gain.gain.exponentialRampToValueAtTime(QUIET, t + len);
  src.connect(band).connect(gain).connect(out);
  src.start(t);
  src.stop(t + len + 0.02);
  return t + len;
}

/**
 * One sung syllable: a sawtooth through a soft low-pass and three formant band-passes.
 * `f0` is one pitch or a glide of two or three; `v` one vowel or a list glided through.
 */
export function voice(ctx, out, t, { d, f0, v, vol = 0.5, attack = 0.03, breath = 0, vibrato = 0 }) {
  const pitches = Array.isArray(f0) ? f0 : [f0];
  const vowels = Array.isArray(v) ? v : [v];
  const hum = vowels.length === 1 && vowels[0] === 'm';

  const env = ctx.createGain();
  env.gain.setValueAtTime(QUIET, t);
  env.gain.linearRampToValueAtTime(vol, t + attack);
  env.gain.setValueAtTime(vol, t + Math.max(attack, 0.6 * d));
  env.gain.exponentialRampToValueAtTime(QUIET, t + d);
  env.connect(out);

  const src = ctx.createOscillator();
  src.type = 'sawtooth';
  src.frequency.setValueAtTime(pitches[0], t);
  if (pitches.length === 2) {
    src.frequency.linearRampToValueAtTime(pitches[1], t + d);
  } else if (pitches.length >= 3) {
    src.frequency.linearRampToValueAtTime(pitches[1], t + d / 2);
    src.frequency.linearRampToValueAtTime(pitches[2], t + d);
  }

  let lfo = null;
  if (vibrato > 0) {
    lfo = ctx.createOscillator();
    lfo.type = 'sine';
    lfo.frequency.setValueAtTime(5, t);
    const depth = ctx.createGain();
    depth.gain.setValueAtTime(QUIET, t);
    depth.gain.linearRampToValueAtTime(pitches[0] * vibrato, t + d / 2);
    lfo.connect(depth).connect(src.frequency);
  }

  const soft = ctx.createBiquadFilter();
  soft.type = 'lowpass';
  soft.frequency.setValueAtTime(hum ? 700 : 3000, t);
  soft.Q.setValueAtTime(0.5, t);
  src.connect(soft);

  const formants = hum ? 1 : 3;
  for (let i = 0; i < formants; i++) {
    const band = ctx.createBiquadFilter();
    band.type = 'bandpass';
    band.Q.setValueAtTime(i === 0 ? 5 : 7, t);
    band.frequency.setValueAtTime(VOWELS[vowels[0]][i], t);
    for (let j = 1; j < vowels.length; j++) {
      band.frequency.linearRampToValueAtTime(VOWELS[vowels[j]][i], t + (d * j) / vowels.length);
    }
    const gain = ctx.createGain();
    gain.gain.setValueAtTime(F_GAIN[i] * (hum ? 2.2 : 3.2), t);
    soft.connect(band).connect(gain).connect(env);
  }

  if (breath > 0) {
    noise(ctx, out, Math.max(0, t - 0.035), { len: 0.07, f: VOWELS[vowels[0]][1], q: 1.5, vol: breath, sweep: 1 });
  }

  src.start(t);
  src.stop(t + d + 0.02);
  if (lfo) {
    lfo.start(t);
    lfo.stop(t + d + 0.02);
  }
  return t + d;
}

// A spoken recipe: voice notes at their offsets; its length is the latest end.
function spoken(notes) {
  return (ctx, out, t0) => {
    let end = 0;
    for (const note of notes) {
      voice(ctx, out, t0 + note.at, note);
      end = Math.max(end, note.at + note.d);
    }
    return end;
  };
}

const range = (n, fn) => Array.from({ length: n }, (_, k) => fn(k));

export const RECIPES = Object.freeze({
  giggle1: spoken(range(3, (k) => ({
    at: 0.04 + 0.13 * k, d: 0.09, f0: [410 - 12 * k, 395 - 12 * k], v: 'i', breath: 0.12, attack: 0.015, vol: 0.45,
  }))),
  giggle2: spoken(range(4, (k) => ({
    at: 0.04 + 0.11 * k, d: 0.08, f0: k % 2 === 0 ? [400, 390] : [420, 405], v: 'e', breath: 0.1, attack: 0.015, vol: 0.62,
  }))),
  giggle3: spoken([
    { at: 0.04, d: 0.08, f0: [390, 380], v: 'e', breath: 0.12, vol: 0.6, attack: 0.015 },
    { at: 0.16, d: 0.08, f0: [375, 365], v: 'e', breath: 0.1, vol: 0.58, attack: 0.015 },
    { at: 0.29, d: 0.16, f0: [380, 340], v: ['e', 'i'], breath: 0.1, attack: 0.02, vol: 0.55 },
  ]),
  laugh: spoken([
    ...range(4, (k) => ({
      at: 0.04 + 0.12 * k, d: 0.09, f0: [360 - 6 * k, 345 - 6 * k], v: 'a', breath: 0.14, attack: 0.015, vol: 0.45,
    })),
    { at: 0.54, d: 0.3, f0: [350, 330, 300], v: 'a', breath: 0.12, attack: 0.02, vol: 0.45, vibrato: 0.01 },
  ]),
  cry: spoken([
    { at: 0, d: 0.5, f0: [400, 390, 330], v: ['u', 'a', 'a'], vol: 0.45, attack: 0.05, vibrato: 0.012 },
    { at: 0.56, d: 0.14, f0: [350, 320], v: ['u', 'o'], breath: 0.08, vol: 0.38 },
    { at: 0.74, d: 0.18, f0: [340, 300], v: ['u', 'o'], breath: 0.08, vol: 0.35 },
  ]),
  sigh: spoken([
    { at: 0.04, d: 0.45, f0: [280, 240], v: ['a', 'm'], breath: 0.1, vol: 0.3, attack: 0.06 },
  ]),
  hi: spoken([
    { at: 0.04, d: 0.3, f0: [360, 420, 400], v: ['a', 'e', 'i'], breath: 0.13, vol: 0.48, attack: 0.025 },
  ]),
  mhm: spoken([
    { at: 0, d: 0.15, f0: [300, 290], v: 'm', vol: 0.5, attack: 0.03 },
    { at: 0.2, d: 0.22, f0: [285, 330], v: 'm', vol: 0.5, attack: 0.03 },
  ]),
  hm: spoken([
    { at: 0, d: 0.14, f0: [300, 295], v: 'm', vol: 0.45, attack: 0.03 },
    { at: 0.2, d: 0.3, f0: [300, 400], v: ['m', 'u'], vol: 0.45, attack: 0.03 },
  ]),
  yay(ctx, out, t0) {
    voice(ctx, out, t0, { d: 0.42, f0: [370, 430, 410], v: ['e', 'a', 'i'], vol: 0.5, attack: 0.03, vibrato: 0.008 });
    ping(ctx, out, t0 + 0.32, { f: 1760, len: 0.25, vol: 0.06 });
    ping(ctx, out, t0 + 0.4, { f: 2093, len: 0.25, vol: 0.06 });
    ping(ctx, out, t0 + 0.48, { f: 1976, len: 0.25, vol: 0.06 });
    return 0.73;
  },
  yawn: spoken([
    { at: 0.04, d: 0.95, f0: [320, 360, 250], v: ['a', 'o', 'm'], breath: 0.1, vol: 0.35, attack: 0.12 },
  ]),
  hmm: spoken([
    { at: 0, d: 0.6, f0: [290, 280, 285], v: 'm', vol: 0.45, attack: 0.06 },
  ]),
  page(ctx, out, t0) {
    noise(ctx, out, t0, { len: 0.12, f: 1500, q: 0.9, vol: 0.45 });
    noise(ctx, out, t0 + 0.11, { len: 0.1, f: 2200, q: 1, vol: 0.3 });
    return 0.21;
  },
  ding(ctx, out, t0) {
    ping(ctx, out, t0, { f: 1047, len: 0.6, vol: 0.32 });
    ping(ctx, out, t0 + 0.09, { f: 1319, len: 0.6, vol: 0.26 });
    return 0.69;
  },
  boo: spoken([
    { at: 0.02, d: 0.1, f0: [420, 410], v: 'i', vol: 0.4, attack: 0.02 },
    { at: 0.2, d: 0.24, f0: [340, 360, 320], v: 'u', vol: 0.5, attack: 0.015 },
  ]),
  stretch: spoken([
    { at: 0, d: 0.32, f0: [270, 285], v: 'm', vol: 0.42, attack: 0.06 },
    { at: 0.34, d: 0.5, f0: [300, 350, 270], v: ['o', 'a', 'a'], breath: 0.06, vol: 0.45, attack: 0.04, vibrato: 0.008 },
  ]),
  tune: spoken([
    { at: 0, d: 0.12, f0: 392, v: 'u', vol: 0.42, attack: 0.02 },
    { at: 0.15, d: 0.12, f0: 440, v: 'u', vol: 0.42, attack: 0.02 },
    { at: 0.3, d: 0.12, f0: 494, v: 'u', vol: 0.42, attack: 0.02 },
    { at: 0.46, d: 0.26, f0: 523, v: 'u', vol: 0.42, attack: 0.02 },
  ]),
  hmph(ctx, out, t0) {
    voice(ctx, out, t0, { d: 0.18, f0: [310, 270], v: 'm', vol: 0.5, attack: 0.02 });
    noise(ctx, out, t0 + 0.16, { len: 0.12, f: 900, q: 0.8, vol: 0.12 });
    return 0.28;
  },
});
