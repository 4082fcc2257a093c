import test from 'node:test';
import assert from 'node:assert/strict';
import { STRINGS } from '../../../web/shared/l10n.js';
import { t, digits, numberText, percentText, setLang, getLang } from '../../../web/js/i18n.js';

// Probe keys laid into the live table for the length of one test.
function withProbes(probes, fn) {
  const added = [];
  for (const [lang, key, text] of probes) {
    assert.ok(!Object.hasOwn(STRINGS[lang], key));
    STRINGS[lang][key] = text;
    added.push([lang, key]);
  }
  try {
    fn();
  } finally {
    for (const [lang, key] of added) delete STRINGS[lang][key];
    setLang('fa');
  }
}

test('the language starts Persian and setLang switches it', () => {
  assert.equal(getLang(), 'fa');
  setLang('en');
  assert.equal(getLang(), 'en');
  setLang('xx');
  assert.equal(getLang(), 'fa');
});

test('digits', () => {
  const cases = [
    ['fa', 'v0.19.0', 'v۰.۱۹.۰'],
    ['fa', -12.5, '-۱۲.۵'],
    ['fa', '۳ and 4', '۳ and ۴'],
    ['fa', 1234567890, '۱۲۳۴۵۶۷۸۹۰'],
    ['en', 'v0.19.0', 'v0.19.0'],
    ['en', '۳ and 4', '۳ and 4'],
    ['en', 7, '7'],
  ];
  for (const [lang, value, expected] of cases) {
    setLang(lang);
    assert.equal(digits(value), expected, `${lang} ${value}`);
  }
  setLang('fa');
});

test('decimal numbers and percentages: Persian writes "٫" and "٪"; a negative one keeps its minus in front', () => {
  const cases = [
    ['fa', '29.6', false, '۲۹٫۶', '۲۹٫۶٪'],
    ['fa', '-12.5', true, '-۱۲٫۵', '\u2066-۱۲٫۵٪\u2069'],
    ['fa', '100', false, '۱۰۰', '۱۰۰٪'],
    ['en', '29.6', false, '29.6', '29.6%'],
    ['en', '-3.3', true, '-3.3', '\u2066-3.3%\u2069'],
  ];
  for (const [lang, text, negative, number, percent] of cases) {
    setLang(lang);
    assert.equal(numberText(text), number, `${lang} ${text}`);
    assert.equal(percentText(text, negative), percent, `${lang} ${text} %`);
  }
  setLang('fa');
});

test('t falls back from Persian to English to the key itself', () => {
  withProbes([
    ['fa', 'zzBoth', 'هر دو {count} سؤال'],
    ['en', 'zzBoth', 'Both {count} questions'],
    ['en', 'zzEnglishOnly', '{count} lines have problems'],
  ], () => {
    setLang('fa');
    assert.equal(t('zzBoth', { count: 1 }), 'هر دو ۱ سؤال');
    // English stands in, and agrees as English, digits still Persian.
    assert.equal(t('zzEnglishOnly', { count: 1 }), '۱ line has problems');
    assert.equal(t('zzMissing'), 'zzMissing');
    setLang('en');
    assert.equal(t('zzBoth', { count: 1 }), 'Both 1 question');
    assert.equal(t('zzEnglishOnly', { count: 3 }), '3 lines have problems');
  });
});

test('a missing key still agrees in English', () => {
  setLang('en');
  assert.equal(t('{count} answer(s)', { count: 1 }), '1 answer');
  setLang('fa');
});

test('Persian texts never go through English agreement', () => {
  withProbes([
    ['fa', 'zzMarked', '{count} answer(s) files'],
    ['en', 'zzMarked', '{count} answer(s) files'],
  ], () => {
    setLang('fa');
    assert.equal(t('zzMarked', { count: 1 }), '۱ answer(s) files');
  });
});

test('placeholders are filled in one pass', () => {
  withProbes([
    ['fa', 'zzTitled', '«{title}» ({n})'],
    ['en', 'zzTitled', '“{title}” ({n}) and {title} again, {unused}'],
  ], () => {
    setLang('en');
    assert.equal(
      t('zzTitled', { title: 'Chapter {n}', n: 5, extra: 1 }),
      '“Chapter {n}” (5) and Chapter {n} again, {unused}',
    );
    setLang('fa');
    assert.equal(t('zzTitled', { title: 'فصل {n} 2', n: 5 }), '«فصل {n} ۲» (۵)');
  });
});

test('appVersion shows the digits of the interface', () => {
  setLang('fa');
  assert.match(t('appVersion', { version: '0.19.0' }), /۰\.۱۹\.۰/);
  setLang('en');
  assert.match(t('appVersion', { version: '0.19.0' }), /0\.19\.0/);
  setLang('fa');
});

test('setLang sets the document direction', () => {
  const attributes = {};
  globalThis.document = { documentElement: { setAttribute: (name, value) => { attributes[name] = value; } } };
  try {
    setLang('en');
    assert.deepEqual(attributes, { lang: 'en', dir: 'ltr' });
    setLang('fa');
    assert.deepEqual(attributes, { lang: 'fa', dir: 'rtl' });
  } finally {
    delete globalThis.document;
  }
});
