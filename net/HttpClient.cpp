/*
 * Fetches a resource over HTTP or HTTPS with libcurl, which is loaded at run time into a table of
 * function pointers. Get sets up a fresh handle for each call; perform then runs the callbacks,
 * which share one TTransfer: the header callback keeps the status line, the data callback feeds
 * the caller's sink, and the progress callback polls for cancelling. Afterwards Get turns what
 * they recorded, curl's result and the HTTP code into success or one error text. The proxy is read
 * during that setup, so it must be set before the call.
 */
#include "net/HttpClient.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QFile>


#include <curl/curl.h>
#include <dlfcn.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <type_traits>

namespace arcavel {

namespace {

// libcurl and what it brings (several TLS stacks, LDAP, Kerberos) cost every start of the
// program about 12 ms to map and initialise, yet only the update check and the download use it:
// it is loaded on their first use.
struct TCurl {
  // These types must match libcurl's own declarations, since dlsym checks nothing. setopt and
  // getinfo are variadic and convert no argument: a numeric option needs a real long, hence 1L and
  // the long casts in Get.
  CURLcode (*globalInit)(long);
  CURL *(*init)();
  CURLcode (*setopt)(CURL *, CURLoption, ...);
  CURLcode (*perform)(CURL *);
  CURLcode (*getinfo)(CURL *, CURLINFO, ...);
  void (*cleanup)(CURL *);
  const char *(*strerror)(CURLcode);
};

// Kept after a failed load, so that later calls of Get can still report the reason.
QString curlLoadError;

const TCurl *LoadCurl() {
  void *lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    curlLoadError = QString::fromLocal8Bit(dlerror());
    return nullptr;
  }
  static TCurl api;
  const auto sym = [lib](auto &fn, const char *name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
    return fn != nullptr;
  };
  // The chain stops at the first symbol not found, so dlerror below speaks of that one.
  if (!sym(api.globalInit, "curl_global_init") || !sym(api.init, "curl_easy_init") ||
      !sym(api.setopt, "curl_easy_setopt") || !sym(api.perform, "curl_easy_perform") ||
      !sym(api.getinfo, "curl_easy_getinfo") || !sym(api.cleanup, "curl_easy_cleanup") ||
      !sym(api.strerror, "curl_easy_strerror")) {
    curlLoadError = QString::fromLocal8Bit(dlerror());
    return nullptr;
  }
  // Has to run before the first easy handle is made; here it runs once, as part of the single
  // load.
  api.globalInit(CURL_GLOBAL_DEFAULT);
  return &api;
}

// Null when libcurl cannot be loaded; curlLoadError says why.
const TCurl *Curl() {
  // The static makes LoadCurl run once, even when several threads arrive together. A failure is
  // remembered as null and not tried again.
  static const TCurl *api = LoadCurl();
  return api;
}

// The state of one Get, given to the callbacks as their user pointer. It lives on Get's stack and
// owns none of what it points to; that holds because perform runs the callbacks before it returns.
struct TTransfer {
  TExtHttp *client = nullptr;
  const std::function<bool(const char *, size_t, QString &)> *sink = nullptr;
  const std::atomic<bool> *cancel = nullptr;
  const std::function<void(int64_t, int64_t)> *progress = nullptr;
  CURL *curl = nullptr;
  QByteArray rootFile;  // extra trusted roots, empty when none
  QString sinkError;
  QString statusLine;
  bool cancelled = false;
};

// The code is that of the latest response, so it changes along a chain of redirects; it is 0 until
// a response has come.
long ResponseCode(CURL *curl) {
  long code = 0;
  Curl()->getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

size_t OnHeader(char *data, size_t size, size_t count, void *user) {
  auto *t = static_cast<TTransfer *>(user);
  const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
  // Each response of a redirect chain starts with such a line, so the last one stays for Get's
  // messages.
  if (line.startsWith("HTTP/")) t->statusLine = QString::fromLatin1(line);
  return size * count;
}

size_t OnData(char *data, size_t size, size_t count, void *user) {
  auto *t = static_cast<TTransfer *>(user);
  // The body of an error or a redirection is not the resource: it is dropped.
  if (ResponseCode(t->curl) >= 300) return size * count;
  // A refusal ends perform with CURLE_WRITE_ERROR, and Get then shows sinkError if the sink filled
  // it.
  if (!(*t->sink)(data, size * count, t->sinkError)) return CURL_WRITEFUNC_ERROR;
  return size * count;
}

int OnProgress(void *user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto *t = static_cast<TTransfer *>(user);
  if (t->cancel && t->cancel->load()) {
    // The non-zero return makes curl abort; the flag lets Get report a cancel instead of curl's
    // general text.
    t->cancelled = true;
    return 1;
  }
  // An unknown total, which curl gives as 0, is passed on as -1.
  if (t->progress && *t->progress && ResponseCode(t->curl) < 300) (*t->progress)(dltotal > 0 ? dltotal : -1, dlnow);
  return 0;
}

// Adds the program's root file to the roots libcurl has loaded from the system.
CURLcode OnSslContext(CURL *, void *sslCtx, void *user) {
  auto *t = static_cast<TTransfer *>(user);
  if (t->rootFile.isEmpty()) return CURLE_OK;
  X509_STORE *store = SSL_CTX_get_cert_store(static_cast<SSL_CTX *>(sslCtx));
  // A root file that cannot be loaded fails the connection instead of going on with the system's
  // roots alone.
  if (X509_STORE_load_file(store, t->rootFile.constData()) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

}  // namespace

THttpSSLParams MakeHttpSSLParams(const QString &path, const QString &root, const QString &cert, const QString &key,
                                 const QByteArray &certPwd) {
  return THttpSSLParams{path, root, cert, key, certPwd};
}

// Earlier folders win. The root file and the client certificate are looked up separately and may
// come from different folders, but certificate and key are taken only as a pair from the same one.
THttpSSLParams DefaultHttpSSLParams(const QStringList &folders) {
  THttpSSLParams p;
  p.CertPwd = kTlsKeyPassphrase;
  for (QString folder : folders) {
    // An empty entry would become "/" below and search the file system's root.
    if (folder.isEmpty()) continue;
    if (!folder.endsWith(u'/')) folder += u'/';
    const QString root = folder + QString::fromLatin1(kTlsRootFile);
    if (p.Root.isEmpty() && PathIsFile(root)) p.Root = root;
    const QString cert = folder + QString::fromLatin1(kTlsCertFile), key = folder + QString::fromLatin1(kTlsKeyFile);
    if (p.Cert.isEmpty() && PathIsFile(cert) && PathIsFile(key)) {
      p.Cert = cert;
      p.Key = key;
    }
  }
  return p;
}

// Only a dot after the last slash starts an extension: with ".sig", "dir.x/file.zip" gives
// "dir.x/file.sig", and "dir.x/file" gives "dir.x/file.sig".
QString ChangeUrlExt(const QString &url, const QString &ext) {
  const qsizetype slash = url.lastIndexOf(u'/');
  const qsizetype dot = url.lastIndexOf(u'.');
  return (dot > slash ? url.left(dot) : url) + ext;
}

TExtHttp::TExtHttp(const THttpSSLParams &ssl) : ssl_(ssl) {}

TExtHttp::~TExtHttp() = default;

void TExtHttp::SetProxy(const THttpProxyParams &proxy) { proxy_ = proxy; }

// Collects the data through the other overload. After a failure body may hold the part that had
// arrived.
bool TExtHttp::Get(const QString &url, QByteArray &body) {
  body.clear();
  return Get(url, [&body](const char *data, size_t size, QString &) {
    body.append(data, qsizetype(size));
    return true;
  });
}

bool TExtHttp::Get(const QString &url, const std::function<bool(const char *, size_t, QString &)> &sink) {
  error_.clear();
  cancelled_ = false;
  const TCurl *api = Curl();
  if (!api) {
    error_ = SafeFormat(_("The HTTP library could not be loaded: %s"), {curlLoadError});
    return false;
  }
  const auto cleanup = [api](CURL *c) { api->cleanup(c); };
  std::unique_ptr<CURL, decltype(cleanup)> handle(api->init(), cleanup);
  if (!handle) {
    error_ = _("Unknown error");
    return false;
  }
  CURL *curl = handle.get();
  TTransfer t;
  t.client = this;
  t.sink = &sink;
  t.cancel = cancel_;
  t.progress = &progress_;
  t.curl = curl;
  // Path and name are joined as plain text, so Path must be empty or end with a slash.
  // DefaultHttpSSLParams leaves Path unset and puts full paths into the names.
  if (!ssl_.Root.isEmpty() && PathIsFile(ssl_.Path + ssl_.Root)) t.rootFile = QFile::encodeName(ssl_.Path + ssl_.Root);

  char errorBuffer[CURL_ERROR_SIZE] = {};
  const QByteArray address = url.toUtf8();
  const bool https = url.startsWith(QStringLiteral("https:"), Qt::CaseInsensitive);
  api->setopt(curl, CURLOPT_URL, address.constData());
  api->setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  api->setopt(curl, CURLOPT_NOSIGNAL, 1L);
  api->setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Never from TLS back to plain text.
  api->setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  api->setopt(curl, CURLOPT_FOLLOWLOCATION, followRedirects_ ? 1L : 0L);
  api->setopt(curl, CURLOPT_MAXREDIRS, 10L);
  api->setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // Limits a stall, not the whole duration: the transfer fails after readTimeout_ seconds below
  // one byte per second.
  if (readTimeout_ > 0) {
    api->setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api->setopt(curl, CURLOPT_LOW_SPEED_TIME, long(readTimeout_));
  }
  api->setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 demands that the certificate names the host being contacted.
  api->setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  api->setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
  api->setopt(curl, CURLOPT_SSL_CTX_DATA, &t);
  const QByteArray certFile = QFile::encodeName(ssl_.Path + ssl_.Cert);
  const QByteArray keyFile = QFile::encodeName(ssl_.Path + ssl_.Key);
  if (!ssl_.Cert.isEmpty() && !ssl_.Key.isEmpty() && PathIsFile(ssl_.Path + ssl_.Cert) && PathIsFile(ssl_.Path + ssl_.Key)) {
    api->setopt(curl, CURLOPT_SSLCERT, certFile.constData());
    api->setopt(curl, CURLOPT_SSLKEY, keyFile.constData());
    if (!ssl_.CertPwd.isEmpty()) api->setopt(curl, CURLOPT_KEYPASSWD, ssl_.CertPwd.constData());
  }

  const QByteArray proxyServer = proxy_.Server.toUtf8();
  const QByteArray proxyUser = proxy_.Username.toUtf8();
  const QByteArray proxyPassword = proxy_.Password.toUtf8();
  if (proxy_.UseProxy && !proxy_.Server.isEmpty()) {
    api->setopt(curl, CURLOPT_PROXY, proxyServer.constData());
    api->setopt(curl, CURLOPT_PROXYPORT, long(proxy_.Port));
    api->setopt(curl, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
    // The empty list overrides no_proxy from the environment, so that no host bypasses the proxy.
    api->setopt(curl, CURLOPT_NOPROXY, "");
    if (!proxy_.Username.isEmpty() && !proxy_.Password.isEmpty()) {
      api->setopt(curl, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
      api->setopt(curl, CURLOPT_PROXYUSERNAME, proxyUser.constData());
      api->setopt(curl, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
    }
  } else {
    api->setopt(curl, CURLOPT_PROXY, "");  // and no proxy from the environment either
  }

  api->setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
  api->setopt(curl, CURLOPT_HEADERDATA, &t);
  api->setopt(curl, CURLOPT_WRITEFUNCTION, &OnData);
  api->setopt(curl, CURLOPT_WRITEDATA, &t);
  api->setopt(curl, CURLOPT_NOPROGRESS, 0L);
  api->setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  api->setopt(curl, CURLOPT_XFERINFODATA, &t);

  const CURLcode rc = api->perform(curl);
  // Tested before rc, because a cancel also makes perform fail.
  if (t.cancelled) {
    cancelled_ = true;
    error_ = _("The transfer was cancelled");
    return false;
  }
  if (rc == CURLE_WRITE_ERROR && !t.sinkError.isEmpty()) {
    error_ = t.sinkError;
    return false;
  }
  if (rc != CURLE_OK) {
    // The buffer starts zeroed, so an empty one means that curl gave no details.
    error_ = errorBuffer[0] ? QString::fromUtf8(errorBuffer) : QString::fromUtf8(api->strerror(rc));
    return false;
  }
  const long code = ResponseCode(curl);
  // Reached when redirects are not followed, or when a 3xx answer names no target; location then
  // stays null and the status line is shown instead.
  if (code >= 300 && code < 400) {
    char *location = nullptr;
    api->getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    error_ = SafeFormat(_("The server redirects to another address, which is not followed: %s"),
                        {location ? QString::fromUtf8(location) : t.statusLine});
    return false;
  }
  if (code >= 400 || (code != 0 && code < 200)) {
    error_ = t.statusLine.isEmpty() ? SafeFormat(_("HTTP error %d"), {int(code)}) : t.statusLine;
    return false;
  }
  return true;
}

}  // namespace arcavel
