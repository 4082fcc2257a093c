// Records the text of every statement that reaches a raw driver (from
// memory-driver.mjs), to count how many statements a change takes or to
// look at their query plans (`calls` keeps each one's parameters).
//
//   const log = recordStatements(driver);
//   await saveKeyChanges(db, bookId, changes);
//   log.count(/^\s*DELETE FROM answer_entry/)   // → 2
//   log.clear();

export function recordStatements(driver) {
  const statements = [];
  const calls = [];
  const note = (op, sql, params) => {
    statements.push(String(sql));
    calls.push({ op, sql: String(sql), params: params ?? [] });
  };
  for (const op of ['exec', 'all', 'run']) {
    const inner = driver[op];
    driver[op] = (sql, params) => {
      note(op, sql, params);
      return inner(sql, params);
    };
  }
  // A batch's statements are logged one by one, as they would run without batches.
  if (typeof driver.batch === 'function') {
    const inner = driver.batch;
    driver.batch = (list) => {
      for (const [sql, params] of list) note('batch', sql, params);
      return inner(list);
    };
  }
  return {
    statements,
    calls,
    count: (pattern) => statements.filter((sql) => pattern.test(sql)).length,
    matching: (pattern) => statements.filter((sql) => pattern.test(sql)),
    clear() {
      statements.length = 0;
      calls.length = 0;
    },
  };
}
