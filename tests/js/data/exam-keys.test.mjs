import test from 'node:test';
import assert from 'node:assert/strict';
import { openMemoryDb } from '../support/memory-driver.mjs';
import { refusedWith } from '../support/refusals.mjs';
import { makeExam } from '../support/exam-records.mjs';
import { addSubject } from '../../../web/js/data/repos.js';
import { getExam, listExams, savePaperSitting, sittingResult } from '../../../web/js/data/exams.js';
import {
  deleteTemplate, examKeyProgress, exportExamFile, importIntoExam, importIntoNewExam, listTemplates, loadExamKey,
  logExamExport, renameTemplate, saveExamKeyChanges, saveTemplate, templateFromExam,
} from '../../../web/js/data/exam-keys.js';
import { parseVemoExamFile } from '../../../web/js/core/vemoexam-file.js';

const gapDraft = { name: 'Gap', numbering: 'continuous', booklets: [{ title: 'B', sections: [
  { title: 'A', qFrom: 1, qTo: 25 }, { title: 'C', qFrom: 31, qTo: 50 },
] }] };
const perSubjectDraft = { name: 'Per', numbering: 'per_subject', booklets: [
  { title: 'One', sections: [{ title: 'Maths', qCount: 10 }, { title: 'Physics', qCount: 10 }] },
  { title: 'Two', sections: [{ subjectName: 'ادبيات', qCount: 5 }] },
] };

const logRows = (db) => db.all('SELECT direction, kind, file_name, summary FROM import_log ORDER BY created_at, rowid');
const value = (key, group, n) => key.entries.get(`${group}#${n}`);

test('key versions: create, edit in place, copy once graded; the last change in a batch wins', async () => {
  const { db } = await openMemoryDb();
  const exam = await makeExam(db, gapDraft);
  const b = exam.booklets[0].id;
  assert.deepEqual(await loadExamKey(db, exam.id), { keyId: null, version: null, referenced: false, entries: new Map() });
  assert.equal((await saveExamKeyChanges(db, exam.id, [{ chapterId: b, number: 1, value: 2 }])).action, 'create');
  assert.equal((await saveExamKeyChanges(db, exam.id, [{ chapterId: b, number: 5, value: 2 }, { chapterId: b, number: 5, value: null }, { chapterId: b, number: 2, value: 'unknown' }])).action, 'edit');
  let key = await loadExamKey(db, exam.id);
  assert.equal(key.version.version, 1);
  assert.equal(value(key, b, 5), undefined);
  assert.deepEqual(value(key, b, 2), { state: 'unknown', answer: null });

  const sitting = await savePaperSitting(db, { examId: exam.id, responses: [{ group: b, number: 1, chosen: 2 }] });
  const written = await saveExamKeyChanges(db, exam.id, [{ chapterId: b, number: 1, value: 3 }]);
  assert.deepEqual([written.action, written.version], ['copy', 2]);
  key = await loadExamKey(db, exam.id);
  assert.deepEqual([value(key, b, 1).answer, value(key, b, 2).state], [3, 'unknown']);
  // The sitting keeps the version it was graded with.
  assert.equal((await sittingResult(db, sitting)).score.overall.correct, 1);
  assert.equal((await saveExamKeyChanges(db, exam.id, [{ chapterId: b, number: 3, value: 'blank' }])).action, 'edit');
  assert.deepEqual((await examKeyProgress(db)).get(exam.id), { entered: 3, known: 1, unknown: 1, blank: 1, version: 2 });
});

test('a change naming no question refuses the whole batch', async () => {
  const { db } = await openMemoryDb();
  const exam = await makeExam(db, gapDraft);
  const b = exam.booklets[0].id;
  await assert.rejects(saveExamKeyChanges(db, exam.id, [{ chapterId: b, number: 2, value: 1 }, { chapterId: b, number: 30, value: 1 }]), refusedWith('entry_identity'));
  await assert.rejects(saveExamKeyChanges(db, exam.id, [{ chapterId: b, number: 2, value: 9 }]), refusedWith('badAnswer'));
  await assert.rejects(saveExamKeyChanges(db, exam.id, [{ chapterId: b, number: 0, value: 1 }]), refusedWith('badNumber'));
  await assert.rejects(saveExamKeyChanges(db, 'nope', []), refusedWith('notFound'));
  assert.equal((await loadExamKey(db, exam.id)).keyId, null);
});

test('per-subject keys keep the section and match it exactly', async () => {
  const { db } = await openMemoryDb();
  const exam = await makeExam(db, perSubjectDraft);
  const [maths, physics] = exam.booklets[0].sections;
  await saveExamKeyChanges(db, exam.id, [{ chapterId: maths.id, number: 3, value: 1 }, { chapterId: physics.id, number: 3, value: 4 }]);
  await saveExamKeyChanges(db, exam.id, [{ chapterId: maths.id, number: 3, value: null }]);
  const key = await loadExamKey(db, exam.id);
  assert.equal(value(key, maths.id, 3), undefined);
  assert.equal(value(key, physics.id, 3).answer, 4);
});

test('templates: save, list newest first, rename, delete', async () => {
  const { db } = await openMemoryDb();
  const exam = await makeExam(db, gapDraft);
  const first = await templateFromExam(db, exam.id, '  Konkur  ');
  const second = await saveTemplate(db, 'x'.repeat(130), { numbering: 'booklets', booklets: [] });
  const list = await listTemplates(db);
  assert.deepEqual(list.map((t) => t.id), [second, first]);
  assert.equal(list[0].name.length, 120);
  assert.equal(list[1].name, 'Konkur');
  assert.deepEqual(list[1].structure.booklets[0].sections.map((s) => [s.qFrom, s.qTo]), [[1, 25], [31, 50]]);
  assert.equal(list[1].structure.booklets[0].sections[0].id, undefined);
  assert.equal(await renameTemplate(db, first, ' New '), 'New');
  await assert.rejects(renameTemplate(db, first, '   '), refusedWith('nameRequired'));
  await assert.rejects(templateFromExam(db, 'nope', 'a'), refusedWith('notFound'));
  await deleteTemplate(db, first);
  await deleteTemplate(db, first);
  await assert.rejects(renameTemplate(db, first, 'again'), refusedWith('notFound'));
  assert.deepEqual((await listTemplates(db)).map((t) => t.id), [second]);
});

test('export with and without answers, then import into the same exam and as a new exam', async () => {
  const { db } = await openMemoryDb();
  const subjectId = await addSubject(db, { name: 'ادبیات', category: 'general' });
  const exam = await makeExam(db, { ...perSubjectDraft, booklets: [perSubjectDraft.booklets[0], { title: 'Two', sections: [{ subjectId, qCount: 5 }] }] });
  const maths = exam.booklets[0].sections[0];
  const lit = exam.booklets[1].sections[0];
  assert.deepEqual((await exportExamFile(db, exam.id, { appVersion: '1' })).file.answers, []);
  await saveExamKeyChanges(db, exam.id, [{ chapterId: maths.id, number: 2, value: 4 }, { chapterId: lit.id, number: 5, value: 'blank' }]);
  const withKey = await exportExamFile(db, exam.id, { appVersion: '1.0', contributor: 'me' });
  assert.equal(withKey.fileName, 'Per.vemoexam');
  assert.deepEqual(withKey.file.answers, [{ booklet: 1, section: 1, number: 2, value: 4 }, { booklet: 2, section: 1, number: 5, value: 'blank' }]);
  assert.deepEqual((await exportExamFile(db, exam.id, { includeAnswers: false })).file.answers, []);
  await assert.rejects(exportExamFile(db, 'nope'), refusedWith('notFound'));
  await logExamExport(db, { fileName: withKey.fileName, summary: { examId: exam.id, ...withKey.file.stats } });

  // Subject ids are never in the file: the new exam's sections take the subject whose name matches,
  // typed here with the Arabic yeh of another keyboard.
  const { file } = parseVemoExamFile(withKey.text.replace('ادبیات', 'ادبيات'));
  const draft = { ...file.exam, takenOn: null, notes: null };
  const log = { kind: 'vemoexam', fileName: 'Per.vemoexam', summary: { written: 2 } };
  const newId = await importIntoNewExam(db, draft, [{ chapterId: 'new:0', number: 2, value: 4 }, { chapterId: 'new:2', number: 5, value: 'blank' }], log);
  const made = await getExam(db, newId);
  assert.equal(made.booklets[1].sections[0].subjectId, subjectId);
  const key = await loadExamKey(db, newId);
  assert.equal(value(key, made.booklets[0].sections[0].id, 2).answer, 4);
  assert.equal(value(key, made.booklets[1].sections[0].id, 5).state, 'blank');

  await importIntoExam(db, exam.id, [{ chapterId: maths.id, number: 3, value: 1 }], log);
  const rows = await logRows(db);
  assert.deepEqual(rows.map((r) => [r.direction, r.kind]), [['export', 'vemoexam'], ['import', 'vemoexam'], ['import', 'vemoexam']]);
  assert.equal(JSON.parse(rows[0].summary).questions, 25);
  assert.deepEqual(JSON.parse(rows[1].summary), { written: 2, examId: newId, version: 1, newExam: true });
  assert.deepEqual(JSON.parse(rows[2].summary), { written: 2, examId: exam.id, version: 1 });
});

test('an import naming a group the new exam lacks leaves neither the exam nor the log row', async () => {
  const { db } = await openMemoryDb();
  const draft = { name: 'Three', numbering: 'per_subject', booklets: [{ title: 'A', sections: [
    { title: 'a', qCount: 3 }, { title: 'b', qCount: 3 }, { title: 'c', qCount: 3 },
  ] }] };
  await assert.rejects(importIntoNewExam(db, draft, [{ chapterId: 'new:0', number: 1, value: 1 }, { chapterId: 'new:3', number: 1, value: 1 }], { kind: 'vemoexam' }), refusedWith('entry_identity'));
  await assert.rejects(importIntoNewExam(db, { ...draft, booklets: [] }, [], { kind: 'vemoexam' }), refusedWith('invalid'));
  assert.deepEqual(await listExams(db), []);
  assert.deepEqual(await logRows(db), []);
  const id = await importIntoNewExam(db, draft, [], { kind: 'vemoexam', fileName: null, summary: {} });
  assert.equal((await loadExamKey(db, id)).keyId, null);
  assert.equal(JSON.parse((await logRows(db))[0].summary).version, null);
});
