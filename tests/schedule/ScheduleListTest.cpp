// The page of the internal schedules without its widgets: flags, the list and its clipboard
// text, the editor's defaults per start kind and the next start the editor gives.

#include "model/BuConsts.h"
#include "model/DateTimeText.h"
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
  EXPECT_EQ(daily.Time, QTime(10, 30));
  EXPECT_EQ(daily.WeekDays, 0x7Fu);
  EXPECT_EQ(daily.AutoEnd, iaDelay);
  EXPECT_TRUE(daily.RunIfMissed);
  // The time has come already: the next allowed day.
  EXPECT_EQ(EditorNextTime(daily, At(2024, 3, 6, 10, 30)), At(2024, 3, 7, 10, 30));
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

// The list says what will happen from now: never a start that has passed as if it were still
// coming, "Tomorrow" for tomorrow, and a start the timer moves to today's time as that.
TEST_F(ScheduleList, TheListSaysWhatHappensFromNow) {
  SetNow(At(2024, 3, 6, 10, 0));  // a Wednesday
  const QString missed = QStringLiteral("Missed at %1: runs as soon as the window is in the background");
  const auto time = [](const QDateTime &t) { return FormatValueText(DisplayTimeFormat, DateTimeToValue(t)); };
  struct Case {
    const char *name;
    TAutoStart mode;
    QDateTime next;
    uint32_t days;
    QString text;
  } cases[] = {
      {"later today", asDailyAt, At(2024, 3, 6, 20, 0), 0x7F, "Today at " + time(At(2024, 3, 6, 20, 0))},
      {"tomorrow", asDailyAt, At(2024, 3, 7, 8, 0), 0x7F, "Tomorrow at " + time(At(2024, 3, 7, 8, 0))},
      {"in two days", asDailyAt, At(2024, 3, 8, 8, 0), 0x7F,
       QStringLiteral("Next %1 at %2").arg(LongDayName(5), time(At(2024, 3, 8, 8, 0)))},
      {"a week ahead", asDailyAt, At(2024, 3, 13, 8, 0), 0x7F,
       QStringLiteral("Next %1 at %2").arg(LongDayName(3), time(At(2024, 3, 13, 8, 0)))},
      // Passed while the window was shown: the timer runs it once the window is away.
      {"passed today", asDailyAt, At(2024, 3, 6, 9, 42), 0x7F, missed.arg(time(At(2024, 3, 6, 9, 42)))},
      {"passed yesterday", asDailyAt, At(2024, 3, 5, 8, 0), 0x7F, missed.arg(time(At(2024, 3, 5, 8, 0)))},
      // Days back, with its time still ahead today on an allowed day: the timer moves it to today.
      {"outdated, ahead today", asDailyAt, At(2024, 3, 4, 20, 0), 0x7F, "Today at " + time(At(2024, 3, 6, 20, 0))},
      {"outdated, not today", asDailyAt, At(2024, 3, 4, 20, 0), 0x01, missed.arg(time(At(2024, 3, 4, 20, 0)))},
      {"first logoff today", asWeekDay, At(2024, 3, 6, 0, 0), 0x04, "Today on next logoff"},
      {"first logoff next week", asWeekDay, At(2024, 3, 13, 0, 0), 0x04, "On first logoff on " + LongDayName(3)},
  };
  for (const Case &c : cases) {
    TAutoTask &t = Use(0, "Docs", c.mode);
    t.WeekDay = c.days;
    SetNextRunTime(t, c.next);
    const auto rows = ScheduleListRows(prefs_);
    ASSERT_EQ(rows.size(), 2u) << c.name;
    EXPECT_EQ(rows[1].Text, c.text) << c.name;
    // The notification icon says the same.
    EXPECT_TRUE(SchedulesAsText(prefs_).endsWith(c.text)) << c.name;
  }
}

// A new "daily at a time" start proposes a time that is still to come when the user is done:
// the first full quarter hour at least five minutes ahead.
TEST_F(ScheduleList, ANewDailyTimeIsAQuarterHourAhead) {
  const struct {
    QTime now, proposed;
  } cases[] = {{QTime(10, 0), QTime(10, 15)},      {QTime(10, 9, 59), QTime(10, 15)}, {QTime(10, 10), QTime(10, 15)},
               {QTime(10, 10, 1), QTime(10, 30)},  {QTime(10, 15, 30), QTime(10, 30)}, {QTime(23, 40), QTime(23, 45)},
               {QTime(23, 50), QTime(0, 0)},       {QTime(23, 59, 59), QTime(0, 15)}};
  for (const auto &c : cases) {
    EXPECT_EQ(FirstDailyTime(c.now), c.proposed) << c.now.toString().toStdString();
    EXPECT_EQ(EditorForMode({}, asDailyAt, c.now).Time, c.proposed) << c.now.toString().toStdString();
  }
}
