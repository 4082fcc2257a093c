// The study clock on a fake clock, a fake page and fake dialogs, over an in-memory database.
//
//   const h = await clockHarness({ at: atDayMinute('2026-11-02', 600) });
//   await h.engine.initStudy(h.db);
//   await h.advance(25 * MINUTE);            // timers fire in order; the database answers each
//   h.asked                                   // every question put to the student, newest last
//   h.answer('countdownDoneTitle', 'finish'); // answers the open question with that title's key
//
// `h.sleep(ms)` moves the wall clock without firing anything, as a suspended computer does; the
// timers that were due fire on the next advance.

import { openMemoryDb, createMemoryDriver } from '../support/memory-driver.mjs';
import { fakeClock } from '../app/fake-clock.mjs';
import { createDb } from '../../../web/js/data/queue.js';
import { sharedDriver } from '../../../web/js/data/shared-driver.js';
import { migrate } from '../../../web/js/data/schema.js';
import { createStudyClock } from '../../../web/js/study-clock.js';
import { setLang, t } from '../../../web/js/i18n.js';

const turn = () => new Promise((resolve) => setImmediate(resolve));

// A handle that knows how many of its calls are still out.
function counted(db, counter) {
  const track = (promise) => {
    counter.pending += 1;
    return promise.finally(() => {
      counter.pending -= 1;
    });
  };
  return {
    ...db,
    exec: (sql) => track(db.exec(sql)),
    all: (sql, params) => track(db.all(sql, params)),
    get: (sql, params) => track(db.get(sql, params)),
    run: (sql, params) => track(db.run(sql, params)),
    transaction: (fn, options) => track(db.transaction(fn, options)),
  };
}

export function fakePage({ hidden = false } = {}) {
  const listeners = { visibility: [], unload: [], input: [] };
  const page = {
    hidden: () => hidden,
    onVisibility: (fn) => listeners.visibility.push(fn),
    onUnload: (fn) => listeners.unload.push(fn),
    onInput: (fn) => listeners.input.push(fn),
    setHidden(value) {
      hidden = value;
      for (const fn of listeners.visibility) fn();
    },
    input: () => listeners.input.forEach((fn) => fn()),
    unload: () => listeners.unload.forEach((fn) => fn()),
  };
  return page;
}

// Questions stay open until the test answers them; `auto` answers by title key at once.
function fakeUi(auto) {
  const asked = [];
  const banners = [];
  const put = (kind, title, text, actions) => new Promise((resolve) => {
    const key = Object.keys(auto).find((k) => t(k) === title);
    const question = { kind, title, text, actions, open: true, resolve: (value) => {
      question.open = false;
      resolve(value);
    } };
    asked.push(question);
    if (key !== undefined) question.resolve(auto[key]);
  });
  return {
    asked,
    banners,
    ui: {
      ask: (title, text, actions) => put('ask', title, text, actions),
      confirm: (title, text) => put('confirm', title, text, [{ value: true }, { value: false }]),
      banner: (b) => banners.push(b),
    },
  };
}

export async function clockHarness({ at, db: given = null, hidden = false, auto = {}, lang = 'en' } = {}) {
  setLang(lang);
  const counter = { pending: 0 };
  const raw = given ?? (await openMemoryDb()).db;
  const db = counted(raw, counter);
  // Turns until the database has been idle for a few turns in a row.
  const drain = async () => {
    for (let i = 0, idle = 0; i < 100000 && idle < 4; i += 1) {
      await turn();
      idle = counter.pending === 0 ? idle + 1 : 0;
    }
  };
  const fc = fakeClock({ settle: drain });
  let slept = 0;
  const clock = { now: () => at + slept + fc.now, setTimeout: fc.setTimeout, clearTimeout: fc.clearTimeout };
  const page = fakePage({ hidden });
  const { ui, asked, banners } = fakeUi(auto);
  const notified = [];
  const sounds = [];
  const engine = createStudyClock({
    clock,
    page,
    ui,
    notify: async (n) => {
      notified.push(n);
      return true;
    },
    sound: (name) => sounds.push(name),
  });
  const events = [];
  for (const name of ['change', 'started', 'paused', 'resumed', 'finished', 'discarded', 'alert', 'reminder']) {
    engine.studyBus.addEventListener(name, (e) => events.push({ name, ...(e.detail ?? {}) }));
  }
  const open = () => asked.filter((q) => q.open);
  return {
    db,
    raw,
    engine,
    page,
    asked,
    banners,
    notified,
    sounds,
    events,
    now: clock.now,
    clock,
    drain,
    advance: (ms) => fc.advance(ms),
    sleep: (ms) => {
      slept += ms;
    },
    titles: () => asked.map((q) => q.title),
    open,
    seen: (name) => events.filter((e) => e.name === name),
    // Answers the open question whose title is that key's text.
    async answer(key, value) {
      const question = open().find((q) => q.title === t(key));
      if (!question) throw new Error(`no open question ${key}; asked: ${asked.map((q) => q.title).join(' | ')}`);
      question.resolve(value);
      await drain();
    },
  };
}

// Two database handles over one connection, as the main window and a floating window have.
export async function twoWindows() {
  const driver = await createMemoryDriver();
  const shared = sharedDriver(driver);
  const main = createDb(shared.side('main'));
  const mini = createDb(shared.side('mini-timer'));
  await migrate(main);
  return { main, mini };
}
