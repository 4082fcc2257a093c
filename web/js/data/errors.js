// A write that the storage rules refused. `code` names the rule; the pages map
// it to a text. Extra fields (errors, impact, problems, max, …) travel along.
export class ValidationError extends Error {
  constructor(code, extra) {
    const fields = typeof extra === 'string' ? { message: extra } : (extra ?? {});
    super(fields.message ?? String(code));
    this.name = 'ValidationError';
    this.code = String(code);
    for (const [k, v] of Object.entries(fields)) {
      if (k !== 'message' && k !== 'name' && k !== 'code') this[k] = v;
    }
  }
}

/**
 * The page's error for a failure the database worker answered with
 * ({ code, name, message }): an Error of that message, name and `code`.
 */
export function engineError(failure) {
  const f = failure && typeof failure === 'object' ? failure : { message: String(failure) };
  const error = new Error(String(f.message ?? ''));
  if (typeof f.name === 'string' && f.name) error.name = f.name;
  error.code = typeof f.code === 'string' ? f.code : null;
  return error;
}

// A trigger's refusal, RAISE(ABORT, 'vemo:<rule>'), fails with this code and
// the rule in the message.
const TRIGGER = 'SQLITE_CONSTRAINT_TRIGGER';
const RULE = /vemo:(\w+)/;

/**
 * Turns a refusal raised by a database trigger into a ValidationError with
 * the rule's code; any other error comes back unchanged. An error with a code
 * is a refusal only by SQLite's trigger code; only one without a code is told
 * by its text ("vemo:" and a code, possibly after the engine's own prefix).
 */
export function ruleError(error) {
  if (error instanceof ValidationError) return error;
  const code = error?.code;
  if (typeof code === 'string' && code !== TRIGGER) return error;
  const text = error instanceof Error ? error.message : String(error ?? '');
  const m = RULE.exec(text);
  if (!m) return error;
  const v = new ValidationError(m[1]);
  v.cause = error;
  return v;
}
