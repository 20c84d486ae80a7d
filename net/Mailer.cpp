/*
 * Delivers one mail over SMTP and reports what went wrong as a list of errors instead of
 * exceptions. TmMailer copies its fields into a message and an account, and SendMail checks the
 * addresses and drives one TSmtpSession through greeting, TLS, login, envelope, data and QUIT.
 * Inside the session a refusing reply is thrown as TSmtpFailure and a broken connection as
 * ENetError; SendMail catches both, and the difference decides whether QUIT is still worth
 * sending. The error list is shared with the session, which adds refused recipients to it while
 * the mail may still go out to the others.
 */
#include "net/Mailer.h"

#include "base/SafeFormat.h"
#include "platform/SafeWrite.h"
#include "platform/StagingFolder.h"
#include "platform/Translate.h"

#include <QDateTime>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace arcavel {

namespace {

// A reply that ends the attempt.
struct TSmtpFailure {
  QString Text;
};

// What the EHLO reply announced. The defaults, nothing offered, also stand for a server that only
// knows HELO.
struct TServerCaps {
  bool StartTls = false;
  bool EightBitMime = false;
  bool Size = false;
  QStringList Auth;
};

TServerCaps ReadCaps(const TNetReply &ehlo) {
  TServerCaps caps;
  for (int i = 1; i < ehlo.Lines.size(); ++i) {
    const QString line = ehlo.Lines[i].trimmed().toUpper();
    const QString word = line.section(u' ', 0, 0);
    if (word == u"STARTTLS") caps.StartTls = true;
    else if (word == u"8BITMIME") caps.EightBitMime = true;
    else if (word == u"SIZE") caps.Size = true;
    else if (word == u"AUTH" || word.startsWith(QStringLiteral("AUTH=")))
      caps.Auth += (word == u"AUTH" ? line.section(u' ', 1) : line.mid(5)).split(u' ', Qt::SkipEmptyParts);
  }
  return caps;
}

// The raw MAC bytes: 20 for SHA1 and 16 for MD5, as HMAC reports through length. AuthWith turns
// them into hex.
QByteArray Hmac(const char *digest, const QByteArray &key, const QByteArray &data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_get_digestbyname(digest), key.constData(), int(key.size()), reinterpret_cast<const unsigned char *>(data.constData()),
       size_t(data.size()), md, &length);
  return QByteArray(reinterpret_cast<const char *>(md), int(length));
}

// One connection for one mail. The account, events and error list are held by reference and must
// outlive the session.
class TSmtpSession {
 public:
  TSmtpSession(const TMailAccount &account, const TMailEvents &events, TSendErrors &errors)
      : account_(account), events_(events), errors_(errors) {}

  void Run(const TMailMessage &message) {
    // The socket needs a cancel object, so a private one that nobody triggers stands in when the
    // caller gave none.
    auto socket = std::make_unique<TNetSocket>(events_.Cancel ? events_.Cancel : std::make_shared<TNetCancel>());
    socket->Connect(account_.Host, uint16_t(account_.Port), account_.TimeoutMs);
    channel_ = std::make_unique<TTlsChannel>(std::move(socket));
    lines_ = std::make_unique<TLineChannel>(*channel_);
    lines_->SetTimeout(account_.TimeoutMs);
    lines_->SetUtf8(true);
    if (events_.Log) lines_->SetLog(events_.Log);
    // Set only after the connection and both channels exist: Close and Abandon rely on it before
    // they touch channel_ or lines_, and OnDisconnected is thus told only after a connection was
    // made.
    connected_ = true;
    if (events_.OnConnected) events_.OnConnected();
    // With implicit TLS the handshake comes before the server's greeting, so it must precede the
    // first ReadReply.
    if (account_.SecureTransfer == stImplicit) StartTls();
    Expect(lines_->ReadReply(), 2);
    TServerCaps caps = Hello();
    if (account_.SecureTransfer == stRequired || (account_.SecureTransfer == stExplicit && caps.StartTls)) {
      // Reached without the offer only for stRequired; stExplicit enters this block just when
      // STARTTLS was announced.
      if (!caps.StartTls) throw TSmtpFailure{_("The server does not offer STARTTLS; the mail was not sent")};
      lines_->SendLine(QStringLiteral("STARTTLS"));
      Expect(lines_->ReadReply(), 2);
      StartTls();
      // The capabilities must be asked for again inside TLS: servers often offer other login
      // methods there, and the earlier answer no longer counts.
      caps = Hello();
    }
    if (!account_.UserId.isEmpty() && !account_.Password.isEmpty()) Authenticate(caps);

    QByteArray data;
    QString error;
    bool eightBit = false;
    // Built only now because the server's 8BITMIME answer decides which encodings the message may
    // use. eightBit comes back to say whether BODY=8BITMIME has to be declared.
    if (!BuildMimeMessage(message, {caps.EightBitMime, {}}, data, error, &eightBit)) throw TSmtpFailure{error};
    const QByteArray wire = DotStuffed(data);

    QString mailFrom = QStringLiteral("MAIL FROM:<%1>").arg(message.From.Address);
    if (eightBit) mailFrom += QStringLiteral(" BODY=8BITMIME");
    // The size counts the wire form, with the doubled dots and the closing dot line.
    if (caps.Size) mailFrom += QStringLiteral(" SIZE=%1").arg(wire.size());
    lines_->SendLine(mailFrom);
    Expect(lines_->ReadReply(), 2);

    int accepted = 0;
    TNetReply last;
    for (const auto *list : {&message.Recipients, &message.CCList, &message.BCCList}) {
      for (const TMailAddress &to : *list) {
        lines_->SendLine(QStringLiteral("RCPT TO:<%1>").arg(to.Address));
        last = lines_->ReadReply();
        if (last.Class() == 2) {
          ++accepted;
          continue;
        }
        // A refusal is recorded even when sending goes on, so a mail delivered to the others still
        // leaves SendMail with a non-empty list. Without ContinueOnFailedRecipient the throw adds
        // a second entry, holding the server's reply.
        errors_.push_back({seFailedRecipient, to.Address});
        if (!account_.ContinueOnFailedRecipient) throw TSmtpFailure{last.Text()};
      }
    }
    // A Code of 0 means no RCPT was ever answered, so there is no server text to show.
    if (accepted == 0) throw TSmtpFailure{last.Code ? last.Text() : _("The mail has no recipient")};

    lines_->SendLine(QStringLiteral("DATA"));
    // The server answers DATA with 354, class 3, meaning it waits for the message; a class 2 reply
    // would be wrong here.
    Expect(lines_->ReadReply(), 3);
    if (events_.OnBeginSend) events_.OnBeginSend(wire.size());
    constexpr qsizetype kChunk = 64 * 1024;
    for (qsizetype pos = 0; pos < wire.size(); pos += kChunk) {
      const qsizetype n = std::min(kChunk, wire.size() - pos);
      // Written past the line channel, since the message is finished bytes and must be neither
      // encoded nor logged; the log gets only its size below.
      channel_->WriteAll(wire.constData() + pos, size_t(n), account_.TimeoutMs);
      if (events_.OnSending) events_.OnSending(pos + n);
    }
    if (events_.Log) events_.Log('S', QStringLiteral("<message of %1 bytes>").arg(wire.size()));
    if (events_.OnEndSend) events_.OnEndSend();
    // This reply to the closing dot line is what accepts the mail; before it nothing counts as
    // delivered.
    Expect(lines_->ReadReply(), 2);
    // The mail is delivered: a server that hangs up without answering QUIT changes nothing.
    try {
      Quit(account_.TimeoutMs);
    } catch (const ENetError &) {
    }
  }

  // After a failure: a polite end where the connection still stands.
  void Abandon(bool connectionUsable) {
    if (connected_ && connectionUsable) {
      try {
        Quit(5000);
      } catch (...) {
      }
    }
    Close();
  }

  void Close() {
    if (!connected_) return;
    // Cleared first, so that a second call returns at once and OnDisconnected is told once per
    // connection.
    connected_ = false;
    try {
      channel_->Close(2000);
    } catch (...) {
    }
    if (events_.OnDisconnected) events_.OnDisconnected();
  }

 private:
  const TMailAccount &account_;
  const TMailEvents &events_;
  TSendErrors &errors_;
  std::unique_ptr<TTlsChannel> channel_;
  // Holds a reference to *channel_. Declared after it, so it is destroyed first.
  std::unique_ptr<TLineChannel> lines_;
  bool connected_ = false;

  // cls is the first digit of the reply code: 250 and 220 both pass for 2.
  static void Expect(const TNetReply &reply, int cls) {
    if (reply.Class() != cls) throw TSmtpFailure{reply.Text()};
  }

  TServerCaps Hello() {
    lines_->SendLine(QStringLiteral("EHLO ") + account_.HeloName);
    TNetReply reply = lines_->ReadReply();
    if (reply.Class() == 2) return ReadCaps(reply);
    // Fallback for servers that refuse EHLO. The empty capabilities mean no STARTTLS and no AUTH,
    // so a required TLS or a configured login then fails with its own message.
    lines_->SendLine(QStringLiteral("HELO ") + account_.HeloName);
    Expect(lines_->ReadReply(), 2);
    return {};
  }

  void StartTls() {
    TTlsSettings settings;
    settings.FileFolders = account_.TlsFolders;
    const std::shared_ptr<TTlsContext> context = TTlsContext::Create(settings);
    try {
      channel_->StartTls(context, account_.Host, account_.TimeoutMs, [](const TPeerCertificate &cert) {
        return cert.ChainVerified;
      });
    } catch (const ENetError &e) {
      // Only a refused certificate gets the longer text naming server, subject and issuer; other
      // network errors pass on unchanged. The new error keeps the kind nekCertificate.
      if (e.Kind() != nekCertificate) throw;
      const TPeerCertificate &cert = channel_->PeerCertificate();
      throw ENetError(nekCertificate,
                      SafeFormat(_("The certificate of the mail server %s is not trusted (issued to %s by %s)"),
                                 {account_.Host, cert.Subject, cert.Issuer}));
    }
  }

  void Quit(int timeoutMs) {
    // The time-out stays changed afterwards, so this must be the last exchange of the session.
    lines_->SetTimeout(timeoutMs);
    lines_->SendLine(QStringLiteral("QUIT"));
    lines_->ReadReply();
  }

  // The mechanisms the server offers, strongest first; the first that succeeds ends it, and
  // when all fail the first failure is the error.
  void Authenticate(const TServerCaps &caps) {
    QString firstFailure;
    bool tried = false;
    for (const QString &mech : {QStringLiteral("CRAM-SHA1"), QStringLiteral("CRAM-MD5"), QStringLiteral("PLAIN"),
                               QStringLiteral("LOGIN")}) {
      if (!caps.Auth.contains(mech)) continue;
      tried = true;
      const TNetReply reply = AuthWith(mech);
      // 235 is the SMTP code for a successful login; any other reply moves on to the next
      // mechanism.
      if (reply.Code == 235) return;
      if (firstFailure.isEmpty()) firstFailure = mech + QStringLiteral(": ") + reply.Text();
    }
    if (!tried) throw TSmtpFailure{_("The server offers no authentication method this program supports")};
    throw TSmtpFailure{SafeFormat(_("Authentication failed: %s"), {firstFailure})};
  }

  TNetReply AuthWith(const QString &mech) {
    const QByteArray user = account_.UserId.toUtf8();
    const QByteArray password = account_.Password.toUtf8();
    if (mech == u"PLAIN") {
      // The log shows "AUTH PLAIN xxxxxx".
      lines_->SendLine(QStringLiteral("AUTH PLAIN ") + QString::fromLatin1((QByteArray(1, '\0') + user + '\0' + password).toBase64()));
      return lines_->ReadReply();
    }
    lines_->SendLine(QStringLiteral("AUTH ") + mech);
    TNetReply reply = lines_->ReadReply();
    if (mech == u"LOGIN") {
      for (const QByteArray &answer : {user, password}) {
        // Checked before each answer, so the password is not sent when the user name was already
        // refused. After the second answer the loop ends and the final reply goes back to
        // Authenticate.
        if (reply.Code != 334) return reply;
        lines_->SendLine(QString::fromLatin1(answer.toBase64()), true);
        reply = lines_->ReadReply();
      }
      return reply;
    }
    if (reply.Code != 334) return reply;
    const QByteArray challenge = QByteArray::fromBase64(reply.FirstLine().trimmed().toLatin1());
    // The challenge is signed with the password as key, so the password itself does not travel.
    // The answer is the user name, a blank and the MAC in lower-case hex.
    const QByteArray mac = Hmac(mech == u"CRAM-SHA1" ? "SHA1" : "MD5", password, challenge).toHex();
    lines_->SendLine(QString::fromLatin1((user + ' ' + mac).toBase64()), true);
    reply = lines_->ReadReply();
    if (reply.Code == 334) {  // the server wants more than the mechanism has: give up on it
      // "*" cancels the exchange, which leaves the server ready for the next AUTH command.
      lines_->SendLine(QStringLiteral("*"));
      reply = lines_->ReadReply();
    }
    return reply;
  }

  // A line holding only "." ends the message in SMTP, so a dot at a line start is doubled.
  // "a\r\n.b" becomes "a\r\n..b\r\n.\r\n": the dot is doubled, the missing line end is added and
  // the closing line follows.
  static QByteArray DotStuffed(const QByteArray &data) {
    QByteArray out;
    out.reserve(data.size() + data.size() / 64 + 8);
    bool lineStart = true;
    for (const char c : data) {
      if (lineStart && c == '.') out += '.';
      out += c;
      lineStart = c == '\n';
    }
    if (!out.endsWith("\r\n")) out += "\r\n";
    out += ".\r\n";
    return out;
  }
};

// The first reason found, or an empty text when the mail can go. Running before the connection, it
// keeps a bad address from leaving a half-finished dialogue.
QString RecipientsCheck(const TMailMessage &m) {
  for (const auto *list : {&m.Recipients, &m.CCList, &m.BCCList})
    for (const TMailAddress &a : *list)
      if (const QString why = CheckMailAddress(a.Address); !why.isEmpty()) return why;
  if (m.Recipients.empty() && m.CCList.empty() && m.BCCList.empty()) return _("The mail has no recipient");
  return CheckMailAddress(m.From.Address);
}

}  // namespace

// An empty result means full success. No exception of the session gets out: each handler records
// the error first and then closes the connection.
TSendErrors SendMail(const TMailMessage &message, const TMailAccount &account, const TMailEvents &events) {
  TSendErrors errors;
  if (account.SecureTransfer != stNone && !CanUseTls()) {
    errors.push_back({seNoSecure, _("Error creating SSL session.")});
    return errors;
  }
  // Addresses from a task file reach the dialogue only when they are sound.
  if (const QString why = RecipientsCheck(message); !why.isEmpty()) {
    errors.push_back({seSmtp, why});
    return errors;
  }
  TSmtpSession session(account, events, errors);
  try {
    session.Run(message);
    session.Close();
  } catch (const TSmtpFailure &f) {
    errors.push_back({seSmtp, f.Text});
    session.Abandon(true);
  } catch (const ENetError &e) {
    errors.push_back({seSmtp, e.Message()});
    session.Abandon(false);
  } catch (const Exception &e) {
    errors.push_back({seUnknown, e.Message()});
    session.Abandon(false);
  } catch (...) {
    errors.push_back({seUnknown, _("Unknown error")});
    session.Abandon(false);
  }
  return errors;
}

void TmMailer::AddExtraHeader(const QString &id, const QString &contents) {
  // Header names are compared without case, so a new value replaces the old one; empty contents
  // just remove the header.
  std::erase_if(extraHeaders_, [&](const auto &h) { return h.first.compare(id, Qt::CaseInsensitive) == 0; });
  if (!contents.isEmpty()) extraHeaders_.emplace_back(id, contents);
}

TMailMessage TmMailer::Message() const {
  TMailMessage m;
  m.From = From;
  m.Recipients = Recipients;
  m.CCList = CCList;
  m.BCCList = BCCList;
  m.Subject = Subject;
  m.Body = Body;
  m.HTMLBody = HTMLBody;
  m.Attachments = Attachments;
  m.ContentType = ContentType;
  m.Priority = Priority;
  m.ExtraHeaders = extraHeaders_;
  return m;
}

TMailAccount TmMailer::Account() const {
  TMailAccount a;
  a.Host = Host;
  a.Port = Port;
  a.UserId = UserId;
  a.Password = Password;
  a.HeloName = HeloName;
  a.SecureTransfer = SecureTransfer;
  a.ContinueOnFailedRecipient = ContinueOnFailedRecipient;
  a.TimeoutMs = TimeoutMs;
  a.TlsFolders = TlsFolders;
  return a;
}

bool TmMailer::Send() {
  // A copy, so the file logging added below ends with this call and does not pile up in the
  // mailer's own Events.
  TMailEvents events = Events;
  std::unique_ptr<QFile> log;
  if (WriteLogFile) {
    const QString name = Logname.isEmpty() ? StagingFolder() + QStringLiteral("/SmtpLog.txt") : Logname;
    log = std::make_unique<QFile>(name);
    // When the log file cannot be opened, the mail is sent all the same and Events.Log keeps
    // working alone.
    if (log->open(QIODevice::Append | QIODevice::Text)) {
      // log is captured by reference, which holds because SendMail finishes before this function
      // returns.
      events.Log = [&log, inner = Events.Log](char direction, const QString &line) {
        log->write(QStringLiteral("%1 %2: %3\n")
                       .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                       .arg(QChar::fromLatin1(direction), line)
                       .toUtf8());
        if (inner) inner(direction, line);
      };
    }
  }
  errors_ = SendMail(Message(), Account(), events);
  return errors_.empty();
}

bool TmMailer::SaveToFile(const QString &fileName) {
  QByteArray data;
  QString error;
  // There is no server to ask, so 8-bit content is allowed; dots are not doubled, as that belongs
  // to the SMTP transfer.
  if (!BuildMimeMessage(Message(), {true, {}}, data, error)) return false;
  TSafeFileWriter file;
  return file.Open(fileName) == 0 && file.Write(data.constData(), data.size()) == 0 && file.Commit() == 0;
}

}  // namespace arcavel
