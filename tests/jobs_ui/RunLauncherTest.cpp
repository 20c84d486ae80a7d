// The one launcher of runs: the end of a run is both its future and the queued signal Ended on
// the launcher's thread (never on the runner), an escaping exception ends the run with exit
// code 4, and a cancel given through a shared control reaches the run.
#include "backup/RunLauncher.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>

namespace arcavel {
namespace {

TEST(RunLauncher, EndArrivesAsFutureAndQueuedSignal) {
  TRunLauncher launcher;
  std::vector<TRunEnd> ends;
  std::vector<QThread *> threads;
  QObject::connect(&launcher, &TRunLauncher::Ended,
                   [&](const std::shared_ptr<TLaunchedRun> &, const TRunEnd &end) {
                     ends.push_back(end);
                     threads.push_back(QThread::currentThread());
                   });
  struct Case {
    const char *name;
    TRunLauncher::TWork work;
    int exitCode;
    QString status;
  } cases[] = {
      {"ends", [](TLaunchedRun &) { return TRunEnd{ecSuccess, brOK, QStringLiteral("OK"), QString()}; }, ecSuccess,
       QStringLiteral("OK")},
      {"throws", [](TLaunchedRun &) -> TRunEnd { throw std::runtime_error("broken"); }, ecRunErrors,
       QStringLiteral("broken")},
  };
  for (const Case &c : cases) {
    ends.clear();
    threads.clear();
    const auto run = launcher.Launch(TRunKind::Verify, c.work);
    const TRunEnd end = run->End().get();  // nothing here asks, so waiting is safe
    EXPECT_EQ(end.ExitCode, c.exitCode) << c.name;
    EXPECT_EQ(end.StatusText, c.status) << c.name;
    // The signal comes through the event loop, on the launcher's thread.
    EXPECT_TRUE(ends.empty()) << c.name;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ends.empty(); }, 20000)) << c.name;
    EXPECT_EQ(ends[0].ExitCode, c.exitCode) << c.name;
    EXPECT_EQ(threads[0], launcher.thread()) << c.name;
    EXPECT_EQ(launcher.Running(), 0) << c.name;
  }
}

TEST(RunLauncher, SharedControlReachesTheRunAndTheDestructorCancels) {
  auto control = std::make_shared<TRunControl>();
  std::shared_ptr<TLaunchedRun> run;
  {
    TRunLauncher launcher;
    run = launcher.Launch(
        TRunKind::Cleanup,
        [](TLaunchedRun &r) {
          // A long run that only a cancel ends.
          while (!r.Control().Stopped()) QThread::yieldCurrentThread();
          return TRunEnd{ecCancelled, brError, QStringLiteral("Canceled by user"), QString()};
        },
        control);
    EXPECT_EQ(&run->Control(), control.get());
    EXPECT_EQ(run->Kind(), TRunKind::Cleanup);
    EXPECT_FALSE(run->Ended());
  }
  // The launcher went at the end of the program: it cancelled and waited for the run.
  ASSERT_TRUE(run->Ended());
  EXPECT_EQ(run->End().get().ExitCode, ecCancelled);
}

}  // namespace
}  // namespace arcavel
