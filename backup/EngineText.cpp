#include "backup/EngineText.h"

#include "base/SafeFormat.h"
#include "platform/ErrorCodes.h"
#include "platform/Translate.h"

namespace arcavel {

QString FormatLogDateTime(const QDateTime &dt) {
  return dt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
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

QString LinkedFolderNote(uint32_t code, const QString &link) {
  if (code != ERROR_CANT_RESOLVE_FILENAME || link.isEmpty()) return QString();
  return QStringLiteral(" (") + SafeFormat(_("Symbolic link: \"%s\""), {link}) + u')';
}

QString CopiedText(const QString &rel, const QString &detail, bool verified) {
  return SafeFormat(verified ? _("Copied and verified: \"%s\" %s") : _("Copied: \"%s\" %s"), {rel, detail});
}

}  // namespace arcavel
