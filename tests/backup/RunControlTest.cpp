/*
 * Checks the pause gate between a thread that waits in WaitWhilePaused and one that resumes or
 * cancels the run. The waiter gets true when it may go on and false when the run was stopped.
 */
#include "backup/RunControl.h"

#include <gtest/gtest.h>

#include <future>

using namespace arcavel;
using namespace std::chrono_literals;

TEST(RunControl, CancelOpensThePauseGate) {
  // Declared before the future, whose destructor joins the waiter, so the control outlives the
  // thread using it.
  TRunControl c;
  c.SetPaused(true);
  auto waiter = std::async(std::launch::async, [&] { return c.WaitWhilePaused(5000ms); });
  EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);
  c.Cancel(true);
  ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(waiter.get());
  EXPECT_TRUE(c.Stopped());
  EXPECT_FALSE(c.Paused());
  EXPECT_EQ(c.CancelScope(), csAll);
  c.SetPaused(true);  // a stopped run stays unpaused
  EXPECT_FALSE(c.Paused());
  c.Reset();
  EXPECT_FALSE(c.Stopped());
  EXPECT_EQ(c.CancelScope(), csNone);
}

TEST(RunControl, ResumeLetsTheWaiterGoOn) {
  TRunControl c;
  c.SetPaused(true);
  auto waiter = std::async(std::launch::async, [&] { return c.WaitWhilePaused(5000ms); });
  c.SetPaused(false);
  ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
  EXPECT_FALSE(c.WaitWhilePaused(0ms) == false);
}
