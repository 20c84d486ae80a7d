// The synchronisation step inside a backup run: before or after the backup of each folder.

#include "backup/BackupEngine.h"

#include "tests/backup/RunFixture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

struct SyncRunFixture : TRunFixture {
  SyncRunFixture() {
    WriteFile(src + "/a.txt", "alpha");
    WriteFile(src + "/sub/b.txt", "beta");
    task.SyncMode = 1;
  }
};

TEST(SyncRun, FileDeletedInTheSourceGoesAtTheDestination) {
  for (const bool before : {false, true}) {
    SyncRunFixture f;
    f.task.SyncBefore = before;
    ASSERT_EQ(f.Run().ExitCode, 0) << f.Log().toStdString();
    ASSERT_TRUE(QFile::exists(f.dest + "/sub/b.txt"));
    QFile::remove(f.src + "/sub/b.txt");
    const TBackupOutcome o = f.Run();
    EXPECT_EQ(o.ExitCode, 0) << f.Log().toStdString();
    EXPECT_FALSE(QFile::exists(f.dest + "/sub/b.txt")) << before;
    EXPECT_TRUE(QFile::exists(f.dest + "/a.txt"));
    EXPECT_TRUE(o.SummaryText.contains("Synchronization: 1 file deleted")) << o.SummaryText.toStdString();
    const QString log = f.Log();
    const qsizetype sync = log.lastIndexOf("->  Synchronize: " + f.dest);
    const qsizetype backup = log.lastIndexOf("->  Data backup");
    ASSERT_GE(sync, 0) << log.toStdString();
    ASSERT_GE(backup, 0);
    EXPECT_EQ(sync < backup, before) << log.toStdString();
  }
}

// A copy whose name the task changes (here: lower-case names) is the copy the
// synchronisation derives from the source: it stays, in this run and the next.
TEST(SyncRun, CopiesOfThisRunStay) {
  SyncRunFixture f;
  WriteFile(f.src + "/Mixed.TXT", "m");
  f.task.FnMode = 1;
  const TBackupOutcome o = f.Run();
  EXPECT_EQ(o.ExitCode, 0) << f.Log().toStdString();
  EXPECT_EQ(ReadFile(f.dest + "/mixed.txt"), "m");
  EXPECT_FALSE(QDir(f.dest).entryList(QDir::Files).contains("Mixed.TXT"));
  // And the next run, which copies nothing, keeps it too.
  EXPECT_EQ(f.Run().ExitCode, 0);
  EXPECT_TRUE(QFile::exists(f.dest + "/mixed.txt"));
  EXPECT_FALSE(f.Log().contains("File was deleted")) << f.Log().toStdString();
}

TEST(SyncRun, NoSynchronisationWithSeveralSourcesInOneFolder) {
  SyncRunFixture f;
  WriteFile(f.root.file("src2/c.txt"), "c");
  TExtensionList dir;
  dir.SPath = dir.VPath = f.root.file("src2");
  f.task.Dirs.push_back(dir);
  WriteFile(f.dest + "/foreign.txt", "stays");
  const TBackupOutcome o = f.Run();
  EXPECT_EQ(o.ExitCode, 0) << f.Log().toStdString();
  EXPECT_TRUE(QFile::exists(f.dest + "/foreign.txt"));
  // The head lines name the task's setting; no folder is synchronised.
  EXPECT_FALSE(f.Log().contains("->  Synchronize")) << f.Log().toStdString();
}

}  // namespace
