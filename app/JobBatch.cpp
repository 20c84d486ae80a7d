#include "app/JobBatch.h"

#include "base/StrUtils.h"

namespace arcavel {

QStringList JobTaskPaths(const QStringList &args, const QString &taskFolder, const QString &extension) {
  QStringList out;
  for (const QString &arg : args) {
    QString rest = arg;
    while (!rest.isEmpty()) {
      const QString item = ReadNextQuotedItem(rest, u',', u'"').trimmed();
      if (!item.isEmpty()) out << TaskArgumentPath(item, taskFolder, extension);
    }
  }
  return out;
}

}  // namespace arcavel
