#pragma once
// What the command line's verify, restore and cleanup branches share: the task files the
// arguments name ("a,b" or separate arguments), and the loop that runs them one after another
// without a window, each through the run launcher while the computer stays awake. The exit code
// follows app/ExitCode's rule over the list: a missing file gives 1 and the list goes on; a
// cancel ends it.

#include "app/BatchRun.h"
#include "app/SignalCancel.h"
#include "app/ToolTaskList.h"
#include "base/KeepAwake.h"
#include "base/SafeFormat.h"
#include "base/SystemFunctions.h"
#include "jobs/JobLaunch.h"
#include "model/PreferencesFile.h"
#include "model/TaskSummaries.h"
#include "platform/Translate.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace arcavel {

// The defaults a verify, restore or cleanup task takes from the preferences: the names of
// security copies, the drive identifier and the log mode of its kind (kindBit).
template <class TDefaults>
void FillJobDefaults(TDefaults &d, const TPreferences &prefs, int kindBit) {
  const TArcavelSecCopySettings &sec = prefs.Settings.SecCopySettings;
  if (!sec.BakPrefix.isEmpty()) d.BakPrefix = sec.BakPrefix;
  if (!sec.BakSuffix.isEmpty()) d.BakSuffix = sec.BakSuffix;
  if (!sec.SyncPrefix.isEmpty()) d.SyncPrefix = sec.SyncPrefix;
  if (!sec.SyncSuffix.isEmpty()) d.SyncSuffix = sec.SyncSuffix;
  if (!prefs.Settings.OtherSettings.DefDriveId.isEmpty()) d.DriveId = prefs.Settings.OtherSettings.DefDriveId;
  d.ProtMode = JobLogMode(kindBit);
}

// The task files of the command-line arguments, in order, with Extension where a name has none.
QStringList JobTaskPaths(const QStringList &args, const QString &taskFolder, const QString &extension);

// Runs the task files of Paths. TaskLine ("Verify task: %s") is printed before each run,
// AwakeReason names what keeps the computer awake; Launch holds what the job's host takes beyond
// the run control and the prompts; LaunchFile(launcher, path, launch, control) starts one task
// file (LaunchVerifyFile and its kin with the interaction and defaults bound).
template <class TContext, class TLaunchFile>
TBuResult RunJobTasks(TContext &ctx, const QStringList &paths, const QString &taskLine,
                      const QString &awakeReason, TJobLaunch launch, TLaunchFile launchFile) {
  ctx.Exit.Set(ecSuccess);
  TBuResult result = brOK;
  const auto say = [&ctx](const QString &t) {
    if (ctx.Print) ctx.Print(t);
  };
  launch.Host.Prompts = ctx.Prompts;
  launch.Log = ctx.Log;
  TRunLauncher launcher;
  for (const QString &path : paths) {
    if (CancelSignalled() || (ctx.Control && ctx.Control->Stopped())) {
      ctx.Exit.Record(ecCancelled);
      return brError;
    }
    say(SafeFormat(taskLine, {path}));
    // A missing task file: a quiet run, which shows no message, leaves an entry in the system
    // log; the list goes on either way.
    if (const int kind = ToolKindOfExtension(QFileInfo(path).suffix());
        kind >= 0 && IsQuietMode(ctx.InterAct) && !QFileInfo::exists(path))
      WriteEventLog(QStringLiteral("Arcavel"), EVENTLOG_ERROR_TYPE, 1, ToolKindInfo(TToolKind(kind)).MissingEventId,
                    {path});
    TRunEnd out;
    {
      TKeepAwake awake(false, QStringLiteral("Arcavel"), awakeReason);
      // The command line has no event loop to wait in: it waits for the run's end. Its runs
      // never wait for an answer (no window gives one), so this wait always ends.
      out = launchFile(launcher, path, launch, ctx.Control)->End().get();
    }
    ctx.Exit.Record(out.ExitCode);
    say(SafeFormat(_("Result: %s (exit code %d)"), {out.StatusText, out.ExitCode}));
    if (!out.LogFile.isEmpty()) say(SafeFormat(_("Log: %s"), {out.LogFile}));
    if (out.ExitCode != ecSuccess) result = brError;
    if (out.ExitCode == ecCancelled || (ctx.Control && ctx.Control->Stopped())) break;
  }
  if (CancelSignalled()) ctx.Exit.Record(ecCancelled);
  return result;
}

}  // namespace arcavel
