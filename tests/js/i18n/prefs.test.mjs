import test from 'node:test';
import assert from 'node:assert/strict';

const KEY = 'vemo.prefs.v1';
const DEFAULTS = {
  theme: 'midnightForest', lang: 'fa', reduceMotion: false, mascotAnimations: true, mascotSpeech: true,
  lite: false, sound: true, uiSound: true, soundVolume: 0.6, quickLogButton: true, notifications: false,
  showQuestionTimer: true,
};

class FakeStorage {
  constructor(items = {}, { refuseWrites = false } = {}) {
    this.items = new Map(Object.entries(items));
    this.refuseWrites = refuseWrites;
  }
  getItem(key) { return this.items.has(key) ? this.items.get(key) : null; }
  setItem(key, value) {
    if (this.refuseWrites) throw new Error('QuotaExceededError');
    this.items.set(key, String(value));
  }
}

let loads = 0;
// A fresh module instance reads the storage as a newly opened window would.
async function loadPrefs(storage, { reducedMotion = false } = {}) {
  globalThis.localStorage = storage;
  globalThis.matchMedia = (query) => ({ matches: query === '(prefers-reduced-motion: reduce)' && reducedMotion });
  loads += 1;
  return import(`../../../web/js/prefs.js?load=${loads}`);
}

test.afterEach(() => {
  delete globalThis.localStorage;
  delete globalThis.matchMedia;
});

test('stored records are laid over the defaults', async () => {
  const cases = [
    ['nothing stored', undefined, DEFAULTS],
    ['only lang', JSON.stringify({ lang: 'en' }), { ...DEFAULTS, lang: 'en' }],
    ['not JSON', '{theme: dusk', DEFAULTS],
    ['JSON but no record', '[1,2]', DEFAULTS],
    ['null', 'null', DEFAULTS],
    ['a number', '7', DEFAULTS],
    ['extra keys kept', JSON.stringify({ liteChecked: true, sound: false }),
      { ...DEFAULTS, liteChecked: true, sound: false }],
    ['unknown theme and lang', JSON.stringify({ theme: 'neon', lang: 'de', lite: true }), { ...DEFAULTS, lite: true }],
    ['system theme', JSON.stringify({ theme: 'system' }), { ...DEFAULTS, theme: 'system' }],
  ];
  for (const [name, stored, expected] of cases) {
    const { getPrefs } = await loadPrefs(new FakeStorage(stored === undefined ? {} : { [KEY]: stored }));
    assert.deepEqual({ ...getPrefs() }, expected, name);
  }
});

test('unreadable storage gives the defaults', async () => {
  const storage = { getItem() { throw new Error('SecurityError'); }, setItem() { throw new Error('SecurityError'); } };
  const { getPrefs, setPref } = await loadPrefs(storage);
  assert.deepEqual({ ...getPrefs() }, DEFAULTS);
  setPref('sound', false);
  assert.equal(getPrefs().sound, false);
});

test('the next setPref repairs a broken record', async () => {
  const storage = new FakeStorage({ [KEY]: 'garbage{' });
  const { setPref } = await loadPrefs(storage);
  setPref('lang', 'en');
  assert.deepEqual(JSON.parse(storage.getItem(KEY)), { ...DEFAULTS, lang: 'en' });
});

test('setPref saves the whole record, then tells the listeners in order', async () => {
  const storage = new FakeStorage({ [KEY]: JSON.stringify({ theme: 'ink', liteChecked: true }) });
  const { getPrefs, setPref, onPrefs } = await loadPrefs(storage);
  const before = getPrefs();
  const heard = [];
  onPrefs((record, key) => heard.push(['first', key, record.soundVolume, JSON.parse(storage.getItem(KEY)).soundVolume]));
  const stop = onPrefs((record, key) => heard.push(['second', key, record.soundVolume]));
  setPref('soundVolume', 0.35);
  stop();
  setPref('theme', 'dusk');
  assert.deepEqual(heard, [['first', 'soundVolume', 0.35, 0.35], ['second', 'soundVolume', 0.35], ['first', 'theme', 0.35, 0.35]]);
  assert.equal(before.soundVolume, 0.6, 'an earlier record is never changed');
  assert.deepEqual(JSON.parse(storage.getItem(KEY)), { ...DEFAULTS, theme: 'dusk', liteChecked: true, soundVolume: 0.35 });
  assert.throws(() => { getPrefs().sound = false; }, TypeError);
});

test('a refused write still changes the record and reaches listeners', async () => {
  const { getPrefs, setPref, onPrefs } = await loadPrefs(new FakeStorage({}, { refuseWrites: true }));
  const keys = [];
  onPrefs((record, key) => keys.push(key));
  setPref('lite', true);
  assert.equal(getPrefs().lite, true);
  assert.deepEqual(keys, ['lite']);
});

test('motion is reduced by the switch or by the system', async () => {
  const cases = [
    [false, false, false],
    [false, true, true],
    [true, false, true],
  ];
  for (const [own, system, expected] of cases) {
    const storage = new FakeStorage({ [KEY]: JSON.stringify({ reduceMotion: own }) });
    const { motionReduced, systemReduceMotion } = await loadPrefs(storage, { reducedMotion: system });
    assert.equal(systemReduceMotion(), system);
    assert.equal(motionReduced(), expected, `switch ${own}, system ${system}`);
  }
});
