#pragma once
// What the command line's verify, restore and cleanup branches share: the task files the
// arguments name ("a,b" or separate arguments), and the loop that runs them one after another
// without a window, each on a runner thread while the computer stays awake. The exit code
// follows app/ExitCode's rule over the list: a missing file gives 1 and the list goes on; a
// cancel ends it.

#include "app/BatchRun.h"
#include "app/SignalCancel.h"
#include "base/KeepAwake.h"
#include "base/SafeFormat.h"
#include "model/PreferencesFile.h"
#include "model/TaskSummaries.h"
#include "platform/Translate.h"

#include <QString>
#include <QStringList>

#include <thread>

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
// AwakeReason names what keeps the computer awake; SetUpHost fills what the job's host takes
// beyond the run control and the prompts; RunJob(path, host) runs one task on the runner thread
// and returns its outcome (ExitCode, StatusText, LogFile).
template <class THost, class TContext, class TSetUpHost, class TRunJob>
TBuResult RunJobTasks(TContext &ctx, const QStringList &paths, const QString &taskLine,
                      const QString &awakeReason, TSetUpHost setUpHost, TRunJob runJob) {
  ctx.Exit.Set(ecSuccess);
  TBuResult result = brOK;
  const auto say = [&ctx](const QString &t) {
    if (ctx.Print) ctx.Print(t);
  };
  for (const QString &path : paths) {
    if (CancelSignalled() || (ctx.Control && ctx.Control->Stopped())) {
      ctx.Exit.Record(ecCancelled);
      return brError;
    }
    say(SafeFormat(taskLine, {path}));
    THost host;
    host.Control = ctx.Control.get();
    host.Prompts = ctx.Prompts;
    setUpHost(host);
    decltype(runJob(path, host)) out;
    {
      TKeepAwake awake(false, QStringLiteral("Arcavel"), awakeReason);
      // The run goes on a runner thread; this thread only waits for it.
      std::thread runner([&] { out = runJob(path, host); });
      runner.join();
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
