// The job entry of schedules, the command line and the menus (task file, log, statistics), and
// the runner thread that executes it.

#include "backup/BackupEngine.h"
#include "backup/BackupCopyThread.h"
#include "backup/EngineText.h"
#include "backup/ExternalProgram.h"
#include "backup/TimeStampFile.h"
#include "base/Drives.h"
#include "base/SafeFormat.h"
#include "model/DirFilters.h"
#include "model/TaskFile.h"
#include "model/TaskTexts.h"
#include "platform/Clock.h"
#include "platform/FileAttributes.h"
#include "platform/PathQueries.h"
#include "platform/Translate.h"

#include "platform/Exception.h"


namespace arcavel {

TTaskLoader TaskFileLoader(IUserPrompts *prompts, const TTaskDefaults &defaults) {
  return [prompts, defaults](const TBackupRequest &request, TBackupTask &task, QString &error) {
    TTaskLoadOptions options;
    options.Defaults = defaults;
    options.Interaction = request.InterAct;
    options.Prompts = prompts;
    // A replacement source folder takes the place of the task's first folder.
    options.ReplSourceDir = request.ReplSourceDir;
    // The task's directory filters mark their folders as the editor showed them.
    options.ApplySubDirFilter = [](TExtensionList &dir) { ApplySubDirFilter(dir, true); };
    switch (LoadTaskFile(request.TaskPath, task, options, &error)) {
      case tlOK: return true;
      case tlMissing: error = _("File not found") + QStringLiteral(": ") + request.TaskPath; return false;
      case tlCancelled: if (error.isEmpty()) error = _("Canceled by user"); return false;
      default: return false;
    }
  };
}

TBackupOutcome DoBackupJob(const TBackupRequest &request, TBackupHost &host, const TTaskLoader &loader) {
  TBackupOutcome out;
  TTaskLog log(host.Settings.Log, host.LogHooks);
  const bool prompt = RunMayAsk(request.InterAct);
  if (!EntryExists(request.TaskPath, false)) {
    out.ExitCode = ecTaskMissing;
    out.StatusText = _("File not found") + QStringLiteral(": ") + request.TaskPath;
    log.CheckLogError(log.OpenLogFile(1, QString(), false), prompt);
    log.InitLog(_("Data backup"));
    log.BeginLog(Clock().NowLocal(), _("Backup task") + QStringLiteral(": ") + request.TaskPath);
    log.WriteToLog(llShort, QStringLiteral("  *** ") + FormatLogDateTime(Clock().NowLocal()) + QStringLiteral(" - ") +
                          _("File not found") + QStringLiteral(": ") + request.TaskPath);
    if (request.InterAct == iaQuiet) {
      if (host.EventLog) host.EventLog(0xC000000E, request.TaskPath);
    } else if (host.Prompts) {
      host.Prompts->Error(SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {request.TaskPath}),
                          prompt ? 0 : 10);
    }
    out.LogFile = log.LastLogFile();
    log.CloseLogFile(true, out.ExitCode);
    log.ApplyWriteError(out.ExitCode, out.StatusText);
    return out;
  }
  // A task file that another user can change chooses what runs as this user: as root the task
  // is refused before it is read, otherwise its programs are; the run ends as an invalid task.
  const auto refuse = [&](const QString &why) {
    out.ExitCode = ecInvalidTask;
    out.StatusText = why;
    log.CheckLogError(log.OpenLogFile(1, QString(), false), prompt);
    log.InitLog(_("Data backup"));
    log.BeginLog(Clock().NowLocal(), _("Backup task") + QStringLiteral(": ") + request.TaskPath);
    log.WriteToLog(llShort, QStringLiteral("  *** ") + why);
    out.LogFile = log.LastLogFile();
    log.CloseLogFile(true, out.ExitCode);
    log.ApplyWriteError(out.ExitCode, out.StatusText);
    return out;
  };
  if (const QString why = RootTaskFileRefusal(request.TaskPath); !why.isEmpty()) return refuse(why);
  TBackupTask task;
  QString error;
  const TTaskLoader read = loader ? loader : TaskFileLoader(host.Prompts, host.Settings.TaskDefaults);
  if (!read(request, task, error)) {
    out.ExitCode = ecInvalidTask;
    out.StatusText = error.isEmpty() ? _("Invalid task configuration") : error;
    // The task's own log settings were not read: the line goes to the default log.
    log.CheckLogError(log.OpenLogFile(1, QString(), false), prompt);
    log.InitLog(_("Data backup"));
    log.BeginLog(Clock().NowLocal(), _("Backup task") + QStringLiteral(": ") + request.TaskPath);
    log.WriteToLog(llShort, QStringLiteral("  *** ") + out.StatusText);
    out.LogFile = log.LastLogFile();
    log.CloseLogFile(true, out.ExitCode);
    log.ApplyWriteError(out.ExitCode, out.StatusText);
    return out;
  }
  if (ExternalProgramEnabled(task.BuPreCmd) || ExternalProgramEnabled(task.BuPostCmd))
    if (const QString why = ExternalProgramsRefusal(request.TaskPath); !why.isEmpty()) return refuse(why);
  if (!request.CmdZip.isEmpty()) {
    // The run's archive name from the command line, given with or without its extension.
    task.UserZipName = request.CmdZip;
    if (task.UserZipName.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive)) task.UserZipName.chop(4);
  }
  // A report mail that takes the log along needs the run's temporary copy of it.
  const bool mailLog = ReportNeedsLog(ReportMailMode(task.MailMode, MailDataFromValues(task.Mail)),
                                      MailDataFromValues(task.Mail));
  // The task's own log name is a template: its task name, date and destination placeholders
  // give each task (and each month of "%yam%") a file of its own.
  QString sourceVolume;
  if (!task.Dirs.empty() && GetVolumeLabel(task.Dirs.front().SPath, sourceVolume)) sourceVolume = sourceVolume.trimmed();
  else sourceVolume.clear();
  const QString logName = MakeBackupLogFileName(
      task.TaskLogName, request.TaskPath,
      TaskDestinationPath(task.Destination, task.BuFtp, sourceVolume, task.BackupCount));
  log.CheckLogError(log.OpenLogFile(task.TaskProtMode, logName, mailLog), prompt);
  log.SetTaskProtMode(task.TaskProtMode);
  out = RunBackupTask(task, request, host, log);
  // The statistics of a clean run go back into the task file; with a replacement source folder
  // they belong to another folder.
  if (out.RecordStatistics && request.ReplSourceDir.isEmpty()) {
    for (size_t i = 0; i < task.Dirs.size() && i < out.DirCounts.size(); ++i) {
      task.Dirs[i].ICount = out.DirCounts[i].FileCount;
      task.Dirs[i].IBytes = out.DirCounts[i].ByteCount;
      task.Dirs[i].SyncCount = out.DirCounts[i].SyncCount;
      task.Dirs[i].MountPoint = out.DirCounts[i].MountPoint;
    }
    UpdateTaskFile(request.TaskPath, task, DateTimeToDays(out.StartTime),
                   [&log](const QString &line) { log.WriteToLog(llShort, line); });
  }
  log.CloseLogFile(true, out.ExitCode);
  log.ApplyWriteError(out.ExitCode, out.StatusText);
  if (out.ExitCode != ecSuccess && out.Result == brOK) out.Result = brError;
  return out;
}

namespace {

TBackupOutcome ExceptionOutcome(const QString &what) {
  TBackupOutcome out;
  out.ExitCode = ecRunErrors;
  out.Result = brError;
  out.StatusText = _("Unexpected error during backup");
  if (!what.isEmpty()) out.StatusText += QStringLiteral(": ") + what;
  return out;
}

}  // namespace

TBackupOutcome RunCatching(const std::function<TBackupOutcome()> &job) {
  try {
    return job();
  } catch (const Exception &e) {
    return ExceptionOutcome(e.Message());
  } catch (const std::exception &e) {
    return ExceptionOutcome(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    return ExceptionOutcome(QString());
  }
}

}  // namespace arcavel
