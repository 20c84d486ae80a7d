/*
 * Runs TRunTasks on small shell children instead of the real program, so that each task's name
 * decides how its child ends. Each test adds its tasks, starts them with SetPaused(false), and
 * reads ExitCode only after WaitFinished.
 */
#include "app/ParallelRuns.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace arcavel;

namespace {

// Children are a shell that exits with a code chosen by the task name; $1 is "-xinst:n".
const QStringList kChild = {QStringLiteral("-c"),
                            QStringLiteral("case \"$2\" in *fail4*) exit 4;; *fail2*) exit 2;; "
                                           "*slow*) exec sleep 30;; *kill*) kill -9 $$;; esac; exit 0"),
                            QStringLiteral("child")};

}  // namespace

TEST(ParallelRuns, CollectsTheChildrensExitCodes) {
  // The result is not simply the highest code: 2 and 4 together give 2. A child killed by a signal
  // has no exit code of its own and counts as 4.
  const struct {
    QStringList tasks;
    int expected;
  } cases[] = {
      {{QStringLiteral("a.buj"), QStringLiteral("b.buj")}, 0},
      {{QStringLiteral("a.buj"), QStringLiteral("fail4.buj")}, 4},
      {{QStringLiteral("fail2.buj"), QStringLiteral("fail4.buj")}, 2},
      {{QStringLiteral("kill.buj"), QStringLiteral("a.buj")}, 4},
  };
  for (const auto &c : cases) {
    TRunTasks runner(QStringLiteral("/bin/sh"), kChild);
    for (const QString &t : c.tasks) runner.AddTask(t);
    runner.SetPaused(false);
    ASSERT_TRUE(runner.WaitFinished(20000)) << c.tasks.join(u',').toStdString();
    EXPECT_EQ(runner.ExitCode(), c.expected) << c.tasks.join(u',').toStdString();
  }
}

TEST(ParallelRuns, AChildThatCannotStartIsReportedAndTheOthersRun) {
  std::mutex m;
  QStringList errors;
  // The lock covers a callback from another thread; errors is read without it only after
  // WaitFinished.
  TRunTasks runner(QStringLiteral("/nonexistent/arcavel"), {}, [&](const QString &e) {
    std::lock_guard lock(m);
    errors << e;
  });
  runner.AddTask(QStringLiteral("a.buj"));
  runner.AddTask(QStringLiteral("a.buj"));  // the same task runs once
  runner.SetPaused(false);
  ASSERT_TRUE(runner.WaitFinished(20000));
  EXPECT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors.value(0).startsWith(QStringLiteral("Error on starting Arcavel: ")));
  EXPECT_EQ(runner.ExitCode(), 4);
}

TEST(ParallelRuns, CancelEndsRunningChildren) {
  TRunTasks runner(QStringLiteral("/bin/sh"), kChild);
  runner.AddTask(QStringLiteral("slow1.buj"));
  runner.AddTask(QStringLiteral("slow2.buj"));
  runner.SetPaused(false);
  // The children sleep 30 seconds, so this wait must time out, which shows they still run when
  // Cancel is called.
  EXPECT_FALSE(runner.WaitFinished(300));
  runner.Cancel();
  // Ten seconds is shorter than the sleep, so finishing in time can only come from Cancel.
  EXPECT_TRUE(runner.WaitFinished(10000));
  EXPECT_NE(runner.ExitCode(), 0);
}
