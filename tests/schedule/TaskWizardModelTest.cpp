// What the scheduled-task wizard proposes and writes, and the number-and-scale form of the
// advanced options, without windows.

#include "base/ProcessExec.h"
#include "schedule/AdvancedSettings.h"
#include "schedule/TaskWizardModel.h"
#include "tests/schedule/ScheduleFixture.h"

using namespace arcavel;
using arcavel::test::ScheduleZone;

namespace {
// The fixture adds no members or setup of its own, so these tests run with what ScheduleZone
// provides.
class TaskWizardModel : public ScheduleZone {};
}  // namespace

// Each row pairs a number of minutes with the unit, value and limit expected from the two scales.
// At 4320 minutes the repeat scale stays at 72 hours, while the limit scale moves on to 3 days.
TEST_F(TaskWizardModel, DurationsOpenInTheirLargestWholeScale) {
  struct Case {
    int minutes;
    // The third number follows the unit in this table: 1439 for minutes, 167 for hours, 365 for
    // days.
    TScaledDuration repeat, limit;
  } cases[] = {
      {90, {duMinutes, 90, 1439}, {duMinutes, 90, 1439}},
      {120, {duHours, 2, 167}, {duHours, 2, 167}},
      {180, {duHours, 3, 167}, {duHours, 3, 167}},
      {4320, {duHours, 72, 167}, {duDays, 3, 365}},
      {10080, {duHours, 168, 167}, {duDays, 7, 365}},
      {10100, {duMinutes, 10100, 1439}, {duDays, 7, 365}},  // the remainder is dropped on OK
  };
  for (const Case &c : cases) {
    EXPECT_EQ(RepeatScale(c.minutes), c.repeat) << c.minutes;
    EXPECT_EQ(LimitScale(c.minutes), c.limit) << c.minutes;
  }
  EXPECT_EQ(ScaledMinutes(RepeatScale(120)), 120);
  // 10100 minutes are 7 days and 20 minutes. The scale keeps 7 days, and 7 * 1440 gives 10080.
  EXPECT_EQ(ScaledMinutes(LimitScale(10100)), 10080);
  // DelayScale counts in seconds, with its own limits per unit: 7200 is 2 whole hours, 1800 is no
  // whole hour and becomes 30 minutes, 45 stays in seconds.
  EXPECT_EQ(DelayScale(7200), (TScaledDuration{duHours, 2, 24}));
  EXPECT_EQ(DelayScale(45), (TScaledDuration{duSeconds, 45, 599}));
  EXPECT_EQ(DelayScale(1800), (TScaledDuration{duMinutes, 30, 719}));
  EXPECT_EQ(ScaledSeconds(DelayScale(45)), 45u);
}

// The three ApplyAdvanced calls work on the same trigger, so a later call has to overwrite what an
// earlier one left behind.
TEST_F(TaskWizardModel, ExpiryIsWholeMinutesAndNeverBeforeTheStart) {
  TTaskDefinition task;
  TTaskTrigger &t = task.NewTrigger(ttDaily);
  t.StartTime = At(2024, 3, 4, 17, 45);
  TAdvancedSettings a;
  a.UseEndDate = true;
  a.EndDate = At(2024, 5, 1, 17, 45, 30);
  a.PowerOnly = false;
  a.StopBattery = true;
  ApplyAdvanced(task, t, a);
  EXPECT_EQ(t.EndTime, At(2024, 5, 1, 17, 45));
  EXPECT_FALSE(task.Settings.StopOnBatteries);  // only with "AC power only"
  // This end lies 45 minutes before the start at 17:45, so it is moved to one minute after the
  // start, 17:46.
  a.EndDate = At(2024, 3, 4, 17, 0);
  ApplyAdvanced(task, t, a);
  EXPECT_EQ(t.EndTime, At(2024, 3, 4, 17, 46));
  // Switching the end date off must clear the EndTime stored by the calls above.
  a.UseEndDate = false;
  a.RepeatTask = true;
  a.MinutesInterval = 90;
  ApplyAdvanced(task, t, a);
  EXPECT_FALSE(t.EndTime.isValid());
  // The trigger stores seconds: 90 minutes are 5400. The test sets no duration, so the 480 minutes
  // are a default.
  EXPECT_EQ(t.Interval, 5400u);
  EXPECT_EQ(t.Duration, 480u * 60);
  const TAdvancedSettings back = AdvancedOf(task, 0, At(2024, 3, 4, 9, 0));
  EXPECT_TRUE(back.RepeatTask);
  EXPECT_EQ(back.MinutesInterval, 90);
  // The limit of 4320 minutes (3 days) is a separate value from the 480 minutes for which the task
  // repeats.
  EXPECT_EQ(back.MinutesLimit, 4320);
}

TEST_F(TaskWizardModel, ANewBackupTaskIsNamedAfterItsFirstFileAndStartsTheFullPaths) {
  test::TempDir dir;
  const QString folder = dir.path() + "/tasks";
  const TWizardProposal p = ProposeTask(akBackup, folder + "/My Task.buj,b.buj", folder);
  EXPECT_EQ(p.Name, "Backup-My Task");
  // The folder is dropped from the field, and the name with a space is quoted so that it stays one
  // item when split.
  EXPECT_EQ(p.TaskField, "\"My Task.buj\",b.buj");
  EXPECT_EQ(TaskFieldItems(p.TaskField), (QStringList{"My Task.buj", "b.buj"}));
  EXPECT_EQ(ProposeTask(akVerify, "/x/a.vfj,/x/b.vfj", folder).Name, "Verify-a");

  // Neither file exists yet, so the first one in the field's order is reported.
  EXPECT_EQ(MissingTaskFile(akBackup, p.TaskField, folder), folder + "/My Task.buj");
  test::WriteFile(folder + "/My Task.buj", "[Global]\r\n");
  test::WriteFile(folder + "/b.buj", "[Global]\r\n");
  // Names without an extension find the .buj files too. An empty result means that nothing is
  // missing.
  EXPECT_EQ(MissingTaskFile(akBackup, "\"My Task\",b", folder), QString());

  TSchedStartOptions o;
  o.Hide = true;
  o.Prompt = 1;
  o.Wait = 3;
  const QString args = WizardArguments(p.TaskField, folder, o, "-x:1");
  // Splitting the line first keeps the test independent of how the path with a space is quoted.
  // The files come first as full paths, the extra switch last.
  EXPECT_EQ(SplitCommandLine(args), (QStringList{folder + "/My Task.buj", folder + "/b.buj", "-force",
                                                 "-startapp:scheduler", "-hide", "-prompt:delay", "-wait:3", "-x:1"}));
  EXPECT_FALSE(ValidTaskName("a/b"));
  EXPECT_TRUE(ValidTaskName("Backup-My Task"));
  // The second path wins, whether the first is filled or empty.
  EXPECT_EQ(WizardProgram("/old/place/arcavel", "/usr/bin/arcavel"), "/usr/bin/arcavel");
  EXPECT_EQ(WizardProgram(QString(), "/usr/bin/arcavel"), "/usr/bin/arcavel");
}

TEST_F(TaskWizardModel, SchedulesRoundTripAndEmptySelectionsTakeTheirFirstItem) {
  EXPECT_EQ(ToMondayFirst(0x01), 64u);  // Sunday
  // 0x0A has bits 1 and 3, Monday and Wednesday when Sunday is bit 0. Counted from Monday they are
  // bits 0 and 2, which gives 0x05.
  EXPECT_EQ(ToMondayFirst(0x0A), 0x05u);
  // Seven weekday bits make 128 masks, so the loop covers the whole range.
  for (uint32_t m = 0; m < 128; ++m) EXPECT_EQ(ToMondayFirst(ToSundayFirst(m)), m);

  TTaskTrigger t;
  TWizardSchedule s;
  s.Cycle = wcWeekly;
  s.WeekDays = 0;
  s.Start = At(2024, 3, 4, 7, 30, 40);
  ApplySchedule(t, s);
  EXPECT_EQ(t.TriggerType, ttWeekly);
  EXPECT_EQ(t.DaysOfWeek, 0x02);  // Monday
  // The trigger holds whole minutes, and 7:30:40 becomes 7:31.
  EXPECT_EQ(t.StartTime, At(2024, 3, 4, 7, 31));
  s.Cycle = wcMonthly;
  s.MonthDays = 0;
  ApplySchedule(t, s);
  EXPECT_EQ(t.DaysOfMonth, 1u);
  s.ByWeekday = true;
  // WeekDays is still 0 from the weekly case, so both the week and the weekday fall back to their
  // first item.
  s.WeeksOfMonth = 0;
  ApplySchedule(t, s);
  EXPECT_EQ(t.TriggerType, ttMonthlyDow);
  EXPECT_EQ(t.WeeksOfMonth, 1);
  EXPECT_EQ(t.DaysOfWeek, 0x02);
  s.Cycle = wcLogon;
  s.Activate = false;
  ApplySchedule(t, s);
  // The schedule still carries a start time, but with Activate off a logon trigger must not keep
  // it.
  EXPECT_FALSE(t.StartTime.isValid());

  TWizardSchedule back;
  ASSERT_TRUE(ScheduleOfTrigger(t, back));
  EXPECT_EQ(back.Cycle, wcLogon);
  TTaskTrigger idle;
  idle.TriggerType = ttIdle;
  // The wizard has no cycle for an idle trigger, and the false result tells the caller so.
  EXPECT_FALSE(ScheduleOfTrigger(idle, back));
}

TEST_F(TaskWizardModel, DoneWritesTheTaskAndAChangedKindAppendsANewTrigger) {
  TTaskDefinition task;
  task.UserId = "anna";
  TWizardState st;
  st.TaskField = "Daily.buj";
  st.Schedule.Cycle = wcDaily;
  st.Schedule.Start = At(2024, 3, 4, 7, 30);
  st.Description = "Every day";
  // Index -1 stands for no trigger yet: one is created and its index, 0, is returned.
  int n = ApplyWizard(task, -1, st, "/home/anna/tasks", "/usr/bin/arcavel");
  EXPECT_EQ(n, 0);
  // A second trigger is needed to see the order after the daily one is replaced below.
  task.NewTrigger(ttWeekly);
  ASSERT_EQ(task.Actions.size(), 1u);
  EXPECT_EQ(task.Actions[0].ExecPath, "/usr/bin/arcavel");
  EXPECT_TRUE(task.Actions[0].ExecArguments.startsWith("/home/anna/tasks/Daily.buj -force"));
  EXPECT_EQ(task.UserData, "Backup");
  EXPECT_EQ(task.LogonType, ltToken);

  // The daily schedule becomes a logon one: removed and appended.
  st.Schedule.Cycle = wcLogon;
  st.AnyUser = true;
  n = ApplyWizard(task, 0, st, "/home/anna/tasks", "/usr/bin/arcavel");
  // Removing trigger 0 moves the weekly one down to 0, and the logon trigger is appended at 1. A
  // caller has to go on with the returned index, not the one it passed.
  EXPECT_EQ(n, 1);
  ASSERT_EQ(task.Triggers.size(), 2u);
  EXPECT_EQ(task.Triggers[0].TriggerType, ttWeekly);
  EXPECT_EQ(task.Triggers[1].TriggerType, ttLogon);
  EXPECT_EQ(task.Triggers[1].LogonUserId, "anna");
  EXPECT_EQ(task.LogonType, ltPassword);

  TWizardState again;
  // Reading the state back has to undo the writing: the full path in the arguments becomes the
  // bare file name again.
  ASSERT_TRUE(WizardStateOf(task, 1, "/home/anna/tasks", At(2024, 3, 5, 9, 0), again));
  EXPECT_EQ(again.TaskField, "Daily.buj");
  EXPECT_EQ(again.Schedule.Cycle, wcLogon);
  EXPECT_TRUE(again.AnyUser);
  EXPECT_EQ(again.Options.Prompt, st.Options.Prompt);
  EXPECT_EQ(again.User, "anna");
  // A task an older version registered as "host\user" shows the user as Linux names it.
  task.UserId = "vm\\root";
  ASSERT_TRUE(WizardStateOf(task, 1, "/home/anna/tasks", At(2024, 3, 5, 9, 0), again));
  EXPECT_EQ(again.User, "root");
}
