#pragma once
// The backup period as the window shows it: a check box, a number and a unit (seconds,
// minute(s), hour(s)), each unit with its range and step and the value it takes when chosen.

#include <QString>

namespace arcavel {

enum TIntervalUnit : uint8_t { iuSeconds, iuMinutes, iuHours };

struct TUnitRange {
  int Min, Max, Step, OnChoose;
};
TUnitRange UnitRange(TIntervalUnit unit);
QString UnitText(TIntervalUnit unit);

struct TIntervalChoice {
  bool Periodic = true;
  TIntervalUnit Unit = iuMinutes;
  int Value = 10;
  // -1 when not periodic, else the value in seconds.
  int Seconds() const;
};

// How a stored period is shown: below 1 unchecked with 10 minute(s); above 7199 s cut to whole
// hours, above 299 s to whole minutes; whole hours in hour(s), whole minutes in minute(s), the
// rest in seconds.
TIntervalChoice IntervalFromSeconds(int seconds);

}  // namespace arcavel
