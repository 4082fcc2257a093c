// The interface language and text lookup over the bilingual string table.

import { STRINGS } from '../shared/l10n.js';
import { pluralize } from './core/plural.js';

const DEFAULT_LANG = 'fa';
const PERSIAN_ZERO = 0x06f0;
const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

let current = DEFAULT_LANG;

const has = (table, key) => table != null && Object.prototype.hasOwnProperty.call(table, key);

export function getLang() {
  return current;
}

// Applies before the next draw; redrawing is the caller's job.
export function setLang(lang) {
  current = has(STRINGS, lang) ? lang : DEFAULT_LANG;
  if (typeof document !== 'undefined' && document.documentElement) {
    document.documentElement.setAttribute('lang', current);
    document.documentElement.setAttribute('dir', current === 'fa' ? 'rtl' : 'ltr');
  }
}

export function digits(value) {
  const text = String(value);
  if (current !== 'fa') return text;
  return text.replace(/[0-9]/g, (d) => String.fromCharCode(PERSIAN_ZERO + Number(d)));
}

/** A decimal number in the interface's digits; Persian writes its decimal point as "٫". */
export function numberText(value) {
  const text = String(value);
  return digits(current === 'fa' ? text.replace(/(\d)\.(?=\d)/g, '$1\u066b') : text);
}

/**
 * A percentage's number text with the interface's digits and sign; a negative one is isolated, so its
 * minus stays in front in a right-to-left line.
 */
export function percentText(text, negative = false) {
  const shown = `${numberText(text)}${current === 'fa' ? '\u066a' : '%'}`;
  return negative ? `\u2066${shown}\u2069` : shown;
}

export function t(key, params = {}) {
  const own = STRINGS[current];
  let text;
  let agree = current === 'en';
  if (has(own, key)) {
    text = own[key];
  } else {
    agree = true;
    text = has(STRINGS.en, key) ? STRINGS.en[key] : String(key);
  }
  const values = params ?? {};
  if (agree) text = pluralize(text, values);
  // One pass, so a "{n}" inside an inserted title is shown as typed.
  return text.replace(PLACEHOLDER, (whole, name) => (has(values, name) ? digits(values[name]) : whole));
}
