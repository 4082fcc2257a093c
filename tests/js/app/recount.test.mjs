import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fakeClock, settle } from './fake-clock.mjs';
import {
  createCelebrations, createRecounter, recountTags, CELEBRATE_RETRY_MS, FIRST_RECOUNT_MS, RECOUNT_DELAY_MS,
} from '../../../web/js/recount.js';

// A recounter whose refresh records its calls (with the clock's time) and answers a result.
function setup({ ready = () => true, answer = () => ({ plant: { stage: 1 }, celebrate: [], stageUp: false }) } = {}) {
  const clock = fakeClock();
  const calls = [];
  const shown = [];
  const r = createRecounter({
    timers: clock,
    ready,
    refresh: async (opts) => {
      calls.push({ at: clock.now, ...opts });
      return answer(opts, calls.length);
    },
    show: (result) => shown.push(result),
  });
  return { clock, calls, shown, r };
}

test('only the recount\'s own tables are left out of the trigger', () => {
  assert.deepEqual(recountTags(['update:settings', 'insert:growth_log', 'delete:achievement', 'insert:restore_point']), []);
  assert.deepEqual(recountTags(new Set(['insert:attempt', 'update:settings', 'update:plan_task'])),
    ['insert:attempt', 'update:plan_task']);
  assert.deepEqual(recountTags(['insert:settings_extra']), ['insert:settings_extra']);
});

test('three questions logged 300 ms apart give one recount 900 ms after the third, of new questions only', async () => {
  const { clock, calls, r } = setup();
  await r.run({ full: true });
  assert.equal(calls.length, 1);
  assert.equal(calls[0].onlyNewQuestions, false);
  const t0 = clock.now;
  for (let i = 0; i < 3; i++) {
    r.onWrite(new Set(['insert:attempt']));
    await clock.advance(300);
  }
  await clock.advance(900 - 300 - 1);
  assert.equal(calls.length, 1, 'nothing before 900 ms after the last write');
  await clock.advance(1);
  assert.equal(calls.length, 2);
  assert.equal(calls[1].at - t0, 600 + 900);
  assert.equal(calls[1].onlyNewQuestions, true);
  await clock.advance(10000);
  assert.equal(calls.length, 2);
});

test('the first recount of a run counts everything, and any other write makes the next one full', async () => {
  const { clock, calls, r } = setup();
  r.onWrite(['insert:attempt']);
  await clock.advance(RECOUNT_DELAY_MS);
  assert.equal(calls[0].onlyNewQuestions, false, 'the full flag starts set');
  r.onWrite(['update:plan_task']);
  await clock.advance(500);
  r.onWrite(['insert:attempt']);
  await clock.advance(RECOUNT_DELAY_MS);
  assert.equal(calls.length, 2);
  assert.equal(calls[1].onlyNewQuestions, false);
});

test('writes to settings, growth rows, achievements or restore points give no recount', async () => {
  const { clock, calls, r } = setup();
  for (const tag of ['update:settings', 'insert:settings', 'insert:growth_log', 'insert:achievement', 'delete:restore_point']) {
    r.onWrite([tag]);
  }
  await clock.advance(10000);
  assert.equal(calls.length, 0);
  assert.equal(clock.count, 0);
});

test('writes while a recount runs give exactly one more recount after it', async () => {
  const clock = fakeClock();
  const calls = [];
  const gates = [];
  const r = createRecounter({
    timers: clock,
    ready: () => true,
    refresh: (opts) => {
      calls.push(opts);
      return new Promise((resolve) => gates.push(resolve));
    },
  });
  const first = r.run();
  assert.equal(r.running, true);
  for (let i = 0; i < 4; i++) {
    r.onWrite(['update:study_session']);
    await clock.advance(RECOUNT_DELAY_MS);
  }
  assert.equal(r.run({ quietly: true }), first, 'a call while running answers the running recount');
  assert.equal(calls.length, 1);
  gates.shift()({ plant: null });
  await settle();
  await settle();
  assert.equal(calls.length, 2, 'one re-run');
  assert.deepEqual(calls[1], { onlyNewQuestions: false, quietly: true }, 'with the flags set meanwhile');
  gates.shift()({ plant: null });
  await clock.advance(10000);
  assert.equal(calls.length, 2);
});

test('navigating every 3 s postpones the first full recount; 4 s on one page runs it', async () => {
  const { clock, calls, r } = setup();
  r.startSoon();
  for (let i = 0; i < 5; i++) {
    await clock.advance(3000);
    r.startSoon();
  }
  assert.equal(calls.length, 0);
  await clock.advance(4000 - 1);
  assert.equal(calls.length, 0);
  await clock.advance(1);
  assert.deepEqual(calls.map((c) => [c.at, c.onlyNewQuestions]), [[15000 + 4000, false]]);
  r.startSoon();
  await clock.advance(FIRST_RECOUNT_MS * 2);
  assert.equal(calls.length, 1, 'with a result no first recount is scheduled again');
});

test('a write-triggered recount that came first makes the first-recount timer stand down', async () => {
  const { clock, calls, r } = setup();
  r.startSoon();
  r.onWrite(['insert:attempt']);
  await clock.advance(FIRST_RECOUNT_MS + 100);
  assert.equal(calls.length, 1);
});

test('before setup or without data nothing runs', async () => {
  let ready = false;
  const { clock, calls, r } = setup({ ready: () => ready });
  assert.equal(await r.run({ full: true }), null);
  r.startSoon();
  r.onWrite(['insert:subject']);
  await clock.advance(10000);
  assert.equal(calls.length, 0);
  ready = true;
  r.startSoon();
  await clock.advance(FIRST_RECOUNT_MS);
  assert.equal(calls.length, 1);
});

test('a failed recount answers null, keeps the last result and still owes what it was asked', async () => {
  let fail = false;
  const { clock, calls, shown, r } = setup({
    answer: (opts, n) => {
      if (fail) throw new Error('disk');
      return { n };
    },
  });
  const good = await r.run();
  assert.deepEqual(good, { n: 1 });
  fail = true;
  r.onWrite(['delete:book']);
  await clock.advance(RECOUNT_DELAY_MS);
  assert.equal(calls.length, 2);
  assert.deepEqual(r.progress, { n: 1 });
  assert.equal(shown.length, 1);
  fail = false;
  assert.deepEqual(await r.run({ quietly: false }), { n: 3 });
  assert.deepEqual(calls[2], { at: clock.now, onlyNewQuestions: false, quietly: false },
    'the failed full recount is done in full next time');
});

test('a pending write-triggered recount can be cancelled', async () => {
  const { clock, calls, r } = setup();
  r.onWrite(['insert:attempt']);
  r.cancelPending();
  await clock.advance(5000);
  assert.equal(calls.length, 0);
});

test('celebrations merge, wait while blocked and show 600 ms after a route change', async () => {
  const clock = fakeClock();
  let blocked = true;
  const shown = [];
  const marked = [];
  const c = createCelebrations({
    timers: clock,
    blocked: () => blocked,
    mark: async (codes) => {
      marked.push(codes);
      throw new Error('ignored');
    },
    show: (due) => shown.push(due),
  });
  c.add({ stageUp: false, celebrate: [], plant: { stage: 2 } });
  assert.equal(c.pending, null, 'nothing to celebrate');
  c.add({ stageUp: true, celebrate: ['first_book'], plant: { stage: 3 } });
  c.add({ stageUp: false, celebrate: ['first_book', 'q100'], plant: { stage: 3 } });
  assert.deepEqual(c.pending, { codes: ['first_book', 'q100'], stage: 3 });
  await clock.advance(CELEBRATE_RETRY_MS * 3);
  assert.equal(shown.length, 0);
  blocked = false;
  c.afterRoute();
  await clock.advance(600 - 1);
  assert.equal(shown.length, 0);
  await clock.advance(1);
  assert.deepEqual(shown, [{ codes: ['first_book', 'q100'], stage: 3 }]);
  assert.deepEqual(marked, [['first_book', 'q100']]);
  assert.equal(c.pending, null);
  await clock.advance(CELEBRATE_RETRY_MS * 2);
  assert.equal(shown.length, 1);
});

test('a blocked celebration shows at the next 2.5 s retry once unblocked', async () => {
  const clock = fakeClock();
  let blocked = true;
  const shown = [];
  const c = createCelebrations({ timers: clock, blocked: () => blocked, show: (d) => shown.push([clock.now, d]) });
  c.add({ stageUp: false, celebrate: ['a'] });
  await clock.advance(1000);
  blocked = false;
  await clock.advance(CELEBRATE_RETRY_MS - 1000);
  assert.deepEqual(shown, [[2500, { codes: ['a'], stage: null }]]);
});
