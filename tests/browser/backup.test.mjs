// The backup page in Chromium: making a file through the save dialog, restoring one by replace
// and by merge with the study clock following the restored records, going back from a safety
// copy, a damaged file refused with nothing changed, and the automatic backup into the default
// folder and into a picked folder that keeps working after a restart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { ROOT } from './harness.mjs';
import { open, waitForAnswer } from './app-support.mjs';
import { useHarness } from './harness.mjs';
import { addBook, axeViolations, startLogApp, PHYSICS } from './log-support.mjs';
import { TOP, waitToast } from './books-support.mjs';
import { settled } from './waits.mjs';

const h = useHarness();

const DOCS = '/home/student/Documents';
const AUTO_DIR = `${DOCS}/Vemo Backups`;

const count = (page, table) => page.evaluate(
  async (t) => (await globalThis.__vemoProbe.db.get(`SELECT count(*) AS n FROM ${t}`)).n,
  table,
);

async function openBackupPage(page) {
  await page.evaluate(() => { location.hash = '#/more/backup'; });
  await settledPage(page);
}

const settledPage = (page) => page.waitForFunction(() => {
  const el = document.querySelector('#page .backup-page');
  return el && el.getAttribute('aria-busy') === 'false'
    && el.querySelector('.ab-body')?.getAttribute('aria-busy') !== 'true'
    && !document.querySelector('#overlays > .scrim:not(.closing)');
});

// The top pop-up's title once it is the one wanted, and its box done growing in: a control pressed
// while it grows may have moved away from under the press.
async function popupTitled(page, title) {
  try {
    await page.waitForFunction(
      (want) => [...document.querySelectorAll('#overlays > .scrim:not(.closing) .dialog-title')].some((el) => el.textContent === want),
      title,
    );
  } catch (e) {
    const shown = await page.evaluate(() => document.querySelector('#overlays')?.textContent ?? '');
    throw new Error(`no pop-up "${title}"; the overlays show: ${shown}`, { cause: e });
  }
  await settled(page, `${TOP} [role="dialog"]`);
}

async function clickInTop(page, label) {
  await page.locator(`${TOP} button`, { hasText: label }).first().click();
}

// A backup file of the page's records as they are now, put where the open dialog will find it.
const putBackupOfNow = (page, path) => page.evaluate(async (p) => {
  const { makeBackup } = await import('/js/data/backup.js');
  const made = await makeBackup(globalThis.__vemoProbe.db, { appVersion: '0.19.0', platform: 'linux' });
  window.vemoBridgeDouble.putFile(p, made.bytes);
  return made.fileName;
}, path);

test('making a backup saves a gzip file where the student chose and the page says when', async () => {
  const { page, context } = await startLogApp(h);
  await addBook(page, PHYSICS);
  await openBackupPage(page);
  assert.equal(await page.textContent('.bk-last'), 'No backup made yet');
  await page.evaluate((p) => {
    window.vemoBridgeDouble.putFolder(p);
    window.vemoBridgeDouble.queueDialog(`${p}/mine.vemobackup`);
  }, DOCS);
  await page.click('#bk-make');
  await popupTitled(page, 'Make a backup');
  assert.equal(await page.isChecked(`${TOP} #bk-prefs`), true);
  await clickInTop(page, 'Make it');
  await popupTitled(page, 'Backup saved ✓');
  const told = await page.textContent(TOP);
  assert.match(told, /was saved where you chose/);
  assert.match(told, /1 books/);
  const bytes = await page.evaluate((p) => Array.from(window.vemoBridgeDouble.fileBytes(p).subarray(0, 2)), `${DOCS}/mine.vemobackup`);
  assert.deepEqual(bytes, [0x1f, 0x8b]);
  await clickInTop(page, 'OK');
  await settledPage(page);
  assert.equal(await page.textContent('.bk-last'), 'Last backup: today');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a cancelled save logs nothing and shows nothing', async () => {
  const { page, context } = await startLogApp(h);
  await openBackupPage(page);
  await page.evaluate(() => window.vemoBridgeDouble.queueDialog(null));
  await page.click('#bk-make');
  await popupTitled(page, 'Make a backup');
  await clickInTop(page, 'Make it');
  await settledPage(page);
  assert.equal(await count(page, "import_log WHERE kind = 'vemobackup'"), 0);
  assert.equal(await page.textContent('.bk-last'), 'No backup made yet');
  await context.close();
});

test('replace brings the file back, the study clock drops the session the file does not know, and undo goes back', async () => {
  const { page, context } = await startLogApp(h);
  await addBook(page, PHYSICS);
  await putBackupOfNow(page, `${DOCS}/old.vemobackup`);
  await page.evaluate(async () => {
    const { saveBook, listSubjects } = await import('/js/data/repos.js');
    const db = globalThis.__vemoProbe.db;
    const [subject] = await listSubjects(db);
    await saveBook(db, { subjectId: subject.id, title: 'Added later', numbering: 'continuous', qTotal: 10, chapters: [] });
    const clock = await import('/js/study-clock.js');
    await clock.start({ mode: 'stopwatch' });
  });
  assert.ok(await page.evaluate(async () => Boolean((await import('/js/study-clock.js')).runningSession())));
  await openBackupPage(page);
  assert.equal(await page.textContent('.bk-none'), 'Before every restore Vemo keeps a safety copy of your current data (the last two). There are none yet.');

  await page.evaluate((p) => window.vemoBridgeDouble.queueDialog(p), `${DOCS}/old.vemobackup`);
  await page.click('#bk-restore');
  await popupTitled(page, 'What’s in this file?');
  assert.match(await page.textContent(`${TOP} .bk-meta`), /Linux · Vemo 0\.19\.0/);
  await clickInTop(page, 'Replace');
  await popupTitled(page, 'Replace everything?');
  const go = page.locator(`${TOP} button.btn-danger`);
  assert.equal(await go.isDisabled(), true, 'locked until the student ticks that they understand');
  await page.check(`${TOP} .choose-tick`);
  await go.click();
  await popupTitled(page, 'Restored ✓');
  assert.match(await page.textContent(TOP), /Go back to before the restore/);
  await clickInTop(page, 'OK');
  await settledPage(page);

  assert.equal(await count(page, 'book'), 1);
  assert.equal(await count(page, 'study_session'), 0);
  assert.equal(await page.evaluate(async () => (await import('/js/study-clock.js')).runningSession()), null,
    'the clock read the restored records again');
  assert.equal(await page.$$eval('.bk-point', (rows) => rows.length), 1);
  assert.match(await page.textContent('.bk-point .row-title'), /^Before replacing · /);

  await page.click('.bk-point [data-act="undo"]');
  await popupTitled(page, 'Go back?');
  await clickInTop(page, 'Yes, go back');
  await waitToast(page, 'Back to before the restore ✓');
  await settledPage(page);
  assert.equal(await count(page, 'book'), 2);
  assert.equal(await count(page, 'study_session'), 1);
  // The copy was made with the timer running: it comes back stopped at that moment.
  assert.equal(await page.evaluate(async () => (await import('/js/study-clock.js')).activeList().length), 1,
    'the session is back in the clock');
  assert.equal(await page.$$eval('.bk-point', (rows) => rows.length), 0, 'the undo used its safety copy up');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('merging a file into the records it came from says there is nothing to add and changes nothing', async () => {
  const { page, context } = await startLogApp(h);
  await addBook(page, PHYSICS);
  await putBackupOfNow(page, `${DOCS}/same.vemobackup`);
  const before = await count(page, "import_log WHERE direction = 'import'");
  await openBackupPage(page);
  await page.evaluate((p) => window.vemoBridgeDouble.queueDialog(p), `${DOCS}/same.vemobackup`);
  await page.click('#bk-restore');
  await popupTitled(page, 'What’s in this file?');
  await clickInTop(page, 'Only add what’s new');
  await popupTitled(page, 'Add what’s new?');
  const told = await page.textContent(TOP);
  assert.match(told, /there’s nothing to add/);
  assert.match(told, /are already here/);
  assert.equal(await page.locator(`${TOP} button`).count(), 1, 'only OK');
  await clickInTop(page, 'OK');
  await settledPage(page);
  assert.equal(await count(page, "import_log WHERE direction = 'import'"), before);
  assert.equal(await count(page, 'restore_point'), 0);
  await context.close();
});

test('a file changed by one digit is refused with the checksum text and nothing changes', async () => {
  const { page, context } = await startLogApp(h);
  await addBook(page, PHYSICS);
  await page.evaluate(async (p) => {
    const { makeBackup } = await import('/js/data/backup.js');
    const made = await makeBackup(globalThis.__vemoProbe.db, { appVersion: '0.19.0', platform: 'linux', gzip: false });
    const bytes = made.bytes.slice();
    // The last digit of the file (inside the data, after the manifest line).
    for (let i = bytes.length - 1; i > bytes.indexOf(10); i -= 1) {
      if (bytes[i] >= 0x30 && bytes[i] <= 0x39) {
        bytes[i] = bytes[i] === 0x39 ? 0x38 : bytes[i] + 1;
        break;
      }
    }
    window.vemoBridgeDouble.putFile(p, bytes);
  }, `${DOCS}/tampered.vemobackup`);
  await openBackupPage(page);
  await page.evaluate((p) => window.vemoBridgeDouble.queueDialog(p), `${DOCS}/tampered.vemobackup`);
  await page.click('#bk-restore');
  await popupTitled(page, 'This file couldn’t be opened');
  const told = await page.textContent(TOP);
  assert.match(told, /it was changed or damaged later/);
  assert.match(told, /Nothing in your data was changed\./);
  await clickInTop(page, 'OK');
  await settledPage(page);
  assert.equal(await count(page, 'book'), 1);
  await context.close();
});

test('the automatic backup writes into "Vemo Backups" 6 s after start, again a day later for a change, then a picked folder survives a restart', async () => {
  const start = new Date(2026, 2, 3, 10, 0).getTime();
  const { page, context } = await startLogApp(h, { time: start, sync: true });
  await addBook(page, PHYSICS);
  await page.clock.runFor(7000);
  await page.waitForFunction((dir) => window.vemoBridgeDouble.paths().some((p) => p.startsWith(`${dir}/Vemo-auto-`)), AUTO_DIR);
  const autoFiles = () => page.evaluate((dir) => window.vemoBridgeDouble.paths()
    .filter((p) => p.startsWith(dir) && p.endsWith('.vemobackup')), AUTO_DIR);
  assert.equal((await autoFiles()).length, 1);
  assert.match((await autoFiles())[0], /\/Vemo-auto-\d{4}-\d\d-\d\d-\d{4}\.vemobackup$/);
  await addBook(page, { ...PHYSICS, title: 'More physics' });
  // An hour later a change is known but a day has not passed.
  await page.clock.runFor(3600000);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  assert.equal((await autoFiles()).length, 1, 'at most once in 24 hours');
  // The hourly check after a day has passed since the first makes the next, for the change since.
  // An hour at a time, each check over before the next (one still running lets the next pass).
  await page.evaluate(async () => {
    const { syncBus } = await import('/js/sync.js');
    globalThis.__syncRuns = [];
    syncBus.addEventListener('change', (e) => globalThis.__syncRuns.push(e.detail.status));
  });
  for (let hour = 2; hour <= 25; hour += 1) {
    const runs = await page.evaluate(() => globalThis.__syncRuns.length);
    await page.clock.runFor(3600000);
    await page.waitForFunction((n) => globalThis.__syncRuns.length > n, runs);
  }
  assert.deepEqual(await page.evaluate(() => globalThis.__syncRuns.filter((s) => s !== 'notDue')), ['done']);
  assert.equal((await autoFiles()).length, 2);

  await openBackupPage(page);
  assert.equal(await page.textContent('.ab-folder'), AUTO_DIR);
  const picked = '/home/student/Sync/Backups';
  await page.evaluate((p) => {
    window.vemoBridgeDouble.putFolder(p);
    window.vemoBridgeDouble.queueDialog(p);
  }, picked);
  await page.click('#ab-change');
  await page.waitForFunction((p) => window.vemoBridgeDouble.paths().some((x) => x.startsWith(`${p}/Vemo-auto-`)), picked);
  // The section draws again once the forced run is over.
  await page.waitForFunction((p) => document.querySelector('.ab-folder')?.textContent === p
    && document.querySelector('.ab-file'), picked);
  await settledPage(page);

  // A restart: the picked folder stays allowed and in use.
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  await settledPage(page);
  await page.click('#ab-now');
  await waitToast(page, 'Automatic backup saved ✓');
  await settledPage(page);
  assert.ok(await page.$('.ab-file'), 'its automatic backups are listed with a restore button');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('without the desktop program the automatic section holds only its note and Home shows no card for it', async () => {
  for (const [lang, note] of [['en', /^Automatic backups aren't possible here/], ['fa', /^پشتیبان خودکار اینجا ممکن نیست/]]) {
    const { page, context } = await startLogApp(h, { lang, bridge: false, sync: true });
    await openBackupPage(page);
    assert.match(await page.textContent('.bk-auto-section .ab-none'), note);
    assert.equal(await page.locator('.bk-auto-section :is(#ab-switch, #ab-change, #ab-now, .ab-file)').count(), 0);
    await page.evaluate(async () => {
      const { setAutoState } = await import('/js/data/auto-backup.js');
      await setAutoState(globalThis.__vemoProbe.db, { error: { kind: 'failed', at: 1 } });
    });
    assert.equal(await page.evaluate(async () => {
      const { homeAutoCard } = await import('/js/pages/auto-backup.js');
      return homeAutoCard(globalThis.__vemoProbe.db);
    }), null);
    assert.deepEqual(page.errors, []);
    await context.close();
  }
});

test('Home\'s reminder shows with records and no backup, and "Later" puts it away for a week', async () => {
  const { page, context } = await startLogApp(h);
  const mount = () => page.evaluate(async () => {
    const { backupReminderCard } = await import('/js/pages/backup.js');
    const card = await backupReminderCard(globalThis.__vemoProbe.db);
    if (card) document.querySelector('#page .page').prepend(card);
    return card ? card.textContent.replace(/\s+/g, ' ').trim() : null;
  });
  assert.equal(await mount(), null, 'no records, no reminder');
  await addBook(page, PHYSICS);
  assert.equal(await mount(), 'Time for a backup You haven’t made a backup of your data yet. Make one now Later');
  assert.equal(await axeViolations(page).then((v) => v.filter((x) => x.includes('bk-remind'))).then((v) => v.length), 0);
  await page.click('.bk-remind [data-act="later"]');
  await page.waitForFunction(() => !document.querySelector('.bk-remind'));
  await waitForAnswer(page, async () => {
    const row = await globalThis.__vemoProbe.db.get("SELECT value FROM settings WHERE key = 'backupReminder'");
    return Boolean(row);
  });
  assert.equal(await mount(), null, 'dismissed just now');
  await context.close();
});

test('first launch: "I used Vemo before" restores a backup and goes Home with setup done', async () => {
  const context = await h.newContext({ prefs: { lang: 'en' } });
  const page = await context.newPage();
  await open(page, h, '#/welcome');
  const file = [...readFileSync(`${ROOT}/tests/data/backups/plain.vemobackup`)];
  await page.evaluate(([docs, bytes]) => {
    window.vemoBridgeDouble.putFile(`${docs}/old-device.vemobackup`, new Uint8Array(bytes));
    window.vemoBridgeDouble.queueDialog(`${docs}/old-device.vemobackup`);
  }, [DOCS, file]);
  await page.click('#welcome-restore');
  await popupTitled(page, 'What’s in this file?');
  await clickInTop(page, 'Replace');
  await popupTitled(page, 'Replace everything?');
  await page.check(`${TOP} .choose-tick`);
  await page.locator(`${TOP} button.btn-danger`).click();
  await popupTitled(page, 'Restored ✓');
  await clickInTop(page, 'OK');
  await page.waitForFunction(() => location.hash === '#/home');
  const opened = page.evaluate(() => window.vemoBridgeDouble.dialogRequests().at(-1));
  assert.equal((await opened).defaultPath ?? null, null, 'no default folder yet: the dialog starts where it likes');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('the progress box stays through Escape and a click on the backdrop, and its bar keeps between 4 and 100 %', async () => {
  const { page, context } = await startLogApp(h);
  await openBackupPage(page);
  await page.evaluate(async () => {
    const { progressBox } = await import('/js/pages/backup.js');
    window.__box = progressBox('Working');
  });
  const bar = () => page.getAttribute(`${TOP} .progress`, 'aria-valuenow');
  assert.equal(await bar(), '4');
  await page.keyboard.press('Escape');
  await page.mouse.click(5, 5);
  assert.ok(await page.$(`${TOP} .bk-progress`), 'still open');
  const cases = [[0, '4'], [0.5, '50'], [0.996, '100'], [2, '100']];
  for (const [fraction, shown] of cases) {
    await page.evaluate((f) => window.__box.set('Step', f), fraction);
    assert.equal(await bar(), shown, String(fraction));
  }
  assert.equal(await page.textContent(`${TOP} .bk-step`), 'Step');
  await page.evaluate(() => window.__box.close());
  await page.waitForFunction(() => !document.querySelector('#overlays > .scrim'));
  await context.close();
});

test('axe finds nothing on the backup page and its pop-ups in both languages', async () => {
  for (const lang of ['en', 'fa']) {
    const { page, context } = await startLogApp(h, { lang, prefs: { reduceMotion: true } });
    await addBook(page, PHYSICS);
    await putBackupOfNow(page, `${DOCS}/a.vemobackup`);
    await openBackupPage(page);
    const found = {};
    found.page = await axeViolations(page);
    await page.click('#bk-make');
    await page.waitForSelector(`${TOP} #bk-prefs`);
    found.make = await axeViolations(page);
    await page.keyboard.press('Escape');
    await settledPage(page);
    await page.evaluate((p) => window.vemoBridgeDouble.queueDialog(p), `${DOCS}/a.vemobackup`);
    await page.click('#bk-restore');
    await page.waitForSelector(`${TOP} .bk-meta`);
    found.inside = await axeViolations(page);
    await page.locator(`${TOP} button.btn-primary`).click();
    await page.waitForSelector(`${TOP} .bk-two`);
    found.replace = await axeViolations(page);
    await page.keyboard.press('Escape');
    await settledPage(page);
    for (const [where, list] of Object.entries(found)) assert.deepEqual(list, [], `${lang} ${where}`);
    await context.close();
  }
});
