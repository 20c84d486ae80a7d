/*
 * Converts a task's schedule options between the stored definition and the form in which they are
 * edited. AdvancedOf turns the trigger's seconds into whole minutes, and ApplyAdvanced multiplies
 * them back into seconds. For editing, the Scale functions split a duration into unit, value and
 * maximum, and ScaledMinutes and ScaledSeconds undo that. No state is kept between calls.
 */
#include "schedule/AdvancedSettings.h"

#include "platform/Translate.h"

#include <algorithm>

namespace arcavel {

QString DurationUnitText(TDurationUnit unit) {
  switch (unit) {
    case duDays: return _("day(s)");
    case duHours: return _("hour(s)");
    case duMinutes: return _("minute(s)");
    case duSeconds: return _("second(s)");
  }
  return {};
}

// 120 becomes 2 hours, while 90 stays 90 minutes because hours would lose the half.
TScaledDuration RepeatScale(int minutes) {
  if (minutes % 60 != 0) return {duMinutes, minutes, 1439};
  return {duHours, minutes / 60, 167};
}

TScaledDuration LimitScale(int minutes) {
  // Days are tested first, so 4320 gives 3 days and not 72 hours. From 10080 on, the division
  // drops a part day: 10100 gives 7 days.
  if (minutes % 1440 == 0 || minutes >= 10080) return {duDays, minutes / 1440, 365};
  if (minutes % 60 != 0 && minutes < 1440) return {duMinutes, minutes, 1439};
  return {duHours, minutes / 60, 167};
}

TScaledDuration DelayScale(uint32_t seconds) {
  // 7200 gives 2 hours; 5400 falls through to 90 minutes, and 90 stays in seconds.
  if (seconds % 3600 == 0 || seconds >= 43200) return {duHours, int(seconds / 3600), 24};
  if (seconds % 60 != 0 && seconds < 1800) return {duSeconds, int(seconds), 599};
  return {duMinutes, int(seconds / 60), 719};
}

int ScaledMinutes(const TScaledDuration &d) {
  switch (d.Unit) {
    case duDays: return d.Value * 1440;
    case duHours: return d.Value * 60;
    case duMinutes: return d.Value;
    case duSeconds: return d.Value / 60;
  }
  return 0;
}

uint32_t ScaledSeconds(const TScaledDuration &d) {
  // Seconds bypass ScaledMinutes, whose division would turn 90 into one minute. Negative values
  // become 0 before the cast, which would otherwise wrap them to huge numbers.
  return d.Unit == duSeconds ? uint32_t(std::max(0, d.Value)) : uint32_t(std::max(0, ScaledMinutes(d))) * 60;
}

TScaledDuration RepeatUnitDefault(TDurationUnit unit) {
  return unit == duMinutes ? TScaledDuration{duMinutes, 30, 1439} : TScaledDuration{duHours, 1, 167};
}

TScaledDuration LimitUnitDefault(TDurationUnit unit) {
  if (unit == duDays) return {duDays, 3, 3650};
  if (unit == duMinutes) return {duMinutes, 30, 1439};
  return {duHours, 6, 167};
}

TScaledDuration DelayUnitDefault(TDurationUnit unit) {
  if (unit == duSeconds) return {duSeconds, 30, 599};
  if (unit == duMinutes) return {duMinutes, 1, 719};
  return {duHours, 1, 24};
}

TAdvancedSettings AdvancedOf(const TTaskDefinition &task, int trigger, const QDateTime &now) {
  TAdvancedSettings a;
  a.ReRun = task.Settings.RunIfMissed;
  a.PowerOnly = task.Settings.DisallowOnBatteries;
  a.StopBattery = task.Settings.StopOnBatteries;
  a.WakeUp = task.Settings.WakeToRun;
  a.NetworkOnly = task.Settings.RunOnlyIfNetwork;
  a.EndDate = now;
  // An index outside the triggers, such as -1, means a new schedule: the power options are reset,
  // and repetition, limit and expiry keep the struct's defaults.
  if (trigger < 0 || trigger >= int(task.Triggers.size())) {
    a.PowerOnly = true;
    a.StopBattery = false;
    return a;
  }
  const TTaskTrigger &t = task.Triggers[size_t(trigger)];
  if (t.EndTime.isValid() && t.EndTime > now) {
    a.UseEndDate = true;
    a.EndDate = t.EndTime;
  } else {
    // With no end, or one already past, UseEndDate stays false and this date is only a proposal.
    a.EndDate = QDateTime(task.Date.isValid() ? task.Date.date().addDays(365) : now.date().addDays(365), QTime(23, 59, 59));
  }
  a.RepeatTask = t.Interval != 0;
  if (a.RepeatTask) {
    a.MinutesInterval = int(t.Interval / 60);
    a.MinutesDuration = int(t.Duration / 60);
  }
  a.StopEndDuration = t.StopAtDurationEnd;
  a.UseLimit = t.ExecutionTimeLimit != 0;
  if (a.UseLimit) a.MinutesLimit = int(t.ExecutionTimeLimit / 60);
  return a;
}

void ApplyAdvanced(TTaskDefinition &task, TTaskTrigger &trigger, const TAdvancedSettings &adv) {
  task.Settings.RunIfMissed = adv.ReRun;
  task.Settings.DisallowOnBatteries = adv.PowerOnly;
  // Stopping on battery is stored only together with the condition that forbids starting on it.
  task.Settings.StopOnBatteries = adv.PowerOnly && adv.StopBattery;
  task.Settings.WakeToRun = adv.WakeUp;
  task.Settings.RunOnlyIfNetwork = adv.NetworkOnly;
  if (adv.UseEndDate && adv.EndDate.isValid()) {
    const QTime t = adv.EndDate.time();
    QDateTime end(adv.EndDate.date(), QTime(t.hour(), t.minute()));
    // Dropping the seconds can move the end back, so the check comes afterwards: start and end
    // both at 10:00 give 10:01.
    if (trigger.StartTime.isValid() && end < trigger.StartTime.addSecs(60)) end = trigger.StartTime.addSecs(60);
    trigger.EndTime = end;
  } else {
    trigger.EndTime = QDateTime();
  }
  trigger.StopAtDurationEnd = adv.StopEndDuration;
  // Zero means off, which is how AdvancedOf reads it back.
  trigger.Interval = adv.RepeatTask ? uint32_t(std::max(0, adv.MinutesInterval)) * 60 : 0;
  trigger.Duration = adv.RepeatTask ? uint32_t(std::max(0, adv.MinutesDuration)) * 60 : 0;
  trigger.ExecutionTimeLimit = adv.UseLimit ? uint32_t(std::max(0, adv.MinutesLimit)) * 60 : 0;
}

}  // namespace arcavel
