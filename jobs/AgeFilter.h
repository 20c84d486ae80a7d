#pragma once
// The age selection of verify, restore and cleanup tasks: an age mode (0-11) of the task turns
// into a description, a reference time and a comparison mode that the walks apply to file times.
//
// File times are UTC seconds since 1970. The reference is a local date (midnight) or a local
// moment, converted to UTC, so that "since 2024-03-05" starts at local midnight wherever the
// machine stands.

#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>

namespace arcavel {

// How a file time is compared with the reference time.
enum TAgeCompare : int { acmAll = 0, acmOlder = 1, acmSince = 2, acmOnDay = 3 };

struct TAgeSelection {
  QString Description;     // "All files" or the text after "Only files "
  uint32_t RefTime = 0;    // UTC seconds
  TAgeCompare Compare = acmAll;
};

// Mode 0 all; 1 before Date; 2 since Date; 3/4 older/newer than Count days; 5/6 weeks;
// 7/8 months; 9/10 years; 11 only the day Date. Now is the local moment of the call.
TAgeSelection GetAgeFilter(int ageMode, int count, const QDate &date, const QDateTime &now);

// The test of every walk; unsigned comparisons.
bool MatchesAgeSelection(TAgeCompare mode, uint32_t fileTime, uint32_t refTime);
inline bool MatchesAgeSelection(const TAgeSelection &s, uint32_t fileTime) {
  return MatchesAgeSelection(s.Compare, fileTime, s.RefTime);
}

// The mode chosen by time-span entry Unit (0 days, 1 weeks, 2 months, 3 years) while AgeMode
// is set: odd modes mean older, even ones newer.
int AgeModeForUnit(int unit, int ageMode);

}  // namespace arcavel
