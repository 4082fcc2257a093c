// The exam and study-time tabs of the statistics page: loading their figures and drawing them. The
// frame, filters and loading order are the page's (js/pages/stats.js).

import { digits, getLang, percentText, t } from '../i18n.js';
import { esc, h } from '../ui.js';
import { fmtPercent } from '../core/exam.js';
import { MONTHS, isoToJalali } from '../core/jalali.js';
import { dayRange, isoDay, monthRange, weekRange } from '../core/study.js';
import { heatLevel, jalaliMonthGrid, monthsBetween, plannedVsActual, ratio } from '../core/stats.js';
import { now } from '../core/ids.js';
import { examStats, questionNames, timeStats } from '../data/stats.js';
import { studyTotals } from '../data/study.js';
import { barChart, hBars, lineChart } from '../components/charts.js';
import { DASH, asTable, block, card, cards, count, emptyState, hoursText, longDay, noMatch, note, pct, sentenceText, shortDay, table } from './stats-format.js';

// Outside text (exam names, subject labels) keeps its own direction inside a sentence.
const isolate = (text) => `\u2068${text ?? ''}\u2069`;
/** An exam percentage as the result page writes it. */
export function examPct(p) {
  const text = fmtPercent(p);
  return text === null ? DASH : percentText(text, p < 0 && text !== '0');
}

// ---- the exam tab

export async function loadExamTab(state, latest) {
  const e = await examStats(state.db, state.filters, { today: isoDay(now()) });
  if (!latest()) return null;
  if (!state.examOptions) {
    state.examOptions = e.options;
    state.redrawFields();
  }
  if (!e.anyFinished) {
    return [emptyState({ title: t('stEmptyExTitle'), body: t('stEmptyExBody'), label: t('navExams'), href: '#/exams', addMascot: state.addMascot })];
  }
  if (e.total === 0) return [noMatch()];
  return [h(`<div class="st-body">${examTab(state, e)}</div>`)];
}

const pctCell = (row, value) => {
  if (!row.revealed) return esc(t('exHiddenShort'));
  if (!row.graded) return esc(t('exNoKeyShort'));
  if (value === null || value === undefined) return DASH;
  return `<span class="${value < 0 ? 'neg' : ''}">${esc(examPct(value))}</span>`;
};

function examTab(state, e) {
  const subject = state.filters.subject;
  const html = [];
  const c = [card(t('stSittings'), count(e.total), t('stSittingsHint', { s: count(e.scored.length) }))];
  if (e.hidden) c.push(card(t('exHiddenShort'), count(e.hidden), t('stExHiddenHint')));
  if (e.ungraded) c.push(card(t('exNoKeyShort'), count(e.ungraded), t('stExNoKeyHint')));
  c.push(card(t('stExTime'), e.time.avgMs === null ? DASH : hoursText(e.time.avgMs), t('stExTimeHint', { k: count(e.time.known), n: count(e.time.total) })));
  html.push(cards(c));
  html.push(note(t('stExNote')) + (subject ? note(t('stExSubjectNote', { name: isolate(subject) })) : ''));

  const points = e.scored.map((s) => ({
    label: shortDay(s.day), value: s.overall, tip: t('stExamTip', { name: isolate(s.examName), d: longDay(s.day), p: examPct(s.overall) }),
  }));
  let over;
  if (points.length >= 2) {
    const low = Math.min(0, ...e.scored.map((s) => s.overall ?? 0));
    over = lineChart(points, { min: low, max: 100, fmt: (v) => percentText(String(v), v < 0), digits, ariaLabel: t('stExOverTime') })
      + asTable(table([t('exColDate'), t('exColExam'), t('exColOverall')], e.scored.map((s) => [esc(longDay(s.day)), esc(s.examName), esc(examPct(s.overall))])));
  } else if (points.length === 1) over = `<p>${esc(points[0].tip)}</p>${note(t('stNeedTwoExams'))}`;
  else over = note(t('stNoScored'));
  html.push(block(t('stExOverTime'), over));

  let subj = note(t('stNoScored'));
  if (e.subjects.length) {
    subj = hBars(e.subjects.map((s) => ({
      label: s.label, value: s.mean, cls: s.mean < 0 ? 'bad' : 'ok', text: t('stMeanOf', { p: examPct(s.mean), n: count(s.n) }),
      tip: t('stMeanTip', { s: isolate(s.label), p: examPct(s.mean), n: count(s.n) }),
    })), { max: 100 });
    if (e.best && e.weakest) {
      subj += `<p>${esc(t('stBest', { s: isolate(e.best.label), p: examPct(e.best.mean) }))}</p><p>${esc(t('stWeakest', { s: isolate(e.weakest.label), p: examPct(e.weakest.mean) }))}</p>`;
    }
    subj += note(t('stMeanNote'));
  }
  html.push(block(t('stExSubjects'), subj));

  const u = e.unsure;
  html.push(block(t('stUnsure'), u.total > 0
    ? `<p>${esc(t('stUnsureLine', { n: count(u.total), c: count(u.correct), w: count(u.wrong), u: count(u.unanswered), x: count(u.excluded) }))}</p>`
      + hBars([
        { label: t('resultCorrect'), value: u.correct, cls: 'ok', text: count(u.correct) },
        { label: t('resultWrong'), value: u.wrong, cls: 'bad', text: count(u.wrong) },
        { label: t('stUnanswered'), value: u.unanswered, cls: 'skip', text: count(u.unanswered) },
      ], { max: u.total })
    : note(t('stNoUnsure'))));

  const labels = [];
  for (const r of e.rows) for (const l of Object.keys(r.percents)) if (!labels.includes(l)) labels.push(l);
  const rows = e.rows.map((r) => {
    const name = [r.examName, r.provider, r.mode === 'paper' ? t('exModePaper') : null].filter(Boolean).join(' · ');
    return [esc(name), esc(longDay(r.day)), pctCell(r, r.overall), ...labels.map((l) => pctCell(r, r.percents[l] ?? null)), esc(r.timeMs === null ? DASH : hoursText(r.timeMs))];
  });
  const href = (r) => `#/exams/${encodeURIComponent(r.examId)}/results/${encodeURIComponent(r.sittingId)}`;
  html.push(block(t('stExList'), table([t('exColExam'), t('exColDate'), t('exColOverall'), ...labels, t('stExTimeCol')], rows, {
    rowAttrs: (i) => ` tabindex="0" class="st-link" data-href="${esc(href(e.rows[i]))}"`,
  }) + note(t('stNoTaraz'))));
  return html.join('');
}

// ---- the study-time tab

const WEEK_HEAD = { fa: ['ش', 'ی', 'د', 'س', 'چ', 'پ', 'ج'], en: ['Sa', 'Su', 'Mo', 'Tu', 'We', 'Th', 'Fr'] };
const orDash = (ms) => (ms > 0 ? hoursText(ms) : DASH);

export async function loadTimeTab(state, latest) {
  if (!state.names) {
    const names = await questionNames(state.db);
    if (!latest()) return null;
    state.names = names;
    state.redrawFields();
  }
  const at = now();
  const today = isoDay(at);
  const range = (r) => studyTotals(state.db, r.from, r.to, at);
  const month = monthRange(today);
  const [ts, tToday, tWeek, tMonth] = await Promise.all([
    timeStats(state.db, state.filters, { today, at }), range(dayRange(today)), range(weekRange(today)), range(month),
  ]);
  if (!latest()) return null;
  if (!ts.any) {
    return [emptyState({ title: t('stEmptyTTitle'), body: t('stEmptyTBody'), label: t('timerStart'), href: '#/timer', addMascot: state.addMascot })];
  }
  if (ts.filtered && ts.total === 0 && ts.tasks.length === 0 && ts.sessions.count === 0) return [noMatch()];
  const monthName = MONTHS[getLang() === 'fa' ? 'fa' : 'en'][month.jm - 1];
  return [h(`<div class="st-body">${timeTab(ts, { today: tToday.total, week: tWeek.total, month: tMonth.total, monthName })}</div>`)];
}

function timeTab(ts, sums) {
  const html = [];
  const s = ts.sessions;
  html.push(cards([
    card(t('sumToday'), orDash(sums.today)),
    card(t('sumWeek'), orDash(sums.week)),
    card(t('sumMonth', { month: sums.monthName }), orDash(sums.month)),
    card(t('stRangeTotal'), orDash(ts.total), t('stRangeDays', { from: longDay(ts.range.fromDay), to: longDay(ts.range.toDay) })),
    card(t('stAvgSession'), s.count ? hoursText(s.totalMs / s.count) : DASH, t('stAvgSessionHint', { n: count(s.count) })),
  ]));
  html.push(block(ts.bars.unit === 'day' ? t('stDaily') : t('stWeekly'), ts.total > 0 ? barsChart(ts) : note(t('stNoTimeInRange'))));
  const largest = Math.max(1, ...ts.bySubject.map((x) => x.ms));
  html.push(block(t('stBySubject'), ts.total > 0
    ? hBars(ts.bySubject.map((x) => ({ label: x.name ?? t('noSubject'), value: x.ms, text: hoursText(x.ms), cls: 'ok' })), { max: largest })
    : note(t('stNoTimeInRange'))));
  html.push(block(t('stCalendar'), calendar(ts), 'st-cal-block'));
  html.push(block(t('stPlanned'), planned(ts.tasks)));
  html.push(note(t('stTimeNote')));
  return html.join('');
}

function barsChart(ts) {
  const daily = ts.bars.unit === 'day';
  const q = (d) => ts.questionsByDay[d] ?? 0;
  const bars = ts.bars.bars.map((b) => {
    const minutes = Math.round(b.ms / 60000);
    const v = b.ms > 0 ? hoursText(b.ms) : t('sumNone');
    return {
      label: shortDay(b.key), value: minutes, text: minutes > 0 ? digits(minutes) : '',
      tip: daily ? t('stDayTip', { d: longDay(b.key), v, q: count(q(b.key)) }) : t('stWeekTimeTip', { d: longDay(b.key), v }),
    };
  });
  const rows = ts.bars.bars.filter((b) => b.ms > 0 || (daily && q(b.key) > 0)).map((b) => (daily
    ? [esc(longDay(b.key)), esc(orDash(b.ms)), esc(count(q(b.key)))]
    : [esc(longDay(b.key)), esc(orDash(b.ms))]));
  const heads = daily ? [t('stDay'), t('stStudied'), t('stQuestionsCol')] : [t('stWeekOf'), t('stStudied')];
  return barChart(bars, { min: 0, digits, ariaLabel: daily ? t('stDaily') : t('stWeekly') })
    + note(t('stMinutesAxis')) + asTable(table(heads, rows));
}

function calendar(ts) {
  const { fromDay, toDay } = ts.range;
  const { months, clipped } = monthsBetween(fromDay, toDay, 12);
  const minutes = (d) => Math.round((ts.byDay[d] ?? 0) / 60000);
  let max = 0;
  for (const d of Object.keys(ts.byDay)) if (d >= fromDay && d <= toDay) max = Math.max(max, minutes(d));
  const lang = getLang() === 'fa' ? 'fa' : 'en';
  const head = WEEK_HEAD[lang].map((d) => `<th scope="col">${esc(d)}</th>`).join('');
  const grids = months.map(({ jy, jm }) => {
    const grid = jalaliMonthGrid(jy, jm);
    const weeks = grid.weeks.map((week) => `<tr>${week.map((d) => {
      if (d === null) return '<td></td>';
      const inside = d >= fromDay && d <= toDay;
      const level = inside ? heatLevel(minutes(d), max) : 0;
      const q = ts.questionsByDay[d] ?? 0;
      const v = ts.byDay[d] > 0 ? hoursText(ts.byDay[d]) : t('sumNone');
      const tip = t('stHeatTip', { d: longDay(d), v, q: count(q) });
      const cls = `cal-day lv${level}${inside ? '' : ' out'}${q > 0 ? ' has-q' : ''}`;
      const shown = digits(isoToJalali(d).jd);
      return `<td><button type="button" class="${cls}" data-tip="${esc(tip)}" aria-label="${esc(`${shown} · ${tip}`)}">${esc(shown)}</button></td>`;
    }).join('')}</tr>`).join('');
    const title = `${MONTHS[lang][jm - 1]} ${digits(jy)}`;
    return `<div class="cal-month"><table class="cal"><caption>${esc(title)}</caption><thead><tr>${head}</tr></thead><tbody>${weeks}</tbody></table></div>`;
  }).join('');
  const legend = `<div class="cal-legend"><span>${esc(t('stLess'))}</span>${[0, 1, 2, 3, 4].map((l) => `<span class="cal-swatch lv${l}" aria-hidden="true"></span>`).join('')}`
    + `<span>${esc(t('stMore'))}</span><span class="cal-dot-key">${esc(t('stHeatQ'))}</span></div>`;
  return `<div class="cal-months">${grids}</div>${clipped ? note(t('stCalClipped')) : ''}${legend}${note(t('stHeatNote'))}`;
}

function planned(tasks) {
  if (tasks.length === 0) return note(t('stNoTasks'));
  const p = plannedVsActual(tasks);
  const line = `<p>${esc(sentenceText(t('stPlannedLine', { a: p.actualMs > 0 ? hoursText(p.actualMs) : t('sumNone'), p: hoursText(p.plannedMs), n: count(p.withPlan) })))} `
    + `<strong>${esc(pct(ratio(p.actualMs, p.plannedMs)))}</strong></p>`;
  const bars = hBars([
    { label: t('stPlannedP'), value: p.plannedMs, text: hoursText(p.plannedMs) },
    { label: t('stPlannedA'), value: p.actualMs, text: hoursText(p.actualMs), cls: 'ok' },
  ], { max: Math.max(1, p.plannedMs, p.actualMs) });
  const more = note(sentenceText(t('stPlannedMore', { d: count(p.done), s: count(p.skipped), w: count(p.withoutPlan), wa: hoursText(p.actualWithoutPlanMs) })));
  const last = [...tasks].reverse().slice(0, 60).map((task) => [
    esc(longDay(task.day)), esc(task.title), esc(task.plannedMin ? hoursText(task.plannedMin * 60000) : DASH),
    esc(hoursText(task.progress.ms)), esc(t(`taskStatus_${task.status}`)),
  ]);
  return line + bars + more + table([t('stDay'), t('stTask'), t('stPlannedP'), t('stPlannedA'), t('stStatus')], last);
}
