// The features that the application module starts or calls but that live in modules of their own.
// Each entry does nothing until its module is in place; then it is wired here, in one line.

import { initStudy, loadReminders, refresh as refreshStudy } from './study-clock.js';
import { openQuickLog } from './components/logger.js';
import { recoverSittings } from './data/exams.js';
import { examRoute, routeOf, takingExam } from './router.js';
import { updatePlantWidget } from './components/plant.js';
import { markCelebrated, refreshProgress } from './data/achievements.js';
import { celebrate } from './pages/achievements.js';
import { startSync } from './sync.js';
import { restoreAtSetup } from './pages/auto-backup.js';
import { markOffered, runTopic, tutorialOffer } from './pages/tutorial.js';
import { relabelTray, setupMainWindow } from './desktop-main.js';
import { softwareRendering } from './desktop.js';
import { fillLatestAchievement } from './pages/home.js';

export const hooks = {
  // Study clock: starts the engine; may ask about a session left running.
  initStudy: (db) => initStudy(db),
  // After a restore: the sessions and today's task reminders are read again.
  reloadStudy: () => Promise.all([refreshStudy(), loadReminders()]),
  // Exam sittings left running: the ones it paused, as { sittingId, examId, examName, pausedAt }.
  // A quick reload keeps a sitting running only when the program opens on that exam's answer sheet.
  recoverSittings: (db) => {
    const route = routeOf(location.hash);
    return recoverSittings(db, { sheetExamId: takingExam(route) ? examRoute(route).args.id : null });
  },
  // Desktop integration of the main window: the window event bridge, or null.
  setupMainWindow: ({ store }) => setupMainWindow({ store }),
  // The tray menu's texts in the current language.
  relabelTray: () => relabelTray(),
  // Whether the shell draws the window on the processor (the speed test then counts the device slow).
  softwareRendering: () => softwareRendering(),
  // The automatic-backup scheduler.
  startSync: (db) => startSync(db),
  // The joint plant and achievement recount: { plant, achievements, stageUp, celebrate } or null.
  refreshProgress: (db, { onlyNewQuestions, quietly }) => refreshProgress(db, { onlyNewQuestions, quietly }),
  markCelebrated: (db, codes) => markCelebrated(db, codes),
  // The celebration banner.
  celebrate: ({ codes, stage, addMascot }) => celebrate({ codes, stage, addMascot }),
  // Home's plant widget, updated in place.
  updatePlantWidget: (widget, plant) => updatePlantWidget(widget, plant),
  // Home's latest-achievement card, filled again from a recount result.
  fillLatestAchievement: (result) => fillLatestAchievement(result),
  // The guided tutorial: whether Home may still offer it, marking it offered, and running a topic.
  tutorialOffer: () => tutorialOffer(),
  markOffered: () => markOffered(),
  runTopic: (topicId, opts) => runTopic(topicId, opts),
  // The quick logger dialog; answers a function that closes it.
  openQuickLog: ({ db }) => openQuickLog({ db }),
  // The first-launch restore ("I used Vemo before"): true when something was restored.
  restoreAtSetup: (db) => restoreAtSetup(db),
};
