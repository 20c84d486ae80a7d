// The scheduling windows on the offscreen platform: the page of the sixteen schedules, the
// advanced and error-action dialogs, the selection dialog, the wizard and the page of scheduled
// tasks, against scripted prompts and a recording stand-in for systemctl.
#include "model/PreferencesFile.h"
#include "controls/CheckBoxes.h"
#include "schedule/ScheduleSteps.h"
#include "schedule/ui/AdvancedScheduleDialog.h"
#include "schedule/ui/SchedulePage.h"
#include "schedule/ui/SchedulerPage.h"
#include "schedule/ui/SelectTaskDialog.h"
#include "schedule/ui/TaskWizard.h"
#include "schedule/ui/StarterOptionsDialog.h"
#include "tests/controls/ModalDriver.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimeZone>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <deque>
#include <map>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// Answers the questions in turn (mrYes / mrNo ...) and records their texts.
class TAnswerList : public IUserPrompts {
 public:
  // The text is recorded before the answer is taken. Without a scripted answer the result is mrNo,
  // so a question the test did not expect declines the action and can still be found in the list.
  TPromptAnswer Ask(const TPromptRequest &r) override {
    asked << r.Text;
    TPromptAnswer a;
    a.Result = answers.empty() ? int(mrNo) : answers.front();
    if (!answers.empty()) answers.pop_front();
    return a;
  }
  // Answers are used up from the front, while the recorded texts pile up over the whole test.
  std::deque<int> answers;
  QStringList asked;
};

class TFakeSystemctl : public ISystemctl {
 public:
  // Reports success for whatever is called. Output is written just for "show", looked up by the
  // second argument; a name without an entry gives an empty string.
  int Run(const QStringList &args, QString *out) override {
    calls << args.join(u' ');
    if (out && args.value(0) == QStringLiteral("show")) *out = show.value(args.value(1));
    return 0;
  }
  QStringList calls;
  QMap<QString, QString> show;
};

struct Scheduler {
  TempDir dir;
  std::shared_ptr<TFakeSystemctl> systemctl = std::make_shared<TFakeSystemctl>();
  TTaskScheduler client{systemctl, dir.file("units"), "/usr/bin/arcavel"};
  Scheduler() { client.Init(); }
  // Registers a task that starts the program with Daily.buj and has the given number of equal
  // daily triggers. With 0 the task has no trigger at all. The result is that of RegisterTask,
  // which the tests take as a failure when it is negative.
  int Add(const QString &name, int triggers) {
    TTaskDefinition t;
    TTaskAction &a = t.NewAction(taExec);
    a.ExecPath = "/usr/bin/arcavel";
    a.ExecArguments = dir.file("tasks/Daily.buj") + " -force -startapp:scheduler";
    for (int i = 0; i < triggers; ++i) t.NewTrigger(ttDaily).StartTime = QDateTime(QDate(2024, 3, 4), QTime(7, 30));
    return client.RegisterTask(name, t);
  }
};

}  // namespace

TEST(SchedulePage, ANewStartKindShowsItsControlsAndAskedChangesCanBeDeclined) {
  // The clock is fixed before the page is created, so the result does not depend on when the test
  // runs.
  FixedClock clock(QDateTime(QDate(2024, 3, 6), QTime(9, 0), QTimeZone::utc()));
  TArcavelSettings settings;
  TPreferences prefs(settings);
  TAnswerList prompts;
  TSchedulePage page(prefs);
  page.SetPrompts(&prompts);
  // Qt reports a child widget as visible only when its parents are shown too, so the isVisible
  // checks below need this.
  page.show();
  ASSERT_EQ(page.AddSchedule("/tasks/Daily.buj", true), 0);
  EXPECT_EQ(page.TaskName()->text(), "Daily");

  page.ChangeAutoStart(asDailyAt, false);  // from "Never": no question
  EXPECT_TRUE(prompts.asked.isEmpty());
  EXPECT_TRUE(page.Time()->isVisible());
  EXPECT_EQ(page.TimeLabel()->text(), "at");
  EXPECT_EQ(page.AutoEnd()->currentIndex(), 1);  // close automatically
  EXPECT_EQ(prefs.AutoTasks[0].BuProcess, asDailyAt);
  // 0x7F sets seven bits, so a new daily schedule starts on each day of the week.
  EXPECT_EQ(prefs.AutoTasks[0].WeekDay, 0x7Fu);
  EXPECT_TRUE(prefs.WaitActive);

  // No answer is scripted, so the prompt returns mrNo. The stored kind must stay, and the combo
  // box must jump back to it.
  page.ChangeAutoStart(asLogoff, false);
  ASSERT_EQ(prompts.asked.size(), 1);
  EXPECT_TRUE(prompts.asked[0].startsWith("Do you really want to change this automatic backup (Daily)?"));
  EXPECT_EQ(prefs.AutoTasks[0].BuProcess, asDailyAt);  // "No"
  EXPECT_EQ(page.StartKind()->currentIndex(), int(asDailyAt));
  // The same change once more, this time confirmed. The time then reads as a lower bound ("not
  // before"), and the weekday controls are hidden.
  prompts.answers = {mrYes};
  page.ChangeAutoStart(asLogoff, false);
  EXPECT_EQ(prefs.AutoTasks[0].BuProcess, asLogoff);
  EXPECT_EQ(page.TimeLabel()->text(), "not before");
  EXPECT_EQ(page.Time()->time(), QTime(8, 0));
  EXPECT_FALSE(page.WeekDays()->isVisible());
  EXPECT_TRUE(prefs.LogOffActive);

  // The list: two rows, the second green for an active schedule.
  ASSERT_EQ(page.List()->topLevelItemCount(), 2);
  EXPECT_EQ(page.List()->topLevelItem(1)->foreground(1).color(), QColor(0x00, 0x80, 0x00));
  EXPECT_TRUE(page.ClipboardText().contains(" 1:  Daily"));
}

TEST(SchedulePage, TheSeventeenthScheduleIsRefused) {
  TArcavelSettings settings;
  TPreferences prefs(settings);
  // Fills the whole array, so that no free place is left for AddSchedule.
  for (int i = 0; i < kAutoTaskCount; ++i) prefs.AutoTasks[size_t(i)] = TAutoTask("/t/" + QString::number(i) + ".buj");
  TAnswerList prompts;
  TSchedulePage page(prefs);
  page.SetPrompts(&prompts);
  // The result -1 takes the place of an index, and the reason reaches the user through the
  // prompts.
  EXPECT_EQ(page.AddSchedule("/t/x.buj", true), -1);
  ASSERT_EQ(prompts.asked.size(), 1);
  EXPECT_EQ(prompts.asked[0], "The maximum number of 16 backup schedules is exceeded!");
}

TEST(AdvancedScheduleDialog, ScalesAndConditionsRoundTrip) {
  TAdvancedScheduleDialog dlg;
  TAdvancedSettings a;
  a.RepeatTask = true;
  a.MinutesInterval = 90;
  a.MinutesLimit = 4320;
  a.UseLimit = true;
  a.StopBattery = true;
  dlg.Load(a, QDateTime(QDate(2024, 3, 4), QTime(9, 0)));
  // 90 minutes are no whole number of hours and stay in minutes, while the limit of 4320 minutes
  // is shown as 3 days.
  EXPECT_EQ(dlg.IntervalValue()->value(), 90);
  EXPECT_EQ(dlg.IntervalUnit()->currentData().toInt(), int(duMinutes));
  EXPECT_EQ(dlg.LimitValue()->value(), 3);
  // The date can be edited only once the expiry box is checked, which the next step does.
  EXPECT_FALSE(dlg.ExpireDate()->isEnabled());
  dlg.Expire()->setChecked(true);
  dlg.ExpireDate()->setDate(QDate(2024, 5, 1));
  dlg.ExpireTime()->setTime(QTime(17, 45, 30));
  // StopBattery was loaded as true. Without the power condition it must come back false, although
  // its own box is not touched here.
  dlg.Power()->setChecked(false);
  const TAdvancedSettings r = dlg.Result(a);
  // The interval and limit were not edited, so they must survive the way into number and unit and
  // back.
  EXPECT_EQ(r.MinutesInterval, 90);
  EXPECT_EQ(r.MinutesLimit, 4320);
  // The 30 seconds entered above are dropped, as an expiry counts in whole minutes.
  EXPECT_EQ(r.EndDate, QDateTime(QDate(2024, 5, 1), QTime(17, 45)));
  EXPECT_FALSE(r.StopBattery);
}

TEST(ErrorActionDialog, TheMaskShowsInTheBoxes) {
  TErrorActionDialog dlg;
  // Box n stands for bit n of the mask: 18 is 2 + 16, so boxes 1 and 4 are checked. Adding box 0
  // adds 1 and gives 19.
  dlg.Load("Shutdown", 18);
  EXPECT_FALSE(dlg.Box(0)->isChecked());
  EXPECT_TRUE(dlg.Box(1)->isChecked());
  EXPECT_TRUE(dlg.Box(4)->isChecked());
  EXPECT_EQ(dlg.Mask(), 18);
  dlg.Box(0)->setChecked(true);
  EXPECT_EQ(dlg.Mask(), 19);
}

TEST(SelectTaskDialog, ListsOnlyOwnTasksAndReportsDeletions) {
  Scheduler s;
  int task = -1, trigger = -1;
  {
    TSelectTaskDialog dlg(s.client, "arcavel");
    // With no task to choose from, Execute returns mrNo at once instead of waiting for a user.
    EXPECT_EQ(dlg.Execute("Backup", task, trigger), int(mrNo));
  }
  ASSERT_GE(s.Add("Daily", 2), 0);
  ASSERT_GE(s.Add("Empty", 0), 0);
  TAnswerList prompts;
  TSelectTaskDialog dlg(s.client, "arcavel");
  dlg.SetPrompts(&prompts);
  EXPECT_EQ(dlg.UpdateTaskList(true), 2);
  EXPECT_EQ(dlg.List()->topLevelItem(0)->text(2), "Not yet run");
  // A task without triggers returns -1, one with triggers 0 without a selected row.
  dlg.List()->setCurrentItem(dlg.List()->findItems("Empty", Qt::MatchExactly).value(0));
  // Finish fills task and trigger through its reference parameters. The trigger tells the two
  // cases apart: -1 for nothing to edit, 0 for the first schedule.
  EXPECT_EQ(dlg.Finish(mrOk, task, trigger), int(mrOk));
  EXPECT_EQ(trigger, -1);
  dlg.List()->setCurrentItem(dlg.List()->findItems("Daily", Qt::MatchExactly).value(0));
  // Choosing a task fills the list of triggers, here with the two that Add created.
  EXPECT_EQ(dlg.Triggers()->count(), 2);
  EXPECT_EQ(dlg.Finish(mrOk, task, trigger), int(mrOk));
  EXPECT_EQ(trigger, 0);
  // Sorting: a time column starts descending, a second click ascending.
  dlg.SortBy(2);
  EXPECT_TRUE(dlg.SortDescending());
  dlg.SortBy(2);
  EXPECT_FALSE(dlg.SortDescending());
  // Going to another column does not flip the previous direction: the first column starts
  // ascending.
  dlg.SortBy(0);
  EXPECT_FALSE(dlg.SortDescending());

  // Sorting loses the chosen task (noted as open): choose it again before deleting.
  dlg.List()->setCurrentItem(dlg.List()->findItems("Daily", Qt::MatchExactly).value(0));
  // The deletion is asked about first. Without this answer the prompt would return mrNo and the
  // task would stay.
  prompts.answers = {mrYes};
  dlg.DeleteClicked();
  // The service manager answers beside the window.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.Busy(); }, 20000));
  EXPECT_TRUE(dlg.Changed()) << prompts.asked.join(" / ").toStdString();
  EXPECT_EQ(dlg.List()->topLevelItemCount(), 1);
  // Even on Cancel the result is mrYes once a task was deleted, so the caller learns that its own
  // list is out of date.
  EXPECT_EQ(dlg.Finish(mrCancel, task, trigger), int(mrYes));
}

TEST(TaskWizard, ANewBackupTaskIsNamedCheckedAndRegistered) {
  Scheduler s;
  // The file has to exist, because the wizard checks it before it leaves the first page.
  WriteFile(s.dir.file("tasks/My Task.buj"), "[Global]\r\n");
  TAnswerList prompts;
  TTaskWizard wizard;
  wizard.SetPrompts(&prompts);
  wizard.InitTaskScheduler(&s.client);
  wizard.RunningProgram = "/usr/bin/arcavel";
  QString proposed;
  // Takes the place of the name dialog. It notes the proposal and accepts it unchanged by
  // returning true.
  wizard.AskName = [&proposed](const QString &, QString &name) {
    proposed = name;
    return true;
  };
  int taskNr = -1, trgNr = -1;
  // Here -1 as the result means that the wizard is set up and the pages can follow; other values
  // are final results, as in the starter test below. The first argument, also -1, asks for a new
  // task.
  ASSERT_EQ(wizard.Prepare(-1, 0, akBackup, s.dir.file("tasks"), s.dir.file("tasks/My Task.buj"), taskNr, trgNr, false), -1);
  EXPECT_EQ(proposed, "Backup-My Task");
  EXPECT_EQ(wizard.Tasks()->text(), "\"My Task.buj\"");
  EXPECT_EQ(wizard.Heading()->text(), "New schedule");
  // Close automatically after 3 seconds, no splash screen.
  EXPECT_EQ(wizard.Options()->text(), "-force -startapp:scheduler -hide -prompt:delay -wait:3");

  // A missing file must keep the wizard on page 0 and name the problem. The correct name then lets
  // the same button move on.
  wizard.Tasks()->setText("missing.buj");
  wizard.Next();
  EXPECT_EQ(wizard.Page(), 0);
  ASSERT_EQ(prompts.asked.size(), 1);
  EXPECT_TRUE(prompts.asked[0].startsWith("File not found:"));
  wizard.Tasks()->setText("\"My Task.buj\"");
  wizard.Next();
  EXPECT_EQ(wizard.Page(), 1);
  wizard.Cycle()->setCurrentIndex(wcWeekly);
  // WeekDay counts from Monday as 0, so 2 is Wednesday. Monday is checked already.
  wizard.WeekDay(2)->setChecked(true);  // Monday and Wednesday
  wizard.Start()->setDateTime(QDateTime(QDate(2024, 3, 4), QTime(7, 30)));
  wizard.Next();
  EXPECT_EQ(wizard.Page(), 2);
  EXPECT_EQ(wizard.NextButton()->text(), "Done");

  ASSERT_EQ(wizard.Finish(taskNr, trgNr), int(mrOk)) << prompts.asked.join('\n').toStdString();
  ASSERT_EQ(s.client.TaskCount(), 1);
  const TTaskDefinition &def = s.client.Tasks()[0].Definition;
  EXPECT_EQ(s.client.Tasks()[0].TaskName, "Backup-My Task");
  ASSERT_EQ(def.Triggers.size(), 1u);
  EXPECT_EQ(def.Triggers[0].TriggerType, ttWeekly);
  // The trigger counts from Sunday as bit 0: Monday is 2 and Wednesday 8, together 0x0A.
  EXPECT_EQ(def.Triggers[0].DaysOfWeek, 0x0A);
  // The field holds the bare name, but the registered arguments need the full path.
  EXPECT_TRUE(def.Actions[0].ExecArguments.contains(s.dir.file("tasks/My Task.buj")));
}

// Opened from the scheduled-tasks page (which knows only backups), a restore, verify or cleanup
// task keeps its kind and switches.
TEST(TaskWizard, EditingAJobTaskKeepsItsKind) {
  // The first text is appended to the file path, hence its leading space. The last is what the
  // wizard must show and write again, without the file.
  const struct {
    const char *args;
    TArcavelAction kind;
    const char *options;
  } cases[] = {
      {" -restore -hide -prompt:delay -wait:3", akRestore, "-restore -hide -prompt:delay -wait:3"},
      {" -verify -hide -prompt:quiet", akVerify, "-verify -hide -prompt:quiet"},
      {" -clean -hide -prompt:quiet", akCleanup, "-clean -hide -prompt:quiet"},
      {" -force -startapp:scheduler -prompt:quiet", akBackup, "-force -startapp:scheduler -prompt:quiet"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    // A new scheduler for each case starts with an empty list, so the task is found at index 0.
    Scheduler s;
    TTaskDefinition t;
    TTaskAction &a = t.NewAction(taExec);
    a.ExecPath = "/usr/bin/arcavel";
    a.ExecArguments = s.dir.file("tasks/job.rsj") + QLatin1String(c.args);
    t.NewTrigger(ttDaily).StartTime = QDateTime(QDate(2024, 3, 4), QTime(7, 30));
    ASSERT_GE(s.client.RegisterTask("Job", t), 0);
    TTaskWizard wizard;
    wizard.InitTaskScheduler(&s.client);
    wizard.RunningProgram = "/usr/bin/arcavel";
    int taskNr = -1, trgNr = -1;
    // The kind passed in is akBackup in each case, so the expected kind can only come from the
    // task's own arguments.
    ASSERT_EQ(wizard.Prepare(1, 0, akBackup, s.dir.file("tasks"), QString(), taskNr, trgNr, false), -1);
    EXPECT_EQ(wizard.State().Kind, c.kind);
    EXPECT_EQ(wizard.Options()->text(), QLatin1String(c.options));
    // Nothing is changed before Finish, so a switch lost here would have been lost by reading and
    // writing alone.
    ASSERT_EQ(wizard.Finish(taskNr, trgNr), int(mrOk));
    const QString args = s.client.Tasks()[0].Definition.Actions[0].ExecArguments;
    EXPECT_TRUE(args.contains(QLatin1String(c.options))) << args.toStdString();
    // The task was registered without a tag, so this one is written by the wizard from the kind it
    // recognised.
    EXPECT_EQ(s.client.Tasks()[0].Definition.UserData, KindTag(c.kind));
  }
}

// A starter task chosen in the wizard's selection opens the starter options first ("Next" on
// its OK); what they set is the task's arguments and name when the wizard is done, the tag
// stays; Cancel there changes nothing; without a task of the program the wizard says so.
TEST(TaskWizard, AStarterTaskIsEditedThroughItsStartOptions) {
  // One way through the wizard: how the selection ends, whether the starter options are cancelled,
  // and the final result, which comes from Prepare or, after the pages, from Finish.
  struct Row {
    const char *Name;
    int Selection;  // what the selection dialog returns
    bool Cancel;    // in the starter options
    int Result;
  };
  const Row rows[] = {{"edited", mrOk, false, mrOk}, {"cancelled", mrOk, true, mrCancel}, {"none", mrNo, false, mrNo}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Name);
    Scheduler s;
    TTaskDefinition t;
    t.UserData = "Starter-Evening";
    TTaskAction &a = t.NewAction(taExec);
    a.ExecPath = "/usr/bin/arcavel";
    a.ExecArguments = "Daily -force -logmode:1 -prompt";
    t.NewTrigger(ttDaily).StartTime = QDateTime(QDate(2024, 3, 4), QTime(7, 30));
    ASSERT_GE(s.client.RegisterTask("Starter-Evening", t), 0);
    TAnswerList prompts;
    TTaskWizard wizard;
    wizard.SetPrompts(&prompts);
    wizard.InitTaskScheduler(&s.client);
    wizard.RunningProgram = "/usr/bin/arcavel";
    wizard.StarterConfigs = "Daily,\"Photo set\"";
    // Stands in for the selection dialog. It names the first task and trigger in each row, so the
    // returned value alone decides how Prepare goes on.
    wizard.SelectTask = [&](const QString &, int &task, int &trigger) {
      task = 0;
      trigger = 0;
      return row.Selection;
    };
    QTimer poll;
    QString caption, ok;
    // This must be armed before Prepare, which blocks while the modal dialog is open. The callback
    // then plays the user from inside that call.
    ActOnModal<TStarterOptionsDialog>(poll, [&](TStarterOptionsDialog *d) {
      caption = d->windowTitle();
      ok = d->OkButton()->text();
      EXPECT_EQ(d->NameEdit()->text(), "Starter-Evening");
      EXPECT_TRUE(d->WriteLogBox()->isChecked());
      if (row.Cancel) {
        d->reject();
        return;
      }
      // Item 0, "Daily", is already selected from the arguments, so the task ends up with both
      // groups.
      d->Configs()->item(1)->setSelected(true);
      // The ending action is chosen first, because the box for terminating programs is disabled
      // without one.
      d->ActionButton(5)->click();  // "Shutdown"
      d->TerminateBox()->click();
      d->NameEdit()->setText("Starter-Night");
      d->OkButton()->click();
    });
    int taskNr = -1, trgNr = -1;
    int r = wizard.Prepare(0, 0, akStarter, s.dir.file("tasks"), QString(), taskNr, trgNr, false);
    // In the "none" row the dialog does not open, so the timer would otherwise still be waiting
    // for it.
    poll.stop();
    // Other results than -1 are final, and the pages must not be used after them.
    if (r == -1) {
      EXPECT_EQ(caption, "Edit scheduled task");
      EXPECT_EQ(ok, "Next");
      EXPECT_EQ(wizard.Page(), 1);  // no settings page
      // There is no settings page to go back to, so the schedule is the first step.
      EXPECT_FALSE(wizard.BackButton()->isEnabled());
      wizard.Next();
      r = wizard.Finish(taskNr, trgNr);
    }
    EXPECT_EQ(r, row.Result) << prompts.asked.join('\n').toStdString();
    // Holds for each row: a renamed task replaces the old one and is not added beside it.
    ASSERT_EQ(s.client.TaskCount(), 1);
    const TTimerTask &reg = s.client.Tasks()[0];
    if (row.Result == mrNo) {
      EXPECT_EQ(prompts.asked, QStringList({"No scheduled tasks using ArcavelStarter found!"}));
    }
    if (row.Result != mrOk) {
      // After Cancel or an empty selection, neither the name nor the arguments may have been
      // touched.
      EXPECT_EQ(reg.TaskName, "Starter-Evening");
      EXPECT_EQ(reg.Definition.Actions[0].ExecArguments, "Daily -force -logmode:1 -prompt");
      continue;
    }
    EXPECT_EQ(reg.TaskName, "Starter-Night");
    EXPECT_EQ(taskNr, 0);
    EXPECT_EQ(reg.Definition.UserData, "Starter-Evening");
    // The ending action takes the place of -prompt, while -force and -logmode:1 are kept. The
    // group with a space is quoted.
    const QString args = "Daily \"Photo set\" -force -logmode:1 -end:shutdown -term";
    EXPECT_EQ(reg.Definition.Actions[0].ExecArguments, args);
    // The unit that starts it carries the same arguments.
    bool inUnit = false;
    // One ExecStart line has to hold all the parts; a match spread over several lines would not
    // count. The parts are looked for singly, so the test does not depend on how the unit file
    // quotes them.
    for (const QFileInfo &f : QDir(s.dir.file("units")).entryInfoList(QDir::Files))
      for (const QString &line : QString::fromUtf8(ReadFile(f.filePath())).split(u'\n'))
        inUnit |= line.startsWith("ExecStart=") && line.contains("Photo set") && line.contains("-end:shutdown") &&
                  line.contains("-term");
    EXPECT_TRUE(inUnit);
  }
}

// A starter task listed on the page of scheduled tasks: "Edit scheduled task" opens its start
// options (not the settings of a backup), and what they set is registered.
TEST(SchedulerPage, EditingAStarterTaskOpensItsStartOptions) {
  Scheduler s;
  TTaskDefinition t;
  t.UserData = "Starter-Evening";
  TTaskAction &a = t.NewAction(taExec);
  a.ExecPath = "/usr/bin/arcavel";
  a.ExecArguments = "Daily -force -prompt";
  t.NewTrigger(ttDaily).StartTime = QDateTime(QDate(2024, 3, 4), QTime(7, 30));
  ASSERT_GE(s.client.RegisterTask("Starter-Evening", t), 0);
  TAnswerList prompts;
  TTaskWizard wizard;
  wizard.SetPrompts(&prompts);
  wizard.InitTaskScheduler(&s.client);
  wizard.RunningProgram = "/usr/bin/arcavel";
  // The groups offered are "Weekly" from here, followed by "Daily" from the task's arguments.
  wizard.StarterConfigs = "Weekly";  // "Daily", which the task starts, is offered too
  TSchedulerPage page(&s.client, wizard);
  page.OwnProgram = "arcavel";
  page.TaskFolder = s.dir.file("tasks");
  page.RefreshSchedTaskList(-1, 0);
  // The list is filled after RefreshSchedTaskList returns, so there is no row to choose before
  // loading ends.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page.Loading(); }, 20000));
  ASSERT_EQ(page.List()->topLevelItemCount(), 1);
  page.List()->setCurrentItem(page.List()->topLevelItem(0));
  // Editing opens two modal windows, the starter options and then the wizard, and each needs its
  // own timer. Both are armed before the click, which does not return until they are closed.
  QTimer options, steps;
  bool starterShown = false;
  int wizardPage = -1;
  ActOnModal<TStarterOptionsDialog>(options, [&](TStarterOptionsDialog *d) {
    starterShown = true;
    ASSERT_EQ(d->Configs()->count(), 2);
    EXPECT_FALSE(d->Configs()->item(0)->isSelected());  // Weekly
    EXPECT_TRUE(d->Configs()->item(1)->isSelected());   // Daily
    // "Daily" was selected first, yet the result reads "Weekly Daily": the groups are written in
    // the order of the list, not of the selection.
    d->Configs()->item(0)->setSelected(true);
    d->ActionButton(2)->click();  // "Standby"
    d->OkButton()->click();
  });
  ActOnModal<TTaskWizard>(steps, [&](TTaskWizard *w) {
    wizardPage = w->Page();
    w->Next();
    w->Next();  // "Done"
  });
  page.EditButton()->click();
  EXPECT_TRUE(starterShown);
  EXPECT_EQ(wizardPage, 1);  // the schedule, no settings page
  // Done registers beside the window.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page.Busy(); }, 20000));
  ASSERT_EQ(s.client.TaskCount(), 1);
  // "Standby" replaces -prompt with -suspend:standby, and -force is kept.
  EXPECT_EQ(s.client.Tasks()[0].Definition.Actions[0].ExecArguments, "Weekly Daily -force -suspend:standby");
  EXPECT_EQ(s.client.Tasks()[0].Definition.UserData, "Starter-Evening");
}

TEST(SchedulerPage, ShowsTheTaskAndStepsThroughItsSchedules) {
  Scheduler s;
  ASSERT_GE(s.Add("Daily", 2), 0);
  TTaskWizard wizard;
  wizard.InitTaskScheduler(&s.client);
  TSchedulerPage page(&s.client, wizard);
  page.OwnProgram = "arcavel";
  page.TaskFolder = s.dir.file("tasks");
  page.RefreshSchedTaskList(-1, 0);
  // Loading is already true when the refresh returns, which shows that the work goes on in the
  // background.
  EXPECT_TRUE(page.Loading());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page.Loading(); }, 20000));
  ASSERT_EQ(page.List()->topLevelItemCount(), 1);
  EXPECT_EQ(page.TriggerHeading()->text(), "Daily: 2 schedules");
  // The file name is taken from the task's arguments and shown without the task folder.
  EXPECT_EQ(page.TaskFiles()->text(), "Daily.buj");
  EXPECT_EQ(page.TriggerNumber()->text(), "Schedule 1:");
  // The buttons follow the position: on the first of two schedules there is no way back, on the
  // second no way on.
  EXPECT_FALSE(page.PreviousButton()->isEnabled());
  EXPECT_TRUE(page.NextButton()->isEnabled());
  page.NextTrigger();
  EXPECT_EQ(page.TriggerNumber()->text(), "Schedule 2:");
  EXPECT_FALSE(page.NextButton()->isEnabled());
  EXPECT_TRUE(page.RemoveTriggerButton()->isEnabled());

  // Without a scheduler client the page can still be created, and the update reports -1.
  TSchedulerPage none(nullptr, wizard);
  EXPECT_EQ(none.UpdateSchedTaskList(), -1);
}


namespace arcavel {
namespace {

// The starter-options dialog shows the option text it is given and returns the chosen groups
// followed by the options; "Terminate all running programs" only after an ending action.
TEST(StarterOptionsDialogTest, ShowsAndReturnsTheOptions) {
  // Both strings go in and out: they fill the dialog and are overwritten after OK.
  QString name = "Starter", options = "Daily -force -logmode:1 -prompt";
  QTimer poll;
  // Armed before EditStarterOptions, which returns only after the dialog is closed.
  ActOnModal<TStarterOptionsDialog>(poll, [](TStarterOptionsDialog *d) {
    // The switch -prompt shows as action 1. It does not end the session, so terminating programs
    // is not offered yet.
    EXPECT_TRUE(d->ActionButton(1)->isChecked());
    EXPECT_FALSE(d->TerminateBox()->isEnabled());
    EXPECT_TRUE(d->WriteLogBox()->isChecked());
    EXPECT_TRUE(d->Configs()->item(0)->isSelected());
    EXPECT_FALSE(d->Configs()->item(1)->isSelected());
    d->Configs()->item(1)->setSelected(true);
    // "Logoff" is an ending action and enables the box, which the next lines check before they
    // click it.
    d->ActionButton(4)->click();  // "Logoff"
    ASSERT_TRUE(d->TerminateBox()->isEnabled());
    d->TerminateBox()->click();
    d->NameEdit()->setText("Evening");
    d->OkButton()->click();
  });
  // "Daily" stands both in the offered list and in the options and is therefore selected; "Photo
  // set" is merely offered.
  ASSERT_TRUE(EditStarterOptions(nullptr, "Create Desktop shortcut", "Name of shortcut:", false,
                                 "Daily,\"Photo set\"", name, options));
  EXPECT_EQ(name, "Evening");
  // The text is rebuilt in a fixed order: groups, kept switches, the ending action, then -term.
  // Here -end:logoff has replaced -prompt.
  EXPECT_EQ(options, "Daily \"Photo set\" -force -logmode:1 -end:logoff -term");
}

}  // namespace
}  // namespace arcavel
