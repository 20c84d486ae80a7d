#include "backup/BackupEngine.h"
#include "backup/TimeStampFile.h"
#include "model/TaskFile.h"
#include "model/Destinations.h"
#include "platform/FileName.h"
#include "platform/OwnTemporaries.h"

#include "tests/backup/RunFixture.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <set>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

TExtensionList Source(const QString &path) {
  TExtensionList dir;
  dir.SPath = dir.VPath = path;
  return dir;
}

// A small generated tree and a run of it into a destination folder.
struct RunFixture : TRunFixture {
  RunFixture() {
    WriteFile(src + "/a.txt", "alpha");
    WriteFile(src + "/sub/b.bin", QByteArray(100000, 'b'));
    WriteFile(src + "/sub/deep/c.txt", "gamma");
    QDir().mkpath(src + "/empty");
  }
};

// Relative file paths and contents below a folder, without the run's lock at its root.
std::map<QString, QByteArray> Tree(const QString &dir) {
  std::map<QString, QByteArray> m;
  QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString f = it.next();
    if (QDir(dir).relativeFilePath(f) == QString::fromUtf16(kRunLockFileName)) continue;
    m[QDir(dir).relativeFilePath(f)] = ReadFile(f);
  }
  return m;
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
  // Folder times are set after the batch of copies was renamed into the folders.
  SetMtime(fx.src + "/sub", 1000000000);
  SetMtime(fx.src + "/sub/deep", 1000000000);
  fx.task.ClearDest = true;  // a full copy rewrites every file
  o = fx.Run();
  fx.task.ClearDest = false;
  EXPECT_EQ(o.CopiedCount, 3);
  for (const char *d : {"/sub", "/sub/deep"})
    EXPECT_EQ(QFileInfo(fx.dest + d).lastModified().toSecsSinceEpoch(), 1000000000) << d;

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
  fx.task.Dirs.clear();
  EXPECT_EQ(fx.Run().ExitCode, ecInvalidTask);
  EXPECT_TRUE(fx.Log().contains("  *** Invalid task configuration: "));

  RunFixture missing;
  missing.task.Dirs[0].SPath = missing.root.file("nowhere");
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
  // Two sources into one folder (a task the file loader would not let clear, run as given;
  // two equal last folder names with one folder per root folder are refused outright).
  WriteFile(fx.root.file("other/more/z.txt"), "zzz");
  fx.task.DestMode = bmOneFolder;
  fx.task.Dirs.push_back(Source(fx.root.file("other/more")));
  fx.task.ClearDest = true;
  TBackupOutcome o = fx.Run();
  EXPECT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
  // The second source must not wipe what the first copied into the same folder.
  EXPECT_TRUE(QFileInfo::exists(fx.dest + "/a.txt"));
  EXPECT_TRUE(QFileInfo::exists(fx.dest + "/z.txt"));
  EXPECT_TRUE(fx.Log().contains("Overlapping directory was not deleted"));
  EXPECT_GT(ReadTimeStampFile(fx.dest), 40000.0);
}

TEST(BackupRun, CancelWhilePausedEndsWithCode5) {
  RunFixture fx;
  for (int i = 0; i < 200; ++i) WriteFile(fx.src + QStringLiteral("/many/f%1").arg(i), QByteArray(20000, 'x'));
  fx.control.SetPaused(true);
  // Cancelled at the known point where the paused run holds, whatever the thread timing.
  std::atomic<int> held{0};
  fx.control.SetOnHeld([&] {
    if (held++ == 0) fx.control.Cancel(false);
  });
  // The run on a thread of its own, as a runner thread holds it.
  std::future<TBackupOutcome> run = std::async(std::launch::async, [&] {
    return RunCatching([&] {
      TTaskLog log(fx.host.Settings.Log);
      log.OpenLogFile(1, "run.log", false);
      TBackupOutcome o = RunBackupTask(fx.task, {}, fx.host, log);
      log.CloseLogFile(true, o.ExitCode);
      return o;
    });
  });
  ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const TBackupOutcome outcome = run.get();
  EXPECT_EQ(held.load(), 1);
  EXPECT_EQ(outcome.ExitCode, ecCancelled);
  EXPECT_FALSE(outcome.RecordStatistics);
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

  // A real task file, read by the task model's reader.
  req.TaskPath = fx.taskPath;
  fx.task.TaskLogName = "job.log";
  fx.task.TaskProtMode = 3;
  QString error;
  ASSERT_TRUE(SaveTaskFile(fx.taskPath, fx.task, {}, &error)) << error.toStdString();
  o = DoBackupJob(req, fx.host);
  EXPECT_EQ(o.ExitCode, 0) << o.StatusText.toStdString();
  EXPECT_EQ(o.CopiedCount, 3);
  EXPECT_EQ(Tree(fx.dest), Tree(fx.src));
  EXPECT_TRUE(QFileInfo::exists(fx.logDir + "/job.log"));

  // The command line's replacement source folder takes the task's folder's place, and its
  // zip name names the run's archive.
  WriteFile(fx.root.file("other/x.txt"), "x");
  TBackupTask zipTask = fx.task;
  zipTask.Destination = fx.root.file("zipdest");
  zipTask.DestMode = bmOneZip;
  ASSERT_TRUE(SaveTaskFile(fx.taskPath, zipTask, {}, &error)) << error.toStdString();
  req.ReplSourceDir = fx.root.file("other");
  req.CmdZip = "Night.zip";
  o = DoBackupJob(req, fx.host);
  EXPECT_EQ(o.ExitCode, 0) << o.StatusText.toStdString();
  EXPECT_EQ(o.CopiedCount, 1);
  EXPECT_TRUE(QFileInfo::exists(fx.root.file("zipdest/Night.zip")));
  req.ReplSourceDir.clear();
  req.CmdZip.clear();

  // A task file without destination or sources.
  WriteFile(fx.taskPath, "[Global]\r\n");
  EXPECT_EQ(DoBackupJob(req, fx.host).ExitCode, ecInvalidTask);
}

TEST(BackupRun, FullDestinationKeepsThePreviousVersion) {
  RunFixture fx;
  QDir().mkpath(fx.dest);
  if (RunShell("mount -t tmpfs -o size=256k tmpfs '" + fx.dest.toStdString() + "' 2>/dev/null") != 0)
    GTEST_SKIP() << "mounts are refused";
  struct Unmount {
    QString d;
    ~Unmount() { RunShell("umount '" + d.toStdString() + "'"); }
  } unmount{fx.dest};
  TBackupOutcome o = fx.Run();
  ASSERT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
  // The changed file no longer fits beside its previous version.
  WriteFile(fx.src + "/sub/b.bin", QByteArray(200000, 'n'));
  SetMtime(fx.src + "/sub/b.bin", time(nullptr) + 60);
  o = fx.Run();
  EXPECT_EQ(o.ExitCode, ecCancelled);
  EXPECT_FALSE(o.RecordStatistics);
  EXPECT_TRUE(fx.Log().contains("*** Canceled because of full destination volume"));
  EXPECT_EQ(ReadFile(fx.dest + "/sub/b.bin"), QByteArray(100000, 'b'));
  EXPECT_FALSE(QFileInfo::exists(fx.dest + "/sub/b.bin.tmp"));
}

// Whether a source is on its volume is told by where the volume was mounted at the last clean
// run (the record the run hands back with the folder's counts), never by the folder being
// empty. A record of a mount that is gone (the source is a plain folder now, a stray file in
// it) refuses the folder and touches nothing; an emptied folder, with a record that holds or
// without one, never empties its backup, synchronised or cleared: exit code 3.
TEST(BackupRun, SourceVolumeIsToldByItsRecordedMountNotByEmptiness) {
  struct Case {
    const char *name;
    bool recordGone, recordHolds, stray, clear;
    int exitCode;
    bool destKept;
    const char *line;
  } cases[] = {
      {"gone-full", true, false, true, true, ecSourceFailed, true, "is not mounted at"},
      {"gone-sync", true, false, true, false, ecSourceFailed, true, "is not mounted at"},
      // An emptied folder on its own volume is what a slip in a file manager leaves: its
      // backup stays, whatever the record says.
      {"empty-on-its-volume-sync", false, true, false, false, ecSourceFailed, true, "is empty or its volume is not mounted!"},
      {"empty-on-its-volume-full", false, true, false, true, ecSourceFailed, true, "is empty or its volume is not mounted!"},
      {"empty-without-record-sync", false, false, false, false, ecSourceFailed, true, "is empty or its volume is not mounted!"},
      {"empty-without-record-full", false, false, false, true, ecSourceFailed, true, "is empty or its volume is not mounted!"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture fx;
    fx.task.ClearDest = c.clear;
    fx.task.SyncMode = c.clear ? 0 : 1;
    TBackupOutcome o = fx.Run();
    ASSERT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
    // The run hands back where the source's volume is mounted, for the task file.
    ASSERT_EQ(o.DirCounts.size(), 1u);
    const QString mount = o.DirCounts[0].MountPoint;
    ASSERT_FALSE(mount.isEmpty());
    EXPECT_TRUE(fx.src.startsWith(mount == "/" ? mount : mount + "/"));
    const auto before = Tree(fx.dest);
    QDir(fx.src).removeRecursively();
    QDir().mkpath(fx.src);
    if (c.stray) WriteFile(fx.src + "/stray.txt", "left in the mount folder");
    // A record of the source itself as a mount point: it is a plain folder now.
    fx.task.Dirs[0].MountPoint = c.recordGone ? fx.src : c.recordHolds ? mount : QString();
    o = fx.Run();
    if (c.exitCode >= 0) {
      EXPECT_EQ(o.ExitCode, c.exitCode) << fx.Log().toStdString();
    }
    auto after = Tree(fx.dest);
    auto kept = before;
    after.erase(QString::fromUtf16(kTimeStampFileName));
    kept.erase(QString::fromUtf16(kTimeStampFileName));
    if (c.destKept) {
      EXPECT_EQ(after, kept);
    } else {
      EXPECT_TRUE(after.empty()) << fx.Log().toStdString();
    }
    if (c.line) {
      EXPECT_TRUE(fx.Log().contains(QString::fromUtf8(c.line))) << fx.Log().toStdString();
    } else {
      EXPECT_FALSE(fx.Log().contains("not mounted")) << fx.Log().toStdString();
    }
  }
}

TEST(BackupRun, UnreadableFileGivesCode4AndTheRunGoesOn) {
  SKIP_UNLESS_ROOT("the run is made as another user, who cannot read the file");
  RunFixture fx;
  // The unprivileged user reaches the fixture but cannot read one file.
  ASSERT_EQ(RunShell("chmod -R a+rwX '" + fx.root.path().toStdString() + "'"), 0);
  ::chmod(fx.src.toUtf8().constData(), 0755);
  ::chmod((fx.src + "/sub/b.bin").toUtf8().constData(), 0);
  int64_t copied = -1;
  const int code = RunAsNobody([&] {
    TBackupOutcome o = fx.Run();
    return o.ExitCode * 16 + std::min(o.CopiedCount, 15);
  });
  ASSERT_GE(code, 0) << "child failed";
  copied = code % 16;
  EXPECT_EQ(code / 16, ecRunErrors) << fx.Log().toStdString();
  EXPECT_EQ(copied, 2);
  EXPECT_EQ(ReadFile(fx.dest + "/a.txt"), QByteArray("alpha"));
  EXPECT_EQ(ReadFile(fx.dest + "/sub/deep/c.txt"), QByteArray("gamma"));
  EXPECT_FALSE(QFileInfo::exists(fx.dest + "/sub/b.bin"));
  EXPECT_FALSE(QFileInfo::exists(fx.dest + "/sub/b.bin.~tmp"));
  EXPECT_TRUE(fx.Log().contains("1 error during backup")) << fx.Log().toStdString();
}

TEST(BackupRun, KilledRunIsCompletedByTheNextRun) {
  RunFixture fx;
  for (int d = 0; d < 20; ++d)
    for (int f = 0; f < 40; ++f)
      WriteFile(fx.src + QStringLiteral("/many/d%1/f%2.dat").arg(d).arg(f), QByteArray(20000 + f * 100, char('a' + d)));
  for (int b = 0; b < 4; ++b) WriteFile(fx.src + QStringLiteral("/big/b%1.dat").arg(b), QByteArray(8 << 20, char('0' + b)));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    fx.Run();
    ::_exit(0);
  }
  // Killed once a part of the tree has arrived.
  bool started = false;
  for (int i = 0; i < 2000 && !started; ++i) {
    ::usleep(10000);
    started = QDirIterator(fx.dest + "/many", QDir::Files, QDirIterator::Subdirectories).hasNext();
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(started);
  // What the killed run left under a final name is whole: the rest are its marked temporaries.
  int whole = 0;
  for (QDirIterator it(fx.dest, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
    const QString copy = it.next();
    if (IsOwnTempName(it.fileName().toUtf8().constData())) continue;
    const QString rel = copy.mid(fx.dest.size());
    if (!QFileInfo::exists(fx.src + rel)) continue;  // the run's own files beside the copies
    EXPECT_EQ(ReadFile(copy), ReadFile(fx.src + rel)) << rel.toStdString();
    ++whole;
  }
  EXPECT_GT(whole, 0);
  TBackupOutcome o = fx.Run();
  EXPECT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
  EXPECT_EQ(Tree(fx.dest), Tree(fx.src));
}

TEST(BackupRun, SelectionOfTheFolderDecidesWhatIsCopied) {
  RunFixture fx;
  WriteFile(fx.src + "/skip.tmp", "temporary");
  WriteFile(fx.src + "/sub/Arcavel.lock", "lock");
  fx.task.Dirs[0].Exclude.Add("TMP");
  fx.task.Dirs[0].SizeLimits = {szSmaller, 0, 50000};
  TBackupOutcome o = fx.Run();
  EXPECT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
  EXPECT_EQ(o.CopiedCount, 2);
  EXPECT_TRUE(QFileInfo::exists(fx.dest + "/a.txt"));
  EXPECT_FALSE(QFileInfo::exists(fx.dest + "/skip.tmp"));
  EXPECT_FALSE(QFileInfo::exists(fx.dest + "/sub/b.bin"));
  EXPECT_FALSE(QFileInfo::exists(fx.dest + "/sub/Arcavel.lock"));
  EXPECT_TRUE(fx.Log().contains("Not selected: \"skip.tmp\"")) << fx.Log().toStdString();
}

TEST(BackupRun, FullDifferentialAndIncrementalThroughTheArchiveState) {
  RunFixture fx;
  fx.task.DestMode = bmOneFolder;
  QDateTime day = QDateTime(QDate(2030, 3, 4), QTime(12, 0), Qt::UTC);
  FixedClock clock(day);
  auto run = [&](int mode) {
    clock.Set(day = day.addDays(1));
    TBackupRequest req;
    req.CmdBackupMode = mode;
    return fx.Run(req);
  };
  auto touch = [&](const QString &rel, const QByteArray &data) {
    WriteFile(fx.src + "/" + rel, data);
    SetMtime(fx.src + "/" + rel, time(nullptr) + 100);
  };
  auto names = [&] {
    std::set<QString> n;
    for (const auto &[name, data] : Tree(fx.dest))
      if (!name.startsWith("$") && name != QString::fromUtf16(kRunLockFileName)) n.insert(name);
    return n;
  };

  TBackupOutcome o = run(1);  // full: everything, archive bits reset
  ASSERT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
  EXPECT_EQ(o.CopiedCount, 3);
  EXPECT_TRUE(QFileInfo::exists(fx.dest + "/$TimeStamp.arcavelu"));

  touch("a.txt", "alpha 2");
  o = run(2);  // differential: what changed since the full backup, into an emptied folder
  EXPECT_EQ(o.CopiedCount, 1) << fx.Log().toStdString();
  EXPECT_EQ(names(), std::set<QString>{"a.txt"});
  touch("sub/deep/c.txt", "gamma 2");
  o = run(2);
  EXPECT_EQ(o.CopiedCount, 2);
  EXPECT_EQ(names(), (std::set<QString>{"a.txt", "sub/deep/c.txt"}));

  o = run(3);  // incremental: the same two, and now their bits are reset
  EXPECT_EQ(o.CopiedCount, 2);
  touch("sub/b.bin", "beta 2");
  o = run(3);
  EXPECT_EQ(o.CopiedCount, 1);
  EXPECT_EQ(names(), std::set<QString>{"sub/b.bin"});
  EXPECT_EQ(ReadFile(fx.dest + "/sub/b.bin"), QByteArray("beta 2"));

  // A second partial run on the same day adds to the folder instead of emptying it.
  touch("a.txt", "alpha three");
  TBackupRequest req;
  req.CmdBackupMode = 3;
  o = fx.Run(req);
  EXPECT_EQ(o.CopiedCount, 1);
  EXPECT_EQ(names(), (std::set<QString>{"a.txt", "sub/b.bin"}));
}

// A copy over an old version, in every log and with or without keeping the old one: the new
// one under the name, the old one under its version name with its content (one kept by an
// earlier run gives way to it), and in the normal log the rename told right before the copy.
TEST(BackupRun, ReplacedFilesKeepTheirOldVersionInEveryLog) {
  for (const int logMode : {2, 3})
    for (const bool keep : {true, false}) {
      SCOPED_TRACE(logMode == 2 ? "normal log" : "verbose log");
      SCOPED_TRACE(keep ? "old versions kept" : "old versions not kept");
      RunFixture fx;
      fx.logMode = logMode;
      fx.task.BakFiles = keep;
      fx.task.BakSec.FileSuffix = "bak";
      ASSERT_EQ(fx.Run().ExitCode, 0);
      WriteFile(fx.dest + "/sub/deep/c.bak.txt", "kept before");
      ASSERT_TRUE(QFile::remove(fx.logDir + "/run.log"));
      for (const char *name : {"/a.txt", "/sub/b.bin", "/sub/deep/c.txt"}) {
        WriteFile(fx.src + name, QByteArray("new ") + name);
        SetMtime(fx.src + name, time(nullptr) + 100);
      }
      const TBackupOutcome o = fx.Run();
      ASSERT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
      EXPECT_EQ(o.CopiedCount, 3);
      std::map<QString, QByteArray> expected = {{"a.txt", "new /a.txt"},
                                                {"sub/b.bin", "new /sub/b.bin"},
                                                {"sub/deep/c.txt", "new /sub/deep/c.txt"},
                                                {"sub/deep/c.bak.txt", "kept before"}};
      if (keep) {
        expected["a.bak.txt"] = "alpha";
        expected["sub/b.bak.bin"] = QByteArray(100000, 'b');
        expected["sub/deep/c.bak.txt"] = "gamma";
      }
      EXPECT_EQ(Tree(fx.dest), expected);
      if (logMode != 2) continue;
      QStringList told;
      for (const QString &line : fx.Log().split(u'\n'))
        if (line.contains("was renamed") || line.contains("Copied:")) told << line.trimmed();
      QStringList want;
      for (const QString name : {"sub/deep/c.txt", "sub/b.bin", "a.txt"}) {
        if (keep) {
          const QString base = name.section(u'.', 0, 0), ext = name.section(u'.', 1);
          want << QString("File was renamed: \"%1/%2\" to \"%1/%3.bak.%4\"").arg(fx.dest, name, base, ext);
        }
        want << QString("Copied: \"%1\" (U)").arg(name);
      }
      EXPECT_EQ(told.join(u'\n').toStdString(), want.join(u'\n').toStdString());
    }
}

// A file found up to date is still looked after: its old versions past the age the task keeps
// them go, and a run that resets archive bits resets its bit; in either log.
TEST(BackupRun, UpToDateFilesLoseAgedOldVersionsAndTheirArchiveBits) {
  for (const int logMode : {2, 3}) {
    SCOPED_TRACE(logMode == 2 ? "normal log" : "verbose log");
    RunFixture fx;
    fx.logMode = logMode;
    ASSERT_EQ(fx.Run().ExitCode, 0) << fx.Log().toStdString();
    fx.task.BakFiles = true;
    fx.task.BakSec.FileSuffix = "bak";
    fx.task.BakSec.AgeInWeeks = 1;
    fx.task.ArchBit = true;
    WriteFile(fx.dest + "/a.bak.txt", "aged");
    SetMtime(fx.dest + "/a.bak.txt", time(nullptr) - 30 * 86400);
    WriteFile(fx.dest + "/sub/deep/c.bak.txt", "young");
    TBackupOutcome o = fx.Run();
    ASSERT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
    EXPECT_EQ(o.CopiedCount, 0);
    EXPECT_EQ(Tree(fx.dest), (std::map<QString, QByteArray>{{"a.txt", "alpha"},
                                                            {"sub/b.bin", QByteArray(100000, 'b')},
                                                            {"sub/deep/c.txt", "gamma"},
                                                            {"sub/deep/c.bak.txt", "young"}}));
    // Only files whose archive bit is set are copied now: none is left.
    ASSERT_TRUE(QDir(fx.dest).removeRecursively());
    fx.task.BakFiles = false;
    fx.task.ArchBit = false;
    fx.task.UseArch = fx.task.OnlyArch = true;
    o = fx.Run();
    ASSERT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
    EXPECT_EQ(o.CopiedCount, 0) << fx.Log().toStdString();
  }
}

TEST(BackupRun, OldVersionsAreKeptNumberedOrDated) {
  RunFixture fx;
  fx.task.BakFiles = true;
  fx.task.BakSec.FileSuffix = "bak#";
  fx.task.BakSec.MaxHist = 3;
  auto change = [&](int v) {
    WriteFile(fx.src + "/a.txt", "version " + QByteArray::number(v));
    SetMtime(fx.src + "/a.txt", time(nullptr) + 100 * v);
  };
  for (int v = 1; v <= 5; ++v) {
    change(v);
    ASSERT_EQ(fx.Run().ExitCode, 0) << fx.Log().toStdString();
  }
  EXPECT_EQ(ReadFile(fx.dest + "/a.txt"), QByteArray("version 5"));
  EXPECT_EQ(ReadFile(fx.dest + "/a.bak01.txt"), QByteArray("version 4"));
  EXPECT_EQ(ReadFile(fx.dest + "/a.bak02.txt"), QByteArray("version 3"));
  EXPECT_EQ(ReadFile(fx.dest + "/a.bak03.txt"), QByteArray("version 2"));
  EXPECT_FALSE(QFileInfo::exists(fx.dest + "/a.bak04.txt"));

  // Lowering the maximum drops the versions beyond it.
  fx.task.BakSec.MaxHist = 2;
  change(6);
  ASSERT_EQ(fx.Run().ExitCode, 0);
  EXPECT_EQ(ReadFile(fx.dest + "/a.bak01.txt"), QByteArray("version 5"));
  EXPECT_EQ(ReadFile(fx.dest + "/a.bak02.txt"), QByteArray("version 4"));
  EXPECT_FALSE(QFileInfo::exists(fx.dest + "/a.bak03.txt"));

  // One dated copy in a security subfolder, named by the old version's time.
  fx.task.BakSec = TSecSettings();
  fx.task.BakSec.DirMode = sdSubDir;
  fx.task.BakSec.DirPrefix = "~";
  fx.task.BakSec.DirSuffix = "bak";
  fx.task.BakSec.FileSuffix = "%fdate%";
  const QDateTime oldTime = QFileInfo(fx.dest + "/a.txt").lastModified().toUTC();
  change(7);
  ASSERT_EQ(fx.Run().ExitCode, 0) << fx.Log().toStdString();
  const QString dated = fx.dest + "/~bak/a." + oldTime.toString("yyyy-MM-dd-hh-mm") + ".txt";
  EXPECT_EQ(ReadFile(dated), QByteArray("version 6")) << dated.toStdString();
  EXPECT_EQ(ReadFile(fx.dest + "/a.txt"), QByteArray("version 7"));

  // Without a file suffix the old version keeps its name inside the folder.
  fx.task.BakSec.FileSuffix.clear();
  change(8);
  ASSERT_EQ(fx.Run().ExitCode, 0);
  EXPECT_EQ(ReadFile(fx.dest + "/~bak/a.txt"), QByteArray("version 7"));
}

TEST(BackupRun, QuietRunWithoutItsPasswordEndsAtOnce) {
  RunFixture fx;
  fx.task.Encrypt = 1;
  TBackupRequest req;
  req.InterAct = iaQuiet;
  std::vector<uint32_t> events;
  fx.host.EventLog = [&](uint32_t id, const QString &) { events.push_back(id); };
  TBackupOutcome o = fx.Run(req);
  EXPECT_NE(o.ExitCode, 0);
  EXPECT_EQ(o.ExitCode, ecInvalidTask);
  EXPECT_FALSE(o.RecordStatistics);
  EXPECT_EQ(events.size(), 1u);
  EXPECT_TRUE(fx.Log().contains("  *** No encryption password specified!")) << fx.Log().toStdString();
  EXPECT_FALSE(QFileInfo::exists(fx.dest));

  // A stored password never reaches the log.
  fx.task.FixPassword = true;
  fx.task.CryptPwd = "Secret-Pw-4711";
  fx.Run(req);
  EXPECT_FALSE(fx.Log().contains("Secret-Pw-4711"));
}

TEST(BackupRun, ProgramsBeforeAndAfterTheBackup) {
  RunFixture fx;
  WriteFile(fx.root.file("fail.sh"), "exit 7\n");
  WriteFile(fx.root.file("after.sh"), "echo \"$1\" >> \"$(dirname \"$0\")/after.txt\"\n");
  fx.task.BuPreCmd = TExternalProg{"fail.sh", 1, 0x2000};
  TBackupOutcome o = fx.Run();
  EXPECT_EQ(o.ExitCode, ecRunErrors);
  EXPECT_FALSE(QFileInfo::exists(fx.dest + "/a.txt"));
  EXPECT_TRUE(fx.Log().contains("Returned errorlevel = 7")) << fx.Log().toStdString();

  fx.task.BuPreCmd = TExternalProg{};
  fx.task.BuPostCmd = TExternalProg{"after.sh %status%", 4, 0x2000};  // not when nothing was copied
  o = fx.Run();
  EXPECT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
  EXPECT_EQ(ReadFile(fx.root.file("after.txt")), QByteArray("0\n"));
  o = fx.Run();
  EXPECT_EQ(o.CopiedCount, 0);
  EXPECT_EQ(ReadFile(fx.root.file("after.txt")), QByteArray("0\n"));
  EXPECT_TRUE(fx.Log().contains("  ### External program after backup was skipped [0]"));

  // A program that is not found lets the backup run; the status says so, the exit code is the
  // backup's.
  fx.task.BuPostCmd = TExternalProg{"missing-program-xyz", 0, 0x2000};
  o = fx.Run();
  EXPECT_EQ(o.ExitCode, ecSuccess);
  EXPECT_TRUE(o.StatusText.contains("(External program failed)")) << o.StatusText.toStdString();
}

TEST(BackupRun, LinkedFoldersAreRecordedWalkedOrSkipped) {
  RunFixture fx;
  WriteFile(fx.root.file("elsewhere/x.txt"), "outside");
  ASSERT_EQ(::symlink(fx.root.file("elsewhere").toUtf8().constData(), (fx.src + "/sub/Docs.old").toUtf8().constData()), 0);
  ASSERT_EQ(::symlink(fx.src.toUtf8().constData(), (fx.src + "/loop").toUtf8().constData()), 0);

  // Links only logged (the default).
  TBackupOutcome o = fx.Run();
  EXPECT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
  EXPECT_FALSE(QFileInfo::exists(fx.dest + "/sub/Docs.old"));
  EXPECT_FALSE(QFileInfo::exists(fx.dest + "/sub/Docs.arcavellink"));

  // Recorded: a link-information file in the link's place.
  fx.task.IgnoreJunctions = false;
  o = fx.Run();
  EXPECT_EQ(ReadFile(fx.dest + "/sub/Docs.arcavellink"),
            QByteArray("\xEF\xBB\xBF# Junction\r\n") + fx.root.file("elsewhere").toUtf8() + "\r\n2\r\n");
  EXPECT_TRUE(fx.Log().contains(" - write info"));

  // Walked; the link back to the source root is skipped as recursive.
  fx.task.UseJunctions = true;
  o = fx.Run();
  EXPECT_EQ(o.ExitCode, 0);
  EXPECT_EQ(ReadFile(fx.dest + "/sub/Docs.old/x.txt"), QByteArray("outside"));
  EXPECT_FALSE(QFileInfo::exists(fx.dest + "/loop"));
  EXPECT_TRUE(fx.Log().contains("recursive (skipped)")) << fx.Log().toStdString();
}

TEST(BackupRun, IncludedSubfoldersAreFoundBelowUnselectedOnes) {
  RunFixture fx;
  fx.task.Dirs[0].IncludeDirs = true;
  fx.task.Dirs[0].SubDirList.Add(fx.src + "/sub/deep/");
  TBackupOutcome o = fx.Run();
  EXPECT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
  // The source folder's own files are not on an include list.
  EXPECT_FALSE(QFileInfo::exists(fx.dest + "/a.txt"));
  EXPECT_TRUE(QFileInfo::exists(fx.dest + "/sub/deep/c.txt"));
  EXPECT_FALSE(QFileInfo::exists(fx.dest + "/sub/b.bin"));
}

TEST(BackupRun, ClearingRemovesLinksAndReadOnlyFilesButNothingOutside) {
  RunFixture fx;
  fx.task.ClearDest = true;
  WriteFile(fx.dest + "/old/stale.txt", "stale");
  WriteFile(fx.dest + "/locked.txt", "read-only");
  ::chmod((fx.dest + "/locked.txt").toUtf8().constData(), 0444);
  WriteFile(fx.root.file("outside/keep.txt"), "keep");
  ASSERT_EQ(::symlink(fx.root.file("outside").toUtf8().constData(), (fx.dest + "/old/link").toUtf8().constData()), 0);
  TBackupOutcome o = fx.Run();
  EXPECT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
  EXPECT_FALSE(QFileInfo::exists(fx.dest + "/old"));
  EXPECT_FALSE(QFileInfo::exists(fx.dest + "/locked.txt"));
  EXPECT_EQ(ReadFile(fx.root.file("outside/keep.txt")), QByteArray("keep"));
  EXPECT_EQ(o.DeletedCount, 3);
  EXPECT_EQ(Tree(fx.dest).count("a.txt"), 1u);
}

TEST(BackupRun, GzipCopiesPassGzipAndReplaceThePlainOnes) {
  REQUIRE_TOOL("gzip");
  RunFixture fx;
  ASSERT_EQ(fx.Run().ExitCode, 0);
  ASSERT_TRUE(QFileInfo::exists(fx.dest + "/a.txt"));
  fx.task.Compress = true;
  TBackupOutcome o = fx.Run();
  EXPECT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
  EXPECT_EQ(o.CopiedCount, 3);
  for (const char *rel : {"a.txt", "sub/b.bin", "sub/deep/c.txt"}) {
    const std::string gz = (fx.dest + "/" + rel + ".gz").toStdString();
    std::string out;
    EXPECT_EQ(RunShell("gzip -t '" + gz + "'", &out), 0) << rel << out;
    EXPECT_EQ(RunShell("gzip -dc '" + gz + "' | cmp - '" + (fx.src + "/" + rel).toStdString() + "'", &out), 0) << rel;
    // The plain copy goes once the compressed one exists.
    EXPECT_FALSE(QFileInfo::exists(fx.dest + "/" + rel)) << rel;
  }
  o = fx.Run();
  EXPECT_EQ(o.CopiedCount, 0) << fx.Log().toStdString();
}

TEST(BackupRun, EncryptedCopiesDecryptToTheSource) {
  REQUIRE_TOOL("openssl");
  RunFixture fx;
  fx.task.Encrypt = 1;
  fx.task.FixPassword = true;
  fx.task.CryptPwd = "short pw";
  TBackupOutcome o = fx.Run();
  EXPECT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
  for (const char *rel : {"a.txt", "sub/b.bin"}) {
    const QByteArray enc = ReadFile(fx.dest + "/" + rel + ".enc");
    ASSERT_GT(enc.size(), 10);
    EXPECT_EQ(enc.left(3), QByteArray("ZVE"));
    WriteFile(fx.root.file("stream"), enc.mid(10));
    std::string out;
    ASSERT_EQ(RunShell("/usr/bin/python3 " + SourceDir().toStdString() + "/tests/copyengine/aes_reference.py decrypt 1 " +
                           QByteArray("short pw").toHex().toStdString() + " '" + fx.root.file("stream").toStdString() +
                           "' '" + fx.root.file("plain").toStdString() + "'",
                       &out),
              0)
        << out;
    EXPECT_EQ(ReadFile(fx.root.file("plain")), ReadFile(fx.src + "/" + rel)) << rel;
  }
  EXPECT_TRUE(fx.Log().contains("(Encrypted)"));
  EXPECT_FALSE(fx.Log().contains("short pw"));
  EXPECT_EQ(fx.Run().CopiedCount, 0);
}

TEST(BackupRun, SourceHeadingLines) {
  RunFixture fx;
  fx.task.Dirs.push_back(Source(fx.root.file("skipped")));
  fx.task.Dirs.back().Selected = false;
  ASSERT_EQ(fx.Run().ExitCode, 0);
  const QString log = fx.Log();
  // From level 2 on the folder's selection follows its heading.
  EXPECT_TRUE(log.contains("  1st Directory: \r\n    Source: " + fx.src + "\r\n    Filter: [all]\r\n    Dest.: " + fx.dest))
      << log.toStdString();
  EXPECT_TRUE(log.contains("  2nd Directory: Not selected: \"" + fx.root.file("skipped") + "\""));
}

TEST(BackupRun, ManySmallFilesGoThroughSeveralSyncBatches) {
  // More files than one sync batch holds: batches are synced while the walk goes on, copies run
  // side by side, and every copy ends under its name with nothing temporary left.
  RunFixture fx;
  for (int d = 0; d < 3; ++d)
    for (int f = 0; f < 1500; ++f)
      WriteFile(fx.src + QStringLiteral("/many%1/f%2.txt").arg(d).arg(f), QByteArray::number(d * 10000 + f));
  TBackupOutcome o = fx.Run();
  EXPECT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
  EXPECT_EQ(o.CopiedCount, 3 + 4500);
  EXPECT_EQ(Tree(fx.dest), Tree(fx.src));
  o = fx.Run();
  EXPECT_EQ(o.CopiedCount, 0);
}

namespace arcavel::test {

// Sources of a plain copy go to the trash once their copies stand, a name of bytes that are no
// UTF-8 too. A source that changed after its copy keeps its place, and the failure is an error
// line that a log of errors and copies shows, not a count without a reason.
TEST(BackupRun, DeletedSourcesOfPlainCopiesAndASourceTheTrashCannotTake) {
  TRunFixture fx;
  WriteFile(fx.src + "/a.txt", "a");
  WriteFile(fx.src + "/sub/b.txt", "b");
  WriteFile(fx.src + "/kept/changed.txt", "c");
  const QByteArray raw = FileNameToBytes(fx.src) + "/r\xff\xfe";
  {
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "r", 1), 1);
    ::close(fd);
  }
  fx.host.SourceFolderOpen = [&](const QString &dir) {
    if (dir == fx.src + "/kept") WriteFile(fx.src + "/kept/changed.txt", "c, later");
  };
  fx.task.DeleteFile = true;
  fx.task.DelSourceDelDir = 1;
  fx.logMode = 2;
  const TBackupOutcome o = fx.Run();
  EXPECT_NE(o.ExitCode, 0);
  EXPECT_EQ(ReadFile(fx.dest + "/a.txt"), "a");
  EXPECT_EQ(ReadFile(fx.dest + "/sub/b.txt"), "b");
  EXPECT_FALSE(QFileInfo::exists(fx.src + "/a.txt"));
  EXPECT_FALSE(QFileInfo::exists(fx.src + "/sub"));
  struct stat st;
  EXPECT_NE(::lstat(raw.constData(), &st), 0) << "a name that is no UTF-8 goes to the trash too";
  EXPECT_EQ(::lstat((FileNameToBytes(fx.dest) + "/r\xff\xfe").constData(), &st), 0);
  EXPECT_EQ(ReadFile(fx.src + "/kept/changed.txt"), "c, later");
  EXPECT_TRUE(fx.Log().contains("*** Could not delete source file: " + fx.src + "/kept/changed.txt"))
      << fx.Log().toStdString();
}

}  // namespace arcavel::test
