#pragma once
// The HTTP(S) client of the update check and the update download, over a libcurl easy handle.
// The server's certificate and host name are always verified, against the system's roots plus
// the program's own root file (a private update server's CA goes there); a client certificate
// and key are presented when both files exist. One client serves one thread at a time.

#include "model/ArcavelSettings.h"
#include "net/TlsChannel.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

namespace arcavel {

// Proxy settings of the update traffic: the preferences' proxy record.
using THttpProxyParams = TProxyParams;

// The TLS client files: a folder (with trailing "/") and the file names in it.
struct THttpSSLParams {
  QString Path;
  QString Root;  // extra trusted roots (PEM), added to the system's
  QString Cert;  // client certificate (PEM)
  QString Key;   // its key (PEM)
  QByteArray CertPwd;  // pass phrase of the key
};
THttpSSLParams MakeHttpSSLParams(const QString &path, const QString &root, const QString &cert, const QString &key,
                                 const QByteArray &certPwd);
// The program's TLS files where the FTP and mail clients find them (net/TlsChannel.h): the
// first "arcavelroot.pem" and the first complete "arcavel.crt"/"arcavel.key" pair of the
// settings folder and the program data folder, as full names.
THttpSSLParams DefaultHttpSSLParams(const QStringList &folders = DefaultTlsFileFolders());

// The address with the extension of its last path component replaced by ext (added when it has
// none), as the update server's companion files are named.
QString ChangeUrlExt(const QString &url, const QString &ext);

class TExtHttp {
 public:
  explicit TExtHttp(const THttpSSLParams &ssl = {});
  ~TExtHttp();
  TExtHttp(const TExtHttp &) = delete;
  TExtHttp &operator=(const TExtHttp &) = delete;

  // Basic authentication only with both a user name and a password; no proxy unless UseProxy.
  void SetProxy(const THttpProxyParams &proxy);
  // A transfer fails when no byte arrives for this long (0: no limit).
  void SetReadTimeout(int seconds) { readTimeout_ = seconds; }
  // Whether redirections are followed (an https address is redirected only to https).
  void SetFollowRedirects(bool follow) { followRedirects_ = follow; }
  // Checked during every transfer (also while no data arrives); true ends it.
  void SetCancel(const std::atomic<bool> *cancel) { cancel_ = cancel; }
  // Told the expected size (-1 unknown) and the bytes received so far.
  void SetProgress(std::function<void(int64_t total, int64_t received)> progress) { progress_ = std::move(progress); }

  // The body of url; false with ErrorMessage() on any failure (HTTP status 300 and above
  // included).
  bool Get(const QString &url, QByteArray &body);
  // The body of url handed to sink in pieces; sink returns false to end the transfer (a file
  // error), and its message then becomes ErrorMessage().
  bool Get(const QString &url, const std::function<bool(const char *data, size_t size, QString &error)> &sink);

  const QString &ErrorMessage() const { return error_; }
  bool Cancelled() const { return cancelled_; }

 private:
  THttpSSLParams ssl_;
  THttpProxyParams proxy_;
  int readTimeout_ = 0;
  bool followRedirects_ = false;
  const std::atomic<bool> *cancel_ = nullptr;
  std::function<void(int64_t, int64_t)> progress_;
  QString error_;
  bool cancelled_ = false;
};

}  // namespace arcavel
