// The socket layer against a line server the test starts on 127.0.0.1: time-outs, cancel,
// TLS upgraded in place and implicit, forced versions, the certificate decision inside the
// handshake, session reuse, the root and client certificate files, reply parsing and masking.

#include "net/LineChannel.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <chrono>
#include <thread>

namespace arcavel {
namespace {

using test::TempDir;

// Runs the line server as a child process and owns the files it works with. Members are destroyed
// in reverse order, so the process is stopped before the folder with its certificate and log goes;
// dir has to stay the first member. A failed start shows as port 0, which a test must check before
// it opens a channel.
struct LineServer {
  TempDir dir;
  test::TTestCert cert;
  std::unique_ptr<test::TServerProcess> process;
  uint16_t port = 0;
  QString log;

  LineServer(const char *minVersion = "1.2", const char *maxVersion = "1.3", bool implicit = false,
             const test::TTestCert *ca = nullptr, const test::TTestCert *serverCert = nullptr) {
    // A passed certificate is taken over as file paths only, so the folder that holds it has to
    // outlive this server.
    cert = serverCert ? *serverCert : test::MakeSelfSigned(dir.path(), QStringLiteral("server"), QStringLiteral("localhost"));
    log = dir.file(QStringLiteral("lines.log"));
    // The script takes its arguments by position, which is why the optional authority is appended
    // last.
    QStringList args{test::NetServerScripts() + QStringLiteral("/line_server.py"), cert.Cert, cert.Key,
                     QString::fromLatin1(minVersion), QString::fromLatin1(maxVersion),
                     implicit ? QStringLiteral("1") : QStringLiteral("0"), log};
    if (ca) args << ca->Cert;
    process = std::make_unique<test::TServerProcess>(QStringLiteral("/usr/bin/python3"), args);
    port = process->ReadPort();
  }
  // A log that does not exist yet counts as nothing received, so a test can ask before the first
  // line has arrived.
  QByteArray Received() const { return QFile::exists(log) ? test::ReadFile(log) : QByteArray(); }
};

// Connects over TCP only and hands the socket to the channel; the caller runs StartTls itself, at
// once for an implicit server or after the TLS line for an upgrade. A failed connection leaves as
// ENetError from Connect.
std::unique_ptr<TTlsChannel> Open(uint16_t port, std::shared_ptr<TNetCancel> cancel = {}) {
  auto socket = std::make_unique<TNetSocket>(std::move(cancel));
  socket->Connect(QStringLiteral("127.0.0.1"), port, 5000);
  return std::make_unique<TTlsChannel>(std::move(socket));
}

// A maxVersion of 0 sets no upper limit: Context() asks for TLS 1.2 or later and still reaches a
// server that speaks 1.3 alone. The order of folders matters, as the first one is searched first.
std::shared_ptr<TTlsContext> Context(int minVersion = kTls12, int maxVersion = 0, QStringList folders = {}) {
  TTlsSettings settings;
  settings.MinVersion = minVersion;
  settings.MaxVersion = maxVersion;
  settings.FileFolders = std::move(folders);
  return TTlsContext::Create(settings);
}

// Feed returns true on the line that completes the reply. A reply that opens with a code and a
// dash runs on until the same code comes back followed by a blank, or ends at once when the first
// line has no dash.
TEST(ReplyParser, CollectsSingleAndMultiLineReplies) {
  struct Case {
    QStringList lines;
    int code;
    QStringList text;
  };
  // Lines that begin with the code and a dash or blank lose those four characters; others are kept
  // whole. So "250-second" gives "second", " MDTM" keeps its leading blank, and "220x not the end"
  // stays complete because an x after the code neither continues nor ends the reply.
  const std::vector<Case> cases = {
      {{"220 ready"}, 220, {"ready"}},
      {{"230"}, 230, {""}},
      {{"211-Features:", " MDTM", " UTF8", "211 End"}, 211, {"Features:", " MDTM", " UTF8", "End"}},
      {{"250-first", "250-second", "250 last"}, 250, {"first", "second", "last"}},
      {{"220-a", "220x not the end", "220 end"}, 220, {"a", "220x not the end", "end"}},
  };
  for (const Case &c : cases) {
    TReplyParser parser;
    bool done = false;
    for (const QString &line : c.lines) {
      // Checked before each line is fed, so a parser that ends a reply too early fails here and
      // not just on the final text.
      ASSERT_FALSE(done) << c.lines.join(u'|').toStdString();
      done = parser.Feed(line);
    }
    EXPECT_TRUE(done) << c.lines.join(u'|').toStdString();
    EXPECT_EQ(parser.Reply().Code, c.code);
    EXPECT_EQ(parser.Reply().Lines, c.text);
  }
  // A first line needs exactly three digits: too few, letters and a fourth digit are refused, and
  // so is "099" with its leading zero.
  for (const char *bad : {"", "22", "abc def", "2200 x", "099 low"}) {
    TReplyParser parser;
    EXPECT_THROW(parser.Feed(QString::fromLatin1(bad)), ENetError) << bad;
  }
}

// The replacement has a fixed length, so the log does not show how long a name or password was. A
// masked command is written in capitals. AUTH is masked only from its second argument on: the
// mechanism stays readable and the data after it does not.
TEST(ProtocolLog, MasksUserNamesAndPasswords) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"USER anna", "USER xxxxxx"},
      {"user anna@proxy@host", "USER xxxxxx"},
      {"PASS secret@proxysecret", "PASS xxxxxx"},
      {"ACCT proxysecret", "ACCT xxxxxx"},
      {"AUTH TLS", "AUTH TLS"},
      {"AUTH PLAIN AGFubmEAc2VjcmV0", "AUTH PLAIN xxxxxx"},
      {"CWD /backup", "CWD /backup"},
      {"SITE host.example", "SITE host.example"},
  };
  for (const auto &[line, shown] : cases) EXPECT_EQ(MaskedLogLine(line), shown) << line.toStdString();
}

TEST(NetSocket, ClosedPortFailsAtOnce) {
  TNetSocket socket;
  try {
    socket.Connect(QStringLiteral("127.0.0.1"), test::FreePort(), 5000);
    FAIL() << "connected to a closed port";
  } catch (const ENetError &e) {
    // The kind is nekSocket and not nekTimeout, so the refusal itself was reported and the 5000 ms
    // were not waited out.
    EXPECT_EQ(e.Kind(), nekSocket);
    EXPECT_TRUE(e.IsConnectionLoss());
  }
}

TEST(NetSocket, SilentPeerTimesOutAndCancelEndsAWaitFromAnotherThread) {
  LineServer server;
  ASSERT_NE(server.port, 0) << server.process->Output().toStdString();
  {
    // The inner block closes this connection before the cancel part opens its own.
    auto channel = Open(server.port);
    TLineChannel lines(*channel);
    lines.SetTimeout(300);
    lines.SendLine(QStringLiteral("SILENT"));
    try {
      lines.ReadReply();
      FAIL() << "no time-out";
    } catch (const ENetError &e) {
      EXPECT_EQ(e.Kind(), nekTimeout);
    }
  }
  auto cancel = std::make_shared<TNetCancel>();
  auto channel = Open(server.port, cancel);
  TLineChannel lines(*channel);
  // Far above the 5 seconds allowed at the end, so a cancel that does not interrupt the wait
  // cannot pass by way of the time-out.
  lines.SetTimeout(60000);
  lines.SendLine(QStringLiteral("SILENT"));
  const auto start = std::chrono::steady_clock::now();
  // Nothing delays Set, so it can come before ReadReply starts to wait or in the middle of it;
  // both have to end as nekCancelled.
  std::thread canceller([&] { cancel->Set(); });
  try {
    lines.ReadReply();
    FAIL() << "no cancel";
  } catch (const ENetError &e) {
    EXPECT_EQ(e.Kind(), nekCancelled);
  }
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(TlsChannel, UpgradesInPlaceWithEachForcedVersionAndReusesTheSession) {
  ASSERT_TRUE(CanUseTls());
  for (const auto &[version, name, number] :
       {std::tuple{"1.2", "TLSv1.2", kTls12}, std::tuple{"1.3", "TLSv1.3", kTls13}}) {
    SCOPED_TRACE(name);
    // The server gets the same lowest and highest version, so the open range of Context() has to
    // settle on exactly that one.
    LineServer server(version, version);
    ASSERT_NE(server.port, 0) << server.process->Output().toStdString();
    auto context = Context();
    auto control = Open(server.port);
    TLineChannel lines(*control);
    lines.SetTimeout(5000);
    lines.SendLine(QStringLiteral("TLS"));
    // The plain reply has to be read completely before StartTls, because the bytes that follow it
    // on this socket belong to the handshake.
    ASSERT_EQ(lines.ReadReply().Code, 234);
    int asked = 0;
    // The callback decides inside the handshake: returning true accepts a certificate whose chain
    // could not be verified.
    control->StartTls(context, QStringLiteral("localhost"), 5000, [&](const TPeerCertificate &cert) {
      ++asked;
      EXPECT_FALSE(cert.ChainVerified);  // self-signed, not among the roots
      return true;
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(control->ProtocolVersion(), QString::fromLatin1(name));
    EXPECT_EQ(control->PeerCertificate().Fingerprint, test::OpensslMd5Fingerprint(server.cert.Cert));
    // The certificate carries a subjectAltName, and extensions exist only in X.509 version 3.
    EXPECT_EQ(control->PeerCertificate().Version, 3);
    // The line channel made before the upgrade goes on working over TLS. This exchange also gives
    // the client a read before its session is taken: with TLS 1.3 the ticket needed for resumption
    // arrives after the handshake.
    lines.SendLine(QStringLiteral("MULTI"));
    EXPECT_EQ(lines.ReadReply().Lines.size(), 4);

    // A second connection resumes the first one's session and asks nothing.
    auto data = Open(server.port);
    TLineChannel dataLines(*data);
    dataLines.SetTimeout(5000);
    dataLines.SendLine(QStringLiteral("TLS"));
    ASSERT_EQ(dataLines.ReadReply().Code, 234);
    // The callback would raise asked if it ran, so the count of 1 checked below is still the one
    // from the control connection. The same context serves both connections.
    data->StartTls(context, QStringLiteral("localhost"), 5000, [&](const TPeerCertificate &) { return ++asked, true; },
                   control->Session());
    EXPECT_TRUE(data->SessionReused());
    // The server is asked as well, so that resumption is confirmed from both ends.
    dataLines.SendLine(QStringLiteral("REUSED"));
    EXPECT_EQ(dataLines.ReadReply().FirstLine(), QStringLiteral("yes"));
    EXPECT_EQ(asked, 1);

    // The server's close_notify ends the data cleanly.
    lines.SendLine(QStringLiteral("BYE"));
    EXPECT_EQ(lines.ReadReply().Code, 221);
    char byte;
    // Zero bytes mean the end of the data; ClosedCleanly then tells a close_notify from a
    // connection that was merely cut.
    EXPECT_EQ(control->ReadSome(&byte, 1, 5000), 0u);
    EXPECT_TRUE(control->ClosedCleanly());
    data->Close(1000);
  }
}

// Writing on after the server has closed a TLS connection fails as a lost connection; it never
// ends the program with SIGPIPE (the TLS library writes with write(), not send()).
TEST(TlsChannel, WritingToAClosedPeerIsALostConnection) {
  LineServer server("1.2", "1.3", /*implicit=*/true);
  ASSERT_NE(server.port, 0);
  auto context = Context();
  auto channel = Open(server.port);
  channel->StartTls(context, QStringLiteral("localhost"), 5000, [](const TPeerCertificate &) { return true; });
  TLineChannel lines(*channel);
  lines.SetTimeout(5000);
  lines.SendLine(QStringLiteral("BYE"));
  ASSERT_EQ(lines.ReadReply().Code, 221);
  char byte;
  // Reading up to the end first makes sure that the server has closed before the writes begin.
  EXPECT_EQ(channel->ReadSome(&byte, 1, 5000), 0u);
  const std::vector<char> block(64 * 1024, 'x');
  bool lost = false;
  // The first writes can still succeed, since the system accepts data into its send buffer before
  // the peer's reset is noticed. Up to 200 blocks of 64 KiB, about 13 MB, leave room for the error
  // to appear.
  for (int i = 0; i < 200 && !lost; ++i) {
    try {
      channel->WriteAll(block.data(), block.size(), 5000);
    } catch (const ENetError &e) {
      lost = e.IsConnectionLoss();
      if (!lost) ADD_FAILURE() << e.what();
      break;
    }
  }
  EXPECT_TRUE(lost);
}

TEST(TlsChannel, VersionOutsideTheServersRangeFails) {
  LineServer server("1.2", "1.2", /*implicit=*/true);
  ASSERT_NE(server.port, 0);
  auto channel = Open(server.port);
  // The client insists on 1.3 and the server offers only 1.2, so the handshake finds no common
  // version.
  EXPECT_THROW(channel->StartTls(Context(kTls13, kTls13), QStringLiteral("localhost"), 5000), ENetError);
}

TEST(TlsChannel, RefusedCertificateEndsTheHandshakeBeforeAnyCommand) {
  LineServer server("1.2", "1.3", /*implicit=*/true);
  ASSERT_NE(server.port, 0);
  auto channel = Open(server.port);
  try {
    channel->StartTls(Context(), QStringLiteral("localhost"), 5000, [](const TPeerCertificate &) { return false; });
    FAIL() << "refused certificate accepted";
  } catch (const ENetError &e) {
    // A refusal by the callback has a kind of its own, which keeps it apart from a network
    // failure.
    EXPECT_EQ(e.Kind(), nekCertificate);
  }
  EXPECT_FALSE(channel->IsSecure());
  // An accepted one on a new connection talks; the refused one sent nothing.
  auto good = Open(server.port);
  good->StartTls(Context(), QStringLiteral("localhost"), 5000, [](const TPeerCertificate &) { return true; });
  TLineChannel lines(*good);
  lines.SetTimeout(5000);
  lines.SendLine(QStringLiteral("ECHO hello"));
  EXPECT_EQ(lines.ReadReply().FirstLine(), QStringLiteral("hello"));
  // The whole log is compared, so a line sent over the refused connection would show up here too.
  EXPECT_EQ(server.Received(), QByteArray("ECHO hello\n"));
}

TEST(TlsChannel, RootAndClientCertificateFilesAreFoundInTheirFolders) {
  TempDir pki;
  const test::TTestCert ca = test::MakeCa(pki.path());
  const test::TTestCert serverCert = test::MakeSigned(pki.path(), QStringLiteral("server"), QStringLiteral("localhost"), ca);
  const test::TTestCert client = test::MakeSigned(pki.path(), QStringLiteral("client"), QStringLiteral("arcavel-client"), ca);
  LineServer server("1.2", "1.3", /*implicit=*/true, &ca, &serverCert);
  ASSERT_NE(server.port, 0) << server.process->Output().toStdString();

  TempDir settings, programData;
  // The settings folder is searched first; the program data folder holds the client pair.
  QFile::copy(ca.Cert, settings.file(QString::fromLatin1(kTlsRootFile)));
  QFile::copy(client.Cert, programData.file(QString::fromLatin1(kTlsCertFile)));
  QFile::copy(client.Key, programData.file(QString::fromLatin1(kTlsKeyFile)));
  auto context = Context(kTls12, 0, {settings.path(), programData.path()});
  // The files are looked up across the folders separately: the root comes from the first folder,
  // the client certificate from the second.
  EXPECT_EQ(context->RootFile(), settings.file(QString::fromLatin1(kTlsRootFile)));
  EXPECT_EQ(context->CertFile(), programData.file(QString::fromLatin1(kTlsCertFile)));

  auto channel = Open(server.port);
  channel->StartTls(context, QStringLiteral("localhost"), 5000);
  EXPECT_TRUE(channel->PeerCertificate().ChainVerified);
  TLineChannel lines(*channel);
  lines.SetTimeout(5000);
  lines.SendLine(QStringLiteral("CLIENT"));
  EXPECT_EQ(lines.ReadReply().FirstLine(), QStringLiteral("arcavel-client"));

  // Without the root file the chain is not verified; a key without its certificate is ignored.
  TempDir lone;
  QFile::copy(client.Key, lone.file(QString::fromLatin1(kTlsKeyFile)));
  auto plainContext = Context(kTls12, 0, {lone.path()});
  EXPECT_TRUE(plainContext->CertFile().isEmpty());
  auto other = Open(server.port);
  // Without a callback StartTls is expected to finish even though the chain is not verified; a
  // caller has to look at ChainVerified to know.
  other->StartTls(plainContext, QStringLiteral("localhost"), 5000);
  EXPECT_FALSE(other->PeerCertificate().ChainVerified);

  // A damaged root file is an error, not a silent fall-back.
  TempDir broken;
  test::WriteFile(broken.file(QString::fromLatin1(kTlsRootFile)), "not a certificate");
  // The exception comes while the context is created, before there is any connection.
  EXPECT_THROW(Context(kTls12, 0, {broken.path()}), ENetError);
}

}  // namespace
}  // namespace arcavel
