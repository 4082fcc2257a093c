// A check for assert.rejects / assert.throws: the error is a ValidationError
// with this code, and passes the optional extra check.
import assert from 'node:assert/strict';
import { ValidationError } from '../../../web/js/data/errors.js';

export const refusedWith = (code, check = () => true) => (error) => {
  assert.ok(error instanceof ValidationError, `expected a ValidationError, got ${error}`);
  assert.equal(error.code, code);
  return check(error) !== false;
};
