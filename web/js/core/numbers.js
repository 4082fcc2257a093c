// Reading numbers the student types, in ASCII, Persian or Arabic-Indic digits.

const PERSIAN_ZERO = 0x06f0;
const ARABIC_INDIC_ZERO = 0x0660;

export function normalizeDigits(text) {
  if (text === null || text === undefined) return '';
  return String(text).replace(/[\u06f0-\u06f9\u0660-\u0669]/g, (ch) => {
    const code = ch.charCodeAt(0);
    const zero = code >= PERSIAN_ZERO ? PERSIAN_ZERO : ARABIC_INDIC_ZERO;
    return String(code - zero);
  });
}

// A whole number, null for an empty field, NaN for anything that is not plain digits.
export function parseWhole(text) {
  const cleaned = normalizeDigits(text).trim().replace(/[\u066c,]/g, '');
  if (cleaned === '') return null;
  if (!/^[0-9]+$/.test(cleaned)) return NaN;
  return Number(cleaned);
}

// ASCII digits written as Persian digits; everything else stays.
export function persianDigits(value) {
  return String(value).replace(/[0-9]/g, (d) => String.fromCharCode(PERSIAN_ZERO + Number(d)));
}
