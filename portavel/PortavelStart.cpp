/*
 * Holds the steps that the window and the run without a display share, and that second run itself.
 * Arguments and folders become options and paths, the device's content is read and logged, the
 * task's folder paths are turned into indexes of that content, and a launcher carries out the
 * copy. Log texts leave through a function given by the caller, so the same steps serve a text
 * field and standard output. RunPortavelHeadless strings the steps together and turns their
 * failures into exit codes.
 */
#include "portavel/PortavelStart.h"

#include "backup/ProgressModel.h"
#include "base/PathUtils.h"
#include "base/ProgramPaths.h"
#include "base/SafeFormat.h"
#include "base/StrUtils.h"
#include "model/DataPaths.h"
#include "model/Placeholders.h"
#include "platform/Clock.h"
#include "platform/ErrorCodes.h"
#include "platform/SafeWrite.h"
#include "platform/Translate.h"
#include "portavel/DeviceTaskFile.h"
#include "platform/PathQueries.h"

#include <QLocale>

#include <cstdio>
#include <mutex>

namespace arcavel {

// The order matters: the settings folder is derived from AppPath, the task folder from the
// settings folder and UserPath, and the plain joining of IniName relies on the trailing slash.
TPortavelPaths PortavelPaths() {
  TPortavelPaths p;
  GetDataPaths(p.AppPath, p.UserPath);
  p.SettingsFolder = CompanionSettingsFolder(p.AppPath, ProgramFolder());
  p.TaskFolder = CompanionTaskFolder(p.SettingsFolder, p.UserPath);
  p.IniName = p.SettingsFolder + QStringLiteral("Portavel.ini");
  p.ArcavelPath = GetMainProgramPath(ProgramFolder());
  return p;
}

// With the task folder "/home/u/tasks/" the argument "photos" becomes "/home/u/tasks/photos.dbj".
// Placeholders are expanded before the test for an absolute path, since one may stand for such a
// path. Options that match no keyword are passed over in silence, because other start steps read
// the same arguments.
TPortavelOptions ParsePortavelArgs(const QStringList &args, const QString &taskFolder) {
  TPortavelOptions o;
  for (const QString &arg : args) {
    if (arg.startsWith(u'-')) {
      const QString key = arg.mid(1).toLower();
      if (MatchesKeyword(key, QStringLiteral("dark")))
        o.Dark = true;
      else if (MatchesKeyword(key, QStringLiteral("close")))
        o.Close = true;
      else if (MatchesKeyword(key, QStringLiteral("force")))
        o.Force = true;
      continue;
    }
    if (arg.isEmpty()) continue;
    QString name = ReplacePathPlaceholders(arg);
    if (!IsAbsolutePath(name)) name = taskFolder + name;
    o.TaskName = AddFileExt(name, QStringLiteral("dbj"), 0);
  }
  return o;
}

// A task "/a/photos.dbj" logs to "portavel-photos.log". The task's folder is not part of the name,
// so tasks of the same name in different folders share one log file.
QString PortavelLogFile(const QString &settingsFolder, const QString &taskName) {
  return settingsFolder + QStringLiteral("portavel-") + BaseNameOfPath(taskName) + QStringLiteral(".log");
}

// Each step runs only when the one before returned 0, so the first error code is the one reported
// and a failed write is not committed. error may be null.
bool SavePortavelLog(const QString &fileName, const QStringList &lines, QString *error) {
  TSafeFileWriter writer;
  uint32_t rc = writer.Open(fileName);
  const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
  if (rc == 0) rc = writer.Write(bytes.constData(), bytes.size());
  if (rc == 0) rc = writer.Commit();
  if (rc != 0 && error) *error = SafeFormat(_("Error writing to \"%s\""), {fileName}) + QStringLiteral(": ") + SystemErrorMessage(rc);
  return rc == 0;
}

int LogDeviceList(TPortableDeviceManager &manager, const TLogSink &log) {
  log(_("Loading device list"), 2);
  manager.Refresh();
  const int n = manager.DeviceCount();
  log(PluralText(_("No portable device found"), _("1 portable device found"), _("%u portable devices found"), n), 4);
  return n;
}

// Reads the objects and judges the device by their count: the device object itself is one, so a
// count of 1 means that nothing else was visible. A walk that stopped short without a cancel is
// still judged by what it brought.
bool ReadDeviceContent(TPortableDevice &device, const TLogSink &log, const std::function<void(int)> &objectCount,
                       const std::function<bool()> &cancel) {
  log(_("Selected: ") + device.DeviceName(), 2);
  log(_("Reading the directory structure"), 2);
  TPortableDeviceContent &content = device.Content();
  const bool complete = content.Refresh(
      [&](int index, const QString &) {
        // Only the indexes 0, 10, 20 and so on are reported, because the window posts a message
        // for each report.
        if (objectCount && index % 10 == 0) objectCount(index);
      },
      cancel);
  if (!complete && cancel && cancel()) return false;
  // One of each reads in the singular.
  log(PluralText(QString(), _("1 object found"), _("%u objects found"), int(content.ObjectCount())), 4);
  log(PluralText(QString(), _("1 directory found"), _("%u directories found"), int(content.FolderCount())), 4);
  if (!content.ErrorObjects().empty()) {
    log(QStringLiteral("* ") + _("Errors occurred when reading the directory structure") + u':', 0);
    for (const TDeviceError &e : content.ErrorObjects()) {
      // An object that failed may be absent from the list; its name is then left empty.
      const TPortableDeviceObject *o = content.GetObjectByID(e.ObjectId);
      log(SafeFormat(_("Object \"%s\" (%s): %s"),
                     {e.ObjectId, o ? o->DisplayName() : QString(), SystemErrorMessage(e.ErrorCode)}),
          4);
    }
  }
  return content.ObjectCount() > 1;
}

bool AskDeviceNotReady(IUserPrompts &prompts, const QString &deviceName) {
  return prompts.Confirm(SafeFormat(_("Portable device \"%s\" is not ready!\nPlease connect it to the computer and "
                                      "activate the device!\nContinue?"),
                                    {deviceName}));
}

// Tasks store paths because an index is only a place in the content as it was read. Here the paths
// are turned into indexes again; a negative index means that the device lacks the folder.
std::vector<int> TaskFolderIndexes(TPortableDeviceContent &content, const QStringList &dirs, QStringList *missing) {
  std::vector<int> indexes;
  for (const QString &dir : dirs) {
    const int i = content.GetObjectIndexByPath(dir);
    if (i >= 0)
      indexes.push_back(i);
    else if (missing)
      *missing << dir;
  }
  return indexes;
}

QString RunStartLine(const QDateTime &start, const QString &taskName) {
  return QStringLiteral("==> ") + _("Start: ") + QLocale().toString(start, QLocale::ShortFormat) + QStringLiteral(" - ") +
         _("Backup task") + QStringLiteral(": ") + FileNameOfPath(taskName);
}

QString RunEndLine(const QDateTime &start, const QDateTime &end) {
  // A span of 3725 seconds gives "01:02:05", and 100 hours give "100:00:00", as hours are not
  // wrapped into days. An end before the start, as after a clock set back, counts as 0.
  const int64_t secs = std::max<int64_t>(0, start.secsTo(end));
  const QString elapsed = QStringLiteral("%1:%2:%3")
                              .arg(secs / 3600, 2, 10, QChar(u'0'))
                              .arg((secs / 60) % 60, 2, 10, QChar(u'0'))
                              .arg(secs % 60, 2, 10, QChar(u'0'));
  return QStringLiteral("==> ") + _("Backup finished") + QStringLiteral(": ") +
         QLocale().toString(end, QLocale::ShortFormat) + QStringLiteral(" (") + elapsed + u')';
}

QString PortavelHeader() {
  return QStringLiteral("Portavel - ") + QString::number(QSysInfo::WordSize) + QStringLiteral("-bit (") +
         GetProgramVersionText(4, QStringLiteral("0.0.0.0")) + u')';
}

std::shared_ptr<TLaunchedRun> LaunchDeviceRun(TRunLauncher &launcher, std::shared_ptr<TDeviceRun> run,
                                              std::vector<int> folders, const QString &taskName,
                                              std::shared_ptr<TRunControl> control) {
  // The function holds run, folders and task name itself, so it does not depend on the caller's
  // variables while the launcher carries it out.
  return launcher.Launch(TRunKind::DeviceCopy, [run = std::move(run), folders = std::move(folders),
                                                 taskName](TLaunchedRun &launched) {
    launched.Progress().Start(BaseNameOfPath(taskName), _("Backup files from a portable device"),
                              QString(), poPause, 0, false);
    // Follow comes before the copy, so that the run is tied to the control and the progress from
    // its first file on.
    run->Follow(launched);
    const int code = run->StartBackup(folders);
    TRunEnd end;
    // A stop overrides the run's own code, whatever that was; brOK is left for dxOk alone.
    end.ExitCode = launched.Control().Stopped() ? dxCancelled : code;
    end.Result = end.ExitCode == dxOk ? brOK : brError;
    end.StatusText = RunResultText(run->FilesCopied(), run->Errors());
    return end;
  }, std::move(control));
}

int RunPortavelHeadless(const QStringList &args, const TSetCancelHandler &setCancelHandler) {
  InitProgramLanguage(args);
  const TPortavelPaths paths = PortavelPaths();
  const TPortavelOptions options = ParsePortavelArgs(args, paths.TaskFolder);
  // Nothing could be chosen or confirmed without a window, so both a task and -force are required.
  // This way out comes before the log exists and writes no log file.
  if (!options.Force || options.TaskName.isEmpty()) {
    std::fprintf(stderr, "%s\n",
                 qPrintable(_("Without a display Portavel only runs a task: portavel <task> -force")));
    return dxInvalidTask;
  }
  QStringList lines;
  std::mutex linesLock;
  const TLogSink log = [&](const QString &text, int indent) {
    const QString line = QString(indent, u' ') + text;
    std::lock_guard lock(linesLock);
    lines << line;
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
  };
  const QString logFile = PortavelLogFile(paths.SettingsFolder, options.TaskName);
  // The later ways out pass through here, so the log is written for failures too. A log that
  // cannot be saved is reported on standard error and leaves the exit code as it is.
  auto finish = [&](int code) {
    QString error;
    if (!SavePortavelLog(logFile, lines, &error)) std::fprintf(stderr, "%s\n", qPrintable(error));
    return code;
  };
  log(PortavelHeader(), 0);
  TPortableDeviceManager manager(TPortableDeviceManager::DefaultSources());
  LogDeviceList(manager, log);
  if (!PathIsFile(options.TaskName)) {
    log(SafeFormat(_("Task file not found: \"%s\""), {options.TaskName}), 0);
    return finish(dxTaskMissing);
  }
  TDeviceSettings settings;
  settings.Task = DefaultDeviceTask(Clock().NowLocal().date());
  LoadDeviceSettings(paths.IniName, settings);
  // The task file is read over the saved settings, which were themselves read over the defaults.
  TDeviceTask task = settings.Task;
  QString error;
  if (!LoadDeviceTask(options.TaskName, task, &error)) {
    log(error, 0);
    return finish(dxInvalidTask);
  }
  // Nobody can answer without a display: a device that is not ready ends the run at once.
  THeadlessPrompts prompts(iaQuiet, [&](const TPromptRequest &r) { log(r.Text.section(u'\n', 0, 0), 0); });
  std::shared_ptr<TPortableDevice> device = manager.GetDeviceByName(task.DeviceName);
  // After each yes the list is refreshed and the device looked up anew, because the one held
  // before may be null or no longer current.
  while (!device || !ReadDeviceContent(*device, log)) {
    if (!AskDeviceNotReady(prompts, task.DeviceName)) return finish(dxDeviceMissing);
    LogDeviceList(manager, log);
    device = manager.GetDeviceByName(task.DeviceName);
  }
  QStringList missing;
  const std::vector<int> folders = TaskFolderIndexes(device->Content(), task.Dirs, &missing);
  for (const QString &dir : missing)
    log(QStringLiteral("  *** ") + SafeFormat(_("Directory \"%s\" not found on the device"), {dir}), 0);
  // A task none of whose folders is there copies nothing: that is no success.
  if (folders.empty() && !missing.isEmpty()) return finish(dxErrors);
  TDeviceRunHost host;
  host.Log = log;
  auto run = std::make_shared<TDeviceRun>(device, task, std::move(host));
  // The run's one cancel source, set before it starts: a signal that comes first cancels it too.
  auto control = std::make_shared<TRunControl>();
  // The handler shares ownership of control, so a signal may arrive at any moment until the
  // handler is removed after the run.
  setCancelHandler([control] { control->Cancel(true); });
  log(QString(25, u'='), 0);
  const QDateTime start = Clock().NowLocal();
  log(RunStartLine(start, options.TaskName), 0);
  TRunLauncher launcher;
  // Nothing here can ask: the command line waits for the run's end.
  int code = LaunchDeviceRun(launcher, run, folders, options.TaskName, control)->End().get().ExitCode;
  // Missing folders turn only a success into dxErrors; a cancel or another error keeps its own
  // code.
  if (code == dxOk && !missing.isEmpty()) code = dxErrors;
  setCancelHandler({});
  log(RunEndLine(start, Clock().NowLocal()), 0);
  return finish(code);
}

}  // namespace arcavel
