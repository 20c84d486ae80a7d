#pragma once
// Work beside a window: a job runs on a thread of its own and its result comes back as a queued
// call on the window thread, handed to the receiver only while the receiver still exists and the
// job was not cancelled. The window thread never waits for a job: one that hangs (a share that
// does not answer, a process that does not end) keeps only its own thread, and what it captured.
// The work gets only values and shared data; it never touches the receiver.

#include <QObject>
#include <QPointer>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace arcavel {

class TBackgroundJob;
namespace detail {
void MarkEnded(TBackgroundJob &job);
}  // namespace detail

class TBackgroundJob {
 public:
  // Set by Cancel and when the receiver is destroyed; long work looks at it and stops early.
  bool Cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  // The result will not be handed over (the work may still be running; nobody waits for it).
  void Cancel() { cancelled_.store(true, std::memory_order_release); }
  // The work has ended (window thread: its result was handed over or dropped).
  bool Ended() const { return ended_.load(std::memory_order_acquire); }

 private:
  friend void detail::MarkEnded(TBackgroundJob &job);
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> ended_{false};
};

namespace detail {
// Queues fn to the application's (window) thread, in order; dropped when the application is
// gone. The hand-over takes a lock of the standard library's, so everything the posting thread
// wrote before is seen by fn (and by a race checker, which cannot see Qt's own lock).
void PostToWindowThread(std::function<void()> fn);
// Makes the hand-over's receiver on the window thread, so that it goes with the application.
void PrepareWindowThread();
// Starts fn on a thread of its own, never joined.
void StartJobThread(std::function<void()> fn);
// Cancels job when receiver is destroyed.
void CancelWithReceiver(QObject *receiver, const std::shared_ptr<TBackgroundJob> &job);
}  // namespace detail

// Queues fn to the window thread from any thread (a job's progress, say); it runs only while
// receiver still exists.
template <class TObject>
void PostToReceiver(QPointer<TObject> receiver, std::function<void()> fn) {
  detail::PostToWindowThread([receiver, fn = std::move(fn)] {
    if (receiver) fn();
  });
}

// Runs work on a thread of its own. When it ends, on the window thread: ended (if given) runs in
// every case, for what must not outlive the job whatever became of the receiver (a status window,
// a count); then done gets the result, unless the job was cancelled, the receiver destroyed or the
// work threw. Call it on the window thread.
template <class T>
std::shared_ptr<TBackgroundJob> RunBackgroundJob(QObject *receiver, std::function<T(const TBackgroundJob &)> work,
                                                 std::function<void(T)> done, std::function<void()> ended = {}) {
  auto job = std::make_shared<TBackgroundJob>();
  QPointer<QObject> guard(receiver);
  detail::PrepareWindowThread();
  if (receiver) detail::CancelWithReceiver(receiver, job);
  detail::StartJobThread([job, guard, work = std::move(work), done = std::move(done), ended = std::move(ended)]() mutable {
    auto result = std::make_shared<std::optional<T>>();
    try {
      result->emplace(work(*job));
    } catch (...) {
      // A job that failed hands nothing over; ended still runs.
    }
    detail::PostToWindowThread([job, guard, result, done = std::move(done), ended = std::move(ended)] {
      detail::MarkEnded(*job);
      if (ended) ended();
      if (guard && !job->Cancelled() && result->has_value() && done) done(std::move(**result));
    });
  });
  return job;
}

}  // namespace arcavel
