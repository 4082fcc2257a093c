// The sentences of the book editor that name logged questions, chapters and numbers:
// what a record count reads as, and the words of every blocker, warning and conversion problem.

import { digits, getLang, t } from '../i18n.js';

/** "3 logged answers, and 2 answer-key entries"; 0 attempts when there is nothing. */
export function recordsText(sums) {
  const attempts = Number(sums?.attempts) || 0;
  const entries = Number(sums?.entries) || 0;
  const parts = [];
  if (attempts > 0) parts.push(t('nAttempts', { count: attempts }));
  if (entries > 0) parts.push(t('nEntries', { count: entries }));
  if (parts.length === 0) return t('nAttempts', { count: 0 });
  return parts.join(t('listAnd'));
}

export const numbersText = (numbers) => (numbers ?? []).map((n) => digits(n)).join(t('listComma'));

// Each title in the quotes of the interface language.
export function titlesText(chapters) {
  const [open, close] = getLang() === 'fa' ? ['«', '»'] : ['“', '”'];
  return (chapters ?? []).map((c) => `${open}${c.title ?? ''}${close}`).join(t('listComma'));
}

/** Why a numbering conversion cannot run, one sentence per problem of the plan. */
export function problemText(problem) {
  switch (problem?.kind) {
    case 'chapterMissingCount': return t('convNoCount', { titles: titlesText(problem.chapters) });
    case 'recordsWithoutChapter': return t('convHomeless', { records: recordsText(problem) });
    case 'recordBeyondCount':
      return t('convBeyondCount', { title: problem.title, count: problem.count, records: recordsText(problem) });
    case 'noChapters': return t('convNoChapters');
    case 'chapterMissingRange': return t('convNoRange', { titles: titlesText(problem.chapters) });
    case 'rangesInvalid': return t('convBadRanges');
    case 'recordsOutsideChapters':
      return t('convOutside', { records: recordsText(problem), numbers: numbersText(problem.numbers) });
    default: return String(problem?.kind ?? '');
  }
}

/** An edit that would orphan or mix up logged questions. */
export function blockerText(blocker) {
  const records = recordsText(blocker);
  switch (blocker.kind) {
    case 'removedWithRecords': return t('blockRemoved', { title: blocker.title, records });
    case 'shrinkBelowRecords': return t('blockShrink', { title: blocker.title, max: blocker.maxNumber, records });
    case 'beyondTotal': return t('blockBeyondTotal', { max: blocker.maxNumber, records });
    case 'leftOutside': return t('blockLeftOutside', { records, numbers: numbersText(blocker.numbers) });
    default: return String(blocker.kind);
  }
}

export const changesChapterText = (warning) => t('warnChangesChapter', {
  records: recordsText(warning),
  numbers: numbersText(warning.numbers),
});

/** The form's own warnings (gaps, order, ranges missing, no chapters). */
export function formWarningText(warning) {
  switch (warning.code) {
    case 'gap': return t('warnGap', { from: warning.from, to: warning.to });
    case 'order': return t('warnOrder');
    case 'someWithoutRange': return t('warnSomeWithoutRange');
    case 'noChapters': return t('warnNoChapters');
    default: return String(warning.code);
  }
}
