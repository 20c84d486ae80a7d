/*
 * Sends mails with TmMailer to SMTP servers run as python3 child processes and checks what
 * arrived. A server stores a message it accepted as msg-n.json (the envelope) and msg-n.eml (the
 * message), with n counting from 1; the tests read the envelope directly and pass the message
 * through a Python parser. The fixture makes the certificates once for the suite, Start launches a
 * server with the switches of a test, and Mailer fills in a deliverable mail of which the test
 * then changes the fields it is about. Where cases share a server its count runs on, so those
 * tests keep track of the message number.
 */
#include "net/Mailer.h"
#include "tests/net/NetTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

using test::TempDir;

// The non-ASCII letter makes the character encoding matter when the password is sent or searched
// for in a log.
const QString kPassword = QStringLiteral("S3cret-P\u00e4ss");

// One aiosmtpd server started by a test with its own switches.
struct TSmtpServer {
  // Declared before process, so it is destroyed after it: the server is gone before its folder is
  // removed.
  TempDir dir;
  std::unique_ptr<test::TServerProcess> process;
  int port = 0;
  QString File(int n, const char *ext) const { return dir.file(QStringLiteral("msg-%1.%2").arg(n).arg(QLatin1String(ext))); }
  // Counts the envelopes, so 0 means that the server accepted no message.
  int Count() const { return int(QDir(dir.path()).entryList({QStringLiteral("msg-*.json")}).size()); }
  // A file that holds no valid JSON object gives an empty object, whose fields then fail the
  // comparisons.
  QJsonObject Envelope(int n) const { return QJsonDocument::fromJson(test::ReadFile(File(n, "json"))).object(); }
};

// The certificates and root folders are shared through static members because making them for each
// test would repeat the same work. Servers are not shared between tests; each test starts its own.
class MailDeliveryTest : public ::testing::Test {
 protected:
  // A test authority and the server's certificate it signs; folders for the program's root file
  // holding that authority, another one, or nothing.
  static void SetUpTestSuite() {
    // Has to come first, since Folder() goes through this pointer.
    folders_ = new TempDir;
    for (const char *name : {"ca", "other-ca", "trusted", "other", "none"}) QDir().mkpath(Folder(name));
    const test::TTestCert ca = test::MakeCa(Folder("ca"));
    cert_ = new test::TTestCert(test::MakeSigned(Folder("ca"), QStringLiteral("server"), QStringLiteral("127.0.0.1"), ca));
    // The mailer is given folders, not files, in TlsFolders; the root certificate is put there
    // under the name arcavelroot.pem. The folder "none" stays empty.
    QFile::copy(ca.Cert, Folder("trusted") + QStringLiteral("/arcavelroot.pem"));
    QFile::copy(test::MakeCa(Folder("other-ca")).Cert, Folder("other") + QStringLiteral("/arcavelroot.pem"));
  }
  static void TearDownTestSuite() {
    delete cert_;
    delete folders_;
  }

  static std::unique_ptr<TSmtpServer> Start(QStringList args) {
    auto s = std::make_unique<TSmtpServer>();
    args = QStringList{test::NetServerScripts() + QStringLiteral("/smtp_server.py"), QStringLiteral("--dir"),
                       s->dir.path(), QStringLiteral("--password"), kPassword} +
           args;
    // "--tls" is a switch of this helper only: it is taken out and replaced by the certificate and
    // key, which is what makes the server offer STARTTLS. "--implicit" is passed on and gets the
    // same two files.
    if (args.contains(QStringLiteral("--tls")) || args.contains(QStringLiteral("--implicit"))) {
      args.removeAll(QStringLiteral("--tls"));
      args << QStringLiteral("--cert") << cert_->Cert << QStringLiteral("--key") << cert_->Key;
    }
    s->process = std::make_unique<test::TServerProcess>(QStringLiteral("/usr/bin/python3"), args);
    s->port = s->process->ReadPort();
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. After a failed start the caller goes on with the port it was given.
    EXPECT_GT(s->port, 0) << "the SMTP server did not start: " << s->process->Output().toStdString();
    return s;
  }

  // Reads a stored message with a parser that shares no code with the mailer, so a mistake in
  // building a message is not hidden by the same mistake in reading it.
  static QJsonObject Parse(const QString &eml) {
    std::string out;
    EXPECT_EQ(test::RunShell("/usr/bin/python3 '" + test::NetServerScripts().toStdString() + "/parse_mail.py' '" +
                                 eml.toStdString() + "'",
                             &out),
              0)
        << out;
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
  }
  // A missing header gives an empty string, which is how tests check that a field is absent.
  static QString Header(const QJsonObject &mail, const char *name) {
    return mail[QStringLiteral("headers")].toObject()[QLatin1String(name)].toString();
  }
  static QJsonObject Part(const QJsonObject &mail, int i) { return mail[QStringLiteral("parts")].toArray()[i].toObject(); }

  // Sets neither a user nor a transfer mode. The trusted root is already in place, so a test about
  // certificates has to replace TlsFolders. Calling it on a used mailer points that mailer at the
  // new server but leaves fields such as Attachments and Events alone.
  static void Mailer(TmMailer &m, const TSmtpServer &s) {
    m.Host = QStringLiteral("127.0.0.1");
    m.Port = s.port;
    m.From = {QStringLiteral("Arcavel"), QStringLiteral("backup@example.org")};
    m.Recipients = TmMailer::AddressList(QStringLiteral("ops@example.org"));
    m.Subject = QStringLiteral("Backup report");
    m.Body = {QStringLiteral("All files saved.")};
    m.TlsFolders = {Folder("trusted")};
    m.TimeoutMs = 15000;
  }
  static QString Folder(const char *name) { return folders_->file(QString::fromLatin1(name)); }

  static inline test::TTestCert *cert_ = nullptr;
  static inline TempDir *folders_ = nullptr;
};

// Keeps the order of the errors, so a comparison checks their sequence as well as their kinds.
std::vector<TSendErrorType> Kinds(const TSendErrors &errors) {
  std::vector<TSendErrorType> out;
  for (const TSendError &e : errors) out.push_back(e.ErrType);
  return out;
}

TEST_F(MailDeliveryTest, ReportWithAttachmentsAndHeaderFields) {
  auto s = Start({});
  TempDir files;
  // The line with a single dot would end the SMTP data phase early if it were sent as it is; the
  // line with a leading dot would lose that dot.
  const QByteArray logText = "Backup of /home\r\n\u00c4nderungen: 3 files\r\n.a line with a leading dot\r\n.\r\n";
  // The lengths are given explicitly because the last piece starts with a zero byte, at which a
  // plain C string would end.
  const QByteArray zip = QByteArray("PK\x03\x04", 4) + QByteArray(5000, '\x01') + QByteArray("\x00\xff", 2);
  test::WriteFile(files.file(QStringLiteral("run.log")), QString::fromUtf8(logText).toUtf8());
  test::WriteFile(files.file(QStringLiteral("log.zip")), zip);
  test::WriteFile(files.file(QStringLiteral("report file.pdf")), "%PDF-1.4");
  TmMailer m;
  Mailer(m, *s);
  m.From = {QStringLiteral("Sicherung \u00dcberwachung"), QStringLiteral("backup@example.org")};
  m.Recipients = TmMailer::AddressList(QStringLiteral("Ops Team <ops@example.org>, second@example.org"));
  m.Subject = QStringLiteral("Datensicherung \u00fcber alles: OK");
  m.ContentType = TMailContentType::ctUtf8;
  m.Body = {QStringLiteral("Gr\u00fc\u00dfe \u2013 all saved"), QStringLiteral("."), QStringLiteral(".hidden")};
  // An entry is a path, optionally followed by "|" and a type. The three forms are a full type,
  // the short "zip", which arrives as application/zip, and no type at all, where the PDF file
  // arrives as application/pdf.
  m.Attachments = {files.file(QStringLiteral("run.log")) + QStringLiteral("|text/plain; charset=utf-8"),
                   files.file(QStringLiteral("log.zip")) + QStringLiteral("|zip"), files.file(QStringLiteral("report file.pdf"))};
  m.Priority = mpHigh;
  m.AddExtraHeader(QStringLiteral("User-Agent"), QStringLiteral("Arcavel 64-bit (0.1.0)"));
  m.AddExtraHeader(QStringLiteral("Sender"), QStringLiteral("backup@example.org"));
  m.AddExtraHeader(QStringLiteral("Reply-To"), QStringLiteral("admin@example.org"));
  m.AddExtraHeader(QStringLiteral("X-Gone"), QStringLiteral("x"));
  // Setting a field again with an empty value takes it out; the raw message is searched for its
  // name below.
  m.AddExtraHeader(QStringLiteral("X-Gone"), QString());
  int64_t begin = -1, last = -1;
  int ends = 0, connected = 0, disconnected = 0;
  m.Events.OnBeginSend = [&](int64_t size) { begin = size; };
  m.Events.OnSending = [&](int64_t sent) { last = sent; };
  m.Events.OnEndSend = [&] { ++ends; };
  m.Events.OnConnected = [&] { ++connected; };
  m.Events.OnDisconnected = [&] { ++disconnected; };
  ASSERT_TRUE(m.Send()) << m.ErrorList().front().ErrMsg.toStdString();
  // The zip attachment alone has more than 5000 bytes, so the announced size has to include the
  // attachments.
  EXPECT_GT(begin, 5000);
  // The last progress report has to reach exactly the announced size, or a progress display would
  // stop short of the end or run past it.
  EXPECT_EQ(last, begin);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(connected, 1);
  EXPECT_EQ(disconnected, 1);

  ASSERT_EQ(s->Count(), 1);
  const QJsonObject env = s->Envelope(1);
  EXPECT_EQ(env[QStringLiteral("from")].toString(), QStringLiteral("backup@example.org"));
  EXPECT_EQ(env[QStringLiteral("to")].toArray().size(), 2);
  // The parts are sent as 8bit, which the client has to declare in MAIL FROM.
  EXPECT_TRUE(env[QStringLiteral("mail_options")].toArray().contains(QStringLiteral("BODY=8BITMIME")));

  const QJsonObject mail = Parse(s->File(1, "eml"));
  EXPECT_TRUE(mail[QStringLiteral("defects")].toArray().isEmpty());
  EXPECT_EQ(Header(mail, "Subject"), m.Subject);
  EXPECT_EQ(Header(mail, "From"), QStringLiteral("Sicherung \u00dcberwachung <backup@example.org>"));
  EXPECT_EQ(Header(mail, "To"), QStringLiteral("Ops Team <ops@example.org>, second@example.org"));
  EXPECT_EQ(Header(mail, "Reply-To"), QStringLiteral("admin@example.org"));
  EXPECT_EQ(Header(mail, "Sender"), QStringLiteral("backup@example.org"));
  EXPECT_EQ(Header(mail, "User-Agent"), QStringLiteral("Arcavel 64-bit (0.1.0)"));
  EXPECT_EQ(Header(mail, "X-Priority"), QStringLiteral("2 (High)"));
  EXPECT_EQ(Header(mail, "Importance"), QStringLiteral("high"));
  EXPECT_FALSE(Header(mail, "Date").isEmpty());
  // Looks at the raw file, so the name would be found in any place, not only among the parsed
  // headers.
  EXPECT_FALSE(test::ReadFile(s->File(1, "eml")).contains("X-Gone"));

  const QJsonArray parts = mail[QStringLiteral("parts")].toArray();
  // The container counts as part 0; then come the body and the three attachments in the order they
  // were added.
  ASSERT_EQ(parts.size(), 5);
  EXPECT_EQ(Part(mail, 0)[QStringLiteral("type")].toString(), QStringLiteral("multipart/mixed"));
  const QJsonObject body = Part(mail, 1);
  EXPECT_EQ(body[QStringLiteral("type")].toString(), QStringLiteral("text/plain"));
  EXPECT_EQ(body[QStringLiteral("charset")].toString(), QStringLiteral("utf-8"));
  EXPECT_EQ(body[QStringLiteral("cte")].toString(), QStringLiteral("8bit"));
  // The parser gives lines ending in a plain line feed, with one after the last line. The body
  // lines "." and ".hidden" have to come back unchanged.
  EXPECT_EQ(body[QStringLiteral("text")].toString(), m.Body.join(u'\n') + u'\n');
  const QJsonObject log = Part(mail, 2);
  EXPECT_EQ(log[QStringLiteral("type")].toString(), QStringLiteral("text/plain"));
  EXPECT_EQ(log[QStringLiteral("cte")].toString(), QStringLiteral("8bit"));
  EXPECT_EQ(log[QStringLiteral("filename")].toString(), QStringLiteral("run.log"));
  EXPECT_EQ(log[QStringLiteral("text")].toString(), QString::fromUtf8(logText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  const QJsonObject z = Part(mail, 3);
  EXPECT_EQ(z[QStringLiteral("type")].toString(), QStringLiteral("application/zip"));
  // Binary content is compared by its hash, since the parser's output is JSON text.
  EXPECT_EQ(z[QStringLiteral("sha256")].toString(),
            QString::fromLatin1(QCryptographicHash::hash(zip, QCryptographicHash::Sha256).toHex()));
  const QJsonObject pdf = Part(mail, 4);
  EXPECT_EQ(pdf[QStringLiteral("type")].toString(), QStringLiteral("application/pdf"));
  EXPECT_EQ(pdf[QStringLiteral("filename")].toString(), QStringLiteral("report file.pdf"));
}

TEST_F(MailDeliveryTest, TextPartsByContentTypeAndServer) {
  // More than 1200 bytes in one line, above the SMTP limit of 998 without the line end. This
  // forces quoted-printable even on a server that accepts 8-bit text.
  const QString longLine = QString(1200, u'x') + QStringLiteral(" \u00e9nd");
  struct Case {
    bool eightBitMime;
    TMailContentType type;
    // HTML alone gives a single text/html part. With a plain body as well, the two are wrapped in
    // multipart/alternative, the plain text first.
    QStringList body, html;
    std::vector<std::pair<const char *, const char *>> parts;  // type, transfer encoding
    const char *charset;
  } cases[] = {
      {true, TMailContentType::ctAscii, {QStringLiteral("Caf\u00e9 cr\u00e8me")}, {}, {{"text/plain", "8bit"}}, "iso-8859-1"},
      {false, TMailContentType::ctAscii, {QStringLiteral("Caf\u00e9 cr\u00e8me")}, {}, {{"text/plain", "quoted-printable"}}, "iso-8859-1"},
      {false, TMailContentType::ctUtf8, {QStringLiteral("\u00dcbersicht \u2713")}, {}, {{"text/plain", "quoted-printable"}}, "utf-8"},
      {false, TMailContentType::ctUtf8, {QStringLiteral("plain ascii")}, {}, {{"text/plain", "7bit"}}, "utf-8"},
      {true, TMailContentType::ctUtf8, {longLine}, {}, {{"text/plain", "quoted-printable"}}, "utf-8"},
      {true, TMailContentType::ctHtml, {}, {QStringLiteral("<p>Caf\u00e9</p>")}, {{"text/html", "8bit"}}, "iso-8859-1"},
      {true, TMailContentType::ctHtml, {QStringLiteral("Caf\u00e9")}, {QStringLiteral("<p>Caf\u00e9</p>")},
       {{"multipart/alternative", ""}, {"text/plain", "8bit"}, {"text/html", "8bit"}}, "iso-8859-1"},
  };
  // This server does not offer 8BITMIME, so non-ASCII text has to be encoded for it, while pure
  // ASCII still goes as 7bit.
  auto plain = Start({QStringLiteral("--no-8bitmime")});
  auto eight = Start({});
  // Messages sent so far to each server, index 0 for plain and 1 for eight; the raised count is
  // the number of the message just stored.
  int sent[2] = {0, 0};
  for (const Case &c : cases) {
    TSmtpServer &s = c.eightBitMime ? *eight : *plain;
    TmMailer m;
    Mailer(m, s);
    m.ContentType = c.type;
    m.Body = c.body;
    m.HTMLBody = c.html;
    ASSERT_TRUE(m.Send()) << m.ErrorList().front().ErrMsg.toStdString();
    const int n = ++sent[c.eightBitMime ? 1 : 0];
    // BODY=8BITMIME has to be declared exactly when the text goes out as 8bit. Looking at the last
    // part is enough, as the text parts within a row share one encoding. The std::string makes
    // this a comparison of text and not of pointers.
    EXPECT_EQ(s.Envelope(n)[QStringLiteral("mail_options")].toArray().contains(QStringLiteral("BODY=8BITMIME")),
              c.parts.back().second == std::string("8bit"));
    const QJsonObject mail = Parse(s.File(n, "eml"));
    ASSERT_EQ(mail[QStringLiteral("parts")].toArray().size(), int(c.parts.size()));
    for (size_t i = 0; i < c.parts.size(); ++i) {
      const QJsonObject p = Part(mail, int(i));
      EXPECT_EQ(p[QStringLiteral("type")].toString(), QLatin1String(c.parts[i].first)) << i;
      // An empty encoding marks the multipart container, which has no text of its own.
      if (!*c.parts[i].second) continue;
      EXPECT_EQ(p[QStringLiteral("cte")].toString(), QLatin1String(c.parts[i].second)) << p[QStringLiteral("type")].toString().toStdString();
      EXPECT_EQ(p[QStringLiteral("charset")].toString(), QLatin1String(c.charset));
      EXPECT_TRUE(p[QStringLiteral("defects")].toArray().isEmpty());
      const QStringList &lines = p[QStringLiteral("type")].toString() == u"text/html" ? c.html : c.body;
      EXPECT_EQ(p[QStringLiteral("text")].toString(), lines.join(u'\n') + u'\n');
    }
  }
}

TEST_F(MailDeliveryTest, TlsModes) {
  auto withTls = Start({QStringLiteral("--tls")});
  auto without = Start({});
  auto implicit = Start({QStringLiteral("--implicit")});
  struct Case {
    TSmtpServer *server;
    TSecTransfer mode;
    // The modes differ when the server offers no STARTTLS: stExplicit then delivers unencrypted,
    // while stRequired gives up. With stNone the mail stays unencrypted even where STARTTLS is
    // offered.
    bool delivered, tls;
  } cases[] = {
      {withTls.get(), stNone, true, false},    {without.get(), stNone, true, false},
      {withTls.get(), stExplicit, true, true}, {without.get(), stExplicit, true, false},
      {withTls.get(), stRequired, true, true}, {without.get(), stRequired, false, false},
      {implicit.get(), stImplicit, true, true},
  };
  for (const Case &c : cases) {
    // Several cases use the same server, so the expected number is relative: the third mail to
    // withTls is stored as message 3.
    const int before = c.server->Count();
    TmMailer m;
    Mailer(m, *c.server);
    m.SecureTransfer = c.mode;
    EXPECT_EQ(m.Send(), c.delivered) << int(c.mode) << " " << (m.ErrorList().empty() ? "" : m.ErrorList().front().ErrMsg.toStdString());
    ASSERT_EQ(c.server->Count(), before + (c.delivered ? 1 : 0)) << int(c.mode);
    if (c.delivered) {
      EXPECT_EQ(c.server->Envelope(before + 1)[QStringLiteral("tls")].toBool(), c.tls) << int(c.mode);
    } else {
      // The one failing row is stRequired without STARTTLS; the error has to name what was
      // missing.
      EXPECT_EQ(Kinds(m.ErrorList()), std::vector<TSendErrorType>{seSmtp});
      EXPECT_TRUE(m.ErrorList().front().ErrMsg.contains(QStringLiteral("STARTTLS")));
    }
  }
}

TEST_F(MailDeliveryTest, UntrustedCertificateRefusedUntilItsRootIsAdded) {
  auto starttls = Start({QStringLiteral("--tls"), QStringLiteral("--auth"), QStringLiteral("PLAIN,LOGIN")});
  auto implicit = Start({QStringLiteral("--implicit"), QStringLiteral("--auth"), QStringLiteral("PLAIN,LOGIN")});
  for (TSmtpServer *s : {starttls.get(), implicit.get()}) {
    const TSecTransfer mode = s == implicit.get() ? stImplicit : stRequired;
    // "none" holds no root file at all and "other" holds the root of an unrelated authority; both
    // have to lead to the same refusal.
    for (const char *folder : {"none", "other"}) {
      QStringList log;
      TmMailer m;
      Mailer(m, *s);
      m.SecureTransfer = mode;
      m.UserId = QStringLiteral("user");
      m.Password = kPassword;
      m.TlsFolders = {Folder(folder)};
      m.Events.Log = [&](char direction, const QString &line) {
        // Keeps the lines in which an AUTH command of the client would appear. A server's list of
        // its mechanisms contains the word AUTH too and would spoil the check.
        if (direction == 'S') log << line;
      };
      EXPECT_FALSE(m.Send());
      ASSERT_EQ(Kinds(m.ErrorList()), std::vector<TSendErrorType>{seSmtp});
      EXPECT_TRUE(m.ErrorList().front().ErrMsg.contains(QStringLiteral("not trusted"))) << m.ErrorList().front().ErrMsg.toStdString();
      EXPECT_FALSE(log.join(u'\n').contains(QStringLiteral("AUTH"))) << "credentials offered to an unchecked server";
      EXPECT_EQ(s->Count(), 0);
    }
    TmMailer m;
    Mailer(m, *s);
    m.SecureTransfer = mode;
    m.UserId = QStringLiteral("user");
    m.Password = kPassword;
    // The first folder has no root file, so this also shows that the search goes on to the next
    // one.
    m.TlsFolders = {Folder("none"), Folder("trusted")};
    EXPECT_TRUE(m.Send()) << m.ErrorList().front().ErrMsg.toStdString();
    EXPECT_EQ(s->Count(), 1);
  }
  // The host name counts as well: the certificate names 127.0.0.1, not "localhost".
  TmMailer m;
  // Mailer has put the trusted root in place, so the host name is the only thing wrong here.
  Mailer(m, *implicit);
  m.Host = QStringLiteral("localhost");
  m.SecureTransfer = stImplicit;
  EXPECT_FALSE(m.Send());
  ASSERT_EQ(Kinds(m.ErrorList()), std::vector<TSendErrorType>{seSmtp});
  EXPECT_TRUE(m.ErrorList().front().ErrMsg.contains(QStringLiteral("not trusted"))) << m.ErrorList().front().ErrMsg.toStdString();
}

TEST_F(MailDeliveryTest, AuthenticationMechanismsAndMaskedLog) {
  struct Case {
    const char *offered;
    // The server offers CRAM but refuses it, so the client has to go on to the next mechanism.
    bool cramFails;
    QString password;
    bool delivered;
    // Text expected in the log, or null when no AUTH may be sent. The rows show the preference:
    // CRAM-SHA1 before CRAM-MD5, CRAM before PLAIN, PLAIN before LOGIN. With a wrong password and
    // "PLAIN,LOGIN" the log has to reach AUTH LOGIN, as a refusal moves on to the next mechanism.
    const char *mechanismUsed;
  } cases[] = {
      {"PLAIN", false, kPassword, true, "AUTH PLAIN"},
      {"LOGIN", false, kPassword, true, "AUTH LOGIN"},
      {"PLAIN,LOGIN", false, kPassword, true, "AUTH PLAIN"},
      {"CRAM-MD5,PLAIN", false, kPassword, true, "AUTH CRAM-MD5"},
      {"CRAM-SHA1,CRAM-MD5", false, kPassword, true, "AUTH CRAM-SHA1"},
      {"CRAM-MD5,PLAIN", true, kPassword, true, "AUTH PLAIN"},  // falls through
      {"PLAIN,LOGIN", false, QStringLiteral("wrong"), false, "AUTH LOGIN"},
      {"CRAM-MD5", false, QStringLiteral("wrong"), false, "AUTH CRAM-MD5"},
      {"PLAIN", false, QString(), true, nullptr},  // no password: no AUTH at all
  };
  // The forms in which the password could reach the log: as it is, in base64 as LOGIN sends it,
  // and in base64 as PLAIN sends it, joined with the user name. The length 6 keeps both zero bytes
  // around "user".
  const QList<QByteArray> secrets = {kPassword.toUtf8(), kPassword.toUtf8().toBase64(),
                                     QByteArray("\0user\0", 6).append(kPassword.toUtf8()).toBase64()};
  for (const Case &c : cases) {
    QStringList args = {QStringLiteral("--tls"), QStringLiteral("--auth"), QString::fromLatin1(c.offered)};
    if (c.cramFails) args << QStringLiteral("--cram-fail");
    auto s = Start(args);
    TempDir logDir;
    TmMailer m;
    Mailer(m, *s);
    m.SecureTransfer = stRequired;
    // Set in the row without a password too, so it is the empty password that suppresses the login
    // there.
    m.UserId = QStringLiteral("user");
    m.Password = c.password;
    m.WriteLogFile = true;
    m.Logname = logDir.file(QStringLiteral("ArcavelSmtp.log"));
    EXPECT_EQ(m.Send(), c.delivered) << c.offered << " " << (m.ErrorList().empty() ? "" : m.ErrorList().back().ErrMsg.toStdString());
    EXPECT_EQ(s->Count(), c.delivered ? 1 : 0) << c.offered;
    const QByteArray log = test::ReadFile(m.Logname);
    for (const QByteArray &secret : secrets) EXPECT_FALSE(log.contains(secret)) << c.offered << "\n" << log.toStdString();
    if (c.mechanismUsed) {
      EXPECT_TRUE(log.contains(c.mechanismUsed)) << log.toStdString();
    } else {
      // Searches with the "S: " prefix, because the server's own offer of AUTH may stand in the
      // log as well.
      EXPECT_FALSE(log.contains("S: AUTH")) << log.toStdString();
    }
    if (c.delivered) {
      const QJsonValue login = s->Envelope(1)[QStringLiteral("login")];
      // Without a login the JSON value is no string and converts to an empty one.
      EXPECT_EQ(login.toString(), c.mechanismUsed ? QStringLiteral("user") : QString()) << c.offered;
    } else {
      ASSERT_EQ(Kinds(m.ErrorList()), std::vector<TSendErrorType>{seSmtp});
      // 535 is the SMTP reply for refused credentials; the user has to see the server's answer.
      EXPECT_TRUE(m.ErrorList().front().ErrMsg.contains(QStringLiteral("535"))) << m.ErrorList().front().ErrMsg.toStdString();
    }
  }
}

TEST_F(MailDeliveryTest, RefusedRecipients) {
  auto s = Start({QStringLiteral("--refuse"), QStringLiteral("bad")});
  struct Case {
    const char *recipients;
    bool continueOn;
    // Expected errors in order. When continuing, each refused address adds one entry and the good
    // one still gets its mail. When not continuing, the first refusal is followed by a general
    // error and nothing is sent. If no recipient is left, the general error comes after the single
    // ones.
    std::vector<TSendErrorType> errors;
    int delivered;
  } cases[] = {
      {"bad1@example.org, good@example.org, bad2@example.org", true, {seFailedRecipient, seFailedRecipient}, 1},
      {"bad1@example.org, good@example.org, bad2@example.org", false, {seFailedRecipient, seSmtp}, 0},
      {"bad1@example.org, bad2@example.org", true, {seFailedRecipient, seFailedRecipient, seSmtp}, 0},
  };
  int total = 0;
  for (const Case &c : cases) {
    TmMailer m;
    Mailer(m, *s);
    m.Recipients = TmMailer::AddressList(QString::fromLatin1(c.recipients));
    m.ContinueOnFailedRecipient = c.continueOn;
    // False in the first row too, although the mail was delivered: a partial delivery still counts
    // as a failure.
    EXPECT_FALSE(m.Send());
    EXPECT_EQ(Kinds(m.ErrorList()), c.errors) << c.recipients;
    EXPECT_EQ(m.ErrorList().front().ErrMsg, QStringLiteral("bad1@example.org"));
    // The three cases share one server, so this running total is also the number of the latest
    // message.
    total += c.delivered;
    ASSERT_EQ(s->Count(), total);
    if (c.delivered) {
      EXPECT_EQ(s->Envelope(total)[QStringLiteral("to")].toArray(), QJsonArray{QStringLiteral("good@example.org")});
    }
  }
}

TEST_F(MailDeliveryTest, UnsafeAddressesAndHeaderValues) {
  auto s = Start({});
  // Refused before any connection is made.
  for (const QString &bad : {QStringLiteral("a@x.org\r\nRCPT TO:<evil@x.org>"), QStringLiteral("a@x.org>"),
                             QStringLiteral("<a@x.org"), QStringLiteral("a b@x.org"), QStringLiteral("a@x.org\n")}) {
    // Puts the bad address in turn into the sender, the recipients and the blind copies, with the
    // rest of the mail valid.
    for (int field = 0; field < 3; ++field) {
      TmMailer m;
      Mailer(m, *s);
      int connected = 0;
      m.Events.OnConnected = [&] { ++connected; };
      if (field == 0) m.From.Address = bad;
      if (field == 1) m.Recipients.push_back({QString(), bad});
      if (field == 2) m.BCCList.push_back({QString(), bad});
      EXPECT_FALSE(m.Send());
      EXPECT_EQ(Kinds(m.ErrorList()), std::vector<TSendErrorType>{seSmtp});
      EXPECT_EQ(connected, 0);
    }
    TmMailer m;
    Mailer(m, *s);
    // Reply-To holds an address, so its value is checked like one, whereas other header values are
    // only cleaned of line breaks, as shown below.
    m.AddExtraHeader(QStringLiteral("Reply-To"), bad);
    EXPECT_FALSE(m.Send());
  }
  EXPECT_EQ(s->Count(), 0);
  // Header values cannot open a new field.
  TmMailer m;
  Mailer(m, *s);
  m.Subject = QStringLiteral("Report\r\nBcc: evil@example.org");
  m.From.Name = QStringLiteral("Name\r\nX-Injected: 1");
  m.AddExtraHeader(QStringLiteral("User-Agent"), QStringLiteral("Arcavel\nX-Injected: 2"));
  m.BCCList = TmMailer::AddressList(QStringLiteral("hidden@example.org"));
  ASSERT_TRUE(m.Send()) << m.ErrorList().front().ErrMsg.toStdString();
  const QJsonObject mail = Parse(s->File(1, "eml"));
  EXPECT_TRUE(Header(mail, "Bcc").isEmpty());
  // The words themselves stay in the message as part of a value; what may not happen is that they
  // start a line.
  EXPECT_FALSE(test::ReadFile(s->File(1, "eml")).contains("\nX-Injected"));
  EXPECT_FALSE(test::ReadFile(s->File(1, "eml")).contains("hidden@"));
  // Each of the two line-break characters becomes a space, hence the double space.
  EXPECT_EQ(Header(mail, "Subject"), QStringLiteral("Report  Bcc: evil@example.org"));
  // The name is quoted because it now contains a colon, which may not stand bare in a display
  // name.
  EXPECT_EQ(Header(mail, "From"), QStringLiteral("\"Name  X-Injected: 1\" <backup@example.org>"));
  // The blind-copy recipient is in the envelope, next to the normal one, but was not found in the
  // message text above.
  EXPECT_EQ(s->Envelope(1)[QStringLiteral("to")].toArray().size(), 2);
}

TEST_F(MailDeliveryTest, FailuresAreErrorEntriesNeverExceptions) {
  TmMailer m;
  m.Host = QStringLiteral("127.0.0.1");
  m.Port = test::FreePort();  // nobody listens
  m.From = {QString(), QStringLiteral("a@example.org")};
  m.Recipients = TmMailer::AddressList(QStringLiteral("b@example.org"));
  m.TimeoutMs = 5000;
  EXPECT_FALSE(m.Send());
  EXPECT_EQ(Kinds(m.ErrorList()), std::vector<TSendErrorType>{seSmtp});
  // An attachment that cannot be read.
  auto s = Start({});
  // The same mailer is used again, now with a server that works, so the attachment is the only
  // cause of failure.
  Mailer(m, *s);
  m.Attachments = {QStringLiteral("/nonexistent/file.txt")};
  EXPECT_FALSE(m.Send());
  // One entry although the previous attempt had left one as well: Send starts with an empty list.
  ASSERT_EQ(m.ErrorList().size(), 1u);
  EXPECT_TRUE(m.ErrorList().front().ErrMsg.contains(QStringLiteral("/nonexistent/file.txt")));
  EXPECT_EQ(s->Count(), 0);
  // Cancelled before it starts.
  m.Attachments.clear();
  // The attachment is gone and the server is up, so only the cancel flag, set before Send, can
  // stop this mail.
  m.Events.Cancel = std::make_shared<TNetCancel>();
  m.Events.Cancel->Set();
  EXPECT_FALSE(m.Send());
  EXPECT_EQ(s->Count(), 0);
}

TEST_F(MailDeliveryTest, SaveToFileWritesTheSameMessage) {
  TempDir dir;
  TmMailer m;
  // No host or port is set, since saving needs no server.
  m.From = {QStringLiteral("Arcavel"), QStringLiteral("backup@example.org")};
  m.Recipients = TmMailer::AddressList(QStringLiteral("ops@example.org"));
  m.Subject = QStringLiteral("Gespeichert");
  m.ContentType = TMailContentType::ctUtf8;
  m.Body = {QStringLiteral("\u00dcberall gut")};
  const QString name = dir.file(QStringLiteral("mail.eml"));
  ASSERT_TRUE(m.SaveToFile(name));
  const QJsonObject mail = Parse(name);
  EXPECT_EQ(Header(mail, "Subject"), QStringLiteral("Gespeichert"));
  // With no attachments there is no container, so the text itself is part 0.
  EXPECT_EQ(Part(mail, 0)[QStringLiteral("text")].toString(), QStringLiteral("\u00dcberall gut\n"));
  m.From.Address = QStringLiteral("bad address");
  EXPECT_FALSE(m.SaveToFile(dir.file(QStringLiteral("bad.eml"))));
  // The address has to be checked before the file is created, or a refused message would leave a
  // file behind.
  EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("bad.eml"))));
}

}  // namespace
}  // namespace arcavel
