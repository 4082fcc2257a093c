// The head shared by the pages of the timer and planner sections: the title, the button that opens
// the section's floating window, a mascot slot and the tab chips; with the page's busy mark and a
// way to follow the study bus and the tick only while the page is on screen.

import { t } from '../i18n.js';
import { esc, h, icon } from '../ui.js';
import { hasShell } from '../native.js';
import { onSecond, studyBus } from '../study-clock.js';

/**
 * `tabs`: [{ key, route }]; `route`: the current one; `mini`: { kind, label, hint } for the floating
 * window's button; `tools`: extra HTML for the end of the head.
 */
export function sectionFrame({ title, route, tabs, mini, cls, tools = '' }) {
  const chips = tabs.map((tab) => {
    const here = tab.route === route;
    return `<a class="chip${here ? ' selected' : ''}" href="#/${esc(tab.route)}"${here ? ' aria-current="page"' : ''}>`
      + `${esc(t(tab.key))}</a>`;
  }).join('');
  // The desktop integration opens the floating window from the data-mini attribute.
  const miniButton = mini && hasShell()
    ? `<button type="button" class="btn btn-ghost btn-sm" data-mini="${esc(mini.kind)}" title="${esc(t(mini.hint))}">`
      + `${icon('open')}<span>${esc(t(mini.label))}</span></button>`
    : '';
  const el = h(`<div class="page ${esc(cls)}" aria-busy="false">
    <div class="page-head">
      <h1 class="page-title">${esc(t(title))}</h1>
      ${miniButton}
      <span class="spacer"></span>
      ${tools}
      <div class="sf-mascot-slot"></div>
    </div>
    <nav class="row sf-tabs" aria-label="${esc(t(title))}">${chips}</nav>
    <div class="sf-body"></div>
  </div>`);
  return { el, body: el.querySelector('.sf-body'), mascotSlot: el.querySelector('.sf-mascot-slot'), track: busyMark(el) };
}

/** A function that runs work and keeps aria-busy "true" on `el` while any runs (tests wait for it too). */
export function busyMark(el) {
  let pending = 0;
  return (work) => {
    pending += 1;
    el.setAttribute('aria-busy', 'true');
    return Promise.resolve(work).finally(() => {
      pending -= 1;
      if (pending === 0) el.setAttribute('aria-busy', 'false');
    });
  };
}

// A page is built detached and put on screen right after; once it has left the screen again it
// stops listening.
function whileShown(el, subscribe) {
  let shown = false;
  let stop = () => {};
  const alive = () => {
    if (el.isConnected) shown = true;
    else if (shown) {
      stop();
      return false;
    }
    return true;
  };
  stop = subscribe(alive);
  return stop;
}

/** Calls `fn` on the study bus event `change` while `el` is on screen. */
export function followChanges(el, fn) {
  return whileShown(el, (alive) => {
    const listener = () => {
      if (alive()) fn();
    };
    studyBus.addEventListener('change', listener);
    return () => studyBus.removeEventListener('change', listener);
  });
}

/** Calls `fn(now)` on the shared one-second tick while `el` is on screen. */
export function followTick(el, fn) {
  return whileShown(el, (alive) => {
    let off = () => {};
    off = onSecond((at) => {
      if (alive()) fn(at);
    });
    return () => off();
  });
}

/** The refusal's text from `prefix` + its code when there is one in `codes`, else `prefix` + "other". */
export function refusalText(prefix, codes, error) {
  const code = error?.code;
  return t(codes.includes(code) ? `${prefix}${code}` : `${prefix}other`);
}
