/*
 * Converts a period between plain seconds and the number with unit that is shown, where long
 * periods lose their remainder on the way in.
 */
#include "watchdog/IntervalChoice.h"

#include "platform/Translate.h"

namespace arcavel {

TUnitRange UnitRange(TIntervalUnit unit) {
  switch (unit) {
    case iuSeconds: return {5, 295, 5, 30};
    case iuMinutes: return {1, 360, 1, 10};
    case iuHours: return {1, 12, 1, 1};
  }
  return {1, 360, 1, 10};
}

QString UnitText(TIntervalUnit unit) {
  switch (unit) {
    case iuSeconds: return _("seconds");
    case iuMinutes: return _("minute(s)");
    case iuHours: return _("hour(s)");
  }
  return QString();
}

int TIntervalChoice::Seconds() const {
  // IntervalFromSeconds reads this -1 as not periodic again, since it is below 1.
  if (!Periodic) return -1;
  return Value * (Unit == iuHours ? 3600 : Unit == iuMinutes ? 60 : 1);
}

TIntervalChoice IntervalFromSeconds(int s) {
  TIntervalChoice c;
  if (s < 1) {
    c.Periodic = false;
    return c;
  }
  // The longer cut comes first: 9000 becomes 7200 (2 hours), while 7199 becomes 7140 (119
  // minutes).
  if (s > 7199)
    s = s / 3600 * 3600;
  else if (s > 299)
    s = s / 60 * 60;
  // Hours are tested before minutes because 3600 divides by 60 too.
  if (s % 3600 == 0) {
    c.Unit = iuHours;
    c.Value = s / 3600;
  } else if (s % 60 != 0) {
    c.Unit = iuSeconds;
    c.Value = s;
  } else {
    c.Unit = iuMinutes;
    c.Value = s / 60;
  }
  return c;
}

}  // namespace arcavel
