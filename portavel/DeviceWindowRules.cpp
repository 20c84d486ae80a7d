/*
 * Holds the window's decisions as functions of their arguments alone, with no state kept between
 * calls. The caller passes in the current mode, sort state or answer and applies the returned
 * value to its widgets itself.
 */
#include "portavel/DeviceWindowRules.h"

#include "base/NumUtils.h"
#include "base/SafeFormat.h"
#include "base/UserPrompts.h"
#include "platform/Translate.h"

namespace arcavel {

// The numbers are positions in kContentIcons, so inserting or moving an icon there means changing
// them here.
int ContentTypeImage(TContentType type) {
  switch (type) {
    case ctImage: return 7;
    case ctDocument: return 2;
    case ctContact: return 6;
    case ctAudio: return 8;
    case ctVideo: return 9;
    case ctTelevision: return 10;
    case ctPlayList: return 11;
    case ctMemo: return 4;
    case ctEmail: return 12;
    case ctProgram: return 13;
    case ctGenericFile: return 14;
    case ctCalendar: return 15;
    case ctGenericMessage: return 3;
    case ctTypeCertificate: return 5;
    case ctMediaCast: return 16;
    default: return 0;
  }
}

int BatteryImage(uint32_t level) {
  if (level > 75) return 3;
  if (level > 50) return 2;
  if (level > 25) return 1;
  return 0;
}

int NextSortState(int state, int column) {
  // XOR flips only the direction bit. From 0 (name ascending), a click on size gives 2 | 16 = 18,
  // a second click 2, and a click on the name 0.
  if ((state & 15) == column) return state ^ kSortDescending;
  return column == fcName ? column : column | kSortDescending;
}

int CompareSizeText(const QString &a, const QString &b) {
  int64_t x = 0, y = 0;
  // Set again on failure, so the result does not depend on what a failed conversion left in the
  // variable.
  if (!TryStrToSize(a, x)) x = 0;
  if (!TryStrToSize(b, y)) y = 0;
  return x < y ? -1 : x > y ? 1 : 0;
}

TTimeSlotControls TimeSlotControls(TTimeMode mode) {
  TTimeSlotControls c;
  switch (mode) {
    case tmNewer: c.FromDate = true; break;
    case tmOlder: c.ToDate = true; break;
    case tmSpan: c.FromDate = c.ToDate = c.FromToLabels = true; break;
    // Both flags concern the first picker, which then shows a time of day.
    case tmToday: c.FromDate = c.FromTime = true; break;
    case tmLastDays:
    case tmPrevDays: c.Days = true; break;
    default: break;
  }
  return c;
}

QString FilterMaskText(const TTextFilter &filter) {
  switch (filter.Mode()) {
    case fmInclude: return SafeFormat(_("only %s"), {filter.Filter()});
    case fmExclude: return SafeFormat(_("all except %s"), {filter.Filter()});
    default: return _("All files");
  }
}

TSaveAnswer SaveAnswer(int answer, bool hasTaskName) {
  TSaveAnswer a;
  if (answer == mrYes) {
    a.Save = true;
  } else if (answer == mrNo) {
    a.MarkSaved = true;
    // Only the "no" branch looks at hasTaskName; after "yes" Result stays 0 and the caller has to
    // act on Save.
    a.Result = hasTaskName ? 0 : 1;
  } else {
    a.Result = 2;
  }
  return a;
}

}  // namespace arcavel
