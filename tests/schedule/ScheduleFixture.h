/*
 * Starts each test at 08:00 Berlin time, lets it move the clock by local times and restores the
 * process's TZ afterwards.
 */
#pragma once
// A fixed zone with summer time (Europe/Berlin) and a fixed clock for the schedule tests.

#include "tests/support/TestSupport.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace arcavel::test {

class ScheduleZone : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char *tz = std::getenv("TZ")) saved_ = tz, hadTz_ = true;
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // At gives local time, so the zone must be set before this.
    clock_ = std::make_unique<FixedClock>(At(2024, 3, 4, 8, 0));
  }
  void TearDown() override {
    clock_.reset();
    if (hadTz_) ::setenv("TZ", saved_.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  static QDateTime At(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
    return QDateTime(QDate(y, m, d), QTime(hh, mm, ss));
  }
  // 20:00 becomes 19:00 UTC in winter, 18:00 in summer; needs the clock SetUp makes.
  void SetNow(const QDateTime &local) { clock_->Set(local.toUTC()); }

  std::unique_ptr<FixedClock> clock_;
  std::string saved_;
  // Tells an unset TZ from an empty one.
  bool hadTz_ = false;
};

}  // namespace arcavel::test
