// Root keeps old versions in a folder of another user's (uid 65534), who swaps the versions'
// folder for a link to a folder of root's just as the run is about to rotate, keep or prune
// them: numbered versions of a file in a security subfolder or beside it, dated copies past
// their age, and the numbered copies of a zip archive. Root's folder holds files of the very
// names the run would rename or delete; none of them changes, moves or goes, the file's
// current copy stays, and the run says why it did not keep the version.

#include "backup/BackupEngine.h"
#include "tests/backup/RunFixture.h"
#include "tests/support/FolderSwap.h"
#include "tests/support/RawNames.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UserStateEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace arcavel;

namespace {

enum class Kind { FileVersions, Prune, Archive };

struct TRow {
  const char *Name;
  Kind What;
  TSecDirMode Mode;
  const char *FileSuffix;
  int MaxHist;
  int AgeInWeeks;
  int Exit;           // the run's exit code
  const char *Line;   // a line of its log (empty: none asked)
};

constexpr int64_t kYear2001 = 978307200;

// The file's bytes, empty when it is missing (a row's failure does not end the others).
QByteArray Content(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(VersionsFolderSwap, RootsFolderKeepsItsFilesOfTheVersionsNames) {
  const TRow rows[] = {
      {"numbered versions in a subfolder", Kind::FileVersions, sdSubDir, "bak#", 3, 0, 4, "Symbolic link"},
      {"dated copies past their age in a subfolder", Kind::FileVersions, sdSubDir, "%fdate%", 1, 1, 4,
       "Symbolic link"},
      {"numbered versions beside the file", Kind::FileVersions, sdNone, "bak#", 3, 0, 4, "Symbolic link"},
      {"aged copies pruned beside an unchanged file", Kind::Prune, sdSubDir, "%fdate%", 1, 1, 0, ""},
      {"aged numbered versions pruned beside an unchanged file", Kind::Prune, sdSubDir, "bak#", 3, 1, 0, ""},
      {"numbered copies of a zip archive in a subfolder", Kind::Archive, sdSubDir, "", 3, 0, 4, "Symbolic link"},
  };
  test::TRootCases rootCases("a versions folder of another user's swapped for a link to root's");
  for (const TRow &r : rows) {
    if (rootCases.Leave(r.Name)) continue;
    SCOPED_TRACE(r.Name);
    test::TRunFixture fx;
    test::TUserStateEnv env{fx.root.path()};
    ::chmod(QFile::encodeName(fx.root.path()).constData(), 0755);
    fx.task.Destination = fx.dest = fx.root.file("user/bak");
    fx.task.BakFiles = true;
    fx.task.BakSec.DirMode = r.Mode;
    fx.task.BakSec.DirPrefix = "~";
    fx.task.BakSec.DirSuffix = "bak";
    fx.task.BakSec.FileSuffix = r.FileSuffix;
    fx.task.BakSec.MaxHist = r.MaxHist;
    if (r.What == Kind::Archive) {
      fx.task.DestMode = bmOneZip;
      fx.task.UserZipName = QStringLiteral("Backup");
    }
    const QString versions = r.Mode == sdNone ? fx.dest : fx.dest + "/~bak";
    // Three versions of a.txt: two old ones kept (one where only one is kept).
    auto change = [&](int v) {
      test::WriteFile(fx.src + "/a.txt", "version " + QByteArray::number(v));
      test::SetMtime(fx.src + "/a.txt", kYear2001 + 100 * v);
    };
    for (int v = 1; v <= 3; ++v) {
      change(v);
      ASSERT_EQ(fx.Run().ExitCode, 0) << fx.Log().toStdString();
    }
    const QStringList kept =
        QDir(versions).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    ASSERT_FALSE(kept.isEmpty());
    // Past their age from now on; root's files of the same names are older still.
    fx.task.BakSec.AgeInWeeks = r.AgeInWeeks;
    for (const QString &n : kept) test::SetMtime(versions + u'/' + n, kYear2001);
    test::FolderSwap swap;
    swap.Prepare(fx.root.file("victim"), versions, 0, false);
    for (const QString &n : kept) {
      test::WriteFile(swap.Victim + u'/' + n, "root's");
      test::SetMtime(swap.Victim + u'/' + n, kYear2001 - 86400);
      swap.Names << n;
    }
    const QByteArray current = test::ReadFile(fx.dest + (r.What == Kind::Archive ? "/Backup.zip" : "/a.txt"));
    if (r.What != Kind::Prune) change(4);
    const auto swapOnce = [&] {
      if (swap.Swaps == 0) swap.Swap();
    };
    fx.host.VersionsFolderOpen = [&](const QString &) { swapOnce(); };
    fx.host.ArchiveWritten = swapOnce;
    const TBackupOutcome o = fx.Run();
    const QString log = fx.Log();

    // A file of root's that went would end the test here; the other rows still tell theirs.
    try {
      swap.ExpectVictimUntouched();
    } catch (const std::exception &e) {
      ADD_FAILURE() << e.what();
    }
    EXPECT_EQ(swap.Swaps, 1) << log.toStdString();
    EXPECT_EQ(o.ExitCode, r.Exit) << log.toStdString();
    if (*r.Line) EXPECT_TRUE(log.contains(r.Line)) << log.toStdString();
    if (r.What == Kind::FileVersions) {
      // The version stays the file's copy; the new one took the replacement name, in the
      // folder the copy was written in.
      const QString folder = r.Mode == sdNone ? fx.dest + ".away" : fx.dest;
      EXPECT_EQ(Content(folder + "/a.txt"), current);
      EXPECT_EQ(Content(folder + "/a-dup.txt"), "version 4");
    }
    if (r.What == Kind::Prune) EXPECT_EQ(Content(fx.dest + "/a.txt"), current);
  }
  SKIP_LEFT_OUT_CASES(rootCases);
}

// Dated version folders past their age go at the end of a source, from the destination: the
// user swaps the destination for a link to root's folder, which holds a dated folder of the
// same shape, while the run keeps a version. Root's dated folder stays; the run says why.
TEST(VersionsFolderSwap, RootsDatedFolderStaysWhenTheDestinationIsSwapped) {
  SKIP_UNLESS_ROOT("a destination of another user's swapped for a link to root's");
  test::TRunFixture fx;
  test::TUserStateEnv env{fx.root.path()};
  ::chmod(QFile::encodeName(fx.root.path()).constData(), 0755);
  fx.task.Destination = fx.dest = fx.root.file("user/bak");
  fx.task.BakFiles = true;
  fx.task.BakSec.DirMode = sdRootDate;
  fx.task.BakSec.DirPrefix = "~";
  fx.task.BakSec.DirSuffix = "bak";
  fx.task.BakSec.MaxHist = 1;
  for (int v = 1; v <= 2; ++v) {
    test::WriteFile(fx.src + "/a.txt", "version " + QByteArray::number(v));
    test::SetMtime(fx.src + "/a.txt", kYear2001 + 100 * v);
    ASSERT_EQ(fx.Run().ExitCode, 0) << fx.Log().toStdString();
  }
  fx.task.BakSec.AgeInWeeks = 1;
  test::WriteFile(fx.dest + "/~bak-2001-01-01/old.txt", "aged version");
  test::FolderSwap swap;
  swap.Prepare(fx.root.file("victim"), fx.dest, 0, false);
  test::WriteFile(swap.Victim + "/~bak-2001-01-01/secret.txt", "root's");
  test::WriteFile(fx.src + "/a.txt", "version 3");
  test::SetMtime(fx.src + "/a.txt", kYear2001 + 300);
  fx.host.VersionsFolderOpen = [&](const QString &) {
    if (swap.Swaps == 0) swap.Swap();
  };
  const TBackupOutcome o = fx.Run();
  const QString log = fx.Log();
  EXPECT_EQ(swap.Swaps, 1);
  EXPECT_EQ(Content(swap.Victim + "/~bak-2001-01-01/secret.txt"), "root's") << log.toStdString();
  EXPECT_EQ(o.ExitCode, 4) << log.toStdString();
  EXPECT_TRUE(log.contains("Symbolic link")) << log.toStdString();
  // The user's own aged folder went with the destination it was in, or stays there.
  EXPECT_EQ(Content(fx.dest + ".away/a.txt"), "version 2");
}

// Without anybody in the way: copies past their age go by name from the folder held open, for a
// file that changed and for one that is up to date, whatever bytes their names hold; a link or a
// young copy of the same shape stays.
TEST(VersionsFolderSwap, AgedCopiesGoByNameInTheirFolder) {
  test::TRunFixture fx;
  fx.task.BakFiles = true;
  fx.task.BakSec.FileSuffix = "%fdate%";
  fx.task.BakSec.MaxHist = 1;
  const QByteArray src = QFile::encodeName(fx.src), dest = QFile::encodeName(fx.dest);
  test::WriteFile(fx.src + "/a.txt", "version 1");
  test::SetMtime(fx.src + "/a.txt", kYear2001 + 86400 * 30);
  test::WriteRaw(src + "/caf\xe9.txt", "unchanged");
  ASSERT_EQ(fx.Run().ExitCode, 0) << fx.Log().toStdString();
  const auto aged = [](const QByteArray &path) {
    const timespec t[2] = {{kYear2001, 0}, {kYear2001, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), t, AT_SYMLINK_NOFOLLOW), 0) << path.constData();
  };
  test::WriteRaw(dest + "/a.2001-01-01-00-00.txt", "aged");
  aged(dest + "/a.2001-01-01-00-00.txt");
  test::WriteRaw(dest + "/caf\xe9.2001-01-01-00-00.txt", "aged");
  aged(dest + "/caf\xe9.2001-01-01-00-00.txt");
  test::WriteRaw(dest + "/a.2001-01-03-00-00.txt", "young");
  test::WriteFile(fx.root.file("keep.txt"), "outside");
  ASSERT_EQ(::symlink(QFile::encodeName(fx.root.file("keep.txt")).constData(), (dest + "/a.2001-01-02-00-00.txt").constData()), 0);
  aged(dest + "/a.2001-01-02-00-00.txt");
  fx.task.BakSec.AgeInWeeks = 1;
  test::WriteFile(fx.src + "/a.txt", "version 2");
  test::SetMtime(fx.src + "/a.txt", kYear2001 + 86400 * 400);
  const TBackupOutcome o = fx.Run();
  const QString log = fx.Log();
  EXPECT_EQ(o.ExitCode, 0) << log.toStdString();
  struct stat st {};
  EXPECT_NE(::lstat((dest + "/a.2001-01-01-00-00.txt").constData(), &st), 0) << log.toStdString();
  EXPECT_NE(::lstat((dest + "/caf\xe9.2001-01-01-00-00.txt").constData(), &st), 0) << log.toStdString();
  EXPECT_EQ(::lstat((dest + "/a.2001-01-02-00-00.txt").constData(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Content(fx.root.file("keep.txt")), "outside");
  EXPECT_EQ(Content(fx.dest + "/a.2001-01-03-00-00.txt"), "young");
  EXPECT_EQ(Content(fx.dest + "/a.txt"), "version 2");
  EXPECT_EQ(test::ReadRaw(dest + "/caf\xe9.txt"), "unchanged");
}
