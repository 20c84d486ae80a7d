// The age selection of verify runs: file times are UTC, the reference is local midnight (or a
// local moment) converted to UTC. Checked in a zone with an odd offset (UTC+05:45), on files
// one second either side of local midnight.

#include "jobs/AgeFilter.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace arcavel;

namespace {

class AgeSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char *tz = std::getenv("TZ")) saved_ = tz, hadTz_ = true;
    ::setenv("TZ", "Asia/Kathmandu", 1);
    ::tzset();
  }
  void TearDown() override {
    if (hadTz_)
      ::setenv("TZ", saved_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  // A local wall-clock time of the zone as the UTC seconds a file time holds.
  static uint32_t Local(int y, int m, int d, int hh, int mm, int ss) {
    return uint32_t(QDateTime(QDate(y, m, d), QTime(hh, mm, ss)).toSecsSinceEpoch());
  }
  std::string saved_;
  bool hadTz_ = false;
};

}  // namespace

TEST_F(AgeSelection, ModesAroundLocalMidnight) {
  const uint32_t before = Local(2024, 3, 4, 23, 59, 59);
  const uint32_t midnight = Local(2024, 3, 5, 0, 0, 0);
  const uint32_t lastSecond = Local(2024, 3, 5, 23, 59, 59);
  const uint32_t nextDay = Local(2024, 3, 6, 0, 0, 0);
  ASSERT_EQ(midnight - before, 1u);
  ASSERT_EQ(QDateTime::fromSecsSinceEpoch(midnight, Qt::UTC).time(), QTime(18, 15));  // offset 5:45

  const QDate date(2024, 3, 5);
  const QDateTime now(QDate(2024, 3, 6), QTime(12, 0));  // one day after the date, local
  struct Case {
    int mode, count;
    bool before, midnight, lastSecond, nextDay;
  } cases[] = {
      {0, 1, true, true, true, true},      // all
      {1, 1, true, false, false, false},   // before the date
      {2, 1, false, true, true, true},     // since the date
      {3, 1, true, false, false, false},   // older than 1 day (2024-03-05 00:00)
      {4, 1, false, true, true, true},     // not older than 1 day
      {11, 1, false, true, true, false},   // only this date
  };
  for (const Case &c : cases) {
    const TAgeSelection s = GetAgeFilter(c.mode, c.count, date, now);
    EXPECT_EQ(MatchesAgeSelection(s, before), c.before) << "mode " << c.mode;
    EXPECT_EQ(MatchesAgeSelection(s, midnight), c.midnight) << "mode " << c.mode;
    EXPECT_EQ(MatchesAgeSelection(s, lastSecond), c.lastSecond) << "mode " << c.mode;
    EXPECT_EQ(MatchesAgeSelection(s, nextDay), c.nextDay) << "mode " << c.mode;
  }
}

TEST_F(AgeSelection, PeriodsCountBackFromTodaysMidnight) {
  const QDateTime now(QDate(2024, 5, 31), QTime(9, 30));
  struct Case {
    int mode, count;
    QDate day;
    TAgeCompare compare;
  } cases[] = {
      {3, 10, QDate(2024, 5, 21), acmOlder}, {6, 2, QDate(2024, 5, 17), acmSince},
      {7, 3, QDate(2024, 2, 29), acmOlder},  // calendar months, clipped to the month's end
      {10, 1, QDate(2023, 5, 31), acmSince},
  };
  for (const Case &c : cases) {
    const TAgeSelection s = GetAgeFilter(c.mode, c.count, QDate(), now);
    EXPECT_EQ(s.RefTime, Local(c.day.year(), c.day.month(), c.day.day(), 0, 0, 0)) << "mode " << c.mode;
    EXPECT_EQ(s.Compare, c.compare) << "mode " << c.mode;
  }
  // Mode 0 lies one day after the call, so a file written meanwhile still counts.
  EXPECT_EQ(GetAgeFilter(0, 1, QDate(), now).RefTime, uint32_t(now.addDays(1).toSecsSinceEpoch()));
}

TEST(AgeModeUnits, OddModesAreOlderEvenOnesNewer) {
  EXPECT_EQ(AgeModeForUnit(1, 4), 6);   // weeks while "newer than"
  EXPECT_EQ(AgeModeForUnit(3, 3), 9);   // years while "older than"
  EXPECT_EQ(AgeModeForUnit(0, 7), 3);
}
