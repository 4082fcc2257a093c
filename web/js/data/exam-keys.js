// An exam's answer key (copy-on-write versions, as for books), saved exam structures
// (templates), and the storage side of exam files: building one, logging exports, and writing
// reviewed answers into an exam or into a new exam made from a file, all or nothing.

import { ValidationError, ruleError } from './errors.js';
import { chunks, placeholders } from './statements.js';
import { getExam, saveExamTx, QUESTION_MATCH } from './exams.js';
import { versionReferenced } from './answer-keys.js';
import { insertLogTx } from './key-files.js';
import { newId, now } from '../core/ids.js';
import { isWhole, isGiven } from '../core/question.js';
import { entryKey, toEntry, versionAction } from '../core/answer-key.js';
import { identityFromGroup, structureOf, subjectNameKey } from '../core/exam.js';
import { cutText } from '../core/vemo-file.js';
import { buildVemoExamFile, examGroups, serializeVemoExam, vemoExamFileName } from '../core/vemoexam-file.js';

export { examQuestions, EXAM_NUMBERING } from '../core/exam.js';

// Numbers per DELETE, rows per INSERT (six values each).
export const DELETE_CHUNK = 500;
export const INSERT_CHUNK = 150;
export const TEMPLATE_NAME_MAX = 120;

const refuse = (code, fields) => new ValidationError(code, fields);
const NEW_GROUP = /^new:([0-9]+)$/;

async function inTransaction(db, fn) {
  try {
    return await db.transaction(fn);
  } catch (error) {
    throw ruleError(error);
  }
}

// ---- templates

function cleanTemplateName(name) {
  const text = cutText(typeof name === 'string' ? name.trim() : '', TEMPLATE_NAME_MAX).trim();
  if (text === '') throw refuse('nameRequired');
  return text;
}

function parseStructure(text) {
  try {
    const value = JSON.parse(text);
    return value !== null && typeof value === 'object' ? value : null;
  } catch {
    return null;
  }
}

export async function listTemplates(db) {
  const rows = await db.all('SELECT id, name, structure, created_at FROM exam_template ORDER BY updated_at DESC, rowid DESC');
  return rows
    .map((row) => ({ id: row.id, name: row.name, structure: parseStructure(row.structure), createdAt: row.created_at }))
    .filter((template) => template.structure !== null);
}

export async function saveTemplate(db, name, structure) {
  const clean = cleanTemplateName(name);
  const id = newId();
  const t = now();
  await db.run('INSERT INTO exam_template (id, name, structure, created_at, updated_at) VALUES (?, ?, ?, ?, ?)',
    [id, clean, JSON.stringify(structure), t, t]);
  return id;
}

export async function templateFromExam(db, examId, name) {
  const clean = cleanTemplateName(name);
  const exam = await getExam(db, examId);
  if (!exam) throw refuse('notFound');
  return saveTemplate(db, clean, structureOf(exam));
}

export async function deleteTemplate(db, id) {
  await db.run('DELETE FROM exam_template WHERE id = ?', [id]);
}

export async function renameTemplate(db, id, name) {
  const clean = cleanTemplateName(name);
  const { changes } = await db.run('UPDATE exam_template SET name = ?, updated_at = ? WHERE id = ?', [clean, now(), id]);
  if (!changes) throw refuse('notFound');
  return clean;
}

// ---- reading the key

async function keyOfExam(db, examId) {
  return db.get('SELECT id FROM answer_key WHERE exam_id = ?', [examId]);
}

async function latestVersion(db, keyId) {
  const row = await db.get('SELECT id, version FROM answer_key_version WHERE answer_key_id = ? ORDER BY version DESC LIMIT 1', [keyId]);
  return row ? { id: row.id, version: row.version } : null;
}

export async function loadExamKey(db, examId) {
  const entries = new Map();
  const key = await keyOfExam(db, examId);
  if (!key) return { keyId: null, version: null, referenced: false, entries };
  const version = await latestVersion(db, key.id);
  if (!version) return { keyId: key.id, version: null, referenced: false, entries };
  const rows = await db.all('SELECT booklet_id, section_id, number, state, answer FROM answer_entry WHERE version_id = ?', [version.id]);
  for (const row of rows) {
    const group = row.section_id ?? row.booklet_id;
    entries.set(entryKey(group, row.number), { state: row.state, answer: row.state === 'known' ? row.answer : null });
  }
  return { keyId: key.id, version, referenced: await versionReferenced(db, version.id), entries };
}

export async function examKeyProgress(db) {
  const rows = await db.all(
    `SELECT k.exam_id, v.version, e.state, count(e.number) AS n
       FROM answer_key k
       JOIN answer_key_version v ON v.answer_key_id = k.id
        AND v.version = (SELECT max(version) FROM answer_key_version WHERE answer_key_id = k.id)
       LEFT JOIN answer_entry e ON e.version_id = v.id
      WHERE k.exam_id IS NOT NULL
      GROUP BY k.exam_id, e.state`,
  );
  const progress = new Map();
  for (const row of rows) {
    if (!progress.has(row.exam_id)) progress.set(row.exam_id, { entered: 0, known: 0, unknown: 0, blank: 0, version: row.version });
    if (row.state === null || row.state === undefined) continue;
    const item = progress.get(row.exam_id);
    const n = Number(row.n);
    item[row.state] += n;
    item.entered += n;
  }
  return progress;
}

// ---- writing the key

export function checkExamChanges(changes) {
  if (!Array.isArray(changes)) throw new TypeError('key changes must be a list');
  return changes.map((change, index) => {
    let e;
    try {
      e = toEntry(change?.value);
    } catch {
      throw refuse('badAnswer', { index, number: change?.number });
    }
    if (!isWhole(change.number)) throw refuse('badNumber', { index, number: change.number });
    return { group: change.chapterId ?? null, number: change.number, e };
  });
}

export async function applyExamKeyChangesTx(tx, exam, rows) {
  if (!exam) throw refuse('notFound');
  const t = now();
  // The last change of a question wins.
  const last = new Map();
  for (const row of rows) {
    const identity = identityFromGroup(exam, row.group, row.number);
    if (!identity) throw refuse('entry_identity', { group: row.group, number: row.number });
    last.set(entryKey(identity.group, row.number), { ...identity, e: row.e });
  }

  let key = await keyOfExam(tx, exam.id);
  if (!key) {
    key = { id: newId() };
    await tx.run('INSERT INTO answer_key (id, book_id, exam_id, created_at, official) VALUES (?, NULL, ?, ?, NULL)', [key.id, exam.id, t]);
  }
  const latest = await latestVersion(tx, key.id);
  const referenced = latest ? await versionReferenced(tx, latest.id) : false;
  const { action, version } = versionAction({ latest, referenced });
  let versionId = latest?.id ?? null;
  if (action !== 'edit') {
    versionId = newId();
    await tx.run('INSERT INTO answer_key_version (id, answer_key_id, version, note, created_at) VALUES (?, ?, ?, NULL, ?)',
      [versionId, key.id, version, t]);
  }
  if (action === 'copy') {
    await tx.run(
      `INSERT INTO answer_entry (version_id, chapter_id, booklet_id, section_id, number, state, answer)
       SELECT ?, chapter_id, booklet_id, section_id, number, state, answer FROM answer_entry WHERE version_id = ?`,
      [versionId, latest.id],
    );
  }

  const byGroup = new Map();
  for (const row of last.values()) {
    const group = JSON.stringify([row.bookletId, row.sectionId ?? null]);
    if (!byGroup.has(group)) byGroup.set(group, { bookletId: row.bookletId, sectionId: row.sectionId ?? null, numbers: [] });
    byGroup.get(group).numbers.push(row.number);
  }
  const groupMatch = QUESTION_MATCH.replace(' AND number = ?', '');
  const writes = [];
  for (const { bookletId, sectionId, numbers } of byGroup.values()) {
    for (const part of chunks(numbers, DELETE_CHUNK)) {
      writes.push([
        `DELETE FROM answer_entry WHERE version_id = ? AND ${groupMatch} AND number IN (${placeholders(part.length)})`,
        [versionId, bookletId, sectionId, ...part],
      ]);
    }
  }
  const kept = [...last.values()].filter((row) => row.e !== null);
  for (const part of chunks(kept, INSERT_CHUNK)) {
    writes.push([
      `INSERT INTO answer_entry (version_id, booklet_id, section_id, number, state, answer)
       VALUES ${placeholders(part.length, '(?, ?, ?, ?, ?, ?)')}`,
      part.flatMap((row) => [versionId, row.bookletId, row.sectionId ?? null, row.number, row.e.state, row.e.answer]),
    ]);
  }
  writes.push(['UPDATE answer_key SET official = NULL WHERE id = ? AND official IS NOT NULL', [key.id]]);
  await tx.batch(writes);
  return { versionId, version, action };
}

export async function saveExamKeyChanges(db, examId, changes) {
  const rows = checkExamChanges(changes);
  return inTransaction(db, async (tx) => applyExamKeyChangesTx(tx, await getExam(tx, examId), rows));
}

// ---- exam files

export async function exportExamFile(db, examId, { includeAnswers = true, appVersion, contributor = '' } = {}) {
  const exam = await getExam(db, examId);
  if (!exam) throw refuse('notFound');
  let entries = null;
  if (includeAnswers) {
    const key = await loadExamKey(db, examId);
    if (key.version !== null) entries = key.entries;
  }
  const file = buildVemoExamFile({
    exam,
    entries,
    appVersion: String(appVersion ?? ''),
    createdAt: now(),
    packId: newId(),
    contributor,
  });
  return { file, text: serializeVemoExam(file), fileName: vemoExamFileName(exam.name) };
}

export async function logExamExport(db, { fileName, summary }) {
  await inTransaction(db, (tx) => insertLogTx(tx, { direction: 'export', kind: 'vemoexam', fileName, summary }));
}

const importRow = (log, summary) => ({
  direction: 'import',
  kind: log?.kind ?? 'vemoexam',
  fileName: log?.fileName ?? null,
  summary: { ...(log?.summary ?? {}), ...summary },
});

export async function importIntoExam(db, examId, changes, log) {
  const rows = checkExamChanges(changes);
  return inTransaction(db, async (tx) => {
    const exam = await getExam(tx, examId);
    if (!exam) throw refuse('notFound');
    const written = await applyExamKeyChangesTx(tx, exam, rows);
    await insertLogTx(tx, importRow(log, { examId, version: written.version }));
    return written;
  });
}

// Sections without a subject id take the student's subject of the same name, compared as the
// structure copy compares names (spaces, ZWNJ, Arabic letter forms and digits do not count).
async function withMatchedSubjects(tx, draft) {
  const subjects = await tx.all('SELECT id, name FROM subject ORDER BY sort, created_at, rowid');
  const byName = new Map();
  for (const subject of subjects) {
    const key = subjectNameKey(subject.name);
    if (!byName.has(key)) byName.set(key, subject.id);
  }
  return {
    ...draft,
    booklets: (draft?.booklets ?? []).map((booklet) => ({
      ...booklet,
      id: null,
      sections: (booklet.sections ?? []).map((s) => {
        if (isGiven(s.subjectId) || !isGiven(s.subjectName)) return { ...s, id: null };
        return { ...s, id: null, subjectId: byName.get(subjectNameKey(s.subjectName)) ?? null };
      }),
    })),
  };
}

export async function importIntoNewExam(db, draft, changes, log) {
  checkExamChanges(changes);
  return inTransaction(db, async (tx) => {
    const examId = await saveExamTx(tx, { ...(await withMatchedSubjects(tx, draft)), id: null });
    const exam = await getExam(tx, examId);
    const groups = examGroups(exam);
    const placed = changes.map((change) => {
      const match = NEW_GROUP.exec(String(change?.chapterId ?? ''));
      const group = match ? groups[Number(match[1])] : undefined;
      if (!group) throw refuse('entry_identity', { group: change?.chapterId ?? null });
      return { ...change, chapterId: group.id };
    });
    let version = null;
    if (placed.length > 0) version = (await applyExamKeyChangesTx(tx, exam, checkExamChanges(placed))).version;
    await insertLogTx(tx, importRow(log, { examId, version, newExam: true }));
    return examId;
  });
}
