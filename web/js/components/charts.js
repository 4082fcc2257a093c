// Hand-drawn SVG charts for the statistics: a line chart, a vertical bar chart and horizontal bars,
// plus the tips that show a point's exact value in the chart's own output line. Each chart is one
// markup string drawn once per data change; colours come from the theme's classes, and every value
// is also text (on the chart, in the output line, or in the table beside it).

import { esc } from '../ui.js';

const W = 640;
const H = 220;
const M = { left: 44, right: 14, top: 16, bottom: 34 };
const PW = W - M.left - M.right;
const PH = H - M.top - M.bottom;

const f1 = (v) => (Math.round(v * 10) / 10).toFixed(1);
const finite = (v) => typeof v === 'number' && Number.isFinite(v);

const STEPS = [1, 2, 2.5, 5, 10];

/** The axis: `{ low, high, step }`, always holding 0, `min` and `max`. */
export function axisRange(values, { min, max } = {}) {
  const vals = values.filter(finite);
  let low = Math.min(0, ...vals, finite(min) ? min : 0);
  let high = Math.max(...vals, finite(max) ? max : 0, low + 1);
  const quarter = (high - low) / 4;
  const power = 10 ** Math.floor(Math.log10(quarter));
  const step = STEPS.map((s) => s * power).find((s) => s >= quarter - 1e-9) ?? 10 * power;
  low = Math.floor(low / step + 1e-9) * step;
  high = Math.ceil(high / step - 1e-9) * step;
  return { low, high, step };
}

function frame(values, opts) {
  const axis = axisRange(values, opts);
  const span = axis.high - axis.low || 1;
  const y = (v) => M.top + PH * (1 - (v - axis.low) / span);
  const fmt = opts.fmt ?? String;
  const digits = opts.digits ?? String;
  let grid = '';
  const count = Math.round((axis.high - axis.low) / axis.step);
  for (let i = 0; i <= count; i += 1) {
    const v = axis.low + i * axis.step;
    const yy = f1(y(v));
    const zero = Math.abs(v) < 1e-9 ? ' ch-zero' : '';
    grid += `<line class="ch-grid${zero}" x1="${f1(M.left)}" x2="${f1(W - M.right)}" y1="${yy}" y2="${yy}"></line>`
      + `<text class="ch-ylabel" x="${f1(M.left - 6)}" y="${yy}" text-anchor="end" dominant-baseline="middle">${esc(digits(fmt(Math.round(v * 1000) / 1000)))}</text>`;
  }
  return { axis, y, grid };
}

const svgOpen = (label) => `<figure class="chart"><svg class="ch-svg" viewBox="0 0 ${W} ${H}" role="group" aria-label="${esc(label)}" direction="ltr">`;
const svgClose = '</svg><output class="ch-out" aria-live="polite"></output></figure>';
const xLabel = (x, text) => `<text class="ch-xlabel" x="${f1(x)}" y="${f1(H - 10)}" text-anchor="middle">${esc(text)}</text>`;
const everyK = (n, per) => Math.max(1, Math.ceil(n / per));

export function lineChart(points, opts = {}) {
  const { y, grid } = frame(points.map((p) => p.value), opts);
  const n = points.length;
  const x = (i) => (n === 1 ? M.left + PW / 2 : M.left + (PW * i) / (n - 1));
  let path = '';
  let pen = false;
  let dots = '';
  let labels = '';
  const k = everyK(n, 8);
  points.forEach((p, i) => {
    if (i % k === 0 || i === n - 1) labels += xLabel(x(i), p.label);
    if (!finite(p.value)) {
      pen = false;
      return;
    }
    path += `${pen ? 'L' : 'M'}${f1(x(i))} ${f1(y(p.value))}`;
    pen = true;
    dots += `<g class="ch-pt" tabindex="0" role="button" data-tip="${esc(p.tip)}" aria-label="${esc(p.tip)}">`
      + `<circle class="ch-hit" cx="${f1(x(i))}" cy="${f1(y(p.value))}" r="14"></circle>`
      + `<circle class="ch-dot" cx="${f1(x(i))}" cy="${f1(y(p.value))}" r="5"></circle></g>`;
  });
  return `${svgOpen(opts.ariaLabel ?? '')}${grid}<path class="ch-line" d="${path}"></path>${labels}${dots}${svgClose}`;
}

export function barChart(bars, opts = {}) {
  const { y, grid } = frame(bars.map((b) => b.value), opts);
  const n = Math.max(1, bars.length);
  const slot = PW / n;
  const bw = Math.min(36, Math.max(2, slot * 0.7));
  const zeroY = y(0);
  const k = everyK(bars.length, 10);
  const showValues = opts.showValues !== false;
  let out = '';
  bars.forEach((b, i) => {
    const v = finite(b.value) ? b.value : 0;
    const cx = M.left + slot * i + slot / 2;
    let hgt = Math.abs(y(v) - zeroY);
    if (v !== 0) hgt = Math.max(1.5, hgt);
    const top = v >= 0 ? zeroY - hgt : zeroY;
    const neg = v < 0 ? ' neg' : '';
    // The value written on the bar begins its name, so what is seen is what is heard.
    const name = showValues && b.text && slot > 26 ? `${b.text} · ${b.tip}` : b.tip;
    out += `<g class="ch-bar${neg}" tabindex="0" role="button" data-tip="${esc(b.tip)}" aria-label="${esc(name)}">`
      + `<rect class="ch-hit" x="${f1(M.left + slot * i)}" y="${f1(M.top)}" width="${f1(slot)}" height="${f1(PH)}"></rect>`
      + `<rect class="ch-fill" x="${f1(cx - bw / 2)}" y="${f1(top)}" width="${f1(bw)}" height="${f1(hgt)}" rx="3"></rect>`;
    if (showValues && b.text && slot > 26) {
      const ty = v >= 0 ? top - 4 : top + hgt + 12;
      out += `<text class="ch-val" x="${f1(cx)}" y="${f1(ty)}" text-anchor="middle">${esc(b.text)}</text>`;
    }
    out += '</g>';
    if (i % k === 0 || i === bars.length - 1) out += xLabel(cx, b.label);
  });
  return `${svgOpen(opts.ariaLabel ?? '')}${grid}${out}${svgClose}`;
}

/** Horizontal bars; `max` is the scale (else the largest absolute value, at least 1). */
export function hBars(items, { max } = {}) {
  const scale = finite(max) && max > 0 ? max : Math.max(1, ...items.map((i) => Math.abs(Number(i.value) || 0)));
  const rows = items.map((item) => {
    const v = Math.abs(Number(item.value) || 0);
    const pct = v === 0 ? 0 : Math.max(2, Math.round((v / scale) * 100));
    const tip = item.tip ?? `${item.label}: ${item.text}`;
    return `<li class="hbar ${esc(item.cls ?? '')}" tabindex="0" data-tip="${esc(tip)}">`
      + `<span class="hb-name">${esc(item.label)}</span>`
      + `<span class="hb-track" aria-hidden="true"><span class="hb-fill" style="width: ${pct}%"></span></span>`
      + `<span class="hb-val">${esc(item.text)}</span></li>`;
  }).join('');
  return `<ul class="hbars">${rows}</ul>`;
}

/** Wires the tips once for the whole page element. */
export function wireTips(root) {
  let shown = null;
  const show = (target) => {
    const el = target?.closest?.('[data-tip]');
    if (!el || !root.contains(el)) return;
    const chart = el.closest('.chart');
    const out = chart ? chart.querySelector('.ch-out') : el.closest('.st-block')?.querySelector(':scope > .ch-out');
    if (!out) return;
    out.textContent = el.getAttribute('data-tip');
    if (shown && shown !== el) shown.classList.remove('tip-on');
    el.classList.add('tip-on');
    shown = el;
  };
  root.addEventListener('click', (e) => show(e.target));
  root.addEventListener('focusin', (e) => show(e.target));
  root.addEventListener('pointermove', (e) => {
    if (e.pointerType === 'mouse') show(e.target);
  });
  root.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === ' ') {
      if (e.target.closest?.('.ch-pt, .ch-bar, .cal-day')) {
        e.preventDefault();
        show(e.target);
      }
    }
  });
}
