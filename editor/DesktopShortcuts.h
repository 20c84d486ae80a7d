#pragma once
// Desktop launchers that start one backup task or several: their names, their command lines,
// and the response file ("scopt") that takes a list of tasks too long for one command line.
// Launchers are .desktop files (base/ShellServices); options begin with "-".

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace arcavel {

class IUserPrompts;

// What the shortcut dialog returns.
struct TShortcutChoice {
  QString Name;         // the launcher's name (without extension, or a full path)
  QString Description;
  QString Options;      // start options, each after a blank (" -prompt:delay ...")
  bool RunAsAdmin = false;
  int Schedule = -1;    // >= 0: start that schedule ("#n") instead of the task
};

// The choices of the desktop-shortcut dialog that its start options carry.
struct TShortcutOptions {
  // "Status window": 0 not visible, 1 close automatically, 2 always wait for prompt, 3 wait for
  // prompt only on errors, 4 show only on errors.
  int Status = 1;
  bool NoSplash = true;          // "No splash screen"
  bool Parallel = false;         // "Parallel processing of tasks"
  bool ActionChangeable = true;  // "Action changeable by user"
  // "Action after backup": empty none, else "standby", "hibernate", "logoff", "restart",
  // "shutdown", "lockdown" or "hybrid".
  QString Action;
  int ErrorActions = 0;  // "Action handling on errors" (a mask; 0 none)
  QString Other;         // options the dialog does not show, kept as they came (" -x:1 ...")
  bool operator==(const TShortcutOptions &) const = default;
};
// Reads an option text (abbreviations of the names are accepted).
TShortcutOptions ParseShortcutOptions(const QString &options);
// The option text: prompt, parallel, hide, noaction, the action, erractions, then the others.
QString BuildShortcutOptions(const TShortcutOptions &o);

// "Arcavel-Bu-" + the task file's name without folder and extension.
QString TaskShortcutName(const QString &taskFile);
// "Backup: " + the names of the task files without folder and extension, separated by ", ".
QString TaskShortcutDescription(const QStringList &taskFiles);
// Folder + "/" + Name + "." + Ext (always appended unless Name already ends with it); a Name
// that is absolute is the full path.
QString ShortcutFile(const QString &folder, const QString &name, const QString &ext);

// One task: the task file (quoted as needed) or "#" + the schedule, then " -force" and the options.
QString SingleTaskArguments(const QString &taskFile, int schedule, const QString &options);

// Several tasks: the task files, " -force" and the options; from 1024 characters on they go to
// a response file instead (one item per line) and the arguments name it ("@" + path).
struct TMultiArguments {
  QString Arguments;
  QString ResponseFile;      // empty: no response file
  QStringList ResponseItems;
};
TMultiArguments MultiTaskArguments(const QStringList &taskFiles, const QString &options, const QString &taskFolder,
                                   const QString &name);
// The response file's text: UTF-8 with a byte-order mark, one item per line, CR LF.
QByteArray ResponseFileText(const QStringList &items);

// Writes the launcher (asking "Replace existing desktop shortcut "%s"?" when it exists) and the
// response file when there is one; errors are shown. True when the launcher was written.
bool WriteTaskShortcut(const QString &linkFile, const QString &program, const QString &workDir,
                       const TShortcutChoice &choice, const TMultiArguments &args, IUserPrompts &prompts);

}  // namespace arcavel
