/*
 * Builds the version line of the running system and asks the desktop about a screen reader. uname
 * and os-release fill a TSysVersionInfo, which FormatVersionText turns into text. A missing
 * os-release is tolerated, while a failing uname ends the chain with an empty line. The screen
 * reader query stands apart and goes over the session bus.
 */
#include "base/SysVersion.h"

#include "base/SafeFormat.h"
#include "platform/FileName.h"
#include "platform/Translate.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>

#include <sys/utsname.h>

namespace arcavel {

namespace {

// A value of os-release: shell quoting with "..." (backslash escapes), '...' or none.
QString Unquote(const QString &raw) {
  QString out;
  // Quoted and bare pieces may follow each other and are joined, so a"b c"d gives ab cd. A missing
  // closing quote takes the rest of the text.
  for (qsizetype i = 0; i < raw.size(); ++i) {
    QChar c = raw[i];
    if (c == u'"') {
      for (++i; i < raw.size() && raw[i] != u'"'; ++i) {
        if (raw[i] == u'\\' && i + 1 < raw.size()) ++i;
        out += raw[i];
      }
    } else if (c == u'\'') {
      qsizetype end = raw.indexOf(u'\'', i + 1);
      if (end < 0) end = raw.size();
      out += raw.mid(i + 1, end - i - 1);
      i = end;
    } else if (c == u'\\' && i + 1 < raw.size()) {
      out += raw[++i];
    } else {
      out += c;
    }
  }
  return out;
}

bool Is64BitArchitecture(const QString &machine) {
  // x86_64 and aarch64 carry the digits in their names; s390x is 64-bit without them.
  return machine.contains(QStringLiteral("64")) || machine == u"s390x";
}

}  // namespace

std::map<QString, QString> ReadOsRelease(const QString &path) {
  std::map<QString, QString> out;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray &rawLine : f.readAll().split('\n')) {
    QString line = QString::fromUtf8(rawLine).trimmed();
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    qsizetype eq = line.indexOf(u'=');
    // Skips lines without "=" and lines with nothing before it. A key that occurs twice keeps its
    // last value.
    if (eq <= 0) continue;
    out[line.left(eq).trimmed()] = Unquote(line.mid(eq + 1).trimmed());
  }
  return out;
}

bool GetSysVersionInfo(TSysVersionInfo &info, const QString &root) {
  utsname u;
  if (::uname(&u) != 0) return false;
  info = TSysVersionInfo();
  info.KernelRelease = QString::fromLocal8Bit(u.release);
  info.Architecture = QString::fromLocal8Bit(u.machine);
  info.Is64Bit = Is64BitArchitecture(info.Architecture);

  // The root "/" becomes an empty base, so the paths below start with a single slash.
  QString base = root.endsWith(u'/') ? root.chopped(1) : root;
  auto fields = ReadOsRelease(base + QStringLiteral("/etc/os-release"));
  if (fields.empty()) fields = ReadOsRelease(base + QStringLiteral("/usr/lib/os-release"));
  // operator[] adds an empty string for an absent key, so missing fields need no test here.
  info.DistributionId = fields[QStringLiteral("ID")];
  info.DistributionVersion = fields[QStringLiteral("VERSION_ID")];
  info.SystemName = fields[QStringLiteral("PRETTY_NAME")];
  if (info.SystemName.isEmpty()) {
    info.SystemName = (fields[QStringLiteral("NAME")] + u' ' + fields[QStringLiteral("VERSION")]).trimmed();
  }
  if (info.SystemName.isEmpty()) info.SystemName = QStringLiteral("Linux");
  return true;
}

QString FormatVersionText(const TSysVersionInfo &info) {
  QString bitness = info.Is64Bit ? _("64-bit Edition") : _("32-bit Edition");
  return SafeFormat(QStringLiteral("%s (Kernel %s, %s, %s)"),
                    {info.SystemName, info.KernelRelease, info.Architecture, bitness});
}

QString GetWindowsVersionText() {
  TSysVersionInfo info;
  if (!GetSysVersionInfo(info)) return {};
  return FormatVersionText(info);
}

bool IsScreenReaderActive() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage m = QDBusMessage::createMethodCall(
      QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  m.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("ScreenReaderEnabled")});
  // Blocks the caller for up to 2000 ms when the service does not answer.
  QDBusMessage reply = bus.call(m, QDBus::Block, 2000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  // The Get method of the Properties interface wraps its result in a variant, which must be
  // unpacked before the conversion to bool.
  return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

}  // namespace arcavel
