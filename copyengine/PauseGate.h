#pragma once
// The pause gate of a worker: every buffer loop passes it; while the worker is paused the gate
// is closed and the loop waits. Cancelling opens it for good, so a paused worker that is
// cancelled goes on to notice the cancel and end.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace arcavel {

class TPauseGate {
 public:
  // Closes (true) or opens (false) the gate. Ignored once the gate was released.
  void SetPaused(bool paused) {
    {
      std::lock_guard lock(mutex_);
      if (released_) return;
      paused_ = paused;
    }
    cv_.notify_all();
  }
  bool Paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
  }
  // Opens the gate for good (cancel, end of the worker).
  void Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
      paused_ = false;
    }
    cv_.notify_all();
  }
  // Blocks while the gate is closed.
  void Wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    cv_.notify_all();  // tells WaitForWaiters that one more stands at the gate
    cv_.wait(lock, [this] { return !paused_; });
    --waiting_;
  }
  // How many workers wait at the closed gate now: shows that a paused worker has stopped.
  int Waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
  }
  // Blocks until at least count workers wait at the gate, at most limit; true when they do.
  template <class Rep, class Period>
  bool WaitForWaiters(int count, std::chrono::duration<Rep, Period> limit) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return waiting_ >= count; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool paused_ = false;
  bool released_ = false;
  int waiting_ = 0;
};

}  // namespace arcavel
