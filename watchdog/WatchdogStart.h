#pragma once
// How the watchdog starts: its folders and defaults, its command line, loading and saving its
// settings around the monitoring run, the requests of other programs, and the run without a
// display ("arcavel-watchdog -force": monitoring with the log on stdout until SIGTERM).
//
// Errors in watchdog/: bool with `QString *error`; the window shows the text in a message box
// (TWatchdogWindow::Message, which tests take over through OnMessage).

#include "watchdog/MonitorController.h"
#include "watchdog/WatchdogSettings.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace arcavel {

struct TWatchdogOptions {
  bool Hide = false;   // "Keep running in background"
  bool Dark = false;
  bool Force = false;  // start monitoring at once
};
// Options begin with "-" and may be shortened ("-f"); they are tried in the order hide, dark,
// force, so a lone "-" is "hide". Other arguments are ignored.
TWatchdogOptions ParseWatchdogArgs(const QStringList &args);

struct TWatchdogPaths {
  QString AppPath, UserPath;  // configuration and documents folders
  QString SettingsFolder;     // with trailing "/"
  QString IniName;            // SettingsFolder + "ArcavelWatchdog.ini"
  QString JobDir;             // default folder of task files
  QString LogDir;             // the main program's log folder, else the settings folder
  QString ArcavelPath;        // the main program, or empty
  TWatchdogDefaults Defaults;
};
TWatchdogPaths WatchdogPaths();

// The list of extensions never compressed: the user's list and the built-in one, sorted,
// without duplicates.
QString DefaultNoCompressList(const QString &userList);

// Entries of the settings go into the controller (an entry whose task file is missing is kept,
// marked invalid, with its pending files), with the files the journal holds for them; the
// controller writes to that journal from then on. The rest of the settings is returned.
TWatchdogConfig LoadWatchdogSettings(TMonitorController &ctl, const TWatchdogPaths &paths);
// The controller's entries with their pending files (those of copies still going included, so
// that a process killed meanwhile loses none) and Config, written to IniName; once written, the
// controller's journal is emptied.
bool SaveWatchdogSettings(TMonitorController &ctl, const TWatchdogConfig &config, const QString &iniName,
                          QString *error = nullptr);

// Requests of other programs on the socket "arcavel-watchdog" in the runtime folder: code
// kWatchdogRequest with the text "force 1" (an immediate pass) or "force 0" (the request
// withdrawn); the answer is 1.
inline constexpr qint32 kWatchdogRequest = 4001;
inline const QString kWatchdogSocketName = QStringLiteral("arcavel-watchdog");
qint32 ServeWatchdogRequest(TMonitorController &ctl, qint32 code, const QString &text);

// The run without a display; the exit code (0 after SIGTERM, 2 without "-force" or when no task
// can be monitored, 1 when another watchdog runs for this user or no folder of the user's own
// can hold its socket).
// SetCancelHandler installs what SIGTERM and SIGINT do (run on the signal thread).
int RunWatchdogHeadless(const QStringList &args,
                        const std::function<void(std::function<void()>)> &setCancelHandler);

}  // namespace arcavel

namespace arcavel {

// The start at logon: "ArcavelWatchdog.desktop" in the user's autostart folder, starting Program
// with "-hide -force".
QString StartupEntryFile();
bool StartupEntryExists();
// 0, or the system error code of writing it.
int32_t CreateStartupEntry(const QString &program);
bool RemoveStartupEntry();

}  // namespace arcavel
