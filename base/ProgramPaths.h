#pragma once
// Where the program and its data lie, and the user's folders it starts from.
// - Program folder: the folder of the running executable.
// - Program data folder (catalogs, language list, icons, help): the program folder in a build
//   tree (it holds "locale" or "Language.cfg" there), else ../share/arcavel/ beside it.
// - Application-data folder: $XDG_CONFIG_HOME (default ~/.config); the settings folder is
//   "Arcavel6/" below it. Task folder: "Arcavel/" in the documents folder.
// Folders returned "with delimiter" end in "/".

#include <QString>

namespace arcavel {

inline constexpr const char *kSettingsSubDir = "Arcavel6";
inline constexpr const char *kTaskSubDir = "Arcavel";

// The folder of the executable, with delimiter.
QString ProgramFolder();
// The executable's name without folder and extension.
QString ProgramName();
// The program data folder, with delimiter.
QString ProgramDataFolder();
// Fixes the program and data folders (tests, and programs embedded elsewhere); an empty text
// keeps the folder found from the executable.
void SetProgramFolders(const QString &programFolder, const QString &dataFolder);

// $XDG_CONFIG_HOME, or ~/.config; without delimiter.
QString GetAppDataPath();
// GetAppDataPath() + "/" + SubDir, created with its parents when asked; the program folder
// when the folder is unknown or cannot be created.
QString GetAppSubDir(const QString &subDir, bool create);
// The user's documents folder (XDG user folders, default ~/Documents); without delimiter.
QString GetDocumentsPath();
// Where installed programs lie ("/usr/bin"); the start of program choosers.
QString GetProgramFilesPath();
// The default settings folder ($XDG_CONFIG_HOME/Arcavel6/) and task folder
// (<documents>/Arcavel/), with delimiter; not created here.
QString DefaultSettingsFolder();
QString DefaultTaskFolder();

// "Version" (translated) + " " + Version cut to its first Parts dot-separated parts (all of
// them when Parts is 0 or less).
QString GetVersionText(const QString &version, int parts);
// GetVersionText of the program's version, or of Default when it has none.
QString GetProgramVersionText(int parts, const QString &defaultVersion);
// Title = DefName + " (" + version text + ")"; Date = the executable's file date in the
// locale's short date format. The version comes from the build; DefVersion is used only when
// the build has none. DefNotice is not shown in the title.
void GetProgramTitle(const QString &defName, const QString &defVersion, const QString &defNotice, int parts,
                     QString &title, QString &date);

// Creates a folder with its missing parents (any file name, also bytes that are not UTF-8).
bool ForceDirectories(const QString &dir);

}  // namespace arcavel
