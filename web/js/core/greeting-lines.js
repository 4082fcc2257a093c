// The greeting line's sentences, in both languages. They live here rather than in the string table
// because each one carries its condition: a time slot, a weekday or a fact from today's records.
// None says anything about right or wrong answers.

const line = (id, condition, fa, en) => Object.freeze({ id, ...condition, fa, en });
const slot = (name) => ({ slot: name });
const day = (name) => ({ day: name });
const fact = (name) => ({ fact: name });

export const GREETING_LINES = Object.freeze([
  line('early1', slot('early'), 'صبح بخیر! سحرخیز شدی 🌅', 'Good morning! An early bird today 🌅'),
  line('early2', slot('early'), 'صبح زود و یه ذهن تازه؛ بهترین وقت برای درس سخت‌ها.',
    'Early morning and a fresh mind: the best time for the hard subjects.'),
  line('morning1', slot('morning'), 'صبحت بخیر! امروز چی می‌خونیم؟', 'Good morning! What are we studying today?'),
  line('morning2', slot('morning'), 'یه صبح خوب برای یه شروع خوب ☀️', 'A good morning for a good start ☀️'),
  line('morning3', slot('morning'), 'صبح بخیر! یه لیوان آب بخور و شروع کنیم.',
    'Good morning! Have a glass of water and let’s begin.'),
  line('noon1', slot('noon'), 'ظهرت بخیر! ناهار خوردی؟', 'Good afternoon! Had lunch yet?'),
  line('noon2', slot('noon'), 'ظهر شد؛ بعد از ناهار یه استراحت کوتاه بد نیست.',
    'It’s midday: a short rest after lunch isn’t a bad idea.'),
  line('afternoon1', slot('afternoon'), 'عصرت بخیر!', 'Good afternoon!'),
  line('afternoon2', slot('afternoon'), 'عصر بخیر! یه چای و یه فصل؟ ☕', 'Good afternoon! A cup of tea and a chapter? ☕'),
  line('afternoon3', slot('afternoon'), 'عصر وقت خوبیه برای مرور اشتباه‌ها.', 'Late afternoon is a good time to review mistakes.'),
  line('evening1', slot('evening'), 'شبت بخیر! امروز چطور گذشت؟', 'Good evening! How did today go?'),
  line('evening2', slot('evening'), 'یه کم دیگه بخون، بعد یه استراحت حسابی.', 'A little more study, then a proper rest.'),
  line('evening3', slot('evening'), 'شب خوبیه برای یه جمع‌بندی کوچیک.', 'A nice evening for a short recap.'),
  line('late1', slot('late'), 'شب بخیر! زیاد بیدار نمونی ها 🌙', 'Good night! Don’t stay up too late 🌙'),
  line('late2', slot('late'), 'دیروقته! خواب خوب هم جزو درس‌خوندنه 😴', 'It’s late! Good sleep is part of studying too 😴'),
  line('fri1', day('fri'), 'جمعه‌ست، یه کم استراحت هم بد نیست.', 'It’s Friday: a little rest is fine too.'),
  line('fri2', day('fri'), 'جمعه‌ها هم یه مرور کوچولو می‌چسبه!', 'A small review on a Friday feels good!'),
  line('sat1', day('sat'), 'شنبه‌ست؛ یه هفتهٔ تازه، یه شروع تازه!', 'It’s Saturday: a new week, a fresh start!'),
  line('thu1', day('thu'), 'پنج‌شنبه‌ست، آخر هفته نزدیکه؛ یه هُل دیگه!', 'It’s Thursday, the weekend is near: one more push!'),
  line('studied1', fact('studied'), 'امروز {time} خوندی، ادامه بده!', 'You studied {time} today. Keep going!'),
  line('studied2', fact('studied'), '{time} مطالعه تا اینجا؛ عالیه!', '{time} of study so far. Great!'),
  line('studiedLong1', fact('studiedLong'), 'امروز {time} خوندی! یادت نره یه کم هم استراحت کنی.',
    'You studied {time} today! Don’t forget to rest a little.'),
  line('notStudied1', fact('notStudied'), 'امروز هنوز تایمر رو روشن نکردی؛ با یه جلسهٔ کوتاه شروع کنیم؟',
    'The timer hasn’t run today yet. Start with a short session?'),
  line('questions1', fact('questions'), 'امروز {n} سؤال ثبت کردی 💪', 'You logged {n} questions today 💪'),
  line('manyQuestions1', fact('manyQuestions'), '{n} سؤال امروز! داری می‌ترکونی 🔥', '{n} questions today! You’re on fire 🔥'),
  line('plant1', fact('plant'), 'گیاهت الان «{stage}»ه 🌱', 'Your plant is «{stage}» now 🌱'),
  line('plantAlmost1', fact('plantAlmost'), 'گیاهت فقط {n} امتیاز تا مرحلهٔ بعد فاصله داره!',
    'Your plant is just {n} points from its next stage!'),
  line('achievement1', fact('achievement'), 'امروز «{title}» رو گرفتی 🎉', 'You earned «{title}» today 🎉'),
  line('examGap1', fact('examGap'), '{days} روزه آزمون ندادی؛ هر وقت آماده بودی، یه آزمون کوچیک بزن.',
    'No exam for {days} days. Whenever you’re ready, try a small one.'),
  line('firstDay1', fact('firstDay'), 'خوش اومدی! یه کتاب اضافه کن یا تایمر رو روشن کن تا شروع کنیم.',
    'Welcome! Add a book or start the timer and we’re off.'),
  line('firstDay2', fact('firstDay'), 'اولین قدم همیشه سخت‌ترینه؛ با یه جلسهٔ ۲۵ دقیقه‌ای شروع کن.',
    'The first step is the hardest: start with a 25-minute session.'),
]);
