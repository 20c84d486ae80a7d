/*
 * Puts together the launcher's name, path and arguments as text and leaves the writing to
 * CreateShellLink, whose result is passed back unchanged.
 */
#include "portavel/DeviceShortcut.h"

#include "base/ShellServices.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"


namespace arcavel {

QString DeviceShortcutName(const QString &taskName) {
  return QStringLiteral("Arcavel-Portavel-") + BaseNameOfPath(taskName);
}

QString TaskShortcutFile(const QString &desktopDir, const QString &taskName) {
  QString dir = desktopDir;
  while (dir.size() > 1 && dir.endsWith(u'/')) dir.chop(1);
  return dir + u'/' + DeviceShortcutName(taskName) + QLatin1String(kShellLinkExtension);
}

int32_t CreateTaskShortcut(const QString &linkFile, const QString &program, const QString &taskName,
                           const QString &taskFolder) {
  QString quoted = taskName;
  // The task name sits inside one pair of quotes, so a quote within it is doubled: my "big" task
  // becomes "my ""big"" task" -f.
  quoted.replace(u'"', QStringLiteral("\"\""));
  return CreateShellLink(linkFile, program, u'"' + quoted + QStringLiteral("\" -f"), taskFolder,
                         _("Device backup: ") + BaseNameOfPath(taskName), false);
}

}  // namespace arcavel
