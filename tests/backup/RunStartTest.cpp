// Runs started through the one starter that windows and the command line share: requests made
// before a run starts are kept, the end arrives by callback and future, and an exception that
// ends a run leaves its text.
#include "backup/RunStarter.h"
#include "model/TaskFile.h"
#include "platform/Exception.h"

#include "tests/backup/RunFixture.h"
#include "tests/support/TestSupport.h"

#include <QDirIterator>

#include <gtest/gtest.h>

#include <atomic>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// Runs are started from a task file on disk, so the constructor fills the source and then saves
// the task to taskPath, the only thing Request passes on. The 20 files are the count that the
// tests expect from a full run.
struct StartFixture : TRunFixture {
  explicit StartFixture(const char *logName = "job.log") {
    for (int i = 0; i < 20; ++i) WriteFile(src + QStringLiteral("/f%1.txt").arg(i), QByteArray(3000, 'x'));
    task.TaskLogName = QString::fromUtf8(logName);
    task.TaskProtMode = 3;
    QString error;
    // An ASSERT macro returns from its function, which a constructor does not allow, so a failed
    // save is reported here and the test goes on.
    EXPECT_TRUE(SaveTaskFile(taskPath, task, {}, &error)) << error.toStdString();
  }
  // Builds a new environment on each call. Tests put their own Loader or LogHooks into it before
  // they construct the starter from it.
  TRunEnvironment Env() const {
    TRunEnvironment env;
    env.Engine = host.Settings;
    env.Prompts = std::make_shared<THeadlessPrompts>();
    return env;
  }
  TBackupRequest Request() const {
    TBackupRequest r;
    r.TaskPath = taskPath;
    return r;
  }
  // Copies under the destination (the source holds only ".txt" files).
  int Copied() const {
    int n = 0;
    // The iterator moves on only through next() in the loop header; without that call hasNext()
    // would stay true and the loop would not end.
    for (QDirIterator it(dest, {QStringLiteral("*.txt")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
      ++n;
    return n;
  }
};

}  // namespace

TEST(RunStart, CancelAndPauseMadeBeforeTheStartAreHonoured) {
  enum When { kBeforeStart, kWhileTheTaskFileLoads, kPausedThenCancelledAtTheGate };
  const struct {
    const char *name;
    When when;
  } cases[] = {
      {"cancel before the start", kBeforeStart},
      {"cancel while the task file loads", kWhileTheTaskFileLoads},
      {"paused before the start, cancelled where it holds", kPausedThenCancelledAtTheGate},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    StartFixture fx;
    TRunEnvironment env = fx.Env();
    // Made here and handed to Prepare, because the loader below has to capture the control before
    // the starter and the run exist.
    auto control = std::make_shared<TRunControl>();
    std::atomic<int> held{0};
    if (c.when == kWhileTheTaskFileLoads) {
      // The loader gets a bare pointer to the prompts; env owns them and lives until the end of
      // the iteration, after the run has ended.
      const TTaskLoader read = TaskFileLoader(env.Prompts.get());
      env.Loader = [read, control](const TBackupRequest &r, TBackupTask &t, QString &e) {
        // The real load comes first and its result is passed on, so it is the cancel and not a
        // failed load that ends the run.
        const bool ok = read(r, t, e);
        control->Cancel(false);  // a signal that arrives while the task file loads
        return ok;
      };
    }
    TRunStarter starter(env);
    auto run = starter.Prepare(fx.Request(), control);
    if (c.when == kBeforeStart) control->Cancel(false);
    if (c.when == kPausedThenCancelledAtTheGate) {
      control->SetPaused(true);
      // The cancel comes from inside the callback, when the run is known to be holding. Nothing
      // else in this case would release it, and the wait for the outcome below would not return.
      control->SetOnHeld([&] {
        ++held;
        control->Cancel(false);
      });
    }
    starter.Start(run);
    const TBackupOutcome o = run->Outcome().get();
    EXPECT_EQ(o.ExitCode, ecCancelled) << o.StatusText.toStdString();
    EXPECT_FALSE(o.RecordStatistics);
    EXPECT_EQ(o.CopiedCount, 0);
    EXPECT_EQ(fx.Copied(), 0);
    if (c.when == kPausedThenCancelledAtTheGate) {
      EXPECT_EQ(held.load(), 1);
    }
  }
}

TEST(RunStart, TheEndArrivesByCallbackAndFuture) {
  StartFixture fx;
  TRunStarter starter(fx.Env());
  auto run = starter.Prepare(fx.Request());
  std::promise<TBackupOutcome> called;
  starter.Start(run, [&](const TBackupOutcome &o) { called.set_value(o); });
  const TBackupOutcome fromCallback = called.get_future().get();
  // The callback has fired by now, so a run that was marked as finished only after its callback
  // could fail here.
  ASSERT_TRUE(run->Finished());
  const TBackupOutcome &fromFuture = run->Outcome().get();
  EXPECT_EQ(fromFuture.ExitCode, ecSuccess) << fromFuture.StatusText.toStdString();
  EXPECT_EQ(fromCallback.CopiedCount, 20);
  EXPECT_EQ(fromFuture.CopiedCount, 20);
  EXPECT_EQ(fx.Copied(), 20);
  // The run's own progress model ends in its final state, with the run's counts.
  const TProgressSnapshot shot = run->Progress().Snapshot();
  EXPECT_TRUE(shot.Final);
  EXPECT_EQ(shot.FinalMode, psOK);
}

TEST(RunStart, AnExceptionEndsTheRunWithItsText) {
  StartFixture fx;
  TRunEnvironment env = fx.Env();
  // The return type is spelled out because a body that only throws would be deduced as void, which
  // does not fit a loader that returns bool.
  env.Loader = [](const TBackupRequest &, TBackupTask &, QString &) -> bool {
    throw EInOutError(QStringLiteral("the task file's disk went away"), 21);
  };
  TRunStarter starter(env);
  auto run = starter.Prepare(fx.Request());
  starter.Start(run);
  const TBackupOutcome &o = run->Outcome().get();
  EXPECT_EQ(o.ExitCode, ecRunErrors);
  EXPECT_EQ(o.Result, brError);
  EXPECT_TRUE(o.StatusText.contains(QStringLiteral("the task file's disk went away"))) << o.StatusText.toStdString();
}

TEST(RunStart, TwoRunsAtOnceKeepTheirOwnControl) {
  // One run paused at its gate, the other runs to its end: a window's pause reaches one run only.
  StartFixture first, second("second.log");
  TRunStarter starter(first.Env());
  auto paused = starter.Prepare(first.Request());
  auto free = starter.Prepare(second.Request());
  std::promise<void> holding;
  paused->Control().SetPaused(true);
  // A second set_value on a promise throws, so call_once lets only the first hold count. The flag
  // sits behind a shared_ptr because a once_flag cannot be copied or moved, and the lambda has to
  // stay copyable.
  paused->Control().SetOnHeld([&holding, once = std::make_shared<std::once_flag>()] {
    std::call_once(*once, [&] { holding.set_value(); });
  });
  starter.Start(paused);
  // The second run starts only once the first is known to hold, so the two really overlap. The
  // limit of 60 seconds turns a run that never reaches its gate into a failure instead of a hang.
  ASSERT_EQ(holding.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  starter.Start(free);
  EXPECT_EQ(free->Outcome().get().ExitCode, ecSuccess);
  EXPECT_EQ(second.Copied(), 20);
  EXPECT_FALSE(paused->Finished());
  EXPECT_EQ(first.Copied(), 0);
  paused->Control().SetPaused(false);
  EXPECT_EQ(paused->Outcome().get().ExitCode, ecSuccess);
  EXPECT_EQ(first.Copied(), 20);
}

TEST(RunStart, TheRunsLogReachesTheProgramThroughTheHost) {
  // A failed run raises the program's error counter through the hooks the starter was given.
  StartFixture fx;
  TRunEnvironment env = fx.Env();
  std::atomic<int> raised{0};
  env.LogHooks.RaiseErrorCount = [&] { ++raised; };
  TRunStarter starter(env);
  TBackupRequest missing;
  missing.TaskPath = fx.root.file("missing.buj");
  auto run = starter.Prepare(missing);
  starter.Start(run);
  EXPECT_EQ(run->Outcome().get().ExitCode, ecTaskMissing);
  // Exactly one: the missing task file must not be counted twice on its way to the hook.
  EXPECT_EQ(raised.load(), 1);
}
