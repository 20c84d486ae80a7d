#pragma once
// The check a scheduled task's service runs before its programs (ExecCondition=): what systemd
// timers cannot say themselves (every N days or weeks, start and end boundaries, "only with a
// network") is decided here from the definition in the unit.

#include <QString>

namespace arcavel {

// Whether a network interface other than the loopback is up.
bool NetworkIsUp(const QString &sysClassNet = QStringLiteral("/sys/class/net"));

// "arcavel -schedcheck <service unit>": 0 when the task may start now, 1 when this start is to
// be skipped, 255 when the unit cannot be read (systemd then reports a failed start).
int RunScheduleGuard(const QString &unitName, const QString &unitFolder = {});

}  // namespace arcavel
