// A small set of records that fills every data table, for backup tests and
// fixtures: fixed ids and times, every rule of the schema kept, the exam
// sitting and its study session linked both ways.
//
//   await fillEveryTable(db);            // on a database at the newest version
//   await insertRecords(db, { subject: [ { id, … } ] });
//   await tableRows(db, 'attempt');      // every row, ordered by rowid

import assert from 'node:assert/strict';
import { BackupError } from '../../../web/js/core/backup-file.js';

const T = 1767000000000; // 2025-12-29
const MIN = 60000;

export const RECORDS = {
  subject: [
    { id: 's1', name: 'Math', category: 'specialized', grade: 12, sort: 0, created_at: T, updated_at: T },
    { id: 's2', name: 'ادبیات فارسی', category: 'general', grade: null, sort: 0, created_at: T, updated_at: T + 1 },
  ],
  book: [
    {
      id: 'b1', title: 'Khaili Sabz Math', subject_id: 's1', author: 'A. Writer', publisher: 'Khaili Sabz', year: 1403,
      numbering: 'continuous', archived: 0, created_at: T, updated_at: T, q_total: 100, description: 'نکته‌ها و تست',
    },
    {
      id: 'b2', title: 'Literature drills', subject_id: 's2', author: null, publisher: null, year: null,
      numbering: 'per_chapter', archived: 1, created_at: T, updated_at: T, q_total: null, description: null,
    },
  ],
  chapter: [
    { id: 'c1', book_id: 'b1', sort: 0, title: 'Functions', q_from: 1, q_to: 50, q_count: null, created_at: T, updated_at: T },
    { id: 'c2', book_id: 'b2', sort: 0, title: 'Poetry', q_from: null, q_to: null, q_count: 30, created_at: T, updated_at: T },
  ],
  exam: [
    {
      id: 'e1', name: 'Mock 1', provider: 'Gaj', published_on: '2025-12-01', taken_on: '2025-12-20', numbering: 'booklets',
      scoring: '{"negative":true}', created_at: T, updated_at: T, notes: 'first mock', archived: 0,
    },
  ],
  exam_booklet: [{ id: 'bl1', exam_id: 'e1', sort: 0, title: 'General', time_limit_min: 60 }],
  exam_section: [
    { id: 'sec1', booklet_id: 'bl1', subject_id: 's1', title: 'Math', q_from: 1, q_to: 20, sort: 0, weight: 1.5 },
  ],
  exam_template: [
    { id: 'tp1', name: 'Konkur math', structure: '{"booklets":[]}', created_at: T, updated_at: T },
  ],
  answer_key: [
    { id: 'k1', book_id: 'b1', exam_id: null, created_at: T, official: null },
    { id: 'k2', book_id: null, exam_id: 'e1', created_at: T, official: null },
  ],
  answer_key_version: [
    { id: 'v1', answer_key_id: 'k1', version: 1, note: null, created_at: T },
    { id: 'v2', answer_key_id: 'k2', version: 1, note: 'from the booklet', created_at: T },
  ],
  answer_entry: [
    { version_id: 'v1', chapter_id: null, booklet_id: null, number: 5, state: 'known', answer: 2, section_id: null },
    { version_id: 'v1', chapter_id: null, booklet_id: null, number: 6, state: 'blank', answer: null, section_id: null },
    { version_id: 'v2', chapter_id: null, booklet_id: 'bl1', number: 3, state: 'known', answer: 4, section_id: null },
  ],
  plan_task: [
    {
      id: 'pt1', title: 'Functions 1-20', subject_id: 's1', book_id: 'b1', chapter_id: 'c1', day: '2025-12-29',
      starts_at: 600, planned_minutes: 60, question_target: 20, status: 'done', created_at: T, updated_at: T + MIN,
      notes: 'before lunch', remind_min: 10, reminded_at: T, done_at: T + MIN,
    },
  ],
  study_session: [
    {
      id: 'ss1', subject_id: 's1', book_id: 'b1', plan_task_id: 'pt1', task: null, notes: 'good focus', created_at: T,
      chapter_id: 'c1', mode: 'countdown', target_min: 30, break_min: null, break_until: null, finished_at: T + 30 * MIN,
      edited: 0, updated_at: T + 30 * MIN, exam_sitting_id: null,
    },
    {
      id: 'ss2', subject_id: null, book_id: null, plan_task_id: null, task: null, notes: null, created_at: T + 60 * MIN,
      chapter_id: null, mode: 'stopwatch', target_min: null, break_min: null, break_until: null,
      finished_at: T + 120 * MIN, edited: 1, updated_at: T + 120 * MIN, exam_sitting_id: 'st1',
    },
  ],
  session_segment: [
    { id: 'seg1', session_id: 'ss1', started_at: T, ended_at: T + 30 * MIN },
    { id: 'seg2', session_id: 'ss2', started_at: T + 60 * MIN, ended_at: T + 120 * MIN },
  ],
  exam_sitting: [
    {
      id: 'st1', exam_id: 'e1', started_at: T + 60 * MIN, finished_at: T + 120 * MIN, key_version_id: 'v2', mode: 'app',
      taken_on: '2025-12-29', duration_ms: null, revealed_at: T + 120 * MIN, study_session_id: 'ss2',
      position: '{"booklet":"bl1","number":4}', updated_at: T + 120 * MIN,
    },
  ],
  exam_segment: [
    { id: 'es1', sitting_id: 'st1', booklet_id: 'bl1', started_at: T + 60 * MIN, ended_at: T + 120 * MIN },
  ],
  exam_response: [
    { sitting_id: 'st1', booklet_id: 'bl1', number: 3, chosen: 4, uncertain: 0, section_id: null },
    { sitting_id: 'st1', booklet_id: 'bl1', number: 4, chosen: null, uncertain: 1, section_id: null },
  ],
  attempt: [
    {
      id: 'a1', book_id: 'b1', chapter_id: null, number: 5, chosen: 2, correct_answer: 2, result: 'correct',
      result_source: 'key', guessed: 0, duration_ms: 45000, attempted_at: T + MIN, note: 'easy', key_version_id: 'v1',
      reviewed: 1, topic: 'domain', revealed_at: T + MIN, session_id: 'run-1', study_session_id: 'ss1',
      reviewed_at: T + 2 * MIN,
    },
    {
      id: 'a2', book_id: 'b2', chapter_id: 'c2', number: 3, chosen: null, correct_answer: null, result: 'skipped',
      result_source: 'self', guessed: 1, duration_ms: null, attempted_at: T + 3 * MIN, note: null, key_version_id: null,
      reviewed: 0, topic: null, revealed_at: T + 3 * MIN, session_id: null, study_session_id: null, reviewed_at: null,
    },
  ],
  growth_log: [
    { id: 'g1', kind: 'question', points: 2, source_table: 'attempt', source_id: 'a1', created_at: T + MIN },
  ],
  achievement: [{ code: 'firstQuestion', unlocked_at: T + MIN, source_table: 'attempt', source_id: 'a1' }],
  import_log: [
    { id: 'il1', direction: 'export', kind: 'csv', file_name: 'attempts.csv', summary: '{"rows":2}', created_at: T },
  ],
};

export const SETTINGS = [
  ['track', '"math"'],
  ['setupDoneAt', String(T)],
  ['keyEditor:b1', '{"number":5}'],
  ['keyEditor:exam:e1', '{"number":3}'],
  ['autoBackup', '{"on":true}'],
  ['changes', `{"at":${T}}`],
  ['backupReminder', `{"at":${T}}`],
  ['studyHeartbeat', `{"at":${T}}`],
  ['mystery', '1'],
];

export const DATA_SETTINGS = SETTINGS.filter(([key]) => ['track', 'setupDoneAt'].includes(key) || key.startsWith('keyEditor:'));

/** Inserts rows given as objects, table by table in the order given, links checked at the commit. */
export async function insertRecords(db, records, settings = []) {
  await db.transaction(async (tx) => {
    await tx.exec('PRAGMA defer_foreign_keys = ON');
    for (const [table, rows] of Object.entries(records)) {
      for (const row of rows) {
        const columns = Object.keys(row);
        await tx.run(
          `INSERT INTO ${table} (${columns.join(', ')}) VALUES (${columns.map(() => '?').join(', ')})`,
          columns.map((c) => row[c]),
        );
      }
    }
    for (const [key, value] of settings) await tx.run('INSERT INTO settings (key, value) VALUES (?, ?)', [key, value]);
  });
}

export const fillEveryTable = (db) => insertRecords(db, RECORDS, SETTINGS);

export const tableRows = (db, table) => db.all(`SELECT * FROM ${table} ORDER BY rowid`);

/** Every row of every table, settings and safety copies included: to show that nothing changed. */
export async function snapshot(db) {
  const tables = (await db.all("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"))
    .map((r) => r.name);
  const out = {};
  for (const table of tables) out[table] = await tableRows(db, table);
  return out;
}

/** A check for assert.throws/rejects: a BackupError with this code and these details. */
export const backupRefusal = (code, info = {}) => (error) => {
  assert.ok(error instanceof BackupError, `expected a BackupError, got ${error?.stack ?? error}`);
  assert.equal(error.code, code);
  for (const [k, v] of Object.entries(info)) assert.deepEqual(error.info[k], v, k);
  return true;
};
