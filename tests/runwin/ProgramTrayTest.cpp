// The notification icon's standby, shutdown and logoff entries in the program's own start-up
// (offscreen): "without backup" ends the program, then the session or the computer; "with
// backup" runs the logoff schedules first. The end goes through the power seam, so nothing
// really shuts down here.
#include "app/EndActions.h"
#include "app/StartUp.h"
#include "app/ui/FirstStart.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ProgramWindow.h"
#include "app/ui/WindowHost.h"
#include "base/ProgramPaths.h"
#include "model/PreferencesFile.h"
#include "model/TaskFile.h"
#include "model/TaskTexts.h"
#include "schedule/ScheduleSteps.h"
#include "tests/runwin/StartUpSupport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// The entry Caption of the icon's submenu Menu ("" for the menu itself).
QAction *TrayEntry(const QString &menu, const QString &caption) {
  for (QWidget *w : QApplication::topLevelWidgets()) {
    auto *m = qobject_cast<QMenu *>(w);
    if (!m || m->objectName() != QStringLiteral("pmTaskbar")) continue;
    for (QAction *a : m->actions()) {
      if (menu.isEmpty() && a->text() == caption) return a;
      if (a->menu() && a->text() == menu)
        for (QAction *s : a->menu()->actions())
          if (s->text() == caption) return s;
    }
  }
  return nullptr;
}

bool ProgramWindowShown() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (qobject_cast<TMainWindow *>(w) && w->isVisible()) return true;
  return false;
}

}  // namespace

TEST(ProgramTray, PowerEntriesEndTheProgramThenTheMachineAndWithBackupRunTheLogoffSchedulesFirst) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("DISPLAY", ":offscreen");
  TRecordedPowerActions power;
  QStringList &performed = power.Performed;
  const struct {
    const char *menu, *caption;
    bool backup;        // the logoff schedule's copy is made first
    bool destBlocked;   // the logoff backup fails
    QString performed;  // through the power seam
  } cases[] = {
      {"S&tandby", "with backup", true, false, "suspend 1"},
      {"S&tandby", "with backup", false, true, "suspend 1"},  // whatever the backup's result
      {"S&tandby", "without backup", false, false, "suspend 1"},
      {"S&hutdown", "with backup", true, false, "shutdown 2"},
      {"S&hutdown", "with backup", false, true, ""},  // a failed backup keeps the computer on
      {"S&hutdown", "with backup then hybrid sleep", true, false, "shutdown 6"},
      {"S&hutdown", "with backup then restart", true, false, "shutdown 4"},
      {"S&hutdown", "without backup", false, false, "shutdown 1"},
      {"S&hutdown", "and allow hybrid sleep", false, false, "shutdown 6"},
      {"S&hutdown", "and restart", false, false, "shutdown 4"},
      {"&Logoff", "with backup", true, false, "shutdown 3"},
      {"&Logoff", "without backup", false, false, "shutdown 3"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.menu) + " > " + c.caption + (c.destBlocked ? " (failing)" : ""));
    performed.clear();
    TempDir root;
    TOwnHome home(root.path());
    QString error;
    ASSERT_TRUE(SaveCopyTask(root, &error)) << error.toStdString();
    // A file where the destination folder would be: the backup cannot be made.
    if (c.destBlocked) WriteFile(root.file("dest"), "not a folder");
    // One schedule: the task at logoff. The icon style is chosen, so the start asks nothing.
    {
      TPreferences prefs;
      prefs.IniName = root.file("a.ini");
      prefs.Settings.StartSettings.NoSplashScreen = true;  // the start is dispatched sooner
      // Listed: a start with a task list offers no first task.
      prefs.TaskLists[tlBackup].append({root.file("Save.buj"), false});
      prefs.AutoTasks[0] = TAutoTask(root.file("Save.buj"));
      prefs.AutoTasks[0].BuProcess = asLogoff;
      SetNextRunTime(prefs.AutoTasks[0], QDateTime(QDate::currentDate(), QTime(0, 0)));  // "not before" 0:00
      prefs.SaveToIni();
    }
    ASSERT_TRUE(StoreIconStyle(GetIniPathFromRegistry(DefaultSettingsFolder()), 0));

    TWindowHost host;
    host.ProgramWindow = RunProgramWindow;
    bool triggered = false, quitAsked = false;
    QStringList asked;
    QDeadlineTimer deadline(60000);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (deadline.hasExpired()) {
        poll.stop();
        ADD_FAILURE() << "the program did not end";
        if (QAction *quit = TrayEntry(QString(), QStringLiteral("&Quit program"))) quit->trigger();
        return;
      }
      // The logoff backup's result: closed as the user would.
      if (TProgressWindow *w = FinalStatus()) {
        w->CancelButton()->click();
        return;
      }
      if (QWidget *modal = QApplication::activeModalWidget()) {
        // The title and what the box says: a failure names the question.
        QStringList texts;
        for (const QLabel *l : modal->findChildren<QLabel *>())
          if (!l->text().isEmpty()) texts << l->text();
        asked << modal->windowTitle() + QStringLiteral(": ") + texts.join(u' ');
        modal->close();
        return;
      }
      if (!triggered) {
        // Once the start is dispatched (a plain start shows the program window): the entry is
        // chosen in a program that runs, not in one whose start-up could still cross it.
        if (!ProgramWindowShown()) return;
        QAction *entry = TrayEntry(QString::fromLatin1(c.menu), QString::fromLatin1(c.caption));
        if (!entry) return;  // the program is still starting
        triggered = true;
        entry->trigger();
        return;
      }
      // A program that is still there once the power call was made (standby), or once a failed
      // logoff backup has been dealt with (its error is kept for the next logon after that):
      // the user quits it.
      const auto errorKept = [&] {
        TPreferences kept;
        kept.LoadSettings(root.file("a.ini"));
        return kept.LastError != 0;
      };
      const bool settled = !performed.isEmpty() || (c.destBlocked && errorKept());
      if (settled && !quitAsked) {
        quitAsked = true;
        TrayEntry(QString(), QStringLiteral("&Quit program"))->trigger();
      }
    });
    poll.start(20);
    const int code = RunArcavel({"-ini:" + root.file("a.ini"), QStringLiteral("-noupdate")}, &host);
    poll.stop();
    EXPECT_TRUE(triggered);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(performed.join(u',').toStdString(), c.performed.toStdString());
    EXPECT_EQ(QFileInfo::exists(root.file("dest/f.txt")), c.backup);
    EXPECT_EQ(asked.join(u'|').toStdString(), "");
  }
}
