#pragma once
// The time slot of a source folder or a run: which files, by their time stamps, are taken.

#include <cstdint>

namespace arcavel {

enum TTimeMode : uint8_t {
  tmAll, tmNewer, tmOlder, tmSpan, tmToday, tmLastDays, tmPrevDays, tmUpdate, tmOff, tmError, tmPrompt
};

enum TTimeRef : uint8_t { trModify, trCreate, trBoth };

// Date-times are days since 1899-12-30 with the time of day as fraction.
struct TTimePeriod {
  TTimeMode Mode = tmAll;
  TTimeRef TmRef = trModify;
  int32_t Days = 1;
  double DayTime = 0;  // time of day for tmToday
  double Dat1 = 0;     // first day for tmNewer and tmSpan
  double Dat2 = 0;     // last day for tmOlder and tmSpan
  bool operator==(const TTimePeriod &) const = default;
};

}  // namespace arcavel
