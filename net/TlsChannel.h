#pragma once
// TLS over one TNetSocket (OpenSSL): implicit, or upgraded in place after a plain start. The
// server certificate is decided inside the handshake, so nothing is sent to a server that is
// refused. Data connections reuse the session of their control connection.

#include "net/NetSocket.h"

#include <QDateTime>
#include <QStringList>

#include <functional>
#include <memory>

struct ssl_ctx_st;
struct ssl_st;
struct ssl_session_st;

namespace arcavel {

// File names of the TLS files, looked for in the settings folder, then the program data folder.
inline constexpr const char *kTlsRootFile = "arcavelroot.pem";
inline constexpr const char *kTlsCertFile = "arcavel.crt";
inline constexpr const char *kTlsKeyFile = "arcavel.key";
// The pass phrase of an encrypted "arcavel.key" (a key without one loads as well).
inline constexpr const char *kTlsKeyPassphrase = "Arcavel-Client-Key";

// TLS protocol versions (the OpenSSL numbers).
inline constexpr int kTls12 = 0x0303;
inline constexpr int kTls13 = 0x0304;

// True once OpenSSL initialises and a client context can be made.
bool CanUseTls();

// What the server presented. Fingerprint: MD5 of the DER form as upper-case hexadecimal pairs
// joined by ":" (the form `openssl x509 -fingerprint -md5` prints).
struct TPeerCertificate {
  int Version = 0;
  QString SerialNumber;  // hexadecimal pairs joined by ":"
  QString Subject;
  QString Issuer;        // one line, "/C=../CN=.." form
  QString Fingerprint;
  QDateTime ValidUntil;  // UTC
  bool ChainVerified = false;  // the chain and host name check against the roots passed
  bool IsEmpty() const { return Fingerprint.isEmpty(); }
};

// Decides on a server certificate during the handshake; false refuses the connection.
using TCertDecision = std::function<bool(const TPeerCertificate &)>;

struct TTlsSettings {
  int MinVersion = kTls12;
  int MaxVersion = 0;  // 0: the highest OpenSSL offers
  // Folders searched in turn for the root file and the client certificate pair (first found).
  QStringList FileFolders;
};

// The folders of the TLS files: the settings folder, then the program data folder.
QStringList DefaultTlsFileFolders();

// One client context: the system's roots plus "arcavelroot.pem", the client certificate pair
// when both files exist, the allowed versions. Shared by the connections of a session.
class TTlsContext {
 public:
  // Throws ENetError (nekTls) when OpenSSL fails or a TLS file that exists cannot be loaded.
  static std::shared_ptr<TTlsContext> Create(const TTlsSettings &settings);
  ~TTlsContext();
  TTlsContext(const TTlsContext &) = delete;
  TTlsContext &operator=(const TTlsContext &) = delete;
  ssl_ctx_st *Handle() const { return ctx_; }
  const QString &RootFile() const { return rootFile_; }  // empty: none found
  const QString &CertFile() const { return certFile_; }  // empty: no client certificate

 private:
  TTlsContext() = default;
  ssl_ctx_st *ctx_ = nullptr;
  QString rootFile_, certFile_;
};

using TTlsSession = std::shared_ptr<ssl_session_st>;

// A connection that is plain until StartTls and secure after it.
class TTlsChannel {
 public:
  explicit TTlsChannel(std::unique_ptr<TNetSocket> socket);
  ~TTlsChannel();
  TTlsChannel(const TTlsChannel &) = delete;
  TTlsChannel &operator=(const TTlsChannel &) = delete;

  TNetSocket &Socket() { return *socket_; }
  const TNetSocket &Socket() const { return *socket_; }

  // Client handshake. Decide (when given) is asked once per handshake that presents a
  // certificate; a refusal ends the handshake with nekCertificate. Reuse resumes that session.
  void StartTls(const std::shared_ptr<TTlsContext> &context, const QString &serverName, int timeoutMs,
                const TCertDecision &decide = {}, const TTlsSession &reuse = {});
  bool IsSecure() const { return ssl_ != nullptr; }
  bool SessionReused() const;
  QString ProtocolVersion() const;  // "TLSv1.3"; empty when plain
  const TPeerCertificate &PeerCertificate() const { return peer_; }
  // The latest session (TLS 1.3 tickets arrive after the handshake), for data connections.
  TTlsSession Session() const;
  // Only a session the server issued on this connection (empty when none arrived).
  TTlsSession FreshSession() const;
  // TLS 1.3: waits (at most TimeoutMs) for the server's ticket on this connection, which it
  // sends right after the handshake, so that the next connection can resume; no data is read.
  void AwaitFreshSession(int timeoutMs);

  // 0 = the peer ended the data (close_notify, or a plain end of the connection).
  size_t ReadSome(char *buffer, size_t size, int timeoutMs);
  void WriteAll(const char *data, size_t size, int timeoutMs);
  void WriteAll(const QByteArray &data, int timeoutMs) { WriteAll(data.constData(), size_t(data.size()), timeoutMs); }
  // True when the last end of data was a TLS close_notify (false when plain or cut).
  bool ClosedCleanly() const { return cleanEnd_; }
  // Sends close_notify when secure, ends the sending direction and waits (at most TimeoutMs)
  // for the peer to close, so no data the peer has not read is lost; errors are ignored.
  void Close(int timeoutMs);

 private:
  friend struct TTlsCallbacks;
  std::unique_ptr<TNetSocket> socket_;
  std::shared_ptr<TTlsContext> context_;
  ssl_st *ssl_ = nullptr;
  TCertDecision decide_;
  TPeerCertificate peer_;
  TTlsSession latest_;
  bool cleanEnd_ = false;
  void FreeSsl();
  [[noreturn]] void ThrowTls(const QString &what, int sslError);
};

}  // namespace arcavel
