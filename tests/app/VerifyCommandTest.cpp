// "arcavel <task>.vfj -verify" run as a child on backups that the program itself made: plain,
// gzip, encrypted and single-file ZIP copies, archives per folder and single (AES) archives.
// Exit codes: 0 verified, 3 nothing could be started, 4 differences or missing references,
// 5 cancelled.

#include "tests/app/ArcavelChild.h"
#include "tests/support/Requires.h"

#include "base/Drives.h"
#include "model/Destinations.h"
#include "model/StoredPassword.h"
#include "model/StoredPasswords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <unistd.h>

using namespace arcavel;

namespace {

class VerifyCommand : public test::ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    InstallStoredPasswordCipher();
    src_ = root_ + "/src";
    test::WriteFile(src_ + "/a.txt", "alpha");
    test::WriteFile(src_ + "/sub/b.txt", QByteArray(300000, 'b'));
    test::WriteFile(src_ + "/sub/deep/c.dat", "gamma");
  }

  // Backs the source up with the given task lines; the copies of src_ lie below the result.
  QString Backup(const QString &name, const QStringList &global) {
    const QString dest = root_ + "/" + name;
    QByteArray out;
    EXPECT_EQ(Run({Task(name, src_, dest, 1, global), "-force"}, &out), 0) << out.constData();
    return dest;
  }

  QString Verify(const QString &name, const QStringList &lines) {
    QByteArray text = "[Verify]\r\nLogFile=2\r\nLogName=" + (root_ + "/" + name + ".log").toUtf8() + "\r\n";
    for (const QString &l : lines) text += l.toUtf8() + "\r\n";
    const QString path = root_ + "/" + name + ".vfj";
    test::WriteFile(path, text);
    return path;
  }

  int RunVerify(const QString &vfj, QByteArray *log = nullptr, QByteArray *out = nullptr) {
    QByteArray o;
    const int code = Run({vfj, "-verify"}, &o);
    if (out) *out = o;
    if (log) *log = test::ReadFile(LogFileOf(o));
    return code;
  }

  static QString Pwd(const QString &p) { return QStringLiteral("Password=") + EncryptStoredPassword(p); }

  QString src_;
};

}  // namespace

TEST_F(VerifyCommand, SeparateCopiesOfEveryKindVerify) {
  struct Case {
    const char *name;
    QStringList global;
    const char *copyOfA;  // the copy of a.txt
  } cases[] = {
      {"plain", {}, "a.txt"},
      {"gzip", {"Compress=1"}, "a.txt.gz"},
      {"zipcopy", {"Compress=1", "CompressAsZip=1"}, "a.txt.zip"},
      {"aes", {"Encrypt=1", "FixPassword=1", Pwd("s3cret")}, "a.txt.enc"},
  };
  for (const Case &c : cases) {
    const QString dest = Backup(c.name, c.global);
    const QString copies = CopyPath(dest, src_);
    ASSERT_TRUE(QFileInfo::exists(copies + "/" + c.copyOfA)) << c.name;
    QByteArray log, out;
    const QString vfj = Verify(QString(c.name) + "-v", {"Source=" + copies, "Origin=0", "DestDir=" + src_, Pwd("s3cret")});
    EXPECT_EQ(RunVerify(vfj, &log, &out), 0) << c.name << "\n" << out.constData() << log.constData();
    EXPECT_EQ(log.count("Verified: "), 3) << c.name << "\n" << log.constData();
    EXPECT_TRUE(log.contains("Status: OK (3 files verified)")) << c.name << "\n" << log.constData();
  }
}

TEST_F(VerifyCommand, DifferencesAndMissingReferencesEndWithFour) {
  const QString copies = CopyPath(Backup("plain", {}), src_);
  const QString vfj = Verify("v", {"Source=" + copies, "Origin=0", "DestDir=" + src_});
  test::WriteFile(src_ + "/a.txt", "alphA");  // same size, one byte changed
  QByteArray log;
  EXPECT_EQ(RunVerify(vfj, &log), 4) << log.constData();
  EXPECT_TRUE(log.contains("1 error during verification")) << log.constData();

  test::WriteFile(src_ + "/a.txt", "alpha");
  QFile::remove(src_ + "/sub/deep/c.dat");
  EXPECT_EQ(RunVerify(vfj, &log), 4);
  EXPECT_TRUE(log.contains("Reference file not found: " + (src_ + "/sub/deep/c.dat").toUtf8())) << log.constData();

  QDir(src_ + "/sub/deep").removeRecursively();
  EXPECT_EQ(RunVerify(vfj, &log), 4);
}

// A user's folder and file named like security copies are the user's, as the restore restores
// them: their copies are compared (a damaged one is found); the backup's own folder of old
// versions is left out by its name even where the source holds one.
TEST_F(VerifyCommand, AUsersFilesNamedLikeSecurityCopiesAreVerified) {
  test::WriteFile(src_ + "/~tmp/t.txt", "user's temp");
  test::WriteFile(src_ + "/a.bak.txt", "user's own");
  test::WriteFile(src_ + "/~bak/old.txt", "user's");
  const QString copies = CopyPath(Backup("plain", {}), src_);
  ASSERT_TRUE(QFileInfo::exists(copies + "/~tmp/t.txt"));
  test::WriteFile(copies + "/~bak/old.txt", "not the user's");
  const QString vfj = Verify("v", {"Source=" + copies, "Origin=0", "DestDir=" + src_});
  QByteArray log;
  EXPECT_EQ(RunVerify(vfj, &log), 0) << log.constData();
  EXPECT_TRUE(log.contains("Status: OK (5 files verified)")) << log.constData();
  EXPECT_TRUE(log.contains("Verified: a.bak.txt")) << log.constData();
  EXPECT_TRUE(log.contains("Verified: ~tmp/t.txt")) << log.constData();
  EXPECT_FALSE(log.contains("~bak")) << log.constData();
  test::WriteFile(copies + "/~tmp/t.txt", "user's Temp");
  EXPECT_EQ(RunVerify(vfj, &log), 4) << log.constData();
  EXPECT_TRUE(log.contains("1 error during verification")) << log.constData();
  EXPECT_TRUE(log.contains("~tmp/t.txt")) << log.constData();
}

TEST_F(VerifyCommand, DamagedGzipTrailersEndWithFourDeletedCopiesAreNotLookedFor) {
  // A second file keeps the top folder a folder of copies once one of them is deleted.
  test::WriteFile(src_ + "/a2.txt", "second");
  const QString copies = CopyPath(Backup("gzip", {"Compress=1"}), src_);
  const QString vfj = Verify("v", {"Source=" + copies, "Origin=0", "DestDir=" + src_});
  const QString gz = copies + "/sub/deep/c.dat.gz";
  const QByteArray whole = test::ReadFile(gz);
  ASSERT_GT(whole.size(), 8);
  QByteArray log;
  // A flipped byte of the CRC or of the length: gzip -t rejects the copy, so must verify.
  for (const int fromEnd : {8, 5, 4, 1}) {
    QByteArray bad = whole;
    bad[bad.size() - fromEnd] = char(bad[bad.size() - fromEnd] ^ 0x01);
    test::WriteFile(gz, bad);
    EXPECT_NE(test::RunShell("gzip -t '" + gz.toStdString() + "' 2>/dev/null"), 0) << fromEnd;
    EXPECT_EQ(RunVerify(vfj, &log), 4) << fromEnd << "\n" << log.constData();
  }
  test::WriteFile(gz, whole);
  ASSERT_EQ(RunVerify(vfj, &log), 0) << log.constData();

  // A copy deleted from the backup, and a whole folder of copies: the walk goes over what the
  // backup holds.
  QFile::remove(copies + "/a.txt.gz");
  QDir(copies + "/sub/deep").removeRecursively();
  EXPECT_EQ(RunVerify(vfj, &log), 0) << log.constData();
  EXPECT_TRUE(log.contains("Status: OK (2 files verified)")) << log.constData();
}

TEST_F(VerifyCommand, RunsThatCannotStartEndWithThree) {
  const QString dest = Backup("plain", {});
  const QString copies = CopyPath(dest, src_);
  struct Case {
    const char *why;
    QStringList lines;
  } cases[] = {
      {"no backup folder", {"Source=" + root_ + "/nothing-here", "Origin=0", "DestDir=" + src_}},
      {"no archive", {"VerifyMode=2", "Source=" + root_ + "/nothing.zip", "Origin=0", "DestDir=" + src_}},
      {"no reference folder", {"Source=" + copies, "Origin=0", "DestDir=" + root_ + "/gone"}},
      {"empty backup setting", {"Origin=0", "DestDir=" + src_}},
      {"empty reference setting", {"Source=" + copies, "Origin=0"}},
  };
  for (const Case &c : cases) {
    QByteArray log, out;
    EXPECT_EQ(RunVerify(Verify("v", c.lines), &log, &out), 3) << c.why << "\n" << out.constData();
    EXPECT_TRUE(log.contains("  *** ") || log.contains("Verification failed")) << c.why << "\n" << log.constData();
  }
  EXPECT_EQ(Run({root_ + "/no-such-task.vfj", "-verify"}), 1);
}

TEST_F(VerifyCommand, DriveFoldersLeadToTheBackedUpSource) {
  // Separate folders per drive: the drive folder's name gives the mount point back.
  const QString dest = root_ + "/drives";
  QByteArray text = test::ReadFile(Task("drives", src_, dest, 1, {"DriveId=Drv?"}));
  text.replace("DestMode=1", "DestMode=0");
  test::WriteFile(root_ + "/drives.buj", text);
  QByteArray out;
  ASSERT_EQ(Run({root_ + "/drives.buj", "-force"}, &out), 0) << out.constData();
  const QString driveFolder = DriveFolderName("Drv?", src_);
  ASSERT_TRUE(QFileInfo::exists(dest + "/" + driveFolder)) << driveFolder.toStdString();
  QByteArray log;
  EXPECT_EQ(RunVerify(Verify("v", {"Source=" + dest, "Origin=1", "DriveId=Drv?"}), &log), 0) << log.constData();
  EXPECT_EQ(log.count("Verified: "), 3) << log.constData();

  // A drive folder whose name no mounted volume carries: its reference is missing, never "/".
  QDir().rename(dest + "/" + driveFolder, dest + "/Drvno-such-volume-here");
  EXPECT_EQ(RunVerify(Verify("v", {"Source=" + dest, "Origin=1", "DriveId=Drv?"}), &log), 4) << log.constData();
  EXPECT_TRUE(log.contains("not found")) << log.constData();
}

TEST_F(VerifyCommand, WrongStoredPasswordFailsEachFileWithoutAsking) {
  const QString copies = CopyPath(Backup("aes", {"Encrypt=1", "FixPassword=1", Pwd("s3cret")}), src_);
  QByteArray log, out;
  EXPECT_EQ(RunVerify(Verify("v", {"Source=" + copies, "Origin=0", "DestDir=" + src_, Pwd("wrong")}), &log, &out), 4);
  EXPECT_EQ(log.count("Decryption failed"), 3) << log.constData();
  EXPECT_FALSE(out.contains("requires a password")) << out.constData();
}

TEST_F(VerifyCommand, ArchivesVerify) {
  struct Case {
    const char *name;
    int destMode;
    QStringList global;
    int verifyMode;
  } cases[] = {
      {"single", 4, {}, 2},
      {"singleaes", 4, {"Encrypt=1", "FixPassword=1", Pwd("s3cret")}, 2},
      {"perfolder", 7, {}, 1},
  };
  for (const Case &c : cases) {
    QStringList global = c.global;
    const QString dest = root_ + "/" + c.name;
    QByteArray text = test::ReadFile(Task(c.name, src_, dest, 1, global));
    text.replace("DestMode=1", "DestMode=" + QByteArray::number(c.destMode));
    test::WriteFile(root_ + "/" + c.name + ".buj", text);
    QByteArray out;
    ASSERT_EQ(Run({root_ + "/" + c.name + ".buj", "-force"}, &out), 0) << out.constData();
    QString archive = test::FindNearest(dest, "*.zip");
    ASSERT_FALSE(archive.isEmpty()) << c.name;
    // The single archive holds the paths below the drive; the archives per folder the names.
    const QString reference = c.verifyMode == 2 ? ExtractDrive(src_) : src_;
    if (c.verifyMode == 1) archive = test::FindNearest(CopyPath(dest, src_), "*.zip");
    QByteArray log;
    const QString vfj = Verify(QString(c.name) + "-v", {"VerifyMode=" + QString::number(c.verifyMode),
                                                        "Source=" + archive, "Origin=0", "DestDir=" + reference,
                                                        Pwd("s3cret")});
    EXPECT_EQ(RunVerify(vfj, &log, &out), 0) << c.name << "\n" << out.constData() << log.constData();
    EXPECT_EQ(log.count("Verified: "), 3) << c.name << "\n" << log.constData();

    // A truncated archive is an error of the run, never "No files found".
    QFile f(archive);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.resize(f.size() - 30);
    f.close();
    EXPECT_EQ(RunVerify(vfj, &log, &out), 4) << c.name << "\n" << out.constData() << log.constData();
    EXPECT_TRUE(log.contains("  *** ")) << c.name << "\n" << log.constData();
  }
}

TEST_F(VerifyCommand, ArchiveWithHiddenNamesNeedsItsPassword) {
  const QString dest = root_ + "/hidden";
  QByteArray text = test::ReadFile(
      Task("hidden", src_, dest, 1, {"Encrypt=1", "FixPassword=1", Pwd("s3cret"), "EncryptFilenames=1"}));
  text.replace("DestMode=1", "DestMode=4");
  test::WriteFile(root_ + "/hidden.buj", text);
  QByteArray out;
  ASSERT_EQ(Run({root_ + "/hidden.buj", "-force"}, &out), 0) << out.constData();
  const QString archive = test::FindNearest(dest, "*.zip");
  ASSERT_FALSE(archive.isEmpty());
  const QStringList common = {"VerifyMode=2", "Source=" + archive, "Origin=0", "DestDir=" + ExtractDrive(src_)};
  struct Case {
    const char *name;
    QStringList extra;
    int code;
    int verified;
  } cases[] = {
      // A quiet run without a password cannot read the names: an error, never "no files".
      {"none", {}, 4, 0},
      {"fixed", {Pwd("s3cret")}, 0, 3},
      {"wrong", {Pwd("wrong")}, 4, 0},
  };
  for (const Case &c : cases) {
    QByteArray log;
    EXPECT_EQ(RunVerify(Verify(QString("h-") + c.name, QStringList(common) << c.extra), &log, &out), c.code)
        << c.name << "\n" << out.constData() << log.constData();
    EXPECT_EQ(log.count("Verified: "), c.verified) << c.name << "\n" << log.constData();
    EXPECT_EQ(log.contains("  *** "), c.code != 0) << c.name << "\n" << log.constData();
    EXPECT_FALSE(out.contains("requires a password")) << c.name << "\n" << out.constData();
  }
}

TEST_F(VerifyCommand, ListKeepsTheWorstCode) {
  const QString copies = CopyPath(Backup("plain", {}), src_);
  const QString good = Verify("good", {"Source=" + copies, "Origin=0", "DestDir=" + src_});
  test::WriteFile(root_ + "/other/a.txt", "different");
  const QString bad = Verify("bad", {"Source=" + copies, "Origin=0", "DestDir=" + root_ + "/other"});
  QByteArray out;
  EXPECT_EQ(Run({bad + "," + good, "-verify"}, &out), 4) << out.constData();
  EXPECT_EQ(out.count("Verify task: "), 2) << out.constData();
  EXPECT_EQ(Run({good, root_ + "/missing.vfj", "-verify"}, &out), 1) << out.constData();
  EXPECT_EQ(out.count("Verify task: "), 2) << out.constData();
}

TEST_F(VerifyCommand, SigtermCancels) {
  // Two large sparse files cost no space and take long enough to compare.
  const QString big = root_ + "/bigsrc/big.dat", copy = root_ + "/bigcopy/big.dat";
  QDir().mkpath(root_ + "/bigsrc");
  QDir().mkpath(root_ + "/bigcopy");
  for (const QString &p : {big, copy}) {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(qint64(64) << 30));
  }
  auto p = Start({Verify("v", {"Source=" + root_ + "/bigcopy", "Origin=0", "DestDir=" + root_ + "/bigsrc"}), "-verify"});
  ASSERT_TRUE(p->waitForStarted(10000));
  // Wait until the child has the copy open: the comparison runs.
  const QString fdDir = "/proc/" + QString::number(p->processId()) + "/fd";
  bool comparing = false;
  for (int i = 0; i < 6000 && !comparing && p->state() == QProcess::Running; ++i) {
    for (const QFileInfo &fd : QDir(fdDir).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
      if (fd.symLinkTarget() == copy) comparing = true;
    if (!comparing) p->waitForFinished(10);
  }
  ASSERT_TRUE(comparing);
  ::kill(pid_t(p->processId()), SIGTERM);
  QByteArray out;
  EXPECT_EQ(Finish(*p, &out), 5) << out.constData();
}
