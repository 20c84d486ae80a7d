/*
 * Passes requests from other threads to the run through atomic flags, with a condition variable
 * for the pause gate. Changes that can open the gate are made under the mutex, so a waiter cannot
 * miss one between its check and its sleep.
 */
#include "backup/RunControl.h"

namespace arcavel {

void TRunControl::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = false;
  paused_ = false;
  programCancel_ = false;
  scope_ = csNone;
  lock_ = 0;
  cv_.notify_all();
}

void TRunControl::Cancel(bool all) {
  std::lock_guard<std::mutex> lock(mutex_);
  scope_ = all ? csAll : csCurrent;
  stopped_ = true;
  paused_ = false;
  programCancel_ = true;
  cv_.notify_all();
}

void TRunControl::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  paused_ = false;
  cv_.notify_all();
}

void TRunControl::SetPaused(bool paused) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (paused && stopped_) return;  // a stopped run is never paused again
  paused_ = paused;
  cv_.notify_all();
}

void TRunControl::SetOnHeld(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  onHeld_ = std::move(hook);
}

bool TRunControl::WaitWhilePaused(std::chrono::milliseconds limit) {
  std::function<void()> held;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied under the lock, so SetOnHeld may replace the hook while the copy runs.
    if (paused_ && !stopped_) held = onHeld_;
  }
  // Outside the lock: the hook may cancel or resume.
  if (held) held();
  std::unique_lock<std::mutex> lock(mutex_);
  auto ready = [this] { return !paused_ || stopped_; };
  ++holding_;
  // Adding the maximum duration to the current time would overflow, so no limit needs a plain
  // wait.
  if (limit == std::chrono::milliseconds::max())
    cv_.wait(lock, ready);
  else
    cv_.wait_for(lock, limit, ready);
  --holding_;
  return !stopped_;
}

}  // namespace arcavel
