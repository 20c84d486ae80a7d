// The FTP client's connection checks and time stamps against vsftpd (root only: it must
// start as root): a closed port, secure mode 1 falling back and 2 refusing a plain server,
// certificate fingerprints as openssl prints them, times across the DST change in Berlin.

#include "net/ExtFtp.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <chrono>
#include <ctime>
#include <unistd.h>

namespace arcavel {
namespace {

using test::TempDir;

TFtpParams Params(uint16_t port, int secureMode) { return test::LoopbackParams(port, QStringLiteral("anonymous"), secureMode); }

std::unique_ptr<TExtFtp> Client(const TFtpParams &p, const QString &logFile) {
  return test::LoopbackClient(p, QStringLiteral("guest"), logFile);
}

int Upload(TExtFtp &ftp, const QString &name, const QByteArray &bytes) { return test::UploadBytes(ftp, name, bytes); }

// True when the protocol log shows a USER command sent (vsftpd's replies name USER too).
bool SentUser(const QString &logFile) {
  for (const QByteArray &line : test::ReadFile(logFile).split('\n')) {
    if (line.startsWith("Sent ") && line.contains(": USER ")) return true;
  }
  return false;
}

#define REQUIRE_ROOT() \
  if (geteuid() != 0) GTEST_SKIP() << "vsftpd starts only as root"

TEST(VsftpdConnectionChecks, StoppedServerIsTriedThreeTimesWithOneErrorLine) {
  REQUIRE_ROOT();
  uint16_t port = 0;
  {
    test::TVsftpd server(false);
    ASSERT_NE(server.Port, 0) << server.Why();
    port = server.Port;
  }
  TempDir work;
  const QString log = work.file(QStringLiteral("ftp.log"));
  auto ftp = Client(Params(port, 0), log);
  test::ExpectThreeTriesAndOneErrorLine(*ftp, log);
}

TEST(VsftpdConnectionChecks, SecureModeOneFallsBackAndTwoRefusesAPlainServer) {
  REQUIRE_ROOT();
  test::TVsftpd server(false);
  ASSERT_NE(server.Port, 0) << server.Why();
  TempDir work;
  auto fallback = Client(Params(server.Port, 1), work.file(QStringLiteral("one.log")));
  ASSERT_TRUE(fallback->DoConnect(1, true)) << fallback->TakeLastError().toStdString();
  EXPECT_FALSE(fallback->IsSecure());
  EXPECT_TRUE(SentUser(work.file(QStringLiteral("one.log"))));
  ASSERT_TRUE(fallback->ChangeToDir(QStringLiteral("/up")));
  EXPECT_EQ(Upload(*fallback, QStringLiteral("plain.txt"), "x"), kFtpOk) << fallback->TakeLastError().toStdString();
  EXPECT_EQ(test::ReadFile(server.Root + QStringLiteral("/up/plain.txt")), "x");

  const QString log = work.file(QStringLiteral("two.log"));
  auto required = Client(Params(server.Port, 2), log);
  EXPECT_FALSE(required->DoConnect(1, true));
  EXPECT_FALSE(SentUser(log));
  EXPECT_TRUE(test::ReadFile(log).contains("AUTH TLS"));
}

TEST(VsftpdConnectionChecks, FingerprintsAreThoseOpensslPrints) {
  REQUIRE_ROOT();
  test::TVsftpd server(true);
  ASSERT_NE(server.Port, 0) << server.Why();
  const QString fingerprint = test::OpensslMd5Fingerprint(server.Cert.Cert);
  ASSERT_FALSE(fingerprint.isEmpty());
  TempDir work;
  struct Case {
    int mode;
    QString stored;
    bool connects;
  };
  int index = 0;
  for (const Case &c : {Case{2, fingerprint.toLower(), true}, Case{2, QStringLiteral("AB:CD"), false},
                        Case{1, {}, true}}) {
    SCOPED_TRACE(index);
    const QString log = work.file(QStringLiteral("cert%1.log").arg(index++));
    TFtpParams p = Params(server.Port, 2);
    p.CertVerify = c.mode;
    p.Fingerprint = c.stored;
    auto ftp = Client(p, log);
    QString shown;
    ftp->SetOnConfirmCert([&](const TCertificateInfo &info) {
      shown = info.Fingerprint;
      return true;
    });
    EXPECT_EQ(ftp->DoConnect(1, true), c.connects) << ftp->TakeLastError().toStdString();
    EXPECT_EQ(ftp->Fingerprint(), fingerprint);
    EXPECT_EQ(ftp->CertInfo().Fingerprint, fingerprint);
    if (c.mode == 1) {
      EXPECT_EQ(shown, fingerprint);
    }
    if (!c.connects) {
      EXPECT_FALSE(SentUser(log)) << "credentials sent to a refused server";
      continue;
    }
    // Data connections (which resume the session) pass the same check.
    ASSERT_TRUE(ftp->ChangeToDir(QStringLiteral("/up")));
    EXPECT_EQ(Upload(*ftp, QStringLiteral("c%1").arg(index), "data"), kFtpOk) << ftp->TakeLastError().toStdString();
  }
}

TEST(VsftpdConnectionChecks, TimesSurviveTheDstChangeInBerlin) {
  REQUIRE_ROOT();
  const QByteArray oldTz = qgetenv("TZ");
  qputenv("TZ", "Europe/Berlin");
  tzset();
  {
    // vsftpd offers no MFMT and no zone form of MDTM: the client sends and reads local
    // wall-clock times, which vsftpd (use_localtime=NO) keeps as they are. (With
    // use_localtime=YES it would fix its offset from UTC when it starts and miss the change.)
    test::TVsftpd server(false);
    ASSERT_NE(server.Port, 0) << server.Why();
    TempDir work;
    auto ftp = Client(Params(server.Port, 0), work.file(QStringLiteral("t.log")));
    ASSERT_TRUE(ftp->DoConnect(1, true)) << ftp->TakeLastError().toStdString();
    ASSERT_TRUE(ftp->ChangeToDir(QStringLiteral("/up")));
    // Just before and after the switch to summer time on 2026-03-29 at 02:00 local, and
    // after the switch back.
    const QList<QDateTime> times = {QDateTime(QDate(2026, 3, 29), QTime(1, 30), Qt::LocalTime),
                                    QDateTime(QDate(2026, 3, 29), QTime(3, 30), Qt::LocalTime),
                                    QDateTime(QDate(2026, 10, 25), QTime(4, 0), Qt::LocalTime)};
    int i = 0;
    for (const QDateTime &t : times) {
      const QString name = QStringLiteral("t%1").arg(i++);
      SCOPED_TRACE(name.toStdString());
      ASSERT_EQ(Upload(*ftp, name, "x"), kFtpOk);
      ASSERT_TRUE(ftp->SetTimeStamp(name, t, false)) << ftp->TakeLastError().toStdString();
      EXPECT_EQ(QFileInfo(server.Root + QStringLiteral("/up/") + name).lastModified().toUTC(),
                QDateTime(t.date(), t.time(), Qt::UTC));
      EXPECT_EQ(ftp->GetModTime(name, false), t);
      ftp->InvalidateListing();
      ASSERT_TRUE(ftp->GetFileList());
      EXPECT_EQ(ftp->CheckTimeStamp(name, t.addSecs(2), 2, false), 2);
      EXPECT_EQ(ftp->CheckTimeStamp(name, t.addSecs(3), 2, false), 1);
      EXPECT_EQ(ftp->CheckTimeStamp(name, t.addSecs(-3), 2, false), 3);
    }
  }
  if (oldTz.isNull()) qunsetenv("TZ"); else qputenv("TZ", oldTz);
  tzset();
}

}  // namespace
}  // namespace arcavel
