// "arcavel <task>.rsj -restore -quiet" from a backup that the program itself made on an FTP
// server (pyftpdlib on 127.0.0.1, plain and with TLS): the restored tree equals the source in
// content and time (UTC from the listing), the server's time-stamp file is not restored, a
// wrong fixed password fails each encrypted file once (exit 4) and leaves existing files
// alone, and a server that cannot be reached is a failed start (3).

#include "tests/app/ArcavelChild.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/Requires.h"

#include "backup/TaskLog.h"
#include "copyengine/GzipVariant.h"
#include "base/UserPrompts.h"
#include "jobs/RestoreEngine.h"
#include "model/StoredPassword.h"
#include "model/StoredPasswords.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace arcavel;

namespace {

class RestoreFtp : public test::ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    InstallStoredPasswordCipher();
    src_ = root_ + "/src";
    test::WriteFile(src_ + "/a.txt", "alpha");
    test::WriteFile(src_ + "/A.txt", "ALPHA");
    test::WriteFile(src_ + "/with blank/f g.txt", "blank name");
    test::WriteFile(src_ + "/sub/b.bin", QByteArray(300000, 'b'));
    test::WriteFile(src_ + "/sub/deep/c.dat", "gamma");
    QDir().mkpath(root_ + "/srv");
    // Times long past, so that a restored time can only come from the backup.
    QDirIterator it(src_, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile f(it.next());
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2021, 6, 7), QTime(8, 9, 10), Qt::UTC), QFileDevice::FileModificationTime));
    }
  }

  QByteArray FtpSection(uint16_t port, int secure, const QString &dir) {
    return "[Ftp]\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(port) + "\r\nUsername=anna\r\nPassword=" +
           BuiltInStoredPasswordCipher().EncryptPassword(QStringLiteral("s3cret")).toUtf8() + "\r\nSubDir=" +
           dir.toUtf8() + "\r\nChangeNames=0\r\nRetry=1\r\nUseFTPS=" + QByteArray::number(secure) +
           "\r\nConnTimeout=5000\r\nTimeout=10000\r\n";
  }

  // Backs src_ up into "/backup" on the server; the remote folder of its copies.
  QString BackupToServer(uint16_t port, const QStringList &global) {
    QStringList g{"FtpBackup=1", "CopyTimeout=0"};
    g += global;
    const QString task = Task("ftp", src_, QStringLiteral("/backup"), 1, g);
    QByteArray text = test::ReadFile(task) + FtpSection(port, 0, "/backup");
    test::WriteFile(task, text);
    QByteArray out;
    EXPECT_EQ(Run({task, "-force", "-prompt:quiet"}, &out), 0) << out.constData();
    return CopyPath(QStringLiteral("/backup"), src_);
  }

  QString Restore(uint16_t port, int secure, const QString &remote, const QString &dest, const QStringList &lines) {
    QByteArray text = "[Restore]\r\nFtpBackup=1\r\nLogFile=3\r\nLogName=" + (root_ + "/r.log").toUtf8() +
                      "\r\nDestDir=" + dest.toUtf8() + "\r\nOverwrite=0\r\n";
    for (const QString &l : lines) text += l.toUtf8() + "\r\n";
    text += FtpSection(port, secure, remote);
    const QString path = root_ + "/r.rsj";
    test::WriteFile(path, text);
    return path;
  }

  int RunRestore(const QString &rsj, QByteArray *log) {
    QFile::remove(root_ + "/r.log");
    QByteArray out;
    const int code = Run({rsj, "-restore", "-quiet"}, &out);
    *log = out + (QFileInfo::exists(root_ + "/r.log") ? test::ReadFile(root_ + "/r.log") : QByteArray());
    return code;
  }

  static std::string Compare(const QString &expected, const QString &actual, int64_t toleranceNs) {
    std::string out;
    const int rc = test::RunShell("python3 '" + test::SourceDir().toStdString() + "/tests/fixtures/compare-trees.py' '" +
                                      expected.toStdString() + "' '" + actual.toStdString() + "' " +
                                      std::to_string(toleranceNs) + " --no-links --no-empty-dirs 2>&1",
                                  &out);
    return rc == 0 ? std::string() : out;
  }

  QString src_;
};

constexpr int64_t kOneSecondNs = 1000000000;

}  // namespace

TEST_F(RestoreFtp, BackupOnServerComesBackPlainGzipAndTls) {
  struct Case {
    const char *name;
    QStringList global;
    const char *mode;
  } cases[] = {
      {"plain", {}, "plain"},
      {"gzip", {"Compress=1"}, "plain"},
      {"tls", {}, "explicit"},
  };
  for (const Case &c : cases) {
    QDir(root_ + "/srv").removeRecursively();
    QDir().mkpath(root_ + "/srv");
    test::TPyFtpd server(root_ + "/srv", c.mode);
    ASSERT_NE(server.Port, 0) << c.name;
    const QString remote = BackupToServer(server.Port, c.global);
    const QString out = root_ + "/out-" + c.name;
    QByteArray log;
    EXPECT_EQ(RunRestore(Restore(server.Port, QString(c.mode) == "plain" ? 0 : 2, remote, out, {}), &log), 0)
        << c.name << "\n" << log.constData();
    EXPECT_EQ(Compare(src_, out, kOneSecondNs), "") << c.name << "\n" << log.constData();
    EXPECT_FALSE(QFileInfo::exists(out + "/$TimeStamp.arcavelu")) << c.name;
  }
}

TEST_F(RestoreFtp, WrongFixedPasswordFailsEachFileOnce) {
  test::TPyFtpd server(root_ + "/srv");
  ASSERT_NE(server.Port, 0);
  const QString remote =
      BackupToServer(server.Port, {"Encrypt=1", "FixPassword=1",
                                   QStringLiteral("Password=") + EncryptStoredPassword(QStringLiteral("s3cret"))});
  const QString out = root_ + "/out";
  test::WriteFile(out + "/a.txt", "mine");
  QByteArray log;
  EXPECT_EQ(RunRestore(Restore(server.Port, 0, remote, out,
                               {QStringLiteral("Password=") + EncryptStoredPassword(QStringLiteral("wrong"))}),
                       &log),
            4)
      << log.constData();
  EXPECT_EQ(test::ReadFile(out + "/a.txt"), "mine");
  // Nothing encrypted was saved raw under a plain name.
  EXPECT_FALSE(QFileInfo::exists(out + "/A.txt")) << log.constData();
  EXPECT_TRUE(log.contains("error(s) during restore")) << log.constData();

  EXPECT_EQ(RunRestore(Restore(server.Port, 0, remote, root_ + "/out2",
                               {QStringLiteral("Password=") + EncryptStoredPassword(QStringLiteral("s3cret"))}),
                       &log),
            0)
      << log.constData();
  EXPECT_EQ(Compare(src_, root_ + "/out2", kOneSecondNs), "") << log.constData();
}

// A run that may ask asks for the password of an encrypted file, naming the file by its whole
// path on the server however long it is (its folders tell which file is meant); after a wrong
// password it asks again, and the right one restores the file.
TEST_F(RestoreFtp, PasswordQuestionNamesTheWholeRemotePath) {
  test::TPyFtpd server(root_ + "/srv");
  ASSERT_NE(server.Port, 0);
  QDir(src_).removeRecursively();
  const QString deep = QStringLiteral("a folder with a rather long name/and one more below it");
  test::WriteFile(src_ + "/" + deep + "/secret.txt", "secret");
  const QString remote =
      BackupToServer(server.Port, {"Encrypt=1", "FixPassword=1",
                                   QStringLiteral("Password=") + EncryptStoredPassword(QStringLiteral("s3cret"))});
  const QString remoteFile = deep + QStringLiteral("/secret.txt.enc");
  ASSERT_GT(remoteFile.size(), 50);  // a name the questions of local files would shorten

  TRestoreRequest req;
  req.InterAct = iaPrompt;
  req.Task.FtpBackup = true;
  req.Task.FtpPar.Host = QStringLiteral("127.0.0.1");
  req.Task.FtpPar.Port = server.Port;
  req.Task.FtpPar.Username = QStringLiteral("anna");
  req.Task.FtpPar.Password = QStringLiteral("s3cret");
  req.Task.FtpPar.Directory = remote;
  req.Task.DestDir = root_ + "/out";
  TScriptedPrompts prompts;
  prompts.PushPassword(QStringLiteral("wrong"));
  prompts.PushPassword(QStringLiteral("s3cret"));
  TRestoreHost host;
  host.Prompts = &prompts;
  host.Confirm = [](TFileTransferList &, bool) { return true; };
  TTaskLog log;
  const TRestoreOutcome out = arcavel::RunRestore(req, host, log);
  QStringList questions;
  for (const auto &asked : prompts.Asked())
    if (asked.Kind == TPromptKind::Password) questions << asked.Text;
  ASSERT_EQ(questions.size(), 2) << questions.join(u'|').toStdString();
  for (const QString &q : questions) EXPECT_TRUE(q.contains(remoteFile)) << q.toStdString();
  EXPECT_EQ(out.ExitCode, 0) << out.StatusText.toStdString();
  EXPECT_EQ(test::ReadFile(root_ + "/out/" + deep + "/secret.txt"), "secret");
}

TEST_F(RestoreFtp, ServerThatCannotBeReachedIsAFailedStart) {
  uint16_t port = 0;
  {
    test::TPyFtpd gone(root_ + "/srv");
    port = gone.Port;
  }
  QByteArray log;
  EXPECT_EQ(RunRestore(Restore(port, 0, "/backup", root_ + "/out", {}), &log), 3) << log.constData();
  EXPECT_TRUE(log.contains("Connection to FTP server failed")) << log.constData();
}

TEST_F(RestoreFtp, ListedNamesNeverLeadOutsideTheTarget) {
  test::TFakeFtpd server({"list-hostile"});
  ASSERT_NE(server.Port, 0);
  const QString out = root_ + "/area/target";
  const QString sentinel = root_ + "/area/sentinel";
  QDir().mkpath(sentinel);
  QByteArray log;
  const int code = RunRestore(Restore(server.Port, 0, "/", out, {}), &log);
  EXPECT_TRUE(code == 0 || code == 4) << code << "\n" << log.constData();
  EXPECT_EQ(test::ReadFile(out + "/data.bin").size(), 256 * 64) << log.constData();
  EXPECT_TRUE(QDir(sentinel).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
  EXPECT_FALSE(QFileInfo::exists(root_ + "/area/evil.txt"));
  EXPECT_FALSE(QFileInfo::exists(root_ + "/evil2.txt"));
  EXPECT_FALSE(QFileInfo::exists("/tmp/evil3.txt"));
}

TEST_F(RestoreFtp, ADroppedDownloadLeavesNoPartOfTheFile) {
  test::TFakeFtpd server({"retr-cut-once"});
  ASSERT_NE(server.Port, 0);
  const QString out = root_ + "/out";
  test::WriteFile(out + "/data.bin", "the user's own");
  QByteArray log;
  const int code = RunRestore(Restore(server.Port, 0, "/", out, {}), &log);
  // Either the download was made again after the drop, or the file is an error: never half.
  const QByteArray now = test::ReadFile(out + "/data.bin");
  if (code == 0)
    EXPECT_EQ(now.size(), 256 * 64) << log.constData();
  else
    EXPECT_EQ(now, "the user's own") << code << "\n" << log.constData();
  QDirIterator it(out, {"*.tmp"}, QDir::Files | QDir::Hidden);
  EXPECT_FALSE(it.hasNext());
}

TEST_F(RestoreFtp, VsftpdPlainAndTls) {
  SKIP_UNLESS_ROOT("vsftpd starts only as root");
  REQUIRE_TOOL("gzip");
  for (const bool tls : {false, true}) {
    test::TVsftpd server(tls);
    ASSERT_NE(server.Port, 0) << server.Why();
    // A backup of separate copies as the program lays it out, one of them compressed.
    test::WriteFile(server.Root + "/up/backup/a.txt", "alpha");
    test::WriteFile(server.Root + "/up/backup/$TimeStamp.arcavelu", "stamp");
    test::WriteFile(server.Root + "/up/backup/sub/b.txt", QByteArray(200000, 'b'));
    ASSERT_EQ(test::RunShell("gzip '" + (server.Root + "/up/backup/sub/b.txt").toStdString() + "'"), 0);
    // Links the server lists lead out of the backup: neither is restored nor gone through, and
    // each is named as not restored (the backup keeps links as link-information files).
    test::WriteFile(server.Root + "/secret/s.txt", "secret");
    ::symlink("../../secret", (server.Root + "/up/backup/dirlink").toUtf8().constData());
    ::symlink("../../secret/s.txt", (server.Root + "/up/backup/filelink").toUtf8().constData());
    const QString longName = QString(250, u'l') + QStringLiteral(".txt");
    test::WriteFile(server.Root + "/up/backup/sub/" + longName, "long");
    const QString out = root_ + (tls ? "/out-tls" : "/out");
    QByteArray text = "[Restore]\r\nFtpBackup=1\r\nLogFile=3\r\nLogName=" + (root_ + "/r.log").toUtf8() +
                      "\r\nDestDir=" + out.toUtf8() + "\r\n[Ftp]\r\nHost=127.0.0.1\r\nPort=" +
                      QByteArray::number(server.Port) + "\r\nUsername=anonymous\r\nPassword=" +
                      BuiltInStoredPasswordCipher().EncryptPassword(QStringLiteral("guest")).toUtf8() +
                      "\r\nSubDir=/up/backup\r\nUseFTPS=" + QByteArray(tls ? "2" : "0") +
                      "\r\nConnTimeout=5000\r\nTimeout=10000\r\n";
    test::WriteFile(root_ + "/v.rsj", text);
    QByteArray log;
    EXPECT_EQ(RunRestore(root_ + "/v.rsj", &log), 4) << tls << "\n" << log.constData();
    EXPECT_EQ(log.count("is no copy and is not restored"), 2) << log.constData();
    for (const char *link : {"/up/backup/dirlink\"", "/up/backup/filelink\""})
      EXPECT_TRUE(log.contains(link)) << link << "\n" << log.constData();
    EXPECT_EQ(test::ReadFile(out + "/a.txt"), "alpha") << log.constData();
    EXPECT_EQ(test::ReadFile(out + "/sub/b.txt"), QByteArray(200000, 'b')) << log.constData();
    EXPECT_EQ(test::ReadFile(out + "/sub/" + longName), "long") << log.constData();
    EXPECT_FALSE(QFileInfo::exists(out + "/$TimeStamp.arcavelu"));
    for (const char *absent : {"dirlink", "filelink", "s.txt", "dirlink/s.txt"})
      EXPECT_FALSE(QFileInfo::exists(out + "/" + absent)) << absent << "\n" << log.constData();
    // A file fetched through a staging file of mode 0600 gets the mode a new file of the run
    // gets, not the staging file's.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(QFileInfo(out + "/a.txt").permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions((mask & 040 ? 0 : QFileDevice::ReadGroup) | (mask & 04 ? 0 : QFileDevice::ReadOther)));
  }
}

// Copies whose unpacking fails come back as they are stored, under their own names, when they
// are not encrypted: a user's own archive of several files, a ".gz" or ".gze" that holds no
// gzip data (its header, not its name, says whether a copy is encrypted, as in a folder). An
// encrypted one that cannot be read is an error and nothing of it is written.
TEST_F(RestoreFtp, UnpackableCopiesComeBackAsStoredButEncryptedOnesNever) {
  const QString backup = root_ + "/srv/backup";
  QDir().mkpath(backup);
  ASSERT_EQ(test::RunShell("cd '" + backup.toStdString() +
                           "' && python3 -c \"import zipfile; z = zipfile.ZipFile('own.zip', 'w'); "
                           "z.writestr('one.txt', 'one'); z.writestr('two.txt', 'two'); z.close()\""),
            0);
  const QByteArray ownZip = test::ReadFile(backup + "/own.zip");
  test::WriteFile(backup + "/notgzip.gz", "plain text, no gzip data");
  test::WriteFile(backup + "/good.txt", "good");
  test::WriteFile(backup + "/own.gze", "the user's own, no gzip data");
  // An encrypted copy's header over data no password reads.
  test::WriteFile(backup + "/secret.txt.gze", BuildGzipHeader(QStringLiteral("secret.txt"), 0, 1) + QByteArray(4096, 'x'));
  test::TPyFtpd server(root_ + "/srv");
  ASSERT_NE(server.Port, 0);
  const QString out = root_ + "/out";
  QByteArray log;
  EXPECT_EQ(RunRestore(Restore(server.Port, 0, "/backup", out,
                               {"UnCompress=3", QStringLiteral("Password=") + EncryptStoredPassword(QStringLiteral("pw"))}),
                       &log),
            4)
      << log.constData();
  ASSERT_TRUE(QFileInfo::exists(out + "/own.zip")) << log.constData();
  EXPECT_EQ(test::ReadFile(out + "/own.zip"), ownZip) << log.constData();
  EXPECT_EQ(test::ReadFile(out + "/notgzip.gz"), "plain text, no gzip data") << log.constData();
  EXPECT_EQ(test::ReadFile(out + "/good.txt"), "good");
  EXPECT_EQ(test::ReadFile(out + "/own.gze"), "the user's own, no gzip data") << log.constData();
  for (const char *absent : {"own", "notgzip", "secret.txt", "secret.txt.gze"})
    EXPECT_FALSE(QFileInfo::exists(out + "/" + absent)) << absent << "\n" << log.constData();
  EXPECT_TRUE(log.contains("1 error(s) during restore")) << log.constData();
  QDirIterator it(out, QDir::Files | QDir::Hidden);
  int files = 0;
  while (it.hasNext()) it.next(), ++files;
  EXPECT_EQ(files, 4);  // no temporary file stays
}

// Back to the folders of origin from a server folder that names no drive and holds no drive
// folder: as from a local backup, nothing is restored and the log says why; no failure (0).
// The dialog's line says the run looks for drive folders on the server.
TEST_F(RestoreFtp, NoDriveFolderOnTheServerRestoresNothingAndSucceeds) {
  test::TPyFtpd server(root_ + "/srv");
  ASSERT_NE(server.Port, 0);
  const QString remote = BackupToServer(server.Port, {});
  QByteArray log;
  EXPECT_EQ(RunRestore(Restore(server.Port, 0, remote, QString(), {"Origin=1"}), &log), 0) << log.constData();
  EXPECT_TRUE(log.contains("  ==> No information found to which source the files are to be restored!"))
      << log.constData();
  EXPECT_TRUE(log.contains("Status: OK")) << log.constData();
  TRestoreTask task;
  task.FtpBackup = true;
  task.Origin = true;
  task.FtpPar.Directory = remote;
  EXPECT_EQ(RestoreTargetText(task), QStringLiteral("Files go to the folders the drive folders on the server stand for"));
}
