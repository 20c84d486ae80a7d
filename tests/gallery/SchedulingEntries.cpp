// Gallery entries of the scheduling windows: the page of the sixteen schedules, the page of
// scheduled tasks (and the same without a user service manager) and the selection dialog over a
// stand-in systemctl, the wizard's three pages, and the advanced and error-action dialogs.
#include "model/PreferencesFile.h"
#include "schedule/ScheduleSteps.h"
#include "schedule/ui/AdvancedScheduleDialog.h"
#include "schedule/ui/SchedulePage.h"
#include "schedule/ui/StarterOptionsDialog.h"
#include "schedule/ui/SchedulerPage.h"
#include "schedule/ui/SelectTaskDialog.h"
#include "schedule/ui/TaskWizard.h"
#include "tests/gallery/Gallery.h"

#include <QDir>
#include <QTest>

namespace arcavel {
namespace {

class TQuietSystemctl : public ISystemctl {
 public:
  int Run(const QStringList &, QString *out) override {
    if (out) out->clear();
    return 0;
  }
};

// One scheduled task with two schedules, in units under the test's own temporary folder.
TTaskScheduler &SampleScheduler() {
  static TTaskScheduler client(std::make_shared<TQuietSystemctl>(), QDir::tempPath() + "/arcavel-gallery-units",
                               "/usr/bin/arcavel");
  static bool made = false;
  if (!made) {
    made = true;
    client.Init();
    TTaskDefinition t;
    TTaskAction &a = t.NewAction(taExec);
    a.ExecPath = "/usr/bin/arcavel";
    a.ExecArguments = "/home/anna/Arcavel/Daily.buj -force -startapp:scheduler -hide -prompt:delay -wait:3";
    t.Description = "Daily backup of the documents";
    t.UserId = "anna";
    TTaskTrigger &w = t.NewTrigger(ttWeekly);
    w.StartTime = QDateTime(QDate(2024, 3, 4), QTime(7, 30));
    w.DaysOfWeek = 0x0A;
    t.NewTrigger(ttLogon).Delay = 60;
    client.RegisterTask("Backup-Daily", t);
  }
  return client;
}

TPreferences &SamplePrefs() {
  static TArcavelSettings settings;
  static TPreferences prefs(settings);
  static bool made = false;
  if (!made) {
    made = true;
    TAutoTask &a = prefs.AutoTasks[0];
    a = TAutoTask("/home/anna/Arcavel/Daily.buj");
    a.BuProcess = asDailyAt;
    a.WeekDay = 0x1F;  // the weekday box names Monday to Friday in the interface language
    SetNextRunTime(a, QDateTime(QDate(2024, 3, 5), QTime(20, 0)));
    TAutoTask &b = prefs.AutoTasks[2];
    b = TAutoTask("/home/anna/Arcavel/Photos.buj");
    b.BuProcess = asLogoff;
    b.ErrStatus = 2;
  }
  return prefs;
}

// The start options of a starter task: two groups chosen, shutdown after the backups.
ARCAVEL_GALLERY_ENTRY("starter-options", [] {
  auto dlg = std::make_unique<TStarterOptionsDialog>();
  dlg->Setup(QStringLiteral("Create Desktop shortcut"), QStringLiteral("Name of shortcut:"), true,
             QStringLiteral("Daily,\"Photo archive\",Weekly"), QStringLiteral("Starter-Daily"),
             QStringLiteral("Daily \"Photo archive\" -force -logmode:1 -end:shutdown -term"), QString());
  return dlg;
});

ARCAVEL_GALLERY_ENTRY("schedule-page", [] {
  auto page = std::make_unique<TSchedulePage>(SamplePrefs());
  page->resize(760, 620);
  return std::unique_ptr<QWidget>(std::move(page));
});

ARCAVEL_GALLERY_ENTRY("schedule-page-no-tray", [] {
  // No notification area: the note says how the program stays for its schedules.
  auto page = std::make_unique<TSchedulePage>(SamplePrefs());
  page->SetTrayAvailable(false);
  page->resize(760, 660);
  return std::unique_ptr<QWidget>(std::move(page));
});

ARCAVEL_GALLERY_ENTRY("scheduler-page", [] {
  // The wizard goes with the page (a dialog that outlives the application crashes on exit).
  auto *wizard = new TTaskWizard;
  auto page = std::make_unique<TSchedulerPage>(&SampleScheduler(), *wizard);
  wizard->setParent(page.get(), wizard->windowFlags());
  page->OwnProgram = "arcavel";
  page->TaskFolder = "/home/anna/Arcavel";
  page->RefreshSchedTaskList(-1, 0);
  // The tasks are listed beside the window thread: the picture shows the filled page.
  if (!QTest::qWaitFor([&page] { return !page->Loading(); }, 20000)) qWarning("the scheduled tasks were not listed in time");
  page->resize(860, 480);
  return std::unique_ptr<QWidget>(std::move(page));
});

ARCAVEL_GALLERY_ENTRY("scheduler-page-unavailable", [] {
  // No user service manager: the page says why and what to do.
  auto *wizard = new TTaskWizard;
  auto page = std::make_unique<TSchedulerPage>(nullptr, *wizard);
  wizard->setParent(page.get(), wizard->windowFlags());
  page->resize(860, 480);
  return std::unique_ptr<QWidget>(std::move(page));
});

ARCAVEL_GALLERY_ENTRY("select-scheduled-task", [] {
  auto dlg = std::make_unique<TSelectTaskDialog>(SampleScheduler(), "arcavel");
  dlg->UpdateTaskList(false);
  return std::unique_ptr<QWidget>(std::move(dlg));
});

std::unique_ptr<QWidget> WizardPage(int page) {
  auto wizard = std::make_unique<TTaskWizard>();
  TWizardState s;
  s.TaskField = "Daily.buj";
  s.Options.Hide = true;
  s.Options.Prompt = 1;
  s.Options.Wait = 3;
  s.Schedule.Cycle = wcWeekly;
  s.Schedule.WeekDays = 0x05;
  s.Schedule.Start = QDateTime(QDate(2024, 3, 4), QTime(7, 30));
  s.Description = "This task was created by Arcavel";
  s.User = "anna";
  wizard->LoadState(s);
  wizard->ShowPage(page);
  return wizard;
}

ARCAVEL_GALLERY_ENTRY("task-wizard-settings", [] { return WizardPage(0); });
ARCAVEL_GALLERY_ENTRY("task-wizard-schedule", [] { return WizardPage(1); });
ARCAVEL_GALLERY_ENTRY("task-wizard-account", [] { return WizardPage(2); });

ARCAVEL_GALLERY_ENTRY("advanced-schedule", [] {
  auto dlg = std::make_unique<TAdvancedScheduleDialog>();
  TAdvancedSettings a;
  a.RepeatTask = true;
  a.MinutesInterval = 90;
  dlg->Load(a, QDateTime(QDate(2024, 3, 4), QTime(9, 0)));
  return std::unique_ptr<QWidget>(std::move(dlg));
});

ARCAVEL_GALLERY_ENTRY("error-actions", [] {
  auto dlg = std::make_unique<TErrorActionDialog>();
  dlg->Load("Shutdown", 18);
  return std::unique_ptr<QWidget>(std::move(dlg));
});

}  // namespace
}  // namespace arcavel
