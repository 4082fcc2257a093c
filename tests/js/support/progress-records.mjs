// Records for plant and achievement tests, written straight into the tables so every time is the
// test's own. Times are local: `at(day, "hh:mm")`.

let seq = 0;
const nextId = (prefix) => `${prefix}-${++seq}`;

export const at = (day, clock = '12:00', seconds = 0) => {
  const [y, m, d] = day.split('-').map(Number);
  const [hh, mm] = clock.split(':').map(Number);
  return new Date(y, m - 1, d, hh, mm, seconds).getTime();
};

export async function addBook(db, { id = nextId('book'), numbering = 'continuous', createdAt = 0 } = {}) {
  await db.run(`INSERT INTO book (id, title, numbering, created_at, updated_at) VALUES (?, ?, ?, ?, ?)`,
    [id, `Book ${id}`, numbering, createdAt, createdAt]);
  return id;
}

/** A key version of a book's answer key, for key-graded attempts. */
export async function addKey(db, bookId) {
  const keyId = nextId('key');
  const versionId = nextId('ver');
  await db.run('INSERT INTO answer_key (id, book_id, created_at) VALUES (?, ?, 0)', [keyId, bookId]);
  await db.run('INSERT INTO answer_key_version (id, answer_key_id, version, created_at) VALUES (?, ?, 1, 0)', [versionId, keyId]);
  return versionId;
}

// What was chosen against the key for a key-graded result.
const GRADED = { correct: [1, 1], wrong: [1, 2], skipped: [null, 1] };

/**
 * An attempt: `{ bookId, number, time, chapterId, result, keyVersionId (graded by the key),
 * revealed, reviewedAt, guessed }`; self-marked without a key version.
 */
export async function addAttempt(db, a) {
  const id = a.id ?? nextId('att');
  const result = a.result ?? 'correct';
  const [chosen, answer] = a.keyVersionId ? GRADED[result] : [null, null];
  await db.run(
    `INSERT INTO attempt (id, book_id, chapter_id, number, chosen, correct_answer, key_version_id, result, result_source,
      guessed, attempted_at, revealed_at, reviewed, reviewed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    [id, a.bookId, a.chapterId ?? null, a.number ?? 1, chosen, answer, a.keyVersionId ?? null, result,
      a.keyVersionId ? 'key' : 'self', a.guessed ? 1 : 0, a.time, a.revealed ? a.time : null, a.reviewedAt ? 1 : 0,
      a.reviewedAt ?? null],
  );
  return id;
}

/** `count` different questions of one book, a minute apart from `start`. */
export async function addQuestions(db, bookId, start, count, { firstNumber = 1 } = {}) {
  const values = [];
  for (let i = 0; i < count; i += 1) values.push([nextId('att'), bookId, firstNumber + i, start + i * 60_000]);
  for (let i = 0; i < values.length; i += 200) {
    const part = values.slice(i, i + 200);
    await db.run(`INSERT INTO attempt (id, book_id, number, result, result_source, attempted_at)
      VALUES ${part.map(() => "(?, ?, ?, 'correct', 'self', ?)").join(', ')}`, part.flat());
  }
}

/** A study session of closed segments `[[start, end], …]`. */
export async function addStudy(db, segments, { id = nextId('sess') } = {}) {
  await db.run('INSERT INTO study_session (id, created_at, finished_at) VALUES (?, ?, ?)', [id, segments[0][0], segments.at(-1)[1]]);
  for (const [start, end] of segments) {
    await db.run('INSERT INTO session_segment (id, session_id, started_at, ended_at) VALUES (?, ?, ?, ?)', [nextId('seg'), id, start, end]);
  }
  return id;
}

export async function addTask(db, { day, doneAt = null, status = doneAt ? 'done' : 'todo', id = nextId('task') } = {}) {
  await db.run(`INSERT INTO plan_task (id, title, day, status, done_at, created_at, updated_at) VALUES (?, 'Task', ?, ?, ?, 0, 0)`,
    [id, day, status, doneAt]);
  return id;
}

export async function addSitting(db, { finishedAt, id = nextId('sit') } = {}) {
  await db.run(`INSERT OR IGNORE INTO exam (id, name, numbering, created_at, updated_at) VALUES ('exam-1', 'Exam', 'continuous', 0, 0)`);
  await db.run('INSERT INTO exam_sitting (id, exam_id, started_at, finished_at) VALUES (?, ?, ?, ?)', [id, 'exam-1', finishedAt - 3_600_000, finishedAt]);
  return id;
}

export async function addLog(db, { direction, kind, createdAt, id = nextId('log') }) {
  await db.run('INSERT INTO import_log (id, direction, kind, created_at) VALUES (?, ?, ?, ?)', [id, direction, kind, createdAt]);
  return id;
}
