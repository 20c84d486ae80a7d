// "arcavel <task>.vfj -verify" against backups the program itself made ("arcavel <task>.buj
// -force -prompt:quiet"), one of every destination kind, with the verify task derived from the
// backup task as the "Verify backup" command does. What a verify run decides, per kind:
// - an intact backup verifies with exit code 0, although the backup's filter left a file out
//   and the source holds an empty folder (only what the backup holds is verified);
// - a copy deleted from the backup is not looked for, a damaged copy is an error (4), also a
//   flipped byte in the trailer of a gzip copy, encrypted or not;
// - a missing reference file is an error of the run (4) with its "Reference file not found"
//   line;
// - with no drive folder to tell what to compare with, the run ends quietly: exit code 0 and a
//   status that says why; an empty setting is a failed start (3).

#include "tests/app/ArcavelChild.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/Requires.h"

#include "jobs/VerifyPreset.h"
#include "jobs/VerifyTask.h"
#include "model/StoredPassword.h"
#include "model/StoredPasswords.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace arcavel;

namespace {

constexpr char kNoSource[] = "Status: Verification failed - No information found concerning with which source the "
                             "files are to be compared!";

struct Kind {
  const char *name;
  int destMode;
  QStringList global;
  // The byte flipped in the largest file of the backup: counted from its end, 0 its middle.
  int flipFromEnd = 0;
  bool ftp = false;
};

class VerifySteps : public test::ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    InstallStoredPasswordCipher();
    src_ = root_ + "/src";
    test::WriteFile(src_ + "/a.txt", "alpha");
    test::WriteFile(src_ + "/skip.log", "left out by the backup's filter");
    // Bytes that do not shrink: the largest file of every backup, whatever its kind.
    QByteArray b(20000, '\0');
    uint32_t x = 7;
    for (char &c : b) c = char((x = x * 1103515245u + 12345u) >> 24);
    test::WriteFile(src_ + "/sub/b.txt", b);
    test::WriteFile(src_ + "/sub/deep/c.dat", "gamma");
    QDir().mkpath(src_ + "/empty");
  }

  static QString Pwd(const QString &p) { return QStringLiteral("Password=") + EncryptStoredPassword(p); }

  // Backs src_ up (its *.log files excluded by the task's name filter) and returns the verify
  // task derived from the backup task.
  TVerifyTask Backup(const Kind &k, uint16_t ftpPort = 0) {
    const QString dest = k.ftp ? QStringLiteral("/backup") : root_ + "/" + k.name;
    QStringList global = k.global;
    if (k.ftp) global << "FtpBackup=1" << "CopyTimeout=0";
    const QString buj = Task(k.name, src_, dest, 1, global, {"FilterMode=2", "Filter=*.log"});
    QByteArray text = test::ReadFile(buj);
    text.replace("DestMode=1\r\n", "DestMode=" + QByteArray::number(k.destMode) + "\r\n");
    if (k.ftp)
      text += "[Ftp]\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(ftpPort) + "\r\nUsername=anna\r\nPassword=" +
              BuiltInStoredPasswordCipher().EncryptPassword(QStringLiteral("s3cret")).toUtf8() +
              "\r\nSubDir=/backup\r\nChangeNames=0\r\nRetry=1\r\nConnTimeout=5000\r\nTimeout=10000\r\n";
    test::WriteFile(buj, text);
    QByteArray out;
    EXPECT_EQ(Run({buj, "-force", "-prompt:quiet"}, &out), 0) << k.name << "\n" << out.constData();
    TVerifyTask t = VerifyTaskFromBackupTask(buj, TVerifyDefaults(), root_ + "/home");
    t.Password = QStringLiteral("s3cret");
    return t;
  }

  // Writes the verify task and runs it; log: the task's log.
  // logMode: 6 per-file lines and warnings, 1 the shortest log.
  int Verify(const TVerifyTask &task, QByteArray *log, QByteArray *out = nullptr, int logMode = 6) {
    TVerifyTask t = task;
    t.ProtMode = logMode;
    t.LogName = root_ + "/verify.log";
    QFile::remove(t.LogName);
    const QString vfj = root_ + "/verify.vfj";
    QFile::remove(vfj);
    QString error;
    EXPECT_TRUE(SaveVerifyTask(vfj, t, QStringLiteral("1.0"), &error)) << error.toStdString();
    QByteArray o;
    const int code = Run({vfj, "-verify"}, &o);
    if (out) *out = o;
    *log = test::ReadFile(t.LogName) + "\n--- output:\n" + o;
    return code;
  }

  // The largest file below folder (the backup's time stamp aside).
  static QString Largest(const QString &folder) {
    QString best;
    qint64 size = -1;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
      const QFileInfo fi(it.next());
      if (fi.size() > size) {
        size = fi.size();
        best = fi.filePath();
      }
    }
    return best;
  }

  static int CountFiles(const QString &folder, const QString &filter) {
    int n = 0;
    for (QDirIterator it(folder, {filter}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();
         it.next())
      ++n;
    return n;
  }

  // The steps on one backup of a kind, whose copies lie below folder: the intact backup, then
  // one damaged copy together with one missing reference file.
  void CheckKind(const Kind &k, const TVerifyTask &task, const QString &folder) {
    SCOPED_TRACE(k.name);
    QByteArray log;
    // The backup's filter left skip.log out; the empty folder holds nothing to verify.
    ASSERT_EQ(CountFiles(folder, "skip.log*"), 0);
    ASSERT_EQ(Verify(task, &log), 0) << log.constData();
    EXPECT_EQ(log.count("      Verified: "), 3) << log.constData();
    EXPECT_TRUE(log.contains("  Status: OK (3 files verified)")) << log.constData();
    EXPECT_FALSE(log.contains("skip.log")) << log.constData();
    EXPECT_FALSE(log.contains("  *** ")) << log.constData();

    const QString victim = Largest(folder);  // the copy of sub/b.txt, or the archive that holds it
    ASSERT_FALSE(victim.isEmpty());
    const QByteArray whole = test::ReadFile(victim);
    QByteArray bad = whole;
    const qsizetype at = k.flipFromEnd > 0 ? bad.size() - k.flipFromEnd : bad.size() / 2;
    bad[at] = char(bad[at] ^ 0x10);
    test::WriteFile(victim, bad);
    if (victim.endsWith(".gz")) {
      // An independent reader rejects the copy as well.
      EXPECT_NE(test::RunShell("gzip -t " + test::ShellQuoted(victim) + " 2>/dev/null"), 0);
    }
    const QString gone = src_ + "/sub/deep/c.dat";
    ASSERT_TRUE(QFile::remove(gone));
    EXPECT_EQ(Verify(task, &log), 4) << QFileInfo(victim).fileName().toStdString() << "\n" << log.constData();
    EXPECT_TRUE(log.contains("  Status: 2 errors during verification (3 files verified)")) << log.constData();
    EXPECT_TRUE(log.contains("      => Reference file not found: " + gone.toUtf8())) << log.constData();
    EXPECT_EQ(log.count("      Verified: "), 1) << log.constData();
    if (k.global.isEmpty() && (k.destMode == 4 || k.destMode == 7)) {
      // In the shortest log the missing reference of one archive is an error entry; in a
      // folder's archive (as of separate copies) a warning entry, which that log leaves out.
      EXPECT_EQ(Verify(task, &log, nullptr, 1), 4) << log.constData();
      const bool entry = QRegularExpression(QStringLiteral("\n  \\*\\*\\* [^\n]*c\\.dat"))
                             .match(QString::fromUtf8(log))
                             .hasMatch();
      EXPECT_EQ(entry, k.destMode == 4) << log.constData();
      // ... and says so: an error, not a warning.
      if (k.destMode == 4) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("\n  \\*\\*\\* Error - [^\n]*c\\.dat"))
                        .match(QString::fromUtf8(log))
                        .hasMatch())
            << log.constData();
      }
    }
    test::WriteFile(gone, "gamma");
    if (victim.endsWith(".gze")) {
      // The restore reads the copy the same way: the file does not arrive under its name.
      const QString out = root_ + "/restored";
      test::WriteFile(root_ + "/restore.rsj", "[Restore]\r\nLogFile=2\r\nSource=" + task.Source.toUtf8() +
                                                  "\r\nDestDir=" + out.toUtf8() + "\r\nUnCompress=3\r\n" +
                                                  Pwd("s3cret").toUtf8() + "\r\n");
      QByteArray text;
      EXPECT_EQ(Run({root_ + "/restore.rsj", "-restore", "-quiet"}, &text), 4) << text.constData();
      EXPECT_TRUE(QFileInfo(out + "/a.txt").isFile()) << text.constData();
      EXPECT_FALSE(QFileInfo::exists(out + "/sub/b.txt")) << text.constData();
      EXPECT_EQ(CountFiles(out, "*.tmp"), 0);
    }
    test::WriteFile(victim, whole);
  }

  // Compared with the backed-up source while no folder of the backup names a drive: the run
  // ends quietly, its status says why.
  void CheckWithoutDriveFolder(TVerifyTask task) {
    task.Origin = true;
    task.DriveIdent = QStringLiteral("Drv?");
    QByteArray log;
    EXPECT_EQ(Verify(task, &log), 0) << log.constData();
    EXPECT_TRUE(log.contains(kNoSource)) << log.constData();
    EXPECT_EQ(log.count("Verified: "), 0) << log.constData();
  }

  QString src_;
};

}  // namespace

TEST_F(VerifySteps, PlainAndCompressedCopies) {
  REQUIRE_TOOL("gzip");
  const Kind kinds[] = {
      {"plain", 1, {}},
      {"gzip", 1, {"Compress=1"}, 7},  // the CRC of the trailer
      {"zipcopy", 1, {"Compress=1", "CompressAsZip=1"}},
  };
  for (const Kind &k : kinds) {
    const TVerifyTask task = Backup(k);
    EXPECT_EQ(task.VerifyMode, vmSeparate) << k.name;
    EXPECT_EQ(task.DestDir, src_) << k.name;
    CheckKind(k, task, task.Source);
    if (!k.global.isEmpty()) continue;
    CheckWithoutDriveFolder(task);
    // Copies deleted from the backup are not looked for: the walk goes over what it holds.
    ASSERT_TRUE(QFile::remove(task.Source + "/a.txt"));
    ASSERT_TRUE(QDir(task.Source + "/sub/deep").removeRecursively());
    QByteArray log;
    EXPECT_EQ(Verify(task, &log), 0) << log.constData();
    EXPECT_TRUE(log.contains("  Status: OK (1 file verified)")) << log.constData();
  }
}

TEST_F(VerifySteps, EncryptedCopies) {
  const QString enc = Pwd("s3cret");
  const Kind kinds[] = {
      {"enc", 1, {"Encrypt=1", "FixPassword=1", enc}},
      {"gze", 1, {"Compress=1", "Encrypt=1", "FixPassword=1", enc}, 7},  // the trailer's CRC (0)
  };
  for (const Kind &k : kinds) {
    const TVerifyTask task = Backup(k);
    EXPECT_EQ(task.VerifyMode, vmSeparate) << k.name;
    CheckKind(k, task, task.Source);
  }
}

TEST_F(VerifySteps, OneArchive) {
  const Kind kinds[] = {
      {"single", 4, {}},
      {"singleaes", 4, {"Encrypt=1", "FixPassword=1", Pwd("s3cret")}},
      {"split", 4, {"ZipSize=4096"}},
  };
  for (const Kind &k : kinds) {
    const TVerifyTask task = Backup(k);
    EXPECT_EQ(task.VerifyMode, vmSingleZip) << k.name;
    CheckKind(k, task, root_ + "/" + k.name);
    if (k.global.isEmpty()) CheckWithoutDriveFolder(task);
  }
}

TEST_F(VerifySteps, ArchivesPerFolder) {
  const Kind kinds[] = {
      {"perfolder", 7, {}},
      {"perdrivefolder", 6, {}},  // compared with the backed-up source through the drive folder
  };
  for (const Kind &k : kinds) {
    const TVerifyTask task = Backup(k);
    EXPECT_EQ(task.VerifyMode, vmZipPerFolder) << k.name;
    EXPECT_EQ(task.Origin, k.destMode == 6) << k.name;
    CheckKind(k, task, root_ + "/" + k.name);
  }
}

TEST_F(VerifySteps, CopiesOnAnFtpServer) {
  QDir().mkpath(root_ + "/srv/backup");
  test::TPyFtpd server(root_ + "/srv");
  ASSERT_NE(server.Port, 0);
  const Kind k{"ftp", 1, {}, 0, true};
  const TVerifyTask task = Backup(k, server.Port);
  EXPECT_TRUE(task.FtpBackup);
  EXPECT_EQ(task.FtpPar.Directory, CopyPath(QStringLiteral("/backup"), src_));
  CheckKind(k, task, root_ + "/srv/backup");

  CheckWithoutDriveFolder(task);
}

TEST_F(VerifySteps, EmptySettingsCannotStart) {
  TVerifyTask v;
  v.Origin = false;
  v.DestDir = src_;
  QByteArray log;
  EXPECT_EQ(Verify(v, &log), 3) << log.constData();
  EXPECT_TRUE(log.contains("  *** Please specify the directory to be verified!")) << log.constData();
  v.Source = src_;
  v.DestDir.clear();
  EXPECT_EQ(Verify(v, &log), 3) << log.constData();
  EXPECT_TRUE(log.contains("  *** Please specify the directory used for verification!")) << log.constData();
}
