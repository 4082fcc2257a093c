import test from 'node:test';
import assert from 'node:assert/strict';
import { openMemoryDb } from '../support/memory-driver.mjs';
import { DATA_TABLES, DEFERRED_LINKS, LOCAL_KEYS, SETTINGS, TABLES, settingRole } from '../../../web/js/core/backup-plan.js';

test('every table of the newest schema has its role, and only the safety copies stay behind', async () => {
  const { db, driver } = await openMemoryDb();
  try {
    const live = (await db.all("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")).map((r) => r.name);
    assert.deepEqual(TABLES.map((t) => t.name).sort(), live.sort());
    assert.deepEqual(TABLES.filter((t) => t.role !== 'data').map((t) => t.name), ['restore_point']);
    assert.equal(DATA_TABLES.length, 20);
    assert.ok(!DATA_TABLES.includes('settings'));
  } finally {
    driver.close();
  }
});

test('in restore order every link points to an earlier table, except the deferred one', async () => {
  const { db, driver } = await openMemoryDb();
  try {
    const rank = new Map(TABLES.map((t, i) => [t.name, i]));
    const backwards = [];
    for (const { name } of TABLES) {
      for (const fk of await db.all('SELECT "table" AS parent, "from" AS col FROM pragma_foreign_key_list(?)', [name])) {
        if (rank.get(fk.parent) >= rank.get(name)) backwards.push({ table: name, column: fk.col, references: fk.parent });
      }
    }
    assert.deepEqual(backwards, DEFERRED_LINKS.map((l) => ({ ...l })));
  } finally {
    driver.close();
  }
});

test('settings keys take the role of their entry or of the prefix they begin with', () => {
  const cases = [
    ['track', 'data'],
    ['achievementsSeen', 'data'],
    ['keyEditor:9f1c', 'data'],
    ['keyEditor:exam:77', 'data'],
    ['autoBackup', 'device'],
    ['changes', 'device'],
    ['backupReminder', 'device'],
    ['studyHeartbeat', 'transient'],
    ['examHeartbeat', 'transient'],
    ['keyEditor', null],
    ['trackX', null],
    ['somethingNew', null],
    [undefined, null],
  ];
  for (const [key, role] of cases) assert.equal(settingRole(key), role, String(key));
  assert.equal(new Set(SETTINGS.map((s) => s.key)).size, SETTINGS.length);
  assert.deepEqual(LOCAL_KEYS.filter((k) => k.role === 'ui').map((k) => k.key), ['vemo.prefs.v1']);
});

test('every settings key that the program reads or writes has its role in the plan', async () => {
  const { readdirSync, readFileSync } = await import('node:fs');
  const { join } = await import('node:path');
  const root = new URL('../../../web/js/', import.meta.url).pathname;
  const files = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      if (entry.isDirectory()) walk(join(dir, entry.name));
      else if (entry.name.endsWith('.js')) files.push(join(dir, entry.name));
    }
  };
  walk(root);
  const keys = new Set();
  for (const file of files) {
    const text = readFileSync(file, 'utf8');
    if (!/\b(get|set)Setting\(|\bsettings WHERE key\b/.test(text)) continue;
    // Keys written out where they are used, keys kept in a constant, and prefixes of built keys.
    for (const m of text.matchAll(/\b(?:get|set)Setting\(\s*\w+\s*,\s*'([^']+)'/g)) keys.add(m[1]);
    for (const m of text.matchAll(/\bconst [A-Z_]*KEY\s*=\s*'([^']+)'/g)) keys.add(m[1]);
    for (const m of text.matchAll(/`([a-zA-Z]+:)(?:[a-z]+:)?\$\{/g)) keys.add(`${m[1]}x`);
  }
  for (const expected of ['revealMode', 'logger', 'studyHeartbeat', 'timerSetup', 'keyEditor:x', 'autoBackup', 'changes', 'backupReminder']) {
    assert.ok(keys.has(expected), `the scan finds ${expected}`);
  }
  const unlisted = [...keys].filter((key) => settingRole(key) === null);
  assert.deepEqual(unlisted, []);
});
