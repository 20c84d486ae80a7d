#pragma once
// How the device program starts: its folders, its command line, the device list and task
// loading that the window and the unattended run share, and the unattended run itself.
//
// Exit codes of an unattended run ("portavel <task> -force"): 0 done, 1 task file missing,
// 2 device missing or not ready, 4 ended with errors, 5 cancelled, 6 invalid task.

#include "backup/RunLauncher.h"
#include "base/UserPrompts.h"
#include "portavel/DeviceRun.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace arcavel {

struct TPortavelOptions {
  QString TaskName;  // full path of the task file, or empty
  bool Force = false;
  bool Close = false;
  bool Dark = false;
};

struct TPortavelPaths {
  QString AppPath, UserPath;  // configuration and documents folders (GetDataPaths)
  QString SettingsFolder;     // with trailing "/"
  QString TaskFolder;         // with trailing "/"
  QString IniName;            // SettingsFolder + "Portavel.ini"
  QString ArcavelPath;        // the main program, or empty
};

TPortavelPaths PortavelPaths();

// Options begin with "-" (abbreviations of "dark", "close", "force", tried in that order; a lone
// "-" is "dark"); any other argument names the task: path placeholders expanded, a relative
// name taken in the task folder, ".dbj" added unless it has that extension. The last one wins.
TPortavelOptions ParsePortavelArgs(const QStringList &args, const QString &taskFolder);

// The log file of an unattended run: settings folder + "portavel-" + the task's file name with
// the extension "log".
QString PortavelLogFile(const QString &settingsFolder, const QString &taskName);
// Writes the log lines as UTF-8 with a byte-order mark; false with the message on failure.
bool SavePortavelLog(const QString &fileName, const QStringList &lines, QString *error);

using TLogSink = std::function<void(const QString &text, int indent)>;

// Lists the devices into the log: "Loading device list", then the count line. The count.
int LogDeviceList(TPortableDeviceManager &manager, const TLogSink &log);
// Reads the device's objects into the log ("Selected: ...", the object and folder counts, the
// folders that failed). False when the device shows no more than its device object (locked or
// not ready, or the walk was cancelled: cancel, when given and true, ends it early).
bool ReadDeviceContent(TPortableDevice &device, const TLogSink &log,
                       const std::function<void(int count)> &objectCount = {},
                       const std::function<bool()> &cancel = {});
// The question of a device that is not ready; true: try again.
bool AskDeviceNotReady(IUserPrompts &prompts, const QString &deviceName);
// Object indexes of the task's folders that the device still has, in the task's order; missing
// (when given) gets the folders it lacks.
std::vector<int> TaskFolderIndexes(TPortableDeviceContent &content, const QStringList &dirs, QStringList *missing = nullptr);

// The frame of an unattended run around the copy.
QString RunStartLine(const QDateTime &start, const QString &taskName);
QString RunEndLine(const QDateTime &start, const QDateTime &end);
// "Portavel - 64-bit (Version x.y.z.w)", the first log line of a run that ends by itself.
QString PortavelHeader();

// Starts a device copy through the launcher (the window and the unattended run alike): the run
// follows the launched run's control and writes its status lines; the end's exit code is the
// run's (TDeviceExitCode), its status text the count of files copied. control: as the
// launcher takes it (empty: a new one); it is the run's one cancel source.
std::shared_ptr<TLaunchedRun> LaunchDeviceRun(TRunLauncher &launcher, std::shared_ptr<TDeviceRun> run,
                                              std::vector<int> folders, const QString &taskName,
                                              std::shared_ptr<TRunControl> control = {});

// Installs (or, with an empty function, removes) what a termination signal does.
using TSetCancelHandler = std::function<void(std::function<void()>)>;

// The unattended run without a display: task loaded, device opened, copy run, log file
// written. The exit code.
int RunPortavelHeadless(const QStringList &args, const TSetCancelHandler &setCancelHandler);

}  // namespace arcavel
