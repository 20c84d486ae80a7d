// The page of the internal schedules without its widgets: flags, the list and its clipboard
// text, the editor's defaults per start kind and the next start the editor gives.

#include "model/TaskTexts.h"
#include "schedule/ScheduleList.h"
#include "schedule/ScheduleSteps.h"
#include "tests/schedule/ScheduleFixture.h"

using namespace arcavel;
using arcavel::test::ScheduleZone;

namespace {

class ScheduleList : public ScheduleZone {
 protected:
  TAutoTask &Use(int i, const QString &name, TAutoStart mode) {
    TAutoTask &t = prefs_.AutoTasks[size_t(i)];
    t = TAutoTask("/tasks/" + name + ".buj");
    t.BuProcess = mode;
    return t;
  }
  TArcavelSettings settings_;
  TPreferences prefs_{settings_};
};

}  // namespace

TEST_F(ScheduleList, FlagsFollowTheStartKinds) {
  struct Case {
    TAutoStart mode;
    bool active, wait, logoff;
  } cases[] = {{asNone, false, false, false},    {asLogon, true, false, false},  {asDailyAt, true, true, false},
               {asLogoff, true, true, true},     {asWeekDay, true, true, true},  {asByRequest, true, false, false}};
  for (const Case &c : cases) {
    prefs_.AutoTasks = {};
    Use(3, "a", c.mode);
    UpdateScheduleFlags(prefs_);
    EXPECT_EQ(prefs_.AutoActive, c.active) << c.mode;
    EXPECT_EQ(prefs_.WaitActive, c.wait) << c.mode;
    EXPECT_EQ(prefs_.LogOffActive, c.logoff) << c.mode;
  }
}

TEST_F(ScheduleList, LookupAndFreeSlotsComparePathsExactly) {
  EXPECT_EQ(AutoTaskIndexOf(prefs_, QString()), -1);
  Use(0, "a", asLogon);
  Use(2, "b", asLogon);
  EXPECT_EQ(AutoTaskIndexOf(prefs_, "/tasks/b.buj"), 2);
  EXPECT_EQ(AutoTaskIndexOf(prefs_, "/tasks/B.buj"), -1);
  EXPECT_EQ(AutoTaskIndexOf(prefs_, "/tasks/a.buj", 1), -1);
  // A schedule whose name was cleared does not count.
  prefs_.AutoTasks[2].TaskName.clear();
  EXPECT_EQ(AutoTaskIndexOf(prefs_, "/tasks/b.buj"), -1);
  EXPECT_EQ(GetFreeAutoTask(prefs_), 1);
  for (int i = 0; i < kAutoTaskCount; ++i) Use(i, "x", asNone);
  EXPECT_EQ(GetFreeAutoTask(prefs_), -1);
}

TEST_F(ScheduleList, RowsMarkActiveAndFailedSchedulesAndTheClipboardPadsColumns) {
  EXPECT_EQ(ScheduleListRows(prefs_).size(), 1u);
  EXPECT_EQ(ScheduleListRows(prefs_)[0].Data, 0);
  TAutoTask &a = Use(0, "Daily", asLogon);
  a.SchedProps.StepMode = 1;
  a.SchedProps.StepsPerCycle = 5;
  a.SchedProps.CurrentStep = 1;
  a.SchedProps.SchedMode = smIncr;
  Use(1, "Off", asNone).ErrStatus = 4;
  const auto rows = ScheduleListRows(prefs_);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].Data, 1);
  EXPECT_EQ(rows[0].Caption, OrdinalText(1));
  EXPECT_EQ(rows[1].Data, 1 + kRowActive);
  EXPECT_FALSE(rows[1].Extra.isEmpty());
  EXPECT_EQ(rows[3].Data, 2 + kRowFailed);
  EXPECT_TRUE(rows[3].Extra.isEmpty());
  EXPECT_EQ(ScheduleOfRow(rows[3].Data), 1);
  EXPECT_EQ(ScheduleOfRow(0), -1);

  const QStringList lines = ScheduleListText(prefs_, "Arcavel 1.0").split("\r\n");
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines[1], QString(lines[0].size(), u'='));
  const QString alt = a.GetAltSchedDesc();
  EXPECT_EQ(lines[4], " 1:  " + QString("Daily").leftJustified(25) + QString("Always on logon").leftJustified(35) + alt);
  EXPECT_EQ(lines[5], " 2:  " + QString("Off").leftJustified(25) + "Deactivated");
  EXPECT_EQ(lines[3], QString(lines[4].size(), u'-'));
}

TEST_F(ScheduleList, ANewStartKindGetsItsDefaultsAndItsNextStart) {
  SetNow(At(2024, 3, 6, 10, 15));  // a Wednesday
  const TScheduleEditor daily = EditorForMode({}, asDailyAt, QTime(10, 15, 30));
  EXPECT_EQ(daily.Time, QTime(10, 15));
  EXPECT_EQ(daily.WeekDays, 0x7Fu);
  EXPECT_EQ(daily.AutoEnd, iaDelay);
  EXPECT_TRUE(daily.RunIfMissed);
  // The time has come already: the next allowed day.
  EXPECT_EQ(EditorNextTime(daily, At(2024, 3, 6, 10, 15)), At(2024, 3, 7, 10, 15));
  TScheduleEditor later = daily;
  later.Time = QTime(20, 0);
  later.WeekDays = 0x04;  // Wednesday
  EXPECT_EQ(EditorNextTime(later, At(2024, 3, 6, 10, 15)), At(2024, 3, 6, 20, 0));

  const TScheduleEditor logoff = EditorForMode(daily, asLogoff, QTime(10, 15));
  EXPECT_EQ(logoff.Time, QTime(8, 0));
  EXPECT_EQ(logoff.WeekDays, 0x01u);
  EXPECT_FALSE(logoff.RunIfMissed);
  EXPECT_EQ(EditorForMode(daily, asDaily, QTime(10, 15)).AutoEnd, iaPrompt);

  // Stored: a weekly start counts from tomorrow, a first-logoff one from today.
  TAutoTask &t = Use(0, "w", asNone);
  TScheduleEditor weekly = EditorForMode({}, asWeekly, QTime(10, 15));
  weekly.WeekDays = 0x04;
  StoreEditor(t, weekly, At(2024, 3, 6, 10, 15));
  EXPECT_EQ(NextRunTime(t).date(), QDate(2024, 3, 13));
  EXPECT_TRUE(t.RunIfMissed);
  weekly.Mode = asWeekDay;
  StoreEditor(t, weekly, At(2024, 3, 6, 10, 15));
  EXPECT_EQ(NextRunTime(t).date(), QDate(2024, 3, 6));
  StoreEditor(t, logoff, At(2024, 3, 6, 10, 15));
  EXPECT_EQ(NextRunTime(t), At(2024, 3, 7, 8, 0));
  EXPECT_FALSE(t.RunIfMissed);
  // What the logoff start shows comes back; its hidden weekdays stay as they were.
  const TScheduleEditor back = EditorOf(t);
  EXPECT_EQ(back.Mode, logoff.Mode);
  EXPECT_EQ(back.Time, logoff.Time);
  EXPECT_EQ(back.RunIfMissed, logoff.RunIfMissed);
  EXPECT_EQ(back.AutoEnd, logoff.AutoEnd);
  EXPECT_EQ(back.WeekDays, 0x04u);
}
