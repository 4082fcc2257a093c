// Page builders by the page names of the route table (js/router.js). A name without a builder
// here shows the placeholder page until its page is part of the program.

import { welcomePage } from './pages/setup.js';
import { subjectsPage } from './pages/subjects.js';
import { leaguePage } from './pages/league.js';
import { batchPage, checkPage, logPage, mistakesPage, recentPage } from './pages/log.js';
import { bookEditorPage, booksPage } from './pages/books.js';
import { answersBooksPage, answersExamsPage, answersPage, bookKeyPage, keyEditorPage } from './pages/answers.js';
import { aiKeyPage, importDestinationPage, importReviewPage } from './pages/key-files.js';

export const PAGES = {
  welcome: welcomePage,
  subjects: subjectsPage,
  league: leaguePage,
  log: logPage,
  batch: batchPage,
  recent: recentPage,
  check: checkPage,
  mistakes: mistakesPage,
  books: booksPage,
  bookEditor: bookEditorPage,
  answers: answersPage,
  answersBooks: answersBooksPage,
  answersExams: answersExamsPage,
  bookKey: bookKeyPage,
  keyEditor: keyEditorPage,
  aiKey: aiKeyPage,
  importDestination: importDestinationPage,
  importReview: importReviewPage,
};
