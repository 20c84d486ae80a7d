#include "backup/BackupEngine.h"
#include "backup/TimeStampFile.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// A small generated tree and a run of it into a destination folder.
struct RunFixture {
  TempDir root;
  QString src, dest, logDir;
  TRunSettings task;
  TProgressModel progress;
  TRunControl control;
  THeadlessPrompts prompts;
  TBackupHost host;

  RunFixture() {
    src = root.file("src");
    dest = root.file("dest");
    logDir = root.file("logs");
    WriteFile(src + "/a.txt", "alpha");
    WriteFile(src + "/sub/b.bin", QByteArray(100000, 'b'));
    WriteFile(src + "/sub/deep/c.txt", "gamma");
    QDir().mkpath(src + "/empty");
    task.TaskName = root.file("Task.buj");
    task.Destination = dest;
    task.DestMode = 2;
    task.Sources.push_back(TRunSource{src});
    host.Progress = &progress;
    host.Control = &control;
    host.Prompts = &prompts;
    host.Settings.Log.LogDir = logDir;
    host.Settings.Log.TempDir = root.file("tmp");
  }

  TBackupOutcome Run(const TBackupRequest &req = {}) {
    TTaskLog log(host.Settings.Log);
    log.OpenLogFile(t_logMode, QStringLiteral("run.log"), false);
    TBackupOutcome o = RunBackupTask(task, req, host, log);
    log.CloseLogFile(true, o.ExitCode);
    return o;
  }
  QString Log() const { return QString::fromUtf8(ReadFile(logDir + "/run.log")); }
  int t_logMode = 3;
};

// Relative file paths and contents below a folder.
std::map<QString, QByteArray> Tree(const QString &dir) {
  std::map<QString, QByteArray> m;
  QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString f = it.next();
    m[QDir(dir).relativeFilePath(f)] = ReadFile(f);
  }
  return m;
}

void SetMtime(const QString &path, time_t t) {
  struct utimbuf u{t, t};
  ::utime(path.toUtf8().constData(), &u);
}

}  // namespace

TEST(BackupRun, PlainCopyThenNothingThenModifiedFile) {
  RunFixture fx;
  TBackupOutcome o = fx.Run();
  EXPECT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
  EXPECT_EQ(o.CopiedCount, 3);
  EXPECT_TRUE(o.RecordStatistics);
  EXPECT_EQ(Tree(fx.dest), Tree(fx.src));
  EXPECT_TRUE(QFileInfo(fx.dest + "/empty").isDir());
  EXPECT_EQ(QFileInfo(fx.dest + "/sub/b.bin").lastModified(), QFileInfo(fx.src + "/sub/b.bin").lastModified());

  o = fx.Run();
  EXPECT_EQ(o.ExitCode, 0);
  EXPECT_EQ(o.CopiedCount, 0);
  EXPECT_EQ(o.ExamCount, 3);

  WriteFile(fx.src + "/a.txt", "alpha 2");
  SetMtime(fx.src + "/a.txt", time(nullptr) + 60);
  o = fx.Run();
  EXPECT_EQ(o.CopiedCount, 1);
  EXPECT_EQ(ReadFile(fx.dest + "/a.txt"), QByteArray("alpha 2"));
  const QString log = fx.Log();
  EXPECT_TRUE(log.contains("Copied: \"a.txt\" (U)")) << log.toStdString();
  EXPECT_TRUE(log.contains("  Status: OK - Elapsed time: "));
}

TEST(BackupRun, InvalidAndUnavailable) {
  RunFixture fx;
  fx.task.Sources.clear();
  EXPECT_EQ(fx.Run().ExitCode, ecInvalidTask);
  EXPECT_TRUE(fx.Log().contains("  *** Invalid task configuration: "));

  RunFixture missing;
  missing.task.Sources[0].SPath = missing.root.file("nowhere");
  TBackupOutcome o = missing.Run();
  EXPECT_EQ(o.ExitCode, ecSourceFailed);
  EXPECT_FALSE(o.RecordStatistics);

  RunFixture badDest;
  WriteFile(badDest.root.file("file"), "x");
  badDest.task.Destination = badDest.root.file("file/below");
  EXPECT_EQ(badDest.Run().ExitCode, ecDestinationUnavailable);
}

TEST(BackupRun, FullModeClearsOnlyWhatNoEarlierSourceFilled) {
  RunFixture fx;
  // Two sources with the same last folder name into one destination per root folder name.
  WriteFile(fx.root.file("other/src/z.txt"), "zzz");
  fx.task.DestMode = 3;
  fx.task.Sources.push_back(TRunSource{fx.root.file("other/src")});
  fx.task.ClearDest = true;
  TBackupOutcome o = fx.Run();
  EXPECT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
  // The second source must not wipe what the first copied into the same folder.
  EXPECT_TRUE(QFileInfo::exists(fx.dest + "/src/a.txt"));
  EXPECT_TRUE(QFileInfo::exists(fx.dest + "/src/z.txt"));
  EXPECT_TRUE(fx.Log().contains("Overlapping directory was not deleted"));
  EXPECT_GT(ReadTimeStampFile(fx.dest), 40000.0);
}

TEST(BackupRun, CancelWhilePausedEndsWithCode5) {
  RunFixture fx;
  for (int i = 0; i < 200; ++i) WriteFile(fx.src + QStringLiteral("/many/f%1").arg(i), QByteArray(20000, 'x'));
  fx.control.SetPaused(true);
  TBackupRunner runner([&] {
    TTaskLog log(fx.host.Settings.Log);
    log.OpenLogFile(1, "run.log", false);
    TBackupOutcome o = RunBackupTask(fx.task, {}, fx.host, log);
    log.CloseLogFile(true, o.ExitCode);
    return o;
  });
  // The run resets its control at the start; pause once it runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  fx.control.SetPaused(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  fx.control.Cancel(false);
  ASSERT_TRUE(runner.Wait(20000));
  EXPECT_EQ(runner.Outcome().ExitCode, ecCancelled);
  EXPECT_FALSE(runner.Outcome().RecordStatistics);
  // No partial copy under a final or temporary name.
  for (const auto &[name, data] : Tree(fx.dest)) {
    EXPECT_FALSE(name.endsWith(".tmp")) << name.toStdString();
    EXPECT_EQ(data, ReadFile(fx.src + "/" + name)) << name.toStdString();
  }
}

TEST(BackupRun, JobEntryWithTaskFile) {
  RunFixture fx;
  fx.host.Settings.Log.DefaultLogFile = fx.logDir + "/Default.log";
  std::vector<uint32_t> events;
  fx.host.EventLog = [&](uint32_t id, const QString &) { events.push_back(id); };
  TBackupRequest req;
  req.TaskPath = fx.root.file("missing.buj");
  TBackupOutcome o = DoBackupJob(req, fx.host, {});
  EXPECT_EQ(o.ExitCode, ecTaskMissing);
  EXPECT_EQ(events, std::vector<uint32_t>{0xC000000E});
  EXPECT_TRUE(QString::fromUtf8(ReadFile(fx.logDir + "/Default.log")).contains("File not found: " + req.TaskPath));

  WriteFile(fx.task.TaskName, "[Global]\r\n");
  req.TaskPath = fx.task.TaskName;
  fx.task.LogName = "job.log";
  auto loader = [&](const QString &, TInteraction, TRunSettings &t, QString &) {
    t = fx.task;
    return true;
  };
  o = DoBackupJob(req, fx.host, loader);
  EXPECT_EQ(o.ExitCode, 0);
  EXPECT_EQ(o.CopiedCount, 3);
  EXPECT_TRUE(QFileInfo::exists(fx.logDir + "/job.log"));
  EXPECT_EQ(DoBackupJob(req, fx.host, {}).ExitCode, ecInvalidTask);
}
