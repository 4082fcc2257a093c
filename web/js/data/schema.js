// The database layout, built by migrations, and the rules the database itself
// guards (triggers that refuse with "vemo:" and a code).
//
// A shipped migration is never edited: an older backup is rebuilt at its own
// version and migrated forward, so every version must come out exactly as it
// shipped (tests/data/schema-v*.json hold the snapshots). A change of layout is
// always a new migration at the end.
//
// Rules about attempts and key entries refuse only while the book or exam row
// they belong to still exists: deleting a book or an exam cascades through its
// chapters, keys and booklets, and the engine runs these triggers on the rows
// that the cascade changes.

export { ValidationError, ruleError } from './errors.js';

const V1 = `
CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE subject (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL CHECK (length(trim(name)) > 0),
  category TEXT NOT NULL CHECK (category IN ('specialized', 'general', 'other')),
  grade INTEGER CHECK (grade IS NULL OR grade IN (10, 11, 12)),
  sort INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE book (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL CHECK (length(trim(title)) > 0),
  subject_id TEXT REFERENCES subject(id) ON DELETE SET NULL,
  author TEXT,
  publisher TEXT,
  year INTEGER,
  numbering TEXT NOT NULL CHECK (numbering IN ('continuous', 'per_chapter')),
  archived INTEGER NOT NULL DEFAULT 0 CHECK (archived IN (0, 1)),
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE chapter (
  id TEXT PRIMARY KEY,
  book_id TEXT NOT NULL REFERENCES book(id) ON DELETE CASCADE,
  sort INTEGER NOT NULL DEFAULT 0,
  title TEXT NOT NULL,
  q_from INTEGER CHECK (q_from IS NULL OR q_from >= 1),
  q_to INTEGER CHECK (q_to IS NULL OR q_from IS NULL OR q_to >= q_from),
  q_count INTEGER CHECK (q_count IS NULL OR q_count >= 0),
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE exam (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL CHECK (length(trim(name)) > 0),
  provider TEXT,
  published_on TEXT,
  taken_on TEXT,
  numbering TEXT NOT NULL CHECK (numbering IN ('continuous', 'booklets', 'per_subject')),
  scoring TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE exam_booklet (
  id TEXT PRIMARY KEY,
  exam_id TEXT NOT NULL REFERENCES exam(id) ON DELETE CASCADE,
  sort INTEGER NOT NULL DEFAULT 0,
  title TEXT NOT NULL
);
CREATE TABLE exam_section (
  id TEXT PRIMARY KEY,
  booklet_id TEXT NOT NULL REFERENCES exam_booklet(id) ON DELETE CASCADE,
  subject_id TEXT REFERENCES subject(id) ON DELETE SET NULL,
  title TEXT NOT NULL,
  q_from INTEGER NOT NULL CHECK (q_from >= 1),
  q_to INTEGER NOT NULL CHECK (q_to >= q_from),
  sort INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE answer_key (
  id TEXT PRIMARY KEY,
  book_id TEXT REFERENCES book(id) ON DELETE CASCADE,
  exam_id TEXT REFERENCES exam(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  CHECK ((book_id IS NULL) <> (exam_id IS NULL))
);
CREATE TABLE answer_key_version (
  id TEXT PRIMARY KEY,
  answer_key_id TEXT NOT NULL REFERENCES answer_key(id) ON DELETE CASCADE,
  version INTEGER NOT NULL CHECK (version >= 1),
  note TEXT,
  created_at INTEGER NOT NULL,
  UNIQUE (answer_key_id, version)
);
CREATE TABLE answer_entry (
  version_id TEXT NOT NULL REFERENCES answer_key_version(id) ON DELETE CASCADE,
  chapter_id TEXT REFERENCES chapter(id) ON DELETE CASCADE,
  booklet_id TEXT REFERENCES exam_booklet(id) ON DELETE CASCADE,
  number INTEGER NOT NULL CHECK (number >= 1),
  state TEXT NOT NULL CHECK (state IN ('known', 'unknown', 'blank')),
  answer INTEGER,
  CHECK ((state = 'known' AND answer IN (1, 2, 3, 4)) OR (state <> 'known' AND answer IS NULL))
);
CREATE TABLE attempt (
  id TEXT PRIMARY KEY,
  book_id TEXT NOT NULL REFERENCES book(id) ON DELETE CASCADE,
  chapter_id TEXT REFERENCES chapter(id) ON DELETE SET NULL,
  number INTEGER NOT NULL CHECK (number >= 1),
  chosen INTEGER CHECK (chosen IS NULL OR chosen IN (1, 2, 3, 4)),
  correct_answer INTEGER CHECK (correct_answer IS NULL OR correct_answer IN (1, 2, 3, 4)),
  result TEXT NOT NULL CHECK (result IN ('correct', 'wrong', 'skipped', 'unknown')),
  result_source TEXT NOT NULL CHECK (result_source IN ('key', 'self')),
  guessed INTEGER NOT NULL DEFAULT 0 CHECK (guessed IN (0, 1)),
  duration_ms INTEGER CHECK (duration_ms IS NULL OR duration_ms >= 0),
  attempted_at INTEGER NOT NULL,
  note TEXT,
  key_version_id TEXT REFERENCES answer_key_version(id) ON DELETE SET NULL,
  reviewed INTEGER NOT NULL DEFAULT 0 CHECK (reviewed IN (0, 1))
);
CREATE TABLE exam_sitting (
  id TEXT PRIMARY KEY,
  exam_id TEXT NOT NULL REFERENCES exam(id) ON DELETE CASCADE,
  started_at INTEGER NOT NULL,
  finished_at INTEGER,
  key_version_id TEXT REFERENCES answer_key_version(id) ON DELETE SET NULL
);
CREATE TABLE exam_response (
  sitting_id TEXT NOT NULL REFERENCES exam_sitting(id) ON DELETE CASCADE,
  booklet_id TEXT REFERENCES exam_booklet(id) ON DELETE CASCADE,
  number INTEGER NOT NULL CHECK (number >= 1),
  chosen INTEGER CHECK (chosen IS NULL OR chosen IN (1, 2, 3, 4)),
  uncertain INTEGER NOT NULL DEFAULT 0 CHECK (uncertain IN (0, 1))
);
CREATE TABLE plan_task (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  subject_id TEXT REFERENCES subject(id) ON DELETE SET NULL,
  book_id TEXT REFERENCES book(id) ON DELETE SET NULL,
  chapter_id TEXT REFERENCES chapter(id) ON DELETE SET NULL,
  day TEXT,
  starts_at INTEGER,
  planned_minutes INTEGER CHECK (planned_minutes IS NULL OR planned_minutes >= 0),
  question_target INTEGER CHECK (question_target IS NULL OR question_target >= 0),
  status TEXT NOT NULL DEFAULT 'todo' CHECK (status IN ('todo', 'doing', 'done', 'skipped')),
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE study_session (
  id TEXT PRIMARY KEY,
  subject_id TEXT REFERENCES subject(id) ON DELETE SET NULL,
  book_id TEXT REFERENCES book(id) ON DELETE SET NULL,
  plan_task_id TEXT REFERENCES plan_task(id) ON DELETE SET NULL,
  task TEXT,
  notes TEXT,
  created_at INTEGER NOT NULL
);
CREATE TABLE session_segment (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES study_session(id) ON DELETE CASCADE,
  started_at INTEGER NOT NULL,
  ended_at INTEGER CHECK (ended_at IS NULL OR ended_at >= started_at)
);
CREATE TABLE growth_log (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  points INTEGER NOT NULL,
  source_table TEXT,
  source_id TEXT,
  created_at INTEGER NOT NULL
);
CREATE TABLE achievement (
  code TEXT PRIMARY KEY,
  unlocked_at INTEGER NOT NULL,
  source_table TEXT,
  source_id TEXT
);
CREATE TABLE import_log (
  id TEXT PRIMARY KEY,
  direction TEXT NOT NULL CHECK (direction IN ('import', 'export')),
  kind TEXT NOT NULL,
  file_name TEXT,
  summary TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL
);
CREATE INDEX attempt_time ON attempt (attempted_at);
CREATE INDEX session_segment_session ON session_segment (session_id);
CREATE UNIQUE INDEX answer_entry_question ON answer_entry (version_id, ifnull(chapter_id, ''), ifnull(booklet_id, ''), number);
CREATE UNIQUE INDEX exam_response_question ON exam_response (sitting_id, ifnull(booklet_id, ''), number);
CREATE INDEX attempt_question ON attempt (book_id, chapter_id, number);
`;

const V2 = `
ALTER TABLE book ADD COLUMN q_total INTEGER CHECK (q_total IS NULL OR q_total >= 1);
ALTER TABLE book ADD COLUMN description TEXT;
CREATE INDEX chapter_book ON chapter (book_id, sort);
CREATE INDEX attempt_chapter ON attempt (chapter_id);
CREATE INDEX answer_entry_chapter ON answer_entry (chapter_id);
CREATE TRIGGER chapter_delete_keeps_records
BEFORE DELETE ON chapter
WHEN EXISTS (SELECT 1 FROM book WHERE id = OLD.book_id)
  AND (EXISTS (SELECT 1 FROM attempt WHERE chapter_id = OLD.id)
    OR EXISTS (SELECT 1 FROM answer_entry WHERE chapter_id = OLD.id))
BEGIN
  SELECT RAISE(ABORT, 'vemo:chapter_has_records');
END;
CREATE TRIGGER chapter_count_keeps_records
BEFORE UPDATE OF q_count ON chapter
WHEN NEW.q_count IS NOT NULL
  AND EXISTS (SELECT 1 FROM book WHERE id = NEW.book_id AND numbering = 'per_chapter')
  AND (EXISTS (SELECT 1 FROM attempt WHERE chapter_id = OLD.id AND number > NEW.q_count)
    OR EXISTS (SELECT 1 FROM answer_entry WHERE chapter_id = OLD.id AND number > NEW.q_count))
BEGIN
  SELECT RAISE(ABORT, 'vemo:chapter_count_below_records');
END;
CREATE TRIGGER book_total_keeps_records
BEFORE UPDATE OF q_total ON book
WHEN NEW.q_total IS NOT NULL
  AND NEW.numbering = 'continuous'
  AND (EXISTS (SELECT 1 FROM attempt WHERE book_id = OLD.id AND number > NEW.q_total)
    OR EXISTS (SELECT 1 FROM answer_entry e
      JOIN answer_key_version v ON v.id = e.version_id
      JOIN answer_key k ON k.id = v.answer_key_id
      WHERE k.book_id = OLD.id AND e.number > NEW.q_total))
BEGIN
  SELECT RAISE(ABORT, 'vemo:book_total_below_records');
END;
CREATE TRIGGER chapter_stays_in_book
BEFORE UPDATE OF book_id ON chapter
WHEN NEW.book_id IS NOT OLD.book_id
BEGIN
  SELECT RAISE(ABORT, 'vemo:chapter_moves_book');
END;
`;

// An entry of a book's key must fit the book's numbering.
const BOOK_ENTRY_RULE = `EXISTS (SELECT 1 FROM answer_key_version v
  JOIN answer_key k ON k.id = v.answer_key_id
  JOIN book b ON b.id = k.book_id
  WHERE v.id = NEW.version_id
    AND (NEW.booklet_id IS NOT NULL
      OR (b.numbering = 'continuous'
        AND (NEW.chapter_id IS NOT NULL OR (b.q_total IS NOT NULL AND NEW.number > b.q_total)))
      OR (b.numbering = 'per_chapter'
        AND (NEW.chapter_id IS NULL
          OR NOT EXISTS (SELECT 1 FROM chapter c
            WHERE c.id = NEW.chapter_id AND c.book_id = b.id
              AND (c.q_count IS NULL OR c.q_count >= NEW.number))))))`;

const V3 = `
CREATE UNIQUE INDEX answer_key_one_per_book ON answer_key (book_id) WHERE book_id IS NOT NULL;
CREATE INDEX answer_key_version_key ON answer_key_version (answer_key_id, version);
CREATE INDEX attempt_key_version ON attempt (key_version_id);
CREATE INDEX exam_sitting_key_version ON exam_sitting (key_version_id);
CREATE TRIGGER answer_entry_identity_insert
BEFORE INSERT ON answer_entry
WHEN ${BOOK_ENTRY_RULE}
BEGIN
  SELECT RAISE(ABORT, 'vemo:entry_identity');
END;
CREATE TRIGGER answer_entry_identity_update
BEFORE UPDATE OF version_id, chapter_id, booklet_id, number ON answer_entry
WHEN ${BOOK_ENTRY_RULE}
BEGIN
  SELECT RAISE(ABORT, 'vemo:entry_identity');
END;
`;

// The attempt's identity must fit its book; a key-graded result must match its
// choice and the key's answer. Only while the book row exists.
const ATTEMPT_RULES = `WHEN EXISTS (SELECT 1 FROM book WHERE id = NEW.book_id)
BEGIN
  SELECT RAISE(ABORT, 'vemo:attempt_identity')
  FROM book b
  WHERE b.id = NEW.book_id
    AND ((b.numbering = 'continuous'
        AND (NEW.chapter_id IS NOT NULL OR (b.q_total IS NOT NULL AND NEW.number > b.q_total)))
      OR (b.numbering = 'per_chapter'
        AND (NEW.chapter_id IS NULL
          OR NOT EXISTS (SELECT 1 FROM chapter c
            WHERE c.id = NEW.chapter_id AND c.book_id = b.id
              AND (c.q_count IS NULL OR c.q_count >= NEW.number))))
      OR (NEW.key_version_id IS NOT NULL
        AND NOT EXISTS (SELECT 1 FROM answer_key_version v
          JOIN answer_key k ON k.id = v.answer_key_id
          WHERE v.id = NEW.key_version_id AND k.book_id = b.id)));
  SELECT RAISE(ABORT, 'vemo:attempt_grade')
  WHERE NEW.result_source = 'key'
    AND (NEW.key_version_id IS NULL
      OR NEW.correct_answer IS NULL
      OR NEW.result IS NOT (CASE
        WHEN NEW.chosen IS NULL THEN 'skipped'
        WHEN NEW.chosen = NEW.correct_answer THEN 'correct'
        ELSE 'wrong' END));
END;`;

const V4 = `
ALTER TABLE attempt ADD COLUMN topic TEXT;
ALTER TABLE attempt ADD COLUMN revealed_at INTEGER;
ALTER TABLE attempt ADD COLUMN session_id TEXT;
UPDATE attempt SET revealed_at = attempted_at;
CREATE INDEX attempt_unrevealed ON attempt (attempted_at) WHERE revealed_at IS NULL AND result_source = 'key';
CREATE INDEX attempt_mistakes ON attempt (attempted_at) WHERE result IN ('wrong', 'skipped') OR guessed = 1;
CREATE INDEX attempt_session ON attempt (session_id) WHERE session_id IS NOT NULL;
CREATE INDEX attempt_topic ON attempt (book_id, topic) WHERE topic IS NOT NULL;
CREATE TRIGGER attempt_rules_insert
BEFORE INSERT ON attempt
${ATTEMPT_RULES}
CREATE TRIGGER attempt_rules_update
BEFORE UPDATE OF book_id, chapter_id, number, key_version_id, chosen, correct_answer, result, result_source ON attempt
${ATTEMPT_RULES}
`;

const TASK_RULES = `WHEN (NEW.day IS NOT NULL AND NEW.day NOT GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]')
  OR (NEW.starts_at IS NOT NULL AND (NEW.starts_at < 0 OR NEW.starts_at > 1439))
  OR (NEW.remind_min IS NOT NULL AND NEW.starts_at IS NULL)
BEGIN
  SELECT RAISE(ABORT, 'vemo:task_invalid');
END;`;

const V5 = `
ALTER TABLE attempt ADD COLUMN study_session_id TEXT REFERENCES study_session(id) ON DELETE SET NULL;
CREATE INDEX attempt_study_session ON attempt (study_session_id) WHERE study_session_id IS NOT NULL;
ALTER TABLE study_session ADD COLUMN chapter_id TEXT REFERENCES chapter(id) ON DELETE SET NULL;
ALTER TABLE study_session ADD COLUMN mode TEXT NOT NULL DEFAULT 'stopwatch' CHECK (mode IN ('stopwatch', 'countdown', 'pomodoro', 'manual'));
ALTER TABLE study_session ADD COLUMN target_min INTEGER CHECK (target_min IS NULL OR target_min > 0);
ALTER TABLE study_session ADD COLUMN break_min INTEGER CHECK (break_min IS NULL OR break_min > 0);
ALTER TABLE study_session ADD COLUMN break_until INTEGER;
ALTER TABLE study_session ADD COLUMN finished_at INTEGER;
ALTER TABLE study_session ADD COLUMN edited INTEGER NOT NULL DEFAULT 0 CHECK (edited IN (0, 1));
ALTER TABLE study_session ADD COLUMN updated_at INTEGER;
UPDATE study_session SET
  finished_at = coalesce((SELECT max(g.ended_at) FROM session_segment g WHERE g.session_id = study_session.id), created_at),
  updated_at = created_at;
CREATE INDEX study_session_active ON study_session (created_at) WHERE finished_at IS NULL;
CREATE INDEX study_session_task ON study_session (plan_task_id) WHERE plan_task_id IS NOT NULL;
CREATE INDEX study_session_created ON study_session (created_at);
CREATE INDEX session_segment_ended ON session_segment (ended_at);
CREATE INDEX session_segment_started ON session_segment (started_at);
CREATE UNIQUE INDEX session_segment_one_running ON session_segment ((ended_at IS NULL)) WHERE ended_at IS NULL;
ALTER TABLE plan_task ADD COLUMN notes TEXT;
ALTER TABLE plan_task ADD COLUMN remind_min INTEGER CHECK (remind_min IS NULL OR remind_min > 0);
ALTER TABLE plan_task ADD COLUMN reminded_at INTEGER;
CREATE INDEX plan_task_day ON plan_task (day);
CREATE TRIGGER plan_task_rules_insert
BEFORE INSERT ON plan_task
${TASK_RULES}
CREATE TRIGGER plan_task_rules_update
BEFORE UPDATE OF day, starts_at, remind_min ON plan_task
${TASK_RULES}
`;

// Where an exam answer (key entry or sitting response) may stand, for the exam
// `x`: a booklet of the exam; per subject, inside the range of the section it names; otherwise
// naming no section, inside the range of some section of the booklet.
const EXAM_PLACE = `EXISTS (SELECT 1 FROM exam_booklet bl
  WHERE bl.id = NEW.booklet_id AND bl.exam_id = x.id
    AND (CASE WHEN x.numbering = 'per_subject'
      THEN NEW.section_id IS NOT NULL AND EXISTS (SELECT 1 FROM exam_section s
        WHERE s.id = NEW.section_id AND s.booklet_id = bl.id AND NEW.number BETWEEN s.q_from AND s.q_to)
      ELSE NEW.section_id IS NULL AND EXISTS (SELECT 1 FROM exam_section s
        WHERE s.booklet_id = bl.id AND NEW.number BETWEEN s.q_from AND s.q_to) END))`;

const EXAM_ENTRY_RULE = `WHEN (NEW.section_id IS NOT NULL AND EXISTS (SELECT 1 FROM answer_key_version v
    JOIN answer_key k ON k.id = v.answer_key_id
    JOIN book b ON b.id = k.book_id
    WHERE v.id = NEW.version_id))
  OR EXISTS (SELECT 1 FROM answer_key_version v
    JOIN answer_key k ON k.id = v.answer_key_id
    JOIN exam x ON x.id = k.exam_id
    WHERE v.id = NEW.version_id
      AND (NEW.chapter_id IS NOT NULL
        OR NEW.booklet_id IS NULL
        OR NOT ${EXAM_PLACE}))
BEGIN
  SELECT RAISE(ABORT, 'vemo:entry_identity');
END;`;

const RESPONSE_RULE = `WHEN EXISTS (SELECT 1 FROM exam_sitting st
    JOIN exam x ON x.id = st.exam_id
    WHERE st.id = NEW.sitting_id
      AND (NEW.booklet_id IS NULL OR NOT ${EXAM_PLACE}))
BEGIN
  SELECT RAISE(ABORT, 'vemo:response_identity');
END;`;

const V6 = `
ALTER TABLE exam ADD COLUMN notes TEXT;
ALTER TABLE exam ADD COLUMN archived INTEGER NOT NULL DEFAULT 0 CHECK (archived IN (0, 1));
ALTER TABLE exam_booklet ADD COLUMN time_limit_min INTEGER CHECK (time_limit_min IS NULL OR time_limit_min > 0);
ALTER TABLE exam_section ADD COLUMN weight REAL NOT NULL DEFAULT 1 CHECK (weight > 0);
CREATE INDEX exam_booklet_exam ON exam_booklet (exam_id, sort);
CREATE INDEX exam_section_booklet ON exam_section (booklet_id, sort);
ALTER TABLE answer_entry ADD COLUMN section_id TEXT REFERENCES exam_section(id) ON DELETE CASCADE;
DROP INDEX answer_entry_question;
CREATE UNIQUE INDEX answer_entry_question_v6 ON answer_entry (version_id, ifnull(chapter_id, ''), ifnull(booklet_id, ''), ifnull(section_id, ''), number);
CREATE INDEX answer_entry_booklet ON answer_entry (booklet_id) WHERE booklet_id IS NOT NULL;
CREATE INDEX answer_entry_section ON answer_entry (section_id) WHERE section_id IS NOT NULL;
ALTER TABLE exam_response ADD COLUMN section_id TEXT REFERENCES exam_section(id) ON DELETE CASCADE;
DROP INDEX exam_response_question;
CREATE UNIQUE INDEX exam_response_question_v6 ON exam_response (sitting_id, ifnull(booklet_id, ''), ifnull(section_id, ''), number);
CREATE INDEX exam_response_booklet ON exam_response (booklet_id) WHERE booklet_id IS NOT NULL;
CREATE INDEX exam_response_section ON exam_response (section_id) WHERE section_id IS NOT NULL;
CREATE UNIQUE INDEX answer_key_one_per_exam ON answer_key (exam_id) WHERE exam_id IS NOT NULL;
CREATE TRIGGER answer_entry_exam_identity_insert
BEFORE INSERT ON answer_entry
${EXAM_ENTRY_RULE}
CREATE TRIGGER answer_entry_exam_identity_update
BEFORE UPDATE OF version_id, chapter_id, booklet_id, section_id, number ON answer_entry
${EXAM_ENTRY_RULE}
CREATE TRIGGER exam_response_identity_insert
BEFORE INSERT ON exam_response
${RESPONSE_RULE}
CREATE TRIGGER exam_response_identity_update
BEFORE UPDATE OF sitting_id, booklet_id, section_id, number ON exam_response
${RESPONSE_RULE}
CREATE TRIGGER exam_numbering_keeps_records
BEFORE UPDATE OF numbering ON exam
WHEN NEW.numbering IS NOT OLD.numbering
  AND (EXISTS (SELECT 1 FROM answer_entry e JOIN exam_booklet bl ON bl.id = e.booklet_id WHERE bl.exam_id = OLD.id)
    OR EXISTS (SELECT 1 FROM exam_response r JOIN exam_booklet bl ON bl.id = r.booklet_id WHERE bl.exam_id = OLD.id))
BEGIN
  SELECT RAISE(ABORT, 'vemo:exam_numbering_has_records');
END;
CREATE TRIGGER exam_booklet_delete_keeps_records
BEFORE DELETE ON exam_booklet
WHEN EXISTS (SELECT 1 FROM exam WHERE id = OLD.exam_id)
  AND (EXISTS (SELECT 1 FROM answer_entry WHERE booklet_id = OLD.id)
    OR EXISTS (SELECT 1 FROM exam_response WHERE booklet_id = OLD.id))
BEGIN
  SELECT RAISE(ABORT, 'vemo:booklet_has_records');
END;
CREATE TRIGGER exam_booklet_stays_in_exam
BEFORE UPDATE OF exam_id ON exam_booklet
WHEN NEW.exam_id IS NOT OLD.exam_id
BEGIN
  SELECT RAISE(ABORT, 'vemo:booklet_moves_exam');
END;
CREATE TRIGGER exam_section_stays_in_booklet
BEFORE UPDATE OF booklet_id ON exam_section
WHEN NEW.booklet_id IS NOT OLD.booklet_id
BEGIN
  SELECT RAISE(ABORT, 'vemo:section_moves_booklet');
END;
CREATE TRIGGER exam_section_delete_keeps_records
BEFORE DELETE ON exam_section
WHEN EXISTS (SELECT 1 FROM exam_booklet WHERE id = OLD.booklet_id)
  AND (EXISTS (SELECT 1 FROM answer_entry WHERE section_id = OLD.id)
    OR EXISTS (SELECT 1 FROM exam_response WHERE section_id = OLD.id)
    OR EXISTS (SELECT 1 FROM answer_entry e
      WHERE e.booklet_id = OLD.booklet_id AND e.section_id IS NULL
        AND e.number BETWEEN OLD.q_from AND OLD.q_to
        AND NOT EXISTS (SELECT 1 FROM exam_section s
          WHERE s.booklet_id = OLD.booklet_id AND s.id <> OLD.id AND e.number BETWEEN s.q_from AND s.q_to))
    OR EXISTS (SELECT 1 FROM exam_response r
      WHERE r.booklet_id = OLD.booklet_id AND r.section_id IS NULL
        AND r.number BETWEEN OLD.q_from AND OLD.q_to
        AND NOT EXISTS (SELECT 1 FROM exam_section s
          WHERE s.booklet_id = OLD.booklet_id AND s.id <> OLD.id AND r.number BETWEEN s.q_from AND s.q_to)))
BEGIN
  SELECT RAISE(ABORT, 'vemo:section_has_records');
END;
CREATE TRIGGER exam_section_range_keeps_records
AFTER UPDATE OF q_from, q_to ON exam_section
WHEN EXISTS (SELECT 1 FROM answer_entry WHERE section_id = NEW.id AND number NOT BETWEEN NEW.q_from AND NEW.q_to)
  OR EXISTS (SELECT 1 FROM exam_response WHERE section_id = NEW.id AND number NOT BETWEEN NEW.q_from AND NEW.q_to)
  OR EXISTS (SELECT 1 FROM answer_entry e
    WHERE e.booklet_id = NEW.booklet_id AND e.section_id IS NULL
      AND NOT EXISTS (SELECT 1 FROM exam_section s
        WHERE s.booklet_id = NEW.booklet_id AND e.number BETWEEN s.q_from AND s.q_to))
  OR EXISTS (SELECT 1 FROM exam_response r
    WHERE r.booklet_id = NEW.booklet_id AND r.section_id IS NULL
      AND NOT EXISTS (SELECT 1 FROM exam_section s
        WHERE s.booklet_id = NEW.booklet_id AND r.number BETWEEN s.q_from AND s.q_to))
BEGIN
  SELECT RAISE(ABORT, 'vemo:section_range_below_records');
END;
ALTER TABLE exam_sitting ADD COLUMN mode TEXT NOT NULL DEFAULT 'app' CHECK (mode IN ('app', 'paper'));
ALTER TABLE exam_sitting ADD COLUMN taken_on TEXT;
ALTER TABLE exam_sitting ADD COLUMN duration_ms INTEGER CHECK (duration_ms IS NULL OR duration_ms > 0);
ALTER TABLE exam_sitting ADD COLUMN revealed_at INTEGER;
ALTER TABLE exam_sitting ADD COLUMN study_session_id TEXT REFERENCES study_session(id) ON DELETE SET NULL;
ALTER TABLE exam_sitting ADD COLUMN position TEXT;
ALTER TABLE exam_sitting ADD COLUMN updated_at INTEGER;
UPDATE exam_sitting SET revealed_at = finished_at, updated_at = started_at;
CREATE INDEX exam_sitting_exam ON exam_sitting (exam_id, started_at);
CREATE INDEX exam_sitting_active ON exam_sitting (started_at) WHERE finished_at IS NULL;
CREATE TABLE exam_segment (
  id TEXT PRIMARY KEY,
  sitting_id TEXT NOT NULL REFERENCES exam_sitting(id) ON DELETE CASCADE,
  booklet_id TEXT REFERENCES exam_booklet(id) ON DELETE SET NULL,
  started_at INTEGER NOT NULL,
  ended_at INTEGER CHECK (ended_at IS NULL OR ended_at >= started_at)
);
CREATE INDEX exam_segment_sitting ON exam_segment (sitting_id, started_at);
CREATE UNIQUE INDEX exam_segment_one_running ON exam_segment ((ended_at IS NULL)) WHERE ended_at IS NULL;
ALTER TABLE study_session ADD COLUMN exam_sitting_id TEXT REFERENCES exam_sitting(id) ON DELETE SET NULL;
CREATE INDEX study_session_exam ON study_session (exam_sitting_id) WHERE exam_sitting_id IS NOT NULL;
CREATE TABLE exam_template (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL CHECK (length(trim(name)) > 0),
  structure TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
`;

const V7 = `
CREATE INDEX attempt_question_time ON attempt (book_id, chapter_id, number, attempted_at, id);
DROP INDEX attempt_question;
`;

const V8 = `
ALTER TABLE attempt ADD COLUMN reviewed_at INTEGER;
UPDATE attempt SET reviewed_at = attempted_at WHERE reviewed = 1;
CREATE INDEX attempt_reviewed ON attempt (reviewed_at) WHERE reviewed_at IS NOT NULL;
ALTER TABLE plan_task ADD COLUMN done_at INTEGER;
UPDATE plan_task SET done_at = updated_at WHERE status = 'done';
CREATE INDEX plan_task_done ON plan_task (done_at) WHERE done_at IS NOT NULL;
CREATE INDEX exam_sitting_finished ON exam_sitting (finished_at) WHERE finished_at IS NOT NULL;
CREATE TRIGGER attempt_reviewed_at
AFTER UPDATE OF reviewed ON attempt
WHEN NEW.reviewed IS NOT OLD.reviewed
BEGIN
  UPDATE attempt SET reviewed_at = CASE
    WHEN NEW.reviewed = 1 THEN CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)
    ELSE NULL END
  WHERE id = NEW.id;
END;
CREATE TRIGGER plan_task_done_at
AFTER UPDATE OF status ON plan_task
WHEN NEW.status IS NOT OLD.status
BEGIN
  UPDATE plan_task SET done_at = CASE WHEN NEW.status = 'done' THEN NEW.updated_at ELSE NULL END
  WHERE id = NEW.id;
END;
CREATE TRIGGER plan_task_done_at_insert
AFTER INSERT ON plan_task
WHEN NEW.status = 'done' AND NEW.done_at IS NULL
BEGIN
  UPDATE plan_task SET done_at = NEW.updated_at WHERE id = NEW.id;
END;
CREATE TABLE restore_point (
  id TEXT PRIMARY KEY,
  created_at INTEGER NOT NULL,
  reason TEXT NOT NULL CHECK (reason IN ('replace', 'merge')),
  summary TEXT NOT NULL DEFAULT '{}',
  gzip INTEGER NOT NULL CHECK (gzip IN (0, 1)),
  file TEXT NOT NULL
);
`;

const V9 = `
ALTER TABLE answer_key ADD COLUMN official TEXT;
`;

export const MIGRATIONS = Object.freeze([
  { version: 1, name: 'base tables', sql: V1 },
  { version: 2, name: 'book totals and chapter rules', sql: V2 },
  { version: 3, name: 'one key per book and entry identity', sql: V3 },
  { version: 4, name: 'attempt topics, hidden results and rules', sql: V4 },
  { version: 5, name: 'study session modes and task reminders', sql: V5 },
  { version: 6, name: 'exam structure, sittings and templates', sql: V6 },
  { version: 7, name: 'attempt history index', sql: V7 },
  { version: 8, name: 'review and done times, restore points', sql: V8 },
  { version: 9, name: 'official key field', sql: V9 },
].map((m) => Object.freeze(m)));

export const LATEST_VERSION = 9;

/** Brings the database up to `to` (default the newest version), one migration per transaction. */
export async function migrate(db, { to = LATEST_VERSION } = {}) {
  if (!Number.isInteger(to) || to < 0 || to > LATEST_VERSION) {
    throw new Error(`unknown schema version ${to}`);
  }
  await db.exec('PRAGMA foreign_keys = ON');
  const row = await db.get('PRAGMA user_version');
  const from = Number(row?.user_version ?? 0);
  if (from > LATEST_VERSION) {
    throw new Error(`This data was made by a newer version of Vemo (database v${from}). Please update the app.`);
  }
  for (const m of MIGRATIONS) {
    if (m.version <= from || m.version > to) continue;
    await db.transaction(async (tx) => {
      await tx.exec(m.sql);
      await tx.exec(`PRAGMA user_version = ${m.version}`);
    });
  }
  return { from, to };
}
