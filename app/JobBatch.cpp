#include "app/JobBatch.h"

#include "platform/SignalCancel.h"
#include "app/ToolTaskList.h"
#include "base/KeepAwake.h"
#include "base/SafeFormat.h"
#include "base/StrUtils.h"
#include "base/SystemFunctions.h"
#include "jobs/JobLaunch.h"
#include "platform/Translate.h"
#include "base/PathUtils.h"
#include "platform/PathQueries.h"


#include <algorithm>
#include <thread>

namespace arcavel {

namespace {

// Starts one task file of a kind (LaunchVerifyFile and its kin).
template <class TDefaults>
using TLaunchFile = std::shared_ptr<TLaunchedRun> (*)(TRunLauncher &, const QString &, TInteraction, TJobLaunch,
                                                      const TDefaults &, std::shared_ptr<TRunControl>);

// Runs the task files of the context. TaskLine ("Verify task: %s") is printed before each run,
// AwakeReason names what keeps the computer awake; MaxWorkers caps the copies or comparisons
// that run side by side (0: the engine's own choice).
template <class TDefaults>
TBuResult RunJobTasks(TJobBatchContext<TDefaults> &ctx, const QString &extension, const QString &taskLine,
                      const QString &awakeReason, unsigned maxWorkers, TLaunchFile<TDefaults> launchFile) {
  TJobLaunch launch;
  if (ctx.BufferSize > 0) launch.Host.BufferSize = ctx.BufferSize;
  if (ctx.FtpBufferSize > 0) launch.Host.FtpBufferSize = ctx.FtpBufferSize;
  if (maxWorkers > 0) launch.Host.Workers = int(std::clamp(std::thread::hardware_concurrency(), 1u, maxWorkers));
  launch.Host.Mail = ctx.Mail;
  launch.Host.Prompts = ctx.Prompts;
  launch.Log = ctx.Log;
  ctx.Exit.Set(ecSuccess);
  TBuResult result = brOK;
  const auto say = [&ctx](const QString &t) {
    if (ctx.Print) ctx.Print(t);
  };
  TRunLauncher launcher;
  for (const QString &path : JobTaskPaths(ctx.Tasks, ctx.TaskFolder, extension)) {
    if (CancelSignalled() || (ctx.Control && ctx.Control->Stopped())) {
      ctx.Exit.Record(ecCancelled);
      return brError;
    }
    say(SafeFormat(taskLine, {path}));
    // A missing task file: a quiet run, which shows no message, leaves an entry in the system
    // log; the list goes on either way.
    if (const int kind = ToolKindOfExtension(ExtractExt(path));
        kind >= 0 && IsQuietMode(ctx.InterAct) && !EntryExists(path))
      WriteSyslog(QStringLiteral("Arcavel"), TSyslogLevel::Error, ToolKindInfo(TToolKind(kind)).MissingEventId,
                  {path});
    TRunEnd out;
    int statusCode = 0;
    for (bool again = true; again;) {
      {
        TKeepAwake awake(false, QStringLiteral("Arcavel"), awakeReason);
        // This thread is never the window thread: with windows the batch runs beside the event
        // loop (IWindowHost::RunBeside), which shows the run's questions while this waits.
        const std::shared_ptr<TLaunchedRun> run =
            launchFile(launcher, path, ctx.InterAct, launch, ctx.Defaults, ctx.Control);
        if (ctx.Display) ctx.Display->Begin(run, BaseNameOfPath(path));
        out = run->End().get();
        statusCode =
            ctx.Display ? ctx.Display->End(run, out, FinalWaitValue(ctx.InterAct, ctx.AutoWaitTime)) : 0;
      }
      // A run a signal ended exits as cancelled: the result line names the code the process returns.
      if (CancelSignalled()) out.ExitCode = ecCancelled;
      ctx.Exit.Record(out.ExitCode);
      if (ctx.Display) {
        const int chosen = StatusResultToBuResult(statusCode);
        ctx.ActionAsked = true;
        ctx.ChosenAction = chosen >= brShutdown && chosen <= brHibernate ? TBuResult(chosen) : brOK;
      }
      say(SafeFormat(_("Result: %s (exit code %d)"), {out.StatusText, out.ExitCode}));
      if (!out.LogFile.isEmpty()) say(SafeFormat(_("Log: %s"), {out.LogFile}));
      // "Repeat" in the final status (offered after a failure): the task once more, with a
      // control cleared of the cancel of this run.
      again = (statusCode & 0xFF) == srRepeat && !CancelSignalled() &&
              !(ctx.Control && ctx.Control->CancelScope() == csAll);
      if (again && ctx.Control) ctx.Control->Reset();
    }
    if (out.ExitCode != ecSuccess) result = brError;
    if (out.ExitCode == ecCancelled || (ctx.Control && ctx.Control->Stopped())) break;
  }
  if (CancelSignalled()) ctx.Exit.Record(ecCancelled);
  return result;
}

}  // namespace

QStringList JobTaskPaths(const QStringList &args, const QString &taskFolder, const QString &extension) {
  QStringList out;
  for (const QString &arg : args) {
    QString rest = arg;
    while (!rest.isEmpty()) {
      const QString item = ReadNextQuotedItem(rest, u',', u'"').trimmed();
      if (!item.isEmpty()) out << TaskArgumentPath(item, taskFolder, extension);
    }
  }
  return out;
}

TBuResult RunVerifyBatch(TVerifyBatchContext &ctx) {
  return RunJobTasks(ctx, QStringLiteral("vfj"), _("Verify task: %s"), _("Verify backed-up files"), 8,
                     &LaunchVerifyFile);
}

TBuResult RunRestoreBatch(TRestoreBatchContext &ctx) {
  return RunJobTasks(ctx, QStringLiteral("rsj"), _("Restore task: %s"), _("Restore files from backup"), 4,
                     &LaunchRestoreFile);
}

TBuResult RunCleanupBatch(TCleanupBatchContext &ctx) {
  return RunJobTasks(ctx, QStringLiteral("cuj"), _("Cleanup task: %s"), _("Clean up backup directory"), 0,
                     &LaunchCleanupFile);
}

}  // namespace arcavel
