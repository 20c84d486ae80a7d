// "arcavel <task>.vfj -verify" on a backup of separate copies on an FTP server (pyftpdlib and
// vsftpd on 127.0.0.1, plain and with TLS): the time-stamp file on the server is skipped as in a
// local backup, so a clean backup verifies with exit code 0; a backup our own engine wrote to
// vsftpd verifies; a folder the server refuses to enter is an error line and an error (4) while
// the walk goes on; a connection dropped once on the way is reconnected and the run still ends
// OK; a server that cannot be reached is a failed start (3).

#include "tests/app/ArcavelChild.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/Requires.h"

#include "jobs/VerifyTask.h"
#include "model/StoredPassword.h"

#include <QDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace arcavel;

namespace {

class VerifyFtp : public test::ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    InstallStoredPasswordCipher();
    test::WriteFile(root_ + "/src/a.txt", "alpha");
    test::WriteFile(root_ + "/src/sub/b.txt", QByteArray(200000, 'b'));
    test::WriteFile(root_ + "/srv/backup/a.txt", "alpha");
    test::WriteFile(root_ + "/srv/backup/$TimeStamp.arcavelu", "stamp");
    test::WriteFile(root_ + "/srv/backup/sub/b.txt", QByteArray(200000, 'b'));
    ASSERT_EQ(test::RunShell("gzip '" + (root_ + "/srv/backup/sub/b.txt").toStdString() + "'"), 0);
  }

  QString Task(uint16_t port, int secureMode, const QString &dir = QStringLiteral("/backup"),
               const QString &user = QStringLiteral("anna")) {
    TVerifyTask t;
    t.FtpBackup = true;
    t.FtpPar.Host = QStringLiteral("127.0.0.1");
    t.FtpPar.Port = port;
    t.FtpPar.Username = user;
    t.FtpPar.Password = QStringLiteral("s3cret");
    t.FtpPar.Directory = dir;
    t.FtpPar.SecureMode = secureMode;
    t.FtpPar.ConnTimeout = 10000;
    t.FtpPar.ResponseTimeOut = 10000;
    t.Origin = false;
    t.DestDir = root_ + "/src";
    t.ProtMode = 2;
    t.LogName = root_ + "/ftp.log";
    const QString path = root_ + "/ftp.vfj";
    QString error;
    EXPECT_TRUE(SaveVerifyTask(path, t, QStringLiteral("1.0"), &error)) << error.toStdString();
    return path;
  }

  // A backup task that copies src into remoteDir on the server (full folder structure).
  QString BackupTask(uint16_t port, const QString &remoteDir, const QString &user, int ftps) {
    QByteArray text =
        "[Global]\r\nDestination=" + remoteDir.toUtf8() +
        "\r\nDestMode=1\r\nLogFile=3\r\nDirCount=1\r\nFtpBackup=1\r\nCopyTimeout=0\r\n"
        "[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=" +
        (root_ + "/src").toUtf8() + "\r\n[Ftp]\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(port) +
        "\r\nUsername=" + user.toUtf8() +
        "\r\nPassword=" + BuiltInStoredPasswordCipher().EncryptPassword(QStringLiteral("s3cret")).toUtf8() +
        "\r\nSubDir=" + remoteDir.toUtf8() +
        "\r\nChangeNames=0\r\nRetry=1\r\nConnTimeout=5000\r\nTimeout=10000\r\nLogFile=1\r\nUseFTPS=" +
        QByteArray::number(ftps) + "\r\nPeerVerify=0\r\n";
    const QString path = root_ + "/backup.buj";
    test::WriteFile(path, text);
    return path;
  }
};

}  // namespace

TEST_F(VerifyFtp, BackupOnServerVerifiesPlainAndTls) {
  REQUIRE_TOOL("gzip");
  for (const char *mode : {"plain", "explicit"}) {
    test::TPyFtpd server(root_ + "/srv", mode);
    QByteArray out;
    EXPECT_EQ(Run({Task(server.Port, QString(mode) == "plain" ? 0 : 2), "-verify"}, &out), 0)
        << mode << out.constData();
    const QByteArray log = test::ReadFile(root_ + "/ftp.log");
    EXPECT_TRUE(log.contains("Verified: a.txt")) << log.constData();
    EXPECT_TRUE(log.contains("Verified: sub/b.txt.gz")) << log.constData();
    EXPECT_FALSE(log.contains("$TimeStamp")) << log.constData();
    QFile::remove(root_ + "/ftp.log");
  }
  // A changed reference is a difference.
  test::WriteFile(root_ + "/src/a.txt", "alphA");
  test::TPyFtpd server(root_ + "/srv");
  EXPECT_EQ(Run({Task(server.Port, 0), "-verify"}), 4);
}

TEST_F(VerifyFtp, ClosedPortIsAFailedStart) {
  uint16_t port = 0;
  {
    test::TPyFtpd gone(root_ + "/srv");
    port = gone.Port;
  }
  QByteArray out;
  EXPECT_EQ(Run({Task(port, 0), "-verify"}, &out), 3) << out.constData();
  EXPECT_TRUE(test::ReadFile(root_ + "/ftp.log").contains("Connection to FTP server failed"));
}

// A backup our own engine wrote to vsftpd (plain and with TLS) verifies as a whole.
TEST_F(VerifyFtp, BackupWrittenToVsftpdVerifies) {
  if (::geteuid() != 0) GTEST_SKIP() << "vsftpd starts only as root";
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "tls" : "plain");
    test::TVsftpd server(tls);
    ASSERT_NE(server.Port, 0) << server.Why();
    QByteArray out;
    ASSERT_EQ(
        Run({BackupTask(server.Port, QStringLiteral("/up/backup"), QStringLiteral("anonymous"), tls ? 1 : 0),
             "-force", "-prompt:quiet"},
            &out),
        0)
        << out.constData();
    const QString remote = CopyPath(QStringLiteral("/up/backup"), root_ + "/src");
    ASSERT_EQ(test::ReadFile(server.Root + remote + "/sub/b.txt"), QByteArray(200000, 'b'))
        << out.constData();
    EXPECT_EQ(Run({Task(server.Port, tls ? 2 : 0, remote, QStringLiteral("anonymous")), "-verify"}, &out), 0)
        << out.constData() << test::ReadFile(root_ + "/ftp.log").constData();
    const QByteArray log = test::ReadFile(root_ + "/ftp.log");
    EXPECT_TRUE(log.contains("Verified: a.txt")) << log.constData();
    EXPECT_TRUE(log.contains("Verified: sub/b.txt")) << log.constData();
    EXPECT_EQ(log.contains("Using secure connection (TLS)"), tls) << log.constData();
    QFile::remove(root_ + "/ftp.log");
  }
}

// A folder the server refuses to enter is one error line and an error of the run; its
// siblings before and after are still verified.
TEST_F(VerifyFtp, FolderTheServerRefusesIsCountedAndTheWalkGoesOn) {
  REQUIRE_TOOL("gzip");
  for (const char *rel : {"locked/c.txt", "zz/d.txt"}) {
    test::WriteFile(root_ + "/src/" + rel, rel);
    test::WriteFile(root_ + "/srv/backup/" + rel, rel);
  }
  test::TPyFtpd server(root_ + "/srv", QStringLiteral("plain"), QStringLiteral("any"),
                       {"--refuse-cwd", "locked"});
  ASSERT_NE(server.Port, 0);
  QByteArray out;
  EXPECT_EQ(Run({Task(server.Port, 0), "-verify"}, &out), 4) << out.constData();
  const QByteArray log = test::ReadFile(root_ + "/ftp.log");
  EXPECT_EQ(log.count("Directory \"locked\" not found!"), 1) << log.constData();
  for (const char *verified : {"Verified: a.txt", "Verified: sub/b.txt.gz", "Verified: zz/d.txt"})
    EXPECT_TRUE(log.contains(verified)) << verified << log.constData();
  EXPECT_FALSE(log.contains("c.txt")) << log.constData();
}

// A relay between program and server drops the control connection once at the command named,
// or resets the first data connection in the middle of a transfer; the run reconnects where it
// was and still verifies everything.
TEST_F(VerifyFtp, ConnectionDroppedOnceIsReconnected) {
  REQUIRE_TOOL("gzip");
  // Bytes that do not shrink, so the transfer is still under way when the relay cuts it.
  QByteArray big(300000, '\0');
  uint32_t x = 12345;
  for (char &c : big) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 24);
  }
  test::WriteFile(root_ + "/src/big.bin", big);
  test::WriteFile(root_ + "/srv/backup/big.bin", big);
  test::TPyFtpd server(root_ + "/srv");
  ASSERT_NE(server.Port, 0);
  const QStringList cases[] = {{"--drop-on", "RETR"}, {"--drop-on", "CWD"}, {"--drop-data-after", "100000"}};
  for (const QStringList &drop : cases) {
    SCOPED_TRACE(drop.join(u' ').toStdString());
    test::TServerProcess relay(QStringLiteral("/usr/bin/python3"),
                               QStringList{test::NetServerScripts() + QStringLiteral("/drop_relay.py"),
                                           QStringLiteral("--target"), QString::number(server.Port)} +
                                   drop);
    const uint16_t port = relay.ReadPort();
    ASSERT_NE(port, 0) << relay.Output().toStdString();
    QByteArray out;
    EXPECT_EQ(Run({Task(port, 0), "-verify"}, &out), 0)
        << out.constData() << test::ReadFile(root_ + "/ftp.log").constData();
    EXPECT_FALSE(
        relay.WaitForLine([](const QByteArray &l) { return l.startsWith("DROPPED"); }, 5000).isEmpty())
        << relay.Output().toStdString();
    const QByteArray log = test::ReadFile(root_ + "/ftp.log");
    for (const char *verified : {"Verified: a.txt", "Verified: big.bin", "Verified: sub/b.txt.gz"})
      EXPECT_TRUE(log.contains(verified)) << verified << log.constData();
    QFile::remove(root_ + "/ftp.log");
  }
}
