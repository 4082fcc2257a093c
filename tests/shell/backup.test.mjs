// Backups in the real program: a restore killed while it runs leaves either all the old records or
// all the file's, never a mixture; the automatic backup writes into "Documents/Vemo Backups" after a
// change, checked 6 s after start, and into a folder kept allowed across restarts.
import './own-desktop.mjs';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { newHome, openBarePage, openedDatabase, waitFor } from './support.mjs';
import { programPid, programRunning, startSession } from './webdriver.mjs';

const OLD_ATTEMPTS = 4000;
const NEW_ATTEMPTS = 30000;

// A bare page in the main window, with the database open and its handle on window.__db.
async function open(session) {
  await openBarePage(session);
  await session.execute(`window.__open = null;
    import('/js/data/db.js').then((m) => m.openDatabase()).then((store) => {
      window.__db = store.db;
      window.__open = { storage: store.info.storage, error: store.error || null };
    }, (e) => { window.__open = { failed: String(e) }; });`);
  return openedDatabase(session);
}

// Runs an async script body on the page and answers its result.
async function run(session, body) {
  await session.execute(`window.__answer = undefined; (async () => { ${body} })().then(
    (v) => { window.__answer = { v: v === undefined ? null : v }; },
    (e) => { window.__answer = { e: String(e && e.stack || e) }; });`);
  const answer = await waitFor(() => session.execute('return window.__answer'), { timeout: 120000, what: 'the script' });
  if (answer.e) throw new Error(answer.e);
  return answer.v;
}

// A book with its attempts, written the way the program writes many rows: a thousand statements a message.
const ADD_BOOK = (title, count) => `
  const db = window.__db;
  const repos = await import('/js/data/repos.js');
  const [subject] = await repos.listSubjects(db);
  const id = await repos.saveBook(db, { subjectId: subject.id, title: ${JSON.stringify(title)}, numbering: 'continuous', qTotal: 400, chapters: [] });
  const insert = \`INSERT INTO attempt (id, book_id, number, chosen, result, result_source, attempted_at, revealed_at)
    VALUES (?, ?, ?, 1, 'correct', 'self', ?, ?)\`;
  await db.transaction(async (tx) => {
    for (let from = 0; from < ${count}; from += 1000) {
      const rows = Array.from({ length: Math.min(1000, ${count} - from) }, (_, k) => from + k);
      await tx.batch(rows.map((i) => [insert, [crypto.randomUUID(), id, 1 + (i % 400), 1700000000000 + i, 1700000000000 + i]]));
    }
  });
  return id;`;

const STATE = `
  const db = window.__db;
  const books = (await db.all('SELECT title FROM book ORDER BY title')).map((r) => r.title);
  const attempts = (await db.get('SELECT count(*) AS n FROM attempt')).n;
  const check = Object.values(await db.get('PRAGMA integrity_check'))[0];
  const links = (await db.all('PRAGMA foreign_key_check')).length;
  return { books, attempts, check, links };`;

test('killing the program during a restore leaves the old records or the new ones, never a mixture', async () => {
  const { env } = newHome();
  let session = await startSession(env);
  let finishedBeforeKill;
  let pid = null;
  try {
    assert.equal((await open(session)).storage, 'device');
    await run(session, `const repos = await import('/js/data/repos.js');
      await repos.completeSetup(window.__db, { trackId: 'science', lang: 'en' });`);
    // The file's records: made, kept in the page, then taken away again.
    await run(session, `${ADD_BOOK('New book', NEW_ATTEMPTS)}`);
    await run(session, `const { makeBackup } = await import('/js/data/backup.js');
      const made = await makeBackup(window.__db, { appVersion: '0.19.0', platform: 'linux' });
      window.__file = made.bytes;
      await window.__db.transaction(async (tx) => {
        await tx.run('DELETE FROM attempt');
        await tx.run('DELETE FROM chapter');
        await tx.run('DELETE FROM book');
      });`);
    await run(session, `${ADD_BOOK('Old book', OLD_ATTEMPTS)}`);
    assert.deepEqual(await run(session, STATE), { books: ['Old book'], attempts: OLD_ATTEMPTS, check: 'ok', links: 0 });

    // The kill comes once the restore is inside a transaction, not at a guessed moment.
    await session.execute(`window.__restored = false; window.__inTransaction = false; (async () => {
      const { readBackup, restoreReplace } = await import('/js/data/backup.js');
      const backup = await readBackup(window.__file);
      const transaction = window.__db.transaction.bind(window.__db);
      window.__db.transaction = (fn, opts) => transaction(async (tx) => {
        window.__inTransaction = true;
        return fn(tx);
      }, opts);
      await restoreReplace(window.__db, backup, { appVersion: '0.19.0', platform: 'linux' });
      window.__restored = true;
    })();`);
    await waitFor(() => session.execute('return window.__inTransaction'), { timeout: 120000, what: 'the restore to open its transaction' });
    finishedBeforeKill = await session.execute('return window.__restored');
    pid = programPid(env);
    assert.ok(pid, 'the program holds its name on the session bus');
    process.kill(pid, 'SIGKILL');
  } finally {
    await session.close().catch(() => {});
  }
  await waitFor(() => !programRunning(env) && !existsSync(`/proc/${pid}`), { what: 'the program to end' });

  session = await startSession(env);
  try {
    assert.equal((await open(session)).storage, 'device');
    const after = await run(session, STATE);
    assert.equal(after.check, 'ok');
    assert.equal(after.links, 0);
    const old = { books: ['Old book'], attempts: OLD_ATTEMPTS };
    const fresh = { books: ['New book'], attempts: NEW_ATTEMPTS };
    const found = { books: after.books, attempts: after.attempts };
    assert.ok([old, fresh].some((want) => JSON.stringify(want) === JSON.stringify(found)),
      `old or new records, not ${JSON.stringify(found)} (the restore had ${finishedBeforeKill ? '' : 'not '}finished before the kill)`);
    // A restore that had not committed left no safety copy behind either.
    const points = await run(session, "return (await window.__db.get('SELECT count(*) AS n FROM restore_point')).n");
    assert.equal(points, JSON.stringify(found) === JSON.stringify(fresh) ? 1 : 0);
  } finally {
    await session.close().catch(() => {});
  }
});

const autoFiles = (dir) => {
  try {
    return readdirSync(dir).filter((n) => /^Vemo-auto-\d{4}-\d\d-\d\d-\d{4}\.vemobackup$/.test(n));
  } catch {
    return [];
  }
};

// The program's own main page, set up: its scheduler checks 6 s after it starts.
const mainPageReady = (session) => waitFor(
  () => session.execute("return location.pathname.endsWith('/index.html') && document.documentElement.dataset.ready === '1'")
    .catch(() => false),
  { what: 'the main page' },
);

test('the automatic backup writes a checked file into "Documents/Vemo Backups", and into a kept folder after a restart', async () => {
  const home = newHome();
  const { env } = home;
  const folder = join(home.home, 'Documents', 'Vemo Backups');
  const chosen = join(home.home, 'usb', 'backups');
  let session = await startSession(env);
  try {
    assert.equal((await open(session)).storage, 'device');
    await run(session, `const repos = await import('/js/data/repos.js');
      await repos.completeSetup(window.__db, { trackId: 'science', lang: 'en' });`);
    await run(session, ADD_BOOK('Logged book', 50));
  } finally {
    await session.close().catch(() => {});
  }

  session = await startSession(env);
  try {
    await mainPageReady(session);
    const [name] = await waitFor(() => autoFiles(folder).length > 0 && autoFiles(folder), { timeout: 60000, what: 'an automatic backup' });
    const bytes = gunzipSync(readFileSync(join(folder, name)));
    const lf = bytes.indexOf(0x0a);
    const manifest = JSON.parse(bytes.subarray(0, lf).toString('utf8'));
    assert.equal(createHash('sha256').update(bytes.subarray(lf + 1)).digest('hex'), manifest.checksum.value);
    assert.equal(manifest.counts.attempt, 50);
    // The student picks another folder (as the folder dialog would store it).
    assert.equal((await open(session)).storage, 'device');
    await run(session, `const { setAutoState } = await import('/js/data/auto-backup.js');
      await setAutoState(window.__db, { folder: ${JSON.stringify(chosen)}, label: ${JSON.stringify(chosen)}, lastAt: null });`);
  } finally {
    await session.close().catch(() => {});
  }
  await waitFor(() => !programRunning(env), { what: 'the program to end' });

  // The shell keeps the picked folder allowed across runs.
  mkdirSync(chosen, { recursive: true });
  const config = join(home.home, '.config/app.vemo.desktop');
  mkdirSync(config, { recursive: true });
  writeFileSync(join(config, '.persisted-scope'), JSON.stringify({ version: 1, allowed: [{ kind: 'folder', path: chosen }] }));
  session = await startSession(env);
  try {
    await mainPageReady(session);
    await waitFor(() => autoFiles(chosen).length > 0, { timeout: 60000, what: 'an automatic backup in the kept folder' });
    assert.equal(autoFiles(folder).length, 1, 'the default folder got nothing more');
  } finally {
    await session.close().catch(() => {});
  }
});
