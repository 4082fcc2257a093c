// Page builders by the page names of the route table (js/router.js). A name without a builder
// here shows the placeholder page until its page is part of the program.

import { welcomePage } from './pages/setup.js';
import { homePage } from './pages/home.js';
import { subjectsPage } from './pages/subjects.js';
import { leaguePage } from './pages/league.js';
import { batchPage, checkPage, logPage, mistakesPage, recentPage } from './pages/log.js';
import { bookEditorPage, booksPage } from './pages/books.js';
import { achievementsPage } from './pages/achievements.js';
import { backupPage } from './pages/backup.js';
import { focusPage, historyPage, summaryPage, timerPage } from './pages/timer.js';
import { plannerPage, weekPage } from './pages/planner.js';
import { statsPage } from './pages/stats.js';
import { aiPage } from './pages/ai.js';
import { answersBooksPage, answersExamsPage, answersPage, bookKeyPage, keyEditorPage } from './pages/answers.js';
import { aiKeyPage, importDestinationPage, importReviewPage } from './pages/key-files.js';
import { extrasPage } from './pages/extras.js';
import { morePage } from './pages/more.js';
import { renderGallery } from './gallery.js';
import { sharePage } from './pages/share.js';
import { tutorialPage } from './pages/tutorial.js';
import { examImportPage, examKeyEditorPage, examKeyPage, examPage, examsPage } from './pages/exams.js';
import { examEditorPage } from './pages/exam-editor.js';
import { examAiKeyPage } from './pages/exam-ai.js';
import { comparePage, examResultsPage, examTakePage, paperEntryPage } from './pages/exam-take.js';

export const PAGES = {
  welcome: welcomePage,
  home: homePage,
  subjects: subjectsPage,
  league: leaguePage,
  log: logPage,
  batch: batchPage,
  recent: recentPage,
  check: checkPage,
  mistakes: mistakesPage,
  books: booksPage,
  bookEditor: bookEditorPage,
  achievements: achievementsPage,
  backup: backupPage,
  timer: timerPage,
  focus: focusPage,
  history: historyPage,
  summary: summaryPage,
  planner: plannerPage,
  week: weekPage,
  stats: statsPage,
  ai: aiPage,
  answers: answersPage,
  answersBooks: answersBooksPage,
  answersExams: answersExamsPage,
  bookKey: bookKeyPage,
  keyEditor: keyEditorPage,
  aiKey: aiKeyPage,
  importDestination: importDestinationPage,
  importReview: importReviewPage,
  extras: extrasPage,
  more: morePage,
  gallery: renderGallery,
  share: sharePage,
  tutorial: tutorialPage,
  exams: examsPage,
  exam: examPage,
  examEditor: examEditorPage,
  examImport: examImportPage,
  examKey: examKeyPage,
  examKeyEditor: examKeyEditorPage,
  examTake: examTakePage,
  paperEntry: paperEntryPage,
  examResults: examResultsPage,
  compare: comparePage,
  examAiKey: examAiKeyPage,
};
