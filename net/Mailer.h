#pragma once
// The SMTP mailer: delivers one TMailMessage over the socket layer, plain, with STARTTLS or with
// TLS from the first byte, authenticating with CRAM-SHA1, CRAM-MD5, PLAIN or LOGIN (the first
// the server offers that succeeds). The server's certificate and host name are always verified
// against the system's roots plus "arcavelroot.pem" (a private relay's authority goes there).
// A delivery raises nothing: it returns the list of what went wrong. It runs on the caller's
// thread (a run's, never the GUI's) and can be cancelled from any thread.

#include "net/LineChannel.h"
#include "net/MailData.h"
#include "net/MimeMessage.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace arcavel {

enum TSendErrorType : uint8_t { seUnknown, seSmtp, seFailedRecipient, seNoSecure };
struct TSendError {
  TSendErrorType ErrType = seUnknown;
  QString ErrMsg;
  bool operator==(const TSendError &) const = default;
};
using TSendErrors = std::vector<TSendError>;

// The server and how to reach it.
struct TMailAccount {
  QString Host;
  int Port = 25;
  QString UserId;    // authentication only when both UserId and Password are set
  QString Password;
  QString HeloName = QStringLiteral("Test");
  TSecTransfer SecureTransfer = stNone;
  bool ContinueOnFailedRecipient = false;
  int TimeoutMs = 30000;  // each connect and each wait for a reply
  QStringList TlsFolders = DefaultTlsFileFolders();  // where "arcavelroot.pem" is looked for
};

// Events of one delivery, all called on the delivering thread.
struct TMailEvents {
  std::function<void()> OnConnected, OnDisconnected;
  std::function<void(int64_t size)> OnBeginSend;  // the size of the message as sent
  std::function<void(int64_t sent)> OnSending;
  std::function<void()> OnEndSend;
  TLineChannel::TLogSink Log;  // the dialogue; credentials never reach it
  std::shared_ptr<TNetCancel> Cancel;
};

// Delivers the message; the errors in the order they occurred: one seNoSecure alone (nothing
// was attempted), or the seFailedRecipient entries of refused recipients followed by at most
// one seSmtp or seUnknown entry for what ended the attempt.
TSendErrors SendMail(const TMailMessage &message, const TMailAccount &account, const TMailEvents &events = {});

// The program's mail component: the message and server settings as properties, set before each
// delivery; Send assembles them into complete values, so nothing carries over from one delivery
// to the next but the properties themselves.
class TmMailer {
 public:
  QStringList Body, HTMLBody;
  QStringList Attachments;  // "path" or "path|type" per line
  QString Host;
  int Port = 25;
  QString UserId, Password;
  QString HeloName = QStringLiteral("Test");
  TMailPriority Priority = mpNormal;
  TMailAddress From;
  std::vector<TMailAddress> Recipients, CCList, BCCList;
  QString Subject;
  TMailContentType ContentType = TMailContentType::ctAscii;
  TSecTransfer SecureTransfer = stNone;
  bool ContinueOnFailedRecipient = false;
  QString Logname;  // the protocol log; empty: "SmtpLog.txt" in the per-user staging folder
  bool WriteLogFile = false;
  QStringList TlsFolders = DefaultTlsFileFolders();
  int TimeoutMs = 30000;
  TMailEvents Events;  // Log is added to when WriteLogFile is on

  // A list from a comma-separated text ("Name <a@b>, c@d").
  static std::vector<TMailAddress> AddressList(const QString &text) { return ParseMailAddressList(text); }

  void ClearBody() { Body.clear(); }
  void AddToBody(const QString &text) { Body << text; }
  void ClearExtraHeaders() { extraHeaders_.clear(); }
  // Sets a field (replacing one of the same name); an empty value removes it.
  void AddExtraHeader(const QString &id, const QString &contents);

  bool Send();
  const TSendErrors &ErrorList() const { return errors_; }
  // The assembled message written to a file (under a temporary name, then renamed); false on
  // any error.
  bool SaveToFile(const QString &fileName);

  TMailMessage Message() const;
  TMailAccount Account() const;

 private:
  std::vector<std::pair<QString, QString>> extraHeaders_;
  TSendErrors errors_;
};

}  // namespace arcavel
