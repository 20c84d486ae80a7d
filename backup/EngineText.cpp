#include "backup/EngineText.h"

#include "base/SafeFormat.h"
#include "platform/ErrorCodes.h"
#include "platform/Translate.h"

namespace arcavel {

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
