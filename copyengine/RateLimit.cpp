#include "copyengine/RateLimit.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace arcavel {

namespace {

int64_t SteadyUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr int64_t kSliceUs = 20000;    // a wait looks at stop this often
constexpr int64_t kAliveUs = 1000000;  // and tells the watchdog it is alive this often

}  // namespace

TRateLimit::TRateLimit(int32_t kBytesPerSecond) : rate_(std::max(kBytesPerSecond, 1)) {}

int64_t TRateLimit::Piece() const { return std::max<int64_t>(4096, int64_t(rate_) * 100); }

bool TRateLimit::Take(int64_t bytes, const std::function<bool()> &stop, const std::function<void()> &alive) {
  if (bytes <= 0) return true;
  int64_t due = 0;
  {
    // The bytes are paid for after those of every transfer before them (the limit is the run's,
    // not each worker's), and never out of time that passed without a transfer.
    const std::lock_guard lock(m_);
    // kBytes/s = bytes/ms: one byte costs 1000 / rate microseconds.
    dueUs_ = std::max(dueUs_, SteadyUs()) + bytes * 1000 / rate_;
    taken_ += bytes;
    due = dueUs_;
  }
  int64_t lastAlive = SteadyUs();
  for (;;) {
    const int64_t now = SteadyUs();
    if (now >= due) return true;
    if (stop && stop()) return false;
    if (alive && now - lastAlive >= kAliveUs) {
      alive();
      lastAlive = now;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::min(kSliceUs, due - now)));
  }
}

int64_t TRateLimit::TakenBytes() {
  const std::lock_guard lock(m_);
  return taken_;
}

}  // namespace arcavel
