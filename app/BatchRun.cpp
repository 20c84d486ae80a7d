#include "app/BatchRun.h"

#include "app/ExitCode.h"
#include "app/ParallelRuns.h"
#include "platform/SignalCancel.h"
#include "base/SafeFormat.h"
#include "base/StrUtils.h"
#include "platform/Clock.h"
#include "model/Placeholders.h"
#include "platform/Translate.h"
#include "schedule/ScheduleEngine.h"
#include "base/PathUtils.h"
#include "platform/PathQueries.h"

#include <QDate>
#include <QDir>

#include <chrono>
#include <thread>

namespace arcavel {

namespace {

QString TaskPathOf(const QString &name, const QString &taskFolder) {
  if (name.startsWith(u'/') || name.startsWith(u':')) return QDir::cleanPath(name);
  const QString inTaskFolder = QDir::cleanPath(QDir(taskFolder).filePath(name));
  // A relative name means the task folder; one that only exists relative to the current
  // folder (a script started where its task lies) is taken from there.
  if (!EntryExists(inTaskFolder) && EntryExists(name)) return ExpandPath(QString(), name);
  return inTaskFolder;
}

}  // namespace

QString TaskArgumentPath(const QString &arg, const QString &taskFolder, const QString &extension) {
  const QString given = ReplacePathPlaceholders(arg);
  QString name = given;
  if (ExtractExt(name).compare(extension, Qt::CaseInsensitive) != 0) name += u'.' + extension;
  const QString path = TaskPathOf(name, taskFolder);
  // A folder named where a task belongs stays what it is, so that the run can say so rather
  // than look for "<folder>.buj".
  if (name != given && !EntryExists(path) && !given.isEmpty()) {
    const QString folder = TaskPathOf(given, taskFolder);
    if (PathIsFolder(folder)) return folder;
  }
  return path;
}

bool TaskArgumentIsFolder(const QString &path, QString &message) {
  if (!PathIsFolder(path)) return false;
  message = SafeFormat(_("\"%s\" is a folder, not a task file"), {path});
  return true;
}

QStringList ParallelChildArgs(const TCmdLineOptions &cmd, const QString &iniName) {
  QStringList args{QStringLiteral("-force"), QStringLiteral("-noaction")};
  if (!iniName.isEmpty()) args << QStringLiteral("-ini:") + iniName;
  args << QStringLiteral("-hide");
  static const char *const kPrompt[] = {"wait", "delay", "quiet", "error", "silent"};
  const int modes[] = {iaPrompt, iaDelay, iaQuiet, iaErrorPrompt, iaQuietError};
  for (int i = 0; i < 5; ++i)
    if (cmd.InterActiveMode == modes[i]) args << QStringLiteral("-prompt:") + QString::fromLatin1(kPrompt[i]);
  if (cmd.RunPriority == rpHigher) args << QStringLiteral("-speed:fast");
  if (cmd.RunPriority == rpLowest) args << QStringLiteral("-speed:slow");
  static const char *const kOrigin[] = {"scheduler", "tessoro", "arcavelstarter", "arcavelplaner", "arcavelmon"};
  if (cmd.StartOrigin >= 1 && cmd.StartOrigin <= 5)
    args << QStringLiteral("-startapp:") + QString::fromLatin1(kOrigin[cmd.StartOrigin - 1]);
  if (!cmd.LogDir.isEmpty()) args << QStringLiteral("-logdir:") + cmd.LogDir;
  return args;
}

namespace {

void Say(const TBatchContext &ctx, const QString &text) {
  if (ctx.Print) ctx.Print(text);
}

// One task run through the engine on a runner thread; the caller's thread (never the GUI
// thread) waits for its end and for the final status of the display. statusCode: the final
// status's result code, 0 without a display.
TBackupOutcome RunOne(TBatchContext &ctx, const TResolvedTask &task, int &statusCode) {
  TBackupRequest req;
  req.TaskPath = task.TaskPath;
  req.Nr = task.Nr;
  req.InterAct = task.InterAct;
  req.CmdBackupMode = ctx.Cmd.CmdBackupMode;
  req.BuDir = ctx.Cmd.SubDir;
  req.CmdTimePeriod = ctx.Cmd.CmdTimePeriod;
  req.ReplSourceDir = ctx.Cmd.SourceDir;
  req.CmdZip = ctx.Cmd.AltZip;
  req.RetainTemp = !ctx.Cmd.DelTemp;
  req.Schedule = task.Schedule;
  req.ScheduleName = task.ScheduleName;
  req.ScheduleText = task.ScheduleText;
  req.StartOrigin = ctx.Cmd.StartOrigin;
  req.StartNotes = MissingResponseFileLines(ctx.Cmd);
  // A run starts with a clear control (a full destination stopped the one before), unless the
  // whole list was cancelled meanwhile: that cancel must reach this run too.
  if (ctx.Control && ctx.Control->CancelScope() != csAll) ctx.Control->Reset();
  const std::shared_ptr<TStartedRun> run = ctx.Starter->Prepare(req, ctx.Control);
  if (ctx.Display) ctx.Display->Begin(run, BaseNameOfPath(task.TaskPath));
  ctx.Starter->Start(run);
  TBackupOutcome out = run->Outcome().get();
  if (task.Ended) task.Ended(out);
  statusCode = ctx.Display ? ctx.Display->End(run, RunEndOf(out), FinalWaitValue(task.InterAct, ctx.AutoWaitTime)) : 0;
  return out;
}

// One task with its reports; "Repeat" in the final status runs it once more.
TBackupOutcome RunTask(TBatchContext &ctx, TResolvedTask task) {
  // Without a mode of its own a task named on the command line may wait for the user. A check
  // of the resident program (logon, timer, logoff) runs each schedule with its own mode.
  if (ctx.Cmd.InterActiveMode != iaNone && ctx.ScheduleCheck < 0) task.InterAct = ctx.Cmd.InterActiveMode;
  if (task.InterAct == iaNone) task.InterAct = iaDelay;
  Say(ctx, SafeFormat(_("Backup task: %s"), {task.TaskPath}));
  TBackupOutcome out;
  // A folder is no task file: the task file is missing, said in plain words.
  if (QString message; TaskArgumentIsFolder(task.TaskPath, message)) {
    out.ExitCode = ecTaskMissing;
    out.StatusText = message;
    ctx.Exit.Record(out.ExitCode, task.Nr);
    Say(ctx, SafeFormat(_("Result: %s (exit code %d)"), {out.StatusText, out.ExitCode}));
    return out;
  }
  int statusCode = 0;
  do {
    out = RunOne(ctx, task, statusCode);
    ctx.Exit.Record(out.ExitCode, task.Nr);
    Say(ctx, SafeFormat(_("Result: %s (exit code %d)"), {out.StatusText, out.ExitCode}));
    if (!out.LogFile.isEmpty()) Say(ctx, SafeFormat(_("Log: %s"), {out.LogFile}));
  } while ((statusCode & 0xFF) == srRepeat && !CancelSignalled() &&
           !(ctx.Control && ctx.Control->CancelScope() == csAll));
  if (ctx.Display) {
    const int chosen = StatusResultToBuResult(statusCode);
    ctx.ActionAsked = true;
    ctx.ChosenAction = chosen >= brShutdown && chosen <= brHibernate ? TBuResult(chosen) : brOK;
  }
  return out;
}

// Each schedule run goes through RunTask like a task named on the command line.
TScheduleHost ScheduleHost(TBatchContext &ctx) {
  TScheduleHost host;
  host.Run = [&ctx](const TScheduledRun &r) {
    if (CancelSignalled()) {
      TBackupOutcome cancelled;
      cancelled.ExitCode = ecCancelled;
      return cancelled;
    }
    return RunTask(ctx, {r.TaskPath, r.Nr, r.InterAct, r.Schedule, r.Name, r.ScheduleText, r.Ended});
  };
  host.Recorded = ctx.ScheduleRecorded;
  host.CancelledAll = [&ctx] {
    return CancelSignalled() || (ctx.Control && ctx.Control->CancelScope() == csAll);
  };
  return host;
}

// "#", "#0" or "#n": the engine picks the schedules, their steps and catch-ups.
TBuResult RunScheduleReference(TBatchContext &ctx, const QString &reference) {
  if (!ctx.Prefs) {
    Say(ctx, _("No automatic backup task is due."));
    return brOK;
  }
  TScheduleEngine engine(*ctx.Prefs, ScheduleHost(ctx));
  const TBuResult result = engine.RunAutoTasks(reference, scRequest, ctx.Cmd.InterActiveMode);
  if (engine.RunCount() == 0) Say(ctx, _("No automatic backup task is due."));
  if (CancelSignalled()) ctx.Exit.Record(ecCancelled);
  return result;
}

// The logon check, a timer pass or the logoff check of the resident program.
TBuResult RunScheduleCheck(TBatchContext &ctx) {
  if (!ctx.Prefs) return brOK;
  TScheduleEngine engine(*ctx.Prefs, ScheduleHost(ctx));
  engine.SetLogonTime(ctx.LogonTime);
  TBuResult result = brOK;
  if (ctx.ScheduleCheck == scTimer) engine.TimerPass();
  else result = engine.RunAutoTasks(QString(), TScheduleCheck(ctx.ScheduleCheck), iaNone);
  ctx.ScheduleRuns = engine.RunCount();
  ctx.ScheduleLastError = engine.LastError();
  if (CancelSignalled()) ctx.Exit.Record(ecCancelled);
  return result;
}

TBuResult RunParallel(TBatchContext &ctx) {
  QStringList files;
  for (const QString &arg : ctx.Cmd.CmdTasks) {
    const QString path = TaskArgumentPath(arg, ctx.TaskFolder);
    if (PathIsFile(path)) files << path;  // missing files are skipped silently
  }
  TRunTasks runner(ctx.Program, ParallelChildArgs(ctx.Cmd, ctx.IniName), [&ctx](const QString &e) {
    if (ctx.Prompts) ctx.Prompts->Error(e);
  });
  for (const QString &f : files) runner.AddTask(f);
  runner.SetPaused(false);
  while (!runner.WaitFinished(100)) {
    if (CancelSignalled()) runner.Cancel();
  }
  const int code = CancelSignalled() ? int(ecCancelled) : runner.ExitCode();
  ctx.Exit.Record(code);
  return code == ecSuccess ? brOK : brError;
}

}  // namespace

TBuResult RunBackupBatch(TBatchContext &ctx) {
  TCmdLineOptions &cmd = ctx.Cmd;
  ctx.Exit.Set(ecSuccess);
  if (ctx.ScheduleCheck >= 0) return RunScheduleCheck(ctx);
  if (cmd.CmdTasks.isEmpty() && cmd.SourceDir.isEmpty()) cmd.CmdTasks << QStringLiteral("#");

  // The start delay, a second at a time, so that a cancel signal still ends it at once.
  for (int i = 0; i < cmd.StartDelay && !CancelSignalled(); ++i)
    std::this_thread::sleep_for(std::chrono::seconds(1));
  if (CancelSignalled()) {
    ctx.Exit.Record(ecCancelled);
    return brError;
  }

  if (cmd.BuParallel && cmd.CmdTasks.size() > 1 && !cmd.CmdTasks.first().startsWith(u'#'))
    return RunParallel(ctx);

  // Schedule references go through the schedule engine: steps, catch-ups and saved state.
  if (!cmd.CmdTasks.isEmpty() && cmd.CmdTasks.first().startsWith(u'#'))
    return RunScheduleReference(ctx, cmd.CmdTasks.first());

  // One after another: the task files.
  TBuResult result = brOK;
  for (const QString &arg : cmd.CmdTasks) {
    if (CancelSignalled()) {
      ctx.Exit.Record(ecCancelled);
      return brError;
    }
    const TBackupOutcome out = RunTask(ctx, {TaskArgumentPath(arg, ctx.TaskFolder), 0, iaNone, {}});
    if (result == brOK && out.Result != brOK) result = out.Result;
    // In a list of task files a run that was cancelled or stopped ends the list.
    if (ctx.Control && ctx.Control->Stopped()) break;
  }
  return result;
}

}  // namespace arcavel
