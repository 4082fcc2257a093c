// A small database for the statistics and CSV tests, written row by row so that every expected figure
// can be worked out by hand (see tests/js/data/stats.test.mjs):
//
//   books      B1 continuous (Physics), chapters C1 1–20 and C2 21–40, with a key (version V1);
//              B2 per chapter (Math), chapters P1 and P2; B3 continuous without a subject or chapters
//   attempts   a1–a9 on days D1 (Thu), D2 (Fri) and D3 (the Monday after London's clock change)
//   sessions   ss1 (Physics, D1 10–11), ss2 (no subject, D2 23:00 – next day 01:00), ss3 (Math, running from D3 20:00)
//   tasks      t1 (D2, 60 planned minutes, done, linked to ss2), t2 (D3, no plan, skipped)
//   exams      E1 (one booklet, sections Physics 1–3 ×2 and «زیست» 4–5, keyed), E2 (named like markup, no key)
//   sittings   ST1 of E1 (taken in the program, revealed, D1), ST3 of E1 (hidden, D2), ST2 of E2 (paper, D3)
//
// `AT` is D3 21:00, the moment the tests read at (ss3 has run for one hour).

import { atDayMinute } from '../../../web/js/core/study.js';

export const D1 = '2026-03-26';
export const D2 = '2026-03-27';
export const D3 = '2026-03-30';
export const AT = atDayMinute(D3, 21 * 60);
export const EVIL = '<img src=x onerror=alert(1)>';
const at = (day, h, m = 0) => atDayMinute(day, h * 60 + m);

export const ATTEMPTS = [
  // id, book, chapter, number, chosen, correct, result, source, guessed, duration, time, topic, note, revealed, reviewed, session
  ['a1', 'B1', null, 5, 2, null, 'wrong', 'self', 0, null, at(D1, 10), null, null, null, 0, 'ss1'],
  ['a2', 'B1', null, 5, 1, null, 'correct', 'self', 0, null, at(D2, 10), null, null, null, 0, null],
  ['a3', 'B1', null, 5, 3, null, 'wrong', 'self', 0, null, at(D3, 10), null, '=cmd|x', null, 0, null],
  ['a4', 'B1', null, 25, 1, null, 'correct', 'self', 0, null, at(D2, 12), 'a, b', null, null, 0, null],
  ['a5', 'B1', null, 25, 2, null, 'wrong', 'self', 0, null, at(D2, 12), null, 'say "hi"', null, 0, null],
  ['a6', 'B1', null, 7, 3, 3, 'correct', 'key', 1, 30000, at(D3, 9), null, null, at(D3, 9, 5), 0, null],
  ['a7', 'B1', null, 7, 2, 3, 'wrong', 'key', 1, 90000, at(D3, 9, 30), null, null, null, 0, null],
  ['a8', 'B2', 'P1', 1, null, null, 'skipped', 'self', 0, null, at(D3, 23, 30), null, 'مي‌كنم تمرین', null, 1, null],
  ['a9', 'B3', null, 3, 4, null, 'correct', 'self', 0, 45000, at(D1, 0, 10), 'حرکت', null, null, 0, null],
];

/** The fixture as statements `[sql, params]`, in order (a page test runs them in its own database). */
export function statsStatements() {
  const list = [];
  const run = (sql, params = []) => list.push([sql, params]);
  run(`INSERT INTO subject (id, name, category, sort, created_at, updated_at) VALUES
    ('S1', 'Physics', 'specialized', 0, 0, 0), ('S2', 'Math', 'specialized', 1, 0, 0)`);
  run(`INSERT INTO book (id, title, subject_id, numbering, created_at, updated_at) VALUES
    ('B1', 'Physics problems', 'S1', 'continuous', 0, 0), ('B2', 'Math drills', 'S2', 'per_chapter', 0, 0),
    ('B3', ' Loose sheets', NULL, 'continuous', 0, 0)`);
  run(`INSERT INTO chapter (id, book_id, sort, title, q_from, q_to, created_at, updated_at) VALUES
    ('C1', 'B1', 0, 'Motion', 1, 20, 0, 0), ('C2', 'B1', 1, 'Forces', 21, 40, 0, 0),
    ('P1', 'B2', 0, 'Sets', NULL, NULL, 0, 0), ('P2', 'B2', 1, 'Logic', NULL, NULL, 0, 0)`);
  run("INSERT INTO answer_key (id, book_id, created_at) VALUES ('K1', 'B1', 0)");
  run("INSERT INTO answer_key_version (id, answer_key_id, version, created_at) VALUES ('V1', 'K1', 1, 0)");
  run("INSERT INTO answer_entry (version_id, number, state, answer) VALUES ('V1', 7, 'known', 3)");
  run(`INSERT INTO study_session (id, subject_id, notes, mode, created_at, finished_at, plan_task_id) VALUES
    ('ss1', 'S1', 'فصل یک', 'stopwatch', ?, ?, NULL), ('ss2', NULL, NULL, 'manual', ?, ?, NULL),
    ('ss3', 'S2', NULL, 'stopwatch', ?, NULL, NULL)`, [at(D1, 10), at(D1, 11), at(D2, 23), at(D2, 23), at(D3, 20)]);
  run(`INSERT INTO plan_task (id, title, subject_id, day, planned_minutes, status, created_at, updated_at) VALUES
    ('t1', 'Review', 'S1', ?, 60, 'done', 0, 0), ('t2', 'Rest', NULL, ?, NULL, 'skipped', 0, 0)`, [D2, D3]);
  run("UPDATE study_session SET plan_task_id = 't1' WHERE id = 'ss2'");
  run(`INSERT INTO session_segment (id, session_id, started_at, ended_at) VALUES
    ('g1', 'ss1', ?, ?), ('g2', 'ss2', ?, ?), ('g3', 'ss3', ?, NULL)`,
  [at(D1, 10), at(D1, 11), at(D2, 23), at('2026-03-28', 1), at(D3, 20)]);
  for (const a of ATTEMPTS) {
    run(`INSERT INTO attempt (id, book_id, chapter_id, number, chosen, correct_answer, result, result_source, guessed,
      duration_ms, attempted_at, topic, note, revealed_at, reviewed, key_version_id, session_id, study_session_id)
      VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'run-1', ?)`,
    [...a.slice(0, 14), a[14], a[7] === 'key' ? 'V1' : null, a[15]]);
  }
  // Exams
  run(`INSERT INTO exam (id, name, provider, published_on, numbering, scoring, created_at, updated_at) VALUES
    ('E1', 'Mock one', NULL, '2026-03-01', 'continuous', '{"negative":true}', 0, 0),
    ('E2', ?, 'گاج', NULL, 'booklets', '{}', 0, 0)`, [EVIL]);
  run(`INSERT INTO exam_booklet (id, exam_id, sort, title) VALUES ('BL1', 'E1', 0, 'Main'), ('BL2', 'E2', 0, 'Only')`);
  run(`INSERT INTO exam_section (id, booklet_id, subject_id, title, q_from, q_to, sort, weight) VALUES
    ('SE1', 'BL1', 'S1', '', 1, 3, 0, 2), ('SE2', 'BL1', NULL, 'زیست', 4, 5, 1, 1), ('SE3', 'BL2', 'S2', '', 1, 2, 0, 1)`);
  run("INSERT INTO answer_key (id, exam_id, created_at) VALUES ('K2', 'E1', 0)");
  run("INSERT INTO answer_key_version (id, answer_key_id, version, created_at) VALUES ('EV1', 'K2', 1, 0)");
  run(`INSERT INTO answer_entry (version_id, booklet_id, number, state, answer) VALUES
    ('EV1', 'BL1', 1, 'known', 1), ('EV1', 'BL1', 2, 'known', 2), ('EV1', 'BL1', 3, 'known', 3),
    ('EV1', 'BL1', 4, 'blank', NULL), ('EV1', 'BL1', 5, 'known', 4)`);
  run(`INSERT INTO exam_sitting (id, exam_id, started_at, finished_at, key_version_id, mode, taken_on, duration_ms, revealed_at) VALUES
    ('ST1', 'E1', ?, ?, 'EV1', 'app', NULL, NULL, ?), ('ST3', 'E1', ?, ?, 'EV1', 'app', NULL, NULL, NULL),
    ('ST2', 'E2', ?, ?, NULL, 'paper', ?, NULL, ?)`,
  [at(D1, 9), at(D1, 10), at(D1, 10), at(D2, 9), at(D2, 10), at(D3, 18), at(D3, 18), D3, at(D3, 18)]);
  run(`INSERT INTO exam_response (sitting_id, booklet_id, number, chosen, uncertain) VALUES
    ('ST1', 'BL1', 1, 1, 0), ('ST1', 'BL1', 2, 1, 1), ('ST1', 'BL1', 3, NULL, 1), ('ST1', 'BL1', 5, 4, 0),
    ('ST3', 'BL1', 1, 2, 0)`);
  run("INSERT INTO exam_segment (id, sitting_id, booklet_id, started_at, ended_at) VALUES ('x1', 'ST1', 'BL1', ?, ?)",
    [at(D1, 9), at(D1, 9, 40)]);
  return list;
}

export async function statsFixture(db) {
  for (const [sql, params] of statsStatements()) await db.run(sql, params);
}
