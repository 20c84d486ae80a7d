// The program window's "Scheduled tasks" page with a service manager that is slow to answer: a
// stand-in "systemctl" first in PATH holds every call until the test lets it go. While it waits
// the window thread goes on (a timer on it keeps firing) and the page says that it is loading;
// once the stand-in answers, the page lists the task. The selection dialog of scheduled tasks
// and the page's commands wait for a slow manager the same way.
#include "app/ui/MainWindow.h"
#include "model/PreferencesFile.h"
#include "model/TaskTexts.h"
#include "schedule/TaskScheduler.h"
#include "schedule/ui/SchedulerPage.h"
#include "schedule/ui/SelectTaskDialog.h"
#include "schedule/ui/TaskWizard.h"
#include "tests/mainwin/ProgramWindowFixture.h"
#include "tests/support/PromptTexts.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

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

namespace {

// A service manager that takes its time: while the gate is shut every call waits for it (twenty
// seconds at most, so that a window that waited would be stuck, not hung). Calls come from the
// jobs' threads.
class TGatedSystemctl : public ISystemctl {
 public:
  int Run(const QStringList &args, QString *out) override {
    std::unique_lock lock(mutex_);
    calls_ << args.join(u' ');
    ++waiting_;
    gate_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
    --waiting_;
    if (out) out->clear();
    return 0;
  }
  void SetOpen(bool open) {
    {
      std::lock_guard lock(mutex_);
      open_ = open;
    }
    gate_.notify_all();
  }
  int Waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
  }
  QStringList Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable gate_;
  bool open_ = true;
  int waiting_ = 0;
  QStringList calls_;
};

}  // namespace

TEST(ScheduledTasksPage, TheSelectionDialogAndItsCommandsNeverWaitForTheServiceManager) {
  TProgramWindowFixture<TScriptedPrompts> fx;
  fx.OpenWindow();
  auto manager = std::make_shared<TGatedSystemctl>();
  fx.window->Systemctl = manager;
  fx.window->ProgramFile = "/usr/bin/arcavel";
  fx.window->Wizard()->RunningProgram = "/usr/bin/arcavel";
  fx.window->SchedulerPage()->OwnProgram = "arcavel";
  fx.window->show();
  const QString units = TTaskScheduler::UserUnitFolder();
  QDir(units).removeRecursively();
  {
    TTaskScheduler writer(manager, units, "/usr/bin/arcavel");
    ASSERT_EQ(writer.Init(), kSchedOk);
    TTaskDefinition t;
    TTaskAction &a = t.NewAction(taExec);
    a.ExecPath = "/usr/bin/arcavel";
    a.ExecArguments = fx.root.file("Daily.buj") + " -force";
    t.NewTrigger(ttDaily).StartTime = QDateTime(QDate(2024, 3, 4), QTime(7, 30));
    ASSERT_GE(writer.RegisterTask("Daily", t), 0) << writer.ErrorMessage().toStdString();
  }
  QAbstractButton *nav = nullptr;
  for (QAbstractButton *b : fx.window->findChildren<QAbstractButton *>())
    if (b->text() == "Scheduled tasks") nav = b;
  ASSERT_NE(nav, nullptr);
  nav->click();
  TSchedulerPage *page = fx.window->SchedulerPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Busy() && page->List()->topLevelItemCount() == 1; }, 20000));

  // From here every call of the manager takes as long as the test lets it.
  manager->SetOpen(false);
  int ticks = 0;
  QTimer beat;
  beat.setInterval(10);
  QObject::connect(&beat, &QTimer::timeout, [&] { ++ticks; });
  beat.start();

  // "Delete scheduled task" without a selected task opens the selection dialog.
  enum { kOpen, kHeld, kRunAsked, kAnswered, kClosed } step = kOpen;
  int ticksHeld = 0;
  QStringList shown;
  bool runOffWhileAsked = false;
  QTimer driver;
  driver.setInterval(20);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto *dlg = qobject_cast<TSelectTaskDialog *>(QApplication::activeModalWidget());
    if (!dlg) return;
    switch (step) {
      case kOpen:
        // The dialog shows what the page listed while its fresh listing waits for the manager.
        if (manager->Waiting() == 0) return;
        for (int i = 0; i < dlg->List()->topLevelItemCount(); ++i) shown << dlg->List()->topLevelItem(i)->text(0);
        ticksHeld = ticks;
        step = kHeld;
        return;
      case kHeld:
        // The window thread goes on meanwhile, and a click is handled: "Run task" asks, and
        // the command waits behind the listing with the commands off.
        if (ticks < ticksHeld + 20) return;
        fx.prompts->PushResult(mrYes);
        dlg->RunButton()->click();
        runOffWhileAsked = !dlg->RunButton()->isEnabled() && !dlg->DeleteButton()->isEnabled();
        step = kRunAsked;
        manager->SetOpen(true);
        return;
      case kRunAsked:
        if (dlg->Busy()) return;
        step = kAnswered;
        dlg->reject();
        return;
      default: return;
    }
  });
  driver.start();
  page->List()->setCurrentItem(nullptr);
  QAbstractButton *remove = nullptr;
  for (QAbstractButton *b : page->findChildren<QAbstractButton *>())
    if (b->text() == "Delete scheduled task") remove = b;
  ASSERT_NE(remove, nullptr);
  remove->click();  // returns when the dialog has closed
  driver.stop();
  EXPECT_EQ(step, kAnswered);
  EXPECT_EQ(shown, QStringList{"Daily"});
  EXPECT_TRUE(runOffWhileAsked);
  EXPECT_TRUE(AskedTexts(*fx.prompts, mdtConfirm).contains("Run selected task?"));
  EXPECT_TRUE(manager->Calls().contains("start --no-block arcavel-Daily.service")) << manager->Calls().join('|').toStdString();
  EXPECT_TRUE(AskedTexts(*fx.prompts, mdtError).isEmpty()) << AskedTexts(*fx.prompts, mdtError).join('|').toStdString();

  // The page's own commands go beside the window too: a delete held by the manager.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Busy() && page->List()->topLevelItemCount() == 1; }, 20000));
  manager->SetOpen(false);
  page->List()->setCurrentItem(page->List()->topLevelItem(0));
  fx.prompts->PushResult(mrYes);
  const int before = ticks;
  remove->click();
  EXPECT_TRUE(page->Busy());
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= before + 20 && manager->Waiting() > 0; }, 20000));
  EXPECT_TRUE(QFileInfo::exists(units + "/arcavel-Daily.service"));
  manager->SetOpen(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Busy(); }, 20000));
  EXPECT_FALSE(QFileInfo::exists(units + "/arcavel-Daily.service"));
  EXPECT_EQ(page->List()->topLevelItemCount(), 0);
}
