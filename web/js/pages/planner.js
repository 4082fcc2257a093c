// The planner: a day view and a Saturday-to-Friday week view, the task editor, the task cards with
// their progress and actions (shared with Home), moving tasks by dialog or by dragging in the week
// grid, and copying a week to the next. Every change reloads the plan reminders.

import { digits, getLang, t } from '../i18n.js';
import { button, choose, dialog, esc, icon, progressBar, toast } from '../ui.js';
import { getPrefs } from '../prefs.js';
import { PHONE_QUERY } from '../router.js';
import { activeList, loadReminders, start } from '../study-clock.js';
import { WEEKDAYS, formatJalali, isoToJalali } from '../core/jalali.js';
import {
  addDays, dayStart, fmtClock, isoDay, jalaliText, parseClock, parseJalaliDate, weekDays, weekStart,
} from '../core/study.js';
import { NOTES_MAX, REMINDER_CHOICES, TITLE_MAX, sortDay } from '../core/planner.js';
import { parseWhole } from '../core/numbers.js';
import { NUMBERING } from '../core/question.js';
import { getBook, listBooks, listSubjects } from '../data/repos.js';
import {
  copyWeekTasks, deleteTask, getTask, listTasks, rescheduleTask, saveTask, setTaskStatus, taskSessionCount,
} from '../data/planner.js';
import { openQuickLog } from '../components/logger.js';
import { cheer, hoursText, sentenceText } from './timer.js';
import { followChanges, refusalText, sectionFrame } from './section-frame.js';
import { dayChipsHtml, formDialog } from './form-dialog.js';

export { getTask };

const TABS = [
  { key: 'planTabDay', route: 'planner' },
  { key: 'planTabWeek', route: 'planner/week' },
];
const MINI = { kind: 'todo', label: 'miniTodoOpenBtn', hint: 'miniTodoOpenBtnHint' };
const PLAN_CODES = ['badDay', 'badStart', 'badPlanned', 'badTarget', 'noTitle', 'reminderNeedsStart', 'badReminder',
  'badStatus', 'task_invalid', 'notFound'];
// Sunday first, as Date.getDay counts.
const SHORT_WEEKDAYS = {
  fa: ['یک', 'دو', 'سه', 'چهار', 'پنج', 'جمعه', 'شنبه'],
  en: ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'],
};
const STATUS_KEYS = { doing: 'planStatusDoing', done: 'planStatusDone', skipped: 'planStatusSkipped' };
const MASCOT = { size: 90, mood: 'stretch' };
const TARGET_CHARS = 4;

const failText = (e) => refusalText('planProblem_', PLAN_CODES, e);
const isOpenTask = (task) => task.status !== 'done' && task.status !== 'skipped';
const sessionOf = (task) => activeList().find((s) => s.planTaskId === task.id) ?? null;
const weekdayOf = (iso) => new Date(dayStart(iso)).getDay();
const longDay = (iso) => formatJalali(dayStart(iso), { lang: getLang(), style: 'long' });
const shortDay = (iso) => formatJalali(dayStart(iso), { lang: getLang(), style: 'short' });
const monthDay = (iso) => digits(isoToJalali(iso).jd);
let seq = 0;
const uid = (name) => `${name}-${++seq}`;

// ---- the task card

/** The markup of one task card; `compact` in the week grid and on Home. */
export function taskCardHtml(task, { compact = false } = {}) {
  const titleId = uid('task');
  const open = isOpenTask(task);
  const line = [task.startMin !== null && task.startMin !== undefined ? digits(fmtClock(task.startMin)) : '',
    task.subjectName, task.bookTitle, task.chapterTitle].filter(Boolean).join(' · ');
  const badge = STATUS_KEYS[task.status] ? `<span class="badge neutral task-status">${esc(t(STATUS_KEYS[task.status]))}</span>` : '';
  const parts = [];
  const progress = task.progress ?? { ms: 0, questions: 0, timeRatio: null, questionRatio: null };
  if (!compact) {
    if (task.plannedMin > 0) {
      const label = sentenceText(t('planTimeProgress', { done: hoursText(progress.ms), plan: hoursText(task.plannedMin * 60000) }));
      parts.push(`<div class="task-progress">${progressBar(progress.timeRatio, label)}<span class="small muted">${esc(label)}</span></div>`);
    } else if (progress.ms > 0) {
      parts.push(`<span class="small muted">${esc(sentenceText(t('planTimeOnly', { done: hoursText(progress.ms) })))}</span>`);
    }
    if (task.questionTarget > 0) {
      const label = t('planQProgress', { done: progress.questions, target: task.questionTarget });
      parts.push(`<div class="task-progress">${progressBar(progress.questionRatio, label)}<span class="small muted">${esc(label)}</span></div>`);
    }
    if (task.notes) parts.push(`<p class="small task-notes">${esc(task.notes)}</p>`);
  }
  const about = `aria-describedby="${titleId}"`;
  const act = (name, key, iconName, kind = 'ghost') => (compact
    ? `<button type="button" class="icon-btn" data-act="${name}" aria-label="${esc(t(key))}" title="${esc(t(key))}" ${about}>${icon(iconName)}</button>`
    : button(t(key), { kind, cls: 'btn-sm', iconName, attrs: `data-act="${name}" ${about}` }));
  const actions = [
    open ? act('start', sessionOf(task) ? 'planOpenTimer' : 'planStart', 'play', 'secondary') : '',
    compact ? '' : act('quick', 'quickLogTitle', 'log'),
    open ? act('done', 'planMarkDone', 'check') : '',
    act('more', 'planMore', 'more'),
  ].join('');
  const cls = ['card', 'task-card', `status-${task.status}`, compact ? 'compact' : ''].filter(Boolean).join(' ');
  return `<div class="${esc(cls)}" data-id="${esc(task.id)}" role="group" aria-labelledby="${titleId}"${compact ? ' draggable="true"' : ''}>`
    + `<div class="row task-head"><strong class="task-title" id="${titleId}">${esc(task.title)}</strong>${badge}</div>`
    + (line ? `<span class="task-line">${esc(line)}</span>` : '')
    + parts.join('')
    + `<div class="row task-actions">${actions}</div></div>`;
}

// ---- card actions

/** Runs a card action; true when something changed and the caller should redraw. */
export async function taskAction({ db, task, action, mascot = null }) {
  try {
    return await runTaskAction({ db, task, action, mascot });
  } catch (e) {
    toast(failText(e));
    return true;
  }
}

async function runTaskAction({ db, task, action, mascot }) {
  const own = sessionOf(task);
  if (action === 'start') {
    if (own) {
      location.hash = '#/timer';
      return false;
    }
    const book = task.bookId ? await getBook(db, task.bookId) : null;
    const chapterId = book?.numbering === NUMBERING.PER_CHAPTER ? task.chapterId : null;
    const started = await start({ mode: 'stopwatch', planTaskId: task.id, subjectId: task.subjectId, bookId: task.bookId, chapterId });
    if (started) location.hash = '#/timer';
    return Boolean(started);
  }
  if (action === 'quick') {
    openQuickLog({ db, preset: task.bookId ? { bookId: task.bookId, chapterId: task.chapterId } : null, studySessionId: own?.id ?? null });
    return false;
  }
  if (action === 'done') {
    await setTaskStatus(db, task.id, 'done');
    cheer(mascot, { taskDone: true });
    return true;
  }
  if (action !== 'more') return false;
  const live = task.status === 'todo' || task.status === 'doing';
  const answer = await choose(task.title, '', [
    { label: t('planEdit'), value: 'edit' },
    { label: t('planMove'), value: 'move' },
    live ? { label: t('planSkip'), value: 'skip' } : { label: t('planReopen'), value: 'reopen' },
    { label: t('actionDelete'), value: 'delete', kind: 'danger' },
  ]);
  if (answer === 'skip' || answer === 'reopen') {
    await setTaskStatus(db, task.id, answer === 'skip' ? 'skipped' : 'todo');
    return true;
  }
  if (answer === 'edit') return taskEditor({ db, task });
  if (answer === 'move') return moveDialog({ db, task });
  if (answer !== 'delete') return false;
  const linked = await taskSessionCount(db, task.id);
  const body = [t('planDeleteBody', { title: task.title }), linked > 0 ? t('planDeleteSessions', { count: linked }) : '']
    .filter(Boolean).join(' ');
  if (!(await dialog(t('planDeleteTitle'), body, { confirm: t('actionDelete'), danger: true }))) return false;
  await deleteTask(db, task.id);
  toast(t('planDeleted'));
  await loadReminders();
  return true;
}

// Moves the task to `day`; a task that no longer exists is a failure, never "Moved".
async function moveTask(db, task, day) {
  try {
    await rescheduleTask(db, task.id, day);
  } catch (e) {
    toast(failText(e));
    return false;
  }
  await loadReminders().catch(() => {});
  toast(t('planMoved', { day: longDay(day) }));
  return true;
}

function moveDialog({ db, task }) {
  return new Promise((resolve) => {
    const today = isoDay(Date.now());
    const dayId = uid('mv-day');
    const chips = dayChipsHtml(today, Array.from({ length: 7 }, (_, i) => {
      const day = addDays(today, i);
      return [i === 0 ? t('dayToday') : i === 1 ? t('dayTomorrow') : `${WEEKDAYS[getLang()][weekdayOf(day)]} ${monthDay(day)}`, i];
    }), task.day);
    let moved = false;
    const form = formDialog({
      cls: 'move-dialog',
      title: t('planMoveTitle', { title: task.title }),
      body: `<div class="row mv-days">${chips}</div>
        <div class="field"><label for="${dayId}">${esc(t('planDayTyped'))}</label>
          <input id="${dayId}" class="fd-day ltr num" type="text" maxlength="10" autocomplete="off" value="${esc(digits(jalaliText(task.day)))}"></div>`,
      submitLabel: t('planMove'),
      onClose: () => resolve(moved),
      onSubmit: async () => {
        const day = parseJalaliDate(form.$('.fd-day').value);
        if (day === null || Number.isNaN(day)) {
          toast(t('planBadDay'));
          return;
        }
        moved = await moveTask(db, task, day);
        form.close();
      },
    });
    const group = form.$('.mv-days');
    group.setAttribute('role', 'group');
    group.setAttribute('aria-labelledby', form.box.getAttribute('aria-labelledby'));
  });
}

// ---- the task editor

/** The create or edit dialog; true when saved. */
export function taskEditor({ db, task = null, day = null }) {
  return new Promise((resolve) => {
    const editing = Boolean(task);
    const today = isoDay(Date.now());
    const ids = Object.fromEntries(['name', 'subject', 'book', 'chapter', 'day', 'start', 'planned', 'target', 'remind', 'notes']
      .map((k) => [k, uid(`te-${k}`)]));
    const text = (id, cls, key, value, { max, placeholder = '', mode = 'text' } = {}) => `<div class="field">`
      + `<label for="${id}">${esc(t(key))}</label><input id="${id}" class="${cls}" type="text" inputmode="${mode}"`
      + ` maxlength="${max}" autocomplete="off" placeholder="${esc(placeholder)}" value="${esc(value ?? '')}"></div>`;
    const remind = [`<option value="">${esc(t('planRemindNone'))}</option>`]
      .concat(REMINDER_CHOICES.map((m) => `<option value="${m}"${task?.remindMin === m ? ' selected' : ''}>${esc(t('planRemindBefore', { min: m }))}</option>`))
      .join('');
    const hasStart = task?.startMin !== null && task?.startMin !== undefined;
    const body = `${text(ids.name, 'te-title', 'planTitle', task?.title, { max: TITLE_MAX, placeholder: t('planTitleAuto') })}
        <div class="row te-row">
          <div class="field"><label for="${ids.subject}">${esc(t('timerSubject'))}</label><select id="${ids.subject}" class="te-subject"></select></div>
          <div class="field"><label for="${ids.book}">${esc(t('timerBook'))}</label><select id="${ids.book}" class="te-book"></select></div>
          <div class="field te-chapter-field" hidden><label for="${ids.chapter}">${esc(t('logChapter'))}</label><select id="${ids.chapter}" class="te-chapter"></select></div>
        </div>
        <div class="row te-days">${dayChipsHtml(today, [[t('dayToday'), 0], [t('dayTomorrow'), 1], [t('dayAfter'), 2]])}</div>
        <div class="row te-row">
          ${text(ids.day, 'fd-day ltr num', 'planDay', digits(jalaliText(task?.day ?? day ?? today)), { max: 10 })}
          ${text(ids.start, 'te-start ltr num', 'planStartTime', hasStart ? digits(fmtClock(task.startMin)) : '', { max: 5, placeholder: digits('16:00') })}
        </div>
        <div class="row te-row">
          ${text(ids.planned, 'te-planned num', 'planPlanned', task?.plannedMin ? digits(task.plannedMin) : '', { max: 4, mode: 'numeric' })}
          ${text(ids.target, 'te-target num', 'planTarget', task?.questionTarget ? digits(task.questionTarget) : '', { max: TARGET_CHARS, mode: 'numeric' })}
          <div class="field"><label for="${ids.remind}">${esc(t('planRemind'))}</label><select id="${ids.remind}" class="te-remind">${remind}</select></div>
        </div>
        <p class="small muted">${esc(t(getPrefs().notifications ? 'planRemindHonest' : 'planRemindHonestOff'))}</p>
        <div class="field"><label for="${ids.notes}">${esc(t('timerNotes'))}</label>
          <textarea id="${ids.notes}" class="te-notes" rows="2" maxlength="${NOTES_MAX}">${esc(task?.notes ?? '')}</textarea></div>`;
    let subjects = [];
    let books = [];
    let chosen = { subjectId: task?.subjectId ?? null, bookId: task?.bookId ?? null, chapterId: task?.chapterId ?? null };
    let saved = false;

    function readDraft($) {
      const dayValue = parseJalaliDate($('.fd-day').value);
      if (dayValue === null || Number.isNaN(dayValue)) return { problem: 'badDay' };
      const startMin = parseClock($('.te-start').value);
      if (Number.isNaN(startMin)) return { problem: 'badStart' };
      const plannedMin = parseWhole($('.te-planned').value);
      if (Number.isNaN(plannedMin)) return { problem: 'badPlanned' };
      const questionTarget = parseWhole($('.te-target').value);
      if (Number.isNaN(questionTarget)) return { problem: 'badTarget' };
      const remindText = $('.te-remind').value;
      return {
        draft: {
          title: $('.te-title').value,
          ...chosen,
          day: dayValue,
          startMin,
          plannedMin,
          questionTarget,
          remindMin: remindText === '' ? null : Number(remindText),
          notes: $('.te-notes').value,
          status: task?.status ?? 'todo',
        },
      };
    }

    const form = formDialog({
      cls: 'task-editor',
      title: t(editing ? 'planEditTitle' : 'planAddTitle'),
      body,
      submitLabel: t('actionSave'),
      onClose: () => resolve(saved),
      onSubmit: async () => {
        const read = readDraft(form.$);
        if (read.problem) {
          form.showError(t(`planProblem_${read.problem}`));
          return;
        }
        try {
          await saveTask(db, read.draft, task?.id ?? null);
        } catch (err) {
          form.showError(failText(err));
          return;
        }
        saved = true;
        await loadReminders().catch(() => {});
        form.close();
        toast(t('planSaved'));
      },
    });
    const { $ } = form;
    const options = (items, value, empty) => `<option value="">${esc(empty)}</option>`
      + items.map((i) => `<option value="${esc(i.id)}"${i.id === value ? ' selected' : ''}>${esc(i.label)}</option>`).join('');

    function drawPickers() {
      $('.te-subject').innerHTML = options(subjects.map((s) => ({ id: s.id, label: s.name })), chosen.subjectId, t('noSubject'));
      const own = books.filter((b) => !chosen.subjectId || b.subjectId === chosen.subjectId || b.id === chosen.bookId);
      $('.te-book').innerHTML = options(own.map((b) => ({ id: b.id, label: b.title })), chosen.bookId, t('noBook'));
      const chapters = books.find((b) => b.id === chosen.bookId)?.chapters ?? [];
      $('.te-chapter-field').hidden = chapters.length === 0;
      $('.te-chapter').innerHTML = options(chapters.map((c) => ({ id: c.id, label: c.title })), chosen.chapterId, t('planAnyChapter'));
    }

    Promise.all([listSubjects(db), listBooks(db, { includeArchived: true })]).then(([s, b]) => {
      subjects = s;
      books = b;
      drawPickers();
    }).catch((e) => toast(failText(e)));
    setTimeout(() => $('.te-title')?.focus(), 30);

    form.box.addEventListener('change', (e) => {
      const el = e.target;
      if (el.classList.contains('te-subject')) chosen = { subjectId: el.value || null, bookId: chosen.bookId, chapterId: null };
      else if (el.classList.contains('te-book')) chosen = { ...chosen, bookId: el.value || null, chapterId: null };
      else if (el.classList.contains('te-chapter')) chosen.chapterId = el.value || null;
      else return;
      drawPickers();
    });
  });
}

// ---- the frame shared by both views

// The head, the mascot, a navigation row and the host of the cards.
function plannerFrame({ route, cls, addMascot, navCls, hostCls }) {
  const add = button(t('planAdd'), { iconName: 'plus', attrs: 'id="pl-add"' });
  const frame = sectionFrame({ title: 'navPlanner', route, tabs: TABS, mini: MINI, cls, tools: add });
  const mascot = typeof addMascot === 'function' ? addMascot(MASCOT) : null;
  if (mascot) frame.mascotSlot.appendChild(mascot.root);
  frame.body.innerHTML = `<div class="row ${navCls}"></div><div class="${hostCls}"></div>`;
  // A draw reads the tasks, then paints them unless a newer draw began meanwhile.
  let drawSeq = 0;
  const drawer = (read, paint) => () => frame.track((async () => {
    const mine = ++drawSeq;
    let list;
    try {
      list = await read();
    } catch (e) {
      toast(failText(e));
      return;
    }
    if (mine === drawSeq) paint(list);
  })());
  return { ...frame, mascot, drawer, navEl: frame.body.firstElementChild, host: frame.body.lastElementChild };
}

const navButton = (act, key, flip) => `<button type="button" class="icon-btn" data-nav="${act}" aria-label="${esc(t(key))}"`
  + ` title="${esc(t(key))}">${icon('chevron', flip)}</button>`;

const emptyCard = (key, day) => `<div class="card empty pl-empty"><strong class="empty-title">${esc(t(key))}</strong>`
  + `${button(t('planAdd'), { kind: 'secondary', iconName: 'plus', attrs: `data-add="${esc(day)}"` })}</div>`;

// Card actions by click, for a host whose tasks are `tasksNow()`.
function wireCards(host, { db, tasksNow, mascot, redraw }) {
  host.addEventListener('click', async (e) => {
    const btn = e.target instanceof Element ? e.target.closest('.task-card [data-act]') : null;
    if (!btn) return;
    const id = btn.closest('.task-card').dataset.id;
    const task = tasksNow().find((x) => x.id === id);
    if (!task) return;
    const act = btn.dataset.act;
    if (await taskAction({ db, task, action: act, mascot })) {
      await redraw();
      host.querySelector(`.task-card[data-id="${CSS.escape(id)}"] [data-act="${act}"]`)?.focus({ preventScroll: true });
    }
  });
}

// ---- the day view

export function plannerPage({ db, addMascot }) {
  const frame = plannerFrame({ route: 'planner', cls: 'planner-page', addMascot, navCls: 'pl-daynav', hostCls: 'stack pl-day' });
  const { mascot, navEl, host } = frame;
  const today = () => isoDay(Date.now());
  let day = today();
  let tasks = [];

  function drawNav() {
    const name = day === today() ? `${t('dayToday')} · ${longDay(day)}` : longDay(day);
    navEl.innerHTML = navButton('prev', 'planPrevDay', 'flip-back') + `<h2 class="pl-dayname">${esc(name)}</h2>`
      + navButton('next', 'planNextDay', 'flip-rtl')
      + (day === today() ? '' : button(t('dayToday'), { kind: 'ghost', cls: 'btn-sm', attrs: 'data-nav="today"' }));
  }

  const draw = frame.drawer(async () => sortDay(await listTasks(db, day)), (list) => {
    tasks = list;
    drawNav();
    host.innerHTML = tasks.length
      ? tasks.map((task) => taskCardHtml(task)).join('')
      : emptyCard(day === today() ? 'planEmptyToday' : 'planEmptyDay', day);
  });

  navEl.addEventListener('click', (e) => {
    const btn = e.target instanceof Element ? e.target.closest('[data-nav]') : null;
    if (!btn) return;
    const where = btn.dataset.nav;
    day = where === 'today' ? today() : addDays(day, where === 'prev' ? -1 : 1);
    draw().then(() => (navEl.querySelector(`[data-nav="${where}"]`) ?? navEl.querySelector('[data-nav="next"]'))?.focus({ preventScroll: true }));
  });
  const addFor = async (forDay) => {
    if (await taskEditor({ db, day: forDay })) await draw();
  };
  frame.el.querySelector('#pl-add').addEventListener('click', () => addFor(day));
  host.addEventListener('click', (e) => {
    const add = e.target instanceof Element ? e.target.closest('[data-add]') : null;
    if (add) addFor(add.dataset.add);
  });
  wireCards(host, { db, tasksNow: () => tasks, mascot, redraw: draw });
  followChanges(frame.el, draw);
  draw();
  return frame.el;
}

// ---- the week view

export function weekPage({ db, addMascot }) {
  const copy = button(t('planCopyWeek'), { kind: 'secondary', iconName: 'copyweek', attrs: 'id="pl-copy"' });
  const frame = plannerFrame({ route: 'planner/week', cls: 'week-page', addMascot, navCls: 'pl-weeknav', hostCls: 'pl-week' });
  const { mascot, navEl, host } = frame;
  const today = () => isoDay(Date.now());
  let first = weekStart(today());
  let picked = today();
  let tasks = [];
  let dragId = null;

  const narrow = () => matchMedia(PHONE_QUERY).matches;
  const tasksOf = (d) => tasks.filter((x) => x.day === d);

  function pickInWeek() {
    const days = weekDays(first);
    if (!days.includes(picked)) picked = days.includes(today()) ? today() : first;
  }

  function drawNav() {
    navEl.innerHTML = navButton('prev', 'planPrevWeek', 'flip-back')
      + `<h2 class="pl-weekname">${esc(t('planWeekOf', { from: shortDay(first), to: shortDay(addDays(first, 6)) }))}</h2>`
      + navButton('next', 'planNextWeek', 'flip-rtl') + '<span class="spacer"></span>' + copy;
  }

  function wideHtml() {
    const columns = weekDays(first).map((d) => {
      const isToday = d === today();
      const headId = uid('wd');
      const cards = sortDay(tasksOf(d)).map((task) => taskCardHtml(task, { compact: true })).join('');
      return `<section class="week-day${isToday ? ' today' : ''}" data-day="${esc(d)}" aria-labelledby="${headId}">`
        + `<h3 class="week-day-head" id="${headId}"${isToday ? ' aria-current="date"' : ''}>`
        + `<span>${esc(WEEKDAYS[getLang()][weekdayOf(d)])}</span> <span class="small muted">${esc(shortDay(d))}</span></h3>`
        + cards
        + `<button type="button" class="icon-btn week-add" data-add="${esc(d)}" aria-label="${esc(t('planAdd'))}"`
        + ` title="${esc(t('planAdd'))}" aria-describedby="${headId}">${icon('plus')}</button></section>`;
    }).join('');
    return `<div class="week-grid">${columns}</div><p class="small muted pl-drag-hint">${esc(t('planDragHint'))}</p>`;
  }

  function narrowHtml() {
    const tabs = weekDays(first).map((d) => {
      const has = tasksOf(d).length > 0;
      const isToday = d === today();
      return `<button type="button" class="chip week-tab${isToday ? ' today' : ''}" data-pick="${esc(d)}"`
        + ` aria-pressed="${d === picked ? 'true' : 'false'}"${isToday ? ' aria-current="date"' : ''} aria-label="${esc(longDay(d))}">`
        + `<span>${esc(SHORT_WEEKDAYS[getLang()][weekdayOf(d)])}</span><span>${esc(monthDay(d))}</span>`
        + `${has ? '<span class="week-dot" aria-hidden="true"></span>' : ''}</button>`;
    }).join('');
    const list = sortDay(tasksOf(picked));
    return `<div class="row week-tabs">${tabs}</div><div class="stack pl-day">`
      + (list.length ? list.map((task) => taskCardHtml(task)).join('') : emptyCard('planEmptyDay', picked)) + '</div>';
  }

  const draw = frame.drawer(() => {
    pickInWeek();
    return listTasks(db, first, addDays(first, 6));
  }, (list) => {
    tasks = list;
    drawNav();
    host.innerHTML = narrow() ? narrowHtml() : wideHtml();
  });

  async function copyWeek() {
    if (!(await dialog(t('planCopyWeek'), t('planCopyBody'), { confirm: t('planCopyGo') }))) return;
    let added;
    try {
      added = await copyWeekTasks(db, first);
    } catch (e) {
      toast(failText(e));
      return;
    }
    toast(added > 0 ? t('planCopied', { count: added }) : t('planCopiedNone'));
    await loadReminders().catch(() => {});
    first = addDays(first, 7);
    await draw();
  }

  navEl.addEventListener('click', (e) => {
    const btn = e.target instanceof Element ? e.target.closest('button') : null;
    if (!btn) return;
    if (btn.id === 'pl-copy') {
      frame.track(copyWeek()).then(() => navEl.querySelector('#pl-copy')?.focus({ preventScroll: true }));
      return;
    }
    const where = btn.dataset.nav;
    if (!where) return;
    first = addDays(first, where === 'prev' ? -7 : 7);
    draw().then(() => navEl.querySelector(`[data-nav="${where}"]`)?.focus({ preventScroll: true }));
  });
  const addFor = async (forDay) => {
    if (await taskEditor({ db, day: forDay })) await draw();
  };
  frame.el.querySelector('#pl-add').addEventListener('click', () => addFor(picked));
  host.addEventListener('click', (e) => {
    const target = e.target instanceof Element ? e.target : null;
    const add = target?.closest('[data-add]');
    if (add) {
      addFor(add.dataset.add);
      return;
    }
    const tab = target?.closest('[data-pick]');
    if (tab) {
      picked = tab.dataset.pick;
      draw().then(() => host.querySelector(`[data-pick="${picked}"]`)?.focus({ preventScroll: true }));
    }
  });
  wireCards(host, { db, tasksNow: () => tasks, mascot, redraw: draw });

  // -- dragging in the wide grid: only a card dragged from this page is taken.
  const columnAt = (e) => (e.target instanceof Element ? e.target.closest('.week-day') : null);
  const unmark = () => {
    for (const el of host.querySelectorAll('.drop-on')) el.classList.remove('drop-on');
  };
  host.addEventListener('dragstart', (e) => {
    const card = e.target instanceof Element ? e.target.closest('.task-card.compact') : null;
    if (!card) return;
    dragId = card.dataset.id;
    e.dataTransfer.setData('text/plain', dragId);
    e.dataTransfer.effectAllowed = 'move';
    card.classList.add('dragging');
  });
  host.addEventListener('dragend', () => {
    dragId = null;
    unmark();
    for (const el of host.querySelectorAll('.dragging')) el.classList.remove('dragging');
  });
  host.addEventListener('dragover', (e) => {
    const column = columnAt(e);
    if (!column || dragId === null) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'move';
    if (!column.classList.contains('drop-on')) {
      unmark();
      column.classList.add('drop-on');
    }
  });
  host.addEventListener('dragleave', (e) => {
    const column = columnAt(e);
    if (column && !column.contains(e.relatedTarget)) column.classList.remove('drop-on');
  });
  host.addEventListener('drop', async (e) => {
    const column = columnAt(e);
    if (!column) return;
    e.preventDefault();
    unmark();
    const id = e.dataTransfer.getData('text/plain');
    const own = dragId;
    dragId = null;
    if (own === null || id !== own) return;
    const task = tasks.find((x) => x.id === id);
    const day = column.dataset.day;
    if (!task || task.day === day) return;
    if (await frame.track(moveTask(db, task, day))) await draw();
  });

  draw();
  return frame.el;
}
