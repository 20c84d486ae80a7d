// The FTP client against pyftpdlib, started by each test on 127.0.0.1: plain, explicit and
// implicit TLS with each version forced; folders, round trips compared on the server's disk,
// certificate checks before the login, secure-mode fall-back, times across a DST change.

#include "base/Language.h"
#include "base/ProgramPaths.h"
#include "net/ExtFtp.h"
#include "net/FtpConnect.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace arcavel {
namespace {

using test::TempDir;

// User name here and password in Client are the literals that the round-trip test searches for in
// the protocol log. Change them in both places, or that search can no longer find a leak.
TFtpParams Params(uint16_t port, int secureMode = 0) { return test::LoopbackParams(port, QStringLiteral("anna"), secureMode); }

std::unique_ptr<TExtFtp> Client(const TFtpParams &p, const QString &logFile) {
  return test::LoopbackClient(p, QStringLiteral("s3cret"), logFile);
}

// A xorshift generator with a fixed start value: the same size gives the same bytes on each run,
// and a failure can be repeated. The start value must not be zero, because the generator would
// then yield only zeros. The buffer may start uninitialized since the loop writes every byte.
QByteArray Pattern(qsizetype size) {
  QByteArray out(size, Qt::Uninitialized);
  uint32_t x = 2463534242u;
  for (qsizetype i = 0; i < size; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    out[i] = static_cast<char>(x);
  }
  return out;
}

int Upload(TExtFtp &ftp, const QString &name, const QByteArray &bytes) { return test::UploadBytes(ftp, name, bytes); }

TEST(FtpSession, ClosedPortTriesThreeTimesAndLogsOneError) {
  TempDir dir;
  const QString log = dir.file(QStringLiteral("ftp.log"));
  // No server is started in this test; the client is given a port from FreePort and has to fail by
  // itself.
  auto ftp = Client(Params(test::FreePort()), log);
  test::ExpectThreeTriesAndOneErrorLine(*ftp, log);
}

// The FTP log and the error the run writes into its own log speak the user's language.
TEST(FtpSession, ErrorLinesSpeakTheUsersLanguage) {
  TempDir dir;
  ::setenv("XDG_CONFIG_HOME", dir.path().toUtf8().constData(), 1);
  SetProgramFolders(QString(), test::BuildDir() + QStringLiteral("/bin/"));
  InitLanguage(dir.file(QStringLiteral("cfg")), QStringLiteral("Arcavel.cfg"), {}, {QStringLiteral("-lang:de")});
  // Stops here if German did not become active, as the text checks below would then fail for a
  // misleading reason.
  ASSERT_EQ(CurrentLanguageCode(), QStringLiteral("de"));
  const QString log = dir.file(QStringLiteral("ftp.log"));
  const uint16_t port = test::FreePort();
  auto ftp = Client(Params(port), log);
  EXPECT_FALSE(ftp->DoConnect(1, true));
  const QString text = QString::fromUtf8(test::ReadFile(log));
  EXPECT_TRUE(text.contains(QStringLiteral("Verbindung zum FTP-Server: 127.0.0.1:%1").arg(port))) << text.toStdString();
  // Exactly one: the error is also kept for TakeLastError, and that must not add a second line to
  // the log.
  EXPECT_EQ(text.count(QStringLiteral("Gemeldeter Fehler: ")), 1) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("Reported error"))) << text.toStdString();
  EXPECT_TRUE(ftp->TakeLastError().startsWith(QStringLiteral("Gemeldeter Fehler: ")));
  // The current language belongs to the whole process, so it is set back for tests that run after
  // this one.
  ChangeLanguage(QStringLiteral("en"));
  ::unsetenv("XDG_CONFIG_HOME");
}

// Every mode and version: folders, round trips, listings, many data connections in a row.
TEST(FtpSession, RoundTripsInEverySecureModeAndTlsVersion) {
  // The server's mode and the client's secureMode have to fit each other: 0 goes with plain, 1 and
  // 2 with explicit TLS, 3 with implicit. The tls field is handed to the server, and expectVersion
  // is what the client must report once connected.
  struct Mode {
    const char *serverMode, *tls;
    int secureMode;
    const char *expectVersion;
  };
  for (const Mode &m : {Mode{"plain", "any", 0, ""}, Mode{"explicit", "1.2", 2, "TLSv1.2"},
                        Mode{"explicit", "1.3", 1, "TLSv1.3"}, Mode{"implicit", "1.3", 3, "TLSv1.3"}}) {
    SCOPED_TRACE(std::string(m.serverMode) + " " + m.tls);
    // The log goes to work and not to root, so it does not show up among the files that the server
    // lists.
    TempDir root, work;
    test::TPyFtpd server(root.path(), QString::fromLatin1(m.serverMode), QString::fromLatin1(m.tls));
    ASSERT_NE(server.Port, 0) << server.Process->Output().toStdString();
    auto ftp = Client(Params(server.Port, m.secureMode), work.file(QStringLiteral("ftp.log")));
    ASSERT_TRUE(ftp->DoConnect(1, true)) << ftp->TakeLastError().toStdString();
    EXPECT_EQ(ftp->TlsVersion(), QString::fromLatin1(m.expectVersion));

    // A trailing "/" adds no level; ForceDirUp climbs back exactly.
    ASSERT_TRUE(ftp->ForceDir(QStringLiteral("a/b/c/")));
    EXPECT_EQ(ftp->CurrentDir(), QStringLiteral("/a/b/c"));
    EXPECT_TRUE(QFileInfo(root.file(QStringLiteral("a/b/c"))).isDir());
    // The empty file, a single byte, and the sizes on both sides of 64 KiB, where a lost or
    // doubled block would show.
    const std::vector<qsizetype> sizes = {0, 1, 65535, 65536, 65537};
    for (qsizetype size : sizes) {
      const QString name = QStringLiteral("f%1.bin").arg(size);
      const QByteArray bytes = Pattern(size);
      ASSERT_EQ(Upload(*ftp, name, bytes), kFtpOk) << size;
      // The server's disk is compared before the download, so that an error made the same way in
      // both directions cannot cancel itself out.
      EXPECT_EQ(test::ReadFile(root.file(QStringLiteral("a/b/c/") + name)), bytes) << size;
      TMemoryStream back;
      ASSERT_EQ(ftp->Fill(name, back), kFtpOk) << size;
      EXPECT_EQ(back.Data(), bytes) << size;
    }
    ASSERT_TRUE(ftp->GetFileList());
    // The current folder is still /a/b/c, which holds just the files uploaded by the loop.
    EXPECT_EQ(ftp->FileList().size(), sizes.size());
    EXPECT_EQ(ftp->GetSize(QStringLiteral("f65537.bin")), 65537);
    EXPECT_TRUE(ftp->ForceDirUp());
    EXPECT_EQ(ftp->CurrentDir(), QStringLiteral("/"));
    // An existing folder with a trailing "/" counts its levels only.
    ASSERT_TRUE(ftp->ChangeToDir(QStringLiteral("/a")));
    ASSERT_TRUE(ftp->ForceDir(QStringLiteral("b/c/")));
    // ForceDir was given two levels starting from /a, so the climb must stop at /a. Counting the
    // trailing "/" as a third level would end in the root.
    EXPECT_TRUE(ftp->ForceDirUp());
    EXPECT_EQ(ftp->CurrentDir(), QStringLiteral("/a"));
    ASSERT_TRUE(ftp->ChangeToDir(QStringLiteral("/")));
    // Deleting by mask lists afresh: a file uploaded after the last listing goes too.
    ASSERT_TRUE(ftp->GetFileList());
    ASSERT_EQ(Upload(*ftp, QStringLiteral("late.tmp"), "x"), kFtpOk);
    // The mask is in capitals and the file is not, so matching ignores case. The listing fetched
    // before the upload does not hold late.tmp; working from it would give 0.
    EXPECT_EQ(ftp->DeleteMatchingFiles(QStringLiteral("*.TMP")), 1);
    EXPECT_FALSE(QFile::exists(root.file(QStringLiteral("late.tmp"))));
    // Many data connections in a row on one control session (TLS 1.3 tickets).
    for (int i = 0; i < 25; ++i) ASSERT_EQ(Upload(*ftp, QStringLiteral("n%1").arg(i), QByteArray::number(i)), kFtpOk) << i;
    EXPECT_TRUE(QFile::exists(root.file(QStringLiteral("n24"))));
    int deleted = 0;
    EXPECT_TRUE(ftp->DeleteTree(QStringLiteral("a"), true, deleted));
    // Only files are counted: the five from the size loop in a/b/c, not the three folders that go
    // with them. The n0 to n24 files lie in the root, outside this tree.
    EXPECT_EQ(deleted, 5);
    EXPECT_FALSE(QFile::exists(root.file(QStringLiteral("a"))));
    // Neither the user name nor the password reaches the protocol log.
    const QByteArray log = test::ReadFile(work.file(QStringLiteral("ftp.log")));
    // The masked line proves that the login was logged at all; without it the two checks below
    // would also pass on an empty log.
    EXPECT_TRUE(log.contains("USER xxxxxx"));
    EXPECT_FALSE(log.contains("anna"));
    EXPECT_FALSE(log.contains("s3cret"));
  }
}

TEST(FtpSession, TwentyMebibytesRoundTripOverTls) {
  TempDir root, work;
  test::TPyFtpd server(root.path(), QStringLiteral("explicit"));
  ASSERT_NE(server.Port, 0);
  auto ftp = Client(Params(server.Port, 2), work.file(QStringLiteral("ftp.log")));
  ASSERT_TRUE(ftp->DoConnect(1, true)) << ftp->TakeLastError().toStdString();
  const QByteArray bytes = Pattern(20 * 1024 * 1024);
  const QString local = work.file(QStringLiteral("big.bin"));
  test::WriteFile(local, bytes);
  ASSERT_EQ(ftp->CopyFile(local, QStringLiteral("big.bin")), kFtpOk) << ftp->TakeLastError().toStdString();
  const QByteArray stored = test::ReadFile(root.file(QStringLiteral("big.bin")));
  ASSERT_EQ(stored.size(), bytes.size());
  // Goes byte by byte so that a failure names the first differing offset and does not print 20
  // MiB. The size is asserted first because the loop indexes stored up to the length of bytes.
  for (qsizetype i = 0; i < bytes.size(); ++i) ASSERT_EQ(stored[i], bytes[i]) << "at " << i;
  TMemoryStream back;
  ASSERT_EQ(ftp->Fill(QStringLiteral("big.bin"), back), kFtpOk);
  EXPECT_EQ(back.Data(), bytes);
  // The code tells which side failed: a local file that cannot be opened gives kFtpOpen, an empty
  // remote name kFtpCreate.
  EXPECT_EQ(ftp->CopyFile(work.file(QStringLiteral("missing")), QStringLiteral("x")), kFtpOpen);
  EXPECT_EQ(ftp->CopyFile(local, QString()), kFtpCreate);
}

TEST(FtpSession, SecureModeOneFallsBackAndTwoRefusesAPlainServer) {
  TempDir root, work;
  test::TPyFtpd server(root.path());
  ASSERT_NE(server.Port, 0);
  // Mode 1 goes on without TLS when the server has none, and IsSecure has to say so. Mode 2 below
  // must give up before it sends the user name.
  auto fallback = Client(Params(server.Port, 1), work.file(QStringLiteral("one.log")));
  ASSERT_TRUE(fallback->DoConnect(1, true)) << fallback->TakeLastError().toStdString();
  EXPECT_FALSE(fallback->IsSecure());
  EXPECT_EQ(Upload(*fallback, QStringLiteral("plain.txt"), "x"), kFtpOk);

  // A log of its own, since the first client's log does contain a USER line from its successful
  // login.
  const QString log = work.file(QStringLiteral("two.log"));
  auto required = Client(Params(server.Port, 2), log);
  EXPECT_FALSE(required->DoConnect(1, true));
  EXPECT_FALSE(test::ReadFile(log).contains("USER"));
}

TEST(FtpSession, CertificateIsDecidedBeforeTheLoginOnEveryConnection) {
  TempDir root, work;
  test::TPyFtpd server(root.path(), QStringLiteral("explicit"));
  ASSERT_NE(server.Port, 0);
  // Computed by openssl from the server's certificate file, so the expected value does not depend
  // on the client's own code.
  const QString fingerprint = test::OpensslMd5Fingerprint(server.Cert.Cert);
  ASSERT_FALSE(fingerprint.isEmpty());

  // Mode 0 accepts any certificate, mode 1 asks the handler, mode 2 compares with the stored
  // fingerprint.
  struct Case {
    int mode;
    QString stored;
    int confirmAnswer;  // -1: no handler
    bool connects;
  };
  int index = 0;
  // The stored fingerprint is given in lower case and must still match. In mode 1 a missing
  // handler counts as a refusal, just like the answer 0.
  for (const Case &c : {Case{2, fingerprint.toLower(), -1, true}, Case{2, QStringLiteral("00:11"), -1, false},
                        Case{1, {}, -1, false}, Case{1, {}, 0, false}, Case{1, {}, 1, true}, Case{0, {}, -1, true}}) {
    // Mode 1 with the answers -1, 0 and 1 shows as 9, 10 and 11. Both cases of mode 2 show as 19,
    // so tell them apart by the expected result.
    SCOPED_TRACE(c.mode * 10 + c.confirmAnswer);
    // One log per case, or the USER line of an accepted case would be found when a refused one is
    // checked.
    const QString log = work.file(QStringLiteral("cert%1.log").arg(index++));
    TFtpParams p = Params(server.Port, 2);
    p.CertVerify = c.mode;
    p.Fingerprint = c.stored;
    auto ftp = Client(p, log);
    int asked = 0;
    if (c.confirmAnswer >= 0) {
      ftp->SetOnConfirmCert([&](const TCertificateInfo &info) {
        ++asked;
        EXPECT_EQ(info.Fingerprint, fingerprint);
        return c.confirmAnswer == 1;
      });
    }
    EXPECT_EQ(ftp->DoConnect(1, true), c.connects);
    // Holds for refused connections too: the fingerprint is known before the decision is made and
    // stays readable afterwards.
    EXPECT_EQ(ftp->Fingerprint(), fingerprint);
    if (!c.connects) {
      EXPECT_FALSE(test::ReadFile(log).contains("USER")) << "credentials sent to a refused server";
    } else if (c.mode == 1) {
      // A reconnect compares with the accepted certificate and does not ask again.
      EXPECT_TRUE(ftp->ReConnect(QStringLiteral("/"), false, false));
      EXPECT_EQ(asked, 1);
    }
  }
}

TEST(FtpSession, ConnectFtpServerAppliesTheCertificateCheckOfTheTask) {
  TempDir root;
  test::TPyFtpd server(root.path(), QStringLiteral("explicit"));
  ASSERT_NE(server.Port, 0);
  TFtpParams p = Params(server.Port, 2);
  p.WriteLog = false;
  // ConnectFtpServer builds the client itself, so the password travels in the parameters and not
  // through the Client helper.
  p.Password = QStringLiteral("s3cret");
  p.Directory = QStringLiteral("backup/daily");
  p.CertVerify = 1;
  test::TAnsweringPrompts quiet(mrNo), yes(mrYes);
  // A refused certificate gives a null client after a single prompt. That the backup folder is
  // absent shows that the work after the login never began.
  EXPECT_EQ(ConnectFtpServer(p, quiet, nullptr, {QStringLiteral("/nonexistent")}), nullptr);
  EXPECT_EQ(quiet.asked, 1);
  EXPECT_EQ(quiet.kinds, std::vector<TPromptKind>{TPromptKind::Certificate});
  EXPECT_FALSE(QFile::exists(root.file(QStringLiteral("backup"))));
  auto ftp = ConnectFtpServer(p, yes, nullptr, {QStringLiteral("/nonexistent")});
  ASSERT_NE(ftp, nullptr);
  // Neither level of backup/daily existed before, so connecting both created the folders and
  // entered them.
  EXPECT_EQ(ftp->CurrentDir(), QStringLiteral("/backup/daily"));
  EXPECT_TRUE(QFileInfo(root.file(QStringLiteral("backup/daily"))).isDir());
  p.CertVerify = 2;
  p.Fingerprint = test::OpensslMd5Fingerprint(server.Cert.Cert);
  // The prompts object that answers No is used on purpose: with a matching stored fingerprint
  // nobody may be asked, so the count stays at 1 from the first call.
  EXPECT_NE(ConnectFtpServer(p, quiet, nullptr, {QStringLiteral("/nonexistent")}), nullptr);
  EXPECT_EQ(quiet.asked, 1);
}

TEST(FtpSession, RefusedUtf8OptionLetsTheSessionGoOn) {
  TempDir root, work;
  test::TPyFtpd server(root.path());
  ASSERT_NE(server.Port, 0);
  TFtpParams p = Params(server.Port);
  p.UseOpts = true;
  p.ForceUtf8 = true;
  const QString log = work.file(QStringLiteral("opts.log"));
  auto ftp = Client(p, log);
  ASSERT_TRUE(ftp->DoConnect(1, true)) << ftp->TakeLastError().toStdString();
  EXPECT_TRUE(test::ReadFile(log).contains("Recv")) ;
  EXPECT_TRUE(test::ReadFile(log).contains("501"));  // pyftpdlib refuses "OPTS UTF8 ON"
  // ForceUtf8 outweighs the refusal. The umlaut name proves it on disk, where any other encoding
  // would have produced a different file name.
  EXPECT_EQ(ftp->Encoding(), feUtf8);
  EXPECT_EQ(Upload(*ftp, QStringLiteral("Grüße.txt"), "x"), kFtpOk);
  EXPECT_TRUE(QFile::exists(root.file(QStringLiteral("Grüße.txt"))));
}

TEST(FtpSession, TimesSurviveTheDstChangeInBerlin) {
  // TZ applies to the whole process, so its old value is kept for the end of the test. tzset makes
  // the C library read the changed variable.
  const QByteArray oldTz = qgetenv("TZ");
  qputenv("TZ", "Europe/Berlin");
  tzset();
  TempDir root, work;
  {
    // Server and client live in an inner block, so both are gone before the time zone is put back.
    test::TPyFtpd server(root.path());
    ASSERT_NE(server.Port, 0);
    auto ftp = Client(Params(server.Port), work.file(QStringLiteral("t.log")));
    ASSERT_TRUE(ftp->DoConnect(1, true));
    // Just before and after the switch to summer time on 2026-03-29 at 02:00 local.
    const QList<QDateTime> times = {QDateTime(QDate(2026, 3, 29), QTime(1, 30), Qt::LocalTime),
                                    QDateTime(QDate(2026, 3, 29), QTime(3, 30), Qt::LocalTime),
                                    QDateTime(QDate(2026, 10, 25), QTime(4, 0), Qt::LocalTime)};
    int i = 0;
    // In UTC the three times are 00:30, 01:30 and 03:00. The first two are two hours apart on the
    // clock but only one in fact, so using one fixed offset for both would shift one of them by an
    // hour.
    for (const QDateTime &t : times) {
      const QString name = QStringLiteral("t%1").arg(i++);
      ASSERT_EQ(Upload(*ftp, name, "x"), kFtpOk);
      ASSERT_TRUE(ftp->SetTimeStamp(name, t, false)) << ftp->TakeLastError().toStdString();
      // Checked on the file itself and in UTC, so a wrong conversion when setting the time cannot
      // be hidden by the opposite mistake when reading it back.
      EXPECT_EQ(QFileInfo(root.file(name)).lastModified().toUTC(), t.toUTC()) << name.toStdString();
      EXPECT_EQ(ftp->GetModTime(name, false), t) << name.toStdString();
      EXPECT_EQ(ftp->GetModTime(name, true), t.toUTC());
      // A listing kept from the previous round does not hold this file yet, so it is dropped and
      // fetched again before the comparisons.
      ftp->InvalidateListing();
      ASSERT_TRUE(ftp->GetFileList());
      // The tolerance of 2 seconds includes its border: 2 seconds apart still counts as equal and
      // gives 2. At 3 seconds the result is 1 if the given time is later than the server's, and 3
      // if it is earlier.
      EXPECT_EQ(ftp->CheckTimeStamp(name, t.addSecs(2), 2, false), 2);
      EXPECT_EQ(ftp->CheckTimeStamp(name, t.addSecs(3), 2, false), 1);
      EXPECT_EQ(ftp->CheckTimeStamp(name, t.addSecs(-3), 2, false), 3);
    }
    EXPECT_FALSE(ftp->GetModTime(QStringLiteral("missing"), true).isValid());
  }
  // A null value means that TZ was not set at all, which is not the same as set but empty, so it
  // is removed again in that case.
  if (oldTz.isNull()) qunsetenv("TZ"); else qputenv("TZ", oldTz);
  tzset();
}

}  // namespace
}  // namespace arcavel
