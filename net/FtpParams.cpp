/*
 * Converts FTP settings between TFtpParams and the key and value lists of an ini file, and builds
 * the server's URL from them. Loading turns the FTP section and the "Proxy" section into lists,
 * from which ReadFtpParams fills the fields, using a default where a key is missing or malformed.
 * Saving goes the other way: the FTP section is erased and written anew, while proxy keys are set
 * one by one. Passwords are encrypted on the way out and decrypted on the way in. The key names
 * and number formats of reader and writer must stay in step.
 */
#include "net/FtpParams.h"

#include "base/UnicodeIniFile.h"
#include "model/StoredPasswords.h"
#include "platform/PathQueries.h"

#include <QDateTime>

namespace arcavel {

namespace {

const QString kProxySection = QStringLiteral("Proxy");
// Counted in characters and applied before encryption, when saving; reading sets no limit.
constexpr int kMaxPassword = 64;

// Wraps only text that contains a space and doubles the quotes inside it, so that Unquoted can
// restore it.
QString Quoted(const QString &text) {
  if (!text.contains(u' ')) return text;
  return u'"' + QString(text).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

// Values written in quotes read back without them, so they do not gain a pair at every save.
QString Unquoted(const QString &text) {
  // The length test keeps a lone quote from counting as both the opening and the closing one.
  if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"')) {
    return text.mid(1, text.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
  }
  return text;
}

// Packs minutes and the flag into one number. The shift by 720 keeps offsets from -720 up
// non-negative, and bit 4096 stays free for the flag up to an offset of 3375. An offset of 120 in
// use gives 840 + 4096 = 4936; ReadFtpParams gets 4936 & 4095 = 840 and subtracts 720 to reach
// 120.
int32_t PackOffset(int32_t offset, bool use) { return (offset + 720) | (use ? 4096 : 0); }

// Typed reading of a key and value list. It holds a reference, so the list must outlive it.
class TKeys {
 public:
  explicit TKeys(const TIniValues &values) : values_(values) {}
  bool Has(const QString &key) const {
    for (const auto &[k, v] : values_)
      if (k.compare(key, Qt::CaseInsensitive) == 0) return true;
    return false;
  }
  QString Str(const QString &key, const QString &def = {}) const { return IniValue(values_, key, def); }
  // A missing, malformed or overflowing number gives the default, with no error.
  int32_t Int(const QString &key, int32_t def) const {
    bool ok = false;
    const int32_t v = Str(key).trimmed().toInt(&ok);
    return ok ? v : def;
  }
  // An empty value gives the default, a number is true unless 0, and of other texts just "true"
  // counts. "yes" is therefore false even when the default is true.
  bool Bool(const QString &key, bool def) const {
    const QString v = Str(key).trimmed();
    if (v.isEmpty()) return def;
    bool ok = false;
    const int n = v.toInt(&ok);
    if (ok) return n != 0;
    return v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
  }

 private:
  const TIniValues &values_;
};

// Overwrites the first entry whose key matches without regard to case, keeping its spelling and
// place, or appends a new one. Unrelated entries stay.
void Put(TIniValues &values, const QString &key, const QString &value) {
  for (auto &[k, v] : values) {
    if (k.compare(key, Qt::CaseInsensitive) == 0) {
      v = value;
      return;
    }
  }
  values.emplace_back(key, value);
}

QString B(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }
QString N(int64_t n) { return QString::number(n); }

TIniValues SectionValues(const TUnicodeIniFile &ini, const QString &section) {
  TIniValues out;
  for (const QString &line : ini.ReadSectionValues(section)) {
    const qsizetype eq = line.indexOf(u'=');
    // Splits at the first "=", so a value may contain more of them: "a=b=c" gives the key "a" and
    // the value "b=c". Lines with no "=" or an empty key are skipped.
    if (eq > 0) out.emplace_back(line.left(eq), line.mid(eq + 1));
  }
  return out;
}

}  // namespace

// Resets everything but the caption, which is saved first because the assignment wipes it. The
// offset becomes this computer's current one in minutes: 7200 seconds give 120.
void InitFtpParams(TFtpParams &ftpPar) {
  const QString caption = ftpPar.Caption;
  ftpPar = TFtpParams();
  ftpPar.Caption = caption;
  ftpPar.TimeOffset = QDateTime::currentDateTime().offsetFromUtc() / 60;
}

// TimeOffset and ResponseTimeOut must hold sensible values before the call, because missing
// TimeOffset and ConnTimeout keys fall back on them. Caption is not touched.
void ReadFtpParams(const TIniValues &ftp, const TIniValues &proxy, TFtpParams &p) {
  const TKeys f(ftp);
  p.Host = f.Str(QStringLiteral("Host"));
  p.Port = f.Int(QStringLiteral("Port"), 21);
  p.Username = f.Str(QStringLiteral("Username"));
  p.Password = DecryptStoredPassword(f.Str(QStringLiteral("Password")));
  p.Directory = f.Str(QStringLiteral("SubDir"));
  p.SecureMode = f.Int(QStringLiteral("UseFTPS"), 0);
  p.Passive = f.Bool(QStringLiteral("Passive"), true);
  p.ForceUtf8 = f.Bool(QStringLiteral("ForceUtf8"), false);
  p.UseIPv6 = f.Bool(QStringLiteral("UseIPv6"), false);
  p.UseOpts = f.Bool(QStringLiteral("UseOpts"), false);
  p.UseExts = f.Bool(QStringLiteral("UseExtensions"), false);
  p.UseHost = f.Bool(QStringLiteral("UseHost"), false);
  // When the key is missing, the present offset is packed and unpacked unchanged, and
  // UseTimeOffset becomes false.
  const int32_t packed = f.Int(QStringLiteral("TimeOffset"), PackOffset(p.TimeOffset, false));
  p.UseTimeOffset = (packed & 4096) != 0;
  p.TimeOffset = (packed & 4095) - 720;
  p.ConnAttempts = f.Int(QStringLiteral("Retry"), 1);
  p.ConnTimeout = f.Int(QStringLiteral("ConnTimeout"), p.ResponseTimeOut);
  // A stored 0 would leave no time at all to connect: it means the standard minute.
  if (p.ConnTimeout <= 0) p.ConnTimeout = 60000;
  p.ResponseTimeOut = f.Int(QStringLiteral("Timeout"), 60000);
  p.CertVerify = f.Int(QStringLiteral("PeerVerify"), 0);
  p.Fingerprint = f.Str(QStringLiteral("PeerFingerprint"));
  p.KeepAlive = f.Int(QStringLiteral("KeepAlive"), 0);
  p.WriteLog = f.Bool(QStringLiteral("LogFile"), false);
  const int32_t change = f.Int(QStringLiteral("ChangeNames"), 1);
  // A missing key means lower case, and numbers other than 1 and 2 mean no change. The writer
  // stores the numeric value of CaseMode, so the enum's values must agree with these numbers.
  p.CaseMode = change == 1 ? tcLower : change == 2 ? tcUpper : tcNone;
  p.InvalidChars = Unquoted(f.Str(QStringLiteral("ReplChar")));
  p.Quotes = f.Bool(QStringLiteral("Quotes"), false);
  const TKeys x(proxy);
  p.Proxy.Server = x.Str(QStringLiteral("Server"));
  p.Proxy.Port = x.Int(QStringLiteral("Port"), 2121);
  p.Proxy.Username = x.Str(QStringLiteral("Username"));
  p.Proxy.Password = DecryptStoredPassword(x.Str(QStringLiteral("Password")));
  p.Proxy.Mode = x.Int(QStringLiteral("ProxyType"), 0);
}

// Replaces the whole ftp list but merges into proxy, so entries a caller already has there
// survive.
void WriteFtpParams(const TFtpParams &p, TIniValues &ftp, TIniValues &proxy) {
  ftp = {
      {QStringLiteral("Host"), p.Host},
      {QStringLiteral("Port"), N(p.Port)},
      {QStringLiteral("Username"), p.Username},
      {QStringLiteral("Password"), EncryptStoredPassword(p.Password.left(kMaxPassword))},
      {QStringLiteral("SubDir"), p.Directory},
      {QStringLiteral("UseFTPS"), N(p.SecureMode)},
      {QStringLiteral("Passive"), B(p.Passive)},
      {QStringLiteral("ForceUtf8"), B(p.ForceUtf8)},
      {QStringLiteral("UseIPv6"), B(p.UseIPv6)},
      {QStringLiteral("UseOpts"), B(p.UseOpts)},
      {QStringLiteral("UseExtensions"), B(p.UseExts)},
      {QStringLiteral("UseHost"), B(p.UseHost)},
      {QStringLiteral("TimeOffset"), N(PackOffset(p.TimeOffset, p.UseTimeOffset))},
      {QStringLiteral("Retry"), N(p.ConnAttempts)},
      {QStringLiteral("ConnTimeout"), N(p.ConnTimeout)},
      {QStringLiteral("Timeout"), N(p.ResponseTimeOut)},
      {QStringLiteral("PeerVerify"), N(p.CertVerify)},
      {QStringLiteral("PeerFingerprint"), p.Fingerprint},
      {QStringLiteral("KeepAlive"), N(p.KeepAlive)},
      {QStringLiteral("LogFile"), B(p.WriteLog)},
      {QStringLiteral("ChangeNames"), N(static_cast<int>(p.CaseMode))},
      {QStringLiteral("ReplChar"), Quoted(p.InvalidChars)},
      {QStringLiteral("Quotes"), B(p.Quotes)},
  };
  Put(proxy, QStringLiteral("Server"), p.Proxy.Server);
  Put(proxy, QStringLiteral("Port"), N(p.Proxy.Port));
  Put(proxy, QStringLiteral("Username"), p.Proxy.Username);
  Put(proxy, QStringLiteral("Password"), EncryptStoredPassword(p.Proxy.Password.left(kMaxPassword)));
  Put(proxy, QStringLiteral("ProxyType"), N(p.Proxy.Mode));
}

void ReadFtpParams(const TUnicodeIniFile &iniFile, const QString &section, TFtpParams &ftpPar) {
  ReadFtpParams(SectionValues(iniFile, section), SectionValues(iniFile, kProxySection), ftpPar);
}

void WriteFtpParams(TUnicodeIniFile &iniFile, const QString &section, const TFtpParams &ftpPar) {
  TIniValues ftp, proxy;
  WriteFtpParams(ftpPar, ftp, proxy);
  // Erasing first removes keys that are no longer written. The "Proxy" section is not erased, so
  // its other keys are left alone.
  iniFile.EraseSection(section);
  for (const auto &[k, v] : ftp) iniFile.WriteString(section, k, v);
  for (const auto &[k, v] : proxy) iniFile.WriteString(kProxySection, k, v);
}

// A path that is not a file gives fresh defaults. For an existing file the fields are not reset
// first, so the fallbacks that ReadFtpParams takes from the structure come from the caller.
void LoadFtpParams(TFtpParams &ftpPar, const QString &taskFile) {
  if (!PathIsFile(taskFile)) {
    InitFtpParams(ftpPar);
    return;
  }
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(taskFile);
  ReadFtpParams(ini, QStringLiteral("Ftp"), ftpPar);
}

// Gives nothing without a host. User name and password are left out of the result. Any SecureMode
// above 0 selects "ftps".
QString FtpDirUrl(const TFtpParams &p, const QString &dir) {
  if (p.Host.isEmpty()) return {};
  const QString scheme = p.SecureMode <= 0 ? QStringLiteral("ftp") : QStringLiteral("ftps");
  // An IPv6 address contains colons itself, so brackets are needed to set it apart from the port.
  const QString host = p.UseIPv6 ? u'[' + p.Host + u']' : p.Host;
  return scheme + QStringLiteral("://") + host + u':' + QString::number(p.Port) +
         (dir.startsWith(u'/') ? dir : u'/' + dir);
}

QString FtpServerUrl(const TFtpParams &ftpPar) { return FtpDirUrl(ftpPar, ftpPar.Directory); }

}  // namespace arcavel
