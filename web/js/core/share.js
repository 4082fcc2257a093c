// Rules for preparing an answer key for other students: the review of a pack (what is entered,
// what is missing, what needs a warning), whether it may be shared, the fingerprint that recognises
// the same content again, and the contributor's name as it goes into the file. Pure.

import { canonicalJson, sha256Text } from './checksum.js';
import { CONTRIBUTOR_MAX, cutText } from './vemo-file.js';

export { CONTRIBUTOR_MAX };

export function cleanContributor(s) {
  const text = s === null || s === undefined ? '' : String(s);
  // eslint-disable-next-line no-control-regex
  const plain = text.normalize('NFC').replace(/[\u0000-\u001F]/g, '');
  return cutText(plain.trim().replace(/\s+/g, ' '), CONTRIBUTOR_MAX);
}

/** Ascending runs `{ from, to }` of whole numbers; duplicates count once. */
export function numberRuns(numbers) {
  const sorted = [...new Set(numbers ?? [])].filter(Number.isFinite).sort((a, b) => a - b);
  const runs = [];
  for (const n of sorted) {
    const last = runs[runs.length - 1];
    if (last && n === last.to + 1) last.to = n;
    else runs.push({ from: n, to: n });
  }
  return runs;
}

const KNOWN = new Set([1, 2, 3, 4]);

/**
 * The review of a pack. `groups` `[{ id, title }]` in order; `questions` `[{ group, number }]` in
 * order; `valueOf(question)` is 1–4, "unknown", "blank" or null (not entered).
 */
export function reviewPack({ groups, questions, valueOf }) {
  const byId = new Map();
  const order = [];
  const groupOf = (id, title) => {
    if (!byId.has(id)) {
      const g = { id, title, cells: [], missing: [] };
      byId.set(id, g);
      order.push(g);
    }
    return byId.get(id);
  };
  for (const g of groups ?? []) groupOf(g.id, g.title ?? '');
  const counts = { questions: 0, entered: 0, known: 0, unknown: 0, blank: 0, notEntered: 0 };
  const unknownAt = [];
  for (const q of questions ?? []) {
    const g = groupOf(q.group, '');
    const raw = valueOf(q);
    const value = raw === undefined ? null : raw;
    g.cells.push({ number: q.number, value });
    counts.questions += 1;
    if (value === null) {
      counts.notEntered += 1;
      g.missing.push(q.number);
      continue;
    }
    counts.entered += 1;
    if (KNOWN.has(value)) counts.known += 1;
    else if (value === 'unknown') {
      counts.unknown += 1;
      unknownAt.push({ group: g.id, title: g.title, number: q.number });
    } else counts.blank += 1;
  }
  const kept = order.filter((g) => g.cells.length > 0);
  const missing = kept.flatMap((g) => numberRuns(g.missing).map((r) => ({ group: g.id, title: g.title, ...r })));
  const warnings = [];
  if (counts.known === 0) warnings.push({ kind: 'noAnswers', n: 0 });
  if (counts.notEntered > 0) warnings.push({ kind: 'notEntered', n: counts.notEntered });
  if (counts.unknown > 0) warnings.push({ kind: 'unknown', n: counts.unknown });
  if (counts.blank > 0) warnings.push({ kind: 'blank', n: counts.blank });
  return {
    counts,
    grid: kept.map(({ id, title, cells }) => ({ id, title, cells })),
    missing,
    unknownAt,
    warnings,
    canShare: counts.known > 0,
    needsConfirm: counts.notEntered > 0 || counts.unknown > 0,
  };
}

export function shareAllowed(review, { confirmed = false } = {}) {
  if (!review?.canShare) return false;
  return review.needsConfirm ? confirmed === true : true;
}

// What differs between two preparations of the same content.
const VOLATILE = ['pack_id', 'created_at', 'app_version', 'contributor', 'stats'];

/** Lowercase hexadecimal SHA-256 of the file's content, whatever its id, date, version or contributor. */
export function packFingerprint(file) {
  const rest = { ...file };
  for (const name of VOLATILE) delete rest[name];
  return sha256Text(canonicalJson(rest));
}
