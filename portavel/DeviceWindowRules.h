#pragma once
// The decisions of the device program's window that need no widget: the icons of content types
// and battery levels, the file list's sort order, which time-slot controls a mode shows, the
// filter's summary and the answer to the save question.

#include "base/TextFilter.h"
#include "base/TimePeriod.h"
#include "model/BuConsts.h"
#include "portavel/DeviceTypes.h"

#include <QString>

namespace arcavel {

// The icon names of the file list's content types, by position.
inline constexpr const char *kContentIcons[] = {
    "unknown", "unknown", "document", "message", "memo", "certificate", "contact", "image", "audio",
    "video", "television", "playlist", "mail", "program", "generic", "calendar", "mediacast"};
// The icon position of a content type (0 "unknown" for the types without one).
int ContentTypeImage(TContentType type);
// The battery icon of a power level: 3 above 75, 2 above 50, 1 above 25, else 0.
int BatteryImage(uint32_t level);
inline constexpr const char *kBatteryIcons[] = {"battery-25", "battery-50", "battery-75", "battery-100"};

// Columns of the file list.
enum TFileColumn : int { fcName = 0, fcDate = 1, fcSize = 2 };
// The sort state: the column in bits 0 to 3, bit 4 descending.
inline constexpr int kSortDescending = 16;
// The state after a click on a column: the same column again reverses the direction; another
// column starts descending for date and size, ascending for the name.
int NextSortState(int state, int column);
// -1, 0 or 1 of two size texts (unreadable texts count as 0).
int CompareSizeText(const QString &a, const QString &b);

// What the time slot shows for a mode (the combo's item).
struct TTimeSlotControls {
  bool FromDate = false;  // the first picker
  bool FromTime = false;  // ... showing a time of day instead of a date
  bool ToDate = false;
  bool FromToLabels = false;
  bool Days = false;
};
TTimeSlotControls TimeSlotControls(TTimeMode mode);

// "All files", "only %s" or "all except %s".
QString FilterMaskText(const TTextFilter &filter);

// What the save question's answer leads to.
struct TSaveAnswer {
  int Result = 0;           // 0 go on, 1 go on without a task name, 2 stop (cancelled)
  bool Save = false;        // save the task first
  bool MarkSaved = false;   // the status becomes esSaved
};
// answer: mrYes, mrNo or anything else (cancel).
TSaveAnswer SaveAnswer(int answer, bool hasTaskName);

}  // namespace arcavel
