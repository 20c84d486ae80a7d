#pragma once
// The clock every engine reads. Tests install a fixed clock; everything else uses the
// system clock.

#include <QDateTime>

namespace arcavel {

class IClock {
 public:
  virtual ~IClock() = default;
  virtual QDateTime NowUtc() const = 0;
  // Local time of the same instant.
  QDateTime NowLocal() const { return NowUtc().toLocalTime(); }
};

// The clock in force (the system clock unless a test installed another).
const IClock &Clock();

// Installs a clock for the whole process; nullptr restores the system clock. The caller keeps
// the object alive while it is installed.
void SetClock(const IClock *clock);

}  // namespace arcavel
