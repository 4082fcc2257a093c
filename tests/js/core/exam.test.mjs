import test from 'node:test';
import assert from 'node:assert/strict';
import {
  EXAM_NUMBERING,
  EXAM_NUMBERINGS,
  EXAM_LIMITS,
  DEFAULT_PROVIDERS,
  EXAM_HEARTBEAT_MS,
  EXAM_HEARTBEAT_SLACK_MS,
  normalizeScoring,
  sectionCount,
  sectionLabel,
  sectionForNumber,
  examQuestionIdentity,
  identityFromGroup,
  examQuestions,
  examQuestionCount,
  checkStructure,
  validateExamDraft,
  cleanSection,
  structureEditImpact,
  structureOf,
  draftFromStructure,
  sameStructure,
  sectionPercent,
  weightedPercent,
  scoreSitting,
  publicScore,
  fmtPercent,
  sittingTime,
  bookletCountdown,
  examRecovery,
  parsePaperAnswers,
  parseExamDuration,
  groupExams,
} from '../../../web/js/core/exam.js';
import { entryKey } from '../../../web/js/core/answer-key.js';

const sec = (id, qFrom, qTo, extra = {}) => ({ id, subjectId: null, subjectName: null, title: id, qFrom, qTo, weight: 1, ...extra });
const exam = (numbering, booklets, negative = true) => ({ numbering, scoring: { negative }, booklets });
const booklet = (id, sections, extra = {}) => ({ id, title: id, timeLimitMin: null, sections, ...extra });
const known = (answer) => ({ state: 'known', answer });
const numbersOf = (questions) => questions.map((q) => q.number);
const close = (actual, expected) => assert.ok(Math.abs(actual - expected) < 1e-9, `${actual} is not ${expected}`);

test('constants', () => {
  assert.deepEqual(EXAM_NUMBERINGS, ['continuous', 'booklets', 'per_subject']);
  assert.deepEqual(EXAM_NUMBERINGS, [EXAM_NUMBERING.CONTINUOUS, EXAM_NUMBERING.BOOKLETS, EXAM_NUMBERING.PER_SUBJECT]);
  for (const frozen of [EXAM_NUMBERING, EXAM_NUMBERINGS, EXAM_LIMITS, DEFAULT_PROVIDERS]) assert.ok(Object.isFrozen(frozen));
  assert.equal(DEFAULT_PROVIDERS.length, 4);
  assert.equal(EXAM_HEARTBEAT_MS, 60_000);
  assert.equal(EXAM_HEARTBEAT_SLACK_MS, 150_000);
});

test('the scoring rule is on unless it says exactly false', () => {
  const cases = [
    [{ negative: false }, false],
    ['{"negative":false}', false],
    [{ negative: true }, true],
    [{}, true],
    ['{}', true],
    ['not json', true],
    [null, true],
    [undefined, true],
    ['null', true],
    [{ negative: 0 }, true],
    [{ negative: 'false' }, true],
  ];
  for (const [input, negative] of cases) assert.deepEqual(normalizeScoring(input), { negative }, JSON.stringify(input));
});

test('section counts and labels', () => {
  const counts = [
    [{ qFrom: 1, qTo: 25 }, 25],
    [{ qFrom: 26, qTo: 26 }, 1],
    [{ qFrom: 5, qTo: 4 }, 0],
    [{ qFrom: 0, qTo: 4 }, 0],
    [{ qFrom: 1.5, qTo: 4 }, 0],
    [{ qFrom: null, qTo: 4 }, 0],
    [{ qFrom: NaN, qTo: NaN }, 0],
  ];
  for (const [section, count] of counts) assert.equal(sectionCount(section), count, JSON.stringify(section));
  assert.equal(sectionLabel({ title: '  Algebra ', subjectName: 'Math' }), 'Algebra');
  assert.equal(sectionLabel({ title: '   ', subjectName: ' Math ' }), 'Math');
  assert.equal(sectionLabel({ title: null, subjectName: null }), '');
});

test('a continuous exam with a gap lists only the numbers in ranges', () => {
  const e = exam('continuous', [booklet('b', [sec('p', 1, 10), sec('q', 15, 20)])]);
  const { ok, questions } = examQuestions(e);
  assert.ok(ok);
  assert.equal(questions.length, 16);
  assert.equal(examQuestionCount(e), 16);
  assert.deepEqual(questions[10], { chapterId: 'b', number: 15, bookletId: 'b', sectionId: 'q', head: 'q' });
  for (const n of [11, 12, 13, 14]) assert.equal(sectionForNumber(e.booklets[0], n), null);
  assert.equal(sectionForNumber(e.booklets[0], 15).id, 'q');
  assert.equal(sectionForNumber(e.booklets[0], 2.5), null);
  assert.equal(sectionForNumber(e.booklets[0], '3'), null);
});

test('ranges listed out of order are walked by start, and an overlap never counts a number twice', () => {
  const e = exam('booklets', [
    booklet('g', [sec('late', 26, 50), sec('early', 1, 25)]),
    booklet('s', [sec('x', 1, 5), sec('y', 4, 8), sec('bad', 9, 3)]),
  ]);
  const { questions } = examQuestions(e);
  assert.deepEqual(numbersOf(questions.filter((q) => q.bookletId === 'g')), Array.from({ length: 50 }, (_, i) => i + 1));
  assert.equal(questions[0].sectionId, 'early');
  const special = questions.filter((q) => q.bookletId === 's');
  assert.deepEqual(numbersOf(special), [1, 2, 3, 4, 5, 6, 7, 8]);
  assert.deepEqual(special.map((q) => q.sectionId), ['x', 'x', 'x', 'x', 'x', 'y', 'y', 'y']);
  assert.ok(special.every((q) => q.chapterId === 's'));
});

test('scopes pick a booklet or one section, and anything else is badScope', () => {
  const e = exam('booklets', [booklet('g', [sec('p', 1, 3), sec('a', 4, 5)]), booklet('s', [sec('m', 1, 2)])]);
  const cases = [
    ['all', [1, 2, 3, 4, 5, 1, 2]],
    [undefined, [1, 2, 3, 4, 5, 1, 2]],
    ['b:s', [1, 2]],
    ['s:a', [4, 5]],
  ];
  for (const [scope, numbers] of cases) {
    const result = scope === undefined ? examQuestions(e) : examQuestions(e, scope);
    assert.deepEqual(numbersOf(result.questions), numbers, String(scope));
  }
  for (const scope of ['b:zz', 's:zz', 'c:g', 'r:1-3', '', null, 'b:']) {
    assert.deepEqual(examQuestions(e, scope), { ok: false, questions: [], problem: 'badScope' }, String(scope));
  }
});

test('per-subject questions are named by their section, so equal numbers never collide', () => {
  const e = exam('per_subject', [
    booklet('g', [sec('fa', 1, 3, { title: '', subjectName: 'Persian' }), sec('ar', 1, 2)]),
    booklet('s', [sec('bio', 1, 2)]),
  ]);
  const { questions } = examQuestions(e);
  assert.deepEqual(questions.map((q) => entryKey(q.chapterId, q.number)), ['fa#1', 'fa#2', 'fa#3', 'ar#1', 'ar#2', 'bio#1', 'bio#2']);
  assert.equal(questions[0].head, 'Persian');
  assert.deepEqual(numbersOf(examQuestions(e, 's:ar').questions), [1, 2]);
  assert.deepEqual(examQuestions(e, 'b:s').questions.map((q) => q.sectionId), ['bio', 'bio']);
});

test('question identity', () => {
  const cont = exam('continuous', [booklet('b', [sec('p', 1, 10), sec('q', 15, 20)])]);
  const subj = exam('per_subject', [booklet('g', [sec('fa', 1, 3)]), booklet('s', [sec('bio', 1, 2)])]);
  const cases = [
    [cont, { bookletId: 'b', number: 16 }, { bookletId: 'b', sectionId: null, number: 16, group: 'b', section: 'q' }],
    [cont, { bookletId: 'b', sectionId: 'p', number: 3 }, { bookletId: 'b', sectionId: null, number: 3, group: 'b', section: 'p' }],
    [cont, { bookletId: 'b', number: 12 }, null],
    [cont, { bookletId: 'x', number: 3 }, null],
    [cont, { bookletId: 'b', number: 0 }, null],
    [subj, { sectionId: 'bio', number: 2 }, { bookletId: 's', sectionId: 'bio', number: 2, group: 'bio', section: 'bio' }],
    [subj, { bookletId: 's', sectionId: 'bio', number: 1 }, { bookletId: 's', sectionId: 'bio', number: 1, group: 'bio', section: 'bio' }],
    [subj, { bookletId: 'g', sectionId: 'bio', number: 1 }, null],
    [subj, { sectionId: 'bio', number: 3 }, null],
    [subj, { sectionId: 'none', number: 1 }, null],
    [subj, { sectionId: 'fa', number: 1.5 }, null],
  ];
  for (const [e, parts, expected] of cases) {
    const identity = examQuestionIdentity(e, parts);
    const plain = identity && { ...identity, section: identity.section.id };
    assert.deepEqual(plain, expected, JSON.stringify(parts));
  }
  assert.equal(identityFromGroup(cont, 'b', 20).section.id, 'q');
  assert.equal(identityFromGroup(subj, 'fa', 3).bookletId, 'g');
  assert.equal(identityFromGroup(subj, 'g', 1), null);
});

// ---- structure checks

const draftOf = (numbering, booklets) => ({ numbering, booklets });
const bk = (sections, extra = {}) => ({ title: 'B', timeLimitMin: null, sections, ...extra });
const rg = (qFrom, qTo, extra = {}) => ({ subjectId: null, subjectName: null, title: 'S', qFrom, qTo, ...extra });

test('checkStructure refusals', () => {
  const eleven = Array.from({ length: 11 }, (_, i) => bk([rg(1, 1)], { title: `B${i}` }));
  const cases = [
    ['no booklet', draftOf('booklets', []), [{ code: 'noBooklets' }]],
    ['continuous with two booklets', draftOf('continuous', [bk([rg(1, 5)]), bk([rg(1, 5)])]), [{ code: 'continuousOneBooklet' }]],
    ['eleven booklets', draftOf('booklets', eleven), [{ code: 'tooManyBooklets' }]],
    ['booklet title and time limit', draftOf('booklets', [bk([rg(1, 5)], { title: '  ', timeLimitMin: 601 })]), [
      { code: 'noBookletTitle', booklet: 0 },
      { code: 'badTimeLimit', booklet: 0 },
    ]],
    ['time limit not a number', draftOf('booklets', [bk([rg(1, 5)], { timeLimitMin: NaN })]), [{ code: 'badTimeLimit', booklet: 0 }]],
    ['empty booklet', draftOf('booklets', [bk([])]), [{ code: 'emptyBooklet', booklet: 0 }]],
    ['41 sections', draftOf('booklets', [bk(Array.from({ length: 41 }, (_, i) => rg(i + 1, i + 1)))]), [
      { code: 'tooManySections', booklet: 0 },
    ]],
    ['section without title or subject', draftOf('booklets', [bk([rg(1, 5), rg(6, 9, { title: ' ' })])]), [
      { code: 'noSectionTitle', booklet: 0, section: 1 },
    ]],
    ['weights 0 and 20.5', draftOf('booklets', [bk([rg(1, 5, { weight: 0 }), rg(6, 9, { weight: 20.5 }), rg(10, 12, { weight: 20 })])]), [
      { code: 'badWeight', booklet: 0, section: 0 },
      { code: 'badWeight', booklet: 0, section: 1 },
    ]],
    ['reversed and missing ranges', draftOf('continuous', [bk([rg(5, 4), rg(null, 9), rg(10, 12)])]), [
      { code: 'badRange', booklet: 0, section: 0 },
      { code: 'badRange', booklet: 0, section: 1 },
    ]],
    ['overlap', draftOf('continuous', [bk([rg(1, 25), rg(25, 40)])]), [{ code: 'overlap', booklet: 0, section: 1, other: 0 }]],
    ['overlap hidden behind a short range', draftOf('booklets', [bk([rg(1, 40), rg(2, 3), rg(20, 30)])]), [
      { code: 'overlap', booklet: 0, section: 1, other: 0 },
      { code: 'overlap', booklet: 0, section: 2, other: 0 },
    ]],
    ['equal starts are ordered by their ends', draftOf('booklets', [bk([rg(1, 10), rg(1, 5)])]), [
      { code: 'overlap', booklet: 0, section: 0, other: 1 },
    ]],
    ['per-subject counts', draftOf('per_subject', [bk([
      rg(1, 1, { qCount: 0 }),
      rg(1, 1, { qCount: NaN }),
      rg(3, 10),
      rg(1, 10, { qCount: null }),
      rg(1, 12),
      rg(7, 5, { qCount: 4 }),
    ])]), [
      { code: 'badCount', booklet: 0, section: 0 },
      { code: 'badCount', booklet: 0, section: 1 },
      { code: 'badCount', booklet: 0, section: 2 },
      { code: 'badCount', booklet: 0, section: 3 },
    ]],
    ['1001 questions', draftOf('booklets', [bk([rg(1, 600)]), bk([rg(1, 401)])]), [{ code: 'tooManyQuestions', total: 1001 }]],
    ['overlapping ranges count in full', draftOf('continuous', [bk([rg(1, 600), rg(200, 601)])]), [
      { code: 'overlap', booklet: 0, section: 1, other: 0 },
      { code: 'tooManyQuestions', total: 1002 },
    ]],
    ['errors come in the order found', draftOf('continuous', [bk([rg(1, 5, { weight: -1 })], { title: '' }), bk([])]), [
      { code: 'continuousOneBooklet' },
      { code: 'noBookletTitle', booklet: 0 },
      { code: 'badWeight', booklet: 0, section: 0 },
      { code: 'emptyBooklet', booklet: 1 },
    ]],
  ];
  for (const [name, draft, errors] of cases) assert.deepEqual(checkStructure(draft).errors, errors, name);
});

test('checkStructure accepts a limit of 600 minutes, a weight of 20 and exactly 1000 questions', () => {
  const draft = draftOf('booklets', [bk([rg(1, 500, { weight: 20 })], { timeLimitMin: 600 }), bk([rg(1, 500)])]);
  assert.deepEqual(checkStructure(draft), { errors: [], warnings: [] });
  const subject = draftOf('per_subject', [bk([rg(1, 30, { qCount: 25 }), rg(1, 25)])]);
  assert.deepEqual(checkStructure(subject), { errors: [], warnings: [] });
});

test('checkStructure warnings: order once per booklet, then gaps, then a gap before the first range', () => {
  const cases = [
    ['listed backwards', draftOf('continuous', [bk([rg(26, 50), rg(1, 25)])]), [{ code: 'unordered', booklet: 0 }]],
    ['twice out of order', draftOf('booklets', [bk([rg(30, 40), rg(20, 29), rg(1, 19)])]), [{ code: 'unordered', booklet: 0 }]],
    ['late start', draftOf('continuous', [bk([rg(3, 10)])]), [{ code: 'gap', booklet: 0, from: 1, to: 2 }]],
    ['all of them', draftOf('booklets', [bk([rg(1, 5)]), bk([rg(20, 30), rg(5, 10)])]), [
      { code: 'unordered', booklet: 1 },
      { code: 'gap', booklet: 1, from: 11, to: 19 },
      { code: 'gap', booklet: 1, from: 1, to: 4 },
    ]],
    ['per-subject booklets get no range checks', draftOf('per_subject', [bk([rg(1, 30), rg(1, 5, { qCount: 5 })])]), []],
    ['invalid ranges are left out', draftOf('continuous', [bk([rg(1, 5), rg(9, 2), rg(6, 10)])]), []],
  ];
  for (const [name, draft, warnings] of cases) assert.deepEqual(checkStructure(draft).warnings, warnings, name);
  assert.deepEqual(checkStructure(draftOf('continuous', [bk([rg(26, 50), rg(1, 25)])])).errors, []);
});

test('validateExamDraft puts field errors before the structure errors', () => {
  const good = { name: ' Mock 1 ', provider: 'X', notes: '', publishedOn: '2024-03-01', takenOn: null, ...draftOf('continuous', [bk([rg(1, 5)])]) };
  assert.deepEqual(validateExamDraft(good), { errors: [], warnings: [] });
  const cases = [
    [{ name: '   ' }, [{ field: 'name', code: 'nameRequired' }]],
    [{ name: 'n'.repeat(121) }, [{ field: 'name', code: 'tooLong' }]],
    [{ name: ` ${'n'.repeat(120)} ` }, []],
    [{ provider: 'p'.repeat(61) }, [{ field: 'provider', code: 'tooLong' }]],
    [{ notes: 'n'.repeat(1001) }, [{ field: 'notes', code: 'tooLong' }]],
    [{ publishedOn: NaN, takenOn: '1403/01/01' }, [{ field: 'publishedOn', code: 'badDate' }, { field: 'takenOn', code: 'badDate' }]],
    [{ publishedOn: '', takenOn: undefined }, []],
    [{ numbering: 'per_chapter' }, [{ field: 'numbering', code: 'badNumbering' }]],
    [{ name: '', booklets: [] }, [{ field: 'name', code: 'nameRequired' }, { code: 'noBooklets' }]],
  ];
  for (const [change, errors] of cases) assert.deepEqual(validateExamDraft({ ...good, ...change }).errors, errors, JSON.stringify(change));
  assert.deepEqual(validateExamDraft({ ...good, booklets: [bk([rg(4, 6)])] }).warnings, [{ code: 'gap', booklet: 0, from: 1, to: 3 }]);
});

test('cleanSection stores a per-subject section as 1 to its count', () => {
  const cases = [
    ['per_subject', rg(1, 9, { qCount: 12 }), 1, 12],
    ['per_subject', rg(1, 9), 1, 9],
    ['per_subject', rg(4, 9), 1, null],
    ['per_subject', rg(1, 9, { qCount: 0 }), 1, null],
    ['continuous', rg(26, 50), 26, 50],
    ['booklets', rg(9, 2), 9, 2],
  ];
  for (const [numbering, section, qFrom, qTo] of cases) {
    const saved = cleanSection(numbering, section);
    assert.deepEqual([saved.qFrom, saved.qTo, saved.title], [qFrom, qTo, 'S'], `${numbering} ${JSON.stringify(section)}`);
  }
});

// ---- edits against recorded questions

const record = (bookletId, sectionId, number) => ({ bookletId, sectionId, number, entries: 1, responses: 0 });

test('structureEditImpact', () => {
  const old = exam('booklets', [booklet('g', [sec('p', 1, 25), sec('a', 26, 50)]), booklet('s', [sec('m', 1, 30)])]);
  const subj = exam('per_subject', [booklet('g', [sec('fa', 1, 25), sec('ar', 1, 20)])]);
  const cases = [
    ['nothing recorded', old, { ...old, numbering: 'per_subject', booklets: [] }, [], []],
    ['numbering change', old, { ...old, numbering: 'continuous', booklets: [] }, [record('g', null, 3)], [
      { code: 'numberingChange', count: 1 },
    ]],
    ['ranges move, numbers stay covered', old, exam('booklets', [booklet('g', [sec('p', 1, 30), sec('a', 31, 50)]), old.booklets[1]]),
      [record('g', null, 26), record('g', null, 30), record('s', null, 30)], []],
    ['booklet removed and a number uncovered', old, exam('booklets', [booklet('g', [sec('p', 1, 25)])]),
      [record('g', null, 3), record('g', null, 40), record('g', null, 41), record('s', null, 2), record('s', null, 3)], [
        { code: 'uncovered', bookletId: 'g', count: 2 },
        { code: 'bookletRemoved', bookletId: 's', count: 2 },
      ]],
    ['a new booklet without id covers nothing', old, exam('booklets', [old.booklets[0], { ...old.booklets[1], id: undefined }]),
      [record('s', null, 1)], [{ code: 'bookletRemoved', bookletId: 's', count: 1 }]],
    ['per-subject section removed and count lowered', subj,
      exam('per_subject', [booklet('g', [{ ...sec('fa', 1, 25), qCount: 10 }])]),
      [record('g', 'fa', 5), record('g', 'fa', 11), record('g', 'fa', 25), record('g', 'ar', 1)], [
        { code: 'countBelow', bookletId: 'g', sectionId: 'fa', count: 2 },
        { code: 'sectionRemoved', bookletId: 'g', sectionId: 'ar', count: 1 },
      ]],
    ['an invalid typed count blocks nothing', subj,
      exam('per_subject', [booklet('g', [{ ...sec('fa', 1, 25), qCount: NaN }, sec('ar', 1, 20)])]), [record('g', 'fa', 20)], []],
  ];
  for (const [name, oldExam, draft, records, blockers] of cases) {
    assert.deepEqual(structureEditImpact({ oldExam, draft, records }), { blockers }, name);
  }
});

// ---- copying a structure

test('structureOf keeps no ids and no answers', () => {
  const e = {
    id: 'e1',
    name: 'Mock',
    numbering: 'booklets',
    scoring: '{"negative":false}',
    booklets: [booklet('g', [sec('p', 1, 25, { subjectId: 'sub1', subjectName: 'Persian', title: '', weight: undefined })], { timeLimitMin: 60 })],
  };
  assert.deepEqual(structureOf(e), {
    numbering: 'booklets',
    scoring: { negative: false },
    booklets: [{
      title: 'g',
      timeLimitMin: 60,
      sections: [{ subjectId: 'sub1', subjectName: 'Persian', title: '', qFrom: 1, qTo: 25, weight: 1 }],
    }],
  });
});

test('draftFromStructure matches the student subjects by id, else by normalised name', () => {
  const subjects = [
    { id: 'mine-ar', name: 'عربی' },
    { id: 'mine-bio', name: 'زیست‌شناسی' },
    { id: 'mine-eng', name: 'English' },
    { id: 'mine-p', name: 'ریاضی ۱' },
  ];
  const section = (subjectId, subjectName, title = '', qTo = 10) => ({ subjectId, subjectName, title, qFrom: 1, qTo, weight: 2 });
  const structure = {
    numbering: 'per_subject',
    scoring: { negative: true },
    booklets: [{
      title: 'General',
      timeLimitMin: null,
      sections: [
        section('mine-eng', 'Old name'),
        section('theirs', 'عربي'),
        section(null, 'زيست شناسي'),
        section(null, ' english '),
        section(null, 'ریاضی1'),
        section(null, 'Geology'),
        section(null, 'Geology', 'Earth'),
        section(null, null, '', 0),
      ],
    }],
  };
  const draft = draftFromStructure(structure, subjects);
  assert.equal(draft.numbering, 'per_subject');
  assert.deepEqual(draft.scoring, { negative: true });
  const got = draft.booklets[0].sections.map((s) => [s.subjectId, s.subjectName, s.title, s.qFrom, s.qCount, s.weight]);
  assert.deepEqual(got, [
    ['mine-eng', 'English', '', 1, 10, 2],
    ['mine-ar', 'عربی', '', 1, 10, 2],
    ['mine-bio', 'زیست‌شناسی', '', 1, 10, 2],
    ['mine-eng', 'English', '', 1, 10, 2],
    ['mine-p', 'ریاضی ۱', '', 1, 10, 2],
    [null, null, 'Geology', 1, 10, 2],
    [null, null, 'Earth', 1, 10, 2],
    [null, null, '', 1, null, 2],
  ]);
  const cont = draftFromStructure({ ...structure, numbering: 'continuous', booklets: [{ title: 'G', sections: [{ qFrom: 26, qTo: 50 }] }] }, []);
  assert.deepEqual(cont.booklets[0], {
    title: 'G',
    timeLimitMin: null,
    sections: [{ subjectId: null, subjectName: null, title: '', qFrom: 26, qTo: 50, weight: 1 }],
  });
});

test('a copied structure is the same structure, and a draft from it checks clean', () => {
  const e = exam('booklets', [booklet('g', [sec('p', 1, 25), sec('a', 26, 50, { weight: 2 })]), booklet('s', [sec('m', 1, 30)])]);
  const copy = draftFromStructure(structureOf(e), []);
  assert.ok(sameStructure(e, copy));
  assert.deepEqual(checkStructure(copy), { errors: [], warnings: [] });
  const retitled = exam('booklets', [booklet('x', [sec('p2', 1, 25, { weight: 5 }), sec('a2', 26, 50)]), booklet('y', [sec('m2', 1, 30)])]);
  assert.ok(sameStructure(e, retitled));
  const differ = [
    { ...e, numbering: 'continuous' },
    exam('booklets', [e.booklets[0]]),
    exam('booklets', [booklet('g', [sec('p', 1, 25)]), e.booklets[1]]),
    exam('booklets', [booklet('g', [sec('p', 1, 24), sec('a', 25, 50)]), e.booklets[1]]),
  ];
  for (const other of differ) assert.ok(!sameStructure(e, other));
});

// ---- scoring

// The worked example: Persian 1–25 (weight 1) and Arabic 26–50 (weight 2);
// question 10 is cancelled and question 40's answer is unknown.
function workedExample(negative) {
  const e = exam('continuous', [booklet('b', [
    sec('fa', 1, 25, { subjectId: 'subFa', subjectName: 'Persian', title: '' }),
    sec('ar', 26, 50, { title: 'Arabic', weight: 2 }),
  ])], negative);
  const answer = (n) => (n % 4) + 1;
  const other = (n) => (answer(n) % 4) + 1;
  const entries = new Map();
  for (let n = 1; n <= 50; n += 1) entries.set(entryKey('b', n), known(answer(n)));
  entries.set(entryKey('b', 10), { state: 'blank', answer: null });
  entries.set(entryKey('b', 40), { state: 'unknown', answer: null });
  const responses = {};
  const sheet = (numbers, right, wrong) => numbers.forEach((n, i) => {
    if (i < right) responses[entryKey('b', n)] = { chosen: answer(n), uncertain: false };
    else if (i < right + wrong) responses[entryKey('b', n)] = { chosen: other(n), uncertain: false };
  });
  const range = (from, to, skip) => Array.from({ length: to - from + 1 }, (_, i) => from + i).filter((n) => n !== skip);
  sheet(range(1, 25, 10), 15, 6);
  sheet(range(26, 50, 40), 10, 9);
  responses[entryKey('b', 10)] = { chosen: 2, uncertain: false };
  responses[entryKey('b', 40)] = { chosen: 1, uncertain: true };
  return { exam: e, responses, entries };
}

test('the worked example scores 54.2, 29.2 and 37.5 with negative marking', () => {
  const score = scoreSitting(workedExample(true));
  const [fa, ar] = score.sections;
  close(fa.percent, ((45 - 6) / 72) * 100);
  close(ar.percent, ((30 - 9) / 72) * 100);
  close(score.overall.percent, 37.5);
  assert.deepEqual([fa.percent, ar.percent, score.overall.percent].map(fmtPercent), ['54.2', '29.2', '37.5']);
  assert.deepEqual(
    { ...fa, percent: null },
    {
      sectionId: 'fa', bookletId: 'b', title: 'Persian', subjectId: 'subFa', subjectName: 'Persian', weight: 1,
      questions: 25, answered: 22, unanswered: 3, uncertain: 0, correct: 15, wrong: 6, blankCounted: 3,
      cancelled: 1, unknownKey: 0, notEntered: 0, counted: 24, percent: null,
    },
  );
  assert.deepEqual([ar.answered, ar.correct, ar.wrong, ar.blankCounted, ar.unknownKey, ar.counted, ar.weight], [20, 10, 9, 5, 1, 24, 2]);
  assert.equal(score.booklets.length, 1);
  assert.equal(score.booklets[0].percent, score.overall.percent);
  assert.deepEqual([score.overall.questions, score.overall.counted, score.overall.correct], [50, 48, 25]);
  assert.ok(score.graded);
  assert.ok(score.negative);
  assert.deepEqual(score.excluded.cancelled.map((q) => q.number), [10]);
  assert.deepEqual(score.excluded.unknown.map((q) => q.number), [40]);
  assert.deepEqual(score.excluded.notEntered, []);
  assert.deepEqual(score.uncertain, { total: 1, correct: 0, wrong: 0, unanswered: 0, excluded: 1 });
  assert.equal(score.review.length, 50);
  assert.deepEqual(score.review[9], {
    bookletId: 'b', sectionId: 'fa', group: 'b', number: 10, head: 'Persian', chosen: 2, uncertain: false, key: 'blank', outcome: 'cancelled',
  });
  assert.deepEqual(score.review[39].key, 'unknown');
  assert.deepEqual(score.review.slice(22, 25).map((r) => [r.outcome, r.chosen]), [['unanswered', null], ['unanswered', null], ['unanswered', null]]);
});

test('the same sheet without negative marking scores 62.5, 41.7 and 48.6', () => {
  const score = scoreSitting(workedExample(false));
  assert.equal(score.negative, false);
  assert.deepEqual([...score.sections.map((s) => s.percent), score.overall.percent].map(fmtPercent), ['62.5', '41.7', '48.6']);
  close(score.overall.percent, (62.5 + 2 * (1000 / 24)) / 3);
});

test('scoring with keys not entered, unsure marks and a fully cancelled section', () => {
  const e = exam('booklets', [
    booklet('g', [sec('p', 1, 4), sec('c', 5, 6, { weight: 3 })]),
    booklet('s', [sec('m', 1, 2), sec('empty', 9, 3)]),
  ]);
  const entries = {
    [entryKey('g', 1)]: known(1),
    [entryKey('g', 2)]: known(2),
    [entryKey('g', 3)]: known(3),
    [entryKey('g', 5)]: { state: 'blank', answer: null },
    [entryKey('g', 6)]: { state: 'blank', answer: null },
    [entryKey('s', 1)]: known(4),
    [entryKey('s', 2)]: known(4),
  };
  const responses = new Map([
    [entryKey('g', 1), { chosen: 1, uncertain: true }],
    [entryKey('g', 2), { chosen: 3, uncertain: true }],
    [entryKey('g', 3), { chosen: null, uncertain: true }],
    [entryKey('g', 4), { chosen: 2, uncertain: true }],
    [entryKey('g', 5), { chosen: 1, uncertain: false }],
    [entryKey('s', 1), { chosen: 4, uncertain: false }],
  ]);
  const score = scoreSitting({ exam: e, responses, entries });
  const rows = Object.fromEntries(score.sections.map((s) => [s.sectionId, s]));
  assert.deepEqual(
    [rows.p.correct, rows.p.wrong, rows.p.blankCounted, rows.p.notEntered, rows.p.counted, rows.p.uncertain],
    [1, 1, 1, 1, 3, 4],
  );
  close(rows.p.percent, ((3 - 1) / 9) * 100);
  assert.equal(rows.c.percent, null);
  assert.equal(rows.c.cancelled, 2);
  assert.equal(rows.m.percent, 50);
  assert.deepEqual({ ...rows.empty, percent: undefined }, {
    sectionId: 'empty', bookletId: 's', title: 'empty', subjectId: null, subjectName: null, weight: 1,
    questions: 0, answered: 0, unanswered: 0, uncertain: 0, correct: 0, wrong: 0, blankCounted: 0,
    cancelled: 0, unknownKey: 0, notEntered: 0, counted: 0, percent: undefined,
  });
  // The cancelled section (weight 3) and the empty one leave the means.
  close(score.booklets[0].percent, rows.p.percent);
  assert.equal(score.booklets[1].percent, 50);
  close(score.overall.percent, (rows.p.percent + 50) / 2);
  assert.deepEqual(score.excluded.notEntered.map((q) => [q.bookletId, q.number]), [['g', 4]]);
  assert.deepEqual(score.excluded.cancelled.map((q) => q.number), [5, 6]);
  assert.deepEqual(score.uncertain, { total: 4, correct: 1, wrong: 1, unanswered: 1, excluded: 1 });
  assert.deepEqual(score.review.map((r) => r.outcome), ['correct', 'wrong', 'unanswered', 'notEntered', 'cancelled', 'cancelled', 'correct', 'unanswered']);
  assert.deepEqual(score.review[3].key, null);
});

test('the overall percentage weighs every section of the exam, not the booklets', () => {
  const e = exam('booklets', [booklet('g', [sec('a', 1, 1), sec('b', 2, 2)]), booklet('s', [sec('c', 1, 1)])], false);
  const entries = { [entryKey('g', 1)]: known(1), [entryKey('g', 2)]: known(1), [entryKey('s', 1)]: known(1) };
  const responses = { [entryKey('g', 1)]: { chosen: 1 }, [entryKey('g', 2)]: { chosen: 2 }, [entryKey('s', 1)]: { chosen: 1 } };
  const score = scoreSitting({ exam: e, responses, entries });
  assert.deepEqual(score.booklets.map((b) => b.percent), [50, 100]);
  close(score.overall.percent, 200 / 3);
});

test('a per-subject sitting keeps equal numbers of two subjects apart', () => {
  const e = exam('per_subject', [booklet('g', [sec('fa', 1, 2), sec('ar', 1, 2)])]);
  const entries = { 'fa#1': known(1), 'fa#2': known(2), 'ar#1': known(3), 'ar#2': known(4) };
  const responses = { 'fa#1': { chosen: 1 }, 'ar#1': { chosen: 1 }, 'ar#2': { chosen: 4 } };
  const score = scoreSitting({ exam: e, responses, entries });
  assert.deepEqual(score.sections.map((s) => [s.correct, s.wrong, s.blankCounted]), [[1, 0, 1], [1, 1, 0]]);
  assert.deepEqual(score.review.map((r) => [r.group, r.number, r.key]), [['fa', 1, 1], ['fa', 2, 2], ['ar', 1, 3], ['ar', 2, 4]]);
});

test('without a key nothing is graded', () => {
  const { exam: e, responses } = workedExample(true);
  for (const entries of [null, undefined]) {
    const score = scoreSitting({ exam: e, responses, entries });
    assert.equal(score.graded, false);
    assert.ok(score.sections.every((s) => s.percent === null && s.counted === 0 && s.correct === 0));
    assert.equal(score.overall.percent, null);
    assert.deepEqual([score.overall.answered, score.overall.unanswered, score.overall.uncertain], [42, 8, 1]);
    assert.ok(score.review.every((r) => r.key === null && r.outcome === null));
    assert.deepEqual(score.uncertain, { total: 1, correct: 0, wrong: 0, unanswered: 0, excluded: 0 });
    assert.strictEqual(publicScore(score, false), score);
  }
});

test('sectionPercent and weightedPercent', () => {
  const percents = [
    [{ correct: 0, wrong: 10, counted: 10 }, undefined, -100 / 3, '-33.3'],
    [{ correct: 1, wrong: 3, counted: 4 }, { negative: true }, 0, '0'],
    [{ correct: 1, wrong: 3, counted: 4 }, { negative: false }, 25, '25'],
    [{ correct: 0, wrong: 0, counted: 0 }, undefined, null, null],
    [{ correct: 5, wrong: 0, counted: 5 }, {}, 100, '100'],
  ];
  for (const [counts, rule, percent, text] of percents) {
    const value = rule === undefined ? sectionPercent(counts) : sectionPercent(counts, rule);
    if (percent === null) assert.equal(value, null);
    else close(value, percent);
    assert.equal(fmtPercent(value), text);
  }
  const means = [
    [[{ percent: 10, weight: 1 }, { percent: 40, weight: 2 }], 30],
    [[{ percent: 10 }, { percent: 40 }], 25],
    [[{ percent: null, weight: 5 }, { percent: -20, weight: 1 }], -20],
    [[{ percent: 80, weight: 0 }, { percent: 20, weight: 1 }], 50],
    [[{ percent: null }, { percent: undefined }], null],
    [[], null],
  ];
  for (const [parts, mean] of means) assert.equal(weightedPercent(parts), mean, JSON.stringify(parts));
});

test('a hidden result shows nothing about right and wrong', () => {
  const score = scoreSitting(workedExample(true));
  assert.strictEqual(publicScore(score, true), score);
  const shown = publicScore(score, false);
  assert.deepEqual(Object.keys(shown).sort(), ['booklets', 'graded', 'hidden', 'overall', 'review', 'sections']);
  assert.equal(shown.graded, false);
  assert.equal(shown.hidden, true);
  assert.deepEqual(shown.sections[0], {
    sectionId: 'fa', bookletId: 'b', title: 'Persian', subjectId: 'subFa', subjectName: 'Persian',
    questions: 25, answered: 22, unanswered: 3, uncertain: 0,
  });
  assert.deepEqual(shown.booklets, [{ bookletId: 'b', title: 'b', questions: 50, answered: 42, unanswered: 8, uncertain: 1 }]);
  assert.deepEqual(shown.overall, { questions: 50, answered: 42, unanswered: 8, uncertain: 1 });
  assert.deepEqual(shown.review[39], { bookletId: 'b', sectionId: 'ar', group: 'b', number: 40, head: 'Arabic', chosen: 1, uncertain: true });
});

test('fmtPercent rounds halves up and never writes -0', () => {
  const cases = [
    [66.666, '66.7'],
    [-4.44, '-4.4'],
    [50, '50'],
    [-0.04, '0'],
    [0.05, '0.1'],
    [-0.05, '0'],
    [-0, '0'],
    [12.25, '12.3'],
    [-12.25, '-12.2'],
    [100, '100'],
    [-100 / 3, '-33.3'],
    [99.96, '100'],
    [null, null],
    [undefined, null],
    [NaN, null],
    [Infinity, null],
    ['50', null],
  ];
  for (const [p, text] of cases) assert.equal(fmtPercent(p), text, String(p));
});

// ---- time

test('sittingTime sums segments per booklet, never below 0', () => {
  const t0 = 1_700_000_000_000;
  const segments = [
    { bookletId: 'g', startedAt: t0, endedAt: t0 + 600_000 },
    { bookletId: 's', startedAt: t0 + 700_000, endedAt: t0 + 650_000 },
    { bookletId: null, startedAt: t0 + 800_000, endedAt: t0 + 860_000 },
    { bookletId: 's', startedAt: t0 + 900_000, endedAt: null },
  ];
  const time = sittingTime(segments, t0 + 1_000_000);
  assert.equal(time.totalMs, 760_000);
  assert.deepEqual([...time.byBooklet], [['g', 600_000], ['s', 100_000], [null, 60_000]]);
  assert.equal(time.running, true);
  assert.equal(time.runningBookletId, 's');
  const stopped = sittingTime(segments.slice(0, 3), t0 + 5_000_000);
  assert.deepEqual([stopped.totalMs, stopped.running, stopped.runningBookletId], [660_000, false, null]);
  assert.deepEqual(sittingTime([], t0), { totalMs: 0, byBooklet: new Map(), running: false, runningBookletId: null });
});

test('bookletCountdown', () => {
  const cases = [
    [null, 1000, null],
    [0, 1000, null],
    [1.5, 1000, null],
    [NaN, 1000, null],
    [90, 60 * 60_000, { limitMs: 5_400_000, leftMs: 1_800_000, overMs: 0, over: false }],
    [90, 5_400_000, { limitMs: 5_400_000, leftMs: 0, overMs: 0, over: true }],
    [1, 75_000, { limitMs: 60_000, leftMs: 0, overMs: 15_000, over: true }],
  ];
  for (const [limit, used, expected] of cases) assert.deepEqual(bookletCountdown(limit, used), expected, `${limit} ${used}`);
});

test('examRecovery keeps a quick reload running and closes anything older at the heartbeat', () => {
  const start = 1_700_000_000_000;
  const now = start + 3_600_000;
  const open = { startedAt: start, endedAt: null };
  const cases = [
    ['no open segment', { openSegment: null, heartbeatAt: now - 1000, now }, null],
    ['60 s', { openSegment: open, heartbeatAt: now - 60_000, now }, null],
    ['149 s', { openSegment: open, heartbeatAt: now - 149_000, now }, null],
    ['150 s', { openSegment: open, heartbeatAt: now - 150_000, now }, { endAt: now - 150_000 }],
    ['151 s', { openSegment: open, heartbeatAt: now - 151_000, now }, { endAt: now - 151_000 }],
    ['10 minutes', { openSegment: open, heartbeatAt: now - 600_000, now }, { endAt: now - 600_000 }],
    ['no heartbeat', { openSegment: open, heartbeatAt: null, now }, { endAt: start }],
    ['heartbeat from before the segment', { openSegment: open, heartbeatAt: start - 900_000, now }, { endAt: start }],
    ['60 s with no answer sheet open', { openSegment: open, heartbeatAt: now - 60_000, now, sheetOpen: false }, { endAt: now - 60_000 }],
    ['a heartbeat ahead of a clock set back', { openSegment: open, heartbeatAt: now + 900_000, now, sheetOpen: false }, { endAt: now }],
  ];
  for (const [name, input, expected] of cases) assert.deepEqual(examRecovery(input), expected, name);
});

// ---- typed paper sittings

test('parsePaperAnswers', () => {
  const sheet = parsePaperAnswers('12?4-', { available: 4 });
  assert.deepEqual(
    [sheet.count, sheet.invalid, sheet.overflow, sheet.answered, sheet.blank],
    [4, 1, 1, 3, 0],
  );
  assert.deepEqual(sheet.items[2], { index: 2, char: '?', chosen: null, invalid: true });
  assert.deepEqual(sheet.items[4], { index: 4, char: '-', chosen: null, invalid: false });
  const persian = parsePaperAnswers('۱۲\u200c–  ٣_ x؟');
  assert.deepEqual(persian.items.map((i) => [i.chosen, i.invalid]), [[1, false], [2, false], [null, false], [3, false], [null, false], [null, true], [null, true]]);
  assert.deepEqual([persian.count, persian.invalid, persian.overflow, persian.answered, persian.blank], [7, 2, 0, 3, 2]);
  assert.deepEqual(parsePaperAnswers('', { available: 5 }), { items: [], count: 0, invalid: 0, overflow: 0, answered: 0, blank: 0 });
});

test('parseExamDuration', () => {
  const H = 3_600_000;
  const M = 60_000;
  const cases = [
    ['120', 120 * M],
    ['۹۰', 90 * M],
    ['1440', NaN],
    ['1', M],
    ['0', NaN],
    ['1441', NaN],
    ['2:30', 2.5 * H],
    ['2 : 30', 2.5 * H],
    ['۲٫۳۰', 2.5 * H],
    ['1.05', H + 5 * M],
    ['0:00', NaN],
    ['2:75', NaN],
    ['0:45', 45 * M],
    ['1h 30m', 1.5 * H],
    ['1H30M', 1.5 * H],
    ['2 hours 15 minutes', 2.25 * H],
    ['1 hr', H],
    ['45 min', 45 * M],
    ['۲ ساعت و ۱۵ دقیقه', 2.25 * H],
    ['\u200f۲ ساعت\u200f', 2 * H],
    ['90 دقیقه', 90 * M],
    ['24h', 24 * H],
    ['25h', NaN],
    ['24h 1m', NaN],
    ['0h 0m', NaN],
    ['و', NaN],
    ['1h 30', NaN],
    ['half an hour', NaN],
    ['', null],
    ['   ', null],
    [null, null],
  ];
  for (const [text, ms] of cases) assert.deepEqual(parseExamDuration(text), ms, String(text));
});

// ---- the exam list

test('groupExams', () => {
  const mk = (id, finished, archived = false) => ({ id, archived, sittings: finished.map((f) => ({ finishedAt: f })) });
  const exams = [
    mk('new', []),
    mk('running', [null]),
    mk('done', [5]),
    mk('both', [null, 7]),
    mk('old', [3], true),
    mk('oldOpen', [null], true),
    { id: 'bare' },
  ];
  const ids = (list) => list.map((e) => e.id);
  const groups = groupExams(exams);
  assert.deepEqual(ids(groups.active), ['running', 'both']);
  assert.deepEqual(ids(groups.taken), ['done', 'both']);
  assert.deepEqual(ids(groups.upcoming), ['new', 'bare']);
  assert.deepEqual(ids(groups.archived), ['old', 'oldOpen']);
});
