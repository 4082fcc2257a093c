// The bodies of the small timer and today's tasks. Each answers `{ el, draw }`; the window draws
// it once and again after every change of the data.

import { digits, t } from './i18n.js';
import { button, esc, h } from './ui.js';
import { activeList, display, fmtTimer, onSecond, runningSession } from './study-clock.js';
import { listTasks, setTaskStatus } from './data/planner.js';
import { fmtClock, isoDay } from './core/study.js';

// A timer button whose command brought no change by then (it failed at the main window, was
// answered "no" there, or wrote nothing) can be pressed again.
export const COMMAND_WAIT_MS = 10000;

const ignore = () => {};
const quietly = (promise) => Promise.resolve(promise).catch(ignore);
export const sendToMain = (events, event, payload) => {
  try {
    return Promise.resolve(events.emitTo('main', event, payload));
  } catch (e) {
    return Promise.reject(e);
  }
};

// ---- the small timer

export function timerView({ events }) {
  const el = h('<div class="mini-timer-view"></div>');
  let stopTicking = ignore;

  el.addEventListener('click', (e) => {
    const btn = e.target.closest('button[data-cmd]');
    if (!btn || btn.disabled) return;
    btn.disabled = true;
    const again = setTimeout(() => {
      btn.disabled = false;
    }, COMMAND_WAIT_MS);
    const id = btn.dataset.id || null;
    sendToMain(events, 'vemo-timer', { cmd: btn.dataset.cmd, id }).catch(() => {
      clearTimeout(again);
      btn.disabled = false;
    });
  });

  function block(session, running) {
    const name = session.subjectName || session.taskTitle || t('noSubject');
    const line = running ? name : `${name} · ${t('miniPaused')}`;
    const cmd = (key, command, kind) => button(t(key), {
      kind, cls: 'btn-sm', attrs: `data-cmd="${command}" data-id="${esc(session.id)}"`,
    });
    const first = running ? cmd('timerPause', 'pause', 'ghost') : cmd('timerResume', 'resume', 'primary');
    return `<div class="mini-session card ${running ? 'running' : 'paused'}" data-id="${esc(session.id)}">`
      + `<div class="row-sub mini-session-name">${esc(line)}</div>`
      + `<div class="mini-digits${running ? '' : ' paused'}" aria-hidden="true">--:--</div>`
      + `<div class="row mini-actions">${first}${cmd('timerFinish', 'finish', 'ghost')}</div></div>`;
  }

  function paint(at) {
    for (const session of activeList()) {
      const digitsEl = el.querySelector(`.mini-session[data-id="${CSS.escape(session.id)}"] .mini-digits`);
      if (!digitsEl) continue;
      const shown = display(session, at);
      digitsEl.textContent = digits(fmtTimer(shown.remaining ?? shown.ms));
    }
  }

  function draw() {
    stopTicking();
    stopTicking = ignore;
    const sessions = activeList();
    if (sessions.length === 0) {
      el.innerHTML = `<p class="muted">${esc(t('miniTimerNone'))}</p>`
        + button(t('miniTimerOpen'), { iconName: 'timer', attrs: 'data-cmd="open"' });
      return;
    }
    const running = runningSession();
    const ordered = running ? [running, ...sessions.filter((s) => s.id !== running.id)] : sessions;
    el.innerHTML = ordered.map((s) => block(s, s === running)).join('');
    paint(Date.now());
    if (running) stopTicking = onSecond(paint);
  }

  return { el, draw };
}

// ---- today's tasks

export function todoView({ db, events }) {
  const el = h('<div class="mini-todo-view"></div>');
  let drawing = false;
  let again = false;

  el.addEventListener('change', async (e) => {
    const box = e.target.closest('input[type="checkbox"][data-id]');
    if (!box) return;
    const done = box.checked;
    box.disabled = true;
    try {
      await setTaskStatus(db, box.dataset.id, done ? 'done' : 'todo');
    } catch {
      box.checked = !done;
    }
    box.disabled = false;
  });
  el.addEventListener('click', (e) => {
    if (!e.target.closest('[data-act="planner"]')) return;
    quietly(sendToMain(events, 'vemo-open', { route: 'planner' }));
  });

  function row(task) {
    const done = task.status === 'done';
    const skipped = task.status === 'skipped';
    const when = [];
    if (task.startMin !== null) when.push(digits(fmtClock(task.startMin)));
    if (task.plannedMin !== null) when.push(t('miniTodoMin', { n: task.plannedMin }));
    const box = `<input type="checkbox" data-id="${esc(task.id)}"${done ? ' checked' : ''}${skipped ? ' disabled' : ''}>`;
    return `<li class="mini-task${done ? ' done' : ''}${skipped ? ' skipped' : ''}"><label class="row">${box}`
      + `<span class="task-title">${esc(task.title)}</span>`
      + (when.length ? `<span class="row-sub">${esc(when.join(' · '))}</span>` : '')
      + `</label></li>`;
  }

  async function drawOnce() {
    try {
      const tasks = await listTasks(db, isoDay(Date.now()));
      if (tasks.length === 0) {
        el.innerHTML = `<p class="muted">${esc(t('miniTodoNone'))}</p>`
          + button(t('miniTodoOpen'), { kind: 'ghost', iconName: 'planner', attrs: 'data-act="planner"' });
        return;
      }
      const doneCount = tasks.filter((task) => task.status === 'done').length;
      el.innerHTML = `<p class="row-sub mini-count">${esc(t('miniTodoCount', { done: doneCount, total: tasks.length }))}</p>`
        + `<ul class="mini-tasks">${tasks.map(row).join('')}</ul>`;
    } catch {
      el.innerHTML = `<p class="muted">${esc(t('miniNoMain'))}</p>`;
    }
  }

  // One drawing at a time; a change that comes while one runs is drawn right after it.
  async function draw() {
    if (drawing) {
      again = true;
      return;
    }
    drawing = true;
    try {
      do {
        again = false;
        await drawOnce();
      } while (again);
    } finally {
      drawing = false;
    }
  }

  return { el, draw };
}

