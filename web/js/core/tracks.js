// Entrance-exam tracks and the subjects preloaded for each one at first launch.

export const CATEGORIES = Object.freeze(['specialized', 'general', 'other']);

// A subject without a grade belongs to every grade.
export const GRADES = Object.freeze([10, 11, 12]);

const subject = (fa, en, category = 'specialized') => Object.freeze({ fa, en, category });

const GENERAL = Object.freeze([
  subject('ادبیات فارسی', 'Persian Literature', 'general'),
  subject('عربی', 'Arabic', 'general'),
  subject('دین و زندگی', 'Religion and Life', 'general'),
  subject('زبان انگلیسی', 'English', 'general'),
]);

function track(id, fa, en, specialized, withGeneral = true) {
  return Object.freeze({
    id,
    fa,
    en,
    icon: id,
    subjects: Object.freeze([...specialized, ...(withGeneral ? GENERAL : [])]),
  });
}

export const TRACKS = Object.freeze([
  track('math', 'ریاضی و فیزیک', 'Mathematics and Physics', [
    subject('ریاضی پایه', 'Basic Mathematics'),
    subject('حسابان', 'Calculus'),
    subject('هندسه', 'Geometry'),
    subject('ریاضیات گسسته', 'Discrete Mathematics'),
    subject('آمار و احتمال', 'Statistics and Probability'),
    subject('فیزیک', 'Physics'),
    subject('شیمی', 'Chemistry'),
  ]),
  track('science', 'علوم تجربی', 'Natural Sciences', [
    subject('زیست‌شناسی', 'Biology'),
    subject('شیمی', 'Chemistry'),
    subject('فیزیک', 'Physics'),
    subject('ریاضی', 'Mathematics'),
    subject('زمین‌شناسی', 'Geology'),
  ]),
  track('humanities', 'علوم انسانی', 'Humanities', [
    subject('ریاضی و آمار', 'Mathematics and Statistics'),
    subject('اقتصاد', 'Economics'),
    subject('علوم و فنون ادبی', 'Literary Arts'),
    subject('عربی اختصاصی', 'Arabic (specialized)'),
    subject('تاریخ', 'History'),
    subject('جغرافیا', 'Geography'),
    subject('جامعه‌شناسی', 'Sociology'),
    subject('فلسفه', 'Philosophy'),
    subject('منطق', 'Logic'),
    subject('روان‌شناسی', 'Psychology'),
  ]),
  track('art', 'هنر', 'Art', [
    subject('درک عمومی هنر', 'General Understanding of Art'),
    subject('درک عمومی ریاضی و فیزیک', 'General Mathematics and Physics'),
    subject('خلاقیت تصویری', 'Visual Creativity'),
    subject('خلاقیت نمایشی', 'Performing Creativity'),
    subject('خلاقیت موسیقایی', 'Musical Creativity'),
    subject('شناخت محیط', 'Understanding the Environment'),
  ]),
  track('language', 'زبان‌های خارجی', 'Foreign Languages', [
    subject('زبان تخصصی', 'Specialized English'),
  ]),
  track('free', 'آزاد', 'Free (start empty)', [], false),
]);

export function trackById(id) {
  return TRACKS.find((item) => item.id === id) ?? null;
}
