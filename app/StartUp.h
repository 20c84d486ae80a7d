#pragma once
// Start-up of arcavel without a window: the pre-scan, elevation, language, the command line,
// the preferences, and the start dispatcher's decision. Returns the process exit code.

#include <QString>
#include <QStringList>

namespace arcavel {

// The preferences file that a start uses: the settings folder + "Arcavel.ini", or what "ini"
// (or "portable") named: a bare name is a file in the settings folder (".ini" added when it has
// no dot), a path ending in "/" is a folder, and ".ini" is added unless the name has it.
QString ResolveIniName(const QString &given, const QString &settingsFolder);

// True when no display can be reached (no window can be shown).
bool NoDisplay();

// The whole program run after the application object exists. Args: the command line without
// the program name.
int RunArcavel(const QStringList &args);

}  // namespace arcavel
