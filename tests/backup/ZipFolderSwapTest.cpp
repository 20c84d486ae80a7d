// Root writes zip archives into a folder of another user's (uid 65534), who swaps the folder for
// a link to a folder of root's while the run works in it: before the run, once an archive is
// complete and before it takes its name, or between the archives of two sources. Nothing
// appears, changes or goes in root's folder (which holds files of the archives' names), the
// archive's parts go with the folder they were written in, and the run says why it failed.

#include "backup/BackupEngine.h"
#include "platform/OwnTemporaries.h"
#include "tests/backup/RunFixture.h"
#include "tests/support/FolderSwap.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UserStateEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace arcavel;

namespace {

enum class When { BeforeRun, AtPlacement, AfterFirstArchive };

struct TRow {
  const char *Name;
  When Swap;
  bool Split = false;      // segments of 64 KiB
  bool Numbered = false;   // numbered copies, over the archive of an earlier run
  bool PerSource = false;  // one archive per source folder, two sources
  const char *Line = nullptr;
  bool PerFolder = false;  // one archive per folder of the walk
};

// Names of the program's own temporaries in dir and below.
QStringList OwnTemporaries(const QString &dir) {
  QStringList found;
  QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString f = it.next();
    if (IsOwnTempName(QFile::encodeName(it.fileName()).constData())) found << f;
  }
  return found;
}

}  // namespace

TEST(ZipFolderSwap, RootsFolderGetsNothingAndThePartsGoWithTheirFolder) {
  const TRow rows[] = {
      {"swapped before the run", When::BeforeRun, false, false, false, "Symbolic link"},
      {"one archive, swapped before it takes its name", When::AtPlacement, false, false, false,
       "Could not rename temporary file"},
      {"split archive, swapped before it takes its name", When::AtPlacement, true, false, false,
       "Could not rename temporary file"},
      {"numbered copies over an earlier archive, swapped before it takes its name", When::AtPlacement, false, true,
       false, "Could not rename temporary file"},
      {"archive per source, swapped after the first took its name", When::AfterFirstArchive, false, false, true,
       "Could not rename temporary file"},
      {"archive per folder, swapped before the first takes its name", When::AtPlacement, false, false, false,
       "Could not rename temporary file", true},
  };
  test::TRootCases rootCases("a folder of another user's swapped for a link to root's");
  for (const TRow &r : rows) {
    if (rootCases.Leave(r.Name)) continue;
    SCOPED_TRACE(r.Name);
    test::TRunFixture fx;
    test::TUserStateEnv env{fx.root.path()};
    ::chmod(QFile::encodeName(fx.root.path()).constData(), 0755);
    test::FolderSwap swap;
    swap.Prepare(fx.root.file("victim"), fx.root.file("user/bak"), 1, false);
    // Root's files under the names the archives take.
    for (const QString &n : {QStringLiteral("Backup.zip"), QStringLiteral("Backup.z01"), QStringLiteral("src.zip")}) {
      test::WriteFile(swap.Victim + u'/' + n, "root's");
      swap.Names << n;
    }
    swap.Names.sort();
    test::WriteFile(fx.src + "/a.txt", "alpha");
    // Bytes that do not deflate, so that a split archive has segments.
    QByteArray noise(150000, Qt::Uninitialized);
    QRandomGenerator rng(7);
    rng.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    test::WriteFile(fx.src + "/sub/b.bin", noise);
    fx.task.Destination = fx.dest = swap.Folder;
    fx.task.DestMode = r.PerSource ? bmZipPerSource : r.PerFolder ? bmZipDriveFolders : bmOneZip;
    fx.task.UserZipName = QStringLiteral("Backup");
    if (r.Split) fx.task.MaxZipSize = 64 * 1024;
    fx.task.BakFiles = r.Numbered;
    if (r.PerSource) {
      test::WriteFile(fx.root.file("second/c.txt"), "gamma");
      TExtensionList second = fx.task.Dirs[0];
      second.SPath = second.VPath = fx.root.file("second");
      fx.task.Dirs.push_back(second);
    }
    QByteArray earlier;
    if (r.Numbered) {
      ASSERT_EQ(fx.Run().ExitCode, 0) << fx.Log().toStdString();
      earlier = test::ReadFile(swap.Folder + "/Backup.zip");
      ASSERT_FALSE(earlier.isEmpty());
      test::WriteFile(fx.src + "/new.txt", "changed since");
    }
    if (r.Swap == When::BeforeRun) swap.Swap();
    int written = 0;
    fx.host.ArchiveWritten = [&] {
      ++written;
      if (swap.Swaps == 0 && (r.Swap == When::AtPlacement || (r.Swap == When::AfterFirstArchive && written == 2)))
        swap.Swap();
    };
    const TBackupOutcome o = fx.Run();
    const QString log = fx.Log();

    swap.ExpectVictimUntouched();
    EXPECT_NE(o.ExitCode, 0) << log.toStdString();
    EXPECT_TRUE(log.contains(r.Line)) << log.toStdString();
    EXPECT_EQ(swap.Swaps, 1);
    const QString away = swap.Folder + ".away";
    if (r.Swap != When::BeforeRun) {
      // The parts of the archive that did not take its name went with the folder.
      EXPECT_EQ(OwnTemporaries(away), QStringList()) << log.toStdString();
      const QStringList left = QDir(away).entryList(QDir::Files | QDir::Hidden | QDir::System);
      if (r.PerSource) {
        // The first archive took its name before the swap.
        EXPECT_EQ(left, QStringList{QStringLiteral("src.zip")}) << left.join(' ').toStdString();
      } else if (r.Numbered) {
        // The earlier archive stands as it was.
        EXPECT_EQ(test::ReadFile(away + "/Backup.zip"), earlier);
      } else {
        EXPECT_EQ(left, QStringList()) << left.join(' ').toStdString();
      }
    }
  }
  SKIP_LEFT_OUT_CASES(rootCases);
}
