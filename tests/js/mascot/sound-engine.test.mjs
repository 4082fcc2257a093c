import test from 'node:test';
import assert from 'node:assert/strict';
import { setPref } from '../../../web/js/prefs.js';
import { SOUND_NAMES } from '../../../web/js/sound-recipes.js';
import { FakeAudioContext, fakeClock, settle } from './fake-audio.mjs';

// Recordings "decode" to a buffer that names its file; a file holding "bad" cannot be decoded.
FakeAudioContext.prototype.decodeAudioData = async function decode(data) {
  const text = new TextDecoder().decode(data);
  if (text === 'bad') throw new Error('EncodingError');
  return { duration: 0.4, name: text };
};

let loads = 0;

// A fresh engine (its own module instance) in a fake window, with files missing, slow or broken.
async function engine({ missing = [], slow = [], bad = [] } = {}) {
  const win = new EventTarget();
  const doc = new EventTarget();
  doc.hidden = false;
  doc.visibilityState = 'visible';
  globalThis.window = win;
  globalThis.document = doc;
  globalThis.AudioContext = FakeAudioContext;
  FakeAudioContext.created.length = 0;
  const fetched = [];
  globalThis.fetch = async (url) => {
    const name = String(url).split('/').pop().replace('.mp3', '');
    fetched.push(name);
    if (slow.includes(name)) return new Promise(() => {});
    if (missing.includes(name)) return { ok: false, status: 404 };
    return { ok: true, arrayBuffer: async () => new TextEncoder().encode(bad.includes(name) ? 'bad' : `mp3:${name}`).buffer };
  };
  for (const [key, value] of Object.entries({ sound: true, uiSound: true, mascotAnimations: true, soundVolume: 0.6 })) setPref(key, value);
  const mod = await import(`../../../web/js/sound.js?engine=${++loads}`);
  const clock = fakeClock();
  mod.setSoundClock(clock);
  const press = () => win.dispatchEvent(Object.assign(new Event('pointerdown'), { button: 0 }));
  const hide = (hidden) => {
    doc.hidden = hidden;
    doc.visibilityState = hidden ? 'hidden' : 'visible';
    doc.dispatchEvent(new Event('visibilitychange'));
  };
  const ctx = () => FakeAudioContext.created.at(-1);
  const master = () => ctx().of('gain')[0];
  return { mod, clock, press, hide, ctx, master, fetched };
}

const recorded = (ctx) => ctx.of('buffer').filter((b) => b.buffer?.name);
const voices = (ctx) => ctx.of('oscillator').filter((o) => o.type === 'sawtooth');

test('no audio engine exists before the student presses something; the first press lets it start', async () => {
  const e = await engine();
  assert.equal(e.mod.playSound('hi'), false);
  assert.equal(e.mod.playUiClick(), false);
  assert.equal(FakeAudioContext.created.length, 0);
  e.press();
  assert.equal(e.mod.playSound('hi'), true);
  assert.equal(FakeAudioContext.created.length, 1);
  assert.equal(e.master().gain.value, 0.6 * 0.6 * 1.2);
  assert.deepEqual(e.master().outputs, [e.ctx().destination]);
  await settle();
  assert.deepEqual(e.fetched.sort(), [...SOUND_NAMES].sort(), 'each recording is fetched once');
  assert.equal(e.mod.playSound('nonsense'), false);
});

test('requests closer than 180 ms are skipped without restarting the wait; a new sound fades the old one', async () => {
  const e = await engine();
  e.press();
  assert.equal(e.mod.playSound('hi'), true);
  await settle();
  const firstBus = e.ctx().of('gain').find((g) => g.outputs[0] === e.master());

  e.clock.advance(100);
  assert.equal(e.mod.playSound('ding'), false);
  assert.deepEqual(firstBus.gain.events, [], 'the first sound keeps playing');

  e.clock.advance(80);
  e.ctx().currentTime = 3;
  assert.equal(e.mod.playSound('ding'), true, '180 ms after the first start');
  assert.deepEqual(firstBus.gain.events, [['cancel', 3], ['set', 1, 3], ['linear', 0, 3.03]]);
  assert.equal(firstBus.disconnected, false);
  e.clock.advance(60);
  assert.equal(firstBus.disconnected, true);
  assert.equal(recorded(e.ctx()).at(-1).buffer.name, 'mp3:ding');
});

test('a recording plays when it decoded; a missing or broken one is replaced by its recipe', async () => {
  const e = await engine({ missing: ['boo'], bad: ['cry'] });
  e.press();
  e.mod.playSound('hi');
  await settle();
  for (const [name, kind] of [['giggle1', 'recorded'], ['boo', 'recipe'], ['cry', 'recipe'], ['tune', 'recorded']]) {
    e.clock.advance(200);
    e.ctx().currentTime = 10;
    const before = { rec: recorded(e.ctx()).length, voice: voices(e.ctx()).length };
    assert.equal(e.mod.playSound(name), true, name);
    await settle();
    if (kind === 'recorded') {
      const src = recorded(e.ctx()).at(-1);
      assert.equal(src.buffer.name, `mp3:${name}`);
      assert.equal(src.startedAt, 10.005);
      assert.equal(voices(e.ctx()).length, before.voice, `${name}: no recipe`);
    } else {
      assert.equal(recorded(e.ctx()).length, before.rec, `${name}: no recording`);
      const started = voices(e.ctx()).slice(before.voice);
      assert.ok(started.length > 0, `${name}: its recipe sings`);
      assert.ok(started.every((o) => o.startedAt >= 10.01), `${name} is scheduled 10 ms ahead`);
    }
  }
});

test('a sound waits for the bank at most 600 ms, and one replaced while it waited never starts', async () => {
  const e = await engine({ slow: ['giggle2'] });
  e.press();
  assert.equal(e.mod.playSound('giggle2'), true);
  await settle();
  e.clock.advance(599);
  assert.equal(voices(e.ctx()).length, 0, 'still waiting');
  e.clock.advance(1);
  assert.ok(voices(e.ctx()).length > 0, 'the recipe after 600 ms');

  e.clock.advance(1000);
  const sung = voices(e.ctx()).length;
  assert.equal(e.mod.playSound('giggle2'), true);
  e.clock.advance(200);
  assert.equal(e.mod.playSound('hi'), true, 'replaces the waiting sound');
  await settle();
  e.clock.advance(600);
  assert.equal(voices(e.ctx()).length, sung, 'the replaced sound stayed silent');
  assert.equal(recorded(e.ctx()).at(-1).buffer.name, 'mp3:hi');
});

test('a finished sound lets go of its bus, and the cleanup never touches a newer sound', async () => {
  const e = await engine();
  e.press();
  e.mod.playSound('hi');
  await settle();
  e.clock.advance(200);
  e.mod.playSound('ding');
  await settle();
  const bus = recorded(e.ctx()).at(-1).outputs[0];
  e.clock.advance(499); // 0.4 s recording + 0.1 s
  assert.equal(bus.disconnected, false);
  e.clock.advance(1);
  assert.equal(bus.disconnected, true);
  assert.equal(e.mod.playSound('boo'), true);
  await settle();
  const next = recorded(e.ctx()).at(-1).outputs[0];
  e.clock.advance(60);
  assert.equal(next.disconnected, false, 'the old sound\u2019s timers left the new one alone');
});

test('mascot sounds play only within 2.5 s of a press and only with mascot animations on', async () => {
  const e = await engine();
  e.press();
  e.clock.advance(1000);
  assert.equal(e.mod.fromUser(), true);
  assert.equal(e.mod.playMascotSound('hi'), true);
  e.clock.advance(2000);
  assert.equal(e.mod.fromUser(), false);
  assert.equal(e.mod.playMascotSound('ding'), false);
  assert.equal(e.mod.playSound('ding'), true, 'other sounds need no press');
  e.press();
  e.clock.advance(200);
  setPref('mascotAnimations', false);
  assert.equal(e.mod.playMascotSound('boo'), false);
  setPref('mascotAnimations', true);
  assert.equal(e.mod.playMascotSound('boo'), true);
});

test('nothing plays while hidden or with sounds off; hiding fades the sound and suspends the engine', async () => {
  const e = await engine();
  e.press();
  e.mod.playSound('hi');
  await settle();
  const bus = recorded(e.ctx()).at(-1).outputs[0];
  e.hide(true);
  assert.deepEqual(bus.gain.events.map((ev) => ev[0]), ['cancel', 'set', 'linear']);
  assert.equal(e.ctx().suspends, 0, 'the fade finishes first');
  e.clock.advance(60);
  assert.equal(e.ctx().suspends, 1);
  e.clock.advance(500);
  assert.equal(e.mod.playSound('ding'), false);
  assert.equal(e.mod.playUiClick(), false);
  e.hide(false);
  assert.ok(e.ctx().resumes >= 1);
  assert.equal(e.mod.playSound('ding'), true);
  e.clock.advance(500);
  setPref('sound', false);
  assert.equal(e.mod.playSound('boo'), false);
  assert.equal(e.mod.playUiClick(), true, 'the click has its own switch');
  setPref('uiSound', false);
  e.clock.advance(100);
  assert.equal(e.mod.playUiClick(), false);
});

test('the volume is squared and scaled, clamped to 0..1 first, and followed at once', async () => {
  const e = await engine();
  e.press();
  e.mod.playSound('hi');
  e.ctx().currentTime = 4;
  for (const [volume, gain] of [[0, 0], [1, 1.2], [1.5, 1.2], [-1, 0], [0.5, 0.3]]) {
    setPref('soundVolume', volume);
    e.mod.applyVolume();
    assert.deepEqual(e.master().gain.events.at(-1), ['target', gain, 4, 0.02], `volume ${volume}`);
  }
});

test('the click mixes over the current sound, at most one per 35 ms, without delaying sounds', async () => {
  const e = await engine();
  e.press();
  assert.equal(e.mod.playSound('hi'), true);
  await settle();
  const bus = recorded(e.ctx()).at(-1).outputs[0];
  e.clock.advance(50);
  assert.equal(e.mod.playUiClick(), true);
  assert.equal(e.mod.playUiClick(), false);
  e.clock.advance(34);
  assert.equal(e.mod.playUiClick(), false);
  e.clock.advance(1);
  assert.equal(e.mod.playUiClick(), true);
  assert.deepEqual(bus.gain.events, [], 'the sound plays on');
  const knock = e.ctx().of('oscillator').filter((o) => o.type === 'sine').at(-1);
  assert.deepEqual(knock.frequency.events.map((ev) => ev.slice(0, 2)), [['set', 1150], ['exp', 520]]);
  e.clock.advance(95);
  assert.equal(e.mod.playSound('ding'), true, 'clicks do not count for the 180 ms');
});
