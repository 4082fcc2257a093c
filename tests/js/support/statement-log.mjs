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
  for (const op of ['exec', 'all', 'run']) {
    const inner = driver[op];
    driver[op] = (sql, params) => {
      statements.push(String(sql));
      calls.push({ op, sql: String(sql), params: params ?? [] });
      return inner(sql, params);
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
