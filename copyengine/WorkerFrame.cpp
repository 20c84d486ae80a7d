/*
 * Lets a body run a single time, for whichever of Start or Run claims started_ first, and
 * publishes its end through done_ and doneCv_.
 */
#include "copyengine/WorkerFrame.h"

#include <utility>

namespace arcavel {

TWorkerFrame::~TWorkerFrame() {
  if (thread_.joinable()) {
    Cancel();
    thread_.join();
  }
}

bool TWorkerFrame::Start(std::function<void()> body) {
  if (started_.exchange(true)) return false;
  thread_ = std::thread([this, body = std::move(body)] { RunBody(body); });
  return true;
}

bool TWorkerFrame::Run(const std::function<void()> &body) {
  if (started_.exchange(true)) return false;
  RunBody(body);
  return true;
}

void TWorkerFrame::RunBody(const std::function<void()> &body) {
  body();
  {
    // Storing done_ under the mutex keeps a waiter from testing it, missing the notify and
    // sleeping out its whole timeout.
    std::lock_guard lock(doneMutex_);
    done_.store(true, std::memory_order_release);
  }
  doneCv_.notify_all();
}

bool TWorkerFrame::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(doneMutex_);
  return doneCv_.wait_for(lock, timeout, [this] { return done_.load(std::memory_order_acquire); });
}

}  // namespace arcavel
