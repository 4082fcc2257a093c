import test from 'node:test';
import assert from 'node:assert/strict';
import { axisRange, barChart, hBars, lineChart } from '../../../web/js/components/charts.js';

test('the axis always holds 0 and steps by round numbers', () => {
  const cases = [
    [[0, 12, 73], {}, { low: 0, high: 80, step: 20 }],
    [[-12, 5, 40], {}, { low: -20, high: 40, step: 20 }],
    [[null, null], {}, { low: 0, high: 1, step: 0.25 }],
    [[30, 60], { min: 0, max: 100 }, { low: 0, high: 100, step: 25 }],
    [[600], {}, { low: 0, high: 600, step: 200 }],
  ];
  for (const [values, opts, want] of cases) assert.deepEqual(axisRange(values, opts), want, JSON.stringify(values));
});

test('a line breaks at a missing week and that week has no dot', () => {
  const points = [10, 20, null, 40, 50].map((value, i) => ({ label: `w${i}`, value, tip: `t${i}` }));
  const svg = lineChart(points, { min: 0, max: 100, ariaLabel: 'a' });
  const d = /class="ch-line" d="([^"]*)"/.exec(svg)[1];
  assert.equal((d.match(/M/g) ?? []).length, 2);
  assert.equal((d.match(/L/g) ?? []).length, 2);
  assert.equal((svg.match(/class="ch-pt"/g) ?? []).length, 4);
  assert.ok(!svg.includes('data-tip="t2"'));
  assert.match(svg, /role="group" aria-label="a" direction="ltr"/);
});

test('thirty bars label every third and the last; a tiny bar stays visible', () => {
  const bars = Array.from({ length: 30 }, (_, i) => ({ label: `d${i}`, value: i === 0 ? 1 : 600, tip: `t${i}`, text: '' }));
  const svg = barChart(bars, {});
  const labels = [...svg.matchAll(/class="ch-xlabel"[^>]*>([^<]*)</g)].map((m) => m[1]);
  assert.deepEqual(labels, ['d0', 'd3', 'd6', 'd9', 'd12', 'd15', 'd18', 'd21', 'd24', 'd27', 'd29']);
  const first = /class="ch-fill" x="[^"]*" y="[^"]*" width="[^"]*" height="([^"]*)"/.exec(svg)[1];
  assert.equal(first, '1.5');
  assert.match(barChart([{ label: 'n', value: -5, tip: 'x' }], {}), /class="ch-bar neg"/);
});

test('horizontal bars: a minimum width for small values, none for zero, tips escaped', () => {
  const html = hBars([{ label: '<b>', value: 1, text: '1' }, { label: 'z', value: 0, text: '0' }], { max: 1000 });
  assert.deepEqual([...html.matchAll(/width: (\d+)%/g)].map((m) => m[1]), ['2', '0']);
  assert.ok(html.includes('data-tip="&lt;b&gt;: 1"'));
  assert.ok(!html.includes('<b>'));
});
