/*
 * Decides by dates alone whether an update check is due, and which version it compares with.
 */
#include "app/UpdateSchedule.h"

#include "net/UpdateCheck.h"

#include <limits>

namespace arcavel {

TUpdateDue UpdateCheckDue(int updateDay, const QDate &lastCheck, const QDate &today) {
  TUpdateDue r;
  const qint64 n = lastCheck.isValid() ? lastCheck.daysTo(today) : std::numeric_limits<qint64>::max();
  const int d = today.dayOfWeek();
  r.Due = (d == updateDay && n >= 7) || n > 7;
  if (r.Due) {
    // Goes back to the latest check day: on Wednesday (3) with check day Monday (1), (3 - 1 + 7) %
    // 7 = 2 days.
    const int back = updateDay >= 1 && updateDay <= 7 ? (d - updateDay + 7) % 7 : 0;
    r.SavedLastCheck = today.addDays(-back);
  }
  return r;
}

int DrawUpdateDay(const std::function<int(int bound)> &random) { return random(7) % 7 + 1; }

QString VersionToCompare(const QString &running, const QString &lastChecked) {
  if (!lastChecked.isEmpty() && !IsNewerVersion(lastChecked, running, 4)) return lastChecked;
  return running;
}

}  // namespace arcavel
