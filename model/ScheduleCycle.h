#pragma once
// The fields of an alternating schedule under the names the scheduler and the backup run use.
// Everything outside the settings record reads and writes the cycle through these, so the
// record's own member names appear in this one place only.

#include "model/BuConsts.h"

#include <cstdint>

namespace arcavel {

// Step of the last run; kCycleNotStarted before the first one, 0 for a cycle started at once
// without a full backup yet.
inline int32_t &LastCycleStep(TSchedule &s) { return s.LastZyk; }
inline int32_t LastCycleStep(const TSchedule &s) { return s.LastZyk; }
// Current step, 1 .. CycleLength; in the weekday cycle the weekday of the last run outside a
// run and the absolute step (weekday + 7 x week) during one.
inline int32_t &CurrentStep(TSchedule &s) { return s.AktZyk; }
inline int32_t CurrentStep(const TSchedule &s) { return s.AktZyk; }
// Weekday cycle only: the week of the cycle, 0 .. CycleLength / 7 - 1.
inline int32_t &CycleWeek(TSchedule &s) { return s.WeekZyk; }
inline int32_t CycleWeek(const TSchedule &s) { return s.WeekZyk; }
// Steps per cycle (twice the user's number for the modes with two full backups).
inline int32_t &CycleLength(TSchedule &s) { return s.NumZyk; }
inline int32_t CycleLength(const TSchedule &s) { return s.NumZyk; }
// Weekday cycle only: weekday of the full backup, 0 Monday .. 6 Sunday.
inline int32_t &FullBackupDay(TSchedule &s) { return s.FullZyk; }
inline int32_t FullBackupDay(const TSchedule &s) { return s.FullZyk; }

inline constexpr int32_t kCycleNotStarted = 1000;

// Daily steps whose length is whole weeks: the steps follow the weekdays.
inline bool IsWeekdayCycle(const TSchedule &s) {
  return s.StepMode == 1 && CycleLength(s) > 0 && CycleLength(s) % 7 == 0;
}

}  // namespace arcavel
