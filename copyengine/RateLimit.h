#pragma once
// The speed limit of a run: every transfer of the run (copies beside each other included) moves
// at most this many kilobytes (1000 bytes) a second together. A worker reports the bytes it has
// just moved and waits until they fit; time in which nothing moved earns no credit, so the run
// never goes faster than the limit to catch up.

#include <cstdint>
#include <functional>
#include <mutex>

namespace arcavel {

class TRateLimit {
 public:
  explicit TRateLimit(int32_t kBytesPerSecond);
  TRateLimit(const TRateLimit &) = delete;
  TRateLimit &operator=(const TRateLimit &) = delete;

  int32_t KBytesPerSecond() const { return rate_; }
  // The amount a worker moves at once under the limit: about a tenth of a second of it, so that
  // the wait after each piece stays short and a cancel is seen soon.
  int64_t Piece() const;
  // bytes were just moved: blocks until the run's transfers fit the limit. stop ends the wait
  // early (asked every few milliseconds); alive is called about once a second while it waits, so
  // that a watchdog does not take the wait for a stalled transfer. False when stop ended it.
  bool Take(int64_t bytes, const std::function<bool()> &stop, const std::function<void()> &alive = {});
  // The bytes paid for so far: every byte a run moves is paid for once.
  int64_t TakenBytes();

 private:
  int32_t rate_;
  std::mutex m_;
  int64_t dueUs_ = 0;
  int64_t taken_ = 0;  // steady microseconds at which the bytes handed out so far have been paid
};

}  // namespace arcavel
