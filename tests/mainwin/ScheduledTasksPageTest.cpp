// The program window's "Scheduled tasks" page with a service manager that is slow to answer: a
// stand-in "systemctl" first in PATH holds every call until the test lets it go. While it waits
// the window thread goes on (a timer on it keeps firing) and the page says that it is loading;
// once the stand-in answers, the page lists the task.
#include "app/ui/MainWindow.h"
#include "model/PreferencesFile.h"
#include "model/TaskTexts.h"
#include "schedule/TaskScheduler.h"
#include "schedule/ui/SchedulerPage.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// Answers every call with success; the test registers its task through it.
class QuietSystemctl : public ISystemctl {
 public:
  int Run(const QStringList &, QString *) override { return 0; }
};

}  // namespace

TEST(ScheduledTasksPage, SlowServiceManagerNeverHoldsTheWindow) {
  TempDir root;
  const QString savedFolder = TaskFolder;
  TaskFolder = root.path() + u'/';
  TPreferences prefs;
  prefs.TaskFolder = TaskFolder;
  prefs.IniName = root.file("Arcavel.ini");
  auto window = std::make_unique<TMainWindow>(prefs, prefs.IniName);
  window->show();

  // A task of this program in the user's unit folder.
  {
    TTaskScheduler writer(std::make_shared<QuietSystemctl>(), TTaskScheduler::UserUnitFolder(), window->ProgramFile);
    ASSERT_EQ(writer.Init(), kSchedOk);
    TTaskDefinition t;
    TTaskAction &a = t.NewAction(taExec);
    a.ExecPath = window->ProgramFile;
    a.ExecArguments = root.file("Daily.buj") + " -force";
    t.NewTrigger(ttDaily).StartTime = QDateTime(QDate(2024, 3, 4), QTime(7, 30));
    ASSERT_GE(writer.RegisterTask("Daily", t), 0) << writer.ErrorMessage().toStdString();
  }

  // The stand-in: each call notes that it came and waits for the release (ten seconds at most,
  // so that a window that waits for it is not stuck for good).
  const QString bin = root.file("bin");
  WriteFile(bin + "/systemctl",
            "#!/bin/sh\n"
            "touch '" + root.file("asked").toUtf8() + "'\n"
            "i=0\n"
            "while [ ! -e '" + root.file("release").toUtf8() + "' ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done\n"
            "case \"$2\" in\n"
            "  show-environment) echo HOME=/ ;;\n"
            "  show) case \"$3\" in\n"
            "      *.timer) echo NextElapseUSecRealtime=n/a ;;\n"
            "      *) echo ActiveState=inactive; echo ExecMainStatus=0; echo ExecMainStartTimestamp=n/a ;;\n"
            "    esac ;;\n"
            "esac\n"
            "exit 0\n");
  QFile::setPermissions(bin + "/systemctl", QFile::permissions(bin + "/systemctl") | QFile::ExeOwner);
  const QByteArray savedPath = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(bin) + ":" + savedPath);

  int ticks = 0;
  QTimer beat;
  beat.setInterval(10);
  QObject::connect(&beat, &QTimer::timeout, [&] { ++ticks; });
  beat.start();

  QAbstractButton *pageButton = nullptr;
  for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
    if (b->text() == "Scheduled tasks") pageButton = b;
  ASSERT_NE(pageButton, nullptr);
  pageButton->click();
  auto *page = window->findChild<TSchedulerPage *>();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(root.file("asked")); }, 20000));
  // The stand-in holds its answer: the window thread goes on meanwhile, the page says it loads.
  const int before = ticks;
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= before + 20; }, 20000));
  EXPECT_FALSE(QFile::exists(root.file("release")));
  EXPECT_TRUE(page->Loading());
  EXPECT_EQ(page->findChild<QLabel *>()->text(), "Reading the scheduled tasks ...");
  EXPECT_EQ(page->List()->topLevelItemCount(), 0);

  WriteFile(root.file("release"), "");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !page->Loading() && page->List()->topLevelItemCount() == 1; }, 30000));
  EXPECT_EQ(page->List()->topLevelItem(0)->text(0), "Daily");
  EXPECT_EQ(page->findChild<QLabel *>()->text(), "Scheduled tasks that use Arcavel");

  qputenv("PATH", savedPath);
  window.reset();
  TaskFolder = savedFolder;
}
