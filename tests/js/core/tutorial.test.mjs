import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  TOPICS,
  TUTORIAL_VERSION,
  nextTopic,
  readProgress,
  shouldOffer,
  startStep,
  step,
  stepsFor,
} from '../../../web/js/core/tutorial.js';

const EMPTY = { v: 1, done: [], at: {}, offered: false };

// Walks a topic from a progress record with a list of moves, as the walkthrough does.
function walk(progress, topicId, platform, moves) {
  const total = stepsFor(topicId, platform).length;
  let p = progress;
  let index = startStep(p, topicId, platform);
  const shown = [index];
  for (const kind of moves) {
    ({ progress: p, index } = step(p, topicId, index, kind, total));
    shown.push(index);
  }
  return { progress: p, shown };
}

test('the nine topics in order, with the step counts of each platform', () => {
  assert.equal(TUTORIAL_VERSION, 1);
  assert.deepEqual(TOPICS.map((t) => t.id), ['books', 'keys', 'log', 'time', 'exams', 'stats', 'backup', 'share', 'settings']);
  const counts = (platform) => TOPICS.map((t) => stepsFor(t, platform).length);
  assert.deepEqual(counts('web'), [3, 4, 4, 4, 3, 4, 3, 2, 4]);
  assert.deepEqual(counts('desktop'), [3, 4, 5, 4, 3, 4, 3, 2, 4]);
  assert.equal(stepsFor('log', 'desktop')[4].target, null, 'the floating logger step frames nothing');
  assert.deepEqual(stepsFor('nope', 'desktop'), []);
});

test('every step names a text key of the string table and a route; topics their title key', () => {
  const keys = new Set(readFileSync(new URL('../../data/string-keys.txt', import.meta.url), 'utf8').split('\n'));
  for (const t of TOPICS) {
    assert.ok(keys.has(t.title), t.title);
    for (const st of t.steps) {
      assert.ok(keys.has(st.text), st.text);
      assert.match(st.route, /^[a-z]+(\/[a-z]+)?$/);
      assert.ok(st.target === null || st.target.length > 0);
    }
  }
});

test('closing "time" on its third step and opening it again starts at the third step', () => {
  const { progress, shown } = walk(EMPTY, 'time', 'web', ['next', 'next', 'close']);
  assert.deepEqual(shown, [0, 1, 2, null]);
  assert.deepEqual(progress.at, { time: 2 });
  assert.deepEqual(progress.done, []);
  assert.equal(startStep(progress, 'time', 'web'), 2);
  assert.equal(nextTopic(progress).id, 'time', 'a topic left half-way comes before the unseen ones');
});

test('the moves of a walkthrough', () => {
  const cases = [
    // [start progress, topic, moves, shown steps, done, at]
    [EMPTY, 'books', ['skip'], [0, null], ['books'], {}],
    [{ ...EMPTY, at: { keys: 2 } }, 'keys', ['skip'], [2, null], ['keys'], {}],
    [EMPTY, 'books', ['next', 'next', 'next'], [0, 1, 2, null], ['books'], {}],
    [EMPTY, 'books', ['back', 'next', 'back', 'back'], [0, 0, 1, 0, 0], [], { books: 0 }],
    [EMPTY, 'share', ['finish'], [0, null], ['share'], {}],
    [{ ...EMPTY, done: ['books'] }, 'books', ['next', 'next', 'next'], [0, 1, 2, null], ['books'], {}],
    [{ ...EMPTY, done: ['log'] }, 'books', ['skip'], [0, null], ['log', 'books'], {}],
    [EMPTY, 'stats', ['close'], [0, null], [], { stats: 0 }],
  ];
  for (const [from, topicId, moves, shown, done, at] of cases) {
    const result = walk(from, topicId, 'web', moves);
    const label = `${topicId} ${moves.join(',')}`;
    assert.deepEqual(result.shown, shown, label);
    assert.deepEqual(result.progress.done, done, label);
    assert.deepEqual(result.progress.at, at, label);
  }
});

test('a stored step past the end starts at the first; "log" has one more step in the desktop program', () => {
  assert.equal(startStep({ at: { books: 7 } }, 'books', 'web'), 0);
  assert.equal(startStep({ at: { books: 3 } }, 'books', 'web'), 0);
  assert.equal(startStep({ at: { books: 2 } }, 'books', 'web'), 2);
  assert.equal(startStep({ at: { log: 4 } }, 'log', 'desktop'), 4);
  assert.equal(startStep({ at: { log: 4 } }, 'log', 'web'), 0);
  // The last desktop step of "log" is where the desktop walkthrough ends.
  assert.deepEqual(walk(EMPTY, 'log', 'desktop', ['next', 'next', 'next', 'next', 'next']).shown, [0, 1, 2, 3, 4, null]);
  assert.deepEqual(walk(EMPTY, 'log', 'web', ['next', 'next', 'next', 'next']).shown, [0, 1, 2, 3, null]);
});

test('junk progress is cleaned', () => {
  const cases = [
    [null, EMPTY],
    ['text', EMPTY],
    [[1, 2], EMPTY],
    [42, EMPTY],
    [{ v: 9, done: 'books', at: [1], offered: 'true' }, EMPTY],
    [{ done: ['ghost', 'keys', 'books', 'keys', 7, null] }, { ...EMPTY, done: ['keys', 'books'] }],
    [{ at: { time: 2, log: -1, books: 1.5, keys: '2', ghost: 1, stats: 0, share: null } }, { ...EMPTY, at: { time: 2, stats: 0 } }],
    [{ offered: true, extra: 1 }, { ...EMPTY, offered: true }],
    [{ offered: 1 }, EMPTY],
  ];
  for (const [raw, want] of cases) assert.deepEqual(readProgress(raw), want, JSON.stringify(raw));
  // Moves clean what they are given, and never change it.
  const stored = { done: ['books', 'books', 'ghost'], at: { ghost: 3 } };
  const { progress } = step(stored, 'keys', 0, 'skip', 4);
  assert.deepEqual(progress, { ...EMPTY, done: ['books', 'keys'] });
  assert.deepEqual(stored, { done: ['books', 'books', 'ghost'], at: { ghost: 3 } });
  assert.deepEqual(step(stored, 'ghost', 0, 'next', 3).index, null, 'an unknown topic moves nowhere');
});

test('the topic to continue with, and when Home offers the tutorial', () => {
  assert.equal(nextTopic(EMPTY).id, 'books');
  assert.equal(nextTopic({ done: ['books', 'keys'] }).id, 'log');
  assert.equal(nextTopic({ done: ['books'], at: { books: 1, stats: 2 } }).id, 'stats', 'a done topic is not continued');
  assert.equal(nextTopic({ done: TOPICS.map((t) => t.id) }), null);
  assert.equal(shouldOffer(EMPTY), true);
  assert.equal(shouldOffer({ offered: true }), false);
  assert.equal(shouldOffer('junk'), true);
});
