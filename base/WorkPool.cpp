/*
 * Workers sleep on one condition variable until a job or the stop flag appears, both guarded by
 * the same mutex.
 */
#include "base/WorkPool.h"

namespace arcavel {

TWorkPool::TWorkPool(int threads) {
  for (int i = 0; i < (threads > 0 ? threads : 1); ++i) threads_.emplace_back([this] { Work(); });
}

TWorkPool::~TWorkPool() {
  {
    std::lock_guard<std::mutex> l(m_);
    stop_ = true;
  }
  cv_.notify_all();
  for (std::thread &t : threads_) t.join();
}

void TWorkPool::Queue(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> l(m_);
    queue_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void TWorkPool::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> l(m_);
      cv_.wait(l, [this] { return stop_ || !queue_.empty(); });
      // Tested instead of stop_, so jobs queued before the stop still run; a worker leaves once
      // nothing is left.
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
  }
}

}  // namespace arcavel
