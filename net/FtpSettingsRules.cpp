/*
 * Turns dialog input into the values that are stored, and builds remote paths and addresses from
 * text without asking a server. The functions keep nothing between calls and hand their results
 * back by value. FtpDirLevels sends its input through NormalizeFtpDir first, while FtpRootUrl and
 * FtpNodePath leave a backslash in their input as it is.
 */
#include "net/FtpSettingsRules.h"

#include "platform/Translate.h"

#include <algorithm>

namespace arcavel {

QString PasswordMask(const QString &password) { return QString(password.size(), QChar(0x25CF)); }

QString NormalizeFtpDir(const QString &dir) {
  QString out = dir;
  out.replace(u'\\', u'/');
  return out;
}

int FtpPortForSecureMode(int oldMode, int newMode, int port) {
  // Tested first, so that mode 0 with a custom port 2121 keeps it instead of falling back to 21.
  if (oldMode == newMode) return port;
  if (newMode == 0) return 21;
  if (newMode == 3) return 990;
  return port;
}

int StoredTimeOffset(int originalMinutes, int shownHours, bool hoursChanged) {
  // An offset of -330 is shown as -5 hours, which would be written back as -300.
  return hoursChanged ? shownHours * 60 : originalMinutes;
}

// With both boxes set, upper wins.
TTextChange CaseModeFromBoxes(bool, bool upper, bool lower) {
  // Other tasks do not show the boxes; they keep the case change of the backup they read, so
  // that they find its folders and files under the names it gave them.
  if (upper) return tcUpper;
  if (lower) return tcLower;
  return tcNone;
}

QString ValueOrNewestHistory(const QString &value, const QStringList &history) {
  if (!value.isEmpty() || history.isEmpty()) return value;
  return history.first();
}

TFtpSettingsCheck CheckFtpSettings(const QString &host, const QString &user) {
  if (host.trimmed().isEmpty()) return {fcServer, _("Please specify an FTP server!")};
  if (user.trimmed().isEmpty()) return {fcUser, _("Please specify a user name!")};
  return {};
}

TFtpProxyParams ProxyOnOk(TFtpProxyParams proxy, bool useProxy) {
  if (!useProxy) proxy.Mode = fpcmNone;
  return proxy;
}

QString ProxyDisplay(const TFtpProxyParams &proxy, bool useProxy) {
  if (!useProxy || proxy.Server.isEmpty()) return {};
  return proxy.Server + u':' + QString::number(proxy.Port);
}

std::optional<int> ParseProxyPort(const QString &text) {
  bool ok = false;
  const int port = text.trimmed().toInt(&ok);
  // ok tells a typed 0, which is valid, from a text such as "21x" or an empty one, where toInt
  // gives 0 as well.
  if (!ok || port < 0 || port > 65535) return std::nullopt;
  return port;
}

QString FtpRootUrl(int secureMode, const QString &host, int port, bool ipv6, const QString &dir) {
  const QString scheme = secureMode <= 0 ? QStringLiteral("ftp") : QStringLiteral("ftps");
  const QString server = ipv6 ? u'[' + host + u']' : host;
  const QString folder = dir.startsWith(u'/') ? dir : u'/' + dir;
  return scheme + QStringLiteral("://") + server + u':' + QString::number(port) + folder;
}

QString FtpParentDir(const QString &root) {
  QString s = root;
  // Without this, "/a/b/" would be cut at its closing slash and give "/a/b". For "/a" the cut is
  // at 0 and leaves nothing, which becomes "/".
  if (s.endsWith(u'/')) s.chop(1);
  const qsizetype cut = std::max(s.lastIndexOf(u'/'), s.lastIndexOf(u'\\'));
  s = cut < 0 ? QString() : s.left(cut);
  return s.isEmpty() ? QStringLiteral("/") : s;
}

QString FtpNodePath(const QStringList &texts) {
  if (texts.isEmpty()) return {};
  QString path;
  for (qsizetype i = 0; i + 1 < texts.size(); ++i) {
    path += texts[i];
    if (!path.endsWith(u'/')) path += u'/';
  }
  return path + texts.last();
}

QStringList FtpDirLevels(const QString &dir) {
  const QString d = NormalizeFtpDir(dir);
  QStringList levels;
  QString path;
  if (d.startsWith(u'/')) {
    levels << QStringLiteral("/");
    path = QStringLiteral("/");
  }
  for (const QString &part : d.split(u'/', Qt::SkipEmptyParts)) {
    // No slash goes after the root or before the first part of a relative path; "/a//b/" gives
    // "/", "/a", "/a/b".
    path += (path.isEmpty() || path.endsWith(u'/') ? QString() : QStringLiteral("/")) + part;
    levels << path;
  }
  return levels;
}

}  // namespace arcavel
