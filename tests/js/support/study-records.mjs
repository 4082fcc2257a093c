// Records that study and planner tests need around their own: a logged question in a session.

export async function logQuestion(db, sessionId, number = 1) {
  await db.run(`INSERT OR IGNORE INTO book (id, title, numbering, created_at, updated_at)
    VALUES ('test-book', 'Book', 'continuous', 0, 0)`);
  const id = `q-${sessionId}-${number}`;
  await db.run(`INSERT INTO attempt (id, book_id, number, result, result_source, attempted_at, study_session_id)
    VALUES (?, 'test-book', ?, 'correct', 'self', 0, ?)`, [id, number, sessionId]);
  return id;
}
