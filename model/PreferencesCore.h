#pragma once
// What the preferences dialog changes outside the preferences record: the folder verb of the
// file managers, the user's "IniPath" value, moving the settings to a new folder and the
// restart after a change of the icon style. No windows here; questions come as callbacks.

#include "model/ArcavelSettings.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace arcavel {

// Id of the folder verb (the launcher "<id>.desktop").
inline const QString kFolderVerbId = QStringLiteral("arcavel-backup-folder");

// The verb exists for the user.
bool UserFolderVerbExists();
// A verb installed for all users (in the system's launcher folders); never written here.
bool MachineFolderVerbExists();
// Registered: removes the user's verb; otherwise creates it, starting Program with
// "-hide" and "-dir:" + the folder. Errors are not reported (as the dialog never did).
void RegisterContextMenu(bool registered, const QString &program);

// The user's "IniPath" value, empty when missing.
QString ReadIniPath();
// Stores Dir as "IniPath" (only that value is removed for an empty Dir, other values of the
// key stay) and returns the preferences file name that follows: Dir, or DefaultSettingsDir
// for an empty Dir, joined with "Arcavel.ini".
QString SetIniPath(const QString &dir, const QString &defaultSettingsDir);

// A drive identifier as stored: "?" appended when it holds none.
QString StoredDriveId(const QString &driveId);
// A file type of the no-compress list as typed into "Add": "" and "." give "<ohne>", a leading
// "." is dropped.
QString NormalizedFileType(const QString &typed);

// Moving the settings: the preferences and configuration files are copied to the names of the
// new folder. Files already there are replaced only when Overwrite (asked with the list of
// those names) agrees; copies go through a temporary name, so a failed copy leaves the old
// file there. Returns the names that could not be copied (with the reason).
struct TSettingsMove {
  QString OldIni, NewIni;  // preferences files
  QString OldCfg, NewCfg;  // shared configuration files
};
using TAskOverwrite = std::function<bool(const QStringList &existing)>;
// False when the user refused to replace existing files (nothing copied then).
bool MoveSettingsFiles(const TSettingsMove &move, const TAskOverwrite &overwrite, QStringList &errors);

// The arguments the program restarts with: the "ini" option with the preferences file when it
// came from the command line, else none.
QStringList RestartArguments(bool iniFromCommand, const QString &iniName);
// Releases the instance lock (ReleaseLock) and starts Program again with Arguments; false when
// it could not be started.
bool RestartProgram(const QString &program, const QStringList &arguments, const std::function<void()> &releaseLock);

}  // namespace arcavel
