import test from 'node:test';
import assert from 'node:assert/strict';
import { buildExamKeyPrompt, examPromptParts, examTextInput, EXAM_PROMPT_VERSION } from '../../../web/js/core/exam-key-text.js';
import { parseKeyText } from '../../../web/js/core/key-text.js';

const booklets = {
  id: 'x', name: 'Gaj 3', provider: 'Gaj', numbering: 'booklets',
  booklets: [
    { id: 'b1', title: 'General', sections: [{ id: 's1', title: 'Persian', qFrom: 1, qTo: 25 }, { id: 's2', title: '', subjectName: 'Arabic', qFrom: 26, qTo: 50 }] },
    { id: 'b2', title: 'Special', sections: [{ id: 's3', title: 'Maths', qFrom: 1, qTo: 40 }] },
  ],
};
const perSubject = {
  id: 'y', name: 'Per', provider: null, numbering: 'per_subject',
  booklets: [{ id: 'b1', title: 'One', sections: [{ id: 's1', title: 'Persian', qFrom: 1, qTo: 10 }, { id: 's2', title: 'Arabic', qFrom: 1, qTo: 10 }] }],
};

test('the exam prompt lists booklets and sections and shows the real titles in its example', () => {
  assert.deepEqual(examPromptParts(perSubject)[0].sections.map((s) => [s.index, s.title, s.from, s.to, s.count]), [[1, 'Persian', 1, 10, 10], [2, 'Arabic', 1, 10, 10]]);
  const lines = buildExamKeyPrompt({ exam: booklets, lang: 'en' }).split('\n');
  assert.equal(lines[0], `Vemo exam answer-key prompt, version ${EXAM_PROMPT_VERSION}`);
  assert.equal(lines[4], 'Exam: "Gaj 3" (Gaj)');
  assert.equal(lines[5], 'Numbering: every booklet starts again from 1 (booklets)');
  assert.equal(lines[6], 'Structure (90 questions):');
  assert.deepEqual(lines.slice(7, 11), [
    '- booklet 1: "General"', '  - section 1: "Persian" — questions 1 to 25', '  - section 2: "Arabic" — questions 26 to 50', '- booklet 2: "Special"',
  ]);
  const block = lines.slice(lines.indexOf('```') + 1, lines.lastIndexOf('```'));
  assert.deepEqual(block, ['VEMO-KEY 2', 'exam: Gaj 3', 'numbering: booklets', '# booklet 1: General', '## section 1: Persian (1-25)',
    '1: 3', '2: 4', '3: ?', '4: 2 !', '## section 2: Arabic (26-50)', '26: 1', '27: -', '# booklet 2: Special', '## section 1: Maths (1-40)', '1: 1', '2: -']);
  assert.ok(lines.includes('- The first line must be "VEMO-KEY 2".'));
  const fa = buildExamKeyPrompt({ exam: perSubject }).split('\n');
  assert.equal(fa[4], 'آزمون: «Per»');
  assert.equal(fa[6], 'ساختار آزمون (۲۰ سؤال):');
  assert.ok(fa.includes('Output format (follow exactly):'), 'the format block stays in English');
});

test('a reply is placed on the exam groups: booklets by title, sections by title or subject', () => {
  const reply = ['VEMO-KEY 2', 'exam: Gaj 3', '# booklet 1: General', '## section 2: Arabic (26-50)', '26: 1', '# booklet 2: special', '1: 2', '# booklet 3: Extra', '5: 3'].join('\n');
  const read = parseKeyText(reply);
  assert.equal(read.ok, true);
  const input = examTextInput(read.input, booklets);
  assert.equal(input.meta.numbering, 'per_chapter');
  assert.deepEqual(input.sections.map((s) => [s.title, s.index]), [['General', 1], ['Special', 2], ['Extra', 3]]);
  assert.deepEqual(input.items.map((i) => [i.section, i.number]), [[0, 26], [1, 1], [2, 5]]);

  const sections = examTextInput(parseKeyText(['VEMO-KEY 2', '## section 1: persian', '1: 1', '## section 2: Arabic', '1: 2', '2: 3', '9: 4'].join('\n')).input, perSubject);
  assert.deepEqual(sections.sections.map((s) => s.title), ['Persian', 'Arabic']);
  assert.deepEqual(sections.items.map((i) => i.section), [0, 1, 1, 1]);
  // A heading that names a section finds its booklet when no booklet heading is given.
  const bySection = examTextInput(parseKeyText(['VEMO-KEY 2', '## Maths', '3: 1'].join('\n')).input, booklets);
  assert.deepEqual(bySection.sections.map((s) => [s.title, s.index]), [['Special', 2]]);
});
