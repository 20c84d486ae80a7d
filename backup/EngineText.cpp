#include "backup/EngineText.h"

#include "base/SafeFormat.h"
#include "platform/ErrorCodes.h"
#include "platform/Translate.h"

namespace arcavel {

QString SystemErrorText(uint32_t code) {
  return SystemErrorMessage(code) + SafeFormat(QStringLiteral(" (0x%.8x)"), {unsigned(code)});
}

QString FormatLogDateTime(const QDateTime &dt) {
  return dt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString TaskErrorText(int status) {
  switch (status) {
    case 1: return _("Task not found") + u'!';
    case 2: return _("Destination path not found") + u'!';
    case 3: return _("Source directory not found") + u'!';
    case 4: return _("Errors during backup") + u'!';
    case 5: return _("The backup was aborted by the user or due to an error") + u'!';
    case 6: return _("Invalid task configuration") + u'!';
    default: return _("Unexpected error") + u'!';
  }
}

QString PluralText(const QString &zero, const QString &one, const QString &pattern, int64_t n) {
  if (n == 1) return one;
  if (n == 0 && !zero.isEmpty()) return zero;
  if (n > 9999) {
    QString p = pattern;
    p.replace(QStringLiteral("%u"), QStringLiteral("%s"));
    return SafeFormat(p, {GroupThousands(QString::number(n), FormatSettings().ThousandSeparator)});
  }
  return SafeFormat(pattern, {static_cast<long long>(n)});
}

QString FormatSize(int64_t bytes, bool decimal) {
  const double base = decimal ? 1000.0 : 1024.0;
  static const char *const units[] = {"B", "kB", "MB", "GB", "TB", "PB"};
  if (bytes < int64_t(base)) return QString::number(bytes) + QStringLiteral(" B");
  double v = double(bytes);
  int u = 0;
  while (v >= base && u < 5) {
    v /= base;
    ++u;
  }
  QString num = QString::number(v, 'f', 2);
  num.replace(u'.', FormatSettings().DecimalSeparator);
  return num + u' ' + QLatin1String(units[u]);
}

QString ElapsedText(int64_t ms) {
  if (ms < 0) ms = 0;
  const int64_t s = ms / 1000;
  const int64_t h = s / 3600;
  return QStringLiteral("%1:%2:%3")
      .arg(h, 2, 10, QLatin1Char('0'))
      .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace arcavel
