// Texts of the shell's own pages and states that the string table may not hold yet. The table wins whenever
// it has the key; these stand in so a page never shows a bare key.

import { getLang, t } from './i18n.js';

const LOCAL = {
  fa: {
    lgTitle: 'لیگ',
    lgAsleepTitle: 'لیگ هنوز شروع نشده',
    lgAsleepBody: 'لیگ با ربات تلگرام ویمو برگزار می‌شه که هنوز راهش ننداخته. شروعش رو تو کانال تلگرام ویمو خبر می‌دیم.',
    lgAsleepBack: 'برگرد به «بیشتر»',
    comingSoonTitle: 'این صفحه هنوز آماده نیست',
    comingSoonBody: 'این صفحه تو یکی از نسخه‌های بعدی ویمو می‌رسه. داده‌هات سر جاشه و چیزی پاک نمی‌شه.',
    abNotHere: 'پشتیبان خودکار اینجا ممکن نیست: برنامهٔ ویمو روی کامپیوتر لازمه که بتونه فایل‌ها رو تو یه پوشه بنویسه. پشتیبان‌گیری دستی همچنان کار می‌کنه.',
  },
  en: {
    lgTitle: 'League',
    lgAsleepTitle: "The league hasn't started yet",
    lgAsleepBody: "The league runs through Vemo's Telegram bot, which doesn't run it yet. Its start will be announced on Vemo's Telegram channel.",
    lgAsleepBack: 'Back to More',
    comingSoonTitle: "This page isn't ready yet",
    comingSoonBody: 'It arrives in a later version of Vemo. Your data stays where it is; nothing is deleted.',
    abNotHere: "Automatic backups aren't possible here: they need the Vemo desktop program, which can write files into a folder. Backups by hand still work.",
  },
};

export function shellText(key, params) {
  const text = t(key, params);
  if (text !== key) return text;
  const own = LOCAL[getLang()] ?? LOCAL.en;
  return own[key] ?? LOCAL.en[key] ?? key;
}
