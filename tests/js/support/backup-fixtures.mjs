// Writes the backup files of tests/data/backups/. Like the schema snapshots
// they are frozen once written, so a reader that stops understanding a file
// that was once made is noticed; this never overwrites a file that exists:
//   node tests/js/support/backup-fixtures.mjs

import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { collectBackup, encodeBackup } from '../../../web/js/data/backup.js';
import { openMemoryDb } from './memory-driver.mjs';
import { RECORDS, SETTINGS, insertRecords } from './backup-records.mjs';

export const FIXTURES = new URL('../../data/backups/', import.meta.url);
export const MADE_AT = 1767225600000; // 2026-01-01 00:00 UTC
const APP = { appVersion: '0.19.0', platform: 'linux', at: MADE_AT };
const BOUNDARY = 262144;

// The records that a database at an older version can hold: its tables, its columns.
async function recordsFor(db, records) {
  const out = {};
  for (const [table, rows] of Object.entries(records)) {
    const columns = new Set((await db.all('SELECT name FROM pragma_table_info(?)', [table])).map((r) => r.name));
    if (columns.size === 0) continue;
    out[table] = rows.map((row) => Object.fromEntries(Object.entries(row).filter(([c]) => columns.has(c))));
  }
  return out;
}

async function fileOf({ to, records = RECORDS, settings = SETTINGS, gzip = true, prefs = null, before }) {
  const { db, driver } = await openMemoryDb(to === undefined ? {} : { to });
  try {
    if (before) await before(db);
    await insertRecords(db, await recordsFor(db, records), settings);
    const { parts } = await collectBackup(db, { ...APP, prefs });
    return (await encodeBackup(parts, { gzip })).bytes;
  } finally {
    driver.close();
  }
}

const withRows = (table, rows) => ({ ...RECORDS, [table]: rows });

// A description long enough that one of its two-byte letters straddles the
// first 256 KiB step of the data bytes.
async function splitCharFile() {
  for (const lead of ['', 'x']) {
    const book = { ...RECORDS.book[0], description: `${lead}${'ب'.repeat(140000)}` };
    const bytes = await fileOf({ records: withRows('book', [book, RECORDS.book[1]]), gzip: false });
    const data = bytes.subarray(bytes.indexOf(0x0a) + 1);
    if ((data[BOUNDARY] & 0xc0) === 0x80) return (await encodeBackup([bytes], { gzip: true })).bytes;
  }
  throw new Error('no letter straddles the boundary');
}

function changeOneDigit(bytes, digits) {
  const text = new TextDecoder().decode(bytes);
  const at = text.indexOf(digits, text.indexOf('\n'));
  const changed = `${text.slice(0, at)}${digits.slice(0, -1)}${(Number(digits.at(-1)) + 1) % 10}${text.slice(at + digits.length)}`;
  return new TextEncoder().encode(changed);
}

export async function makeFixtures() {
  const gzip = await fileOf({});
  const plain = await fileOf({ gzip: false, prefs: { theme: 'ocean', lang: 'en' } });
  const T = RECORDS.session_segment[0].started_at;
  return {
    'gzip.vemobackup': gzip,
    'plain.vemobackup': plain,
    'version-5.vemobackup': await fileOf({ to: 5 }),
    'tampered.vemobackup': changeOneDigit(plain, '45000'),
    'cut-short.vemobackup': gzip.subarray(0, Math.floor(gzip.length / 2)),
    'cut-short-plain.vemobackup': plain.subarray(0, plain.lastIndexOf(0x0a, plain.length - 2) + 1),
    'broken-link.vemobackup': await fileOf({
      records: withRows('chapter', [...RECORDS.chapter, { ...RECORDS.chapter[0], id: 'c9', book_id: 'gone' }]),
      before: (db) => db.exec('PRAGMA foreign_keys = OFF'),
    }),
    'split-char.vemobackup': await splitCharFile(),
    'version-4-two-timers.vemobackup': await fileOf({
      to: 4,
      records: withRows('session_segment', [
        { id: 'seg1', session_id: 'ss1', started_at: T, ended_at: null },
        { id: 'seg2', session_id: 'ss2', started_at: T + 1000, ended_at: null },
      ]),
    }),
    'version-2-two-keys.vemobackup': await fileOf({
      to: 2,
      records: withRows('answer_key', [...RECORDS.answer_key, { id: 'k3', book_id: 'b1', exam_id: null, created_at: T }]),
    }),
  };
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  mkdirSync(FIXTURES, { recursive: true });
  for (const [name, bytes] of Object.entries(await makeFixtures())) {
    const path = new URL(name, FIXTURES);
    if (existsSync(path)) continue;
    writeFileSync(path, bytes);
    console.log(`wrote ${fileURLToPath(path)} (${bytes.length} bytes)`);
  }
}
