// The navigation: a rail on wide windows, a bottom bar with a sheet on narrow ones, both with a
// pill that slides to the lit item; and the floating quick-log button.

import { t } from './i18n.js';
import { motionReduced } from './prefs.js';
import { esc, h, icon, sheet } from './ui.js';
import { PHONE_BAR, SECTIONS, SHEET_SECTIONS, litSection, quickLogAllowed, sectionById } from './router.js';

export const PILL_MS = 540;
// The width at which the rail shows its icons only (the style sheet's breakpoint).
const ICONS_ONLY_QUERY = '(max-width: 1000px)';
export const PILL_EASING = 'cubic-bezier(.3,.75,.25,1)';

const round4 = (x) => Math.round(x * 10000) / 10000;

/**
 * The pill's keyframes from one item to another along one axis: the leading edge runs ahead, the
 * trailing edge catches up, with a small wobble at the end. Each frame is a start and a scale of
 * the new length.
 */
export function pillFrames(from, to) {
  const oldEnd = from.pos + from.len;
  const newEnd = to.pos + to.len;
  let start;
  let end;
  if (to.pos > from.pos) {
    start = from.pos + 0.15 * (to.pos - from.pos);
    end = Math.max(oldEnd, newEnd);
  } else {
    start = Math.min(from.pos, to.pos);
    end = oldEnd - 0.15 * (oldEnd - newEnd);
  }
  const frame = (offset, pos, len) => ({ offset, pos, scale: round4(len / to.len) });
  return [
    frame(0, from.pos, from.len),
    frame(0.4, start, end - start),
    frame(0.75, to.pos - 0.03 * to.len, 1.06 * to.len),
    frame(1, to.pos, to.len),
  ];
}

const transformOf = (vertical, pos, scale) => (vertical
  ? `translateY(${pos}px) scaleY(${scale})`
  : `translateX(${pos}px) scaleX(${scale})`);

/**
 * `nav`: the navigation element. `getRoute()`, `isPhone()`: the current route and layout.
 * `go(route)`: navigates.
 */
export function createNav({
  nav, getRoute, isPhone, go,
  requestFrame = (fn) => requestAnimationFrame(fn),
  watchSizes = (fn) => (typeof ResizeObserver === 'function' ? new ResizeObserver(fn) : null),
}) {
  let last = null;
  let phone = false;
  // A late font, a label growing in or a new text changes an item's size, and with it the lit
  // item's length or place; the pill follows every such change without a slide.
  const sizes = watchSizes(() => {
    if (last) placePill({ animate: false });
  });

  function itemHtml(section, lit) {
    const label = t(phone && section.id === 'timer' ? 'navStudyTimerShort' : section.label);
    return `<button type="button" class="nav-item" id="nav-${esc(section.id)}" data-section="${esc(section.id)}"`
      + `${section.id === lit ? ' aria-current="page"' : ''}>`
      + `${icon(section.icon)}<span class="nav-label">${esc(label)}</span></button>`;
  }

  // A tooltip only where the label is not shown (the icons-only rail, the phone bar's unlit items);
  // there it also names the item.
  function syncTooltips() {
    for (const item of nav.querySelectorAll('.nav-item')) {
      const label = item.querySelector('.nav-label');
      const shown = label && label.getClientRects().length > 0;
      if (shown) item.removeAttribute('title');
      else item.setAttribute('title', label?.textContent ?? '');
    }
  }

  function render() {
    phone = isPhone();
    const lit = litSection(getRoute(), phone);
    const sections = phone ? SECTIONS.filter((s) => PHONE_BAR.includes(s.id)) : SECTIONS;
    const items = `<div class="nav-items"><span class="nav-pill" aria-hidden="true"></span>`
      + `${sections.map((s) => itemHtml(s, lit)).join('')}</div>`;
    nav.className = phone ? 'bottombar glass' : 'rail glass';
    nav.setAttribute('aria-label', t('navSections'));
    if (phone) {
      nav.innerHTML = items;
    } else {
      const appName = t('appTitle');
      // The mark is the first letter of the product's Persian name, whatever the language.
      nav.innerHTML = `<div class="rail-brand"><span class="rail-mark" aria-hidden="true">و</span>`
        + `<span class="rail-name">${esc(appName)}</span></div>${items}`
        + `<div class="rail-spacer"></div><div class="rail-foot">${esc(t('motto'))}</div>`;
    }
    last = null;
    if (sizes) {
      sizes.disconnect();
      for (const item of nav.querySelectorAll('.nav-item')) sizes.observe(item);
    }
    syncTooltips();
    requestFrame(() => placePill({ animate: false }));
  }

  function placePill({ animate = false } = {}) {
    const pill = nav.querySelector('.nav-pill');
    if (!pill) return;
    const item = nav.querySelector('.nav-item[aria-current="page"]');
    if (!item) {
      pill.style.opacity = '0';
      last = null;
      return;
    }
    const vertical = !phone;
    const next = vertical
      ? { pos: item.offsetTop, len: item.offsetHeight }
      : { pos: item.offsetLeft, len: item.offsetWidth };
    pill.style.opacity = '';
    pill.style.transformOrigin = '0 0';
    if (vertical) {
      pill.style.height = `${next.len}px`;
    } else {
      pill.style.width = `${next.len}px`;
      pill.style.height = `${item.offsetHeight}px`;
      pill.style.top = `${item.offsetTop}px`;
    }
    pill.style.transform = transformOf(vertical, next.pos, 1);
    const moved = last && (last.pos !== next.pos || last.len !== next.len);
    if (animate && moved && !motionReduced() && typeof pill.animate === 'function' && next.len > 0) {
      const frames = pillFrames(last, next).map((f) => ({ offset: f.offset, transform: transformOf(vertical, f.pos, f.scale) }));
      pill.getAnimations?.().forEach((a) => a.cancel());
      pill.animate(frames, { duration: PILL_MS, easing: PILL_EASING });
    }
    last = next;
  }

  /** Marks the current section and moves the pill. */
  function updateSelection({ animate = true } = {}) {
    const lit = litSection(getRoute(), phone);
    for (const item of nav.querySelectorAll('.nav-item')) {
      if (item.dataset.section === lit) item.setAttribute('aria-current', 'page');
      else item.removeAttribute('aria-current');
    }
    syncTooltips();
    placePill({ animate });
  }

  function forgetPill() {
    last = null;
    placePill({ animate: false });
  }

  function openSheet() {
    const current = sectionOfRoute();
    const row = (id, iconName, label) => `<button type="button" class="list-row clickable" data-go="${esc(id)}"`
      + `${id === current ? ' aria-current="page"' : ''}><span class="row-lead">${icon(iconName)}</span>`
      + `<span class="row-main"><span class="row-title">${esc(label)}</span></span></button>`;
    const rows = SHEET_SECTIONS.map((id) => {
      const s = sectionById(id);
      return row(s.id, s.icon, t(s.label));
    }).join('') + row('more', 'more', t('navSettingsAndAbout'));
    const list = h(`<div class="list nav-sheet">${rows}</div>`);
    const close = sheet(t('navMoreSheetTitle'), list);
    list.addEventListener('click', (e) => {
      const btn = e.target instanceof Element ? e.target.closest('[data-go]') : null;
      if (!btn) return;
      close();
      go(btn.dataset.go);
    });
    return close;
  }

  const sectionOfRoute = () => litSection(getRoute(), false);

  nav.addEventListener('click', (e) => {
    const item = e.target instanceof Element ? e.target.closest('.nav-item') : null;
    if (!item) return;
    if (phone && item.dataset.section === 'more') openSheet();
    else go(item.dataset.section);
  });
  // Labels come and go with the icons-only rail.
  globalThis.matchMedia?.(ICONS_ONLY_QUERY)?.addEventListener?.('change', syncTooltips);
  // The lit label grows in on phones; the pill follows once its width is final.
  nav.addEventListener('animationend', (e) => {
    if (phone && e.target instanceof Element && e.target.classList.contains('nav-label')) placePill({ animate: false });
  });

  return { render, updateSelection, forgetPill, openSheet, placePill };
}

/**
 * The quick-log button. `due(route)`: whether the button belongs on screen (a database, setup
 * done, the preference on); the route decides the rest. `open()`: opens the quick logger.
 */
export function createQuickFab({ due, open, host = () => document.body }) {
  let fab = null;

  function make() {
    const label = t('quickLogTitle');
    const el = h(`<button type="button" id="quick-fab" class="quick-fab" aria-label="${esc(label)}" title="${esc(label)}">`
      + `${icon('log')}</button>`);
    el.addEventListener('click', () => open());
    return el;
  }

  function update(route) {
    const shown = due() && quickLogAllowed(route);
    // The style sheet keeps the page's controls out of the button's corner while it shows.
    host().classList.toggle('has-quick-fab', shown);
    if (!shown) {
      fab?.remove();
      return;
    }
    if (!fab) fab = make();
    if (!fab.isConnected) host().appendChild(fab);
  }

  // A new label after a language change.
  function renew(route) {
    fab?.remove();
    fab = null;
    update(route);
  }

  return { update, renew };
}
