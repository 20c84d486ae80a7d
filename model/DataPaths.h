#pragma once
// Where the companion programs (device backup, folder watchdog) find their files: the user's
// settings and documents folders, the settings folder (the program's own folder when it runs
// from a removable drive), the task folder the main program uses, and the main program.

#include <QString>
#include <QStringList>

namespace arcavel {

// AppPath: the configuration folder + "Arcavel6/" (not created); UserPath: the documents folder
// with trailing "/".
void GetDataPaths(QString &appPath, QString &userPath);

// The settings folder with trailing "/": programFolder when the program lies on a removable
// drive or there is no configuration folder; else the folder the user chose for the settings
// (registry value "IniPath"), else AppPath, created with its parents (AppPath when that fails).
QString CompanionSettingsFolder(const QString &appPath, const QString &programFolder);

// The task folder with trailing "/": the "JobDir" of [Config] in the main program's settings
// file (settingsFolder + "Arcavel.ini") when it names an existing folder, else UserPath +
// "Arcavel/"; made absolute against the current folder.
QString CompanionTaskFolder(const QString &settingsFolder, const QString &userPath);

// The system-wide settings an administrator may place (kSystemConfigFolder): the value name of
// [Paths] in "arcavel.conf", else of [Software\Arcavel6] in the older "registry.ini" that
// machines set up before still have; empty when neither names it.
inline constexpr char kSystemConfigFolder[] = "/etc/arcavel";
QString SystemConfigValue(const QString &name, const QString &folder = QString::fromLatin1(kSystemConfigFolder));

// The main program's executable: "arcavel" in programFolder, else the "Program" value of the
// system-wide settings, else "arcavel" on the PATH; empty unless the file exists.
QString GetMainProgramPath(const QString &programFolder,
                           const QString &systemConfigFolder = QString::fromLatin1(kSystemConfigFolder));

// Chooses the interface language as the main program does, before the first text is shown:
// "-lang:<code>" of Args, else LangID of the shared "Arcavel.cfg" in the settings folder,
// else the user's locale (LANGUAGE, LANG ...).
void InitProgramLanguage(const QStringList &args);

}  // namespace arcavel
