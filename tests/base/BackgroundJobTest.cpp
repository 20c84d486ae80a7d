// Jobs beside the window thread: the result comes back there as a queued call while its receiver
// exists; a receiver destroyed or a cancel drops it, the work sees the cancel, and what must run
// at the end runs in every case.
#include "base/BackgroundJob.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

using namespace arcavel;

namespace {

constexpr int kWaitMs = 20000;

// Turns the event loop until the condition holds; false when the time ran out.
template <class F>
bool WaitFor(F done, int ms) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    // Sleeps only until the next event (a delivered result is one), at most 10 ms.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  }
  return true;
}

TEST(BackgroundJob, ResultReachesTheReceiverOnItsThreadOnlyWhileItLivesAndIsWanted) {
  enum Case { Delivered, ReceiverGone, Cancelled };
  for (const Case c : {Delivered, ReceiverGone, Cancelled}) {
    SCOPED_TRACE(int(c));
    auto receiver = std::make_unique<QObject>();
    // The work waits until the test lets it end, so the receiver's end or the cancel comes first.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto sawCancel = std::make_shared<std::atomic<bool>>(false);
    QThread *workThread = nullptr;
    int result = 0, ended = 0;
    bool onWindowThread = false;
    const auto job = RunBackgroundJob<int>(
        receiver.get(),
        [release, sawCancel, &workThread](const TBackgroundJob &j) {
          workThread = QThread::currentThread();
          while (!release->load()) QThread::yieldCurrentThread();
          sawCancel->store(j.Cancelled());
          return 42;
        },
        [&](int r) {
          result = r;
          onWindowThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        },
        [&] { ++ended; });
    if (c == ReceiverGone) receiver.reset();
    if (c == Cancelled) job->Cancel();
    release->store(true);
    ASSERT_TRUE(WaitFor([&] { return job->Ended(); }, kWaitMs));
    EXPECT_EQ(ended, 1);
    EXPECT_NE(workThread, QCoreApplication::instance()->thread());
    if (c == Delivered) {
      EXPECT_EQ(result, 42);
      EXPECT_TRUE(onWindowThread);
      EXPECT_FALSE(sawCancel->load());
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(sawCancel->load());
    }
  }
}

TEST(BackgroundJob, FailedWorkHandsNothingOverButEnds) {
  QObject receiver;
  bool called = false, ended = false;
  const auto job = RunBackgroundJob<int>(
      &receiver, [](const TBackgroundJob &) -> int { throw std::runtime_error("no"); }, [&](int) { called = true; },
      [&] { ended = true; });
  ASSERT_TRUE(WaitFor([&] { return ended; }, kWaitMs));
  EXPECT_FALSE(called);
}

// What a job's thread posts arrives on the window thread in the order it was posted, each call
// seeing what the job wrote before it posted.
TEST(BackgroundJob, PostsArriveInOrder) {
  QObject receiver;
  QPointer<QObject> guard(&receiver);
  auto written = std::make_shared<std::array<int, 200>>();
  std::vector<int> seen;
  const auto job = RunBackgroundJob<int>(
      &receiver,
      [guard, written, &seen](const TBackgroundJob &) {
        for (int i = 0; i < 200; ++i) {
          (*written)[i] = i + 1;
          PostToReceiver(guard, std::function<void()>([i, written, &seen] {
                           EXPECT_EQ((*written)[i], i + 1);
                           seen.push_back(i);
                         }));
        }
        return 0;
      },
      [](int) {});
  ASSERT_TRUE(WaitFor([&] { return job->Ended(); }, kWaitMs));
  ASSERT_EQ(seen.size(), 200u);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(seen[i], i);
}

}  // namespace
