import test from 'node:test';
import assert from 'node:assert/strict';
import { csvCell, isoUtc, seconds, pct1, toCsv, toCsvBy } from '../../../web/js/core/csv.js';
import { CSV_FILES, CSV_VERSION, csvFile } from '../../../web/js/core/csv-schema.js';
import {
  buildAnalysisPrompt, dataDictionary, memoryFollowUp, memoryName, rulesFor, readFocus, readVariant, FOCUS_FILES,
} from '../../../web/js/core/analysis-prompt.js';

test('cells: numbers plain, booleans 1/0, quoting, and the formula guard on free text only', () => {
  const cases = [
    [null, false, ''], [undefined, false, ''], [NaN, false, ''], [Infinity, false, ''],
    [true, false, '1'], [false, false, '0'], [0.1 + 0.2, false, '0.30000000000000004'], [-12.5, false, '-12.5'],
    [1e21, false, '1e+21'], ['=SUM(A1)', true, "'=SUM(A1)"], ['=SUM(A1)', false, '=SUM(A1)'], ['-3', true, "'-3"],
    ['+x', true, "'+x"], ['@x', true, "'@x"], ['\tx', true, "'\tx"], ['\rx', true, '"\'\rx"'],
    ['a,b', true, '"a,b"'], ['say "hi"', true, '"say ""hi"""'], [' lead', true, '" lead"'], ['trail ', false, '"trail "'],
    ['line\nbreak', true, '"line\nbreak"'], ['ریاضی', true, 'ریاضی'],
  ];
  for (const [v, free, want] of cases) assert.equal(csvCell(v, free), want, JSON.stringify([v, free]));
});

test('value conversions', () => {
  assert.equal(seconds(1500), 1.5);
  assert.equal(seconds(1234.5678), 1.235);
  assert.equal(seconds(null), null);
  assert.equal(isoUtc(Date.UTC(2026, 10, 3, 18, 20, 5, 999)), '2026-11-03T18:20:05Z');
  assert.equal(isoUtc(null), null);
  for (const [p, want] of [[12.25, 12.3], [-12.25, -12.2], [-0.04, 0], [null, null], [NaN, null], [66.66, 66.7]]) {
    assert.equal(pct1(p), want, String(p));
  }
});

test('a file is BOM, header and CR LF lines; rows must have exactly the columns', () => {
  const cols = [{ name: 'a', type: 'id' }, { name: 'b', type: 'text' }];
  assert.equal(toCsv(cols, []), '\ufeffa,b\r\n');
  assert.equal(toCsv(cols, [{ a: '=x', b: '=x' }]), "\ufeffa,b\r\n=x,'=x\r\n");
  assert.throws(() => toCsv(cols, [{ a: 1, c: 2 }]), { message: 'CSV row columns differ: c, b' });
  // Read cell by cell, in the columns' order whatever the order of the functions; checked before any row.
  const cells = { b: (r) => r[0], a: (r) => r[1] };
  assert.equal(toCsvBy(cols, cells, [['=x', 2]]), "\ufeffa,b\r\n2,'=x\r\n");
  assert.throws(() => toCsvBy(cols, { a: cells.a }, []), { message: 'CSV row columns differ: b' });
});

test('the schema has seven files with 151 columns and unique names', () => {
  assert.equal(CSV_VERSION, 1);
  assert.deepEqual(CSV_FILES.map((f) => [f.key, f.file, f.columns.length]), [
    ['attempts', 'attempts.csv', 27], ['unique', 'unique_questions.csv', 25], ['sessions', 'study_sessions.csv', 21],
    ['tasks', 'plan_tasks.csv', 13], ['sittings', 'exam_sittings.csv', 27], ['sections', 'exam_sections.csv', 25],
    ['responses', 'exam_responses.csv', 13],
  ]);
  const types = new Set(['id', 'text', 'enum', 'int', 'dec', 'bool', 'utc', 'day', 'jday']);
  for (const f of CSV_FILES) {
    assert.equal(new Set(f.columns.map((c) => c.name)).size, f.columns.length, f.file);
    for (const c of f.columns) assert.ok(types.has(c.type) && c.about.length > 2, `${f.file} ${c.name}`);
  }
  assert.deepEqual(csvFile('attempts').columns.slice(0, 4).map((c) => c.name), ['attempt_id', 'attempted_at_utc', 'attempted_on_jalali', 'book_id']);
  assert.equal(csvFile('nope'), null);
});

test('the prompt keeps the rules of its focus, numbered from 1', () => {
  assert.deepEqual(['exams', 'study', 'all'].map((f) => rulesFor(f).length), [13, 12, 19]);
  const fa = buildAnalysisPrompt({ focus: 'exams', lang: 'fa' });
  assert.match(fa, /^پرامپت تحلیل آزمون ویمو — نسخهٔ ۱ \(برای فایل‌های CSV نسخهٔ ۱\)/);
  assert.match(fa, /\n۱۳\. /);
  assert.doesNotMatch(fa, /\n۱۴\. /);
  assert.match(fa, /VEMO CSV SCHEMA v1/);
  const en = buildAnalysisPrompt({ focus: 'study', lang: 'en', variant: 'memory' });
  assert.match(en, /\n12\. /);
  assert.match(en, /call them "Vemo study analysis v1"/);
  assert.match(buildAnalysisPrompt({ lang: 'en' }), /First list which files you received/);
  const dict = (f) => dataDictionary(f).split('\n').filter((l) => l.startsWith('## ')).map((l) => l.slice(3));
  assert.deepEqual(dict('exams'), ['exam_sittings.csv', 'exam_sections.csv', 'exam_responses.csv']);
  assert.equal(dataDictionary('all').split('\n').filter((l) => l.startsWith('- ')).length, 151);
  assert.deepEqual(FOCUS_FILES.all.length, 7);
  assert.equal(memoryName('all', 'fa'), 'تحلیل ویمو نسخهٔ ۱');
  assert.equal(memoryFollowUp('en', 'exams'), 'Here are new Vemo files. Analyse them with the "Vemo exam analysis v1" rules.');
  assert.deepEqual([readVariant('MEMORY'), readVariant('memory'), readFocus('x'), readFocus('study')], ['each', 'memory', 'all', 'study']);
});
