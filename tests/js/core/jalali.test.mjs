import test from 'node:test';
import assert from 'node:assert/strict';
import {
  BREAKS,
  MONTHS,
  WEEKDAYS,
  toJalali,
  toGregorian,
  isLeapJalaliYear,
  jalaliMonthLength,
  isValidJalali,
  dateToJalali,
  jalaliToDate,
  isoToJalali,
  jalaliToIso,
  formatJalali,
} from '../../../web/js/core/jalali.js';

test('known dates', () => {
  const cases = [
    [[2026, 11, 2], [1405, 8, 11]],
    [[2026, 3, 21], [1405, 1, 1]],
    [[2026, 3, 20], [1404, 12, 29]],
    [[2024, 3, 20], [1403, 1, 1]],
    [[2025, 3, 20], [1403, 12, 30]],
    [[2029, 3, 20], [1408, 1, 1]],
    [[1979, 2, 11], [1357, 11, 22]],
    [[2000, 1, 1], [1378, 10, 11]],
    [[622, 3, 22], [1, 1, 1]],
  ];
  for (const [[gy, gm, gd], [jy, jm, jd]] of cases) {
    assert.deepEqual(toJalali(gy, gm, gd), { jy, jm, jd }, `${gy}-${gm}-${gd}`);
    assert.deepEqual(toGregorian(jy, jm, jd), { gy, gm, gd }, `${jy}/${jm}/${jd}`);
  }
  assert.ok(isLeapJalaliYear(1403));
  assert.ok(isLeapJalaliYear(1408));
  assert.ok(!isLeapJalaliYear(1404));
  assert.ok(!isLeapJalaliYear(1405));
});

test('month ends and their neighbours', () => {
  assert.deepEqual(toGregorian(1405, 6, 31), { gy: 2026, gm: 9, gd: 22 });
  assert.deepEqual(toGregorian(1405, 7, 1), { gy: 2026, gm: 9, gd: 23 });
  assert.equal(jalaliMonthLength(1405, 12), 29);
  assert.equal(jalaliMonthLength(1403, 12), 30);
  assert.equal(jalaliMonthLength(1405, 6), 31);
  assert.equal(jalaliMonthLength(1405, 7), 30);
});

test('isValidJalali guards typed dates', () => {
  const cases = [
    [[1403, 12, 30], true],
    [[1404, 12, 30], false],
    [[1405, 7, 31], false],
    [[1405, 6, 31], true],
    [[1405, 1, 0], false],
    [[1405, 13, 1], false],
    [[1405, 1.5, 1], false],
    [['1405', 1, 1], false],
    [[NaN, 1, 1], false],
    [[-61, 1, 1], true],
    [[-62, 1, 1], false],
    [[3177, 12, 29], true],
    [[3178, 1, 1], false],
  ];
  for (const [[jy, jm, jd], expected] of cases) assert.equal(isValidJalali(jy, jm, jd), expected, `${jy}/${jm}/${jd}`);
});

test('years outside the cycle table are refused', () => {
  assert.equal(BREAKS.length, 20);
  assert.throws(() => toGregorian(3178, 1, 1), { name: 'RangeError', message: 'Jalali year out of range: 3178' });
  assert.throws(() => toGregorian(-62, 1, 1), { name: 'RangeError', message: 'Jalali year out of range: -62' });
  assert.throws(() => toJalali(3799, 6, 1), RangeError);
});

const gregorianMonthLength = (y, m) =>
  [31, (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0 ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][m - 1];

test('every day of the supported range converts there and back, one Solar Hijri day after another', () => {
  let previous = null;
  let days = 0;
  for (let gy = 560; gy <= 3798; gy += 1) {
    for (let gm = gy === 560 ? 3 : 1; gm <= 12; gm += 1) {
      const last = gregorianMonthLength(gy, gm);
      for (let gd = gy === 560 && gm === 3 ? 20 : 1; gd <= last; gd += 1) {
        const j = toJalali(gy, gm, gd);
        const back = toGregorian(j.jy, j.jm, j.jd);
        if (back.gy !== gy || back.gm !== gm || back.gd !== gd || !isValidJalali(j.jy, j.jm, j.jd)) {
          assert.fail(`${gy}-${gm}-${gd} -> ${j.jy}/${j.jm}/${j.jd} -> ${back.gy}-${back.gm}-${back.gd}`);
        }
        if (previous) {
          const next =
            previous.jd < jalaliMonthLength(previous.jy, previous.jm)
              ? { jy: previous.jy, jm: previous.jm, jd: previous.jd + 1 }
              : previous.jm < 12
                ? { jy: previous.jy, jm: previous.jm + 1, jd: 1 }
                : { jy: previous.jy + 1, jm: 1, jd: 1 };
          if (next.jy !== j.jy || next.jm !== j.jm || next.jd !== j.jd) {
            assert.fail(`${gy}-${gm}-${gd} is ${j.jy}/${j.jm}/${j.jd}, expected ${next.jy}/${next.jm}/${next.jd}`);
          }
        }
        previous = j;
        days += 1;
      }
    }
  }
  assert.deepEqual(toJalali(560, 3, 20), { jy: -61, jm: 1, jd: 1 });
  assert.ok(days > 1_180_000);
});

test('iso texts and local dates', () => {
  assert.deepEqual(isoToJalali('2026-03-20'), { jy: 1404, jm: 12, jd: 29 });
  assert.equal(jalaliToIso(1405, 1, 1), '2026-03-21');
  assert.equal(jalaliToIso(-61, 1, 1), '0560-03-20');
  const date = jalaliToDate(1405, 8, 11);
  assert.deepEqual([date.getFullYear(), date.getMonth() + 1, date.getDate(), date.getHours(), date.getMinutes()], [2026, 11, 2, 0, 0]);
  assert.deepEqual(dateToJalali(new Date(2026, 10, 2, 23, 59)), { jy: 1405, jm: 8, jd: 11 });
  const early = jalaliToDate(10, 1, 1);
  assert.equal(early.getFullYear(), 631, 'years below 100 are not read as 19xx');
});

test('formatting in both languages', () => {
  const day = new Date(2026, 10, 2, 15, 30);
  assert.equal(formatJalali(day, { lang: 'en' }), 'Monday 11 Aban 1405');
  assert.equal(formatJalali(day, { lang: 'en', style: 'short' }), '1405/08/11');
  assert.equal(formatJalali(day), 'دوشنبه ۱۱ آبان ۱۴۰۵');
  assert.equal(formatJalali(day, { style: 'short' }), '۱۴۰۵/۰۸/۱۱');
  assert.equal(formatJalali(new Date(2026, 2, 24), { lang: 'fa' }), 'سه\u200cشنبه ۴ فروردین ۱۴۰۵');
  assert.equal(MONTHS.fa.length, 12);
  assert.equal(WEEKDAYS.en[6], 'Saturday');
});
