// Exams and exam keys for storage tests and benchmarks. Keys are written straight into their
// tables: one version per call, numbered after the exam key's latest.
import { newId } from '../../../web/js/core/ids.js';
import { saveExam, getExam } from '../../../web/js/data/exams.js';

/** A saved exam read back: `draft` gives the form fields (booklets with titles and sections). */
export async function makeExam(db, draft) {
  const id = await saveExam(db, { name: 'Mock', numbering: 'continuous', scoring: { negative: true }, ...draft });
  return getExam(db, id);
}

/**
 * Adds a version of the exam's key. `entries` are { bookletId, sectionId, number, value } with
 * value 1–4, "unknown" or "blank". Gives the version's id.
 */
export async function addExamKeyVersion(db, examId, entries, { at = 0 } = {}) {
  let key = await db.get('SELECT id FROM answer_key WHERE exam_id = ?', [examId]);
  if (!key) {
    key = { id: newId() };
    await db.run('INSERT INTO answer_key (id, book_id, exam_id, created_at) VALUES (?, NULL, ?, ?)', [key.id, examId, at]);
  }
  const { last } = await db.get('SELECT max(version) AS last FROM answer_key_version WHERE answer_key_id = ?', [key.id]);
  const versionId = newId();
  await db.run('INSERT INTO answer_key_version (id, answer_key_id, version, created_at) VALUES (?, ?, ?, ?)',
    [versionId, key.id, (last ?? 0) + 1, at]);
  for (let i = 0; i < entries.length; i += 100) {
    const part = entries.slice(i, i + 100);
    await db.run(
      `INSERT INTO answer_entry (version_id, booklet_id, section_id, number, state, answer)
       VALUES ${part.map(() => '(?, ?, ?, ?, ?, ?)').join(', ')}`,
      part.flatMap((e) => [versionId, e.bookletId, e.sectionId ?? null, e.number,
        typeof e.value === 'number' ? 'known' : e.value, typeof e.value === 'number' ? e.value : null]),
    );
  }
  return versionId;
}
