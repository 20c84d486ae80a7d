/*
 * Derives the folder name, the display text and the backup mode of a schedule's current step.
 * RotationFolderName appends the letter for the mode AlternatingModeIndex finds; nothing is
 * stored, so equal schedules give equal names.
 */
#include "backup/Rotation.h"

#include "model/ScheduleCycle.h"
#include "platform/Translate.h"

namespace arcavel {

int AlternatingModeIndex(const TSchedule &s) {
  if (s.StepMode <= 0 || s.SchedMode == smNormal) return 0;
  const int32_t length = s.StepsPerCycle;
  // In cycles of whole weeks FullStep shifts the full backup: with length 7 and FullStep 2, step 3
  // gives x = 1.
  const int32_t x = length > 0 && length % 7 == 0 ? s.CurrentStep - s.FullStep : s.CurrentStep;
  bool full = x == 1;
  // A second full backup starts the other half: x = 8 for length 14.
  if ((s.SchedMode == smDiff2 || s.SchedMode == smIncr2) && length >= 6 && x == length / 2 + 1) full = true;
  if (full) return 1;
  return s.SchedMode == smDiff || s.SchedMode == smDiff2 ? 2 : 3;
}

QString RotationFolderName(const TSchedule &s) {
  if (s.StepMode <= 0) return {};
  QString name = s.StepMode == 1 ? QStringLiteral("BD") : QStringLiteral("BW");
  name += QStringLiteral("%1").arg(s.CurrentStep, s.StepsPerCycle > 99 ? 3 : 2, 10, QLatin1Char('0'));
  static const char kLetter[] = {0, 'F', 'D', 'I'};
  if (const int mode = AlternatingModeIndex(s); mode > 0) name += QLatin1Char(kLetter[mode]);
  return name;
}

QString RotationText(const TSchedule &s) {
  if (s.StepMode <= 0) return {};
  const int32_t step = s.CurrentStep;
  QString text;
  if (s.StepMode == 1 && IsWeekdayCycle(s)) {
    // Step 9 of 14 gives weekday 2 and the prefix "2. ".
    const QString day = LongDayName((step - 1) % 7 + 1);
    text = s.StepsPerCycle == 7 ? day : QStringLiteral("%1. ").arg((step - 1) / 7 + 1) + day;
  } else if (s.StepMode == 1) {
    text = _("day") + u' ' + QString::number(step);
  } else {
    text = _("week") + u' ' + QString::number(step);
  }
  return QStringLiteral(" (") + text + u')';
}

}  // namespace arcavel
