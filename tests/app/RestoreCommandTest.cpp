// "arcavel <task>.rsj -restore -quiet" run as a child on backups that the program itself made:
// plain, gzip, encrypted and single-file ZIP copies, archives per folder and single (AES)
// archives, link-information files. The restored tree is compared with the source by an
// independent script (contents, times, link targets). Exit codes: 0 restored, 2 destination
// not creatable, 3 nothing could be started, 4 errors, 5 cancelled. A failed restore leaves
// existing files byte for byte and no temporary file; nothing lands outside the target.

#include "tests/app/ArcavelChild.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/RawNames.h"
#include "tests/support/Requires.h"

#include "base/Drives.h"
#include "jobs/JobPresets.h"
#include "jobs/RestoreEngine.h"
#include "jobs/RestoreTask.h"
#include "model/Destinations.h"
#include "model/StoredPassword.h"
#include "model/StoredPasswords.h"
#include "platform/FileName.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace arcavel;

namespace {

class RestoreCommand : public test::ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    InstallStoredPasswordCipher();
    src_ = root_ + "/src";
    test::WriteFile(src_ + "/a.txt", "alpha");
    test::WriteFile(src_ + "/A.txt", "ALPHA");  // another file than a.txt
    test::WriteFile(src_ + "/empty.txt", "");
    test::WriteFile(src_ + "/with blank/f g.txt", "blank name");
    test::WriteFile(src_ + "/sub/b.bin", QByteArray(300000, 'b'));
    test::WriteFile(src_ + "/sub/deep/c.dat", "gamma");
    QDir().mkpath(src_ + "/emptyd");
    // A name that is no UTF-8.
    const QByteArray odd = FileNameToBytes(src_) + "/\xff\xfe odd.bin";
    const int fd = ::open(odd.constData(), O_CREAT | O_WRONLY, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "odd", 3), 3);
    ::close(fd);
    // A linked folder (recorded as a link-information file by the backup).
    QDir().mkpath(root_ + "/elsewhere");
    test::WriteFile(root_ + "/elsewhere/inside.txt", "behind the link");
    EXPECT_EQ(::symlink(QFile::encodeName(root_ + "/elsewhere").constData(),
                        QFile::encodeName(src_ + "/linked").constData()),
              0);
    // Times long past (with a fraction of a second), so that a restored time can only come
    // from the backup.
    QDirIterator it(src_, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QByteArray path = FileNameToBytes(it.next());
      const struct timespec times[2] = {{1623053350, 123456789}, {1623053350, 123456789}};
      EXPECT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    }
  }

  // Backs the source up with the given task lines and method; returns the destination.
  QString Backup(const QString &name, const QStringList &global, int destMode = 1) {
    const QString dest = root_ + "/" + name;
    QByteArray text = test::ReadFile(Task(name, src_, dest, 1, global));
    text.replace("DestMode=1", "DestMode=" + QByteArray::number(destMode));
    test::WriteFile(root_ + "/" + name + ".buj", text);
    QByteArray out;
    EXPECT_EQ(Run({root_ + "/" + name + ".buj", "-force"}, &out), 0) << out.constData();
    return dest;
  }

  QString Restore(const QString &name, const QStringList &lines) {
    QByteArray text = "[Restore]\r\nLogFile=3\r\nLogName=" + (root_ + "/" + name + ".log").toUtf8() + "\r\n";
    for (const QString &l : lines) text += l.toUtf8() + "\r\n";
    const QString path = root_ + "/" + name + ".rsj";
    test::WriteFile(path, text);
    return path;
  }

  int RunRestore(const QString &rsj, QByteArray *log = nullptr, QByteArray *out = nullptr) {
    QByteArray o;
    const int code = Run({rsj, "-restore", "-quiet"}, &o);
    if (out) *out = o;
    if (log) {
      const QString lf = LogFileOf(o);
      *log = lf.isEmpty() ? QByteArray() : test::ReadFile(lf);
    }
    return code;
  }

  // The independent comparison of two trees; empty when they agree, else its report.
  static std::string Compare(const QString &expected, const QString &actual, int64_t toleranceNs,
                             const std::string &options = {}) {
    std::string out;
    const int rc = test::RunShell("python3 '" + test::SourceDir().toStdString() + "/tests/fixtures/compare-trees.py' '" +
                                      expected.toStdString() + "' '" + actual.toStdString() + "' " +
                                      std::to_string(toleranceNs) + " " + options + " 2>&1",
                                  &out);
    return rc == 0 ? std::string() : out;
  }

  static QString Pwd(const QString &p) { return QStringLiteral("Password=") + EncryptStoredPassword(p); }

  // Temporary files the copy workers leave behind (none after any run).
  static QStringList Temporaries(const QString &folder) {
    QStringList out;
    QDirIterator it(folder, {"*.tmp"}, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next();
    return out;
  }

  // The process has a file open below folder (the copy being written, which has no name yet).
  static bool HoldsFileIn(qint64 pid, const QString &folder) {
    QDirIterator it(QStringLiteral("/proc/%1/fd").arg(pid), QDir::Files | QDir::System);
    while (it.hasNext()) {
      const QString target = QFile::symLinkTarget(it.next());
      if (target.startsWith(folder + "/")) return true;
    }
    return false;
  }

  QString src_;
};

constexpr int64_t kSecond = 1000000000;

QString NoSlashAtEnd(QString p) {
  while (p.endsWith(u'/')) p.chop(1);
  return p;
}

// A path below the mount point that holds it, without a leading "/": what an archive stores and
// a drive folder holds ("tmp/..." where /tmp is on "/", "t/..." where /tmp is a mount of its own).
QString BelowDrive(const QString &path) {
  QString rest = path.mid(ExtractDrive(path).size());
  while (rest.startsWith(u'/')) rest.remove(0, 1);
  return rest;
}

}  // namespace

TEST_F(RestoreCommand, SeparateCopiesOfEveryKindComeBackWhole) {
  struct Case {
    const char *name;
    QStringList global;
    int64_t tolerance;
  } cases[] = {
      {"plain", {"IgnoreJunctions=0"}, 0},
      {"gzip", {"IgnoreJunctions=0", "Compress=1"}, kSecond},
      {"zipcopy", {"IgnoreJunctions=0", "Compress=1", "CompressAsZip=1"}, 2 * kSecond},
      {"aes", {"IgnoreJunctions=0", "Encrypt=1", "FixPassword=1", Pwd("s3cret")}, kSecond},
  };
  for (const Case &c : cases) {
    const QString copies = CopyPath(Backup(c.name, c.global), src_);
    ASSERT_TRUE(QFileInfo::exists(copies + "/linked.arcavellink")) << c.name;
    const QString out = root_ + "/out-" + c.name;
    QByteArray log, text;
    const QString rsj = Restore(QString(c.name) + "-r", {"Source=" + copies, "DestDir=" + out, "EmptyDirs=1",
                                                         "AllowJunctions=1", "UnCompress=3", Pwd("s3cret")});
    ASSERT_EQ(RunRestore(rsj, &log, &text), 0) << c.name << "\n" << text.constData() << log.constData();
    EXPECT_EQ(Compare(src_, out, c.tolerance), "") << c.name << "\n" << log.constData();
    EXPECT_TRUE(Temporaries(out).isEmpty()) << c.name;
    EXPECT_TRUE(log.contains("Status: OK (8 files restored)")) << c.name << "\n" << log.constData();
  }
}

TEST_F(RestoreCommand, ArchivesComeBackWhole) {
  struct Case {
    const char *name;
    int destMode;
    QStringList global;
    int restoreMode;
  } cases[] = {
      {"single", 4, {}, 2},
      {"singleaes", 4, {"Encrypt=1", "FixPassword=1", Pwd("s3cret")}, 2},
      {"perfolder", 7, {}, 1},
      {"rootnamed", 5, {}, 2},      // one archive named after the source folder, paths below it
      {"perdrivefolder", 6, {}, 1},  // archives per folder below the drive's folder
  };
  for (const Case &c : cases) {
    const QString dest = Backup(c.name, c.global, c.destMode);
    const QString top = c.destMode == 6   ? NoSlashAtEnd(DestinationDir(0, "Drv?", dest, src_))
                        : c.destMode == 7 ? CopyPath(dest, src_)
                                          : dest;
    const QStringList zips = QDir(top).entryList({"*.zip"}, QDir::Files);
    ASSERT_EQ(zips.size(), 1) << c.name << " " << top.toStdString();
    const QString archive = top + "/" + zips.first();
    const QString out = root_ + "/out-" + c.name;
    QByteArray log, text;
    const QString rsj = Restore(QString(c.name) + "-r", {"RestoreMode=" + QString::number(c.restoreMode),
                                                         "Source=" + archive, "DestDir=" + out, Pwd("s3cret")});
    ASSERT_EQ(RunRestore(rsj, &log, &text), 0) << c.name << "\n" << text.constData() << log.constData();
    // The single archive holds the paths below the drive (mode 5: below the source folder).
    const QString restored =
        c.destMode == 4 ? out + "/" + BelowDrive(src_) : out;
    EXPECT_EQ(Compare(src_, restored, 2 * kSecond, "--no-links --no-empty-dirs"), "") << c.name << "\n"
                                                                                      << log.constData();
  }
}

// Names that are not UTF-8, that differ in one such byte, blanks at both ends, wildcards, and
// long ones that still leave room for the encrypted copy's extension: through encrypted copies
// and an AES archive and back, byte for byte. Separate copies also keep a line break, a tab and
// a backslash; an archive's reader refuses such names from anywhere, by name.
TEST_F(RestoreCommand, OddNamesComeBackFromEncryptedCopiesAndArchives) {
  const QByteArray names[] = {"a\xe9.txt",    "a\xe8.txt",           "\xc3\xa9t\xc3\xa9.txt", " lead and trail ",
                              "-dash",        "star*q?.txt",         "dir\xff/in\xfe.txt",    QByteArray(240, 'x'),
                              QByteArray(240, '\x80'), "\xc3" + QByteArray(239, '\xa9')};
  const QByteArray copiesOnly[] = {"line\nbreak.txt", "tab\there.txt", "back\\slash.txt"};
  const struct {
    const char *name;
    int destMode;
    int restoreMode;
  } cases[] = {{"oddenc", 1, 0}, {"oddaes", 4, 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    src_ = root_ + "/" + c.name + "-src";
    const QByteArray base = FileNameToBytes(src_) + "/";
    for (const QByteArray &n : names) test::WriteRaw(base + n, "content of " + n);
    if (c.destMode == 1)
      for (const QByteArray &n : copiesOnly) test::WriteRaw(base + n, "content of " + n);
    const QString dest = Backup(c.name, {"Encrypt=1", "FixPassword=1", Pwd("s3cret")}, c.destMode);
    QString from = CopyPath(dest, src_);
    if (c.destMode == 4) {
      const QStringList zips = QDir(dest).entryList({"*.zip"}, QDir::Files);
      ASSERT_EQ(zips.size(), 1);
      from = dest + "/" + zips.first();
    }
    const QString out = root_ + "/out-" + c.name;
    QStringList lines = {"Source=" + from, "DestDir=" + out, Pwd("s3cret")};
    if (c.restoreMode)
      lines << "RestoreMode=" + QString::number(c.restoreMode);
    else
      lines << "UnCompress=3";
    QByteArray log, text;
    ASSERT_EQ(RunRestore(Restore(QString(c.name) + "-r", lines), &log, &text), 0) << text.constData() << log.constData();
    const QString restored = c.destMode == 4 ? out + "/" + BelowDrive(src_) : out;
    EXPECT_EQ(Compare(src_, restored, 2 * kSecond, "--no-links --no-empty-dirs"), "") << log.constData();
  }
}

// A backslash is part of a name here. An archive of ours says so, so the reader never takes it for
// a folder: the file is refused by name (a name from outside with a backslash is not written),
// never put into a folder of that name and never passed over without a word.
TEST_F(RestoreCommand, ABackslashInAnArchivedNameIsNeverAFolder) {
  const struct {
    const char *name;
    int destMode;
    int restoreMode;
  } cases[] = {{"slashall", 4, 2}, {"slashperfolder", 7, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    src_ = root_ + "/" + c.name + "-src";
    const QByteArray base = FileNameToBytes(src_) + "/";
    test::WriteRaw(base + "back\\slash.txt", "back");
    test::WriteRaw(base + "ok.txt", "ok");
    const QString dest = Backup(c.name, {}, c.destMode);
    const QString top = c.destMode == 7 ? CopyPath(dest, src_) : dest;
    const QStringList zips = QDir(top).entryList({"*.zip"}, QDir::Files);
    ASSERT_EQ(zips.size(), 1) << top.toStdString();
    const QString out = root_ + "/out-" + c.name;
    QByteArray log, text;
    EXPECT_EQ(RunRestore(Restore(QString(c.name) + "-r", {"RestoreMode=" + QString::number(c.restoreMode),
                                                          "Source=" + top + "/" + zips.first(), "DestDir=" + out}),
                         &log, &text),
              4)
        << text.constData() << log.constData();
    EXPECT_TRUE(log.contains("back\\slash.txt")) << log.constData();
    const QString restored = c.destMode == 4 ? out + "/" + BelowDrive(src_) : out;
    EXPECT_EQ(test::ReadFile(restored + "/ok.txt"), QByteArray("ok")) << log.constData();
    EXPECT_FALSE(QFileInfo::exists(restored + "/back")) << log.constData();
  }
}

TEST_F(RestoreCommand, DriveFoldersGoBackToTheirOrigin) {
  const QString dest = Backup("drives", {"DriveId=Drv?"}, 0);
  const QString driveFolder = DriveFolderName("Drv?", src_);
  ASSERT_TRUE(QFileInfo::exists(dest + "/" + driveFolder)) << driveFolder.toStdString();
  // The source loses a file and has another changed; the restore to the origin brings both back.
  const QByteArray before = test::ReadFile(src_ + "/sub/b.bin");
  QFile::remove(src_ + "/sub/deep/c.dat");
  test::WriteFile(src_ + "/a.txt", "changed");
  QByteArray log;
  EXPECT_EQ(RunRestore(Restore("o", {"Source=" + dest, "Origin=1", "DriveId=Drv?", "Overwrite=0"}), &log), 0)
      << log.constData();
  EXPECT_EQ(test::ReadFile(src_ + "/sub/deep/c.dat"), "gamma");
  EXPECT_EQ(test::ReadFile(src_ + "/a.txt"), "alpha");
  EXPECT_EQ(test::ReadFile(src_ + "/sub/b.bin"), before);

  // A drive folder whose volume is not mounted is no target: the others are restored, the run
  // reports the missing one.
  test::WriteFile(dest + "/Drvno-such-volume-here/x.txt", "nowhere");
  QFile::remove(src_ + "/sub/deep/c.dat");
  EXPECT_EQ(RunRestore(Restore("o1", {"Source=" + dest, "Origin=1", "DriveId=Drv?"}), &log), 4) << log.constData();
  EXPECT_EQ(test::ReadFile(src_ + "/sub/deep/c.dat"), "gamma");
  EXPECT_TRUE(log.contains("not mounted")) << log.constData();
  QDir(dest + "/Drvno-such-volume-here").removeRecursively();

  // A synchronising restore into the drive folders' origin: the backup is split by drives, so
  // the step is skipped and nothing of the drive is deleted. The drive is the mount point that
  // holds the source: when it is "/", or holds the backup too (the temporary folder a mount of
  // its own), the run is refused before it writes anything.
  test::WriteFile(src_ + "/not-in-backup.txt", "stays");
  const QString drive = NoSlashAtEnd(ExtractDrive(src_));
  const bool rootDrive = drive.isEmpty();
  const bool driveHoldsBackup = !rootDrive && dest.startsWith(drive + "/");
  EXPECT_EQ(RunRestore(Restore("o2", {"Source=" + dest, "Origin=1", "DriveId=Drv?", "SyncMode=1"}), &log),
            rootDrive || driveHoldsBackup ? 3 : 0)
      << log.constData();
  if (rootDrive) {
    EXPECT_TRUE(log.contains("is the root folder \"/\"")) << log.constData();
  } else if (driveHoldsBackup) {
    EXPECT_TRUE(log.contains("holds the backup folder")) << log.constData();
  }
  EXPECT_TRUE(QFileInfo::exists(src_ + "/not-in-backup.txt"));
}

TEST_F(RestoreCommand, FailedRestoresLeaveExistingFilesAlone) {
  const QString copies = CopyPath(Backup("aes", {"Encrypt=1", "FixPassword=1", Pwd("s3cret")}), src_);
  const QString out = root_ + "/out";
  test::WriteFile(out + "/a.txt", "mine, not the backup's");
  test::WriteFile(out + "/sub/b.bin", "also mine");
  QByteArray log;
  // A wrong stored password: every encrypted file fails, the existing ones stay as they were.
  EXPECT_EQ(RunRestore(Restore("w", {"Source=" + copies, "DestDir=" + out, "Overwrite=0", Pwd("wrong")}), &log), 4)
      << log.constData();
  EXPECT_EQ(test::ReadFile(out + "/a.txt"), "mine, not the backup's");
  EXPECT_EQ(test::ReadFile(out + "/sub/b.bin"), "also mine");
  EXPECT_TRUE(Temporaries(out).isEmpty());
  EXPECT_TRUE(log.contains("error(s) during restore")) << log.constData();

  // No password at all in an unattended run: an error each, with the reason; nothing changes.
  EXPECT_EQ(RunRestore(Restore("n", {"Source=" + copies, "DestDir=" + out, "Overwrite=0"}), &log), 4)
      << log.constData();
  EXPECT_TRUE(log.contains("holds no password")) << log.constData();
  EXPECT_EQ(test::ReadFile(out + "/a.txt"), "mine, not the backup's");
}

TEST_F(RestoreCommand, CancelLeavesTheFileBeingWrittenAsItWas) {
  // A large gzip copy takes long enough to be interrupted while it is written.
  test::WriteFile(src_ + "/big.bin", QByteArray(256 << 20, 'z'));
  const QString copies = CopyPath(Backup("gz", {"Compress=1"}), src_);
  const QString out = root_ + "/out";
  test::WriteFile(out + "/big.bin", "the user's own");
  auto p = Start({Restore("c", {"Source=" + copies, "DestDir=" + out, "Overwrite=0", "FilterMode=1", "Filter=big.bin"}), "-restore",
                  "-quiet"});
  ASSERT_TRUE(p->waitForStarted(10000));
  // Wait until the child holds the file it writes in the target (an unnamed file there), then
  // end the run as a service manager would.
  bool writing = false;
  for (int i = 0; i < 6000 && !writing && p->state() == QProcess::Running; ++i) {
    writing = HoldsFileIn(p->processId(), out);
    if (!writing) p->waitForFinished(10);
  }
  ASSERT_TRUE(writing) << "the copy ended before it could be interrupted";
  ::kill(pid_t(p->processId()), SIGTERM);
  QByteArray text;
  EXPECT_EQ(Finish(*p, &text), 5) << text.constData();
  EXPECT_EQ(test::ReadFile(out + "/big.bin"), "the user's own");
  EXPECT_TRUE(Temporaries(out).isEmpty());
}

TEST_F(RestoreCommand, RunsThatCannotStartOrFinishSayWhy) {
  const QString copies = CopyPath(Backup("plain", {}), src_);
  test::WriteFile(root_ + "/a-file", "x");
  struct Case {
    const char *why;
    QStringList lines;
    int exitCode;
  } cases[] = {
      {"no backup folder", {"Source=" + root_ + "/nothing-here", "DestDir=" + root_ + "/o"}, 3},
      {"no archive", {"RestoreMode=2", "Source=" + root_ + "/nothing.zip", "DestDir=" + root_ + "/o"}, 3},
      {"empty destination setting", {"Source=" + copies}, 3},
      {"destination cannot be created", {"Source=" + copies, "DestDir=" + root_ + "/a-file/below"}, 2},
      // Nothing says where the files belong: the run does not go ahead, and says why.
      {"no drive folder", {"Source=" + copies, "Origin=1", "DriveId=Drv?"}, 0},
  };
  for (const Case &c : cases) {
    QByteArray log, out;
    EXPECT_EQ(RunRestore(Restore("r", c.lines), &log, &out), c.exitCode) << c.why << "\n" << out.constData();
    EXPECT_TRUE(log.contains(c.exitCode == 0 ? "  ==> " : "  *** ")) << c.why << "\n" << log.constData();
  }
  EXPECT_EQ(Run({root_ + "/no-such-task.rsj", "-restore", "-quiet"}), 1);
}

TEST_F(RestoreCommand, OverwriteRules) {
  const QString copies = CopyPath(Backup("plain", {}), src_);
  const QString out = root_ + "/out";
  struct Case {
    int overwrite;
    int destAgeSeconds;  // the existing file's time relative to the backup copy's
    bool replaced;
  } cases[] = {
      {0, +100, true}, {0, -100, true}, {1, -100, true}, {1, -2, false}, {1, +100, false}, {2, -100, false},
  };
  // Whole seconds, so that the comparison of times is not blurred by fractions.
  const QDateTime copyTime = QDateTime(QDate(2024, 5, 6), QTime(12, 0, 0), Qt::UTC);
  {
    QFile c(copies + "/a.txt");
    ASSERT_TRUE(c.open(QIODevice::ReadWrite));
    ASSERT_TRUE(c.setFileTime(copyTime, QFileDevice::FileModificationTime));
  }
  for (const auto &c : cases) {
    test::WriteFile(out + "/a.txt", "existing");
    QFile f(out + "/a.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(copyTime.addSecs(c.destAgeSeconds), QFileDevice::FileModificationTime));
    f.close();
    QByteArray log;
    EXPECT_EQ(RunRestore(Restore("ow", {"Source=" + copies, "DestDir=" + out,
                                        "Overwrite=" + QString::number(c.overwrite), "FilterMode=1", "Filter=a.txt"}),
                         &log),
              0)
        << log.constData();
    EXPECT_EQ(test::ReadFile(out + "/a.txt"), c.replaced ? "alpha" : "existing")
        << "mode " << c.overwrite << " age " << c.destAgeSeconds << "\n"
        << log.constData();
  }
}

TEST_F(RestoreCommand, NothingLandsOutsideTheTarget) {
  REQUIRE_TOOL("python3");
  const QString hostile = root_ + "/hostile";
  const QString out = root_ + "/area/target";
  const QString sentinel = root_ + "/area/sentinel";
  QDir().mkpath(sentinel);
  QDir().mkpath(hostile);
  // Archive entries that climb out, gzip copies whose stored name holds a path, and a
  // link-information file beside a folder of its own name.
  const std::string script = R"(
import gzip, io, sys, zipfile
h = sys.argv[1]
with zipfile.ZipFile(h + '/evil.zip', 'w') as z:
    for n in ('../x', '/tmp/restore-evil-x', 'a/../../x', 'ok/fine.txt'):
        z.writestr(n, 'payload')
for i, name in enumerate(('../sentinel/g', 'sub/../../sentinel/h', '/tmp/restore-evil-g')):
    with open(h + '/copy%d.txt.gz' % i, 'wb') as f:
        with gzip.GzipFile(filename=name, mode='wb', fileobj=f) as g:
            g.write(b'payload')
)";
  test::WriteFile(root_ + "/make.py", QByteArray::fromStdString(script));
  ASSERT_EQ(test::RunShell("python3 '" + (root_ + "/make.py' '").toStdString() + hostile.toStdString() + "'"), 0);
  test::WriteFile(hostile + "/dir/inside.txt", "a real file");
  test::WriteFile(hostile + "/dir.arcavellink", "\xEF\xBB\xBF# Junction\r\n" + sentinel.toUtf8() + "\r\n2\r\n");

  QByteArray log;
  EXPECT_EQ(RunRestore(Restore("z", {"RestoreMode=2", "Source=" + hostile + "/evil.zip", "DestDir=" + out}), &log), 4)
      << log.constData();
  EXPECT_EQ(test::ReadFile(out + "/ok/fine.txt"), "payload");
  EXPECT_EQ(RunRestore(Restore("g", {"Source=" + hostile, "DestDir=" + out, "AllowJunctions=1"}), &log), 4)
      << log.constData();
  EXPECT_EQ(test::ReadFile(out + "/dir/inside.txt"), "a real file");
  EXPECT_FALSE(QFileInfo(out + "/dir").isSymLink());
  EXPECT_TRUE(QDir(sentinel).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
  EXPECT_FALSE(QFileInfo::exists(root_ + "/area/x"));
  EXPECT_FALSE(QFileInfo::exists(root_ + "/x"));
  EXPECT_FALSE(QFileInfo::exists("/tmp/restore-evil-x"));
  EXPECT_FALSE(QFileInfo::exists("/tmp/restore-evil-g"));
}

TEST_F(RestoreCommand, SynchronisingDeletesOnlyWhatTheBackupLacks) {
  const QString copies = CopyPath(Backup("plain", {}), src_);
  const QString out = root_ + "/out";
  test::WriteFile(out + "/stray.txt", "not in the backup");
  test::WriteFile(out + "/old/deeper/stray2.txt", "not in the backup");
  test::WriteFile(out + "/keepdir/keep.log", "x");
  test::WriteFile(out + "/keepdir/stray3.txt", "x");
  QByteArray log;
  EXPECT_EQ(RunRestore(Restore("s", {"Source=" + copies, "DestDir=" + out, "SyncMode=1", "FilterMode=1", "Filter=*.txt"}), &log), 0)
      << log.constData();
  EXPECT_FALSE(QFileInfo::exists(out + "/stray.txt"));
  EXPECT_FALSE(QFileInfo::exists(out + "/old"));  // emptied by the step
  EXPECT_TRUE(QFileInfo::exists(out + "/keepdir/keep.log"));  // outside the filter
  EXPECT_FALSE(QFileInfo::exists(out + "/keepdir/stray3.txt"));
  EXPECT_EQ(test::ReadFile(out + "/a.txt"), "alpha");
  EXPECT_TRUE(log.contains("3 files deleted")) << log.constData();
}

// A file the synchronisation cannot delete is an error of the run, yet every file was restored:
// the count of restored files says so.
TEST_F(RestoreCommand, FilesTheSynchronisationCannotDeleteAreNoFailedRestores) {
  if (::geteuid() == 0) GTEST_SKIP() << "a read-only folder does not stop root";
  const QString copies = CopyPath(Backup("plain", {}), src_);
  const QStringList lines{"Source=" + copies, "SyncMode=1", "FilterMode=1", "Filter=*.txt"};
  QByteArray log;
  ASSERT_EQ(RunRestore(Restore("ref", lines + QStringList{"DestDir=" + root_ + "/ref"}), &log), 0) << log.constData();
  const QRegularExpressionMatch all = QRegularExpression(QStringLiteral("Status: OK \\((\\d+ files restored)\\)"))
                                          .match(QString::fromUtf8(log));
  ASSERT_TRUE(all.hasMatch()) << log.constData();
  const QString out = root_ + "/out";
  test::WriteFile(out + "/locked/stray.txt", "not in the backup");
  ASSERT_EQ(::chmod(QFile::encodeName(out + "/locked").constData(), 0555), 0);
  EXPECT_EQ(RunRestore(Restore("s", lines + QStringList{"DestDir=" + out}), &log), 4) << log.constData();
  ::chmod(QFile::encodeName(out + "/locked").constData(), 0755);
  EXPECT_TRUE(QFileInfo::exists(out + "/locked/stray.txt"));
  EXPECT_TRUE(log.contains("Error deleting file: \"locked/stray.txt\"")) << log.constData();
  EXPECT_TRUE(log.contains("Status: 1 error(s) during restore (" + all.captured(1).toUtf8() + ")")) << log.constData();
}

// Folders restored from archives per folder take the times of the backed-up folders that
// hold them, not the time of the run.
TEST_F(RestoreCommand, FoldersFromArchivesPerFolderKeepTheirTimes) {
  const QString copies = CopyPath(Backup("perfolder", {}, 7), src_);
  const struct timespec old[2] = {{1500000000, 0}, {1500000000, 0}};
  for (const QString &dir : {QStringLiteral("/sub"), QStringLiteral("/sub/deep")})
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(copies + dir).constData(), old, 0), 0);
  const QString out = root_ + "/out";
  QByteArray log;
  // The archive of the top folder names the archives of every folder.
  const QStringList zips = QDir(copies).entryList({"*.zip"}, QDir::Files);
  ASSERT_EQ(zips.size(), 1);
  ASSERT_EQ(RunRestore(Restore("p", {"RestoreMode=1", "Source=" + copies + "/" + zips.first(), "DestDir=" + out}), &log), 0)
      << log.constData();
  ASSERT_TRUE(QFileInfo(out + "/sub/deep/c.dat").isFile()) << log.constData();
  EXPECT_EQ(test::ReadFile(out + "/sub/deep/c.dat"), "gamma");
  for (const QString &dir : {QStringLiteral("/sub"), QStringLiteral("/sub/deep")})
    EXPECT_EQ(QFileInfo(out + dir).lastModified().toSecsSinceEpoch(), 1500000000) << dir.toStdString() << "\n"
                                                                                   << log.constData();
}

TEST_F(RestoreCommand, AllBeforeADateBringsTheOlderVersionUnderItsOwnName) {
  // Two backups with kept versions: the older a.txt stays as a security copy beside the newer.
  QFile::remove(src_ + "/linked");
  test::WriteFile(src_ + "/a.txt", "old version");
  const auto setTime = [](const QString &path, const QDateTime &t) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(t, QFileDevice::FileModificationTime));
  };
  setTime(src_ + "/a.txt", QDateTime(QDate(2020, 1, 1), QTime(12, 0), Qt::UTC));
  Backup("kept", {"BakFiles=1"});
  test::WriteFile(src_ + "/a.txt", "new version");
  setTime(src_ + "/a.txt", QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC));
  const QString copies = CopyPath(Backup("kept", {"BakFiles=1"}), src_);
  ASSERT_EQ(test::ReadFile(copies + "/a.txt"), "new version");

  const QString out = root_ + "/out";
  QByteArray log;
  // Security copies of files included ("BakFiles=0" is stored for "include"), all before 2022.
  EXPECT_EQ(RunRestore(Restore("before", {"Source=" + copies, "DestDir=" + out, "SecurityCopies=1", "BakFiles=0",
                                          "Mode=1", "Date=2022-01-01", "FilterMode=1", "Filter=a.txt"}),
                       &log),
            0)
      << log.constData();
  EXPECT_EQ(test::ReadFile(out + "/a.txt"), "old version") << log.constData();
  // The kept version went back under the file's own name, not beside it.
  EXPECT_FALSE(QFileInfo::exists(out + "/a.bak.txt"));

  // Without the age limit the newest version wins.
  QDir(out).removeRecursively();
  EXPECT_EQ(RunRestore(Restore("all", {"Source=" + copies, "DestDir=" + out, "SecurityCopies=1", "BakFiles=0",
                                       "FilterMode=1", "Filter=a.txt"}),
                       &log),
            0);
  EXPECT_EQ(test::ReadFile(out + "/a.txt"), "new version") << log.constData();
}

TEST_F(RestoreCommand, ArchiveWithHiddenNamesNeedsItsPassword) {
  const QString dest =
      Backup("hidden", {"Encrypt=1", "FixPassword=1", Pwd("s3cret"), "EncryptFilenames=1"}, 4);
  const QString archive = test::FindNearest(dest, "*.zip");
  ASSERT_FALSE(archive.isEmpty());
  QByteArray log;
  // Unreadable without a password: an error of the run, never "nothing found".
  EXPECT_EQ(RunRestore(Restore("h", {"RestoreMode=2", "Source=" + archive, "DestDir=" + root_ + "/o"}), &log), 4)
      << log.constData();
  EXPECT_EQ(RunRestore(Restore("h", {"RestoreMode=2", "Source=" + archive, "DestDir=" + root_ + "/o", Pwd("s3cret")}),
                       &log),
            0)
      << log.constData();
}

TEST_F(RestoreCommand, AQuietRunWithoutThePasswordOfEncryptedCopiesFails) {
  // Copies and archives made with a password, restored by a run that may not ask and has none:
  // an error naming the reason, never "OK (No files restored)".
  struct Case {
    const char *name;
    QStringList global;
    int destMode, restoreMode;
  } cases[] = {
      {"qenc", {"Encrypt=1"}, 1, 0},
      {"qgze", {"Encrypt=1", "Compress=1"}, 1, 0},
      {"qaes", {"Encrypt=1"}, 4, 2},
  };
  for (const Case &c : cases) {
    const QString dest = Backup(c.name, QStringList(c.global) << "FixPassword=1" << Pwd("s3cret"), c.destMode);
    const QString source = c.destMode == 4 ? test::FindNearest(dest, "*.zip") : CopyPath(dest, src_);
    ASSERT_FALSE(source.isEmpty()) << c.name;
    QByteArray log;
    EXPECT_EQ(RunRestore(Restore(QString(c.name) + "-r", {"RestoreMode=" + QString::number(c.restoreMode),
                                                          "Source=" + source, "DestDir=" + root_ + "/o-" + c.name,
                                                          "Filter=a.txt", "FilterMode=1"}),
                         &log),
              4)
        << c.name << "\n" << log.constData();
    EXPECT_TRUE(log.contains("holds no password")) << c.name << "\n" << log.constData();
    EXPECT_FALSE(log.contains("Status: OK")) << c.name;
    EXPECT_TRUE(Temporaries(root_ + "/o-" + c.name).isEmpty()) << c.name;
  }
}

TEST_F(RestoreCommand, ALinkTakesThePlaceOfAnEmptyFolderOnly) {
  const QString copies = CopyPath(Backup("plain", {"IgnoreJunctions=0"}), src_);
  const QString out = root_ + "/out";
  QDir().mkpath(out + "/linked");
  QByteArray log;
  EXPECT_EQ(RunRestore(Restore("l", {"Source=" + copies, "DestDir=" + out, "AllowJunctions=1"}), &log), 0)
      << log.constData();
  EXPECT_EQ(QFileInfo(out + "/linked").symLinkTarget(), root_ + "/elsewhere");

  // A folder with content in its place stays, and the link is an error.
  const QString out2 = root_ + "/out2";
  test::WriteFile(out2 + "/linked/mine.txt", "mine");
  EXPECT_EQ(RunRestore(Restore("l2", {"Source=" + copies, "DestDir=" + out2, "AllowJunctions=1"}), &log), 4)
      << log.constData();
  EXPECT_EQ(test::ReadFile(out2 + "/linked/mine.txt"), "mine");
  EXPECT_FALSE(QFileInfo(out2 + "/linked").isSymLink());
}

TEST_F(RestoreCommand, ClearingTheDestinationNeedsFilesToRestore) {
  const QString copies = CopyPath(Backup("plain", {}), src_);
  const QString out = root_ + "/out";
  test::WriteFile(out + "/unrelated.txt", "x");
  QByteArray log;
  // Nothing matches: the folder is not emptied.
  EXPECT_EQ(RunRestore(Restore("c1", {"Source=" + copies, "DestDir=" + out, "ClearDest=1", "FilterMode=1",
                                      "Filter=nothing-matches"}),
                       &log),
            0);
  EXPECT_TRUE(QFileInfo::exists(out + "/unrelated.txt")) << log.constData();
  EXPECT_EQ(RunRestore(Restore("c2", {"Source=" + copies, "DestDir=" + out, "ClearDest=1"}), &log), 0);
  EXPECT_FALSE(QFileInfo::exists(out + "/unrelated.txt")) << log.constData();
  EXPECT_EQ(test::ReadFile(out + "/a.txt"), "alpha");
}

TEST_F(RestoreCommand, AFullDiskLeavesExistingFilesAlone) {
  SKIP_UNLESS_ROOT("mounts a small tmpfs");
  test::WriteFile(src_ + "/large.bin", QByteArray(3 << 20, 'L'));
  const QString copies = CopyPath(Backup("gz", {"Compress=1"}), src_);
  const QString disk = root_ + "/tiny";
  QDir().mkpath(disk);
  if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=2m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Unmount {
    QString path;
    ~Unmount() { ::umount2(QFile::encodeName(path).constData(), MNT_DETACH); }
  } unmount{disk};
  test::WriteFile(disk + "/large.bin", "the user's own");
  QByteArray log;
  EXPECT_EQ(RunRestore(Restore("full", {"Source=" + copies, "DestDir=" + disk, "Overwrite=0"}), &log), 4)
      << log.constData();
  EXPECT_EQ(test::ReadFile(disk + "/large.bin"), "the user's own");
  EXPECT_TRUE(Temporaries(disk).isEmpty());
  // The small files that fit were restored.
  EXPECT_EQ(test::ReadFile(disk + "/a.txt"), "alpha");
}

TEST_F(RestoreCommand, SeveralArchivesInAFolderGiveTheNewestOfEachName) {
  const QString bak = root_ + "/zips";
  const std::string script = R"(
import sys, zipfile
b = sys.argv[1]
def make(path, entries):
    with zipfile.ZipFile(path, 'w') as z:
        for name, data, year in entries:
            z.writestr(zipfile.ZipInfo(name, (year, 1, 1, 12, 0, 0)), data)
make(b + '/Backup-1.zip', [('a.txt', 'old a', 2020), ('b.txt', 'only b', 2020), ('A.txt', 'upper', 2020)])
make(b + '/Backup-2.zip', [('a.txt', 'new a', 2023)])
make(b + '/Backup-3.zip', [('c.log', 'not taken', 2023)])
make(b + '/sub/Backup-1.zip', [('d.txt', 'in sub', 2021)])
)";
  QDir().mkpath(bak + "/sub");
  test::WriteFile(root_ + "/make.py", QByteArray::fromStdString(script));
  ASSERT_EQ(test::RunShell("python3 '" + (root_ + "/make.py' '").toStdString() + bak.toStdString() + "'"), 0);
  const QString out = root_ + "/out";
  QByteArray log;
  EXPECT_EQ(RunRestore(Restore("pf", {"RestoreMode=1", "Source=" + bak + "/Backup*.zip", "DestDir=" + out,
                                      "FilterMode=1", "Filter=*.txt"}),
                       &log),
            0)
      << log.constData();
  EXPECT_EQ(test::ReadFile(out + "/a.txt"), "new a") << log.constData();
  EXPECT_EQ(test::ReadFile(out + "/A.txt"), "upper");
  EXPECT_EQ(test::ReadFile(out + "/b.txt"), "only b");
  EXPECT_TRUE(QFileInfo(out + "/b.txt").isFile());
  EXPECT_EQ(test::ReadFile(out + "/sub/d.txt"), "in sub");
  EXPECT_FALSE(QFileInfo::exists(out + "/c.log"));
}

TEST_F(RestoreCommand, CancelAmongManySmallFilesLeavesOnlyWholeFiles) {
  // Small files are copied side by side: a cancel among them keeps what was complete.
  for (int d = 0; d < 20; ++d)
    for (int f = 0; f < 150; ++f)
      test::WriteFile(src_ + QStringLiteral("/many/d%1/f%2.txt").arg(d).arg(f), QByteArray(3000, char('a' + f % 26)));
  const QString copies = CopyPath(Backup("many", {}), src_);
  const QString out = root_ + "/out";
  auto p = Start({Restore("m", {"Source=" + copies, "DestDir=" + out}), "-restore", "-quiet"});
  ASSERT_TRUE(p->waitForStarted(10000));
  bool writing = false;
  for (int i = 0; i < 6000 && !writing && p->state() == QProcess::Running; ++i) {
    writing = HoldsFileIn(p->processId(), out);
    if (!writing) p->waitForFinished(1);
  }
  if (writing) ::kill(pid_t(p->processId()), SIGTERM);
  QByteArray text;
  const int code = Finish(*p, &text);
  EXPECT_TRUE(code == 5 || (code == 0 && !writing)) << code << "\n" << text.constData();
  EXPECT_TRUE(Temporaries(out).isEmpty()) << Temporaries(out).join(", ").toStdString();
  QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString f = it.next();
    EXPECT_EQ(test::ReadFile(f), test::ReadFile(src_ + f.mid(out.size()))) << f.toStdString();
  }
}

namespace {

// Answers the password questions of an interactive run from a script; records what was asked.
struct ScriptedPrompts : IUserPrompts {
  std::vector<TPromptAnswer> Answers;
  QStringList Asked;
  TPromptAnswer Ask(const TPromptRequest &r) override {
    if (r.Kind != TPromptKind::Password || Answers.empty()) return {};
    Asked << r.Text;
    TPromptAnswer a = Answers.front();
    Answers.erase(Answers.begin());
    return a;
  }
};

TPromptAnswer Typed(const QString &password) {
  TPromptAnswer a;
  a.Result = mrOk;
  a.Password = password;
  return a;
}

}  // namespace

TEST_F(RestoreCommand, InteractivePasswordAnswers) {
  QFile::remove(src_ + "/linked");
  QFile::remove(src_ + "/A.txt");  // the name filter ignores case
  struct Case {
    const char *name;
    QStringList global;
    std::vector<TPromptAnswer> answers;
    int exitCode;
    const char *stored;  // the name a.txt is written under, or null when skipped
  } cases[] = {
      // Wrong, then right: asked again, restored.
      {"retry", {"Encrypt=1"}, {Typed("wrong"), Typed("s3cret")}, 0, "a.txt"},
      // Wrong, then skipped: no error.
      {"skip", {"Encrypt=1"}, {Typed("wrong"), TPromptAnswer{mrYes}}, 0, nullptr},
      // No password for an encrypted single-file ZIP copy: stored as it is, as ".zip".
      {"zipraw", {"Encrypt=1", "Compress=1", "CompressAsZip=1"}, {Typed("")}, 0, "a.txt.zip"},
      {"gzraw", {"Encrypt=1", "Compress=1"}, {Typed("")}, 0, "a.txt.gze"},
  };
  for (Case &c : cases) {
    QStringList global = c.global;
    global << "FixPassword=1" << Pwd("s3cret");
    const QString copies = CopyPath(Backup(QString(c.name), global), src_);
    ScriptedPrompts prompts;
    prompts.Answers = c.answers;
    TRestoreHost host;
    host.Prompts = &prompts;
    host.Confirm = [](TFileTransferList &, bool) { return true; };
    TRestoreRequest req;
    req.Task.Source = copies;
    req.Task.DestDir = root_ + "/out-" + c.name;
    req.Task.UnCompress = 3;
    req.Task.Overwrite = owAll;
    req.Task.FilterMode = fmInclude;
    req.Task.Filter = "a.txt";
    req.InterAct = iaPrompt;
    TTaskLog log;
    const TRestoreOutcome out = arcavel::RunRestore(req, host, log);
    EXPECT_EQ(out.ExitCode, c.exitCode) << c.name << " " << out.StatusText.toStdString();
    const QStringList files = QDir(req.Task.DestDir).entryList(QDir::Files);
    if (c.stored) {
      EXPECT_EQ(files, QStringList{c.stored}) << c.name << " " << files.join(", ").toStdString();
    } else {
      EXPECT_TRUE(files.isEmpty()) << c.name << " " << files.join(", ").toStdString();
    }
    if (c.stored && QString(c.stored) == "a.txt") {
      EXPECT_EQ(test::ReadFile(req.Task.DestDir + "/a.txt"), "alpha");
    }
    EXPECT_FALSE(prompts.Asked.isEmpty()) << c.name;
  }
}

TEST_F(RestoreCommand, WrongStoredPasswordOfAnArchiveLeavesExistingFilesAlone) {
  const QString dest = Backup("aeszip", {"Encrypt=1", "FixPassword=1", Pwd("s3cret")}, 5);
  const QStringList zips = QDir(dest).entryList({"*.zip"}, QDir::Files);
  ASSERT_EQ(zips.size(), 1);
  const QString out = root_ + "/out";
  test::WriteFile(out + "/a.txt", "mine");
  QByteArray log;
  EXPECT_EQ(RunRestore(Restore("wz", {"RestoreMode=2", "Source=" + dest + "/" + zips.first(), "DestDir=" + out,
                                      "Overwrite=0", Pwd("wrong")}),
                       &log),
            4)
      << log.constData();
  EXPECT_EQ(test::ReadFile(out + "/a.txt"), "mine");
  EXPECT_FALSE(QFileInfo::exists(out + "/sub/b.bin"));
  EXPECT_TRUE(Temporaries(out).isEmpty());
}

// ---- the restore's steps, table by table --------------------------------------------------
// "arcavel <task>.rsj -restore -quiet" against backups of every kind that the program itself
// made ("arcavel <task>.buj -force -prompt:quiet"): separate plain, gzip, ".enc", ".gze" and
// single-file ZIP copies, one archive (plain, AES, split), archives per folder, drive folders and
// an FTP server. Each row sets the options that decide what comes back (origin, overwrite mode,
// synchronisation, age, name selection, security copies) and checks the tree on disk, the exit
// code and the run's log lines.

namespace {

using TTree = std::map<QString, QByteArray>;

constexpr int64_t kSourceTime = 1623053350;  // 2021-06-07, whole seconds

// Where a row's restore writes and where its result is read.
enum TTarget {
  tgOut,     // a folder of the row's own (DestDir)
  tgSource,  // the source folders (Origin=1)
};

struct TRow {
  const char *why;
  const char *kind;  // the backup the row restores from
  QStringList lines;  // the restore task's lines (Source and DestDir are added)
  TTarget target = tgOut;
  // Prepares the target (and the backup) before the run: out is the target folder.
  std::function<void(const QString &out, const QString &copies)> prepare;
  // The files below the target afterwards (relative path -> content), all of them.
  std::function<TTree(const TTree &source)> expected;
  int exitCode = 0;
  QStringList logHas, logLacks;
};

// A backup kind: the task's lines, its DestMode, and how the restore's Source is found in it.
struct TKind {
  QStringList global;
  int destMode = 1;
  int restoreMode = 0;  // 0 separate, 1 archives per folder, 2 one archive
  bool copyFolder = false;  // drive folders: Source is the source's copy folder, not the backup's root
};

class RestoreSteps : public test::ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    InstallStoredPasswordCipher();
    src_ = root_ + "/src";
    test::WriteFile(src_ + "/a.txt", "alpha");
    test::WriteFile(src_ + "/sub/b.txt", "beta");
    test::WriteFile(src_ + "/sub/deep/c.txt", "gamma");
    test::WriteFile(src_ + "/sub/deep/d.dat", "delta");
    SetAllTimes(src_, kSourceTime);
  }

  static void SetAllTimes(const QString &folder, int64_t sec, long ns = 0) {
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) SetTime(it.next(), sec, ns);
  }
  static void SetTime(const QString &path, int64_t sec, long ns = 0) {
    const struct timespec times[2] = {{time_t(sec), ns}, {time_t(sec), ns}};
    ASSERT_EQ(::utimensat(AT_FDCWD, FileNameToBytes(path).constData(), times, 0), 0) << path.toStdString();
  }

  // Every file below folder with its content; empty when there is no folder.
  static TTree Tree(const QString &folder) {
    TTree out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString f = it.next();
      out[f.mid(folder.size() + 1)] = test::ReadFile(f);
    }
    return out;
  }
  static std::string Show(const TTree &t) {
    std::string s;
    for (const auto &[k, v] : t) s += "  " + k.toStdString() + " = " + v.left(20).toStdString() + "\n";
    return s.empty() ? "  (nothing)\n" : s;
  }

  static QString Pwd(const QString &p) { return QStringLiteral("Password=") + EncryptStoredPassword(p); }

  // Backs the source up as kind says (once per name); returns the restore's Source.
  QString BackupOf(const QString &name, const TKind &k) {
    if (const auto it = made_.find(name); it != made_.end()) return it->second;
    const QString dest = root_ + "/bak-" + name;
    QByteArray text = test::ReadFile(Task("bak-" + name, src_, dest, 1, k.global));
    text.replace("DestMode=1", "DestMode=" + QByteArray::number(k.destMode));
    test::WriteFile(root_ + "/bak-" + name + ".buj", text);
    QByteArray out;
    EXPECT_EQ(Run({root_ + "/bak-" + name + ".buj", "-force", "-prompt:quiet"}, &out), 0) << name.toStdString()
                                                                                         << out.constData();
    QString source;
    switch (k.destMode) {
      case 0: source = k.copyFolder ? NoSlash(DestinationDir(0, "Drv?", dest, src_)) : dest; break;
      case 4: source = FirstZip(dest); break;
      case 6: source = FirstZip(NoSlash(DestinationDir(0, "Drv?", dest, src_))); break;
      case 7: source = FirstZip(CopyPath(dest, src_)); break;
      default: source = CopyPath(dest, src_); break;
    }
    made_[name] = source;
    return source;
  }

  static QString NoSlash(QString p) {
    while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
    return p;
  }
  static QString FirstZip(const QString &folder) {
    const QStringList zips = QDir(folder).entryList({"*.zip"}, QDir::Files);
    return zips.isEmpty() ? folder + "/(no archive)" : folder + "/" + zips.first();
  }

  // Runs the restore task; the log (file) and the program's output.
  int RunRestore(const QString &name, const QStringList &lines, QByteArray &log) {
    const QString logFile = root_ + "/" + name + ".log";
    QByteArray text = "[Restore]\r\nLogFile=3\r\nLogName=" + logFile.toUtf8() + "\r\n";
    for (const QString &l : lines) text += l.toUtf8() + "\r\n";
    const QString rsj = root_ + "/" + name + ".rsj";
    test::WriteFile(rsj, text);
    QFile::remove(logFile);
    QByteArray out;
    const int code = Run({rsj, "-restore", "-quiet"}, &out);
    log = QFileInfo::exists(logFile) ? test::ReadFile(logFile) : out;
    return code;
  }

  // Runs the rows over the kinds (every backup made first). ftp: the task's server section;
  // the backup is then the server's folder of the row's kind.
  void RunRows(const std::map<QString, TKind> &kinds, const std::vector<TRow> &rows, const QByteArray &ftp = {}) {
    for (const TRow &r : rows) BackupOf(r.kind, kinds.at(r.kind));
    const TTree source = Tree(src_);
    int n = 0;
    for (const TRow &r : rows) {
      SCOPED_TRACE(r.why);
      const TKind &k = kinds.at(r.kind);
      const QString copies = BackupOf(r.kind, k);
      const QString out = r.target == tgSource ? src_ : root_ + "/out" + QString::number(++n);
      if (r.prepare) r.prepare(out, copies);
      QStringList lines = ftp.isEmpty()
                              ? QStringList{"Source=" + copies, "RestoreMode=" + QString::number(k.restoreMode)}
                              : QStringList{"FtpBackup=1"};
      if (r.target == tgOut) lines << "DestDir=" + out;
      lines << r.lines;
      // The server's section comes last: every line after it belongs to it.
      if (!ftp.isEmpty()) lines << QString::fromUtf8(ftp) + "SubDir=" + copies;
      QByteArray log;
      EXPECT_EQ(RunRestore(QStringLiteral("r%1").arg(n), lines, log), r.exitCode) << log.constData();
      const TTree want = r.expected(source), got = Tree(out);
      EXPECT_EQ(got, want) << "expected\n" << Show(want) << "restored\n" << Show(got) << log.constData();
      for (const QString &l : r.logHas) EXPECT_TRUE(log.contains(l.toUtf8())) << l.toStdString() << "\n" << log.constData();
      for (const QString &l : r.logLacks) EXPECT_FALSE(log.contains(l.toUtf8())) << l.toStdString() << "\n" << log.constData();
    }
  }

  // The source's files with the changes given (an empty content removes the file).
  static std::function<TTree(const TTree &)> SourceWith(const TTree &changes = {}, const QString &below = {}) {
    return [changes, below](const TTree &source) {
      TTree t = source;
      for (const auto &[k, v] : changes) {
        if (v.isEmpty())
          t.erase(k);
        else
          t[k] = v;
      }
      if (below.isEmpty()) return t;
      TTree moved;
      for (const auto &[k, v] : t) moved[below + "/" + k] = v;
      return moved;
    };
  }
  static std::function<TTree(const TTree &)> Only(const TTree &files) {
    return [files](const TTree &) { return files; };
  }

  QString src_;
  std::map<QString, QString> made_;
};

const QString kNothing = QStringLiteral("==> No matching files for Restore found!");
const QString kAllFiles = QStringLiteral("Selection: All files");

}  // namespace

// Separate copies: plain, gzip, ".enc", ".gze", single-file ZIP; the overwrite modes, the
// synchronisation, the age and the name selection.
TEST_F(RestoreSteps, SeparateCopies) {
  const QString pwd = Pwd("s3cret");
  const std::map<QString, TKind> kinds = {
      {"plain", {{}}},
      {"gzip", {{"Compress=1"}}},
      {"enc", {{"Encrypt=1", "FixPassword=1", pwd}}},
      {"gze", {{"Compress=1", "Encrypt=1", "FixPassword=1", pwd}}},
      {"zipcopy", {{"Compress=1", "CompressAsZip=1"}}},
  };
  // The target holds every file of the backup as it is, and files the backup lacks.
  const auto upToDatePlusExtras = [this](const QString &out, const QString &) {
    for (const auto &[k, v] : Tree(src_)) test::WriteFile(out + "/" + k, v);
    SetAllTimes(out, kSourceTime);
    test::WriteFile(out + "/extra.txt", "not in the backup");
    test::WriteFile(out + "/sub/extra/more.txt", "not in the backup");
  };
  const std::vector<TRow> rows = {
      {"nothing to restore, synchronised: the extras go",
       "plain",
       {"Overwrite=2", "SyncMode=1"},
       tgOut,
       upToDatePlusExtras,
       SourceWith(),
       0,
       {"->  No matching files for Restore found!", "File was deleted: \"extra.txt\"",
        "File was deleted: \"sub/extra/more.txt\"", "Status: OK (No files restored - 2 files deleted)"},
       {"***", "Error deleting"}},
      {"synchronised with one file to restore",
       "gzip",
       {"Overwrite=1", "SyncMode=1", "UnCompress=1"},
       tgOut,
       [&](const QString &out, const QString &c) {
         upToDatePlusExtras(out, c);
         test::WriteFile(out + "/a.txt", "older");
         SetTime(out + "/a.txt", kSourceTime - 100);
       },
       SourceWith(),
       0,
       {"Restored: ", "Status: OK (1 file restored - 2 files deleted)"}},
      {"older files only: a newer destination file stays",
       "gzip",
       {"Overwrite=1", "UnCompress=1"},
       tgOut,
       [&](const QString &out, const QString &) {
         test::WriteFile(out + "/a.txt", "older");
         SetTime(out + "/a.txt", kSourceTime - 100);
         test::WriteFile(out + "/sub/b.txt", "newer");
         SetTime(out + "/sub/b.txt", kSourceTime + 100);
       },
       SourceWith({{"sub/b.txt", "newer"}}),
       0,
       {kAllFiles, "Status: OK (3 files restored)"}},
      {"older than a date before every file: nothing",
       "enc",
       {"Overwrite=0", "Mode=1", "Date=2020-01-01", pwd},
       tgOut,
       {},
       Only({}),
       0,
       {"Selection: Only files older than", kNothing, "Status: OK"}},
      {"since a date, only *.txt",
       "gze",
       {"Overwrite=0", "Mode=2", "Date=2021-01-01", "FilterMode=1", "Filter=*.txt", pwd},
       tgOut,
       {},
       SourceWith({{"sub/deep/d.dat", {}}}),
       0,
       {"Selection: Only files since", "[*.txt]", "Status: OK (3 files restored)"}},
      {"no existing files: an existing one stays",
       "zipcopy",
       {"Overwrite=2", "UnCompress=3"},
       tgOut,
       [](const QString &out, const QString &) { test::WriteFile(out + "/a.txt", "mine"); },
       SourceWith({{"a.txt", "mine"}}),
       0,
       {"Status: OK (3 files restored)"}},
  };
  RunRows(kinds, rows);
}

// The overwrite test compares whole seconds: a copy 2.7 s newer than the file is 2 s newer and,
// within a tolerance of 2 s, not newer at all; 3.2 s newer is.
TEST_F(RestoreSteps, OlderFilesOnlyComparesWholeSeconds) {
  const std::map<QString, TKind> kinds = {{"plain", {{}}}};
  const auto existing = [](long copyNs, int copyExtra) {
    return [copyNs, copyExtra](const QString &out, const QString &copies) {
      SetTime(copies + "/a.txt", kSourceTime + copyExtra, copyNs);
      test::WriteFile(out + "/a.txt", "mine");
      SetTime(out + "/a.txt", kSourceTime);
    };
  };
  const std::vector<TRow> rows = {
      {"2.7 s newer", "plain", {"Overwrite=1", "FilterMode=1", "Filter=a.txt"}, tgOut, existing(700000000, 2),
       Only({{"a.txt", "mine"}}), 0, {kNothing}},
      {"3.2 s newer", "plain", {"Overwrite=1", "FilterMode=1", "Filter=a.txt"}, tgOut, existing(200000000, 3),
       Only({{"a.txt", "alpha"}}), 0, {"Status: OK (1 file restored)"}},
  };
  RunRows(kinds, rows);
}

// Security copies kept by the backup beside their files: left out when the restore is told to
// leave them out, plain and encrypted (the copy's name stands before ".enc"); included, they
// compete with their file; without the option they are files like any other.
TEST_F(RestoreSteps, SecurityCopiesLeftOut) {
  const QString pwd = Pwd("s3cret");
  const std::map<QString, TKind> kinds = {
      {"history", {{"BakFiles=1", "BakSuffix=bak"}}},
      {"enchistory", {{"BakFiles=1", "BakSuffix=bak", "Encrypt=1", "FixPassword=1", pwd}}},
      {"numbered", {{"BakFiles=1", "BakSuffix=bak-#3"}}},
  };
  // One more run after a change of a.txt: the older version is kept beside it.
  for (const char *kind : {"history", "enchistory", "numbered"}) {
    const QString copies = BackupOf(kind, kinds.at(kind));
    test::WriteFile(src_ + "/a.txt", "version 2");
    SetTime(src_ + "/a.txt", kSourceTime + 1000);
    QByteArray out;
    ASSERT_EQ(Run({root_ + "/bak-" + kind + ".buj", "-force", "-prompt:quiet"}, &out), 0) << out.constData();
    const QStringList names = QDir(copies).entryList(QDir::Files);
    ASSERT_EQ(names.size(), 2) << kind << ": " << names.join(", ").toStdString();
    test::WriteFile(src_ + "/a.txt", "alpha");
    SetTime(src_ + "/a.txt", kSourceTime);
  }
  const TTree current = {{"a.txt", "version 2"}, {"sub/b.txt", "beta"}, {"sub/deep/c.txt", "gamma"},
                         {"sub/deep/d.dat", "delta"}};
  TTree all = current;
  all["a.bak.txt"] = "alpha";
  TTree numberedAll = current;
  numberedAll["a.bak-01.txt"] = "alpha";
  const QStringList leaveOut = {"SecurityCopies=1", "BakFiles=1", "BakDirs=1", "BakSuffix=bak", "Overwrite=0", pwd};
  const std::vector<TRow> rows = {
      {"plain copies left out", "history", leaveOut, tgOut, {}, Only(current), 0, {"Status: OK (4 files restored)"}},
      {"encrypted copies left out", "enchistory", leaveOut, tgOut, {}, Only(current), 0,
       {"Status: OK (4 files restored)"}},
      {"included copies compete with their file: the newest is restored", "history",
       {"SecurityCopies=1", "BakFiles=0", "BakDirs=1", "BakSuffix=bak", "Overwrite=0"}, tgOut, {}, Only(current), 0,
       {"Status: OK (4 files restored)"}},
      {"without the option a copy is a file of the backup", "enchistory", {"Overwrite=0", pwd}, tgOut, {}, Only(all), 0,
       {"Status: OK (5 files restored)"}},
      {"numbered copies left out", "numbered",
       {"SecurityCopies=1", "BakFiles=1", "BakDirs=1", "BakSuffix=bak-#3", "Overwrite=0"}, tgOut, {}, Only(current), 0,
       {"Status: OK (4 files restored)"}},
      {"without the option a numbered copy is a file of the backup", "numbered", {"Overwrite=0"}, tgOut, {},
       Only(numberedAll), 0, {"Status: OK (5 files restored)"}},
  };
  RunRows(kinds, rows);
}

// One archive (plain, AES, split) and archives per folder: where a chosen folder receives the
// files, the overwrite modes, the age; synchronisation is for separate copies only.
TEST_F(RestoreSteps, Archives) {
  const QString pwd = Pwd("s3cret");
  const std::map<QString, TKind> kinds = {
      {"single", {{}, 4, 2}},
      {"aes", {{"Encrypt=1", "FixPassword=1", pwd}, 4, 2}},
      {"split", {{"ZipSize=4096"}, 4, 2}},
      {"perfolder", {{}, 7, 1}},
  };
  // One archive holds the paths below the source's drive; the restore task made from its backup
  // puts them back below that drive ("/", or "/tmp/" where /tmp is a mount of its own).
  const QString below = BelowDrive(src_);
  BackupOf("single", kinds.at("single"));
  TRestoreTask preset;
  PresetRestoreFromBackupTask(root_ + "/bak-single.buj", preset, root_ + "/home");
  ASSERT_FALSE(preset.Origin);
  ASSERT_EQ(NoSlashAtEnd(preset.DestDir), NoSlashAtEnd(ExtractDrive(src_)));
  const std::vector<TRow> rows = {
      {"one archive into a chosen folder: the stored paths below it",
       "single",
       {"Overwrite=0"},
       tgOut,
       {},
       SourceWith({}, below),
       0,
       {kAllFiles, "Status: OK (4 files restored)"}},
      {"AES archive, since a date after every file: nothing",
       "aes",
       {"Overwrite=0", "Mode=2", "Date=2024-01-01", pwd},
       tgOut,
       {},
       Only({}),
       0,
       {"Selection: Only files since", kNothing}},
      {"split archive, no existing files",
       "split",
       {"Overwrite=2"},
       tgOut,
       [&](const QString &out, const QString &) { test::WriteFile(out + "/" + below + "/a.txt", "mine"); },
       SourceWith({{"a.txt", "mine"}}, below),
       0,
       {"Status: OK (3 files restored)"}},
      {"archives per folder, older files only, synchronisation not done",
       "perfolder",
       {"Overwrite=1", "SyncMode=1", "FilterMode=1", "Filter=*.txt"},
       tgOut,
       [](const QString &out, const QString &) {
         test::WriteFile(out + "/a.txt", "newer");
         SetTime(out + "/a.txt", kSourceTime + 100);
         test::WriteFile(out + "/extra.txt", "stays");
       },
       SourceWith({{"a.txt", "newer"}, {"extra.txt", "stays"}, {"sub/deep/d.dat", {}}}),
       0,
       {"[*.txt]", "Status: OK (2 files restored)"},
       {"Synchronize"}},
      {"one archive put back in place, as the task made from its backup says",
       "single",
       {"Overwrite=0", "DestDir=" + preset.DestDir},
       tgSource,
       [](const QString &out, const QString &) { test::WriteFile(out + "/a.txt", "changed"); },
       SourceWith(),
       0,
       {"Status: OK (4 files restored)"}},
      {"one archive into \"/\" emptied first: refused",
       "single",
       {"Overwrite=0", "DestDir=/", "ClearDest=1"},
       tgSource,
       [](const QString &out, const QString &) { test::WriteFile(out + "/a.txt", "changed"); },
       SourceWith({{"a.txt", "changed"}}),
       3,
       {"is the root folder \"/\""}},
  };
  RunRows(kinds, rows);
}

// Backups split into drive folders, restored to where their files came from: a source folder
// that is gone comes back whole; no drive folder is a reason, not a failure.
TEST_F(RestoreSteps, DriveFoldersAndTheSourceFolders) {
  const std::map<QString, TKind> kinds = {
      {"drives", {{"DriveId=Drv?"}, 0, 0}},
      {"drivecopy", {{"DriveId=Drv?"}, 0, 0, true}},
      {"drivezips", {{"DriveId=Drv?"}, 6, 1}},
      {"plain", {{}}},
  };
  const auto gone = [this](const QString &, const QString &) { QDir(src_).removeRecursively(); };
  const auto keep = [](const TTree &s) { return s; };
  const std::vector<TRow> rows = {
      {"drive folders: the deleted source folder comes back", "drives", {"Origin=1", "DriveId=Drv?", "Overwrite=0"},
       tgSource, gone, keep, 0, {"to source directory (", "Status: OK (4 files restored)"}, {"***"}},
      {"the copy folder below a drive folder: the same", "drivecopy", {"Origin=1", "DriveId=Drv?", "Overwrite=0"},
       tgSource, gone, keep, 0, {"Status: OK (4 files restored)"}, {"***"}},
      {"archives per folder below a drive folder: the same", "drivezips", {"Origin=1", "DriveId=Drv?", "Overwrite=0"},
       tgSource, gone, keep, 0, {"Status: OK (4 files restored)"}, {"***"}},
      {"no drive folder: nothing says where, the run says so", "plain", {"Origin=1", "DriveId=Drv?"}, tgSource, {},
       keep, 0, {"==> No information found to which source the files are to be restored!", "Status: OK"}, {"***"}},
  };
  RunRows(kinds, rows);

  // Into a chosen folder the backup's tree below the chosen backup folder is laid out as it
  // is, drive folders too; the task's description says so.
  const QString out = root_ + "/chosen";
  TRestoreTask task;
  task.Source = made_["drives"];
  task.DestDir = out;
  task.DriveIdent = "Drv?";
  const QString driveFolder = NoSlash(DriveFolderName("Drv?", ExtractDrive(src_)));
  EXPECT_TRUE(RestoreTargetText(task).contains(out + "/" + driveFolder + "/")) << RestoreTargetText(task).toStdString();
  QByteArray log;
  EXPECT_EQ(RunRestore("chosen", {"Source=" + made_["drives"], "DestDir=" + out, "Overwrite=0"}, log), 0);
  EXPECT_EQ(Tree(out), SourceWith({}, driveFolder + "/" + BelowDrive(src_))(Tree(src_)))
      << log.constData();
  task.Source = made_["drives"] + "/" + driveFolder + "/" + BelowDrive(src_);
  EXPECT_EQ(RestoreTargetText(task), "Files go to: " + out + "/\u2026");
}

// The FTP side: the same decisions over copies on a server (pyftpdlib on 127.0.0.1).
TEST_F(RestoreSteps, FtpServer) {
  QDir().mkpath(root_ + "/srv");
  test::TPyFtpd server(root_ + "/srv");
  ASSERT_NE(server.Port, 0);
  const QByteArray section = "[Ftp]\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(server.Port) +
                             "\r\nUsername=anna\r\nPassword=" +
                             BuiltInStoredPasswordCipher().EncryptPassword(QStringLiteral("s3cret")).toUtf8() +
                             "\r\nChangeNames=0\r\nRetry=1\r\nConnTimeout=5000\r\nTimeout=10000\r\n";
  // The backups go to "/backup-<kind>" on the server.
  const auto backup = [&](const QString &kind, const QStringList &global) {
    QStringList g{"FtpBackup=1", "CopyTimeout=0"};
    g += global;
    const QString task = Task("ftp-" + kind, src_, "/backup-" + kind, 1, g);
    test::WriteFile(task, test::ReadFile(task) + section + "SubDir=/backup-" + kind.toUtf8() + "\r\n");
    QByteArray out;
    EXPECT_EQ(Run({task, "-force", "-prompt:quiet"}, &out), 0) << out.constData();
    made_[kind] = CopyPath("/backup-" + kind, src_);
  };
  backup("ftp", {});
  backup("ftpgz", {"Compress=1"});
  const std::map<QString, TKind> kinds = {{"ftp", {}}, {"ftpgz", {}}};
  const std::vector<TRow> rows = {
      {"no existing files", "ftp", {"Overwrite=2"}, tgOut,
       [](const QString &out, const QString &) { test::WriteFile(out + "/a.txt", "mine"); },
       SourceWith({{"a.txt", "mine"}}), 0, {kAllFiles, "Status: OK (3 files restored)"}},
      {"gzip copies, older than a date before every file", "ftpgz",
       {"Overwrite=0", "Mode=1", "Date=2020-01-01", "FilterMode=1", "Filter=*.txt"}, tgOut, {}, Only({}), 0,
       {"Selection: Only files older than", "[*.txt]", kNothing}},
      {"no drive in the server's path, restored to the source: nothing restored, the log says where it looked", "ftp",
       {"Origin=1", "DriveId=Drv?"}, tgSource, {}, [](const TTree &s) { return s; }, 0,
       {"==> No information found to which source the files are to be restored! (ftp://127.0.0.1:", "Status: OK"}, {"***"}},
  };
  RunRows(kinds, rows, section);
}

// A backup large enough that its files are written side by side (large ones on threads of their
// own) and synced and renamed in several batches while the next ones are written: every file
// comes back whole with its time, and a large copy that fails leaves the existing file as it was.
TEST_F(RestoreCommand, ManySmallAndLargeFilesComeBackWholeAndAFailedLargeOneLeavesTheOldFile) {
  REQUIRE_TOOL("gzip");
  const QString src = root_ + "/many";
  for (int d = 0; d < 12; ++d)
    for (int f = 0; f < 110; ++f)
      test::WriteFile(src + QStringLiteral("/d%1/f%2.txt").arg(d).arg(f),
                      QByteArray(100 + 37 * f, char('a' + (d + f) % 26)));
  QByteArray large(3 << 19, '\0');
  for (int i = 0; i < large.size(); ++i) large[i] = char((i * 131) ^ (i >> 9));
  test::WriteFile(src + "/d3/large1.bin", large);
  test::WriteFile(src + "/d7/large2.bin", large.mid(4096) + "end");
  const struct timespec past[2] = {{1623053350, 123456789}, {1623053350, 123456789}};
  QStringList files;
  QDirIterator it(src, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    files << it.next().mid(src.size());
    ASSERT_EQ(::utimensat(AT_FDCWD, FileNameToBytes(src + files.last()).constData(), past, 0), 0);
  }
  QByteArray out;
  ASSERT_EQ(Run({Task("m", src, root_ + "/mbak", 1, {}), "-force"}, &out), 0) << out.constData();
  const QString copies = CopyPath(root_ + "/mbak", src);
  // A large gzip copy cut short: its restore fails while the others go on.
  ASSERT_EQ(test::RunShell("head -c 3000000 /dev/urandom | gzip -c | head -c 2000000 > '" +
                           (copies + "/d5/broken.bin.gz").toStdString() + "'"),
            0);
  const QString target = root_ + "/out";
  test::WriteFile(target + "/d5/broken.bin", "the user's own");
  test::WriteFile(target + "/d3/large1.bin", "an older large1");
  test::WriteFile(target + "/d0/f1.txt", "an older f1");
  QByteArray log;
  EXPECT_EQ(RunRestore(Restore("m", {"Source=" + copies, "DestDir=" + target, "Overwrite=0"}), &log), 4)
      << log.constData();
  EXPECT_EQ(test::ReadFile(target + "/d5/broken.bin"), "the user's own");
  EXPECT_TRUE(log.contains("broken.bin")) << log.constData();
  EXPECT_TRUE(log.contains("1 error(s) during restore")) << log.constData();
  for (const QString &f : files) {
    SCOPED_TRACE(f.toStdString());
    EXPECT_EQ(test::ReadFile(target + f), test::ReadFile(src + f));
    struct stat st {};
    ASSERT_EQ(::stat(FileNameToBytes(target + f).constData(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, past[1].tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, past[1].tv_nsec);
    EXPECT_TRUE(log.contains(("Restored: " + target + f).toUtf8()));
  }
  EXPECT_TRUE(Temporaries(target).isEmpty()) << Temporaries(target).join(", ").toStdString();
}
