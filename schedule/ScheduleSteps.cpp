/*
 * Works out which step of a backup cycle a schedule takes and on which day it starts next.
 * GetScheduleStep chooses the step, TakeScheduleStep stores a step marked with kTakeStep as the
 * current one, and AdvanceSchedule brings the position back into the cycle's range.
 * MissedFullBackupStep answers separately whether a full backup has to be made up. The position
 * lives in the task's TSchedule, so the order of these calls matters.
 */
#include "schedule/ScheduleSteps.h"

#include "model/DateTimeText.h"
#include "model/ScheduleCycle.h"

namespace arcavel {

namespace {

QDate MondayOf(const QDate &d) { return d.addDays(1 - d.dayOfWeek()); }

bool IsTwoFullModes(TSchedMode m) { return m == smDiff2 || m == smIncr2; }

}  // namespace

QDateTime StartOfDay(const QDateTime &local) { return QDateTime(local.date(), QTime(0, 0)); }

QDateTime WithDate(const QDateTime &timeOf, const QDate &date) { return QDateTime(date, timeOf.time()); }

QDateTime LastRunTime(const TAutoTask &task) { return ValueToDateTime(task.LastTime); }
QDateTime NextRunTime(const TAutoTask &task) { return ValueToDateTime(task.NextTime); }
void SetLastRunTime(TAutoTask &task, const QDateTime &local) { task.LastTime = DateTimeToValue(local); }
void SetNextRunTime(TAutoTask &task, const QDateTime &local) { task.NextTime = DateTimeToValue(local); }

QDateTime NextScheduledDay(const QDateTime &date, uint32_t weekDays, bool fromToday) {
  // A moment in the last second of a day counts as the next day.
  const QDate day = date.addSecs(1).date();
  const int d = day.dayOfWeek();
  // k counts days from Monday of that week. This fallback holds only when no weekday is set, and
  // lies at least a week ahead.
  int k = fromToday ? d + 6 : d + 7;
  for (int i = 0; i < 7; ++i) {
    // Bit 0 is Monday, so d - 1 is the day itself and d the day after. For a Wednesday with only
    // Wednesday allowed and fromToday false, the candidates run from 3 to 9; 9 fits, giving the
    // Wednesday of next week.
    const int candidate = (fromToday ? d - 1 : d) + i;
    if ((weekDays >> (candidate % 7)) & 1u) {
      k = candidate;
      break;
    }
  }
  return QDateTime(MondayOf(day).addDays(k), date.time());
}

int FirstScheduledWeekday(uint32_t weekDays) {
  for (int i = 0; i < 7; ++i)
    if ((weekDays >> i) & 1u) return i + 1;
  return 0;
}

int GetScheduleStep(TAutoTask &task, const QDateTime &date, TAutoStart mode) {
  TSchedule &s = task.SchedProps;
  const int32_t length = s.StepsPerCycle;
  // 0 means there is no cycle, while -1 further down means not now.
  if (s.StepMode <= 0 || length <= 0) return 0;
  const QDateTime last = LastRunTime(task);
  const int w = date.date().dayOfWeek();
  // Whether a new week began since the week of the last run.
  const bool weekTurned = date.addSecs(1) > QDateTime(MondayOf(last.date()).addDays(7), QTime(0, 0));
  if (s.StepMode == 1) {
    if (!(date > StartOfDay(last) || mode == asLogon || mode == asLogoff)) return -1;
    if (!IsWeekdayCycle(s)) return s.CurrentStep % length + 1;
    // A weekday cycle that has not started waits for its full-backup weekday, unless the mode is
    // smNormal. FullStep counts from 0, dayOfWeek from 1.
    if (s.LastCycle == kCycleNotStarted)
      return s.SchedMode == smNormal || w == s.FullStep + 1 ? w + kTakeStep : -1;
    // Today's planned time must lie after the last run, so a day already served is not run twice.
    if (WithDate(NextRunTime(task), date.date()) > last) {
      // A weekday lower than the last one means a new week began. In a 14-step cycle at week 0,
      // with CurrentStep and LastCycle 5, Monday moves to week 1 and gives step 8. CurrentWeek is
      // changed in the task itself, so this call is no pure query.
      if (w + 7 * s.CurrentWeek != s.LastCycle && w < s.CurrentStep)
        s.CurrentWeek = (s.CurrentWeek + 1) % (length / 7);
      return w + 7 * s.CurrentWeek + kTakeStep;
    }
    return -1;
  }
  if (s.LastCycle == kCycleNotStarted) return s.CurrentStep + kTakeStep;
  // In this mode the same step repeats until the week turns.
  if (s.StepMode == 2)
    return weekTurned ? s.CurrentStep % length + 1 + kTakeStep : s.CurrentStep + kTakeStep;
  if (task.BuProcess == asLogon || task.BuProcess == asDaily || task.BuProcess == asLogoff)
    return weekTurned ? s.CurrentStep % length + 1 + kTakeStep : -1;
  // Only the first allowed weekday of a week runs.
  return FirstScheduledWeekday(task.WeekDay) >= date.addSecs(1).date().dayOfWeek()
             ? s.CurrentStep % length + 1 + kTakeStep
             : -1;
}

int TakeScheduleStep(TSchedule &s, int step) {
  if (step <= kTakeStep) return step;
  if (s.StepMode <= 0) return step;
  // The remainder removes the kTakeStep mark before the step is stored.
  s.CurrentStep = step % kTakeStep;
  return s.StepMode == 1 ? s.CurrentStep + 1 : step;
}

void AdvanceSchedule(TSchedule &s, int step) {
  if (step < 1 || s.StepMode < 1 || s.StepsPerCycle <= 0) return;
  if (IsWeekdayCycle(s)) {
    // The week must be taken out before CurrentStep is reduced to a weekday: 10 becomes week 1,
    // weekday 3.
    s.CurrentWeek = (s.CurrentStep - 1) / 7;
    s.CurrentStep = (s.CurrentStep - 1) % 7 + 1;
    return;
  }
  s.CurrentStep = ((step % kTakeStep) - 1) % s.StepsPerCycle + 1;
}

int MissedFullBackupStep(const TAutoTask &task, const QDateTime &date) {
  const TSchedule &s = task.SchedProps;
  const int32_t length = s.StepsPerCycle;
  if (s.SchedMode == smNormal || s.StepMode <= 0 || length <= 0) return -1;
  const int32_t last = s.LastCycle;
  if (IsWeekdayCycle(s)) {
    const int w = date.date().dayOfWeek();
    const int f = s.FullStep + 1;
    if (w == f || last == kCycleNotStarted) return -1;
    bool missed = last == 0;
    if (!missed) {
      // The full-backup weekday lay between the day of the last run and today.
      const QDate lastDay = LastRunTime(task).date();
      const qint64 days = lastDay.daysTo(date.date());
      // Both the last run's day and today are left out. Seven days cover each weekday, so a longer
      // gap needs no further search.
      for (qint64 i = 1; i < days && i <= 7 && !missed; ++i) missed = lastDay.addDays(i).dayOfWeek() == f;
    }
    if (!missed) return -1;
    if (!IsTwoFullModes(s.SchedMode)) return f;
    // Before the full-backup weekday, the missed one belongs to the other week. With FullStep 4
    // and CurrentWeek 0, Monday gives step 12 and Saturday step 5.
    return w < f ? s.FullStep + 7 * (1 - s.CurrentWeek) + 1 : s.FullStep + 7 * s.CurrentWeek + 1;
  }
  // A cycle counts as started once a run took a step of it; one that has not started on its
  // full step makes the full backup up first.
  const int32_t current = s.CurrentStep;
  if ((last - 1) / length == (current - 1) / length) return -1;
  const bool halves = IsTwoFullModes(s.SchedMode) && length >= 6;
  // With 10 steps the second full backup is step 6: current step 7 gives 6, step 4 gives 1.
  const int32_t fullStep = halves && current > length / 2 ? length / 2 + 1 : 1;
  if (current == fullStep) return -1;
  return fullStep;
}

}  // namespace arcavel
