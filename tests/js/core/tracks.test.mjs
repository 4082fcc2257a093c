import test from 'node:test';
import assert from 'node:assert/strict';
import { CATEGORIES, GRADES, TRACKS, trackById } from '../../../web/js/core/tracks.js';

const GENERAL_EN = ['Persian Literature', 'Arabic', 'Religion and Life', 'English'];

test('tracks come in their order, each with its specialized subjects before the four general ones', () => {
  assert.deepEqual(CATEGORIES, ['specialized', 'general', 'other']);
  assert.deepEqual(GRADES, [10, 11, 12]);
  assert.deepEqual(TRACKS.map((t) => t.id), ['math', 'science', 'humanities', 'art', 'language', 'free']);
  const specializedCounts = { math: 7, science: 5, humanities: 10, art: 6, language: 1 };
  for (const track of TRACKS) {
    assert.equal(track.icon, track.id);
    if (track.id === 'free') {
      assert.deepEqual(track.subjects, []);
      continue;
    }
    const n = specializedCounts[track.id];
    assert.equal(track.subjects.length, n + 4, track.id);
    assert.ok(track.subjects.slice(0, n).every((s) => s.category === 'specialized'), track.id);
    assert.deepEqual(track.subjects.slice(n).map((s) => s.en), GENERAL_EN, track.id);
    assert.ok(track.subjects.slice(n).every((s) => s.category === 'general'), track.id);
    assert.ok(track.subjects.every((s) => s.fa && s.en), track.id);
  }
});

test('Persian names keep their zero-width non-joiners', () => {
  const science = trackById('science');
  assert.equal(science.subjects[0].fa, 'زیست\u200cشناسی');
  assert.equal(trackById('language').fa, 'زبان\u200cهای خارجی');
  assert.deepEqual(trackById('math').subjects.slice(0, 2).map((s) => s.en), ['Basic Mathematics', 'Calculus']);
});

test('trackById answers null for an unknown id', () => {
  assert.equal(trackById('medicine'), null);
  assert.equal(trackById(undefined), null);
  assert.equal(trackById('free').en, 'Free (start empty)');
});
