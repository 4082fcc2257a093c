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

const RULE = /vemo:(\w+)/;

/**
 * Turns a refusal raised by a database trigger ("vemo:" and a code, possibly
 * after the engine's own prefix) into a ValidationError with that code; any
 * other error comes back unchanged.
 */
export function ruleError(error) {
  if (error instanceof ValidationError) return error;
  const text = error instanceof Error ? error.message : String(error ?? '');
  const m = RULE.exec(text);
  if (!m) return error;
  const v = new ValidationError(m[1]);
  v.cause = error;
  return v;
}
