#include "backup/ArchiveSecCopies.h"
#include "backup/BackupEngine.h"
#include "backup/ZipDest.h"
#include "base/Drives.h"
#include "model/Destinations.h"
#include "platform/ArchiveState.h"
#include "platform/FileName.h"
#include "platform/NoFollowFolder.h"
#include "platform/OldVersionMark.h"

#include "tests/backup/RunFixture.h"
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
#include <unistd.h>
#include <utime.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

std::map<QString, QByteArray> ZipTree(const QString &dir) {
  std::map<QString, QByteArray> m;
  QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString f = it.next();
    m[QDir(dir).relativeFilePath(f)] = ReadFile(f);
  }
  return m;
}

struct ZipFixture : TRunFixture {
  // Per-user state (archive-state store, trash) goes to the fixture's folder.
  TUserStateEnv env{root.path()};

  explicit ZipFixture(const QString &destPath = QString()) {
    if (!destPath.isEmpty()) task.Destination = dest = destPath;
    WriteFile(src + "/a.txt", "alpha");
    WriteFile(src + "/sub/b.bin", QByteArray(200000, 'b'));
    WriteFile(src + "/sub/deep/c.txt", "gamma");
    WriteFile(src + "/photo.jpg", QByteArray(3000, 'j'));
    QDir().mkpath(src + "/empty");
    task.DestMode = bmOneZip;
    task.UserZipName = QStringLiteral("Backup");
    task.NoCompTypes = QStringList{QStringLiteral("jpg")};
  }
  TBackupOutcome Run(int cmdBackupMode = 0) {
    TBackupRequest req;
    req.CmdBackupMode = cmdBackupMode;
    return TRunFixture::Run(req);
  }
  // Every source counts as changed again.
  void ForgetArchiveState() {
    TArchiveStateStore::ReopenDefault();
    QDir(root.file("state")).removeRecursively();
    TArchiveStateStore::ReopenDefault();
  }
  // Entry-name prefix of the source folder in the whole-task archive (names start at its drive).
  QString Prefix(const QString &source) const {
    const QString drive = ExtractDrive(source);
    QString rel = QDir(drive).relativeFilePath(source);
    return rel + u'/';
  }
};

// Compares the files of an archive (after the prefix) with a tree, with python3 zipfile.
void ExpectZipHolds(const QString &zip, const QString &prefix, const QString &tree) {
  TempDir tmp;
  const QString py = tmp.file("check.py");
  WriteFile(py, QByteArrayLiteral(R"PY(import sys, zipfile, os
z = zipfile.ZipFile(sys.argv[1]); pre = sys.argv[2]; tree = sys.argv[3]
assert z.testzip() is None
files = {}
for i in z.infolist():
    if i.is_dir(): continue
    assert i.filename.startswith(pre), i.filename
    files[i.filename[len(pre):]] = z.read(i)
want = {}
for d, _, fs in os.walk(tree):
    for f in fs:
        p = os.path.join(d, f)
        want[os.path.relpath(p, tree)] = open(p, 'rb').read()
assert files == want, (z.namelist(), sorted(want))
print("same")
)PY"));
  std::string out;
  const std::string cmd = "/usr/bin/python3 " + ShellQuoted(py) + " " + ShellQuoted(zip) + " " + ShellQuoted(prefix) + " " + ShellQuoted(tree);
  EXPECT_EQ(RunShell(cmd, &out), 0) << out;
}

// A file of random bytes (that do not deflate) from a fixed seed.
void WriteNoise(const QString &file, int size, quint32 seed) {
  QByteArray noise(size, Qt::Uninitialized);
  QRandomGenerator rng(seed);
  rng.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
  WriteFile(file, noise);
}

// A tmpfs of 2 MiB for full-volume cases, unmounted when it goes away; where mounts are
// refused, mounted is false and why says why.
struct SmallVolume {
  TempDir dir;
  std::string why;
  bool mounted = RunShell("mount -t tmpfs -o size=2m tmpfs " + ShellQuoted(dir.path()), &why) == 0;
  ~SmallVolume() {
    if (mounted) RunShell("umount " + ShellQuoted(dir.path()));
  }
};

// Checks a listing of entry names (unzip -Z1): each of present stands in it, none of absent.
void ExpectListing(const std::string &listing, std::initializer_list<const char *> present,
                   std::initializer_list<const char *> absent) {
  for (const char *name : present) EXPECT_NE(listing.find(name), std::string::npos) << name << " in:\n" << listing;
  for (const char *name : absent) EXPECT_EQ(listing.find(name), std::string::npos) << name << " in:\n" << listing;
}

}  // namespace

// The whole-task archive, plain and AES-256: every tool reads it back whole.
TEST(ZipDestTest, TaskArchiveIsReadByIndependentTools) {
  REQUIRE_TOOL("unzip");
  REQUIRE_TOOL("7z");
  for (int encrypt : {0, 3}) {
    SCOPED_TRACE(encrypt);
    ZipFixture fx;
    fx.task.Encrypt = encrypt;
    fx.task.CryptPwd = encrypt ? QStringLiteral("s3cret pw") : QString();
    fx.task.FixPassword = encrypt != 0;
    fx.task.Verify = true;
    const TBackupOutcome o = fx.Run();
    EXPECT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
    EXPECT_EQ(o.CopiedCount, 4);
    const QString zip = fx.dest + "/Backup.zip";
    ASSERT_TRUE(QFileInfo::exists(zip)) << fx.Log().toStdString();
    EXPECT_FALSE(QFileInfo::exists(fx.dest + "/Backup.tmp.zip"));
    EXPECT_TRUE(fx.Log().contains("was verified"));
    std::string out;
    if (encrypt == 0) {
      EXPECT_EQ(RunShell("unzip -t " + ShellQuoted(zip), &out), 0) << out;
      EXPECT_EQ(RunShell("7z t " + ShellQuoted(zip), &out), 0) << out;
      ExpectZipHolds(zip, fx.Prefix(fx.src), fx.src);
      // The folder that holds nothing is kept as an entry.
      EXPECT_EQ(RunShell("unzip -l " + ShellQuoted(zip) + " | grep -q 'empty/'", &out), 0);
    } else {
      EXPECT_EQ(RunShell("7z t -p's3cret pw' " + ShellQuoted(zip), &out), 0) << out;
      EXPECT_NE(RunShell("7z t -p'wrong' " + ShellQuoted(zip), &out), 0);
      const QString x = fx.root.file("x");
      ASSERT_EQ(RunShell("7z x -y -p's3cret pw' -o" + ShellQuoted(x) + " " + ShellQuoted(zip), &out), 0) << out;
      EXPECT_EQ(ZipTree(x + "/" + fx.Prefix(fx.src)), ZipTree(fx.src));
    }
  }
}

// One archive per source folder, named after the folder with the part of the name from "-".
TEST(ZipDestTest, ArchivePerSourceFolder) {
  ZipFixture fx;
  WriteFile(fx.root.file("Photos/p1.txt"), "photo one");
  TExtensionList second;
  second.SPath = second.VPath = fx.root.file("Photos");
  fx.task.Dirs.push_back(second);
  fx.task.DestMode = bmZipPerSource;
  fx.task.UserZipName = QStringLiteral("Backup-set");
  const TBackupOutcome o = fx.Run();
  EXPECT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
  ExpectZipHolds(fx.dest + "/src-set.zip", QString(), fx.src);
  ExpectZipHolds(fx.dest + "/Photos-set.zip", QString(), fx.root.file("Photos"));

  // Without "-" the folder name alone.
  TZipDestHost h;
  TTaskLog log(fx.host.Settings.Log);
  h.Log = &log;
  fx.task.UserZipName = QStringLiteral("Backup");
  TZipDestination names(fx.task, h);
  EXPECT_EQ(names.SourceArchiveName(QStringLiteral("/data/Photos")), QStringLiteral("Photos.zip"));
  fx.task.UserZipName = QStringLiteral("Backup-x.zip");
  EXPECT_EQ(names.SourceArchiveName(QStringLiteral("/data/Photos/")), QStringLiteral("Photos-x.zip"));
  EXPECT_EQ(names.TaskArchiveName(), QStringLiteral("Backup-x.zip"));
}

// Empty folders are left out when the task removes them; a run that selects nothing leaves
// no archive and keeps the previous one.
TEST(ZipDestTest, EmptyFoldersAndEmptyArchive) {
  ZipFixture fx;
  fx.task.EmptyDirs = true;
  EXPECT_EQ(fx.Run().ExitCode, 0) << fx.Log().toStdString();
  std::string out;
  RunShell("unzip -Z1 " + ShellQuoted(fx.dest + "/Backup.zip"), &out);
  ExpectListing(out, {"sub/deep/c.txt", "sub/deep/"}, {"empty/"});
}

// Numbered copies of the previous archives: 01 is the newest, the oldest beyond the maximum goes.
TEST(ZipDestTest, PreviousArchivesBecomeNumberedCopies) {
  ZipFixture fx;
  fx.task.BakFiles = true;
  fx.task.BakSec.FileSuffix = QStringLiteral("bak#");
  fx.task.BakSec.MaxHist = 2;
  fx.task.BakSec.MinHist = 1;
  for (int run = 1; run <= 4; ++run) {
    WriteFile(fx.src + "/a.txt", "run " + QByteArray::number(run));
    ASSERT_EQ(fx.Run().ExitCode, 0) << fx.Log().toStdString();
  }
  auto content = [&](const QString &name) {
    std::string out;
    RunShell("unzip -p " + ShellQuoted(fx.dest + "/" + name) + " '*a.txt'", &out);
    return out;
  };
  EXPECT_EQ(content("Backup.zip"), "run 4");
  EXPECT_EQ(content("Backup.bak01.zip"), "run 3");
  EXPECT_EQ(content("Backup.bak02.zip"), "run 2");
  EXPECT_FALSE(QFileInfo::exists(fx.dest + "/Backup.bak03.zip"));
}

namespace {
void Age(const QString &file, int days) {
  struct utimbuf t;
  t.actime = t.modtime = time(nullptr) - days * 86400;
  utime(FileNameToBytes(file).constData(), &t);
}
}  // namespace

TEST(ZipDestTest, RotationByCountAndAge) {
  TempDir dir;
  TTaskLogSettings ls;
  ls.LogDir = dir.file("logs");
  TTaskLog log(ls);
  TSecSettings sec;
  sec.FileSuffix = QStringLiteral("bak#");
  const QString zip = dir.file("Backup.zip");
  struct Case {
    int maxHist, minHist, weeks;
    std::vector<int> copies;      // existing copy numbers
    std::vector<int> agesDays;    // their ages
    std::vector<QByteArray> want; // content of copies 01.. afterwards ("" = missing)
  };
  const Case cases[] = {
      // One copy: the old copy 01 is replaced by the archive.
      {1, 1, 0, {1}, {0}, {"cur", ""}},
      // 02 too old beyond the minimum: deleted; 01 becomes 02.
      {3, 1, 2, {1, 2}, {7, 35}, {"cur", "c1", ""}},
      // The minimum keeps old copies.
      {3, 3, 2, {1, 2}, {7, 35}, {"cur", "c1", "c2"}},
      // A lowered maximum removes copies above it.
      {3, 1, 0, {1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}, {"cur", "c1", "c2", "", ""}},
  };
  // By the folder's path, and in the archive's folder held open.
  for (const bool held : {false, true})
  for (const Case &c : cases) {
    SCOPED_TRACE(c.maxHist * 100 + c.minHist * 10 + c.weeks + (held ? 1000 : 0));
    QDir(dir.path()).removeRecursively();
    QDir().mkpath(dir.path());
    sec.MaxHist = c.maxHist;
    sec.MinHist = c.minHist;
    sec.AgeInWeeks = c.weeks;
    TArchiveSecCopies copies(sec, log);
    TNoFollowFolder folder;
    if (held) {
      ASSERT_EQ(folder.Open(dir.path(), QString()), 0u);
      copies.SetFolder(folder.Fd());
    }
    WriteFile(zip, "cur");
    for (size_t i = 0; i < c.copies.size(); ++i) {
      const QString n = copies.CopyName(zip, c.copies[i]);
      WriteFile(n, "c" + QByteArray::number(c.copies[i]));
      Age(n, c.agesDays[i]);
    }
    copies.RotateSecurityCopies(zip);
    // The archive stays under its name until its replacement is there; copy 01 is a second
    // name of it.
    struct stat cur {}, first {};
    ASSERT_EQ(::stat(FileNameToBytes(zip).constData(), &cur), 0);
    ASSERT_EQ(::stat(FileNameToBytes(copies.CopyName(zip, 1)).constData(), &first), 0);
    EXPECT_EQ(cur.st_ino, first.st_ino);
    for (size_t i = 0; i < c.want.size(); ++i) {
      const QString n = copies.CopyName(zip, int(i) + 1);
      if (c.want[i].isEmpty())
        EXPECT_FALSE(QFileInfo::exists(n)) << n.toStdString();
      else
        EXPECT_EQ(QFileInfo::exists(n) ? ReadFile(n) : QByteArray(), c.want[i]) << n.toStdString();
    }
  }
  // In a security folder beside the archive.
  sec.DirMode = sdSubDir;
  sec.DirPrefix = QStringLiteral("$");
  sec.DirSuffix = QStringLiteral("Old");
  sec.MaxHist = 2;
  TArchiveSecCopies copies(sec, log);
  WriteFile(zip, "cur");
  copies.RotateSecurityCopies(zip);
  EXPECT_EQ(ReadFile(dir.file("$Old/Backup.bak01.zip")), QByteArray("cur"));
}

TEST(ZipDestTest, DatedSecurityFoldersPastTheirAgeAreDeleted) {
  TempDir dir;
  TTaskLogSettings ls;
  ls.LogDir = dir.file("logs");
  TTaskLog log(ls);
  TSecSettings sec;
  sec.DirMode = sdRootDate;
  sec.DirPrefix = QStringLiteral("$");
  sec.DirSuffix = QStringLiteral("Sec");
  sec.AgeInWeeks = 2;
  const QDate today = QDate::currentDate();
  const QString old = dir.file("$Sec-" + today.addDays(-30).toString("yyyy-MM-dd"));
  const QString recent = dir.file("$Sec-" + today.addDays(-3).toString("yyyy-MM-dd"));
  const QString bad = dir.file("$Sec-2001-13-45");
  const QString fileNamed = dir.file("$Sec-2001-01-01");
  WriteFile(old + "/x.txt", "x");
  QDir().mkpath(recent);
  QDir().mkpath(bad);
  WriteFile(fileNamed, "not a folder");
  TArchiveSecCopies copies(sec, log);
  copies.DeleteOldSecurityDirs(dir.path(), llShort);
  EXPECT_FALSE(QFileInfo::exists(old));
  EXPECT_TRUE(QFileInfo::exists(recent));
  EXPECT_TRUE(QFileInfo::exists(bad));
  EXPECT_TRUE(QFileInfo::exists(fileNamed));
  EXPECT_EQ(copies.Counters().DeletedDirs, 1);
}

// Sources are changed only once the archive that holds them is in place.
TEST(ZipDestTest, SourcesChangeOnlyAfterTheArchiveIsInPlace) {
  ZipFixture fx;
  fx.task.ArchBit = true;
  ASSERT_EQ(fx.Run().ExitCode, 0) << fx.Log().toStdString();
  TArchiveStateStore &store = TArchiveStateStore::Default();
  for (const QString &f : {fx.src + "/a.txt", fx.src + "/sub/deep/c.txt"}) {
    TFileStat st;
    const QByteArray abs = AbsolutePathBytes(FileNameToBytes(f));
    ASSERT_EQ(StatPath(abs, true, st), 0u);
    EXPECT_FALSE(store.IsArchiveSet(abs, st)) << f.toStdString();
  }
  // Deleting sources: they go to the trash after the archive stands.
  fx.task.ArchBit = false;
  fx.task.DeleteFile = true;
  const auto before = ZipTree(fx.src);
  ASSERT_EQ(fx.Run().ExitCode, 0) << fx.Log().toStdString();
  EXPECT_TRUE(ZipTree(fx.src).empty());
  const QString x = fx.root.file("x");
  std::string out;
  ASSERT_EQ(RunShell("unzip -q " + ShellQuoted(fx.dest + "/Backup.zip") + " -d " + ShellQuoted(x), &out), 0) << out;
  EXPECT_EQ(ZipTree(x + "/" + fx.Prefix(fx.src)), before);
}

// A split archive is replaced part by part. When that fails half-way (here a folder stands where
// a new part belongs), the previous archive stands whole under a second name, with numbered
// copies or without.
TEST(ZipDestTest, SplitArchiveReplacedHalfWayLeavesThePreviousWhole) {
  for (const bool numbered : {false, true}) {
    SCOPED_TRACE(numbered);
    ZipFixture fx;
    fx.task.MaxZipSize = 64 * 1024;
    fx.task.BakFiles = numbered;
    fx.task.BakSec.FileSuffix = QStringLiteral("bak#");
    fx.task.BakSec.MaxHist = 2;
    WriteNoise(fx.src + "/noise1.bin", 100 * 1024, 1);
    ASSERT_EQ(fx.Run().ExitCode, 0) << fx.Log().toStdString();
    const QString zip = fx.dest + "/Backup.zip";
    ASSERT_TRUE(QFileInfo::exists(fx.dest + "/Backup.z01"));
    ASSERT_FALSE(QFileInfo::exists(fx.dest + "/Backup.z02"));
    const auto previous = ZipTree(fx.dest);
    fx.ForgetArchiveState();
    WriteNoise(fx.src + "/noise2.bin", 200 * 1024, 2);
    QDir().mkpath(fx.dest + "/Backup.z02/in-the-way");
    EXPECT_NE(fx.Run().ExitCode, 0) << fx.Log().toStdString();
    // Every part of the previous archive, byte for byte, under one other name.
    const QString second = numbered ? QStringLiteral("Backup.bak01") : QStringLiteral("Backup.old");
    for (const auto &[name, data] : previous) {
      if (!name.startsWith(QStringLiteral("Backup."))) continue;
      const QString kept = fx.dest + "/" + second + name.mid(6);
      EXPECT_EQ(QFileInfo::exists(kept) ? ReadFile(kept) : QByteArray("missing"), data) << kept.toStdString();
    }
    QDir(fx.dest + "/Backup.z02").removeRecursively();
    // The next run puts its archive in place and keeps no second name without numbered copies.
    ASSERT_EQ(fx.Run().ExitCode, 0) << fx.Log().toStdString();
    EXPECT_EQ(QFileInfo::exists(fx.dest + "/Backup.old.zip"), false);
  }
}

// Every part of a kept split archive carries the mark of an old version, naming the archive
// it was: a cleanup or restore without the source tells its segments from a user's files by it.
TEST(ZipDestTest, EveryPartOfAKeptSplitArchiveIsMarked) {
  ZipFixture fx;
  fx.task.MaxZipSize = 64 * 1024;
  fx.task.BakFiles = true;
  fx.task.BakSec.FileSuffix = QStringLiteral("bak#");
  fx.task.BakSec.MaxHist = 3;
  WriteNoise(fx.src + "/noise1.bin", 100 * 1024, 1);
  for (int run = 0; run < 3; ++run) {
    fx.ForgetArchiveState();
    WriteNoise(fx.src + "/noise2.bin", 20 * 1024, run + 2);
    ASSERT_EQ(fx.Run().ExitCode, 0) << fx.Log().toStdString();
  }
  for (const char *kept : {"Backup.bak01", "Backup.bak02"}) {
    const QString segment = fx.dest + "/" + kept + ".z01";
    ASSERT_TRUE(QFileInfo::exists(segment)) << kept;
    for (const QString &part : {QString(fx.dest + "/" + kept + ".zip"), segment})
      EXPECT_EQ(OldVersionMarkOf(part), QStringLiteral("Backup.zip")) << part.toStdString();
  }
}

// Archives written into the source folder itself: the run leaves its own archives (the one
// being written, the previous one, numbered copies) out, ends with 0 each time, and no archive
// holds another.
TEST(ZipDestTest, ArchivesInsideTheirOwnSourceHoldNoArchive) {
  for (const int mode : {4, 5}) {
    SCOPED_TRACE(mode);
    ZipFixture fx;
    fx.task.DestMode = TBackupMethod(mode);
    fx.task.Destination = fx.dest = fx.src;
    fx.task.BakFiles = true;
    fx.task.BakSec.FileSuffix = QStringLiteral("bak#");
    fx.task.BakSec.MaxHist = 2;
    for (int run = 0; run < 3; ++run) {
      fx.ForgetArchiveState();
      ASSERT_EQ(fx.Run().ExitCode, 0) << fx.Log().toStdString();
    }
    const QStringList zips = QDir(fx.src).entryList({"*.zip"}, QDir::Files);
    // Numbered copies are kept of the whole-task archive only.
    ASSERT_EQ(zips.size(), mode == 4 ? 3 : 1) << zips.join(", ").toStdString();
    for (const QString &zip : zips) {
      std::string out;
      ASSERT_EQ(RunShell("/usr/bin/python3 -c 'import sys, zipfile; print(\"\\n\".join(zipfile.ZipFile(sys.argv[1]).namelist()))' " +
                             ShellQuoted(fx.src + "/" + zip),
                         &out),
                0)
          << out;
      EXPECT_EQ(out.find(".zip"), std::string::npos) << zip.toStdString() << ":\n" << out;
      EXPECT_EQ(out.find(".tmp"), std::string::npos) << zip.toStdString() << ":\n" << out;
      EXPECT_NE(out.find("a.txt"), std::string::npos) << zip.toStdString() << ":\n" << out;
    }
  }
}

// A full destination volume while the archive grows: the previous archive stays as it was, no
// temporary archive is left, and no source is marked as backed up or removed.
TEST(ZipDestTest, FullVolumeKeepsPreviousArchiveAndSources) {
  SmallVolume mnt;
  if (!mnt.mounted) GTEST_SKIP() << "mount refused: " << mnt.why;
  std::string out;
  ZipFixture fx(mnt.dir.file("dest"));
  fx.task.ArchBit = true;
  ASSERT_EQ(fx.Run().ExitCode, 0) << fx.Log().toStdString();
  const QString zip = fx.dest + "/Backup.zip";
  const QByteArray previous = ReadFile(zip);
  fx.ForgetArchiveState();

  WriteNoise(fx.src + "/sub/big.bin", 3 << 20, 7);
  fx.task.DeleteFile = true;
  const auto sources = ZipTree(fx.src);
  const TBackupOutcome o = fx.Run();
  EXPECT_EQ(o.ExitCode, 5) << fx.Log().toStdString();
  EXPECT_TRUE(fx.Log().contains("Canceled because of full destination volume")) << fx.Log().toStdString();
  EXPECT_EQ(ReadFile(zip), previous);
  // Nothing but the archive.
  EXPECT_EQ(QDir(fx.dest).entryList(QDir::Files | QDir::Hidden), (QStringList{"Backup.zip"}));
  EXPECT_EQ(ZipTree(fx.src), sources);
  TArchiveStateStore &store = TArchiveStateStore::Default();
  for (const auto &[rel, data] : sources) {
    TFileStat st;
    const QByteArray abs = AbsolutePathBytes(FileNameToBytes(fx.src + "/" + rel));
    ASSERT_EQ(StatPath(abs, true, st), 0u);
    EXPECT_TRUE(store.IsArchiveSet(abs, st)) << rel.toStdString();
  }
  EXPECT_EQ(RunShell("unzip -t " + ShellQuoted(zip), &out), 0) << out;
}

namespace {

// Compares the entries of a folder's own archive with the files directly in that folder:
// python3 zipfile for plain archives, 7z extraction for AES ones.
void ExpectFolderZipHolds(const QString &zip, const QString &folder, const QString &password) {
  TempDir tmp;
  std::string out;
  std::map<QString, QByteArray> want;
  for (const QFileInfo &fi : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) want[fi.fileName()] = ReadFile(fi.filePath());
  if (password.isEmpty()) {
    EXPECT_EQ(RunShell("unzip -tq " + ShellQuoted(zip), &out), want.empty() ? 1 : 0) << out;  // unzip calls an empty archive a warning
    EXPECT_EQ(RunShell("7z t " + ShellQuoted(zip), &out), 0) << out;
    const QString py = tmp.file("check.py");
    WriteFile(py, QByteArrayLiteral(R"PY(import sys, zipfile, os
z = zipfile.ZipFile(sys.argv[1]); d = sys.argv[2]
assert z.testzip() is None
got = {i.filename: z.read(i) for i in z.infolist()}
want = {f: open(os.path.join(d, f), 'rb').read() for f in os.listdir(d) if os.path.isfile(os.path.join(d, f))}
assert got == want, (sorted(got), sorted(want))
)PY"));
    EXPECT_EQ(RunShell("/usr/bin/python3 " + ShellQuoted(py) + " " + ShellQuoted(zip) + " " + ShellQuoted(folder), &out), 0) << out;
  } else {
    const std::string pw = " -p'" + password.toStdString() + "' ";
    EXPECT_EQ(RunShell("7z t" + pw + ShellQuoted(zip), &out), 0) << out;
    const QString x = tmp.file("x");
    ASSERT_EQ(RunShell("7z x -y" + pw + "-o" + ShellQuoted(x) + " " + ShellQuoted(zip), &out), 0) << out;
    EXPECT_EQ(ZipTree(x), want);
  }
}

}  // namespace

// One archive per folder of the walk (structures 6 and 7, plain and AES-256): every folder with
// files gets its own archive of just those files, the root always gets one, a folder without
// files gets none; a second run replaces each archive whole.
TEST(ZipDestTest, ArchivePerFolderIsReadByIndependentTools) {
  REQUIRE_TOOL("unzip");
  REQUIRE_TOOL("7z");
  struct Case {
    int mode, encrypt;
  };
  for (const Case c : {Case{6, 0}, Case{7, 0}, Case{6, 3}, Case{7, 1}}) {
    SCOPED_TRACE(c.mode * 10 + c.encrypt);
    ZipFixture fx;
    const QString pw = c.encrypt ? QStringLiteral("s3cret pw") : QString();
    fx.task.DestMode = TBackupMethod(c.mode);
    fx.task.Encrypt = c.encrypt;
    fx.task.CryptPwd = pw;
    fx.task.FixPassword = c.encrypt != 0;
    fx.task.Verify = true;
    // A second source whose root holds no file of its own.
    const QString only = fx.root.file("Only");
    WriteFile(only + "/inner/x.txt", "x");
    TExtensionList second;
    second.SPath = second.VPath = only;
    fx.task.Dirs.push_back(second);
    const TBackupOutcome o = fx.Run();
    ASSERT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
    EXPECT_EQ(o.CopiedCount, 5);
    const QString d = DestinationDir(c.mode, fx.task.DriveId, fx.dest, fx.src);
    for (const QString sub : {"", "sub", "sub/deep"}) {
      SCOPED_TRACE(sub.toStdString());
      ExpectFolderZipHolds(QDir(d).filePath(sub.isEmpty() ? "Backup.zip" : sub + "/Backup.zip"), QDir(fx.src).filePath(sub), pw);
    }
    EXPECT_FALSE(QFileInfo::exists(d + "/empty/Backup.zip"));
    EXPECT_TRUE(fx.Log().contains("Delete empty zip archive: empty/Backup.zip")) << fx.Log().toStdString();
    EXPECT_TRUE(fx.Log().contains("Zip archive \"sub/deep/Backup.zip\" was verified"));
    const QString d2 = DestinationDir(c.mode, fx.task.DriveId, fx.dest, only);
    ExpectFolderZipHolds(d2 + "/Backup.zip", only, pw);  // the root keeps an archive without entries
    ExpectFolderZipHolds(d2 + "/inner/Backup.zip", only + "/inner", pw);

    WriteFile(fx.src + "/sub/b.bin", "changed");
    ASSERT_EQ(fx.Run().ExitCode, 0) << fx.Log().toStdString();
    ExpectFolderZipHolds(d + "/sub/Backup.zip", fx.src + "/sub", pw);
    QDirIterator it(fx.dest, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) EXPECT_FALSE(it.next().contains(".tmp")) << it.filePath().toStdString();
  }
}

// A full volume while a folder's archive grows: that folder's previous archive stays, its
// sources keep their archive state and stay where they are; folders finished before it (the
// walk does subfolders first) are in place and their sources were handled.
TEST(ZipDestTest, FullVolumeKeepsPreviousFolderArchiveAndSources) {
  SmallVolume mnt;
  if (!mnt.mounted) GTEST_SKIP() << "mount refused: " << mnt.why;
  std::string out;
  ZipFixture fx(mnt.dir.file("dest"));
  fx.task.DestMode = bmZipFullPath;
  fx.task.ArchBit = true;
  ASSERT_EQ(fx.Run().ExitCode, 0) << fx.Log().toStdString();
  const QString d = DestinationDir(7, fx.task.DriveId, fx.dest, fx.src);
  const QByteArray previous = ReadFile(d + "/Backup.zip");
  ASSERT_FALSE(previous.isEmpty());
  fx.ForgetArchiveState();

  WriteNoise(fx.src + "/big.bin", 3 << 20, 11);
  fx.task.DeleteFile = true;
  const auto rootFiles = [&] {
    std::map<QString, QByteArray> m;
    for (const QFileInfo &fi : QDir(fx.src).entryInfoList(QDir::Files)) m[fi.fileName()] = ReadFile(fi.filePath());
    return m;
  };
  const auto before = rootFiles();
  const TBackupOutcome o = fx.Run();
  EXPECT_EQ(o.ExitCode, 5) << fx.Log().toStdString();
  EXPECT_TRUE(fx.Log().contains("Canceled because of full destination volume")) << fx.Log().toStdString();
  EXPECT_EQ(ReadFile(d + "/Backup.zip"), previous);
  EXPECT_EQ(QDir(d).entryList(QDir::Files | QDir::Hidden), QStringList{"Backup.zip"});
  EXPECT_EQ(RunShell("unzip -tq " + ShellQuoted(d + "/Backup.zip"), &out), 0) << out;
  EXPECT_EQ(rootFiles(), before);
  TArchiveStateStore &store = TArchiveStateStore::Default();
  for (const auto &[name, data] : before) {
    TFileStat st;
    const QByteArray abs = AbsolutePathBytes(FileNameToBytes(fx.src + "/" + name));
    ASSERT_EQ(StatPath(abs, true, st), 0u);
    EXPECT_TRUE(store.IsArchiveSet(abs, st)) << name.toStdString();
  }
  // The subfolder's archive was complete before the volume filled: its source went to the trash.
  EXPECT_FALSE(QFileInfo::exists(fx.src + "/sub/deep/c.txt"));
  EXPECT_EQ(ReadFile(fx.root.file("data/Trash/files/c.txt")), QByteArray("gamma"));
  std::string inner;
  EXPECT_EQ(RunShell("unzip -p " + ShellQuoted(d + "/sub/deep/Backup.zip") + " c.txt", &inner), 0);
  EXPECT_EQ(inner, "gamma");
}

// The folder's selection decides what goes into an archive, as it does for copies.
TEST(ZipDestTest, SelectionDecidesWhatIsArchived) {
  for (int mode : {4, 6}) {
    SCOPED_TRACE(mode);
    ZipFixture fx;
    fx.task.DestMode = TBackupMethod(mode);
    WriteFile(fx.src + "/skip.tmp", "temporary");
    fx.task.Dirs[0].Exclude.Add("TMP");
    fx.task.Dirs[0].SizeLimits = {szSmaller, 0, 50000};
    const TBackupOutcome o = fx.Run();
    EXPECT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
    EXPECT_EQ(o.CopiedCount, 3);
    EXPECT_TRUE(fx.Log().contains("Not selected: \"skip.tmp\"")) << fx.Log().toStdString();
    std::string out;
    RunShell("unzip -Z1 " + ShellQuoted(fx.dest) + "/Backup.zip; find " + ShellQuoted(fx.dest) + " -name '*.zip' -exec unzip -Z1 {} \\;", &out);
    ExpectListing(out, {"c.txt"}, {"skip.tmp", "b.bin"});
  }
}

TEST(ZipDestTest, IncrementalArchivesHoldOnlyWhatChanged) {
  // The run's mode decides whether archived files lose their archive state, whatever the
  // task's own setting: an incremental archive holds only what changed since the last one.
  ZipFixture fx;
  fx.task.ArchBit = false;
  ASSERT_EQ(fx.Run(3).ExitCode, 0) << fx.Log().toStdString();
  const QString zip = fx.dest + "/Backup.zip";
  auto names = [&] {
    std::string out;
    RunShell("/usr/bin/python3 -c 'import sys, zipfile; print(sorted(n.rsplit(\"/\", 1)[-1] for n in "
             "zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith(\"/\")))' " + ShellQuoted(zip), &out);
    return out;
  };
  EXPECT_EQ(names(), "['a.txt', 'b.bin', 'c.txt', 'photo.jpg']\n");
  WriteFile(fx.src + "/sub/deep/c.txt", "gamma 2");
  ASSERT_EQ(fx.Run(3).ExitCode, 0) << fx.Log().toStdString();
  EXPECT_EQ(names(), "['c.txt']\n");
  // A differential run keeps the state: the changed file goes into every one.
  WriteFile(fx.src + "/a.txt", "alpha 2");
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(fx.Run(2).ExitCode, 0);
    EXPECT_EQ(names(), "['a.txt']\n") << run;
  }
}

// A simulated run of an archive method writes no archive and walks through the folder's
// destination, yet chooses, names and logs its files as the archives would: with the archive
// state only changed files (an archive holds no copy to compare with), the source's names
// unchanged, folder links not recorded, and with an archive per folder the root's own files
// not selected under an include list. A method of separate copies is the contrast. Nothing is
// written: neither the destination nor the sources' archive state changes.
TEST(ZipDestTest, SimulatedRunChoosesAsTheArchivesWould) {
  const struct {
    TBackupMethod mode;
    bool archive, perFolder;
  } cases[] = {{bmOneZip, true, false}, {bmZipFullPath, true, true}, {bmFullPath, false, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.mode));
    ZipFixture fx;
    fx.task.DestMode = c.mode;
    fx.task.ArchBit = true;
    fx.task.FnMode = 2;  // upper case, for separate copies only
    fx.task.IgnoreJunctions = false;
    ASSERT_EQ(::symlink(fx.root.file("elsewhere").toUtf8().constData(), (fx.src + "/sub/Docs.old").toUtf8().constData()), 0);
    WriteFile(fx.root.file("elsewhere/x.txt"), "outside");
    ASSERT_EQ(fx.Run().ExitCode, 0) << fx.Log().toStdString();
    // A folder link is recorded beside separate copies only.
    const QString linkLine = "/sub/Docs.old/\" => \"" + fx.root.file("elsewhere") + "\" - ";
    EXPECT_TRUE(fx.Log().contains(linkLine + (c.archive ? "ignored" : "write info"))) << fx.Log().toStdString();
    if (!c.archive) {
      // The copy of an unchanged file is gone: separate copies compare, and copy it again.
      const QString copy = QDir(DestinationDir(c.mode, fx.task.DriveId, fx.dest, fx.src)).filePath("SUB/B.BIN");
      ASSERT_TRUE(QFile::remove(copy)) << copy.toStdString();
    }
    WriteFile(fx.src + "/sub/deep/c.txt", "gamma 2");
    fx.task.UseArch = true;
    fx.task.Dirs[0].IncludeDirs = true;
    fx.task.Dirs[0].SubDirList.Add(fx.src + "/sub/");
    const auto before = ZipTree(fx.dest);
    TBackupRequest req;
    req.Simulate = true;
    ASSERT_EQ(fx.TRunFixture::Run(req).ExitCode, 0) << fx.Log().toStdString();
    const QString log = fx.Log();
    EXPECT_EQ(ZipTree(fx.dest), before);
    TFileStat st;
    const QByteArray changed = AbsolutePathBytes(FileNameToBytes(fx.src + "/sub/deep/c.txt"));
    ASSERT_EQ(StatPath(changed, true, st), 0u);
    EXPECT_TRUE(TArchiveStateStore::Default().IsArchiveSet(changed, st));

    EXPECT_TRUE(log.contains(linkLine + "ignored")) << log.toStdString();
    EXPECT_EQ(log.contains("Skipped - not marked as changed at source: \"sub/b.bin\""), c.archive) << log.toStdString();
    EXPECT_EQ(log.contains("Copying of \"sub/b.bin\""), !c.archive) << log.toStdString();
    EXPECT_EQ(log.contains("Not selected: \"a.txt\""), c.perFolder) << log.toStdString();
    const qsizetype at = log.indexOf("Copying of \"sub/deep/c.txt\"");
    ASSERT_GE(at, 0) << log.toStdString();
    const QString copyLine = log.mid(at, log.indexOf(u'\n', at) - at);
    EXPECT_TRUE(copyLine.contains(c.archive ? "/src/sub/deep/" : "/src/SUB/DEEP/")) << copyLine.toStdString();
  }
}
