#pragma once
// Small routines shared by the windows, the job engine and the restore, verify and cleanup runs:
// texts shown to the user, task files and their histories, the program's folders, and the names
// of task log files.

#include "base/TextFilter.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

namespace arcavel {

// Program-wide values set at start by the main program and the preferences reader.
extern QString TaskFolder;       // folder of task files in effect, with trailing "/"
extern QString SettingsDir;      // folder of the preferences file
extern QString DefaultLogFile;   // full name of the default log file
extern QString LogDirSetting;    // the preferences' log folder (empty: the settings folder)

// Texts.
// "yyyy-mm-dd hh:nn:ss"; "Invalid timestamp" below 1 or from the year 2500 on.
QString FormatTimestamp(double value);
// Date and time in the program's display formats; empty before 2000-01-01.
QString FormatDateTimeText(double value);
// " ; yyyy-mm-dd" for a positive value, else empty (a readable comment behind a stored value).
QString DateComment(double value);
// Short names of the weekdays whose bits are set (bit 0 Monday .. bit 6 Sunday), joined by ",".
QString WeekdayListText(int32_t mask);
// "%u of %u files copied (%s of %s)"; counts of 10,000 and more get thousands separators.
QString CopiedFilesText(int32_t done, int32_t total, int64_t doneBytes, int64_t totalBytes,
                        bool decimalSizes = false);
// "no ", "1st ", "2nd ", "3rd ", else the number and "th ".
QString OrdinalText(int32_t n);
// Command-line pieces the program writes: " -" + Name; " -Name:Value" (the option in double
// quotes when the value holds a blank).
QString CmdSwitch(const QString &name);
QString CmdStringOption(const QString &name, const QString &value);
QString CmdIntOption(const QString &name, int32_t value);
// "RE: " for a regular expression, then "only %s" or "all except %s"; "All files" when off.
QString FilterDescription(const TTextFilter &filter);
// The item of a comma list in which a caret after Pos characters stands (0 = the first item).
QString CommaItemAt(const QString &values, int pos);
// "Backup task", "Restore task", "Verify task" or "Cleanup task" by the extension of the first
// comma-separated name.
QString TaskKindText(const QString &names);
// "Copying", "Compressing and encrypting" ... + " of "%s" (%s) to "%s"".
QString CopyActionText(bool reverse, bool compressed, bool encrypted);
// "Directory "<dir>" not found!" for codes 2 and 3, else "Error accessing directory: "<dir>"".
QString DirErrorText(uint32_t code, const QString &dir);
// The text of a run's error status with "!".
QString TaskErrorText(int32_t status);
// 0 for an empty password, 1 (AES-128) below 16 characters, 3 (AES-256) from 16 on.
int PasswordKeyMode(const QByteArray &password);
// The file-type key of a typed extension: "" or "." gives "<ohne>", a leading "." goes.
QString ExtensionToTypeKey(const QString &ext);
// Pairs of display name and mask from "name|mask|name|mask..."; at least one pair.
std::vector<std::pair<QString, QString>> FileTypeItems(const QString &text);

// Task files and histories.
// Path placeholders expanded, a relative name taken in TaskFolder, "." + DefaultExt added
// unless the name has that extension; empty for an empty name.
QString ExpandTaskFileName(const QString &name, const QString &defaultExt);
QString DefaultZipName();
// A task name as histories store it: relative to TaskFolder when inside it.
QString TaskNameForHistory(const QString &name);
// Moves Name (in its stored form) to the top of a most-recent list; returns the stored form.
QString AddTaskToHistory(QStringList &history, const QString &name);
// Inserts Name (in its stored form) at Index (0 when negative) when Items lacks it; moves it to
// the top when present below the top and Index is negative; otherwise nothing changes.
void InsertTaskName(QStringList &items, const QString &name, int index);

// Folders.
struct TDefaultFolders {
  QString Settings;      // the configuration folder + "Arcavel6/" (not created)
  QString Documents;     // the documents folder, with trailing "/"
  QString ProgramFiles;  // the programs folder, with trailing "/"
};
TDefaultFolders GetDefaultFolders();
// The user's registry value "IniPath" of the key "Software\Arcavel6" (the settings folder the
// preferences dialog chose); Default when it is missing or empty. Registry values are INI files:
// the user's in $XDG_CONFIG_HOME/arcavel/registry.ini, with the key path as section.
QString GetIniPathFromRegistry(const QString &defaultPath);
QString UserRegistryFile();
// Copies FileName from the previous version's settings folder ("Arcavel5/" in AppData) when it
// does not exist yet; errors are ignored.
void MigrateOldSettings(const QString &appData, const QString &fileName);
// Dir (Default when empty), created with its parents; Default when it cannot be created.
QString ForceDirOrDefault(const QString &dir, const QString &defaultDir);
// The program's temporary folder with trailing "/": the per-user staging folder of mode 0700;
// the system's temporary folder when it cannot be made.
QString GetTempDir();
// The log folder with trailing "/": LogDirSetting, else SettingsDir, else the configuration
// folder.
QString GetLogDir();

// Log names.
// The destination a backup task's log name refers to with "%dest%": the task's destination
// with its path and name placeholders expanded (Volume: the first source's volume label, Count:
// the run counter); empty for an FTP destination.
QString TaskDestinationPath(const QString &destination, bool ftp, const QString &sourceVolume, int count);
// The full log file of a backup task from its task file; DefaultLogFile when it names none.
QString GetTaskLogName(const QString &taskFile);
// The log file of a restore, verify or cleanup task from key LogName of Section.
QString GetJobLogName(const QString &section, const QString &taskFile);
// A log file name from a template: "%taskname%" by the task's name (empty text when the task
// name is missing), the %evar(NAME)% forms, the log placeholders over Dest (a name beginning
// with "%dest%" without an available Dest is DefaultLogFile); with WithDir in the log folder
// unless absolute.
QString MakeLogFileName(const QString &templ, const QString &taskFile, const QString &dest, bool withDir);
inline QString MakeJobLogFileName(const QString &templ, const QString &taskFile) {
  return MakeLogFileName(templ, taskFile, QString(), false);
}
inline QString MakeBackupLogFileName(const QString &templ, const QString &taskFile, const QString &dest) {
  return MakeLogFileName(templ, taskFile, dest, false);
}
// The log a task's run writes: an empty template is the default log.
inline QString MakeLogFileNameInDir(const QString &templ, const QString &taskFile, bool withDir) {
  return templ.isEmpty() ? DefaultLogFile : MakeLogFileName(templ, taskFile, QString(), withDir);
}

}  // namespace arcavel
