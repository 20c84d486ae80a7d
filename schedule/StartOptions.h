#pragma once
// The start options of a scheduled task or a desktop shortcut: what the wizard's settings page
// shows, made into the program's command line and read back from one. Options begin with "-";
// every other item is a task file (paths compare exactly).

#include <QString>
#include <QStringList>

namespace arcavel {

// What the started program does.
enum TArcavelAction : uint8_t { akBackup, akRestore, akCleanup, akVerify, akSchedule, akStarter, akTessoro };

struct TSchedStartOptions {
  TArcavelAction Kind = akBackup;
  bool Hide = false;
  bool Parallel = false;
  int Prompt = 1;      // 0 wait, 1 delay (close automatically), 2 quiet, 3 error, 4 silent
  int Wait = 5;        // seconds a status window waits (prompt 1 and 3)
  int ErrActions = 0;  // error-action mask
  int Priority = 0;    // 0 normal, 1 low, 2 high
  QString IniFile;
  int LogMode = 0;     // 0 as in the task, 1 short, 2 long, 3 verbose
  int EndAction = 0;   // 0 none, 1 standby, 2 hibernate, 3 logoff, 4 shutdown, 5 restart
  QStringList Tasks;   // task files as given (relative to the task folder where they lie in it)
  QString UserOptions; // options not shown here, kept as they came
  bool operator==(const TSchedStartOptions &) const = default;
};

// The option text, each item after a blank ("-force -startapp:scheduler -prompt:delay ...");
// with withIni the settings file too. The tasks are not part of it.
QString BuildStartOptions(const TSchedStartOptions &options, bool withIni);

// Reads the arguments of a start (options and task files). Task files in taskFolder become
// relative to it.
TSchedStartOptions ParseStartOptions(const QString &args, const QString &taskFolder);

// The full argument list of a start: the options, then the task files.
QStringList StartArguments(const TSchedStartOptions &options, bool withIni);

}  // namespace arcavel
