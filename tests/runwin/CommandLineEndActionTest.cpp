// The after-run action of a run of the command line with a display, in the program's own
// start-up (offscreen): each run's final status starts with the action the command line asked
// for ("end"), the user may pick another, and the one it closes with ends or suspends the
// machine - through the power seam, so nothing really shuts down here.
#include "app/EndActions.h"
#include "app/StartUp.h"
#include "app/ui/TrayIcon.h"
#include "app/ui/WindowHost.h"
#include "backup/ui/ProgressWindow.h"
#include "controls/MessageBox.h"
#include "jobs/CleanupTask.h"
#include "jobs/RestoreTask.h"
#include "jobs/VerifyTask.h"
#include "model/TaskFile.h"
#include "tests/runwin/StartUpSupport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace arcavel;
using namespace arcavel::test;

TEST(CommandLineEndAction, TheFinalStatusStartsWithTheCommandLinesActionAndItsChoiceIsPerformed) {
  // The start-up looks for a display before it shows windows (offscreen needs none).
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("DISPLAY", ":offscreen");
  TRecordedPowerActions power;
  QStringList &performed = power.Performed;

  TempDir root;
  TOwnHome home(root.path());
  WriteFile(root.file("copies/f.txt"), "x");
  WriteFile(root.file("src/f.txt"), "x");
  QString error;
  TVerifyTask verify;
  verify.Source = root.file("copies");
  verify.DestDir = root.file("src");
  verify.Origin = false;
  ASSERT_TRUE(SaveVerifyTask(root.file("Check.vfj"), verify, QStringLiteral("1.0"), &error));
  TRestoreTask restore;
  restore.Source = root.file("copies");
  restore.DestDir = root.file("out");
  ASSERT_TRUE(SaveRestoreTask(root.file("Back.rsj"), restore, QStringLiteral("1.0"), &error));
  WriteFile(root.file("old/f.txt"), "x");
  TCleanupTask cleanup;
  cleanup.Directory = root.file("old");
  cleanup.AgeMode = 0;  // all files
  ASSERT_TRUE(SaveCleanupTask(root.file("Old.cuj"), cleanup, QStringLiteral("1.0"), &error));
  ASSERT_TRUE(SaveCopyTask(root, &error)) << error.toStdString();

  const struct {
    QString task;
    const char *option;
    const char *end;
    int preselected;  // the final status's action as it opens
    int pick;         // -1: left as it is
    QStringList performed;
  } cases[] = {
      {root.file("Check.vfj"), "-verify", "-end:standby", 3, 1, {"shutdown 2"}},  // dmShutdown
      {root.file("Back.rsj"), "-restore", "-end:shutdown", 1, -1, {"shutdown 2"}},
      {root.file("Old.cuj"), "-clean", "-end:logoff", 2, 0, {}},                  // none picked
      {root.file("Save.buj"), "-force", "-end:hibernate", 4, 3, {"suspend 1"}},  // smStandby
      {root.file("Check.vfj"), "-verify", "-suspend:hibernate", 4, -1, {"suspend 2"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.end);
    performed.clear();
    TWindowHost host;
    int shownAction = -1;
    QDeadlineTimer deadline(60000);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (deadline.hasExpired()) {
        poll.stop();
        ADD_FAILURE() << "no final status";
        host.EndQuestions();
        return;
      }
      TProgressWindow *w = FinalStatus();
      if (!w) {
        // A question of the run before its result: the answer that changes nothing.
        if (QWidget *modal = QApplication::activeModalWidget(); modal && !qobject_cast<TProgressWindow *>(modal)) {
          ADD_FAILURE() << "asked: " << modal->windowTitle().toStdString();
          modal->close();
        }
        return;
      }
      poll.stop();
      shownAction = w->SelectedAction();
      if (c.pick >= 0) w->SelectAction(c.pick);
      QTest::keyClick(w, Qt::Key_Return);  // "Done", the final status's default button
    });
    poll.start(20);
    const int code = RunArcavel({c.task, QString::fromLatin1(c.option), QString::fromLatin1(c.end),
                                 "-ini:" + root.file("a.ini"), QStringLiteral("-prompt:wait")},
                                &host);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(shownAction, c.preselected);
    EXPECT_EQ(performed, c.performed);
  }
}

// A click on the notification icon of a command-line run started as a user starts it, while the
// run's result waits for "Done": a run kept in the icon ("-hide") has its window put away and
// brought back by either button; otherwise the left button restores the minimised window and
// the other leaves it, and while the command line's end action is due either button brings it
// forward. No click asks anything while a run uses the window.
TEST(BatchDisplay, AClickOnTheIconOfACommandLineRunConcernsItsWindow) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("DISPLAY", ":offscreen");
  TRecordedPowerActions power;
  TempDir root;
  TOwnHome home(root.path());
  WriteFile(root.file("copies/f.txt"), "x");
  WriteFile(root.file("src/f.txt"), "x");
  TVerifyTask verify;
  verify.Source = root.file("copies");
  verify.DestDir = root.file("src");
  verify.Origin = false;
  QString error;
  ASSERT_TRUE(SaveVerifyTask(root.file("Check.vfj"), verify, QStringLiteral("1.0"), &error));

  enum TAct { Left, Right, Minimise };
  struct TStep {
    TAct act;
    bool visible, minimised;  // the window afterwards
  };
  const struct {
    const char *option;  // besides -verify
    std::vector<TStep> steps;
  } cases[] = {
      {"-hide", {{Left, false, false}, {Left, true, false}, {Right, false, false}, {Right, true, false}}},
      {"-prompt:wait",
       {{Minimise, true, true}, {Right, true, true}, {Left, true, false}, {Left, true, false}, {Right, true, false}}},
      {"-end:shutdown", {{Minimise, true, true}, {Right, true, false}, {Minimise, true, true}, {Left, true, false}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.option);
    TWindowHost host;
    host.HasNotificationArea = [] { return true; };
    QStringList asked;
    bool clicked = false;
    QDeadlineTimer deadline(60000);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      // A question or message: the click asked something.
      if (QWidget *modal = QApplication::activeModalWidget(); modal && !qobject_cast<TProgressWindow *>(modal)) {
        asked << modal->windowTitle();
        modal->close();
        return;
      }
      if (deadline.hasExpired()) {
        poll.stop();
        ADD_FAILURE() << (clicked ? "the run did not end after \"Done\"" : "no final status");
        host.EndQuestions();
        return;
      }
      if (clicked) {
        // "Done" again while the final status is still there: a loaded machine may show it
        // before it takes the click.
        if (TProgressWindow *w = FinalStatus()) w->CancelButton()->click();
        return;
      }
      TProgressWindow *w = FinalStatus();
      if (!w || !host.Tray()) return;
      clicked = true;
      for (const TStep &s : c.steps) {
        SCOPED_TRACE(int(s.act));
        if (s.act == Minimise) w->showMinimized();
        else if (s.act == Left) host.Tray()->LeftClick();
        else host.Tray()->RightClick(QPoint(5, 5));
        EXPECT_EQ(w->isVisible(), s.visible);
        EXPECT_EQ(w->isMinimized(), s.minimised);
      }
      w->showNormal();
      w->SelectAction(0);
      w->CancelButton()->click();  // "Done"
      deadline.setRemainingTime(60000);
    });
    poll.start(20);
    const int code = RunArcavel({root.file("Check.vfj"), QStringLiteral("-verify"), QString::fromLatin1(c.option),
                                 "-ini:" + root.file("a.ini"), QStringLiteral("-prompt:wait")},
                                &host);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(asked, QStringList());
  }
}

// A click on the icon of a command-line run before its run has started (here the start delay
// of "-delay"): either button tells the process's start flags, and the window stays hidden;
// the run follows.
TEST(BatchDisplay, AClickOnTheIconOfACommandLineRunBeforeItsRunTellsTheStartOptions) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("DISPLAY", ":offscreen");
  TempDir root;
  TOwnHome home(root.path());
  QString error;
  ASSERT_TRUE(SaveCopyTask(root, &error)) << error.toStdString();

  TWindowHost host;
  host.HasNotificationArea = [] { return true; };
  QStringList told;
  bool clicked = false, shownMeanwhile = true;
  QDeadlineTimer deadline(60000);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // What a click told: its text, then the box goes.
    if (auto *box = qobject_cast<TMessageBox *>(QApplication::activeModalWidget())) {
      told << box->MessageLabel()->text();
      box->close();
      return;
    }
    if (deadline.hasExpired()) {
      poll.stop();
      ADD_FAILURE() << "no final status";
      host.EndQuestions();
      return;
    }
    if (!clicked && host.Tray()) {
      // The icon is there from the start; the run begins five seconds later.
      clicked = true;
      EXPECT_FALSE(host.Tray()->BatchRunShown);
      // Clicked from a timer of its own: the box that opens waits in a loop of its own, and
      // this timer must go on to close it.
      QTimer::singleShot(0, [&] {
        host.Tray()->LeftClick();
        host.Tray()->RightClick(QPoint(5, 5));
        TProgressWindow *w = nullptr;
        for (QWidget *t : QApplication::topLevelWidgets())
          if (auto *p = qobject_cast<TProgressWindow *>(t)) w = p;
        shownMeanwhile = w && w->isVisible();
      });
      return;
    }
    if (TProgressWindow *w = FinalStatus()) w->CancelButton()->click();  // "Done"
  });
  poll.start(20);
  const int code = RunArcavel({root.file("Save.buj"), QStringLiteral("-force"), QStringLiteral("-delay:5"),
                               "-ini:" + root.file("a.ini"), QStringLiteral("-prompt:wait")},
                              &host);
  EXPECT_TRUE(clicked);
  EXPECT_FALSE(shownMeanwhile);
  // A batch run (0x01) with a preferences file of its own (0x04).
  EXPECT_EQ(told.join(u'|').toStdString(), "Startoptions: 0005|Startoptions: 0005");
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(QFileInfo::exists(root.file("dest/f.txt")));
}

// "-prompt:delay", as a timer or a launcher starts a run: the final status counts the
// preferences' waiting time down on its button and closes by itself, and the program ends
// without a click, whether the run was kept in the icon ("-hide") or not.
TEST(CommandLineDelay, TheFinalStatusCountsDownAndClosesByItself) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("DISPLAY", ":offscreen");
  TempDir root;
  TOwnHome home(root.path());
  QString error;
  ASSERT_TRUE(SaveCopyTask(root, &error)) << error.toStdString();
  for (const bool hide : {true, false}) {
    SCOPED_TRACE(hide ? "-hide" : "shown");
    // A short time from the preferences; without one the default, 5 s.
    WriteFile(root.file("a.ini"), hide ? "[Config]\r\nWaitTime=2\r\n" : "[Config]\r\n");
    const QString counted = hide ? QStringLiteral("Done (2 s)") : QStringLiteral("Done (5 s)");
    TWindowHost host;
    QStringList buttonTexts;
    bool clicked = false;
    QDeadlineTimer deadline(120000);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      TProgressWindow *w = FinalStatus();
      if (w && !buttonTexts.contains(w->CancelButton()->text())) buttonTexts << w->CancelButton()->text();
      if (deadline.hasExpired() && !clicked) {
        // The test's own way out: a window that waits for ever fails, and is closed.
        clicked = true;
        ADD_FAILURE() << "the final status did not close by itself";
        if (w) QTest::keyClick(w, Qt::Key_Return);
        else host.EndQuestions();
      }
    });
    poll.start(20);
    QStringList args{root.file("Save.buj"), QStringLiteral("-force"), QStringLiteral("-prompt:delay"),
                     "-ini:" + root.file("a.ini")};
    if (hide) args << QStringLiteral("-hide");
    const int code = RunArcavel(args, &host);
    poll.stop();
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(clicked);
    EXPECT_TRUE(buttonTexts.contains(counted)) << buttonTexts.join(u'|').toStdString();
  }
}
