// A backup run and a pass of the folder monitor into one destination take turns through the
// destination's lock: neither copies beside the other, and neither fails a copy for it.

#include "backup/ExitCodes.h"
#include "tests/backup/RunFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UserStateEnv.h"
#include "tests/watchdog/WatchTestSupport.h"
#include "watchdog/WatchCopy.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace arcavel::test {

TEST(SharedDestination, ABackupRunAndAMonitorPassIntoOneDestinationTakeTurns) {
  TRunFixture fx;
  TUserStateEnv env(fx.root.file("home"));
  QStringList names;
  for (int i = 0; i < 40; ++i) {
    names << QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
    WriteFile(fx.src + "/" + names.back(), "text " + QByteArray::number(i));
  }
  fx.task.DestMode = bmFullPath;  // the full source path below the destination, as the monitor's copies
  TWatchCopyJob job;
  job.Id = 1;
  job.TaskName = "t.buj";
  job.DestDir = fx.dest + "/";
  job.BaseDir = fx.src;
  job.DestMode = 1;
  job.Files = names;
  QStringList passLines;
  TRunHost passHost;
  passHost.Log = [&](const QString &s, int) { passLines << s; };

  // A pass while the run holds the destination: every file waits for the next pass, and the
  // line says why.
  TWatchCopyOutcome during;
  bool passed = false;
  fx.host.BatchSynced = [&] {
    if (passed) return;
    passed = true;
    during = CopyWatchedFiles(job, passHost);
  };
  TBackupOutcome o = fx.Run();
  ASSERT_TRUE(passed);
  EXPECT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
  EXPECT_EQ(during.Copied, 0);
  EXPECT_EQ(during.Failed, names);
  EXPECT_TRUE(passLines.join("\n").contains("A backup run copies into the destination")) << passLines.join("\n").toStdString();
  // The next pass, after the run, copies them.
  const TWatchCopyOutcome after = CopyWatchedFiles(job, passHost);
  EXPECT_TRUE(after.Failed.isEmpty());
  EXPECT_EQ(after.Copied, names.size());

  // A run while a pass copies: it waits for the pass, then copies every file without an error.
  for (const QString &n : names) WriteFile(fx.src + "/" + n, "changed " + n.toUtf8());
  fx.host.BatchSynced = {};
  std::thread run;
  TBackupOutcome second;
  bool waited = false;
  job.Midway = [&](const QString &, int) {
    if (run.joinable()) return;
    run = std::thread([&] { second = fx.Run(); });
    // Until the run says that it waits for the pass (a safety net, not a timing).
    QDeadlineTimer limit(120000);
    while (!limit.hasExpired() && !(waited = fx.Log().contains("The folder monitor copies into the destination")))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  const TWatchCopyOutcome pass = CopyWatchedFiles(job, passHost);
  ASSERT_TRUE(run.joinable());
  run.join();
  EXPECT_TRUE(waited) << fx.Log().toStdString();
  EXPECT_TRUE(pass.Failed.isEmpty());
  EXPECT_EQ(second.ExitCode, 0) << fx.Log().toStdString();
  EXPECT_FALSE(fx.Log().contains("Error copying file")) << fx.Log().toStdString();
  for (const QString &n : names) EXPECT_EQ(ReadFile(FullPathFolder(fx.dest, fx.src) + "/" + n), "changed " + n.toUtf8());
}

}  // namespace arcavel::test
