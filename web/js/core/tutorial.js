// The guided tutorial's rules: the topics and their steps, and how the progress record moves.
// Pure: the progress comes in and goes out as plain objects; storing it is the page's business.

export const TUTORIAL_VERSION = 1;

// A step: the route it takes place on, the selectors of what it frames (the first match in document
// order wins; null frames nothing) and its text key. `desktop` steps exist only in the desktop program.
const s = (route, target, text, extra = {}) => Object.freeze({
  route,
  target: target ? Object.freeze(target) : null,
  text,
  desktop: false,
  ...extra,
});

const topic = (id, steps) => Object.freeze({ id, title: `tutT_${id}`, steps: Object.freeze(steps) });

export const TOPICS = Object.freeze([
  topic('books', [
    s('books', ['#book-add', '#book-add-empty'], 'tut_books_1'),
    s('books/new', ['.mode-cards', '.numbering-q', '[data-mode]'], 'tut_books_2'),
    s('books/new', ['#chapter-add'], 'tut_books_3'),
  ]),
  topic('keys', [
    s('answers', ['#ans-books'], 'tut_keys_1'),
    s('answers/books', ['.answers-page .list', '#answers-go-books'], 'tut_keys_2'),
    s('answers/books', ['#answers-ai'], 'tut_keys_3'),
    s('answers/books', ['#answers-import'], 'tut_keys_4'),
  ]),
  topic('log', [
    s('log', ['.log-tabs'], 'tut_log_1'),
    s('log', ['.logger'], 'tut_log_2'),
    s('log', ['[data-a="pause"]', '.lg-pause'], 'tut_log_3'),
    s('home', ['#quick-fab', '#home-quick'], 'tut_log_4'),
    s('home', null, 'tut_log_5_desktop', { desktop: true }),
  ]),
  topic('time', [
    s('timer', ['#tm-start', '.tm-live'], 'tut_time_1'),
    s('timer', ['.tm-modes', '.segmented'], 'tut_time_2'),
    s('planner', ['#pl-add'], 'tut_time_3'),
    // Copying a week is a button of the week view only.
    s('planner/week', ['#pl-copy'], 'tut_time_4'),
  ]),
  topic('exams', [
    s('exams', ['#ex-new'], 'tut_exams_1'),
    s('exams', ['#ex-take'], 'tut_exams_2'),
    s('exams', ['#ex-compare'], 'tut_exams_3'),
  ]),
  topic('stats', [
    s('stats', ['.st-tabs', '[role="tablist"]'], 'tut_stats_1'),
    s('stats', ['.st-filters', '.filters'], 'tut_stats_2'),
    s('stats', ['#st-csv'], 'tut_stats_3'),
    s('ai', ['#an-copy', '#an-prompt'], 'tut_stats_4'),
  ]),
  topic('backup', [
    s('more/backup', ['#bk-make'], 'tut_backup_1'),
    s('more/backup', ['#ab-switch', '#ab-now', '.auto-backup'], 'tut_backup_2'),
    s('more/backup', ['#bk-restore'], 'tut_backup_3'),
  ]),
  topic('share', [
    s('more/share', ['.page-title'], 'tut_share_1'),
    s('more', ['#row-share'], 'tut_share_2'),
  ]),
  topic('settings', [
    s('more', ['.grid.themes'], 'tut_settings_1'),
    s('more', ['.log-settings'], 'tut_settings_2'),
    s('more', ['#row-extras'], 'tut_settings_3'),
    s('more', ['#row-subjects'], 'tut_settings_4'),
  ]),
]);

const TOPIC_IDS = new Set(TOPICS.map((x) => x.id));

export const topicById = (id) => TOPICS.find((x) => x.id === id) ?? null;

const topicOf = (t) => (typeof t === 'string' ? topicById(t) : t);

/** The steps of a topic on a platform ("desktop" for the desktop program). */
export function stepsFor(t, platform) {
  const found = topicOf(t);
  if (!found) return [];
  return found.steps.filter((st) => !st.desktop || platform === 'desktop');
}

const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

/** A cleaned copy of a stored progress record: whatever cannot be trusted is dropped. */
export function readProgress(raw) {
  const rec = isRecord(raw) ? raw : {};
  const done = [];
  if (Array.isArray(rec.done)) {
    for (const id of rec.done) {
      if (typeof id === 'string' && TOPIC_IDS.has(id) && !done.includes(id)) done.push(id);
    }
  }
  const at = {};
  if (isRecord(rec.at)) {
    for (const [id, n] of Object.entries(rec.at)) {
      if (TOPIC_IDS.has(id) && Number.isInteger(n) && n >= 0) at[id] = n;
    }
  }
  return { v: TUTORIAL_VERSION, done, at, offered: rec.offered === true };
}

/** Where a topic starts: its stored step while that still exists on this platform, else the first. */
export function startStep(progress, t, platform) {
  const found = topicOf(t);
  if (!found) return 0;
  const stored = readProgress(progress).at[found.id];
  return stored !== undefined && stored < stepsFor(found, platform).length ? stored : 0;
}

function withDone(p, id) {
  const at = { ...p.at };
  delete at[id];
  return { ...p, done: p.done.includes(id) ? p.done : [...p.done, id], at };
}

/**
 * One move of a walkthrough standing on step `index` of `total`: "next", "back", "skip", "close" or
 * "finish". Answers the new progress and the step to show, or index null when the walkthrough ends.
 */
export function step(progress, topicId, index, kind, total) {
  const p = readProgress(progress);
  if (!TOPIC_IDS.has(topicId)) return { progress: p, index: null };
  const last = Math.max(0, total - 1);
  if (kind === 'finish' || kind === 'skip' || (kind === 'next' && index >= last)) {
    return { progress: withDone(p, topicId), index: null };
  }
  if (kind === 'close') return { progress: { ...p, at: { ...p.at, [topicId]: index } }, index: null };
  let next = index;
  if (kind === 'back') next = Math.max(0, index - 1);
  else if (kind === 'next') next = index + 1;
  else return { progress: p, index };
  return { progress: { ...p, at: { ...p.at, [topicId]: next } }, index: next };
}

/** The topic to continue with: one left half-way, else the first not seen, else null. */
export function nextTopic(progress) {
  const p = readProgress(progress);
  const open = TOPICS.filter((x) => !p.done.includes(x.id));
  return open.find((x) => p.at[x.id] !== undefined) ?? open[0] ?? null;
}

export function shouldOffer(progress) {
  return readProgress(progress).offered !== true;
}
