// The one list of the exported CSV files and their columns, with each column's type and meaning.
// The export builds its rows against it and the AI prompt prints its data dictionary from it.
// Column names are stable: a change of names or order is a new CSV_VERSION.

export const CSV_VERSION = 1;

const col = (name, type, about) => Object.freeze({ name, type, about });

// The identity of a book question, shared by the attempt and unique-question files.
const IDENTITY = [
  col("book_id", "id", "Stable id of the book."),
  col("book_title", "text", "Book title as the student typed it."),
  col("book_numbering", "enum", "\"continuous\" (numbered straight through the book) or \"per_chapter\" (numbering restarts in every chapter)."),
  col("subject_id", "id", "Stable id of the book's subject; empty = the book has no subject."),
  col("subject_name", "text", "The book's subject; empty = none."),
  col("chapter_id", "id", "Stable id of the chapter; empty = no chapter (a continuous book question outside every chapter range)."),
  col("chapter_title", "text", "Chapter title; empty = no chapter."),
  col("chapter_from_range", "bool", "1 = the book is continuous and the chapter was found from its question range (it is a label, not part of the identity); 0 = the chapter is part of the identity (per_chapter book) or there is no chapter."),
  col("question_number", "int", "Question number in the book (continuous) or inside its chapter (per_chapter). One question = book_id + (chapter_id only for per_chapter books) + question_number."),
];

const ATTEMPTS = [
  col("attempt_id", "id", "Stable id of this attempt."),
  col("attempted_at_utc", "utc", "When it was logged (UTC)."),
  col("attempted_on_jalali", "jday", "Local Solar Hijri day it was logged."),
  ...IDENTITY,
  col("question_key", "id", "Identity of the question (same value in unique_questions.csv); several attempts of one question share it."),
  col("attempt_index", "int", "1 = the first attempt of this question, 2 = the second, and so on (over all attempts, not only exported ones)."),
  col("topic", "text", "Topic the student typed; empty = none."),
  col("result_source", "enum", "\"key\" = graded by Vemo against the answer key; \"self\" = the student marked it themselves (no known key answer)."),
  col("revealed", "bool", "1 = the student has seen the result; 0 = the result is still hidden (result and correct_answer are empty on purpose)."),
  col("result", "enum", "\"correct\", \"wrong\" or \"skipped\"; empty = hidden (revealed = 0)."),
  col("chosen", "int", "Option the student chose (1-4); empty = none chosen (skipped, or not given)."),
  col("correct_answer", "int", "Key answer used for grading (1-4); empty = self-marked, or hidden."),
  col("guessed", "bool", "1 = the student marked it as a guess."),
  col("duration_seconds", "dec", "Time spent on the question in seconds (up to 3 decimals); empty = unknown (not timed, paused too long, or typed in a batch). Never treat empty as 0."),
  col("reviewed", "bool", "1 = the student marked this mistake as reviewed."),
  col("key_version_id", "id", "Answer-key version used for grading; empty = self-marked."),
  col("logging_run_id", "id", "Groups the questions logged in one run of the logger (or one batch)."),
  col("study_session_id", "id", "Study session (study_sessions.csv) it was solved in; empty = none."),
  col("note", "text", "Note the student typed; empty = none."),
];

const UNIQUE = [
  col("question_key", "id", "Identity of the question (the same value as in attempts.csv)."),
  ...IDENTITY,
  col("attempts", "int", "How many attempts this question has (all, including hidden ones)."),
  col("revealed_attempts", "int", "Attempts whose result the student has seen."),
  col("hidden_attempts", "int", "Attempts whose result is still hidden; they are not in any count below."),
  col("first_attempted_at_utc", "utc", "First attempt (UTC)."),
  col("first_attempted_on_jalali", "jday", "Local Solar Hijri day of the first attempt."),
  col("last_attempted_at_utc", "utc", "Latest attempt (UTC)."),
  col("last_attempted_on_jalali", "jday", "Local Solar Hijri day of the latest attempt."),
  col("first_result", "enum", "Result of the first attempt; empty = hidden."),
  col("last_result", "enum", "Result of the latest attempt; empty = hidden."),
  col("correct_count", "int", "Revealed attempts that were correct."),
  col("wrong_count", "int", "Revealed attempts that were wrong."),
  col("skipped_count", "int", "Revealed attempts that were skipped."),
  col("guessed_count", "int", "Attempts marked as a guess."),
  col("known_duration_count", "int", "Attempts with a known duration."),
  col("avg_known_duration_seconds", "dec", "Average of the known durations only; empty = no attempt had a known duration."),
];

const SESSIONS = [
  col("session_id", "id", "Stable id of the session."),
  col("started_at_utc", "utc", "Start of the first stretch of time (UTC); empty = a session with no time yet."),
  col("started_on_jalali", "jday", "Local Solar Hijri day it started."),
  col("ended_at_utc", "utc", "End of the last stretch (UTC); empty = still running."),
  col("total_seconds", "int", "Studied time in seconds: the sum of its stretches (pauses are not counted)."),
  col("segments", "int", "How many stretches of time (a pause starts a new one)."),
  col("running", "bool", "1 = not finished when exported (its total is up to the export moment)."),
  col("mode", "enum", "\"stopwatch\", \"countdown\", \"pomodoro\" or \"manual\" (typed in by hand, or made from an exam sitting)."),
  col("is_manual", "bool", "1 = typed in by hand (or made from an exam), not timed live."),
  col("is_edited", "bool", "1 = its times were fixed by hand afterwards."),
  col("subject_id", "id", "Subject; empty = none chosen."),
  col("subject_name", "text", "Subject; empty = none chosen."),
  col("book_id", "id", "Book; empty = none."),
  col("book_title", "text", "Book; empty = none."),
  col("chapter_id", "id", "Chapter; empty = none."),
  col("chapter_title", "text", "Chapter; empty = none."),
  col("plan_task_id", "id", "Plan task (plan_tasks.csv) it belongs to; empty = none."),
  col("plan_task_title", "text", "Title of that task; empty = none."),
  col("exam_sitting_id", "id", "Exam sitting it was made from (exam_sittings.csv), when the student chose to count an exam as study time; empty = not an exam."),
  col("questions_logged", "int", "Attempts (attempts.csv) linked to this session."),
  col("notes", "text", "Notes; empty = none."),
];

const TASKS = [
  col("task_id", "id", "Stable id of the task."),
  col("day", "day", "Planned day (Gregorian YYYY-MM-DD, local)."),
  col("day_jalali", "jday", "Planned day (Solar Hijri)."),
  col("start_time", "text", "Planned start time HH:MM; empty = no time set."),
  col("title", "text", "Task title."),
  col("subject_name", "text", "Subject; empty = none."),
  col("book_title", "text", "Book; empty = none."),
  col("chapter_title", "text", "Chapter; empty = none."),
  col("status", "enum", "\"todo\", \"doing\", \"done\" or \"skipped\"."),
  col("planned_minutes", "int", "Planned time in minutes; empty = not planned."),
  col("question_target", "int", "Planned number of questions; empty = no target."),
  col("actual_seconds", "int", "Time studied in sessions linked to this task."),
  col("questions_logged", "int", "Attempts logged in those sessions."),
];

const SITTINGS = [
  col("sitting_id", "id", "Stable id of the sitting (a retake is a new sitting)."),
  col("exam_id", "id", "Stable id of the exam."),
  col("exam_name", "text", "Exam name."),
  col("provider", "text", "Who made the exam (e.g. قلم‌چی); empty = not given."),
  col("published_on", "day", "Publication/held date the student entered (Gregorian); empty = not given."),
  col("published_on_jalali", "jday", "The same date in Solar Hijri."),
  col("taken_on", "day", "Day the student took it (Gregorian, local)."),
  col("taken_on_jalali", "jday", "The same day in Solar Hijri."),
  col("started_at_utc", "utc", "When the sitting was started in Vemo, or when the paper answers were saved (UTC)."),
  col("finished_at_utc", "utc", "When it was finished (UTC)."),
  col("mode", "enum", "\"app\" = taken in Vemo (real timing); \"paper\" = answers typed in after a paper exam."),
  col("numbering", "enum", "\"continuous\", \"booklets\" or \"per_subject\" (how the exam numbers its questions)."),
  col("negative_marking", "bool", "1 = three wrong answers cancel one right (Konkur style)."),
  col("revealed", "bool", "1 = the student has seen the result; 0 = hidden (every result column is empty on purpose)."),
  col("graded", "bool", "1 = graded against an answer key; 0 = no key yet (result columns are empty)."),
  col("key_version_id", "id", "Answer-key version it was graded with; empty = not graded."),
  col("questions", "int", "Questions in the exam."),
  col("answered", "int", "Questions the student answered."),
  col("unanswered", "int", "Questions left blank."),
  col("uncertain", "int", "Questions the student marked «مطمئن نیستم» (not sure)."),
  col("correct", "int", "Correct answers among counted questions; empty = hidden or not graded."),
  col("wrong", "int", "Wrong answers among counted questions; empty = hidden or not graded."),
  col("counted", "int", "Questions that count for the percentage (cancelled, unknown-key and not-entered questions are left out); empty = hidden or not graded."),
  col("excluded", "int", "Questions left out of grading (cancelled «بی‌جواب» in the key, key answer unknown, or not entered); empty = hidden or not graded."),
  col("overall_percent", "dec", "Overall «درصد»: the weighted average (section weights «ضریب») of section percentages, one decimal; can be negative with negative marking; empty = hidden or not graded."),
  col("time_seconds", "int", "Time used: real timed seconds for \"app\" sittings, the typed time for \"paper\"; empty = unknown."),
  col("study_session_id", "id", "Study session made from this sitting when the student chose to count it as study time; empty = not counted."),
];

const SECTIONS = [
  col("sitting_id", "id", "Sitting (exam_sittings.csv)."),
  col("exam_id", "id", "Exam."),
  col("exam_name", "text", "Exam name."),
  col("booklet_id", "id", "Booklet («دفترچه»)."),
  col("booklet_title", "text", "Booklet title."),
  col("section_id", "id", "Section."),
  col("section_title", "text", "Section title (or its subject)."),
  col("subject_name", "text", "Subject of the section; empty = none."),
  col("weight", "dec", "Weight «ضریب» of the section in the overall percentage."),
  col("q_from", "int", "First question number of the section (inside its booklet, or 1 for per_subject exams)."),
  col("q_to", "int", "Last question number of the section."),
  col("revealed", "bool", "1 = result seen; 0 = hidden (result columns empty on purpose)."),
  col("graded", "bool", "1 = graded against a key."),
  col("questions", "int", "Questions in the section."),
  col("answered", "int", "Answered."),
  col("unanswered", "int", "Left blank."),
  col("uncertain", "int", "Marked «مطمئن نیستم»."),
  col("correct", "int", "Correct; empty = hidden or not graded."),
  col("wrong", "int", "Wrong; empty = hidden or not graded."),
  col("blank_counted", "int", "Left blank and counted (costs nothing); empty = hidden or not graded."),
  col("cancelled", "int", "Cancelled in the key («بی‌جواب»), not counted; empty = hidden or not graded."),
  col("unknown_key", "int", "Key answer unknown, not counted; empty = hidden or not graded."),
  col("not_entered", "int", "Key answer not entered, not counted; empty = hidden or not graded."),
  col("counted", "int", "Questions that count; empty = hidden or not graded."),
  col("percent", "dec", "Section «درصد»: with negative marking (3 x correct - wrong) / (3 x counted) x 100, else correct / counted x 100; one decimal; may be negative; empty = hidden, not graded, or nothing counted."),
];

const RESPONSES = [
  col("sitting_id", "id", "Sitting."),
  col("exam_id", "id", "Exam."),
  col("booklet_id", "id", "Booklet."),
  col("booklet_title", "text", "Booklet title."),
  col("section_id", "id", "Section."),
  col("section_title", "text", "Section title (or its subject)."),
  col("subject_name", "text", "Subject; empty = none."),
  col("question_number", "int", "Question number as printed: inside the booklet (continuous/booklets) or inside the section (per_subject)."),
  col("chosen", "int", "Option chosen (1-4); empty = left blank (only marked «مطمئن نیستم»)."),
  col("uncertain", "bool", "1 = marked «مطمئن نیستم»."),
  col("revealed", "bool", "1 = result seen; 0 = hidden (key_answer and outcome empty on purpose)."),
  col("key_answer", "enum", "1-4, \"unknown\" (key answer not known), \"cancelled\" («بی‌جواب»); empty = not entered in the key, hidden, or not graded."),
  col("outcome", "enum", "\"correct\", \"wrong\", \"unanswered\", \"cancelled\", \"unknown\" or \"not_entered\"; empty = hidden or not graded."),
];

const file = (key, name, about, columns) => Object.freeze({ key, file: name, about, columns: Object.freeze(columns) });

export const CSV_FILES = Object.freeze([
  file("attempts", "attempts.csv", "One row per attempt: every time the student logged solving a book question. A question solved three times has three rows.", ATTEMPTS),
  file("unique", "unique_questions.csv", "One row per distinct book question that has at least one attempt (attempts vs unique questions: 5 attempts of one question = 1 row here).", UNIQUE),
  file("sessions", "study_sessions.csv", "One row per study session (study time). Study time comes only from these sessions; question durations are separate and are not study time.", SESSIONS),
  file("tasks", "plan_tasks.csv", "One row per plan task. Actual time and questions are computed from the study sessions linked to the task.", TASKS),
  file("sittings", "exam_sittings.csv", "One row per finished exam sitting (a mock exam taken in Vemo or entered from paper). Exam results are separate from book attempts.", SITTINGS),
  file("sections", "exam_sections.csv", "One row per sitting x exam section (one subject of one booklet), with counts and the section percentage.", SECTIONS),
  file("responses", "exam_responses.csv", "One row per exam question the student answered or marked «مطمئن نیستم» in a sitting. Questions left blank without a mark have no row (see unanswered in exam_sittings.csv).", RESPONSES),
]);

export const csvFile = (key) => CSV_FILES.find((f) => f.key === key) ?? null;
