// Gregorian <-> Solar Hijri (Jalali) dates, through the Julian Day Number.
// Days are stored Gregorian; this module only translates at the edges.

// Quotient truncated toward zero, and the remainder with the sign of a. The
// formulas below depend on this for negative operands; floor division gives
// wrong dates.
const div = (a, b) => Math.trunc(a / b);
const mod = (a, b) => a - Math.trunc(a / b) * b;

// Years at which the leap pattern of the 33-year cycle restarts; the last is the
// first year outside the supported range.
export const BREAKS = Object.freeze([
  -61, 9, 38, 199, 426, 686, 756, 818, 1111, 1181, 1210, 1635, 2060, 2097, 2192, 2262, 2324, 2394, 2456, 3178,
]);

export const JALALI_MIN_YEAR = BREAKS[0];
export const JALALI_MAX_YEAR = BREAKS[BREAKS.length - 1] - 1;

export const MONTHS = Object.freeze({
  fa: Object.freeze(['فروردین', 'اردیبهشت', 'خرداد', 'تیر', 'مرداد', 'شهریور', 'مهر', 'آبان', 'آذر', 'دی', 'بهمن', 'اسفند']),
  en: Object.freeze([
    'Farvardin', 'Ordibehesht', 'Khordad', 'Tir', 'Mordad', 'Shahrivar',
    'Mehr', 'Aban', 'Azar', 'Dey', 'Bahman', 'Esfand',
  ]),
});

// Indexed by weekday number, 0 = Sunday.
export const WEEKDAYS = Object.freeze({
  fa: Object.freeze(['یکشنبه', 'دوشنبه', 'سه‌شنبه', 'چهارشنبه', 'پنجشنبه', 'جمعه', 'شنبه']),
  en: Object.freeze(['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday']),
});

// leap: years since the last leap year (0: jy itself is one); march: the day of
// March of Gregorian year gy on which 1 Farvardin of jy falls.
function jalCal(jy) {
  if (!(jy >= JALALI_MIN_YEAR && jy <= JALALI_MAX_YEAR)) throw new RangeError(`Jalali year out of range: ${jy}`);
  const gy = jy + 621;
  let leapJ = -14;
  let jp = BREAKS[0];
  let jump = 0;
  for (let i = 1; i < BREAKS.length; i += 1) {
    const b = BREAKS[i];
    jump = b - jp;
    if (jy < b) break;
    leapJ += div(jump, 33) * 8 + div(mod(jump, 33), 4);
    jp = b;
  }
  let n = jy - jp;
  leapJ += div(n, 33) * 8 + div(mod(n, 33) + 3, 4);
  if (mod(jump, 33) === 4 && jump - n === 4) leapJ += 1;
  const leapG = div(gy, 4) - div((div(gy, 100) + 1) * 3, 4) - 150;
  const march = 20 + leapJ - leapG;
  if (jump - n < 6) n = n - jump + div(jump + 4, 33) * 33;
  let leap = mod(mod(n + 1, 33) - 1, 4);
  if (leap === -1) leap = 4;
  return { leap, gy, march };
}

function g2d(gy, gm, gd) {
  const d =
    div((gy + div(gm - 8, 6) + 100100) * 1461, 4) + div(153 * mod(gm + 9, 12) + 2, 5) + gd - 34840408;
  return d - div(div(gy + 100100 + div(gm - 8, 6), 100) * 3, 4) + 752;
}

function d2g(jdn) {
  let j = 4 * jdn + 139361631;
  j += div(div(4 * jdn + 183187720, 146097) * 3, 4) * 4 - 3908;
  const i = div(mod(j, 1461), 4) * 5 + 308;
  const gd = div(mod(i, 153), 5) + 1;
  const gm = mod(div(i, 153), 12) + 1;
  const gy = div(j, 1461) - 100100 + div(8 - gm, 6);
  return { gy, gm, gd };
}

function j2d(jy, jm, jd) {
  const r = jalCal(jy);
  return g2d(r.gy, 3, r.march) + (jm - 1) * 31 - div(jm, 7) * (jm - 7) + jd - 1;
}

function d2j(jdn) {
  const { gy } = d2g(jdn);
  let jy = gy - 621;
  const r = jalCal(jy);
  let k = jdn - g2d(gy, 3, r.march);
  if (k >= 0) {
    if (k <= 185) return { jy, jm: 1 + div(k, 31), jd: mod(k, 31) + 1 };
    k -= 186;
  } else {
    jy -= 1;
    k += 179;
    if (r.leap === 1) k += 1;
  }
  return { jy, jm: 7 + div(k, 30), jd: mod(k, 30) + 1 };
}

export function toJalali(gy, gm, gd) {
  return d2j(g2d(gy, gm, gd));
}

export function toGregorian(jy, jm, jd) {
  return d2g(j2d(jy, jm, jd));
}

export function isLeapJalaliYear(jy) {
  return jalCal(jy).leap === 0;
}

export function jalaliMonthLength(jy, jm) {
  if (jm <= 6) return 31;
  if (jm <= 11) return 30;
  return isLeapJalaliYear(jy) ? 30 : 29;
}

export function isValidJalali(jy, jm, jd) {
  if (![jy, jm, jd].every(Number.isInteger)) return false;
  if (jy < JALALI_MIN_YEAR || jy > JALALI_MAX_YEAR || jm < 1 || jm > 12 || jd < 1) return false;
  return jd <= jalaliMonthLength(jy, jm);
}

// A Date whose year is set apart, so years below 100 are not read as 19xx.
function localMidnight(gy, gm, gd) {
  const date = new Date(2000, 0, 1);
  date.setFullYear(gy, gm - 1, gd);
  date.setHours(0, 0, 0, 0);
  return date;
}

export function dateToJalali(date) {
  const d = date instanceof Date ? date : new Date(date);
  return toJalali(d.getFullYear(), d.getMonth() + 1, d.getDate());
}

export function jalaliToDate(jy, jm, jd) {
  const { gy, gm, gd } = toGregorian(jy, jm, jd);
  return localMidnight(gy, gm, gd);
}

export function isoToJalali(iso) {
  const [gy, gm, gd] = String(iso).split('-').map(Number);
  return toJalali(gy, gm, gd);
}

const pad = (value, width) => String(value).padStart(width, '0');

export function jalaliToIso(jy, jm, jd) {
  const { gy, gm, gd } = toGregorian(jy, jm, jd);
  return `${pad(gy, 4)}-${pad(gm, 2)}-${pad(gd, 2)}`;
}

const PERSIAN_ZERO = 0x06f0;
const persianDigits = (text) => text.replace(/[0-9]/g, (d) => String.fromCharCode(PERSIAN_ZERO + Number(d)));

export function formatJalali(date, { lang = 'fa', style = 'long' } = {}) {
  const d = date instanceof Date ? date : new Date(date);
  const { jy, jm, jd } = dateToJalali(d);
  const text =
    style === 'short'
      ? `${jy}/${pad(jm, 2)}/${pad(jd, 2)}`
      : `${WEEKDAYS[lang][d.getDay()]} ${jd} ${MONTHS[lang][jm - 1]} ${jy}`;
  return lang === 'fa' ? persianDigits(text) : text;
}
