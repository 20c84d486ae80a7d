// "arcavel <task>.vfj -verify" on a backup of separate copies on an FTP server (pyftpdlib on
// 127.0.0.1, plain and with TLS): the time-stamp file on the server is skipped as in a local
// backup, so a clean backup verifies with exit code 0; a server that cannot be reached is a
// failed start (3).

#include "tests/app/ArcavelChild.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/Requires.h"

#include "jobs/VerifyTask.h"
#include "model/StoredPassword.h"

#include <QDir>

#include <gtest/gtest.h>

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

  QString Task(uint16_t port, int secureMode) {
    TVerifyTask t;
    t.FtpBackup = true;
    t.FtpPar.Host = QStringLiteral("127.0.0.1");
    t.FtpPar.Port = port;
    t.FtpPar.Username = QStringLiteral("anna");
    t.FtpPar.Password = QStringLiteral("s3cret");
    t.FtpPar.Directory = QStringLiteral("/backup");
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
};

}  // namespace

TEST_F(VerifyFtp, BackupOnServerVerifiesPlainAndTls) {
  REQUIRE_TOOL("gzip");
  for (const char *mode : {"plain", "explicit"}) {
    test::TPyFtpd server(root_ + "/srv", mode);
    QByteArray out;
    EXPECT_EQ(Run({Task(server.Port, QString(mode) == "plain" ? 0 : 2), "-verify"}, &out), 0) << mode << out.constData();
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
