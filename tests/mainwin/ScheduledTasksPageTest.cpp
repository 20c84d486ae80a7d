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
#include "tests/controls/ModalDriver.h"
#include "tests/mainwin/ProgramWindowFixture.h"
#include "tests/support/PromptTexts.h"
#include "tests/support/TestSupport.h"
#include "controls/IconSets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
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

// A daily task NAME of PROGRAM for TASKFILE in the unit folder, written as the page finds it.
void WriteDailyUnit(std::shared_ptr<ISystemctl> manager, const QString &units, const QString &program,
                    const QString &taskFile, const QString &name = "Daily") {
  TTaskScheduler writer(std::move(manager), units, program);
  ASSERT_EQ(writer.Init(), kSchedOk);
  TTaskDefinition t;
  TTaskAction &a = t.NewAction(taExec);
  a.ExecPath = program;
  a.ExecArguments = taskFile + " -force";
  t.NewTrigger(ttDaily).StartTime = QDateTime(QDate(2024, 3, 4), QTime(7, 30));
  ASSERT_GE(writer.RegisterTask(name, t), 0) << writer.ErrorMessage().toStdString();
}

// The program window over a task folder of its own, shown; the folder goes back when it closes.
struct TShownProgramWindow {
  TempDir root;
  const QString savedFolder = TaskFolder;
  std::unique_ptr<TMainWindow> window;
  TShownProgramWindow() {
    TaskFolder = root.path() + u'/';
    TPreferences prefs;
    prefs.TaskFolder = TaskFolder;
    prefs.IniName = root.file("Arcavel.ini");
    window = std::make_unique<TMainWindow>(prefs, prefs.IniName);
    window->show();
  }
  ~TShownProgramWindow() {
    window.reset();
    TaskFolder = savedFolder;
  }
};

// The program window of FX on MANAGER, as the installed program, shown.
template <typename Fixture>
void UseServiceManager(Fixture &fx, std::shared_ptr<ISystemctl> manager) {
  fx.window->Systemctl = std::move(manager);
  fx.window->ProgramFile = "/usr/bin/arcavel";
  fx.window->Wizard()->RunningProgram = "/usr/bin/arcavel";
  fx.window->ScheduledTasksPage()->OwnProgram = "arcavel";
  fx.window->show();
}

}  // namespace

TEST(ScheduledTasksPage, SlowServiceManagerNeverHoldsTheWindow) {
  TShownProgramWindow fx;
  const TempDir &root = fx.root;
  std::unique_ptr<TMainWindow> &window = fx.window;

  // A task of this program in the user's unit folder.
  ASSERT_NO_FATAL_FAILURE(WriteDailyUnit(std::make_shared<QuietSystemctl>(), TTaskScheduler::UserUnitFolder(),
                                         window->ProgramFile, root.file("Daily.buj")));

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
}

// The page lists what the service manager answers: a stand-in "systemctl" first in PATH, called
// by the program's own client, reports a failed, a stopped, a running and a never run task. The
// list shows each last run, its result (a failed run names its error) and next run; the panel
// shows the state.
TEST(ScheduledTasksPage, TheListShowsWhatTheServiceManagerAnswers) {
  TShownProgramWindow fx;
  const TempDir &root = fx.root;
  std::unique_ptr<TMainWindow> &window = fx.window;
  const QString units = TTaskScheduler::UserUnitFolder();
  QDir(units).removeRecursively();

  const qint64 now = QDateTime::currentSecsSinceEpoch();
  struct Row {
    const char *name;
    QByteArray service;   // the "show" answer of its service
    qint64 lastRun, nextRun;  // 0: none
    QString status;
    bool error;
    QString hint;
  } rows[] = {
      {"Failed", "ActiveState=failed\nResult=exit-code\nExecMainCode=1\nExecMainStatus=2\n", now - 7200, now + 3600,
       "Ready", true, "Destination not accessible"},
      {"Limited", "ActiveState=failed\nResult=timeout\nExecMainCode=2\nExecMainStatus=15\n", now - 86400,
       now + 86400, "Ready", true, "The run was stopped: it took longer than its time limit."},
      {"Fine", "ActiveState=inactive\nResult=success\nExecMainCode=1\nExecMainStatus=0\n", now - 600, now + 600,
       "Ready", false, ""},
      {"Going", "ActiveState=activating\nResult=success\nExecMainCode=0\nExecMainStatus=0\n", now - 60, 0,
       "Running", false, ""},
      {"Fresh", "ActiveState=inactive\nResult=success\nExecMainCode=0\nExecMainStatus=0\n", 0, now + 7 * 86400,
       "Ready", false, ""},
  };
  QByteArray cases;
  for (const Row &r : rows) {
    ASSERT_NO_FATAL_FAILURE(WriteDailyUnit(std::make_shared<QuietSystemctl>(), units, window->ProgramFile,
                                           root.file(QString::fromLatin1(r.name) + ".buj"), r.name));
    QByteArray service = r.service + "ExecMainStartTimestamp=" + (r.lastRun ? "@" + QByteArray::number(r.lastRun) : "") + "\n";
    cases += QByteArray("  arcavel-") + r.name + ".service) printf '" + service.replace("\n", "\\n") + "' ;;\n";
    cases += QByteArray("  arcavel-") + r.name + "-0.timer) printf 'NextElapseUSecRealtime=" +
             (r.nextRun ? "@" + QByteArray::number(r.nextRun) : "") + "\\nLastTriggerUSec=\\n' ;;\n";
  }
  const QString bin = root.file("bin");
  WriteFile(bin + "/systemctl",
            "#!/bin/sh\n"
            "[ \"$1\" = --user ] || exit 64\n"
            "case \"$2\" in\n"
            "  show-environment) echo HOME=/ ; exit 0 ;;\n"
            "  show) ;;\n"
            "  *) exit 0 ;;\n"
            "esac\n"
            "echo 'a warning on standard error' >&2\n"
            "case \"$3\" in\n" + cases +
            "  *) exit 1 ;;\n"
            "esac\n");
  QFile::setPermissions(bin + "/systemctl", QFile::permissions(bin + "/systemctl") | QFile::ExeOwner);
  const QByteArray savedPath = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(bin) + ":" + savedPath);

  QAbstractButton *pageButton = nullptr;
  for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
    if (b->text() == "Scheduled tasks") pageButton = b;
  ASSERT_NE(pageButton, nullptr);
  pageButton->click();
  TSchedulerPage *page = window->ScheduledTasksPage();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !page->Busy() && page->List()->topLevelItemCount() == 5; }, 30000));
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    const QList<QTreeWidgetItem *> found = page->List()->findItems(r.name, Qt::MatchExactly, 0);
    ASSERT_EQ(found.size(), 1);
    QTreeWidgetItem *item = found[0];
    EXPECT_EQ(item->text(1), r.lastRun ? RunTimeToStr(QDateTime::fromSecsSinceEpoch(r.lastRun)) : QString("Not yet run"));
    EXPECT_EQ(item->text(2), r.nextRun ? RunTimeToStr(QDateTime::fromSecsSinceEpoch(r.nextRun)) : QString());
    const QImage shown = item->icon(0).pixmap(16).toImage();
    EXPECT_EQ(shown, SetIcon("dialogs", r.error ? "error" : "ok", 16).pixmap(16).toImage());
    EXPECT_EQ(item->toolTip(0), r.hint);
    page->List()->setCurrentItem(item);
    EXPECT_EQ(page->StatusField()->text(), r.status);
  }

  qputenv("PATH", savedPath);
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
  UseServiceManager(fx, manager);
  const QString units = TTaskScheduler::UserUnitFolder();
  QDir(units).removeRecursively();
  ASSERT_NO_FATAL_FAILURE(WriteDailyUnit(manager, units, "/usr/bin/arcavel", fx.root.file("Daily.buj")));
  QAbstractButton *nav = nullptr;
  for (QAbstractButton *b : fx.window->findChildren<QAbstractButton *>())
    if (b->text() == "Scheduled tasks") nav = b;
  ASSERT_NE(nav, nullptr);
  nav->click();
  TSchedulerPage *page = fx.window->ScheduledTasksPage();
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

// The wizard's Done hands the task to the service manager beside the window: the wizard closes
// at once, the window goes on answering clicks while the manager holds every call, and once
// it answers the task is registered with what the form said and listed.
TEST(ScheduledTasksPage, TheWizardsDoneRegistersBesideTheWindow) {
  TProgramWindowFixture<TScriptedPrompts> fx;
  fx.OpenWindow();
  auto manager = std::make_shared<TGatedSystemctl>();
  UseServiceManager(fx, manager);
  const QString units = TTaskScheduler::UserUnitFolder();
  QDir(units).removeRecursively();
  ASSERT_NO_FATAL_FAILURE(WriteDailyUnit(manager, units, "/usr/bin/arcavel", fx.root.file("Daily.buj")));
  WriteFile(fx.root.file("Daily.buj"), "[Global]\r\n");  // the wizard's first page asks for the file
  const auto execLine = [&] {
    QFile unit(units + "/arcavel-Daily.service");
    if (!unit.open(QIODevice::ReadOnly)) return QString();
    for (const QString &line : QString::fromUtf8(unit.readAll()).split('\n'))
      if (line.startsWith("ExecStart=")) return line;
    return QString();
  };
  ASSERT_FALSE(execLine().contains("-hide")) << execLine().toStdString();
  const auto button = [&](QWidget *parent, const QString &text) {
    QAbstractButton *found = nullptr;
    for (QAbstractButton *b : parent->findChildren<QAbstractButton *>())
      if (b->text() == text) found = b;
    return found;
  };
  QAbstractButton *nav = button(fx.window.get(), "Scheduled tasks");
  QAbstractButton *backups = button(fx.window.get(), "Backups");
  ASSERT_NE(nav, nullptr);
  ASSERT_NE(backups, nullptr);
  nav->click();
  TSchedulerPage *page = fx.window->ScheduledTasksPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Busy() && page->List()->topLevelItemCount() == 1; }, 20000));
  const int schedulerPage = fx.window->CurrentPage();

  // From here every call of the manager waits until the test lets it go.
  manager->SetOpen(false);
  QAbstractButton *edit = button(page, "Edit scheduled task");
  ASSERT_NE(edit, nullptr);
  bool done = false;
  QTimer poll;
  ActOnModal<TTaskWizard>(poll, [&](TTaskWizard *w) {
    w->Hide()->click();  // "No splash screen": the start gets "-hide"
    for (int i = 0; i < 3 && w->isVisible(); ++i) w->NextButton()->click();
    done = !w->isVisible();
    if (!done) w->reject();
  });
  edit->click();  // returns when the wizard has closed
  EXPECT_TRUE(done);
  EXPECT_TRUE(page->Busy());
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager->Waiting() > 0; }, 20000));
  // The manager holds its answer; the window takes a click meanwhile.
  QTest::mouseClick(backups, Qt::LeftButton);
  EXPECT_EQ(fx.window->CurrentPage(), 0);
  EXPECT_GT(manager->Waiting(), 0);
  EXPECT_TRUE(page->Busy());
  QTest::mouseClick(nav, Qt::LeftButton);
  EXPECT_EQ(fx.window->CurrentPage(), schedulerPage);

  manager->SetOpen(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Busy(); }, 30000));
  EXPECT_TRUE(execLine().contains("\"-hide\"")) << execLine().toStdString();
  EXPECT_TRUE(manager->Calls().contains("daemon-reload")) << manager->Calls().join('|').toStdString();
  ASSERT_EQ(page->List()->topLevelItemCount(), 1);
  EXPECT_EQ(page->List()->topLevelItem(0)->text(0), "Daily");
  EXPECT_TRUE(AskedTexts(*fx.prompts, mdtError).isEmpty()) << AskedTexts(*fx.prompts, mdtError).join('|').toStdString();
}

namespace {

// A service manager whose login manager refuses to keep it running while the user is logged
// off ("Whether logged on or not").
class TRefusingLinger : public ISystemctl {
 public:
  int Run(const QStringList &, QString *out) override {
    if (out) out->clear();
    return 0;
  }
  int EnableLinger(QString *out) override {
    ++lingerCalls;
    if (out) *out = QStringLiteral("Access denied");
    return 1;
  }
  std::atomic<int> lingerCalls{0};
};

}  // namespace

// A registration refused for the account, answered beside the window: the user is told, and
// the wizard opens again with what the user had entered.
TEST(ScheduledTasksPage, ARefusedAccountOpensTheWizardAgainWithItsEntries) {
  TProgramWindowFixture<TScriptedPrompts> fx;
  fx.OpenWindow();
  auto manager = std::make_shared<TRefusingLinger>();
  UseServiceManager(fx, manager);
  const QString units = TTaskScheduler::UserUnitFolder();
  QDir(units).removeRecursively();
  WriteFile(fx.root.file("Daily.buj"), "[Global]\r\n");
  ASSERT_NO_FATAL_FAILURE(WriteDailyUnit(manager, units, "/usr/bin/arcavel", fx.root.file("Daily.buj")));
  const QByteArray unitBefore = ReadFile(units + "/arcavel-Daily.service");
  QAbstractButton *nav = nullptr, *edit = nullptr;
  for (QAbstractButton *b : fx.window->findChildren<QAbstractButton *>())
    if (b->text() == "Scheduled tasks") nav = b;
  ASSERT_NE(nav, nullptr);
  nav->click();
  TSchedulerPage *page = fx.window->ScheduledTasksPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Busy() && page->List()->topLevelItemCount() == 1; }, 20000));
  for (QAbstractButton *b : page->findChildren<QAbstractButton *>())
    if (b->text() == "Edit scheduled task") edit = b;
  ASSERT_NE(edit, nullptr);

  QTimer first;
  ActOnModal<TTaskWizard>(first, [](TTaskWizard *w) {
    w->Hide()->click();
    w->NextButton()->click();
    w->NextButton()->click();
    w->AnyUser()->click();  // "Whether logged on or not"
    w->NextButton()->click();  // Done
    if (w->isVisible()) w->reject();
  });
  edit->click();
  // The refusal comes back and the wizard opens again, with the entries of the first time.
  bool again = false, hide = false, anyUser = false;
  QTimer second;
  ActOnModal<TTaskWizard>(second, [&](TTaskWizard *w) {
    again = true;
    hide = w->Hide()->isChecked();
    anyUser = w->AnyUser()->isChecked();
    w->reject();
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return again && !page->Busy(); }, 30000));
  EXPECT_TRUE(hide);
  EXPECT_TRUE(anyUser);
  EXPECT_EQ(manager->lingerCalls.load(), 1);
  const QStringList errors = AskedTexts(*fx.prompts, mdtError);
  ASSERT_EQ(errors.size(), 1) << errors.join('|').toStdString();
  EXPECT_TRUE(errors[0].startsWith("Could not create or modify scheduled task!")) << errors[0].toStdString();
  EXPECT_TRUE(errors[0].contains("Access denied")) << errors[0].toStdString();
  // Cancelled the second time: the task is as it was.
  EXPECT_EQ(ReadFile(units + "/arcavel-Daily.service"), unitBefore);
  EXPECT_EQ(page->List()->topLevelItemCount(), 1);
}
