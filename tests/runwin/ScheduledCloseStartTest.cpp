// The program's own start-up (offscreen) with no one at the screen: a logon start ("-auto")
// runs every due schedule with the schedule's own window mode, so quiet schedules show nothing
// and "Close automatically" closes by itself; each run is in the preferences file as soon as it
// ends. "-showlog" shows the log and ends when the viewer is closed.
#include "app/StartUp.h"
#include "app/ui/ProgramWindow.h"
#include "app/ui/WindowHost.h"
#include "base/ProgramPaths.h"
#include "model/PreferencesFile.h"
#include "model/TaskFile.h"
#include "model/ui/TextViewer.h"
#include "tests/runwin/StartUpSupport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// Task file "<name>.buj" in root: a copy of root/src<name> (one file) into root/dest<name>.
QString SchedCloseTask(const TempDir &root, const QString &name) {
  WriteFile(root.file("src" + name + "/f.txt"), "x");
  TBackupTask backup;
  backup.Destination = root.file("dest" + name);
  backup.DestMode = bmOneFolder;
  TExtensionList dir;
  dir.SPath = dir.VPath = root.file("src" + name);
  backup.Dirs.push_back(dir);
  QString error;
  EXPECT_TRUE(SaveTaskFile(root.file(name + ".buj"), backup, {}, &error)) << error.toStdString();
  return root.file(name + ".buj");
}

TPreferences SchedCloseStored(const TempDir &root) {
  TPreferences p;
  p.LoadSettings(root.file("a.ini"));
  return p;
}

}  // namespace

TEST(ScheduledCloseStart, ALogonStartRunsEverySchedulesBackupWithoutAClickAndRecordsEachAtItsEnd) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("DISPLAY", ":offscreen");
  const struct {
    const char *name;
    TInteraction autoEnd;
    bool windowShown;  // a final status appears (and closes by itself)
  } cases[] = {
      {"not visible", iaQuiet, false},
      {"close automatically", iaDelay, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    TOwnHome home(root.path());
    {
      TPreferences prefs;
      prefs.IniName = root.file("a.ini");
      prefs.Settings.ViewSettings.AutoWaitTime = 1;  // "Close automatically" after one second
      for (int i = 0; i < 2; ++i) {
        prefs.AutoTasks[size_t(i)] = TAutoTask(SchedCloseTask(root, QString::number(i + 1)));
        prefs.AutoTasks[size_t(i)].BuProcess = asLogon;
        prefs.AutoTasks[size_t(i)].AutoEnd = c.autoEnd;
      }
      prefs.SysTray = false;
      prefs.SaveToIni();
    }
    ASSERT_TRUE(StoreIconStyle(GetIniPathFromRegistry(DefaultSettingsFolder()), 0));

    TWindowHost host;
    host.ProgramWindow = RunProgramWindow;
    int finalSeen = 0;
    bool inFinal = false;
    bool recordedWhileShown = true;
    QStringList asked;
    QDeadlineTimer deadline(90000);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      TProgressWindow *w = FinalStatus();
      if (deadline.hasExpired()) {
        poll.stop();
        ADD_FAILURE() << "the logon start did not end by itself";
        if (w) w->CancelButton()->click();
        QCoreApplication::quit();
        return;
      }
      if (w && !inFinal) {
        // The run that shows its end is already in the preferences file.
        ++finalSeen;
        const TPreferences stored = SchedCloseStored(root);
        if (!(stored.AutoTasks[size_t(finalSeen - 1)].LastTime > 0)) recordedWhileShown = false;
      }
      inFinal = w != nullptr;
      if (QWidget *modal = QApplication::activeModalWidget()) {
        asked << modal->windowTitle();
        modal->close();
      }
    });
    poll.start(20);
    const int code = RunArcavel({"-ini:" + root.file("a.ini"), QStringLiteral("-auto"), QStringLiteral("-noupdate")},
                                &host);
    poll.stop();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(QFileInfo::exists(root.file("dest1/f.txt")));
    EXPECT_TRUE(QFileInfo::exists(root.file("dest2/f.txt")));
    EXPECT_EQ(finalSeen, c.windowShown ? 2 : 0);
    EXPECT_TRUE(recordedWhileShown);
    const TPreferences stored = SchedCloseStored(root);
    for (int i = 0; i < 2; ++i) {
      EXPECT_GT(stored.AutoTasks[size_t(i)].LastTime, 0) << "schedule " << i + 1;
      EXPECT_EQ(stored.AutoTasks[size_t(i)].ErrStatus, 0) << "schedule " << i + 1;
    }
    EXPECT_EQ(asked.join(u'|').toStdString(), "");
  }
}

TEST(ScheduledCloseStart, ShowLogShowsTheLogAndEndsWhenTheViewerCloses) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("DISPLAY", ":offscreen");
  const struct {
    const char *name;
    QStringList args;
    const char *shown;  // the file in the viewer, below root
  } cases[] = {
      {"default log", {"-showlog"}, "a.log"},
      {"named log", {"-showlog", "other"}, "other.log"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    TOwnHome home(root.path());
    {
      TPreferences prefs;
      prefs.IniName = root.file("a.ini");
      prefs.SaveToIni();
    }
    WriteFile(root.file("a.log"), "Arcavel - default\r\n");
    WriteFile(root.file("other.log"), "Arcavel - other\r\n");
    ASSERT_TRUE(StoreIconStyle(GetIniPathFromRegistry(DefaultSettingsFolder()), 0));

    TWindowHost host;
    host.ProgramWindow = RunProgramWindow;
    QString shown;
    int ticksWhileShown = 0;
    QDeadlineTimer deadline(60000);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (deadline.hasExpired()) {
        poll.stop();
        ADD_FAILURE() << "the program did not end";
        QCoreApplication::quit();
        return;
      }
      if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != ShowTextDialog) {
        ADD_FAILURE() << "asked: " << modal->windowTitle().toStdString();
        modal->close();
        return;
      }
      if (!ShowTextDialog || !ShowTextDialog->isVisible()) return;
      shown = ShowTextDialog->TextName();
      // The program waits with the viewer open; the user reads, then closes it.
      if (++ticksWhileShown == 25) ShowTextDialog->close();
    });
    poll.start(20);
    QStringList args{"-ini:" + root.file("a.ini"), QStringLiteral("-noupdate")};
    args += c.args;
    const int code = RunArcavel(args, &host);
    poll.stop();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(QFileInfo(shown).canonicalFilePath().toStdString(),
              QFileInfo(root.file(QString::fromLatin1(c.shown))).canonicalFilePath().toStdString());
    EXPECT_GE(ticksWhileShown, 25);
    FreeTextViewer();
  }
}
