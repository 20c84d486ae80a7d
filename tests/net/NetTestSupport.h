#pragma once
// Servers and certificates for the network tests: every server is started by the test on a
// free port of 127.0.0.1 and stopped with it; certificates are made by openssl at test time.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "tests/support/LoopbackPorts.h"
#include "tests/support/TestSupport.h"

namespace arcavel::test {

// A child process (a server) stopped and reaped with the object.
class TServerProcess {
 public:
  TServerProcess(const QString &program, const QStringList &args, const QStringList &env = {});
  ~TServerProcess();
  // Reads the child's output until a line "PORT <n>"; 0 when it ended or 20 s passed.
  uint16_t ReadPort();
  // Reads the child's output until a complete line that wanted accepts; empty when it ended or
  // timeoutMs passed. Lines already read are looked at again.
  QByteArray WaitForLine(const std::function<bool(const QByteArray &)> &wanted, int timeoutMs);
  bool Running() const { return process_->state() == QProcess::Running; }
  qint64 Pid() const { return process_->processId(); }
  QString Output();  // what it printed so far (for failure messages)

 private:
  std::unique_ptr<QProcess> process_;
  QByteArray seen_;
};

// A certificate and key made by openssl.
struct TTestCert {
  QString Cert, Key;
};
// Self-signed, for CN (EC P-256, subjectAltName DNS:CN and IP:127.0.0.1).
TTestCert MakeSelfSigned(const QString &folder, const QString &name, const QString &cn);
// A certificate authority, and a certificate for CN that it signs.
TTestCert MakeCa(const QString &folder);
TTestCert MakeSigned(const QString &folder, const QString &name, const QString &cn, const TTestCert &ca);
// "AB:CD:.." as `openssl x509 -fingerprint -md5` prints it.
QString OpensslMd5Fingerprint(const QString &certFile);

// The folder of the test scripts (tests/net/servers).
QString NetServerScripts();

}  // namespace arcavel::test

namespace arcavel::test {

// pyftpdlib on a free port of 127.0.0.1 serving Root to user "anna" / "s3cret".
// Mode: "plain", "explicit" or "implicit"; Tls: "any", "1.2" or "1.3".
struct TPyFtpd {
  // Extra: further arguments of the server script ("--no-enter", "--max-logins").
  TPyFtpd(const QString &root, const QString &mode = QStringLiteral("plain"), const QString &tls = QStringLiteral("any"),
          const QStringList &extra = {});
  QString Root;
  TTestCert Cert;
  std::unique_ptr<TServerProcess> Process;
  uint16_t Port = 0;

 private:
  std::unique_ptr<class TempDir> certDir_;
};

// vsftpd (it starts only as root) on a free port of 127.0.0.1 serving Root anonymously (user
// "anonymous", any password), with the writable folder "up"; explicit TLS with
// require_ssl_reuse when Tls. Extra: further lines of its configuration. Port is 0 when it
// could not start (Why() says why).
struct TVsftpd {
  explicit TVsftpd(bool tls, const QString &extra = {});
  ~TVsftpd();
  std::string Why();
  std::unique_ptr<class TempDir> Dir;
  QString Root;
  TTestCert Cert;
  std::unique_ptr<TServerProcess> Process;
  uint16_t Port = 0;
};

// The scripted server (tests/net/servers/fake_ftpd.py) with its behaviours; Log() holds every
// line it received as "<connection> <line>".
struct TFakeFtpd {
  explicit TFakeFtpd(const QStringList &behaviours);
  ~TFakeFtpd();
  QStringList Log() const;
  // Waits until the server received a line beginning with command; false after timeoutMs.
  bool WaitForCommand(const QString &command, int timeoutMs = 20000);
  std::unique_ptr<class TempDir> Dir;
  std::unique_ptr<TServerProcess> Process;
  uint16_t Port = 0;
};

}  // namespace arcavel::test

#include "base/UserPrompts.h"

namespace arcavel::test {

// Answers every question with Answer (mrYes or mrNo, as a quiet run says No) and cancels every
// password prompt; counts what it was asked.
class TAnsweringPrompts : public IUserPrompts {
 public:
  explicit TAnsweringPrompts(int answer = mrNo) : answer_(answer) {}
  int asked = 0;
  std::vector<TPromptKind> kinds;
  TPromptAnswer Ask(const TPromptRequest &request) override {
    kinds.push_back(request.Kind);
    TPromptAnswer answer;
    switch (request.Kind) {
      case TPromptKind::Message:
      case TPromptKind::Certificate: ++asked; answer.Result = answer_; break;
      case TPromptKind::Password: ++asked; answer.Result = mrCancel; break;
      case TPromptKind::Choice: answer.Result = -1; break;
      default: answer.Result = mrCancel; break;
    }
    return answer;
  }

 private:
  int answer_;
};

}  // namespace arcavel::test

#include "net/ExtFtp.h"

namespace arcavel::test {

// Settings for a server on 127.0.0.1:port, its protocol log written.
TFtpParams LoopbackParams(uint16_t port, const QString &user, int secureMode = 0, int responseMs = 10000);
// A client with those settings (not connected), without TLS files; logFile: its protocol log.
std::unique_ptr<TExtFtp> LoopbackClient(const TFtpParams &p, const QString &password, const QString &logFile = {});
// A client for user "anna" / "s3cret" on 127.0.0.1:port (not connected), without TLS files.
std::unique_ptr<TExtFtp> LoopbackClient(uint16_t port, int responseMs = 10000);
// Uploads bytes under name in the client's folder; the client's result code.
int UploadBytes(TExtFtp &ftp, const QString &name, const QByteArray &bytes);
// A client whose server does not answer on its port tries three times, with two pauses, and
// writes one error line to its protocol log (logFile).
void ExpectThreeTriesAndOneErrorLine(TExtFtp &ftp, const QString &logFile);

}  // namespace arcavel::test

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace arcavel::test {

// The mail tests' SMTP server (tests/net/servers/smtp_server.py, aiosmtpd) on a free port of
// 127.0.0.1; message n lands in its folder as msg-<n>.eml with its envelope in msg-<n>.json.
// Args: further switches ("--auth", "--user", "--password" ...). Port is 0 when it did not start.
struct TSmtpTestServer {
  explicit TSmtpTestServer(const QStringList &args = {})
      : Process(std::make_unique<TServerProcess>(
            QStringLiteral("/usr/bin/python3"),
            QStringList{NetServerScripts() + QStringLiteral("/smtp_server.py"), QStringLiteral("--dir"), Dir.path()} +
                args)),
        Port(Process->ReadPort()) {}
  int Count() const { return int(QDir(Dir.path()).entryList({QStringLiteral("msg-*.json")}).size()); }
  QString Eml(int n) const { return Dir.file(QStringLiteral("msg-%1.eml").arg(n)); }
  // The envelope's recipients of message n.
  QStringList Recipients(int n) const {
    QStringList out;
    const QJsonObject o = QJsonDocument::fromJson(ReadFile(Dir.file(QStringLiteral("msg-%1.json").arg(n)))).object();
    for (const auto &v : o[QStringLiteral("to")].toArray()) out << v.toString();
    return out;
  }
  TempDir Dir;
  std::unique_ptr<TServerProcess> Process;
  uint16_t Port = 0;
};

}  // namespace arcavel::test
