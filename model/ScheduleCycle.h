#pragma once
// What the scheduler and the backup run share about an alternating schedule's cycle
// (LastCycle, CurrentStep, CurrentWeek, StepsPerCycle and FullStep of the schedule record).

#include "model/BuConsts.h"

#include <cstdint>

namespace arcavel {

inline constexpr int32_t kCycleNotStarted = 1000;

// Daily steps whose length is whole weeks: the steps follow the weekdays.
inline bool IsWeekdayCycle(const TSchedule &s) {
  return s.StepMode == 1 && s.StepsPerCycle > 0 && s.StepsPerCycle % 7 == 0;
}

}  // namespace arcavel
