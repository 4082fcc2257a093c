// The analysis prompt that teaches an outside AI chat to read the exported CSV files honestly, in
// two variants (kept by an AI that remembers, or pasted each time) and three focuses. Its data
// dictionary comes from the CSV schema, so every exported column is described.

import { CSV_FILES, CSV_VERSION } from './csv-schema.js';
import { persianDigits } from './numbers.js';

export const ANALYSIS_PROMPT_VERSION = 1;
export const VARIANTS = Object.freeze(['memory', 'each']);
export const FOCUSES = Object.freeze(['all', 'study', 'exams']);
export const FOCUS_FILES = Object.freeze({
  all: Object.freeze(CSV_FILES.map((f) => f.key)),
  study: Object.freeze(['attempts', 'unique', 'sessions', 'tasks']),
  exams: Object.freeze(['sittings', 'sections', 'responses']),
});

export const readVariant = (v) => (v === 'memory' ? 'memory' : 'each');
export const readFocus = (f) => (FOCUSES.includes(f) ? f : 'all');

const FOCUS_NAMES = {
  all: { en: "Vemo analysis", fa: "تحلیل ویمو" },
  study: { en: "Vemo study analysis", fa: "تحلیل درس ویمو" },
  exams: { en: "Vemo exam analysis", fa: "تحلیل آزمون ویمو" },
};

const WHAT = {
  all: { en: "their studying (books, questions, study time, plan) and their mock exams", fa: "درس‌خوندنش (کتابها، سؤالها، زمان مطالعه، برنامه) و آزمون‌های آزمایشی‌ش" },
  study: { en: "their studying: book questions they solved, study time and their plan (mock exams are not included)", fa: "درس‌خوندنش: سؤال‌هایی که از کتاب‌ها حل کرده، زمان مطالعه و برنامه‌ش (آزمون‌ها جزوش نیستن)" },
  exams: { en: "their mock exams (قلم‌چی، گاج, …): results per exam, per subject and per question (books and study time are not included)", fa: "آزمون‌های آزمایشی‌ش (قلم‌چی، گاج، …): نتیجهٔ هر آزمون، هر درس و هر سؤال (کتاب‌ها و زمان مطالعه جزوش نیستن)" },
};

const ADVICE = {
  all: { en: "After the analysis, give concrete, kind and practical advice in Persian for studying and for exams (for example which chapters or subjects to review, where a lot of time goes, which mistakes repeat, which exam subjects need work). Tie every suggestion to numbers from the files. Do not scold and do not promise exam results.", fa: "بعد از تحلیل، به فارسیِ ساده و مهربون، چند تا پیشنهاد مشخص و عملی برای درس خوندن و آزمون دادن بده (مثلاً کدوم فصل یا درس رو مرور کنه، کجا وقت زیادی میذاره، کدوم اشتباه‌ها تکرار میشن، تو آزمون‌ها کدوم درس نیاز به کار داره). هر پیشنهاد رو به عددی از فایل‌ها وصل کن. سرزنش نکن و قول نتیجهٔ کنکور نده." },
  study: { en: "After the analysis, give concrete, kind and practical study advice in Persian (for example which chapters or books to review, where a lot of time goes, which mistakes repeat, how realistic the plan is). Tie every suggestion to numbers from the files. Do not scold and do not promise exam results.", fa: "بعد از تحلیل، به فارسیِ ساده و مهربون، چند تا پیشنهاد مشخص و عملی برای درس خوندن بده (مثلاً کدوم فصل یا کتاب رو مرور کنه، کجا وقت زیادی میذاره، کدوم اشتباه‌ها تکرار میشن، برنامه‌ش چقدر واقع‌بینانه‌ست). هر پیشنهاد رو به عددی از فایل‌ها وصل کن. سرزنش نکن و قول نتیجهٔ کنکور نده." },
  exams: { en: "After the analysis, give concrete, kind and practical advice in Persian for the next exams (for example which subjects to strengthen, when leaving a question blank is wiser with negative marking, how reliable their «not sure» answers are, how to split time between booklets). Tie every suggestion to numbers from the files. Do not scold and do not promise exam results or a «تراز».", fa: "بعد از تحلیل، به فارسیِ ساده و مهربون، چند تا پیشنهاد مشخص و عملی برای آزمون‌های بعدی بده (مثلاً کدوم درس‌ها رو تقویت کنه، با نمرهٔ منفی کِی بهتره جواب نده، «مطمئن نیستم»‌هاش چقدر قابل اعتمادن، وقتش رو بین دفترچه‌ها چطور تقسیم کنه). هر پیشنهاد رو به عددی از فایل‌ها وصل کن. سرزنش نکن و قول نتیجهٔ کنکور یا تراز نده." },
};

// Tags: "g" general, "s" studying (books, questions, study time), "x" exams.
const RULES = [
  { tag: "g", en: "Never invent data. If something is not in the files or a cell is empty, say it is unknown; never present a guess as a fact.", fa: "هیچ داده‌ای رو از خودت نساز. اگه چیزی تو فایل‌ها نیست یا خالیه، بگو «معلوم نیست» و حدس رو به‌جای واقعیت نگو." },
  { tag: "s", en: "Each row of attempts.csv is one attempt at solving a question, not a separate question. A question solved 5 times = 5 attempts and 1 unique question (unique_questions.csv). Always say whether a number counts attempts or unique questions.", fa: "هر ردیف attempts.csv یه «تلاش» برای حل یه سؤاله، نه یه سؤال جدا. یه سؤال که ۵ بار حل شده یعنی ۵ تلاش و ۱ سؤال یکتا (unique_questions.csv). همیشه بگو عددی که می‌گی تلاشه یا سؤال یکتا." },
  { tag: "s", en: "Results: correct, wrong, skipped (not answered). guessed=1 means the student marked it as a guess. Compute accuracy as correct / (correct + wrong) and report skipped separately, unless you explain another formula.", fa: "نتیجه‌ها: correct (درست)، wrong (غلط)، skipped (رد کرده/جواب نداده). guessed=1 یعنی خودش علامت زده که حدسی جواب داده. درصد درستی رو correct ÷ (correct + wrong) حساب کن و skipped رو جدا بگو، مگه این‌که توضیح بدی چطور حسابش کردی." },
  { tag: "s", en: "result_source=key means Vemo graded it against the answer key; self means the student marked it (no key answer known). Keep them apart and do not treat them as equally certain.", fa: "result_source=key یعنی ویمو با کلید جواب تصحیح کرده؛ self یعنی خود دانش‌آموز علامت زده (کلید معلوم نبوده). این دو رو از هم جدا کن و قطعیت هر دو رو یکی ندون." },
  { tag: "g", en: "revealed=0 means the student has not seen the result yet, and it is empty on purpose. Leave these out of every right/wrong figure and do not guess them; only say how many are waiting.", fa: "revealed=0 یعنی دانش‌آموز هنوز نتیجه رو ندیده و نتیجه عمداً خالیه. این‌ها رو تو هیچ درصد درست/غلطی حساب نکن و حدسشون هم نزن؛ فقط بگو چندتا منتظر چک کردنن." },
  { tag: "s", en: "An empty duration_seconds means unknown (not zero). Average only the known durations and say how many of how many questions had a time.", fa: "duration_seconds خالی یعنی زمان معلوم نیست (نه صفر). میانگین زمان رو فقط از زمان‌های معلوم بگیر و بگو بر اساس چندتا از چندتا سؤاله." },
  { tag: "s", en: "Study time comes only from study_sessions.csv. Question durations are not study time; never add them together. A session with exam_sitting_id was made from an exam (only when the student asked).", fa: "زمان مطالعه فقط از study_sessions.csv میاد. زمان سؤال‌ها (duration_seconds) زمان مطالعه نیست و نباید با هم جمعشون کنی. جلسه‌ای که exam_sitting_id داره از یه آزمون ساخته شده (فقط وقتی خود دانش‌آموز خواسته)." },
  { tag: "x", en: "Exams are separate from books. An exam percentage («درصد») with negative marking is (3 x correct - wrong) / (3 x counted) x 100 and can be negative; without it, correct / counted x 100. Cancelled questions («بی‌جواب» in the key), unknown or not-entered key answers are not counted. The overall percentage is the weighted average of section percentages (weight = «ضریب»).", fa: "آزمون‌ها از کتاب‌ها جدان. درصد آزمون («درصد») با نمرهٔ منفی این‌طوریه: (۳ × درست − غلط) ÷ (۳ × سؤال‌های شمرده‌شده) × ۱۰۰ و می‌تونه منفی باشه؛ بدون نمرهٔ منفی: درست ÷ شمرده‌شده × ۱۰۰. سؤال‌های حذف‌شده («بی‌جواب» تو کلید)، کلید نامعلوم یا واردنشده شمرده نمی‌شن. درصد کل، میانگین وزنی درصد بخش‌هاست (ضریب = weight)." },
  { tag: "x", en: "Do not calculate or estimate «تراز» or rank: they need other candidates' results, which these files do not have.", fa: "«تراز» و رتبه رو حساب نکن و تخمین هم نزن: به نتیجهٔ بقیهٔ داوطلب‌ها نیاز دارن که تو این فایل‌ها نیست." },
  { tag: "s", en: "attempt_index is which time this question was solved (1 = first). To judge improvement, compare the first and the latest attempt of the same question.", fa: "attempt_index یعنی چندمین بار بوده که این سؤال حل شده (۱ = بار اول). برای پیشرفت، بار اول و آخرِ همون سؤال رو مقایسه کن." },
  { tag: "g", en: "Answer keys are typed by the student and may be incomplete or contain mistakes. Mention it when something looks odd because of the key.", fa: "کلید جواب ممکنه ناقص باشه یا اشتباه داشته باشه (کاربر واردش کرده). اگه چیزی به خاطر کلید عجیب به نظر میاد، بگو." },
  { tag: "g", en: "Dates: *_utc columns are UTC; use the *_jalali columns for days and weeks (weeks start on Saturday).", fa: "تاریخ‌ها: ستون‌های _utc به وقت جهانیان؛ برای روز و هفته از ستون‌های _jalali استفاده کن (هفته از شنبه شروع می‌شه)." },
  { tag: "g", en: "When data is thin (for example fewer than 10 answers), say clearly that the conclusion is weak. Do not claim trends, predictions or streaks beyond what the data shows.", fa: "اگه داده کمه (مثلاً کمتر از ۱۰ جواب)، صریح بگو نتیجهگیری ازش ضعیفه. روند، پیش‌بینی یا «رکورد» رو بیشتر از چیزی که داده‌ها نشون می‌دن ادعا نکن." },
  { tag: "g", en: "When you give a number, say which file, columns and filter it came from.", fa: "وقتی عددی میگی، بگو از کدوم فایل و ستون و با چه فیلتری حسابش کردی." },
  { tag: "x", en: "Each row of exam_sittings.csv is one time an exam was taken; a retake is a new row. Exams from different providers (قلم‌چی، گاج, …) differ in difficulty; don't compare their percentages directly, or say so when you do.", fa: "هر ردیف exam_sittings.csv یه بار دادن آزمونه؛ دوباره دادن همون آزمون یه ردیف جدیده. آزمون‌های برگزارکننده‌های مختلف (قلم‌چی، گاج، …) سختیشون فرق داره؛ درصدهاشون رو مستقیم مقایسه نکن، یا اگه کردی بگو این محدودیت هست." },
  { tag: "x", en: "Exam numbering: continuous = one booklet numbered straight through; booklets = each booklet starts at 1; per_subject = each subject starts at 1. An exam question is always booklet/section + number (exam_responses.csv); Q1 of two subjects are different questions.", fa: "شمارهگذاری آزمون (numbering): continuous یعنی یه دفترچه که پیوسته شماره خورده؛ booklets یعنی هر دفترچه از ۱ شروع میشه؛ per_subject یعنی هر درس از ۱ شروع می‌شه. هویت یه سؤال آزمون همیشه دفترچه/درس + شماره‌ست (exam_responses.csv)؛ سؤال ۱ دو درس مختلف دو سؤال جدان." },
  { tag: "x", en: "«مطمئن نیستم» (uncertain=1) means the student was not sure. Check how these turned out; with negative marking this matters for deciding whether to answer or leave blank.", fa: "«مطمئن نیستم» (uncertain=1) یعنی خود دانش‌آموز شک داشته. بررسی کن این سؤال‌ها چقدر درست/غلط درومدن؛ با نمرهٔ منفی، این برای تصمیم «جواب بدم یا ندم» مهمه." },
  { tag: "x", en: "Exam time: mode=app is real timed time without pauses; mode=paper is what the student typed; an empty time_seconds is unknown. Exam time is not study time unless study_session_id is set.", fa: "زمان آزمون: mode=app یعنی زمان واقعی با توقف‌ها حساب شده؛ mode=paper یعنی زمانی که دانش‌آموز تایپ کرده؛ time_seconds خالی یعنی نامعلوم. زمان آزمون جزو زمان مطالعه نیست مگه این‌که study_session_id داشته باشه." },
  { tag: "x", en: "Keep exam results apart from book statistics; analyse them separately.", fa: "نتیجهٔ آزمون‌ها رو با آمار کتاب‌ها قاطی نکن؛ جدا تحلیلشون کن." },
];

const TEXT = {
  title: { en: "{focus name} prompt — version {version} (for CSV files version {csv})", fa: "پرامپت {focus name} — نسخهٔ {version} (برای فایل‌های CSV نسخهٔ {csv})" },
  task: { en: "You will help a Konkur (Iranian university entrance exam) candidate analyse {what}, exported from the Vemo app as CSV files. First read the rules and the meaning of every column.", fa: "تو قراره به یه داوطلب کنکور کمک کنی {what} رو تحلیل کنه. این داده‌ها از اپ «ویمو» خروجی گرفته شدن (فایل‌های CSV). اول قانون‌ها و معنی ستون‌ها رو بخون." },
  rules: { en: "Rules:", fa: "قانون‌ها:" },
  dictionary: { en: "Files and columns:", fa: "معنی فایل‌ها و ستون‌ها (به انگلیسی، چون اسم ستون‌ها انگلیسیه):" },
  memory: { en: "Remember these rules and column meanings for my future conversations (call them \"{name}\"). From now on, whenever I send Vemo CSV files and mention that name, analyse them with these rules. For now, only confirm in one short sentence that you saved them; do not analyse anything yet.", fa: "این قانون‌ها و معنی ستون‌ها رو برای گفتگوهای بعدی من به خاطر بسپار (اسمش رو بذار «{name}»). از این به بعد هر وقت فایل‌های CSV ویمو رو فرستادم و این اسم رو گفتم، با همین قانون‌ها تحلیلشون کن. الان فقط با یه جملهٔ کوتاه تأیید کن که یادت موند؛ هنوز تحلیلی نکن." },
  each: { en: "The Vemo CSV files are attached to this message. First list which files you received and how many rows each has, then analyse them and answer my question.", fa: "فایل‌های CSV ویمو رو همراه این پیام فرستادم. اول بگو کدوم فایل‌ها رو گرفتی و هر کدوم چند ردیف داره، بعد تحلیل کن و جواب سؤالم رو بده." },
  follow: { en: "Here are new Vemo files. Analyse them with the \"{name}\" rules.", fa: "اینا فایل‌های جدید ویموان. با قانون‌های «{name}» تحلیلشون کن." },
};

const pick = (pair, lang) => (lang === 'en' ? pair.en : pair.fa);
const fill = (text, values) => text.replace(/\{([a-z ]+)\}/g, (m, k) => (k in values ? String(values[k]) : m));
const num = (n, lang) => (lang === 'en' ? String(n) : persianDigits(n));

export function memoryName(focus, lang) {
  const name = pick(FOCUS_NAMES[readFocus(focus)], lang);
  return lang === 'en' ? `${name} v${ANALYSIS_PROMPT_VERSION}` : `${name} نسخهٔ ${persianDigits(ANALYSIS_PROMPT_VERSION)}`;
}

export function rulesFor(focus) {
  const f = readFocus(focus);
  return RULES.filter((r) => r.tag === 'g' || f === 'all' || (f === 'study' ? r.tag === 's' : r.tag === 'x'));
}

export function dataDictionary(focus = 'all') {
  const keys = FOCUS_FILES[readFocus(focus)];
  const lines = [
    `VEMO CSV SCHEMA v${CSV_VERSION}`,
    'Format of every file: UTF-8 with BOM, comma separated, header row with these column names.',
    'Empty cell = unknown or not applicable (never 0). Booleans are 0/1. Durations are in seconds. *_utc = ISO-8601 UTC time; *_jalali = Solar Hijri (Iranian) date YYYY-MM-DD in the student\'s local time.',
    'A text cell that starts with = + - or @ has an apostrophe added in front (so spreadsheets don\'t run it as a formula); ignore that apostrophe.',
    '',
  ];
  for (const file of CSV_FILES) {
    if (!keys.includes(file.key)) continue;
    lines.push(`## ${file.file}`, file.about);
    for (const c of file.columns) lines.push(`- ${c.name}: ${c.about}`);
    lines.push('');
  }
  return lines.join('\n');
}

export function buildAnalysisPrompt({ variant = 'each', lang = 'fa', focus = 'all' } = {}) {
  const f = readFocus(focus);
  const l = lang === 'en' ? 'en' : 'fa';
  const values = {
    'focus name': pick(FOCUS_NAMES[f], l),
    what: pick(WHAT[f], l),
    version: num(ANALYSIS_PROMPT_VERSION, l),
    csv: num(CSV_VERSION, l),
    name: memoryName(f, l),
  };
  const rules = rulesFor(f).map((r, i) => `${num(i + 1, l)}. ${pick(r, l)}`);
  return [
    fill(pick(TEXT.title, l), values),
    '',
    fill(pick(TEXT.task, l), values),
    '',
    pick(TEXT.rules, l),
    ...rules,
    '',
    pick(TEXT.dictionary, l),
    '',
    dataDictionary(f),
    pick(ADVICE[f], l),
    '',
    fill(pick(TEXT[readVariant(variant)], l), values),
  ].join('\n');
}

export function memoryFollowUp(lang = 'fa', focus = 'all') {
  return fill(pick(TEXT.follow, lang), { name: memoryName(focus, lang) });
}
