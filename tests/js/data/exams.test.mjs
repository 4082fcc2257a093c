import test from 'node:test';
import assert from 'node:assert/strict';
import { openMemoryDb } from '../support/memory-driver.mjs';
import { refusedWith } from '../support/refusals.mjs';
import { makeExam, addExamKeyVersion } from '../support/exam-records.mjs';
import { addSubject, updateSubject, setSetting } from '../../../web/js/data/repos.js';
import { getSession, startSession, pauseSession } from '../../../web/js/data/study.js';
import {
  activeSittings, compareSittings, countSittingAsStudy, deleteExam, deleteSitting, examRecords, examUsage,
  finishSitting, getExam, getExamHeartbeat, getSitting, gradeSitting, gradeUngraded, listExams, listProviders,
  pauseSitting, recoverSittings, resumeSitting, revealSitting, saveExam, savePaperSitting, saveSittingPosition,
  setExamArchived, setResponse, sittingResult, startSitting, structureFor, switchBooklet, writeExamHeartbeat,
} from '../../../web/js/data/exams.js';
import { fmtPercent } from '../../../web/js/core/exam.js';
import { entryKey } from '../../../web/js/core/answer-key.js';
import { HOUR, MINUTE } from '../../../web/js/core/study.js';

const T0 = Date.UTC(2026, 10, 2, 8);
const SECOND = 1000;

const continuousDraft = (extra = {}) => ({
  name: 'Konkur mock 1',
  numbering: 'continuous',
  booklets: [{
    title: 'Booklet',
    sections: [{ title: 'Persian', qFrom: 1, qTo: 25 }, { title: 'Arabic', qFrom: 26, qTo: 50, weight: 2 }],
  }],
  ...extra,
});

const perSubjectDraft = () => ({
  name: 'Per subject',
  numbering: 'per_subject',
  booklets: [{ title: 'General', sections: [{ title: 'Maths', qCount: 10 }, { title: 'Physics', qCount: 10 }] }],
});

// The key answers question n with this choice; a wrong choice is the next one.
const keyOf = (n) => (n % 4) + 1;
const wrongOf = (n) => (keyOf(n) % 4) + 1;

// The worked example: Persian 15 right, 6 wrong, 3 blank of 24 counted (10 cancelled, answered
// anyway); Arabic 10 right, 9 wrong, 5 blank of 24 counted (40's key unknown).
function workedExample(bookletId) {
  const entries = [];
  const responses = [];
  const fill = (from, to, skip, right, wrong) => {
    let i = 0;
    for (let n = from; n <= to; n += 1) {
      entries.push({ bookletId, number: n, value: n === skip ? (skip === 10 ? 'blank' : 'unknown') : keyOf(n) });
      if (n === skip) {
        responses.push({ group: bookletId, number: n, chosen: 1 });
        continue;
      }
      if (i < right) responses.push({ group: bookletId, number: n, chosen: keyOf(n) });
      else if (i < right + wrong) responses.push({ group: bookletId, number: n, chosen: wrongOf(n), uncertain: i % 2 === 0 });
      i += 1;
    }
  };
  fill(1, 25, 10, 15, 6);
  fill(26, 50, 40, 10, 9);
  return { entries, responses };
}

const shown = (result) => [
  ...result.score.sections.map((s) => fmtPercent(s.percent)),
  fmtPercent(result.score.overall.percent),
];

test('the worked example, on screen and on paper, with and without negative marking', async () => {
  const { db } = await openMemoryDb();
  for (const [negative, expected] of [[true, ['54.2', '29.2', '37.5']], [false, ['62.5', '41.7', '48.6']]]) {
    const exam = await makeExam(db, continuousDraft({ scoring: { negative } }));
    const bookletId = exam.booklets[0].id;
    const { entries, responses } = workedExample(bookletId);
    await addExamKeyVersion(db, exam.id, entries);

    const onScreen = await startSitting(db, exam.id, { at: T0 });
    for (const r of responses) await setResponse(db, onScreen, exam, r);
    await finishSitting(db, onScreen, { at: T0 + HOUR });
    const paper = await savePaperSitting(db, { examId: exam.id, responses, durationMs: 90 * MINUTE, at: T0 + 2 * HOUR });

    for (const id of [onScreen, paper]) {
      const result = await sittingResult(db, id);
      assert.deepEqual(shown(result), expected, `negative ${negative}`);
      assert.equal(result.keyState, 'graded');
      const [persian, arabic] = result.score.sections;
      assert.deepEqual([persian.correct, persian.wrong, persian.blankCounted, persian.cancelled, persian.counted], [15, 6, 3, 1, 24]);
      assert.deepEqual([arabic.correct, arabic.wrong, arabic.blankCounted, arabic.unknownKey, arabic.counted], [10, 9, 5, 1, 24]);
    }
    assert.equal((await sittingResult(db, onScreen)).timeMs, HOUR);
    assert.equal((await sittingResult(db, paper)).timeMs, 90 * MINUTE);
  }
});

test('per-subject keys and responses are matched by section; a question never keyed is not entered', async () => {
  const { db } = await openMemoryDb();
  const exam = await makeExam(db, perSubjectDraft());
  const [maths, physics] = exam.booklets[0].sections;
  const bookletId = exam.booklets[0].id;
  // Question 1 of both subjects has a key; Maths 2 is keyed "unknown"; the rest never entered.
  await addExamKeyVersion(db, exam.id, [
    { bookletId, sectionId: maths.id, number: 1, value: 2 },
    { bookletId, sectionId: maths.id, number: 2, value: 'unknown' },
    { bookletId, sectionId: physics.id, number: 1, value: 3 },
  ]);
  const id = await savePaperSitting(db, {
    examId: exam.id,
    responses: [
      { group: maths.id, number: 1, chosen: 2 },
      { group: physics.id, number: 1, chosen: 2 },
      { group: physics.id, number: 5, chosen: 4 },
    ],
  });
  const { score } = await sittingResult(db, id);
  const counts = score.sections.map((s) => [s.correct, s.wrong, s.unknownKey, s.notEntered, s.counted, fmtPercent(s.percent)]);
  assert.deepEqual(counts, [[1, 0, 1, 8, 1, '100'], [0, 1, 0, 9, 1, '-33.3']]);
  assert.equal(score.excluded.notEntered.length, 17);
  const sitting = await getSitting(db, id);
  assert.deepEqual(sitting.responses.get(entryKey(physics.id, 5)), { chosen: 4, uncertain: false });
});

test('a changed answer replaces the stored one, with and without a section; no choice and no mark leaves no row', async () => {
  const { db } = await openMemoryDb();
  for (const draft of [continuousDraft(), perSubjectDraft()]) {
    const exam = await makeExam(db, draft);
    const group = draft.numbering === 'per_subject' ? exam.booklets[0].sections[1].id : exam.booklets[0].id;
    const id = await startSitting(db, exam.id, { at: T0 });
    const rows = async () => (await getSitting(db, id)).responses.get(entryKey(group, 3)) ?? null;
    await setResponse(db, id, exam, { group, number: 3, chosen: 1 });
    await setResponse(db, id, exam, { group, number: 3, chosen: 4, uncertain: true });
    assert.deepEqual(await rows(), { chosen: 4, uncertain: true }, draft.numbering);
    await setResponse(db, id, exam, { group, number: 3, chosen: null, uncertain: true });
    assert.deepEqual(await rows(), { chosen: null, uncertain: true });
    await setResponse(db, id, exam, { group, number: 3, chosen: null, uncertain: false });
    assert.equal(await rows(), null);
    const { n } = await db.get('SELECT count(*) AS n FROM exam_response WHERE sitting_id = ?', [id]);
    assert.equal(n, 0);
    await finishSitting(db, id);
  }
});

test('answers that are no question of the exam, or no choice, are refused before anything is written', async () => {
  const { db } = await openMemoryDb();
  const exam = await makeExam(db, { ...continuousDraft(), booklets: [{ title: 'B', sections: [{ title: 'A', qFrom: 1, qTo: 10 }, { title: 'C', qFrom: 15, qTo: 20 }] }] });
  const group = exam.booklets[0].id;
  const id = await startSitting(db, exam.id, { at: T0 });
  const cases = [
    ['a number in a gap', { group, number: 12, chosen: 1 }, 'response_identity'],
    ['another booklet', { group: 'nope', number: 1, chosen: 1 }, 'response_identity'],
    ['choice 5', { group, number: 1, chosen: 5 }, 'badAnswer'],
    ['choice as text', { group, number: 1, chosen: '2' }, 'badAnswer'],
  ];
  for (const [name, input, code] of cases) await assert.rejects(setResponse(db, id, exam, input), refusedWith(code), name);
  await assert.rejects(
    savePaperSitting(db, { examId: exam.id, responses: [{ group, number: 2, chosen: 1 }, { group, number: 2, chosen: 3 }] }),
    refusedWith('duplicate'),
  );
  await assert.rejects(savePaperSitting(db, { examId: exam.id, durationMs: 0 }), refusedWith('badDuration'));
  await assert.rejects(savePaperSitting(db, { examId: exam.id, takenOn: '1405/08/11' }), refusedWith('badDate'));
  await assert.rejects(savePaperSitting(db, { examId: 'gone' }), refusedWith('notFound'));
  const { n } = await db.get("SELECT count(*) AS n FROM exam_sitting WHERE mode = 'paper'");
  assert.equal(n, 0, 'a refused paper sitting leaves nothing');
  await finishSitting(db, id);
  await assert.rejects(setResponse(db, id, exam, { group, number: 1, chosen: 1 }), refusedWith('finished'));
});

test('recovery at launch: a quick reload onto the answer sheet runs on; anything else pauses at the heartbeat', async () => {
  const at = T0 + 10 * MINUTE;
  const cases = [
    ['60 s, sheet open', 60 * SECOND, 'own', null],
    ['149 s, sheet open', 149 * SECOND, 'own', null],
    ['151 s, sheet open', 151 * SECOND, 'own', at - 151 * SECOND],
    ['no heartbeat, sheet open', null, 'own', T0],
    ['60 s, no sheet open', 60 * SECOND, null, at - 60 * SECOND],
    ['60 s, another exam on screen', 60 * SECOND, 'other', at - 60 * SECOND],
    ['10 min, no sheet open', 10 * MINUTE, null, T0],
  ];
  for (const [name, age, sheet, pausedAt] of cases) {
    const { db } = await openMemoryDb();
    const exam = await makeExam(db, continuousDraft());
    const id = await startSitting(db, exam.id, { at: T0 });
    if (age !== null) await writeExamHeartbeat(db, at - age);
    const sheetExamId = sheet === 'own' ? exam.id : sheet === 'other' ? 'another-exam' : null;
    const paused = await recoverSittings(db, { now: at, sheetExamId });
    const sitting = await getSitting(db, id);
    if (pausedAt === null) {
      assert.deepEqual(paused, [], name);
      assert.equal(sitting.segments[0].endedAt, null, name);
    } else {
      assert.deepEqual(paused, [{ sittingId: id, examId: exam.id, examName: 'Konkur mock 1', pausedAt }], name);
      assert.equal(sitting.segments[0].endedAt, pausedAt, name);
      assert.equal(sitting.finishedAt, null, `${name}: stays unfinished`);
    }
  }
  const { db } = await openMemoryDb();
  assert.deepEqual(await recoverSittings(db, { now: at }), [], 'nothing running');
  await setSetting(db, 'examHeartbeat', 'garbled');
  assert.equal(await getExamHeartbeat(db), null);
});

test('one exam clock: starting or resuming one pauses the other; starting again returns the unfinished sitting', async () => {
  const { db } = await openMemoryDb();
  const a = await makeExam(db, continuousDraft({ name: 'A' }));
  const b = await makeExam(db, { ...continuousDraft({ name: 'B' }), numbering: 'booklets', booklets: [
    { title: 'General', sections: [{ title: 'Persian', qFrom: 1, qTo: 10 }] },
    { title: 'Special', sections: [{ title: 'Maths', qFrom: 1, qTo: 10 }] },
  ] });
  const sa = await startSitting(db, a.id, { at: T0 });
  const sb = await startSitting(db, b.id, { at: T0 + MINUTE, bookletId: b.booklets[1].id });
  assert.equal((await getSitting(db, sa)).segments[0].endedAt, T0 + MINUTE);
  assert.deepEqual((await getSitting(db, sb)).position, { bookletId: b.booklets[1].id, index: 0 });
  assert.equal(await startSitting(db, b.id, { at: T0 + 2 * MINUTE }), sb, 'running: the same sitting');
  await resumeSitting(db, sa, { at: T0 + 3 * MINUTE });
  assert.equal((await getSitting(db, sb)).segments.at(-1).endedAt, T0 + 3 * MINUTE);
  assert.deepEqual((await activeSittings(db)).map((s) => [s.id, s.running]), [[sb, false], [sa, true]]);
  await pauseSitting(db, sa, { at: T0 + 4 * MINUTE });
  assert.equal(await startSitting(db, a.id, { at: T0 + 5 * MINUTE }), sa, 'paused: the same sitting, still paused');
  assert.equal((await getSitting(db, sa)).segments.at(-1).endedAt, T0 + 4 * MINUTE);

  // Booklet switches split the time; a resume never starts before the sitting's last end.
  await resumeSitting(db, sb, { at: T0 + 6 * MINUTE });
  await switchBooklet(db, sb, b.booklets[0].id, { at: T0 + 8 * MINUTE });
  await switchBooklet(db, sb, 'not-a-booklet', { at: T0 + 9 * MINUTE });
  await saveSittingPosition(db, sb, { bookletId: b.booklets[0].id, index: 4 });
  await finishSitting(db, sb, { at: T0 + 10 * MINUTE, reveal: false });
  const done = await getSitting(db, sb);
  assert.deepEqual(done.segments.map((s) => [s.bookletId, s.startedAt, s.endedAt]), [
    [b.booklets[1].id, T0 + MINUTE, T0 + 3 * MINUTE],
    [b.booklets[1].id, T0 + 6 * MINUTE, T0 + 8 * MINUTE],
    [b.booklets[0].id, T0 + 8 * MINUTE, T0 + 10 * MINUTE],
  ]);
  assert.deepEqual(done.position, { bookletId: b.booklets[0].id, index: 4 });
  assert.equal(done.revealedAt, null);
  await resumeSitting(db, sa, { at: T0 + 2 * MINUTE });
  assert.equal((await getSitting(db, sa)).segments.at(-1).startedAt, T0 + 4 * MINUTE, 'clock set back');
  for (const op of [() => pauseSitting(db, sb), () => resumeSitting(db, sb), () => finishSitting(db, sb)]) {
    await assert.rejects(op(), refusedWith('finished'));
  }
  for (const op of [() => pauseSitting(db, 'x'), () => startSitting(db, 'x'), () => deleteSitting(db, 'x')]) {
    await assert.rejects(op(), refusedWith('notFound'));
  }
  await db.run("UPDATE exam_sitting SET position = '{oops' WHERE id = ?", [sa]);
  assert.equal((await getSitting(db, sa)).position, null);
});

test('grading: no key, a key added later, a newer version, hidden results and revealing', async () => {
  const { db } = await openMemoryDb();
  const exam = await makeExam(db, continuousDraft());
  const group = exam.booklets[0].id;
  const id = await savePaperSitting(db, { examId: exam.id, responses: [{ group, number: 1, chosen: 2 }], reveal: false });
  await assert.rejects(gradeSitting(db, await startSitting(db, exam.id)), refusedWith('notFinished'));
  let result = await sittingResult(db, id);
  assert.equal(result.keyState, 'none');
  assert.equal(result.score.graded, false);
  assert.equal(await gradeSitting(db, id), null);

  const v1 = await addExamKeyVersion(db, exam.id, [{ bookletId: group, number: 1, value: 2 }]);
  assert.equal((await sittingResult(db, id)).keyState, 'available');
  await gradeUngraded(db, exam.id);
  result = await sittingResult(db, id);
  assert.equal(result.keyState, 'graded');
  assert.equal(result.shown.hidden, true, 'hidden until revealed');
  assert.equal(result.shown.sections[0].correct, undefined);

  const v2 = await addExamKeyVersion(db, exam.id, [{ bookletId: group, number: 1, value: 3 }]);
  await gradeUngraded(db, exam.id);
  result = await sittingResult(db, id);
  assert.equal(result.keyState, 'newer');
  assert.equal(result.sitting.keyVersionId, v1);
  assert.equal(result.score.sections[0].correct, 1, 'scored with its own version');
  assert.equal(await gradeSitting(db, id), v2);
  await revealSitting(db, id, { at: T0 });
  await revealSitting(db, id, { at: T0 + HOUR });
  result = await sittingResult(db, id);
  assert.deepEqual([result.keyState, result.score.sections[0].wrong, result.revealed, result.sitting.revealedAt], ['graded', 1, true, T0]);
  assert.equal(result.shown, result.score);
});

test('saving an exam: names, ranges widened before narrowing, and edits that would break records refused whole', async () => {
  const { db } = await openMemoryDb();
  const subjectId = await addSubject(db, { name: 'ادبیات', category: 'general' });
  const draft = continuousDraft({ provider: '  گاج ', notes: '   ', takenOn: '2026-11-02' });
  draft.booklets[0].sections[0] = { subjectId, subjectName: 'old name', title: '  ', qFrom: 1, qTo: 25 };
  draft.booklets[0].sections[1].subjectId = 'no-such-subject';
  const id = await saveExam(db, draft);
  let exam = await getExam(db, id);
  assert.deepEqual([exam.provider, exam.notes, exam.scoring, exam.archived], ['گاج', null, { negative: true }, false]);
  const [persian, arabic] = exam.booklets[0].sections;
  assert.deepEqual([persian.title, persian.subjectName, arabic.subjectId, arabic.weight, arabic.qCount], ['ادبیات', 'ادبیات', null, 2, 25]);
  await updateSubject(db, subjectId, { name: 'فارسی', category: 'general' });
  assert.equal((await getExam(db, id)).booklets[0].sections[0].subjectName, 'فارسی', 'the current name');

  const sitting = await startSitting(db, id, { at: T0 });
  for (const number of [26, 27, 30, 45]) await setResponse(db, sitting, exam, { group: exam.booklets[0].id, number, chosen: 1 });
  const edit = (sections, extra = {}) => ({
    ...exam, ...extra, booklets: [{ ...exam.booklets[0], sections }],
  });
  await saveExam(db, edit([{ ...persian, qTo: 30 }, { ...arabic, qFrom: 31 }]));
  exam = await getExam(db, id);
  assert.deepEqual(exam.booklets[0].sections.map((s) => [s.id, s.qFrom, s.qTo]), [[persian.id, 1, 30], [arabic.id, 31, 50]]);
  // And back: the first range narrows before the second one has grown to cover 26–30.
  await saveExam(db, edit([{ ...exam.booklets[0].sections[0], qTo: 25 }, { ...exam.booklets[0].sections[1], qFrom: 26 }]));
  await saveExam(db, edit([{ ...persian, qTo: 30 }, { ...arabic, qFrom: 31 }]));
  exam = await getExam(db, id);

  const cases = [
    ['dropping a range that alone covers records', edit([exam.booklets[0].sections[0]]), 'uncovered', 1],
    ['changing numbering', { ...edit(exam.booklets[0].sections), numbering: 'booklets' }, 'numberingChange', 4],
    ['dropping the booklet', { ...exam, booklets: [{ title: 'New', sections: [{ title: 'All', qFrom: 1, qTo: 50 }] }] }, 'bookletRemoved', 4],
  ];
  for (const [name, changed, code, count] of cases) {
    await assert.rejects(saveExam(db, changed), refusedWith('recordsWouldBreak', (e) => {
      assert.deepEqual(e.impact.blockers.map((b) => [b.code, b.count]), [[code, count]], name);
    }));
    assert.deepEqual(await getExam(db, id), exam, `${name}: nothing changed`);
  }
  // Another range still covers 45 once the last section goes: allowed.
  await saveExam(db, edit([exam.booklets[0].sections[0], { title: 'Rest', qFrom: 31, qTo: 60 }]));
  assert.deepEqual((await getExam(db, id)).booklets[0].sections.map((s) => [s.title, s.qFrom, s.qTo]), [['ادبیات', 1, 30], ['Rest', 31, 60]]);
  assert.deepEqual((await examRecords(db, id)).map((r) => [r.number, r.sectionId, r.responses]), [[26, null, 1], [27, null, 1], [30, null, 1], [45, null, 1]]);

  // A section listed twice is kept once; the copy becomes a section of its own.
  const twice = await getExam(db, await saveExam(db, continuousDraft({ name: 'Twice' })));
  const [first, second] = twice.booklets[0].sections;
  await saveExam(db, { ...twice, booklets: [{ ...twice.booklets[0], sections: [first, { ...first, id: first.id, title: 'Copy', qFrom: 26, qTo: 40 }, { ...second, qFrom: 41 }] }] });
  const saved = (await getExam(db, twice.id)).booklets[0].sections;
  assert.deepEqual(saved.map((s) => [s.title, s.qFrom, s.qTo]), [['Persian', 1, 25], ['Copy', 26, 40], ['Arabic', 41, 50]]);
  assert.deepEqual([saved[0].id === first.id, saved[1].id === first.id, saved[2].id === second.id], [true, false, true]);

  await assert.rejects(saveExam(db, { ...continuousDraft(), name: ' ' }), refusedWith('invalid', (e) => e.errors[0].code === 'nameRequired'));
  await assert.rejects(saveExam(db, { ...continuousDraft(), id: 'gone' }), refusedWith('notFound'));
});

test('per-subject counts: a count cut below a recorded answer is refused; a section moved to another booklet is new', async () => {
  const { db } = await openMemoryDb();
  const exam = await makeExam(db, perSubjectDraft());
  const [maths, physics] = exam.booklets[0].sections;
  const sitting = await startSitting(db, exam.id, { at: T0 });
  await setResponse(db, sitting, exam, { group: physics.id, number: 8, chosen: 2 });
  const withPhysics = (section) => ({ ...exam, booklets: [{ ...exam.booklets[0], sections: [maths, section] }] });
  await assert.rejects(saveExam(db, withPhysics({ ...physics, qCount: 7 })),
    refusedWith('recordsWouldBreak', (e) => e.impact.blockers[0].code === 'countBelow'));
  await saveExam(db, withPhysics({ ...physics, qCount: 12, qTo: undefined }));
  assert.equal((await getExam(db, exam.id)).booklets[0].sections[1].qTo, 12);
  const moved = { ...exam, booklets: [{ ...exam.booklets[0], sections: [maths] }, { title: 'Second', sections: [physics] }] };
  await assert.rejects(saveExam(db, moved), refusedWith('recordsWouldBreak', (e) => e.impact.blockers[0].code === 'sectionRemoved'));
  await addExamKeyVersion(db, exam.id, [{ bookletId: exam.booklets[0].id, sectionId: maths.id, number: 1, value: 1 }]);
  assert.deepEqual((await deleteExam(db, exam.id)).responses, 1, 'a whole exam always goes, records and all');
});

test('listing exams, providers and structures; archiving; deleting takes the counts and the key editor place', async () => {
  const { db } = await openMemoryDb();
  const older = await makeExam(db, continuousDraft({ name: 'Older', provider: 'گاج', takenOn: '2026-10-01' }));
  const newer = await makeExam(db, continuousDraft({ name: 'Newer', provider: 'ماز', publishedOn: '2026-10-20' }));
  const undated = await makeExam(db, continuousDraft({ name: 'Undated', provider: 'گاج' }));
  const s1 = await savePaperSitting(db, { examId: older.id, at: T0 });
  const s2 = await startSitting(db, older.id, { at: T0 + HOUR });
  assert.deepEqual((await listExams(db)).map((e) => e.name), ['Newer', 'Older', 'Undated']);
  assert.deepEqual((await listExams(db)).find((e) => e.id === older.id).sittings.map((s) => s.id), [s2, s1]);
  assert.deepEqual(await listProviders(db), ['گاج', 'ماز']);
  await setExamArchived(db, newer.id, true);
  assert.deepEqual((await listExams(db, { includeArchived: false })).map((e) => e.name), ['Older', 'Undated']);
  const structure = await structureFor(db, [older.id, 'missing']);
  assert.deepEqual([structure.get(older.id)[0].sections.length, structure.get('missing')], [2, []]);

  await setResponse(db, s2, older, { group: older.booklets[0].id, number: 1, chosen: 3 });
  await addExamKeyVersion(db, older.id, [{ bookletId: older.booklets[0].id, number: 1, value: 3 }]);
  await setSetting(db, `keyEditor:exam:${older.id}`, { mode: 'fast' });
  const usage = { booklets: 1, sections: 2, answerKeys: 1, answerEntries: 1, sittings: 2, responses: 1, studySessions: 0 };
  assert.deepEqual(await examUsage(db, older.id), usage);
  assert.deepEqual(await deleteExam(db, older.id), usage);
  assert.equal(await getExam(db, older.id), null);
  assert.equal(await db.get('SELECT 1 FROM settings WHERE key = ?', [`keyEditor:exam:${older.id}`]), undefined);
  assert.equal((await db.get('SELECT count(*) AS n FROM exam_response')).n, 0);
  await assert.rejects(deleteExam(db, older.id), refusedWith('notFound'));
  assert.ok(undated);
});

test('counting a sitting as study time: refusals, two long pieces, and the session linked both ways', async () => {
  const { db } = await openMemoryDb();
  const exam = await makeExam(db, continuousDraft({ name: 'x'.repeat(120) }));
  const at = T0 + 40 * HOUR;
  const subjectId = await addSubject(db, { name: 'Maths', category: 'specialized' });

  const paper = await savePaperSitting(db, { examId: exam.id, at });
  await assert.rejects(countSittingAsStudy(db, paper, { at }), refusedWith('noRealTimes'));
  const open = await startSitting(db, exam.id, { at: T0 });
  await assert.rejects(countSittingAsStudy(db, open, { at }), refusedWith('notFinished'));
  await pauseSitting(db, open, { at: T0 + 15 * HOUR });
  await resumeSitting(db, open, { at: T0 + 16 * HOUR });
  await finishSitting(db, open, { at: T0 + 31 * HOUR });
  const sessionId = await countSittingAsStudy(db, open, { subjectId, at });
  const session = await getSession(db, sessionId);
  assert.deepEqual([session.mode, session.subjectId, session.examSittingId, session.createdAt, session.finishedAt],
    ['manual', subjectId, open, T0, T0 + 31 * HOUR]);
  assert.equal(session.segments.length, 2);
  assert.equal((await getSitting(db, open)).studySessionId, sessionId);
  await assert.rejects(countSittingAsStudy(db, open, { at }), refusedWith('already'));

  const long = await startSitting(db, exam.id, { at: T0 + 32 * HOUR });
  await finishSitting(db, long, { at: T0 + 57 * HOUR });
  await assert.rejects(countSittingAsStudy(db, long, { at: T0 + 60 * HOUR }), refusedWith('tooLong'));

  const timed = await startSession(db, { at: T0 + 58 * HOUR });
  await pauseSession(db, timed.id, { at: T0 + 59 * HOUR });
  const overlapping = await startSitting(db, exam.id, { at: T0 + 58.5 * HOUR });
  await finishSitting(db, overlapping, { at: T0 + 60 * HOUR });
  await assert.rejects(countSittingAsStudy(db, overlapping, { at: T0 + 61 * HOUR }), refusedWith('overlap'));
  const instant = await startSitting(db, exam.id, { at: T0 + 62 * HOUR });
  await finishSitting(db, instant, { at: T0 + 62 * HOUR });
  await assert.rejects(countSittingAsStudy(db, instant, { at: T0 + 63 * HOUR }), refusedWith('empty'));
  await assert.rejects(countSittingAsStudy(db, 'gone'), refusedWith('notFound'));

  // The study time stays when its sitting or its exam goes; only the link is emptied.
  assert.equal((await examUsage(db, exam.id)).studySessions, 1);
  await deleteSitting(db, open);
  assert.equal((await getSession(db, sessionId)).examSittingId, null);
  await deleteExam(db, exam.id);
  assert.ok(await getSession(db, sessionId));
});

test('compare rows: hidden and ungraded results carry no percent; subjects are weighted; newest day first', async () => {
  const { db } = await openMemoryDb();
  const exam = await makeExam(db, continuousDraft({ provider: 'گاج', booklets: [{
    title: 'B',
    sections: [
      { title: 'Maths 1', subjectName: 'Maths', qFrom: 1, qTo: 2 },
      { title: 'Persian', qFrom: 3, qTo: 4 },
      { title: 'Maths 2', qFrom: 5, qTo: 6, weight: 3 },
    ],
  }] }));
  const subjectId = await addSubject(db, { name: 'Maths', category: 'specialized' });
  await saveExam(db, { ...exam, booklets: [{ ...exam.booklets[0], sections: exam.booklets[0].sections.map((s, i) => (i === 1 ? s : { ...s, subjectId })) }] });
  const saved = await getExam(db, exam.id);
  const group = saved.booklets[0].id;
  await addExamKeyVersion(db, exam.id, [1, 2, 3, 4, 5, 6].map((number) => ({ bookletId: group, number, value: 1 })));
  const answers = (chosen) => chosen.map((c, i) => ({ group, number: i + 1, chosen: c }));
  const revealed = await savePaperSitting(db, { examId: exam.id, takenOn: '2026-11-02', responses: answers([1, 1, 1, 2, 1, null]) });
  const hidden = await savePaperSitting(db, { examId: exam.id, takenOn: '2026-11-05', responses: answers([1, 1, 1, 1, 1, 1]), reveal: false });
  const undated = await savePaperSitting(db, { examId: exam.id, responses: answers([1]) });
  await db.run('UPDATE exam_sitting SET taken_on = NULL WHERE id = ?', [undated]);
  const other = await makeExam(db, continuousDraft({ provider: 'ماز' }));
  await savePaperSitting(db, { examId: other.id });

  const rows = await compareSittings(db, { provider: 'گاج' });
  assert.deepEqual(rows.map((r) => r.sittingId), [hidden, revealed, undated]);
  assert.deepEqual([rows[0].revealed, rows[0].graded, rows[0].overall, rows[0].bySubject.size], [false, true, null, 0]);
  // Maths: 100 (weight 1) and 50 (weight 3) → 62.5; Persian (3 × 1 − 1) ÷ 6 → 33.3.
  assert.deepEqual([...rows[1].bySubject].map(([k, v]) => [k, fmtPercent(v)]), [['Maths', '62.5'], ['Persian', '33.3']]);
  assert.equal(fmtPercent(rows[1].overall), String(fmtPercent((100 + 100 / 3 + 3 * 50) / 5)));
  assert.equal((await compareSittings(db)).length, 4);
});
