#pragma once
// The frame of a worker: runs its body once, on a thread of its own (Start) or on the caller's
// (Run), and tells when the body ended (Done, WaitFor: a condition variable, no polling). It
// carries the worker's pause gate and cancel flag: Cancel sets the flag and opens the gate for
// good, so a paused worker goes on to notice the cancel. The owner cancels and joins the thread
// before the objects its body uses go; the frame's destructor joins only as a last resort.

#include "copyengine/PauseGate.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace arcavel {

class TWorkerFrame {
 public:
  TWorkerFrame() = default;
  ~TWorkerFrame();
  TWorkerFrame(const TWorkerFrame &) = delete;
  TWorkerFrame &operator=(const TWorkerFrame &) = delete;

  // Runs body on a thread of its own, or on the calling thread; either only once (false when
  // the frame has run already).
  bool Start(std::function<void()> body);
  bool Run(const std::function<void()> &body);
  bool Done() const { return done_.load(std::memory_order_acquire); }
  // Blocks until the body ended or the time ran out; true when it ended.
  bool WaitFor(std::chrono::milliseconds timeout);
  // A thread of the frame still to be joined.
  bool Joinable() const { return thread_.joinable(); }
  void Join() { thread_.join(); }

  // Ignored once the body has ended.
  void SetPaused(bool paused) {
    if (!Done()) gate_.SetPaused(paused);
  }
  bool Paused() const { return gate_.Paused(); }
  void Cancel() {
    cancel_.store(true, std::memory_order_relaxed);
    gate_.Release();
  }
  bool Cancelled() const { return cancel_.load(std::memory_order_relaxed); }
  TPauseGate &Gate() { return gate_; }
  const std::atomic<bool> &CancelFlag() const { return cancel_; }

 private:
  void RunBody(const std::function<void()> &body);
  TPauseGate gate_;
  std::atomic<bool> cancel_{false};
  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> done_{false};
  std::mutex doneMutex_;
  std::condition_variable doneCv_;
};

}  // namespace arcavel
