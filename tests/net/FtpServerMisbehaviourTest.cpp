// The FTP client against a scripted server for what real servers will not do on request:
// refused data connections and storage, dropped and silent connections, bounded retries,
// downloads retried from their start, reconnects that cannot get back to their folder,
// HOST before USER, and the six gateway logins line by line.

#include "net/ExtFtp.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace arcavel {
namespace {

std::unique_ptr<TExtFtp> Connect(const test::TFakeFtpd &server, int responseMs = 5000) {
  return test::LoopbackClient(server.Port, responseMs);
}

// The commands of the log (without the connection number) that begin with one of Words.
QStringList Commands(const test::TFakeFtpd &server, const QStringList &words) {
  QStringList out;
  for (const QString &line : server.Log()) {
    const QString command = line.section(u' ', 1);
    if (words.contains(command.section(u' ', 0, 0))) out << command;
  }
  return out;
}

int Upload(TExtFtp &ftp, const QString &name) {
  TMemoryStream source;
  source.Write("payload", 7);
  return ftp.Flush(source, name);
}

TEST(FtpMisbehaviour, RefusedUploadsEndWithTheirCodes) {
  struct Case {
    const char *behaviour;
    int code;
    int stores;  // STOR commands the server saw
    bool storageRefused;
  };
  for (const Case &c : {Case{"stor-425", kFtpDataConnection, 1, false}, Case{"stor-452", kFtpWrite, 1, true},
                        Case{"stor-451", kFtpWrite, 2, true}, Case{"drop-after-stor", kFtpClosed, 1, false}}) {
    SCOPED_TRACE(c.behaviour);
    test::TFakeFtpd server({QString::fromLatin1(c.behaviour)});
    ASSERT_NE(server.Port, 0) << server.Process->Output().toStdString();
    auto ftp = Connect(server);
    ASSERT_TRUE(ftp->DoConnect(1, false)) << ftp->TakeLastError().toStdString();
    EXPECT_EQ(Upload(*ftp, QStringLiteral("f.bin")), c.code);
    EXPECT_EQ(ftp->StorageRefused(), c.storageRefused);
    EXPECT_EQ(Commands(server, {QStringLiteral("STOR")}).size(), c.stores);
  }
}

TEST(FtpMisbehaviour, LostConnectionsAreRetriedAtMostFiveTimes) {
  test::TFakeFtpd server({QStringLiteral("drop-on-stor")});
  ASSERT_NE(server.Port, 0);
  auto ftp = Connect(server);
  ASSERT_TRUE(ftp->DoConnect(1, false));
  const int code = Upload(*ftp, QStringLiteral("f.bin"));
  EXPECT_EQ(code, kFtpClosed);
  EXPECT_EQ(Commands(server, {QStringLiteral("STOR")}).size(), 1 + kMaxReconnects);
}

TEST(FtpMisbehaviour, SilentServerTimesOutAndCancelEndsTheWaitAtOnce) {
  test::TFakeFtpd server({QStringLiteral("retr-silent")});
  ASSERT_NE(server.Port, 0);
  {
    auto ftp = Connect(server, 300);
    ASSERT_TRUE(ftp->DoConnect(1, false));
    ftp->AbortTransfer();  // cleared by the transfer itself
    TMemoryStream dest;
    ftp->SetUseKeepAlive(false);
    // A time-out is not retried: the server said nothing for the whole reply time.
    EXPECT_EQ(ftp->Fill(QStringLiteral("data.bin"), dest), kFtpTimeout);
  }
  auto ftp = Connect(server, 60000);
  ASSERT_TRUE(ftp->DoConnect(1, false));
  TMemoryStream dest;
  int code = -1;
  std::thread transfer([&] { code = ftp->Fill(QStringLiteral("data.bin"), dest); });
  // Wait until the server has the RETR, then cancel from this thread.
  EXPECT_TRUE(server.WaitForCommand(QStringLiteral("RETR")));
  ftp->Cancel();
  transfer.join();
  // The server stays silent for the whole minute of reply time: only the cancel ends it so.
  EXPECT_EQ(code, kFtpUserBreak);
}

TEST(FtpMisbehaviour, RetriedDownloadHoldsExactlyOneCopy) {
  test::TFakeFtpd server({QStringLiteral("retr-cut-once")});
  ASSERT_NE(server.Port, 0);
  auto ftp = Connect(server);
  ASSERT_TRUE(ftp->DoConnect(1, false));
  TMemoryStream dest;
  dest.Write("HEAD", 4);  // the download starts at the stream's position
  ASSERT_EQ(ftp->Fill(QStringLiteral("data.bin"), dest), kFtpOk) << ftp->TakeLastError().toStdString();
  const QByteArray expected = QByteArray("HEAD") + [] {
    QByteArray block;
    for (int i = 0; i < 256; ++i) block.append(static_cast<char>(i));
    return block.repeated(64);
  }();
  EXPECT_EQ(dest.Data(), expected);
  EXPECT_EQ(dest.Position(), 4);
  EXPECT_EQ(Commands(server, {QStringLiteral("RETR")}).size(), 2);
}

TEST(FtpMisbehaviour, ReconnectThatCannotReturnToItsFolderFails) {
  test::TFakeFtpd server({QStringLiteral("cwd-once"), QStringLiteral("retr-cut-once")});
  ASSERT_NE(server.Port, 0);
  auto ftp = Connect(server);
  ASSERT_TRUE(ftp->DoConnect(1, false));
  ASSERT_TRUE(ftp->ChangeToDir(QStringLiteral("/sub")));
  TMemoryStream dest;
  EXPECT_EQ(ftp->Fill(QStringLiteral("data.bin"), dest), kFtpConnect);
  // No retried command ran in the login folder of a later connection.
  for (const QString &line : server.Log()) {
    if (!line.startsWith(QLatin1String("1 "))) {
      EXPECT_FALSE(line.contains(QStringLiteral("RETR"))) << line.toStdString();
    }
  }
}

TEST(FtpMisbehaviour, PassiveAddressGivesWayToTheControlPeerAndHostPrecedesUser) {
  test::TFakeFtpd server({QStringLiteral("pasv-elsewhere")});
  ASSERT_NE(server.Port, 0);
  auto ftp = Connect(server);
  TFtpParams withHost;
  withHost.Host = QStringLiteral("127.0.0.1");
  withHost.Port = server.Port;
  withHost.Username = QStringLiteral("anna");
  withHost.UseHost = true;
  withHost.ConnTimeout = withHost.ResponseTimeOut = 5000;
  ftp->SetParams(withHost);
  ASSERT_TRUE(ftp->DoConnect(1, false));
  EXPECT_EQ(Upload(*ftp, QStringLiteral("f.bin")), kFtpOk) << ftp->TakeLastError().toStdString();
  const QStringList login = Commands(server, {QStringLiteral("HOST"), QStringLiteral("USER"), QStringLiteral("PASS")});
  EXPECT_EQ(login, (QStringList{"HOST 127.0.0.1", "USER anna", "PASS s3cret"}));
}

TEST(FtpMisbehaviour, GatewayLoginsSendTheirScripts) {
  const QStringList words = {"USER", "PASS", "SITE", "OPEN", "ACCT", "HOST"};
  struct Case {
    int mode;
    QStringList lines;
  };
  const std::vector<Case> cases = {
      {1, {"USER anna@target.example:2100", "PASS s3cret"}},
      {2, {"USER proxyuser", "PASS proxypass", "SITE target.example:2100", "USER anna", "PASS s3cret"}},
      {3, {"USER proxyuser", "PASS proxypass", "OPEN target.example:2100", "USER anna", "PASS s3cret"}},
      {4, {"USER anna@proxyuser@target.example", "PASS s3cret@proxypass"}},
      {5, {"USER proxyuser", "PASS proxypass", "USER anna", "PASS s3cret"}},
      {6, {"USER anna@target.example:2100 proxyuser", "PASS s3cret", "ACCT proxypass"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    test::TFakeFtpd server(c.mode == 6 ? QStringList{QStringLiteral("acct")} : QStringList{});
    ASSERT_NE(server.Port, 0);
    TFtpParams p;
    p.Host = QStringLiteral("target.example");
    p.Port = 2100;
    p.Username = QStringLiteral("anna");
    p.UseHost = true;  // never sent through a gateway: the gateway is not the server
    p.ConnTimeout = p.ResponseTimeOut = 5000;
    TExtFtp ftp(QStringList{QStringLiteral("/nonexistent")});
    ftp.SetParams(p);
    ftp.SetPassword(QStringLiteral("s3cret"));
    ftp.SetProxy({QStringLiteral("127.0.0.1"), QStringLiteral("proxyuser"), QStringLiteral("proxypass"), server.Port, c.mode});
    ASSERT_TRUE(ftp.DoConnect(1, false)) << ftp.TakeLastError().toStdString();
    EXPECT_EQ(Commands(server, words), c.lines);
  }
  // An unknown gateway is an error, never a direct connection.
  test::TFakeFtpd server({});
  TExtFtp ftp(QStringList{QStringLiteral("/nonexistent")});
  TFtpParams p;
  p.Host = QStringLiteral("127.0.0.1");
  p.Port = server.Port;
  p.Username = QStringLiteral("anna");
  ftp.SetParams(p);
  ftp.SetProxy({QStringLiteral("127.0.0.1"), QStringLiteral("proxyuser"), QStringLiteral("proxypass"), server.Port, 9});
  EXPECT_FALSE(ftp.DoConnect(1, false));
  EXPECT_TRUE(server.Log().isEmpty());
}

}  // namespace
}  // namespace arcavel
