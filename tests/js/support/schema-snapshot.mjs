// Snapshots of each shipped schema version: every table, index and trigger as
// the engine stores it, plus a digest of the migration's script (which also
// covers its data changes). Run this file to write the snapshot of a new
// version; it never overwrites a snapshot that exists:
//   node tests/js/support/schema-snapshot.mjs

import { createHash } from 'node:crypto';
import { existsSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { MIGRATIONS } from '../../../web/js/data/schema.js';
import { openMemoryDb } from './memory-driver.mjs';

export const snapshotPath = (version) => fileURLToPath(new URL(`../../data/schema-v${version}.json`, import.meta.url));

export async function schemaAt(version) {
  const { db, driver } = await openMemoryDb({ to: version });
  try {
    const objects = await db.all(
      "SELECT type, name, tbl_name AS tableName, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name",
    );
    const userVersion = (await db.get('PRAGMA user_version')).user_version;
    const m = MIGRATIONS.find((x) => x.version === version);
    const scriptSha256 = createHash('sha256').update(m.sql).digest('hex');
    return { version, userVersion, scriptSha256, objects };
  } finally {
    driver.close();
  }
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  for (const m of MIGRATIONS) {
    const path = snapshotPath(m.version);
    if (existsSync(path)) continue;
    writeFileSync(path, `${JSON.stringify(await schemaAt(m.version), null, 2)}\n`);
    console.log(`wrote ${path}`);
  }
}
