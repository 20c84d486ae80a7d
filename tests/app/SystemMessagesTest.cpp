// What the running program hears from the system: sleep and resume from a fake login manager
// (the schedule timer stops before sleep, starts again after the start-up delay, and the delay
// lock is let go for the sleep and taken again after it), and a mount that changes the table.
#include "app/SystemMessages.h"
#include "tests/support/FakeLogind.h"
#include "tests/support/Requires.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// Turns the event loop until cond holds or 20 s have passed.
template <class F>
bool WaitFor(F cond) {
  QDeadlineTimer deadline(20000);
  while (!cond()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

}  // namespace

TEST(SystemMessages, SleepStopsTheScheduleTimerAndResumeStartsItAfterTheDelay) {
  ASSERT_EQ(TFakeLogind::Missing(), "");
  TempDir dir;
  TFakeLogind logind;
  ASSERT_NO_FATAL_FAILURE(logind.Start(dir.file("calls.txt")));
  TSystemMessages messages(1);
  int stops = 0, starts = 0;
  messages.StopScheduleTimer = [&] { ++stops; };
  messages.StartScheduleTimer = [&] { ++starts; };
  messages.Start();
  EXPECT_TRUE(messages.Logind().HoldsDelayLock());
  EXPECT_EQ(TFakeLogind::Call("HeldInhibitors").toInt(), 1);
  EXPECT_TRUE(ReadFile(dir.file("calls.txt")).contains("Inhibit sleep:shutdown Arcavel"));

  TFakeLogind::Call("Announce", {QStringLiteral("Sleep"), true});
  ASSERT_TRUE(WaitFor([&] { return stops == 1; }));
  // The lock is let go so that the machine can sleep.
  EXPECT_FALSE(messages.Logind().HoldsDelayLock());
  EXPECT_EQ(TFakeLogind::Call("HeldInhibitors").toInt(), 0);
  EXPECT_EQ(starts, 0);

  TFakeLogind::Call("Announce", {QStringLiteral("Sleep"), false});
  ASSERT_TRUE(WaitFor([&] { return messages.ResumePending() || starts == 1; }));
  EXPECT_EQ(messages.ResumeDelayMs(), 1000);
  ASSERT_TRUE(WaitFor([&] { return starts == 1; }));
  EXPECT_TRUE(messages.Logind().HoldsDelayLock());
  EXPECT_EQ(TFakeLogind::Call("HeldInhibitors").toInt(), 1);

  // Sleep again before the delay is over: the pending start is dropped.
  TFakeLogind::Call("Announce", {QStringLiteral("Sleep"), false});
  ASSERT_TRUE(WaitFor([&] { return messages.ResumePending(); }));
  TFakeLogind::Call("Announce", {QStringLiteral("Sleep"), true});
  ASSERT_TRUE(WaitFor([&] { return stops == 2; }));
  EXPECT_FALSE(messages.ResumePending());

  bool shutdown = false;
  messages.OnShutdown = [&] { shutdown = true; };
  TFakeLogind::Call("Announce", {QStringLiteral("Sleep"), false});
  ASSERT_TRUE(WaitFor([&] { return messages.Logind().HoldsDelayLock(); }));
  TFakeLogind::Call("Announce", {QStringLiteral("Shutdown"), true});
  EXPECT_TRUE(WaitFor([&] { return shutdown; }));
  // Handled: the shutdown is no longer held up.
  EXPECT_FALSE(messages.Logind().HoldsDelayLock());
  EXPECT_EQ(TFakeLogind::Call("HeldInhibitors").toInt(), 0);
}

TEST(SystemMessages, AMountChangesTheTable) {
  SKIP_UNLESS_ROOT("mounting a tmpfs");
  TempDir dir;
  const QString dest = dir.file("dest");
  QDir().mkpath(dest);
  TSystemMessages messages(0);
  int changes = 0;
  messages.OnMountsChanged = [&] { ++changes; };
  messages.Start();
  std::string out;
  ASSERT_EQ(RunShell("mount -t tmpfs -o size=64k arcavel-test '" + dest.toStdString() + "'", &out), 0) << out;
  const bool seen = WaitFor([&] { return changes > 0; });
  const int afterMount = changes;
  RunShell("umount '" + dest.toStdString() + "'");
  EXPECT_TRUE(seen);
  EXPECT_TRUE(WaitFor([&] { return changes > afterMount; }));
}
