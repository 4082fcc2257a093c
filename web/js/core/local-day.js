// Local day numbers computed inside SQL. The device's offset from UTC can change (summer time), so
// the offsets in force over a span are found once and the SQL picks the right one per row.

const DAY_MS = 86_400_000;
const STEP_MS = 6 * 3_600_000;
const NARROW_MS = 1000;
const MAX_CHANGES = 400;

// Milliseconds to add to a UTC time to get the local wall-clock time.
const offsetAt = (t) => -new Date(t).getTimezoneOffset() * 60_000;

/** The offsets over [from, to]: `{ before, offset }` pieces in time order, the last with `before` null. */
export function offsetsBetween(from, to) {
  const pieces = [];
  let start = Math.floor(Number(from));
  const end = Math.floor(Number(to));
  if (!Number.isFinite(start) || !Number.isFinite(end)) return [{ before: null, offset: offsetAt(Date.now()) }];
  let current = offsetAt(start);
  while (start < end && pieces.length <= MAX_CHANGES) {
    const stepEnd = Math.min(end, start + STEP_MS);
    if (offsetAt(stepEnd) === current) {
      start = stepEnd;
      continue;
    }
    // The change lies in (lo, hi]: halve until it is pinned to a second.
    let lo = start;
    let hi = stepEnd;
    while (hi - lo > NARROW_MS) {
      const mid = lo + Math.floor((hi - lo) / 2);
      if (offsetAt(mid) === current) lo = mid;
      else hi = mid;
    }
    pieces.push({ before: hi, offset: current });
    current = offsetAt(hi);
    start = hi;
  }
  pieces.push({ before: null, offset: current });
  return pieces;
}

/** SQL for the local day number (days since 1970-01-01) of the time in `col`, valid over [from, to]. */
export function localDaySql(col, from, to) {
  const pieces = offsetsBetween(from, to);
  const last = pieces[pieces.length - 1].offset;
  const shift = pieces.length === 1
    ? String(last)
    : `CASE ${pieces.slice(0, -1).map((p) => `WHEN ${col} < ${p.before} THEN ${p.offset}`).join(' ')} ELSE ${last} END`;
  return `((${col} + ${shift}) / ${DAY_MS})`;
}

/** "YYYY-MM-DD" of a local day number. */
export function dayFromNumber(n) {
  return new Date(n * DAY_MS).toISOString().slice(0, 10);
}
