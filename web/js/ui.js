// Shared page building blocks: icons, escaping, buttons, switches, segmented controls,
// ripples, the toast and the pop-ups that live in the overlay host.

import { t } from './i18n.js';
import { motionReduced } from './prefs.js';

// ---------------------------------------------------------------------------
// Icons: simple line drawings on a 24 × 24 grid, stroked in the text colour.

const ICONS = {
  home: '<path d="M3.5 11 12 4l8.5 7"/><path d="M5.5 9.5v10h13v-10"/><path d="M10 19.5v-5h4v5"/>',
  log: '<path d="M4 6.5h11"/><path d="M4 11h8"/><path d="M4 15.5h5"/>'
    + '<path d="M13 20.5l.8-3.3 5.6-5.6a1.7 1.7 0 0 1 2.4 2.4l-5.6 5.6z"/>',
  answers: '<rect x="3.5" y="3.5" width="17" height="17" rx="4.5"/><path d="M8 12.3l2.8 2.8L16.2 9.5"/>',
  books: '<path d="M5 19.5v-14A2.5 2.5 0 0 1 7.5 3H19v14.5H7.5A2.5 2.5 0 0 0 5 20a1 1 0 0 0 1 1h13"/>'
    + '<path d="M9 7h6"/>',
  exams: '<rect x="5" y="4.5" width="14" height="16.5" rx="2.5"/><rect x="9" y="3" width="6" height="3.2" rx="1.2"/>'
    + '<path d="M8.5 11h7"/><path d="M8.5 14.5h7"/><path d="M8.5 18h4"/>',
  stats: '<path d="M3.5 20.5h17"/><path d="M7 17v-5"/><path d="M12 17V6.5"/><path d="M17 17V9.5"/>',
  timer: '<circle cx="12" cy="13.5" r="7"/><path d="M12 13.5V10"/><path d="M10 3h4"/><path d="M12 3v3.5"/>'
    + '<path d="M18 7.2l1.5-1.5"/>',
  planner: '<rect x="3.5" y="5" width="17" height="15.5" rx="2.5"/><path d="M3.5 10h17"/><path d="M8 3v4"/>'
    + '<path d="M16 3v4"/><path d="M8 14h.01"/><path d="M12 14h.01"/><path d="M16 14h.01"/><path d="M8 17.5h.01"/>',
  ai: '<path d="M10 6.5c.6 4.2 2.3 5.9 6.5 6.5-4.2.6-5.9 2.3-6.5 6.5-.6-4.2-2.3-5.9-6.5-6.5 4.2-.6 5.9-2.3 6.5-6.5z"/>'
    + '<path d="M18 2.5c.3 1.6.9 2.2 2.5 2.5-1.6.3-2.2.9-2.5 2.5-.3-1.6-.9-2.2-2.5-2.5 1.6-.3 2.2-.9 2.5-2.5z"/>',
  more: '<circle cx="5.5" cy="12" r="1.3"/><circle cx="12" cy="12" r="1.3"/><circle cx="18.5" cy="12" r="1.3"/>',
  copy: '<rect x="8.5" y="8.5" width="12" height="12" rx="2.5"/>'
    + '<path d="M15.5 8.5V6A2.5 2.5 0 0 0 13 3.5H6A2.5 2.5 0 0 0 3.5 6v7A2.5 2.5 0 0 0 6 15.5h2.5"/>',
  open: '<path d="M11 4.5H6.5a2 2 0 0 0-2 2v11a2 2 0 0 0 2 2h11a2 2 0 0 0 2-2V13"/><path d="M14 4.5h5.5V10"/>'
    + '<path d="M19.5 4.5 11 13"/>',
  globe: '<circle cx="12" cy="12" r="8.5"/><path d="M3.5 12h17"/><ellipse cx="12" cy="12" rx="3.8" ry="8.5"/>',
  send: '<path d="M20.5 3.5 3.5 10.3l7 3.2 3.2 7z"/><path d="M10.5 13.5 20.5 3.5"/>',
  bot: '<rect x="4.5" y="8" width="15" height="11.5" rx="3.5"/><path d="M12 8V5.2"/><circle cx="12" cy="4" r="1.2"/>'
    + '<path d="M9.2 12.8v1.6"/><path d="M14.8 12.8v1.6"/><path d="M2.5 12.5v3"/><path d="M21.5 12.5v3"/>',
  sparkle: '<path d="M12 3c.9 5.4 3.6 8.1 9 9-5.4.9-8.1 3.6-9 9-.9-5.4-3.6-8.1-9-9 5.4-.9 8.1-3.6 9-9z"/>',
  check: '<path d="M5 12.5l4.5 4.5L19 7.5"/>',
  plus: '<path d="M12 5v14"/><path d="M5 12h14"/>',
  edit: '<path d="M4 20l1-4.5L15.5 5a2.1 2.1 0 0 1 3 3L8 18.5z"/><path d="M13.5 7l3 3"/>',
  trash: '<path d="M4 7h16"/><path d="M9.5 7V4.5h5V7"/>'
    + '<path d="M6 7l1 12.5A1.5 1.5 0 0 0 8.5 21h7a1.5 1.5 0 0 0 1.5-1.5L18 7"/><path d="M10 11v6"/><path d="M14 11v6"/>',
  up: '<path d="M6 15l6-6 6 6"/>',
  down: '<path d="M6 9l6 6 6-6"/>',
  chevron: '<path d="M9 5.5l6.5 6.5L9 18.5"/>',
  database: '<ellipse cx="12" cy="5.5" rx="7.5" ry="2.5"/>'
    + '<path d="M4.5 5.5v13c0 1.4 3.4 2.5 7.5 2.5s7.5-1.1 7.5-2.5v-13"/>'
    + '<path d="M4.5 10c0 1.4 3.4 2.5 7.5 2.5s7.5-1.1 7.5-2.5"/><path d="M4.5 14.5c0 1.4 3.4 2.5 7.5 2.5s7.5-1.1 7.5-2.5"/>',
  math: '<path d="M17.5 6.5V4h-11l6 8-6 8h11v-2.5"/>',
  science: '<path d="M9.5 3.5h5"/><path d="M10.5 3.5v6L5 18.8A1.5 1.5 0 0 0 6.3 21h11.4a1.5 1.5 0 0 0 1.3-2.2L13.5 9.5v-6"/>'
    + '<path d="M7.5 15h9"/>',
  humanities: '<path d="M3.5 9.5 12 4.5l8.5 5z"/><path d="M6.5 12v5.5"/><path d="M10 12v5.5"/><path d="M14 12v5.5"/>'
    + '<path d="M17.5 12v5.5"/><path d="M4 20.5h16"/>',
  art: '<path d="M12 3.5a8.5 8.5 0 1 0 0 17c1.2 0 1.8-.9 1.5-2l-.3-1a1.6 1.6 0 0 1 1.6-2h2.2a3.5 3.5 0 0 0 3.5-3.5c0-4.7-3.8-8.5-8.5-8.5z"/>'
    + '<circle cx="8" cy="11" r="1.1"/><circle cx="11.5" cy="7.5" r="1.1"/><circle cx="15.5" cy="9" r="1.1"/>'
    + '<circle cx="8" cy="15" r="1.1"/>',
  language: '<path d="M3.5 5.5a2 2 0 0 1 2-2h8a2 2 0 0 1 2 2v5a2 2 0 0 1-2 2H9l-3 2.5v-2.5h-.5a2 2 0 0 1-2-2z"/>'
    + '<path d="M18.5 9h.5a2 2 0 0 1 2 2v5a2 2 0 0 1-2 2h-.5v2.5l-3-2.5h-4a2 2 0 0 1-2-2v-1"/>',
  archive: '<rect x="3" y="4" width="18" height="4.5" rx="1.5"/><path d="M5 8.5v10a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2v-10"/>'
    + '<path d="M10 12.5h4"/>',
  alert: '<path d="M10.3 4.3 2.8 17.5a2 2 0 0 0 1.7 3h15a2 2 0 0 0 1.7-3L13.7 4.3a2 2 0 0 0-3.4 0z"/>'
    + '<path d="M12 9.5V14"/><path d="M12 17.3h.01"/>',
  info: '<circle cx="12" cy="12" r="8.5"/><path d="M12 11v5.5"/><path d="M12 7.7h.01"/>',
  undo: '<path d="M9 14.5 4.5 10 9 5.5"/><path d="M4.5 10h10a5 5 0 0 1 0 10H11"/>',
  upload: '<path d="M4 14.5V18a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-3.5"/><path d="M12 15V4"/><path d="M7.5 8.5 12 4l4.5 4.5"/>',
  download: '<path d="M4 14.5V18a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-3.5"/><path d="M12 4v11"/><path d="M7.5 10.5 12 15l4.5-4.5"/>',
  free: '<path d="M12 3l2.3 6.7L21 12l-6.7 2.3L12 21l-2.3-6.7L3 12l6.7-2.3z"/>',
  close: '<path d="M6 6l12 12"/><path d="M18 6 6 18"/>',
  play: '<path d="M7.5 5v14l11.5-7z"/>',
  pause: '<path d="M9 5.5v13"/><path d="M15 5.5v13"/>',
  stop: '<rect x="6" y="6" width="12" height="12" rx="2.5"/>',
  expand: '<path d="M4 9V5.5A1.5 1.5 0 0 1 5.5 4H9"/><path d="M15 4h3.5A1.5 1.5 0 0 1 20 5.5V9"/>'
    + '<path d="M20 15v3.5a1.5 1.5 0 0 1-1.5 1.5H15"/><path d="M9 20H5.5A1.5 1.5 0 0 1 4 18.5V15"/>',
  move: '<path d="M4.5 12h15"/><path d="M13.5 6l6 6-6 6"/>',
  clock: '<circle cx="12" cy="12" r="8.5"/><path d="M12 7.5V12l3 2"/>',
  copyweek: '<rect x="3.5" y="3.5" width="12.5" height="12.5" rx="2.5"/>'
    + '<path d="M20.5 11.5V18a2.5 2.5 0 0 1-2.5 2.5h-6.5"/><path d="M17 15.5l2 2"/>',
};

export const ICON_NAMES = Object.freeze(Object.keys(ICONS));

export function icon(name, cls = '') {
  const body = Object.prototype.hasOwnProperty.call(ICONS, name) ? ICONS[name] : '';
  const klass = cls ? `icon ${cls}` : 'icon';
  return `<svg class="${esc(klass)}" viewBox="0 0 24 24" aria-hidden="true" focusable="false" fill="none"`
    + ` stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">${body}</svg>`;
}

// ---------------------------------------------------------------------------
// Markup helpers

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

// The apostrophe is left alone: every attribute in a template is double-quoted.
export function esc(value) {
  const text = value == null ? '' : String(value);
  return text.replace(/[&<>"]/g, (c) => ESCAPES[c]);
}

export function button(label, { kind = 'primary', iconName, cls = '', attrs = '' } = {}) {
  const klass = ['btn', `btn-${kind}`, cls].filter(Boolean).join(' ');
  // A button inside a form would submit it unless told otherwise.
  const type = /(^|\s)type\s*=/.test(attrs) ? '' : ' type="button"';
  const extra = attrs ? ` ${attrs}` : '';
  const pic = iconName ? icon(iconName) : '';
  return `<button class="${esc(klass)}"${type}${extra}>${pic}<span>${esc(label)}</span></button>`;
}

export function switchEl(checked, attrs = '') {
  const extra = attrs ? ` ${attrs}` : '';
  return `<button type="button" class="switch" role="switch" aria-checked="${checked ? 'true' : 'false'}"${extra}></button>`;
}

/** A progress bar named by `label` (a screen reader says what is progressing); `fraction` 0 to 1. */
export function progressBar(fraction, label) {
  const pct = Math.round(Math.min(1, Math.max(0, Number(fraction) || 0)) * 100);
  return `<div class="progress" role="progressbar" aria-label="${esc(label)}" aria-valuemin="0" aria-valuemax="100"`
    + ` aria-valuenow="${pct}"><span class="progress-fill" style="width: ${pct}%"></span></div>`;
}

// ---------------------------------------------------------------------------
// Element helpers

export function h(html) {
  const tpl = document.createElement('template');
  tpl.innerHTML = String(html).trim();
  const el = tpl.content.firstElementChild;
  if (el) el.remove();
  return el;
}

function placePill(group, { instant = false } = {}) {
  const pill = group.querySelector(':scope > .seg-pill');
  const on = group.querySelector(':scope > button[aria-checked="true"]');
  if (!pill) return;
  if (!on || !on.offsetWidth) {
    pill.style.opacity = '0';
    return;
  }
  if (instant) pill.style.transition = 'none';
  pill.style.opacity = '';
  pill.style.width = `${on.offsetWidth}px`;
  // Offsets ignore transforms, so a control inside a popping-in dialog measures true.
  pill.style.transform = `translateX(${on.offsetLeft - 4}px)`;
  if (instant) {
    void pill.offsetWidth;
    pill.style.transition = '';
  }
}

// Arrow keys walk a group in reading order: in a right-to-left layout the left arrow goes forward.
const SEG_STEP = { ArrowDown: 1, ArrowUp: -1, ArrowRight: 1, ArrowLeft: -1 };

/**
 * A segmented control: a radio group with one Tab stop; the arrows, Home and End choose.
 * `label` or `labelledBy` (an element id) names the group.
 */
export function segmented(options, value, onChange, { label = '', labelledBy = '' } = {}) {
  const chosen = options.some((o) => String(o.value) === String(value));
  const buttons = options.map((o, i) => {
    const on = String(o.value) === String(value);
    const stop = on || (!chosen && i === 0);
    return `<button type="button" role="radio" aria-checked="${on ? 'true' : 'false'}" tabindex="${stop ? '0' : '-1'}"`
      + ` data-v="${esc(o.value)}">${esc(o.label)}</button>`;
  }).join('');
  const name = labelledBy ? ` aria-labelledby="${esc(labelledBy)}"` : (label ? ` aria-label="${esc(label)}"` : '');
  const group = h(`<div class="segmented" role="radiogroup"${name}>`
    + `<span class="seg-pill" aria-hidden="true"></span>${buttons}</div>`);
  const options$ = () => [...group.querySelectorAll(':scope > button')];

  function choose(btn) {
    for (const b of options$()) {
      b.setAttribute('aria-checked', b === btn ? 'true' : 'false');
      b.tabIndex = b === btn ? 0 : -1;
    }
    placePill(group);
    if (onChange) onChange(btn.dataset.v);
  }

  group.addEventListener('click', (e) => {
    const btn = e.target.closest('button');
    if (!btn || btn.parentElement !== group || btn.disabled) return;
    choose(btn);
  });
  group.addEventListener('keydown', (e) => {
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    const all = options$().filter((b) => !b.disabled);
    const at = all.indexOf(document.activeElement);
    if (at < 0 || all.length === 0) return;
    let next = null;
    if (e.key === 'Home') next = all[0];
    else if (e.key === 'End') next = all[all.length - 1];
    else if (SEG_STEP[e.key]) {
      const rtl = getComputedStyle(group).direction === 'rtl';
      const sideways = e.key === 'ArrowLeft' || e.key === 'ArrowRight';
      const step = SEG_STEP[e.key] * (rtl && sideways ? -1 : 1);
      next = all[(at + step + all.length) % all.length];
    }
    if (!next) return;
    e.preventDefault();
    next.focus();
    choose(next);
  });
  requestAnimationFrame(() => placePill(group, { instant: true }));
  // Widths change when the web font arrives or the control is shown later.
  if (typeof ResizeObserver === 'function') {
    let last = -1;
    const watcher = new ResizeObserver(() => {
      // A control taken off the page is done with; let it go.
      if (!group.isConnected && last > 0) {
        watcher.disconnect();
        return;
      }
      const w = group.offsetWidth;
      if (w === last) return;
      const first = last <= 0;
      last = w;
      placePill(group, { instant: first });
    });
    watcher.observe(group);
  }
  return group;
}

const RIPPLE_TARGETS = '.btn, .chip, .theme-card, .nav-item, .list-row.clickable';

function isDisabled(el) {
  return el.disabled === true || el.getAttribute('aria-disabled') === 'true' || el.matches(':disabled');
}

function ripple(e) {
  if (e.button != null && e.button > 0) return;
  const el = e.target instanceof Element ? e.target.closest(RIPPLE_TARGETS) : null;
  if (!el || isDisabled(el) || motionReduced()) return;
  const rect = el.getBoundingClientRect();
  if (!rect.width || !rect.height) return;
  // The press may already be scaling the element; work in its own pixels.
  const sx = el.offsetWidth / rect.width || 1;
  const sy = el.offsetHeight / rect.height || 1;
  const x = (e.clientX - rect.left) * sx;
  const y = (e.clientY - rect.top) * sy;
  const dot = document.createElement('span');
  dot.className = 'ripple';
  dot.setAttribute('aria-hidden', 'true');
  dot.style.left = `${x - 12}px`;
  dot.style.top = `${y - 12}px`;
  if (getComputedStyle(el).overflow !== 'hidden') el.style.overflow = 'hidden';
  el.appendChild(dot);
  const scale = (Math.max(el.offsetWidth, el.offsetHeight) / 24) * 2.4;
  const anim = dot.animate(
    [{ transform: 'scale(0)', opacity: 0.9 }, { transform: `scale(${scale})`, opacity: 0 }],
    { duration: 650, easing: 'cubic-bezier(.2,.7,.3,1)' },
  );
  const done = () => dot.remove();
  anim.onfinish = done;
  anim.oncancel = done;
}

export function attachRipples(root) {
  root.addEventListener('pointerdown', ripple, { passive: true });
}

// ---------------------------------------------------------------------------
// Pop-ups

function overlayHost() {
  let host = document.getElementById('overlays');
  if (!host) {
    host = document.createElement('div');
    host.id = 'overlays';
    document.body.appendChild(host);
  }
  return host;
}

export function toast(text) {
  const host = overlayHost();
  for (const old of host.querySelectorAll(':scope > .toast')) old.remove();
  const el = h(`<div class="toast glass" role="status">${esc(text)}</div>`);
  host.appendChild(el);
  setTimeout(() => {
    el.classList.add('closing');
    setTimeout(() => el.remove(), 220);
  }, 2200);
  return el;
}

let idSeq = 0;
const newId = (stem) => `vemo-${stem}-${++idSeq}`;
const headingId = () => newId('popup-title');

// ---- keyboard reach

const TABBABLE = 'a[href], area[href], button, input, select, textarea, iframe, summary, [tabindex],'
  + ' [contenteditable]:not([contenteditable="false"])';

/** The elements under `root` that Tab visits, in order (of a radio set only its checked one). */
export function tabbables(root) {
  const seen = new Set();
  return [...root.querySelectorAll(TABBABLE)].filter((el) => {
    if (el.tabIndex < 0 || el.disabled || el.type === 'hidden' || el.closest('[inert]')) return false;
    if (el.getClientRects().length === 0 || getComputedStyle(el).visibility === 'hidden') return false;
    if (el.type === 'radio' && el.name) {
      const set = root.querySelectorAll(`input[type="radio"][name="${CSS.escape(el.name)}"]`);
      const checked = [...set].find((r) => r.checked);
      if ((checked && checked !== el) || seen.has(el.name)) return false;
      seen.add(el.name);
    }
    return true;
  });
}

/** Puts the keyboard focus on a heading (focusable by script only), so a screen reader reads it. */
export function focusHeading(el) {
  if (!el || typeof el.focus !== 'function') return;
  if (!el.hasAttribute('tabindex')) el.setAttribute('tabindex', '-1');
  el.focus();
}

// One polite live region for short spoken notices; it sits in the overlay host, which pop-ups
// never make inert, so it is heard over a pop-up too.
let announcer = null;
let announceTimer = null;

export function announce(text) {
  const host = overlayHost();
  if (!announcer || !announcer.isConnected) {
    announcer = h('<div class="sr-only live-region" aria-live="polite" aria-atomic="true"></div>');
    host.prepend(announcer);
  }
  announcer.textContent = '';
  if (announceTimer !== null) clearTimeout(announceTimer);
  // A region that changes in the same task as it was emptied is not always read again.
  announceTimer = setTimeout(() => {
    announceTimer = null;
    announcer.textContent = String(text ?? '');
  }, 30);
}

/**
 * Ties a field to its message element: `show(text)` marks the field invalid, makes the message its
 * description and says it; `clear()` undoes all of that.
 */
export function fieldError(input, message) {
  if (!message.id) message.id = newId('field-error');
  const others = () => (input.getAttribute('aria-describedby') || '').split(/\s+/)
    .filter((id) => id && id !== message.id);
  const field = () => input.closest('.field');
  return {
    show(text) {
      message.textContent = String(text);
      message.hidden = false;
      input.setAttribute('aria-invalid', 'true');
      input.setAttribute('aria-describedby', [...others(), message.id].join(' '));
      field()?.classList.add('error');
      announce(text);
    },
    clear() {
      message.hidden = true;
      message.textContent = '';
      input.removeAttribute('aria-invalid');
      const rest = others();
      if (rest.length) input.setAttribute('aria-describedby', rest.join(' '));
      else input.removeAttribute('aria-describedby');
      field()?.classList.remove('error');
    },
  };
}

// ---- the pop-up stack

// Open pop-ups, oldest first. Escape closes only the newest, so a question asked over a
// sheet never throws away what the student typed into the sheet.
const openStack = [];
let keysListening = false;

// While a pop-up is open everything but it is inert: out of the Tab order, the pointer's reach
// and the accessibility tree. Only what this module made inert is released again.
const heldInert = new Set();
let bodyWatcher = null;

const staysLive = (el) => el.classList.contains('toast') || el.classList.contains('live-region');

function holdBehindTop() {
  const top = openStack[openStack.length - 1];
  const host = overlayHost();
  const behind = new Set();
  if (top) {
    for (const el of document.body.children) if (el !== host) behind.add(el);
    for (const el of host.children) if (el !== top.scrim && !staysLive(el)) behind.add(el);
  }
  for (const el of [...heldInert]) {
    if (behind.has(el)) continue;
    el.inert = false;
    heldInert.delete(el);
  }
  for (const el of behind) {
    if (el.inert) continue;
    el.inert = true;
    heldInert.add(el);
  }
  // What is added behind the pop-up while it is open (the quick-log button after a route change,
  // a toast, a celebration) is held as well.
  if (top && !bodyWatcher && typeof MutationObserver === 'function') {
    bodyWatcher = new MutationObserver(() => holdBehindTop());
    bodyWatcher.observe(document.body, { childList: true });
    bodyWatcher.observe(host, { childList: true });
  } else if (!top && bodyWatcher) {
    bodyWatcher.disconnect();
    bodyWatcher = null;
  }
}

function trapTab(e, top) {
  const box = top.box;
  const list = tabbables(box);
  e.preventDefault();
  if (list.length === 0) return;
  const at = list.indexOf(document.activeElement);
  let next;
  if (at < 0) next = e.shiftKey ? list[list.length - 1] : list[0];
  else next = list[(at + (e.shiftKey ? -1 : 1) + list.length) % list.length];
  next.focus();
}

function onKey(e) {
  if (e.defaultPrevented || e.isComposing) return;
  const top = openStack[openStack.length - 1];
  if (!top) return;
  if (e.key === 'Escape') {
    e.preventDefault();
    if (!top.sticky) top.close();
  } else if (e.key === 'Tab' && !e.altKey && !e.ctrlKey && !e.metaKey) {
    trapTab(e, top);
  }
}

// A pop-up is a modal dialog named by its title, whoever built it.
function markDialog(box) {
  if (!box || typeof box.setAttribute !== 'function') return;
  if (!box.hasAttribute('role')) box.setAttribute('role', 'dialog');
  if (!/^(alert)?dialog$/.test(box.getAttribute('role'))) return;
  box.setAttribute('aria-modal', 'true');
  if (box.hasAttribute('aria-labelledby') || box.hasAttribute('aria-label')) return;
  const title = box.querySelector('.dialog-title, .sheet-title, h1, h2, h3');
  if (!title) return;
  if (!title.id) title.id = headingId();
  box.setAttribute('aria-labelledby', title.id);
}

// A `sticky` pop-up (work in progress) closes only by its own code, never by Escape or the backdrop.
export function openModal(inner, extraClass = '', onClose = null, { sticky = false } = {}) {
  const box = typeof inner === 'string' ? h(inner) : inner;
  const previous = document.activeElement;
  const scrim = document.createElement('div');
  scrim.className = extraClass ? `scrim ${extraClass}` : 'scrim';
  markDialog(box);
  scrim.appendChild(box);
  overlayHost().appendChild(scrim);

  let closed = false;
  const entry = { close, scrim, box, sticky };
  function close() {
    if (closed) return;
    closed = true;
    const i = openStack.indexOf(entry);
    if (i >= 0) openStack.splice(i, 1);
    if (openStack.length === 0 && keysListening) {
      window.removeEventListener('keydown', onKey);
      keysListening = false;
    }
    if (onClose) {
      try { onClose(); } catch (err) { setTimeout(() => { throw err; }); }
    }
    const focusInside = !document.activeElement || document.activeElement === document.body
      || scrim.contains(document.activeElement);
    scrim.classList.add('closing');
    scrim.inert = true;
    holdBehindTop();
    setTimeout(() => scrim.remove(), 200);
    if (focusInside && previous && previous.isConnected && typeof previous.focus === 'function') {
      previous.focus({ preventScroll: true });
    }
  }

  openStack.push(entry);
  holdBehindTop();
  if (!keysListening) {
    window.addEventListener('keydown', onKey);
    keysListening = true;
  }

  // Only a press that starts and ends on the backdrop closes it; a drag out of a text box does not.
  let downOnScrim = false;
  scrim.addEventListener('pointerdown', (e) => { downOnScrim = e.target === scrim; });
  scrim.addEventListener('click', (e) => {
    if (e.target === scrim && downOnScrim && !sticky) close();
    downOnScrim = false;
  });

  const first = box && box.querySelector('button:not(:disabled)');
  if (first) first.focus({ preventScroll: true });
  return close;
}

export function dialog(title, body, { confirm = t('actionConfirm'), cancel = t('actionCancel'), danger = false } = {}) {
  return new Promise((resolve) => {
    const id = headingId();
    const box = h(`<div class="dialog glass" role="dialog" aria-modal="true" aria-labelledby="${id}">`
      + `<h2 class="dialog-title" id="${id}">${esc(title)}</h2>`
      + `<p class="dialog-body">${esc(body)}</p>`
      + `<div class="dialog-actions">`
      + button(cancel, { kind: 'ghost', attrs: 'data-act="cancel"' })
      + button(confirm, { kind: danger ? 'danger' : 'primary', attrs: 'data-act="confirm"' })
      + `</div></div>`);
    let result = false;
    const close = openModal(box, '', () => resolve(result));
    box.addEventListener('click', (e) => {
      const btn = e.target.closest('button[data-act]');
      if (!btn) return;
      result = btn.dataset.act === 'confirm';
      close();
    });
  });
}

export function sheet(title, contentEl, onClose = null) {
  const id = headingId();
  const box = h(`<div class="sheet glass" role="dialog" aria-modal="true" aria-labelledby="${id}">`
    + `<h2 class="sheet-title" id="${id}">${esc(title)}</h2></div>`);
  if (contentEl != null) box.appendChild(typeof contentEl === 'string' ? h(contentEl) : contentEl);
  return openModal(box, 'sheet-wrap', onClose);
}

export function choose(title, bodyHtml, actions, { check = '', cls = '', read = null } = {}) {
  return new Promise((resolve) => {
    const guarded = Boolean(check);
    const buttons = actions.map((a, i) => {
      const off = guarded && a.needsCheck ? ' disabled' : '';
      const needs = guarded && a.needsCheck ? ' data-needs-check="1"' : '';
      return button(a.label, { kind: a.kind || 'ghost', attrs: `data-i="${i}"${needs}${off}` });
    }).join('');
    const checkRow = guarded
      ? `<label class="choose-check"><input type="checkbox" class="choose-tick"><span>${esc(check)}</span></label>`
      : '';
    const klass = ['dialog', 'glass', 'choose', cls].filter(Boolean).join(' ');
    const id = headingId();
    const box = h(`<div class="${esc(klass)}" role="dialog" aria-modal="true" aria-labelledby="${id}">`
      + `<h2 class="dialog-title" id="${id}">${esc(title)}</h2>`
      + `${bodyHtml || ''}${checkRow}<div class="choose-actions">${buttons}</div></div>`);
    const actionRow = box.querySelector(':scope > .choose-actions');

    let answer = null;
    const close = openModal(box, '', () => resolve(answer));

    if (guarded) {
      const tick = box.querySelector(':scope > .choose-check input');
      // The tick comes before the buttons it unlocks, so it is where the keyboard starts.
      tick.focus({ preventScroll: true });
      tick.addEventListener('change', () => {
        for (const b of actionRow.querySelectorAll('[data-needs-check]')) b.disabled = !tick.checked;
      });
    }

    actionRow.addEventListener('click', (e) => {
      const btn = e.target.closest('button[data-i]');
      if (!btn || btn.disabled) return;
      const action = actions[Number(btn.dataset.i)];
      answer = read ? { value: action.value, data: read(box) } : action.value;
      close();
    });

    if (read) {
      box.addEventListener('keydown', (e) => {
        if (e.key !== 'Enter' || e.isComposing || !(e.target instanceof HTMLInputElement)) return;
        e.preventDefault();
        const main = actionRow.querySelector('.btn-primary, .btn-danger');
        if (main && !main.disabled) main.click();
      });
    }

    focusSoon(() => box.querySelector('input:not([type="checkbox"]):not([type="radio"]):not([type="hidden"]), textarea'), 30);
  });
}

// ---------------------------------------------------------------------------
// Form helpers

function typingSomewhere() {
  const a = document.activeElement;
  if (!a || a === document.body) return false;
  return a.matches('input, textarea, select') || a.isContentEditable;
}

export function focusSoon(getEl, ms = 50) {
  setTimeout(() => {
    if (typingSomewhere()) return;
    const el = getEl();
    if (el && typeof el.focus === 'function') el.focus();
  }, ms);
}

let leaveGuard = null;

export function setLeaveGuard(guard) {
  leaveGuard = guard || null;
}

export function getLeaveGuard() {
  return leaveGuard;
}
