#pragma once
// Runs of an automatic task with an alternating schedule: the rotation sub-folder of the step
// (BD03, BW012, BD03F) and the full, differential or incremental mode the step asks for.

#include "model/BuConsts.h"

#include <QString>

namespace arcavel {

// The mode of the schedule's current step: 1 full, 2 differential, 3 incremental; 0 when the
// schedule does not alternate modes (no steps, or backups as defined in the task).
int AlternatingModeIndex(const TSchedule &schedule);

// The step's sub-folder: "BD" (daily steps) or "BW" (weekly steps), the step with two digits
// (three above 99 steps per cycle), and "F", "D" or "I" for an alternating mode. Empty when
// the schedule has no steps.
QString RotationFolderName(const TSchedule &schedule);

// " (Tuesday)", " (2. Tuesday)", " (day 3)" or " (week 4)"; empty without steps.
QString RotationText(const TSchedule &schedule);

}  // namespace arcavel
