// The statistics section: three tabs (questions and books, exams, study time) with visible filters
// remembered per tab on this device, removable chips, cards, hand-drawn charts with tables beside
// them, and the CSV export. The numbers come from js/data/stats; this page only draws them. A load
// that a newer one overtook never draws.

import { digits, getLang, t } from '../i18n.js';
import { button, esc, h, icon, toast } from '../ui.js';
import { TIME_OPS, accuracy, activeChips, avgTime, emptyFilters, improvement, normalizeFilters, ratio, removeChip } from '../core/stats.js';
import { isoDay, jalaliText, parseJalaliDate } from '../core/study.js';
import { now } from '../core/ids.js';
import { anyAttempt, questionNames, questionStats } from '../data/stats.js';
import { openQuickLog } from '../components/logger.js';
import { hBars, lineChart, wireTips } from '../components/charts.js';
import {
  asTable, block, card, cards, count, emptyState, longDay, noMatch, note, pct, pctOf, questionLabel, secText, shortDay,
  smallNote, table,
} from './stats-format.js';
import { loadExamTab, loadTimeTab } from './stats-tabs.js';
import { openCsvExport } from './csv-dialog.js';
import { FILTERS_KEY, allFilters, saveFilters } from './stats-memory.js';

export { FILTERS_KEY, allFilters, openCsvExport };

const TAB_ROUTES = { questions: 'stats', exams: 'stats/exams', time: 'stats/time' };
const TAB_LABELS = { questions: 'stTabQuestions', exams: 'stTabExams', time: 'stTabTime' };

// ---- the page

let seq = 0;

export function statsPage({ db, addMascot, tab = 'questions' }) {
  const id = ++seq;
  const chips = Object.keys(TAB_ROUTES).map((k) => `<a class="chip" href="#/${TAB_ROUTES[k]}"${k === tab ? ' aria-current="page"' : ''}>${esc(t(TAB_LABELS[k]))}</a>`).join('');
  const el = h(`<div class="page stats-page" data-tab="${esc(tab)}">
    <div class="page-head">
      <h1 class="page-title">${esc(t('navStats'))}</h1>
      <span class="spacer"></span>
      ${button(t('stCsv'), { kind: 'ghost', iconName: 'download', cls: 'btn-sm st-csv', attrs: 'id="st-csv"' })}
    </div>
    <nav class="st-tabs" aria-label="${esc(t('navStats'))}">${chips}</nav>
    <details class="card st-filter-card filters"${globalThis.matchMedia?.('(max-width: 700px)').matches ? '' : ' open'}>
      <summary><span>${esc(t('stFilters'))}</span> <span class="badge st-filter-count"></span></summary>
      <div class="st-fields"></div>
    </details>
    <div class="st-chips"></div>
    <div class="st-content" aria-live="polite" aria-busy="false" data-load="0" data-draws="0"></div>
  </div>`);
  const fieldsEl = el.querySelector('.st-fields');
  const chipsEl = el.querySelector('.st-chips');
  const content = el.querySelector('.st-content');
  const state = {
    db,
    tab,
    addMascot,
    filters: allFilters()[tab],
    draft: null,
    names: null,
    examOptions: null,
    drill: { subject: undefined, book: undefined },
    load: 0,
    pending: false,
    uid: (name) => `st${id}-${name}`,
    el,
  };
  state.draft = tab === 'questions' ? { ...state.filters.time } : null;

  const apply = (next) => {
    state.filters = normalizeFilters(tab, next);
    saveFilters(tab, state.filters);
    if (state.pending) return;
    state.pending = true;
    // After the current event: a field losing focus may report while another control's change runs.
    setTimeout(() => {
      state.pending = false;
      redraw();
    }, 0);
  };
  state.apply = apply;

  function drawChips() {
    const list = activeChips(tab, state.filters);
    el.querySelector('.st-filter-count').textContent = list.length ? digits(list.length) : '';
    chipsEl.innerHTML = list.length === 0 ? '' : list.map((c) => {
      const label = chipLabel(state, c);
      return `<button type="button" class="chip st-chip" data-chip="${esc(c.key)}" aria-label="${esc(t('stRemoveFilter', { name: label }))}">`
        + `<span>${esc(label)}</span>${icon('close')}</button>`;
    }).join('') + button(t('stClearAll'), { kind: 'ghost', cls: 'btn-sm', attrs: 'data-act="clear-all"' });
  }

  function redraw() {
    drawFields(state, fieldsEl);
    drawChips();
    load();
  }
  state.redrawFields = () => {
    drawFields(state, fieldsEl);
    drawChips();
  };

  async function load() {
    const my = ++state.load;
    content.dataset.load = String(my);
    content.classList.add('st-loading');
    content.setAttribute('aria-busy', 'true');
    const latest = () => my === state.load;
    try {
      let draw;
      if (tab === 'questions') draw = await loadQuestions(state, latest);
      else if (tab === 'exams') draw = await loadExamTab(state, latest);
      else draw = await loadTimeTab(state, latest);
      if (!latest() || !draw) return;
      content.replaceChildren(...draw);
      content.dataset.draws = String(Number(content.dataset.draws) + 1);
      content.dataset.drawn = String(my);
    } catch (e) {
      if (latest()) content.replaceChildren(h(`<div class="card empty"><strong class="empty-title">${esc(t('errGeneric', { error: e?.message ?? String(e) }))}</strong></div>`));
    } finally {
      if (latest()) {
        content.classList.remove('st-loading');
        content.setAttribute('aria-busy', 'false');
      }
    }
  }
  state.reload = load;

  el.addEventListener('click', (e) => {
    const chip = e.target.closest('[data-chip]');
    if (chip) {
      apply(removeChip(tab, state.filters, chip.dataset.chip));
      if (chip.dataset.chip === 'time' && state.draft) state.draft = { op: '', a: null, b: null };
      return;
    }
    if (e.target.closest('[data-act="clear-all"]')) {
      if (state.draft) state.draft = { op: '', a: null, b: null };
      apply(emptyFilters(tab));
      return;
    }
    if (e.target.closest('.st-csv')) {
      openCsvExport({ db });
      return;
    }
    const open = e.target.closest('[data-open]');
    if (open) {
      const [bookId, chapterId, number] = JSON.parse(open.dataset.open);
      openQuickLog({ db, preset: { bookId, chapterId, number } });
      return;
    }
    const drill = e.target.closest('[data-drill]');
    if (drill) {
      drillTo(state, JSON.parse(drill.dataset.drill));
      return;
    }
    const link = e.target.closest('[data-href]');
    if (link) globalThis.location.hash = link.dataset.href;
  });
  el.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    const row = e.target.closest('tr[data-drill], tr[data-href]');
    if (row && e.target === row) row.click();
  });
  wireTips(el);
  drawFields(state, fieldsEl);
  drawChips();
  load();
  return el;
}

// ---- chips

function nameOf(state, kind, value) {
  if (value === '-') return t('noSubject');
  const n = state.names;
  const found = kind === 'subjectId' ? n?.subjects.find((s) => s.id === value)?.name
    : kind === 'bookId' ? n?.books.find((b) => b.id === value)?.title
      : kind === 'chapterId' ? n?.chapters.find((c) => c.id === value)?.title
        : kind === 'examId' ? state.examOptions?.exams.find((x) => x.id === value)?.name : null;
  return found ?? '…';
}

const dayOrOpen = (d) => (d ? longDay(d) : '…');
const OPTION_KEYS = {
  result: { correct: 'resultCorrect', wrong: 'resultWrong', skipped: 'resultSkipped', waiting: 'stWaitingOpt' },
  guessed: { yes: 'stGuessedYes', no: 'stGuessedNo' },
  source: { key: 'stSourceKey', self: 'stSourceSelf' },
  attempt: { first: 'stFirst', repeat: 'stRepeat' },
  reviewed: { yes: 'stReviewedYes', no: 'stReviewedNo' },
  numbering: { continuous: 'exNumContinuous', booklets: 'exNumBooklets', per_subject: 'exNumPerSubject' },
  mode: { app: 'stModeApp', paper: 'exModePaper' },
};

function chipLabel(state, { key, value }) {
  if (key === 'date') {
    return value.preset === 'custom' ? t('stChipCustom', { from: dayOrOpen(value.fromDay), to: dayOrOpen(value.toDay) }) : t(`stPreset_${value.preset}`);
  }
  if (['subjectId', 'bookId', 'chapterId', 'examId'].includes(key)) return nameOf(state, key, value);
  if (key === 'topic') return t('stChipTopic', { v: value });
  if (OPTION_KEYS[key]) return t(OPTION_KEYS[key][value]);
  if (key === 'time') {
    if (value.op === 'unknown') return t('stTimeUnknown');
    return t(`stChipTime_${value.op}`, { a: value.a, b: value.b });
  }
  if (key === 'pub') return t('stChipPub', { from: dayOrOpen(value.from), to: dayOrOpen(value.to) });
  if (key === 'subjects') return t('stChipSubjects', { v: value.map((s) => nameOf(state, 'subjectId', s)).join('، ') });
  if (key === 'text') return t('stChipText', { v: value });
  return String(value);
}

// ---- filter fields

const opt = (value, label, chosen) => `<option value="${esc(value)}"${String(chosen) === String(value) ? ' selected' : ''}>${esc(label)}</option>`;

export function selectField(state, name, label, options, value) {
  const fid = state.uid(name);
  return `<div class="field"><label for="${fid}">${esc(label)}</label><select id="${fid}" class="input" data-f="${esc(name)}">`
    + opt('', t('stAll'), value) + options.map(([v, l]) => opt(v, l, value)).join('') + '</select></div>';
}

export function textField(state, name, label, value, { placeholder = '', max = 60, dir = '' } = {}) {
  const fid = state.uid(name);
  return `<div class="field"><label for="${fid}">${esc(label)}</label>`
    + `<input type="text" id="${fid}" class="input" data-f="${esc(name)}" value="${esc(value ?? '')}" maxlength="${max}"`
    + `${placeholder ? ` placeholder="${esc(placeholder)}"` : ''}${dir ? ` dir="${dir}"` : ''} autocomplete="off">`
    + `<span class="field-error" hidden></span></div>`;
}

const jalaliValue = (iso) => (iso ? digits(jalaliText(iso)) : '');

function dateFields(state) {
  const d = state.filters.date;
  const title = state.tab === 'exams' ? t('stDateTaken') : t('stDate');
  let html = selectField(state, 'preset', title, ['today', 'week', 'month', '30d', 'custom'].map((p) => [p, t(`stPreset_${p}`)]), d.preset === 'all' ? '' : d.preset);
  if (d.preset === 'custom') {
    html += textField(state, 'fromDay', t('stFrom'), jalaliValue(d.fromDay), { placeholder: digits('1405/08/01'), max: 12 });
    html += textField(state, 'toDay', t('stTo'), jalaliValue(d.toDay), { placeholder: digits('1405/08/30'), max: 12 });
  }
  return html;
}

function questionFields(state) {
  const f = state.filters;
  const n = state.names;
  if (!n) return '';
  let html = selectField(state, 'subjectId', t('stSubject'), [...n.subjects.map((s) => [s.id, s.name]), ['-', t('noSubject')]], f.subjectId);
  const books = n.books.filter((b) => !f.subjectId || (f.subjectId === '-' ? b.subjectId === null : b.subjectId === f.subjectId));
  html += selectField(state, 'bookId', t('stBook'), books.map((b) => [b.id, b.title]), f.bookId);
  if (f.bookId) html += selectField(state, 'chapterId', t('stChapter'), n.chapters.filter((c) => c.bookId === f.bookId).map((c) => [c.id, c.title]), f.chapterId);
  const topics = [...new Set(n.topics.filter((x) => !f.bookId || x.bookId === f.bookId).map((x) => x.topic))];
  if (topics.length) html += selectField(state, 'topic', t('stTopic'), topics.map((x) => [x, x]), f.topic);
  html += selectField(state, 'result', t('stResult'), Object.entries(OPTION_KEYS.result).map(([v, k]) => [v, t(k)]), f.result);
  for (const [name, label] of [['guessed', 'stGuessed'], ['source', 'stSource'], ['attempt', 'stAttempt'], ['reviewed', 'stReviewed']]) {
    html += selectField(state, name, t(label), Object.entries(OPTION_KEYS[name]).map(([v, k]) => [v, t(k)]), f[name]);
  }
  const draft = state.draft;
  html += selectField(state, 'timeOp', t('stTime'), TIME_OPS.map((op) => [op, t(`stTime${op[0].toUpperCase()}${op.slice(1)}`)]), draft.op);
  if (draft.op && draft.op !== 'unknown') {
    html += textField(state, 'timeA', draft.op === 'between' ? t('stSecondsFrom') : t('stSeconds'), draft.a ?? '', { max: 8 });
    if (draft.op === 'between') html += textField(state, 'timeB', t('stSecondsTo'), draft.b ?? '', { max: 8 });
  }
  html += textField(state, 'text', t('stTextQuestions'), f.text, { placeholder: t('stTextPlaceholder') });
  return html;
}

function examFields(state) {
  const f = state.filters;
  const o = state.examOptions;
  if (!o) return '';
  return selectField(state, 'examId', t('stExam'), o.exams.map((x) => [x.id, x.name]), f.examId)
    + selectField(state, 'provider', t('stProvider'), o.providers.map((p) => [p, p]), f.provider)
    + textField(state, 'pubFrom', t('stPubFrom'), jalaliValue(f.pubFrom), { placeholder: digits('1405/01/01'), max: 12 })
    + textField(state, 'pubTo', t('stPubTo'), jalaliValue(f.pubTo), { placeholder: digits('1405/12/29'), max: 12 })
    + selectField(state, 'numbering', t('stNumbering'), Object.entries(OPTION_KEYS.numbering).map(([v, k]) => [v, t(k)]), f.numbering)
    + selectField(state, 'mode', t('stMode'), Object.entries(OPTION_KEYS.mode).map(([v, k]) => [v, t(k)]), f.mode)
    + selectField(state, 'subject', t('stSubject'), o.subjects.map((s) => [s, s]), f.subject);
}

function timeFields(state) {
  const f = state.filters;
  const subjects = [...(state.names?.subjects ?? []).map((s) => [s.id, s.name]), ['-', t('noSubject')]];
  const toggles = subjects.map(([sid, name]) => `<button type="button" class="chip st-toggle" data-subject="${esc(sid)}" aria-pressed="${f.subjects.includes(sid) ? 'true' : 'false'}">${esc(name)}</button>`).join('');
  return `<div class="field st-subjects" role="group" aria-label="${esc(t('stSubjects'))}"><span class="field-label">${esc(t('stSubjects'))}</span><div class="st-toggles">${toggles}</div></div>`
    + textField(state, 'text', t('stTextSessions'), f.text, { placeholder: t('stTextPlaceholder') });
}

function drawFields(state, root) {
  const active = document.activeElement;
  const focused = root.contains(active) ? active.dataset.f ?? active.dataset.subject : null;
  const body = state.tab === 'questions' ? questionFields(state) : state.tab === 'exams' ? examFields(state) : timeFields(state);
  root.innerHTML = `<div class="st-field-row">${dateFields(state)}${body}</div>`;
  if (!root.dataset.wired) {
    root.dataset.wired = '1';
    root.addEventListener('change', (e) => fieldChanged(state, e.target));
    root.addEventListener('click', (e) => {
      const toggle = e.target.closest('[data-subject]');
      if (!toggle) return;
      const s = toggle.dataset.subject;
      const list = state.filters.subjects.includes(s) ? state.filters.subjects.filter((x) => x !== s) : [...state.filters.subjects, s];
      state.apply({ ...state.filters, subjects: list });
    });
  }
  if (focused) root.querySelector(`[data-f="${focused}"], [data-subject="${focused}"]`)?.focus({ preventScroll: true });
}

function badDate(input) {
  const msg = input.closest('.field')?.querySelector('.field-error');
  input.setAttribute('aria-invalid', 'true');
  if (msg) {
    msg.textContent = t('stBadDate');
    msg.hidden = false;
    if (!msg.id) msg.id = `${input.id}-err`;
    input.setAttribute('aria-describedby', msg.id);
  }
  toast(t('stBadDate'));
}

function fieldChanged(state, input) {
  const name = input.dataset?.f;
  if (!name) return;
  const f = structuredClone(state.filters);
  const value = input.value;
  if (name === 'preset') {
    f.date = { preset: value || 'all', fromDay: value === 'custom' ? f.date.fromDay : '', toDay: value === 'custom' ? f.date.toDay : '' };
  } else if (['fromDay', 'toDay', 'pubFrom', 'pubTo'].includes(name)) {
    const iso = parseJalaliDate(value);
    if (Number.isNaN(iso)) {
      badDate(input);
      return;
    }
    if (name === 'fromDay' || name === 'toDay') f.date[name] = iso ?? '';
    else f[name] = iso ?? '';
  } else if (name === 'timeOp' || name === 'timeA' || name === 'timeB') {
    const d = state.draft;
    if (name === 'timeOp') {
      d.op = value;
      if (!value || value === 'unknown') [d.a, d.b] = [null, null];
    } else d[name === 'timeA' ? 'a' : 'b'] = value === '' ? null : value;
    f.time = { ...d };
  } else {
    f[name] = value;
    if (name === 'subjectId') Object.assign(f, { bookId: '', chapterId: '', topic: '' });
    if (name === 'bookId') Object.assign(f, { chapterId: '', topic: '' });
  }
  state.apply(f);
}

// ---- the question tab

async function loadQuestions(state, latest) {
  if (!state.names) {
    const names = await questionNames(state.db);
    if (!latest()) return null;
    state.names = names;
    state.redrawFields();
  }
  const stats = await questionStats(state.db, state.filters, { today: isoDay(now()) });
  if (!latest()) return null;
  if (stats.attempts === 0) {
    const any = await anyAttempt(state.db);
    if (!latest()) return null;
    return [any ? noMatch() : emptyState({ title: t('stEmptyQTitle'), body: t('stEmptyQBody'), label: t('navLogQuestion'), href: '#/log', addMascot: state.addMascot })];
  }
  state.stats = stats;
  return [h(`<div class="st-body">${questionTab(state, stats)}</div>`)];
}

const one = (n) => digits((Math.round(n * 10) / 10).toFixed(1).replace(/\.0$/, ''));

function accCard(title, counts) {
  const r = accuracy(counts);
  return card(title, pct(r), pctOf(r), smallNote(r));
}

function questionTab(state, s) {
  const avg = avgTime(s.time);
  const html = [];
  const c = [
    card(t('stAttempts'), count(s.attempts), t('stAttemptsHint')),
    card(t('stUnique'), count(s.unique), t('stUniqueHint', { n: one(s.attempts / Math.max(1, s.unique)) })),
    accCard(t('stAccKey'), s.key),
    accCard(t('stAccSelf'), s.self),
    card(t('stAvgTime'), secText(avg.avgMs), avg.known ? t('stCoverage', { k: count(avg.known), n: count(avg.total) }) : t('stNoTimes')),
  ];
  if (s.waiting) {
    c.push(card(t('stWaiting'), count(s.waiting), t('stWaitingHint'), `<a class="btn btn-ghost btn-sm" href="#/log/check"><span>${esc(t('stCheckNow'))}</span></a>`));
  }
  html.push(cards(c));
  html.push(note(t('stAttemptsVsUnique')) + (s.waiting ? note(t('stHiddenNote', { n: count(s.waiting) })) : ''));
  const seen = s.all.correct + s.all.wrong + s.all.skipped;
  const row = (key, cls, v) => ({ label: t(key), value: v, cls, text: t('stCountPct', { n: count(v), p: pct(ratio(v, seen)) }) });
  html.push(block(t('stDist'), seen > 0
    ? hBars([row('resultCorrect', 'ok', s.all.correct), row('resultWrong', 'bad', s.all.wrong), row('resultSkipped', 'skip', s.all.skipped)], { max: seen })
      + note(t('stDistNote', { n: count(seen), g: count(s.guessed.total) }))
    : note(t('stOnlyWaiting'))));
  html.push(block(t('stDrill'), drillTable(state, s.tree), 'st-drill'));
  html.push(block(t('stAccOverTime'), weeksChart(s.weeks)));
  html.push(block(t('stSlowest'), slowest(state, s)));
  html.push(block(t('stRepeated'), repeated(state, s)));
  html.push(block(t('stImprove'), improve(s.pairs)));
  html.push(`<div class="st-side">${block(t('stGuesses'), guesses(s))}${block(t('stReview'), review(s))}</div>`);
  return html.join('');
}

function drillTo(state, to) {
  state.drill = to;
  const host = state.stats && state.el.querySelector('.st-drill');
  if (!host) return;
  const fresh = h(block(t('stDrill'), drillTable(state, state.stats.tree), 'st-drill'));
  host.replaceWith(fresh);
  fresh.querySelector('.st-crumbs button:last-of-type, tr[data-drill]')?.focus({ preventScroll: true });
}

function drillTable(state, tree) {
  const { subject, book } = state.drill;
  const level = subject === undefined ? 'subject' : book === undefined ? 'book' : 'chapter';
  const rows = tree.filter((r) => (level === 'subject' || r.subjectId === subject) && (level !== 'chapter' || r.bookId === book));
  const groups = new Map();
  const keyOf = (r) => (level === 'subject' ? r.subjectId : level === 'book' ? r.bookId : r.chap);
  for (const r of rows) {
    const k = keyOf(r);
    const g = groups.get(k) ?? { key: k, attempts: 0, unique: 0, correct: 0, wrong: 0, sumMs: 0, known: 0 };
    for (const f of ['attempts', 'unique', 'correct', 'wrong', 'sumMs', 'known']) g[f] += r[f];
    groups.set(k, g);
  }
  const list = [...groups.values()].sort((a, b) => b.attempts - a.attempts);
  const name = (k) => {
    if (level === 'subject') return k === null ? t('noSubject') : state.names?.subjects.find((x) => x.id === k)?.name ?? '…';
    if (level === 'book') return state.names?.books.find((x) => x.id === k)?.title ?? '…';
    return k === null ? t('stNoChapter') : state.names?.chapters.find((x) => x.id === k)?.title ?? '…';
  };
  const crumbs = [`<button type="button" class="btn btn-ghost btn-sm" data-drill="${esc(JSON.stringify({}))}">${esc(t('stAllSubjects'))}</button>`];
  if (subject !== undefined) {
    const sName = subject === null ? t('noSubject') : state.names?.subjects.find((x) => x.id === subject)?.name ?? '…';
    crumbs.push(`<button type="button" class="btn btn-ghost btn-sm" data-drill="${esc(JSON.stringify({ subject }))}">${esc(sName)}</button>`);
  }
  if (book !== undefined) crumbs.push(`<span class="st-crumb">${esc(state.names?.books.find((x) => x.id === book)?.title ?? '…')}</span>`);
  const bar = `<nav class="st-crumbs" aria-label="${esc(t('stDrill'))}">${crumbs.join('<span aria-hidden="true"> › </span>')}</nav>`;
  if (list.length === 0) return bar + note(t('stNothingHere'));
  const body = list.map((g) => {
    const acc = accuracy(g);
    const accText = `${pct(acc)} ${t('stOfN', { n: count(acc.base) })}${acc.small ? ` · ${t('stSmallShort')}` : ''}`;
    const avg = avgTime({ sumMs: g.sumMs, known: g.known, total: g.attempts });
    return [esc(name(g.key)), esc(count(g.attempts)), esc(count(g.unique)), esc(accText),
      esc(`${secText(avg.avgMs)} ${t('stOfNofM', { k: count(g.known), n: count(g.attempts) })}`)];
  });
  const next = (g) => (level === 'subject' ? { subject: g.key } : { subject, book: g.key });
  return bar + table([t(`stLevel_${level}`), t('stAttempts'), t('stUnique'), t('stAccuracy'), t('stAvgTime')], body, {
    rowAttrs: (i) => (level === 'chapter' ? '' : ` tabindex="0" class="st-link" data-drill="${esc(JSON.stringify(next(list[i])))}"`),
  });
}

function weeksChart(weeks) {
  if (weeks.length < 2) return note(t('stNeedTwoWeeks'));
  const points = weeks.map((w) => {
    const r = accuracy(w);
    return { label: shortDay(w.week), value: r.value, tip: t('stWeekTip', { w: longDay(w.week), v: r.base ? `${pct(r)} · ${pctOf(r)}` : t('stNoBase') }) };
  });
  const chart = lineChart(points, { min: 0, max: 100, fmt: (v) => `${v}${getLang() === 'fa' ? '\u066a' : '%'}`, digits, ariaLabel: t('stAccOverTime') });
  const rows = weeks.map((w) => {
    const r = accuracy(w);
    return [esc(longDay(w.week)), esc(pct(r)), esc(count(r.base))];
  });
  return chart + asTable(table([t('stWeekOf'), t('stAccuracy'), t('stAnswersCol')], rows));
}

function chapterTitle(state, id) {
  return id ? state.names?.chapters.find((c) => c.id === id)?.title ?? null : null;
}

const openButton = (r) => button(t('stOpenInLogger'), { kind: 'ghost', cls: 'btn-sm', attrs: `data-open="${esc(JSON.stringify([r.bookId, r.chapterId, r.number]))}"` });

function slowest(state, s) {
  if (s.slowest.length === 0) return note(t('stNoTimes'));
  const items = s.slowest.map((r) => `<li class="st-q"><span>${esc(questionLabel({ bookTitle: r.bookTitle, chapterTitle: chapterTitle(state, r.chap), number: digits(r.number) }))}</span>`
    + `<span class="st-q-val">${esc(secText(r.durationMs))}</span>${openButton(r)}</li>`).join('');
  return `<ol class="st-qlist">${items}</ol>${note(t('stSlowestNote', { k: count(s.time.known), n: count(s.time.total) }))}`;
}

function repeated(state, s) {
  if (s.repeated.length === 0) return note(t('stNoRepeated'));
  const items = s.repeated.map((r) => `<li class="st-q"><span>${esc(questionLabel({ bookTitle: r.bookTitle, chapterTitle: chapterTitle(state, r.chap), number: digits(r.number) }))}</span>`
    + `<span class="st-q-val">${esc(t('stWrongTimes', { w: count(r.wrong), n: count(r.tries) }))}</span>${openButton(r)}</li>`).join('');
  return note(t('stRepeatedHint', { n: count(s.repeatedTotal) })) + `<ol class="st-qlist">${items}</ol>`;
}

function improve(pairs) {
  const imp = improvement(pairs);
  if (imp.questions === 0) return note(t('stNoRepeats'));
  const n = imp.questions;
  const bar = (key, cls, v) => ({ label: t(key), value: v, cls, text: count(v) });
  return `<p class="st-imp"><span>${esc(t('stImpFirst'))}: <strong>${esc(pct(imp.first))}</strong></span> → `
    + `<span>${esc(t('stImpLatest'))}: <strong>${esc(pct(imp.latest))}</strong></span></p>`
    + note(t('stImpBase', { n: count(n) })) + smallNote(imp.first)
    + hBars([bar('stImpImproved', 'ok', imp.improved), bar('stImpWorse', 'bad', imp.worse), bar('stImpStayedRight', 'ok', imp.stayedRight), bar('stImpStayedNot', 'skip', imp.stayedNotRight)], { max: n });
}

function guesses(s) {
  const g = s.guessed;
  if (g.total === 0) return note(t('stNoGuesses'));
  const r = accuracy(g);
  return `<p class="st-big">${esc(count(g.total))}</p>${note(t('stGuessCount'))}`
    + `<p>${esc(t('stGuessRight', { v: `${pct(r)} · ${pctOf(r)}` }))}</p>${smallNote(r)}`
    + (g.hidden ? note(t('stHiddenNote', { n: count(g.hidden) })) : '');
}

function review(s) {
  const { mistakes, reviewed } = s.review;
  if (mistakes === 0) return note(t('stNoMistakes'));
  return `<p>${esc(t('stReviewLine', { r: count(reviewed), n: count(mistakes), p: pct(ratio(reviewed, mistakes)) }))}</p>`
    + hBars([{ label: t('stReviewedYes'), value: reviewed, cls: 'ok', text: count(reviewed) }, { label: t('stReviewedNo'), value: mistakes - reviewed, cls: 'bad', text: count(mistakes - reviewed) }], { max: mistakes })
    + `<a class="btn btn-ghost btn-sm" href="#/log/mistakes"><span>${esc(t('logTabMistakes'))}</span></a>`;
}

