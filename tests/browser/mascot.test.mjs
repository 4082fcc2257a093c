// The mascot and the sounds in Chromium, on a bare page of mascots (fixtures/mascot.html).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarness } from './harness.mjs';
import { motionEnded, pauseClock } from './waits.mjs';

const h = useHarness();

const FACES = {
  idle: ['rest', false, 0], happy: ['smile', true, 0], wave: ['smile', true, 0], nod: ['smile', false, 0],
  curious: ['o', false, 0], celebrate: ['open', true, 0], sleepy: ['flat', false, 0.55], think: ['flat', false, 0],
  read: ['rest', false, 0], check: ['smile', true, 0], peek: ['o', false, 0], stretch: ['open', true, 0.6],
  dance: ['smile', true, 0], pout: ['flat', false, 0.35],
};

async function open({ query = 'lang=en', viewport, clock = false, prefs, reducedMotion } = {}) {
  const page = await h.newPage({ prefs, viewport, motion: true, ...(reducedMotion ? { reducedMotion } : {}) });
  if (clock) await page.clock.install();
  await page.goto(h.url(`/__test__/mascot.html?${query}`));
  await page.waitForFunction(() => document.documentElement.dataset.mascotReady === '1');
  // The page's clock then moves only when a test moves it, however busy the machine is.
  if (clock) await pauseClock(page);
  return page;
}

const make = (page, count, opts = {}, captions = []) =>
  page.evaluate(([n, o, c]) => window.mascotTest.make(n, o, c), [count, opts, captions]);

// What a mascot shows: its mood, the visible mouths, cheeks, lid scale and motion.
const faceOf = (page, index = 0) => page.evaluate((i) => {
  const m = window.mascotTest.made[i];
  const mouths = [...m.root.querySelectorAll('[class*="p-mouth-"]')]
    .filter((g) => g.getAttribute('display') !== 'none')
    .map((g) => [...g.classList].find((c) => c.startsWith('p-mouth-')).slice(8));
  const lid = m.root.querySelector('.p-eyelid-left').getAttribute('transform');
  return {
    mood: m.root.dataset.mood,
    mouths,
    cheeks: m.root.querySelector('.p-cheeks').style.opacity === '1',
    lid: Number(/scale\(1 ([\d.]+)\)/.exec(lid)[1]),
    pupil: m.root.querySelector('.p-pupil-left').getAttribute('transform'),
    scripted: window.mascotTest.scripted(m.root).length,
    bubble: m.root.querySelector('.m-bubble').classList.contains('show') ? m.root.querySelector('.m-bubble').textContent : null,
    still: m.root.classList.contains('still'),
    asleep: m.asleep,
  };
}, index);

const centreOf = async (page, index = 0) => {
  const box = await page.locator('.mascot .m-box').nth(index).boundingBox();
  return [box.x + box.width / 2, box.y + box.height * 0.6];
};

test('three mascots react at once without sharing ids, and leave nothing behind when destroyed', async () => {
  const page = await open({ clock: true });
  const start = await page.evaluate(() => window.mascotTest.left());
  assert.deepEqual(start, { timeouts: 0, intervals: 0, frames: 0, listeners: [] });
  await make(page, 3, { size: 200 });
  const shared = await page.evaluate(() => ({
    ids: [...document.querySelectorAll('[id]')].map((el) => el.id),
    defs: document.querySelectorAll('svg.m-defs').length,
    listeners: window.mascotTest.left().listeners.sort(),
    intervals: window.mascotTest.left().intervals,
  }));
  assert.equal(new Set(shared.ids).size, shared.ids.length, 'ids stay unique');
  assert.equal(shared.defs, 1, 'the definitions are copied once');
  assert.deepEqual(shared.listeners, ['document:visibilitychange', 'window:keydown', 'window:pointerdown', 'window:pointermove'],
    'one set of listeners for all three');
  assert.equal(shared.intervals, 1, 'one doze check');

  // Read in the same task as the reactions, before any of their motion could have ended.
  const moving = await page.evaluate(() => {
    const { made, scripted } = window.mascotTest;
    const [a, b, c] = made;
    a.react('celebrate');
    b.react('wave');
    c.react('dance', { stay: true });
    // Confetti is counted as it is thrown, whatever becomes of it later.
    window.confetti = 0;
    new MutationObserver((records) => {
      for (const r of records) window.confetti += [...r.addedNodes].filter((n) => n.getAnimations().length > 0).length;
    }).observe(a.root.querySelector('.m-fx'), { childList: true });
    return made.map((m) => [m.root.dataset.mood, scripted(m.root).length]);
  });
  assert.deepEqual(moving.map(([mood]) => mood), ['celebrate', 'wave', 'dance']);
  assert.ok(moving.every(([, n]) => n > 0), `each one moves: ${moving}`);
  await page.clock.runFor(299);
  assert.equal(await page.evaluate(() => window.confetti), 0, 'no confetti before 300 ms');
  await page.clock.runFor(1);
  assert.equal(await page.evaluate(() => window.confetti), 16, 'sixteen bits of confetti fly');

  await page.evaluate(() => window.mascotTest.destroyAll());
  const left = await page.evaluate(() => ({ ...window.mascotTest.left(), animations: document.getAnimations().length, roots: document.querySelectorAll('.mascot').length }));
  assert.deepEqual(left, { timeouts: 0, intervals: 0, frames: 0, listeners: [], animations: 0, roots: 0 });
  assert.deepEqual(page.errors, []);
});

test('thirty quick taps restart the reaction instead of stacking it, and every seventh one pouts', async () => {
  const page = await open({ clock: true });
  await make(page, 1);
  const [x, y] = await centreOf(page);
  let most = 0;
  const pouts = [];
  for (let tap = 1; tap <= 30; tap++) {
    await page.mouse.click(x, y);
    // A tap every 150 ms of the page's clock; each reaction's motion starts 120 ms after its tap.
    await page.clock.runFor(150);
    const seen = await page.evaluate(() => {
      const m = window.mascotTest.made[0];
      const anims = window.mascotTest.scripted(m.root);
      const perTarget = new Map();
      for (const a of anims) perTarget.set(a.effect.target, (perTarget.get(a.effect.target) || 0) + 1);
      const parts = anims.filter((a) => a.effect.target.classList.contains('m-part') || a.effect.target.classList.contains('m-layer'));
      return { total: anims.length, parts: parts.length, perTarget: Math.max(0, ...perTarget.values()), mood: m.mood,
        bubble: m.root.querySelector('.m-bubble').textContent };
    });
    most = Math.max(most, seen.total);
    assert.ok(seen.perTarget <= 2, `tap ${tap}: ${seen.perTarget} animations on one part`);
    assert.ok(seen.parts <= 6, `tap ${tap}: ${seen.parts} part animations`);
    if (seen.mood === 'pout') pouts.push([tap, seen.bubble]);
  }
  assert.ok(most <= 25, `at most one reaction's worth of animations (saw ${most})`);
  const ouch = await page.evaluate(() => window.mascotTest.i18n.t('mascotPoutSay'));
  assert.deepEqual(pouts, [7, 14, 21, 28].map((tap) => [tap, ouch]));

  // Back at rest once the longest hold is over: nothing scripted runs and every part stands where it was drawn.
  await page.clock.runFor(3000);
  await page.waitForFunction(() => {
    const m = window.mascotTest.made[0];
    return m.mood === 'idle' && window.mascotTest.scripted(m.root).length === 0
      && m.root.querySelector('.m-fx').childElementCount === 0;
  });
  // (The breathing stage and swaying leaves are the style sheet's; the head-look part follows the pointer.)
  const posed = await page.evaluate(() => [...document.querySelectorAll('.mascot .m-part:not(.m-breathe), .mascot .m-layer:not(.m-leaves)')]
    .filter((el) => !el.firstElementChild?.classList.contains('m-part'))
    .map((el) => getComputedStyle(el).transform));
  assert.equal(posed.length, 8);
  assert.deepEqual([...new Set(posed)], ['none']);
  const fx = await page.evaluate(() => document.querySelector('.mascot .m-fx').childElementCount);
  assert.equal(fx, 0, 'no confetti or letters are left over');
  assert.deepEqual(page.errors, []);
});

test('every mood can be shown, with its own face', async () => {
  const page = await open({ clock: true });
  // Chance fixed high: the first blink comes 5.6 s in, after every face has been read.
  await page.evaluate(() => window.mascotTest.setMascotTiming({ random: () => 0.999 }));
  await make(page, 1);
  const moods = await page.evaluate(() => [...window.mascotTest.MOODS]);
  assert.deepEqual(moods, Object.keys(FACES));
  for (const mood of moods) {
    await page.evaluate((md) => window.mascotTest.made[0].react(md, { stay: true }), mood);
    await page.clock.runFor(300);
    const face = await faceOf(page);
    const [mouth, cheeks, lid] = FACES[mood];
    assert.equal(face.mood, mood);
    assert.deepEqual(face.mouths, [mouth], `${mood} mouth`);
    assert.equal(face.cheeks, cheeks, `${mood} cheeks`);
    assert.equal(face.lid, lid, `${mood} lids`);
  }
  await page.evaluate(() => window.mascotTest.made[0].react('think', { stay: true }));
  await page.clock.runFor(600);
  const held = await page.evaluate(() => window.mascotTest.made[0].root.querySelector('.p-pupil-left').getAttribute('transform'));
  assert.equal(held, 'translate(-6.30 -8.80)', 'think looks up and away');
  await page.evaluate(() => window.mascotTest.made[0].react('no-such-mood'));
  assert.equal((await faceOf(page)).mood, 'think', 'an unknown mood changes nothing');
  assert.deepEqual(page.errors, []);
});

test('a picture of every mood at 260 px', async () => {
  for (const [theme, file] of [['midnightForest', 'mascot-moods.png'], ['peachMint', 'mascot-moods-light.png']]) {
    const page = await open({ query: `lang=en&theme=${theme}`, viewport: { width: 1940, height: 800 } });
    const moods = await page.evaluate(() => [...window.mascotTest.MOODS]);
    await make(page, moods.length, { size: 260 }, moods);
    await page.mouse.move(1940, 0);
    await page.evaluate(async () => {
      const { made, MOODS, scripted } = window.mascotTest;
      MOODS.forEach((mood, i) => made[i].react(mood, { stay: true }));
      await new Promise((r) => setTimeout(r, 1000));
      // Hold each motion at a telling moment: a third of the way, or the end of a kept pose.
      for (const m of made) {
        for (const a of scripted(m.root)) {
          const { duration, fill } = a.effect.getTiming();
          a.pause();
          a.currentTime = fill === 'forwards' ? duration : Math.min(a.currentTime ?? 0, duration * 0.32);
        }
      }
    });
    await motionEnded(page);
    await h.shot(page, file);
    assert.deepEqual(page.errors, []);
  }
});

test('with reduced motion or mascot animations off, nothing moves, yet faces, eyes and speech still work', async () => {
  for (const setup of [{ reducedMotion: 'reduce' }, { prefs: { lang: 'en', mascotAnimations: false } }]) {
    const page = await open({ ...setup, clock: true });
    await make(page, 2, { size: 200 });
    const [x, y] = await centreOf(page);
    const pupilBefore = (await faceOf(page)).pupil;
    for (let i = 0; i < 5; i++) await page.mouse.click(x, y);
    await page.evaluate(() => window.mascotTest.made[1].react('celebrate'));
    await page.mouse.move(5, 5, { steps: 3 });
    // Time for anything that would start late, and for the eyes to follow the pointer.
    await page.clock.runFor(400);
    const [a, b] = [await faceOf(page, 0), await faceOf(page, 1)];
    const still = await page.evaluate(() => ({
      all: document.querySelectorAll('.mascot').length,
      // The bubble's and the cheeks' fades are transitions of the style sheet and the face, and
      // reduced motion turns every change into a 0.01 ms transition; none of them is motion.
      moving: [...document.querySelectorAll('.mascot')].map((r) => r.getAnimations({ subtree: true })
        .filter((a) => !(a instanceof CSSTransition && (a.effect.getTiming().duration < 1 || a.transitionProperty === 'opacity'
          || a.effect.target.classList.contains('m-bubble'))))
        .map((a) => `${a.constructor.name}:${a.animationName || a.transitionProperty || ''}`)),
      look: [...document.querySelectorAll('.mascot .m-part')].map((p) => p.style.transform).filter(Boolean),
      oscillators: window.mascotTest.audio.oscillators + window.mascotTest.audio.bufferSources,
    }));
    const label = JSON.stringify(setup);
    assert.deepEqual(still.moving, [[], []], `${label}: no animation at all`);
    assert.deepEqual(still.look, [], `${label}: the head does not turn`);
    assert.equal(a.mood, 'idle', `${label}: a tap does not start a mood`);
    assert.ok(a.bubble, `${label}: a tap still speaks`);
    assert.notEqual(a.pupil, pupilBefore, `${label}: the eyes follow the pointer`);
    assert.equal(b.mood, 'celebrate');
    assert.deepEqual([b.mouths, b.cheeks], [['open'], true], `${label}: the face still changes`);
    if (setup.prefs) assert.equal(still.oscillators, 0, 'no mascot sound with animations off');
    assert.deepEqual(page.errors, []);
  }
});

test('after a minute without input every mascot dozes, and the next input wakes them all', async () => {
  const page = await open({ clock: true });
  // Chance fixed: blinks come every 5.6 s of the page's clock, none while the lids are read.
  await page.evaluate(() => window.mascotTest.setMascotTiming({ random: () => 0.999 }));
  await make(page, 2, { size: 180 });
  await page.mouse.move(10, 10);
  await page.clock.runFor(59000);
  assert.equal((await faceOf(page, 0)).asleep, false);
  await page.clock.runFor(7000);
  for (const i of [0, 1]) {
    const f = await faceOf(page, i);
    assert.deepEqual([f.asleep, f.still, f.mouths, f.bubble], [true, true, ['flat'], null], `mascot ${i} dozes`);
    assert.equal(f.lid, 0.85);
  }
  const pupil = (await faceOf(page, 0)).pupil;
  await page.evaluate(() => window.mascotTest.made[0]._aim(0, 0));
  assert.equal((await faceOf(page, 0)).pupil, pupil, 'a sleeping mascot does not look around');
  await page.mouse.move(400, 300);
  await page.clock.runFor(400);
  for (const i of [0, 1]) {
    const f = await faceOf(page, i);
    assert.deepEqual([f.asleep, f.still, f.mood, f.mouths, f.lid], [false, false, 'idle', ['rest'], 0], `mascot ${i} wakes`);
  }
  assert.deepEqual(page.errors, []);
});

test('a tap wakes a sleeping mascot at once; Enter acts as a tap; without speech there is no bubble', async () => {
  const page = await open({ clock: true, prefs: { lang: 'en', mascotSpeech: false } });
  await make(page, 2, { size: 180 });
  const [x, y] = await centreOf(page);
  await page.mouse.move(x, y);
  await page.evaluate(() => window.mascotTest.made.forEach((m) => m.doze()));
  // A press without a move: only the pressed mascot hears it.
  await page.mouse.down();
  await page.mouse.up();
  await page.clock.runFor(200);
  const [a, b] = [await faceOf(page, 0), await faceOf(page, 1)];
  assert.equal(a.asleep, false);
  assert.notEqual(a.mood, 'idle', 'it reacts at once');
  assert.ok(a.scripted > 0);
  assert.equal(a.bubble, null);
  assert.equal(b.asleep, true, 'a press on a mascot wakes only that one');

  await page.clock.runFor(4000);
  // The drawing is the mascot's button, named for what it does; its bubble stays outside it.
  const drawing = page.locator('.mascot .m-box').nth(1);
  assert.deepEqual(await drawing.evaluate((el) => [el.getAttribute('role'), el.getAttribute('aria-label'), el.tabIndex,
    el.parentElement.hasAttribute('tabindex'), el.contains(el.parentElement.querySelector('.m-bubble'))]),
  ['button', 'Say hi to Vemo', 0, false, false]);
  await drawing.focus();
  await page.keyboard.press('Enter');
  await page.clock.runFor(200);
  const c = await faceOf(page, 1);
  assert.equal(c.asleep, false);
  assert.notEqual(c.mood, 'idle');
  assert.deepEqual(page.errors, []);
});

test('a mascot made with a mood shows it after 350 ms: sleepy stays, a wave returns to idle', async () => {
  const page = await open({ clock: true });
  await make(page, 1, { mood: 'sleepy' });
  await make(page, 1, { mood: 'wave' });
  await page.clock.runFor(300);
  assert.deepEqual([(await faceOf(page, 0)).mood, (await faceOf(page, 1)).mood], ['idle', 'idle']);
  await page.clock.runFor(100);
  assert.deepEqual([(await faceOf(page, 0)).mood, (await faceOf(page, 1)).mood], ['sleepy', 'wave']);
  await page.clock.runFor(2100);
  assert.equal((await faceOf(page, 1)).mood, 'wave');
  await page.clock.runFor(100);
  assert.deepEqual([(await faceOf(page, 0)).mood, (await faceOf(page, 1)).mood], ['sleepy', 'idle']);
  assert.deepEqual(page.errors, []);
});

test('a missing or broken recording falls back to its recipe without an error', async () => {
  const page = await open({ clock: true });
  await page.route('**/sounds/hi.mp3', (route) => route.fulfill({ status: 404, body: 'gone' }));
  await page.route('**/sounds/boo.mp3', (route) => route.fulfill({ status: 200, contentType: 'audio/mpeg', body: 'not a sound' }));
  await page.mouse.click(5, 5);
  assert.equal(await page.evaluate(() => window.mascotTest.sound.playSound('giggle1')), true);
  await page.waitForFunction(() => window.mascotTest.audio.decoded + window.mascotTest.audio.undecodable >= 17);
  const { decoded, undecodable } = await page.evaluate(() => window.mascotTest.audio);
  assert.deepEqual({ decoded, undecodable }, { decoded: 16, undecodable: 1 }, 'the 404 is never decoded, the broken file fails');

  const nodes = () => page.evaluate(() => ({ osc: window.mascotTest.audio.oscillators, buf: window.mascotTest.audio.bufferSources }));
  for (const [name, kind] of [['hi', 'recipe'], ['boo', 'recipe'], ['ding', 'recording'], ['yay', 'recording']]) {
    // Past the pause between two sounds.
    await page.clock.runFor(200);
    const before = await nodes();
    const ok = await page.evaluate((n) => window.mascotTest.sound.playSound(n), name);
    const after = await nodes();
    const used = { ok, osc: after.osc - before.osc, buf: after.buf - before.buf };
    assert.equal(used.ok, true, name);
    if (kind === 'recipe') assert.ok(used.osc > 0, `${name} is synthesised`);
    else assert.deepEqual([used.osc, used.buf], [0, 1], `${name} is the recording`);
  }
  const errors = page.errors.filter((e) => !/Failed to load resource.*404/.test(e));
  assert.deepEqual(errors, []);
});

test('button presses click, except on disabled controls, quiet areas and the mascot', async () => {
  const page = await open({ prefs: { lang: 'en', mascotAnimations: false }, clock: true });
  await make(page, 1, { size: 160 });
  const nodes = () => page.evaluate(() => window.mascotTest.audio.oscillators);
  const cases = [
    ['plain', 1],
    ['off', 0],
    ['quiet', 0],
    ['chip-off', 0],
    ['chip-on', 1],
    ['.mascot', 0],
  ];
  for (const [target, clicks] of cases) {
    const was = await nodes();
    await page.locator(target.startsWith('.') ? target : `#${target}`).click({ force: true });
    // Past the pause between two clicks.
    await page.clock.runFor(60);
    assert.equal((await nodes()) - was, clicks, target);
  }
  const was = await nodes();
  await page.locator('#plain').focus();
  await page.keyboard.press('Enter');
  assert.equal((await nodes()) - was, 1, 'Enter on a focused button clicks');
  assert.deepEqual(page.errors, []);
});
