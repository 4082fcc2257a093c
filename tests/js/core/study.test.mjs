import test from 'node:test';
import assert from 'node:assert/strict';
import {
  MINUTE,
  HOUR,
  DAY,
  MAX_SESSION_MS,
  HEARTBEAT_SLACK_MS,
  LONG_GAP_MS,
  elapsed,
  isRunning,
  sessionState,
  canRun,
  countdown,
  countdownStopAt,
  pomodoro,
  pomodoroStopAt,
  stopMoment,
  recoveryNeeded,
  recoveryPlan,
  heartbeatDue,
  longGap,
  isoDay,
  dayStart,
  atDayMinute,
  addDays,
  dayRange,
  weekStart,
  weekDays,
  weekRange,
  monthRange,
  splitByDay,
  clipped,
  totals,
  checkSegments,
  parseClock,
  fmtClock,
  segmentFromClock,
  parseJalaliDate,
  jalaliText,
} from '../../../web/js/core/study.js';

const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
const at = (iso, hh, mm = 0) => atDayMinute(iso, hh * 60 + mm);
const seg = (startedAt, endedAt = null) => ({ startedAt, endedAt });

test('segments add up real time, never a negative one', () => {
  const t0 = 1_700_000_000_000;
  assert.equal(elapsed([seg(t0, t0 + 10 * MINUTE), seg(t0 + 20 * MINUTE, t0 + 15 * MINUTE)], t0), 10 * MINUTE);
  assert.equal(elapsed([seg(t0, t0 + MINUTE), seg(t0 + 2 * MINUTE)], t0 + 5 * MINUTE), 4 * MINUTE);
  assert.ok(isRunning([seg(t0, t0 + 1), seg(t0 + 2)]));
  assert.ok(!isRunning([seg(t0, t0 + 1)]));
  assert.equal(sessionState({ finishedAt: t0, segments: [seg(t0)] }), 'finished');
  assert.equal(sessionState({ finishedAt: null, segments: [seg(t0)] }), 'running');
  assert.equal(sessionState({ finishedAt: null, segments: [seg(t0, t0 + 1)] }), 'paused');
  const sessions = [
    { id: 'a', finishedAt: null, segments: [seg(t0)] },
    { id: 'b', finishedAt: null, segments: [seg(t0, t0 + 1)] },
  ];
  assert.deepEqual(canRun(sessions, 'b'), { ok: false, blockedBy: 'a' });
  assert.deepEqual(canRun(sessions, 'a'), { ok: true });
});

test('a countdown stops at the exact moment it reached zero', () => {
  const ten = at('2026-05-10', 10);
  const task = { targetMs: 25 * MINUTE, segments: [seg(ten - HOUR, ten - HOUR + 20 * MINUTE), seg(ten)] };
  assert.equal(countdownStopAt(task, ten + 4 * MINUTE), null);
  assert.equal(countdownStopAt(task, ten + 5 * MINUTE), ten + 5 * MINUTE);
  assert.equal(countdownStopAt(task, ten + 30 * MINUTE), ten + 5 * MINUTE);
  assert.deepEqual(countdown(task, ten + 2 * MINUTE), { remainingMs: 3 * MINUTE, endsAt: ten + 5 * MINUTE, done: false });
  assert.deepEqual(countdown({ targetMs: 25 * MINUTE, segments: [seg(ten, ten + 30 * MINUTE)] }, ten + HOUR), {
    remainingMs: 0,
    endsAt: null,
    done: true,
  });
});

test('Pomodoro blocks', () => {
  const t0 = at('2026-05-10', 8);
  assert.deepEqual(pomodoro({ studyMin: 25, segments: [seg(t0, t0 + 25 * MINUTE)] }, t0 + HOUR), {
    block: 2,
    blockRemainingMs: 25 * MINUTE,
    blockEndsAt: null,
  });
  const running = { studyMin: 25, segments: [seg(t0, t0 + 30 * MINUTE), seg(t0 + HOUR)] };
  assert.equal(pomodoro(running, t0 + HOUR + 5 * MINUTE).blockEndsAt, t0 + HOUR + 20 * MINUTE);
  assert.equal(pomodoroStopAt(running, t0 + HOUR + 19 * MINUTE), null);
  assert.equal(pomodoroStopAt(running, t0 + 3 * HOUR), t0 + HOUR + 20 * MINUTE);
});

test('restart recovery and long gaps', () => {
  const now = 1_700_000_000_000;
  assert.equal(recoveryNeeded({ heartbeatAt: null, now }), 'ask');
  assert.equal(recoveryNeeded({ heartbeatAt: now - HEARTBEAT_SLACK_MS, now }), 'fine');
  assert.equal(recoveryNeeded({ heartbeatAt: now - HEARTBEAT_SLACK_MS - 1, now }), 'ask');
  const openSegment = seg(now - HOUR);
  assert.deepEqual(recoveryPlan('heartbeat', { openSegment, heartbeatAt: now - 10 * MINUTE }), { action: 'end', endedAt: now - 10 * MINUTE });
  assert.deepEqual(recoveryPlan('heartbeat', { openSegment, heartbeatAt: now - 2 * HOUR }), { action: 'end', endedAt: now - HOUR });
  assert.deepEqual(recoveryPlan('heartbeat', { openSegment, heartbeatAt: null }), { action: 'end', endedAt: now - HOUR });
  assert.deepEqual(recoveryPlan('keep', {}), { action: 'keep' });
  assert.throws(() => recoveryPlan('later', {}), { message: 'unknown recovery choice later' });
  assert.ok(heartbeatDue(null, now));
  assert.ok(!heartbeatDue(now - MINUTE + 1, now));
  assert.ok(heartbeatDue(now - MINUTE, now));
  assert.ok(longGap({ running: true, lastTouchAt: now - LONG_GAP_MS, now }));
  assert.ok(!longGap({ running: false, lastTouchAt: now - LONG_GAP_MS, now }));
  assert.ok(!longGap({ running: true, lastTouchAt: null, now }));
});

test('calendar steps and Saturday weeks', () => {
  assert.equal(addDays('2026-02-28', 1), '2026-03-01');
  assert.equal(addDays('2024-02-28', 1), '2024-02-29');
  assert.equal(addDays('2026-01-01', -1), '2025-12-31');
  assert.equal(addDays('2026-03-08', 7), '2026-03-15');
  assert.equal(weekStart('2026-05-09'), '2026-05-09', 'a Saturday starts its own week');
  assert.equal(weekStart('2026-05-15'), '2026-05-09', 'a Friday ends it');
  assert.equal(weekStart('2026-05-10'), '2026-05-09');
  assert.deepEqual(weekDays('2026-05-12'), ['2026-05-09', '2026-05-10', '2026-05-11', '2026-05-12', '2026-05-13', '2026-05-14', '2026-05-15']);
  assert.deepEqual(weekRange('2026-05-12'), { from: dayStart('2026-05-09'), to: dayStart('2026-05-16') });
  const month = monthRange('2026-03-25');
  assert.deepEqual(month, { from: dayStart('2026-03-21'), to: dayStart('2026-04-21'), jy: 1405, jm: 1 });
  assert.deepEqual(monthRange('2025-03-20'), { from: dayStart('2025-02-19'), to: dayStart('2025-03-21'), jy: 1403, jm: 12 });
});

test('local days match the device calendar around every clock change', () => {
  // Every day of these years, in whatever zone the tests run: a day starts at
  // its own first moment and ends where the next begins.
  const lengths = new Set();
  for (let iso = '2007-01-01'; iso < '2027-01-01'; iso = addDays(iso, 1)) {
    const { from, to } = dayRange(iso);
    if (isoDay(from) !== iso || isoDay(to - 1) !== iso || isoDay(from - 1) !== addDays(iso, -1)) {
      assert.fail(`${iso}: ${new Date(from).toString()} .. ${new Date(to).toString()}`);
    }
    lengths.add(to - from);
  }
  const january = new Date(2026, 0, 15).getTimezoneOffset();
  const july = new Date(2026, 6, 15).getTimezoneOffset();
  if (january !== july) {
    assert.ok(lengths.has(23 * HOUR) && lengths.has(25 * HOUR), 'a zone with daylight saving has short and long days');
  }
  if (zone === 'America/New_York') {
    assert.equal(dayRange('2025-03-09').to - dayRange('2025-03-09').from, 23 * HOUR);
    assert.equal(dayRange('2025-11-02').to - dayRange('2025-11-02').from, 25 * HOUR);
    assert.equal(addDays('2025-03-08', 1), '2025-03-09');
  }
  if (zone === 'Asia/Tehran') {
    // Clocks once jumped from 00:00 to 01:00 here, so that day began at 01:00.
    const jump = dayRange('2021-03-22');
    assert.equal(jump.to - jump.from, 23 * HOUR);
    assert.equal(new Date(jump.from).getHours(), 1);
    assert.equal(dayRange('2026-03-21').to - dayRange('2026-03-21').from, DAY);
  }
});

test('a segment over midnight counts in both days', () => {
  const start = at('2026-05-10', 23, 30);
  const split = splitByDay([seg(start, at('2026-05-11', 0, 30))], 0);
  assert.deepEqual(split, { '2026-05-10': 30 * MINUTE, '2026-05-11': 30 * MINUTE });
  const running = splitByDay([seg(at('2026-05-11', 22), null)], at('2026-05-13', 1));
  assert.deepEqual(running, { '2026-05-11': 2 * HOUR, '2026-05-12': dayRange('2026-05-12').to - dayRange('2026-05-12').from, '2026-05-13': HOUR });
  assert.deepEqual(splitByDay([seg(start, start - 5)], 0), {});
});

test('splitting across a clock change keeps every minute', () => {
  const from = at('2025-03-08', 20);
  const to = at('2025-03-10', 4);
  const split = splitByDay([seg(from, to)], 0);
  const sum = Object.values(split).reduce((a, b) => a + b, 0);
  assert.equal(sum, to - from);
  assert.deepEqual(Object.keys(split), ['2025-03-08', '2025-03-09', '2025-03-10']);
  assert.equal(split['2025-03-09'], dayRange('2025-03-09').to - dayRange('2025-03-09').from);
  if (zone === 'America/New_York') assert.equal(split['2025-03-09'], 23 * HOUR);
});

test('clipped time and totals by subject', () => {
  const { from, to } = dayRange('2026-05-10');
  const now = at('2026-05-10', 12);
  const sessions = [
    { id: 's1', subjectId: 'math', segments: [seg(at('2026-05-09', 23), at('2026-05-10', 1))] },
    { id: 's2', subjectId: null, segments: [seg(at('2026-05-10', 9), at('2026-05-10', 9, 30))] },
    { id: 's3', subjectId: 'phys', segments: [seg(at('2026-05-10', 10), null)] },
    { id: 's4', subjectId: 'math', segments: [seg(at('2026-05-10', 6), at('2026-05-10', 7))] },
    { id: 's5', subjectId: 'chem', segments: [seg(at('2026-05-08', 6), at('2026-05-08', 7))] },
  ];
  assert.equal(clipped(sessions[0].segments, from, to, now), HOUR);
  assert.deepEqual(totals(sessions, from, to, now), {
    total: 4.5 * HOUR,
    bySubject: [
      { subjectId: 'math', ms: 2 * HOUR },
      { subjectId: 'phys', ms: 2 * HOUR },
      { subjectId: null, ms: 30 * MINUTE },
    ],
  });
});

test('checking typed and corrected segments', () => {
  const now = at('2026-05-10', 12);
  const cases = [
    ['empty', [], [], { ok: false, problem: 'empty', index: 0 }],
    ['end before start', [seg(now - HOUR, now - 2 * HOUR)], [], { ok: false, problem: 'order', index: 0 }],
    ['not a number', [seg(now - HOUR, now), seg(NaN, now)], [], { ok: false, problem: 'order', index: 1 }],
    ['a minute ahead passes', [seg(now - HOUR, now + MINUTE)], [], { ok: true }],
    ['later is future', [seg(now - HOUR, now + MINUTE + 1)], [], { ok: false, problem: 'future', index: 0 }],
    ['start ahead is future', [seg(now + 1)], [], { ok: false, problem: 'future', index: 0 }],
    ['24 hours pass', [seg(now - MAX_SESSION_MS, now)], [], { ok: true }],
    ['one ms more is too long', [seg(now - MAX_SESSION_MS - 1, now)], [], { ok: false, problem: 'tooLong', index: 0 }],
    ['touching pass', [seg(now - HOUR, now - 30 * MINUTE), seg(now - 2 * HOUR, now - HOUR)], [], { ok: true }],
    ['own overlap', [seg(now - HOUR, now - 10 * MINUTE), seg(now - 2 * HOUR, now - 50 * MINUTE)], [], { ok: false, problem: 'overlap', index: 0 }],
    ['other running session', [seg(now - HOUR, now - 30 * MINUTE)], [seg(now - 40 * MINUTE)], { ok: false, problem: 'overlap', index: 0 }],
    ['other touching', [seg(now - HOUR, now - 30 * MINUTE)], [seg(now - 30 * MINUTE, now)], { ok: true }],
  ];
  for (const [name, segments, others, expected] of cases) assert.deepEqual(checkSegments(segments, others, now), expected, name);
});

test('typed clock times', () => {
  const cases = [
    ['۹.۵', 545],
    ['9:05', 545],
    ['23:59', 1439],
    ['7', 420],
    [' 07 : 30 ', 450],
    ['١٠٫١٥', 615],
    ['\u200f10:20\u200e', 620],
    ['24:00', NaN],
    ['12:60', NaN],
    ['12:', NaN],
    ['1230', NaN],
    ['', null],
    ['  ', null],
    [null, null],
  ];
  for (const [text, expected] of cases) assert.deepEqual(parseClock(text), expected, JSON.stringify(text));
  assert.equal(fmtClock(545), '09:05');
  assert.equal(fmtClock(0), '00:00');
});

test('segments from typed clock times', () => {
  assert.deepEqual(segmentFromClock('2026-05-10', 600, 630), { startedAt: at('2026-05-10', 10), endedAt: at('2026-05-10', 10, 30) });
  assert.deepEqual(segmentFromClock('2026-05-10', 1410, 30), { startedAt: at('2026-05-10', 23, 30), endedAt: at('2026-05-11', 0, 30) });
  assert.deepEqual(segmentFromClock('2026-05-10', 600, 600), { startedAt: at('2026-05-10', 10), endedAt: at('2026-05-11', 10) });
  assert.equal(segmentFromClock('2026-05-10', null, 600), null);
  assert.equal(segmentFromClock('2026-05-10', 600, NaN), null);
  assert.equal(atDayMinute('2026-05-10', 90), at('2026-05-10', 1, 30));
});

test('typed Solar Hijri dates', () => {
  const cases = [
    ['1403-12-30', '2025-03-20'],
    ['۱۴۰۵/۰۱/۰۱', '2026-03-21'],
    ['1405 / 8 / 11', '2026-11-02'],
    ['1405.8.11', '2026-11-02'],
    ['1405/12/30', NaN],
    ['1405/7/31', NaN],
    ['05/08/11', NaN],
    ['9999/01/01', NaN],
    ['', null],
  ];
  for (const [text, expected] of cases) assert.deepEqual(parseJalaliDate(text), expected, text);
  assert.equal(jalaliText('2026-11-02'), '1405/08/11');
  assert.equal(jalaliText('2025-03-20'), '1403/12/30');
});

test('stopMoment: the end a running countdown or block already reached; none for a stopwatch or while paused', () => {
  const t0 = Date.UTC(2026, 10, 2, 10);
  const open = [{ startedAt: t0 - 20 * MINUTE, endedAt: t0 - 10 * MINUTE }, { startedAt: t0, endedAt: null }];
  assert.equal(stopMoment({ mode: 'countdown', targetMin: 25, segments: open }, t0 + HOUR), t0 + 15 * MINUTE);
  assert.equal(stopMoment({ mode: 'countdown', targetMin: 25, segments: open }, t0 + 14 * MINUTE), null);
  assert.equal(stopMoment({ mode: 'pomodoro', targetMin: 25, segments: open }, t0 + HOUR), t0 + 15 * MINUTE);
  assert.equal(stopMoment({ mode: 'stopwatch', targetMin: null, segments: open }, t0 + HOUR), null);
  assert.equal(stopMoment({ mode: 'countdown', targetMin: 25, segments: open.slice(0, 1) }, t0 + HOUR), null);
});
