/*
 * Runs TLS as a client over a connected TCP socket with OpenSSL, and passes data straight through
 * while the connection is plain. TTlsContext::Create loads roots and client key files; StartTls
 * makes an SSL object from that context and drives the handshake. During it OpenSSL calls into
 * TTlsCallbacks, which finds the channel through a slot on the SSL object and fills peer_ and
 * latest_. The socket does not block, so handshake, read and write wait through
 * TNetSocket::WaitFor and repeat the call. latest_ outlives the SSL object, so its session can be
 * handed to another channel's StartTls.
 */
#include "net/TlsChannel.h"

#include <csignal>

#include "base/ProgramPaths.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QFile>
#include <QTimeZone>

#include <arpa/inet.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <mutex>

namespace arcavel {

namespace {

// Empties the thread's OpenSSL error queue, oldest entry first. A second call for the same failure
// returns an empty string, so fetch the text once and keep it.
QString OpenSslErrors() {
  QStringList parts;
  while (unsigned long e = ERR_get_error()) {
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    parts << QString::fromLatin1(text);
  }
  return parts.join(QStringLiteral("; "));
}

// The slot is reserved on the first call and shared by all channels. Storing and looking up the
// channel must both go through this index.
int ChannelIndex() {
  static int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// The bytes 10 and 255 give "0A:FF"; each byte is padded to two digits, and no bytes give an empty
// string.
QString HexPairs(const unsigned char *data, size_t size) {
  QString out;
  for (size_t i = 0; i < size; ++i) {
    if (i) out += u':';
    out += QStringLiteral("%1").arg(data[i], 2, 16, QLatin1Char('0')).toUpper();
  }
  return out;
}

QString NameLine(const X509_NAME *name) {
  // With a null buffer OpenSSL allocates the text itself, so it has to go back through
  // OPENSSL_free, which also accepts null.
  char *text = X509_NAME_oneline(name, nullptr, 0);
  QString out = QString::fromUtf8(text ? text : "");
  OPENSSL_free(text);
  return out;
}

TPeerCertificate DescribeCertificate(X509 *cert) {
  TPeerCertificate info;
  // The encoded version counts from zero: a v3 certificate holds 2 and is shown as 3.
  info.Version = static_cast<int>(X509_get_version(cert)) + 1;
  if (const ASN1_INTEGER *serial = X509_get0_serialNumber(cert)) {
    info.SerialNumber = HexPairs(serial->data, static_cast<size_t>(serial->length));
  }
  info.Subject = NameLine(X509_get_subject_name(cert));
  info.Issuer = NameLine(X509_get_issuer_name(cert));
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLen = 0;
  if (X509_digest(cert, EVP_md5(), md, &mdLen) == 1) info.Fingerprint = HexPairs(md, mdLen);
  tm t{};
  // tm counts years from 1900 and months from 0, so May 2030 arrives as 130 and 4. If the time
  // cannot be converted, ValidUntil stays a null date.
  if (ASN1_TIME_to_tm(X509_get0_notAfter(cert), &t) == 1) {
    info.ValidUntil = QDateTime(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday),
                                QTime(t.tm_hour, t.tm_min, t.tm_sec), Qt::UTC);
  }
  return info;
}

bool IsNumericAddress(const QString &host) {
  // Sized for an IPv6 address, which is also room enough for the shorter IPv4 form; only the
  // return value of inet_pton matters here.
  unsigned char buffer[sizeof(in6_addr)];
  const QByteArray text = host.toLatin1();
  return inet_pton(AF_INET, text.constData(), buffer) == 1 || inet_pton(AF_INET6, text.constData(), buffer) == 1;
}

int PassphraseCallback(char *buffer, int size, int, void *) {
  const int len = static_cast<int>(strlen(kTlsKeyPassphrase));
  if (len > size) return 0;
  memcpy(buffer, kTlsKeyPassphrase, static_cast<size_t>(len));
  return len;
}

}  // namespace

// OpenSSL calls these with the channel stored on its SSL object.
struct TTlsCallbacks {
  static TTlsChannel *Channel(SSL *ssl) { return static_cast<TTlsChannel *>(SSL_get_ex_data(ssl, ChannelIndex())); }

  // Replaces OpenSSL's chain check: the chain result is kept for information, the decision
  // is the caller's and is taken once per handshake.
  static int VerifyCertificate(X509_STORE_CTX *store, void *) {
    SSL *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    TTlsChannel *channel = ssl ? Channel(ssl) : nullptr;
    X509 *leaf = X509_STORE_CTX_get0_cert(store);
    if (!channel || !leaf) return 0;
    // This check also covers the host name or address that StartTls put on the SSL object, so
    // ChainVerified stands for both.
    const bool chainOk = X509_verify_cert(store) == 1;
    channel->peer_ = DescribeCertificate(leaf);
    channel->peer_.ChainVerified = chainOk;
    bool accept = true;
    if (channel->decide_) {
      // An exception must not travel through OpenSSL's C code, so one thrown by the caller's
      // decision counts as a refusal.
      try {
        accept = channel->decide_(channel->peer_);
      } catch (...) {
        accept = false;
      }
    }
    if (!accept) {
      // StartTls looks for exactly this code to tell a refused certificate (nekCertificate) from
      // other handshake failures (nekTls).
      X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
      return 0;
    }
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
  }

  // Runs inside whichever OpenSSL call processes the session, such as a handshake, read or peek.
  // Returning 1 keeps the reference, which latest_ later releases with SSL_SESSION_free; a newer
  // session replaces the one before.
  static int NewSession(SSL *ssl, SSL_SESSION *session) {
    TTlsChannel *channel = Channel(ssl);
    if (!channel) return 0;
    channel->latest_ = TTlsSession(session, SSL_SESSION_free);
    return 1;  // the reference is ours now
  }
};

bool CanUseTls() {
  // Tried once; the outcome, good or bad, holds for the rest of the program.
  static const bool usable = [] {
    if (OPENSSL_init_ssl(0, nullptr) != 1) return false;
    SSL_CTX *trial = SSL_CTX_new(TLS_client_method());
    if (!trial) return false;
    SSL_CTX_free(trial);
    return true;
  }();
  return usable;
}

QStringList DefaultTlsFileFolders() { return {DefaultSettingsFolder(), ProgramDataFolder()}; }

std::shared_ptr<TTlsContext> TTlsContext::Create(const TTlsSettings &settings) {
  if (!CanUseTls()) throw ENetError(nekTls, _("TLS is not available"));
  // The TLS library writes to its sockets with write(): a peer that has gone (a server killed
  // in the middle of a transfer) would end the whole program with SIGPIPE. The write fails with
  // EPIPE instead, which the channel reports as a lost connection.
  static const bool pipeIgnored = [] {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
  }();
  (void)pipeIgnored;
  std::shared_ptr<TTlsContext> result(new TTlsContext);
  SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) throw ENetError(nekTls, _("TLS context not created") + QStringLiteral(": ") + OpenSslErrors());
  // The result owns the context from here, so a throw further down frees it through the
  // destructor.
  result->ctx_ = ctx;
  SSL_CTX_set_min_proto_version(ctx, settings.MinVersion);
  SSL_CTX_set_max_proto_version(ctx, settings.MaxVersion);
  SSL_CTX_set_default_verify_paths(ctx);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(ctx, &TTlsCallbacks::VerifyCertificate, nullptr);
  // Client caching has to be on for NewSession to be called; without the internal store, sessions
  // are kept by the channels and not in the context.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(ctx, &TTlsCallbacks::NewSession);
  SSL_CTX_set_default_passwd_cb(ctx, &PassphraseCallback);
  auto join = [](const QString &folder, const char *name) {
    QString path = folder;
    if (!path.isEmpty() && !path.endsWith(u'/')) path += u'/';
    return path + QString::fromLatin1(name);
  };
  // The root file and the client pair are searched for independently, so they may come from
  // different folders, but certificate and key must lie in the same one. A file that is found but
  // does not load throws; the search does not move on to the next folder.
  for (const QString &folder : settings.FileFolders) {
    if (folder.isEmpty()) continue;
    const QString root = join(folder, kTlsRootFile);
    if (result->rootFile_.isEmpty() && PathIsFile(root)) {
      if (SSL_CTX_load_verify_locations(ctx, QFile::encodeName(root).constData(), nullptr) != 1) {
        throw ENetError(nekTls, _("Root certificates not loaded") + QStringLiteral(": ") + root + u' ' + OpenSslErrors());
      }
      result->rootFile_ = root;
    }
    const QString cert = join(folder, kTlsCertFile), key = join(folder, kTlsKeyFile);
    if (result->certFile_.isEmpty() && PathIsFile(cert) && PathIsFile(key)) {
      if (SSL_CTX_use_certificate_chain_file(ctx, QFile::encodeName(cert).constData()) != 1 ||
          SSL_CTX_use_PrivateKey_file(ctx, QFile::encodeName(key).constData(), SSL_FILETYPE_PEM) != 1 ||
          SSL_CTX_check_private_key(ctx) != 1) {
        throw ENetError(nekTls, _("Client certificate not loaded") + QStringLiteral(": ") + cert + u' ' + OpenSslErrors());
      }
      result->certFile_ = cert;
    }
  }
  return result;
}

TTlsContext::~TTlsContext() {
  if (ctx_) SSL_CTX_free(ctx_);
}

TTlsChannel::TTlsChannel(std::unique_ptr<TNetSocket> socket) : socket_(std::move(socket)) {}

TTlsChannel::~TTlsChannel() { FreeSsl(); }

// May be called repeatedly. The slot is cleared before SSL_free, so a callback arriving during the
// release finds no channel.
void TTlsChannel::FreeSsl() {
  if (ssl_) {
    SSL_set_ex_data(ssl_, ChannelIndex(), nullptr);
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
}

// Sorts failures by kind: a failed system call or a close_notify becomes nekClosed, which
// IsConnectionLoss counts as a lost connection; the rest becomes nekTls. The queued OpenSSL errors
// are used up for the message.
void TTlsChannel::ThrowTls(const QString &what, int sslError) {
  const QString detail = OpenSslErrors();
  if (sslError == SSL_ERROR_SYSCALL || sslError == SSL_ERROR_ZERO_RETURN) {
    throw ENetError(nekClosed, what + QStringLiteral(": ") + _("Connection closed gracefully.") +
                                   (detail.isEmpty() ? QString() : u' ' + detail));
  }
  throw ENetError(nekTls, what + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail));
}

// TimeoutMs bounds each wait and not the whole handshake: with 10000 and three waits it can take
// close to 30 seconds. Any earlier SSL object is dropped first, and the socket stays open when the
// handshake fails.
void TTlsChannel::StartTls(const std::shared_ptr<TTlsContext> &context, const QString &serverName,
                           int timeoutMs, const TCertDecision &decide, const TTlsSession &reuse) {
  if (!context) throw ENetError(nekTls, _("TLS is not available"));
  FreeSsl();
  context_ = context;
  decide_ = decide;
  peer_ = {};
  SSL *ssl = SSL_new(context->Handle());
  if (!ssl) throw ENetError(nekTls, _("TLS connection not created") + QStringLiteral(": ") + OpenSslErrors());
  ssl_ = ssl;
  // Has to come before SSL_connect, because the certificate callback refuses the handshake when it
  // finds no channel.
  SSL_set_ex_data(ssl, ChannelIndex(), this);
  // The SSL object only borrows the descriptor; socket_ still owns and closes it.
  SSL_set_fd(ssl, socket_->Fd());
  // The server name extension carries host names only, so a numeric address is set just for the
  // certificate check.
  if (!serverName.isEmpty() && !IsNumericAddress(serverName)) {
    const QByteArray name = serverName.toUtf8();
    SSL_set_tlsext_host_name(ssl, name.constData());
    SSL_set1_host(ssl, name.constData());
  } else if (!serverName.isEmpty()) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), serverName.toLatin1().constData());
  }
  // Only an offer: the server may decline and do a full handshake, which SessionReused then shows.
  if (reuse) SSL_set_session(ssl, reuse.get());
  for (;;) {
    // SSL_get_error also looks at the thread's error queue, so an entry left by an earlier call
    // would make a plain "want read" look like a failure.
    ERR_clear_error();
    int rc = SSL_connect(ssl);
    if (rc == 1) break;
    int err = SSL_get_error(ssl, rc);
    if (err == SSL_ERROR_WANT_READ) {
      socket_->WaitFor(POLLIN, timeoutMs);
    } else if (err == SSL_ERROR_WANT_WRITE) {
      socket_->WaitFor(POLLOUT, timeoutMs);
    } else {
      // Read before FreeSsl, since the result is stored on the SSL object.
      const long verify = SSL_get_verify_result(ssl);
      FreeSsl();
      if (verify == X509_V_ERR_APPLICATION_VERIFICATION) {
        ERR_clear_error();
        throw ENetError(nekCertificate, _("Error verifying server certificate"));
      }
      // A connection that breaks during the handshake is passed on as SSL_ERROR_SSL, so it is
      // reported as nekTls and IsConnectionLoss is false for it.
      ThrowTls(_("TLS handshake failed"), err == SSL_ERROR_SYSCALL ? SSL_ERROR_SSL : err);
    }
  }
}

bool TTlsChannel::SessionReused() const { return ssl_ && SSL_session_reused(ssl_) == 1; }

QString TTlsChannel::ProtocolVersion() const { return ssl_ ? QString::fromLatin1(SSL_get_version(ssl_)) : QString(); }

TTlsSession TTlsChannel::FreshSession() const { return latest_; }

// Peeking makes OpenSSL process waiting records without taking data from the caller; a ticket
// among them reaches NewSession, which sets latest_ and ends the loop. Returning does not mean a
// session arrived, so FreshSession can still be empty.
void TTlsChannel::AwaitFreshSession(int timeoutMs) {
  if (!ssl_ || latest_ || SSL_version(ssl_) < TLS1_3_VERSION) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!latest_) {
    char byte;
    size_t n = 0;
    ERR_clear_error();
    if (SSL_peek_ex(ssl_, &byte, 1, &n) == 1) return;  // data first: no ticket before it
    if (SSL_get_error(ssl_, 0) != SSL_ERROR_WANT_READ || latest_) return;
    // The remaining time is worked out anew each round: with 2000 ms allowed and 1500 used, the
    // next wait gets 500.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    try {
      socket_->WaitFor(POLLIN, static_cast<int>(left.count()));
    } catch (const ENetError &e) {
      // A missing ticket only costs the resumption, so a time-out or socket error ends the wait
      // quietly; a cancel must still reach the caller.
      if (e.Kind() == nekCancelled) throw;
      return;
    }
  }
}

// Without a session from NewSession this falls back to the one on the SSL object. SSL_get1_session
// adds a reference, which the shared pointer's deleter gives back.
TTlsSession TTlsChannel::Session() const {
  if (latest_) return latest_;
  if (!ssl_) return {};
  SSL_SESSION *session = SSL_get1_session(ssl_);
  return session ? TTlsSession(session, SSL_SESSION_free) : TTlsSession();
}

// Both a close_notify and a cut connection can return 0; cleanEnd_, reset on each call, is true
// only for the first. TimeoutMs applies to each wait.
size_t TTlsChannel::ReadSome(char *buffer, size_t size, int timeoutMs) {
  cleanEnd_ = false;
  if (!ssl_) return socket_->ReadSome(buffer, size, timeoutMs);
  for (;;) {
    // Data already buffered is returned without any wait, so a cancel would go unnoticed here if
    // only WaitFor looked for it.
    socket_->ThrowIfCancelled();
    ERR_clear_error();
    size_t done = 0;
    if (SSL_read_ex(ssl_, buffer, size, &done) == 1) return done;
    int err = SSL_get_error(ssl_, 0);
    switch (err) {
      case SSL_ERROR_WANT_READ: socket_->WaitFor(POLLIN, timeoutMs); break;
      // Reading can need to send first, for instance to answer a key update, so the wait follows
      // what OpenSSL asks for and not the direction of the call.
      case SSL_ERROR_WANT_WRITE: socket_->WaitFor(POLLOUT, timeoutMs); break;
      case SSL_ERROR_ZERO_RETURN: cleanEnd_ = true; return 0;
      case SSL_ERROR_SYSCALL:
        if (ERR_peek_error() == 0 && errno == 0) return 0;  // cut without close_notify
        ThrowTls(_("TLS read failed"), err);
      default:
        if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
          ERR_clear_error();
          return 0;  // cut without close_notify; the caller's protocol decides
        }
        ThrowTls(_("TLS read failed"), err);
    }
  }
}

void TTlsChannel::WriteAll(const char *data, size_t size, int timeoutMs) {
  if (!ssl_) return socket_->WriteAll(data, size, timeoutMs);
  // After a wait OpenSSL expects the same write again, which holds here because data and size move
  // only on success.
  while (size > 0) {
    socket_->ThrowIfCancelled();
    ERR_clear_error();
    size_t done = 0;
    if (SSL_write_ex(ssl_, data, size, &done) == 1) {
      data += done;
      size -= done;
      continue;
    }
    int err = SSL_get_error(ssl_, 0);
    if (err == SSL_ERROR_WANT_READ) {
      socket_->WaitFor(POLLIN, timeoutMs);
    } else if (err == SSL_ERROR_WANT_WRITE) {
      socket_->WaitFor(POLLOUT, timeoutMs);
    } else {
      ThrowTls(_("TLS write failed"), err);
    }
  }
}

// Works in order: take in waiting records, send close_notify, free the SSL object, end the sending
// direction, drain the raw socket, close it. Data still unread is thrown away, so read all that
// matters first. A second call finds nothing left to do but the final socket close.
void TTlsChannel::Close(int timeoutMs) {
  if (ssl_ && socket_->IsOpen()) {
    // Records already received are taken in first: a TLS 1.3 server sends its session
    // tickets after the handshake, and the next data connection needs a fresh one.
    for (int round = 0; round < 16; ++round) {
      char discard[1024];
      size_t n = 0;
      ERR_clear_error();
      if (SSL_read_ex(ssl_, discard, sizeof discard, &n) != 1) break;
    }
    try {
      for (int round = 0; round < 4; ++round) {
        ERR_clear_error();
        int rc = SSL_shutdown(ssl_);
        if (rc >= 0) break;  // our close_notify is out; the peer's is not awaited
        int err = SSL_get_error(ssl_, rc);
        if (err == SSL_ERROR_WANT_WRITE) {
          socket_->WaitFor(POLLOUT, timeoutMs);
        } else {
          break;
        }
      }
    } catch (const ENetError &) {
      // closing anyway
    }
    ERR_clear_error();
  }
  // From here the socket is read without TLS; the bytes drained below are discarded, so they need
  // no decryption.
  FreeSsl();
  // End our direction and wait for the peer's end: closing with unread data from the peer
  // (a late ticket, its close_notify) would reset the connection and could drop data the
  // peer has not read yet.
  if (socket_->IsOpen()) {
    socket_->ShutdownSend();
    try {
      // Within the time in all, and not for more than a little: a peer that sends without end
      // would hold the close for ever.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
      char drain[4096];
      // The limit is 1048576 bytes, or 256 full reads of 4096; the deadline, the peer's end or an
      // error can stop the loop earlier.
      for (size_t total = 0; total < (size_t(1) << 20);) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        const size_t n = socket_->ReadSome(drain, sizeof drain, int(left));
        if (n == 0) break;
        total += n;
      }
    } catch (const ENetError &) {
      // closing anyway
    }
  }
  socket_->Close();
}

}  // namespace arcavel
