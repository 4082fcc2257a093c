import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  litSection, quickLogAllowed, resolveRoute, routeOf, sectionOf, takingExam, PHONE_BAR, SHEET_SECTIONS, SECTIONS,
} from '../../../web/js/router.js';

test('the route is the hash without "#" and one "/"; nothing is home', () => {
  const cases = [
    ['', 'home'], ['#', 'home'], ['#/', 'home'], ['#/timer', 'timer'], ['#timer', 'timer'],
    ['#/exams/abc%20d/take', 'exams/abc%20d/take'], ['#//x', '/x'], ['#/more/share?c=1', 'more/share?c=1'],
  ];
  for (const [hash, route] of cases) assert.equal(routeOf(hash), route, hash);
});

test('sections: whole id or id and "/", else Home; phones light "more" for the sheet sections', () => {
  const cases = [
    ['log/batch', 'log'], ['logs', 'home'], ['examsfoo', 'home'], ['exams', 'exams'], ['more/subjects', 'more'],
    ['welcome', 'home'], ['ai', 'ai'], ['aix', 'home'], ['stats/time', 'stats'],
  ];
  for (const [route, section] of cases) assert.equal(sectionOf(route), section, route);
  assert.equal(litSection('stats', true), 'more');
  assert.equal(litSection('stats', false), 'stats');
  assert.equal(litSection('timer/focus', true), 'timer');
  assert.deepEqual([...PHONE_BAR, ...SHEET_SECTIONS].sort(), SECTIONS.map((s) => s.id).sort());
});

const withDb = (route) => {
  const r = resolveRoute(route, { hasDb: true });
  return [r.name, r.args];
};

test('the route table with the data open', () => {
  const cases = [
    ['home', 'home', {}],
    ['welcome', 'welcome', {}],
    ['more', 'more', {}],
    ['more/gallery', 'gallery', {}],
    ['more/subjects', 'subjects', {}],
    ['more/league', 'league', {}],
    ['more/share', 'share', { query: '' }],
    ['more/share?pack=a%20b', 'share', { query: 'pack=a%20b' }],
    ['more/nothing', 'more', {}],
    ['log/mistakes', 'mistakes', {}],
    ['timer/summary', 'summary', {}],
    ['planner/week', 'week', {}],
    ['answers/ai', 'aiKey', { bookId: null }],
    ['answers/ai/b%201', 'aiKey', { bookId: 'b%201' }],
    ['answers/exams/ai', 'examAiKey', { examId: null }],
    ['answers/review', 'importReview', {}],
    ['answers/b%201', 'bookKey', { bookId: 'b 1' }],
    ['answers/b1/c%2F2', 'keyEditor', { bookId: 'b1', scope: 'c/2' }],
    ['stats/exams', 'stats', { tab: 'exams' }],
    ['books/new', 'bookEditor', { id: null }],
    ['books/x%20y', 'bookEditor', { id: 'x y' }],
    ['something', 'home', {}],
  ];
  for (const [route, name, args] of cases) assert.deepEqual(withDb(route), [name, args], route);
});

test('the exam routes split path and query and decode each part', () => {
  const cases = [
    ['exams', 'exams', {}],
    ['exams/', 'exams', {}],
    ['exams/new', 'examEditor', { from: null, id: null }],
    ['exams/new/e7', 'examEditor', { from: 'e7', id: null }],
    ['exams/import', 'examImport', {}],
    ['exams/compare', 'compare', {}],
    ['exams/abc%20d/take', 'examTake', { id: 'abc d' }],
    ['exams/e1', 'exam', { id: 'e1' }],
    ['exams/e1/edit', 'examEditor', { id: 'e1', from: null }],
    ['exams/e1/ai', 'examAiKey', { examId: 'e1' }],
    ['exams/e1/key', 'examKey', { id: 'e1', from: null }],
    ['exams/e1/key?from=answers', 'examKey', { id: 'e1', from: 'answers' }],
    ['exams/e1/key?from=elsewhere', 'examKey', { id: 'e1', from: null }],
    ['exams/e1/key/b:x/y', 'examKeyEditor', { examId: 'e1', scope: 'b:x/y' }],
    ['exams/e1/paper', 'paperEntry', { id: 'e1' }],
    ['exams/e1/results/s1', 'examResults', { id: 'e1', sittingId: 's1', justDone: false }],
    ['exams/e1/results/s1?done', 'examResults', { id: 'e1', sittingId: 's1', justDone: true }],
    ['exams/e1/whatever', 'exam', { id: 'e1' }],
    ['exams/%E0%A4', 'exam', { id: '%E0%A4' }],
  ];
  for (const [route, name, args] of cases) assert.deepEqual(withDb(route), [name, args], route);
});

test('an unknown address inside a data section shows that section, not the no-data page', () => {
  const cases = [['log/xyz', 'log'], ['timer/xyz', 'timer'], ['planner/x/y', 'planner'], ['ai/x', 'ai'],
    ['stats/nope', 'stats'], ['home/x', 'home']];
  for (const [route, name] of cases) assert.equal(withDb(route)[0], name, route);
});

test('without data: More keeps its pages, everything else shows its section\'s no-data page', () => {
  const cases = [
    ['more/backup', 'more', {}],
    ['more/subjects', 'more', {}],
    ['more/gallery', 'gallery', {}],
    ['more/extras', 'extras', {}],
    ['more/tutorial', 'tutorial', {}],
    ['timer', 'noData', { section: 'timer' }],
    ['home', 'noData', { section: 'home' }],
    ['nowhere', 'noData', { section: 'home' }],
    ['log/xyz', 'noData', { section: 'log' }],
    ['exams/e1/take', 'noData', { section: 'exams' }],
  ];
  for (const [route, name, args] of cases) {
    const r = resolveRoute(route, { hasDb: false });
    assert.deepEqual([r.name, r.args], [name, args], route);
  }
});

test('the quick-log button stays off editors, the exam sheet and the logger pages', () => {
  const absent = ['log', 'log/batch', 'books/new', 'answers/b1/c1', 'exams/e1/take', 'exams/e1/key/all', 'welcome',
    'exams/new/x', 'exams/import', 'timer/focus', 'answers/review', 'answers/ai/b1', 'more/gallery'];
  const present = ['home', 'answers/b1', 'exams/e1', 'exams/e1/key', 'books', 'timer', 'more', 'stats'];
  for (const r of absent) assert.equal(quickLogAllowed(r), false, r);
  for (const r of present) assert.equal(quickLogAllowed(r), true, r);
});

test('taking an exam is exams/{id}/take only', () => {
  assert.equal(takingExam('exams/e1/take'), true);
  assert.equal(takingExam('exams/e1/take?x'), true);
  assert.equal(takingExam('exams/e1'), false);
  assert.equal(takingExam('exams/e1/take/more'), false);
  assert.equal(takingExam('exams/take'), false);
});
