#include "net/UpdateCheck.h"

#include "base/SafeFormat.h"
#include "platform/FileName.h"
#include "platform/Translate.h"

#include <QRegularExpression>

#include <chrono>

namespace arcavel {

namespace {

// "arcavel_6.1.0-1_amd64.deb": the package name, a version (Debian's characters, beginning with a
// digit) and the architecture; the architecture, or nothing when name is no such package.
QString PackageArchitecture(const QString &name) {
  static const QRegularExpression package(QStringLiteral("^arcavel_[0-9][A-Za-z0-9.+~-]*_([a-z0-9]+)\\.deb$"));
  const QRegularExpressionMatch m = package.match(name);
  return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace

bool IsEarlierUpdatePackage(const QString &name, const QString &download) {
  const QString arch = PackageArchitecture(name);
  return !arch.isEmpty() && name != download && arch == PackageArchitecture(download);
}

namespace {

// The numbers of a version text, padded with 0 to parts numbers.
std::vector<qlonglong> VersionParts(const QString &version, int parts) {
  std::vector<qlonglong> out;
  QString rest = version;
  while (int(out.size()) < parts && !rest.isEmpty()) {
    const qsizetype dot = rest.indexOf(u'.');
    QString part = dot < 0 ? rest : rest.left(dot);
    rest = dot < 0 ? QString() : rest.mid(dot + 1);
    qsizetype lead = 0;
    while (lead < part.size() && part.at(lead) == u' ') ++lead;
    bool ok = false;
    const qlonglong v = part.mid(lead).toLongLong(&ok);
    out.push_back(ok && v >= 0 ? v : 0);
  }
  out.resize(size_t(std::max(parts, 0)), 0);
  return out;
}

QString NoServerText() { return _("No update server is configured"); }


// The version and location files are a line or two: more than this is no such file.
constexpr qsizetype kMaxUpdateFileBytes = 4096;

// The update folder is reached over https only: a plain address lets anyone on the way offer
// a version and, through the location file, a download.
bool RefusedAddress(const QString &url, QString &error) {
  if (url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) return false;
  error = SafeFormat(_("The update server is reached over https only: \"%s\""), {url});
  return true;
}

// The body of url, at most kMaxUpdateFileBytes long; false with error otherwise.
bool GetSmallFile(TExtHttp &http, const QString &url, QByteArray &body, QString &error) {
  body.clear();
  const bool ok = http.Get(url, [&body](const char *data, size_t size, QString &why) {
    if (body.size() + qsizetype(size) > kMaxUpdateFileBytes) {
      why = SafeFormat(_("The file on the update server is larger than %u bytes"), {unsigned(kMaxUpdateFileBytes)});
      return false;
    }
    body.append(data, qsizetype(size));
    return true;
  });
  if (!ok) {
    error = http.ErrorMessage();
    body.clear();
  }
  return ok;
}

TExtHttp &Configure(TExtHttp &http, const TUpdateRequest &request, const std::atomic<bool> *cancel) {
  http.SetProxy(request.Proxy);
  http.SetReadTimeout(request.ReadTimeout);
  http.SetFollowRedirects(true);
  http.SetCancel(cancel);
  return http;
}

}  // namespace

bool IsNewerVersion(const QString &first, const QString &second, int parts) {
  return VersionParts(first, parts) < VersionParts(second, parts);
}

QStringList UpdateFileItems(const QByteArray &text) {
  QString line;
  for (const QChar c : QString::fromUtf8(text)) {
    if (c == u'\r')
      line += u'|';
    else if (c.unicode() >= 32 && c.unicode() != 127)
      line += c;
  }
  return line.split(u'|');
}

bool ParseLocationFile(const QByteArray &text, const QString &serverFolder, TDownloadLocation &location,
                       QString &errorMsg) {
  location = {};
  const QStringList items = UpdateFileItems(text);
  QString folder = serverFolder;
  QString name = items.value(0).trimmed();
  if (items.size() > 1 && !items.at(1).trimmed().isEmpty()) {
    folder = name;
    name = items.at(1).trimmed();
    // A download found over https is fetched over https: a plain folder would hand the setup
    // program and its digest to anybody on the way.
    const auto https = QLatin1String("https://");
    if (serverFolder.startsWith(https, Qt::CaseInsensitive) && !folder.startsWith(https, Qt::CaseInsensitive)) {
      errorMsg = _("The location file names a folder that is not reached over https");
      return false;
    }
  }
  // The name becomes a local file name: only its last component counts.
  name = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
  if (!IsSafeOutsideName(name)) {
    errorMsg = _("The location file names no setup program");
    return false;
  }
  location.Name = name;
  location.Url = folder + name;
  return true;
}

TUpdateResult CheckForUpdate(const TUpdateRequest &request, const std::atomic<bool> *cancel) {
  TUpdateResult r;
  r.Version = request.Version;
  r.ShowFault = request.ShowFault;
  if (request.Url.isEmpty()) {
    r.ErrorMessage = NoServerText();
    return r;
  }
  if (RefusedAddress(request.Url, r.ErrorMessage)) return r;
  TExtHttp http(request.Ssl);
  QByteArray text;
  if (GetSmallFile(Configure(http, request, cancel), request.Url + request.VerName, text, r.ErrorMessage) &&
      !text.isEmpty()) {
    const QString offered = UpdateFileItems(text).value(0);
    if (IsNewerVersion(request.Version, offered, request.Level)) {
      r.Status = usAvail;
      r.Version = offered;
    } else {
      r.Status = usNotAvail;
    }
  }
  if (cancel && cancel->load()) r.Status = usCancel;
  return r;
}

bool GetDownloadInfo(const TUpdateRequest &request, const QString &altUrl, TDownloadLocation &location,
                     QString &errorMsg) {
  location = {};
  if (request.Url.isEmpty()) {
    errorMsg = NoServerText();
    return false;
  }
  const QString address = ChangeUrlExt(altUrl.isEmpty() ? request.Url + request.VerName : altUrl, QStringLiteral(".loc"));
  if (RefusedAddress(address, errorMsg)) return false;
  TExtHttp http(request.Ssl);
  QByteArray text;
  if (!GetSmallFile(Configure(http, request, nullptr), address, text, errorMsg)) return false;
  return ParseLocationFile(text, request.Url, location, errorMsg);
}

TUpdateThread::TUpdateThread(TUpdateRequest request, std::function<void(const TUpdateResult &)> onDone,
                             const TUpdateBusyFlag *busy)
    : request_(std::move(request)) {
  thread_ = std::thread([this, onDone = std::move(onDone), busy] {
    const TUpdateResult result = CheckForUpdate(request_, &cancelled_);
    if (busy) busy->WaitClear();
    if (onDone) onDone(result);
    std::lock_guard lock(mutex_);
    done_ = true;
    ended_.notify_all();
  });
}

TUpdateThread::~TUpdateThread() {
  if (thread_.joinable()) thread_.join();
}

bool TUpdateThread::Wait(int timeoutMs) {
  std::unique_lock lock(mutex_);
  return ended_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return done_; });
}

}  // namespace arcavel
