// The next start and the alternating steps as tables on fixed dates (2024-03-04 is a Monday).

#include "model/DateTimeText.h"
#include "model/ScheduleCycle.h"
#include "schedule/ScheduleSteps.h"
#include "tests/schedule/ScheduleFixture.h"

using namespace arcavel;
using arcavel::test::ScheduleZone;

namespace {

class ScheduleSteps : public ScheduleZone {};

TAutoTask Cycle(int stepMode, int length, int current, int last, TSchedMode mode, int fullDay = 0) {
  TAutoTask t(QStringLiteral("/tasks/a.buj"));
  t.SchedProps.StepMode = stepMode;
  t.SchedProps.StepsPerCycle = length;
  t.SchedProps.CurrentStep = current;
  t.SchedProps.LastCycle = last;
  t.SchedProps.FullStep = fullDay;
  t.SchedProps.SchedMode = mode;
  return t;
}

}  // namespace

TEST_F(ScheduleSteps, NextScheduledDay) {
  const QDateTime wed = At(2024, 3, 6, 10, 0);
  struct Case {
    QDateTime date;
    uint32_t days;
    bool fromToday;
    QDateTime want;
  } cases[] = {
      {wed, 0x04, true, wed},                                   // only Wednesday, today counts
      {wed, 0x04, false, At(2024, 3, 13, 10, 0)},               // from tomorrow: next week
      {wed, 0x00, true, At(2024, 3, 13, 10, 0)},                // none allowed: + 7 days
      {wed, 0x00, false, At(2024, 3, 14, 10, 0)},               // none allowed: + 8 days
      {wed, 0x01, true, At(2024, 3, 11, 10, 0)},                // Monday: the next week's
      {wed, 0x40, false, At(2024, 3, 10, 10, 0)},               // Sunday of the same week
      {At(2024, 3, 6, 23, 59, 59), 0x04, true, At(2024, 3, 13, 23, 59, 59)},  // last second: next day
      // Across the change to summer time (2024-03-31) the wall-clock time stays.
      {At(2024, 3, 29, 7, 30), 0x01, false, At(2024, 4, 1, 7, 30)},
  };
  for (const Case &c : cases)
    EXPECT_EQ(NextScheduledDay(c.date, c.days, c.fromToday), c.want) << c.date.toString().toStdString() << " " << c.days;
  EXPECT_EQ(FirstScheduledWeekday(0), 0);
  EXPECT_EQ(FirstScheduledWeekday(0x48), 4);
}

TEST_F(ScheduleSteps, StepOfEachMode) {
  const QDateTime mon = At(2024, 3, 11), thu = At(2024, 3, 14), wed = At(2024, 3, 13), fri = At(2024, 3, 15);
  const double lastSunday = DateTimeToValue(At(2024, 3, 10, 20, 0));
  struct Case {
    const char *name;
    TAutoTask task;
    QDateTime day;
    TAutoStart mode;
    int want;
  } cases[] = {
      {"daily change 5 of 5: runs 5, then 1", Cycle(1, 5, 5, 4, smIncr), mon, asDailyAt, 1},
      {"weekly change: the week turned", Cycle(2, 4, 2, 2, smNormal), mon, asDailyAt, 3 + kTakeStep},
      {"weekly change: same week keeps", Cycle(2, 4, 2, 2, smNormal), At(2024, 3, 10), asDailyAt, 2 + kTakeStep},
      {"one run a week, not started: takes the current", Cycle(3, 4, 1, kCycleNotStarted, smNormal), thu, asDailyAt,
       1 + kTakeStep},
      {"weekday cycle waits for the full day (Friday)", Cycle(1, 7, 1, kCycleNotStarted, smDiff, 4), wed, asDailyAt, -1},
      {"weekday cycle starts on the full day", Cycle(1, 7, 1, kCycleNotStarted, smDiff, 4), fri, asDailyAt,
       5 + kTakeStep},
      {"weekday cycle without modes starts any day", Cycle(1, 7, 1, kCycleNotStarted, smNormal, 4), wed, asDailyAt,
       3 + kTakeStep},
  };
  for (Case &c : cases) {
    c.task.LastTime = lastSunday;
    c.task.BuProcess = c.mode;
    EXPECT_EQ(GetScheduleStep(c.task, c.day, c.mode), c.want) << c.name;
  }

  // One run a week on the first allowed weekday (Monday and Thursday allowed): Monday runs
  // with the next step, Thursday does not run.
  TAutoTask weekly = Cycle(3, 4, 2, 2, smNormal);
  weekly.BuProcess = asDailyAt;
  weekly.WeekDay = 0x09;
  weekly.LastTime = lastSunday;
  EXPECT_EQ(GetScheduleStep(weekly, mon, asDailyAt), 3 + kTakeStep);
  EXPECT_EQ(GetScheduleStep(weekly, thu, asDailyAt), -1);
  // Daily change: a second run on the same day waits, unless started at logon.
  TAutoTask daily = Cycle(1, 5, 2, 1, smNormal);
  daily.LastTime = DateTimeToValue(At(2024, 3, 11, 9, 0));
  EXPECT_EQ(GetScheduleStep(daily, mon, asDailyAt), -1);
  EXPECT_EQ(GetScheduleStep(daily, mon, asLogon), 3);
}

TEST_F(ScheduleSteps, TakeAndAdvance) {
  // Daily change: the run keeps the step, the cycle moves on afterwards (5 of 5 -> 1).
  TSchedule d = Cycle(1, 5, 5, 4, smIncr).SchedProps;
  const int s = TakeScheduleStep(d, 1);
  EXPECT_EQ(d.CurrentStep, 5);
  AdvanceSchedule(d, s);
  EXPECT_EQ(d.CurrentStep, 1);
  // Weekly change: the step is taken before the run and held.
  TSchedule w = Cycle(2, 4, 4, 4, smNormal).SchedProps;
  const int ws = TakeScheduleStep(w, 1 + kTakeStep);
  EXPECT_EQ(w.CurrentStep, 1);
  AdvanceSchedule(w, ws);
  EXPECT_EQ(w.CurrentStep, 1);
  // Weekday cycle of two weeks: the absolute step 9 becomes week 1, Tuesday.
  TSchedule wd = Cycle(1, 14, 1, 8, smDiff2).SchedProps;
  const int wds = TakeScheduleStep(wd, 9 + kTakeStep);
  EXPECT_EQ(wd.CurrentStep, 9);
  AdvanceSchedule(wd, wds);
  EXPECT_EQ(wd.CurrentStep, 2);
  EXPECT_EQ(wd.CurrentWeek, 1);
}

TEST_F(ScheduleSteps, MissedFullBackup) {
  const auto lastOn = [](TAutoTask t, const QDateTime &last) {
    t.LastTime = DateTimeToValue(last);
    return t;
  };
  struct Case {
    const char *name;
    TAutoTask task;
    QDateTime day;
    int want;
  } cases[] = {
      {"full Monday passed over the weekend", lastOn(Cycle(1, 7, 6, 6, smIncr, 0), At(2024, 3, 9, 20)),
       At(2024, 3, 12), 1},
      {"full Thursday passed inside the week", lastOn(Cycle(1, 7, 3, 3, smIncr, 3), At(2024, 3, 6, 20)),
       At(2024, 3, 8), 4},
      {"yesterday's run: nothing passed", lastOn(Cycle(1, 7, 2, 2, smIncr, 0), At(2024, 3, 12, 20)),
       At(2024, 3, 13), -1},
      {"today is the full day", lastOn(Cycle(1, 7, 6, 6, smIncr, 0), At(2024, 3, 9, 20)), At(2024, 3, 11), -1},
      {"cycle started without a full backup", lastOn(Cycle(1, 7, 2, 0, smDiff, 0), At(2024, 3, 12, 20)),
       At(2024, 3, 13), 1},
      {"not started", lastOn(Cycle(1, 7, 2, kCycleNotStarted, smDiff, 0), At(2024, 3, 1)), At(2024, 3, 13), -1},
      {"no modes: nothing to make up", lastOn(Cycle(1, 7, 6, 6, smNormal, 0), At(2024, 3, 9)), At(2024, 3, 12), -1},
      {"counted cycle not started on step 3", Cycle(2, 4, 3, kCycleNotStarted, smDiff), At(2024, 3, 13), 1},
      {"counted cycle not started on its full step", Cycle(2, 4, 1, kCycleNotStarted, smDiff), At(2024, 3, 13), -1},
      {"started cycle", Cycle(2, 4, 3, 2, smDiff), At(2024, 3, 13), -1},
      {"two full steps: second half's", Cycle(1, 10, 8, kCycleNotStarted, smIncr2), At(2024, 3, 13), 6},
      {"two full steps: first half's", Cycle(1, 10, 3, kCycleNotStarted, smIncr2), At(2024, 3, 13), 1},
      {"two full steps: already a full step", Cycle(1, 10, 6, kCycleNotStarted, smIncr2), At(2024, 3, 13), -1},
  };
  for (const Case &c : cases) EXPECT_EQ(MissedFullBackupStep(c.task, c.day), c.want) << c.name;
}
