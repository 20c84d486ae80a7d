// The backup period as stored and as the window shows it.

#include "watchdog/IntervalChoice.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// Splits stored seconds into a unit and a whole number of it, and checks that the way back drops
// what did not fit: 7250 becomes 2 hours and returns as 7200.
TEST(IntervalChoice, StoredPeriodsAsShown) {
  struct Case {
    int stored;
    // A stored -1 is not periodic, yet 10 minutes are still expected as its unit and value.
    bool periodic;
    TIntervalUnit unit;
    int value;
  } cases[] = {{7250, true, iuHours, 2}, {5400, true, iuMinutes, 90}, {45, true, iuSeconds, 45},
               {-1, false, iuMinutes, 10}, {1800, true, iuMinutes, 30}, {3600, true, iuHours, 1}};
  for (const Case &c : cases) {
    const TIntervalChoice got = IntervalFromSeconds(c.stored);
    EXPECT_EQ(got.Periodic, c.periodic) << c.stored;
    EXPECT_EQ(got.Unit, c.unit) << c.stored;
    EXPECT_EQ(got.Value, c.value) << c.stored;
  }
  EXPECT_EQ(IntervalFromSeconds(-1).Seconds(), -1);
  EXPECT_EQ(IntervalFromSeconds(7250).Seconds(), 7200);
  EXPECT_EQ(UnitRange(iuSeconds).OnChoose, 30);
  EXPECT_EQ(UnitRange(iuMinutes).Max, 360);
}

}  // namespace
}  // namespace arcavel
