import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { openMemoryDb } from '../support/memory-driver.mjs';
import { statsFixture, D1, D2, D3, AT, EVIL } from '../support/stats-fixture.mjs';
import { buildCsvFiles, logCsvExport } from '../../../web/js/data/csv-export.js';
import { CSV_FILES } from '../../../web/js/core/csv-schema.js';
import { jalaliIso } from '../../../web/js/core/stats.js';

const ALL = CSV_FILES.map((f) => f.key);

// Python's csv module reads each file back: its rows as objects by header.
function parseWithPython(files) {
  const script = `import csv, io, json, sys
out = {}
for name, text in json.load(sys.stdin).items():
    assert text.startswith('\\ufeff'), name
    body = text[1:]
    assert body.endswith('\\r\\n') and '\\n' not in body.replace('\\r\\n', ''), name
    rows = list(csv.reader(io.StringIO(body, newline='')))
    out[name] = {'header': rows[0], 'rows': [dict(zip(rows[0], r)) for r in rows[1:]], 'widths': sorted({len(r) for r in rows})}
print(json.dumps(out))`;
  const run = spawnSync('python3', ['-c', script], { input: JSON.stringify(Object.fromEntries(files.map((f) => [f.file, f.text]))), encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout);
}

async function fixture() {
  const { db } = await openMemoryDb();
  await statsFixture(db);
  return db;
}

test('every file parses with Python csv and has exactly the schema columns', async () => {
  const db = await fixture();
  const tags = [];
  db.onWrite((t) => tags.push(...t));
  const files = await buildCsvFiles(db, ALL, { today: D3, at: AT });
  assert.deepEqual(tags, []);
  assert.deepEqual(files.map((f) => [f.key, f.rows]), [['attempts', 9], ['unique', 5], ['sessions', 3], ['tasks', 2], ['sittings', 3], ['sections', 5], ['responses', 5]]);
  const parsed = parseWithPython(files);
  let columns = 0;
  for (const f of CSV_FILES) {
    const p = parsed[f.file];
    assert.deepEqual(p.header, f.columns.map((c) => c.name), f.file);
    assert.deepEqual(p.widths, [f.columns.length], f.file);
    columns += p.header.length;
  }
  assert.equal(columns, 151);

  const attempts = Object.fromEntries(parsed['attempts.csv'].rows.map((r) => [r.attempt_id, r]));
  // Hidden and key-graded: kept, result and key answer empty, the choice kept.
  assert.deepEqual([attempts.a7.revealed, attempts.a7.result, attempts.a7.correct_answer, attempts.a7.chosen, attempts.a7.attempt_index], ['0', '', '', '2', '2']);
  assert.deepEqual([attempts.a6.result, attempts.a6.correct_answer, attempts.a6.duration_seconds, attempts.a6.key_version_id], ['correct', '3', '30', 'V1']);
  assert.deepEqual([attempts.a3.note, attempts.a5.note, attempts.a4.topic], ["'=cmd|x", 'say "hi"', 'a, b']);
  assert.deepEqual([attempts.a1.chapter_id, attempts.a1.chapter_title, attempts.a1.chapter_from_range, attempts.a1.question_key], ['C1', 'Motion', '1', 'B1||5']);
  assert.deepEqual([attempts.a8.chapter_id, attempts.a8.chapter_from_range, attempts.a8.question_key, attempts.a8.duration_seconds], ['P1', '0', 'B2|P1|1', '']);
  assert.deepEqual([attempts.a9.subject_id, attempts.a9.chapter_id, attempts.a9.book_title, attempts.a9.logging_run_id], ['', '', ' Loose sheets', 'run-1']);
  assert.equal(attempts.a1.attempted_on_jalali, jalaliIso(D1));
  assert.match(attempts.a1.attempted_at_utc, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
  assert.deepEqual(parsed['attempts.csv'].rows.map((r) => r.attempt_id), ['a9', 'a1', 'a2', 'a4', 'a5', 'a6', 'a7', 'a3', 'a8']);

  const unique = Object.fromEntries(parsed['unique_questions.csv'].rows.map((r) => [r.question_key, r]));
  const q7 = unique['B1||7'];
  assert.deepEqual([q7.attempts, q7.revealed_attempts, q7.hidden_attempts, q7.guessed_count, q7.correct_count, q7.wrong_count, q7.first_result, q7.last_result, q7.avg_known_duration_seconds],
    ['2', '1', '1', '2', '1', '0', 'correct', '', '60']);
  assert.deepEqual([unique['B1||25'].first_result, unique['B1||25'].last_result], ['correct', 'wrong']);
  assert.deepEqual([unique['B1||5'].first_result, unique['B1||5'].last_result, unique['B1||5'].avg_known_duration_seconds], ['wrong', 'wrong', '']);

  const sessions = Object.fromEntries(parsed['study_sessions.csv'].rows.map((r) => [r.session_id, r]));
  assert.deepEqual([sessions.ss3.running, sessions.ss3.ended_at_utc, sessions.ss3.total_seconds, sessions.ss3.subject_name], ['1', '', '3600', 'Math']);
  assert.deepEqual([sessions.ss2.is_manual, sessions.ss2.plan_task_title, sessions.ss2.total_seconds, sessions.ss1.questions_logged, sessions.ss1.notes], ['1', 'Review', '7200', '1', 'فصل یک']);

  const tasks = parsed['plan_tasks.csv'].rows;
  assert.deepEqual(tasks.map((t) => [t.task_id, t.day, t.status, t.planned_minutes, t.actual_seconds, t.start_time]), [['t1', D2, 'done', '60', '7200', ''], ['t2', D3, 'skipped', '', '0', '']]);

  const sittings = Object.fromEntries(parsed['exam_sittings.csv'].rows.map((r) => [r.sitting_id, r]));
  assert.deepEqual([sittings.ST1.correct, sittings.ST1.wrong, sittings.ST1.counted, sittings.ST1.excluded, sittings.ST1.overall_percent, sittings.ST1.time_seconds, sittings.ST1.negative_marking],
    ['2', '1', '4', '1', '48.1', '2400', '1']);
  assert.deepEqual([sittings.ST3.revealed, sittings.ST3.correct, sittings.ST3.overall_percent, sittings.ST3.answered], ['0', '', '', '1']);
  assert.deepEqual([sittings.ST2.exam_name, sittings.ST2.graded, sittings.ST2.mode, sittings.ST2.time_seconds, sittings.ST2.taken_on], [EVIL, '0', 'paper', '', D3]);
  const sections = parsed['exam_sections.csv'].rows.filter((r) => r.sitting_id === 'ST1');
  assert.deepEqual(sections.map((r) => [r.section_id, r.section_title, r.subject_name, r.weight, r.q_from, r.q_to, r.percent, r.cancelled]),
    [['SE1', 'Physics', 'Physics', '2', '1', '3', '22.2', '0'], ['SE2', 'زیست', '', '1', '4', '5', '100', '1']]);
  const responses = parsed['exam_responses.csv'].rows;
  assert.deepEqual(responses.map((r) => [r.sitting_id, r.question_number, r.chosen, r.uncertain, r.key_answer, r.outcome]), [
    ['ST1', '1', '1', '0', '1', 'correct'], ['ST1', '2', '1', '1', '2', 'wrong'], ['ST1', '3', '', '1', '3', 'unanswered'],
    ['ST1', '5', '4', '0', '4', 'correct'], ['ST3', '1', '2', '0', '', ''],
  ]);
});

test('filtered files follow their own tab; attempt_index counts over all attempts', async () => {
  const db = await fixture();
  const onlyExams = { questions: {}, time: {}, exams: { mode: 'paper' } };
  const a = await buildCsvFiles(db, ALL, { filters: onlyExams, today: D3, at: AT });
  assert.deepEqual(a.map((f) => f.rows), [9, 5, 3, 2, 1, 1, 0]);
  const filters = {
    questions: { date: { preset: 'custom', fromDay: D3, toDay: D3 } },
    time: { date: { preset: 'custom', fromDay: '2026-03-28', toDay: '2026-03-28' }, subjects: ['-'] },
    exams: {},
  };
  const files = await buildCsvFiles(db, ['attempts', 'sessions', 'tasks'], { filters, today: D3, at: AT });
  const parsed = parseWithPython(files);
  // a3 is the third attempt of its question although the first two are outside the range.
  assert.deepEqual(parsed['attempts.csv'].rows.map((r) => [r.attempt_id, r.attempt_index]), [['a6', '1'], ['a7', '2'], ['a3', '3'], ['a8', '1']]);
  // ss2 runs over two days and is exported whole when the range holds only its second day.
  assert.deepEqual(parsed['study_sessions.csv'].rows.map((r) => [r.session_id, r.total_seconds]), [['ss2', '7200']]);
  assert.deepEqual(parsed['plan_tasks.csv'].rows, []);
  assert.equal(files.find((f) => f.key === 'tasks').text, `\ufeff${CSV_FILES[3].columns.map((c) => c.name).join(',')}\r\n`);
  const first = await buildCsvFiles(db, ['attempts'], { filters: { questions: { attempt: 'first', text: 'ميكنم' } }, today: D3, at: AT });
  assert.equal(first[0].rows, 1);
  assert.deepEqual(await db.all("SELECT name FROM sqlite_temp_master WHERE type = 'table'"), []);
});

test('the export history stores the schema file names, row counts and whether it was filtered', async () => {
  const db = await fixture();
  const files = await buildCsvFiles(db, ['sittings', 'attempts'], { today: D3, at: AT });
  assert.deepEqual(files.map((f) => f.file), ['attempts.csv', 'exam_sittings.csv']);
  await logCsvExport(db, files, true, { at: AT });
  const row = await db.get("SELECT direction, kind, file_name, summary, created_at FROM import_log");
  assert.deepEqual({ ...row, summary: JSON.parse(row.summary) }, {
    direction: 'export', kind: 'csv', file_name: 'attempts.csv, exam_sittings.csv',
    summary: { version: 1, filtered: true, rows: { 'attempts.csv': 9, 'exam_sittings.csv': 3 } }, created_at: AT,
  });
});
