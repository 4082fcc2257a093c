// Routes: the text after "#/", its section, and which page draws it. Pure: no DOM, no storage.

// In navigation order. `mood` is the mascot's mood on the section's no-data page.
export const SECTIONS = Object.freeze([
  { id: 'home', icon: 'home', label: 'navHome', mood: null },
  { id: 'log', icon: 'log', label: 'navLogQuestion', mood: 'read' },
  { id: 'answers', icon: 'answers', label: 'navAnswerKeys', mood: 'check' },
  { id: 'books', icon: 'books', label: 'navBooks', mood: 'think' },
  { id: 'exams', icon: 'exams', label: 'navExams', mood: 'peek' },
  { id: 'stats', icon: 'stats', label: 'navStats', mood: 'dance' },
  { id: 'timer', icon: 'timer', label: 'navStudyTimer', mood: 'sleepy' },
  { id: 'planner', icon: 'planner', label: 'navPlanner', mood: 'stretch' },
  { id: 'ai', icon: 'ai', label: 'navAi', mood: 'celebrate' },
  { id: 'more', icon: 'more', label: 'navMore', mood: null },
].map((s) => Object.freeze(s)));

export const PHONE_QUERY = '(max-width: 700px)';
export const PHONE_BAR = Object.freeze(['home', 'log', 'timer', 'planner', 'more']);
export const SHEET_SECTIONS = Object.freeze(['answers', 'books', 'exams', 'stats', 'ai']);

export function sectionById(id) {
  return SECTIONS.find((s) => s.id === id) ?? SECTIONS[0];
}

/** The route of a location hash: without "#" and one leading "/"; empty is "home". */
export function routeOf(hash) {
  let r = String(hash ?? '');
  if (r.startsWith('#')) r = r.slice(1);
  if (r.startsWith('/')) r = r.slice(1);
  return r === '' ? 'home' : r;
}

const within = (route, id) => route === id || route.startsWith(`${id}/`);

/** The section a route belongs to; anything unknown is Home's. */
export function sectionOf(route) {
  return (SECTIONS.find((s) => within(route, s.id)) ?? SECTIONS[0]).id;
}

/** The navigation item lit for a route: on phones a section of the sheet lights "more". */
export function litSection(route, phone) {
  const id = sectionOf(route);
  return phone && SHEET_SECTIONS.includes(id) ? 'more' : id;
}

// A malformed escape ("%E0") stays as typed rather than breaking the page.
export function decodePart(part) {
  try {
    return decodeURIComponent(part);
  } catch {
    return part;
  }
}

const page = (name, args = {}, needsDb = true) => ({ name, args, needsDb });

/** The page of an exam route ("exams" or "exams/…"). */
export function examRoute(route) {
  const cut = route.indexOf('?');
  const path = cut < 0 ? route : route.slice(0, cut);
  const query = cut < 0 ? '' : route.slice(cut + 1);
  const parts = path.split('/').map(decodePart);
  const [, second, third] = parts;
  if (parts.length === 1 || second === '') return page('exams');
  if (second === 'new') return page('examEditor', { from: third || null, id: null });
  if (parts.length === 2 && second === 'import') return page('examImport');
  if (parts.length === 2 && second === 'compare') return page('compare');
  const id = second;
  if (parts.length === 2) return page('exam', { id });
  if (parts.length === 3) {
    if (third === 'edit') return page('examEditor', { id, from: null });
    if (third === 'ai') return page('examAiKey', { examId: id });
    if (third === 'key') return page('examKey', { id, from: query === 'from=answers' ? 'answers' : null });
    if (third === 'take') return page('examTake', { id });
    if (third === 'paper') return page('paperEntry', { id });
  }
  if (third === 'key' && parts.length > 3) {
    return page('examKeyEditor', { examId: id, scope: parts.slice(3).join('/') });
  }
  if (third === 'results' && parts.length === 4 && parts[3] !== '') {
    return page('examResults', { id, sittingId: parts[3], justDone: query === 'done' });
  }
  return page('exam', { id });
}

function answersRoute(route) {
  if (route === 'answers') return page('answers');
  if (route === 'answers/ai') return page('aiKey', { bookId: null });
  // The book id is passed on as written: book ids never hold escapes.
  if (route.startsWith('answers/ai/')) return page('aiKey', { bookId: route.slice('answers/ai/'.length) || null });
  if (route === 'answers/books') return page('answersBooks');
  if (route === 'answers/exams') return page('answersExams');
  if (route === 'answers/exams/ai') return page('examAiKey', { examId: null });
  if (route === 'answers/import') return page('importDestination');
  if (route === 'answers/review') return page('importReview');
  const [bookId, scope] = route.slice('answers/'.length).split('/').map(decodePart);
  if (!bookId) return page('answers');
  return scope ? page('keyEditor', { bookId, scope }) : page('bookKey', { bookId });
}

const FIXED = new Map([
  ['more/subjects', 'subjects'],
  ['more/backup', 'backup'],
  ['more/achievements', 'achievements'],
  ['more/league', 'league'],
  ['log', 'log'],
  ['log/batch', 'batch'],
  ['log/recent', 'recent'],
  ['log/check', 'check'],
  ['log/mistakes', 'mistakes'],
  ['timer', 'timer'],
  ['timer/focus', 'focus'],
  ['timer/history', 'history'],
  ['timer/summary', 'summary'],
  ['planner', 'planner'],
  ['planner/week', 'week'],
  ['ai', 'ai'],
  ['books', 'books'],
]);

const STATS_TABS = new Map([['stats', 'questions'], ['stats/exams', 'exams'], ['stats/time', 'time']]);

// The main page of a section, for an address inside it that names no page.
const SECTION_MAIN = new Map([
  ['home', page('home')],
  ['log', page('log')],
  ['answers', page('answers')],
  ['books', page('books')],
  ['exams', page('exams')],
  ['stats', page('stats', { tab: 'questions' })],
  ['timer', page('timer')],
  ['planner', page('planner')],
  ['ai', page('ai')],
]);

/**
 * The page for a route: `{ name, args, section }`, or `name` "noData" when the route's page needs
 * the database and there is none. `hasDb` says whether the database is open.
 */
export function resolveRoute(route, { hasDb }) {
  const section = sectionOf(route);
  const chosen = pageFor(route, section);
  if (chosen.needsDb && !hasDb) {
    // Without data the More section still has its own pages.
    if (section === 'more') return { name: 'more', args: {}, section };
    return { name: 'noData', args: { section }, section };
  }
  return { name: chosen.name, args: chosen.args, section };
}

function pageFor(route, section) {
  if (route === 'welcome') return page('welcome', {}, false);
  if (route === 'more/gallery') return page('gallery', {}, false);
  if (route === 'more/extras') return page('extras', {}, false);
  if (route === 'more/tutorial') return page('tutorial', {}, false);
  if (route === 'more/share' || route.startsWith('more/share?')) {
    return page('share', { query: route.startsWith('more/share?') ? route.slice('more/share?'.length) : '' });
  }
  if (FIXED.has(route)) return page(FIXED.get(route));
  if (STATS_TABS.has(route)) return page('stats', { tab: STATS_TABS.get(route) });
  if (route.startsWith('answers/') || route === 'answers') return answersRoute(route);
  if (section === 'exams') return examRoute(route);
  if (route.startsWith('books/')) {
    const rest = route.slice('books/'.length);
    return page('bookEditor', { id: rest === 'new' || rest === '' ? null : decodePart(rest) });
  }
  if (section === 'more') return page('more', {}, false);
  return SECTION_MAIN.get(section) ?? page('home');
}

// The editors, the exam sheet and the logger pages have no room for the quick-log button.
export const NO_QUICK_LOG = Object.freeze([
  /^exams\/new/,
  /^exams\/import$/,
  /^exams\/[^/]+\/(edit|take|paper|key\/.+)$/,
  /^welcome$/,
  /^log/,
  /^timer\/focus$/,
  /^books\//,
  /^answers\/[^/]+\/[^/]+$/,
  /^answers\/(review|import|ai)/,
  /^more\/gallery$/,
]);

export function quickLogAllowed(route) {
  return !NO_QUICK_LOG.some((re) => re.test(route));
}

/** True while an exam is being taken (the answer sheet is on screen). */
export function takingExam(route) {
  return /^exams\/[^/?]+\/take(\?|$)/.test(route);
}
