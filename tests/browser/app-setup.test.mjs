import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useHarness } from './harness.mjs';
import { finishSetup, open, subjectNames, visible, watchHooks } from './app-support.mjs';
import { motionEnded } from './waits.mjs';

const h = useHarness();

const SCIENCE_FA = [
  ['specialized', ['زیست‌شناسی', 'شیمی', 'فیزیک', 'ریاضی', 'زمین‌شناسی']],
  ['general', ['ادبیات فارسی', 'عربی', 'دین و زندگی', 'زبان انگلیسی']],
  ['other', []],
];

test('a fresh profile lands on #/welcome for every address, with no navigation', async () => {
  const page = await h.newPage();
  for (const hash of ['', '#/', '#/timer', '#/more/subjects', '#/exams/e1/take', '#/nowhere', '#/welcome']) {
    await open(page, h, hash);
    await page.waitForFunction(() => location.hash === '#/welcome' && document.querySelector('.welcome'));
    assert.equal(await visible(page, '#rail'), false, hash);
    assert.equal(await visible(page, '#welcome-name'), true, hash);
    assert.equal(await page.$('#quick-fab'), null, hash);
  }
  // Inside one page, a new address is replaced, not added to the history.
  const before = await page.evaluate(() => history.length);
  await page.evaluate(() => { location.hash = '#/stats'; });
  await page.waitForFunction(() => location.hash === '#/welcome');
  assert.equal(await page.evaluate(() => history.length), before + 1);
  assert.equal(await page.evaluate(() => [document.documentElement.lang, document.documentElement.dir].join()), 'fa,rtl');
  assert.deepEqual(page.errors, []);
});

test('setup with "science": the subjects in order, the name stored cleaned; setup again adds none', async () => {
  const page = await h.newPage();
  await watchHooks(page);
  await open(page, h);
  await page.waitForSelector('#welcome-name');
  await h.shot(page, 'app-setup-name-fa.png');
  await page.fill('#welcome-name', '  سارا   احمدی ');
  await page.press('#welcome-name', 'Enter');
  await page.waitForSelector('[data-step="track"]:not([hidden])');
  await page.click('.track-card[data-track="science"]');
  await page.waitForSelector('[data-step="subjects"]:not([hidden])');
  const chips = await page.$$eval('.welcome-group', (gs) => gs.map((g) => [g.dataset.category,
    [...g.querySelectorAll('.chip')].map((c) => c.textContent)]));
  assert.deepEqual(chips, SCIENCE_FA.filter(([, names]) => names.length));
  assert.match(await page.textContent('.reassure'), /بیشتر ← درس‌ها/);
  await motionEnded(page);
  await h.shot(page, 'app-setup-subjects-fa.png');

  await page.click('#welcome-start');
  await page.waitForFunction(() => location.hash === '#/home');
  assert.equal(await visible(page, '#rail'), true);
  assert.equal(await page.evaluate(() => document.body.classList.contains('onboarding')), false);

  await page.evaluate(() => { location.hash = '#/more/subjects'; });
  await page.waitForSelector('.subject-row[data-id]');
  assert.deepEqual(await subjectNames(page), SCIENCE_FA);
  await motionEnded(page);
  await h.shot(page, 'app-subjects-fa.png');

  const stored = await page.evaluate(async () => {
    const repos = await import('/js/data/repos.js');
    const db = globalThis.__vemoProbe.db;
    await repos.completeSetup(db, { trackId: 'science', lang: 'fa' });
    return { name: await repos.getSetting(db, 'studentName'), track: await repos.getSetting(db, 'track'),
      count: (await repos.listSubjects(db)).length };
  });
  assert.deepEqual(stored, { name: 'سارا احمدی', track: 'science', count: 9 });

  // After a reload the program opens on Home, and welcome leads there too.
  await open(page, h, '#/welcome');
  await page.waitForFunction(() => location.hash === '#/home');
  assert.equal(await visible(page, '#rail'), true);
  assert.deepEqual(page.errors, []);
});

test('English setup stores English names; "free" adds nothing and says so', async () => {
  const page = await h.newPage({ prefs: { lang: 'en' } });
  await open(page, h);
  await page.waitForSelector('#welcome-name');
  assert.equal(await page.evaluate(() => document.documentElement.dir), 'ltr');
  await h.shot(page, 'app-setup-name-en.png');
  await page.click('#welcome-skip');
  await page.click('.track-card[data-track="free"]');
  assert.match(await page.textContent('.reassure'), /No subjects are added for now; add any subject you like later in More → Subjects\./);
  assert.equal(await page.$$eval('[data-step="subjects"] .chip', (c) => c.length), 0);
  await page.click('#welcome-back');
  await page.waitForSelector('[data-step="track"]:not([hidden])');
  await page.click('.track-card[data-track="math"]');
  await motionEnded(page);
  await h.shot(page, 'app-setup-subjects-en.png');
  await page.click('#welcome-start');
  await page.waitForFunction(() => location.hash === '#/home');
  await page.evaluate(() => { location.hash = '#/more/subjects'; });
  await page.waitForSelector('.subject-row[data-id]');
  const names = await subjectNames(page);
  assert.deepEqual(names[0], ['specialized', ['Basic Mathematics', 'Calculus', 'Geometry', 'Discrete Mathematics',
    'Statistics and Probability', 'Physics', 'Chemistry']]);
  assert.deepEqual(names[1], ['general', ['Persian Literature', 'Arabic', 'Religion and Life', 'English']]);
  assert.equal(await page.textContent('.subject-group[data-category="other"] .subjects-empty'), 'No subjects in this group yet.');
  await motionEnded(page);
  await h.shot(page, 'app-subjects-en.png');
  assert.deepEqual(page.errors, []);
});

test('pressing "Let\'s go" twice quickly runs the setup once', async () => {
  const page = await h.newPage();
  await watchHooks(page);
  await open(page, h);
  await page.click('#welcome-skip');
  await page.click('.track-card[data-track="science"]');
  await page.evaluate(() => {
    const b = document.querySelector('#welcome-start');
    b.click();
    b.click();
  });
  await page.waitForFunction(() => location.hash === '#/home');
  const count = await page.evaluate(async () => {
    const repos = await import('/js/data/repos.js');
    return (await repos.listSubjects(globalThis.__vemoProbe.db)).length;
  });
  assert.equal(count, 9);
  assert.equal(await page.evaluate(async () => (await import('/js/data/repos.js'))
    .getSetting(globalThis.__vemoProbe.db, 'studentName')), null, 'a skipped name stores nothing');
});

test('subjects: add, refuse a duplicate, allow another grade, move within a group, delete', async () => {
  const page = await h.newPage({ prefs: { lang: 'en' }, setUp: { track: 'language' } });
  await open(page, h);
  await finishSetup(page);
  await page.evaluate(() => { location.hash = '#/more/subjects'; });
  await page.waitForSelector('.subject-row[data-id]');

  const add = async (category, name, grade) => {
    await page.click(`.subject-add[data-add="${category}"]`);
    await page.waitForSelector('.subject-form #subject-name');
    await page.fill('.subject-form #subject-name', name);
    if (grade) await page.click(`.subject-grade-field button[data-v="${grade}"]`);
    await page.click('.subject-form [data-act="save"]');
  };
  await add('other', 'Physics', '10');
  await page.waitForFunction(() => !document.querySelector('.scrim:not(.closing) .subject-form'));
  await add('other', 'Physics', '11');
  await page.waitForFunction(() => !document.querySelector('.scrim:not(.closing) .subject-form'));
  await add('other', 'Physics', '10');
  await page.waitForSelector('.subject-form .field-error:not([hidden])');
  assert.equal(await page.textContent('.subject-form .field-error'), 'You already have a subject with this name');
  await page.fill('.subject-form #subject-name', '   ');
  assert.equal(await page.$('.subject-form .field-error:not([hidden])'), null, 'typing clears the message');
  await page.click('.subject-form [data-act="save"]');
  assert.equal(await page.textContent('.subject-form .field-error'), 'Write a name');
  await page.click('.subject-form [data-act="cancel"]');
  await page.waitForFunction(() => !document.querySelector('.scrim:not(.closing)'));

  let groups = Object.fromEntries(await subjectNames(page));
  assert.deepEqual(groups.other, ['Physics', 'Physics']);
  assert.deepEqual(await page.$$eval('.subject-group[data-category="other"] .row-sub', (n) => n.map((x) => x.textContent)),
    ['Grade 10', 'Grade 11']);

  // The first row cannot move up; moving down swaps within the group only.
  const first = '.subject-group[data-category="general"] .subject-row[data-id]:first-child';
  assert.equal(await page.$eval(`${first} [data-act="up"]`, (b) => b.disabled), true);
  await page.click(`${first} [data-act="down"]`);
  await page.waitForFunction(() => document.querySelector('.subject-group[data-category="general"] .row-title').textContent === 'Arabic');
  groups = Object.fromEntries(await subjectNames(page));
  assert.deepEqual(groups.general, ['Arabic', 'Persian Literature', 'Religion and Life', 'English']);
  assert.deepEqual(groups.specialized, ['Specialized English']);

  await page.click('.subject-group[data-category="other"] .subject-row[data-id] [data-act="edit"]');
  await page.waitForSelector('.subject-form [data-act="delete"]');
  await page.click('.subject-form [data-act="delete"]');
  await page.waitForSelector('.scrim:not(.closing) .dialog:not(.subject-form)');
  assert.equal(await page.textContent('.scrim:not(.closing) .dialog-title'), 'Delete «Physics»?');
  assert.equal(await page.textContent('.scrim:not(.closing) .dialog-body'), "It isn't used anywhere yet.");
  await page.click('.scrim:not(.closing) [data-act="confirm"]');
  await page.waitForFunction(() => document.querySelectorAll('.subject-group[data-category="other"] .subject-row[data-id]').length === 1);
  assert.deepEqual(page.errors, []);
});
