#include "net/ExtFtp.h"

#include "base/FileMask.h"
#include "base/SafeFormat.h"
#include "model/DestNames.h"
#include "platform/Translate.h"
#include "platform/DirectorySearch.h"
#include "platform/FileAttributes.h"
#include "platform/PathQueries.h"
#include "platform/FileName.h"
#include "platform/Streams.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace arcavel {

namespace {

constexpr int kRetryPauseMs = 200;
constexpr int64_t kChunk = 256 * 1024;

bool IsLoss(const ENetError &e, bool timeouts) {
  return e.IsConnectionLoss() || (timeouts && e.Kind() == nekTimeout);
}

// Keep-alive probes on the control connection for the length of one transfer attempt.
class TTransferKeepAlive {
 public:
  TTransferKeepAlive(TNetSocket &control, bool on) : control_(on ? &control : nullptr) {
    if (control_) control_->SetKeepAlive(true);
  }
  ~TTransferKeepAlive() {
    if (control_) control_->SetKeepAlive(false);
  }
  TTransferKeepAlive(const TTransferKeepAlive &) = delete;
  TTransferKeepAlive &operator=(const TTransferKeepAlive &) = delete;

 private:
  TNetSocket *control_;
};

QString OneLine(QString text) {
  return text.replace(QStringLiteral("\r\n"), QString()).remove(u'\r').remove(u'\n').trimmed();
}

}  // namespace

int SerialNumberToInt(const QString &serial) {
  QString hex = serial;
  hex.remove(u':');
  bool ok = false;
  const qulonglong value = hex.toULongLong(&ok, 16);
  if (!ok || hex.size() > 8) return 0;
  return static_cast<int>(static_cast<uint32_t>(value));
}

TExtFtp::TExtFtp(QStringList tlsFolders)
    : tlsFolders_(tlsFolders.isEmpty() ? DefaultTlsFileFolders() : std::move(tlsFolders)),
      canUseTls_(arcavel::CanUseTls()),
      cancel_(std::make_shared<TNetCancel>()) {
  certInfo_.ValidUntil = QDateTime::currentDateTime();
}

TExtFtp::~TExtFtp() { Disconnect(); }

void TExtFtp::SetParams(const TFtpParams &p) {
  secureMode_ = p.SecureMode;
  host_ = p.Host;
  port_ = static_cast<uint16_t>(p.Port);
  passive_ = p.Passive;
  forceUtf8_ = p.ForceUtf8;
  useKeepAlive_ = p.KeepAlive != 0;
  useIPv6_ = p.UseIPv6;
  useOpts_ = p.UseOpts;
  useExts_ = p.UseExts;
  useHost_ = p.UseHost;
  user_ = p.Username;
  verifyPeerMode_ = p.CertVerify;
  peerFingerprint_ = p.Fingerprint;
  SetWriteLogFile(p.WriteLog);
  caseMode_ = p.CaseMode;
  quotes_ = p.Quotes;
  replaceChars_ = p.InvalidChars;
  timeOffset_ = p.UseTimeOffset ? p.TimeOffset : 0;
  connTimeout_ = p.ConnTimeout > 0 ? p.ConnTimeout : 60000;
  responseTimeout_ = p.ResponseTimeOut > 0 ? p.ResponseTimeOut : 60000;
}

void TExtFtp::SetWriteLogFile(bool on) {
  std::lock_guard lock(logMutex_);
  writeLog_ = on;
  if (!on) logFile_.reset();
}

void TExtFtp::SetTempDir(const QString &dir) { tempDir_ = dir.isEmpty() || dir.endsWith(u'/') ? dir : dir + u'/'; }

void TExtFtp::Log(const QString &prefix, const QString &text) {
  std::lock_guard lock(logMutex_);
  if (!writeLog_ || logname_.isEmpty()) return;
  if (!logFile_) {
    logFile_ = std::make_unique<QFile>(logname_);
    // Never through a link in the last component, never a FIFO.
    const int fd = OpenRegularFile(FileNameToBytes(logname_), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0644);
    if (fd < 0 || !logFile_->open(fd, QIODevice::Append | QIODevice::WriteOnly, logFile_->AutoCloseHandle)) {
      if (fd >= 0) ::close(fd);
      logFile_.reset();
      return;
    }
    logFile_->write("\r\n" + QByteArray(46, '=') + "\r\n");
  }
  const QString line = prefix + u' ' + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) +
                       QStringLiteral(": ") + text + QStringLiteral("\r\n");
  logFile_->write(line.toUtf8());
  logFile_->flush();
}

void TExtFtp::LogReconnect() { LogError(SafeFormat(_("Trying to reconnect - %s"), {error_})); }

bool TExtFtp::PauseBeforeRetry() {
  if (Cancelled()) return false;
  pollfd fd{cancel_->Fd(), POLLIN, 0};
  ::poll(&fd, 1, kRetryPauseMs);  // the pause ends early on a cancel
  return !Cancelled();
}

void TExtFtp::Cancel() {
  aborted_.store(true);
  cancel_->Set();
}

void TExtFtp::ResetCancel() {
  cancel_->Reset();
  aborted_.store(false);
}

bool TExtFtp::Cancelled() const { return cancel_->IsSet(); }

void TExtFtp::SetLastError(const QString &text) {
  if (error_.isEmpty()) error_ = OneLine(text);
}

QString TExtFtp::TakeLastError() {
  QString out = error_.isEmpty() ? SafeFormat(_("Last FTP response: %s"), {LastResponseString()})
                                 : SafeFormat(_("Reported error: %s"), {error_});
  error_.clear();
  return out;
}

QString TExtFtp::LastResponseString() const {
  QString out = QString::number(lastReply_.Code);
  if (!lastReply_.Lines.isEmpty()) out += u' ' + lastReply_.Lines.first();
  if (!error_.isEmpty() && !out.contains(error_, Qt::CaseInsensitive)) out += QStringLiteral(" (") + error_ + u')';
  return out;
}

QString TExtFtp::ServerName() const {
  const QString scheme = canUseTls_ ? QStringLiteral("ftps") : QStringLiteral("ftp");
  const QString host = useIPv6_ ? u'[' + host_ + u']' : host_;
  return scheme + QStringLiteral("://") + host + u':' + QString::number(port_);
}

bool TExtFtp::IsSecure() const { return control_ && control_->IsSecure(); }
QString TExtFtp::TlsVersion() const { return control_ ? control_->ProtocolVersion() : QString(); }

bool TExtFtp::Connected() const {
  return !silent_ && control_ && control_->Socket().IsOpen() && !control_->Socket().PeerClosed();
}

void TExtFtp::Disconnect() {
  if (control_) {
    try {
      if (control_->Socket().IsOpen() && lines_) {
        lines_->SetTimeout(1000);
        lines_->SendLine(QStringLiteral("QUIT"));
        lines_->ReadReply();
      }
    } catch (const std::exception &) {
      // the session ends either way
    }
    control_->Close(1000);
  }
  lines_.reset();
  control_.reset();
}

void TExtFtp::RecordError(const std::exception &e) {
  if (auto *ex = dynamic_cast<const Exception *>(&e)) {
    SetLastError(ex->Message());
  } else {
    SetLastError(_("Unknown/unspecified error"));
  }
}

// ---------------------------------------------------------------- commands

TNetReply TExtFtp::ReadReply() {
  TNetReply reply;
  try {
    reply = lines_->ReadReply();
  } catch (const ENetError &e) {
    if (e.Kind() == nekTimeout) silent_ = true;
    throw;
  }
  // A preliminary 1xx to a command that is not a transfer (a 120 greeting) is followed by the reply.
  lastReply_ = reply;
  return reply;
}

TNetReply TExtFtp::Send(const QString &command) {
  if (!lines_ || !Connected()) throw ENetError(nekClosed, _("FTP connection lost!"));
  lines_->DiscardBuffered();
  lines_->SendLine(command);
  return ReadReply();
}

TNetReply TExtFtp::Expect(const QString &command, std::initializer_list<int> codes) {
  TNetReply reply = Send(command);
  for (int code : codes) {
    if (reply.Code == code) return reply;
  }
  throw EFtpReplyError(reply);
}

TNetReply TExtFtp::StatusQuery() {
  try {
    TNetReply reply = Send(QStringLiteral("STAT"));
    if (reply.Code == 211 || reply.Code == 212 || reply.Code == 213 || reply.Code == 500) return reply;
  } catch (const Exception &) {
  }
  return {};
}

bool TExtFtp::HasFeature(const QString &name) const {
  for (const QString &f : features_) {
    if (f.trimmed().section(u' ', 0, 0).compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// ---------------------------------------------------------------- connecting

bool TExtFtp::DecideCertificate(const TPeerCertificate &cert) {
  fingerprint_ = cert.Fingerprint;
  certInfo_.Server = ServerName();
  certInfo_.Version = cert.Version;
  certInfo_.SerialNumber = SerialNumberToInt(cert.SerialNumber);
  certInfo_.Issuer = cert.Issuer;
  certInfo_.Fingerprint = cert.Fingerprint;
  certInfo_.ValidUntil = cert.ValidUntil.toLocalTime();
  bool accept = true;
  if (!acceptedFingerprint_.isEmpty()) {
    // A reconnect talks only to the server whose certificate was accepted first.
    accept = cert.Fingerprint.compare(acceptedFingerprint_, Qt::CaseInsensitive) == 0;
  } else if (verifying_ && verifyPeerMode_ == 2) {
    accept = cert.Fingerprint.compare(peerFingerprint_.trimmed(), Qt::CaseInsensitive) == 0;
  } else if (verifying_ && verifyPeerMode_ > 0) {
    accept = confirmCert_ && confirmCert_(certInfo_);
  }
  if (accept && verifying_ && verifyPeerMode_ > 0) acceptedFingerprint_ = cert.Fingerprint;
  return accept;
}

void TExtFtp::ConnectOnce() {
  Disconnect();
  const bool viaProxy = proxy_.Mode != fpcmNone;
  if (viaProxy && (proxy_.Mode < fpcmUserSite || proxy_.Mode > fpcmUserHostFireWallID)) {
    // Never fall back to a direct connection the user did not choose.
    throw EFtpReplyError(TNetReply{0, {_("Unknown FTP proxy type") + u' ' + QString::number(proxy_.Mode)}});
  }
  auto socket = std::make_unique<TNetSocket>(cancel_);
  socket->Connect(viaProxy ? proxy_.Server : host_, viaProxy ? static_cast<uint16_t>(proxy_.Port) : port_,
                  connTimeout_, useIPv6_ ? ipV6 : ipAny);
  control_ = std::make_unique<TTlsChannel>(std::move(socket));
  lines_ = std::make_unique<TLineChannel>(*control_);
  lines_->SetTimeout(responseTimeout_);
  lines_->SetUtf8(false);
  lines_->SetLog([this](char dir, const QString &line) {
    Log(dir == 'S' ? QStringLiteral("Sent") : QStringLiteral("Recv"), line);
  });
  features_.clear();
  dataSession_.reset();
  const bool wantTls = canUseTls_ && secureMode_ > 0;
  if (wantTls && !tls_) {
    TTlsSettings settings;
    settings.MinVersion = tlsMin_;
    settings.MaxVersion = tlsMax_;
    settings.FileFolders = tlsFolders_;
    tls_ = TTlsContext::Create(settings);
  }
  auto decide = [this](const TPeerCertificate &cert) { return DecideCertificate(cert); };
  const QString serverName = viaProxy ? proxy_.Server : host_;
  if (wantTls && secureMode_ >= 3) control_->StartTls(tls_, serverName, connTimeout_, decide);
  TNetReply greeting = ReadReply();
  // "Service ready in a while" a few times, not for ever.
  for (int waits = 0; greeting.Code == 120 && waits < 5; ++waits) greeting = ReadReply();
  if (greeting.Code != 220) throw EFtpReplyError(greeting);
  greeting_ = greeting.FirstLine();
  welcome_ = greeting.Lines;
  if (wantTls && secureMode_ < 3) {
    const TNetReply auth = Send(QStringLiteral("AUTH TLS"));
    if (auth.Code == 234) {
      control_->StartTls(tls_, serverName, connTimeout_, decide);
    } else if (secureMode_ == 2) {
      throw EFtpReplyError(auth);  // TLS required: never log in in plain text
    }
  }
  if (useHost_ && !viaProxy) {
    const TNetReply host = Send(QStringLiteral("HOST ") + host_);
    if (host.Class() != 2 && host.Code != 500 && host.Code != 502 && host.Class() != 5) throw EFtpReplyError(host);
  }
  Login();
  if (control_->IsSecure()) {
    Send(QStringLiteral("PBSZ 0"));
    Expect(QStringLiteral("PROT P"), {200});
  }
  const TNetReply feat = Send(QStringLiteral("FEAT"));
  if (feat.Code == 211) {
    for (int i = 1; i + 1 < feat.Lines.size(); ++i) features_ << feat.Lines[i].trimmed();
  }
  const bool serverUtf8 = HasFeature(QStringLiteral("UTF8"));
  if (forceUtf8_ || (useOpts_ && serverUtf8)) {
    if (useOpts_) {
      const TNetReply opts = Send(QStringLiteral("OPTS UTF8 ON"));
      if (opts.Class() != 2) {
        // Refused: the session goes on; some servers want the older form.
        LogError(SafeFormat(_("OPTS UTF8 ON refused: %s"), {opts.Text()}));
        Send(QStringLiteral("OPTS UTF-8 NLST"));
      }
    }
    encoding_ = feUtf8;
  } else {
    encoding_ = serverUtf8 ? feUtf8 : fe8Bit;
  }
  lines_->SetUtf8(encoding_ == feUtf8);
  Expect(QStringLiteral("TYPE I"), {200});
  AskServerZone();
}

bool TExtFtp::ReportsUtc() const {
  // Servers that set times with MFMT, or announce the zone form, report UTC.
  if (HasFeature(QStringLiteral("MFMT"))) return true;
  for (const QString &f : features_) {
    if (f.trimmed().toUpper().startsWith(QLatin1String("MDTM YYYYMMDDHHMMSS[+-TZ]"))) return true;
  }
  return greeting_.startsWith(QLatin1String("Serv-U "), Qt::CaseInsensitive) ||
         greeting_.startsWith(QLatin1String("BPFTP Server "), Qt::CaseInsensitive);
}

void TExtFtp::AskServerZone() {
  serverZone_.reset();
  if (ReportsUtc()) return;
  // Only servers that list ZONE among their SITE commands are asked ("SITE PSWD;SET;ZONE").
  bool offered = false;
  for (const QString &f : features_) {
    const QString line = f.trimmed();
    if (line.section(u' ', 0, 0).compare(QLatin1String("SITE"), Qt::CaseInsensitive) != 0) continue;
    static const QRegularExpression separators(QStringLiteral("[;,\\s]+"));
    offered = line.mid(4).split(separators, Qt::SkipEmptyParts).contains(QStringLiteral("ZONE"), Qt::CaseInsensitive);
  }
  if (!offered) return;
  const TNetReply reply = Send(QStringLiteral("SITE ZONE"));
  // "210 UTC-300": the server's clock runs that many minutes off UTC.
  static const QRegularExpression zone(QStringLiteral("UTC\\s*([+-]?\\d{1,4})\\b"), QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = zone.match(reply.FirstLine());
  if (reply.Code == 210 && m.hasMatch() && std::abs(m.captured(1).toInt()) <= 24 * 60) serverZone_ = m.captured(1).toInt();
}

void TExtFtp::Login() {
  const bool proxyLogin = !proxy_.Username.isEmpty();
  const QString hostPort = port_ == 21 ? host_ : host_ + u':' + QString::number(port_);
  auto login = [this](const QString &user, const QString &pass, const QString &account) {
    TNetReply reply = Send(QStringLiteral("USER ") + user);
    if (reply.Code == 331) reply = Send(QStringLiteral("PASS ") + pass);
    if (reply.Code == 332 && !account.isEmpty()) reply = Send(QStringLiteral("ACCT ") + account);
    if (reply.Code != 230 && reply.Code != 202) throw EFtpReplyError(reply);
  };
  switch (proxy_.Mode) {
    case fpcmNone: login(user_, password_, {}); break;
    case fpcmUserSite: login(user_ + u'@' + hostPort, password_, {}); break;
    case fpcmSite:
      login(proxy_.Username, proxy_.Password, {});
      Expect(QStringLiteral("SITE ") + hostPort, {200, 220, 230, 250});
      login(user_, password_, {});
      break;
    case fpcmOpen:
      if (proxyLogin) login(proxy_.Username, proxy_.Password, {});
      Expect(QStringLiteral("OPEN ") + hostPort, {200, 220, 230, 250});
      login(user_, password_, {});
      break;
    case fpcmUserPass:
      login(user_ + u'@' + proxy_.Username + u'@' + host_, password_ + u'@' + proxy_.Password, {});
      break;
    case fpcmTransparent:
      login(proxy_.Username, proxy_.Password, {});
      login(user_, password_, {});
      break;
    case fpcmUserHostFireWallID:
      login(user_ + u'@' + hostPort + u' ' + proxy_.Username, password_, proxy_.Password);
      break;
    default: throw EFtpReplyError(TNetReply{0, {_("Unknown FTP proxy type") + u' ' + QString::number(proxy_.Mode)}});
  }
}

bool TExtFtp::DoConnect(int nRepeat, bool verify) {
  error_.clear();
  Log(QStringLiteral("Stat"), SafeFormat(_("Connection to FTP server: %s:%u"), {host_, unsigned(port_)}));
  validListing_ = false;
  verifying_ = verify;
  silent_ = false;
  int attempts = std::max(1, nRepeat);
  for (;;) {
    try {
      ConnectOnce();
      break;
    } catch (const std::exception &e) {
      RecordError(e);
      const auto *net = dynamic_cast<const ENetError *>(&e);
      Disconnect();
      // A refused certificate or a cancel is final; so is a server that refuses the login, and
      // one that took the connection and said nothing for the whole time-out (stopped): another
      // try would only wait as long again.
      const bool final = (net && (net->Kind() == nekCertificate || net->Kind() == nekCancelled ||
                                  net->Kind() == nekTimeout)) ||
                         dynamic_cast<const EFtpReplyError *>(&e) != nullptr;
      if (--attempts <= 0 || final || !PauseBeforeRetry()) {
        LogError(SafeFormat(_("Reported error: %s"), {error_}));
        return false;
      }
      error_.clear();
    }
  }
  QString dir;
  if (!ReadCurrentDir(dir)) return false;
  loginDir_ = dir;
  currentDir_ = dir;
  return true;
}

bool TExtFtp::ReConnect(const QString &dirIn, bool check, bool updateList) {
  // A server that stayed silent for the whole time-out is taken as gone: the operations after
  // it fail at once instead of waiting as long again each.
  if (silent_) return false;
  if (check && Connected()) return true;
  // A copy: callers pass the current folder, which the login resets to the login folder.
  const QString dir = dirIn;
  Disconnect();
  if (!DoConnect(3, verifying_)) return false;
  // A reconnect counts only once the session is back in its folder, so a retried command
  // never acts in the login folder instead.
  if (!dir.isEmpty() && !ChangeToDir(dir)) return false;
  if (updateList) GetFileList();
  return true;
}

// ---------------------------------------------------------------- names

QString TExtFtp::ModifyName(const QString &name) const {
  return ChangeTextCase(EscapeFtpChars(name, replaceChars_), caseMode_);
}

QString TExtFtp::RetrieveName(const QString &name) const { return UnescapeFtpChars(name, replaceChars_); }

QString TExtFtp::MakeQuotedPath(const QString &name) const {
  if (!quotes_ || !name.contains(u' ')) return name;
  return u'"' + QString(name).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

QString TExtFtp::NameProblem(const QString &name) {
  for (QChar c : name) {
    const char16_t u = c.unicode();
    // A line break would end the command and begin another; no listing gives such a name back.
    if (u < 0x20 || u == 0x7F) return _("The name holds a line break or another control character");
  }
  // A name that already looks like a replaced character ("a%003Ab.txt" where ":" is replaced)
  // would be read back as another name, the one whose server form it is.
  if (const QString back = UnescapeFtpChars(EscapeFtpChars(name, replaceChars_), replaceChars_); back != name)
    return SafeFormat(_("The FTP server's form of the name is read back as \"%s\""), {back});
  if (!lines_) return {};
  if (!lines_->CanEncode(ModifyName(name)))
    return _("The FTP server does not take UTF-8 names, and the name has characters outside its code page");
  if (FileNameHasRawBytes(name) && !RawNamesKept())
    return _("The FTP server does not keep names that are not valid UTF-8");
  return {};
}

bool TExtFtp::RawNamesKept() {
  if (rawNamesKept_) return *rawNamesKept_;
  // A folder of a unique name with one byte that is no UTF-8, made in the current folder: the
  // server keeps such names when its listing gives the same bytes back. What it made of the
  // name otherwise is removed by the name it lists.
  static std::atomic<unsigned> probes{0};
  const QString stem =
      QStringLiteral(".~arcavel-probe-%1-%2-").arg(QCoreApplication::applicationPid()).arg(probes++);
  const QString probe = stem + QChar(char16_t(0xDCFF));
  validListing_ = false;
  try {
    const TNetReply made = Send(QStringLiteral("MKD ") + MakeQuotedPath(probe));
    bool kept = false;
    if (made.Class() == 2) {
      for (const TFtpFileInfo &e : FreshListing()) {
        if (!e.FileName.startsWith(stem)) continue;
        if (e.FileName == probe) kept = true;
        Send(QStringLiteral("RMD ") + MakeQuotedPath(e.FileName));
      }
    }
    validListing_ = false;
    rawNamesKept_ = kept;
    LogError(kept ? QStringLiteral("Names that are not UTF-8 are kept by the server")
                  : QStringLiteral("Names that are not UTF-8 are not kept by the server: ") + made.Text());
    return kept;
  } catch (const std::exception &e) {
    // Asked again next time: a lost connection tells nothing about the server.
    validListing_ = false;
    RecordError(e);
    return false;
  }
}

// ---------------------------------------------------------------- retry scheme

bool TExtFtp::Retrying(const std::function<void()> &attempt, bool updateList, bool timeouts) {
  for (int reconnects = 0;; ++reconnects) {
    try {
      attempt();
      return true;
    } catch (const ENetError &e) {
      RecordError(e);
      if (e.Kind() == nekTimeout) silent_ = true;
      if (!IsLoss(e, timeouts) || silent_ || reconnects >= kMaxReconnects || aborted_.load()) return false;
    } catch (const std::exception &e) {
      RecordError(e);
      return false;
    }
    LogReconnect();
    if (!PauseBeforeRetry() || !ReConnect(currentDir_, false, updateList)) return false;
  }
}

// ---------------------------------------------------------------- data connections

std::unique_ptr<TTlsChannel> TExtFtp::OpenData() {
  // A session given up (a failed reconnect) has no control connection to open data beside.
  if (!control_) throw ENetError(nekClosed, _("FTP connection lost!"));
  auto socket = std::make_unique<TNetSocket>(cancel_);
  const bool ipv6 = control_->Socket().IsIPv6();
  if (passive_) {
    uint16_t dataPort = 0;
    if (useExts_ || ipv6) {
      dataPort = ParseEpsvPort(Expect(QStringLiteral("EPSV"), {229}).FirstLine());
    } else {
      dataPort = ParsePasvPort(Expect(QStringLiteral("PASV"), {227}).FirstLine());
    }
    if (dataPort == 0) throw EFtpReplyError(lastReply_);
    // The address a server names may be private or wrong behind NAT: the data connection
    // goes to the peer of the control connection.
    socket->Connect(control_->Socket().PeerAddress(), dataPort, connTimeout_);
    return std::make_unique<TTlsChannel>(std::move(socket));
  }
  socket->Listen(control_->Socket().LocalAddress());
  const QString address = socket->LocalAddress();
  const uint16_t port = socket->LocalPort();
  if (useExts_ || ipv6) {
    Expect(QStringLiteral("EPRT |%1|%2|%3|").arg(ipv6 ? 2 : 1).arg(address).arg(port), {200});
  } else {
    Expect(QStringLiteral("PORT %1,%2,%3").arg(QString(address).replace(u'.', u',')).arg(port / 256).arg(port % 256), {200});
  }
  return std::make_unique<TTlsChannel>(std::move(socket));
}

void TExtFtp::StartDataTls(TTlsChannel &data) {
  if (!passive_) data.Socket().Accept(responseTimeout_);
  if (!control_->IsSecure()) return;
  // Data connections resume the control session; a full handshake must show the same server.
  const QString expected = fingerprint_;
  data.StartTls(tls_, proxy_.Mode != fpcmNone ? proxy_.Server : host_, responseTimeout_,
                [expected](const TPeerCertificate &cert) {
                  return expected.isEmpty() || cert.Fingerprint.compare(expected, Qt::CaseInsensitive) == 0;
                },
                dataSession_ ? dataSession_ : control_->Session());
  // Servers that take each ticket once (stateful caches) need a fresh one per connection.
  if (data.SessionReused()) data.AwaitFreshSession(std::min(responseTimeout_, 2000));
}

void TExtFtp::CloseData(TTlsChannel &data) {
  data.Close(responseTimeout_);
  if (TTlsSession fresh = data.FreshSession()) dataSession_ = std::move(fresh);
}

QByteArray TExtFtp::ReadListingData(bool mlsd) {
  auto data = OpenData();
  const TNetReply start = Send(mlsd ? QStringLiteral("MLSD") : QStringLiteral("LIST"));
  if (start.Class() != 1) throw EFtpReplyError(start);
  StartDataTls(*data);
  QByteArray bytes;
  char buffer[16384];
  for (;;) {
    const size_t n = data->ReadSome(buffer, sizeof buffer, responseTimeout_);
    if (n == 0) break;
    bytes.append(buffer, static_cast<qsizetype>(n));
  }
  CloseData(*data);
  const TNetReply done = ReadReply();
  if (done.Class() != 2) throw EFtpReplyError(done);
  return bytes;
}

std::vector<TFtpFileInfo> TExtFtp::FreshListing() {
  const bool mlsd = HasFeature(QStringLiteral("MLST"));
  const QByteArray bytes = ReadListingData(mlsd);
  // Names as the session carries them: in UTF-8 byte for byte, so a name that is no UTF-8 is
  // found under the name it was sent as.
  const QString text = lines_->Decode(bytes);
  auto entries = ParseListing(text, mlsd ? lfMlsd : lfList, QDateTime::currentDateTimeUtc());
  // Some servers describe a link to a folder in MLSD by its target ("type=dir"); a walk that
  // entered it would read, and a cleanup delete, outside the folder it was given. Their LIST
  // still shows the link: it is asked whenever MLSD shows a folder.
  if (mlsd && std::any_of(entries.begin(), entries.end(), [](const TFtpFileInfo &e) { return e.IsDir && !e.IsLink; })) {
    QSet<QString> links;
    for (const TFtpFileInfo &e : ParseListing(lines_->Decode(ReadListingData(false)), lfList, QDateTime::currentDateTimeUtc()))
      if (e.IsLink) links.insert(e.FileName);
    for (TFtpFileInfo &e : entries)
      if (e.IsDir && links.contains(e.FileName)) {
        e.IsDir = false;
        e.IsLink = true;
      }
  }
  for (TFtpFileInfo &entry : entries) entry.Name = RetrieveName(entry.FileName);
  // A decoded name must still be a plain name of this folder.
  std::erase_if(entries, [](const TFtpFileInfo &e) { return !IsSafeListedName(e.Name); });
  return entries;
}

bool TExtFtp::ReadListing() {
  if (validListing_) return true;
  const bool ok = Retrying([&] { listing_ = FreshListing(); }, false, true);
  validListing_ = ok;
  return ok;
}

// ---------------------------------------------------------------- folders

bool TExtFtp::GetFileList(TFileList &list) {
  if (!ReadListing()) return false;
  list.clear();
  for (const TFtpFileInfo &e : listing_) {
    if (!e.IsDir) list.push_back(e);
  }
  return true;
}

bool TExtFtp::GetDirList(TDirectoryList &list) {
  if (!ReadListing()) return false;
  list.clear();
  for (const TFtpFileInfo &e : listing_) {
    if (e.IsDir) list.push_back(e);
  }
  return true;
}

const TFtpFileInfo *TExtFtp::Find(const TFileList &list, const QString &name) const {
  // The lists hold the local form; a name is found by its local form or its remote one.
  const QString remote = ModifyName(name);
  for (const TFtpFileInfo &e : list) {
    if (e.Name == name || e.FileName == remote) return &e;
  }
  return nullptr;
}

bool TExtFtp::FtpFileExists(const QString &name) { return GetFileList() && Find(fileList_, name) != nullptr; }

bool TExtFtp::FtpDirExists(const QString &name) {
  TDirectoryList dirs;
  return GetDirList(dirs) && Find(dirs, name) != nullptr;
}

int64_t TExtFtp::GetSize(const QString &name) const {
  const TFtpFileInfo *e = Find(fileList_, name);
  return e ? e->Size : 0;
}

void TExtFtp::FtpChangeDir(const QString &name) {
  validListing_ = false;
  QString mapped = ModifyName(name);
  // The case change never alters the login folder.
  if (!loginDir_.isEmpty() && loginDir_ != QLatin1String("/") && mapped.startsWith(loginDir_, Qt::CaseInsensitive)) {
    mapped = loginDir_ + mapped.mid(loginDir_.size());
  }
  Expect(QStringLiteral("CWD ") + MakeQuotedPath(mapped), {200, 250, 257});
}

bool TExtFtp::ChangeToDir(const QString &name) {
  if (name.isEmpty()) return true;
  bool result = false;
  try {
    FtpChangeDir(name);
    result = true;
  } catch (const ENetError &e) {
    RecordError(e);
    if (e.IsConnectionLoss() && !Cancelled()) {
      LogReconnect();
      if (PauseBeforeRetry() && DoConnect(1, verifying_)) {
        try {
          if (!IsAbsoluteFtpPath(name) && !currentDir_.isEmpty()) FtpChangeDir(currentDir_);
          FtpChangeDir(name);
          result = true;
        } catch (const std::exception &again) {
          RecordError(again);
        }
      }
    }
  } catch (const std::exception &e) {
    RecordError(e);
  }
  changeDirResponse_ = lastReply_.Text();
  if (!result) return false;
  if (lastReply_.Code == 250 || lastReply_.Code == 200) {
    const QString line = lastReply_.FirstLine();
    QString dir;
    if (line.contains(u'"')) {
      dir = ParseQuotedPath(line);
    } else if (line.contains(u'/')) {
      dir = line.mid(line.indexOf(u'/')).section(u' ', 0, 0);
    }
    dir = dir.trimmed();
    if (!dir.isEmpty()) {
      currentDir_ = RetrieveName(dir);
    } else if (IsAbsoluteFtpPath(name)) {
      currentDir_ = name;
    } else {
      QString read;
      result = ReadCurrentDir(read);
      if (result) currentDir_ = read;
    }
  } else {
    LogError(SafeFormat(_("Reported error: %s"), {error_}));
  }
  return result;
}

bool TExtFtp::ChangeOneDirUp() {
  validListing_ = false;
  try {
    Expect(QStringLiteral("CDUP"), {200, 250});
  } catch (const std::exception &e) {
    RecordError(e);
    changeDirResponse_ = lastReply_.Text();
    return false;
  }
  changeDirResponse_ = lastReply_.Text();
  currentDir_ = GetCurrentDir();
  return true;
}

bool TExtFtp::ReadCurrentDir(QString &dir) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      const TNetReply reply = Expect(QStringLiteral("PWD"), {257});
      dir = RetrieveName(ParseQuotedPath(reply.FirstLine()));
      return true;
    } catch (const ENetError &e) {
      RecordError(e);
      if (!e.IsConnectionLoss() || !PauseBeforeRetry()) return false;
    } catch (const std::exception &e) {
      RecordError(e);
      return false;
    }
  }
  return false;
}

QString TExtFtp::GetCurrentDir() {
  QString dir;
  if (ReadCurrentDir(dir)) return dir;
  LogReconnect();
  if (!PauseBeforeRetry() || !ReConnect(currentDir_, false, true) || !ReadCurrentDir(dir)) return {};
  return dir;
}

int TExtFtp::ChangeToNewDir(const QString &name) {
  if (name.isEmpty()) return 0;
  if (ChangeToDir(name)) return 0;
  if (Cancelled()) return -1;
  QString enter = name;
  try {
    const TNetReply reply = Send(QStringLiteral("MKD ") + MakeQuotedPath(ModifyName(name)));
    error_.clear();
    changeDirResponse_ = reply.Text();
    if (reply.Code != 257 && reply.Code != 250 && reply.Code != 200) {
      SetLastError(reply.Text());
    } else {
      const QString made = ParseQuotedPath(reply.FirstLine());
      if (!made.isEmpty() && !made.contains(QChar(0xFFFD)) && made.startsWith(currentDir_, Qt::CaseInsensitive)) {
        enter = RetrieveName(made);
      }
    }
  } catch (const std::exception &e) {
    RecordError(e);
  }
  return ChangeToDir(enter) ? 1 : -1;
}

QString TExtFtp::DirOfReply() const {
  if (lastReply_.Code != 250 && lastReply_.Code != 200 && lastReply_.Code != 257) return {};
  const QString line = lastReply_.FirstLine();
  return line.contains(u'"') ? RetrieveName(ParseQuotedPath(line).trimmed()) : QString();
}

bool TExtFtp::ForceDir(const QString &dirName, bool missing) {
  dCount_ = 0;
  createdLast_ = false;
  madeDirs_.clear();
  bool result = true;
  // A trailing "/" names the same folder and adds no level.
  QString name = dirName;
  while (name.size() > 1 && name.endsWith(u'/')) name.chop(1);
  if (name.isEmpty()) return true;
  // The folder the server says it entered; asked for when it does not say.
  const auto entered = [this] {
    const QString dir = DirOfReply();
    currentDir_ = dir.isEmpty() ? GetCurrentDir() : dir;
  };
  if (!missing || !name.startsWith(u'/')) {
    try {
      FtpChangeDir(name);
      dCount_ = static_cast<int>(name.mid(1).count(u'/')) + 1;
      entered();
      return true;
    } catch (const std::exception &e) {
      if (Cancelled()) return false;
    }
  }
  // Mostly only the last level or a few are missing: the whole path is made at once, else the
  // missing levels by their whole paths from the deepest one the server takes (one command
  // each, no walk through the levels); level by level only when that fails.
  if (name.startsWith(u'/') && name.size() > 1) {
    try {
      const auto make = [this](const QString &path) {
        const TNetReply made = Send(QStringLiteral("MKD ") + MakeQuotedPath(ModifyName(path)));
        const bool ok = made.Code == 257 || made.Code == 250 || made.Code == 200;
        if (ok) madeDirs_ << path;
        return ok;
      };
      QStringList below;  // the levels to make once their parent stands, deepest last
      QString path = name;
      bool made = false;
      for (int level = 0; level < 64 && path.size() > 1; ++level) {
        if ((made = make(path))) break;
        below.prepend(path);
        path = path.left(path.lastIndexOf(u'/'));
      }
      if (made) {
        for (const QString &level : std::as_const(below)) {
          if (!(made = make(level))) break;
        }
      }
      if (made) {
        FtpChangeDir(name);
        dCount_ = static_cast<int>(name.mid(1).count(u'/')) + 1;
        createdLast_ = true;
        entered();
        return true;
      }
    } catch (const std::exception &e) {
      if (Cancelled()) return false;
    }
    error_.clear();
  }
  bool fixedPoint = false;
  QStringList parts = name.split(u'/');
  if (loginDir_.size() > 1 && name.startsWith(loginDir_ + u'/', Qt::CaseInsensitive)) {
    try {
      Expect(QStringLiteral("CWD ") + MakeQuotedPath(loginDir_), {200, 250});
    } catch (const std::exception &e) {
      RecordError(e);
      currentDir_ = GetCurrentDir();
      return false;
    }
    parts = name.mid(loginDir_.size() + 1).split(u'/');
    fixedPoint = true;
  } else if (name.startsWith(u'/')) {
    parts.removeFirst();
    if (!parts.isEmpty()) parts.first().prepend(u'/');
    fixedPoint = true;
  }
  for (const QString &part : parts) {
    if (part.isEmpty()) continue;
    const int made = ChangeToNewDir(part);
    if (made < 0) {
      result = false;
      break;
    }
    createdLast_ = made == 1;
    ++dCount_;
  }
  if (fixedPoint) dCount_ = 0;
  currentDir_ = GetCurrentDir();
  return result;
}

bool TExtFtp::ForceDirUp() {
  validListing_ = false;
  for (int i = 0; i < dCount_; ++i) {
    try {
      Expect(QStringLiteral("CDUP"), {200, 250});
    } catch (const std::exception &e) {
      RecordError(e);
      return false;
    }
  }
  dCount_ = 0;
  currentDir_ = GetCurrentDir();
  return true;
}

bool TExtFtp::SetRemoteDir(const QString &dir) {
  const bool ok = ForceDir(dir);
  validListing_ = false;
  return ok;
}

bool TExtFtp::DeleteDir(const QString &name) {
  validListing_ = false;
  try {
    Expect(QStringLiteral("RMD ") + MakeQuotedPath(ModifyName(name)), {250, 200});
    return true;
  } catch (const std::exception &e) {
    RecordError(e);
    return false;
  }
}

bool TExtFtp::DeleteFile(const QString &name, bool initListing) {
  if (initListing) validListing_ = false;
  return Retrying([&] { Expect(QStringLiteral("DELE ") + MakeQuotedPath(ModifyName(name)), {250, 200}); }, true, false);
}

int TExtFtp::DeleteExistingFile(const QString &name) {
  if (!FtpFileExists(name)) return 0;
  return DeleteFile(name, true) ? 1 : -1;
}

int TExtFtp::DeleteMatchingFiles(const QString &mask) {
  // A fresh listing: the cached one may be older than the files to delete.
  validListing_ = false;
  if (!GetFileList()) return 0;
  QStringList names;
  for (const TFtpFileInfo &e : fileList_) {
    if (MatchesMask(e.Name, mask)) names << e.Name;
  }
  for (const QString &name : names) DeleteFile(name, true);
  return static_cast<int>(names.size());
}

bool TExtFtp::RenameFile(const QString &oldName, const QString &newName, bool initListing) {
  if (initListing) validListing_ = false;
  bool reconnected = false;
  return Retrying(
      [&] {
        // It went through before the loss: the new name is listed as the server holds it (an
        // entry that differs in case only is another file and proves nothing).
        if (reconnected && GetFileList()) {
          const QString remote = ModifyName(newName);
          for (const TFtpFileInfo &e : fileList_)
            if (e.FileName == remote) return;
        }
        reconnected = true;
        Expect(QStringLiteral("RNFR ") + MakeQuotedPath(ModifyName(oldName)), {350});
        Expect(QStringLiteral("RNTO ") + MakeQuotedPath(ModifyName(newName)), {250, 200});
      },
      true, false);
}

bool TExtFtp::EnterTree(const QString &name) {
  validListing_ = false;
  const QString back = GetCurrentDir();
  if (name.isEmpty()) return true;
  try {
    FtpChangeDir(name);
    return true;
  } catch (const std::exception &e) {
    RecordError(e);
    ChangeToDir(back);
    return false;
  }
}

namespace {
// One level of a folder walk, counted while the level is walked.
struct TWalkLevel {
  explicit TWalkLevel(int &depth) : depth_(++depth) {}
  ~TWalkLevel() { --depth_; }
  TWalkLevel(const TWalkLevel &) = delete;
  TWalkLevel &operator=(const TWalkLevel &) = delete;
  int &depth_;
};
}  // namespace

QHash<QString, QString> LocalNamesByServerName(const TExtFtp &ftp, const QString &folder,
                                               QHash<QString, QStringList> *several) {
  QHash<QString, QStringList> all;
  TSearchRec rec;
  rec.WithoutArchiveBit = true;
  rec.KindOnly = true;
  uint32_t rc = FindFirst(folder + (folder.endsWith(u'/') ? QStringLiteral("*") : QStringLiteral("/*")), faAnyFile, rec);
  while (rc == 0) {
    if (rec.Name != u"." && rec.Name != u"..") all[ftp.RetrieveName(ftp.ModifyName(rec.Name))].append(rec.Name);
    rc = FindNext(rec);
  }
  FindClose(rec);
  QHash<QString, QString> names;
  const auto stored = [&ftp](const QString &n) { return ftp.ModifyName(n); };
  for (auto it = all.begin(); it != all.end(); ++it) {
    const QString keeper = it->size() == 1 ? it->front() : NameThatKeeps(*it, stored);
    names.insert(it.key(), keeper);
    if (several && it->size() > 1) {
      // The one that keeps the name first, the others in code-unit order.
      QStringList listed = *it;
      listed.removeOne(keeper);
      std::sort(listed.begin(), listed.end());
      listed.prepend(keeper);
      several->insert(it.key(), listed);
    }
  }
  return names;
}

QString FtpTooDeepText(const QString &path) {
  return SafeFormat(_("The folders on the server go deeper than %d levels (a folder that holds itself?): %s"),
                    {kMaxFtpDepth, path});
}

bool TExtFtp::DeeperWalk(const QString &name) {
  if (walkDepth_ <= kMaxFtpDepth) return true;
  const QString text = FtpTooDeepText(currentDir_ + u'/' + name);
  SetLastError(text);
  LogError(text);
  return false;
}

bool TExtFtp::DeleteTree(const QString &name, bool delRoot, int &fCount) {
  const TWalkLevel level(walkDepth_);
  if (!DeeperWalk(name)) return false;
  if (!EnterTree(name)) return false;
  bool result = true;
  std::vector<TFtpFileInfo> entries;
  try {
    entries = FreshListing();
  } catch (const std::exception &e) {
    RecordError(e);
    return false;
  }
  QStringList dirs;
  for (const TFtpFileInfo &e : entries) {
    if (Cancelled()) return false;
    if (e.IsDir && !e.IsLink) {
      dirs << e.Name;
      continue;
    }
    // Files and links alike are removed as entries: a link to a folder is never entered.
    try {
      Expect(QStringLiteral("DELE ") + MakeQuotedPath(e.FileName), {250, 200});
      ++fCount;
    } catch (const std::exception &) {
      // left for the caller's report; the rest goes on
    }
  }
  for (const QString &dir : dirs) {
    if (!result) break;
    result = DeleteTree(dir, true, fCount);
  }
  if (!name.isEmpty()) {
    try {
      Expect(QStringLiteral("CDUP"), {200, 250});
    } catch (const std::exception &e) {
      RecordError(e);
      return false;
    }
    if (result && delRoot) result = DeleteDir(name);
  }
  validListing_ = false;
  return result;
}

bool TExtFtp::DeleteEmptyDirs(const QString &name, bool delRoot, int &dCount, const TWasCanceled &wasCanceled) {
  const TWalkLevel level(walkDepth_);
  if (!DeeperWalk(name)) return false;
  if (!EnterTree(name)) return false;
  bool result = true;
  QStringList dirs;
  try {
    for (const TFtpFileInfo &e : FreshListing()) {
      // A link to a folder is never entered.
      if (e.IsDir && !e.IsLink) dirs << e.Name;
    }
  } catch (const std::exception &e) {
    RecordError(e);
    return false;
  }
  for (const QString &dir : dirs) {
    if (!result) break;
    result = DeleteEmptyDirs(dir, true, dCount, wasCanceled);
  }
  if (wasCanceled) result = !wasCanceled();
  if (!name.isEmpty()) {
    qsizetype left = 0;
    if (result) {
      try {
        left = FreshListing().size();
      } catch (const std::exception &e) {
        RecordError(e);
        result = false;
      }
    }
    try {
      Expect(QStringLiteral("CDUP"), {200, 250});
    } catch (const std::exception &e) {
      RecordError(e);
      return false;
    }
    if (result && left == 0 && delRoot) {
      result = DeleteDir(name);
      if (result) ++dCount;
    }
  }
  validListing_ = false;
  GetFileList();
  return result;
}

int TExtFtp::DirFiles(const QString &name) {
  const TWalkLevel level(walkDepth_);
  if (!DeeperWalk(name)) return 0;
  const QString back = currentDir_;
  if (!name.isEmpty()) {
    try {
      FtpChangeDir(name);
    } catch (const std::exception &e) {
      RecordError(e);
      return 0;
    }
  }
  if (!ReadListing()) return 0;
  int count = 0;
  QStringList dirs;
  for (const TFtpFileInfo &e : listing_) {
    if (!e.IsDir) {
      ++count;
    } else if (!e.IsLink) {
      dirs << e.Name;  // links to folders are counted nowhere: they may lead in a circle
    }
  }
  for (const QString &dir : dirs) count += DirFiles(dir);
  if (!name.isEmpty()) {
    validListing_ = false;
    // One level up is where a plain name was entered from; a path goes back by name.
    try {
      if (name.contains(u'/')) {
        FtpChangeDir(back);
      } else {
        Expect(QStringLiteral("CDUP"), {200, 250});
      }
    } catch (const std::exception &e) {
      RecordError(e);
    }
  }
  return count;
}

// ---------------------------------------------------------------- transfers

int TExtFtp::Transfer(bool upload, TStream &stream, const QString &name) {
  storageRefused_ = false;
  if (Cancelled()) return kFtpUserBreak;
  if (!ReConnect(currentDir_, true, false)) return Cancelled() ? kFtpUserBreak : kFtpConnect;
  aborted_.store(false);
  const int64_t start = upload ? 0 : stream.Seek(0, soCurrent);
  const QString remote = MakeQuotedPath(ModifyName(name));
  int refusals = 0, stalls = 0;
  for (int reconnects = 0;; ++reconnects) {
    int code = kFtpOk;
    bool retry = false;
    bool silentRefusal = false;
    try {
      const TTransferKeepAlive keepAlive(control_->Socket(), useKeepAlive_);
      auto data = OpenData();
      const TNetReply begin = Send((upload ? QStringLiteral("STOR ") : QStringLiteral("RETR ")) + remote);
      if (begin.Class() != 1) throw EFtpReplyError(begin);
      StartDataTls(*data);
      std::vector<char> buffer(kChunk);
      int64_t moved = 0;
      if (upload) {
        stream.Seek(0, soBeginning);
        try {
          for (;;) {
            const int64_t n = stream.Read(buffer.data(), kChunk);
            if (n <= 0) break;
            data->WriteAll(buffer.data(), static_cast<size_t>(n), responseTimeout_);
            moved += n;
            if (onWork_) onWork_(true, moved);
          }
          CloseData(*data);
        } catch (const ENetError &e) {
          // A server that ends or stops reading the data of an upload (a full disk) says why on the
          // control connection; that reply decides, not the broken data connection.
          if (e.Kind() == nekCancelled || !(e.IsConnectionLoss() || e.Kind() == nekTimeout)) throw;
          RecordError(e);
          TNetReply why;
          try {
            why = ReadReply();
          } catch (const ENetError &r) {
            // The control connection stands but the server, having dropped the data, says
            // nothing (pyftpdlib when closing the file on a full disk fails as well): that is
            // a refusal, not a lost connection to be retried until the reconnects run out.
            silentRefusal = r.Kind() == nekTimeout;
            throw e;
          } catch (const std::exception &) {
            throw e;
          }
          if (why.Class() == 4 || why.Class() == 5) throw EFtpReplyError(why);
          throw;
        }
      } else {
        // A retried download starts again where the first attempt started.
        stream.Seek(start, soBeginning);
        stream.SetSize(start);
        for (;;) {
          const size_t n = data->ReadSome(buffer.data(), buffer.size(), responseTimeout_);
          if (n == 0) break;
          stream.Write(buffer.data(), static_cast<int64_t>(n));
          moved += static_cast<int64_t>(n);
          if (onWork_) onWork_(false, moved);
        }
        CloseData(*data);
      }
      TNetReply done;
      try {
        done = ReadReply();
      } catch (const ENetError &r) {
        // No word after all the data of an upload, the control connection standing: the
        // server did not store it (see above).
        silentRefusal = upload && r.Kind() == nekTimeout;
        throw;
      }
      if (done.Class() != 2) throw EFtpReplyError(done);
      // A "226" says nothing about how much arrived: the server's size of the file decides.
      const int64_t held = ServerSize(remote);
      if (held >= 0 && held != moved) {
        SetLastError(SafeFormat(_("The FTP server holds %s bytes of the file, the transfer moved %s"),
                                {QString::number(held), QString::number(moved)}));
        return upload ? kFtpWrite : kFtpRead;
      }
      if (!upload) stream.Seek(start, soBeginning);
    } catch (const ENetError &e) {
      RecordError(e);
      if (e.Kind() == nekCancelled) {
        // The server may still answer the broken transfer, late (vsftpd sleeps out its rate
        // limit first): that answer would hold up, or be taken for, the next command's reply.
        Disconnect();
        return kFtpUserBreak;
      }
      if (e.Kind() == nekTimeout) {
        code = kFtpTimeout;
        // A stalled transfer is tried again on a new session: a relay or a server that cut the
        // session mid-transfer leaves the transfer waiting, and only the session's own replies
        // tell a silent server.
        silent_ = false;
        if (!upload && ++stalls >= 2) {
          // A download that stalled on a new session as well stalls again: the file counts as
          // failed, and the session, whose transfer the server may still hold, is closed.
          Disconnect();
          return kFtpTimeout;
        }
      } else if (e.IsConnectionLoss()) {
        code = kFtpClosed;
      } else {
        code = upload ? kFtpWrite : kFtpRead;
      }
      retry = code != (upload ? kFtpWrite : kFtpRead);
    } catch (const EFtpReplyError &e) {
      RecordError(e);
      const int reply = e.Reply().Code;
      if (reply == 425) return kFtpDataConnection;
      code = upload ? kFtpWrite : kFtpRead;
      if (upload && (reply == 452 || reply == 552)) {
        storageRefused_ = true;
        return code;
      }
      // A 4xx after the data may pass on a second try; 5xx is final; a second refusal means
      // the server will not store it.
      if (reply / 100 == 4 && ++refusals < 2) {
        retry = true;
      } else {
        storageRefused_ = upload && reply / 100 == 4;
        return code;
      }
    } catch (const std::exception &e) {
      RecordError(e);
      return upload ? kFtpWrite : kFtpRead;
    }
    if (code == kFtpOk) {
      // The control connection must still stand after the data went through.
      return ReConnect(currentDir_, true, false) ? kFtpOk : kFtpClosed;
    }
    if (silentRefusal) {
      // A reply that comes late would answer the next command: the retry starts a new session.
      silent_ = false;
      Disconnect();
      if (++refusals >= 2) {
        storageRefused_ = true;
        return Cancelled() ? kFtpUserBreak : kFtpWrite;
      }
    }
    if (!retry || aborted_.load() || reconnects >= kMaxReconnects) return Cancelled() ? kFtpUserBreak : code;
    LogReconnect();
    if (!PauseBeforeRetry()) return kFtpUserBreak;
    if (!ReConnect(currentDir_, refusals > 0, false)) return Cancelled() ? kFtpUserBreak : kFtpConnect;
  }
}

int64_t TExtFtp::ServerSize(const QString &remote) {
  try {
    if (HasFeature(QStringLiteral("SIZE"))) {
      const TNetReply r = Send(QStringLiteral("SIZE ") + remote);
      bool ok = false;
      const int64_t n = r.FirstLine().trimmed().toLongLong(&ok);
      if (r.Code == 213 && ok && n >= 0) return n;
    }
    // Without SIZE the folder's listing tells it; what the listing does not show is unknown.
    QString name = remote;
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
      name = name.mid(1, name.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    validListing_ = false;
    for (const TFtpFileInfo &e : FreshListing())
      if (!e.IsDir && e.FileName == name) return e.Size;
  } catch (const std::exception &) {
    // Not told: the transfer's own reply stands.
  }
  return -1;
}

int TExtFtp::Flush(TStream &source, const QString &destFile) { return Transfer(true, source, destFile); }

int TExtFtp::Fill(const QString &sourceFile, TStream &dest) { return Transfer(false, dest, sourceFile); }

int TExtFtp::CopyFile(const QString &sourceFile, const QString &destFile) {
  if (!EntryExists(sourceFile)) return kFtpOpen;
  if (destFile.isEmpty()) return kFtpCreate;
  try {
    TFileStream source(sourceFile, static_cast<uint16_t>(fmOpenRead | fmShareDenyNone));
    return Flush(source, destFile);
  } catch (const std::exception &e) {
    RecordError(e);
    return kFtpOpen;
  }
}

// ---------------------------------------------------------------- times

QDateTime TExtFtp::GetModTime(const QString &name, bool asGmt) {
  TNetReply reply;
  try {
    reply = Send(QStringLiteral("MDTM ") + name);
  } catch (const EFtpReplyError &) {
    return {};
  }
  if (reply.Code != 213) return {};
  const QDateTime utc = ParseFtpTime(reply.FirstLine());
  if (!utc.isValid()) return {};
  if (asGmt) return utc;
  if (ReportsUtc()) return utc.toLocalTime();
  // A server that told its zone reports its own clock.
  if (serverZone_) return utc.addSecs(-qint64(*serverZone_) * 60).toLocalTime();
  // Otherwise the server's time is taken as local time, as it stands.
  return QDateTime(utc.date(), utc.time(), Qt::LocalTime);
}

QDateTime TExtFtp::GetTimeStamp(const QString &name, bool asGmt) {
  const TFtpFileInfo *e = Find(fileList_, name);
  if (!e) return {};
  QDateTime t = asGmt ? e->ModifiedDateGMT : e->ModifiedDate;
  const bool machineListing = HasFeature(QStringLiteral("MLST")) || HasFeature(QStringLiteral("MLSD"));
  if (features_.isEmpty() || !machineListing || !t.isValid()) t = GetModTime(MakeQuotedPath(ModifyName(name)), asGmt);
  return t;
}

int TExtFtp::CheckTimeStamp(const QString &name, const QDateTime &tm, int delta, bool asGmt) {
  QDateTime fdt;
  try {
    fdt = GetTimeStamp(name, asGmt);
  } catch (const std::exception &e) {
    RecordError(e);
    return 0;
  }
  if (!fdt.isValid()) return 0;
  const QDateTime t = asGmt ? tm.toUTC() : tm;
  if (t.addSecs(-delta) > fdt) return 1;
  if (fdt > t.addSecs(delta)) return 3;
  return 2;
}

bool TExtFtp::SetTimeStamp(const QString &name, const QDateTime &time, bool useGmt) {
  const QString remote = MakeQuotedPath(ModifyName(name));
  try {
    if (HasFeature(QStringLiteral("MFMT"))) {
      // MFMT takes UTC; a local time is converted with the zone rules of its own date.
      const QDateTime utc = useGmt ? time.toUTC() : time.addSecs(qint64(timeOffset_) * 60).toUTC();
      Expect(QStringLiteral("MFMT ") + FormatFtpTime(utc) + u' ' + remote, {213, 200, 250});
    } else {
      QDateTime server = useGmt ? time.toLocalTime() : time.addSecs(qint64(timeOffset_) * 60);
      // A server that told its zone takes its own clock's time.
      if (serverZone_) server = server.toUTC().addSecs(qint64(*serverZone_) * 60);
      Expect(QStringLiteral("MDTM ") + server.toString(QStringLiteral("yyyyMMddHHmmss")) + u' ' + remote, {213, 200, 250});
    }
    return true;
  } catch (const std::exception &e) {
    RecordError(e);
    return false;
  }
}

}  // namespace arcavel
