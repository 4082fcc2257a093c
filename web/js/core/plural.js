// English number agreement of a text around its numbers. Texts mark the nouns
// that follow a count, "{count} answer(s) are recorded", or write the plural
// outright, "{count} lines have problems"; the count decides which reading shows.

const KEPT = new Set([
  'is', 'has', 'was', 'this', 'its', 'yes', 'plus', 'status', 'bonus', 'focus',
  'less', 'class', 'pass', 'miss', 'process',
]);

// Plural verb → its form for one. Both apostrophes, since texts may use either.
const VERB_FOR_ONE = {
  are: 'is', have: 'has', were: 'was',
  "aren't": "isn't", "haven't": "hasn't", "weren't": "wasn't",
  'aren’t': 'isn’t', 'haven’t': 'hasn’t', 'weren’t': 'wasn’t',
};

const WORD = "[A-Za-z]+(?:-[A-Za-z]+)*";
const VERB = "(?:are|have|were|aren['’]t|haven['’]t|weren['’]t)(?![A-Za-z])";
// A word ending in s that may stand for the plural noun; kept words never do.
const anyCase = (word) => [...word].map((c) => `[${c}${c.toUpperCase()}]`).join('');
const S_WORD = `(?!(?:${[...KEPT].map(anyCase).join('|')})(?![A-Za-z-]))(?:[A-Za-z]+-)*[A-Za-z]+s(?![A-Za-z-])`;
const NUMBER_TEXT = /^-?[0-9]+(?:\.[0-9]+)?$/;

function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

function numberOf(value) {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && NUMBER_TEXT.test(value)) return Number(value);
  return null;
}

function endsInPluralS(word) {
  return word.length >= 3 && word.endsWith('s') && !KEPT.has(word.toLowerCase());
}

export function singular(word) {
  const text = String(word);
  const lower = text.toLowerCase();
  // Words this short are units ("s" for seconds) or function words ("as", "us"), never plurals.
  if (text.length < 3 || KEPT.has(lower) || !lower.endsWith('s')) return text;
  if (lower.endsWith('ies') && text.length > 4) {
    return text.slice(0, -3) + (text[text.length - 3] === 'I' ? 'Y' : 'y');
  }
  if (/(?:sses|shes|ches|xes)$/.test(lower)) return text.slice(0, -2);
  if (lower.endsWith('ss')) return text;
  return text.slice(0, -1);
}

// Hyphenated words agree by their last part: "check-ins" → "check-in".
function singularWord(word) {
  const cut = word.lastIndexOf('-');
  return cut < 0 ? singular(word) : word.slice(0, cut + 1) + singular(word.slice(cut + 1));
}

function verbFor(verb, one) {
  return one ? VERB_FOR_ONE[verb] : verb;
}

function fixMarked(template, name, one) {
  const pattern = new RegExp(
    `(\\{${escapeRegExp(name)}\\}\\s+(?:${WORD}\\s+)?${WORD})\\((s|es)\\)(?:\\s+(${VERB}))?`,
    'g',
  );
  return template.replace(pattern, (whole, head, marker, verb) => {
    const word = head + (one ? '' : marker);
    return verb ? `${word} ${verbFor(verb, one)}` : word;
  });
}

function fixWrittenForOne(template, name) {
  const pattern = new RegExp(
    `(\\{${escapeRegExp(name)}\\}\\s+)(?:(${WORD})(\\s+))?(${S_WORD})(?:(\\s+)(${VERB}))?`,
    'g',
  );
  return template.replace(pattern, (whole, lead, before, gap, word, verbGap, verb) => {
    // "{n} days stays": the second s-word is a verb, not the noun of the count.
    if (before && endsInPluralS(before)) return whole;
    const fixed = lead + (before ? before + gap : '') + singularWord(word);
    return verb ? `${fixed} ${verbFor(verb, true)}` : fixed;
  });
}

export function pluralize(template, params = {}) {
  let text = String(template);
  for (const [name, value] of Object.entries(params ?? {})) {
    const number = numberOf(value);
    if (number === null || !text.includes(`{${name}}`)) continue;
    const one = number === 1;
    text = fixMarked(text, name, one);
    if (one) text = fixWrittenForOne(text, name);
  }
  return text;
}
