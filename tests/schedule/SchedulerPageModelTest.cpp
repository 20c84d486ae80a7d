// The page of scheduled tasks without its widget: which tasks are the program's, which one runs
// a task file, and the panel of a task with its schedules.

#include "schedule/SchedulerPageModel.h"
#include "tests/schedule/ScheduleFixture.h"

using namespace arcavel;
using arcavel::test::ScheduleZone;

namespace {

// Adds a builder to the zone fixture, so that each test states just the name, program, arguments
// and index of a task. The task gets one exec action and no schedule; a test adds schedules
// itself.
class SchedulerPage : public ScheduleZone {
 protected:
  static TTimerTask Task(const QString &name, const QString &program, const QString &args, int index) {
    TTimerTask t;
    t.TaskName = name;
    t.TaskIndex = index;
    TTaskAction &a = t.Definition.NewAction(taExec);
    a.ExecPath = program;
    a.ExecArguments = args;
    return t;
  }
};

}  // namespace

TEST_F(SchedulerPage, RowsAndTaskLookup) {
  // The first task names the same task file but runs "myarcavel", so a match on the end of the
  // program path would wrongly take it in.
  std::vector<TTimerTask> tasks{
      Task("Other", "/usr/bin/myarcavel", "-force /home/a/Arcavel/Daily.buj", 0),
      Task("Daily", "/usr/bin/arcavel", "-force -prompt:quiet /home/a/Arcavel/Daily.buj '/home/a/Arcavel/b c.buj'", 1),
      Task("Upper", "/usr/bin/arcavel", "-force /home/a/Arcavel/DAILY.buj", 2)};
  tasks[1].LastRunTime = At(2024, 3, 5, 7, 30);
  tasks[1].LastResult = 2;
  // The folder asked for differs from the /usr/bin of the tasks, and two rows still come back:
  // programs match by file name, not by folder.
  const std::vector<TSchedulerRow> rows = SchedulerRows(tasks, QStringLiteral("/opt/arcavel/bin/arcavel"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Name, QStringLiteral("Daily"));
  EXPECT_FALSE(rows[0].LastRun.isEmpty());
  EXPECT_EQ(rows[0].LastResult, 2);
  // Task "Upper" was given no LastRunTime, and the text stands in for the missing date.
  EXPECT_EQ(rows[1].LastRun, QStringLiteral("Not yet run"));
  struct Case {
    const char *file;
    int want;
  } cases[] = {{"/home/a/Arcavel/Daily.buj", 1},   // not the other program's task
               {"/home/a/Arcavel/DAILY.buj", 2},   // paths compare exactly
               {"/home/a/Arcavel/b c.buj", 1},
               {"-prompt:quiet", -1},              // an option is no task file
               {"/home/a/Arcavel/none.buj", -1}};
  // The result counts in the full list, not in the filtered rows: "Daily" is row 0 above but 1
  // here.
  for (const Case &c : cases)
    EXPECT_EQ(GetSchedIndex(tasks, QStringLiteral("arcavel"), QString::fromUtf8(c.file)), c.want) << c.file;
}

TEST_F(SchedulerPage, PanelStepsThroughSchedules) {
  TTimerTask t = Task("Daily", "/usr/bin/arcavel", "-force /home/a/Arcavel/Daily.buj /media/x.buj", 0);
  // With the task folder given, a file inside it shows relative, while /media/x.buj keeps its full
  // path.
  TSchedulerPanel empty = SchedulerPanel(t, QStringLiteral("arcavel"), QStringLiteral("/home/a/Arcavel"), 0);
  EXPECT_EQ(empty.Heading, QStringLiteral("Daily: No schedule"));
  EXPECT_EQ(empty.TaskFiles, QStringLiteral("Daily.buj,/media/x.buj"));
  EXPECT_FALSE(empty.CanRemove);
  for (int i = 0; i < 3; ++i) {
    TTaskTrigger &tr = t.Definition.NewTrigger(ttDaily);
    tr.StartTime = At(2024, 3, 4, 7 + i, 0);
    // Disables the middle schedule alone, which the heading still counts and the panel marks
    // "(Disabled)".
    tr.Enabled = i != 1;
  }
  const TSchedulerPanel first = SchedulerPanel(t, QStringLiteral("arcavel"), {}, 0);
  EXPECT_EQ(first.Heading, QStringLiteral("Daily: 3 schedules"));
  EXPECT_EQ(first.TriggerNumber, QStringLiteral("Schedule 1:"));
  EXPECT_EQ(first.TriggerText, QStringLiteral("At 07:00 every day"));
  EXPECT_FALSE(first.CanPrevious);
  EXPECT_TRUE(first.CanNext);
  const TSchedulerPanel second = SchedulerPanel(t, QStringLiteral("arcavel"), {}, 1);
  EXPECT_EQ(second.TriggerNumber, QStringLiteral("Schedule 2: (Disabled)"));
  EXPECT_TRUE(second.CanPrevious && second.CanNext);
  // Index 7 of three schedules falls back to the first instead of failing.
  const TSchedulerPanel outside = SchedulerPanel(t, QStringLiteral("arcavel"), {}, 7);
  EXPECT_EQ(outside.Current, 0);
}
