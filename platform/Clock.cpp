/*
 * Keeps the process's clock in one atomic pointer; null selects the system clock.
 */
#include "platform/Clock.h"

#include <atomic>

namespace arcavel {

namespace {

class SystemClockImpl final : public IClock {
 public:
  QDateTime NowUtc() const override { return QDateTime::currentDateTimeUtc(); }
};

const SystemClockImpl kSystemClock;
std::atomic<const IClock *> gClock{nullptr};

}  // namespace

const IClock &Clock() {
  const IClock *c = gClock.load(std::memory_order_acquire);
  return c ? *c : kSystemClock;
}

// Pairs with the acquire load in Clock, so readers see the object fully built.
void SetClock(const IClock *clock) { gClock.store(clock, std::memory_order_release); }

}  // namespace arcavel
