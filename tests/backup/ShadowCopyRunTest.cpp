// Backup runs with a shadow copy on a loop-mounted btrfs image: files changed after the snapshot
// are backed up in their snapshot state (and at the next run in their new one), nested
// subvolumes are read live with a warning, the snapshot folder is never backed up, no snapshot
// outlives a run or a killed run, and a file system without snapshots is backed up live.

#include "backup/BackupEngine.h"
#include "tests/backup/RunFixture.h"
#include "tests/support/BtrfsImage.h"
#include "tests/support/KilledChild.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <csignal>
#include <ctime>
#include <stdexcept>

namespace arcavel {
namespace {

using namespace test;

std::string Q(const QString &s) { return TTestMount::Quoted(s); }

// A task with a shadow copy that backs up a source folder into a folder outside it.
struct VssFixture : test::TRunFixture {
  explicit VssFixture(const QString &source) : test::TRunFixture(source) {
    task.UseVss = true;
    task.UserZipName = QStringLiteral("Backup");
    host.Settings.VssLog = true;
  }
  QByteArray SessionLog() const { return ReadFile(logDir + "/ArcavelVss.log"); }
  // What the backup holds of a source file (rel below the source).
  QByteArray Stored(const QString &rel) const {
    if (task.DestMode < 4) {
      const QString path = dest + u'/' + rel;
      return QFileInfo::exists(path) ? ReadFile(path) : QByteArray("<missing>");
    }
    std::string out;
    if (RunShell("unzip -p " + Q(dest + "/Backup.zip") + " " + Q(u'*' + rel), &out) != 0) return "<missing>";
    return QByteArray::fromStdString(out);
  }
};

// The run's log names the deletion of its snapshot, and no snapshot is left.
void ExpectSnapshotDeleted(const VssFixture &fx, const TTestMount &fs) {
  EXPECT_TRUE(fx.Log().contains(QStringLiteral("  ### Deleting the snapshot of ")))
      << fx.Log().toStdString();
  EXPECT_TRUE(NoSnapshotLeft(fs));
}

// The source is the root of the btrfs file system (where the snapshot folder lives), with a
// nested subvolume.
void FillSource(const TTestMount &fs) {
  WriteFile(fs.File(QStringLiteral("doc.txt")), "before");
  WriteFile(fs.File(QStringLiteral("sub/c.txt")), "gamma");
  std::string out;
  ASSERT_EQ(RunShell("btrfs subvolume create " + Q(fs.File(QStringLiteral("nested"))), &out), 0) << out;
  WriteFile(fs.File(QStringLiteral("nested/x.txt")), "x");
}

TEST(ShadowCopyRun, FilesChangedAfterTheSnapshotAreBackedUpInTheirSnapshotState) {
  struct Case {
    const char *name;
    int destMode;
    bool archiveBit;
  } cases[] = {
      {"separate files, times compared", 2, false},
      {"separate files, archive bit", 2, true},
      {"one zip archive", 4, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.destMode >= 4) {
      REQUIRE_TOOL("unzip");
    }
    TTestMount fs = TTestMount::Btrfs();
    REQUIRE_MOUNT(fs);
    FillSource(fs);
    VssFixture fx(fs.Path());
    fx.task.DestMode = TBackupMethod(c.destMode);
    fx.task.UseArch = fx.task.ArchBit = c.archiveBit;
    const QString doc = fs.File(QStringLiteral("doc.txt"));
    const time_t later = std::time(nullptr) + 120;
    int ready = 0;
    fx.host.ShadowCopyReady = [&] {
      ++ready;
      EXPECT_FALSE(SnapshotStoreEntries(fs).isEmpty());
      // Another program rewrites a file in place and adds one while the backup runs.
      WriteFile(doc, "after, and longer");
      SetMtime(doc, later);
      WriteFile(fs.File(QStringLiteral("new.txt")), "new");
    };

    TBackupOutcome o = fx.Run();
    const QString log = fx.Log();
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(o.ExitCode, 0) << log.toStdString();
    EXPECT_EQ(o.ErrorTotal, 0);
    EXPECT_EQ(o.WarningTotal, 1) << "files of the nested subvolume were read live";
    EXPECT_EQ(fx.Stored(QStringLiteral("doc.txt")), QByteArray("before"));
    EXPECT_EQ(fx.Stored(QStringLiteral("new.txt")), QByteArray("<missing>"));
    EXPECT_EQ(fx.Stored(QStringLiteral("sub/c.txt")), QByteArray("gamma"));
    EXPECT_EQ(fx.Stored(QStringLiteral("nested/x.txt")), QByteArray("x"));
    if (c.destMode < 4) {
      EXPECT_FALSE(QFileInfo::exists(fx.dest + "/.arcavel-snapshots"));
      EXPECT_LT(QFileInfo(fx.dest + "/doc.txt").lastModified().toSecsSinceEpoch(), qint64(later))
          << "the copy carries the time of the state it holds";
    } else {
      std::string names;
      RunShell("unzip -Z1 " + Q(fx.dest + "/Backup.zip"), &names);
      EXPECT_EQ(names.find(".arcavel-snapshots"), std::string::npos) << names;
    }
    EXPECT_TRUE(log.contains(QStringLiteral("  ### Creating a snapshot of ") + fs.Path()))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("  ### Snapshot was created: ") +
                             fs.File(QStringLiteral(".arcavel-snapshots/"))));
    EXPECT_TRUE(log.contains(fs.File(QStringLiteral("nested")))) << "the nested subvolume is named";
    EXPECT_TRUE(log.contains(QStringLiteral("  ### Deleting the snapshot of ") + fs.Path()));
    EXPECT_LT(log.indexOf(QStringLiteral("Deleting the snapshot of")), log.indexOf(QStringLiteral("  ==> End: ")))
        << "the snapshot goes before the end of the run";
    EXPECT_TRUE(fx.SessionLog().contains("Snapshot set successfully created"));
    EXPECT_TRUE(NoSnapshotLeft(fs));

    // The next run sees the change that the snapshot did not hold.
    fx.host.ShadowCopyReady = nullptr;
    o = fx.Run();
    EXPECT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
    EXPECT_EQ(fx.Stored(QStringLiteral("doc.txt")), QByteArray("after, and longer"));
    EXPECT_EQ(fx.Stored(QStringLiteral("new.txt")), QByteArray("new"));
    if (c.destMode < 4) {
      EXPECT_EQ(o.CopiedCount, 2) << fx.Log().toStdString();
      // And then nothing: what a run records is the state it copied, read through a snapshot.
      o = fx.Run();
      EXPECT_EQ(o.CopiedCount, 0) << fx.Log().toStdString();
    }
    EXPECT_TRUE(NoSnapshotLeft(fs));
  }
}

TEST(ShadowCopyRun, CancelledFailedAndAbortedRunsLeaveNoSnapshot) {
  TTestMount fs = TTestMount::Btrfs();
  REQUIRE_MOUNT(fs);
  WriteFile(fs.File(QStringLiteral("data/a.txt")), "a");
  {
    VssFixture fx(fs.File(QStringLiteral("data")));
    fx.host.ShadowCopyReady = [&] { fx.control.Cancel(false); };
    const TBackupOutcome o = fx.Run();
    EXPECT_EQ(o.ExitCode, ecCancelled) << fx.Log().toStdString();
    ExpectSnapshotDeleted(fx, fs);
  }
  {
    // The destination cannot be reached: the run ends early, the snapshot still goes.
    VssFixture fx(fs.File(QStringLiteral("data")));
    fx.task.Destination = QStringLiteral("/dev/null/folder");  // below a file: never a folder
    const TBackupOutcome o = fx.Run();
    EXPECT_EQ(o.ExitCode, ecDestinationUnavailable) << fx.Log().toStdString();
    ExpectSnapshotDeleted(fx, fs);
  }
  {
    // An exception that leaves the run: the snapshot goes with the run, its line still logged.
    VssFixture fx(fs.File(QStringLiteral("data")));
    fx.host.ShadowCopyReady = [] { throw std::runtime_error("unexpected"); };
    EXPECT_THROW(fx.Run(), std::runtime_error);
    ExpectSnapshotDeleted(fx, fs);
  }
}

TEST(ShadowCopyRun, SnapshotOfAKilledRunIsGoneAfterTheNextRun) {
  TTestMount fs = TTestMount::Btrfs();
  REQUIRE_MOUNT(fs);
  WriteFile(fs.File(QStringLiteral("data/a.txt")), "a");
  VssFixture fx(fs.File(QStringLiteral("data")));
  const char answer = AnswerThenKill([&](int ready) {
    fx.host.ShadowCopyReady = [&] {
      const char ok = '1';
      if (::write(ready, &ok, 1) != 1) ::_exit(2);
      ::sleep(60);  // holds the snapshot until it is killed
      ::_exit(3);
    };
    fx.Run();
  });
  ASSERT_EQ(answer, '1') << "the child's run made no snapshot: " << fx.Log().toStdString();
  const QStringList left = SnapshotStoreEntries(fs);
  ASSERT_EQ(left.size(), 1);

  const TBackupOutcome o = fx.Run();
  EXPECT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
  EXPECT_EQ(ReadFile(fx.dest + "/a.txt"), QByteArray("a"));
  EXPECT_TRUE(fx.SessionLog().contains(
      QStringLiteral("- Removing stale snapshot \"%1\"").arg(fs.File(QStringLiteral(".arcavel-snapshots/")) + left[0]).toUtf8()))
      << fx.SessionLog().toStdString();
  EXPECT_TRUE(NoSnapshotLeft(fs));
}

TEST(ShadowCopyRun, WithoutSnapshotsTheRunBacksUpLiveFiles) {
  TTestMount tmp = TTestMount::Tmpfs();
  REQUIRE_MOUNT(tmp);
  WriteFile(tmp.File(QStringLiteral("a.txt")), "alpha");
  WriteFile(tmp.File(QStringLiteral("sub/b.txt")), "beta");
  VssFixture fx(tmp.Path());
  bool ready = false;
  fx.host.ShadowCopyReady = [&] { ready = true; };
  const TBackupOutcome o = fx.Run();
  const QString log = fx.Log();
  EXPECT_EQ(o.ExitCode, 0) << log.toStdString();
  EXPECT_EQ(o.ErrorTotal + o.WarningTotal, 0);
  EXPECT_EQ(o.CopiedCount, 2);
  EXPECT_FALSE(ready);
  EXPECT_EQ(ReadFile(fx.dest + "/a.txt"), QByteArray("alpha"));
  EXPECT_EQ(ReadFile(fx.dest + "/sub/b.txt"), QByteArray("beta"));
  EXPECT_TRUE(log.contains(QStringLiteral("  *** Creating the snapshot of ") + tmp.Path() +
                           QStringLiteral(" failed!")))
      << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("  ### Snapshots are not available for \"") + tmp.Path()));
  EXPECT_FALSE(log.contains(QStringLiteral("Deleting the snapshot of")));
  EXPECT_TRUE(log.contains(QStringLiteral("  Status: OK")));
}

}  // namespace
}  // namespace arcavel
