// Writing CSV text: one cell, one file, and the conversions the export uses. Files are UTF-8 with a
// byte-order mark and CR LF line ends so that spreadsheet programs read Persian text correctly.

const BOM = '\ufeff';
const EOL = '\r\n';

// A spreadsheet would run a free-text cell starting with one of these as a formula.
const FORMULA_START = /^[=+\-@\t\r]/;
const NEEDS_QUOTES = /["\r\n,]|^\s|\s$/;

export function csvCell(value, freeText = false) {
  if (value === null || value === undefined) return '';
  if (typeof value === 'number') return Number.isFinite(value) ? String(value) : '';
  if (value === true) return '1';
  if (value === false) return '0';
  let text = String(value);
  if (freeText && FORMULA_START.test(text)) text = `'${text}`;
  return NEEDS_QUOTES.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export function isoUtc(t) {
  if (t === null || t === undefined) return null;
  return `${new Date(Math.floor(t / 1000) * 1000).toISOString().slice(0, 19)}Z`;
}

export const seconds = (ms) => (ms === null || ms === undefined ? null : Math.round(ms) / 1000);

// Halves towards positive infinity: 12.25 → 12.3, −12.25 → −12.2.
export function pct1(p) {
  if (typeof p !== 'number' || !Number.isFinite(p)) return null;
  const r = Math.round(p * 10) / 10;
  return r === 0 ? 0 : r;
}

function checkColumns(names, row) {
  const keys = Object.keys(row);
  if (keys.length === names.length && names.every((n) => Object.prototype.hasOwnProperty.call(row, n))) return;
  const known = new Set(names);
  const extra = keys.filter((k) => !known.has(k));
  const missing = names.filter((n) => !Object.prototype.hasOwnProperty.call(row, n));
  throw new Error(`CSV row columns differ: ${[...extra, ...missing].join(', ')}`);
}

/** A file from rows that are objects with exactly the columns' names. */
export function toCsv(columns, rows) {
  const names = columns.map((c) => c.name);
  for (const row of rows) checkColumns(names, row);
  return toCsvBy(columns, Object.fromEntries(names.map((n) => [n, (row) => row[n]])), rows);
}

/**
 * A file from rows of any shape, each cell read by `cells[name](row)`: the functions are checked against
 * the columns once, and no object per row is made between the records and the text.
 */
export function toCsvBy(columns, cells, rows) {
  const names = columns.map((c) => c.name);
  checkColumns(names, cells);
  const read = names.map((n) => cells[n]);
  const free = columns.map((c) => c.type === 'text');
  const lines = [names.join(',')];
  const line = new Array(names.length);
  for (const row of rows) {
    for (let i = 0; i < read.length; i += 1) line[i] = csvCell(read[i](row), free[i]);
    lines.push(line.join(','));
  }
  lines.push('');
  return BOM + lines.join(EOL);
}
