// The schedules as a user reaches them from the program window: "Add time schedule" on the
// backup page gives the current task a schedule, every change on the schedule page is in the
// preferences file at once, the timer of the running program starts the task on a fixed clock
// and the page shows that run; weekday names follow the interface language; "Quit Arcavel"
// quits where no notification icon could bring the window back; the page of scheduled tasks
// says why it is empty without a user service manager, and exports and imports tasks.
#include "app/ui/MainWindow.h"
#include "app/ui/ResidentSchedules.h"
#include "base/Language.h"
#include "base/ProgramPaths.h"
#include "controls/CheckBoxes.h"
#include "model/DateTimeText.h"
#include "model/TaskTexts.h"
#include "model/PreferencesFile.h"
#include "model/TaskFile.h"
#include "schedule/ScheduleSteps.h"
#include "schedule/ui/SchedulePage.h"
#include "schedule/ui/SchedulerPage.h"
#include "schedule/ui/TaskWizard.h"
#include "tests/controls/ModalDriver.h"
#include "tests/support/PromptTexts.h"
#include "tests/mainwin/ProgramWindowFixture.h"
#include "tests/support/TestSupport.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>

using namespace arcavel;
using namespace arcavel::test;

namespace {

constexpr int kWaitMs = 60000;

// Local wall time as the fixed clock's instant.
QDateTime Local(int day, int hour, int minute, int second = 0) {
  return QDateTime(QDate(2024, 3, day), QTime(hour, minute, second)).toUTC();
}

struct Fixture : TProgramWindowFixture<TScriptedPrompts> {
  void Open() {
    OpenWindow();
    window->show();
  }
  // A listed task of three small files.
  QString MakeTask(const QString &name) {
    const QString path = SaveBackup(name, BackupOf(name, 3, 512));
    prefs.TaskLists[tlBackup].push_back({name + ".buj", false});
    return path;
  }
  // What the next start of the program reads.
  TPreferences Stored() const {
    TPreferences again;
    again.Env.CmdTaskDir = root.path();
    again.LoadSettings(prefs.IniName);
    return again;
  }
  QPushButton *Button(const char *name) const { return window->findChild<QPushButton *>(QString::fromLatin1(name)); }
};

// A choice in a combo box as the user makes it.
void Choose(QComboBox *box, int index) {
  box->setCurrentIndex(index);
  emit box->activated(index);
}

int CountFiles(const QString &dir) {
  int n = 0;
  for (QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next()) ++n;
  return n;
}

}  // namespace

TEST(SchedulesFromWindow, BackupPageAddsAScheduleThatIsKeptAtOnceAndItsTimeStartsTheTask) {
  FixedClock clock(Local(4, 8, 0));  // Monday
  Fixture fx;
  const QString task = fx.MakeTask("photos");
  fx.Open();
  QPushButton *add = fx.Button("bbBuAddSchedule");
  QPushButton *edit = fx.Button("bbBuEditSchedule");
  ASSERT_TRUE(add && edit);
  EXPECT_TRUE(add->isEnabled());
  EXPECT_FALSE(edit->isEnabled());  // the task has no schedule yet

  fx.prompts->PushResult(mrYes);
  add->click();
  EXPECT_EQ(AskedTexts(*fx.prompts, mdtConfirm), QStringList{"Add new schedule for this backup?"});
  TSchedulePage *page = fx.window->SchedulesPage();
  ASSERT_TRUE(page->isVisible());
  EXPECT_EQ(page->AutoTaskNr(), 0);
  EXPECT_EQ(page->TaskName()->text(), "photos");
  EXPECT_EQ(fx.Stored().AutoTasks[0].TaskPath, task);  // written before anything else is set

  // Each control of the page writes the preferences file the moment it is changed.
  Choose(page->StartKind(), asDailyAt);
  EXPECT_EQ(fx.Stored().AutoTasks[0].BuProcess, asDailyAt);
  page->Time()->setTime(QTime(9, 0));
  EXPECT_EQ(NextRunTime(fx.Stored().AutoTasks[0]), QDateTime(QDate(2024, 3, 4), QTime(9, 0)));
  Choose(page->AutoEnd(), 2);  // "Not visible"
  Choose(page->Priority(), 2);  // "Low"
  page->RunIfMissed()->click();
  {
    const TAutoTask stored = fx.Stored().AutoTasks[0];
    EXPECT_EQ(stored.AutoEnd, iaQuiet);
    EXPECT_EQ(stored.ThPr, tpLower);
    EXPECT_EQ(stored.RunIfMissed, page->RunIfMissed()->isChecked());
    EXPECT_EQ(stored.WeekDay, 0x7Fu);
  }
  EXPECT_TRUE(fx.Stored().WaitActive);
  EXPECT_EQ(page->LastRun()->text(), "Not yet run");

  // Back on the backup page the task lists its schedule; "Edit time schedule" opens it again.
  fx.window->SelectMainPage(0);
  ASSERT_EQ(fx.window->BackupList()->ScheduleList()->count(), 1);
  EXPECT_TRUE(fx.window->BackupList()->ScheduleList()->item(0)->text().contains("09:00")) << fx.window->BackupList()->ScheduleList()->item(0)->text().toStdString();
  EXPECT_TRUE(edit->isEnabled());
  page->Buttons()->button(5)->click();
  edit->click();
  EXPECT_TRUE(page->isVisible());
  EXPECT_EQ(page->AutoTaskNr(), 0);

  // The program waits in the background; at 09:00 its timer starts the task.
  fx.window->hide();
  fx.window->StartMode = iaQuiet;  // no final status that waits (its countdown reads the fixed clock)
  TResidentSchedules resident(*fx.window, fx.prefs);
  resident.Tick();
  EXPECT_FALSE(fx.window->IsRunning());  // not yet time
  clock.Set(Local(4, 9, 0, 30));
  resident.Tick();
  EXPECT_TRUE(fx.window->IsRunning());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fx.window->IsRunning(); }, kWaitMs));
  // The run's state reaches the schedule by a queued call.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fx.prefs.AutoTasks[0].LastTime > 0; }, kWaitMs));
  ASSERT_EQ(CountFiles(fx.root.file("destphotos")), 3) << AskedTexts(*fx.prompts).join('|').toStdString() << " last " << fx.prefs.AutoTasks[0].LastTime << " err " << fx.prefs.AutoTasks[0].ErrStatus;
  const TAutoTask ran = fx.prefs.AutoTasks[0];
  ASSERT_GT(ran.LastTime, 0);
  EXPECT_EQ(page->LastRun()->text(), FormatDateTimeText(ran.LastTime));
  EXPECT_EQ(NextRunTime(ran), QDateTime(QDate(2024, 3, 5), QTime(9, 0)));
  EXPECT_NEAR(fx.Stored().AutoTasks[0].LastTime, ran.LastTime, 1.0 / 86400);
  EXPECT_TRUE(AskedTexts(*fx.prompts, mdtError).isEmpty()) << AskedTexts(*fx.prompts, mdtError).join('|').toStdString();
}

TEST(SchedulesFromWindow, AChangeMadeDuringARunIsKeptAndWrittenAfterIt) {
  FixedClock clock(Local(4, 8, 0));
  Fixture fx;
  const QString a = fx.MakeTask("a");
  const QString b = fx.MakeTask("b");
  fx.prefs.AutoTasks[0] = TAutoTask(a);
  fx.prefs.AutoTasks[1] = TAutoTask(b);
  fx.Open();
  fx.window->StartMode = iaQuiet;
  // A run of schedule 1 by request; meanwhile schedule 2 gets a start kind on the page.
  ASSERT_TRUE(fx.window->RunTasks({"#1"}));
  fx.window->ShowSchedulePage(1);
  Choose(fx.window->SchedulesPage()->StartKind(), asLogon);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fx.window->IsRunning(); }, kWaitMs));
  // The run's state reaches the schedule by a queued call.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fx.prefs.AutoTasks[0].LastTime > 0; }, kWaitMs));
  EXPECT_GT(fx.prefs.AutoTasks[0].LastTime, 0);  // the run's state came back
  EXPECT_EQ(fx.prefs.AutoTasks[1].BuProcess, asLogon);  // and the change made meanwhile stayed
  // The file is written once the run's end reaches the window, after the record came.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fx.Stored().AutoTasks[0].LastTime > 0; }, kWaitMs));
  const TPreferences stored = fx.Stored();
  EXPECT_GT(stored.AutoTasks[0].LastTime, 0);
  EXPECT_EQ(stored.AutoTasks[1].BuProcess, asLogon);
}

TEST(SchedulesFromWindow, KeepRunningHidesTheWindowWithOrWithoutANotificationIcon) {
  Fixture fx;
  fx.prefs.SysTray = true;  // "Keep running in background"
  fx.Open();
  int ended = 0;
  fx.window->EndProgram = [&] { ++ended; };
  // The exit button: its caption says where the program goes.
  auto *quit = fx.window->findChild<QToolButton *>(QStringLiteral("sbExit"));
  ASSERT_NE(quit, nullptr);
  // With a notification icon the program stays in the background.
  fx.window->SetTrayAvailable(true);
  quit->click();
  EXPECT_FALSE(fx.window->isVisible());
  EXPECT_EQ(ended, 0);
  EXPECT_TRUE(test::AskedTexts(*fx.prompts, mdtInformation).isEmpty());
  // Without one it stays too, so that its schedules run; a second start is the way back, and
  // the user is told so once.
  fx.window->SetTrayAvailable(false);
  for (int i = 0; i < 2; ++i) {
    fx.window->ShowWindow();
    quit->click();
    EXPECT_FALSE(fx.window->isVisible());
  }
  EXPECT_EQ(ended, 0);
  const QStringList told = test::AskedTexts(*fx.prompts, mdtInformation);
  ASSERT_EQ(told.size(), 1) << told.join('|').toStdString();
  EXPECT_TRUE(told[0].contains(QStringLiteral("start Arcavel again"))) << told[0].toStdString();
}

TEST(SchedulesFromWindow, WeekdayNamesComeFromTheInterfaceLanguage) {
  struct Row {
    const char *Lang;
    const char *Monday;   // first item of the weekday box
    const char *Field;    // the box with Tuesday and Sunday checked
    const char *Next;     // the coming start in the page's list
  };
  const Row rows[] = {
      {"en", "Monday", "Tue,Sun", "Next Sunday at 16:05"},
      {"de", "Montag", "Di.,So.", "Nächsten Sonntag um 16:05"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Lang);
    FixedClock clock(Local(4, 8, 0));  // Monday
    Fixture fx;
    ::setenv("XDG_CONFIG_HOME", fx.root.path().toUtf8().constData(), 1);
    SetProgramFolders(QString(), BuildDir() + QStringLiteral("/bin/"));
    InitLanguage(fx.root.path(), QStringLiteral("Arcavel.cfg"), {}, {});
    ChangeLanguage(QString::fromLatin1(row.Lang));
    const QString task = fx.MakeTask("docs");
    TAutoTask &t = fx.prefs.AutoTasks[0];
    t = TAutoTask(task);
    t.BuProcess = asDailyAt;
    t.WeekDay = 0x42;  // Tuesday and Sunday
    // Sunday, days ahead: tomorrow would read "Tomorrow".
    SetNextRunTime(t, QDateTime(QDate(2024, 3, 10), QTime(16, 5)));
    fx.Open();
    fx.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(fx.window.get()));
    // Ctrl+1 shows schedule 1.
    QTest::keyClick(fx.window.get(), Qt::Key_1, Qt::ControlModifier);
    TSchedulePage *page = fx.window->SchedulesPage();
    ASSERT_TRUE(page->isVisible());
    EXPECT_EQ(page->WeekDays()->itemText(0), QString::fromUtf8(row.Monday));
    EXPECT_EQ(page->WeekDays()->FieldText(), QString::fromUtf8(row.Field));
    QStringList texts;
    for (int i = 0; i < page->List()->topLevelItemCount(); ++i) texts << page->List()->topLevelItem(i)->text(1);
    EXPECT_TRUE(texts.contains(QString::fromUtf8(row.Next))) << texts.join('|').toStdString();
    // The backup page names the same days.
    fx.window->SelectMainPage(0);
    ASSERT_EQ(fx.window->BackupList()->ScheduleList()->count(), 1);
    EXPECT_TRUE(fx.window->BackupList()->ScheduleList()->item(0)->text().contains(QString::fromUtf8(row.Field)))
        << fx.window->BackupList()->ScheduleList()->item(0)->text().toStdString();
    fx.window.reset();
    ChangeLanguage(QStringLiteral("en"));
    SetLanguageChangedHandler({});
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

namespace {

// A user service manager that answers every call (or none: managerUp false). The page's
// listings call it from their own threads while the window thread registers a task: it keeps
// nothing that two calls could write at once.
class TFakeManager : public ISystemctl {
 public:
  int Run(const QStringList &, QString *out) override {
    if (out) out->clear();
    return managerUp.load() ? 0 : 1;
  }
  std::atomic<bool> managerUp{true};
};

QMap<QString, QByteArray> UnitFiles(const QString &folder) {
  QMap<QString, QByteArray> files;
  for (const QFileInfo &fi : QDir(folder).entryInfoList(QDir::Files)) {
    QFile f(fi.filePath());
    if (f.open(QIODevice::ReadOnly)) files[fi.fileName()] = f.readAll();
  }
  return files;
}

}  // namespace

TEST(SchedulesFromWindow, WithoutAServiceManagerThePageSaysWhyOnceAndItsCommandsAreOff) {
  Fixture fx;
  fx.MakeTask("docs");
  fx.prefs.CurrentTasks[tlBackup] = "docs.buj";  // a task the button could schedule
  auto manager = std::make_shared<TFakeManager>();
  manager->managerUp = false;
  fx.Open();
  fx.window->Systemctl = manager;
  int pickers = 0;
  fx.window->ScheduledTasksPage()->ChooseTaskFiles = [&] {
    ++pickers;
    return QStringList();
  };
  // The page's own navigation button.
  QToolButton *nav = nullptr;
  for (QToolButton *b : fx.window->findChildren<QToolButton *>())
    if (b->text() == "Scheduled tasks") nav = b;
  ASSERT_NE(nav, nullptr);
  nav->click();
  TSchedulerPage *page = fx.window->ScheduledTasksPage();
  ASSERT_TRUE(page->isVisible());
  // The heading above the pages names this page.
  QStringList labels;
  for (QLabel *l : fx.window->findChildren<QLabel *>())
    if (l->isVisible()) labels << l->text();
  EXPECT_TRUE(labels.contains("Scheduled tasks")) << labels.join('|').toStdString();
  // The service manager answers beside the window thread.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !AskedTexts(*fx.prompts, mdtError).isEmpty(); }, 10000));
  const QStringList errors = AskedTexts(*fx.prompts, mdtError);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0], TSchedulerPage::UnavailableText());
  EXPECT_TRUE(errors[0].contains("systemctl --user")) << errors[0].toStdString();
  EXPECT_TRUE(errors[0].contains("loginctl enable-linger")) << errors[0].toStdString();
  EXPECT_TRUE(page->Notice()->isVisible());
  EXPECT_EQ(page->Notice()->text(), errors[0]);

  // "New backup as scheduled task" is off and says why; a click asks for no file.
  EXPECT_FALSE(page->CreateButton()->isEnabled());
  EXPECT_EQ(page->CreateButton()->toolTip(), TSchedulerPage::UnavailableText());
  page->CreateButton()->click();
  EXPECT_EQ(pickers, 0);
  EXPECT_FALSE(page->ImportButton()->isEnabled());
  EXPECT_FALSE(page->ExportButton()->isEnabled());
  // Another visit shows the note, not the message again.
  fx.window->SelectMainPage(0);
  nav->click();
  ASSERT_TRUE(page->isVisible());
  EXPECT_EQ(AskedTexts(*fx.prompts, mdtError).size(), 1);
  EXPECT_TRUE(page->Notice()->isVisible());
  // The backup list's "Task Scheduler" is off with the same reason.
  fx.window->SelectMainPage(0);
  QPushButton *scheduler = fx.window->BackupList()->TaskSchedulerButton();
  EXPECT_FALSE(scheduler->isEnabled());
  EXPECT_EQ(scheduler->toolTip(), TSchedulerPage::UnavailableText());
}

TEST(SchedulesFromWindow, AnExportedTaskImportsToTheSameUnitsAndAForeignOneIsRefused) {
  FixedClock clock(Local(4, 8, 0));
  Fixture fx;
  const QString task = fx.MakeTask("docs");
  auto manager = std::make_shared<TFakeManager>();
  fx.Open();
  fx.window->Systemctl = manager;
  fx.window->ProgramFile = "/usr/bin/arcavel";
  fx.window->Wizard()->RunningProgram = "/usr/bin/arcavel";
  fx.window->ScheduledTasksPage()->OwnProgram = "arcavel";
  const QString units = TTaskScheduler::UserUnitFolder();
  QDir(units).removeRecursively();
  // A task as the wizard writes it, with two schedules.
  {
    TTaskScheduler client(manager, units, "/usr/bin/arcavel");
    ASSERT_EQ(client.Init(), kSchedOk);
    TTaskDefinition t;
    t.Description = "Documents";
    TTaskAction &a = t.NewAction(taExec);
    a.ExecPath = "/usr/bin/arcavel";
    a.ExecArguments = task + " -force -startapp:scheduler -hide -prompt:delay -wait:3";
    t.NewTrigger(ttDaily).StartTime = QDateTime(QDate(2024, 3, 4), QTime(7, 30));
    TTaskTrigger &w = t.NewTrigger(ttWeekly);
    w.StartTime = QDateTime(QDate(2024, 3, 4), QTime(20, 0));
    w.DaysOfWeek = 0x22;
    ASSERT_GE(client.RegisterTask("Backup-docs", t), 0);
  }
  const QMap<QString, QByteArray> before = UnitFiles(units);
  ASSERT_EQ(before.size(), 3);

  fx.window->SelectMainPage(2);
  TSchedulerPage *page = fx.window->ScheduledTasksPage();
  // The page lists the tasks beside the window thread.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->List()->topLevelItemCount() == 1; }, 10000));
  ASSERT_TRUE(page->ExportButton()->isEnabled());
  const QString exported = fx.root.file("export/Backup-docs.service");
  QDir().mkpath(fx.root.file("export"));
  QString proposed;
  page->ChooseExportFile = [&](const QString &p) {
    proposed = p;
    return exported;
  };
  page->ExportButton()->click();
  EXPECT_EQ(proposed, "arcavel-Backup\\x2ddocs.service");
  ASSERT_TRUE(QFileInfo::exists(exported));

  // The task goes; the import brings back the same units.
  fx.prompts->PushResult(mrYes);
  page->DeleteScheduledTask();
  // The service manager's commands go beside the window.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Busy(); }, 20000));
  EXPECT_EQ(UnitFiles(units).size(), 0);
  QStringList names;
  fx.window->Wizard()->AskName = [&](const QString &, QString &name) {
    names << name;
    return true;
  };
  page->ChooseImportFile = [&] { return exported; };
  page->ImportButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Busy(); }, 20000));
  EXPECT_EQ(names, QStringList{"Backup-docs"});
  EXPECT_EQ(UnitFiles(units), before);
  EXPECT_EQ(page->List()->topLevelItemCount(), 1);

  // A unit whose start line runs another program is refused, and nothing is registered.
  QByteArray foreign = before.value("arcavel-Backup\\x2ddocs.service");
  foreign.replace("ExecStart=\"/usr/bin/arcavel\"", "ExecStart=\"/bin/sh\" \"-c\" \"rm -rf ~\"");
  ASSERT_TRUE(foreign.contains("/bin/sh"));
  const QString bad = fx.root.file("export/bad.service");
  WriteFile(bad, foreign);
  QFile::remove(units + "/arcavel-Backup\\x2ddocs.service");
  names.clear();
  page->ChooseImportFile = [&] { return bad; };
  page->ImportButton()->click();
  EXPECT_TRUE(names.isEmpty());
  const QStringList errors = AskedTexts(*fx.prompts, mdtError);
  ASSERT_FALSE(errors.isEmpty());
  EXPECT_TRUE(errors.last().contains("starts another program")) << errors.last().toStdString();
  EXPECT_FALSE(QFileInfo::exists(units + "/arcavel-Backup\\x2ddocs.service"));
}

TEST(SchedulesFromWindow, EditingAScheduledRestoreTaskKeepsItsKindAndSwitches) {
  FixedClock clock(Local(4, 8, 0));
  Fixture fx;
  const QString restore = fx.root.file("Photos.rsj");
  WriteFile(restore, "[Restore]\r\n");
  auto manager = std::make_shared<TFakeManager>();
  fx.Open();
  fx.window->Systemctl = manager;
  fx.window->ProgramFile = "/usr/bin/arcavel";
  fx.window->Wizard()->RunningProgram = "/usr/bin/arcavel";
  fx.window->ScheduledTasksPage()->OwnProgram = "arcavel";
  const QString units = TTaskScheduler::UserUnitFolder();
  QDir(units).removeRecursively();
  {
    TTaskScheduler client(manager, units, "/usr/bin/arcavel");
    ASSERT_EQ(client.Init(), kSchedOk);
    TTaskDefinition t;
    t.UserData = "Restore";
    TTaskAction &a = t.NewAction(taExec);
    a.ExecPath = "/usr/bin/arcavel";
    a.ExecArguments = restore + " -restore -hide -prompt:quiet -logmode:2 -noaction";
    t.NewTrigger(ttDaily).StartTime = QDateTime(QDate(2024, 3, 4), QTime(7, 30));
    ASSERT_GE(client.RegisterTask("Restore-Photos", t), 0);
  }
  fx.window->SelectMainPage(2);
  TSchedulerPage *page = fx.window->ScheduledTasksPage();
  // The page lists the tasks beside the window thread.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->List()->topLevelItemCount() == 1; }, 10000));
  // "Edit scheduled task", then Next through the pages to Done.
  QPushButton *editButton = nullptr;
  for (QPushButton *b : page->findChildren<QPushButton *>())
    if (b->text() == "Edit scheduled task") editButton = b;
  ASSERT_NE(editButton, nullptr);
  QTimer poll;
  ActOnModal<TTaskWizard>(poll, [](TTaskWizard *w) {
    for (int i = 0; i < 3 && w->isVisible(); ++i) w->NextButton()->click();
  });
  editButton->click();
  // Done registers beside the window.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Busy(); }, 30000));
  QFile unit(units + "/arcavel-Restore\\x2dPhotos.service");
  ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(unit.readAll());
  QString exec;
  for (const QString &line : text.split('\n'))
    if (line.startsWith("ExecStart=")) exec = line;
  for (const char *kept : {"\"-restore\"", "\"-hide\"", "\"-prompt:quiet\"", "\"-logmode:2\"", "\"-noaction\""})
    EXPECT_TRUE(exec.contains(QLatin1String(kept))) << kept << " in " << exec.toStdString();
  EXPECT_FALSE(exec.contains("-force")) << exec.toStdString();
  EXPECT_TRUE(text.contains("UserData=Restore")) << text.toStdString();
  EXPECT_TRUE(AskedTexts(*fx.prompts, mdtError).isEmpty()) << AskedTexts(*fx.prompts, mdtError).join('|').toStdString();
}
