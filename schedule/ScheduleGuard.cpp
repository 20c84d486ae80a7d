/*
 * Decides from the text of a service unit whether a scheduled start may go ahead. The unit is
 * parsed into a task definition, which ScheduledStartAllowed then judges with the local time and
 * the network state.
 */
#include "schedule/ScheduleGuard.h"

#include "platform/Clock.h"
#include "schedule/SystemdUnits.h"
#include "schedule/TaskScheduler.h"

#include <QDir>
#include <QFile>

namespace arcavel {

bool NetworkIsUp(const QString &sysClassNet) {
  for (const QString &name : QDir(sysClassNet).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
    if (name == QStringLiteral("lo")) continue;
    // Only the exact state "up" counts; an interface reporting "unknown" does not.
    QFile state(sysClassNet + u'/' + name + QStringLiteral("/operstate"));
    if (state.open(QIODevice::ReadOnly) && state.readAll().trimmed() == "up") return true;
  }
  return false;
}

int RunScheduleGuard(const QString &unitName, const QString &unitFolder) {
  // A unit name is a file name in the unit folder, never a path.
  if (unitName.isEmpty() || unitName.contains(u'/')) return 255;
  QFile f((unitFolder.isEmpty() ? TTaskScheduler::UserUnitFolder() : unitFolder) + u'/' + unitName);
  if (!f.open(QIODevice::ReadOnly)) return 255;
  const std::optional<TTaskDefinition> task = ParseServiceUnit(QString::fromUtf8(f.readAll()));
  if (!task) return 255;
  // Interfaces are looked at only for a task that demands a network; for others it counts as
  // present.
  const bool network = !task->Settings.RunOnlyIfNetwork || NetworkIsUp();
  return ScheduledStartAllowed(*task, Clock().NowLocal(), network) ? 0 : 1;
}

}  // namespace arcavel
