#pragma once
// The desktop launcher of a device task: "Arcavel-Portavel-<task name>.desktop" on the desktop,
// starting the program with the task and "-f". The extension is always added, also to task
// names that hold a dot ("phone.backup").

#include <QString>

#include <cstdint>

namespace arcavel {

// "Arcavel-Portavel-" + the task file's name without folder and extension.
QString DeviceShortcutName(const QString &taskName);
// desktopDir + "/" + DeviceShortcutName + ".desktop".
QString TaskShortcutFile(const QString &desktopDir, const QString &taskName);
// Writes the launcher; 0 or an error result (HRESULT form).
int32_t CreateTaskShortcut(const QString &linkFile, const QString &program, const QString &taskName,
                           const QString &taskFolder);

}  // namespace arcavel
