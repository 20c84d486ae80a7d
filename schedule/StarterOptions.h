#pragma once
// The start options of a starter task (a scheduled task that starts backup groups): the groups
// chosen, the action after the backups, terminating programs first, locking the screen, a log
// and the settings folder of another user. Read from and written to the option text the
// scheduled task passes.

#include <QString>
#include <QStringList>

namespace arcavel {

struct TStarterOptions {
  QStringList Configs;      // the chosen groups
  // 0 none, 1 prompt, 2 standby, 3 hibernate, 4 logoff, 5 shutdown, 6 restart.
  int Action = 0;
  bool Terminate = false;   // "Terminate all running programs before starting backups"
  bool LockScreen = false;  // "Lock screen during backup"
  bool WriteLog = false;    // "Write log file"
  QString IniPath;          // settings and logs of another user; empty: the default
  int ErrorActions = 0;
  bool operator==(const TStarterOptions &) const = default;
};

// Reads an option text; items without "-" or "/" choose groups (those of Available only);
// "lockscreen" counts only where the box is offered.
TStarterOptions ParseStarterOptions(const QString &options, const QStringList &available, bool lockScreenOffered);
// "-force", then ini, logmode, lockscreen, the action (with "term" after an end action) and
// erractions. The groups are not part of it.
QString BuildStarterOptions(const TStarterOptions &o);
// The whole text the dialog returns: each chosen group (quoted when it holds a blank), a blank,
// then BuildStarterOptions.
QString StarterCommandLine(const TStarterOptions &o);

}  // namespace arcavel
