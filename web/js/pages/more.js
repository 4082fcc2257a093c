// The More page: the student's own settings, backup and achievements, sharing, the logging and
// notification options, the device preferences, and the about block with the hidden way into
// the design gallery.

import { digits, getLang, t } from '../i18n.js';
import { getPrefs, setPref, systemReduceMotion } from '../prefs.js';
import { THEMES, THEME_ORDER } from '../themes.js';
import { button, dialog, esc, h, icon, segmented, switchEl, toast } from '../ui.js';
import { applyVolume, playSound, playUiClick } from '../sound.js';
import { ensurePermission, notifySupport } from '../notify.js';
import { copyText } from '../files.js';
import { PRODUCT_LINKS, openLink } from '../links.js';
import { VERSION } from '../../shared/info.js';
import { getSetting, listSubjects, setSetting } from '../data/repos.js';
import { getRevealMode, setRevealMode } from '../data/attempts.js';
import { trackById } from '../core/tracks.js';
import { ACHIEVEMENTS } from '../core/achievements.js';
import { evaluateAchievements } from '../data/achievements.js';
import { loadReminders } from '../study-clock.js';
import { NAME_MAX, cleanName } from './setup.js';
import { backupRowStatus } from './backup.js';
import { openCsvExport } from './csv-dialog.js';
import { formDialog } from './form-dialog.js';
import { storageNote } from './no-data.js';
import { extrasRowText } from './extras.js';

export const LANG_DELAY_MS = 260;
export const GALLERY_TAPS = 5;
export const TAP_GAP_MS = 1500;

const timers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (id) => clearTimeout(id),
};

// The version row's taps are counted for as long as the window lives, across redraws.
const taps = { count: 0, timer: null };

function tapVersion() {
  if (taps.timer !== null) timers.clearTimeout(taps.timer);
  taps.count += 1;
  if (taps.count >= GALLERY_TAPS) {
    taps.count = 0;
    taps.timer = null;
    location.hash = '#/more/gallery';
    return;
  }
  taps.timer = timers.setTimeout(() => {
    taps.count = 0;
    taps.timer = null;
  }, TAP_GAP_MS);
  if (taps.count >= 2) toast(t('galleryTapsLeft', { count: GALLERY_TAPS - taps.count }));
}

// ---- markup

const section = (key, body) => `<section class="more-section" aria-labelledby="more-${esc(key)}">`
  + `<h2 class="section-title" id="more-${esc(key)}">${esc(t(key))}</h2>${body}</section>`;

const listCard = (rows, cls = '') => `<div class="card list${cls ? ` ${cls}` : ''}">${rows.join('')}</div>`;

function rowMain(title, sub, { titleId = '', subId = '', subCls = '' } = {}) {
  const tid = titleId ? ` id="${esc(titleId)}"` : '';
  const sid = subId ? ` id="${esc(subId)}"` : '';
  const subHtml = sub == null ? '' : `<span class="row-sub${subCls ? ` ${esc(subCls)}` : ''}"${sid}>${esc(sub)}</span>`;
  return `<span class="row-main"><span class="row-title"${tid}>${esc(title)}</span>${subHtml}</span>`;
}

/** A row that goes somewhere while the database is open, else a plain row. */
function linkRow({ href, iconName, title, sub = null, end = '', cls = '', live = true, id = '' }) {
  const idAttr = id ? ` id="${esc(id)}"` : '';
  const lead = `<span class="row-lead">${icon(iconName)}</span>`;
  const inner = `${lead}${rowMain(title, sub, { subCls: 'more-row-sub' })}<span class="row-end">${end}`;
  if (!live) return `<div class="list-row ${esc(cls)}"${idAttr}>${inner}</span></div>`;
  return `<a class="list-row clickable ${esc(cls)}"${idAttr} href="${esc(href)}">${inner}${icon('chevron', 'flip-rtl')}</span></a>`;
}

const SWITCHES = {
  showQuestionTimer: ['settingsQuestionTimer', 'settingsQuestionTimerHint'],
  quickLogButton: ['settingsQuickButton', 'settingsQuickButtonHint'],
  notifications: ['settingsNotify', 'settingsNotifyHint'],
  reduceMotion: ['settingsReduceMotion', 'settingsReduceMotionHint'],
  lite: ['settingsLiteMode', 'settingsLiteModeHint'],
  mascotAnimations: ['settingsMascotAnimations', 'settingsMascotAnimationsHint'],
  mascotSpeech: ['settingsMascotSpeech', 'settingsMascotSpeechHint'],
  sound: ['settingsMascotSound', 'settingsMascotSoundHint'],
  uiSound: ['settingsUiSound', 'settingsUiSoundHint'],
};

function switchRow(pref, { on, disabled = false, note = null }) {
  const [title, hint] = SWITCHES[pref];
  const base = `more-${pref}`;
  const described = note ? `${base}-hint ${base}-note` : `${base}-hint`;
  const noteHtml = note ? `<span class="row-sub more-note" id="${base}-note">${esc(note)}</span>` : '';
  return `<div class="list-row more-switch">`
    + `<span class="row-main"><span class="row-title" id="${base}-label">${esc(t(title))}</span>`
    + `<span class="row-sub" id="${base}-hint">${esc(t(hint))}</span>${noteHtml}</span>`
    + switchEl(on, `data-pref="${esc(pref)}" aria-labelledby="${base}-label" aria-describedby="${described}"${disabled ? ' disabled' : ''}`)
    + '</div>';
}

const alpha = (hex, a) => {
  const n = Number.parseInt(String(hex).slice(1), 16);
  return `rgba(${(n >> 16) & 255},${(n >> 8) & 255},${n & 255},${a})`;
};

function swatchStyle(id) {
  if (id === 'system') {
    return { back: `linear-gradient(115deg, ${THEMES.peachMint.bg[0]} 50%, ${THEMES.dusk.bg[1]} 50%)`, theme: THEMES.dusk };
  }
  const th = THEMES[id];
  return {
    back: `radial-gradient(circle at 28% 30%, ${alpha(th.glows[0], 0.75)}, transparent 62%), linear-gradient(135deg, ${th.bg[0]}, ${th.bg[2]})`,
    theme: th,
  };
}

const themeKey = (id) => `theme${id[0].toUpperCase()}${id.slice(1)}`;

function themeCard(id, chosen) {
  const { back, theme } = swatchStyle(id);
  return `<button type="button" class="theme-card" data-theme="${esc(id)}" aria-pressed="${id === chosen ? 'true' : 'false'}">`
    + `<span class="theme-swatch" aria-hidden="true" style="background: ${esc(back)}">`
    + `<span class="swatch-bar" style="background: ${esc(theme.glassFill)}; border-color: ${esc(theme.glassBorder)}"></span>`
    + `<span class="swatch-dot" style="background: ${esc(theme.accent)}"></span></span>`
    + `<span class="theme-name">${esc(t(themeKey(id)))}</span>`
    + `<span class="theme-hint">${esc(t(`${themeKey(id)}Hint`))}</span></button>`;
}

function linkRowsHtml() {
  return PRODUCT_LINKS.map((link) => `<div class="list-row more-link" data-link="${esc(link.id)}">`
    + `<span class="row-main"><span class="row-title">${esc(t(link.key))}</span>`
    + `<span class="row-sub"><bdi dir="ltr">${esc(link.label)}</bdi></span></span>`
    + `<span class="row-end">`
    + button(t('actionCopy'), { kind: 'ghost', cls: 'btn-sm', attrs: `data-act="copy" aria-label="${esc(`${t('actionCopy')}: ${t(link.key)}`)}"` })
    + button(t('actionOpen'), { kind: 'secondary', cls: 'btn-sm', attrs: `data-act="open" aria-label="${esc(`${t('actionOpen')}: ${t(link.key)}`)}"` })
    + '</span></div>').join('');
}

function pageHtml({ prefs, live, store }) {
  const systemMotion = systemReduceMotion();
  const canNotify = notifySupport() !== 'none';
  const extras = extrasRowText();
  const soundsOff = !prefs.sound && !prefs.uiSound;
  const volume = Number.isFinite(Number(prefs.soundVolume)) ? Number(prefs.soundVolume) : 0.6;
  return `<div class="page more-page">
    <div class="page-head"><h1 class="page-title">${esc(t('navMore'))}</h1></div>
    ${section('studySection', listCard([
      linkRow({ href: '#/more/tutorial', iconName: 'info', title: t('tutTitle'), sub: t('tutRowHint'), cls: 'more-tutorial' }),
      `<button type="button" class="list-row clickable more-name"${live ? '' : ' disabled'}>`
        + `<span class="row-lead">${icon('edit')}</span>`
        + rowMain(t('moreName'), '…', { subCls: 'more-name-value' })
        + `<span class="row-end">${icon('chevron', 'flip-rtl')}</span></button>`,
      linkRow({ href: '#/more/subjects', iconName: 'books', title: t('subjectsTitle'), sub: '…', cls: 'more-subjects', live, id: 'row-subjects' }),
      `<div class="list-row more-track"><span class="row-lead">${icon('log')}</span>`
        + rowMain(t('trackLabel'), '—', { subCls: 'more-track-value' }) + '</div>',
      `<button type="button" class="list-row clickable more-csv"${live ? '' : ' disabled'}>`
        + `<span class="row-lead">${icon('stats')}</span>${rowMain(t('moreCsv'), t('moreCsvHint'))}`
        + `<span class="row-end">${icon('chevron', 'flip-rtl')}</span></button>`,
    ]))}
    ${section('moreProgressSection', listCard([
      linkRow({ href: '#/more/backup', iconName: 'database', title: t('bkTitle'), sub: '…', cls: 'more-backup', live }),
      linkRow({ href: '#/more/achievements', iconName: 'sparkle', title: t('achTitle'), sub: '…', cls: 'more-achievements', live }),
    ]))}
    ${section('moreCommunitySection', listCard([
      linkRow({ href: '#/more/share', iconName: 'send', title: t('shareTitle'), sub: t('shareRowHint'), cls: 'more-share', live, id: 'row-share' }),
      linkRow({ href: '#/more/league', iconName: 'globe', title: t('lgTitle'), cls: 'more-league' }),
    ]))}
    ${section('settingsLogSection', listCard([
      `<div class="list-row more-reveal"><span class="row-main"><span class="row-title" id="more-reveal-label">${esc(t('settingsReveal'))}</span>`
        + `<span class="row-sub">${esc(t('settingsRevealHint'))}</span></span><span class="more-reveal-slot"></span></div>`,
      switchRow('showQuestionTimer', { on: prefs.showQuestionTimer !== false }),
      switchRow('quickLogButton', { on: prefs.quickLogButton !== false }),
    ], 'log-settings'))}
    ${section('settingsNotifySection', listCard([
      switchRow('notifications', { on: canNotify && prefs.notifications === true, disabled: !canNotify, note: canNotify ? null : t('settingsNotifyWeb') }),
      ...(extras ? [linkRow({ href: '#/more/extras', iconName: 'timer', title: extras.title, sub: extras.sub, cls: 'more-extras', id: 'row-extras' })] : []),
    ]))}
    ${storageNote(store)}
    ${section('settingsTheme', `<div class="more-themes grid themes">${THEME_ORDER.map((id) => themeCard(id, prefs.theme)).join('')}</div>`)}
    ${section('settingsLanguage', '<div class="card more-lang-slot"></div>')}
    ${section('settingsMotion', listCard([
      switchRow('reduceMotion', {
        on: systemMotion || Boolean(prefs.reduceMotion),
        disabled: systemMotion,
        note: systemMotion ? t('settingsReduceMotionSystemOn') : null,
      }),
      switchRow('lite', { on: Boolean(prefs.lite) }),
    ]))}
    ${section('settingsMascotSection', listCard([
      switchRow('mascotAnimations', { on: prefs.mascotAnimations !== false }),
      switchRow('mascotSpeech', { on: prefs.mascotSpeech !== false }),
    ]))}
    ${section('settingsSoundSection', listCard([
      switchRow('sound', { on: Boolean(prefs.sound) }),
      switchRow('uiSound', { on: Boolean(prefs.uiSound) }),
      `<div class="list-row more-volume"><span class="row-main"><label class="row-title" for="more-volume">${esc(t('settingsSoundVolume'))}</label>`
        + `<input id="more-volume" class="slider" type="range" min="0" max="1" step="0.05" value="${esc(volume)}"`
        + `${soundsOff ? ' disabled' : ''}></span></div>`,
    ]))}
    ${section('aboutTitle', `<div class="card more-about">
      <div class="more-about-mascot"></div>
      <div class="list">${linkRowsHtml()}</div>
      <button type="button" class="list-row clickable more-version">
        <span class="row-main"><span class="row-title">${esc(t('motto'))}</span>
        <span class="row-sub">${esc(t('appVersion', { version: digits(VERSION) }))}</span></span>
      </button>
    </div>`)}
  </div>`;
}

// ---- filling the rows that read the database

const gone = (el) => !el.isConnected;

function setSub(el, selector, text) {
  const sub = el.querySelector(selector);
  if (sub) sub.textContent = text;
}

async function fillRows(el, db, { runProgress, getProgress }) {
  const name = getSetting(db, 'studentName', '').then((v) => {
    if (!gone(el)) showName(el, cleanName(v));
  });
  const subjects = listSubjects(db).then((list) => {
    if (!gone(el)) setSub(el, '.more-subjects .row-sub', digits(list.length));
  });
  const track = getSetting(db, 'track', null).then((id) => {
    const tr = trackById(id);
    if (!gone(el)) setSub(el, '.more-track-value', tr ? (tr[getLang()] || tr.fa) : '—');
  });
  const backup = backupRowStatus(db).then(({ line, badge }) => {
    if (gone(el)) return;
    setSub(el, '.more-backup .row-sub', line);
    const end = el.querySelector('.more-backup .row-end');
    const problem = badge === t('bkProblemBadge');
    if (badge && end) end.insertAdjacentHTML('afterbegin', `<span class="badge ${problem ? 'warn' : 'hi'}">${esc(badge)}</span>`);
  });
  const achievements = achievementCount({ db, runProgress, getProgress }).then((n) => {
    if (!gone(el)) setSub(el, '.more-achievements .row-sub', t('achCount', { n: digits(n), total: digits(ACHIEVEMENTS.length) }));
  }, () => setSub(el, '.more-achievements .row-sub', ''));
  await Promise.allSettled([name, subjects, track, backup, achievements]);
}

async function achievementCount({ db, runProgress, getProgress }) {
  let result = typeof getProgress === 'function' ? getProgress() : null;
  if (!result && typeof runProgress === 'function') {
    await runProgress({ full: true });
    result = getProgress();
  }
  const states = result?.achievements?.length ? result.achievements : await evaluateAchievements(db);
  return states.filter((s) => s.unlocked).length;
}

// ---- actions

async function turnNotificationsOn(sw) {
  const yes = await dialog(t('notifyAskTitle'), t('notifyAskBody'), { confirm: t('notifyAskGo') });
  if (!yes) return;
  const granted = await ensurePermission();
  setPref('notifications', granted);
  sw.setAttribute('aria-checked', String(granted));
  toast(t(granted ? 'notifyOn' : 'notifyDenied'));
  if (granted) loadReminders()?.catch?.(() => {});
}

function flipSwitch(el, sw) {
  const pref = sw.dataset.pref;
  const on = sw.getAttribute('aria-checked') !== 'true';
  if (pref === 'notifications' && on) {
    turnNotificationsOn(sw);
    return;
  }
  sw.setAttribute('aria-checked', String(on));
  setPref(pref, on);
  if (pref === 'sound' || pref === 'uiSound') {
    if (on && pref === 'sound') playSound('giggle2');
    if (on && pref === 'uiSound') playUiClick();
    const prefs = getPrefs();
    el.querySelector('#more-volume').disabled = !prefs.sound && !prefs.uiSound;
  }
}

// The stored name rides on the row itself, so the dialog never mistakes the placeholder for a name.
function showName(el, name) {
  const sub = el.querySelector('.more-name-value');
  if (!sub) return;
  sub.dataset.name = name;
  sub.textContent = name || t('moreNameEmpty');
}

function editName(el, db) {
  const shown = el.querySelector('.more-name-value')?.dataset.name ?? '';
  const form = formDialog({
    cls: 'more-name-dialog',
    title: t('moreName'),
    body: `<div class="field"><label for="more-name-input">${esc(t('moreName'))}</label>`
      + `<input id="more-name-input" class="input" type="text" maxlength="${NAME_MAX}" autocomplete="off" dir="auto"`
      + ` placeholder="${esc(t('welcomeNamePlaceholder'))}" aria-describedby="more-name-hint" value="${esc(shown)}">`
      + `<span class="field-hint" id="more-name-hint">${esc(t('welcomeNameHint'))}</span></div>`,
    submitLabel: t('actionSave'),
    onSubmit: async () => {
      const name = cleanName(form.$('#more-name-input').value);
      try {
        await setSetting(db, 'studentName', name);
      } catch (e) {
        form.showError(t('errGeneric', { error: e?.message ?? String(e) }));
        return;
      }
      showName(el, name);
      form.close();
      toast(t('moreNameSaved'));
    },
  });
  const input = form.$('#more-name-input');
  input.focus();
  input.select();
}

async function linkAction(act, link) {
  if (act === 'open') {
    await openLink(link.url);
    return;
  }
  toast(t(await copyText(link.url) ? 'copiedToClipboard' : 'linkOpenFailed'));
}

function chooseTheme(el, card) {
  for (const c of el.querySelectorAll('.theme-card')) c.setAttribute('aria-pressed', String(c === card));
  setPref('theme', card.dataset.theme);
}

export function morePage({ db, store, addMascot, runProgress, getProgress }) {
  const prefs = getPrefs();
  const live = Boolean(db);
  const el = h(pageHtml({ prefs, live, store }));

  const slot = el.querySelector('.more-about-mascot');
  try {
    slot.appendChild(addMascot({ size: 150, mood: 'nod', signature: 'nod' }).root);
  } catch {
    slot.remove();
  }

  if (live) {
    const revealSlot = el.querySelector('.more-reveal-slot');
    getRevealMode(db).then((mode) => {
      if (gone(el)) return;
      revealSlot.replaceWith(segmented(
        [{ value: 'now', label: t('settingsRevealNow') }, { value: 'later', label: t('settingsRevealLater') }],
        mode,
        (value) => setRevealMode(db, value).catch((e) => toast(t('errGeneric', { error: e?.message ?? String(e) }))),
        { labelledBy: 'more-reveal-label' },
      ));
    }, () => {});
    fillRows(el, db, { runProgress, getProgress });
  } else {
    el.querySelector('.more-reveal').remove();
  }

  let langTimer = null;
  el.querySelector('.more-lang-slot').appendChild(segmented(
    [{ value: 'fa', label: t('languagePersian') }, { value: 'en', label: t('languageEnglish') }],
    prefs.lang,
    (lang) => {
      if (langTimer !== null) timers.clearTimeout(langTimer);
      // The pill slides to the choice before the page is drawn again in the other language.
      langTimer = timers.setTimeout(() => {
        langTimer = null;
        if (getPrefs().lang !== lang) setPref('lang', lang);
      }, LANG_DELAY_MS);
    },
    { labelledBy: 'more-settingsLanguage' },
  ));

  const volume = el.querySelector('#more-volume');
  volume.addEventListener('input', () => {
    const value = Number(volume.value);
    setPref('soundVolume', value);
    applyVolume();
  });
  volume.addEventListener('change', () => {
    if (getPrefs().sound) playSound('giggle1');
    else playUiClick();
  });

  el.addEventListener('click', (e) => {
    const target = e.target instanceof Element ? e.target : null;
    if (!target) return;
    const sw = target.closest('.switch[data-pref]');
    if (sw && !sw.disabled) {
      flipSwitch(el, sw);
      return;
    }
    const card = target.closest('.theme-card[data-theme]');
    if (card) {
      chooseTheme(el, card);
      return;
    }
    const act = target.closest('.more-link button[data-act]');
    if (act) {
      const link = PRODUCT_LINKS.find((l) => l.id === act.closest('.more-link').dataset.link);
      if (link) linkAction(act.dataset.act, link);
      return;
    }
    if (target.closest('.more-version')) tapVersion();
    else if (live && target.closest('.more-name')) editName(el, db);
    else if (live && target.closest('.more-csv')) openCsvExport({ db }).catch((err) => toast(t('errGeneric', { error: err?.message ?? String(err) })));
  });
  return el;
}
