import test from 'node:test';
import assert from 'node:assert/strict';
import { openMemoryDb, createMemoryDriver } from '../support/memory-driver.mjs';
import { createDb } from '../../../web/js/data/queue.js';
import { sharedDriver } from '../../../web/js/data/shared-driver.js';
import { migrate, ValidationError } from '../../../web/js/data/schema.js';
import { addSubject } from '../../../web/js/data/repos.js';
import { saveTask, getTask } from '../../../web/js/data/planner.js';
import {
  activeSessions, addManualSession, discardSession, endBreak, finishSession, fixSegments, getHeartbeat, getSession,
  getTimerSetup, listSessions, pauseSession, recoverSession, resumeSession, segmentsOf, sessionsInRange, setSessionMode,
  setTimerSetup, startSession, studyTotals, updateSession, writeHeartbeat,
} from '../../../web/js/data/study.js';
import { HOUR, MINUTE, atDayMinute } from '../../../web/js/core/study.js';
import { logQuestion } from '../support/study-records.mjs';

const T0 = Date.UTC(2026, 10, 2, 8);

const refusedWith = (code, check = () => true) => (error) => {
  assert.ok(error instanceof ValidationError, `expected a ValidationError, got ${error}`);
  assert.equal(error.code, code);
  return check(error) !== false;
};

async function task(db, title = 'Physics', extra = {}) {
  return (await saveTask(db, { title, day: '2026-11-02', ...extra })).id;
}

test('one running session: starting while one runs names it; while others only wait paused it starts', async () => {
  const { db } = await openMemoryDb();
  const a = await startSession(db, { at: T0 });
  assert.equal(a.mode, 'stopwatch');
  assert.deepEqual(a.segments.map((s) => [s.startedAt, s.endedAt]), [[T0, null]]);
  await assert.rejects(startSession(db, { at: T0 + 1000 }), refusedWith('alreadyRunning', (e) => e.blockedBy === a.id));
  await pauseSession(db, a.id, { at: T0 + MINUTE });
  const b = await startSession(db, { at: T0 + 2 * MINUTE, mode: 'countdown', targetMin: 24.6 });
  assert.equal(b.targetMin, 25);
  assert.deepEqual((await activeSessions(db)).map((s) => s.id), [b.id, a.id], 'newest first');
});

test('two windows racing to start leave one running session, and the other hears which', async () => {
  const driver = await createMemoryDriver();
  const shared = sharedDriver(driver);
  const main = createDb(shared.side('main'));
  const mini = createDb(shared.side('mini-timer'));
  await migrate(main);
  const results = await Promise.allSettled([startSession(main, { at: T0 }), startSession(mini, { at: T0 })]);
  const won = results.filter((r) => r.status === 'fulfilled');
  const lost = results.filter((r) => r.status === 'rejected');
  assert.equal(won.length, 1);
  assert.equal(lost.length, 1);
  assert.equal(lost[0].reason.code, 'alreadyRunning');
  assert.equal(lost[0].reason.blockedBy, won[0].value.id);
  assert.equal((await activeSessions(main)).length, 1);
});

test('the one-running index itself refuses as alreadyRunning naming the running session', async () => {
  const { db } = await openMemoryDb();
  const a = await startSession(db, { at: T0 });
  // A second open segment written past the checks, as a window with a stale view would.
  await db.run("INSERT INTO study_session (id, mode, created_at) VALUES ('other', 'stopwatch', ?)", [T0]);
  await assert.rejects(resumeSession(db, 'other', { at: T0 }), refusedWith('alreadyRunning', (e) => e.blockedBy === a.id));
});

test('targets, breaks and modes at the start', async () => {
  const { db } = await openMemoryDb();
  for (const targetMin of [0, 601, undefined, 'x']) {
    await assert.rejects(startSession(db, { at: T0, mode: 'countdown', targetMin }), refusedWith('badTarget'), String(targetMin));
  }
  const p = await startSession(db, { at: T0, mode: 'pomodoro', targetMin: 25 });
  assert.deepEqual([p.targetMin, p.breakMin], [25, 5]);
  await discardSession(db, p.id);
  const q = await startSession(db, { at: T0, mode: 'pomodoro', targetMin: 50, breakMin: 0.2 });
  assert.equal(q.breakMin, 1);
  await discardSession(db, q.id);
  const odd = await startSession(db, { at: T0, mode: 'manual', targetMin: 25, breakMin: 5 });
  assert.deepEqual([odd.mode, odd.targetMin, odd.breakMin], ['stopwatch', null, null]);
});

test('finishing after 0.999 s removes the session; after 1 s it stays, finished at its latest end', async () => {
  const { db } = await openMemoryDb();
  const short = await startSession(db, { at: T0 });
  assert.deepEqual(await finishSession(db, short.id, { at: T0 + 999 }), { removed: true, ms: 0 });
  assert.equal(await getSession(db, short.id), null);
  const kept = await startSession(db, { at: T0 });
  assert.deepEqual(await finishSession(db, kept.id, { at: T0 + 1000 }), { removed: false, ms: 1000 });
  const done = await getSession(db, kept.id);
  assert.equal(done.finishedAt, T0 + 1000);
  assert.deepEqual(await activeSessions(db), []);
  await assert.rejects(finishSession(db, 'missing', { at: T0 }), refusedWith('notFound'));
});

test('a task moves to doing at the start, to done only when the student says so', async () => {
  const { db } = await openMemoryDb();
  const taskId = await task(db);
  const s = await startSession(db, { at: T0, planTaskId: taskId });
  assert.equal(s.taskTitle, 'Physics');
  assert.equal((await getTask(db, taskId)).status, 'doing');
  await finishSession(db, s.id, { at: T0 + MINUTE });
  assert.equal((await getTask(db, taskId)).status, 'doing');
  const again = await startSession(db, { at: T0 + 2 * MINUTE, planTaskId: taskId });
  await finishSession(db, again.id, { at: T0 + 3 * MINUTE, taskDone: true });
  assert.equal((await getTask(db, taskId)).status, 'done');
  const later = await startSession(db, { at: T0 + 4 * MINUTE, planTaskId: taskId });
  assert.equal((await getTask(db, taskId)).status, 'done', 'only a task to do moves to doing');
  await discardSession(db, later.id);
  assert.equal((await getTask(db, taskId)).status, 'done', 'a done task is left alone');
});

test('discarding the only session of a task in progress returns it to do; questions stay, unlinked', async () => {
  const { db } = await openMemoryDb();
  const lone = await task(db, 'Lone');
  const shared = await task(db, 'Shared');
  const s = await startSession(db, { at: T0, planTaskId: lone });
  const question = await logQuestion(db, s.id);
  await discardSession(db, s.id);
  assert.equal((await getTask(db, lone)).status, 'todo');
  assert.deepEqual(await db.get('SELECT study_session_id FROM attempt WHERE id = ?', [question]), { study_session_id: null });
  const first = await startSession(db, { at: T0, planTaskId: shared });
  await finishSession(db, first.id, { at: T0 + MINUTE });
  const second = await startSession(db, { at: T0 + 2 * MINUTE, planTaskId: shared });
  await discardSession(db, second.id);
  assert.equal((await getTask(db, shared)).status, 'doing', 'another session still belongs to it');
  await discardSession(db, 'missing');
});

test('pausing closes the segment never before its start; resuming opens one never before the last end', async () => {
  const { db } = await openMemoryDb();
  const s = await startSession(db, { at: T0 });
  const paused = await pauseSession(db, s.id, { at: T0 - 5000, breakUntil: T0 + 5 * MINUTE });
  assert.deepEqual(paused.segments.map((g) => [g.startedAt, g.endedAt]), [[T0, T0]]);
  assert.equal(paused.breakUntil, T0 + 5 * MINUTE);
  await pauseSession(db, s.id, { at: T0 + 10 * MINUTE });
  const resumed = await resumeSession(db, s.id, { at: T0 - HOUR });
  assert.deepEqual(resumed.segments.map((g) => [g.startedAt, g.endedAt]), [[T0, T0], [T0, null]]);
  assert.equal(resumed.breakUntil, null);
  await finishSession(db, s.id, { at: T0 + MINUTE });
  await assert.rejects(resumeSession(db, s.id, { at: T0 }), refusedWith('finished'));
  await assert.rejects(resumeSession(db, 'missing', { at: T0 }), refusedWith('notFound'));
});

test('what a session is about changes field by field; times and the task status never do', async () => {
  const { db } = await openMemoryDb();
  const subjectId = await addSubject(db, { name: 'Chemistry', category: 'specialized' });
  const taskId = await task(db);
  const s = await startSession(db, { at: T0, notes: 'first', subjectId });
  const changed = await updateSession(db, s.id, { notes: `  ${'x'.repeat(600)} `, planTaskId: taskId });
  assert.equal(changed.notes.length, 500);
  assert.equal(changed.subjectId, subjectId, 'absent fields stay');
  assert.equal(changed.subjectName, 'Chemistry');
  assert.equal(changed.planTaskId, taskId);
  assert.equal((await getTask(db, taskId)).status, 'todo');
  assert.equal((await updateSession(db, s.id, { subjectId: '', notes: ' ' })).subjectId, null);
  assert.deepEqual(changed.segments, s.segments);
  await assert.rejects(updateSession(db, 'missing', { notes: 'x' }), refusedWith('notFound'));
});

test('a typed session from 23:00 to 01:00 is one two-hour segment, listed by its start', async () => {
  const { db } = await openMemoryDb();
  const start = atDayMinute('2026-11-01', 23 * 60);
  const s = await addManualSession(db, { startedAt: start, endedAt: start + 2 * HOUR, notes: 'late', at: T0 + 2 * HOUR });
  assert.equal(s.mode, 'manual');
  assert.equal(s.edited, false);
  assert.equal(s.createdAt, start);
  assert.equal(s.finishedAt, start + 2 * HOUR);
  assert.equal(s.segments.length, 1);
  await assert.rejects(addManualSession(db, { startedAt: start + HOUR, endedAt: start + 3 * HOUR, at: T0 + 2 * HOUR }),
    refusedWith('overlap'));
  await assert.rejects(addManualSession(db, { startedAt: start + 3 * HOUR, endedAt: null, at: T0 + 2 * HOUR }),
    refusedWith('order'));
  await assert.rejects(addManualSession(db, { startedAt: T0 + 2 * HOUR, endedAt: T0 + 4 * HOUR, at: T0 + 2 * HOUR }),
    refusedWith('future'));
});

test('correcting times: an overlap names the segment and changes nothing; a good fix marks it edited', async () => {
  const { db } = await openMemoryDb();
  const other = await addManualSession(db, { startedAt: T0, endedAt: T0 + HOUR, at: T0 + 10 * HOUR });
  const mine = await addManualSession(db, { startedAt: T0 + 2 * HOUR, endedAt: T0 + 3 * HOUR, at: T0 + 10 * HOUR });
  const wanted = [
    { startedAt: T0 + 2 * HOUR, endedAt: T0 + 150 * MINUTE },
    { startedAt: T0 + 30 * MINUTE, endedAt: T0 + 90 * MINUTE },
  ];
  await assert.rejects(fixSegments(db, mine.id, wanted, { at: T0 + 10 * HOUR }), refusedWith('overlap', (e) => e.index === 1));
  assert.deepEqual((await getSession(db, mine.id)).segments, mine.segments);
  await assert.rejects(fixSegments(db, mine.id, [{ startedAt: T0 + 4 * HOUR, endedAt: null }], { at: T0 + 10 * HOUR }),
    refusedWith('order', (e) => e.index === 0));
  await assert.rejects(fixSegments(db, mine.id, [], { at: T0 + 10 * HOUR }), refusedWith('empty'));
  const fixed = await fixSegments(db, mine.id, [
    { startedAt: T0 + 4 * HOUR, endedAt: T0 + 5 * HOUR },
    { startedAt: T0 + HOUR, endedAt: T0 + 90 * MINUTE },
  ], { at: T0 + 10 * HOUR });
  assert.equal(fixed.edited, true);
  assert.equal(fixed.finishedAt, T0 + 5 * HOUR);
  assert.deepEqual(fixed.segments.map((g) => g.startedAt), [T0 + HOUR, T0 + 4 * HOUR]);
  const running = await startSession(db, { at: T0 + 10 * HOUR });
  await assert.rejects(fixSegments(db, running.id, wanted, { at: T0 + 10 * HOUR }), refusedWith('notFinished'));
  await assert.rejects(fixSegments(db, 'missing', wanted), refusedWith('notFound'));
  assert.equal((await getSession(db, other.id)).edited, false);
});

test('history pages of 20 continue without gaps or repeats when sessions share a creation time', async () => {
  const { db } = await openMemoryDb();
  await db.transaction(async (tx) => {
    for (let i = 0; i < 45; i += 1) {
      const created = T0 + Math.floor(i / 3) * MINUTE;
      await tx.run(
        `INSERT INTO study_session (id, mode, created_at, finished_at) VALUES (?, 'manual', ?, ?)`,
        [`s${String(i).padStart(2, '0')}`, created, created + 1000],
      );
      await tx.run('INSERT INTO session_segment (id, session_id, started_at, ended_at) VALUES (?, ?, ?, ?)',
        [`g${i}`, `s${String(i).padStart(2, '0')}`, created, created + 1000]);
    }
    await tx.run("INSERT INTO study_session (id, mode, created_at) VALUES ('open', 'stopwatch', ?)", [T0]);
  });
  await logQuestion(db, 's44', 1);
  await logQuestion(db, 's44', 2);
  const seen = [];
  let cursor = null;
  let pages = 0;
  do {
    const page = await listSessions(db, { cursor });
    seen.push(...page.items.map((s) => s.id));
    cursor = page.next;
    pages += 1;
  } while (cursor);
  assert.equal(pages, 3);
  assert.equal(seen.length, 45);
  assert.equal(new Set(seen).size, 45);
  assert.equal(seen[0], 's44', 'newest first, then by id descending');
  const [first, second] = (await listSessions(db, { limit: 2 })).items;
  assert.deepEqual([first.ms, first.questions, second.questions], [1000, 2, 0]);
});

test('segments of more than one chunk of sessions are all read, each list by start', async () => {
  const { db } = await openMemoryDb();
  const ids = [];
  await db.transaction(async (tx) => {
    for (let i = 0; i < 450; i += 1) {
      ids.push(`s${i}`);
      await tx.run("INSERT INTO study_session (id, mode, created_at, finished_at) VALUES (?, 'manual', ?, ?)", [`s${i}`, T0, T0 + 2]);
      await tx.run('INSERT INTO session_segment (id, session_id, started_at, ended_at) VALUES (?, ?, ?, ?)', [`b${i}`, `s${i}`, T0 + 1, T0 + 2]);
      await tx.run('INSERT INTO session_segment (id, session_id, started_at, ended_at) VALUES (?, ?, ?, ?)', [`a${i}`, `s${i}`, T0, T0 + 1]);
    }
  });
  const bySession = await segmentsOf(db, ids);
  assert.equal(bySession.size, 450);
  assert.ok([...bySession.values()].every((list) => list.length === 2 && list[0].startedAt === T0));
});

test('ranges and totals: a running session counts up to the moment asked, by subject with names', async () => {
  const { db } = await openMemoryDb();
  const bio = await addSubject(db, { name: 'Biology', category: 'specialized' });
  await addManualSession(db, { startedAt: T0, endedAt: T0 + HOUR, subjectId: bio, at: T0 + 5 * HOUR });
  await addManualSession(db, { startedAt: T0 - 2 * HOUR, endedAt: T0 - 90 * MINUTE, at: T0 + 5 * HOUR });
  await startSession(db, { at: T0 + 2 * HOUR });
  const inRange = await sessionsInRange(db, T0 - HOUR, T0 + 3 * HOUR);
  assert.equal(inRange.length, 2);
  const sums = await studyTotals(db, T0 - HOUR, T0 + 3 * HOUR, T0 + 4 * HOUR);
  assert.equal(sums.total, 2 * HOUR);
  assert.deepEqual(sums.bySubject.map((s) => [s.name, s.ms]), [['Biology', HOUR], [null, HOUR]]);
});

test('a range holds the segments that reach into it, each session\'s in order of start', async () => {
  const { db } = await openMemoryDb();
  const from = T0;
  const to = T0 + 10 * HOUR;
  // [session, segment, start, end]: the end null for the one running segment.
  const rows = [
    ['before', 'b1', from - 2 * HOUR, from], // ends as the range begins: out
    ['across', 'x2', from + HOUR, from + 2 * HOUR],
    ['across', 'x1', from - HOUR, from + 30 * MINUTE],
    ['inside', 'i1', from + 3 * HOUR, from + 4 * HOUR],
    ['late', 'l1', to - MINUTE, to + HOUR],
    ['after', 'a1', to, to + HOUR], // begins as the range ends: out
    ['long', 'g1', from - 30 * HOUR, to + 30 * HOUR],
    ['running', 'r1', from - 5 * HOUR, null],
  ];
  await db.transaction(async (tx) => {
    for (const id of new Set(rows.map((r) => r[0]))) {
      await tx.run("INSERT INTO study_session (id, mode, created_at) VALUES (?, 'stopwatch', ?)", [id, from - 40 * HOUR]);
    }
    await tx.batch(rows.map(([session, id, start, end]) => [
      'INSERT INTO session_segment (id, session_id, started_at, ended_at) VALUES (?, ?, ?, ?)', [id, session, start, end]]));
  });
  const got = await sessionsInRange(db, from, to);
  assert.deepEqual(
    got.map((s) => [s.id, s.segments.map((g) => g.id)]).sort(),
    [['across', ['x1', 'x2']], ['inside', ['i1']], ['late', ['l1']], ['long', ['g1']], ['running', ['r1']]],
  );
  assert.deepEqual(got.map((s) => s.id), ['long', 'running', 'across', 'inside', 'late'], 'sessions by their first segment');
});

test('recovery: until the heartbeat pauses and keeps the session; discarding removes it; keeping changes nothing', async () => {
  const { db } = await openMemoryDb();
  const s = await startSession(db, { at: T0 });
  assert.deepEqual(await recoverSession(db, s.id, 'keep', T0 + MINUTE, { at: T0 + HOUR }), s);
  const paused = await recoverSession(db, s.id, 'heartbeat', T0 + 20 * MINUTE, { at: T0 + HOUR });
  assert.equal(paused.finishedAt, null);
  assert.deepEqual(paused.segments.map((g) => [g.startedAt, g.endedAt]), [[T0, T0 + 20 * MINUTE]]);
  assert.deepEqual(await recoverSession(db, s.id, 'discard', null), paused, 'nothing runs: nothing to recover');
  await resumeSession(db, s.id, { at: T0 + HOUR });
  const noBeat = await recoverSession(db, s.id, 'heartbeat', null, { at: T0 + 2 * HOUR });
  assert.equal(noBeat.segments[1].endedAt, T0 + HOUR, 'without a heartbeat it ends where it began');
  await resumeSession(db, s.id, { at: T0 + 2 * HOUR });
  assert.equal(await recoverSession(db, s.id, 'discard', null), null);
  assert.equal(await getSession(db, s.id), null);
  assert.equal(await recoverSession(db, 'missing', 'keep', null), null);
});

test('recovery until the heartbeat never counts a countdown past its end', async () => {
  const { db } = await openMemoryDb();
  const s = await startSession(db, { at: T0, mode: 'countdown', targetMin: 25 });
  const paused = await recoverSession(db, s.id, 'heartbeat', T0 + 40 * MINUTE, { at: T0 + HOUR });
  assert.equal(paused.segments[0].endedAt, T0 + 25 * MINUTE);
  const p = await startSession(db, { at: T0 + 2 * HOUR, mode: 'pomodoro', targetMin: 25 });
  const early = await recoverSession(db, p.id, 'heartbeat', T0 + 2 * HOUR + 10 * MINUTE, { at: T0 + 3 * HOUR });
  assert.equal(early.segments[0].endedAt, T0 + 2 * HOUR + 10 * MINUTE, 'a heartbeat before the end stands');
});

test('mode change: a finished countdown goes on as a stopwatch; breaks survive only for a Pomodoro', async () => {
  const { db } = await openMemoryDb();
  const p = await startSession(db, { at: T0, mode: 'pomodoro', targetMin: 25, breakMin: 10 });
  await pauseSession(db, p.id, { at: T0 + 25 * MINUTE, breakUntil: T0 + 35 * MINUTE });
  await setSessionMode(db, p.id, 'pomodoro', 50);
  let s = await getSession(db, p.id);
  assert.deepEqual([s.mode, s.targetMin, s.breakMin, s.breakUntil], ['pomodoro', 50, 10, null]);
  await setSessionMode(db, p.id, 'stopwatch');
  s = await getSession(db, p.id);
  assert.deepEqual([s.mode, s.targetMin, s.breakMin], ['stopwatch', null, null]);
  await assert.rejects(setSessionMode(db, p.id, 'manual'), refusedWith('badMode'));
  await assert.rejects(setSessionMode(db, p.id, 'countdown', 0), refusedWith('badTarget'));
});

test('an announced break end is cleared only while it is still the one announced', async () => {
  const { db } = await openMemoryDb();
  const p = await startSession(db, { at: T0, mode: 'pomodoro', targetMin: 25 });
  await pauseSession(db, p.id, { at: T0 + 25 * MINUTE, breakUntil: T0 + 30 * MINUTE });
  await endBreak(db, p.id, T0 + 31 * MINUTE);
  assert.equal((await getSession(db, p.id)).breakUntil, T0 + 30 * MINUTE);
  await endBreak(db, p.id, T0 + 30 * MINUTE);
  assert.equal((await getSession(db, p.id)).breakUntil, null);
});

test('the heartbeat and the timer setup are settings; absent they read as null and an empty setup', async () => {
  const { db } = await openMemoryDb();
  assert.equal(await getHeartbeat(db), null);
  assert.deepEqual(await getTimerSetup(db), {});
  await writeHeartbeat(db, { sessionId: 's', at: T0, touchAt: T0 - 5 });
  assert.deepEqual(await getHeartbeat(db), { sessionId: 's', at: T0, touchAt: T0 - 5 });
  await writeHeartbeat(db, null);
  assert.equal(await getHeartbeat(db), null);
  await setTimerSetup(db, { mode: 'countdown', targetMin: 50, breakMin: 5, subjectId: null, bookId: null });
  assert.equal((await getTimerSetup(db)).targetMin, 50);
});
