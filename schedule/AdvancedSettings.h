#pragma once
// The advanced options of a scheduled task's schedule (expiry, repetition, run-time limit,
// catch-up, power and network conditions) as the wizard keeps them, the number-and-scale form
// in which their durations are edited, and the error kinds that cancel a subsequent action.

#include "schedule/TaskDefinition.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace arcavel {

struct TAdvancedSettings {
  bool UseEndDate = false;
  bool RepeatTask = false;
  bool StopEndDuration = false;
  bool UseLimit = false;
  bool ReRun = false;
  bool PowerOnly = true;
  bool StopBattery = false;  // kept as the definition has it; not offered here
  bool WakeUp = false;
  bool NetworkOnly = false;
  QDateTime EndDate;
  int MinutesLimit = 4320;
  int MinutesInterval = 60;
  int MinutesDuration = 480;
  bool operator==(const TAdvancedSettings &) const = default;
};

// A duration as the dialogs edit it: a number and a scale.
enum TDurationUnit : uint8_t { duDays, duHours, duMinutes, duSeconds };
struct TScaledDuration {
  TDurationUnit Unit = duHours;
  int Value = 1;
  int Maximum = 167;
  bool operator==(const TScaledDuration &) const = default;
};
QString DurationUnitText(TDurationUnit unit);  // "day(s)", "hour(s)" ...

// Repetition interval and duration: minutes unless whole hours.
TScaledDuration RepeatScale(int minutes);
// Run-time limit: days for whole days or a week and more, minutes below a day that are not
// whole hours, else hours.
TScaledDuration LimitScale(int minutes);
// Delays of the wizard (seconds): hours for whole hours or half a day and more, seconds below
// half an hour that are not whole minutes, else minutes.
TScaledDuration DelayScale(uint32_t seconds);
int ScaledMinutes(const TScaledDuration &d);
uint32_t ScaledSeconds(const TScaledDuration &d);
// The value and maximum a scale starts with when the user picks it.
TScaledDuration RepeatUnitDefault(TDurationUnit unit);
TScaledDuration LimitUnitDefault(TDurationUnit unit);
TScaledDuration DelayUnitDefault(TDurationUnit unit);

// What a definition and one of its triggers say; defaults for a new schedule (now: the end
// date's default).
TAdvancedSettings AdvancedOf(const TTaskDefinition &task, int trigger, const QDateTime &now);
// Writes the options into the settings and the trigger. The end boundary lies at the end date
// (whole minutes), never earlier than a minute after the trigger's start; without expiry none.
void ApplyAdvanced(TTaskDefinition &task, TTaskTrigger &trigger, const TAdvancedSettings &adv);

// The error kinds that cancel the action after a run ("erractions"): mask bit, caption.
struct TErrorActionKind {
  int Bit;
  const char *Caption;
};
inline constexpr TErrorActionKind kErrorActionKinds[] = {{1, "Task file not found"},
                                                         {2, "Destination not accessible"},
                                                         {4, "Source directory not found"},
                                                         {8, "Invalid task configuration"},
                                                         {16, "Other errors during backup"}};

}  // namespace arcavel
