import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { MIGRATIONS } from '../../../web/js/data/schema.js';
import { schemaAt, snapshotPath } from '../support/schema-snapshot.mjs';
import { openMemoryDb } from '../support/memory-driver.mjs';

// An older backup is rebuilt at its own version, so a shipped version must
// never change. A new layout is a new migration with a new snapshot.
for (const m of MIGRATIONS) {
  test(`schema version ${m.version} is rebuilt exactly as it shipped`, async () => {
    const shipped = JSON.parse(readFileSync(snapshotPath(m.version), 'utf8'));
    const now = await schemaAt(m.version);
    assert.equal(now.userVersion, m.version);
    assert.deepEqual(now.objects, shipped.objects, 'the tables, indexes or triggers of this version changed');
    assert.equal(now.scriptSha256, shipped.scriptSha256, 'the script of a shipped migration was edited');
  });
}

test('migrating one version at a time gives the same layout as migrating at once', async () => {
  const { db } = await openMemoryDb({ migrate: false });
  const { migrate } = await import('../../../web/js/data/schema.js');
  for (const m of MIGRATIONS) await migrate(db, { to: m.version });
  const objects = await db.all(
    "SELECT type, name, tbl_name AS tableName, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name",
  );
  assert.deepEqual(objects, JSON.parse(readFileSync(snapshotPath(MIGRATIONS.at(-1).version), 'utf8')).objects);
});
